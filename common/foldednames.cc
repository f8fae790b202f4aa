#include "common/foldednames.h"

#include <algorithm>

#include "common/dospath.h"
#include "common/text.h"

namespace common {
namespace {

constexpr std::uint32_t kLower = 1, kUpper = 2;
constexpr int kCaseBits = 31;
constexpr std::uint64_t kShort = std::uint64_t{1} << kCaseBits;
constexpr std::uint64_t kLow = kShort - 1;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The hash of a name's folded form: FNV-1a, mixed so that its high bits,
// which the slots keep, depend on every character.
std::uint64_t Hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(FoldCase(c))) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

std::uint32_t OneCaseHash(std::string_view name) { return static_cast<std::uint32_t>(Hash(name) >> 32) & ~3u; }
std::uint64_t MixedHash(std::string_view name) { return Hash(name) & 0xFFFFFFFF00000000ull; }

// kLower or kUpper for a name whose letters are all of one case; 0 for one
// of mixed case or without letters.
std::uint32_t OneCase(std::string_view name) {
  bool upper = false, lower = false;
  for (char c : name) {
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
  }
  return upper == lower ? 0 : upper ? kUpper : kLower;
}

}  // namespace

NameCase CaseOf(std::string_view name) {
  if (LetterCount(name) == 0) return NameCase::kNoLetters;
  return OneCase(name) ? NameCase::kOne : NameCase::kMixed;
}

int LetterCount(std::string_view name) { return static_cast<int>(std::count_if(name.begin(), name.end(), IsLetter)); }

std::uint32_t CaseBits(std::string_view name) {
  std::uint32_t bits = 0;
  int i = 0;
  for (char c : name) {
    if (!IsLetter(c)) continue;
    if (c <= 'Z' && i < 32) bits |= 1u << i;
    ++i;
  }
  return bits;
}

std::string WithCase(std::string_view name, std::uint32_t bits) {
  std::string r(name);
  int i = 0;
  for (char& c : r) {
    if (!IsLetter(c)) continue;
    c = FoldCase(c);
    if (i < 32 && (bits >> i & 1)) c = static_cast<char>(c - 32);
    ++i;
  }
  return r;
}

template <typename Slot, int kShift>
void FoldedNames::Table<Slot, kShift>::Reserve(std::size_t names) {
  std::size_t want = (used + names) * 10 / 7 + 16;
  if (want <= slots.size()) return;
  std::vector<Slot> old(want, 0);
  old.swap(slots);
  used = 0;
  for (Slot s : old)
    if (s != 0) Insert(s);
}

template <typename Slot, int kShift>
void FoldedNames::Table<Slot, kShift>::Insert(Slot slot) {
  // Doubled only past nineteen twentieths full.
  if (used + 1 > slots.size() / 20 * 19) Reserve(std::max<std::size_t>(64, used));
  std::size_t i = Home(slot);
  while (slots[i] != 0) i = Next(i);
  slots[i] = slot;
  ++used;
}

std::string_view FoldedNames::TextAt(std::uint64_t long_slot) const { return text_.c_str() + (long_slot & kLow); }

void FoldedNames::Clear() {
  one_ = {};
  mixed_ = {};
  text_.assign(1, '\0');
}

void FoldedNames::Reserve(std::size_t one_case, std::size_t mixed_case) {
  // Seven tenths full: a lookup that misses still ends soon, and the names
  // created later have room.
  one_.Reserve(one_case);
  mixed_.Reserve(mixed_case);
}

void FoldedNames::Add(std::string_view name) {
  int letters = LetterCount(name);
  if (letters == 0) return;
  if (std::uint32_t kind = OneCase(name)) {
    one_.Insert(OneCaseHash(name) | kind);
    return;
  }
  std::uint64_t slot = MixedHash(name);
  if (letters <= kCaseBits) {
    slot |= kShort | CaseBits(name);
  } else {
    // Offsets have 31 bits; past 2 GB of such names, no more are kept.
    if (text_.size() + name.size() >= kShort) return;
    slot |= text_.size();
    text_.append(name);
    text_.push_back('\0');
  }
  mixed_.Insert(slot);
}

std::vector<std::string> FoldedNames::Matches(std::string_view name) const {
  std::vector<std::string> found;
  int letters = LetterCount(name);
  if (letters == 0) return found;
  if (!one_.slots.empty()) {
    std::uint32_t hash = OneCaseHash(name);
    for (std::size_t i = one_.Home(hash); one_.slots[i] != 0; i = one_.Next(i)) {
      std::uint32_t slot = one_.slots[i];
      if ((slot & ~3u) == hash) found.push_back(slot & kUpper ? UpCase(name) : WithCase(name, 0));
    }
  }
  if (!mixed_.slots.empty()) {
    std::uint64_t hash = MixedHash(name);
    for (std::size_t i = mixed_.Home(hash); mixed_.slots[i] != 0; i = mixed_.Next(i)) {
      std::uint64_t slot = mixed_.slots[i];
      if ((slot & ~(kShort | kLow)) != hash) continue;
      if (slot & kShort) {
        if (letters <= kCaseBits) found.push_back(WithCase(name, static_cast<std::uint32_t>(slot & kLow)));
      } else if (std::string_view text = TextAt(slot); SameFolded(text, name)) {
        found.emplace_back(text);
      }
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

bool FoldedNames::Holds(std::string_view name) const {
  int letters = LetterCount(name);
  if (letters == 0) return false;
  if (std::uint32_t kind = OneCase(name)) {
    if (one_.slots.empty()) return false;
    std::uint32_t want = OneCaseHash(name) | kind;
    for (std::size_t i = one_.Home(want); one_.slots[i] != 0; i = one_.Next(i))
      if (one_.slots[i] == want) return true;
    return false;
  }
  if (mixed_.slots.empty()) return false;
  std::uint64_t hash = MixedHash(name);
  std::uint64_t want = letters <= kCaseBits ? hash | kShort | CaseBits(name) : 0;
  for (std::size_t i = mixed_.Home(hash); mixed_.slots[i] != 0; i = mixed_.Next(i)) {
    std::uint64_t slot = mixed_.slots[i];
    if (slot == want || (want == 0 && (slot & ~kLow) == hash && TextAt(slot) == name)) return true;
  }
  return false;
}

}  // namespace common
