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
#include "d64/writer.h"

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

inline constexpr std::size_t kFieldSize = 255;  // a CBM name or a type as the list holds it
using Text = common::Text<kFieldSize>;

// Everything one run keeps, for the whole run.
struct Kestro {
  Kestro(common::Console& console, common::DosFs& files) : con(console), fs(files) {}

  common::Console& con;
  common::DosFs& fs;

  bool OK = false;
  bool LF = false;  // LISTFILE is open
  bool RF = false;  // READFILE is open
  bool DF = false;  // DISKFILE is open
  char UPPER = ' ';
  std::int16_t DISKNR = 0;

  // The argument's parts and the data file's path are paths: kept whole.
  common::PathText NAME0, DIRNAME, NAME2;
  // The directory the argument names, as composed: DIRNAME and NAME0, or
  // for an argument that ends in "." or ".." the argument itself.
  common::PathText INSIDE;
  Text NAME1, NAME3, FTYPE;
  // The data file's path and the echo line behind it, built per file in
  // storage that stays for the run. The echo: "path" => "name" => "NAME"
  // (type); the path goes out apart, as a host path.
  std::string path;
  char echo[5 + (1 + kFieldSize + 2) + (4 + kFieldSize + 2) + (1 + kFieldSize + 1)];
  std::int32_t FLEN = 0;

  common::TextIn LISTFILE;
  common::InFile READFILE;
  d64::ImageWriter image;  // DISKFILE, TRACKBUF and DIRTRACK, the allocator and the directory entry

  int OUTBYTE = 2;  // where the next byte goes in the sector being filled
  int BLOCKSFREE = d64::FILEBLOCKS;

  // The data file is read in large pieces; the sectors take 254 bytes at a time.
  static constexpr std::size_t kInBufSize = 64 * 1024;
  std::uint8_t INBUF[kInBufSize];
};

// One run: the arguments, a console, and the file system it works in.
// Returns the exit status.
int RunKestro(const common::Args& args, common::Console& con, common::DosFs& fs);

// The number of the image of a run on the disk name `name0` (upper case)
// that bears the DOS name `dos` (NAME_7.D64, in any letter case), or 0.
int ImageNumber(std::string_view name0, std::string_view dos);

// Creates the next numbered image and says so; false after the message
// that it cannot be created.
bool OpenImage(Kestro& k);

}  // namespace kestro
