#include "converters/turven.h"

#include "common/cp437.h"
#include "converters/hextext.h"

namespace turven {
namespace {

int Run(Turven& t, const c64::Args& args) {
  c64::PrintBanner(t.con, {"TURVEN.EXE :", "wandelt ROM-images im CBM-Format in Bin" CP437_AE "rdatei",
                           "(entfernt Adress-Header)"});
  t.FILECOUNT = 0;
  t.OK = args.size() > 1;
  if (!t.OK) {
    t.con.WriteLine("Aufruf:  TURVEN <Quelldatei> <Zieldatei>  !!");
    c64::EndRun(t.con, t.OK);
    return c64::kExitUsage;
  }
  converters::TakeNames(t, args);
  if (t.OK) {
    converters::EchoNames(t);
    converters::ASK(t);
  }
  if (t.OK) converters::OPENFILES(t);
  if (t.OK) {
    std::uint8_t header[2];
    if (converters::READ(t, header, 2) < 2) t.OK = false;  // too short for an address
    if (t.OK) {
      t.COUNT = static_cast<std::uint16_t>(header[1] * 256 + header[0]);
      t.con.Write("Start: ");
      HEXOUT(t.con, static_cast<std::int16_t>(t.COUNT), 4);
      std::uint64_t n = converters::COPY(t, 0);
      t.COUNT = static_cast<std::uint16_t>(t.COUNT + n);
    }
  }
  converters::CLOSEFILES(t);
  if (t.OK) {
    t.con.Write("Ende:  ");
    HEXOUT(t.con, static_cast<std::int16_t>(t.COUNT - 1), 4);
  }
  return c64::EndRun(t.con, t.OK);
}

}  // namespace

int RunTurven(const c64::Args& args, c64::Console& con, c64::DosFs& fs) {
  return c64::GuardRun(con, [&] {
    Turven t(con, fs);
    return Run(t, args);
  });
}

}  // namespace turven
