#include "lzh2d64/outdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "common/dospath.h"
#include "common/messages.h"
#include "kestro/kestro.h"

namespace lzh2d64 {
namespace {

using common::Fill;
using common::Tr;

std::string ErrorText(int err) { return std::strerror(err); }

// Temporary names no two files of one process share.
std::atomic<std::uint64_t> g_serial{0};

// The entries of an open directory, folded name to the first real name in
// byte order.
std::map<std::string, std::string> FoldedEntries(int dirfd) {
  std::map<std::string, std::string> names;
  int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return names;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    auto [it, fresh] = names.emplace(common::Folded(name), name);
    if (!fresh && name < it->second) it->second = name;
  }
  ::closedir(d);
  return names;
}

// A record's own failures, beside the C library's.
constexpr char kLeft[] = N_("{0} in {1} is left from a run that ended early and cannot be undone: {2}");

// A new file `name` in the directory, never through a link: its
// descriptor, or -1 with errno.
int CreateNew(int dirfd, const char* name) {
  return ::openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Writes the `size` bytes at `p` to `fd` and closes it; 0 or the error.
int WriteAndClose(int fd, const void* p, std::size_t size) {
  const char* at = static_cast<const char*>(p);
  int err = 0;
  while (size > 0 && !err) {
    ssize_t w = ::write(fd, at, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w == 0 ? ENOSPC : errno;
    } else {
      at += w;
      size -= static_cast<std::size_t>(w);
    }
  }
  if (::close(fd) != 0 && errno != EINTR && !err) err = errno;
  return err;
}

// Writes `bytes` to the new file `name` in the directory; 0 or the error.
int WriteNew(int dirfd, const char* name, const std::string& bytes) {
  int fd = CreateNew(dirfd, name);
  if (fd < 0) return errno;
  int err = WriteAndClose(fd, bytes.data(), bytes.size());
  if (err) ::unlinkat(dirfd, name, 0);
  return err;
}

// The entries of the record `name` in the directory, each its kind ('o',
// 'n' or 't') and a name. 0; ENOENT when there is none; another error; or
// -1 when it is not whole or holds what no run writes.
int ReadRecord(int dirfd, const char* name, std::vector<std::pair<char, std::string>>& names) {
  names.clear();
  int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string bytes;
  char buffer[65536];
  int err = 0;
  for (;;) {
    ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) err = errno;
    if (r <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(r));
    if (bytes.size() > (std::size_t{64} << 20)) {
      err = -1;
      break;
    }
  }
  ::close(fd);
  if (err) return err;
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

}  // namespace

OutputDir::~OutputDir() {
  Abandon();
  if (dirfd_ >= 0) ::close(dirfd_);
}

Outputs::Outputs(int dirfd, std::string shown) : fd_(dirfd), shown_(std::move(shown)) { entries_ = FoldedEntries(fd_); }

Outputs::~Outputs() { ::close(fd_); }

std::string Outputs::NameOf(std::string_view stem, bool& found) const {
  // The name as written first, as the tools take a name that is there.
  auto it = entries_.find(common::Folded(stem));
  found = it != entries_.end();
  if (!found) return std::string(stem);
  std::string exact(stem);
  struct stat st;
  if (exact != it->second && ::fstatat(fd_, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  return it->second;
}

std::string Outputs::Shown(std::string_view name) const {
  if (shown_ == ".") return std::string(name);
  std::string s = shown_;
  if (!s.ends_with('/') && !s.ends_with('\\')) s += '/';
  return s.append(name);
}

OutputDir::OutputDir(const Outputs& outputs, std::string_view stem, std::string_view disk_name)
    : outputs_(outputs), stem_(stem), disk_name_(disk_name) {}

void OutputDir::Name(bool& found) {
  name_ = outputs_.NameOf(stem_, found);
  shown_ = outputs_.Shown(name_);
}

const std::string& OutputDir::Shown() {
  bool found;
  if (shown_.empty()) Name(found);
  return shown_;
}

bool OutputDir::Open(std::string& why) {
  bool found;
  Name(found);
  made_ = !found && ::mkdirat(outputs_.Fd(), name_.c_str(), 0777) == 0;
  dirfd_ = ::openat(outputs_.Fd(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirfd_ >= 0) return made_ || recovered_ || Undo(why);
  int err = errno;
  struct stat st;
  if (::fstatat(outputs_.Fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    why = Fill(Tr("the output directory {0} is a symbolic link"), {shown_});
  else
    why = Fill(Tr("the output directory {0} cannot be opened: {1}"), {shown_, ErrorText(err)});
  return false;
}

bool OutputDir::Put(std::string_view name, std::span<const std::uint8_t> bytes, std::string& why) {
  if (dirfd_ < 0 && !Open(why)) return false;
  static const std::string pid = std::to_string(::getpid());
  std::string temp(1, '.');
  temp.append(name).append(".").append(pid).append("-");
  temp.append(std::to_string(g_serial.fetch_add(1))).append(".part");
  int fd = CreateNew(dirfd_, temp.c_str());
  if (fd < 0) {
    why = Fill(Tr("{0} cannot be created in {1}: {2}"), {name, shown_, ErrorText(errno)});
    return false;
  }
  pending_.push_back({temp, std::string(name)});
  if (int err = WriteAndClose(fd, bytes.data(), bytes.size())) {
    why = Fill(Tr("{0} cannot be written in {1}: {2}"), {name, shown_, ErrorText(err)});
    return false;
  }
  return true;
}

bool OutputDir::Commit(int images, std::string& why) {
  if (dirfd_ < 0 && !Open(why)) return false;
  // A directory this run made holds nothing but what it put there.
  std::map<std::string, std::string> entries;
  if (!made_) entries = FoldedEntries(dirfd_);
  // Every name is checked before the first moves: a directory there, the
  // archive itself or a backup of an earlier run's in the way fails the
  // archive with nothing changed.
  std::vector<Step> steps;
  auto check = [&](const std::string& name, bool& old) {
    old = false;
    struct stat st;
    if (::fstatat(dirfd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (st.st_dev == source_.dev && st.st_ino == source_.ino) {
      why = Fill(Tr("{0} in {1} is the archive itself"), {name, shown_});
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      why = Fill(Tr("{0} cannot be written in {1}: {2}"), {name, shown_, ErrorText(EISDIR)});
      return false;
    }
    std::string backup = kBackup + name;
    if (::fstatat(dirfd_, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      why = Fill(Tr(kLeft), {backup, shown_, ErrorText(EEXIST)});
      return false;
    }
    old = true;
    return true;
  };
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    auto it = entries.find(common::Folded(pending_[i].name));
    Step step{it != entries.end() ? it->second : pending_[i].name, false, static_cast<int>(i)};
    if (it != entries.end() && !check(step.name, step.old)) return false;
    steps.push_back(std::move(step));
  }
  // The older set's images beyond the new one's; a link of such a name is
  // removed itself, never what it leads to; a directory stays.
  for (const auto& [folded, name] : entries) {
    if (kestro::ImageNumber(disk_name_, name) <= images) continue;
    struct stat st;
    if (::fstatat(dirfd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
        (st.st_dev == source_.dev && st.st_ino == source_.ino))
      continue;
    Step step{name, false, -1};
    if (!check(step.name, step.old)) return false;
    steps.push_back(std::move(step));
  }
  if (steps.empty()) {
    made_ = false;
    return true;
  }
  // A directory this run made has no older set to keep: a rename that
  // fails is undone all the same, but no record is kept for a kill (what
  // was given its name stays, which the next run replaces as any set).
  const bool record = !made_;
  if (record && ::faccessat(dirfd_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    why = Fill(Tr("{0} cannot be written in {1}: {2}"), {steps.front().name, shown_, ErrorText(errno)});
    return false;
  }
  std::string listed;
  for (const Step& step : steps) {
    listed.append(step.old ? "o " : "n ").append(step.name).push_back('\0');
    if (step.pending >= 0) listed.append("t ").append(pending_[step.pending].temp).push_back('\0');
  }
  listed.append("e").push_back('\0');
  if (int err = record ? WriteNew(dirfd_, kRecord, listed) : 0) {
    why = err == EEXIST ? Fill(Tr(kLeft), {kRecord, shown_, ErrorText(err)})
                        : Fill(Tr("{0} cannot be written in {1}: {2}"), {kRecord, shown_, ErrorText(err)});
    return false;
  }
  // Each older file to its backup name, then the new one to its name; the
  // images beyond the new set last. The record renamed is the point past
  // which the new set stands.
  int err = 0;
  std::string failed;
  for (Step& step : steps) {
    std::string backup = kBackup + step.name;
    if (step.old && ::renameat(dirfd_, step.name.c_str(), dirfd_, backup.c_str()) != 0) {
      err = errno;
      failed = step.name;
      break;
    }
    step.moved = step.old;
    if (step.pending >= 0 && ::renameat(dirfd_, pending_[step.pending].temp.c_str(), dirfd_, step.name.c_str()) != 0) {
      err = errno;
      failed = step.name;
      break;
    }
    step.placed = step.pending >= 0;
  }
  if (!err && record && ::renameat(dirfd_, kRecord, dirfd_, kRecordDone) != 0) {
    err = errno;
    failed = kRecord;
  }
  if (err) {
    why = Fill(Tr("{0} cannot be written in {1}: {2}"), {failed, shown_, ErrorText(err)});
    // What cannot be undone now the record leaves for the next run.
    if (Rollback(steps) && record) ::unlinkat(dirfd_, kRecord, 0);
    return false;
  }
  pending_.clear();
  made_ = false;
  if (!record) return true;
  for (const Step& step : steps)
    if (step.old) ::unlinkat(dirfd_, (kBackup + step.name).c_str(), 0);
  ::unlinkat(dirfd_, kRecordDone, 0);
  return true;
}

bool OutputDir::Rollback(std::vector<Step>& steps) {
  bool whole = true;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    // A file put goes back to its temporary name, which Abandon removes.
    if (step->placed && ::renameat(dirfd_, step->name.c_str(), dirfd_, pending_[step->pending].temp.c_str()) != 0)
      whole = false;
    if (step->moved && ::renameat(dirfd_, (kBackup + step->name).c_str(), dirfd_, step->name.c_str()) != 0)
      whole = false;
  }
  return whole;
}

bool OutputDir::Recover(std::string& why) {
  if (dirfd_ < 0) {
    bool found;
    Name(found);
    // A directory that is not there holds nothing to undo; one that cannot
    // be opened is the first image's failure.
    if (!found) return true;
    dirfd_ = ::openat(outputs_.Fd(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd_ < 0) return true;
  }
  return recovered_ || Undo(why);
}

bool OutputDir::Undo(std::string& why) {
  recovered_ = true;
  std::vector<std::pair<char, std::string>> names;
  auto fail = [&](const char* record, int err) {
    // TRANSLATORS: what is wrong with a file a run that ended early left.
    why = Fill(Tr(kLeft), {record, shown_, err ? ErrorText(err) : Tr("incomplete")});
    return false;
  };
  // Every name given: what is left are the older files.
  if (int err = ReadRecord(dirfd_, kRecordDone, names)) {
    if (err != ENOENT) return fail(kRecordDone, err > 0 ? err : 0);
  } else {
    for (const auto& [kind, name] : names)
      if (kind == 'o' && ::unlinkat(dirfd_, (kBackup + name).c_str(), 0) != 0 && errno != ENOENT)
        return fail(kRecordDone, errno);
    if (::unlinkat(dirfd_, kRecordDone, 0) != 0 && errno != ENOENT) return fail(kRecordDone, errno);
  }
  // Cut short before that: the older set is put back, last step first. An
  // older file not at its backup name was not moved; a name no older file
  // had loses what was given to it; the files put and not given their names
  // go.
  if (int err = ReadRecord(dirfd_, kRecord, names)) {
    if (err != ENOENT) return fail(kRecord, err > 0 ? err : 0);
    return true;
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const auto& [kind, name] = *it;
    std::string backup = kBackup + name;
    struct stat st;
    if (kind == 'o') {
      if (::fstatat(dirfd_, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          ::renameat(dirfd_, backup.c_str(), dirfd_, name.c_str()) != 0)
        return fail(kRecord, errno);
    } else if (::unlinkat(dirfd_, name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
      return fail(kRecord, errno);
    }
  }
  if (::unlinkat(dirfd_, kRecord, 0) != 0 && errno != ENOENT) return fail(kRecord, errno);
  notes_.push_back(
      Fill(Tr("the older set in {0} was put back: a run before this one ended while it replaced it"), {shown_}));
  return true;
}

void OutputDir::Abandon() {
  for (const Pending& p : pending_) ::unlinkat(dirfd_, p.temp.c_str(), 0);
  pending_.clear();
  if (made_) ::unlinkat(outputs_.Fd(), name_.c_str(), AT_REMOVEDIR);
  made_ = false;
}

}  // namespace lzh2d64
