// What every tool's run shares: the banner, the run-time error stop at the
// top of the run, and the wiring of the real console and file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/dosfs.h"
#include "common/runerror.h"

namespace common {

// Exit statuses of the tools.
enum ExitStatus : int {
  kExitDone = 0,
  kExitFailed = 1,
  kExitUsage = 2,
  kExitBreak = 255,
};

using Args = std::vector<std::string>;
using RunFn = int (*)(const Args& args, Console& con, DosFs& fs);
struct About;

// The name line and the lines that say what the program does, then an empty line.
void PrintBanner(Console& con, std::initializer_list<std::string_view> lines);

// The end of a run of fennik, marlok and turven: "abgebrochen !" after a
// failure, then an empty line. Returns the exit status for `ok`.
int EndRun(Console& con, bool ok);

// Runs `body`; a run-time error stop inside it prints its line and gives its
// code. Every tool's run function wraps itself in it, once.
template <typename F>
int GuardRun(Console& con, F&& body) {
  try {
    return body();
  } catch (const RuntimeError& e) {
    try {
      con.WriteLine(RuntimeErrorLine(e));
      con.Flush();
    } catch (...) {
    }
    return e.code;
  }
}

// main() of a tool: the real console, the current directory, the arguments
// as the shell split them. `caret`: Ctrl-C prints "^C" before the program ends.
// `about` answers --help and --version (common/about.h).
int HostMain(int argc, char** argv, bool caret, RunFn run, const About& about);

}  // namespace common
