#include "common/runerror.h"

#include <cerrno>
#include <cstdio>

namespace common {

void RunError(int code, int place) { throw RuntimeError{code, place}; }

int ErrnoCode(int err) {
  switch (err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS: return kErrAccessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kErrShortWrite;
    case EBADF: return kErrNotOpen;
    case EIO: return kErrDeviceFailure;
    default: return (err > 0 && err < 100) ? err : kErrDeviceFailure;
  }
}

void RunErrorErrno(int err, int place) { RunError(ErrnoCode(err), place); }

std::string RuntimeErrorLine(const RuntimeError& e) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "Runtime error %03d at 0000:%04X.", e.code & 0xFFFF, e.place & 0xFFFF);
  return buf;
}

}  // namespace common
