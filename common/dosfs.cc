#include "common/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
// `existed` tells whether an entry was found.
std::string Component(const std::string& dir, std::string_view name, bool* existed = nullptr) {
  std::string exact = Join(dir, name);
  struct stat st;
  bool found = name == "." || name == ".." || ::lstat(exact.c_str(), &st) == 0;
  std::string best;
  if (!found) {
    if (DIR* d = ::opendir(dir.c_str())) {
      while (struct dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (SameIgnoringCase(n, name) && (!found || n < best)) {
          best.assign(n);
          found = true;
        }
      }
      ::closedir(d);
    }
  }
  if (existed) *existed = found;
  return best.empty() ? exact : Join(dir, best);
}

// A name folded to lower case, hashed: what a directory's entries are
// remembered by, so that creating a file needs no scan of a large directory.
std::uint64_t Folded(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
  return h;
}

// Splits a DOS path into its drive-less directory part and its last component.
void Split(std::string_view dos, std::string_view& dir, std::string_view& leaf) {
  if (dos.size() >= 2 && dos[1] == ':' &&
      ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z')))
    dos.remove_prefix(2);
  std::size_t cut = dos.find_last_of("\\/");
  dir = cut == std::string_view::npos ? std::string_view() : dos.substr(0, cut + 1);
  leaf = cut == std::string_view::npos ? dos : dos.substr(cut + 1);
}

void CheckOpen(int fd) {
  if (fd < 0) RunError(kErrNotOpen, kAtRead);
}

}  // namespace

std::string DosFs::HostDir(std::string_view dos_dir) const {
  if (have_dir_ && dos_dir == dir_dos_) return dir_host_;
  std::string path = (!dos_dir.empty() && IsSeparator(dos_dir[0])) ? std::string("/") : cwd_;
  bool all_exist = true;
  std::size_t i = 0;
  while (i < dos_dir.size()) {
    if (IsSeparator(dos_dir[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < dos_dir.size() && !IsSeparator(dos_dir[j])) ++j;
    bool existed = false;
    path = Component(path, dos_dir.substr(i, j - i), &existed);
    all_exist = all_exist && existed;
    i = j;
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

std::string DosFs::HostPath(std::string_view dos) const {
  std::string_view dir, leaf;
  Split(dos, dir, leaf);
  std::string host = HostDir(dir);
  return leaf.empty() ? host : Component(host, leaf);
}

bool DosFs::MakeDir(std::string_view dos) const {
  std::string host = HostPath(dos);
  have_dir_ = false;
  folded_dir_.clear();
  return ::mkdir(host.c_str(), 0777) == 0;
}

int DosFs::Open(std::string_view dos, int flags, unsigned mode) const {
  std::string_view dir, leaf;
  Split(dos, dir, leaf);
  std::string host = HostDir(dir);
  if (leaf.empty() || leaf == "." || leaf == "..") return ::open(Join(host, leaf).c_str(), flags, mode);
  std::string exact = Join(host, leaf);
  if (!(flags & O_CREAT)) {
    // Most names are written as they are stored: try that first.
    int fd = ::open(exact.c_str(), flags, mode);
    if (fd >= 0 || errno != ENOENT) return fd;
    std::string other = Component(host, leaf);
    if (other == exact) {
      errno = ENOENT;
      return -1;
    }
    return ::open(other.c_str(), flags, mode);
  }
  // A file to be created replaces one whose name differs only in case. The
  // directory's names are read once; only a name that may have such a twin
  // is looked up on disk.
  if (folded_dir_ != host) {
    folded_.clear();
    if (DIR* d = ::opendir(host.c_str())) {
      while (struct dirent* e = ::readdir(d)) folded_.push_back(Folded(e->d_name));
      ::closedir(d);
    }
    std::sort(folded_.begin(), folded_.end());
    folded_dir_ = host;
  }
  std::uint64_t key = Folded(leaf);
  auto at = std::lower_bound(folded_.begin(), folded_.end(), key);
  bool twin = at != folded_.end() && *at == key;
  int fd = ::open(twin ? Component(host, leaf).c_str() : exact.c_str(), flags, mode);
  if (fd >= 0 && !twin) folded_.insert(at, key);
  return fd;
}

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
  // Non-blocking, so that a pipe named in place of a file cannot hang the
  // open; for the regular files that pass, it changes nothing.
  int fd = fs.Open(dos, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  fd_ = fd;
  size_ = st.st_size;
  id_ = {st.st_dev, st.st_ino};
  return true;
}

bool InFile::TryRead(void* buf, std::size_t n, std::size_t& got) {
  CheckOpen(fd_);
  auto* p = static_cast<unsigned char*>(buf);
  got = 0;
  while (got < n) {
    ssize_t r = ::read(fd_, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::size_t InFile::Read(void* buf, std::size_t n) {
  std::size_t got;
  if (!TryRead(buf, n, got)) RunErrorErrno(errno, kAtRead);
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
  // Non-blocking only for the open: a pipe without a reader fails at once.
  int fd = fs.Open(dos, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl & O_NONBLOCK) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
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

bool OutFile::Reserve(std::int64_t size) {
  // Under a file-size limit the writes must meet it where they happen.
  struct rlimit lim;
  if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
      lim.rlim_cur < static_cast<rlim_t>(size))
    return false;
  // The size stays as written: a run stopped before the image is written
  // leaves no file of zeros that looks whole.
  return fd_ >= 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
}

std::size_t OutFile::WriteAt(const void* buf, std::size_t n, std::int64_t offset) {
  if (fd_ < 0) RunError(kErrNotOpen, kAtWrite);
  auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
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
