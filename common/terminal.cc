#include "common/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include "common/exitstatus.h"

namespace common {
namespace {

// What the handlers need, in plain storage they may read at any moment: the
// terminal in raw key mode and its settings to give back, and the streams
// with output not yet written.
volatile sig_atomic_t g_key_fd = -1;  // a RawKeys is alive on it
volatile sig_atomic_t g_raw_set = 0;  // its settings are ours right now
struct termios g_saved;               // the settings to give back
volatile sig_atomic_t g_caret = 0;

constexpr int kMaxStreams = 4;
std::atomic<ExitStream*> g_streams[kMaxStreams];

// The signals whose handlers touch the key mode; RawKeys holds them off
// while it changes it.
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
// The other signals whose default action ends the process and that may come
// from outside at any moment (the real-time ones as well); SIGPIPE and
// SIGXFSZ are ignored instead.
constexpr int kEnding[] = {SIGALRM, SIGUSR1, SIGUSR2,   SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT,   SIGTRAP, SIGSYS};
// Those that the program's own fault raises: the faulting instruction comes
// again once the handler returns.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

volatile sig_atomic_t g_continues = 0;  // continues after a stop so far
struct sigaction g_fault_action[NSIG];  // what each fault signal had before

void MakeRaw(struct termios& t) {
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void GiveTerminalBack() {
  if (g_raw_set) {
    ::tcsetattr(g_key_fd, TCSANOW, &g_saved);
    g_raw_set = 0;
  }
}

void ProcFdPath(int fd, char (&path)[32]) {
  static const char kPrefix[] = "/proc/self/fd/";
  std::memcpy(path, kPrefix, sizeof kPrefix);
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  char* p = path + sizeof kPrefix - 1;
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
}

// Writes what `fd` takes without waiting and drops the rest; safe in a
// signal handler. A file never makes a writer wait for long; a pipe or a
// terminal is opened a second time without blocking, as the shared
// descriptor's own flags must stay as they are.
void WriteAtOnce(int fd, const char* p, std::size_t n) {
  struct stat st;
  if (n == 0 || ::fstat(fd, &st) != 0) return;
  int out = fd;
  bool polled = false;
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    char path[32];
    ProcFdPath(fd, path);
    out = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (out < 0) {
      out = fd;
      polled = true;
    }
  }
  while (n > 0) {
    std::size_t chunk = n;
    if (polled) {
      // Without a second opening, only what poll promises: a pipe that
      // reports room takes a page, a terminal somewhat less.
      struct pollfd pfd = {out, POLLOUT, 0};
      if (::poll(&pfd, 1, 0) != 1 || !(pfd.revents & POLLOUT)) break;
      if (chunk > 256) chunk = 256;
    }
    ssize_t w = ::write(out, p, chunk);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  if (out != fd) ::close(out);
}

void SendStreams(bool break_line, bool echoed) {
  for (auto& slot : g_streams) {
    const ExitStream* s = slot.load();
    if (!s) continue;
    s->SendAtOnce();
    if (break_line && s->BreakLine()) {
      // Outside raw keys the terminal has echoed the ^C itself.
      if (echoed)
        WriteAtOnce(s->Fd(), "\r\n", 2);
      else
        WriteAtOnce(s->Fd(), "^C\r\n", 4);
    }
  }
}

void OnBreak(int) {
  bool was_raw = g_raw_set;
  GiveTerminalBack();
  struct termios t;
  bool echoed = !was_raw && ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) &&
                (t.c_lflag & ECHOCTL);
  SendStreams(g_caret, echoed);
  ::_exit(kExitBreak);
}

// The signal's own action, at once: its default, unblocked inside the handler.
void RaiseWithDefaultAction(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  ::sigprocmask(SIG_UNBLOCK, &s, nullptr);
  ::raise(sig);
  ::sigprocmask(SIG_BLOCK, &s, nullptr);
}

void OnTerminate(int sig) {
  GiveTerminalBack();
  SendStreams(false, false);
  RaiseWithDefaultAction(sig);
}

// A fault: the terminal as it was, then what the signal had before (its
// default, or a sanitizer's report) takes the fault when it comes again. One
// sent from outside comes no second time: it is raised.
void OnFault(int sig, siginfo_t* info, void*) {
  GiveTerminalBack();
  ::sigaction(sig, &g_fault_action[sig], nullptr);
  if (info && info->si_code > 0) return;
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  ::sigprocmask(SIG_UNBLOCK, &s, nullptr);
  ::raise(sig);
}

void OnStop(int);

// Every signal that ends the process is held off where its handler is.
void AddHeld(sigset_t& set) {
  for (int s : kHandled) sigaddset(&set, s);
  for (int s : kEnding) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
}

// The mask of every handler, made once: some fifty handlers are set at each
// start.
sigset_t g_handler_mask;

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sa.sa_mask = g_handler_mask;
  ::sigaction(sig, &sa, nullptr);
}

bool HasDefaultAction(int sig) {
  struct sigaction old;
  return ::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
}

// Ctrl-Z: the terminal as it was, then the stop itself; the continue comes
// back here.
void OnStop(int) {
  int saved_errno = errno;
  GiveTerminalBack();
  RaiseWithDefaultAction(SIGTSTP);
  Install(SIGTSTP, OnStop, SA_RESTART);
  errno = saved_errno;
}

// After a stop (ours, or one that left the settings alone while a shell may
// have changed them): raw keys again, once the run is in the foreground; a
// run continued in the background takes them when a read brings it forward.
void OnContinue(int) {
  int saved_errno = errno;
  g_continues = g_continues + 1;
  int fd = g_key_fd;
  if (fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp()) {
    struct termios t;
    if (!g_raw_set && ::tcgetattr(fd, &t) == 0) g_saved = t;
    t = g_saved;
    MakeRaw(t);
    if (::tcsetattr(fd, TCSANOW, &t) == 0) g_raw_set = 1;
  }
  errno = saved_errno;
}

// Holds the handlers off while the key mode changes.
class HoldSignals {
 public:
  HoldSignals() {
    sigset_t s;
    sigemptyset(&s);
    AddHeld(s);
    ::sigprocmask(SIG_BLOCK, &s, &old_);
  }
  ~HoldSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

bool Ignored(int sig) {
  struct sigaction old;
  return ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

}  // namespace

bool LocaleIsUtf8() {
  // Once: each of a run's outputs asks.
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    const char* cs = ::nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
  }();
  return utf8;
}

bool OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return false;
    if (null != fd) {  // only when a lower one was opened meanwhile
      int r = ::dup2(null, fd);
      ::close(null);
      if (r != fd) return false;
    }
  }
  return true;
}

