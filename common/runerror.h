// The run-time error stop: a failed file operation that the program does not
// test itself ends the run at once with "Runtime error NNN at XXXX:XXXX.".
#pragma once

#include <string>

namespace common {

// Error codes of the stop, as the tools' users know them.
enum RunCode : int {
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyFiles = 4,
  kErrAccessDenied = 5,
  kErrShortRead = 100,
  kErrShortWrite = 101,
  kErrNotOpen = 103,
  kErrDeviceFailure = 162,
};

// Where a stop happened; printed as the second group of the place.
enum RunPlace : int {
  kAtRead = 0x0010,
  kAtWrite = 0x0020,
  kAtSeek = 0x0030,
  kAtClose = 0x0040,
  kAtConsole = 0x0060,
};

// Thrown by the file and console layer; each program's run catches it at its
// top, prints RuntimeErrorLine() and ends with the code as exit status.
// Files are not closed or flushed on the way out: what reached them stays.
struct RuntimeError {
  int code;
  int place;
};

[[noreturn]] void RunError(int code, int place);
// The stop for a failed system call, with the error code mapped from errno.
[[noreturn]] void RunErrorErrno(int err, int place);
int ErrnoCode(int err);
std::string RuntimeErrorLine(const RuntimeError& e);

}  // namespace common
