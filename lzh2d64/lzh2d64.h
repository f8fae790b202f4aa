// lzh2d64: a shelf of LHA archives to checked D64 images in one process.
// Each archive takes the road of fennik, an unpacker and kestro, all in
// memory (lzh2d64/convert.h), on a pool of worker threads; its images go
// into a directory named after it, and one line per archive tells what came
// of it, in the order of the arguments.
#pragma once

#include <atomic>
#include <string_view>

#include "common/messages.h"
#include "common/textout.h"
#include "common/tool.h"

namespace lzh2d64 {

inline constexpr std::string_view kHelp[] = {
    N_("Turns LHA archives of C64 files into D64 images, each as fennik, lhasa and"),
    N_("kestro would, but in memory and on every CPU: X.LZH gives X/X_1.D64, ...;"),
    N_("a directory stands for the .lzh and .lha files beneath it."),
    "",
    N_("  -j JOBS      archives worked on at once (default: the CPUs it may use)"),
    N_("  -u           upper-case every CBM name (kestro's Upcase question answered A)"),
    N_("  -o DIR       the images' directories go into DIR (default: the current one)"),
    N_("  --keep       also write the renamed archive and its name list"),
    N_("  --json       one JSON object per archive instead of its line"),
    N_("  -h, --help   this help"),
    N_("  --version    the version"),
    "",
    N_("One line per archive on standard output, in the order of the arguments; what"),
    N_("failed, the notes and the summary on standard error. Exit status 0: every"),
    N_("archive done; 1: an archive failed; 2: wrong usage; 255: interrupted."),
};
inline constexpr common::About kAbout = {
    "lzh2d64", {}, N_("Usage: lzh2d64 [-j JOBS] [-u] [-o DIR] [--keep] [--json] ARCHIVE|DIRECTORY..."), kHelp};

// How a run shows its progress on a terminal, and learns that it is to stop.
struct Host {
  const std::atomic<bool>* stop = nullptr;  // set: finish no further archive
  // The progress line (done, total, failed, archives per second), or nullptr.
  void (*progress)(void* data, std::size_t done, std::size_t total, std::size_t failed, double rate) = nullptr;
  void* data = nullptr;
};

// One run over the arguments; returns the exit status (kExitBreak when it
// was stopped).
int RunShelf(const common::Args& args, common::TextOut& out, common::TextOut& err, common::DosFs& fs, const Host& host);

// The run as a tool: the stop by a signal and the progress on a terminal.
int RunLzh2d64(const common::Args& args, common::TextOut& out, common::TextOut& err, common::DosFs& fs);

}  // namespace lzh2d64
