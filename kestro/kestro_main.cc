#include "common/about.h"
#include "kestro/kestro.h"

namespace {
constexpr std::string_view kHelp[] = {
    "  Verzeichnisname  das Verzeichnis NAME mit der Namensliste NAME\\NAME.LST und",
    "                   den DOS-Files; dort entstehen NAME_1.D64, NAME_2.D64, ...",
    "  Diskname         sonst die Namensliste NAME.LST daneben; DOS-Files und",
    "                   Diskfiles dann in deren Verzeichnis",
    "  Zeile der Namensliste:  \"CBM-NAME[,TYP]\",\"DOS-Name\"  (TYP D,S,U,R; sonst PRG)",
};
}  // namespace

int main(int argc, char** argv) {
  return common::HostMain(argc, argv, /*caret=*/true, kestro::RunKestro, {"kestro", kHelp});
}
