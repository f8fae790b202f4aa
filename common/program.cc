#include "common/program.h"

#include "common/about.h"
#include "common/terminal.h"

namespace common {

void PrintBanner(Console& con, std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) con.WriteLine(l);
  con.WriteLine();
}

int EndRun(Console& con, bool ok) {
  if (!ok) con.WriteLine("abgebrochen !");
  con.WriteLine();
  return ok ? kExitDone : kExitFailed;
}

int HostMain(int argc, char** argv, bool caret, RunFn run, const About& about) {
  if (!OpenClosedStandardDescriptors()) return kExitFailed;
  InstallSignalHandlers(caret);
  HostConsole con;
  DosFs fs(".");
  Args args(argv + 1, argv + argc);
  // Each run prints its own run-time error stop; what can still stop here
  // is the console itself, and no line reaches it then.
  try {
    std::optional<int> answered = AnswerAbout(args, con, fs, run, about);
    int status = answered ? *answered : run(args, con, fs);
    con.Flush();
    return status;
  } catch (const RuntimeError& e) {
    return e.code;
  }
}

}  // namespace common
