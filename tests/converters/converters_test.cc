#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/tool.h"
#include "converters/marlok.h"
#include "converters/turven.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

using c64test::Exists;
using c64test::ReadBytes;
using c64test::TempDir;
using c64test::WriteBytes;
using namespace std::string_literals;

const std::string kMarlokBanner =
    "MARLOK.EXE :\r\nwandelt ROM-images von Bin\x84rdatei in CBM-Format\r\n(f\x81gt Adress-Header hinzu)\r\n\r\n";
const std::string kTurvenBanner =
    "TURVEN.EXE :\r\nwandelt ROM-images im CBM-Format in Bin\x84rdatei\r\n(entfernt Adress-Header)\r\n\r\n";
const std::string kAborted = "abgebrochen !\r\n\r\n";
const std::string kSameFile = "Quelldatei mu\xE1 ungleich Zieldatei sein !\r\n";
const std::string kNoSource = "Quelldatei konnte nicht ge\x94"
                              "ffnet werden !\r\n";
const std::string kNoTarget = "Zieldatei konnte nicht erstellt werden !\r\n";

struct Outcome {
  int status;
  std::string out;
  int keys;
};

Outcome RunTool(common::ConsoleRun run, const TempDir& tmp, const common::Args& args, const std::string& keys = "j") {
  c64test::ScriptConsole con(keys);
  common::DosFs fs(tmp.Path());
  int status = run(args, con, fs);
  return {status, con.Output(), con.KeysRead()};
}

// The echo of the names, and for MARLOK the start line, up to the ended question line.
std::string Dialog(const std::string& src, const std::string& dst, const std::string& start = "") {
  std::string s = "Quellfile: " + src + "\r\nZielfile:  " + dst + "\r\n";
  if (!start.empty()) s += "Start: " + start + "\r\n";
  return s + "ok ? (j/n) \r\n";
}

