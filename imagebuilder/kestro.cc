#include "imagebuilder/kestro.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/cp437.h"

namespace kestro {

using namespace d64;

namespace {

constexpr int kQuote = '"';

std::string Quoted(std::string_view before, std::string_view name, std::string_view after) {
  std::string s(before);
  s += '"';
  s += name;
  s += '"';
  s += after;
  return s;
}

// ---- Image file writer ------------------------------------------------------

void CLEARTRACK(TBUF& buf) { std::memset(buf, 0, sizeof(TBUF)); }

// Appends one track to the image; a short write is a full disk. Once a write
// of an image has failed, a later one that succeeds cannot make it whole.
void TrackWriteFailed(Kestro& k, int track) {
  k.WRITEFAILED = true;
  k.con.WriteLine("Fehler beim Schreiben von track " + std::to_string(track));
}

void WRITETRACK(Kestro& k, const TBUF& buf, int track) {
  std::size_t bytes = static_cast<std::size_t>(SectorsOf(track)) * RECSIZE;
  if (k.RESERVED) {
    std::memcpy(k.IMAGE + k.IMAGEPOS, buf, bytes);
    k.IMAGEPOS += static_cast<std::int64_t>(bytes);
  } else if (!k.DISKFILE.TryWrite(buf, bytes)) {
    TrackWriteFailed(k, track);
  }
  k.OK = !k.WRITEFAILED;
}

void SETBAM(Kestro& k, int t1, int t2, const BamEntry& entry) {
  for (int t = t1; t <= t2; ++t) std::memcpy(BamEntryOf(k.DIRTRACK[0], t), entry.data(), entry.size());
}

void BALLOC(Kestro& k, int t, int s) {
  std::uint8_t* e = BamEntryOf(k.DIRTRACK[0], t);
  e[0] = static_cast<std::uint8_t>(e[0] - 1);
  e[1 + s / 8] = static_cast<std::uint8_t>(e[1 + s / 8] & ~(1u << (s % 8)));
}

// The image's path: DIRNAME and a name of at most 8 characters before the
// dot, "_" and number included.
std::string ImageName(const Kestro& k) {
  std::string s = std::to_string(k.DISKNR);
  std::string name(k.DIRNAME.View());
  if (!k.NAME0.Empty()) name += k.NAME0[0];
  for (std::size_t i = 2; i <= k.NAME0.Size() && static_cast<int>(i) <= 7 - static_cast<int>(s.size()); ++i)
    name += k.NAME0[i - 1];
  name += "_";
  name += s;
  name += ".D64";
  return name;
}

// ---- Block allocation and file data -----------------------------------------

std::uint8_t* CurrentEntry(Kestro& k) { return &k.DIRTRACK[k.DIRSECT][k.DIRBYTE]; }

// Finishes the sector being filled and moves to the one that follows it.
void WRITESECT(Kestro& k, bool CHAIN) {
  std::uint8_t* sector = k.TRACKBUF[k.SECT];
  int NEXTTRACK = k.TRACK;
  int NEXTSECT = SECTSKIP[k.TRACK][k.SECT];
  if (CHAIN) {
    sector[0] = static_cast<std::uint8_t>(NEXTTRACK);
    sector[1] = static_cast<std::uint8_t>(NEXTSECT);
  }
  if (NEXTSECT > MAXSECT) {
    ++NEXTTRACK;
    NEXTSECT = 0;
    if (NEXTTRACK == DIRTRACKNR) NEXTTRACK = DIRTRACKNR + 1;
    if (CHAIN) {
      sector[0] = static_cast<std::uint8_t>(NEXTTRACK);
      sector[1] = 0;
    }
    WRITETRACK(k, k.TRACKBUF, k.TRACK);
    // Track 18 is held open in its place; its final form comes at the close.
    if (NEXTTRACK == DIRTRACKNR + 1) WRITETRACK(k, k.DIRTRACK, DIRTRACKNR);
    CLEARTRACK(k.TRACKBUF);
  }
  BALLOC(k, k.TRACK, k.SECT);
  k.TRACK = NEXTTRACK;
  k.SECT = NEXTSECT;
  k.OUTBYTE = 2;
  std::uint8_t* e = CurrentEntry(k);
  int blocks = (e[DE_BLOCKS] | (e[DE_BLOCKS + 1] << 8)) + 1;
  e[DE_BLOCKS] = static_cast<std::uint8_t>(blocks & 0xFF);
  e[DE_BLOCKS + 1] = static_cast<std::uint8_t>((blocks >> 8) & 0xFF);
  --k.BLOCKSFREE;
}

// Lays the FLEN bytes of READFILE into chained blocks and closes it.
void FileCopy(Kestro& k, bool del) {
  k.OUTBYTE = 2;
  std::size_t have = 0, used = 0;
  while (k.FLEN > 0) {
    if (used == have) {
      std::size_t want = std::min<std::size_t>(Kestro::INBUFSIZE, static_cast<std::size_t>(k.FLEN));
      have = k.READFILE.Read(k.INBUF, want);
      used = 0;
      // The file got shorter since its size was taken.
      if (have < want) c64::RunError(c64::kErrShortRead, c64::kAtRead);
    }
    if (k.OUTBYTE == RECSIZE) WRITESECT(k, true);
    std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(RECSIZE - k.OUTBYTE), have - used,
                                           static_cast<std::size_t>(k.FLEN)});
    std::uint8_t* sector = k.TRACKBUF[k.SECT];
    std::memcpy(sector + k.OUTBYTE, k.INBUF + used, n);
    k.OUTBYTE += static_cast<int>(n);
    sector[1] = static_cast<std::uint8_t>(k.OUTBYTE - 1);  // offset of the last byte stored
    used += n;
    k.FLEN -= static_cast<std::int32_t>(n);
  }
  if (!del) WRITESECT(k, false);
  k.READFILE.Close();
  k.RF = false;
}

