#include "d64dir/extract.h"

#include <cerrno>

#include "common/dospath.h"
#include "common/messages.h"
#include "d64dir/findings.h"
#include "namelist/namelist.h"

namespace d64dir {

using namespace d64;
namespace {

using common::Fill;
using common::Tr;
using common::TrN;

constexpr std::uint8_t kQuote = 0x22, kComma = 0x2C, kBackslash = 0x5C, kCtrlZ = 0x1A;
// Tried names of one base before the run gives up on it.
constexpr int kMostSuffixes = 100'000;

bool IsPortable(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// Whether the check followed this entry's data as a GEOS file's records.
bool IsGeosFile(const Image& image, const DirEntry& e) {
  FileType type = TypeOf(e.type);
  return image.IsGeos() && IsKnownType(e.type) && type != FileType::kDel && type != FileType::kRel &&
         (e.side.track != 0 || e.record_length == GEOS_VLIR);
}

}  // namespace

std::string ListName(const std::uint8_t* name, bool& carried) {
  int end = FILENAMEMAXSIZE;
  while (end > 0 && name[end - 1] == SHIFTSPACE) --end;
  std::string field;
  for (int i = 0; i < end; ++i) {
    std::uint8_t c = name[i];
    if (c == kQuote || c == kComma || c == 0 || c == kBackslash || (c == kCtrlZ && field.empty())) {
      carried = false;
      continue;
    }
    field.push_back(static_cast<char>(c));
  }
  return field;
}

std::string_view TypeLetter(std::uint8_t type) {
  if (!IsKnownType(type)) return "U";
  static constexpr std::string_view kLetters[] = {"D", "S", "", "U", "R"};  // by FileType
  return kLetters[static_cast<int>(TypeOf(type))];
}

std::string_view PcExtension(std::uint8_t type) {
  static constexpr std::string_view kExtensions[] = {".del", ".seq", ".prg", ".usr", ".rel"};  // by FileType
  return IsKnownType(type) ? kExtensions[static_cast<int>(TypeOf(type))] : ".usr";
}

std::string PcBase(const std::uint8_t* name, CharSet set, int number) {
  std::string base;
  for (int i = 0; i < FILENAMEMAXSIZE && name[i] != SHIFTSPACE; ++i) {
    Glyph g = GlyphOf(name[i], set);
    char c;
    if (g.reverse || g.ch >= 0x80) continue;  // graphics and control codes
    c = IsPortable(g.ch) ? static_cast<char>(g.ch) : '_';
    if (c == '_' && (base.empty() || base.back() == '_')) continue;
    if ((c == '-' || c == '.') && base.empty()) continue;
    base.push_back(c);
  }
  while (!base.empty() && (base.back() == '_' || base.back() == '.')) base.pop_back();
  if (base.empty()) {
    std::string n = std::to_string(number);
    base = "file-";
    base.append(n.size() < 3 ? 3 - n.size() : 0, '0').append(n);
  }
  return base;
}

// An error or a note as d64dir's findings have them.
void Extraction::Error(const std::string& text) { err_.Line(Fill(Tr("Error: {0}"), {text})); }
void Extraction::Note(const std::string& text) { err_.Line(Fill(Tr("Note: {0}"), {text})); }

bool Extraction::Start(const std::string& host, const std::string& shown) {
  shown_ = shown;
  std::string path = host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t cut = path.find_last_of('/');
  std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
  if (last.empty() || last == "." || last == ".." || last == "/") {
    Error(Fill(Tr("\"{0}\" gives no name for the list: name the directory itself"), {shown}));
    return false;
  }
  // The directory and its missing parents, as mkdir -p makes them. What
  // the run made and the directory itself are never symbolic links, which
  // could lead anywhere: the files stay beneath the name given.
  if (int err = dir_.MakePath(path); err != 0) {
    common::Standing there = common::DerivedDir::LookAtPath(path).standing;
    if (there == common::Standing::kNothing)
      Error(Fill(Tr("cannot create the directory \"{0}\": {1}"), {shown, SystemWhy(err)}));
    else if (there != common::Standing::kDirectory)
      Error(Fill(Tr("\"{0}\" is no directory"), {shown}));
    else
      Error(Fill(Tr("cannot open the directory \"{0}\": {1}"), {shown, SystemWhy(err)}));
    return false;
  }
  // The names there count as taken without regard to case, so that the
  // files stay apart on a file system that folds case as well.
  dir_.ReadNames();
  list_name_ = last + ".LST";
  if (int err = dir_.CreateNew(list_name_, list_)) {
    Error(err == EEXIST ? Fill(Tr("\"{0}/{1}\" exists; d64dir replaces no file"), {shown, list_name_})
                        : Fill(Tr("cannot create \"{0}/{1}\": {2}"), {shown, list_name_, SystemWhy(err)}));
    return false;
  }
  return true;
}

std::string Extraction::Create(const std::string& base, std::string_view ext, std::string_view bytes) {
  // Every suffix of this base below the last one given is taken (claims are
  // never given back): the search goes on from there, so that a name that
  // comes back in every image costs no scan of all its suffixes.
  std::string key = common::Folded(base).append("/").append(ext);
  auto last = suffixes_.find(key);
  for (int n = last == suffixes_.end() ? 1 : last->second + 1; n <= kMostSuffixes; ++n) {
    std::string name = base;
    if (n > 1) name.append("-").append(std::to_string(n));
    name.append(ext);
    if (!dir_.Claim(name)) continue;
    common::NewFile file;
    int err = dir_.CreateNew(name, file);
    if (err == EEXIST) continue;  // someone else's: never replaced
    if (err) {
      Error(Fill(Tr("cannot create \"{0}/{1}\": {2}"), {shown_, name, SystemWhy(err)}));
      return {};
    }
    err = file.Write(bytes);
    if (int closed = file.Close(); closed && !err) err = closed;
    if (err) {
      // A part of a file is no file: it goes, the list never names it.
      dir_.Remove(name);
      Error(Fill(Tr("cannot write \"{0}/{1}\": {2}; the files before it are whole and in the list"),
                 {shown_, name, SystemWhy(err)}));
      return {};
    }
    if (n > 1) suffixes_[key] = n;
    return name;
  }
  Error(Fill(Tr("no free name for \"{0}/{1}{2}\""), {shown_, base, ext}));
  return {};
}

bool Extraction::AppendLine(const std::string& line, const std::string& file) {
  int err = list_.Write(line);
  if (!err) {
    list_size_ += static_cast<std::int64_t>(line.size());
    return true;
  }
  // The list keeps its whole lines only, and names no file that is not whole.
  list_.Truncate(list_size_);
  dir_.Remove(file);
  Error(Fill(Tr("cannot write \"{0}/{1}\": {2}; the files before it are whole and in the list"),
             {shown_, list_name_, SystemWhy(err)}));
  return false;
}

bool Extraction::Files(const std::string& image_name, const Image& image, const Report& report, CharSet set,
                       std::int64_t bound, bool& sound) {
  ChainWalker walker(image);
  std::int64_t written = 0;  // the bytes of this image's files so far
  bool bounded = false;      // a file would have passed the bound
  for (const DirEntry& e : report.entries) {
    if (e.border) continue;  // the GEOS desktop's, no file
    // Said only in a message: a sound file costs no translation.
    auto what = [&] {
      return Fill(Tr("{0}: entry {1} {2}"), {image_name, std::to_string(e.number), QuotedName(e.name, set)});
    };
    if (IsGeosFile(image, e)) {
      Note(Fill(Tr("{0} is a GEOS file; not written"), {what()}));
      continue;
    }
    if (bounded) {
      Error(Fill(Tr("{0} not written: the image's files have reached their bound"), {what()}));
      continue;
    }
    FileType type = TypeOf(e.type);
    std::string bytes;
    // A DEL entry of no blocks is directory art: its pointer leads to no file.
    bool chainless = e.start.track == 0 || (IsKnownType(e.type) && type == FileType::kDel && e.blocks == 0);
    Walk walk;
    if (!chainless) {
      walk = walker.Follow(e.start);
      bytes = ChainBytes(image, walk);
    }
    // A file the bound has no room for is not begun: no part of it is left.
    if (bound >= 0 && written + static_cast<std::int64_t>(bytes.size()) > bound) {
      Error(Fill(Tr("{0} not written: the image's files would exceed {1} times its size ({2} bytes); --no-limit "
                    "lifts the bound"),
                 {what(), std::to_string(kBoundTimes), std::to_string(bound)}));
      bounded = true;
      sound = false;
      continue;
    }
    written += static_cast<std::int64_t>(bytes.size());
    std::string base = PcBase(e.name, set, e.number);
    std::string file = Create(base, PcExtension(e.type), bytes);
    if (file.empty()) return false;

    bool carried = true;
    std::string cbm = ListName(e.name, carried);
    std::string_view letter = TypeLetter(e.type);
    std::string line;
    namelist::AppendLine(line, cbm, letter, file);
    if (!AppendLine(line, file)) return false;

    bool closed = e.type & TYPE_CLOSED;
    // An unclosed file's chain may end anywhere: its writing never ended.
    if (walk.end != WalkEnd::kWhole && closed) {
      Error(Fill(TrN("{0}: its chain breaks after {1} block; written up to the break as \"{2}\"",
                     "{0}: its chain breaks after {1} blocks; written up to the break as \"{2}\"", walk.blocks.size()),
                 {what(), std::to_string(walk.blocks.size()), file}));
      sound = false;
    }
    if (!carried)
      Note(Fill(Tr("{0}: the list cannot carry its name's quote, comma, NUL, backslash or leading Ctrl-Z; "
                   "kestro names it without them"),
                {what()}));
    if (!IsKnownType(e.type)) {
      Note(Fill(Tr("{0} has the unknown type byte {1}; written as USR"), {what(), std::to_string(e.type)}));
    } else if (type == FileType::kRel) {
      Note(Fill(Tr("{0} is a REL file: written as its records' bytes; kestro makes it a USR file"), {what()}));
    } else if (type == FileType::kDel && !bytes.empty()) {
      Note(Fill(Tr("{0} is a DEL file with data; kestro makes it a USR file"), {what()}));
    }
    if (!closed && walk.end != WalkEnd::kWhole)
      Note(Fill(TrN("{0} was never closed; written as its chain holds it, up to its break after {1} block",
                    "{0} was never closed; written as its chain holds it, up to its break after {1} blocks",
                    walk.blocks.size()),
                {what(), std::to_string(walk.blocks.size())}));
    else if (!closed)
      Note(Fill(Tr("{0} was never closed; written as its chain holds it"), {what()}));
  }
  return true;
}

}  // namespace d64dir
