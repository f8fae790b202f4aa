// HEX2INT, SignificantHexDigits and both HEXOUTs on any text, against values
// computed here digit by digit.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "converters/hextext.h"
#include "fuzz/scratch.h"
#include "tests/script_console.h"

namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex(std::uint32_t v, int min_digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", min_digits, v);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::uint32_t value = 0;
  std::string significant;  // the digits after leading zeros, lower case
  for (char c : s) {
    int d = Digit(c);
    if (d < 0) continue;
    value = value * 16 + static_cast<std::uint32_t>(d);
    if (d > 0 || !significant.empty()) significant += "0123456789abcdef"[d];
  }
  std::int32_t got = marlok::HEX2INT(s);
  if (static_cast<std::uint32_t>(got) != value) fuzz::Fail("HEX2INT");
  if (marlok::SignificantHexDigits(s) != significant) fuzz::Fail("SignificantHexDigits");

  c64test::ScriptConsole m;
  marlok::HEXOUT(m, got, 4);
  std::string want = "$" + (got == -1 ? std::string("ffff") : Hex(value, 4)) + "\r\n";
  if (m.Output() != want) fuzz::Fail("marlok HEXOUT: " + m.Output());

  c64test::ScriptConsole t;
  turven::HEXOUT(t, static_cast<std::int16_t>(value & 0xFFFF), 4);
  if (t.Output() != "$" + Hex(value & 0xFFFF, 5) + "\r\n") fuzz::Fail("turven HEXOUT: " + t.Output());
  return 0;
}
