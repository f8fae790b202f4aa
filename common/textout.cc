#include "common/textout.h"

namespace common {
namespace {

// SGR parameters of the styles.
std::string_view Sgr(Style s) {
  switch (s) {
    case Style::kPlain: return "";
    case Style::kReverse: return "7";
    case Style::kGreen: return "32";
    case Style::kRed: return "1;31";
    case Style::kYellow: return "33";
    case Style::kDim: return "2";
  }
  return "";
}

// The length of the UTF-8 sequence at the start of s and its code point;
// 0 when s does not start with a well-formed one.
std::size_t DecodeUtf8(std::string_view s, char32_t& ch) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned c = b(0);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > s.size()) return 0;
  char32_t v = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i) & 0x3F);
  }
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  ch = v;
  return n;
}

std::string_view Spelt(char32_t ch) {
  switch (ch) {
    case U'ä': return "ae";
    case U'ö': return "oe";
    case U'ü': return "ue";
    case U'Ä': return "Ae";
    case U'Ö': return "Oe";
    case U'Ü': return "Ue";
    case U'ß': return "ss";
    case U'–': return "-";
  }
  return "?";
}

}  // namespace

void TextOut::PutChar(char32_t ch, std::string_view bytes) {
  bool control = ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
  if (control)
    text_.push_back('?');
  else if (ch < 0x80 || utf8_)
    text_.append(bytes);
  else
    text_.append(Spelt(ch));
}

void TextOut::Put(std::string_view utf8, Style style) {
  bool styled = terminal_ && style != Style::kPlain;
  if (styled) text_.append("\x1b[").append(Sgr(style)).append("m");
  while (!utf8.empty()) {
    char32_t ch = 0;
    std::size_t n = DecodeUtf8(utf8, ch);
    if (n == 0) {
      text_.push_back('?');
      utf8.remove_prefix(1);
      continue;
    }
    PutChar(ch, utf8.substr(0, n));
    utf8.remove_prefix(n);
  }
  if (styled) text_.append("\x1b[m");
}

}  // namespace common
