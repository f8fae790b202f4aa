#include "fennik/lha_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fennik/lha_fixture.h"

namespace {

using fixture::Level1Member;
using fixture::Level2Member;
using fixture::Level2Spec;
using fixture::Member;
using fixture::MemberSpec;

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string r;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X ", p[i]);
    r += b;
  }
  if (!r.empty()) r.pop_back();
  return r;
}

// The header of member GAME: -lh5-, 300 packed, 512 unpacked, attribute 20.
const char* const kGame = "1A C1 2D 6C 68 35 2D 2C 01 00 00 00 02 00 00 21 6F 3B 23 20 00 04 47 41 4D 45 A7 5C";

std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> r;
  for (std::size_t i = 0; i < hex.size(); i += 3)
    r.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return r;
}

TEST(FennikHeader, GameRenamedTo1Or12GetsItsSizeNameAndChecksum) {
  struct Row {
    std::string_view name;
    const char* written;  // the 22 header bytes and the new name
  } rows[] = {
      {"1", "17 D5 2D 6C 68 35 2D 2C 01 00 00 00 02 00 00 21 6F 3B 23 20 00 01 31"},
      {"12", "18 08 2D 6C 68 35 2D 2C 01 00 00 00 02 00 00 21 6F 3B 23 20 00 02 31 32"},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> h = FromHex(kGame);
    ASSERT_TRUE(fennik::CHECK_HEADER(h.data(), h.size()));
    fennik::RENAME_HEADER(h.data(), r.name);
    std::vector<std::uint8_t> out(h.begin(), h.begin() + 22);
    out.insert(out.end(), r.name.begin(), r.name.end());
    EXPECT_EQ(Hex(out.data(), out.size()), r.written) << r.name;
    // The data CRC is left where it was, behind the old name.
    EXPECT_EQ(Hex(h.data() + 26, 2), "A7 5C");
  }
}

TEST(FennikHeader, RenamedHeaderCarriesItsOwnSizeAndSum) {
  // Old names of every kind, a wrong old checksum among them; the new
  // header must be what the fixture builds for the new name.
  static const std::string long_name(233, 'N');
  struct Row {
    MemberSpec old;
    std::string_view name;
  } rows[] = {
      {{"GAME", ""}, "7"},
      {{"GAME", "", "-lh0-", 0, 0, 0x55}, "12"},  // the old sum is wrong
      {{"", ""}, "345"},
      {{long_name, ""}, "9999999999"},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> h = Bytes(Member(r.old));
    ASSERT_TRUE(fennik::CHECK_HEADER(h.data(), h.size()));
    std::size_t old_n = h[21];
    std::uint8_t sum = fennik::RENAME_HEADER(h.data(), r.name);
    std::string got(h.begin(), h.begin() + 22);
    got += r.name;
    got.append(reinterpret_cast<const char*>(h.data() + 22 + old_n), 2);
    std::string want = Member(r.name, "");
    EXPECT_EQ(Hex(reinterpret_cast<const std::uint8_t*>(got.data()), got.size()),
              Hex(reinterpret_cast<const std::uint8_t*>(want.data()), want.size()))
        << r.name;
    EXPECT_EQ(sum, static_cast<std::uint8_t>(want[1]));
    EXPECT_EQ(h[0], 22 + r.name.size());
  }
}

TEST(FennikHeader, AcceptsLevel0HeadersOfTheUnpackedMethodsWithoutExtendedArea) {
  static const std::string n233(233, 'x');
  struct Row {
    const char* what;
    std::string header;
    bool accepted;
  } rows[] = {
      {"level 0, -lh5-", Member({"GAME", "", "-lh5-"}), true},
      {"level 1", Member({"GAME", "", "-lh5-", 1}), false},
      {"level 2", Member({"GAME", "", "-lh5-", 2}), false},
      {"level 0 with an extended area", Member({"GAME", "", "-lh5-", 0, 3}), false},
      {"-lh0-", Member({"GAME", "", "-lh0-"}), true},
      {"-lh1-", Member({"GAME", "", "-lh1-"}), true},
      {"-lh4-", Member({"GAME", "", "-lh4-"}), true},
      {"-lzs-", Member({"GAME", "", "-lzs-"}), true},
      {"-lz4-", Member({"GAME", "", "-lz4-"}), true},
      {"-lz5-", Member({"GAME", "", "-lz5-"}), true},
      {"-lh6-", Member({"GAME", "", "-lh6-"}), true},
      {"-lh7-", Member({"GAME", "", "-lh7-"}), true},
      {"-lh8-", Member({"GAME", "", "-lh8-"}), false},
      {"-lhd-", Member({"GAME", "", "-lhd-"}), false},
      {"-lz7-", Member({"GAME", "", "-lz7-"}), false},
      {"-pm2-", Member({"GAME", "", "-pm2-"}), false},
      {"-LH5- in capitals", Member({"GAME", "", "-LH5-"}), false},
      {"-lh5x", Member({"GAME", "", "-lh5x"}), false},
      {"a wrong checksum is no reason to refuse", Member({"GAME", "", "-lh5-", 0, 0, 1}), true},
      {"name length 0, size 22", Member({"", "", "-lh5-"}), true},
      {"name length 233, size 255", Member({n233, "", "-lh5-"}), true},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> h = Bytes(r.header);
    EXPECT_EQ(fennik::CHECK_HEADER(h.data(), h.size()), r.accepted) << r.what;
  }

  // A name length of 234 or more cannot match any size byte.
  for (int n = 234; n < 256; ++n) {
    std::vector<std::uint8_t> h = Bytes(Member({"GAME", "", "-lh5-"}));
    h.resize(n + 24, 'x');
    h[21] = static_cast<std::uint8_t>(n);
    for (int size = 0; size < 256; ++size) {
      h[0] = static_cast<std::uint8_t>(size);
      EXPECT_FALSE(fennik::CHECK_HEADER(h.data(), h.size())) << n << " " << size;
    }
  }
}

