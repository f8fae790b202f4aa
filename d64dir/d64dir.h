// d64dir: lists D64 images as a C64 shows them, checks them, and draws
// their BAM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dosnames.h"
#include "common/messages.h"
#include "common/textout.h"
#include "common/tool.h"
#include "d64/petscii.h"

namespace d64dir {

// The usage and help lines are message ids: po/de.po has them in German.
inline constexpr std::string_view kHelp[] = {
    N_("Lists D64 images as a C64 shows them after LOAD\"$\",8 and LIST, and checks"),
    N_("them: directory, block chains, REL side sectors and BAM."),
    "",
    N_("  -l, --lower  the character set of lower and upper case letters (else upper"),
    N_("               case letters and graphics)"),
    N_("  -b, --bam    the BAM as a picture: a line per track, a character per sector"),
    N_("  -q, --quiet  no listing, only the errors and notes (for scripts)"),
    N_("  -x, --extract=DIR  write every file of the images into DIR, and the name"),
    N_("               list DIR/DIR.LST that kestro makes the same images again from"),
    N_("  --no-limit   -x without its bound: else the files of an image take at most"),
    N_("               64 times the image's size"),
    N_("  --json       the listing and the findings as JSON"),
    N_("  -h, --help   this help"),
    N_("  --version    the version"),
    "",
    N_("The listing goes to standard output, the errors and notes to standard error."),
    N_("Exit status 0: every image read and sound; 1: an image unreadable or faulty;"),
    N_("2: wrong usage."),
};
// No banner: a Linux tool starts with what it was asked for.
inline constexpr common::About kAbout = {
    "d64dir", {}, N_("Usage: d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--json] D64-IMAGE..."), kHelp};

// An image's bytes as read: storage kept from image to image and never
// cleared first (the read fills what counts), so a run of one image touches
// only the pages the image takes.
class ImageBytes {
 public:
  // Room for `size` bytes at data(); what stood there before is not kept.
  char* Room(std::size_t size) {
    if (size > capacity_) {
      data_.reset(new char[size]);
      capacity_ = size;
    }
    size_ = 0;
    return data_.get();
  }
  void SetSize(std::size_t size) { size_ = size; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// Where the images come from.
class ImageFiles {
 public:
  virtual ~ImageFiles() = default;
  // The file's first `limit` bytes (all of it when shorter) and its whole
  // size; false, with the reason in the user's language, when it cannot be
  // read.
  virtual bool Read(const std::string& name, std::size_t limit, ImageBytes& bytes, std::int64_t& size,
                    std::string& why) = 0;
  // The host path of a directory named as the images are (for -x).
  virtual std::string HostPath(const std::string& name) { return name; }
};

// Files named as the other tools name them, opened for reading only; only
// regular files count.
class HostImageFiles : public ImageFiles {
 public:
  explicit HostImageFiles(common::DosFs& fs) : fs_(fs) {}
  bool Read(const std::string& name, std::size_t limit, ImageBytes& bytes, std::int64_t& size,
            std::string& why) override;
  std::string HostPath(const std::string& name) override { return fs_.HostPath(name); }

 private:
  common::DosFs& fs_;
};

// Everything one run keeps.
struct D64dir {
  D64dir(common::TextOut& o, common::TextOut& e, ImageFiles& f) : out(o), err(e), files(f) {}
  common::TextOut& out;  // what was asked for: listings, pictures, help
  common::TextOut& err;  // the findings and what went wrong
  ImageFiles& files;
  d64::CharSet set = d64::CharSet::kUpper;
  bool bam = false;
  bool quiet = false;     // findings only
  std::string extract;    // -x: the directory the files go to; empty for none
  bool no_limit = false;  // --no-limit: -x without its bound (kBoundTimes)
  bool json = false;
  std::vector<std::string> images;
  ImageBytes bytes;   // of the image at hand
  bool sound = true;  // every image so far read and without a fault
};

// One run over the arguments; returns the exit status: 0 every image sound,
// 1 one could not be read or has a fault, 2 usage. `out` and `err` may be
// one output (as 2>&1 makes them): the lines come in the order they would
// reach a shared file.
int RunD64dir(const common::Args& args, common::TextOut& out, common::TextOut& err, ImageFiles& files);
// The same run over the files of `fs` (HostImageFiles).
int RunD64dir(const common::Args& args, common::TextOut& out, common::TextOut& err, common::DosFs& fs);

}  // namespace d64dir
