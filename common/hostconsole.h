// The outputs of a real run on Linux: the console of the DOS-born tools on
// standard output, and the text outputs of the tools that talk as Linux
// tools do, one on standard output and one on standard error.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/terminal.h"
#include "common/terminput.h"
#include "common/textout.h"

namespace common {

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
  // On standard error, after what standard output holds so far.
  void WriteNote(std::string_view cp437) override;
  // Under a UTF-8 locale the path's own UTF-8 is shown as it is, in the
  // terminal's columns; other bytes, and every byte outside UTF-8, as Write
  // shows them. On a terminal and elsewhere alike.
  void WritePath(std::string_view path) override;
  void WritePathNote(std::string_view before, std::string_view path, std::string_view after) override;
  int ReadKey() override;
  CursorPos Where() override;
  void GotoXY(int x, int y) override;
  void Flush() override;

 private:
  int NextInputByte(int timeout_ms);
  void Emit(std::string_view bytes);
  void Show(std::string_view text, bool path);
  bool PassesAsIs(std::string_view cp437) const;
  bool AskTerminal(CursorPos& pos);
  int TerminalWidth() const;
  void CheckContinued();
  void AdvanceRows(std::size_t rows);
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
  std::size_t term_col_ = 0;  // columns written since the last line end or move
  std::string last_cell_;     // the last cell written, as sent
  // The terminal the keys come from when the output goes elsewhere: the
  // line a key is read at (a question) is shown there until it is left.
  std::unique_ptr<ExitStream> side_;
  int side_fd_ = -1;
  bool own_side_fd_ = false;
  std::string side_line_;            // the current line as the terminal would show it
  bool asking_ = false;              // that line is on the terminal now
  std::optional<RawKeys> raw_keys_;  // since the first key read from a terminal
  // After a stop the shell has written below the output: the rows from
  // `floor_` up are the program's again, those above are the shell's (0:
  // none). `row_` follows the cursor while there is a floor, which the
  // output's scrolling moves up.
  int continues_ = 0;
  int floor_ = 0;
  int row_ = 0;
};

enum class Stream { kOut, kErr };

// Standard output or standard error, as the locale and the terminal (that
// stream's own) say. A failed write stops the run with a run-time error.
class HostTextOut : public TextOut {
 public:
  explicit HostTextOut(Stream stream = Stream::kOut);
  ~HostTextOut() override;
  void Flush() override;
  // The errno of the write that failed, or 0.
  int Failure() const { return failure_; }

 private:
  int fd_;
  int failure_ = 0;
};

}  // namespace common
