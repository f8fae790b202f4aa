#include "common/dospath.h"

namespace common {

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::string Folded(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = FoldCase(c);
  return f;
}

DosSplit SplitDosPath(std::string_view dos) {
  bool letter = !dos.empty() && ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'));
  if (letter && dos.size() >= 2 && dos[1] == ':') dos.remove_prefix(2);
  // Searched from the end by hand: find_last_of costs a call per character.
  std::size_t leaf = dos.size();
  while (leaf > 0 && !IsDosSeparator(dos[leaf - 1])) --leaf;
  return {dos.substr(0, leaf), dos.substr(leaf)};
}

std::vector<std::string_view> DosComponents(std::string_view dir) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < dir.size()) {
    std::size_t j = i;
    while (j < dir.size() && !IsDosSeparator(dir[j])) ++j;
    if (j > i) parts.push_back(dir.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string JoinHost(std::string_view dir, std::string_view name) {
  std::string r(dir);
  if (r.empty() || r.back() != '/') r.push_back('/');
  r.append(name);
  return r;
}

}  // namespace common
