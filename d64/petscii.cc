#include "d64/petscii.h"

namespace d64 {
namespace {

// The characters are those of Unicode's mapping of the C64's two sets (the
// tables made for the block Symbols for Legacy Computing; the test holds
// every row against them), but for the shifted space, shown as the blank
// the screen shows.
//
// Codes 0xA0 to 0xBF of both sets (0xE0 to 0xFE repeat them): the block
// graphics; no two codes look the same.
constexpr char32_t kBlocks[32] = {
    0x0020,  0x258C, 0x2584,  0x2594, 0x2581, 0x258F, 0x2592,  0x2595,   // A0 shifted space, halves, eighths
    0x1FB8F, 0x25E4, 0x1FB87, 0x251C, 0x2597, 0x2514, 0x2510,  0x2582,   // A8
    0x250C,  0x2534, 0x252C,  0x2524, 0x258E, 0x258D, 0x1FB88, 0x1FB82,  // B0
    0x1FB83, 0x2583, 0x1FB7F, 0x2596, 0x259D, 0x2518, 0x2598,  0x259A,   // B8
};

// Codes 0xC0 to 0xDF of the upper-case set (0x60 to 0x7F repeat them):
// lines, suits and corners. The lower-case set has the letters A to Z at
// 0xC1 to 0xDA.
constexpr char32_t kGraphics[32] = {
    0x2500,  0x2660,  0x1FB72, 0x1FB78, 0x1FB77, 0x1FB76, 0x1FB7A, 0x1FB71,  // C0
    0x1FB74, 0x256E,  0x2570,  0x256F,  0x1FB7C, 0x2572,  0x2571,  0x1FB7D,  // C8
    0x1FB7E, 0x25CF,  0x1FB7B, 0x2665,  0x1FB70, 0x256D,  0x2573,  0x25CB,   // D0
    0x2663,  0x1FB75, 0x2666,  0x253C,  0x1FB8C, 0x2502,  0x03C0,  0x25E5,   // D8
};

// 0x20 to 0x5F: ASCII but for the pound sign and the two arrows.
char32_t Printable(std::uint8_t c, CharSet set) {
  switch (c) {
    case 0x5C: return 0x00A3;  // £
    case 0x5E: return 0x2191;  // ↑
    case 0x5F: return 0x2190;  // ←
  }
  if (set == CharSet::kLower && c >= 0x41 && c <= 0x5A) return c + 0x20;
  return c;
}

char32_t Shifted(std::uint8_t c, CharSet set) {  // 0xC0 to 0xDF
  if (set == CharSet::kLower) {
    if (c >= 0xC1 && c <= 0xDA) return c - 0xC1 + 'A';
    if (c == 0xDE) return 0x1FB96;  // the lower set's checkerboard in place of π
    if (c == 0xDF) return 0x1FB98;
  }
  return kGraphics[c - 0xC0];
}

char32_t Block(std::uint8_t c, CharSet set) {  // 0xA0 to 0xBF
  if (set == CharSet::kLower) {
    if (c == 0xA9) return 0x1FB99;
    if (c == 0xBA) return 0x2713;  // ✓
  }
  return kBlocks[c - 0xA0];
}

char32_t Visible(std::uint8_t c, CharSet set) {
  if (c < 0x60) return Printable(c, set);
  if (c < 0x80) return Shifted(static_cast<std::uint8_t>(c + 0x60), set);
  if (c < 0xC0) return Block(c, set);
  if (c < 0xE0) return Shifted(c, set);
  if (c == 0xFF) return Shifted(0xDE, set);  // π, as on the key
  return Block(static_cast<std::uint8_t>(c - 0x40), set);
}

}  // namespace

Glyph GlyphOf(std::uint8_t code, CharSet set) {
  bool control = code < 0x20 || (code >= 0x80 && code < 0xA0);
  if (control) return {Visible(static_cast<std::uint8_t>(code + 0x40), set), true};
  return {Visible(code, set), false};
}

void AppendUtf8(std::string& out, char32_t ch) {
  auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (ch < 0x80) {
    put(ch);
  } else if (ch < 0x800) {
    put(0xC0 | (ch >> 6));
    put(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    put(0xE0 | (ch >> 12));
    put(0x80 | ((ch >> 6) & 0x3F));
    put(0x80 | (ch & 0x3F));
  } else {
    put(0xF0 | (ch >> 18));
    put(0x80 | ((ch >> 12) & 0x3F));
    put(0x80 | ((ch >> 6) & 0x3F));
    put(0x80 | (ch & 0x3F));
  }
}

}  // namespace d64
