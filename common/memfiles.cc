#include "common/memfiles.h"

#include "common/dospath.h"

namespace common {

std::string MemoryFiles::Key(std::string_view dos) {
  DosSplit split = SplitDosPath(dos);
  std::string key;
  key.reserve(dos.size());
  for (std::string_view part : DosComponents(split.dir)) {
    if (part == ".") continue;
    for (char c : part) key.push_back(FoldCase(c));
    key.push_back('\\');
  }
  for (char c : split.leaf) key.push_back(FoldCase(c));
  return key;
}

}  // namespace common
