// fennik's scan driven in-process over memory sources and sinks, with every
// event it reports recorded; and its printer fed those events.
#include "fennik/rename.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp437.h"
#include "fennik/printer.h"
#include "tests/fennik/lha_fixture.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

using fennik::StoredMember;
using fennik::Why;
using fixture::Level1Member;
using fixture::Level2Member;
using fixture::Level2Spec;
using fixture::Member;
using fixture::MemberSpec;

// One event as recorded: "renamed" or why it was kept.
struct Seen {
  std::string what;
  std::uint64_t offset;
  int level;
  std::string method, name, dir, number;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << s.what << " at " << s.offset << " level " << s.level << " " << s.method << " name \"" << s.name
           << "\" dir \"" << s.dir << "\" number \"" << s.number << "\"";
}

const char* WhyName(Why why) {
  switch (why) {
    case Why::kInDirectory: return "in directory";
    case Why::kMacintosh: return "macintosh";
    case Why::kMethod: return "method";
    case Why::kHeader: return "header";
    case Why::kNumberTooLong: return "number too long";
  }
  return "?";
}

class Recorder : public fennik::Events {
 public:
  void Renamed(const StoredMember& m, std::string_view number) override { Record("renamed", m, number); }
  void Kept(const StoredMember& m, Why why) override { Record(WhyName(why), m, {}); }
  std::vector<Seen> seen;

 private:
  void Record(std::string what, const StoredMember& m, std::string_view number) {
    seen.push_back(
        {what, m.offset, m.level, std::string(m.method), std::string(m.name), std::string(m.dir), std::string(number)});
  }
};

struct Scanned {
  fennik::Result result;
  std::string copy, list;
  std::vector<Seen> seen;
};

Scanned Scan(const std::string& archive) {
  fennik::MemorySource source(archive);
  fennik::MemoryCopy copy;
  fennik::MemoryList list;
  Recorder events;
  fennik::Result r = fennik::Rename(source, copy, list, events);
  return {r, copy.bytes, list.text, events.seen};
}

// The members of an archive, each with the event it must give at its offset.
struct Part {
  std::string bytes;
  Seen seen;                 // its offset is filled in from the parts before it
  std::string renamed = {};  // the member's bytes in the copy, where it is renamed
};

