// fennik: copies an LHA archive into a directory named after it, with every
// recognised member (of header level 0, 1 or 2) named by its running number,
// and writes the name list that maps the numbers back to the members' CBM
// names.
#pragma once

#include <string_view>

#include "common/console.h"
#include "common/cp437.h"
#include "common/dosnames.h"
#include "common/tool.h"
#include "fennik/lha_header.h"
#include "fennik/rename.h"

namespace fennik {

inline constexpr std::string_view kBanner[] = {
    "FENNIK.EXE :",
    "LHA-Archive mit CBM-Filenamen umbenennen in \"1\" .. \"n\"",
};
inline constexpr std::string_view kHelp[] = {
    "  Quellarchiv  LHA-Archiv mit CBM-Filenamen, z.B. GAMES.LZH; erzeugt hier das",
    "               Verzeichnis GAMES mit GAMES\\GAMES.LZH (Member \"1\" .. \"n\") und",
    "               der Namensliste GAMES\\GAMES.lst f" CP437_UE "r KESTRO",
};
inline constexpr common::About kAbout = {"fennik", kBanner, "Aufruf:  FENNIK <Quellarchiv> !!", kHelp};

// The whole run: banner, files, the scan (rename.h) with its lines
// (printer.h), end. Returns the exit status; a
// run-time error stop is printed and gives its code.
int RunFennik(const common::Args& args, common::Console& con, common::DosFs& fs);

}  // namespace fennik
