#include "common/hostconsole.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>

#include "common/cp437.h"
#include "common/runerror.h"
#include "common/terminal.h"

namespace common {
namespace {

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Reads one byte from fd, waiting at most timeout_ms (forever when negative).
// Returns -1 at the end of input, on an error, or when the time is up.
int ReadByte(int fd, int timeout_ms) {
  for (;;) {
    if (timeout_ms >= 0) {
      struct pollfd p = {fd, POLLIN, 0};
      int r = ::poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return -1;
    }
    unsigned char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? c : -1;
  }
}

constexpr std::size_t kOutCapacity = 1 << 16;
constexpr std::size_t kSideCapacity = 1 << 10;

// How long the rest of a key's sequence may take to arrive; an Esc is alone
// when nothing follows it that long.
constexpr int kSequenceGapMs = 40;
constexpr int kCursorReplyMs = 1000;

}  // namespace

HostConsole::HostConsole() : out_(STDOUT_FILENO, kOutCapacity), continues_(Continues()) {
  out_.SetBreakLine(true);
  utf8_ = LocaleIsUtf8();
  out_tty_ = ::isatty(STDOUT_FILENO);
  in_tty_ = ::isatty(STDIN_FILENO);
  if (out_tty_) {
    if (in_tty_) {
      query_fd_ = STDIN_FILENO;
    } else {
      query_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      own_query_fd_ = query_fd_ >= 0;
    }
    addressing_ = query_fd_ >= 0;
  } else if (in_tty_) {
    // Keys from a terminal that does not see the output: the questions are
    // shown there too, on standard error when that is the terminal.
    struct stat in, err;
    int& fd = side_fd_;
    if (::isatty(STDERR_FILENO) && ::fstat(STDIN_FILENO, &in) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
        in.st_rdev == err.st_rdev) {
      fd = STDERR_FILENO;
    } else {
      fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
      own_side_fd_ = fd >= 0;
    }
    if (fd >= 0) side_ = std::make_unique<ExitStream>(fd, kSideCapacity);
  }
}

HostConsole::~HostConsole() {
  try {
    Flush();
  } catch (...) {
  }
  if (own_query_fd_) ::close(query_fd_);
  side_.reset();
  if (own_side_fd_) ::close(side_fd_);
}

void HostConsole::Emit(std::string_view bytes) {
  while (!bytes.empty()) {
    if (out_.Full()) Flush();
    bytes.remove_prefix(out_.Put(bytes));
  }
}

void HostConsole::Flush() {
  if (int err = out_.Send()) RunErrorErrno(err, kAtConsole);
}

// Whether the bytes go out as they are: output to a file or a pipe, with no
// terminal beside it, and nothing that UTF-8 would turn into other bytes.
bool HostConsole::PassesAsIs(std::string_view cp437) const {
  if (out_tty_ || side_) return false;
  if (!utf8_) return true;
  // ASCII, tested eight bytes at a time.
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= cp437.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, cp437.data() + i, 8);
    high |= v;
  }
  for (; i < cp437.size(); ++i) high |= static_cast<unsigned char>(cp437[i]);
  return (high & 0x8080808080808080u) == 0;
}

namespace {
int TerminalHeight() {
  struct winsize ws;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 24;
}
}  // namespace

// A place measured before a stop is no place to write at after it: the
// terminal is asked again, in the foreground, before the next write or move.
void HostConsole::CheckContinued() {
  if (!addressing_ || Continues() == continues_ || ::tcgetpgrp(query_fd_) != ::getpgrp()) return;
  continues_ = Continues();
  CursorPos pos;
  if (!AskTerminal(pos)) {
    addressing_ = false;
    return;
  }
  floor_ = row_ = pos.y;
}

// The cursor went down by `rows`; on the last row the screen scrolls
// instead, and the shell's rows with it.
void HostConsole::AdvanceRows(std::size_t rows) {
  if (floor_ == 0 || rows == 0) return;
  int height = TerminalHeight();
  for (; rows > 0 && floor_ > 0; --rows) {
    if (row_ < height)
      ++row_;
    else
      --floor_;
  }
}

namespace {

// The cell at `i` of a text: a byte of code page 437, or a cell of a host path.
PathCell CellAt(std::string_view text, std::size_t i, bool path, bool terminal, bool utf8) {
  if (path) return HostPathCell(text.substr(i), terminal, utf8);
  return {Cp437Cell(text[i], terminal, utf8), 1, 0};
}

// The columns a cell takes on a terminal: one for a byte's glyph; for a
// character of a path what the locale says (a combining accent none, a wide
// letter two), one where it says nothing.
std::size_t Columns(const PathCell& cell) {
  if (cell.ch == 0) return 1;
  int w = ::wcwidth(static_cast<wchar_t>(cell.ch));
  return w < 0 ? 1 : static_cast<std::size_t>(w);
}

}  // namespace

