// kestro's core on its own: the list, the data files and the images in
// memory, and what it tells recorded as it comes.
#include "kestro/core.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/terminput.h"
#include "d64/check.h"
#include "d64/image.h"
#include "tests/testutil.h"

namespace {

using namelist::Read;

class MemoryData : public kestro::DataFiles {
 public:
  std::map<std::string, std::string> files;

  bool Open(std::string_view path) override {
    auto it = files.find(std::string(path));
    if (it == files.end()) return false;
    open_ = &it->second;
    at_ = 0;
    return true;
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(open_->size()); }
  std::size_t Read(std::uint8_t* to, std::size_t n) override {
    std::size_t got = open_->copy(reinterpret_cast<char*>(to), n, at_);
    at_ += got;
    return got;
  }
  void Rewind() override { at_ = 0; }
  void Close() override { open_ = nullptr; }

 private:
  const std::string* open_ = nullptr;
  std::size_t at_ = 0;
};

// Images in memory, taken whole or by track. `refuse`: an image refused at
// its close; `fail_at`: the track write by track that begins at this
// offset fails.
class MemoryImages : public kestro::Images {
 public:
  Form form = Form::kWhole;
  std::string refuse;
  std::int64_t fail_at = -1;
  std::map<std::string, std::string> closed;
  std::vector<std::string> abandoned;
  std::string bytes;  // of the image being written

  Form Create(std::string_view path) override {
    path_ = path;
    bytes.clear();
    return form;
  }
  std::size_t PutImage(const std::uint8_t* b, std::size_t n) override {
    bytes.assign(reinterpret_cast<const char*>(b), n);
    return n;
  }
  bool PutTrack(const std::uint8_t* b, std::size_t n) override {
    if (static_cast<std::int64_t>(bytes.size()) == fail_at) return false;
    bytes.append(reinterpret_cast<const char*>(b), n);
    return true;
  }
  bool PutTrackAt(const std::uint8_t* b, std::size_t n, std::int64_t offset) override {
    bytes.replace(static_cast<std::size_t>(offset), n, reinterpret_cast<const char*>(b), n);
    return true;
  }
  bool Close() override {
    if (path_ == refuse) return false;
    closed[path_] = bytes;
    return true;
  }
  void Abandon() override { abandoned.push_back(path_); }

 private:
  std::string path_;
};

// Every event as a line; the Upcase answers come from `answers`, in order.
class Recorder : public kestro::Events {
 public:
  std::string answers;
  std::vector<std::string> log;

  void ListOpened(std::string_view p) override { Add("list opened", p); }
  void ListNotOpened(std::string_view p) override { Add("list not opened", p); }
  void NamesAnImage(std::string_view p) override { Add("names an image", p); }
  void ImageCreated(std::string_view p) override { Add("image", p); }
  void ImageNotCreated(std::string_view p) override { Add("no image", p); }
  void ListFault(Read fault) override { Add("list fault", std::to_string(static_cast<int>(fault))); }
  void DataFileNotOpened(std::string_view p) override { Add("not opened", p); }
  void TooLarge(std::string_view p) override { Add("too large", p); }
  char AskUpcase(std::string_view p, std::string_view cbm) override {
    Add("upcase?", std::string(p) + " " + std::string(cbm));
    char a = answers.empty() ? static_cast<char>(common::kKeyEsc) : answers[0];
    if (!answers.empty()) answers.erase(0, 1);
    return a;
  }
  void Entry(const kestro::Echo& e) override {
    std::string s = std::string(e.path) + " " + std::string(e.cbm);
    if (e.upcased) s += " => " + std::string(e.upper);
    s += " (" + std::string(e.type) + ")";
    Add("entry", s);
  }
  void Note(kestro::TypeNote n) override { Add("note", n == kestro::TypeNote::kDelWithData ? "DEL" : "REL"); }
  void TrackWriteFailed(int track) override { Add("track failed", std::to_string(track)); }
  void ImageRefused(std::string_view p) override { Add("refused", p); }
  void EarlierImage(std::string_view p) override { Add("earlier", p); }

 private:
  void Add(std::string_view what, std::string_view detail) {
    log.push_back(std::string(what) + ": " + std::string(detail));
  }
};

// A run of the core over a list in memory, on the disk name SET in D\.
struct CoreRun {
  MemoryData data;
  MemoryImages images;
  Recorder events;
  kestro::Result result;

