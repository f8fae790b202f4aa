#include "common/textout.h"

#include "common/utf8.h"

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
