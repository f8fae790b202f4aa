// The exit statuses of the tools, shared by their runs and by the way out
// after a signal.
#pragma once

namespace common {

enum ExitStatus : int {
  kExitDone = 0,
  kExitFailed = 1,
  kExitUsage = 2,
  kExitBreak = 255,  // Ctrl-C
};

}  // namespace common
