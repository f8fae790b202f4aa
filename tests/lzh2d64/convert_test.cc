// One archive through lzh2d64's conversion in-process: the renaming's and
// kestro's cores over memory, their events in lzh2d64's own words, and the
// images as they are handed on.
#include "lzh2d64/convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d64/check.h"
#include "d64/image.h"
#include "fennik/lha_header.h"
#include "tests/fennik/lha_fixture.h"

namespace {

// A stored level-0 member whose CRC is right, as liblhasa unpacks it.
std::string Stored(std::string_view name, std::string_view data) {
  std::string m = fixture::Member(name, data);
  std::uint16_t crc = fennik::LhaCrc({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  std::size_t at = 22 + name.size();
  m[at] = static_cast<char>(crc & 0xFF);
  m[at + 1] = static_cast<char>(crc >> 8);
  unsigned sum = 0;
  for (std::size_t k = 2; k < at + 2; ++k) sum += static_cast<unsigned char>(m[k]);
  m[1] = static_cast<char>(sum);
  return m;
}

std::vector<std::uint8_t> Archive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string a;
  for (const auto& [name, data] : members) a += Stored(name, data);
  a.push_back('\0');
  return {a.begin(), a.end()};
}

// The images as they are handed on; `refuse` turns each away with that reason.
struct Recorded : lzh2d64::ImageOut {
  bool Put(std::string_view name, std::span<const std::uint8_t> image, std::string& why) override {
    names.emplace_back(name);
    images.emplace_back(image.begin(), image.end());
    if (refuse.empty()) return true;
    why = refuse;
    return false;
  }
  std::string refuse;
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> images;
};

// The name of the image's first directory entry, up to its padding.
std::string FirstName(const std::vector<std::uint8_t>& bytes) {
  d64::Image image(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   static_cast<std::int64_t>(bytes.size()));
  const std::uint8_t* dir = image.Sector({18, 1});
  std::string name(reinterpret_cast<const char*>(dir + 5), 16);
  return name.substr(0, name.find('\xA0'));
}

TEST(Convert, NotesTheTypesInItsOwnWordsAndHandsOnCheckedImages) {
  Recorded out;
  lzh2d64::Outcome o =
      lzh2d64::Convert(Archive({{"DATA,D", "x"}, {"REL,R", "r"}, {"PLAIN", "p"}}), "SHELF/NOTED.LZH", {}, out);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.files, 3u);
  EXPECT_EQ(o.images, std::vector<std::string>{"NOTED_1.D64"});
  EXPECT_EQ(out.names, o.images);
  EXPECT_EQ(o.notes, (std::vector<std::string>{
                         "member 1 \"DATA\" is a DEL file with data: it goes on the disk as a USR file",
                         "member 2 \"REL\" is a REL file: it goes on the disk as a USR file",
                     }));
  ASSERT_EQ(out.images.size(), 1u);
  d64::Image image(std::string_view(reinterpret_cast<const char*>(out.images[0].data()), out.images[0].size()),
                   static_cast<std::int64_t>(out.images[0].size()));
  EXPECT_TRUE(d64::Check(image).Sound());
}

TEST(Convert, TheUpcaseAnswerComesFromTheSettings) {
  for (bool upcase : {false, true}) {
    Recorded out;
    lzh2d64::Settings settings;
    settings.upcase = upcase;
    lzh2d64::Outcome o = lzh2d64::Convert(Archive({{"game", "g"}}), "GAME.LZH", settings, out);
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_EQ(out.images.size(), 1u);
    EXPECT_EQ(FirstName(out.images[0]), upcase ? "GAME" : "game");
  }
}

TEST(Convert, AnImageTheOutputRefusesStopsTheArchiveWithItsReason) {
  Recorded out;
  out.refuse = "the disk is full";
  lzh2d64::Outcome o = lzh2d64::Convert(Archive({{"GAME", "g"}, {"MORE", "m"}}), "GAME.LZH", {}, out);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "the disk is full");
  EXPECT_EQ(out.names, std::vector<std::string>{"GAME_1.D64"});
  EXPECT_TRUE(o.images.empty());
}

TEST(Convert, AnArchiveWhoseNameGivesNoDirectoryFailsBeforeAnyImage) {
  Recorded out;
  lzh2d64::Outcome o = lzh2d64::Convert(Archive({{"GAME", "g"}}), "DIR/.lzh", {}, out);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "its name gives no directory name");
  EXPECT_TRUE(out.names.empty());
}

TEST(Convert, ANameTheListCannotCarryFailsTheArchiveAtItsMember) {
  Recorded out;
  lzh2d64::Outcome o = lzh2d64::Convert(Archive({{"GAME", "g"}, {"A\"B", "q"}}), "QUOTE.LZH", {}, out);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "member 2's line in the name list does not read back");
  // The image of what went in before is closed and handed on; the archive
  // fails all the same, so none of it is committed.
  EXPECT_EQ(out.names, std::vector<std::string>{"QUOTE_1.D64"});
  EXPECT_TRUE(o.images.empty());
}

}  // namespace