  void Go(const std::string& list) {
    namelist::MemorySource source(list);
    namelist::Reader reader(source);
    result = kestro::Build("SET", "D\\", &reader, data, images, events);
  }
};

// The directory of an image: each entry's name (fill removed) and type byte.
std::vector<std::pair<std::string, int>> Entries(const std::string& bytes) {
  d64::Image image(bytes, static_cast<std::int64_t>(bytes.size()));
  std::vector<std::pair<std::string, int>> r;
  for (const d64::DirEntry& e : image.ReadDirectory().entries) {
    std::string name;
    for (int i = 0; i < 16 && e.name[i] != 0xA0; ++i) name.push_back(static_cast<char>(e.name[i]));
    r.emplace_back(name, e.type);
  }
  return r;
}

bool Sound(const std::string& bytes) {
  return d64::Check(d64::Image(bytes, static_cast<std::int64_t>(bytes.size()))).Sound();
}

TEST(Core, RollsOverToASecondImageWhenAFileDoesNotFit) {
  // 600 and 100 blocks: the second does not fit behind the first (664 free).
  CoreRun run;
  run.data.files["D\\A"] = c64test::PatternBytes(600 * 254, 1);
  run.data.files["D\\B"] = c64test::PatternBytes(100 * 254, 2);
  run.Go("\"A\",\"A\"\r\n\"B\",\"B\"\r\n");
  EXPECT_EQ(run.events.log, (std::vector<std::string>{"image: D\\SET_1.D64", "entry: D\\A A ( )", "entry: D\\B B ( )",
                                                      "image: D\\SET_2.D64"}));
  EXPECT_TRUE(run.result.done);
  EXPECT_TRUE(run.result.made);
  EXPECT_EQ(run.result.images, 2);
  ASSERT_EQ(run.images.closed.size(), 2u);
  const std::string& one = run.images.closed["D\\SET_1.D64"];
  const std::string& two = run.images.closed["D\\SET_2.D64"];
  EXPECT_EQ(Entries(one), (std::vector<std::pair<std::string, int>>{{"A", 0x82}}));
  EXPECT_EQ(Entries(two), (std::vector<std::pair<std::string, int>>{{"B", 0x82}}));
  EXPECT_TRUE(Sound(one));
  EXPECT_TRUE(Sound(two));
}

// The same files, handed out in place (as lzh2d64's members are).
class PeekedData : public MemoryData {
 public:
  bool Open(std::string_view path) override {
    auto it = files.find(std::string(path));
    if (it == files.end()) return false;
    open_ = &it->second;
    at_ = 0;
    return MemoryData::Open(path);
  }
  const std::uint8_t* Peek(std::size_t n) override {
    if (n > open_->size() - at_) return nullptr;
    const auto* p = reinterpret_cast<const std::uint8_t*>(open_->data()) + at_;
    at_ += n;
    return p;
  }
  std::size_t Read(std::uint8_t* to, std::size_t n) override {
    std::size_t got = open_->copy(reinterpret_cast<char*>(to), n, at_);
    at_ += got;
    return got;
  }
  void Rewind() override { at_ = 0; }

 private:
  const std::string* open_ = nullptr;
  std::size_t at_ = 0;
};

TEST(Core, ARoomKeptFromRunToRunAndFilesInPlaceGiveWhatAFreshRunGives) {
  // Two images first, then runs whose state finds the earlier one's there:
  // one file of one block, an empty list, a file of 70 KB (more than the
  // read buffer) and a PC64 file.
  struct Case {
    std::map<std::string, std::string> files;
    std::string list;
  };
  std::string p00 = std::string("C64File\0", 8) + std::string("PRG", 3) + std::string(15, '\0') +
                    c64test::PatternBytes(1000, 7);
  std::vector<Case> cases = {
      {{{"D\\A", c64test::PatternBytes(600 * 254, 1)}, {"D\\B", c64test::PatternBytes(100 * 254, 2)}},
       "\"A\",\"A\"\r\n\"B\",\"B\"\r\n"},
      {{{"D\\C", "c"}}, "\"C\",\"C\"\r\n"},
      {{}, ""},
      {{{"D\\E", c64test::PatternBytes(70000, 5)}}, "\"E\",\"E\",\"S\"\r\n"},
      {{{"D\\F.P00", p00}}, "\"F\",\"F.P00\"\r\n"},
  };
  kestro::CoreRoom room;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    CoreRun fresh;
    fresh.data.files = cases[i].files;
    fresh.Go(cases[i].list);
    PeekedData data;
    data.files = cases[i].files;
    MemoryImages images;
    Recorder events;
    namelist::MemorySource source(cases[i].list);
    namelist::Reader reader(source);
    kestro::Result result = room.Build("SET", "D\\", &reader, data, images, events);
    EXPECT_EQ(result.done, fresh.result.done);
    EXPECT_EQ(result.images, fresh.result.images);
    EXPECT_EQ(events.log, fresh.events.log);
    EXPECT_EQ(images.closed, fresh.images.closed);
    for (const auto& [name, bytes] : images.closed) EXPECT_TRUE(Sound(bytes)) << name;
  }
}

