// TURVEN: a CBM-format ROM image loses its two-byte load address again; the
// data alone goes to the target, and the address range is reported.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/cp437.h"
#include "common/tool.h"
#include "converters/transfer.h"

namespace turven {

inline constexpr std::string_view kBanner[] = {
    "TURVEN.EXE :",
    "wandelt ROM-images im CBM-Format in Bin" CP437_AE "rdatei",
    "(entfernt Adress-Header)",
};
inline constexpr std::string_view kHelp[] = {
    "  Quelldatei   CBM-Datei mit zwei Bytes Ladeadresse vorn",
    "  Zieldatei    Bin" CP437_AE "rdatei ohne die Ladeadresse; Start und Ende werden gezeigt",
};
inline constexpr common::About kAbout = {"turven", kBanner, "Aufruf:  TURVEN <Quelldatei> <Zieldatei>  !!", kHelp};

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