// Moves to the next directory entry; a full sector takes the next one at once.
void DirectoryAdvance(Kestro& k) {
  k.DIRBYTE += DIRENTRYSIZE;
  if (k.DIRBYTE >= RECSIZE) {
    int N = SECTSKIP[DIRTRACKNR][k.DIRSECT];
    if (N <= MAXSECT) {
      k.DIRTRACK[k.DIRSECT][0] = DIRTRACKNR;
      k.DIRTRACK[k.DIRSECT][1] = static_cast<std::uint8_t>(N);
      BALLOC(k, DIRTRACKNR, N);
      k.DIRTRACK[N][1] = 0xFF;
    }
    k.DIRSECT = N;
    k.DIRBYTE = 0;
  }
}

// ---- Name list --------------------------------------------------------------

// Passes separators (codes up to 32); returns the last character read.
int SKIP(Kestro& k) {
  int last = 0;
  while (last < 33 && !k.LISTFILE.AtEnd()) last = k.LISTFILE.Get();
  return last;
}

// Reads one field up to a comma, double quote or NUL, which it returns. A
// backslash (and, in a DOS name, a "/") drops what the field holds so far.
// At the physical end of the list nothing more comes: NUL.
template <std::size_t N>
int GETNAME(Kestro& k, c64::Text<N>& S, bool dos_name) {
  S.Clear();
  for (;;) {
    if (k.LISTFILE.AtPhysicalEnd()) return 0;
    int c = k.LISTFILE.Get();
    if (c == ',' || c == kQuote || c == 0) return c;
    S.Append(static_cast<char>(c));
    if (c == '\\' || (dos_name && c == '/')) S.Clear();
  }
}

enum class EntryStart { kEntry, kEnd, kError };

EntryStart CheckEntryStart(Kestro& k) {
  int c = SKIP(k);
  if (k.LISTFILE.AtEnd()) return EntryStart::kEnd;
  if (c == kQuote) return EntryStart::kEntry;
  k.con.WriteLine("Fehler in Namensliste: Zeile mu" CP437_SZ " mit \" beginnen !");
  k.OK = false;
  return EntryStart::kError;
}

void ReadEntry(Kestro& k) {
  int c = GETNAME(k, k.NAME1, false);
  if (c == ',' || c == 0) {
    k.OK = GETNAME(k, k.FTYPE, false) == kQuote;
  } else {
    k.FTYPE = " ";
  }
  if (k.OK) {
    k.OK = SKIP(k) == ',';
    if (!k.OK) k.con.WriteLine("Fehler in Namensliste: Komma zwischen Namen fehlt !");
  }
  if (k.OK) {
    k.OK = SKIP(k) == kQuote;
    if (!k.OK) k.con.WriteLine("Fehler in Namensliste: Name mu" CP437_SZ " in \"\" stehen !");
  }
  if (k.OK) k.OK = GETNAME(k, k.NAME2, true) == kQuote;
}

