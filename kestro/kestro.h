// The disk-image builder: the PC files named in a name list go into
// numbered D64 images under their CBM names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/files.h"
#include "common/text.h"
#include "common/tool.h"
#include "kestro/core.h"
#include "kestro/printer.h"
#include "namelist/namelist.h"

namespace kestro {

inline constexpr std::string_view kBanner[] = {
    "KESTRO.EXE :",
    "DOS-Files entsprechend Namensliste mit CBM-Namen",
    "in virtuelles .D64-Diskfile schreiben",
};
inline constexpr std::string_view kHelp[] = {
    "  Verzeichnisname  das Verzeichnis NAME mit der Namensliste NAME\\NAME.LST und",
    "                   den DOS-Files; dort entstehen NAME_1.D64, NAME_2.D64, ...",
    "  Diskname         sonst die Namensliste NAME.LST daneben; DOS-Files und",
    "                   Diskfiles dann in deren Verzeichnis",
    "  Zeile der Namensliste:  \"CBM-NAME[,TYP]\",\"DOS-Name\"  (TYP D,S,U,R; sonst PRG)",
    "",
    "  --list Verzeichnisname",
    "                   schreibt die Namensliste NAME\\NAME.LST als Entwurf aus den",
    "                   DOS-Files des Verzeichnisses; danach KESTRO Verzeichnisname",
};
// Before a directory name: write a draft of its name list instead of images.
inline constexpr std::string_view kDraftOption = "--list";
inline constexpr common::About kAbout = {"kestro", kBanner, "Aufruf:  KESTRO <Verzeichnisname | Diskname> !!", kHelp};

// The host's data files: DOS names in the list's directory, and a
// symbolic link may not lead out of it.
class HostDataFiles : public DataFiles {
 public:
  explicit HostDataFiles(common::DosFs& fs) : fs_(fs) {}
  bool Open(std::string_view path) override { return READFILE.Open(fs_, path, common::Reach::kInsideItsDirectory); }
  std::int64_t Size() override { return READFILE.Size(); }
  std::size_t Read(std::uint8_t* to, std::size_t n) override { return READFILE.Read(to, n); }
  void Rewind() override { READFILE.SeekTo(0); }
  void Close() override { READFILE.Close(); }

 private:
  common::DosFs& fs_;
  common::InFile READFILE;
};

// The host's images: files the program names itself, never written through
// a link. Where the file system can reserve an image's room, no write can
// find the disk full, and the image is taken whole, in one write at its
// close; otherwise track by track, so that a full disk shows at the track
// where it happens.
class HostImages : public Images {
 public:
  explicit HostImages(common::DosFs& fs) : fs_(fs) {}
  Form Create(std::string_view path) override;
  std::size_t PutImage(const std::uint8_t* bytes, std::size_t size) override;
  bool PutTrack(const std::uint8_t* bytes, std::size_t size) override;
  bool PutTrackAt(const std::uint8_t* bytes, std::size_t size, std::int64_t offset) override;
  bool Close() override;
  void Abandon() override;

 private:
  common::DosFs& fs_;
  common::OutFile DISKFILE;
};

// The host side of a run: its console and file system, and what the core
// is given of them.
struct Host {
  Host(common::Console& console, common::DosFs& files)
      : con(console), fs(files), data(files), disks(files), printer(console) {}
  common::Console& con;
  common::DosFs& fs;
  HostDataFiles data;
  HostImages disks;
  Printer printer;
};

// Everything one run keeps, for the whole run: the host side and the core's
// state on it.
struct Kestro : Host, Core {
  Kestro(common::Console& console, common::DosFs& files) : Host(console, files), Core(data, disks, printer) {}

  bool LF = false;  // LISTFILE is open
  // The directory the argument names, as composed: DIRNAME and NAME0, or
  // for an argument that ends in "." or ".." the argument itself.
  common::PathText INSIDE;
  namelist::FileSource LISTFILE;
};

// One run: the arguments, a console, and the file system it works in.
// Returns the exit status.
int RunKestro(const common::Args& args, common::Console& con, common::DosFs& fs);

}  // namespace kestro
