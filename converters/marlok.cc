#include "converters/marlok.h"

#include "common/cp437.h"
#include "converters/hextext.h"

namespace marlok {
namespace {

int Run(Marlok& m, const common::Args& args) {
  common::PrintBanner(m.con, kAbout);
  m.FILECOUNT = 0;
  if (args.size() < 3) return common::RefuseUsage(m.con, kAbout);
  m.OK = true;
  converters::TakeNames(m, args);
  // The whole argument counts: leading zeros of any number are no digits.
  const std::string digits = SignificantHexDigits(args[2]);
  m.AD = HEX2INT(args[2]);
  if (m.OK) {
    converters::EchoNames(m);
    m.con.Write("Start: ");
    // Two bytes hold the address; a wrapped or cut value would load elsewhere.
    if (digits.size() > 4) {
      m.con.WriteLine("$" + digits);  // as given, not as it wrapped
      m.OK = false;
      m.con.WriteLine("Ladeadresse mu" CP437_SZ " zwischen $0000 und $ffff liegen !");
    } else {
      HEXOUT(m.con, m.AD, 4);
      converters::Ask(m);
    }
  }
  if (m.OK) converters::OpenFiles(m);
  if (m.OK) {
    m.buffer[0] = static_cast<std::uint8_t>(m.AD & 0xFF);
    m.buffer[1] = static_cast<std::uint8_t>(m.AD >> 8);
    std::uint64_t n = converters::Copy(m, 2);
    m.AD = static_cast<std::int32_t>(static_cast<std::uint32_t>(m.AD) + static_cast<std::uint32_t>(n));
  }
  converters::CloseFiles(m);
  if (m.OK) {
    m.con.Write("Ende:  ");
    HEXOUT(m.con, static_cast<std::int32_t>(static_cast<std::uint32_t>(m.AD) - 1), 4);
  }
  return common::EndRun(m.con, m.OK);
}

}  // namespace

int RunMarlok(const common::Args& args, common::Console& con, common::DosFs& fs) {
  return common::RunWithState<Marlok>(args, con, fs, Run);
}

}  // namespace marlok
