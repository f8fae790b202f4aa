// Files held in memory: a DosFs given a store reads and writes only there,
// under DOS names in any letter case, and tells the store when a file is done.
#include "common/memfiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/files.h"

namespace {

class Store : public common::MemoryFiles {
 public:
  bool Find(std::string_view key, std::span<const std::uint8_t>& bytes) override {
    auto it = files.find(std::string(key));
    if (it == files.end()) return false;
    bytes = it->second;
    return true;
  }
  std::vector<std::uint8_t>* Create(std::string_view key, std::string_view dos) override {
    if (key.ends_with(".ro")) return nullptr;
    created.push_back(std::string(dos));
    return &files[std::string(key)];
  }
  void Closed(std::string_view key) override { closed.push_back(std::string(key)); }
  bool MakeDir(std::string_view key) override { return dirs.emplace(std::string(key), true).second; }

  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::string, bool> dirs;
  std::vector<std::string> created, closed;
};

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(MemoryFiles, KeysDropTheDriveAndDotsAndFoldOnlyAToZ) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Games\\X.LST", "games\\x.lst"},
      {"./games/./x.lst", "games\\x.lst"},
      {"GAMES//X", "games\\x"},
      {"\xC4RGER.LZH", "\xC4rger.lzh"},
      {"x", "x"},
      {"d:", ""},
  };
  for (auto [dos, key] : cases) EXPECT_EQ(common::MemoryFiles::Key(dos), key) << dos;
}

TEST(MemoryFiles, ReadsSeeksAndWritesStayInTheStore) {
  Store store;
  store.files["g\\1"] = Bytes("0123456789");
  common::DosFs fs("/nonexistent");
  fs.UseMemory(&store);

  common::InFile in;
  ASSERT_TRUE(in.Open(fs, "G/1"));
  EXPECT_EQ(in.Size(), 10);
  char buf[8];
  EXPECT_EQ(in.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  in.SeekTo(8);
  EXPECT_EQ(in.Position(), 8);
  EXPECT_EQ(in.Read(buf, 8), 2u);  // fewer only at the end
  in.Close();
  EXPECT_FALSE(in.Open(fs, "G\\2"));
  EXPECT_EQ(errno, ENOENT);
  // The identity of a file of the store is its key's; none for a missing one.
  EXPECT_EQ(common::IdOf(fs, "g\\1"), common::IdOf(fs, "G/1"));
  EXPECT_FALSE(common::IdOf(fs, "g\\2"));

  common::OutFile out;
  ASSERT_TRUE(out.CreateDerived(fs, "G\\Out.D64"));
  EXPECT_TRUE(out.Reserve(1 << 20));
  out.Write("abc", 3);
  common::OutFile::Piece pieces[] = {{"de", 2}, {"f", 1}};
  out.WriteGathered(pieces);
  EXPECT_EQ(out.WriteAt("XY", 2, 1), 2u);
  out.SeekTo(8);
  EXPECT_TRUE(out.TryWrite("!", 1));
  EXPECT_TRUE(store.closed.empty());
  out.Close();
  EXPECT_EQ(store.files["g\\out.d64"], Bytes(std::string("aXYdef\0\0!", 9)));
  EXPECT_EQ(store.created, std::vector<std::string>{"G\\Out.D64"});
  EXPECT_EQ(store.closed, std::vector<std::string>{"g\\out.d64"});
  // A file the store does not take is not created anywhere.
  EXPECT_FALSE(out.Create(fs, "G\\LIST.RO"));
  EXPECT_TRUE(fs.MakeDir("G"));
  EXPECT_FALSE(fs.MakeDir("g"));
  EXPECT_FALSE(fs.List("G"));
}

}  // namespace
