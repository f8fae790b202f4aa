// Code page 437, the character set of every text the tools print or write.
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// The UTF-8 form of the glyph that a PC screen shows for byte b.
std::string_view Cp437Glyph(unsigned char b);

// How the byte `ch` is sent out: on a terminal its glyph (UTF-8) or, without
// UTF-8, "?" for a control byte or one without a glyph, so that data never
// drives the terminal; elsewhere the byte itself, or under UTF-8 the glyph of
// a byte above 127. A byte sent as it is comes back as a view of `ch`.
std::string_view Cp437Cell(const char& ch, bool terminal, bool utf8);

// A host path is no CP437 text: its bytes are the file system's own, and a
// UTF-8 name is shown as the name it is. The cell that starts `path` (not
// empty): under UTF-8, a well-formed sequence of a character from U+00A0 up
// goes out as it is (`ch` is that character); any other byte, a control
// character's included, is one cell as Cp437Cell gives it (`ch` is 0).
// `size` is how many bytes of `path` the cell takes; a cell sent as it is
// comes back as a view of `path`.
struct PathCell {
  std::string_view out;
  std::size_t size;
  char32_t ch;
};
PathCell HostPathCell(std::string_view path, bool terminal, bool utf8);

}  // namespace common

// The umlauts of the tools' German in code page 437, for use in literals
// ("l" CP437_AE "nger"); a macro keeps a following hex-looking letter out of
// the escape.
#define CP437_AE "\x84"        // ä
#define CP437_OE "\x94"        // ö
#define CP437_UE "\x81"        // ü
#define CP437_OE_UPPER "\x99"  // Ö
#define CP437_SZ "\xE1"        // ß
