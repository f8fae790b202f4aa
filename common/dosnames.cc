#include "common/dosnames.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "common/dospath.h"

namespace common {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Inputs are read only; non-blocking, so that a pipe named in place of a file
// cannot hang the open (for regular files it changes nothing).
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
// Non-blocking only for the open: a pipe without a reader fails at once.
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;

}  // namespace

DosFs::~DosFs() {
  if (dirfd_ >= 0) ::close(dirfd_);
}

FoldedNames& DosFs::NamesOf(const std::string& dir) {
  if (names_dir_ == dir) return names_;
  names_.Clear();
  names_dir_.clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names_;
  // One pass: the kernel's walk of a large directory costs more than the
  // tables' growth.
  while (struct dirent* e = ::readdir(d)) names_.Add(e->d_name);
  ::closedir(d);
  // Grown up to nineteen twentieths full, the tables are made seven tenths
  // full again, so that a lookup ends soon.
  names_.Reserve(0, 0);
  names_dir_ = dir;
  return names_;
}

namespace {

// The first other spelling of `name` in byte order (upper case before lower
// at the first letter that differs) that names an entry of `dir`, looked up
// one by one; false when none does. Only for a name of few letters: it has
// few spellings, and looking each up costs less than reading a directory
// of many names, with the same answer.
constexpr int kMaxProbedLetters = 3;
bool ProbeSpellings(const std::string& dir, std::string_view name, std::string& take, int& probes) {
  int at[kMaxProbedLetters];
  int letters = 0;
  for (int i = 0; i < static_cast<int>(name.size()); ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) continue;
    if (letters == kMaxProbedLetters) return false;
    at[letters++] = i;
  }
  std::string path = JoinHost(dir, name);
  std::size_t base = path.size() - name.size();
  for (unsigned mask = 0; mask < (1u << letters); ++mask) {
    for (int k = 0; k < letters; ++k) {
      char c = FoldCase(name[at[k]]);  // lower case
      bool lower = (mask >> (letters - 1 - k)) & 1;
      path[base + at[k]] = lower ? c : static_cast<char>(c - 32);
    }
    if (std::string_view(path).substr(base) == name) continue;
    ++probes;
    if (Exists(path)) {
      take = path;
      return true;
    }
  }
  return false;
}

// Whether `name` has so few letters that its spellings are looked up one by
// one rather than in the directory's names.
bool FewLetters(std::string_view name) {
  int letters = 0;
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++letters;
  return letters <= kMaxProbedLetters;
}

}  // namespace

bool DosFs::ProbesLeft(const std::string& dir) {
  if (probe_dir_ != dir) {
    probe_dir_ = dir;
    probes_ = 0;
    // A directory's size grows with its names (some 20 to 30 bytes a name
    // on the usual file systems); one name read costs about an eighth of a
    // lookup of a name that is not there.
    struct stat st;
    probe_budget_ = ::stat(dir.c_str(), &st) == 0 ? static_cast<int>(std::min<off_t>(st.st_size / 24 / 8, 1 << 20)) : 0;
    probe_budget_ = std::max(probe_budget_, 8);
  }
  return probes_ < probe_budget_;
}

std::string DosFs::Component(const std::string& dir, std::string_view name, bool* existed) {
  std::string exact = JoinHost(dir, name);
  bool found = name == "." || name == ".." || Exists(exact);
  std::string take = exact;
  // A directory whose names are not read yet is not read for a name of few
  // letters: its few other spellings are looked up instead, as long as
  // those lookups cost less than one reading of the directory would.
  if (!found && names_dir_ != dir && FewLetters(name) && ProbesLeft(dir)) {
    found = ProbeSpellings(dir, name, take, probes_);
    if (existed) *existed = found;
    return take;
  }
  if (!found) {
    // The map may hold names that are not there: the first that is, is taken.
    for (const std::string& n : NamesOf(dir).Matches(name)) {
      std::string path = JoinHost(dir, n);
      if (n != name && Exists(path)) {
        take = path;
        found = true;
        break;
      }
    }
  }
  if (existed) *existed = found;
  return take;
}

int DosFs::DirFd(const std::string& dir) {
  if (dirfd_ >= 0 && dirfd_dir_ == dir) return dirfd_;
  if (dirfd_ >= 0) ::close(dirfd_);
  dirfd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  dirfd_dir_ = dir;
  return dirfd_;
}

