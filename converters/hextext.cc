#include "converters/hextext.h"

#include <string>

namespace {

constexpr std::string_view H1 = "0123456789abcdef";
constexpr std::string_view H2 = "0123456789ABCDEF";

// The digit value of C, or -1 for a character that is no hexadecimal digit.
int DigitOf(char C) {
  for (std::size_t J = 0; J < 16; ++J)
    if (H1[J] == C || H2[J] == C) return static_cast<int>(J);
  return -1;
}

// The digit of the value Y (0 to 15), letters in lower case.
char DigitChar(unsigned Y) { return H1[Y]; }

}  // namespace

namespace marlok {

std::int32_t HEX2INT(std::string_view S) {
  std::uint32_t value = 0;  // unsigned, so that the wrap is defined
  for (char C : S) {
    int d = DigitOf(C);
    if (d >= 0) value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return static_cast<std::int32_t>(value);
}

std::string SignificantHexDigits(std::string_view S) {
  std::string digits;
  for (char C : S) {
    int d = DigitOf(C);
    if (d > 0 || (d == 0 && !digits.empty())) digits.push_back(H1[static_cast<std::size_t>(d)]);
  }
  return digits;
}

void HEXOUT(common::Console& con, std::int32_t X, std::int16_t DIGITS) {
  std::string out = "$";
  if (X == -1) {
    out.append(DIGITS > 0 ? static_cast<std::size_t>(DIGITS) : 0, 'f');
  } else {
    auto u = static_cast<std::uint32_t>(X);
    int needed = 0;
    while (needed < 8 && (u >> (4 * needed)) != 0) ++needed;
    for (int p = (needed > DIGITS ? needed : DIGITS) - 1; p >= 0; --p)
      out.push_back(DigitChar(p < 8 ? (u >> (4 * p)) & 15 : 0));
  }
  con.WriteLine(out);
}

}  // namespace marlok

namespace turven {

void HEXOUT(common::Console& con, std::int16_t X, std::int16_t DIGITS) {
  std::string out = "$";
  auto u = static_cast<std::uint16_t>(X);
  for (int p = DIGITS; p >= 0; --p) out.push_back(DigitChar(p < 4 ? (u >> (4 * p)) & 15 : 0));
  con.WriteLine(out);
}

}  // namespace turven
