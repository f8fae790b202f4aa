// The console the tools talk through: text at the cursor, CR LF line ends,
// one key at a time without echo, and the cursor's place.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/terminal.h"
#include "common/terminput.h"

namespace common {

class Console {
 public:
  virtual ~Console() = default;

  // Text in code page 437 at the cursor.
  virtual void Write(std::string_view cp437) = 0;
  // Carriage return and line feed.
  virtual void EndLine() = 0;
  // One key press, not echoed: its character code, or 0 followed (on the next
  // call) by the scan code for a key without a character.
  virtual int ReadKey() = 0;
  virtual CursorPos Where() = 0;
  // A move that the output cannot make (a stream has no rows to go back to)
  // is left out; a move to column 1 of the current row is a carriage return.
  virtual void GotoXY(int x, int y) = 0;
  virtual void Flush() {}

  // A text and its line end; a console may take both at once.
  virtual void WriteLine(std::string_view s = {}) {
    Write(s);
    EndLine();
  }
};

// The cursor as a stream sees it: no wrapping, no scrolling, rows counted by
// line ends. Shared by the console that writes to a file or pipe and by the
// one that captures a run's lines, so that both give the same transcript.
class StreamCursor {
 public:
  void Wrote(std::size_t cells) { col_ += cells; }
  void LineEnded() {
    col_ = 0;
    ++row_;
  }
  CursorPos Where() const { return {static_cast<int>(col_) + 1, row_}; }
  // True when the move is a carriage return within the current row.
  bool MoveIsReturn(int x, int y) {
    if (y != row_ || x != 1) return false;
    col_ = 0;
    return true;
  }

 private:
  std::size_t col_ = 0;
  int row_ = 1;
};

// A console that keeps what is written as raw bytes, for a run whose lines
// are wanted as text (the usage lines that --help repeats). It has no keys:
// every key is Esc.
class CaptureConsole : public Console {
 public:
  void Write(std::string_view s) override {
    out_.append(s);
    cursor_.Wrote(s.size());
  }
  void EndLine() override {
    out_.append("\r\n");
    cursor_.LineEnded();
  }
  int ReadKey() override { return kKeyEsc; }
  CursorPos Where() override { return cursor_.Where(); }
  void GotoXY(int x, int y) override {
    if (cursor_.MoveIsReturn(x, y)) out_.push_back('\r');
  }

  const std::string& Output() const { return out_; }

 private:
  std::string out_;
  StreamCursor cursor_;
};

// The console of a real run: standard output and the keyboard.
// On a terminal, output is shown in CP437 glyphs (UTF-8 where the locale
// says so), control bytes from data never reach the terminal raw, keys are
// read raw, and the cursor is asked of and moved by the terminal itself.
// Anywhere else output passes as bytes (CP437 turned into UTF-8 under a
// UTF-8 locale), keys are the bytes of standard input, and at its end Esc.
class HostConsole : public Console {
 public:
  HostConsole();
  ~HostConsole() override;
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  void Write(std::string_view cp437) override;
  void EndLine() override;
  void WriteLine(std::string_view cp437 = {}) override;
  int ReadKey() override;
  CursorPos Where() override;
  void GotoXY(int x, int y) override;
  void Flush() override;

 private:
  int NextInputByte(int timeout_ms);
  void Emit(std::string_view bytes);
  bool PassesAsIs(std::string_view cp437) const;
  bool AskTerminal(CursorPos& pos);
  int TerminalWidth() const;
  void ShowSide(std::string_view bytes);
  void EndSideQuestion();

  bool out_tty_ = false;
  bool in_tty_ = false;
  bool utf8_ = false;
  bool addressing_ = false;  // cursor sequences are used
  int query_fd_ = -1;        // where the terminal answers a cursor query
  bool own_query_fd_ = false;
  ExitStream out_;  // standard output
  KeyDecoder keys_;
  std::deque<int> pending_;  // keys already decoded, not yet handed out
  std::string in_buf_;
  std::size_t in_pos_ = 0;
  bool in_eof_ = false;
  StreamCursor stream_;
  std::size_t term_col_ = 0;  // cells written since the last line end or move
  std::string last_cell_;     // the last cell written, as sent
  // The terminal the keys come from when the output goes elsewhere: the
  // line a key is read at (a question) is shown there until it is left.
  std::unique_ptr<ExitStream> side_;
  int side_fd_ = -1;
  bool own_side_fd_ = false;
  std::string side_line_;  // the current line as the terminal would show it
  bool asking_ = false;    // that line is on the terminal now
  std::optional<RawKeys> raw_keys_;  // since the first key read from a terminal
};

}  // namespace common
