#include "lzh2d64/members.h"

#include <lhasa.h>

#include <algorithm>
#include <cstring>

#include "common/messages.h"
#include "fennik/rename.h"

namespace lzh2d64 {
namespace {

// The archive's bytes, read by liblhasa through a stream of our own.
struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int ReadSource(void* handle, void* buf, std::size_t len) {
  auto* s = static_cast<Source*>(handle);
  std::size_t n = std::min(len, s->bytes.size() - s->at);
  if (n > 0) std::memcpy(buf, s->bytes.data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

int SkipSource(void* handle, std::size_t len) {
  auto* s = static_cast<Source*>(handle);
  if (len > s->bytes.size() - s->at) return 0;
  s->at += len;
  return 1;
}

void CloseSource(void*) {}

const LHAInputStreamType kSourceType = {ReadSource, SkipSource, CloseSource};

// A stored member's data is its packed bytes as they are.
bool Stored(std::string_view method) { return method == "-lh0-" || method == "-lz4-"; }

}  // namespace

struct MemberReader::Lha {
  Source source;
  LHAInputStream* stream = nullptr;
  LHAReader* reader = nullptr;
  ~Lha() {
    if (reader) lha_reader_free(reader);
    if (stream) lha_input_stream_free(stream);
  }
};

MemberReader::MemberReader(std::span<const std::uint8_t> archive) : archive_(archive), lha_(std::make_unique<Lha>()) {
  lha_->source.bytes = archive;
  lha_->stream = lha_input_stream_new(&kSourceType, &lha_->source);
  if (lha_->stream) lha_->reader = lha_reader_new(lha_->stream);
  // Directories come as they stand in the archive, once each.
  if (lha_->reader) lha_reader_set_dir_policy(lha_->reader, LHA_READER_DIR_PLAIN);
}

MemberReader::~MemberReader() = default;

bool MemberReader::Next(MemberHeader& h) {
  if (!lha_->reader) return false;
  LHAFileHeader* f = lha_reader_next_file(lha_->reader);
  if (!f) return false;
  h.header = f->raw_data_len;
  h.packed = f->compressed_length;
  h.size = f->length;
  h.crc = f->crc;
  h.level = f->header_level;
  h.method.assign(f->compress_method, strnlen(f->compress_method, sizeof f->compress_method));
  h.name.clear();
  if (f->path) h.name += f->path;
  if (f->filename) h.name += f->filename;
  // The header was read last, whole and in order, and it must be the one
  // that begins where the last member ended: liblhasa may have searched past
  // bytes that are no header. Its first bytes (those that give its sizes and
  // level) must be the archive's there; the rest it may have changed to
  // check its CRC.
  std::uint64_t read = lha_->source.at;
  std::size_t fixed = std::min<std::size_t>(h.header, 21);
  bool here = f->raw_data && read >= h.header && read - h.header == end_ &&
              std::memcmp(archive_.data() + end_, f->raw_data, fixed) == 0;
  h.offset = here ? end_ : archive_.size();
  end_ = here ? end_ + h.header + h.packed : archive_.size();
  size_ = h.size;
  crc_ = h.crc;
  packed_ = h.packed;
  data_ = here ? h.offset + h.header : archive_.size();
  stored_ = Stored(h.method);
  return true;
}

namespace {

// The data got (of the `size` its header gives) against its CRC.
bool Sound(std::span<const std::uint8_t> data, std::uint64_t size, std::uint16_t crc, std::string& why) {
  if (data.size() < size) {
    why = common::Fill(common::TrN("its data ends after {0} of the {1} byte its header gives",
                                   "its data ends after {0} of the {1} bytes its header gives", size),
                       {std::to_string(data.size()), std::to_string(size)});
    return false;
  }
  if (fennik::LhaCrc(data) != crc) {
    why = common::Tr("its data does not match its CRC");
    return false;
  }
  return true;
}

}  // namespace

bool MemberReader::Take(std::span<const std::uint8_t> archive, const Place& place, std::span<const std::uint8_t>& data,
                        std::string& why) {
  // The packed bytes are the data: taken where they lie.
  std::size_t at = static_cast<std::size_t>(place.data);
  std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>({place.size, place.packed, archive.size() - at}));
  data = archive.subspan(at, got);
  return Sound(data, place.size, place.crc, why);
}

bool MemberReader::Unpack(std::vector<std::uint8_t>& out, std::span<const std::uint8_t>& data, std::string& why) {
  if (stored_) return Take(archive_, Current(), data, why);
  out.resize(size_);
  std::size_t got = 0;
  while (got < size_) {
    std::size_t n = lha_reader_read(lha_->reader, out.data() + got, size_ - got);
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  data = out;
  return Sound(data, size_, crc_, why);
}

}  // namespace lzh2d64
