// The console the tools talk through: text at the cursor, CR LF line ends,
// one key at a time without echo, and the cursor's place. The console of a
// real run is in common/hostconsole.h; this header knows no host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

  // A line beside the run's own (standard error in a real run), so that the
  // lines a run prints stay what a script reads; a console without such a
  // side shows it among the others.
  virtual void WriteNote(std::string_view cp437) { WriteLine(cp437); }

  // A host path at the cursor: its bytes are the file system's own, not code
  // page 437, and a console that shows text to a user shows a UTF-8 name as
  // that name (common/cp437.h, HostPathCell). One that keeps bytes keeps
  // them as they are.
  virtual void WritePath(std::string_view path) { Write(path); }

  // A line and a note that name a host path: `before`, the path in double
  // quotes, `after`; the rest is code page 437.
  void WritePathLine(std::string_view before, std::string_view path, std::string_view after) {
    Write(before);
    Write("\"");
    WritePath(path);
    Write("\"");
    Write(after);
    EndLine();
  }
  virtual void WritePathNote(std::string_view before, std::string_view path, std::string_view after) {
    std::string line;
    line.reserve(before.size() + path.size() + after.size() + 2);
    line.append(before).append(1, '"').append(path).append(1, '"').append(after);
    WriteNote(line);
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
// are wanted as text (the transcript of a run in-process), and its notes
// apart, as standard error keeps them. It has no keys: every key is Esc.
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

  void WriteNote(std::string_view cp437) override { notes_.append(cp437).append("\r\n"); }

  const std::string& Output() const { return out_; }
  const std::string& Notes() const { return notes_; }

 private:
  std::string out_;
  std::string notes_;
  StreamCursor cursor_;
};

}  // namespace common