void HostConsole::Write(std::string_view cp437) { Show(cp437, false); }

void HostConsole::WritePath(std::string_view path) { Show(path, true); }

void HostConsole::Show(std::string_view text, bool path) {
  CheckContinued();
  // Bytes that are shown as they are go out in whole runs, so a long text
  // costs one copy and not one call per character.
  if (PassesAsIs(text)) {
    Emit(text);
    stream_.Wrote(text.size());
    term_col_ += text.size();
    return;
  }
  std::size_t run = 0;      // such bytes just before `i`, not yet emitted
  std::size_t columns = 0;  // what the text takes on a terminal
  std::string_view last;
  for (std::size_t i = 0; i < text.size();) {
    PathCell cell = CellAt(text, i, path, out_tty_, utf8_);
    if (cell.out.data() == text.data() + i && !side_) {
      run += cell.size;
    } else {
      if (run > 0) Emit(text.substr(i - run, run));
      run = 0;
      Emit(cell.out);
    }
    if (side_) {
      std::string_view shown = CellAt(text, i, path, true, utf8_).out;
      if (asking_)
        ShowSide(shown);
      else
        side_line_.append(shown);
    }
    columns += Columns(cell);
    last = cell.out;
    i += cell.size;
  }
  if (run > 0) Emit(text.substr(text.size() - run));
  // Only a terminal move needs the last cell.
  if (addressing_ && !text.empty()) last_cell_.assign(last);
  if (floor_ > 0) {
    // The rows that the line's wrapping adds.
    std::size_t width = static_cast<std::size_t>(TerminalWidth());
    auto wraps = [&](std::size_t col) { return col > 0 ? (col - 1) / width : 0; };
    AdvanceRows(wraps(term_col_ + columns) - wraps(term_col_));
  }
  stream_.Wrote(columns);
  term_col_ += columns;
}

void HostConsole::WriteLine(std::string_view cp437) {
  if (!PassesAsIs(cp437)) {
    Write(cp437);
    EndLine();
    return;
  }
  // The transcript's common line, in one go.
  if (out_.Room() >= cp437.size() + 2) {
    out_.Put(cp437);
    out_.Put("\r\n");
  } else {
    Emit(cp437);
    Emit("\r\n");
  }
  stream_.Wrote(cp437.size());
  stream_.LineEnded();
  term_col_ = 0;
}

void HostConsole::EndLine() {
  CheckContinued();
  AdvanceRows(1);
  Emit("\r\n");
  stream_.LineEnded();
  term_col_ = 0;
  if (out_tty_) Flush();
  if (side_) {
    if (asking_) ShowSide("\r\n");
    EndSideQuestion();
  }
}

namespace {
// The text as a note shows it.
void AppendShown(std::string& line, std::string_view text, bool path, bool terminal, bool utf8) {
  for (std::size_t i = 0; i < text.size();) {
    PathCell cell = CellAt(text, i, path, terminal, utf8);
    line.append(cell.out);
    i += cell.size;
  }
}
}  // namespace

