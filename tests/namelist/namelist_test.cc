#include "namelist/namelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dosnames.h"
#include "tests/testutil.h"

namespace {

using namespace std::string_literals;
using namelist::Read;

// A source that hands out its bytes one at a time: every field then crosses
// the edges of what is read already, as it does at the ends of a file's
// buffer.
class Trickle : public namelist::ByteSource {
 public:
  explicit Trickle(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string_view Buffered() override { return std::string_view(bytes_).substr(at_, at_ < bytes_.size() ? 1 : 0); }
  void Skip(std::size_t n) override { at_ += n; }
  void Rewind() override { at_ = 0; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// One reading: its kind and, for an entry, the three fields.
struct Got {
  Read read;
  std::string cbm, type, dos;
  bool operator==(const Got&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
  // Long fields by their size.
  auto shown = [](const std::string& f) { return f.size() > 40 ? std::to_string(f.size()) + " bytes" : f; };
  return os << static_cast<int>(g.read) << " [" << shown(g.cbm) << "] [" << shown(g.type) << "] [" << shown(g.dos)
            << "]";
}

Got E(std::string cbm, std::string type, std::string dos) {
  return {Read::kEntry, std::move(cbm), std::move(type), std::move(dos)};
}
Got R(Read read) { return {read, "", "", ""}; }

// The readings of a list up to the first that is no entry.
std::vector<Got> ReadAll(namelist::ByteSource& source) {
  namelist::Reader reader(source);
  std::vector<Got> got;
  for (int guard = 0; guard < 100; ++guard) {
    namelist::Entry e;
    Read r = reader.Next(e);
    if (r == Read::kEntry) {
      got.push_back(E(std::string(e.cbm.View()), std::string(e.type.View()), std::string(e.dos.View())));
      continue;
    }
    got.push_back(R(r));
    break;
  }
  return got;
}

TEST(Reader, ReadsEachLineAsKestroAlwaysHas) {
  const std::string x300(300, 'x');
  struct Row {
    const char* what;
    std::string list;
    std::vector<Got> got;
  } rows[] = {
      {"one line", "\"GAME\",\"1\"\r\n", {E("GAME", " ", "1"), R(Read::kEnd)}},
      {"an empty list", "", {R(Read::kEnd)}},
      {"separators only", " \r\n\t\x01\0 "s, {R(Read::kEnd)}},
      {"a quote alone at the end", "\"", {R(Read::kEnd)}},
      {"type fields as given",
       "\"a,s\",\"1\"\n\"b,seq\",\"2\"\n\"c,\",\"3\"\n\"d, \",\"4\"",
       {E("a", "s", "1"), E("b", "seq", "2"), E("c", "", "3"), E("d", " ", "4"), R(Read::kEnd)}},
      {"any code up to 32 separates the parts", "\x01\t \"A\"\0 ,\x1f \"B\"\x20"s, {E("A", " ", "B"), R(Read::kEnd)}},
      {"lines need no line end", "\"A\",\"1\"\"B\",\"2\"", {E("A", " ", "1"), E("B", " ", "2"), R(Read::kEnd)}},
      {"a Ctrl-Z where a line may start ends the list",
       "\"A\",\"1\"\r\n\x1a\"B\",\"2\"",
       {E("A", " ", "1"), R(Read::kEnd)}},
      {"a Ctrl-Z inside a field is a byte of it",
       "\"A\x1a"
       "B\",\"\x1a\"",
       {E("A\x1a"
          "B",
          " ", "\x1a"),
        R(Read::kEnd)}},
      {"a Ctrl-Z between the names ends the line short of its comma", "\"A\"\x1a,\"1\"", {R(Read::kNoComma)}},
      {"a NUL ends the CBM name as a comma does", "\"A\0s\",\"1\""s, {E("A", "s", "1"), R(Read::kEnd)}},
      {"a backslash drops what the field holds so far",
       "\"DIR\\GAME\",\"SUB\\FILE\"",
       {E("GAME", " ", "FILE"), R(Read::kEnd)}},
      {"a slash does so in the DOS name only", "\"A/B\",\"X/Y\"", {E("A/B", " ", "Y"), R(Read::kEnd)}},
      {"the CBM name is cut at 255, the DOS name kept whole",
       "\"" + x300 + "\",\"" + x300 + "\"",
       {E(std::string(255, 'x'), " ", x300), R(Read::kEnd)}},
      {"the type is cut at 255", "\"A," + x300 + "\",\"1\"", {E("A", std::string(255, 'x'), "1"), R(Read::kEnd)}},
      {"a line that starts otherwise", "GAME,\"1\"", {R(Read::kNoQuote)}},
      {"a line after a good one that starts otherwise",
       "\"A\",\"1\"\r\nB,\"2\"",
       {E("A", " ", "1"), R(Read::kNoQuote)}},
      {"a last byte that is no quote is the end", "\"A\",\"1\"\r\nB", {E("A", " ", "1"), R(Read::kEnd)}},
      {"no comma between the names", "\"A\" \"1\"", {R(Read::kNoComma)}},
      {"a DOS name without its quote", "\"A\",1\"", {R(Read::kDosUnquoted)}},
      {"a type that a second comma ends", "\"A,s,t\",\"1\"", {R(Read::kTypeOpen)}},
      {"a CBM name's quote that runs to the end", "\"ABC", {R(Read::kTypeOpen)}},
      {"a DOS name's quote that runs to the end", "\"A\",\"1", {R(Read::kDosOpen)}},
      {"a DOS name ended by a comma", "\"A\",\"1,2\"", {R(Read::kDosOpen)}},
  };
  for (const Row& r : rows) {
    namelist::MemorySource memory(r.list);
    EXPECT_EQ(ReadAll(memory), r.got) << r.what;
    Trickle trickle(r.list);
    EXPECT_EQ(ReadAll(trickle), r.got) << r.what << " (a byte at a time)";
    // A second reading gives the same.
    memory.Rewind();
    EXPECT_EQ(ReadAll(memory), r.got) << r.what << " (again)";
  }
}

TEST(Reader, ReadsAFileAcrossItsPieces) {
  c64test::TempDir tmp;
  // The sixth DOS name lies across the end of the file source's first
  // piece of 16 KiB; a Ctrl-Z ends the list after the line behind it.
  std::string dos(3000, 'd'), list;
  std::vector<Got> want;
  for (int i = 0; i < 6; ++i) {
    namelist::AppendLine(list, "A", "", dos);
    want.push_back(E("A", " ", dos));
  }
  list += "\"B,u\",\"2\"\x1a\"C\",\"3\"";
  want.push_back(E("B", "u", "2"));
  want.push_back(R(Read::kEnd));
  c64test::WriteBytes(tmp / "L.LST", list);
  common::DosFs fs(tmp.Path());
  namelist::FileSource file;
  ASSERT_TRUE(file.Open(fs, "l.lst"));
  EXPECT_EQ(ReadAll(file), want);
  file.Rewind();
  EXPECT_EQ(ReadAll(file), want);
  file.Close();
}

TEST(Writer, WritesOneLineThatReadsBack) {
  struct Row {
    std::string cbm, type, dos, line;
  } rows[] = {
      {"GAME", "", "1", "\"GAME\",\"1\"\r\n"},
      {"INFO", "S", "info.seq", "\"INFO,S\",\"info.seq\"\r\n"},
      {"", "", "", "\"\",\"\"\r\n"},
      {"A B", "U", "a b.usr", "\"A B,U\",\"a b.usr\"\r\n"},
  };
  for (const Row& r : rows) {
    std::string line = "before";
    namelist::AppendLine(line, r.cbm, r.type, r.dos);
    EXPECT_EQ(line, "before" + r.line);
    char buf[64];
    char* end = namelist::PutLine(buf, r.cbm, r.type, r.dos);
    EXPECT_EQ(std::string(buf, end), r.line);
    EXPECT_LE(r.line.size(), namelist::LineSize(r.cbm.size(), r.type.size(), r.dos.size()));
    // The first field is what fennik shows of its line.
    EXPECT_EQ(r.line.substr(0, namelist::FirstFieldSize(r.cbm.size(), r.type.size())),
              "\"" + r.cbm + (r.type.empty() ? "" : "," + r.type) + "\"");
    namelist::MemorySource source(r.line);
    EXPECT_EQ(ReadAll(source), (std::vector<Got>{E(r.cbm, r.type.empty() ? " " : r.type, r.dos), R(Read::kEnd)}));
  }
}

}  // namespace
