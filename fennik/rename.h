// fennik's work as a call: the archive streamed from a byte source to a copy
// sink, every recognised member named by its running number, the name list
// written line by line, and what became of each member reported as an event.
// It prints nothing and decides no exit status; the file side (fennik.cc)
// and the printer (printer.h) do, and another tool may call it with sources
// and sinks of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fennik/lha_header.h"

namespace fennik {

// One block, what a read of the source asks for. The scan sees each block
// followed by the first bytes of the next, enough for the longest level-0
// header that starts in the block.
constexpr std::size_t BUFSIZE = 128 * 1024;
constexpr std::size_t kLookAhead = kMaxHeaderBytes - 1;
// Console and list lines carry at most this much of a member name.
constexpr std::size_t kNameShown = 80;

// The archive's bytes, read in order, BUFSIZE at a time (less only for the
// last block).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The bytes there are to read, as the source was when it was opened.
  virtual std::int64_t Size() = 0;
  // Reads n bytes into `to`; fewer only where the source ends early (it
  // shrank, or a read failed short).
  virtual std::size_t Read(std::uint8_t* to, std::size_t n) = 0;
};

// One piece of a gathered write of the copy.
struct Piece {
  const void* data;
  std::size_t size;
};

// Where the copy goes: one call per block at most, with pieces that point
// into buffers of the scan (valid only during the call).
class CopySink {
 public:
  virtual ~CopySink() = default;
  virtual void Write(std::span<const Piece> pieces) = 0;
};

// Where the name list goes, a whole line (CR LF included) at a time.
class ListSink {
 public:
  virtual ~ListSink() = default;
  virtual void Put(std::string_view line) = 0;
};

// A member header the scan recognised, as it stands in the source. The
// views hold only during the event.
struct StoredMember {
  std::uint64_t offset = 0;       // of its first header byte in the source
  std::uint64_t copy_offset = 0;  // of its first header byte in the copy
  std::uint8_t level = 0;         // header level, 0 to 2
  std::string_view method;        // five bytes such as "-lh5-"
  std::string_view name;          // the name as stored, whole
  std::string_view dir;           // the directory part as stored (0xFF between names); empty when none
};

// Why a member keeps its name: the copy has it byte for byte as it was.
enum class Why {
  kInDirectory,    // level 1 or 2 with a directory part: kestro's list could not reach it unpacked
  kMacintosh,      // written on a Macintosh: renamed, it would unpack with its MacBinary header
  kMethod,         // a method that is not renamed ("-lhd-", "-pm2-", ...), copied whole untested
  kHeader,         // a renamed method, but a header whose form is not renamed (a level-0 extended
                   // area, a level-1 or level-2 check that fails), copied whole untested
  kNumberTooLong,  // the number would not fit the header's size fields
};

// What became of each member, in archive order.
class Events {
 public:
  virtual ~Events() = default;
  // Renamed to `number` (its decimal digits), which the list maps back to m.name.
  virtual void Renamed(const StoredMember& m, std::string_view number) = 0;
  virtual void Kept(const StoredMember& m, Why why) = 0;
};

enum class Result {
  kDone,
  kSourceShort,  // the source ended short of its size: the copy is cut off, its last block unwritten
};

// The whole archive from `source` to `copy`, the list line of every renamed
// member to `list`. A sink's own failure (a full disk) is its to report; it
// may throw, and the scan passes that on.
Result Rename(ByteSource& source, CopySink& copy, ListSink& list, Events& events);

// The scan's state (two blocks and the copy on its way out, some 400 KB),
// kept by a caller that renames one archive after another, so that it is not
// made afresh for each.
class Scanner {
 public:
  Scanner();
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  // Rename above, on this state.
  Result Rename(ByteSource& source, CopySink& copy, ListSink& list, Events& events);

 private:
  struct Room;
  std::unique_ptr<Room> room_;
};

// Sources and sinks in memory.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::string_view bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t Read(std::uint8_t* to, std::size_t n) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

class MemoryCopy : public CopySink {
 public:
  void Write(std::span<const Piece> pieces) override;
  std::string bytes;
  std::size_t writes = 0;  // calls of Write
};

class MemoryList : public ListSink {
 public:
  void Put(std::string_view line) override { text.append(line); }
  std::string text;
};

}  // namespace fennik
