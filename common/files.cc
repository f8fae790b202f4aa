#include "common/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "common/runerror.h"

namespace common {
namespace {

void CheckOpen(int fd) {
  if (fd < 0) RunError(kErrNotOpen, kAtRead);
}

}  // namespace

std::optional<FileId> IdOf(DosFs& fs, std::string_view dos) {
  FileId id;
  if (!fs.Identify(dos, id.dev, id.ino)) return std::nullopt;
  return id;
}

InFile::~InFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InFile::Open(DosFs& fs, std::string_view dos, Reach reach) {
  if (IsOpen()) Close();
  int fd = fs.OpenToRead(dos, reach);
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

std::int64_t InFile::Position() {
  CheckOpen(fd_);
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) RunErrorErrno(errno, kAtSeek);
  return at;
}

void InFile::SeekTo(std::int64_t offset) {
  CheckOpen(fd_);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) RunErrorErrno(errno, kAtSeek);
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

bool OutFile::Create(DosFs& fs, std::string_view dos) {
  if (IsOpen()) Close();
  int fd = fs.OpenToWrite(dos);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

bool OutFile::CreateDerived(DosFs& fs, std::string_view dos) {
  if (IsOpen()) Close();
  int fd = fs.OpenToReplace(dos);
  if (fd < 0) return false;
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

void OutFile::WriteGathered(std::span<const Piece> pieces) {
  if (fd_ < 0) RunError(kErrNotOpen, kAtWrite);
  // The kernel's own form of the pieces, as many as one call takes, on the
  // stack: a gathered write costs no allocation.
  constexpr std::size_t kAtOnce = 1024;  // IOV_MAX
  struct iovec vec[kAtOnce];
  while (!pieces.empty()) {
    int count = static_cast<int>(std::min(pieces.size(), kAtOnce));
    for (int i = 0; i < count; ++i) vec[i] = {const_cast<void*>(pieces[i].data), pieces[i].size};
    pieces = pieces.subspan(static_cast<std::size_t>(count));
    struct iovec* left = vec;
    while (count > 0) {
      ssize_t w = ::writev(fd_, left, count);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) RunErrorErrno(w == 0 ? ENOSPC : errno, kAtWrite);
      // What got through is dropped from the front; the rest goes again.
      auto done = static_cast<std::size_t>(w);
      while (count > 0 && done >= left->iov_len) {
        done -= left->iov_len;
        ++left;
        --count;
      }
      if (count > 0) {
        left->iov_base = static_cast<unsigned char*>(left->iov_base) + done;
        left->iov_len -= done;
      }
    }
  }
}

bool OutFile::Reserve(std::int64_t size) {
  // Under a file-size limit the writes must meet it where they happen.
  struct rlimit lim;
  if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < static_cast<rlim_t>(size))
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

OutFile::Copy OutFile::TryCopyFrom(InFile& from, std::uint64_t& done) {
  done = 0;
  if (fd_ < 0) RunError(kErrNotOpen, kAtWrite);
  CheckOpen(from.fd_);
  done = 0;
  for (;;) {
    ssize_t c = ::copy_file_range(from.fd_, nullptr, fd_, nullptr, std::size_t{1} << 30, 0);
    if (c < 0 && errno == EINTR) continue;
    if (c < 0) {
      bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                         errno == EBADF || errno == ETXTBSY;
      return done == 0 && unsupported ? Copy::kUnsupported : Copy::kFailed;
    }
    if (c == 0) return Copy::kDone;  // the end of the source
    done += static_cast<std::uint64_t>(c);
  }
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

void OutBuffer::PutAcross(const void* data, std::size_t n) {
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

}  // namespace common
