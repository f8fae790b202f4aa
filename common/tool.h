// What makes a program one of the tools. The rule: a tool's folder declares
// its About once (every text it says of itself) and its run, a plain
// function of the arguments, an output and a file system; the run prints its
// banner and usage line from that About and takes the steps below that runs
// share. Its main() is one call of ToolMain, which alone owns the process
// around the run: the standard descriptors, the signals, --help and
// --version (from the same About), and the catch at the top. Nothing here
// knows a tool.
//
// Two kinds of tool: the DOS-born ones talk German in code page 437 through
// a Console with CR LF line ends; d64dir talks as Linux tools do, UTF-8 text
// in the user's language (common/messages.h) through a TextOut with LF line
// ends, what it was asked for on standard output and what went wrong on
// standard error.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/dosnames.h"
#include "common/exitstatus.h"
#include "common/runerror.h"
#include "common/textout.h"

namespace common {

using Args = std::vector<std::string>;

// A run of each kind; it returns the exit status.
using ConsoleRun = int (*)(const Args& args, Console& con, DosFs& fs);
using TextRun = int (*)(const Args& args, TextOut& out, TextOut& err, DosFs& fs);

// What a tool says of itself, in the encoding of its kind; a TextOut tool's
// usage and help lines are message ids (shown through common::Tr).
struct About {
  std::string_view command;                  // as installed, also the man page's name
  std::span<const std::string_view> banner;  // the name line and what the tool does; may be none
  std::string_view usage;                    // the usage line
  std::span<const std::string_view> help;    // what --help tells beyond the usage line
};

// The version of the set, given by the build.
std::string_view Version();

// main() of a tool: the real output, the current directory, the arguments as
// the shell split them. A help or version form alone on the command line is
// answered without a run: --help, -h and --version, and for a Console tool
// also /?; anything else is the run's. `caret`: Ctrl-C prints "^C" before
// the program ends.
int ToolMain(int argc, char** argv, const About& about, ConsoleRun run, bool caret);
int ToolMain(int argc, char** argv, const About& about, TextRun run);

// The answer to a help or version form alone in `args`, as ToolMain gives it;
// nothing when `args` is none.
std::optional<int> AnswerAbout(const Args& args, Console& con, const About& about);
std::optional<int> AnswerAbout(const Args& args, TextOut& out, const About& about);

// The help: the banner and an empty line when there is one, the usage line,
// an empty line, the help lines, an empty line and where the man page is.
// A tool whose options may stand anywhere (d64dir) answers them from its own
// scan with these. Each returns exit status 0.
int ShowHelp(Console& con, const About& about);
int ShowHelp(TextOut& out, const About& about);
// The command and the version.
int ShowVersion(Console& con, const About& about);
int ShowVersion(TextOut& out, const About& about);

// The steps of the Console tools' runs.

// The banner lines, then an empty line.
void PrintBanner(Console& con, const About& about);

// The end of a run of fennik, marlok and turven: "abgebrochen !" after a
// failure, then an empty line. Returns the exit status for `ok`.
int EndRun(Console& con, bool ok);

// The usage line, then "abgebrochen !" and an empty line, as the run ends
// there. Returns the exit status of a usage line.
int RefuseUsage(Console& con, const About& about);

// `before`, the text in double quotes, `after`: the form of every message
// that names a file or a member. One that names a host path takes the same
// form through Console::WritePathLine or WritePathNote, which show the path
// as the host's bytes.
std::string Quoted(std::string_view before, std::string_view text, std::string_view after);

// Runs `body`; a run-time error stop inside it prints its line and gives its
// code. Every Console tool's run is wrapped in it once, by RunWithState.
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

// One run of a tool whose state is a `State` made from the console and the
// file system. The state lives on the heap: its buffers are large. A
// run-time error stop inside is printed and gives its code.
template <typename State>
int RunWithState(const Args& args, Console& con, DosFs& fs, int (*run)(State&, const Args&)) {
  return GuardRun(con, [&] {
    auto state = std::make_unique<State>(con, fs);
    return run(*state, args);
  });
}

}  // namespace common
