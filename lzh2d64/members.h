// An archive's members as liblhasa reads them from bytes in memory: each
// header with the place it was read from, and a member's data decompressed
// into memory, never further than its header's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lzh2d64 {

struct MemberHeader {
  std::uint64_t offset = 0;  // where its header starts, in the archive
  std::uint64_t header = 0;  // the header's bytes, extended headers included
  std::uint64_t packed = 0;  // the packed data behind them
  std::uint64_t size = 0;    // what it unpacks to, as the header says
  std::uint16_t crc = 0;
  int level = 0;
  std::string method;  // such as "-lh5-"
  std::string name;    // the directory part (if any) and the name
};

// One pass over the archive's members, in their order.
class MemberReader {
 public:
  explicit MemberReader(std::span<const std::uint8_t> archive);
  ~MemberReader();
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;

  // The next member's header; false at the end, or where liblhasa reads no
  // further header. `offset` is known only when the header's bytes are the
  // archive's at the place the previous member ended (or at its start for
  // the first): otherwise it is the archive's size, a place no header has.
  bool Next(MemberHeader& header);
  // The current member's data, decompressed into `out` (which is resized to
  // the header's size, or less), and `data` pointed at it; a stored member's
  // data is pointed at in the archive itself, and `out` is left alone. False
  // with the reason in `why` when it does not decompress to that size or its
  // CRC is wrong.
  bool Unpack(std::vector<std::uint8_t>& out, std::span<const std::uint8_t>& data, std::string& why);
  // Where the current member ends (the next one begins).
  std::uint64_t End() const { return end_; }

  // Where the current member's data lies, as Unpack takes it: a stored one
  // is taken from that alone (Take), with no reader of its own.
  struct Place {
    std::uint64_t data = 0, size = 0, packed = 0;
    std::uint16_t crc = 0;
    bool stored = false;
  };
  Place Current() const { return {data_, size_, packed_, crc_, stored_}; }
  // A stored member's data in `archive`, as Unpack gives it.
  static bool Take(std::span<const std::uint8_t> archive, const Place& place, std::span<const std::uint8_t>& data,
                   std::string& why);

 private:
  struct Lha;
  std::span<const std::uint8_t> archive_;
  std::unique_ptr<Lha> lha_;
  std::uint64_t end_ = 0;
  // The current member.
  std::uint64_t size_ = 0, packed_ = 0;
  std::uint64_t data_ = 0;  // where its packed data starts
  std::uint16_t crc_ = 0;
  bool stored_ = false;
};

}  // namespace lzh2d64