void InstallSignalHandlers(bool caret) {
  g_caret = caret ? 1 : 0;
  // No handler runs inside another; the terminal may be set from the
  // background (a stop may come before the restore).
  sigemptyset(&g_handler_mask);
  AddHeld(g_handler_mask);
  sigaddset(&g_handler_mask, SIGTTOU);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // A signal the caller ignored stays ignored: nohup ignores SIGHUP, a
  // shell that starts a job without job control SIGINT and SIGQUIT, a
  // script's trap '' any of them. Each is asked once, before its handler.
  if (!Ignored(SIGINT)) Install(SIGINT, OnBreak, 0);
  if (!Ignored(SIGTERM)) Install(SIGTERM, OnTerminate, SA_RESETHAND);
  if (!Ignored(SIGHUP)) Install(SIGHUP, OnTerminate, SA_RESETHAND);
}

int Continues() { return g_continues; }

namespace {

// The rest of the handlers, set when the program first takes the terminal:
// until then the default action of every other signal leaves nothing behind
// (some fifty handlers cost a start half of its system calls).
void InstallTerminalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (!Ignored(SIGQUIT)) Install(SIGQUIT, OnTerminate, SA_RESETHAND);
  if (!Ignored(SIGTSTP)) Install(SIGTSTP, OnStop, SA_RESTART);
  // An ignored SIGCONT still continues the program; its handler only takes
  // the raw keys up again, so it is set all the same.
  Install(SIGCONT, OnContinue, SA_RESTART);
  // The rest of the signals that would end the program, as SIGQUIT does;
  // one that is ignored or already handled (by a sanitizer) stays so.
  for (int sig : kEnding)
    if (HasDefaultAction(sig)) Install(sig, OnTerminate, SA_RESETHAND);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    if (HasDefaultAction(sig)) Install(sig, OnTerminate, SA_RESETHAND);
  for (int sig : kFaults) {
    if (::sigaction(sig, nullptr, &g_fault_action[sig]) != 0 || g_fault_action[sig].sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    AddHeld(sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  AddHeld(set);
  sigdelset(&set, SIGTSTP);
  sigdelset(&set, SIGCONT);
  return set;
}

}  // namespace

DeferredEnding::DeferredEnding(Caught caught, void* data) : caught_(caught), data_(data) {
  sigset_t set = EndingSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t t;
  if (::pthread_create(&t, nullptr, Wait, this) == 0) thread_ = t;
}

DeferredEnding::~DeferredEnding() {
  // A signal taken is ended by EndAsCaught; with none the waiter is stopped
  // by a signal of its own, and what comes later goes to the handlers again.
  if (thread_ != 0) {
    int none = 0;
    if (signal_.compare_exchange_strong(none, -1)) ::pthread_kill(static_cast<pthread_t>(thread_), SIGUSR2);
    ::pthread_join(static_cast<pthread_t>(thread_), nullptr);
  }
  sigset_t set = EndingSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void* DeferredEnding::Wait(void* p) {
  auto* self = static_cast<DeferredEnding*>(p);
  sigset_t set = EndingSignals();
  int sig = 0;
  for (;;) {
    if (::sigwait(&set, &sig) != 0) return nullptr;
    // Once the destructor has begun, its own signal ends the waiter.
    if (self->signal_.load() < 0) return nullptr;
    // Held off, a signal the caller ignored is kept for sigwait all the
    // same: it is dropped here, as the kernel would have dropped it.
    if (!Ignored(sig)) break;
  }
  int none = 0;
  if (!self->signal_.compare_exchange_strong(none, sig)) return nullptr;
  self->caught_(sig, self->data_);
  return nullptr;
}

void DeferredEnding::EndAsCaught() {
  int sig = signal_.load();
  SendStreams(false, false);
  if (sig == SIGINT || sig <= 0) ::_exit(kExitBreak);
  RaiseWithDefaultAction(sig);
  ::_exit(128 + sig);
}

RawKeys::RawKeys(int fd) {
  HoldSignals hold;
  struct termios t;
  if (::tcgetattr(fd, &t) != 0) return;
  InstallTerminalHandlers();
  g_saved = t;
  MakeRaw(t);
  g_key_fd = fd;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    g_key_fd = -1;
    return;
  }
  g_raw_set = 1;
  active_ = true;
}

RawKeys::~RawKeys() {
  if (!active_) return;
  HoldSignals hold;
  GiveTerminalBack();
  g_key_fd = -1;
}

ExitStream::ExitStream(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity), buf_(new char[capacity]) {
  for (auto& slot : g_streams) {
    ExitStream* empty = nullptr;
    if (slot.compare_exchange_strong(empty, this)) break;
  }
}

ExitStream::~ExitStream() {
  for (auto& slot : g_streams) {
    ExitStream* self = this;
    slot.compare_exchange_strong(self, nullptr);
  }
}

// The handlers run on this same thread: release and acquire keep the order
// in which the bytes and the counts are seen, without a fence.
int ExitStream::Send() {
  int err = 0;
  std::size_t len = len_.load(std::memory_order_relaxed);
  std::size_t done = done_.load(std::memory_order_relaxed);
  while (done < len) {
    ssize_t w = ::write(fd_, buf_.get() + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(w);
    done_.store(done, std::memory_order_release);
  }
  // Emptied from the end first: a handler in between sees nothing to send.
  len_.store(0, std::memory_order_release);
  done_.store(0, std::memory_order_release);
  return err;
}

void ExitStream::SendAtOnce() const {
  std::size_t len = len_.load(std::memory_order_acquire), done = done_.load(std::memory_order_acquire);
  if (len > done) WriteAtOnce(fd_, buf_.get() + done, len - done);
}

}  // namespace common
