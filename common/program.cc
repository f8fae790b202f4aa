#include "common/program.h"

#include "common/about.h"
#include "common/terminal.h"

namespace c64 {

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
  int status = GuardRun(con, [&] {
    if (std::optional<int> answered = AnswerAbout(args, con, fs, run, about)) return *answered;
    return run(args, con, fs);
  });
  try {
    con.Flush();
  } catch (const RuntimeError& e) {
    return e.code;
  }
  return status;
}

}  // namespace c64
