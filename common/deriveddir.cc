#include "common/deriveddir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/dospath.h"
#include "common/makedirs.h"

namespace common {
namespace {

constexpr int kOpenDir = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Opened without emptying, so that a file is looked at before it loses a byte.
constexpr int kLookFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;

// Temporary names no two files of one process share.
std::atomic<std::uint64_t> g_serial{0};

Standing StandingOf(mode_t mode) {
  return S_ISLNK(mode)   ? Standing::kLink
         : S_ISDIR(mode) ? Standing::kDirectory
         : S_ISREG(mode) ? Standing::kFile
                         : Standing::kOther;
}

Look LookOf(const struct stat& st) {
  return {StandingOf(st.st_mode), static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The error of a call that failed, its descriptor closed first.
int CloseKeeping(int fd) {
  int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

}  // namespace

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int NewFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd_, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w == 0 ? ENOSPC : errno;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return 0;
}

int NewFile::Truncate(std::int64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno; }

int NewFile::Close() {
  int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

int NewFile::WriteAndClose(std::string_view bytes) {
  int err = Write(bytes);
  int closed = Close();
  return err ? err : closed == EINTR ? 0 : closed;
}

DerivedDir::~DerivedDir() { Close(); }

DerivedDir::DerivedDir(DerivedDir&& other) noexcept
    : fd_(other.fd_), here_(other.here_), names_(std::move(other.names_)), claimed_(std::move(other.claimed_)) {
  other.fd_ = -1;
  other.here_ = false;
}

DerivedDir& DerivedDir::operator=(DerivedDir&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    here_ = other.here_;
    names_ = std::move(other.names_);
    claimed_ = std::move(other.claimed_);
    other.fd_ = -1;
    other.here_ = false;
  }
  return *this;
}

DerivedDir DerivedDir::Here() {
  DerivedDir d;
  d.here_ = true;
  return d;
}

void DerivedDir::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  here_ = false;
  names_.clear();
  claimed_.clear();
}

int DerivedDir::At() const { return here_ ? AT_FDCWD : fd_; }

int DerivedDir::MakePath(const std::string& path) {
  Close();
  return MakeDirs(path, fd_);
}

int DerivedDir::OpenPath(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), kOpenDir);
  return fd_ < 0 ? errno : 0;
}

