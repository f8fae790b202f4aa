#include "kestro/kestro.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "common/dospath.h"
#include "kestro/draft.h"

namespace kestro {

namespace {

// Paths are composed whole; one longer than the host allows is not opened at
// all, rather than cut to a name that may be another file's.
bool Fits(std::string_view path) { return path.size() <= common::kPathLimit; }

enum class ListOpen { kOpened, kMissing, kUnreadable };

ListOpen TryList(Kestro& k, std::string_view path) {
  if (Fits(path) && k.LISTFILE.Open(k.fs, path)) {
    k.printer.ListOpened(path);
    k.LF = true;
    return ListOpen::kOpened;
  }
  // Only a list that is not there is the empty disk; one that is there but
  // cannot be read (no permission, a directory, a pipe) is no such list.
  bool missing = !Fits(path) || errno == ENOENT || errno == ENOTDIR;
  k.printer.ListNotOpened(path);
  return missing ? ListOpen::kMissing : ListOpen::kUnreadable;
}

enum class Argument { kNamed, kNoName, kNoDirectory };

// The own name of the directory that a DOS path ending in "." or ".." names,
// as the host resolves it: "" for the root, nothing when it names none.
std::optional<std::string> OwnName(common::DosFs& fs, std::string_view dos) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(fs.HostPath(dos).c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  std::string_view path = real.get();
  return std::string(path.substr(path.rfind('/') + 1));
}

// Splits the argument into the directory part and NAME0. A last component
// "." or ".." stands for the directory it names, by that directory's own
// name: the list inside is ARG\NAME.LST, the one beside ARG\..\NAME.LST.
Argument SplitArgument(Kestro& k, std::string_view arg) {
  while (!arg.empty() && (arg.back() == '\\' || arg.back() == '/')) arg.remove_suffix(1);
  std::size_t cut = arg.find_last_of("\\/:");
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : arg.substr(0, cut + 1);
  std::string_view name = cut == std::string_view::npos ? arg : arg.substr(cut + 1);
  if (name == "." || name == "..") {
    k.INSIDE = common::UpCase(arg);
    std::optional<std::string> own = OwnName(k.fs, arg);
    if (!own) return Argument::kNoDirectory;
    k.NAME0 = common::UpCase(*own);
    k.DIRNAME = k.INSIDE;
    k.DIRNAME += "\\..\\";
    return k.NAME0.Empty() || !k.DIRNAME.Whole() ? Argument::kNoName : Argument::kNamed;
  }
  k.NAME0 = common::UpCase(name);
  k.DIRNAME = common::UpCase(dir);
  k.INSIDE = k.DIRNAME;
  k.INSIDE += k.NAME0.View();
  return k.NAME0.Empty() ? Argument::kNoName : Argument::kNamed;
}

// False when no list opened and one that is there could not be.
bool FindList(Kestro& k) {
  std::string inside(k.INSIDE.View());
  inside += "\\";
  ListOpen first = TryList(k, inside + std::string(k.NAME0.View()) + ".LST");
  if (first == ListOpen::kOpened) {
    k.DIRNAME = inside;  // no longer than the list's path
    return true;
  }
  ListOpen second = TryList(k, std::string(k.DIRNAME.View()) + std::string(k.NAME0.View()) + ".LST");
  return second != ListOpen::kUnreadable && (second == ListOpen::kOpened || first == ListOpen::kMissing);
}

// Names the images in the image directory that this run's naming numbers
// beyond its last image: an earlier run left them, and they hold its files.
// They stay, since another list may have made them (COLLECTION1 and
// COLLECTION2 both write COLLEC_n.D64); in numeric order, then byte order.
void NoteEarlierImages(Kestro& k) {
  // Only the names of such images are looked at: a directory of thousands
  // of data files costs one reading, not a look at each.
  auto beyond = [&k](std::string_view name) { return ImageNumber(k.NAME0.View(), name) > k.DISKNR; };
  std::optional<std::vector<common::DirItem>> items = k.fs.List(k.DIRNAME.View(), beyond);
  if (!items) return;
  std::vector<std::pair<int, std::string>> earlier;
  for (const common::DirItem& item : *items)
    if (item.kind == common::DirItem::Kind::kFile)
      earlier.emplace_back(ImageNumber(k.NAME0.View(), item.name), item.name);
  std::sort(earlier.begin(), earlier.end());
  for (const auto& [n, name] : earlier) k.printer.EarlierImage(std::string(k.DIRNAME.View()) + name);
}

int Run(Kestro& k, const common::Args& args) {
  common::PrintBanner(k.con, kAbout);
  // The draft's option comes first, and only before one name: a single
  // argument is always the directory or disk.
  bool draft = args.size() == 2 && args[0] == kDraftOption;
  std::string_view arg = draft ? args[1] : args.size() == 1 ? args[0] : std::string_view();
  Argument split = (draft || args.size() == 1) && Fits(arg) ? SplitArgument(k, arg) : Argument::kNoName;
  if (split == Argument::kNoDirectory) {
    k.con.WritePathLine("Verzeichnis ", k.INSIDE.View(), " konnte nicht gelesen werden !");
    return common::kExitFailed;
  }
  k.OK = split == Argument::kNamed;
  if (!k.OK) {
    k.con.WriteLine(kAbout.usage);
    return common::kExitUsage;
  }
  if (draft) return WriteDraft(k);
  if (!FindList(k)) return common::kExitFailed;
  namelist::Reader list(k.LISTFILE);
  Result r = Build(k, k.LF ? &list : nullptr);  // closes the list
  if (r.made) NoteEarlierImages(k);
  return r.done ? common::kExitDone : common::kExitFailed;
}

}  // namespace

HostImages::Form HostImages::Create(std::string_view path) {
  if (!DISKFILE.CreateDerived(fs_, path)) return Form::kNotCreated;
  return DISKFILE.Reserve(d64::kD64.Size()) ? Form::kWhole : Form::kByTrack;
}

std::size_t HostImages::PutImage(const std::uint8_t* bytes, std::size_t size) {
  return DISKFILE.WriteAt(bytes, size, 0);
}

bool HostImages::PutTrack(const std::uint8_t* bytes, std::size_t size) { return DISKFILE.TryWrite(bytes, size); }

// Positioning the image is no write the run tests: a failure stops it.
bool HostImages::PutTrackAt(const std::uint8_t* bytes, std::size_t size, std::int64_t offset) {
  DISKFILE.SeekTo(offset);
  return DISKFILE.TryWrite(bytes, size);
}

bool HostImages::Close() {
  DISKFILE.Close();
  return true;
}

void HostImages::Abandon() { DISKFILE.Close(); }

int RunKestro(const common::Args& args, common::Console& con, common::DosFs& fs) {
  return common::RunWithState<Kestro>(args, con, fs, Run);
}

}  // namespace kestro
