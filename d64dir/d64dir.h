// d64dir: lists D64 images as a C64 shows them, checks them, and draws
// their BAM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dosnames.h"
#include "common/textout.h"
#include "common/tool.h"
#include "d64/petscii.h"

namespace d64dir {

inline constexpr std::string_view kHelp[] = {
    "Zeigt D64-Images, wie ein C64 sie nach LOAD\"$\",8 und LIST zeigt, und prüft sie:",
    "Verzeichnis, Blockketten, REL-Seitensektoren und BAM.",
    "",
    "  -l, --lower  Zeichensatz mit Klein- und Großbuchstaben (sonst Großbuchstaben",
    "               und Grafikzeichen)",
    "  -b, --bam    die BAM als Bild: eine Zeile je Spur, ein Zeichen je Sektor",
    "  -q, --quiet  keine Liste, nur Fehler und Hinweise (für Skripte)",
    "  -x, --extract=DIR  write every file of the images into DIR, and the name",
    "               list DIR/DIR.LST that kestro makes the same images again from",
    "  --json       the listing and the findings as JSON",
    "  -h, --help   diese Hilfe",
    "  --version    die Version",
    "",
    "Ende mit 0: jedes Image gelesen und in Ordnung; 1: ein Image nicht lesbar oder",
    "fehlerhaft; 2: falscher Aufruf.",
};
// No banner: a Linux tool starts with what it was asked for.
inline constexpr common::About kAbout = {
    "d64dir", {}, "Aufruf:  d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--extract=DIR] [--json] <D64-Image> ...", kHelp};

// Where the images come from.
class ImageFiles {
 public:
  virtual ~ImageFiles() = default;
  // The file's first `limit` bytes (all of it when shorter) and its whole
  // size; false, with the reason in German, when it cannot be read.
  virtual bool Read(const std::string& name, std::size_t limit, std::string& bytes, std::int64_t& size,
                    std::string& why) = 0;
  // The host path of a directory named as the images are (for -x).
  virtual std::string HostPath(const std::string& name) { return name; }
};

// Files named as the other tools name them, opened for reading only; only
// regular files count.
class HostImageFiles : public ImageFiles {
 public:
  explicit HostImageFiles(common::DosFs& fs) : fs_(fs) {}
  bool Read(const std::string& name, std::size_t limit, std::string& bytes, std::int64_t& size,
            std::string& why) override;
  std::string HostPath(const std::string& name) override { return fs_.HostPath(name); }

 private:
  common::DosFs& fs_;
};

// Everything one run keeps.
struct D64dir {
  D64dir(common::TextOut& o, ImageFiles& f) : out(o), files(f) {}
  common::TextOut& out;
  ImageFiles& files;
  d64::CharSet set = d64::CharSet::kUpper;
  bool bam = false;
  bool quiet = false;  // findings only
  std::string extract;  // -x: the directory the files go to; empty for none
  bool json = false;
  std::vector<std::string> images;
  std::string bytes;  // of the image at hand
  bool sound = true;  // every image so far read and without a fault
};

// One run over the arguments; returns the exit status: 0 every image sound,
// 1 one could not be read or has a fault, 2 usage.
int RunD64dir(const common::Args& args, common::TextOut& out, ImageFiles& files);
// The same run over the files of `fs` (HostImageFiles).
int RunD64dir(const common::Args& args, common::TextOut& out, common::DosFs& fs);

}  // namespace d64dir
