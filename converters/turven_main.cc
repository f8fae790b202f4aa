#include "common/about.h"
#include "common/cp437.h"
#include "converters/turven.h"

namespace {
constexpr std::string_view kHelp[] = {
    "  Quelldatei   CBM-Datei mit zwei Bytes Ladeadresse vorn",
    "  Zieldatei    Bin" CP437_AE "rdatei ohne die Ladeadresse; Start und Ende werden gezeigt",
};
}  // namespace

int main(int argc, char** argv) {
  return common::HostMain(argc, argv, /*caret=*/true, turven::RunTurven, {"turven", kHelp});
}
