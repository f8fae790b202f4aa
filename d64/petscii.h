// PETSCII, the C64's character set, as the screen shows it: each code as a
// Unicode character, by Unicode's own mapping of the C64's two sets (Symbols
// for Legacy Computing where nothing older fits; docs/choices.md names it).
#pragma once

#include <cstdint>
#include <string>

namespace d64 {

// The C64's two character sets: upper case and graphics (after power-on),
// or lower and upper case (after Commodore+Shift).
enum class CharSet { kUpper, kLower };

struct Glyph {
  char32_t ch;
  // A control code is shown as the C64 shows it between quotes: the glyph
  // of the code 0x40 above it, in reverse video.
  bool reverse;
};

Glyph GlyphOf(std::uint8_t code, CharSet set);

// Appends the UTF-8 form of ch.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace d64