// ---- Directory entries and CBM names ----------------------------------------

char TypeLetter(const Kestro& k) { return k.FTYPE.Empty() ? ' ' : c64::UpCase(k.FTYPE[0]); }

bool IsDelEntry(const Kestro& k) { return TypeLetter(k) == 'D' && k.FLEN == 0; }

void EchoAndNaming(Kestro& k) {
  k.con.Write(Quoted("", k.NAME2.View(), " => "));
  k.con.Write(Quoted("", k.NAME1.View(), " "));
  k.NAME3 = c64::UpCase(k.NAME1);
  if (!(k.NAME3 == k.NAME1)) {
    if (k.UPPER == ' ') {
      // Only a question needs the place behind the echo: asking a terminal
      // for it costs a round trip.
      c64::CursorPos at = k.con.Where();
      k.con.EndLine();
      k.con.Write("       Upcase ? (Yes/No/All/<Esc>) ");
      for (;;) {
        int key = c64::UpCase(static_cast<char>(k.con.ReadKey()));
        k.UPPER = static_cast<char>(key);
        if (key == 'J' || key == 'Y' || key == 'N' || key == 'A' || key == c64::kKeyEsc) break;
      }
      // Wipe the question, then go back behind the echo; when the echo stood
      // on the last row, opening the question's line scrolled it up by one.
      k.con.GotoXY(1, k.con.Where().y);
      k.con.Write(std::string(36, ' '));
      k.con.GotoXY(1, k.con.Where().y);
      if (k.con.Where().y == at.y) --at.y;
      k.con.GotoXY(at.x, at.y);
    }
    if (k.UPPER == 'A' || k.UPPER == 'Y' || k.UPPER == 'J') {
      k.NAME1 = k.NAME3;
      k.con.Write("=> ");
      k.con.Write(Quoted("", k.NAME1.View(), " "));
    }
    if (k.UPPER == 'J' || k.UPPER == 'Y' || k.UPPER == 'N') k.UPPER = ' ';
  }
  if (!(k.FTYPE == " ")) {
    k.con.Write("(");
    k.con.Write(k.FTYPE.View());
    k.con.Write(")");
  }
  k.con.EndLine();
}

// A file that does not fit, or a full directory, starts the next image. An
// empty file that is not DEL still needs its one block.
void RolloverDecision(Kestro& k) {
  std::int32_t room = static_cast<std::int32_t>(k.BLOCKSFREE) * BLOCKDATA;
  bool needs_block = k.FLEN == 0 && !IsDelEntry(k);
  if (room < k.FLEN || (needs_block && k.BLOCKSFREE == 0) || k.DIRSECT > MAXSECT) {
    CLOSEDISKFILE(k);
    if (k.OK) OPENDISKFILE(k);
  }
}

void FillDirectoryEntry(Kestro& k) {
  std::uint8_t* e = CurrentEntry(k);
  char letter = TypeLetter(k);
  std::uint8_t type = TYPE_PRG;
  if (letter == 'D') {
    type = k.FLEN == 0 ? TYPE_DEL : TYPE_USR;
    if (k.FLEN > 0)
      k.con.WriteLine("  DEL-Files l" CP437_AE "nger als 0 !!! Wird als USR-File " CP437_UE "bertragen !");
  } else if (letter == 'S') {
    type = TYPE_SEQ;
  } else if (letter == 'U') {
    type = TYPE_USR;
  } else if (letter == 'R') {
    type = TYPE_USR;
    k.con.WriteLine("  REL-Files !!! Wird als USR-File " CP437_UE "bertragen !");
  }
  e[DE_TYPE] = type;
  if (type == TYPE_DEL) {
    e[DE_TRACK] = DIRTRACKNR;
    e[DE_SECTOR] = 1;
  } else {
    e[DE_TRACK] = static_cast<std::uint8_t>(k.TRACK);
    e[DE_SECTOR] = static_cast<std::uint8_t>(k.SECT);
  }
  std::memset(e + DE_NAME, SHIFTSPACE, FILENAMEMAXSIZE);
  std::size_t n = std::min<std::size_t>(k.NAME1.Size(), FILENAMEMAXSIZE);
  std::memcpy(e + DE_NAME, k.NAME1.View().data(), n);
}

