#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "common/terminal.h"
#include "common/terminput.h"

namespace {

using common::CursorReply;
using common::KeyDecoder;

TEST(KeyDecoder, TurnsTerminalBytesIntoPcKeys) {
  // The bytes come in chunks; after each chunk the time for the rest of a
  // sequence is up.
  struct Row {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<int> keys;
  } rows[] = {
      {"a character is itself", {"a1 "}, {'a', '1', ' '}},
      {"DEL is the PC's Backspace", {"\x7f"}, {8}},
      {"an Esc with nothing after it is the Esc key", {"\x1b", "x"}, {27, 'x'}},
      {"arrows in both forms", {"\x1b[A\x1bOB\x1b[C\x1bOD"}, {0, 72, 0, 80, 0, 77, 0, 75}},
      {"Home, End, PgUp, PgDn, Ins, Del",
       {"\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[H\x1bOF"},
       {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83, 0, 71, 0, 79}},
      {"F1 as SS3 and as the Linux console sends it, F5 and F10",
       {"\x1bOP\x1b[[A\x1b[15~\x1b[21~"},
       {0, 59, 0, 59, 0, 63, 0, 68}},
      {"a key the PC keyboard does not have gives nothing", {"\x1b[24~\x1b[1;5Ax"}, {'x'}},
      {"Esc and another byte: both as they came", {"\x1bx\x1b\x7f"}, {27, 'x', 27, 127}},
      {"a second Esc starts no sequence", {"\x1b\x1b[A"}, {27, 27, '[', 'A'}},
      {"a sequence cut short by the time is no key", {"\x1b[1", "x"}, {'x'}},
      {"a sequence ends at 16 bytes", {"\x1b[" + std::string(15, '1') + "x"}, {'x'}},
  };
  for (const Row& r : rows) {
    KeyDecoder d;
    std::deque<int> keys;
    for (const std::string& chunk : r.chunks) {
      for (char c : chunk) d.Take(static_cast<unsigned char>(c), keys);
      d.TimeUp(keys);
    }
    EXPECT_FALSE(d.Waiting()) << r.what;
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), r.keys) << r.what;
  }
}

TEST(CursorReply, PicksTheAnswerOutOfTypedKeys) {
  struct Row {
    const char* what;
    std::string bytes;
    bool answered, valid;
    int x, y;
    std::string typed;
  } rows[] = {
      {"the answer alone", "\x1b[12;34R", true, true, 34, 12, ""},
      {"keys before it, an Esc-led key among them", "ab\x1bx\x1b[5;7R", true, true, 7, 5, "ab\x1bx"},
      {"row 0 is no place", "\x1b[0;5R", true, false, 5, 0, ""},
      {"a broken answer is dropped, the next counts", "\x1b[5x\x1b[2;3R", true, true, 3, 2, ""},
      {"no answer: all of it was typed", "hello", false, false, 0, 0, "hello"},
      {"a number of 30 digits stays bounded", "\x1b[" + std::string(30, '9') + ";1R", true, true, 1, 99999, ""},
  };
  for (const Row& r : rows) {
    CursorReply c;
    bool answered = false;
    for (char b : r.bytes)
      if (!answered) answered = c.Take(static_cast<unsigned char>(b));
    EXPECT_EQ(answered, r.answered) << r.what;
    EXPECT_EQ(c.Valid(), r.valid) << r.what;
    EXPECT_EQ(c.Pos().x, r.x) << r.what;
    EXPECT_EQ(c.Pos().y, r.y) << r.what;
    EXPECT_EQ(c.Typed(), r.typed) << r.what;
  }
}

TEST(Cp437Cell, DataNeverDrivesATerminal) {
  struct Row {
    char byte;
    bool terminal, utf8;
    std::string cell;
  } rows[] = {
      {'A', true, true, "A"},
      {'A', false, false, "A"},
      {'\x84', true, true, "\xC3\xA4"},
      {'\x84', false, true, "\xC3\xA4"},  // ä
      {'\x84', true, false, "?"},
      {'\x84', false, false, "\x84"},
      {'\x1b', true, true, "\xE2\x86\x90"},
      {'\x1b', true, false, "?"},  // Esc shows as an arrow
      {'\x1b', false, true, "\x1b"},
      {'\x1b', false, false, "\x1b"},
      {'\x7f', true, false, "?"},
      {'\xE1', true, false, "\xE1"},  // ß has a glyph in the 8-bit set
  };
  for (const Row& r : rows)
    EXPECT_EQ(common::Cp437Cell(r.byte, r.terminal, r.utf8), r.cell)
        << int(static_cast<unsigned char>(r.byte)) << " terminal " << r.terminal << " utf8 " << r.utf8;
}

