#include "converters/turven.h"

#include "common/cp437.h"
#include "converters/hextext.h"

namespace turven {
namespace {

int Run(Turven& t, const common::Args& args) {
  common::PrintBanner(t.con, kAbout);
  t.FILECOUNT = 0;
  if (args.size() < 2) return common::RefuseUsage(t.con, kAbout);
  t.OK = true;
  converters::TakeNames(t, args);
  if (t.OK) {
    converters::EchoNames(t);
    converters::Ask(t);
  }
  if (t.OK) converters::OpenFiles(t);
  if (t.OK) {
    std::uint8_t header[2];
    std::size_t got;
    // A failed read, or a source too short for an address.
    if (!t.FILE1.TryRead(header, 2, got) || got < 2) t.OK = false;
    if (t.OK) {
      t.COUNT = static_cast<std::uint16_t>(header[1] * 256 + header[0]);
      t.con.Write("Start: ");
      HEXOUT(t.con, static_cast<std::int16_t>(t.COUNT), 4);
      std::uint64_t n = converters::Copy(t, 0);
      t.COUNT = static_cast<std::uint16_t>(t.COUNT + n);
    }
  }
  converters::CloseFiles(t);
  if (t.OK) {
    t.con.Write("Ende:  ");
    HEXOUT(t.con, static_cast<std::int16_t>(t.COUNT - 1), 4);
  }
  return common::EndRun(t.con, t.OK);
}

}  // namespace

int RunTurven(const common::Args& args, common::Console& con, common::DosFs& fs) {
  return common::RunWithState<Turven>(args, con, fs, Run);
}

}  // namespace turven