TEST(FennikHeader, CutOffHeaderIsNotAccepted) {
  // Each prefix sits in a buffer of its exact size, so that a read past
  // its end is caught by the address sanitizer.
  std::string whole = Member({"GAME", "", "-lh5-"});
  for (std::size_t len = 0; len <= whole.size(); ++len) {
    std::vector<std::uint8_t> h(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_EQ(fennik::CHECK_HEADER(h.data(), h.size()), len == whole.size()) << len;
  }
}

// Members that are not renamed but copied whole once their header is
// validated: the length covers header, extended headers and packed data.
TEST(FennikHeader, MemberLengthOfEveryHeaderThatValidates) {
  const std::string data(300, 'd');
  const std::string a_comment(600, 'c');  // past the 256 bytes of look-ahead
  std::string zeros(300, '\0');
  std::string level3 = Member({"GAME", data, "-lh5-"});
  level3[20] = 3;
  std::string short_size = Member({"GAME", data, "-lh6-"});
  short_size[0] = 25;  // less than the name and CRC need
  struct Row {
    const char* what;
    std::string member;
    bool valid;
  } rows[] = {
      {"level 0, a renamed method", Member({"GAME", data, "-lh5-"}), true},
      {"level 0, -lh6-", Member({"GAME", data, "-lh6-"}), true},
      {"level 0, -pm2-", Member({"GAME", data, "-pm2-"}), true},
      {"level 0 with an extended area", Member({"GAME", data, "-lh5-", 0, 12}), true},
      {"level 0, wrong checksum", Member({"GAME", data, "-lh6-", 0, 0, 1}), false},
      {"level 0, size too small for its name", short_size, false},
      {"level 1", Level1Member("GAME", data), true},
      {"level 1 with extended headers", Level1Member("GAME", data, {"\x01GAME", "\x3F" + a_comment}), true},
      {"level 1, -lhd-", Level1Member("DIR", "", {"\x02DIR"}, "-lhd-"), true},
      {"level 1, wrong checksum", Level1Member("GAME", data, {}, "-lh5-", 1), false},
      {"level 1 without OS id and extension size", Member({"GAME", data, "-lh5-", 1}), false},
      {"level 2 with its header CRC", Level2Member({"GAME", data, "-lh5-"}), true},
      {"level 2 of 600 bytes", Level2Member({"GAME", data, "-lh5-", true, 0, a_comment}), true},
      {"level 2 without a header CRC", Level2Member({"GAME", data, "-lh5-", false}), true},
      {"level 2, -pm2-", Level2Member({"GAME", data, "-pm2-"}), true},
      {"level 2 of 256 bytes, one byte added", Level2Member({"GAME", data, "-lh5-", true, 0, std::string(215, 'c')}),
       true},
      {"level 2, wrong header CRC", Level2Member({"GAME", data, "-lh5-", true, 1}), false},
      {"level 2, size two more than its extensions", Level2Member({"GAME", data, "-lh5-", false, 0, "", 2}), false},
      {"level 2, size less than its extensions", Level2Member({"GAME", data, "-lh5-", false, 0, "", -1}), false},
      {"level 3", level3, false},
      {"zeros", zeros, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::uint8_t> m = Bytes(r.member);
    std::optional<std::uint64_t> whole = fennik::MemberLength({m.data(), m.size()});
    EXPECT_EQ(whole.has_value(), r.valid);
    if (whole && r.valid) {
      EXPECT_EQ(*whole, m.size());
    }
    // Split in two pieces anywhere past the fixed part: the same answer.
    for (std::size_t cut = fennik::kName; cut < m.size(); cut += 37)
      EXPECT_EQ(fennik::MemberLength({m.data(), cut, m.data() + cut, m.size() - cut}), whole) << cut;
  }
  std::string with_2 = Level2Member({"GAME", data, "-lh5-"});
  EXPECT_EQ(with_2[0] & 0xFF, 26 + 5 + 7);  // base, common header, name header
  EXPECT_EQ(Level2Member({"GAME", data, "-lh5-", true, 0, std::string(215, 'c')}).size(), 257 + data.size());
}

TEST(FennikHeader, MemberLengthNeedsTheWholeHeaderButNotTheData) {
  // Each prefix sits in a buffer of its exact size, so that a read past
  // its end is caught by the address sanitizer.
  // Level 1 needs its base header only: the extended headers count as data.
  std::pair<std::string, std::size_t> members[] = {
      {Member({"GAME", "data", "-lh6-"}), 28},
      {Level1Member("GAME", "data", {"\x01GAME"}), 31},
      {Level2Member({"GAME", "data", "-lh5-", true, 0, "a comment"}), 26 + 5 + 7 + 12},
  };
  for (const auto& [whole, header] : members) {
    SCOPED_TRACE(header);
    for (std::size_t len = 0; len <= whole.size(); ++len) {
      std::vector<std::uint8_t> h(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
      std::optional<std::uint64_t> got = fennik::MemberLength({h.data(), h.size()});
      EXPECT_EQ(got.has_value(), len >= header) << len;
      if (got) {
        EXPECT_EQ(*got, whole.size());
      }
    }
  }
}

// Level-1 and level-2 headers: which are renamed, what their name and
// directory part are, and that the rebuilt header is the one the fixture
// builds for the new name, wherever the header is cut in two pieces.
TEST(FennikHeader, LongHeadersRenamedAsIfWrittenWithTheNumber) {
  const std::string data(300, 'd');
  const std::string comment(600, 'c');  // past the look-ahead
  using L2 = Level2Spec;
  struct Row {
    const char* what;
    std::string member;
    std::string renamed;    // the member the fixture builds with the name "7"; none: not renamed
    std::string_view name;  // the name as stored
    std::string_view dir = {};
    std::uint8_t os = 'U';
  } rows[] = {
      {"level 1, no extended header", Level1Member("GAME", data, {}, "-lh5-"), Level1Member("7", data, {}, "-lh5-"),
       "GAME"},
      {"level 1 with its header CRC, as jlha writes it", Level1Member("GAME", data, {}, "-lh6-", 0, true),
       Level1Member("7", data, {}, "-lh6-", 0, true), "GAME"},
      {"level 1, the name in an extended header stands for the base one",
       Level1Member("GAME", data, {"\x01GAME LONGER", "\x3F" + comment}, "-lh7-", 0, true),
       Level1Member("7", data,
                    {"\x01"
                     "7",
                     "\x3F" + comment},
                    "-lh7-", 0, true),
       "GAME LONGER"},
      {"level 1, wrong header CRC", Level1Member("GAME", data, {}, "-lh5-", 0, true, 'U', 1), "", ""},
      {"level 1, wrong checksum", Level1Member("GAME", data, {}, "-lh5-", 1), "", ""},
      {"level 1, -lhd-", Level1Member("DIR", "", {"\x02DIR"}, "-lhd-"), "", ""},
      {"level 1, -pm2-", Level1Member("GAME", data, {}, "-pm2-"), "", ""},
      {"level 1 in a directory",
       Level1Member("GAME", data,
                    {"\x02"
                     "DEMOS\xFF"},
                    "-lh5-", 0, true),
       "", "GAME", "DEMOS\xFF"},
      {"level 1 from a Macintosh", Level1Member("GAME", data, {}, "-lh5-", 0, true, 'm'), "", "GAME", {}, 'm'},
      {"level 2 with its header CRC", Level2Member({"GAME", data, "-lh5-"}), Level2Member({"7", data, "-lh5-"}),
       "GAME"},
      {"level 2 without a header CRC", Level2Member({"GAME", data, "-lh0-", false}),
       Level2Member({"7", data, "-lh0-", false}), "GAME"},
      {"level 2 of 600 bytes", Level2Member({"GAME", data, "-lh7-", true, 0, comment}),
       Level2Member({"7", data, "-lh7-", true, 0, comment}), "GAME"},
      {"level 2 whose padding byte goes", Level2Member({"GAME", data, "-lh5-", true, 0, std::string(215, 'c')}),
       Level2Member({"7", data, "-lh5-", true, 0, std::string(215, 'c')}), "GAME"},
      {"level 2 that gets a padding byte", Level2Member({"GAME", data, "-lh5-", true, 0, std::string(215 + 3, 'c')}),
       Level2Member({"7", data, "-lh5-", true, 0, std::string(215 + 3, 'c')}), "GAME"},
      {"level 2, wrong header CRC", Level2Member({"GAME", data, "-lh5-", true, 1}), "", ""},
      {"level 2, -pm2-", Level2Member({"GAME", data, "-pm2-"}), "", ""},
      {"level 2 without a name", Level2Member(L2{"GAME", data, "-lh5-", true, 0, {}, 0, {}, 'U', false}), "", ""},
      {"level 2 in a directory",
       Level2Member(L2{"GAME",
                       data,
                       "-lh5-",
                       true,
                       0,
                       {},
                       0,
                       "GAMES\xFF"
                       "DEMOS"}),
       "", "GAME",
       "GAMES\xFF"
       "DEMOS"},
      {"level 2 from a Macintosh",
       Level2Member(L2{"GAME", data, "-lh5-", true, 0, {}, 0, {}, 'm'}),
       "",
       "GAME",
       {},
       'm'},
  };
  ASSERT_EQ(Level2Member({"7", data, "-lh5-", true, 0, std::string(218, 'c')}).size(), 256 + 1 + data.size());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::uint8_t> m = Bytes(r.member);
    for (std::size_t cut = fennik::kName; cut <= m.size(); cut += 61) {
      fennik::ArchiveBytes a{m.data(), cut, m.data() + cut, m.size() - cut};
      std::optional<fennik::LongHeader> h = fennik::CHECK_LONG_HEADER(a);
      bool stays = !r.dir.empty() || r.os == 'm';
      ASSERT_EQ(h.has_value(), !r.renamed.empty() || stays) << cut;
      if (!h) continue;
      EXPECT_EQ(h->bytes + h->data, m.size());
      std::string name, dir;
      for (std::size_t k = 0; k < h->name_size; ++k) name.push_back(static_cast<char>(a[h->name_at + k]));
      for (std::size_t k = 0; k < h->dir_size; ++k) dir.push_back(static_cast<char>(a[h->dir_at + k]));
      EXPECT_EQ(name, r.name);
      EXPECT_EQ(dir, r.dir);
      EXPECT_EQ(h->os, r.os);
      if (stays) continue;
      std::vector<std::uint8_t> out(fennik::kMaxLongHeaderBytes);
      ASSERT_TRUE(h->Fits(1));
      std::size_t n = fennik::RENAME_LONG_HEADER(a, *h, "7", out.data());
      // The packed data follow the new header unchanged.
      std::string got(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
      got.append(r.member, h->bytes, std::string::npos);
      EXPECT_EQ(Hex(reinterpret_cast<const std::uint8_t*>(got.data()), got.size()),
                Hex(reinterpret_cast<const std::uint8_t*>(r.renamed.data()), r.renamed.size()))
          << cut;
    }
  }
}

TEST(FennikHeader, LongHeaderThatTheNumberWouldOutgrowIsNotRenamed) {
  // A level-2 header of 65,534 bytes with an empty name takes a one-digit
  // number, not a two-digit one: its size has 16 bits.
  std::string big = Level2Member({"", "", "-lh5-", true, 0, std::string(65534 - 26 - 5 - 3 - 3, 'c')});
  ASSERT_EQ(big.size(), 65534u);
  std::vector<std::uint8_t> m = Bytes(big);
  std::optional<fennik::LongHeader> h = fennik::CHECK_LONG_HEADER({m.data(), m.size()});
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->Fits(1));
  EXPECT_FALSE(h->Fits(2));
}

}  // namespace

namespace {

// The CRC bit by bit, as its definition reads.
std::uint16_t CrcBitByBit(const std::uint8_t* p, std::size_t n) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

TEST(FennikHeader, LhaCrcOfEveryLengthAndPlaceIsTheDefinitionsOne) {
  EXPECT_EQ(fennik::LhaCrc(Bytes("123456789")), 0xBB3D);
  // Bytes of every value, and runs of 0xFF, which carry every bit.
  std::vector<std::uint8_t> data(70000);
  std::uint32_t seed = 1541;
  for (std::uint8_t& b : data) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  std::fill(data.begin() + 3000, data.begin() + 3400, 0xFF);
  // Every length around the sizes where the ways of summing part, from
  // places not aligned, and a member's size.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (std::size_t n : {1023u, 1024u, 1025u, 4095u, 16001u, 168656u / 3, 65536u}) lengths.push_back(n);
  for (std::size_t at : {0u, 1u, 7u, 15u, 2990u}) {
    for (std::size_t n : lengths) {
      if (at + n > data.size()) continue;
      ASSERT_EQ(fennik::LhaCrc({data.data() + at, n}), CrcBitByBit(data.data() + at, n)) << at << " " << n;
    }
  }
}

}  // namespace
