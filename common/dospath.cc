#include "common/dospath.h"

namespace common {

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

DosSplit SplitDosPath(std::string_view dos) {
  bool letter = !dos.empty() && ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'));
  if (letter && dos.size() >= 2 && dos[1] == ':') dos.remove_prefix(2);
  std::size_t cut = dos.find_last_of("\\/");
  if (cut == std::string_view::npos) return {{}, dos};
  return {dos.substr(0, cut + 1), dos.substr(cut + 1)};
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
