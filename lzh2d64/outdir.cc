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
  if (dirfd_ >= 0) return true;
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
  int fd = ::openat(dirfd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = Fill(Tr("{0} cannot be created in {1}: {2}"), {name, shown_, ErrorText(errno)});
    return false;
  }
  pending_.push_back({temp, std::string(name)});
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      int err = w == 0 ? ENOSPC : errno;
      ::close(fd);
      why = Fill(Tr("{0} cannot be written in {1}: {2}"), {name, shown_, ErrorText(err)});
      return false;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    why = Fill(Tr("{0} cannot be written in {1}: {2}"), {name, shown_, ErrorText(errno)});
    return false;
  }
  return true;
}

bool OutputDir::Commit(int images, std::string& why) {
  if (dirfd_ < 0 && !Open(why)) return false;
  // A directory this run made holds nothing but what it put there.
  std::map<std::string, std::string> entries;
  if (!made_) entries = FoldedEntries(dirfd_);
  std::vector<std::string> finals;
  for (const Pending& p : pending_) {
    auto it = entries.find(common::Folded(p.name));
    std::string final = it != entries.end() ? it->second : p.name;
    struct stat st;
    if (it != entries.end() && ::fstatat(dirfd_, final.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == source_.dev && st.st_ino == source_.ino) {
      why = Fill(Tr("{0} in {1} is the archive itself"), {final, shown_});
      return false;
    }
    finals.push_back(final);
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (::renameat(dirfd_, pending_[i].temp.c_str(), dirfd_, finals[i].c_str()) != 0) {
      why = Fill(Tr("{0} cannot be written in {1}: {2}"), {finals[i], shown_, ErrorText(errno)});
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
      return false;
    }
  }
  pending_.clear();
  made_ = false;
  // The older set's images beyond the new one's; a link of such a name is
  // removed itself, never what it leads to.
  for (const auto& [folded, name] : entries) {
    if (kestro::ImageNumber(disk_name_, name) <= images) continue;
    struct stat st;
    if (::fstatat(dirfd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      ::unlinkat(dirfd_, name.c_str(), 0);
  }
  return true;
}

void OutputDir::Abandon() {
  for (const Pending& p : pending_) ::unlinkat(dirfd_, p.temp.c_str(), 0);
  pending_.clear();
  if (made_) ::unlinkat(outputs_.Fd(), name_.c_str(), AT_REMOVEDIR);
  made_ = false;
}

}  // namespace lzh2d64
