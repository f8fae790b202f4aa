#include "common/makedirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace common {

namespace {

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace

int MakeDirAt(int at, const std::string& name, bool own, bool& made, const std::function<void()>& after_mkdir) {
  made = ::mkdirat(at, name.c_str(), 0777) == 0;
  int mkdir_err = made ? 0 : errno;
  if (made && after_mkdir) after_mkdir();
  // What this call made, and a directory of the caller's own, are opened as
  // they are: a link there is refused, not followed.
  int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (made || own ? O_NOFOLLOW : 0));
  if (fd >= 0) return fd;
  int open_err = errno;
  // O_NOFOLLOW finds a link as no directory: say that it is a link.
  struct stat st;
  if (open_err == ENOTDIR && (made || own) && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    open_err = ELOOP;
  // A mkdir refused for another reason than an existing name (no
  // permission, a read-only file system) says why the open found nothing.
  errno = !made && mkdir_err != EEXIST && open_err == ENOENT ? mkdir_err : open_err;
  return -1;
}

int MakeDirs(const std::string& path, int& dir, const std::function<void(const std::string& made)>& made_hook) {
  dir = -1;
  if (path.empty()) return ENOENT;
  constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  std::vector<std::string> parts = Components(path);
  bool absolute = path[0] == '/';
  if (parts.empty()) {  // "/" alone
    dir = ::open("/", kOpen);
    return dir < 0 ? errno : 0;
  }
  int at = absolute ? ::open("/", kOpen) : AT_FDCWD;
  if (absolute && at < 0) return errno;
  std::string walked = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    walked += (walked.empty() || walked.back() == '/' ? "" : "/") + part;
    bool made;
    // The directory asked for is the caller's own; the parents that were
    // there are followed.
    int next = MakeDirAt(at, part, i + 1 == parts.size(), made, [&] {
      if (made_hook) made_hook(walked);
    });
    int err = errno;
    if (at != AT_FDCWD) ::close(at);
    if (next < 0) return err;
    at = next;
  }
  dir = at;
  return 0;
}

int MakeDirs(const std::string& path, int& dir) { return MakeDirs(path, dir, nullptr); }

int MakeDirs(const std::string& path) {
  int dir;
  int err = MakeDirs(path, dir);
  if (dir >= 0) ::close(dir);
  return err;
}

}  // namespace common
