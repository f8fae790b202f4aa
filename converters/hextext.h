// Hexadecimal text of the ROM image converters: the load-address argument
// in, addresses out as "$" and lower-case digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/console.h"

namespace marlok {

// The value of the hexadecimal digits in S; every other character is
// skipped. Computed on 32 bits and wrapping: only the last eight digits count.
std::int32_t HEX2INT(std::string_view S);

// The hexadecimal digits of S after its leading zeros, in lower case: the
// value as given, before any wrap ("" for zero).
std::string SignificantHexDigits(std::string_view S);

// "$", at least DIGITS digits (more when the value needs them, so an end
// address past $ffff reads $10fff), and the line end. -1, the address in
// front of 0, shows as DIGITS f digits; any other negative value as its
// 32-bit pattern.
void HEXOUT(common::Console& con, std::int32_t X, std::int16_t DIGITS);

}  // namespace marlok

namespace turven {

// "$", DIGITS + 1 digits of the 16-bit pattern of X (so the first of five is
// always 0), and the line end.
void HEXOUT(common::Console& con, std::int16_t X, std::int16_t DIGITS);

}  // namespace turven