std::string DosFs::HostDir(std::string_view dos_dir) {
  if (have_dir_ && dos_dir == dir_dos_) return dir_host_;
  std::string path = (!dos_dir.empty() && IsDosSeparator(dos_dir[0])) ? std::string("/") : cwd_;
  bool all_exist = true;
  for (std::string_view part : DosComponents(dos_dir)) {
    bool existed = false;
    path = Component(path, part, &existed);
    all_exist = all_exist && existed;
  }
  // Only a directory that exists is remembered: one still to be made may
  // yet appear under another case.
  have_dir_ = all_exist;
  if (all_exist) {
    dir_dos_.assign(dos_dir);
    dir_host_ = path;
  }
  return path;
}

std::string DosFs::HostPath(std::string_view dos) {
  DosSplit p = SplitDosPath(dos);
  std::string host = HostDir(p.dir);
  return p.leaf.empty() ? host : Component(host, p.leaf);
}

std::optional<std::vector<DirItem>> DosFs::List(std::string_view dos_dir,
                                                const std::function<bool(std::string_view)>& keep) {
  std::string host = HostPath(dos_dir);
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<DirItem> items;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || (keep && !keep(name))) continue;
    struct stat st;
    DirItem::Kind kind = DirItem::Kind::kOther;
    if (::fstatat(fd, e->d_name, &st, 0) == 0)
      kind = S_ISREG(st.st_mode) ? DirItem::Kind::kFile : S_ISDIR(st.st_mode) ? DirItem::Kind::kDirectory : kind;
    items.push_back({std::string(name), kind});
  }
  ::closedir(d);
  return items;
}

bool DosFs::MakeDir(std::string_view dos) {
  DosSplit p = SplitDosPath(dos);
  std::string parent = HostDir(p.dir);
  std::string host = p.leaf.empty() ? parent : Component(parent, p.leaf);
  // A directory that was missing may exist from now on.
  have_dir_ = false;
  if (::mkdir(host.c_str(), 0777) != 0) return false;
  if (names_dir_ == parent) names_.Add(std::string_view(host).substr(host.rfind('/') + 1));
  return true;
}

DosFs::OwnDir DosFs::MakeOwnDir(std::string_view dos) {
  own_.Close();
  have_own_ = true;
  own_dos_.assign(dos);
  DosSplit p = SplitDosPath(dos);
  std::string parent = HostDir(p.dir);
  have_dir_ = false;  // a directory that was missing may exist from now on
  if (p.leaf.empty() || p.leaf == "." || p.leaf == "..")
    return own_.OpenPath(JoinHost(parent, p.leaf)) == 0 ? OwnDir::kTaken : OwnDir::kRefused;
  std::string host = Component(parent, p.leaf);
  std::string name = host.substr(host.rfind('/') + 1);
  // The parents are followed as the path names them; the directory itself
  // is made and opened from its parent's descriptor, and never as a link.
  DerivedDir at;
  if (at.OpenPath(parent) != 0) return OwnDir::kRefused;
  bool made = false;
  int err = own_.OpenIn(at, name, /*make=*/true, &made);
  if (made && names_dir_ == parent) names_.Add(name);
  if (err != 0) return OwnDir::kRefused;
  return made ? OwnDir::kMade : OwnDir::kTaken;
}

bool DosFs::InOwnDir(std::string_view dos_dir) const {
  if (!have_own_) return false;
  while (!dos_dir.empty() && IsDosSeparator(dos_dir.back())) dos_dir.remove_suffix(1);
  return dos_dir == own_dos_;
}

