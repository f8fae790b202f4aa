// DOS paths as texts: their parts, and names compared without regard to
// letter case. Nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

constexpr bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

// Only A to Z fold, to a to z: what "without regard to case" means here.
constexpr char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool SameFolded(std::string_view a, std::string_view b);
// The name with A to Z folded, the key that names equal without regard to
// case share.
std::string Folded(std::string_view s);

// A DOS path without its drive, split in front of its last component: the
// directory part keeps its separators ("\GAMES\" of "C:\GAMES\1"); the last
// component is empty when the path ends in a separator.
struct DosSplit {
  std::string_view dir, leaf;
};
DosSplit SplitDosPath(std::string_view dos);

// The components of a directory part, in order; empty ones are left out.
std::vector<std::string_view> DosComponents(std::string_view dir);

// A host path: `dir`, a "/" unless it ends in one, and `name`.
std::string JoinHost(std::string_view dir, std::string_view name);

}  // namespace common
