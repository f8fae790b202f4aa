#include "common/tool.h"

#include <cerrno>
#include <type_traits>

#include "common/cp437.h"
#include "common/hostconsole.h"
#include "common/messages.h"
#include "common/terminal.h"

#ifndef C64_VERSION
#error "C64_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace common {
namespace {

enum class Asked { kRun, kHelp, kVersion };

// `/?` is the DOS form: a Linux tool takes it for a name.
Asked AskedOf(const Args& args, bool dos_forms) {
  if (args.size() != 1) return Asked::kRun;
  const std::string& a = args[0];
  if (a == "--version") return Asked::kVersion;
  if (a == "--help" || a == "-h" || (dos_forms && a == "/?")) return Asked::kHelp;
  return Asked::kRun;
}

// Both kinds of output take lines alike.
void PutLine(Console& con, std::string_view line) { con.WriteLine(line); }
void PutLine(TextOut& out, std::string_view line) { out.Line(line); }
// The About's lines: a Console tool's as they are, a TextOut tool's in the
// user's language.
std::string_view Said(Console&, std::string_view line) { return line; }
std::string Said(TextOut&, std::string_view line) { return Tr(line); }

template <typename Out>
int Help(Out& out, const About& about, std::string_view man_line) {
  if (!about.banner.empty()) {
    for (std::string_view line : about.banner) PutLine(out, Said(out, line));
    PutLine(out, "");
  }
  PutLine(out, Said(out, about.usage));
  PutLine(out, "");
  for (std::string_view line : about.help) PutLine(out, Said(out, line));
  PutLine(out, "");
  PutLine(out, std::string(man_line) + std::string(about.command));
  return kExitDone;
}

template <typename Out>
int VersionLine(Out& out, const About& about) {
  PutLine(out, std::string(about.command) + " " + std::string(Version()));
  return kExitDone;
}

// The process around a run, for either kind: no file the run opens may take
// a standard stream's number; the run prints its own run-time error stop,
// and what can still stop here is the output itself, which no line reaches
// then.
template <typename Body>
int HostProcess(bool caret, Body&& body) {
  if (!OpenClosedStandardDescriptors()) return kExitFailed;
  InstallSignalHandlers(caret);
  try {
    return body();
  } catch (const RuntimeError& e) {
    return e.code;
  }
}

}  // namespace

std::string_view Version() { return C64_VERSION; }

int ShowHelp(Console& con, const About& about) {
  return Help(con, about, "Ausf" CP437_UE "hrliche Beschreibung: man ");
}
int ShowHelp(TextOut& out, const About& about) { return Help(out, about, Tr("Full description: man ")); }
int ShowVersion(Console& con, const About& about) { return VersionLine(con, about); }
int ShowVersion(TextOut& out, const About& about) { return VersionLine(out, about); }

namespace {

// /? is a help form only for the DOS-born tools, which talk through a Console.
template <typename Out>
std::optional<int> Answer(const Args& args, Out& out, const About& about) {
  switch (AskedOf(args, /*dos_forms=*/std::is_same_v<Out, Console>)) {
    case Asked::kHelp: return ShowHelp(out, about);
    case Asked::kVersion: return ShowVersion(out, about);
    case Asked::kRun: break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> AnswerAbout(const Args& args, Console& con, const About& about) { return Answer(args, con, about); }
std::optional<int> AnswerAbout(const Args& args, TextOut& out, const About& about) { return Answer(args, out, about); }

int ToolMain(int argc, char** argv, const About& about, ConsoleRun run, bool caret) {
  return HostProcess(caret, [&] {
    HostConsole con;
    DosFs fs(".");
    Args args(argv + 1, argv + argc);
    std::optional<int> answered = AnswerAbout(args, con, about);
    int status = answered ? *answered : run(args, con, fs);
    con.Flush();
    return status;
  });
}

namespace {

// Standard output that failed is said on standard error, once: a full disk
// would otherwise end the run with its status alone. A reader that went
// away (EPIPE) is no error to tell, and a failed standard error can tell
// nothing.
void SayOutputFailed(const About& about, const HostTextOut& out, HostTextOut& err) {
  int e = out.Failure();
  if (e == 0 || e == EPIPE || err.Failure() != 0) return;
  try {
    err.Line(std::string(about.command) + ": " + Fill(Tr("standard output cannot be written: {0}"), {SystemText(e)}));
    err.Flush();
  } catch (const RuntimeError&) {
  }
}

}  // namespace

int ToolMain(int argc, char** argv, const About& about, TextRun run) {
  return HostProcess(/*caret=*/false, [&] {
    HostTextOut out(Stream::kOut), err(Stream::kErr);
    DosFs fs(".");
    Args args(argv + 1, argv + argc);
    try {
      std::optional<int> answered = AnswerAbout(args, out, about);
      int status = answered ? *answered : run(args, out, err, fs);
      out.Flush();
      err.Flush();
      return status;
    } catch (const RuntimeError&) {
      SayOutputFailed(about, out, err);
      throw;
    }
  });
}

void PrintBanner(Console& con, const About& about) {
  for (std::string_view line : about.banner) con.WriteLine(line);
  con.WriteLine();
}

int EndRun(Console& con, bool ok) {
  if (!ok) con.WriteLine("abgebrochen !");
  con.WriteLine();
  return ok ? kExitDone : kExitFailed;
}

int RefuseUsage(Console& con, const About& about) {
  con.WriteLine(about.usage);
  EndRun(con, false);
  return kExitUsage;
}

std::string Quoted(std::string_view before, std::string_view text, std::string_view after) {
  std::string s;
  s.reserve(before.size() + text.size() + after.size() + 2);
  s.append(before).append(1, '"').append(text).append(1, '"').append(after);
  return s;
}

}  // namespace common
