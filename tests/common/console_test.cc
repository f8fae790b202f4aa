#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <string>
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
