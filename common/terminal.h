// The process around a run: its standard descriptors, the key mode of its
// terminal, and the signals that end, stop or continue it. The only place
// that knows termios and signal handlers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace common {

// Takes the locale's character type from the environment (the only
// category every tool uses), once; true when its codeset is UTF-8.
bool LocaleIsUtf8();

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the tool opens takes the number of a standard stream. False
// when one stays closed.
bool OpenClosedStandardDescriptors();

// Ignores SIGPIPE and SIGXFSZ, so that a write past a pipe's end or past the
// file-size limit fails like any other write, and installs the handlers:
// Ctrl-C (SIGINT) ends the program at once with exit status 255, after "^C"
// and a line end on each stream that asks for it when `caret` is set;
// SIGTERM and SIGHUP end it as they would. From the moment the program first
// takes the terminal (RawKeys) SIGQUIT and every other catchable signal
// whose default action ends the process end it as they would too, Ctrl-Z
// (SIGTSTP) stops it, and a fault ends it as it would; until then those keep
// their default action, which sends nothing the streams keep. Every way out gives
// the terminal its settings back, and the way out of a handler never waits:
// what a stream cannot take at once is dropped. A signal that is ignored
// when the program starts stays ignored (SIGCONT aside, which continues the
// program whatever its action is).
void InstallSignalHandlers(bool caret);

// The signals that end the program (those InstallSignalHandlers handles,
// Ctrl-Z and the continue aside) held off in every thread from its making on,
// and taken by a thread of its own: the program learns of one (`caught`,
// with its number, runs on that thread), lets its work finish or undo what
// it began, and then ends as the signal would have ended it (EndAsCaught).
// One that the caller ignored stays ignored here too. Make it before any
// other thread, in the thread that ends the program.
class DeferredEnding {
 public:
  using Caught = void (*)(int sig, void* data);
  DeferredEnding(Caught caught, void* data);
  ~DeferredEnding();
  DeferredEnding(const DeferredEnding&) = delete;
  DeferredEnding& operator=(const DeferredEnding&) = delete;

  // The signal taken, or 0.
  int Signal() const { return signal_.load(); }
  // Ctrl-C: exit status 255; any other: the signal's default action.
  [[noreturn]] void EndAsCaught();

 private:
  static void* Wait(void* self);
  Caught caught_;
  void* data_;
  std::atomic<int> signal_{0};
  unsigned long thread_ = 0;
};

// How many times the program was continued after a stop: what it measured
// of the terminal before may have changed since (the shell wrote to it).
int Continues();

// Raw keys on the terminal `fd` for as long as it lives: no echo, no waiting
// for Enter, no translation of CR; Ctrl-C, Ctrl-\ and Ctrl-Z still raise
// their signals. A stop gives the terminal its settings back, the continue
// in the foreground takes raw keys up again.
class RawKeys {
 public:
  explicit RawKeys(int fd);
  ~RawKeys();
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

 private:
  bool active_ = false;
};

// Bytes on their way to a descriptor, kept where the way out after a signal
// still finds them. At most a few live at once (the console's output and the
// terminal it asks a question on).
class ExitStream {
 public:
  ExitStream(int fd, std::size_t capacity);
  ~ExitStream();
  ExitStream(const ExitStream&) = delete;
  ExitStream& operator=(const ExitStream&) = delete;

  int Fd() const { return fd_; }
  bool Full() const { return len_.load(std::memory_order_relaxed) == capacity_; }
  std::size_t Room() const { return capacity_ - len_.load(std::memory_order_relaxed); }
  // Keeps as much of `bytes` as there is room for; returns how much.
  std::size_t Put(std::string_view bytes) {
    std::size_t len = len_.load(std::memory_order_relaxed);
    std::size_t n = std::min(bytes.size(), capacity_ - len);
    if (n == 0) return 0;  // an empty view may have no data at all
    std::memcpy(buf_.get() + len, bytes.data(), n);
    len_.store(len + n, std::memory_order_release);
    return n;
  }
  // Writes what is kept, as long as the descriptor makes it wait. Returns 0,
  // or the errno of the failed write (ENOSPC when nothing was written); what
  // is kept is dropped either way.
  int Send();
  // Whether Ctrl-C ends the line on this stream with "^C".
  void SetBreakLine(bool on) { break_line_ = on; }

  // The way out after a signal; only the handlers call it.
  void SendAtOnce() const;
  bool BreakLine() const { return break_line_; }

 private:
  int fd_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buf_;
  std::atomic<std::size_t> len_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> break_line_{false};
};

}  // namespace common
