// PC64 files (.P00, .S00, .U00, .R00 and on to 99): a C64 file behind a
// header of 26 bytes that names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestro {

inline constexpr std::string_view kPc64Signature{"C64File\0", 8};
inline constexpr std::size_t kPc64NameAt = 8;  // the CBM name, filled with NULs
inline constexpr std::size_t kPc64NameSize = 16;
// The signature, the name, a NUL and the record length of a REL file.
inline constexpr std::size_t kPc64HeaderSize = 8 + 16 + 1 + 1;

// The type letter that a PC64 extension stands for (P, S, U or R; in any
// letter case, two digits behind it), or 0 for any other name.
constexpr char Pc64Letter(std::string_view dos_name) {
  std::size_t dot = dos_name.rfind('.');
  if (dot == std::string_view::npos || dos_name.size() - dot != 4) return 0;
  char letter = dos_name[dot + 1];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(dos_name[dot + 2]) || !digit(dos_name[dot + 3])) return 0;
  return letter == 'P' || letter == 'S' || letter == 'U' || letter == 'R' ? letter : 0;
}

// Whether a file's first kPc64HeaderSize bytes are a PC64 header.
inline bool IsPc64Header(const std::uint8_t* head) {
  return std::string_view(reinterpret_cast<const char*>(head), kPc64Signature.size()) == kPc64Signature;
}

}  // namespace kestro
