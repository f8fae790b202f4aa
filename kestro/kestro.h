// The disk-image builder: the PC files named in a name list go into
// numbered D64 images under their CBM names.
#pragma once

#include <cstdint>

#include "common/console.h"
#include "common/dosfs.h"
#include "common/program.h"
#include "common/text.h"
#include "d64/writer.h"

namespace kestro {

using Text = common::Text<255>;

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
  Text NAME1, NAME3, FTYPE;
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

// Creates the next numbered image and says so; false after the message
// that it cannot be created.
bool OpenImage(Kestro& k);

}  // namespace kestro
