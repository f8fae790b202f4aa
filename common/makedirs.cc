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
    bool last = i + 1 == parts.size();
    bool made = ::mkdirat(at, part.c_str(), 0777) == 0;
    int mkdir_err = made ? 0 : errno;
    if (made && made_hook) made_hook(walked);
    // What this call made, and the directory asked for, are opened as they
    // are: a link there is refused, not followed.
    int next = ::openat(at, part.c_str(), kOpen | (made || last ? O_NOFOLLOW : 0));
    int open_err = errno;
    // O_NOFOLLOW finds a link as no directory: say that it is a link.
    struct stat st;
    if (next < 0 && open_err == ENOTDIR && ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode) && (made || last))
      open_err = ELOOP;
    if (at != AT_FDCWD) ::close(at);
    if (next < 0) {
      // A mkdir refused for another reason than an existing name (no
      // permission, a read-only file system) says why the open found nothing.
      return !made && mkdir_err != EEXIST && open_err == ENOENT ? mkdir_err : open_err;
    }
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