// ---- Run control ------------------------------------------------------------

// Paths are composed whole; one longer than the host allows is not opened at
// all, rather than cut to a name that may be another file's.
bool Fits(std::string_view path) { return path.size() <= c64::kPathLimit; }

bool TryList(Kestro& k, std::string_view path) {
  if (Fits(path) && k.LISTFILE.Open(k.fs, path)) {
    k.con.WriteLine(Quoted(CP437_OE_UPPER "ffne Namensliste ", path, ""));
    k.LF = true;
    return true;
  }
  k.con.WriteLine(Quoted("Namensliste ", path, " konnte nicht ge" CP437_OE "ffnet werden !"));
  return false;
}

// Splits the argument into the directory part and NAME0; false when no name is left.
bool SplitArgument(Kestro& k, std::string_view arg) {
  while (!arg.empty() && (arg.back() == '\\' || arg.back() == '/')) arg.remove_suffix(1);
  std::size_t cut = arg.find_last_of("\\/:");
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : arg.substr(0, cut + 1);
  std::string_view name = cut == std::string_view::npos ? arg : arg.substr(cut + 1);
  k.NAME0 = c64::UpCase(name);
  k.DIRNAME = c64::UpCase(dir);
  return !k.NAME0.Empty();
}

void FindList(Kestro& k) {
  std::string inside(k.DIRNAME.View());
  inside += k.NAME0.View();
  inside += "\\";
  if (TryList(k, inside + std::string(k.NAME0.View()) + ".LST")) {
    k.DIRNAME = inside;  // no longer than the list's path
    return;
  }
  TryList(k, std::string(k.DIRNAME.View()) + std::string(k.NAME0.View()) + ".LST");
}

// Opens the entry's data file and learns its length; false after the message.
bool OpenDataFile(Kestro& k) {
  std::string_view dos = k.NAME2.View();
  bool refused = dos.empty() || dos == "." || dos == ".." || !k.NAME2.Whole();
  std::string path(k.DIRNAME.View());
  path += dos;
  refused = refused || !Fits(path);
  k.NAME2 = path;
  // A data file that is a symbolic link may not lead out of the list's directory.
  if (refused || !k.READFILE.Open(k.fs, path, c64::Reach::kInsideItsDirectory)) {
    k.con.WriteLine(Quoted("Datei ", path, " konnte nicht ge" CP437_OE "ffnet werden !"));
    return false;
  }
  k.RF = true;
  if (k.READFILE.Size() > MAXFILESIZE) {
    k.con.WriteLine(Quoted("Datei ", path, " ist zu gro" CP437_SZ " f" CP437_UE "r ein Diskfile !"));
    return false;
  }
  k.FLEN = static_cast<std::int32_t>(k.READFILE.Size());
  return true;
}

void EntryLoop(Kestro& k) {
  while (k.OK) {
    if (CheckEntryStart(k) != EntryStart::kEntry) return;
    ReadEntry(k);
    if (!k.OK) return;
    k.OK = OpenDataFile(k);
    if (!k.OK) {
      // An oversized file was opened; say nothing more of it.
      return;
    }
    EchoAndNaming(k);
    RolloverDecision(k);
    if (!k.OK) return;
    FillDirectoryEntry(k);
    FileCopy(k, IsDelEntry(k));
    DirectoryAdvance(k);
  }
}

int Run(Kestro& k, const c64::Args& args) {
  c64::PrintBanner(k.con, {"KESTRO.EXE :", "DOS-Files entsprechend Namensliste mit CBM-Namen",
                           "in virtuelles .D64-Diskfile schreiben"});
  k.OK = args.size() == 1 && Fits(args[0]) && SplitArgument(k, args[0]);
  if (!k.OK) {
    k.con.WriteLine("Aufruf:  KESTRO <Verzeichnisname | Diskname> !!");
    return c64::kExitUsage;
  }
  FindList(k);
  OPENDISKFILE(k);
  if (k.OK && k.LF) EntryLoop(k);
  bool done = k.OK;
  if (k.DF && (k.OK || !k.WRITEFAILED)) {
    // After a failure that was no track write, the image still gets its
    // remaining tracks and its directory: what went in before stays usable.
    k.OK = true;
    CLOSEDISKFILE(k);
    done = done && k.OK;
  }
  if (k.LF) k.LISTFILE.Close();
  if (k.RF) k.READFILE.Close();
  if (k.DF) k.DISKFILE.Close();
  return done ? c64::kExitDone : c64::kExitFailed;
}

}  // namespace

