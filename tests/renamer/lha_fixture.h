// Level-0 LHA members built byte by byte from the header layout, for the
// renamer's tests: offset 0 size, 1 checksum, 2 method, 7 packed size,
// 11 original size, 15 stamp, 19 attribute, 20 level, 21 name length,
// 22 name, then the data CRC-16 and the data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fixture {

struct MemberSpec {
  std::string_view name;
  std::string_view data;
  std::string_view method = "-lh0-";
  std::uint8_t level = 0;
  std::size_t extended = 0;    // bytes of an extended area behind the CRC
  int checksum_error = 0;      // added to the correct checksum
  std::uint32_t packed_extra = 0;  // claimed packed size beyond the data
};

inline void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

inline std::string Member(const MemberSpec& m) {
  std::string h;
  h.push_back(static_cast<char>(m.name.size() + 22 + m.extended));
  h.push_back(0);
  h.append(m.method);
  Put32(h, static_cast<std::uint32_t>(m.data.size()) + m.packed_extra);
  Put32(h, static_cast<std::uint32_t>(m.data.size()));
  Put32(h, 0x233B6F21);  // a DOS time and date
  h.push_back(0x20);
  h.push_back(static_cast<char>(m.level));
  h.push_back(static_cast<char>(m.name.size()));
  h.append(m.name);
  h.push_back('\xA7');  // the CRC is not checked by the renamer
  h.push_back('\x5C');
  h.append(m.extended, '\x01');
  unsigned sum = 0;
  for (std::size_t k = 2; k < h.size(); ++k) sum += static_cast<unsigned char>(h[k]);
  h[1] = static_cast<char>(sum + static_cast<unsigned>(m.checksum_error));
  return h + std::string(m.data);
}

inline std::string Member(std::string_view name, std::string_view data) {
  return Member(MemberSpec{name, data});
}

}  // namespace fixture