TEST(Core, TheUpcaseAnswerComesBackIntoTheNames) {
  struct Row {
    const char* what;
    std::string answers;
    std::vector<std::string> log;
    std::vector<std::string> names;
  } rows[] = {
      {"N for one, A for the rest",
       "NA",
       {"image: D\\SET_1.D64", "upcase?: D\\1 abc", "entry: D\\1 abc ( )", "upcase?: D\\2 def",
        "entry: D\\2 def => DEF ( )", "entry: D\\3 gHi => GHI (s)"},
       {"abc", "DEF", "GHI"}},
      {"Y for one, then Esc: never asked again",
       "Y\x1b",
       {"image: D\\SET_1.D64", "upcase?: D\\1 abc", "entry: D\\1 abc => ABC ( )", "upcase?: D\\2 def",
        "entry: D\\2 def ( )", "entry: D\\3 gHi (s)"},
       {"ABC", "def", "gHi"}},
  };
  for (const Row& r : rows) {
    CoreRun run;
    for (const char* n : {"1", "2", "3"}) run.data.files[std::string("D\\") + n] = n;
    run.events.answers = r.answers;
    run.Go("\"abc\",\"1\"\r\n\"def\",\"2\"\r\n\"gHi,s\",\"3\"\r\n");
    EXPECT_EQ(run.events.log, r.log) << r.what;
    std::vector<std::string> names;
    for (const auto& [name, type] : Entries(run.images.closed["D\\SET_1.D64"])) names.push_back(name);
    EXPECT_EQ(names, r.names) << r.what;
  }
}

TEST(Core, AnImageTheSinkRefusesStopsTheRun) {
  CoreRun run;
  run.data.files["D\\A"] = c64test::PatternBytes(600 * 254, 1);
  run.data.files["D\\B"] = c64test::PatternBytes(100 * 254, 2);
  run.data.files["D\\C"] = "c";
  run.images.refuse = "D\\SET_1.D64";
  run.Go("\"A\",\"A\"\r\n\"B\",\"B\"\r\n\"C\",\"C\"\r\n");
  EXPECT_EQ(run.events.log, (std::vector<std::string>{"image: D\\SET_1.D64", "entry: D\\A A ( )", "entry: D\\B B ( )",
                                                      "refused: D\\SET_1.D64"}));
  EXPECT_FALSE(run.result.done);
  EXPECT_TRUE(run.result.refused);
  EXPECT_EQ(run.result.images, 1);
  EXPECT_TRUE(run.images.closed.empty());
  EXPECT_TRUE(run.images.abandoned.empty());
}

TEST(Core, DelAndRelEntriesAreToldAfterTheirEcho) {
  CoreRun run;
  run.data.files["D\\1"] = "del with data";
  run.data.files["D\\2"] = "rel";
  run.data.files["D\\3"] = "";
  run.Go("\"X,d\",\"1\"\r\n\"Y,rel\",\"2\"\r\n\"Z,D\",\"3\"\r\n");
  EXPECT_EQ(run.events.log, (std::vector<std::string>{"image: D\\SET_1.D64", "entry: D\\1 X (d)", "note: DEL",
                                                      "entry: D\\2 Y (rel)", "note: REL", "entry: D\\3 Z (D)"}));
  EXPECT_EQ(Entries(run.images.closed["D\\SET_1.D64"]),
            (std::vector<std::pair<std::string, int>>{{"X", 0x83}, {"Y", 0x83}, {"Z", 0x80}}));
}

TEST(Core, StopsAreToldAndLeaveWhatTheDocsSay) {
  struct Row {
    const char* what;
    std::string list;
    kestro::Images::Form form;
    std::int64_t fail_at;
    std::vector<std::string> log;
    std::size_t closed, abandoned;
  } rows[] = {
      {"a line without its comma: the image is closed with what went in before",
       "\"A\",\"1\"\r\n\"B\" \"1\"",
       kestro::Images::Form::kWhole,
       -1,
       {"image: D\\SET_1.D64", "entry: D\\1 A ( )", "list fault: 3"},
       1,
       0},
      {"a data file that is not there",
       "\"A\",\"9\"",
       kestro::Images::Form::kWhole,
       -1,
       {"image: D\\SET_1.D64", "not opened: D\\9"},
       1,
       0},
      {"a data file that names an image of the run: nothing is created",
       "\"A\",\"1\"\r\n\"B\",\"set_3.d64\"",
       kestro::Images::Form::kWhole,
       -1,
       {"names an image: D\\set_3.d64"},
       0,
       0},
      // Track 2 starts at 21 * 256: the image keeps track 1 and is left.
      {"a track write that fails",
       "\"A\",\"big\"",
       kestro::Images::Form::kByTrack,
       21 * 256,
       {"image: D\\SET_1.D64", "entry: D\\big A ( )", "track failed: 2"},
       0,
       1},
      {"an image that cannot be created",
       "\"A\",\"1\"",
       kestro::Images::Form::kNotCreated,
       -1,
       {"no image: D\\SET_1.D64"},
       0,
       0},
  };
  for (const Row& r : rows) {
    CoreRun run;
    run.data.files["D\\1"] = "one";
    run.data.files["D\\big"] = c64test::PatternBytes(50 * 254, 3);
    run.images.form = r.form;
    run.images.fail_at = r.fail_at;
    run.Go(r.list);
    EXPECT_EQ(run.events.log, r.log) << r.what;
    EXPECT_FALSE(run.result.done) << r.what;
    EXPECT_EQ(run.images.closed.size(), r.closed) << r.what;
    EXPECT_EQ(run.images.abandoned.size(), r.abandoned) << r.what;
    if (r.fail_at > 0) {
      EXPECT_EQ(run.images.bytes.size(), static_cast<std::size_t>(r.fail_at)) << r.what;
    }
  }
}

}  // namespace
