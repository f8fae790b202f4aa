// Code page 437, the character set of every text the tools print or write.
#pragma once

#include <string_view>

namespace common {

// The UTF-8 form of the glyph that a PC screen shows for byte b.
std::string_view Cp437Glyph(unsigned char b);

// How the byte `ch` is sent out: on a terminal its glyph (UTF-8) or, without
// UTF-8, "?" for a control byte or one without a glyph, so that data never
// drives the terminal; elsewhere the byte itself, or under UTF-8 the glyph of
// a byte above 127. A byte sent as it is comes back as a view of `ch`.
std::string_view Cp437Cell(const char& ch, bool terminal, bool utf8);

}  // namespace common

// The umlauts of the tools' German in code page 437, for use in literals
// ("l" CP437_AE "nger"); a macro keeps a following hex-looking letter out of
// the escape.
#define CP437_AE "\x84"        // ä
#define CP437_OE "\x94"        // ö
#define CP437_UE "\x81"        // ü
#define CP437_OE_UPPER "\x99"  // Ö
#define CP437_SZ "\xE1"        // ß
