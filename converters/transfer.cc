#include "converters/transfer.h"

#include "common/cp437.h"
#include "common/runerror.h"

namespace converters {

void TakeNames(Transfer& t, const c64::Args& args) {
  t.NAME1 = args[0];
  t.NAME2 = args[1];
  t.source = args[0];
  t.target = args[1];
  t.source_whole = args[0].size() <= kPathLimit;
  t.target_whole = args[1].size() <= kPathLimit;
  if (t.NAME1 == t.NAME2) {
    t.OK = false;
    t.con.WriteLine("Quelldatei mu" CP437_SZ " ungleich Zieldatei sein !");
  }
}

void EchoNames(Transfer& t) {
  t.con.Write("Quellfile: ");
  t.con.WriteLine(t.NAME1.View());
  t.con.Write("Zielfile:  ");
  t.con.WriteLine(t.NAME2.View());
}

void ASK(Transfer& t) {
  t.con.Write("ok ? (j/n) ");
  do {
    t.CH = t.con.ReadKey();
  } while (t.CH != 'J' && t.CH != 'N' && t.CH != 'j' && t.CH != 'n' && t.CH != c64::kKeyEsc);
  t.OK = t.CH == 'J' || t.CH == 'j';
  t.con.EndLine();
}

void OPENFILES(Transfer& t) {
  if (!t.source_whole || !t.FILE1.Open(t.fs, t.source.View())) {
    t.OK = false;
    t.con.WriteLine("Quelldatei konnte nicht ge" CP437_OE "ffnet werden !");
    return;
  }
  t.FILECOUNT = 1;
  // Creating the target would empty the source before a byte of it is read.
  if (t.target_whole && c64::IdOf(t.fs, t.target.View()) == t.FILE1.Id()) {
    t.OK = false;
    t.con.WriteLine("Quelldatei mu" CP437_SZ " ungleich Zieldatei sein !");
    return;
  }
  if (!t.target_whole || !t.FILE2.Create(t.fs, t.target.View())) {
    t.OK = false;
    t.con.WriteLine("Zieldatei konnte nicht erstellt werden !");
    return;
  }
  t.FILECOUNT = 2;
}

std::size_t READ(Transfer& t, std::uint8_t* dst, std::size_t n) {
  try {
    return t.FILE1.Read(dst, n);
  } catch (const c64::RuntimeError&) {
    t.OK = false;
    return 0;
  }
}

std::uint64_t COPY(Transfer& t, std::size_t pending) {
  std::uint64_t read = 0;
  for (;;) {
    std::size_t room = Transfer::BUFSIZE - pending;
    std::size_t got = READ(t, t.BUF + pending, room);
    read += got;
    std::size_t len = pending + got;
    // What was read before a read failure still goes to the target.
    if (len > 0 && !t.FILE2.TryWrite(t.BUF, len)) t.OK = false;
    if (!t.OK || got < room) return read;  // a short read is the end of the source
    pending = 0;
  }
}

void CLOSEFILES(Transfer& t) {
  if (t.FILECOUNT > 0) t.FILE1.Close();
  if (t.FILECOUNT > 1) t.FILE2.Close();
}

}  // namespace converters
