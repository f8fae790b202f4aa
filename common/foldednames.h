// The names of one directory, found by their folded form (a to z for A to
// Z): what answers a lookup that misses as written without reading the
// directory again. Nothing here touches the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A large directory must fit in little memory, so its names are not kept as
// text but as hashes of their folded forms with the case of their letters,
// and rebuilt from the name looked up: a name in one case (all its letters
// upper case, or all lower) takes 4 bytes; one of mixed case 8 bytes, with a
// bit for each of its letters, or its text when it has more than 31. Two
// folded forms can share a hash, so a rebuilt name may be one that was
// never added; the caller tests which of them exist.
class FoldedNames {
 public:
  void Clear();
  // Room for these names to come, as counted, without growing.
  void Reserve(std::size_t one_case, std::size_t mixed_case);
  void Add(std::string_view name);
  // The names that may equal `name` without regard to case, in byte order
  // and each once: every such name added is among them. A name without
  // letters has none; it can only equal itself.
  std::vector<std::string> Matches(std::string_view name) const;
  // Whether `name` itself, in this case, may have been added (a name without
  // letters never is).
  bool Holds(std::string_view name) const;

  // Open addressing with linear probing; 0 is an empty slot, and a slot's
  // bits above kShift are its hash, where its probing starts.
  template <typename Slot, int kShift>
  struct Table {
    std::vector<Slot> slots;
    std::size_t used = 0;
    std::size_t Home(std::uint64_t slot) const { return (slot >> kShift) % slots.size(); }
    std::size_t Next(std::size_t i) const { return i + 1 == slots.size() ? 0 : i + 1; }
    void Reserve(std::size_t names);
    void Insert(Slot slot);
  };

 private:
  // One case: 30 bits of hash, then kLower or kUpper.
  Table<std::uint32_t, 2> one_;
  // Mixed case: 32 bits of hash; then 1 and the case bits, or 0 and the
  // offset of the name in text_.
  Table<std::uint64_t, 32> mixed_;
  std::string text_ = std::string(1, '\0');  // names of many letters, each ended by a NUL
  std::string_view TextAt(std::uint64_t long_slot) const;
};

// How a name is kept: not at all, in 4 bytes, or in 8 (or as text).
enum class NameCase { kNoLetters, kOne, kMixed };
NameCase CaseOf(std::string_view name);

// The parts of a slot, apart for their tests: the number of letters of a
// name, their case (bit i: the i-th letter is upper case), and that case
// laid onto a name.
int LetterCount(std::string_view name);
std::uint32_t CaseBits(std::string_view name);
std::string WithCase(std::string_view name, std::uint32_t bits);

}  // namespace common
