// TURVEN: a CBM-format ROM image loses its two-byte load address again; the
// data alone goes to the target, and the address range is reported.
#pragma once

#include <cstdint>

#include "converters/transfer.h"

namespace turven {

struct Turven : converters::Transfer {
  using Transfer::Transfer;
  // The load address read from the source; during the copy the address of
  // the next data byte, wrapping from $ffff to 0.
  std::uint16_t COUNT = 0;
};

// One run: the arguments, a console, and the file system it works in.
// Returns the exit status.
int RunTurven(const common::Args& args, common::Console& con, common::DosFs& fs);

}  // namespace turven
