// kestro's core: the files of a name list laid out into numbered D64
// images, with no console and no file system of its own. What happens is
// told to an Events sink as it happens (kestro/printer.h turns it into
// kestro's lines); the data files come from a DataFiles, the images go to
// an Images. kestro.cc's file side wires the host's into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/text.h"
#include "d64/geometry.h"
#include "d64/writer.h"
#include "namelist/namelist.h"

namespace kestro {

inline constexpr std::size_t kFieldSize = namelist::kFieldSize;
using Text = namelist::Field;

// The data files that a list names, one open at a time. A read here is
// untested: a failing one stops the run (common::RuntimeError), as a file
// that got shorter since its size was taken does.
class DataFiles {
 public:
  virtual ~DataFiles() = default;
  // Opens the file `path` (the list's directory and the line's DOS name);
  // false when it cannot be.
  virtual bool Open(std::string_view path) = 0;
  virtual std::int64_t Size() = 0;
  // Up to n bytes from where the last read ended; fewer only at the end.
  virtual std::size_t Read(std::uint8_t* to, std::size_t n) = 0;
  // The next n bytes where they lie in memory, counted as read; nullptr
  // (nothing read) where the files are not held in memory, or fewer than n
  // bytes are left: then Read is asked.
  virtual const std::uint8_t* Peek(std::size_t) { return nullptr; }
  // Back to the first byte.
  virtual void Rewind() = 0;
  virtual void Close() = 0;
};

// Where the images go, one at a time, under the names the run gives them.
// Their bytes come through the d64::ImageSink this is.
class Images : public d64::ImageSink {
 public:
  // How a created image takes its bytes (d64/writer.h).
  enum class Form { kNotCreated, kWhole, kByTrack };
  // Creates the image `path`.
  virtual Form Create(std::string_view path) = 0;
  // The image is complete (or its last write failed): closes it. False when
  // the sink refuses it; the run stops there.
  virtual bool Close() = 0;
  // Closes an image left unfinished by a stop, as it is.
  virtual void Abandon() = 0;
};

// An entry as the run echoes it.
struct Echo {
  std::string_view path;   // the data file, as opened
  std::string_view cbm;    // the CBM name as the list gives it
  bool upcased = false;    // the name goes in upper-cased, as `upper`
  std::string_view upper;  // the upper-case name (empty when not upcased)
  std::string_view type;   // the type field; " " when the line has none
};

// What a DEL or REL entry becomes.
enum class TypeNote { kDelWithData, kRelAsUsr };

// What the run tells, in the order it happens. The file side tells the
// first two and the last; Build the others.
class Events {
 public:
  virtual ~Events() = default;
  virtual void ListOpened(std::string_view path) = 0;
  virtual void ListNotOpened(std::string_view path) = 0;
  // A data file of the list bears a name that an image of this run may
  // come to have: nothing is created.
  virtual void NamesAnImage(std::string_view path) = 0;
  virtual void ImageCreated(std::string_view path) = 0;
  virtual void ImageNotCreated(std::string_view path) = 0;
  // The list cannot be read on at a line (namelist::Read other than kEntry
  // and kEnd): the run stops there.
  virtual void ListFault(namelist::Read fault) = 0;
  virtual void DataFileNotOpened(std::string_view path) = 0;
  virtual void TooLarge(std::string_view path) = 0;
  // The Upcase question for a CBM name with a lower-case letter, asked
  // while no earlier answer holds for the rest. The answer: 'J' or 'Y'
  // (this one upper-cased), 'N' (not), 'A' (this and all later ones), or
  // common::kKeyEsc (no later one, none asked again); any other counts as
  // Esc.
  virtual char AskUpcase(std::string_view path, std::string_view cbm) = 0;
  // An entry taken, after its question if it had one.
  virtual void Entry(const Echo& echo) = 0;
  // After Entry, and after the image it starts when it rolls over.
  virtual void Note(TypeNote note) = 0;
  // At once, before the next write.
  virtual void TrackWriteFailed(int track) = 0;
  // The image `path`, complete, was refused by the sink (Images::Close).
  virtual void ImageRefused(std::string_view path) = 0;
  // An image beyond this run's last, left by an earlier run.
  virtual void EarlierImage(std::string_view path) = 0;
};

// How a run ended.
struct Result {
  bool done = false;     // every entry is on an image and every image complete
  bool made = false;     // the first image was created
  int images = 0;        // the images created (DISKNR)
  bool refused = false;  // the sink refused an image: the run stopped there
};

// The state of a run's layout. Large (the image and the read buffer): kept
// on the heap.
struct Core {
  Core(DataFiles& data, Images& sink, Events& told) : files(data), images(sink), events(told) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  DataFiles& files;
  Images& images;
  Events& events;

  bool OK = false;
  bool RF = false;  // READFILE (the data file) is open
  bool DF = false;  // DISKFILE (the image) is open
  bool refused = false;
  char UPPER = ' ';
  std::int16_t DISKNR = 0;

  // The disk name (upper case; the images' names and the BAM's) and the
  // DOS directory of the data files and images, with its separator or
  // empty: paths, kept whole.
  common::PathText NAME0, DIRNAME;
  namelist::Entry line;  // NAME1, FTYPE and NAME2 as the list gives them
  Text& NAME1 = line.cbm;
  Text& FTYPE = line.type;
  common::PathText& NAME2 = line.dos;  // then the data file's path
  Text NAME3;
  std::string path;        // the data file's path, built per file in storage kept for the run
  std::string image_path;  // the image's
  std::int32_t FLEN = 0;

  d64::ImageWriter image;  // TRACKBUF and DIRTRACK, the allocator and the directory entry

  int OUTBYTE = 2;  // where the next byte goes in the sector being filled
  int BLOCKSFREE = d64::FILEBLOCKS;

  // The data file is read in large pieces; the sectors take 254 bytes at a time.
  static constexpr std::size_t kInBufSize = 64 * 1024;
  std::uint8_t INBUF[kInBufSize];
};

// Lays out the entries of `list` (none: one empty image, the empty disk)
// into images from number DISKNR + 1 on, and closes the list at the end.
// First the list's DOS names are read through: one that an image may come
// to bear creates nothing. A stop
// leaves what it stopped in as docs/choices.md says: an image taken whole
// is left empty, one taken by track keeps its tracks; a run-time error stop
// (common::RuntimeError) passes through.
Result Build(Core& k, namelist::Reader* list);

// The same on a state of its own: `disk_name` and `dir` as NAME0 and DIRNAME.
Result Build(std::string_view disk_name, std::string_view dir, namelist::Reader* list, DataFiles& files, Images& images,
             Events& events);

// Room for the state of one run after another (the image and the read
// buffer, some 240 KB), kept by a caller that makes many, so that it is not
// taken afresh for each.
class CoreRoom {
 public:
  CoreRoom();
  ~CoreRoom();
  CoreRoom(const CoreRoom&) = delete;
  CoreRoom& operator=(const CoreRoom&) = delete;
  // Build above, its state made in this room.
  Result Build(std::string_view disk_name, std::string_view dir, namelist::Reader* list, DataFiles& files,
               Images& images, Events& events);

 private:
  struct Room;
  std::unique_ptr<Room> room_;
};

// Creates the next numbered image and tells so; false after ImageNotCreated.
bool OpenImage(Core& k);

// The number of the image of a run on the disk name `name0` (upper case)
// that bears the DOS name `dos` (NAME_7.D64, in any letter case), or 0.
int ImageNumber(std::string_view name0, std::string_view dos);

}  // namespace kestro