TEST(Marlok, FullRunReplacesTheTargetAndIgnoresAFourthArgument) {
  TempDir tmp;
  std::string data = c64test::PatternBytes(8192);
  WriteBytes(tmp / "rom.bin", data);
  WriteBytes(tmp / "rom.prg", std::string(20000, 'x'));
  Outcome r = RunTool(marlok::RunMarlok, tmp, {"rom.bin", "rom.prg", "A000", "extra"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kMarlokBanner + Dialog("rom.bin", "rom.prg", "$a000") + "Ende:  $bfff\r\n\r\n");
  EXPECT_EQ(ReadBytes(tmp / "rom.prg"), std::string("\x00\xA0", 2) + data);
}

TEST(Turven, FullRunIgnoresAThirdArgument) {
  TempDir tmp;
  std::string data = c64test::PatternBytes(16384, 7);
  WriteBytes(tmp / "rom.prg", std::string("\x00\xC0", 2) + data);
  Outcome r = RunTool(turven::RunTurven, tmp, {"rom.prg", "back.bin", "extra"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTurvenBanner + Dialog("rom.prg", "back.bin") + "Start: $0c000\r\nEnde:  $0ffff\r\n\r\n");
  EXPECT_EQ(ReadBytes(tmp / "back.bin"), data);
}

TEST(Converters, RoundTripGivesBackTheDataAndReportsTheRange) {
  constexpr std::size_t kBuf = converters::Transfer::kCopyBuffer;
  struct Row {
    std::size_t size;
    const char* address;  // the argument, in one of its accepted forms
    const char* mstart;
    const char* mend;
    const char* tstart;
    const char* tend;
  } rows[] = {
      {0, "$1000", "$1000", "$0fff", "$01000", "$00fff"},
      {0, "0", "$0000", "$ffff", "$00000", "$0ffff"},
      {1, "a000", "$a000", "$a000", "$0a000", "$0a000"},
      {2, "A000h", "$a000", "$a001", "$0a000", "$0a001"},
      {3, "ffff", "$ffff", "$10001", "$0ffff", "$00001"},  // the 16-bit count wraps
      {8192, "0xA000", "$a000", "$bfff", "$0a000", "$0bfff"},
      {16384, "C000", "$c000", "$ffff", "$0c000", "$0ffff"},
      {4711, "$0801", "$0801", "$1a67", "$00801", "$01a67"},
      {kBuf - 2, "0000f000", "$f000", "$2effd", "$0f000", "$0effd"},  // header and data fill one buffer
      {2 * kBuf + 1, "xyz", "$0000", "$40000", "$00000", "$00000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.size) + " bytes at " + r.address);
    TempDir tmp;
    std::string data = c64test::PatternBytes(r.size, static_cast<unsigned>(r.size));
    WriteBytes(tmp / "rom.bin", data);

    Outcome m = RunTool(marlok::RunMarlok, tmp, {"rom.bin", "rom.prg", r.address});
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.out, kMarlokBanner + Dialog("rom.bin", "rom.prg", r.mstart) + "Ende:  " + r.mend + "\r\n\r\n");
    std::string prg = ReadBytes(tmp / "rom.prg");
    ASSERT_EQ(prg.size(), r.size + 2);
    EXPECT_EQ(prg.substr(2), data);

    Outcome t = RunTool(turven::RunTurven, tmp, {"rom.prg", "back.bin"});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, kTurvenBanner + Dialog("rom.prg", "back.bin") + "Start: " + r.tstart + "\r\nEnde:  " + r.tend +
                         "\r\n\r\n");
    EXPECT_EQ(ReadBytes(tmp / "back.bin"), data);
    EXPECT_EQ(ReadBytes(tmp / "rom.bin"), data);
  }
}

TEST(Converters, HeaderIsTheLoadAddressLowByteFirst) {
  TempDir tmp;
  WriteBytes(tmp / "rom.bin", "");
  for (const char* a : {"$A000", "a000", "A000h", "0xA000"}) {
    RunTool(marlok::RunMarlok, tmp, {"rom.bin", "rom.prg", a});
    EXPECT_EQ(ReadBytes(tmp / "rom.prg"), std::string("\x00\xA0", 2)) << a;
  }
  RunTool(marlok::RunMarlok, tmp, {"rom.bin", "rom.prg", "$1234"});
  EXPECT_EQ(ReadBytes(tmp / "rom.prg"), "\x34\x12");
  // The whole argument counts, however many leading zeros it has.
  RunTool(marlok::RunMarlok, tmp, {"rom.bin", "rom.prg", std::string(300, '0') + "1234"});
  EXPECT_EQ(ReadBytes(tmp / "rom.prg"), "\x34\x12");
}

// Both programs, with what each shows up to its question.
struct Tool {
  const char* name;
  common::ConsoleRun run;
  std::string banner;
  common::Args Args(const std::string& src, const std::string& dst) const {
    if (run == marlok::RunMarlok) return {src, dst, "a000"};
    return {src, dst};
  }
  std::string Asked(const std::string& src, const std::string& dst) const {
    return banner + Dialog(src, dst, run == marlok::RunMarlok ? "$a000" : "");
  }
};
const Tool kTools[] = {{"marlok", marlok::RunMarlok, kMarlokBanner}, {"turven", turven::RunTurven, kTurvenBanner}};

TEST(Converters, OnlyJOrJAnswersYesAndOtherKeysAreIgnored) {
  struct Row {
    std::string keys;
    bool yes;
    int keys_read;
  } rows[] = {
      {"j", true, 1},
      {"J", true, 1},
      {"n", false, 1},
      {"N", false, 1},
      {"\x1b", false, 1},
      {"", false, 1},                 // the end of the input counts as Esc
      {"y1 \r\x00\x48jn"s, true, 7},  // Enter, a cursor key (0, scan code) and others wait on
      {"Yq\x00\x3bn"s, false, 5},
  };
  for (const Tool& tool : kTools) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(tool.name) + " keys " + testing::PrintToString(r.keys));
      TempDir tmp;
      WriteBytes(tmp / "src", std::string("\x00\x10"
                                          "abc",
                                          5));
      Outcome o = RunTool(tool.run, tmp, tool.Args("src", "dst"), r.keys);
      EXPECT_EQ(o.keys, r.keys_read);
      EXPECT_EQ(o.status, r.yes ? 0 : 1);
      EXPECT_EQ(Exists(tmp / "dst"), r.yes);
      if (!r.yes) {
        EXPECT_EQ(o.out, tool.Asked("src", "dst") + kAborted);
      }
    }
  }
}

TEST(Converters, UsageLineEndsTheRunWithStatusTwo) {
  TempDir tmp;
  Outcome m = RunTool(marlok::RunMarlok, tmp, {"rom.bin", "rom.prg"});
  EXPECT_EQ(m.status, 2);
  EXPECT_EQ(m.out, kMarlokBanner + "Aufruf:  MARLOK <Quelldatei> <Zieldatei> <HEX-Adresse> !!\r\n" + kAborted);
  Outcome t = RunTool(turven::RunTurven, tmp, {"rom.prg"});
  EXPECT_EQ(t.status, 2);
  EXPECT_EQ(t.out, kTurvenBanner + "Aufruf:  TURVEN <Quelldatei> <Zieldatei>  !!\r\n" + kAborted);
  EXPECT_EQ(m.keys + t.keys, 0);
}