int DerivedDir::OpenIn(const DerivedDir& parent, std::string_view name, bool make, bool* made) {
  Close();
  std::string n(name);
  bool fresh = false;
  if (make)
    fd_ = MakeDirAt(parent.At(), n, /*own=*/true, fresh);
  else
    fd_ = ::openat(parent.At(), n.c_str(), kOpenDir | O_NOFOLLOW);
  if (made) *made = fresh;
  if (fd_ >= 0) return 0;
  int err = errno;
  // O_NOFOLLOW finds a link as no directory: say that it is a link.
  struct stat st;
  if (err == ENOTDIR && ::fstatat(parent.At(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    err = ELOOP;
  return err;
}

int DerivedDir::MakeDir(std::string_view name) const {
  return ::mkdirat(At(), std::string(name).c_str(), 0777) == 0 ? 0 : errno;
}

Look DerivedDir::LookAt(std::string_view name, bool follow) const {
  struct stat st;
  if (::fstatat(At(), std::string(name).c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return {Standing::kNothing, 0, 0, errno};
  return LookOf(st);
}

Look DerivedDir::LookAtPath(const std::string& path, bool follow) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {Standing::kNothing, 0, 0, errno};
  return LookOf(st);
}

int DerivedDir::Writable() const { return ::faccessat(At(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno; }

int DerivedDir::Read(Visit visit, void* ctx, bool kinds) const {
  // A descriptor of its own: the directory's stays where it is.
  int fd = ::openat(At(), ".", kOpenDir);
  if (fd < 0) return errno;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return err;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      err = errno;  // nonzero: the directory read only in part
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // The entry's type as the directory gives it, or as a look finds it
    // where the file system gives none.
    Standing s;
    int look_err = 0;
    switch (e->d_type) {
      case DT_DIR: s = Standing::kDirectory; break;
      case DT_LNK: s = Standing::kLink; break;
      case DT_REG: s = Standing::kFile; break;
      case DT_UNKNOWN: {
        if (!kinds) {
          s = Standing::kOther;
          break;
        }
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          s = StandingOf(st.st_mode);
        } else {
          s = Standing::kNothing;
          look_err = errno;
        }
        break;
      }
      default: s = Standing::kOther;
    }
    visit(ctx, name, s, look_err);
  }
  ::closedir(d);
  return err;
}

int DerivedDir::ReadNames() {
  names_.clear();
  claimed_.clear();
  return ReadEach(/*kinds=*/false, [this](std::string_view name, Standing, int) {
    auto [it, fresh] = names_.emplace(Folded(name), name);
    if (!fresh && name < it->second) it->second = name;
  });
}

const std::string* DerivedDir::FoldedMatch(std::string_view name) const {
  auto it = names_.find(Folded(name));
  return it == names_.end() ? nullptr : &it->second;
}

bool DerivedDir::Claim(std::string_view name) {
  std::string folded = Folded(name);
  return !names_.contains(folded) && claimed_.insert(std::move(folded)).second;
}

int DerivedDir::CreateNew(std::string_view name, NewFile& file) const {
  file = NewFile();
  file.fd_ = ::openat(At(), std::string(name).c_str(), kCreateNew, 0666);
  return file.fd_ < 0 ? errno : 0;
}

int DerivedDir::WriteNew(std::string_view name, std::string_view bytes) const {
  NewFile file;
  if (int err = CreateNew(name, file)) return err;
  int err = file.WriteAndClose(bytes);
  if (err) Remove(name);
  return err;
}

int DerivedDir::OpenToReplace(std::string_view name) const {
  const int at = At();
  const std::string path(name);
  // Each pass finds the name free, or a file of this name alone, or a
  // stream, or removes what stood there; another process that keeps
  // putting links back wins only a failed create.
  for (int pass = 0; pass < 8; ++pass) {
    int fd = ::openat(at, path.c_str(), kLookFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      fd = ::openat(at, path.c_str(), kCreateNew, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      return fd;
    }
    // A symbolic link loses its name whatever it leads to: one planted at
    // a name the program made up could lead to a disk's device.
    if (fd < 0 && errno == ELOOP) {
      if (::unlinkat(at, path.c_str(), 0) != 0 && errno != ENOENT) return -1;
      continue;
    }
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) return CloseKeeping(fd);
    if (st.st_nlink > 1) {
      ::close(fd);
      if (::unlinkat(at, path.c_str(), 0) != 0 && errno != ENOENT) return -1;
      continue;
    }
    // A device or a pipe is written as it always was: waiting.
    bool taken = S_ISREG(st.st_mode) ? ::ftruncate(fd, 0) == 0
                                     : ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!taken) return CloseKeeping(fd);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

int DerivedDir::ReadSmall(std::string_view name, std::string& bytes, std::size_t limit) const {
  bytes.clear();
  int fd = ::openat(At(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[65536];
  int err = 0;
  for (;;) {
    ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) err = errno;
    if (r <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(r));
    if (bytes.size() > limit) {
      err = -1;
      break;
    }
  }
  ::close(fd);
  return err;
}

int DerivedDir::Rename(std::string_view from, std::string_view to) const {
  return ::renameat(At(), std::string(from).c_str(), At(), std::string(to).c_str()) == 0 ? 0 : errno;
}

int DerivedDir::Remove(std::string_view name) const {
  return ::unlinkat(At(), std::string(name).c_str(), 0) == 0 ? 0 : errno;
}

int DerivedDir::RemoveDir(std::string_view name) const {
  return ::unlinkat(At(), std::string(name).c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

namespace {

// "." tag and the end, as the records are named.
std::string TagName(std::string_view tag, std::string_view end) {
  std::string name(1, '.');
  name.append(tag).append(end);
  return name;
}

}  // namespace

Staging::Staging(const DerivedDir& dir, std::string_view tag)
    : dir_(dir), record_(TagName(tag, "-commit")), done_(TagName(tag, "-done")), backup_(TagName(tag, "-old.")) {}

int Staging::Put(std::string_view name, std::span<const std::uint8_t> bytes, bool& created) {
  static const std::string pid = std::to_string(::getpid());
  std::string temp(1, '.');
  temp.append(name).append(".").append(pid).append("-");
  temp.append(std::to_string(g_serial.fetch_add(1))).append(".part");
  NewFile file;
  created = false;
  if (int err = dir_.CreateNew(temp, file)) return err;
  created = true;
  pending_.push_back({temp, std::string(name)});
  return file.WriteAndClose({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

bool Staging::Commit(std::vector<Step>& steps, bool record, Failure& failure) {
  failure = {};
  if (record) {
    if (int err = dir_.Writable()) {
      failure = {err, steps.front().name, false};
      return false;
    }
    std::string listed;
    for (const Step& step : steps) {
      listed.append(step.old ? "o " : "n ").append(step.name).push_back('\0');
      if (step.pending >= 0) listed.append("t ").append(pending_[step.pending].temp).push_back('\0');
    }
    listed.append("e").push_back('\0');
    if (int err = dir_.WriteNew(record_, listed)) {
      failure = {err, record_, err == EEXIST};
      return false;
    }
  }
  // Each older file to its backup name, then the new one to its name. The
  // record renamed is the point past which the new set stands.
  int err = 0;
  std::string failed;
  for (Step& step : steps) {
    if (step.old && (err = dir_.Rename(step.name, Backup(step.name))) != 0) {
      failed = step.name;
      break;
    }
    step.moved = step.old;
    if (step.pending >= 0 && (err = dir_.Rename(pending_[step.pending].temp, step.name)) != 0) {
      failed = step.name;
      break;
    }
    step.placed = step.pending >= 0;
  }
  if (!err && record && (err = dir_.Rename(record_, done_)) != 0) failed = record_;
  if (err) {
    failure = {err, failed, false};
    // What cannot be undone now the record leaves for the next run.
    if (Rollback(steps) && record) dir_.Remove(record_);
    return false;
  }
  pending_.clear();
  if (!record) return true;
  for (const Step& step : steps)
    if (step.old) dir_.Remove(Backup(step.name));
  dir_.Remove(done_);
  return true;
}

bool Staging::Rollback(std::vector<Step>& steps) {
  bool whole = true;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    // A file put goes back to its temporary name, which Abandon removes.
    if (step->placed && dir_.Rename(step->name, pending_[step->pending].temp) != 0) whole = false;
    if (step->moved && dir_.Rename(Backup(step->name), step->name) != 0) whole = false;
  }
  return whole;
}

void Staging::Abandon() {
  for (const Pend& p : pending_) dir_.Remove(p.temp);
  pending_.clear();
}

int Staging::ReadRecord(const std::string& name, std::vector<std::pair<char, std::string>>& names) const {
  names.clear();
  std::string bytes;
  if (int err = dir_.ReadSmall(name, bytes, std::size_t{64} << 20)) return err;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return -1;
    std::string_view entry(bytes.data() + at, end - at);
    at = end + 1;
    if (entry == "e") return at == bytes.size() ? 0 : -1;
    std::string_view file = entry.size() > 2 ? entry.substr(2) : std::string_view();
    // A name of this directory only.
    if (entry.size() < 2 || std::string_view("ont").find(entry[0]) == std::string_view::npos || entry[1] != ' ' ||
        file.empty() || file == "." || file == ".." || file.find('/') != std::string_view::npos)
      return -1;
    names.emplace_back(entry[0], std::string(file));
  }
  return -1;
}

Staging::Recovery Staging::Recover() {
  std::vector<std::pair<char, std::string>> names;
  auto fail = [](const std::string& record, int err) { return Recovery{false, err, record}; };
  // Every name given: what is left are the older files.
  if (int err = ReadRecord(done_, names)) {
    if (err != ENOENT) return fail(done_, err);
  } else {
    for (const auto& [kind, name] : names)
      if (kind == 'o')
        if (int e = dir_.Remove(Backup(name)); e != 0 && e != ENOENT) return fail(done_, e);
    if (int e = dir_.Remove(done_); e != 0 && e != ENOENT) return fail(done_, e);
  }
  // Cut short before that: the older set is put back, last step first. An
  // older file not at its backup name was not moved; a name no older file
  // had loses what was given to it; the files put and not given their names
  // go.
  if (int err = ReadRecord(record_, names)) {
    if (err != ENOENT) return fail(record_, err);
    return {};
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const auto& [kind, name] = *it;
    if (kind == 'o') {
      if (dir_.LookAt(Backup(name)).standing != Standing::kNothing)
        if (int e = dir_.Rename(Backup(name), name)) return fail(record_, e);
    } else if (int e = dir_.Remove(name); e != 0 && e != ENOENT && e != EISDIR) {
      return fail(record_, e);
    }
  }
  if (int e = dir_.Remove(record_); e != 0 && e != ENOENT) return fail(record_, e);
  return {true, 0, {}};
}

}  // namespace common
