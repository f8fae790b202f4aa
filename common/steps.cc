#include "common/steps.h"

namespace common {

std::string Quoted(std::string_view before, std::string_view text, std::string_view after) {
  std::string s;
  s.reserve(before.size() + text.size() + after.size() + 2);
  s.append(before).append(1, '"').append(text).append(1, '"').append(after);
  return s;
}

int RefuseUsage(Console& con, std::string_view usage) {
  con.WriteLine(usage);
  EndRun(con, false);
  return kExitUsage;
}

}  // namespace common