TEST(Converters, SameNameTextIsRefusedBeforeTheQuestion) {
  std::string long1 = std::string(80, 'a') + "1.bin", long2 = std::string(80, 'a') + "2.bin";
  for (const Tool& tool : kTools) {
    for (auto [src, dst] : {std::pair{"rom.bin", "rom.bin"}, std::pair{long1.c_str(), long2.c_str()}}) {
      SCOPED_TRACE(std::string(tool.name) + " " + dst);
      TempDir tmp;
      WriteBytes(tmp / "rom.bin", "\x01\x02\x03");
      Outcome o = RunTool(tool.run, tmp, tool.Args(src, dst));
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, tool.banner + kSameFile + kAborted);  // names alike in their first 80 characters
      EXPECT_EQ(o.keys, 0);
      EXPECT_EQ(ReadBytes(tmp / "rom.bin"), "\x01\x02\x03");
    }
  }
}

TEST(Converters, LongNamesAreEchoedInTheirFirstEightyCharactersAndUsedWhole) {
  TempDir tmp;
  std::string src = std::string(80, 's'), dst = std::string(80, 'd');
  WriteBytes(tmp / (src + "tail"), "\x00\x10"s);
  Outcome o = RunTool(turven::RunTurven, tmp, {src + "tail", dst + "tail"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kTurvenBanner + Dialog(src, dst) + "Start: $01000\r\nEnde:  $00fff\r\n\r\n");
  EXPECT_TRUE(Exists(tmp / (dst + "tail")));
  EXPECT_FALSE(Exists(tmp / dst));
}

TEST(Converters, PathsAreUsedWholeUpToTheHostLimit) {
  auto dots = [](std::size_t k) {
    std::string r;
    for (std::size_t i = 0; i < k; ++i) r += "./";
    return r;
  };
  const std::string data = "\x00\xA0 the rom"s;
  struct Row {
    const char* what;
    std::string source, target;
    std::string message;  // "" when the copy is made
  } rows[] = {
      // Cut at 80, the source would be a directory and the target notes.txt.
      {"a source of 87 characters", dots(40) + "rom.bin", "out.bin", ""},
      {"a target of 84 characters", "rom.bin", dots(35) + "/notes.txt.prg", ""},
      {"a source longer than the host allows", dots(2050) + "rom.bin", "out.bin", kNoSource},
      // Cut at 4,096, the target would be notes.txt.
      {"a target longer than the host allows", "rom.bin", dots(2043) + "/notes.txt.prg", kNoTarget},
  };
  for (const Tool& tool : kTools) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(tool.name) + ": " + r.what);
      TempDir tmp;
      WriteBytes(tmp / "rom.bin", data);
      WriteBytes(tmp / "notes.txt", "keep");
      Outcome o = RunTool(tool.run, tmp, tool.Args(r.source, r.target));
      std::string asked = tool.Asked(r.source.substr(0, 80), r.target.substr(0, 80));
      std::string copy = r.target.ends_with(".prg") ? "notes.txt.prg" : "out.bin";
      if (r.message.empty()) {
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.out.starts_with(asked)) << o.out;
        EXPECT_EQ(ReadBytes(tmp / copy), tool.run == marlok::RunMarlok ? "\x00\xA0"s + data : data.substr(2));
      } else {
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, asked + r.message + kAborted);
        EXPECT_FALSE(Exists(tmp / copy));
      }
      EXPECT_EQ(ReadBytes(tmp / "notes.txt"), "keep");
      EXPECT_EQ(ReadBytes(tmp / "rom.bin"), data);
    }
  }
}

TEST(Converters, OneFileUnderTwoNamesIsRefusedAndLeftWhole) {
  const std::string data = "\x00\xA0 the rom"s;
  struct Row {
    const char* what;
    std::string target;
  } rows[] = {
      {"a path through the current directory", "./rom.bin"},
      {"other letter case", "ROM.BIN"},
      {"a hard link", "hard.bin"},
      {"a symbolic link", "soft.bin"},
      {"an absolute path", ""},
  };
  for (const Tool& tool : kTools) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(tool.name) + ": " + r.what);
      TempDir tmp;
      WriteBytes(tmp / "rom.bin", data);
      ASSERT_EQ(::link((tmp / "rom.bin").c_str(), (tmp / "hard.bin").c_str()), 0);
      ASSERT_EQ(::symlink("rom.bin", (tmp / "soft.bin").c_str()), 0);
      std::string target = r.target.empty() ? tmp / "rom.bin" : r.target;
      Outcome o = RunTool(tool.run, tmp, tool.Args("rom.bin", target));
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, tool.Asked("rom.bin", target) + kSameFile + kAborted);
      EXPECT_EQ(ReadBytes(tmp / "rom.bin"), data);
    }
  }
}

