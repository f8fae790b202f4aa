#include "lzh2d64/convert.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include "common/cp437.h"
#include "common/messages.h"
#include "common/terminput.h"
#include "common/text.h"
#include "d64/check.h"
#include "fennik/rename.h"
#include "kestro/core.h"
#include "lzh2d64/members.h"
#include "namelist/namelist.h"

namespace lzh2d64 {
namespace {

using common::Fill;
using common::Tr;
using common::TrN;

// What a PC screen shows of the tools' code page 437 text.
std::string Utf8(std::string_view cp437) {
  std::string s;
  s.reserve(cp437.size());
  for (char c : cp437) s.append(common::Cp437Glyph(static_cast<unsigned char>(c)));
  return s;
}

// A member's number as kestro's list names it: digits, no leading zero.
std::optional<std::uint64_t> NumberOf(std::string_view s) {
  if (s.empty() || s[0] == '0' || s.size() > 19) return std::nullopt;
  std::uint64_t k = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), k);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return k;
}

std::string_view BaseOf(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The renamed copy, gathered into one buffer: the archive give or take the
// names' lengths.
class CopyBytes : public fennik::CopySink {
 public:
  CopyBytes(std::vector<std::uint8_t>& into, std::size_t archive) : bytes(into) {
    bytes.clear();
    bytes.reserve(archive + archive / 8 + 4096);
  }
  void Write(std::span<const fennik::Piece> pieces) override {
    for (const fennik::Piece& p : pieces) {
      const auto* b = static_cast<const std::uint8_t*>(p.data);
      bytes.insert(bytes.end(), b, b + p.size);
    }
  }
  std::vector<std::uint8_t>& bytes;
};

class ListBytes : public fennik::ListSink {
 public:
  explicit ListBytes(std::vector<std::uint8_t>& into) : bytes(into) { bytes.clear(); }
  void Put(std::string_view line) override { bytes.insert(bytes.end(), line.begin(), line.end()); }
  std::vector<std::uint8_t>& bytes;
};

// What the renaming did with each member: the members it kept as they are,
// with why, where they begin in the copy; whether a renamed name holds
// CR LF, which a name list read by lines (road.sh's) cannot carry.
class Renaming : public fennik::Events {
 public:
  struct KeptMember {
    std::uint64_t at;
    fennik::Why why;
    std::string method, dir;
  };
  void Renamed(const fennik::StoredMember& m, std::string_view) override {
    ++renamed;
    if (m.name.substr(0, fennik::kNameShown).find("\r\n") != std::string_view::npos) crlf = true;
  }
  void Kept(const fennik::StoredMember& m, fennik::Why why) override {
    kept.push_back({m.copy_offset, why, std::string(m.method), std::string(m.dir)});
  }
  // Why the member whose header begins at `at` in the copy was kept; the
  // first kept one when none begins there (liblhasa read another header).
  std::string Why(std::uint64_t at) const {
    const KeptMember* k = nullptr;
    for (const KeptMember& c : kept)
      if (c.at == at) k = &c;
    if (!k && !kept.empty()) k = &kept.front();
    if (!k) return {};
    switch (k->why) {
      case fennik::Why::kInDirectory: {
        std::string dir = k->dir;
        for (char& c : dir)
          if (static_cast<unsigned char>(c) == 0xFF || c == '\\') c = '/';
        if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return Fill(Tr("it lies in the directory \"{0}\""), {Utf8(dir)});
      }
      case fennik::Why::kMacintosh: return Tr("it comes from a Macintosh");
      case fennik::Why::kMethod: return Fill(Tr("its method {0} is not renamed"), {k->method});
      case fennik::Why::kHeader: return Tr("its header is of a form that is not renamed");
      case fennik::Why::kNumberTooLong: return Tr("its number does not fit its header");
    }
    return {};
  }
  std::uint32_t renamed = 0;
  bool crlf = false;
  std::vector<KeptMember> kept;
};

// The members of fennik's copy as kestro opens them, by the number the list
// gives as the DOS name, each decompressed then.
class Members : public kestro::DataFiles {
 public:
  // `places`: where each member's data lies, as liblhasa read them before.
  Members(const std::vector<std::uint8_t>& copy, std::uint32_t count, const std::vector<MemberReader::Place>& places)
      : copy_(copy), count_(count), places_(places) {}

  bool Open(std::string_view path) override {
    std::optional<std::uint64_t> k = NumberOf(path);
    if (!k || !Unpack(*k)) return false;
    opened = *k;
    read_ = 0;
    return true;
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  std::size_t Read(std::uint8_t* to, std::size_t n) override {
    n = std::min(n, data_.size() - read_);
    if (n > 0) std::memcpy(to, data_.data() + read_, n);
    read_ += n;
    return n;
  }
  const std::uint8_t* Peek(std::size_t n) override {
    if (n > data_.size() - read_) return nullptr;
    const std::uint8_t* at = data_.data() + read_;
    read_ += n;
    return at;
  }
  void Rewind() override { read_ = 0; }
  void Close() override {}

  std::uint64_t opened = 0;  // the member last opened
  std::string error;         // why a member did not decompress

 private:
  // Member k (from 1) decompressed into member_.
  bool Unpack(std::uint64_t k) {
    if (k > count_) return false;
    std::string why;
    // A stored member is taken where the pass before found it: liblhasa
    // reads the same bytes to the same headers each time.
    if (k <= places_.size() && places_[k - 1].stored) {
      if (MemberReader::Take(copy_, places_[k - 1], data_, why)) return true;
      if (error.empty()) error = Fill(Tr("member {0}: {1}"), {std::to_string(k), why});
      return false;
    }
    if (!reader_ || k <= at_) {
      reader_ = std::make_unique<MemberReader>(copy_);
      at_ = 0;
    }
    MemberHeader h;
    while (at_ < k) {
      if (!reader_->Next(h)) return false;
      ++at_;
    }
    if (reader_->Unpack(member_, data_, why)) return true;
    if (error.empty()) error = Fill(Tr("member {0}: {1}"), {std::to_string(k), why});
    return false;
  }

  const std::vector<std::uint8_t>& copy_;
  std::uint32_t count_;
  const std::vector<MemberReader::Place>& places_;
  std::unique_ptr<MemberReader> reader_;
  std::uint64_t at_ = 0;
  std::vector<std::uint8_t> member_;
  std::span<const std::uint8_t> data_;
  std::size_t read_ = 0;
};

// kestro's images, each checked at its close and handed on; one that fails
// the check, or that `out` does not take, is refused, which stops the run.
class CheckedImages : public kestro::Images {
 public:
  explicit CheckedImages(ImageOut& out) : out_(out) {}
  Form Create(std::string_view path) override {
    name_ = BaseOf(path);
    image_ = {};
    return Form::kWhole;
  }
  std::size_t PutImage(const std::uint8_t* bytes, std::size_t size) override {
    image_ = {bytes, size};
    return size;
  }
  // Never asked for: images are taken whole.
  bool PutTrack(const std::uint8_t*, std::size_t) override { return false; }
  bool PutTrackAt(const std::uint8_t*, std::size_t, std::int64_t) override { return false; }
  bool Close() override {
    std::string why;
    d64::Image image(std::string_view(reinterpret_cast<const char*>(image_.data()), image_.size()),
                     static_cast<std::int64_t>(image_.size()));
    if (!d64::Check(image).Sound()) {
      why = Fill(Tr("the check of {0} finds a fault"), {name_});
    } else if (out_.Put(name_, image_, why)) {
      images.push_back(name_);
      return true;
    }
    if (error.empty()) error = why;
    return false;
  }
  void Abandon() override {}

  std::vector<std::string> images;
  std::string error;

 private:
  ImageOut& out_;
  std::string name_;
  std::span<const std::uint8_t> image_;
};

// What kestro tells of a run over the members: the notes in lzh2d64's own
// words, and why it stopped.
class Imaging : public kestro::Events {
 public:
  Imaging(bool upcase, const Members& members) : upcase_(upcase), members_(members) {}
  void ListOpened(std::string_view) override {}
  void ListNotOpened(std::string_view) override {}
  void NamesAnImage(std::string_view) override {}
  void ImageCreated(std::string_view) override {}
  void ImageNotCreated(std::string_view path) override {
    Stop(Fill(Tr("the image {0} cannot be made"), {std::string(BaseOf(path))}));
  }
  void ListFault(namelist::Read) override {
    Stop(Fill(Tr("member {0}'s line in the name list does not read back"), {std::to_string(entries_ + 1)}));
  }
  void DataFileNotOpened(std::string_view path) override {
    Stop(Fill(Tr("member {0} cannot be read"), {std::string(path)}));
  }
  void TooLarge(std::string_view path) override {
    Stop(Fill(Tr("member {0} is larger than a disk holds"), {std::string(path)}));
  }
  char AskUpcase(std::string_view, std::string_view) override {
    return upcase_ ? 'A' : static_cast<char>(common::kKeyEsc);
  }
  void Entry(const kestro::Echo& echo) override {
    ++entries_;
    name_ = Utf8(echo.upcased ? echo.upper : echo.cbm);
  }
  void Note(kestro::TypeNote note) override {
    std::string k = std::to_string(members_.opened);
    notes.push_back(
        note == kestro::TypeNote::kRelAsUsr
            ? Fill(Tr("member {0} \"{1}\" is a REL file: it goes on the disk as a USR file"), {k, name_})
            : Fill(Tr("member {0} \"{1}\" is a DEL file with data: it goes on the disk as a USR file"), {k, name_}));
  }
  void TrackWriteFailed(int) override {}
  void ImageRefused(std::string_view) override {}
  void EarlierImage(std::string_view) override {}

  std::vector<std::string> notes;
  std::string error;  // the first reason the run stopped

 private:
  void Stop(std::string why) {
    if (error.empty()) error = std::move(why);
  }
  bool upcase_;
  const Members& members_;
  std::uint32_t entries_ = 0;
  std::string name_;
};

// Where the copy ends inside a member: the last one liblhasa read (its data
// cut, or its packed size raised), or the one whose header begins behind it
// and is cut (25 bytes or more of it: fewer are taken for an end mark). The
// line that names it, or nothing.
std::string CutShort(const std::vector<std::uint8_t>& copy, std::uint64_t m, const MemberHeader& last,
                     std::uint64_t end) {
  if (m > 0 && end > copy.size()) {
    std::uint64_t data = end - last.packed;
    return Fill(TrN("member {0} ends early: the archive holds {1} of the {2} byte of its data",
                    "member {0} ends early: the archive holds {1} of the {2} bytes of its data", last.packed),
                {std::to_string(m), std::to_string(copy.size() > data ? copy.size() - data : 0),
                 std::to_string(last.packed)});
  }
  std::size_t rest = end < copy.size() ? copy.size() - static_cast<std::size_t>(end) : 0;
  if (rest < 25) return {};
  const std::uint8_t* h = copy.data() + end;
  if (h[2] != '-' || h[6] != '-') return {};  // no method: no header
  std::uint64_t size;
  switch (h[20]) {
    case 0:
    case 1: size = std::uint64_t{h[0]} + 2; break;
    case 2: size = h[0] | std::uint64_t{h[1]} << 8; break;
    case 3:
      if (rest < 28) return {};
      size = h[24] | std::uint64_t{h[25]} << 8 | std::uint64_t{h[26]} << 16 | std::uint64_t{h[27]} << 24;
      break;
    default: return {};
  }
  if (size <= rest) return {};
  return Fill(Tr("member {0} ends early: the archive holds {1} of the {2} bytes of its header"),
              {std::to_string(m + 1), std::to_string(rest), std::to_string(size)});
}

// The members as liblhasa reads fennik's copy, held against the list: every
// member on a disk, numbered 1 to n in its order, each where the one before
// ends, nothing behind the last. The reason when they are not; `places`
// where each one's data lies.
std::string CheckMembers(const std::vector<std::uint8_t>& copy, std::uint32_t n, const Renaming& renaming,
                         std::vector<MemberReader::Place>& places) {
  MemberReader reader(copy);
  MemberHeader h;
  std::uint64_t m = 0;
  std::string oversize, unnumbered, misplaced;
  places.clear();
  while (reader.Next(h)) {
    ++m;
    places.push_back(reader.Current());
    std::string k = std::to_string(m);
    if (oversize.empty() && h.size > kMaxMember)
      oversize = Fill(Tr("member {0} unpacks to {1} bytes, more than a disk holds ({2})"),
                      {k, std::to_string(h.size), std::to_string(kMaxMember)});
    if (unnumbered.empty() && !NumberOf(h.name)) {
      std::string said = renaming.Why(h.offset);
      unnumbered = Fill(Tr("member {0} \"{1}\" ({2}) is not numbered by the renaming: it would be left out"),
                        {k, Utf8(h.name), h.method});
      if (!said.empty()) unnumbered += " (" + said + ")";
    }
    if (misplaced.empty() &&
        (h.name != k || !fennik::RenamedMethod(h.method) || h.offset != reader.End() - h.header - h.packed))
      misplaced = Fill(Tr("member {0} as liblhasa reads it is not the one renamed to {0}"), {k});
  }
  std::string cut = CutShort(copy, m, h, reader.End());
  if (!oversize.empty()) return oversize;
  if (!unnumbered.empty()) return unnumbered;
  if (n < m)
    return Fill(Tr("{0} of {1} members are numbered; the others would be left out"),
                {std::to_string(n), std::to_string(m)});
  if (n == 0 && !cut.empty()) return cut;  // the first member's header cut
  if (n == 0) return Tr("no member to put on a disk (is it an LHA archive?)");
  if (n != m)
    return Fill(TrN("{0} member is numbered, liblhasa finds {1}: the others lie where it does not read",
                    "{0} members are numbered, liblhasa finds {1}: the others lie where it does not read", n),
                {std::to_string(n), std::to_string(m)});
  if (!misplaced.empty()) return misplaced;
  if (!cut.empty()) return cut;
  // Behind the last member: an end mark, or padding of zeros and Ctrl-Z.
  std::uint64_t end = reader.End();
  std::size_t rest = copy.size() - static_cast<std::size_t>(end);
  if (rest >= 25) {
    for (std::size_t i = static_cast<std::size_t>(end); i < copy.size(); ++i)
      if (copy[i] != 0 && copy[i] != 0x1A)
        return Fill(Tr("{0} bytes of the archive are in no member liblhasa reads"), {std::to_string(rest)});
  }
  return {};
}

}  // namespace

std::string_view DirectoryOf(std::string_view path) {
  std::string_view base = BaseOf(path);
  return base.substr(0, base.find('.'));
}

Outcome Convert(std::span<const std::uint8_t> archive, std::string_view path, const Settings& settings, ImageOut& out) {
  Buffers buffers;
  return Convert(archive, path, settings, out, buffers);
}

Outcome Convert(std::span<const std::uint8_t> archive, std::string_view path, const Settings& settings, ImageOut& out,
                Buffers& buffers) {
  Outcome o;
  std::string stem(DirectoryOf(path));
  // The images' directory and names come from it.
  if (stem.empty()) {
    o.error = Tr("its name gives no directory name");
    return o;
  }
  fennik::MemorySource source(archive);
  CopyBytes copy(buffers.copy, archive.size());
  ListBytes list(buffers.list);
  Renaming renaming;
  buffers.scanner.Rename(source, copy, list, renaming);
  if (renaming.crlf) {
    o.error = Tr("a member's name holds CR LF: the name list does not read back a line for each member");
    return o;
  }
  std::vector<MemberReader::Place> places;
  o.error = CheckMembers(copy.bytes, renaming.renamed, renaming, places);
  if (!o.error.empty()) return o;

  Members members(copy.bytes, renaming.renamed, places);
  CheckedImages images(out);
  Imaging imaging(settings.upcase, members);
  namelist::MemorySource bytes(std::string_view(reinterpret_cast<const char*>(list.bytes.data()), list.bytes.size()));
  namelist::Reader reader(bytes);
  kestro::Result r = buffers.core.Build(common::UpCase(stem), "", &reader, members, images, imaging);
  if (!r.done) {
    o.error = !images.error.empty()    ? images.error
              : !members.error.empty() ? members.error
              : !imaging.error.empty() ? imaging.error
                                       : Tr("the images fail");
    return o;
  }
  o.ok = true;
  o.files = renaming.renamed;
  o.notes = std::move(imaging.notes);
  o.images = std::move(images.images);
  if (settings.keep) {
    o.copy_name = std::string(BaseOf(path));
    o.list_name = stem + ".lst";
    o.copy = std::move(copy.bytes);
    o.list = std::move(list.bytes);
  }
  return o;
}

}  // namespace lzh2d64
