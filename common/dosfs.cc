#include "common/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/runerror.h"

namespace c64 {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string r = dir;
  if (r.empty() || r.back() != '/') r.push_back('/');
  r.append(name);
  return r;
}

// The entry of `dir` that `name` means: as written if it exists, else the
// first match without regard to case in byte order, else as written.
std::string Component(const std::string& dir, std::string_view name) {
  std::string exact = Join(dir, name);
  struct stat st;
  if (name == "." || name == ".." || ::lstat(exact.c_str(), &st) == 0) return exact;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return exact;
  std::string best;
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (SameIgnoringCase(n, name) && (!found || n < best)) {
      best.assign(n);
      found = true;
    }
  }
  ::closedir(d);
  return found ? Join(dir, best) : exact;
}

void CheckOpen(int fd) {
  if (fd < 0) RunError(kErrNotOpen, kAtRead);
}

}  // namespace

std::string DosFs::HostPath(std::string_view dos) const {
  if (dos.size() >= 2 && dos[1] == ':' &&
      ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z')))
    dos.remove_prefix(2);
  std::string path = (!dos.empty() && IsSeparator(dos[0])) ? std::string("/") : cwd_;
  std::size_t i = 0;
  while (i < dos.size()) {
    if (IsSeparator(dos[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < dos.size() && !IsSeparator(dos[j])) ++j;
    path = Component(path, dos.substr(i, j - i));
    i = j;
  }
  return path;
}

bool DosFs::MakeDir(std::string_view dos) const { return ::mkdir(HostPath(dos).c_str(), 0777) == 0; }

std::optional<FileId> IdOf(const DosFs& fs, std::string_view dos) {
  struct stat st;
  if (::stat(fs.HostPath(dos).c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

InFile::~InFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InFile::Open(const DosFs& fs, std::string_view dos) {
  if (fd_ >= 0) Close();
  // Non-blocking, so that a pipe named in place of a file cannot hang the open.
  int fd = ::open(fs.HostPath(dos).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  size_ = st.st_size;
  id_ = {st.st_dev, st.st_ino};
  return true;
}

std::size_t InFile::Read(void* buf, std::size_t n) {
  CheckOpen(fd_);
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd_, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) RunErrorErrno(errno, kAtRead);
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void InFile::Close() {
  CheckOpen(fd_);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) RunErrorErrno(errno, kAtClose);
}

OutFile::~OutFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutFile::Create(const DosFs& fs, std::string_view dos) {
  if (fd_ >= 0) Close();
  int fd = ::open(fs.HostPath(dos).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  return true;
}

bool OutFile::TryWrite(const void* buf, std::size_t n) {
  if (fd_ < 0) RunError(kErrNotOpen, kAtWrite);
  auto* p = static_cast<const unsigned char*>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void OutFile::Write(const void* buf, std::size_t n) {
  if (!TryWrite(buf, n)) RunErrorErrno(errno, kAtWrite);
}

void OutFile::SeekTo(std::int64_t offset) {
  if (fd_ < 0) RunError(kErrNotOpen, kAtSeek);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) RunErrorErrno(errno, kAtSeek);
}

void OutFile::Close() {
  if (fd_ < 0) RunError(kErrNotOpen, kAtClose);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) RunErrorErrno(errno, kAtClose);
}

void OutBuffer::Put(const void* data, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    if (len_ == kSize) Flush();
    std::size_t k = n < kSize - len_ ? n : kSize - len_;
    std::memcpy(buf_ + len_, p, k);
    len_ += k;
    p += k;
    n -= k;
  }
}

void OutBuffer::Flush() {
  std::size_t n = len_;
  len_ = 0;
  if (n > 0) file_.Write(buf_, n);
}

}  // namespace c64
