// MARLOK: a raw ROM image becomes a CBM-format ROM image, the two-byte load
// address (low byte first) in front of the data.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/cp437.h"
#include "common/tool.h"
#include "converters/transfer.h"

namespace marlok {

inline constexpr std::string_view kBanner[] = {
    "MARLOK.EXE :",
    "wandelt ROM-images von Bin" CP437_AE "rdatei in CBM-Format",
    "(f" CP437_UE "gt Adress-Header hinzu)",
};
inline constexpr std::string_view kHelp[] = {
    "  Quelldatei   ROM-Image als Bin" CP437_AE "rdatei",
    "  Zieldatei    CBM-Datei: Ladeadresse (Low-Byte zuerst), dann die Daten",
    "  HEX-Adresse  Ladeadresse, z.B. A000, $A000, 0xA000 oder A000h",
};
inline constexpr common::About kAbout = {"marlok", kBanner, "Aufruf:  MARLOK <Quelldatei> <Zieldatei> <HEX-Adresse> !!",
                                         kHelp};

struct Marlok : converters::Transfer {
  using Transfer::Transfer;
  // The load address; during the copy the address of the next data byte.
  std::int32_t AD = 0;
};

// One run: the arguments, a console, and the file system it works in.
// Returns the exit status.
int RunMarlok(const common::Args& args, common::Console& con, common::DosFs& fs);

}  // namespace marlok