std::string FromHex(std::string_view hex) {
  std::string r;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    r.push_back(static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
  return r;
}

// `DIRS.LZH` as `lha c1q DIRS.LZH GAME DEMOS/SCROLLER INTRO` makes it, with
// GAME, DEMOS/SCROLLER and INTRO holding "g\n", "s\n" and "i\n": level 1,
// the directory in an extended header of its own, "DEMOS" and 0xFF.
const std::string kDirsLzh = FromHex("1d8b2d6c68302d07000000020000002e4f245e20010447414d45aa3700050000"
                                     "bfcb0000670a21df2d6c68302d10000000020000002e4f245e2001085343524f"
                                     "4c4c4552a537000500008ef309000244454d4f53ff0000730a1e222d6c68302d"
                                     "07000000020000002e4f245e200105494e54524fae5700050000f7cc0000690a"
                                     "00");

TEST(FennikRename, EveryMemberGivesOneEventAtItsOffset) {
  std::string data = std::string(100, 'U'), inner = Member("INNER", "abc");
  // A level-2 header of 65,535 bytes with a one-byte name takes a one-digit
  // number, not "10": its size has 16 bits.
  std::string big = Level2Member({"B", "", "-lh5-", true, 0, std::string(65535 - 26 - 5 - 4 - 3, 'c')});
  std::string nine;
  std::vector<Part> nine_parts;
  for (char k = '1'; k <= '9'; ++k) {
    std::string name(1, static_cast<char>('A' + (k - '1')));
    nine_parts.push_back(
        {Member(name, ""), {"renamed", 0, 0, "-lh0-", name, "", std::string(1, k)}, Member(std::string(1, k), "")});
  }
  struct Row {
    const char* what;
    std::vector<Part> parts;
  } rows[] = {
      {"levels 0, 1 and 2 are renamed in archive order",
       {{Member("GAME", data), {"renamed", 0, 0, "-lh0-", "GAME", "", "1"}, Member("1", data)},
        {Level1Member("L ONE", inner, {}, "-lh5-", 0, true),
         {"renamed", 0, 1, "-lh5-", "L ONE", "", "2"},
         Level1Member("2", inner, {}, "-lh5-", 0, true)},
        {Level1Member("BASE", data, {"\x01LONG NAME"}),
         {"renamed", 0, 1, "-lh0-", "LONG NAME", "", "3"},
         Level1Member("3", data,
                      {"\x01"
                       "3"})},
        {Level2Member({"L TWO", data, "-lh7-"}),
         {"renamed", 0, 2, "-lh7-", "L TWO", "", "4"},
         Level2Member({"4", data, "-lh7-"})}}},
      {"a level-2 member with a directory part keeps its directory and name as stored",
       {{Level2Member(Level2Spec{"SCROLLER", "s\n", "-lh0-", true, 0, {}, 0, "demos/", '\0'}),
         {"in directory", 0, 2, "-lh0-", "SCROLLER", "demos/", ""}},
        {Level2Member(Level2Spec{"SCROLLER", "s\n", "-lh0-", true, 0, {}, 0, "DEMOS\xFFNEW\xFF"}),
         {"in directory", 0, 2, "-lh0-", "SCROLLER", "DEMOS\xFFNEW\xFF", ""}},
        {Member("INTRO", "i\n"), {"renamed", 0, 0, "-lh0-", "INTRO", "", "1"}, Member("1", "i\n")}}},
      {"members from a Macintosh keep their names",
       {{Level2Member(Level2Spec{"MAC", inner, "-lh5-", true, 0, {}, 0, {}, 'm'}),
         {"macintosh", 0, 2, "-lh5-", "MAC", "", ""}},
        {Level1Member("MAC ONE", inner, {}, "-lh5-", 0, true, 'm'), {"macintosh", 0, 1, "-lh5-", "MAC ONE", "", ""}}}},
      {"members of methods that are not renamed are copied whole, their names and directories told",
       {{Member({"PM2", inner, "-pm2-"}), {"method", 0, 0, "-pm2-", "PM2", "", ""}},
        {Level2Member(Level2Spec{"", "", "-lhd-", true, 0, {}, 0, "DEMOS\xFF"}),
         {"method", 0, 2, "-lhd-", "", "DEMOS\xFF", ""}},
        {Level1Member("PM ONE", inner, {"\x02SUB\xFF"}, "-pm1-"), {"method", 0, 1, "-pm1-", "PM ONE", "SUB\xFF", ""}},
        {Member("AFTER", data), {"renamed", 0, 0, "-lh0-", "AFTER", "", "1"}, Member("1", data)}}},
      {"headers that validate but are not of the renamed form are copied whole",
       {{Member({"EXT", data, "-lh5-", 0, 3}), {"header", 0, 0, "-lh5-", "EXT", "", ""}},
        {Level1Member("BAD CRC", inner, {}, "-lh5-", 0, true, 'U', 1), {"header", 0, 1, "-lh5-", "BAD CRC", "", ""}},
        {Level2Member({"NO NAME", data, "-lh5-", true, 0, {}, 0, {}, 'U', false}),
         {"header", 0, 2, "-lh5-", "", "", ""}}}},
      {"a header the number would not fit is copied whole", nine_parts},
  };
  ASSERT_EQ(big.size(), 65535u);
  rows[5].parts.push_back({big, {"number too long", 0, 2, "-lh5-", "B", "", ""}});

  // The reproducer as lha makes it.
  Row dirs{"DIRS.LZH of lha",
           {{kDirsLzh.substr(0, 38), {"renamed", 0, 1, "-lh0-", "GAME", "", "1"}},
            {kDirsLzh.substr(38, 51), {"in directory", 0, 1, "-lh0-", "SCROLLER", "DEMOS\xFF", ""}},
            {kDirsLzh.substr(89), {"renamed", 0, 1, "-lh0-", "INTRO", "", "2"}}}};

  auto check = [](const Row& row) {
    std::string archive, copy, list;
    std::vector<Seen> want;
    for (const Part& p : row.parts) {
      Seen s = p.seen;
      s.offset = archive.size();
      want.push_back(s);
      archive += p.bytes;
      copy += p.renamed.empty() ? p.bytes : p.renamed;
      if (s.what == "renamed") list += "\"" + s.name + "\",\"" + s.number + "\"\r\n";
    }
    Scanned r = Scan(archive);
    EXPECT_EQ(r.result, fennik::Result::kDone) << row.what;
    EXPECT_EQ(r.seen, want) << row.what;
    EXPECT_EQ(r.list, list) << row.what;
    return r.copy == copy ? std::string() : r.copy;
  };
  for (const Row& row : rows) EXPECT_EQ(check(row), "") << row.what;
  // lha's copy is checked by the corpus tests; here the events.
  ASSERT_EQ(kDirsLzh.size(), 129u);
  check(dirs);
}

TEST(FennikRename, OffsetsAndNamesCountAcrossBlocksAndTheSourceEndingShortStops) {
  // The second member starts in the second block, the third in the fourth.
  std::string first = std::string(fennik::BUFSIZE + 1000 - 29, 'U');
  std::string second = c64test::PatternBytes(2 * fennik::BUFSIZE, 3);
  std::string archive = Member("FIRST", first) + Member("SECOND", second) + Member("THIRD", "z");
  Scanned r = Scan(archive);
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.seen[1].offset, fennik::BUFSIZE + 1000);
  EXPECT_EQ(r.seen[2].offset, fennik::BUFSIZE + 1000 + 30 + second.size());
  EXPECT_EQ(r.copy, Member("1", first) + Member("2", second) + Member("3", "z"));

  // A level-2 header that begins 20 bytes before a block's end has its long
  // name and its directory past the look-ahead, in the next block.
  std::string before = std::string(fennik::BUFSIZE - 20 - 29, 'U'), long_name(300, 'N');
  std::string in_dir = Level2Member(Level2Spec{long_name, "s", "-lh5-", true, 0, {}, 0, "DEMOS\xFF"});
  Scanned across = Scan(Member("FIRST", before) + in_dir + Member("LAST", "z"));
  EXPECT_EQ(across.seen,
            (std::vector<Seen>{{"renamed", 0, 0, "-lh0-", "FIRST", "", "1"},
                               {"in directory", fennik::BUFSIZE - 20, 2, "-lh5-", long_name, "DEMOS\xFF", ""},
                               {"renamed", fennik::BUFSIZE - 20 + in_dir.size(), 0, "-lh0-", "LAST", "", "2"}}));

  // A source that ends short of its size: the copy stops short of its end.
  class Shrunk : public fennik::MemorySource {
   public:
    using MemorySource::MemorySource;
    std::int64_t Size() override { return MemorySource::Size() + 1; }
  } shrunk(archive);
  fennik::MemoryCopy copy;
  fennik::MemoryList list;
  Recorder events;
  EXPECT_EQ(fennik::Rename(shrunk, copy, list, events), fennik::Result::kSourceShort);
  EXPECT_LT(copy.bytes.size(), r.copy.size());
  EXPECT_TRUE(r.copy.starts_with(copy.bytes));
}

