#include "common/about.h"
#include "common/cp437.h"
#include "fennik/fennik.h"

namespace {
constexpr std::string_view kHelp[] = {
    "  Quellarchiv  LHA-Archiv mit CBM-Filenamen, z.B. GAMES.LZH; erzeugt hier das",
    "               Verzeichnis GAMES mit GAMES\\GAMES.LZH (Member \"1\" .. \"n\") und",
    "               der Namensliste GAMES\\GAMES.lst f" CP437_UE "r KESTRO",
};
}  // namespace

int main(int argc, char** argv) {
  return common::HostMain(argc, argv, /*caret=*/false, fennik::RunFennik, {"fennik", kHelp});
}
