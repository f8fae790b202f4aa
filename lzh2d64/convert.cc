#include "lzh2d64/convert.h"

#include <charconv>
#include <optional>

#include "common/console.h"
#include "common/cp437.h"
#include "common/dosnames.h"
#include "common/memfiles.h"
#include "common/messages.h"
#include "common/runerror.h"
#include "d64/check.h"
#include "d64/geometry.h"
#include "fennik/fennik.h"
#include "fennik/lha_header.h"
#include "kestro/kestro.h"
#include "lzh2d64/members.h"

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

std::vector<std::string_view> Lines(std::string_view transcript) {
  std::vector<std::string_view> lines;
  while (!transcript.empty()) {
    std::size_t end = transcript.find("\r\n");
    if (end == std::string_view::npos) end = transcript.size();
    lines.push_back(transcript.substr(0, end));
    transcript.remove_prefix(std::min(transcript.size(), end + 2));
  }
  return lines;
}

// The last line of a transcript that says something, for a failure.
std::string LastWords(std::string_view transcript) {
  std::vector<std::string_view> lines = Lines(transcript);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view line = *it;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    std::size_t cr = line.rfind('\r');  // a question wiped by a return
    if (cr != std::string_view::npos) line.remove_prefix(cr + 1);
    if (!line.empty() && line != "abgebrochen !") return Utf8(line);
  }
  return {};
}

// The number of lines of fennik's list, each "name","k" with k counting from
// 1 and ended by CR LF; nothing when one is not of that form (a name that
// holds CR LF).
std::optional<std::uint32_t> ListLines(std::string_view list) {
  std::uint32_t n = 0;
  for (std::string_view line : Lines(list)) {
    std::string tail = "\",\"" + std::to_string(n + 1) + "\"";
    if (line.size() < tail.size() + 1 || line[0] != '"' || !line.ends_with(tail)) return std::nullopt;
    ++n;
  }
  if (!list.empty() && !list.ends_with("\r\n")) return std::nullopt;
  return n;
}

// A member's number as kestro's list names it: digits, no leading zero.
std::optional<std::uint64_t> NumberOf(std::string_view s) {
  if (s.empty() || s[0] == '0' || s.size() > 19) return std::nullopt;
  std::uint64_t k = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), k);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return k;
}

// Keys answered without a terminal: Esc, or A for -u.
class KeyConsole : public common::CaptureConsole {
 public:
  explicit KeyConsole(int key) : key_(key) {}
  int ReadKey() override { return key_; }

 private:
  int key_;
};

// The files fennik and kestro see: the archive, fennik's copy and list,
// the members as kestro opens them (each decompressed then), and kestro's
// images, each checked and handed on at its close.
class Store : public common::MemoryFiles {
 public:
  Store(std::span<const std::uint8_t> archive, std::string_view path, std::string_view stem, ImageOut& out)
      : archive_(archive),
        archive_key_(Key(path)),
        dir_key_(Key(std::string(stem) + "\\")),
        copy_key_(dir_key_ + Key(BaseOf(path))),
        list_key_(dir_key_ + Key(std::string(stem) + ".lst")),
        out_(out) {}

  static std::string_view BaseOf(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
  }

  bool Find(std::string_view key, std::span<const std::uint8_t>& bytes) override {
    if (key == archive_key_) {
      bytes = archive_;
    } else if (key == list_key_ && listed_) {
      bytes = list_;
    } else if (members_ && key.starts_with(dir_key_)) {
      std::optional<std::uint64_t> k = NumberOf(key.substr(dir_key_.size()));
      if (!k || !Unpack(*k)) return false;
      bytes = member_data_;
    } else {
      return false;
    }
    return true;
  }

  std::vector<std::uint8_t>* Create(std::string_view key, std::string_view dos) override {
    if (!members_) {
      // The copy is the archive give or take the names' lengths.
      if (key == copy_key_) {
        copy_.reserve(archive_.size() + archive_.size() / 8 + 4096);
        return &copy_;
      }
      if (key == list_key_) return &list_;
      return nullptr;
    }
    if (!key.starts_with(dir_key_) || !key.ends_with(".d64")) return nullptr;
    image_.clear();
    image_.reserve(static_cast<std::size_t>(d64::kD64.Size()));
    image_name_ = BaseOf(dos);
    return &image_;
  }

  void Closed(std::string_view key) override {
    if (key == list_key_) listed_ = true;
    if (!members_ || key == copy_key_ || key == list_key_) return;
    std::string why;
    d64::Image image(std::string_view(reinterpret_cast<const char*>(image_.data()), image_.size()),
                     static_cast<std::int64_t>(image_.size()));
    d64::Report report = d64::Check(image);
    if (!report.Sound()) {
      why = Fill(Tr("the check of {0} finds a fault"), {image_name_});
    } else if (out_.Put(image_name_, image_, why)) {
      images_.push_back(image_name_);
      return;
    }
    if (error_.empty()) error_ = why;
    // Kestro's run stops as at a failed write.
    common::RunError(common::kErrShortWrite, common::kAtClose);
  }