// A host path as the console shows it, cell by cell.
std::string ShownPath(std::string_view path, bool terminal, bool utf8) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    common::PathCell cell = common::HostPathCell(path.substr(i), terminal, utf8);
    out.append(cell.out);
    i += cell.size;
  }
  return out;
}

TEST(HostPathCell, AUtf8NameIsShownAsItIsOnlyUnderUtf8) {
  // A path under a UTF-8 locale on a terminal and elsewhere, then under the
  // C locale on a terminal and elsewhere. Outside UTF-8, and for every byte
  // that is not part of a well-formed character from U+00A0 up, the cell is
  // the byte's as CP437 text (Cp437Cell).
  struct Row {
    const char* what;
    std::string path;
    std::string utf8_terminal, utf8_stream, c_terminal, c_stream;
  } rows[] = {
      {"ASCII", "DISK\\A.PRG", "DISK\\A.PRG", "DISK\\A.PRG", "DISK\\A.PRG", "DISK\\A.PRG"},
      {"2 bytes", "M\xC3\xBCller", "M\xC3\xBCller", "M\xC3\xBCller", "M\xC3\xBCller", "M\xC3\xBCller"},
      {"3 bytes", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2?\xAC", "\xE2\x82\xAC"},
      {"4 bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0???", "\xF0\x9F\x98\x80"},
      {"the first character above the C1 controls", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
      // U+009B, CSI: its bytes as CP437 (\u252C \u00A2), never the control.
      {"a C1 control, well-formed", "\xC2\x9B", "\xE2\x94\xAC\xC2\xA2", "\xE2\x94\xAC\xC2\xA2", "\xC2?", "\xC2\x9B"},
      {"a lone continuation byte", "a\x80z", "a\xC3\x87z", "a\xC3\x87z", "a?z", "a\x80z"},
      // ü cut after its first byte: \u251C, then the next character whole.
      {"a cut character", "\xC3\xC3\xBC", "\xE2\x94\x9C\xC3\xBC", "\xE2\x94\x9C\xC3\xBC", "\xC3\xC3\xBC",
       "\xC3\xC3\xBC"},
      {"a cut character at the end", "x\xE2\x82", "x\xCE\x93\xC3\xA9", "x\xCE\x93\xC3\xA9", "x\xE2?", "x\xE2\x82"},
      // "/" in two bytes and in three: \u2514 \u00BB, \u03B1 \u00C7 \u00BB.
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF", "\xE2\x94\x94\xC2\xBB\xCE\xB1\xC3\x87\xC2\xBB",
       "\xE2\x94\x94\xC2\xBB\xCE\xB1\xC3\x87\xC2\xBB", "\xC0\xAF\xE0?\xAF", "\xC0\xAF\xE0\x80\xAF"},
      // U+D800 (\u03C6 \u00E1 \u00C7) and U+110000 (\u2320 \u00C9 \u00C7 \u00C7).
      {"a surrogate", "\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87", "\xCF\x86\xC3\xA1\xC3\x87", "\xED\xA0?",
       "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xE2\x8C\xA0\xC3\x89\xC3\x87\xC3\x87",
       "\xE2\x8C\xA0\xC3\x89\xC3\x87\xC3\x87", "\xF4???", "\xF4\x90\x80\x80"},
      {"a byte that never starts UTF-8", "\xFF", "\xC2\xA0", "\xC2\xA0", "\xFF", "\xFF"},
      // Esc, CR and DEL: a glyph or "?" on a terminal, the byte elsewhere.
      {"control bytes", "\x1b[2J\r\x7f", "\xE2\x86\x90[2J\xE2\x99\xAA\xE2\x8C\x82", "\x1b[2J\r\x7f", "?[2J??",
       "\x1b[2J\r\x7f"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ShownPath(r.path, true, true), r.utf8_terminal) << r.what;
    EXPECT_EQ(ShownPath(r.path, false, true), r.utf8_stream) << r.what;
    EXPECT_EQ(ShownPath(r.path, true, false), r.c_terminal) << r.what;
    EXPECT_EQ(ShownPath(r.path, false, false), r.c_stream) << r.what;
  }
  // A character sent as it is takes one cell, a view of the path itself.
  std::string_view path = "\xE2\x82\xAC!";
  common::PathCell euro = common::HostPathCell(path, true, true);
  EXPECT_EQ(euro.out.data(), path.data());
  EXPECT_EQ(euro.size, 3u);
  EXPECT_EQ(euro.ch, U'\u20AC');
}

// The way out after a signal, in a child process of its own: what it wrote
// into a pipe, and how it ended.
struct Ending {
  std::string out;
  int status = -1;
  bool ended = false;
};

template <typename F>
Ending RunChild(F&& body, bool read_pipe = true) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    int null = ::open("/dev/null", O_RDONLY);  // standard input no terminal that echoes
    ::dup2(null, STDIN_FILENO);
    body(p[1]);
    ::_exit(99);
  }
  ::close(p[1]);
  Ending e;
  for (int i = 0; i < 500 && !e.ended; ++i) {
    e.ended = ::waitpid(pid, &e.status, WNOHANG) == pid;
    if (!e.ended) ::usleep(10000);
  }
  if (!e.ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &e.status, 0);
  }
  char buf[256];
  ssize_t n;
  while (read_pipe && (n = ::read(p[0], buf, sizeof buf)) > 0) e.out.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  return e;
}

