#include "d64dir/d64dir.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "common/files.h"
#include "common/messages.h"
#include "d64/check.h"
#include "d64dir/extract.h"
#include "d64dir/findings.h"
#include "d64dir/json.h"
#include "d64dir/listing.h"

namespace d64dir {

using namespace d64;
namespace {

using common::Fill;
using common::Style;
using common::Tr;

void PutLine(common::TextOut& out, const PetsciiLine& line, d64::CharSet set) {
  std::string run;
  bool run_reverse = false;
  for (const Cell& c : line) {
    d64::Glyph g = d64::GlyphOf(c.code, set);
    bool reverse = c.reverse || g.reverse;
    if (reverse != run_reverse && !run.empty()) {
      out.Put(run, run_reverse ? Style::kReverse : Style::kPlain);
      run.clear();
    }
    run_reverse = reverse;
    d64::AppendUtf8(run, g.ch);
  }
  out.Put(run, run_reverse ? Style::kReverse : Style::kPlain);
  out.EndLine();
}

struct StateLook {
  std::string_view utf8, ascii;
  Style style;
  const char* meaning;  // a message id
};
const StateLook& Look(BlockState s) {
  static const StateLook kLooks[] = {
      {"●", "#", Style::kGreen, N_("used")},
      {"·", ".", Style::kDim, N_("free")},
      {"✗", "X", Style::kRed, N_("in use, but marked free")},
      {"○", "o", Style::kYellow, N_("marked used, but unused")},
  };
  return kLooks[static_cast<int>(s)];
}

void PutBamPicture(common::TextOut& out, const Image& image, const Report& report) {
  // The word stands over the track numbers, in the six columns before the
  // sectors.
  // TRANSLATORS: the heading of the track numbers, at most five characters.
  std::string track = Tr("Track");
  track.resize(std::max<std::size_t>(track.size() + 1, 6), ' ');
  out.Line();
  out.Line(track + "0         1         2");
  out.Line("      012345678901234567890");
  for (const TrackRow& row : BamPicture(image, report)) {
    std::string number = std::to_string(row.track);
    out.Put(std::string(4 - number.size(), ' ') + number + "  ");
    for (std::size_t i = 0; i < row.sectors.size();) {
      std::size_t j = i;
      while (j < row.sectors.size() && row.sectors[j] == row.sectors[i]) ++j;
      const StateLook& look = Look(row.sectors[i]);
      std::string cells;
      for (std::size_t k = i; k < j; ++k) cells += out.Utf8() ? look.utf8 : look.ascii;
      out.Put(cells, look.style);
      i = j;
    }
    out.EndLine();
  }
  std::string legend;
  for (BlockState s :
       {BlockState::kUsed, BlockState::kFree, BlockState::kUsedMarkedFree, BlockState::kMarkedUsedNobody}) {
    const StateLook& look = Look(s);
    legend += std::string(legend.empty() ? "" : "  ") + std::string(out.Utf8() ? look.utf8 : look.ascii) + " " +
              Tr(look.meaning);
  }
  out.Line(legend);
  out.Line();
}

// One image: its listing and picture (unless quiet) on standard output,
// then its faults and its notes on standard error, then its files into the
// extraction's directory when there is one (from the same read: an image is
// read and checked once). `headed`: several images, each under its name,
// which stands above the listing, or in a quiet run above the findings, and
// only for an image with something to say. Each stream is flushed before the
// other takes over, so that a file that both go to (2>&1) has the lines in
// this order. False when a write of the extraction failed and the run stops.
bool ShowImage(D64dir& run, const std::string& name, bool headed, Extraction* extraction) {
  std::string why;
  std::int64_t size = 0;
  std::vector<std::string> lines;
  bool read = run.files.Read(name, static_cast<std::size_t>(kMaxImageSize), run.bytes, size, why);
  if (!read) {
    lines.push_back(Fill(Tr("Error: {0}"), {Fill(Tr("\"{0}\" could not be read: {1}"), {name, why})}));
    run.sound = false;
  }
  std::optional<Image> image;
  Report report;
  if (read) {
    image.emplace(run.bytes.view(), size);
    report = Check(*image);
    for (Severity severity : {Severity::kFault, Severity::kNote})
      for (const Finding& f : report.findings)
        if (f.severity == severity) lines.push_back(FindingLine(f, report, *image, run.set));
    if (!report.Sound()) run.sound = false;
  }
  if (!run.quiet || !lines.empty()) {
    if (headed) (run.quiet ? run.err : run.out).Line(name + ":");
    if (read && report.read && !run.quiet) {
      for (const PetsciiLine& line : Listing(*image, report)) PutLine(run.out, line, run.set);
      if (run.bam && image->Bam()) PutBamPicture(run.out, *image, report);
    }
    run.out.Flush();
    for (const std::string& line : lines) run.err.Line(line);
    run.err.Flush();
    if (headed && !run.quiet) run.out.Line();
  }
  // An image that cannot be read or is no D64 was named above.
  if (!extraction || !read || !report.read) return true;
  std::int64_t bound = run.no_limit ? -1 : kBoundTimes * static_cast<std::int64_t>(run.bytes.size());
  return extraction->Files(name, *image, report, run.set, bound, run.sound);
}

// A wrong call: what was wrong (when there is a word for it) and the usage
// line, on standard error.
int RefuseUsage(D64dir& run, const std::string& what) {
  run.out.Flush();
  if (!what.empty()) run.err.Line(what);
  run.err.Line(Tr(kAbout.usage));
  run.err.Flush();
  return common::kExitUsage;
}

// The options, anywhere before "--"; short ones may be joined ("-lb").
// Returns an exit status when the run ends with them.
std::optional<int> TakeArgs(D64dir& run, const common::Args& args) {
  bool help = false, version = false, options = true;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& a = args[at];
    if (!options || a.size() < 2 || a[0] != '-') {
      run.images.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a.starts_with("--extract=") || a == "--extract") {
      if (a == "--extract" && at + 1 == args.size()) return RefuseUsage(run, Tr("d64dir: --extract needs a directory"));
      run.extract = a == "--extract" ? args[++at] : a.substr(a.find('=') + 1);
      if (run.extract.empty()) return RefuseUsage(run, Tr("d64dir: --extract needs a directory"));
    } else if (a == "--json") {
      run.json = true;
    } else if (a == "--no-limit") {
      run.no_limit = true;
    } else if (a == "--lower" || a == "--bam" || a == "--quiet" || a == "--help" || a == "--version") {
      run.set = a == "--lower" ? d64::CharSet::kLower : run.set;
      run.bam = run.bam || a == "--bam";
      run.quiet = run.quiet || a == "--quiet";
      help = help || a == "--help";
      version = version || a == "--version";
    } else {
      for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i] == 'l') {
          run.set = d64::CharSet::kLower;
        } else if (a[i] == 'b') {
          run.bam = true;
        } else if (a[i] == 'q') {
          run.quiet = true;
        } else if (a[i] == 'h') {
          help = true;
        } else if (a[i] == 'x') {
          // The directory joined ("-xDIR") or the next argument.
          if (i + 1 == a.size() && at + 1 == args.size()) return RefuseUsage(run, Tr("d64dir: -x needs a directory"));
          run.extract = i + 1 < a.size() ? a.substr(i + 1) : args[++at];
          if (run.extract.empty()) return RefuseUsage(run, Tr("d64dir: -x needs a directory"));
          break;
        } else {
          return RefuseUsage(run, Fill(Tr("d64dir: unknown option \"{0}\""), {a}));
        }
      }
    }
  }
  if (help) return common::ShowHelp(run.out, kAbout);
  if (version) return common::ShowVersion(run.out, kAbout);
  if (run.images.empty()) return RefuseUsage(run, "");
  if (!run.extract.empty() && run.json) return RefuseUsage(run, Tr("d64dir: -x and --json do not go together"));
  // While extracting, the check says only what it found.
  run.quiet = run.quiet || !run.extract.empty();
  return std::nullopt;
}