bool DosFs::Identify(std::string_view dos, std::uint64_t& dev, std::uint64_t& ino) {
  DosSplit p = SplitDosPath(dos);
  if (InOwnDir(p.dir)) {
    if (!own_.IsOpen()) return false;
    std::string host = Component(HostDir(p.dir), p.leaf);
    Look look = own_.LookAt(std::string_view(host).substr(host.rfind('/') + 1), /*follow=*/true);
    if (look.standing == Standing::kNothing) return false;
    dev = look.dev;
    ino = look.ino;
    return true;
  }
  struct stat st;
  if (::stat(HostPath(dos).c_str(), &st) != 0) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

int DosFs::OpenEntry(const std::string& dir, std::string_view name, const OpenFn& open) {
  std::string exact(name);
  bool plain = !name.empty() && name != "." && name != "..";
  // Once the directory's names are known, a name that they hold only in
  // other cases is not looked for as written: a lookup that finds nothing
  // costs the file system more than one that finds its file.
  std::vector<std::string> others;
  bool as_written = true;
  if (plain && names_dir_ == dir && !names_.Holds(name)) {
    others = names_.Matches(name);
    as_written = others.empty();
  }
  if (as_written) {
    // Most names are written as they are stored: that is tried first.
    int fd = open(exact);
    if (fd >= 0 || errno != ENOENT || !plain) return fd;
    others = NamesOf(dir).Matches(name);
    // A name there as written (a link to nothing) is taken as it is.
    if (std::binary_search(others.begin(), others.end(), exact) && Exists(JoinHost(dir, name))) others.clear();
  }
  for (const std::string& n : others) {
    if (n == exact) continue;
    int fd = open(n);
    // Only a name that the map holds but the directory does not is passed over.
    if (fd >= 0 || errno != ENOENT || Exists(JoinHost(dir, n))) return fd;
  }
  errno = ENOENT;
  return -1;
}

int DosFs::OpenToRead(std::string_view dos, Reach reach) {
  DosSplit p = SplitDosPath(dos);
  std::string host = HostDir(p.dir);
  if (reach == Reach::kInsideItsDirectory) return OpenInside(host, p.leaf, kReadFlags);
  return OpenEntry(host, p.leaf,
                   [&](const std::string& name) { return ::open(JoinHost(host, name).c_str(), kReadFlags); });
}

int DosFs::OpenInside(const std::string& host, std::string_view leaf, int flags) {
  struct Inside {
    const std::string& host;
    int dirfd, flags;
  } in{host, DirFd(host), flags};
  if (in.dirfd < 0) return -1;
  // One reference captured: the function holds it without an allocation.
  return OpenEntry(host, leaf, [&in](const std::string& name) {
    // A name of one component that is no link cannot lead out; only a link
    // (ELOOP) is resolved beneath the directory.
    if (name != "." && name != "..") {
      int fd = ::openat(in.dirfd, name.c_str(), in.flags | O_NOFOLLOW);
      if (fd >= 0 || errno != ELOOP) return fd;
    }
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(in.flags);
    how.resolve = RESOLVE_BENEATH;
    int fd = static_cast<int>(::syscall(SYS_openat2, in.dirfd, name.c_str(), &how, sizeof how));
    // Kernels before 5.6 and some sandboxes lack the call; and a link that
    // is absolute or passes through ".." (EXDEV) may still end inside.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == EXDEV))
      fd = OpenInsideByResolving(in.host, name, in.flags);
    return fd;
  });
}

int DosFs::OpenToWrite(std::string_view dos) {
  DosSplit p = SplitDosPath(dos);
  std::string host = HostDir(p.dir);
  std::string exact = JoinHost(host, p.leaf);
  int fd = -1;
  if (p.leaf.empty() || p.leaf == "." || p.leaf == "..") {
    fd = ::open(exact.c_str(), kWriteFlags, 0666);
  } else {
    // A file to be created replaces one whose name differs only in case.
    bool existed = false;
    std::string path = Component(host, p.leaf, &existed);
    fd = ::open(path.c_str(), kWriteFlags, 0666);
    if (fd >= 0 && !existed && names_dir_ == host) names_.Add(p.leaf);
  }
  if (fd < 0) return -1;
  // Writes to a device or a pipe wait as they always have.
  struct stat st;
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int DosFs::OpenToReplace(std::string_view dos) {
  DosSplit p = SplitDosPath(dos);
  std::string host = HostDir(p.dir);
  if (p.leaf.empty() || p.leaf == "." || p.leaf == "..") return OpenToWrite(dos);
  // The name as a create of it would take it: an existing one in another case.
  bool existed = false;
  std::string path = Component(host, p.leaf, &existed);
  // In the directory of MakeOwnDir, the name is taken inside the directory
  // as it was opened there.
  DerivedDir here = DerivedDir::Here();
  const DerivedDir* at = &here;
  if (InOwnDir(p.dir)) {
    if (!own_.IsOpen()) {
      errno = ELOOP;
      return -1;
    }
    at = &own_;
    path.erase(0, path.rfind('/') + 1);
  }
  int fd = at->OpenToReplace(path);
  if (fd >= 0 && !existed && names_dir_ == host) names_.Add(p.leaf);
  return fd;
}

int OpenInsideByResolving(const std::string& dir, const std::string& name, int flags) {
  // Resolved first, so that a file outside is refused without being opened.
  char real_dir[PATH_MAX], real_file[PATH_MAX];
  if (!::realpath(dir.c_str(), real_dir) || !::realpath(JoinHost(dir, name).c_str(), real_file)) return -1;
  std::string_view d = real_dir, f = real_file;
  if (d == "/") d = "";
  struct stat named, opened;
  if (!(f.size() > d.size() && f.starts_with(d) && f[d.size()] == '/') || ::lstat(real_file, &named) != 0) {
    errno = EXDEV;
    return -1;
  }
  int fd = ::open(real_file, flags | O_NOFOLLOW);
  if (fd < 0) return -1;
  // The file opened is the one resolved, not one put in its place since.
  if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    ::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

}  // namespace common
