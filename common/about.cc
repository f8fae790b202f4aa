#include "common/about.h"

#include <algorithm>
#include <string>

#include "common/cp437.h"

#ifndef C64_VERSION
#error "C64_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace common {

std::string_view Version() { return C64_VERSION; }

std::optional<int> AnswerAbout(const Args& args, Console& con, DosFs& fs, RunFn run,
                               const About& about) {
  if (args.size() != 1) return std::nullopt;
  const std::string& a = args[0];
  if (a == "--version") {
    con.WriteLine(std::string(about.command) + " " + std::string(Version()));
    return kExitDone;
  }
  if (a != "--help" && a != "-h" && a != "/?") return std::nullopt;

  // A run without arguments touches no file: it prints the banner and the
  // usage line (and, for some tools, its end of run, which is left out here).
  CaptureConsole quiet;
  run({}, quiet, fs);
  std::string_view out = quiet.Output();
  for (std::size_t at = 0; at < out.size();) {
    std::size_t eol = std::min(out.find("\r\n", at), out.size());
    std::string_view line = out.substr(at, eol - at);
    con.WriteLine(line);
    if (line.starts_with("Aufruf:")) break;
    at = eol + 2;
  }
  con.WriteLine();
  for (std::string_view line : about.help) con.WriteLine(line);
  con.WriteLine();
  con.WriteLine("Ausf" CP437_UE "hrliche Beschreibung: man " + std::string(about.command));
  return kExitDone;
}

}  // namespace common
