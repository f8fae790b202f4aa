#include "kestro/core.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "common/dospath.h"
#include "common/runerror.h"
#include "kestro/pc64.h"

namespace kestro {

using namespace d64;

namespace {

// Paths are composed whole; one longer than the host allows is not opened at
// all, rather than cut to a name that may be another file's.
bool Fits(std::string_view path) { return path.size() <= common::kPathLimit; }

// ---- Image ------------------------------------------------------------------

// The image's path: DIRNAME and a name of at most 8 characters before the
// dot, "_" and number included.
std::string ImageName(const Core& k) {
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

// Creates the image of image_path, taken whole or by track as the sink
// says, and sets up its empty BAM and directory under NAME0; false when it
// cannot be created.
bool OPENDISKFILE(Core& k) {
  Images::Form form = Fits(k.image_path) ? k.images.Create(k.image_path) : Images::Form::kNotCreated;
  if (form == Images::Form::kNotCreated) return false;
  k.image.Begin(k.images, form == Images::Form::kWhole, k.NAME0.View());
  return true;
}

// Completes the image and closes it: 0, or the track whose write failed.
// An image by track whose data track failed is left as it is, not closed.
int CLOSEDISKFILE(Core& k) {
  int failed = k.image.Finish();
  if (!k.image.LeftAsItIs() && !k.images.Close() && failed == 0) {
    k.refused = true;
    k.events.ImageRefused(k.image_path);
  }
  return failed;
}

void CloseImage(Core& k) {
  int failed = CLOSEDISKFILE(k);
  if (failed != 0) k.events.TrackWriteFailed(failed);
  k.OK = !k.image.WriteFailed() && !k.refused;
  k.DF = false;
}

// ---- Block allocation and file data -----------------------------------------

// Finishes the sector being filled and moves to the one that follows it.
// Once a write of an image has failed, a later one that succeeds cannot make
// it whole: the run goes on only while none has failed.
void WRITESECT(Core& k, bool CHAIN) {
  k.image.FinishSector(CHAIN, k.OUTBYTE, [&k](int track) {
    k.events.TrackWriteFailed(track);
    k.OK = false;
  });
  k.OUTBYTE = 2;
  --k.BLOCKSFREE;
}

// Reads exactly `n` bytes of READFILE; fewer mean that the file got shorter
// since its size was taken.
void ReadData(Core& k, std::uint8_t* to, std::size_t n) {
  if (k.files.Read(to, n) < n) common::RunError(common::kErrShortRead, common::kAtRead);
}

// Lays the FLEN bytes of READFILE into chained blocks and closes it. A file
// that fits one block is read straight into its sector; a larger one comes
// in large pieces through INBUF, or from where the data files hold it in
// memory (DataFiles::Peek).
void FileCopy(Core& k, bool del) {
  k.OUTBYTE = 2;
  if (k.FLEN > 0 && k.FLEN <= BLOCKDATA) {
    ReadData(k, k.image.Sector() + k.OUTBYTE, static_cast<std::size_t>(k.FLEN));
    k.OUTBYTE += k.FLEN;
    k.FLEN = 0;
  }
  std::size_t have = 0, used = 0;
  const std::uint8_t* piece = k.INBUF;
  while (k.FLEN > 0) {
    if (used == have) {
      have = std::min<std::size_t>(Core::kInBufSize, static_cast<std::size_t>(k.FLEN));
      // Files held in memory are copied from there, not through INBUF.
      piece = k.files.Peek(have);
      if (!piece) {
        ReadData(k, k.INBUF, have);
        piece = k.INBUF;
      }
      used = 0;
    }
    if (k.OUTBYTE == RECSIZE) WRITESECT(k, true);
    std::size_t n = std::min(static_cast<std::size_t>(RECSIZE - k.OUTBYTE), have - used);
    std::memcpy(k.image.Sector() + k.OUTBYTE, piece + used, n);
    k.OUTBYTE += static_cast<int>(n);
    used += n;
    k.FLEN -= static_cast<std::int32_t>(n);
  }
  if (!del) WRITESECT(k, false);
  k.files.Close();
  k.RF = false;
}

// ---- Directory entries and CBM names ----------------------------------------

char TypeLetter(const Core& k) { return k.FTYPE.Empty() ? ' ' : common::UpCase(k.FTYPE[0]); }

bool IsDelEntry(const Core& k) { return TypeLetter(k) == 'D' && k.FLEN == 0; }

bool HasLowerCase(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The Upcase question, UPPER and the name the entry goes in under, told
// with the echo.
void EchoAndNaming(Core& k) {
  Echo echo{k.NAME2.View(), k.NAME1.View(), false, {}, k.FTYPE.View()};
  // Only a name with a lower-case letter differs from its upper-case form.
  if (HasLowerCase(k.NAME1.View())) {
    k.NAME3 = common::UpCase(k.NAME1);
    if (k.UPPER == ' ') k.UPPER = k.events.AskUpcase(k.NAME2.View(), k.NAME1.View());
    echo.upcased = k.UPPER == 'A' || k.UPPER == 'Y' || k.UPPER == 'J';
    if (echo.upcased) echo.upper = k.NAME3.View();
    if (k.UPPER == 'J' || k.UPPER == 'Y' || k.UPPER == 'N') k.UPPER = ' ';
  }
  k.events.Entry(echo);
  if (echo.upcased) k.NAME1 = k.NAME3;
}

// A file that does not fit, or a full directory, starts the next image. An
// empty file that is not DEL still needs its one block.
void RolloverDecision(Core& k) {
  std::int32_t room = static_cast<std::int32_t>(k.BLOCKSFREE) * BLOCKDATA;
  bool needs_block = k.FLEN == 0 && !IsDelEntry(k);
  if (room < k.FLEN || (needs_block && k.BLOCKSFREE == 0) || k.image.DirectoryFull()) {
    CloseImage(k);
    if (k.OK) OpenImage(k);
  }
}

void FillDirectoryEntry(Core& k) {
  char letter = TypeLetter(k);
  FileType type = FileType::kPrg;
  if (letter == 'D') {
    type = k.FLEN == 0 ? FileType::kDel : FileType::kUsr;
    if (k.FLEN > 0) k.events.Note(TypeNote::kDelWithData);
  } else if (letter == 'S') {
    type = FileType::kSeq;
  } else if (letter == 'U') {
    type = FileType::kUsr;
  } else if (letter == 'R') {
    type = FileType::kUsr;
    k.events.Note(TypeNote::kRelAsUsr);
  }
  k.image.BeginEntry(type, k.NAME1.View());
}

// ---- Run control ------------------------------------------------------------

// Whether an image of this run may come to bear the DOS name `dos`.
bool ImageMayBeNamed(const Core& k, std::string_view dos) { return ImageNumber(k.NAME0.View(), dos) > 0; }

// Reads the list's DOS names before the first image: a data file that an
// image may come to replace is refused before anything is created. The
// reading stops quietly at a line that cannot be read; the run reports it
// there.
bool ListNamesAnImage(Core& k, namelist::Reader& list) {
  namelist::Entry entry;
  bool named = false;
  while (list.Next(entry) == namelist::Read::kEntry) {
    if (entry.dos.Whole() && ImageMayBeNamed(k, entry.dos.View())) {
      named = true;
      break;
    }
  }
  list.Rewind();
  if (named) {
    std::string path(k.DIRNAME.View());
    path += entry.dos.View();
    k.events.NamesAnImage(path);
  }
  return named;
}

// Whether the data file is a PC64 file, by its DOS name and its first bytes;
// READFILE then stands behind the header, else at its start.
bool SkipPc64Header(Core& k, std::string_view dos) {
  if (Pc64Letter(dos) == 0 || k.files.Size() < static_cast<std::int64_t>(kPc64HeaderSize)) return false;
  std::uint8_t head[kPc64HeaderSize];
  ReadData(k, head, sizeof head);
  if (IsPc64Header(head)) return true;
  k.files.Rewind();
  return false;
}

// Opens the entry's data file and learns the length of its data (a PC64
// file's without its header); false after the event.
bool OpenDataFile(Core& k) {
  std::string& path = k.path;
  path.assign(k.DIRNAME.View());
  path.append(k.NAME2.View());
  std::string_view dos = std::string_view(path).substr(k.DIRNAME.Size());
  bool refused = dos.empty() || dos == "." || dos == ".." || !k.NAME2.Whole() || !Fits(path);
  k.NAME2 = path;
  if (refused || !k.files.Open(path)) {
    k.events.DataFileNotOpened(path);
    return false;
  }
  k.RF = true;
  std::int64_t size = k.files.Size();
  if (SkipPc64Header(k, dos)) size -= static_cast<std::int64_t>(kPc64HeaderSize);
  if (size > MAXFILESIZE) {
    k.events.TooLarge(path);
    return false;
  }
  k.FLEN = static_cast<std::int32_t>(size);
  return true;
}

void EntryLoop(Core& k, namelist::Reader& list) {
  while (k.OK) {
    namelist::Read read = list.Next(k.line);
    if (read == namelist::Read::kEnd) return;
    if (read != namelist::Read::kEntry) {
      k.events.ListFault(read);
      k.OK = false;
      return;
    }
    k.OK = OpenDataFile(k);
    if (!k.OK) return;
    EchoAndNaming(k);
    RolloverDecision(k);
    if (!k.OK) return;
    FillDirectoryEntry(k);
    FileCopy(k, IsDelEntry(k));
    k.image.NextEntry();
  }
}

}  // namespace

Result Build(Core& k, namelist::Reader* list) {
  k.OK = !(list && ListNamesAnImage(k, *list));
  if (k.OK) OpenImage(k);
  Result r;
  r.made = k.OK;  // the first image was created
  if (k.OK && list) EntryLoop(k, *list);
  bool done = k.OK;
  if (k.DF && (k.OK || !k.image.WriteFailed())) {
    // After a failure that was no track write, the image still gets its
    // remaining tracks and its directory: what went in before stays usable.
    k.OK = true;
    CloseImage(k);
    done = done && k.OK;
  }
  if (list) list->Close();
  if (k.RF) k.files.Close();
  k.RF = false;
  if (k.DF) k.images.Abandon();
  k.DF = false;
  r.done = done;
  r.images = k.DISKNR;
  r.refused = k.refused;
  return r;
}

Result Build(std::string_view disk_name, std::string_view dir, namelist::Reader* list, DataFiles& files, Images& images,
             Events& events) {
  auto k = std::make_unique<Core>(files, images, events);
  k->NAME0 = disk_name;
  k->DIRNAME = dir;
  return Build(*k, list);
}

struct CoreRoom::Room {
  alignas(Core) unsigned char bytes[sizeof(Core)];
};

CoreRoom::CoreRoom() : room_(new Room) {}
CoreRoom::~CoreRoom() = default;

Result CoreRoom::Build(std::string_view disk_name, std::string_view dir, namelist::Reader* list, DataFiles& files,
                       Images& images, Events& events) {
  // Made as make_unique makes it, and gone at the end whatever the way out.
  struct Made {
    Core* k;
    ~Made() { k->~Core(); }
  } made{new (room_->bytes) Core(files, images, events)};
  made.k->NAME0 = disk_name;
  made.k->DIRNAME = dir;
  return kestro::Build(*made.k, list);
}

bool OpenImage(Core& k) {
  ++k.DISKNR;
  k.image_path = ImageName(k);
  k.OK = OPENDISKFILE(k);
  if (!k.OK) {
    k.events.ImageNotCreated(k.image_path);
    return false;
  }
  k.events.ImageCreated(k.image_path);
  k.DF = true;
  k.BLOCKSFREE = FILEBLOCKS;
  return true;
}

int ImageNumber(std::string_view name0, std::string_view dos) {
  constexpr std::string_view kExtension = ".D64";
  // Most names end otherwise: they are passed over before any copy.
  if (dos.size() < kExtension.size() || !common::SameFolded(dos.substr(dos.size() - kExtension.size()), kExtension))
    return 0;
  std::string name = common::UpCase(dos);
  name.resize(name.size() - kExtension.size());
  std::size_t cut = name.rfind('_');
  if (cut == std::string::npos) return 0;
  std::string_view digits = std::string_view(name).substr(cut + 1);
  if (digits.empty() || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  std::size_t keep = digits.size() < 7 ? std::max<std::size_t>(1, 7 - digits.size()) : 1;
  if (std::string_view(name).substr(0, cut) != name0.substr(0, keep)) return 0;
  // More digits than a count of images has still name one.
  return digits.size() > 9 ? std::numeric_limits<int>::max() : std::stoi(std::string(digits));
}

}  // namespace kestro
