#include "converters/hextext.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/script_console.h"

namespace {

TEST(HEX2INT, TakesDigitsOfEitherCaseAndSkipsTheRest) {
  struct Row {
    const char* s;
    std::int32_t value;
  } rows[] = {
      {"", 0},
      {"$", 0},
      {"xyz", 0},  // letters after f are no digits
      {"$C000", 49152},
      {"c000", 49152},
      {"C000h", 49152},
      {"0x1F", 31},      // the x is skipped, the 0 adds nothing
      {"-a000", 40960},  // no sign: the minus is skipped too
      {"a 0\t0\xE1"
       "0",
       40960},                    // blanks, tabs and bytes above 127 are skipped
      {"123456789", 0x23456789},  // only the last eight digits count
      {"ffffffff", -1},
      {"80000000", -2147483647 - 1},
      {"100000000", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(marlok::HEX2INT(r.s), r.value) << r.s;
}

TEST(HEX2INT, SignificantDigitsTellAValueThatDoesNotFitFromOneThatWrapped) {
  struct Row {
    std::string s;
    const char* digits;
  } rows[] = {{"", ""},
              {"0000", ""},
              {"$0000A000", "a000"},
              {"0xffff", "ffff"},
              {"10000", "10000"},
              {"100000000", "100000000"},
              {"FFFFFFFF", "ffffffff"},
              {std::string(300, '0') + "FFFFF", "fffff"}};
  for (const Row& r : rows) EXPECT_EQ(marlok::SignificantHexDigits(r.s), r.digits) << r.s;
}

std::string MarlokHex(std::int32_t x, std::int16_t digits) {
  c64test::ScriptConsole con;
  marlok::HEXOUT(con, x, digits);
  return con.Output();
}

std::string TurvenHex(std::int16_t x, std::int16_t digits) {
  c64test::ScriptConsole con;
  turven::HEXOUT(con, x, digits);
  return con.Output();
}

TEST(HEXOUT, MarlokWritesFourDigitsAndMoreWhereTheValueNeedsThem) {
  struct Row {
    std::int32_t x;
    std::int16_t digits;
    const char* line;
  } rows[] = {
      {0, 4, "$0000\r\n"},
      {65535, 4, "$ffff\r\n"},
      {40960, 4, "$a000\r\n"},
      {49152, 4, "$c000\r\n"},
      {0x10FFF, 4, "$10fff\r\n"},  // data past $ffff
      {-1, 4, "$ffff\r\n"},        // the end of an empty image at 0
      {0x12345678, 4, "$12345678\r\n"},
      {-2147483647 - 1, 4, "$80000000\r\n"},  // negative: its 32-bit pattern
      {0, 0, "$\r\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(MarlokHex(r.x, r.digits), r.line) << r.x;
}

TEST(HEXOUT, TurvenWritesOneDigitMoreOfTheSixteenBitPattern) {
  struct Row {
    std::int16_t x;
    const char* line;
  } rows[] = {
      {0, "$00000\r\n"}, {-1, "$0ffff\r\n"}, {-16384, "$0c000\r\n"}, {4095, "$00fff\r\n"}, {-24576, "$0a000\r\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(TurvenHex(r.x, 4), r.line) << r.x;
}

}  // namespace
