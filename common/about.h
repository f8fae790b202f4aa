// --help, -h, /? and --version: what a tool says of itself, before it opens
// or creates anything.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common/program.h"

namespace common {

// What a tool tells beyond its banner and usage line.
struct About {
  std::string_view command;             // as installed: "kestro", also the man page's name
  std::span<const std::string_view> help;  // German lines (CP437) on the arguments
};

// The version of the set, given by the build.
std::string_view Version();

// When `args` is one of the four forms alone, prints the banner and usage
// line (what a run without arguments prints up to it), then for the help
// forms `about.help` and where the man page is, or for --version the command
// and the version, and gives exit status 0. Otherwise prints nothing.
std::optional<int> AnswerAbout(const Args& args, Console& con, DosFs& fs, RunFn run,
                               const About& about);

}  // namespace common