TEST(Converters, FilesThatCannotBeUsedAbortTheRun) {
  struct Row {
    const char* what;
    std::string source, target;
    std::string message;
    bool full;  // the files open: TURVEN has read the address
  } rows[] = {
      {"missing source", "none.bin", "out.bin", kNoSource, false},
      {"a directory as source", "dir", "out.bin", kNoSource, false},
      {"a source path through a file", "src.bin\\x", "out.bin", kNoSource, false},
      {"a directory as target", "src.bin", "dir", kNoTarget, false},
      {"a target in a missing directory", "src.bin", "none\\out.bin", kNoTarget, false},
      {"a target path through a file", "src.bin", "src.bin/out.bin", kNoTarget, false},
      {"a full disk", "src.bin", "full.bin", "", true},
  };
  const std::string data = "\x00\x10"s + c64test::PatternBytes(5000);
  for (const Tool& tool : kTools) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(tool.name) + ": " + r.what);
      TempDir tmp;
      WriteBytes(tmp / "src.bin", data);
      c64test::MakeDir(tmp / "dir");
      ASSERT_EQ(::symlink("/dev/full", (tmp / "full.bin").c_str()), 0);
      Outcome o = RunTool(tool.run, tmp, tool.Args(r.source, r.target));
      EXPECT_EQ(o.status, 1);
      std::string start = r.full && tool.run == turven::RunTurven ? "Start: $01000\r\n" : "";
      EXPECT_EQ(o.out, tool.Asked(r.source, r.target) + r.message + start + kAborted);
      EXPECT_EQ(ReadBytes(tmp / "src.bin"), data);
      EXPECT_FALSE(Exists(tmp / "out.bin"));
    }
  }
}

TEST(Converters, AReadFailureKeepsWhatWasWrittenAndAborts) {
  // Reading the own memory at offset 0 fails: nothing is mapped there.
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    TempDir tmp;
    Outcome o = RunTool(tool.run, tmp, tool.Args("/proc/self/mem", "out.bin"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, tool.Asked("/proc/self/mem", "out.bin") + kAborted);
    EXPECT_EQ(ReadBytes(tmp / "out.bin"), tool.run == marlok::RunMarlok ? std::string("\x00\xA0", 2) : "");
  }
}

TEST(Turven, SourceShorterThanItsAddressLeavesAnEmptyTarget) {
  for (const char* src : {"", "\x10"}) {
    TempDir tmp;
    WriteBytes(tmp / "rom.prg", src);
    Outcome o = RunTool(turven::RunTurven, tmp, {"rom.prg", "back.bin"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, kTurvenBanner + Dialog("rom.prg", "back.bin") + kAborted);
    EXPECT_EQ(ReadBytes(tmp / "back.bin"), "");
  }
}

TEST(Marlok, AddressThatTwoBytesCannotHoldIsRefusedBeforeAnythingIsOpened) {
  // The start line shows the value as given, not as it wraps.
  struct Row {
    std::string address;
    const char* start;
  } rows[] = {
      {"10000", "$10000"},
      {"$12345", "$12345"},
      {"100000000", "$100000000"},
      {"80000000", "$80000000"},
      {"fffffffe", "$fffffffe"},
      {"FFFFFFFF", "$ffffffff"},
      {std::string(300, '0') + "FFFFF", "$fffff"},  // past any text limit
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.address);
    TempDir tmp;
    // A missing source shows that no open is tried.
    Outcome o = RunTool(marlok::RunMarlok, tmp, {"none.bin", "rom.prg", r.address});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.keys, 0);
    EXPECT_EQ(o.out, kMarlokBanner + "Quellfile: none.bin\r\nZielfile:  rom.prg\r\nStart: " + r.start +
                         "\r\nLadeadresse mu\xE1 zwischen $0000 und $ffff liegen !\r\n" + kAborted);
    EXPECT_FALSE(Exists(tmp / "rom.prg"));
  }
}

}  // namespace
