#include "renamer/lha_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/renamer/lha_fixture.h"

namespace {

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

TEST(FennikHeader, RenamingGameTo1And12GivesTheirHeadersByteForByte) {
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

TEST(FennikHeader, AcceptanceTable) {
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
      {"-lh6-", Member({"GAME", "", "-lh6-"}), false},
      {"-lh7-", Member({"GAME", "", "-lh7-"}), false},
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

}  // namespace