TEST(ExitPath, CtrlCSendsWhatEveryStreamKeepsThenEndsWith255) {
  // Any console backend's streams are found, each with its own break line.
  Ending e = RunChild([](int fd) {
    common::InstallSignalHandlers(true);
    common::ExitStream console(fd, 64), other(fd, 64);
    console.SetBreakLine(true);
    console.Put("kept ");
    other.Put("other ");
    ::raise(SIGINT);
  });
  ASSERT_TRUE(e.ended);
  ASSERT_TRUE(WIFEXITED(e.status));
  EXPECT_EQ(WEXITSTATUS(e.status), 255);
  EXPECT_EQ(e.out, "kept ^C\r\nother ");
}

TEST(ExitPath, TerminationSendsWhatIsKeptAndDiesOfTheSignal) {
  Ending e = RunChild([](int fd) {
    common::InstallSignalHandlers(true);
    common::ExitStream console(fd, 64);
    console.SetBreakLine(true);
    console.Put("kept");
    ::raise(SIGTERM);
  });
  ASSERT_TRUE(e.ended);
  ASSERT_TRUE(WIFSIGNALED(e.status));
  EXPECT_EQ(WTERMSIG(e.status), SIGTERM);
  EXPECT_EQ(e.out, "kept");
}

TEST(ExitPath, AFullPipeDoesNotHoldUpCtrlC) {
  Ending e = RunChild(
      [](int fd) {
        ::fcntl(fd, F_SETPIPE_SZ, 4096);
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        static const char fill[512] = {};
        while (::write(fd, fill, sizeof fill) > 0) {
        }
        ::fcntl(fd, F_SETFL, flags);  // a writer that would wait, as standard output does
        common::InstallSignalHandlers(true);
        common::ExitStream console(fd, 64);
        console.SetBreakLine(true);
        console.Put("dropped");
        ::raise(SIGINT);
      },
      /*read_pipe=*/false);
  ASSERT_TRUE(e.ended) << "the way out waited on the pipe";
  ASSERT_TRUE(WIFEXITED(e.status));
  EXPECT_EQ(WEXITSTATUS(e.status), 255);
}

TEST(ExitStream, SendGivesTheErrorOfAFailedWrite) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  common::ExitStream s(full, 8);
  EXPECT_EQ(s.Put("0123456789"), 8u);
  EXPECT_TRUE(s.Full());
  EXPECT_EQ(s.Send(), ENOSPC);
  EXPECT_FALSE(s.Full());  // dropped after the failure
  ::close(full);
}

}  // namespace
