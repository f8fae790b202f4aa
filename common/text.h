// Texts with a length limit, as the tools keep their names and paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace common {

// A byte text of at most N characters. A longer value, or an append past the
// limit, keeps its first characters and drops the rest. No heap is involved,
// so a run holds its texts in fixed storage.
template <std::size_t N>
class Text {
 public:
  Text() = default;
  explicit Text(std::string_view s) { Assign(s); }

  void Clear() {
    len_ = 0;
    whole_ = true;
  }
  void Assign(std::string_view s) {
    Clear();
    Append(s);
  }
  void Append(std::string_view s) {
    std::size_t n = s.size() < N - len_ ? s.size() : N - len_;
    // A view of this text itself may be given: memmove.
    if (n > 0) std::memmove(buf_.data() + len_, s.data(), n);
    len_ += n;
    if (n < s.size()) whole_ = false;
  }
  // Returns false when the character was dropped because the text is full.
  bool Append(char c) {
    if (len_ >= N) {
      whole_ = false;
      return false;
    }
    buf_[len_++] = c;
    return true;
  }
  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  Text& operator+=(std::string_view s) {
    Append(s);
    return *this;
  }

  std::size_t Size() const { return len_; }
  // False once a character was dropped at the limit, until the text is set anew.
  bool Whole() const { return whole_; }
  bool Empty() const { return len_ == 0; }
  std::string_view View() const { return {buf_.data(), len_}; }
  char operator[](std::size_t i) const { return buf_[i]; }
  bool operator==(std::string_view s) const { return View() == s; }
  bool operator==(const Text& o) const { return View() == o.View(); }

 private:
  std::array<char, N> buf_{};
  std::size_t len_ = 0;
  bool whole_ = true;
};

// Paths are not cut at the texts' limits but kept whole up to the host's: a
// path cut short would name another file. A longer one is refused.
constexpr std::size_t kPathLimit = 4096;
using PathText = Text<kPathLimit>;

// Only a to z become A to Z; umlauts and everything else stay as they are.
constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

template <std::size_t N>
Text<N> UpCase(const Text<N>& t) {
  Text<N> r;
  for (char c : t.View()) r.Append(UpCase(c));
  return r;
}

inline std::string UpCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpCase(c);
  return r;
}

}  // namespace common