TEST(FennikRename, AScannerKeptFromArchiveToArchiveGivesWhatAFreshOneGives) {
  // A large archive first, whose blocks and look-ahead the later, shorter
  // ones find filled; one that ends short; one with nothing to rename.
  std::string large = Member("FIRST", std::string(fennik::BUFSIZE + 1000 - 29, 'U')) +
                      Member("SECOND", c64test::PatternBytes(2 * fennik::BUFSIZE, 3)) + Member("THIRD", "z");
  std::string in_dir = Level2Member(Level2Spec{std::string(300, 'N'), "s", "-lh5-", true, 0, {}, 0, "DEMOS\xFF"});
  std::vector<std::string> archives = {large, kDirsLzh, large.substr(0, 40), in_dir, Member("A", "a"), "", large};
  fennik::Scanner scanner;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    SCOPED_TRACE(i);
    fennik::MemorySource source(archives[i]);
    fennik::MemoryCopy copy;
    fennik::MemoryList list;
    Recorder events;
    fennik::Result result = scanner.Rename(source, copy, list, events);
    Scanned fresh = Scan(archives[i]);
    EXPECT_EQ(result, fresh.result);
    EXPECT_EQ(copy.bytes, fresh.copy);
    EXPECT_EQ(list.text, fresh.list);
    EXPECT_EQ(events.seen, fresh.seen);
  }
}

TEST(FennikPrinter, OnlyMembersInADirectoryOrFromAMacintoshGetAKeptLine) {
  std::string name = "SCROLLER", dir = "DEMOS\xFF";
  StoredMember m{1234, 1234, 2, "-lh5-", name, dir};
  const std::string stays = " und bleibt unver" CP437_AE "ndert !\r\n";
  struct Row {
    Why why;
    std::string line;
  } rows[] = {
      {Why::kInDirectory, "\"DEMOS\\SCROLLER\" liegt in einem Verzeichnis" + stays},
      {Why::kMacintosh, "\"SCROLLER\" kommt von einem Macintosh" + stays},
      {Why::kMethod, ""},
      {Why::kHeader, ""},
      {Why::kNumberTooLong, ""},
  };
  for (const Row& r : rows) {
    c64test::ScriptConsole con;
    fennik::Printer(con).Kept(m, r.why);
    EXPECT_EQ(con.Output(), r.line) << static_cast<int>(r.why);
  }
  c64test::ScriptConsole con;
  fennik::Printer(con).Renamed(m, "7");
  EXPECT_EQ(con.Output(), "\"SCROLLER\"\r\n");
}

}  // namespace