// A note is a whole line and comes at a line's start, so that on a terminal
// shared with standard output it takes a row of its own; a failed write of
// it costs the run nothing.
void HostConsole::WriteNote(std::string_view cp437) {
  Flush();
  std::string line;
  AppendShown(line, cp437, false, ::isatty(STDERR_FILENO), utf8_);
  line.append("\r\n");
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

void HostConsole::WritePathNote(std::string_view before, std::string_view path, std::string_view after) {
  Flush();
  bool tty = ::isatty(STDERR_FILENO);
  std::string line;
  AppendShown(line, before, false, tty, utf8_);
  line.push_back('"');
  AppendShown(line, path, true, tty, utf8_);
  line.push_back('"');
  AppendShown(line, after, false, tty, utf8_);
  line.append("\r\n");
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

void HostConsole::ShowSide(std::string_view bytes) {
  while (side_ && !bytes.empty()) {
    bytes.remove_prefix(side_->Put(bytes));
    if (side_->Send() != 0) side_.reset();  // the transcript goes on without it
  }
}

void HostConsole::EndSideQuestion() {
  asking_ = false;
  side_line_.clear();
  if (side_) side_->SetBreakLine(false);
}

int HostConsole::NextInputByte(int timeout_ms) {
  if (in_pos_ < in_buf_.size()) return static_cast<unsigned char>(in_buf_[in_pos_++]);
  in_buf_.clear();
  in_pos_ = 0;
  if (in_eof_) return -1;
  if (in_tty_) {
    int b = ReadByte(STDIN_FILENO, timeout_ms);
    if (b < 0 && timeout_ms < 0) in_eof_ = true;
    return b;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      in_eof_ = true;
      return -1;
    }
    in_buf_.assign(buf, static_cast<std::size_t>(n));
    in_pos_ = 1;
    return static_cast<unsigned char>(in_buf_[0]);
  }
}

int HostConsole::ReadKey() {
  // Keys go raw before the question is out, and stay raw to the end of the
  // run: a key typed the moment a question shows, or between two keys of an
  // answer, is never echoed.
  if (in_tty_ && !raw_keys_) raw_keys_.emplace(STDIN_FILENO);
  Flush();
  if (side_ && !asking_) {
    // The question is the line it stands on; the terminal shows it as well.
    asking_ = true;
    side_->SetBreakLine(true);
    ShowSide(side_line_);
  }
  if (pending_.empty()) {
    if (!in_tty_) {
      int b = NextInputByte(-1);
      return b < 0 ? kKeyEsc : b;
    }
    while (pending_.empty()) {
      // The rest of a sequence comes at once; an Esc alone stays alone.
      int b = NextInputByte(keys_.Waiting() ? kSequenceGapMs : -1);
      if (b >= 0)
        keys_.Take(static_cast<unsigned char>(b), pending_);
      else if (keys_.Waiting())
        keys_.TimeUp(pending_);
      else
        return kKeyEsc;
    }
  }
  int k = pending_.front();
  pending_.pop_front();
  return k;
}

int HostConsole::TerminalWidth() const {
  struct winsize ws;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// Asks the terminal where the cursor is; keys typed meanwhile are kept for
// ReadKey.
bool HostConsole::AskTerminal(CursorPos& pos) {
  // Keys already raw stay as they are: they come from this same terminal.
  std::optional<RawKeys> raw;
  if (!raw_keys_) raw.emplace(query_fd_);
  Flush();
  WriteAll(STDOUT_FILENO, "\x1b[6n", 4);
  CursorReply reply;
  bool answered = false;
  for (int b; !answered && (b = ReadByte(query_fd_, kCursorReplyMs)) >= 0;)
    answered = reply.Take(static_cast<unsigned char>(b));
  if (query_fd_ == STDIN_FILENO) in_buf_.insert(in_pos_, reply.Typed());
  pos = reply.Pos();
  return answered && reply.Valid();
}

CursorPos HostConsole::Where() {
  CheckContinued();
  if (!addressing_) return stream_.Where();
  CursorPos pos;
  if (!AskTerminal(pos)) {
    addressing_ = false;  // a terminal that does not answer is treated as a stream
    return stream_.Where();
  }
  if (floor_ > 0) row_ = pos.y;
  // Right after the last column of a row is filled, the terminal keeps the
  // cursor on that column until the next character; that place is one
  // column further, and GotoXY can come back to it.
  int width = TerminalWidth();
  if (pos.x == width && term_col_ > 0 && term_col_ % static_cast<std::size_t>(width) == 0) pos.x = width + 1;
  return pos;
}

void HostConsole::GotoXY(int x, int y) {
  CheckContinued();
  if (!addressing_) {
    if (stream_.MoveIsReturn(x, y)) {
      Emit("\r");
      term_col_ = 0;
      if (asking_) ShowSide("\r");
      side_line_.clear();
    } else if (side_) {
      EndSideQuestion();  // the question's line is left: it is over
    }
    return;
  }
  int width = TerminalWidth();
  bool past_last = x > width;
  if (past_last) x = width;
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  if (y < floor_) y = floor_;  // not over what the shell wrote
  if (floor_ > 0) row_ = y;
  std::string seq = "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
  Emit(seq);
  term_col_ = static_cast<std::size_t>(x - 1);
  if (past_last && !last_cell_.empty()) {
    Emit(last_cell_);  // the same cell again leaves the cursor past it
    term_col_ = static_cast<std::size_t>(width);
  }
}

namespace {
// A terminal that says it is dumb gets no escape sequences either.
bool StylingTerminal(int fd) {
  const char* term = std::getenv("TERM");
  return ::isatty(fd) == 1 && !(term && std::strcmp(term, "dumb") == 0);
}
int FdOf(Stream s) { return s == Stream::kErr ? STDERR_FILENO : STDOUT_FILENO; }
}  // namespace

HostTextOut::HostTextOut(Stream stream) : TextOut(LocaleIsUtf8(), StylingTerminal(FdOf(stream))), fd_(FdOf(stream)) {}

HostTextOut::~HostTextOut() {
  try {
    Flush();
  } catch (...) {
  }
}

void HostTextOut::Flush() {
  std::size_t done = 0;
  while (done < text_.size()) {
    ssize_t w = ::write(fd_, text_.data() + done, text_.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      int err = w < 0 ? errno : ENOSPC;
      text_.clear();
      failure_ = err;
      RunErrorErrno(err, kAtConsole);
    }
    done += static_cast<std::size_t>(w);
  }
  text_.clear();
}

}  // namespace common