void JsonImage(D64dir& run, const std::string& name, JsonListing& json) {
  std::string why;
  std::int64_t size = 0;
  if (!run.files.Read(name, static_cast<std::size_t>(kMaxImageSize), run.bytes, size, why)) {
    json.Unreadable(name, why);
    run.sound = false;
    return;
  }
  Image image(run.bytes.view(), size);
  Report report = Check(image);
  json.Add(name, image, report, run.set);
  if (!report.Sound()) run.sound = false;
}

}  // namespace

bool HostImageFiles::Read(const std::string& name, std::size_t limit, ImageBytes& bytes, std::int64_t& size,
                          std::string& why) {
  common::InFile file;
  if (!file.Open(fs_, name)) {
    int err = errno;
    why = err == ENOENT || err == ENOTDIR ? Tr("not found")
          : err == EACCES || err == EPERM ? Tr("permission denied")
          : err == EISDIR                 ? Tr("not a file")
          : err == ENAMETOOLONG           ? Tr("name too long")
                                          : SystemWhy(err);
    return false;
  }
  size = file.Size();
  std::size_t want = size < static_cast<std::int64_t>(limit) ? static_cast<std::size_t>(size) : limit;
  std::size_t got = 0;
  if (!file.TryRead(bytes.Room(want), want, got)) {
    why = SystemWhy(errno);
    return false;
  }
  bytes.SetSize(got);
  return true;
}

int RunD64dir(const common::Args& args, common::TextOut& out, common::TextOut& err, ImageFiles& files) {
  D64dir run(out, err, files);
  if (std::optional<int> status = TakeArgs(run, args)) return *status;
  if (run.json) {
    JsonListing json;
    for (const std::string& name : run.images) JsonImage(run, name, json);
    std::string text = json.Text();
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      out.Line(std::string_view(text).substr(at, nl - at));
    return run.sound ? common::kExitDone : common::kExitFailed;
  }
  // The extraction's errors and notes are findings too: standard error.
  std::optional<Extraction> extraction;
  if (!run.extract.empty()) {
    extraction.emplace(err);
    if (!extraction->Start(files.HostPath(run.extract), run.extract)) return common::kExitFailed;
  }
  bool headed = run.images.size() > 1;
  for (const std::string& name : run.images) {
    bool going = ShowImage(run, name, headed, extraction ? &*extraction : nullptr);
    out.Flush();
    err.Flush();
    if (!going) return common::kExitFailed;
  }
  return run.sound ? common::kExitDone : common::kExitFailed;
}

int RunD64dir(const common::Args& args, common::TextOut& out, common::TextOut& err, common::DosFs& fs) {
  HostImageFiles files(fs);
  return RunD64dir(args, out, err, files);
}

}  // namespace d64dir
