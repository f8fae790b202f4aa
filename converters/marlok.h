// MARLOK: a raw ROM image becomes a CBM-format ROM image, the two-byte load
// address (low byte first) in front of the data.
#pragma once

#include <cstdint>

#include "converters/transfer.h"

namespace marlok {

struct Marlok : converters::Transfer {
  using Transfer::Transfer;
  // The load address; during the copy the address of the next data byte.
  std::int32_t AD = 0;
};

// One run: the arguments, a console, and the file system it works in.
// Returns the exit status.
int RunMarlok(const common::Args& args, common::Console& con, common::DosFs& fs);

}  // namespace marlok
