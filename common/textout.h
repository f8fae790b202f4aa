// Output of the tools that talk as Linux tools do: UTF-8 text, LF line ends,
// styles (reverse video, colours) only on a terminal. The output of a real
// run is HostTextOut (common/hostconsole.h).
#pragma once

#include <string>
#include <string_view>

namespace common {

enum class Style { kPlain, kReverse, kGreen, kRed, kYellow, kDim };

// Collects the text of a run; Flush hands it on (a test keeps it).
// Whatever is put, no control character reaches the output but the line
// end, and outside a UTF-8 locale only ASCII does: German letters are
// spelt out (ä as ae), anything else becomes "?".
class TextOut {
 public:
  TextOut(bool utf8, bool terminal) : utf8_(utf8), terminal_(terminal) {}
  virtual ~TextOut() = default;
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  bool Utf8() const { return utf8_; }
  bool Terminal() const { return terminal_; }

  // UTF-8 text; bytes that are not UTF-8 become "?".
  void Put(std::string_view utf8, Style style = Style::kPlain);
  // Bytes that come from data (a path as given), which a script reads back:
  // as they are when the output is no terminal; on a terminal as Put, so
  // that they can never drive it.
  void PutData(std::string_view bytes) {
    if (terminal_)
      Put(bytes);
    else
      text_.append(bytes);
  }
  void EndLine() { text_.push_back('\n'); }
  void Line(std::string_view utf8 = {}) {
    Put(utf8);
    EndLine();
  }
  virtual void Flush() {}

  const std::string& Text() const { return text_; }

 protected:
  std::string text_;

 private:
  void PutChar(char32_t ch, std::string_view bytes);
  bool utf8_;
  bool terminal_;
};

}  // namespace common