bool OPENDISKFILE(Kestro& k) {
  ++k.DISKNR;
  std::string name = ImageName(k);
  k.OK = Fits(name) && k.DISKFILE.Create(k.fs, name);
  if (!k.OK) {
    k.con.WriteLine(Quoted("Diskfile ", name, " konnte nicht erzeugt werden !"));
    return false;
  }
  k.con.WriteLine(Quoted("Erzeuge Diskfile ", name, ""));
  k.DF = true;
  k.WRITEFAILED = false;
  // With the whole image's room reserved, its tracks go out in one write at
  // the close; where that cannot be had, each track is written as it is left,
  // and a full disk shows at the track it happens.
  k.RESERVED = k.DISKFILE.Reserve(D64SIZE);
  k.IMAGEPOS = 0;
  k.TRACK = 1;
  k.SECT = 0;
  CLEARTRACK(k.TRACKBUF);
  CLEARTRACK(k.DIRTRACK);
  std::uint8_t* bam = k.DIRTRACK[0];
  bam[BAM_DIRLINK] = DIRTRACKNR;
  bam[BAM_DIRLINK + 1] = 1;
  bam[BAM_FORMAT] = 0x41;
  for (const Zone& z : kZones) SETBAM(k, z.first, std::min(z.last, MAXTRACK), EmptyBamEntry(z.first));
  BALLOC(k, DIRTRACKNR, 0);
  BALLOC(k, DIRTRACKNR, 1);
  std::memset(bam + BAM_DISKNAME, SHIFTSPACE, BAM_FILLEND - BAM_DISKNAME + 1);
  std::memcpy(bam + BAM_DISKNAME, k.NAME0.View().data(), std::min<std::size_t>(k.NAME0.Size(), 16));
  // A one-letter name has no second ID character; the fill byte stands there.
  bam[BAM_DISKID] = k.NAME0.Size() > 0 ? static_cast<std::uint8_t>(k.NAME0[0]) : SHIFTSPACE;
  bam[BAM_DISKID + 1] = k.NAME0.Size() > 1 ? static_cast<std::uint8_t>(k.NAME0[1]) : SHIFTSPACE;
  bam[BAM_DOSTYPE] = 0x32;
  bam[BAM_DOSTYPE + 1] = 0x41;
  k.DIRTRACK[1][1] = 0xFF;
  k.DIRSECT = 1;
  k.DIRBYTE = 0;
  k.BLOCKSFREE = FILEBLOCKS;
  return true;
}

void CLOSEDISKFILE(Kestro& k) {
  while (k.OK && k.TRACK <= MAXTRACK) {
    WRITETRACK(k, k.TRACKBUF, k.TRACK);
    ++k.TRACK;
    CLEARTRACK(k.TRACKBUF);
  }
  if (k.OK) {
    if (k.RESERVED) {
      k.IMAGEPOS = DIRTRACKSTART;
      WRITETRACK(k, k.DIRTRACK, DIRTRACKNR);
      std::size_t done = k.DISKFILE.WriteAt(k.IMAGE, D64SIZE, 0);
      if (done < static_cast<std::size_t>(D64SIZE)) TrackWriteFailed(k, TrackAt(static_cast<std::int64_t>(done)));
      k.OK = !k.WRITEFAILED;
    } else {
      k.DISKFILE.SeekTo(DIRTRACKSTART);
      WRITETRACK(k, k.DIRTRACK, DIRTRACKNR);
    }
    k.DISKFILE.Close();
  }
  k.DF = false;
}

int RunKestro(const c64::Args& args, c64::Console& con, c64::DosFs& fs) {
  auto k = std::make_unique<Kestro>(con, fs);
  return c64::GuardRun(con, [&] { return Run(*k, args); });
}

}  // namespace kestro
