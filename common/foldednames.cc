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

// All that a slot needs of a name, taken in one pass over it: its letters,
// their case and the hash of its folded form.
struct Shape {
  std::uint64_t hash;  // FNV-1a of the folded form, mixed so that its high bits depend on every character
  int letters = 0;
  std::uint32_t bits = 0;  // bit i: the i-th letter is upper case (the first 32)
  bool upper = false, lower = false;
  // kLower or kUpper for a name whose letters are all of one case; 0 for one
  // of mixed case or without letters.
  std::uint32_t OneCase() const { return upper == lower ? 0 : upper ? kUpper : kLower; }
  std::uint32_t OneCaseHash() const { return static_cast<std::uint32_t>(hash >> 32) & ~3u; }
  std::uint64_t MixedHash() const { return hash & 0xFFFFFFFF00000000ull; }
};

Shape ShapeOf(std::string_view name) {
  Shape s;
  std::uint64_t h = 14695981039346656037ull;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (static_cast<unsigned>(c - 'A') < 26u) {
      if (s.letters < 32) s.bits |= 1u << s.letters;
      ++s.letters;
      s.upper = true;
      c = static_cast<unsigned char>(c + 32);
    } else if (static_cast<unsigned>(c - 'a') < 26u) {
      ++s.letters;
      s.lower = true;
    }
    h = (h ^ c) * 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  s.hash = h;
  return s;
}

}  // namespace

NameCase CaseOf(std::string_view name) {
  // Only the letters' case, without the hash: every name of a large directory is counted so.
  bool upper = false, lower = false;
  for (char c : name) {
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
  }
  if (!upper && !lower) return NameCase::kNoLetters;
  return upper != lower ? NameCase::kOne : NameCase::kMixed;
}

int LetterCount(std::string_view name) { return static_cast<int>(std::count_if(name.begin(), name.end(), IsLetter)); }

std::uint32_t CaseBits(std::string_view name) { return ShapeOf(name).bits; }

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
  Shape shape = ShapeOf(name);
  if (shape.letters == 0) return;
  if (std::uint32_t kind = shape.OneCase()) {
    one_.Insert(shape.OneCaseHash() | kind);
    return;
  }
  std::uint64_t slot = shape.MixedHash();
  if (shape.letters <= kCaseBits) {
    slot |= kShort | shape.bits;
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
  Shape shape = ShapeOf(name);
  if (shape.letters == 0) return found;
  if (!one_.slots.empty()) {
    std::uint32_t hash = shape.OneCaseHash();
    for (std::size_t i = one_.Home(hash); one_.slots[i] != 0; i = one_.Next(i)) {
      std::uint32_t slot = one_.slots[i];
      if ((slot & ~3u) == hash) found.push_back(slot & kUpper ? UpCase(name) : WithCase(name, 0));
    }
  }
  if (!mixed_.slots.empty()) {
    std::uint64_t hash = shape.MixedHash();
    for (std::size_t i = mixed_.Home(hash); mixed_.slots[i] != 0; i = mixed_.Next(i)) {
      std::uint64_t slot = mixed_.slots[i];
      if ((slot & ~(kShort | kLow)) != hash) continue;
      if (slot & kShort) {
        if (shape.letters <= kCaseBits) found.push_back(WithCase(name, static_cast<std::uint32_t>(slot & kLow)));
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
  Shape shape = ShapeOf(name);
  if (shape.letters == 0) return false;
  if (std::uint32_t kind = shape.OneCase()) {
    if (one_.slots.empty()) return false;
    std::uint32_t want = shape.OneCaseHash() | kind;
    for (std::size_t i = one_.Home(want); one_.slots[i] != 0; i = one_.Next(i))
      if (one_.slots[i] == want) return true;
    return false;
  }
  if (mixed_.slots.empty()) return false;
  std::uint64_t hash = shape.MixedHash();
  std::uint64_t want = shape.letters <= kCaseBits ? hash | kShort | shape.bits : 0;
  for (std::size_t i = mixed_.Home(hash); mixed_.slots[i] != 0; i = mixed_.Next(i)) {
    std::uint64_t slot = mixed_.slots[i];
    if (slot == want || (want == 0 && (slot & ~kLow) == hash && TextAt(slot) == name)) return true;
  }
  return false;
}

}  // namespace common
