#include "converters/transfer.h"

#include "common/cp437.h"

namespace converters {

void TakeNames(Transfer& t, const common::Args& args) {
  t.NAME1 = args[0];
  t.NAME2 = args[1];
  t.source = args[0];
  t.target = args[1];
  if (t.NAME1 == t.NAME2) {
    t.OK = false;
    t.con.WriteLine("Quelldatei mu" CP437_SZ " ungleich Zieldatei sein !");
  }
}

void EchoNames(Transfer& t) {
  t.con.Write("Quellfile: ");
  t.con.WritePath(t.NAME1.View());
  t.con.EndLine();
  t.con.Write("Zielfile:  ");
  t.con.WritePath(t.NAME2.View());
  t.con.EndLine();
}

void Ask(Transfer& t) {
  t.con.Write("ok ? (j/n) ");
  do {
    t.CH = t.con.ReadKey();
  } while (t.CH != 'J' && t.CH != 'N' && t.CH != 'j' && t.CH != 'n' && t.CH != common::kKeyEsc);
  t.OK = t.CH == 'J' || t.CH == 'j';
  t.con.EndLine();
}

void OpenFiles(Transfer& t) {
  if (!t.source.Whole() || !t.FILE1.Open(t.fs, t.source.View())) {
    t.OK = false;
    t.con.WriteLine("Quelldatei konnte nicht ge" CP437_OE "ffnet werden !");
    return;
  }
  t.FILECOUNT = 1;
  // Creating the target would empty the source before a byte of it is read.
  if (t.target.Whole() && common::IdOf(t.fs, t.target.View()) == t.FILE1.Id()) {
    t.OK = false;
    t.con.WriteLine("Quelldatei mu" CP437_SZ " ungleich Zieldatei sein !");
    return;
  }
  if (!t.target.Whole() || !t.FILE2.Create(t.fs, t.target.View())) {
    t.OK = false;
    t.con.WriteLine("Zieldatei konnte nicht erstellt werden !");
    return;
  }
  t.FILECOUNT = 2;
}

namespace {

std::uint64_t CopyToEnd(Transfer& t, std::size_t pending) {
  std::uint64_t read = 0;
  // Inside the kernel, where the file systems allow it, no byte passes
  // through this program. Where the target runs ahead of the source, as
  // behind marlok's address bytes, that measures slower than reading and
  // writing, so only a copy that starts with nothing pending takes it.
  if (pending == 0) {
    switch (t.FILE2.TryCopyFrom(t.FILE1, read)) {
      case common::OutFile::Copy::kDone: return read;
      case common::OutFile::Copy::kFailed: t.OK = false; return read;
      case common::OutFile::Copy::kUnsupported: break;
    }
  }
  for (;;) {
    std::size_t room = Transfer::kCopyBuffer - pending, got;
    bool ok = t.FILE1.TryRead(t.buffer + pending, room, got);
    read += got;
    std::size_t len = pending + got;
    if (len > 0 && !t.FILE2.TryWrite(t.buffer, len)) ok = false;
    if (!ok) t.OK = false;
    if (!t.OK || got < room) return read;  // a short read is the end of the source
    pending = 0;
  }
}

}  // namespace

std::uint64_t Copy(Transfer& t, std::size_t pending) {
  std::uint64_t read = CopyToEnd(t, pending);
  // A source that ends short of the size it had at its open shrank during
  // the copy, which is then neither the old file nor the new one.
  if (t.OK && t.FILE1.Position() < t.FILE1.Size()) t.OK = false;
  return read;
}

void CloseFiles(Transfer& t) {
  if (t.FILECOUNT > 0) t.FILE1.Close();
  if (t.FILECOUNT > 1) t.FILE2.Close();
}

}  // namespace converters