  bool MakeDir(std::string_view) override { return true; }

  // From here on the members are kestro's data files.
  void OpenMembers(std::uint32_t count) {
    count_ = count;
    members_ = true;
  }

  std::vector<std::uint8_t> copy_, list_;
  std::vector<std::string> images_;
  std::string error_;

 private:
  // Member k (from 1) of fennik's copy, decompressed into member_.
  bool Unpack(std::uint64_t k) {
    if (k > count_) return false;
    if (!reader_ || k <= at_) {
      reader_ = std::make_unique<MemberReader>(copy_);
      at_ = 0;
    }
    MemberHeader h;
    while (at_ < k) {
      if (!reader_->Next(h)) return false;
      ++at_;
    }
    std::string why;
    if (reader_->Unpack(member_, member_data_, why)) return true;
    if (error_.empty()) error_ = Fill(Tr("member {0}: {1}"), {std::to_string(k), why});
    return false;
  }

  std::span<const std::uint8_t> archive_;
  std::string archive_key_, dir_key_, copy_key_, list_key_;
  ImageOut& out_;
  bool listed_ = false;
  bool members_ = false;
  std::uint32_t count_ = 0;
  std::unique_ptr<MemberReader> reader_;
  std::uint64_t at_ = 0;
  std::vector<std::uint8_t> member_, image_;
  std::span<const std::uint8_t> member_data_;
  std::string image_name_;
};

// What fennik said of the member it left as it is, by the name it shows.
std::string FennikSaid(std::string_view transcript, std::string_view name) {
  std::string quoted(1, '"');
  quoted.append(name.substr(0, fennik::kNameShown));
  for (std::string_view line : Lines(transcript))
    if (line.starts_with(quoted) && line.find(" und bleibt unver") != std::string_view::npos) return Utf8(line);
  return {};
}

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
// ends, nothing behind the last. The reason when they are not.
std::string CheckMembers(const std::vector<std::uint8_t>& copy, std::uint32_t n, std::string_view fennik_said) {
  MemberReader reader(copy);
  MemberHeader h;
  std::uint64_t m = 0;
  std::string oversize, unnumbered, misplaced;
  while (reader.Next(h)) {
    ++m;
    std::string k = std::to_string(m);
    if (oversize.empty() && h.size > kMaxMember)
      oversize = Fill(Tr("member {0} unpacks to {1} bytes, more than a disk holds ({2})"),
                      {k, std::to_string(h.size), std::to_string(kMaxMember)});
    if (unnumbered.empty() && !NumberOf(h.name)) {
      std::string said = FennikSaid(fennik_said, h.name);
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
  std::string_view base = Store::BaseOf(path);
  return base.substr(0, base.find('.'));
}

Outcome Convert(std::span<const std::uint8_t> archive, std::string_view path, const Settings& settings, ImageOut& out) {
  Outcome o;
  std::string stem(DirectoryOf(path));
  Store store(archive, path, stem, out);
  common::DosFs fs;
  fs.UseMemory(&store);

  common::CaptureConsole renaming;
  if (fennik::RunFennik({std::string(path)}, renaming, fs) != common::kExitDone) {
    o.error = Fill(Tr("the renaming fails: {0}"), {LastWords(renaming.Output())});
    return o;
  }
  std::optional<std::uint32_t> n =
      ListLines(std::string_view(reinterpret_cast<const char*>(store.list_.data()), store.list_.size()));
  if (!n) {
    o.error = Tr("a member's name holds CR LF: the name list does not read back a line for each member");
    return o;
  }
  o.error = CheckMembers(store.copy_, *n, renaming.Output());
  if (!o.error.empty()) return o;

  store.OpenMembers(*n);
  KeyConsole imaging(settings.upcase ? 'A' : common::kKeyEsc);
  int status = kestro::RunKestro({stem}, imaging, fs);
  if (status != common::kExitDone || !store.error_.empty()) {
    o.error = !store.error_.empty() ? store.error_ : Fill(Tr("the images fail: {0}"), {LastWords(imaging.Output())});
    return o;
  }
  std::vector<std::string_view> lines = Lines(imaging.Output());
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i].starts_with("  DEL-Files") || lines[i].starts_with("  REL-Files"))
      o.notes.push_back(Utf8(lines[i - 1]) + ": " + Utf8(lines[i].substr(2)));
  o.ok = true;
  o.files = *n;
  o.images = std::move(store.images_);
  if (settings.keep) {
    o.copy_name = std::string(Store::BaseOf(path));
    o.list_name = stem + ".lst";
    o.copy = std::move(store.copy_);
    o.list = std::move(store.list_);
  }
  return o;
}

}  // namespace lzh2d64
