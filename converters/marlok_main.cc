#include "common/about.h"
#include "common/cp437.h"
#include "converters/marlok.h"

namespace {
constexpr std::string_view kHelp[] = {
    "  Quelldatei   ROM-Image als Bin" CP437_AE "rdatei",
    "  Zieldatei    CBM-Datei: Ladeadresse (Low-Byte zuerst), dann die Daten",
    "  HEX-Adresse  Ladeadresse, z.B. A000, $A000, 0xA000 oder A000h",
};
}  // namespace

int main(int argc, char** argv) {
  return common::HostMain(argc, argv, /*caret=*/true, marlok::RunMarlok, {"marlok", kHelp});
}
