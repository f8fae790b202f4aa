// LHA members built byte by byte from the header layout, for the renamer's
// tests. Level 0: offset 0 size, 1 checksum, 2 method, 7 packed size,
// 11 original size, 15 stamp, 19 attribute, 20 level, 21 name length,
// 22 name, then the data CRC-16 and the data. Levels 1 and 2 below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

struct MemberSpec {
  std::string_view name;
  std::string_view data;
  std::string_view method = "-lh0-";
  std::uint8_t level = 0;
  std::size_t extended = 0;        // bytes of an extended area behind the CRC
  int checksum_error = 0;          // added to the correct checksum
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

inline std::string Member(std::string_view name, std::string_view data) { return Member(MemberSpec{name, data}); }

inline void Put16(std::string& s, std::size_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}

// Extended headers (each its type byte and data) as they follow a base
// header: each ends with the size of the next one, 0 after the last.
inline std::string Extensions(const std::vector<std::string>& ext) {
  std::string r;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    r += ext[i];
    Put16(r, i + 1 < ext.size() ? ext[i + 1].size() + 2 : 0);
  }
  return r;
}

inline std::size_t FirstSize(const std::vector<std::string>& ext) { return ext.empty() ? 0 : ext[0].size() + 2; }

inline std::uint16_t Crc16(std::string_view s);

// Level 1: the level-0 fields up to the data CRC, then an OS id and the size
// of the first extended header, all under the header size and checksum; the
// packed size counts the extended headers too. With `header_crc` a common
// extended header comes first, with the CRC of the whole header (base and
// extended headers), as jlha writes it.
inline std::string Level1Member(std::string_view name, std::string_view data, std::vector<std::string> ext = {},
                                std::string_view method = "-lh0-", int checksum_error = 0, bool header_crc = false,
                                char os = 'U', int crc_error = 0) {
  if (header_crc) ext.insert(ext.begin(), std::string("\0\0\0", 3));
  std::string ext_bytes = Extensions(ext);
  std::string h(2, '\0');
  h.append(method);
  Put32(h, static_cast<std::uint32_t>(ext_bytes.size() + data.size()));
  Put32(h, static_cast<std::uint32_t>(data.size()));
  Put32(h, 0x233B6F21);
  h.push_back(0x20);
  h.push_back(1);
  h.push_back(static_cast<char>(name.size()));
  h.append(name);
  h += "\xA7\x5C";  // data CRC
  h.push_back(os);
  Put16(h, FirstSize(ext));
  h[0] = static_cast<char>(h.size() - 2);
  unsigned sum = 0;
  for (std::size_t k = 2; k < h.size(); ++k) sum += static_cast<unsigned char>(h[k]);
  h[1] = static_cast<char>(sum + static_cast<unsigned>(checksum_error));
  std::size_t base = h.size();
  h += ext_bytes;
  if (header_crc) {
    std::uint16_t crc = static_cast<std::uint16_t>(Crc16(h) + crc_error);
    h[base + 1] = static_cast<char>(crc);
    h[base + 2] = static_cast<char>(crc >> 8);
  }
  return h + std::string(data);
}

inline std::uint16_t Crc16(std::string_view s) {
  unsigned crc = 0;
  for (unsigned char b : s) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

struct Level2Spec {
  std::string_view name;
  std::string_view data;
  std::string_view method = "-lh0-";
  bool header_crc = true;         // a common extended header with the header's CRC
  int crc_error = 0;              // added to that CRC
  std::string_view comment = {};  // a comment extended header of this text, if any
  int size_error = 0;             // added to the header size
  std::string_view dir = {};      // a directory extended header of these bytes, if any
  char os = 'U';
  bool name_header = true;  // the name in an extended header of type 1
};

// Level 2: the 16-bit size of the whole header at offset 0, the data CRC at
// 21, an OS id, the first extension size at 24; the name in an extended
// header of type 1. A size whose low byte would be 0 gets one more byte.
inline std::string Level2Member(const Level2Spec& m) {
  std::vector<std::string> ext;
  if (m.header_crc) ext.push_back(std::string("\0\0\0", 3));
  if (m.name_header) ext.push_back(std::string(1, '\x01').append(m.name));
  if (!m.dir.empty()) ext.push_back(std::string(1, '\x02').append(m.dir));
  if (!m.comment.empty()) ext.push_back(std::string(1, '\x3F').append(m.comment));
  std::string h(2, '\0');
  h.append(m.method);
  Put32(h, static_cast<std::uint32_t>(m.data.size()));
  Put32(h, static_cast<std::uint32_t>(m.data.size()));
  Put32(h, 0x5F000000);
  h.push_back(0x20);
  h.push_back(2);
  h += "\xA7\x5C";
  h.push_back(m.os);
  Put16(h, FirstSize(ext));
  h += Extensions(ext);
  if ((h.size() & 0xFF) == 0) h.push_back(0);
  std::size_t size = h.size() + static_cast<std::size_t>(m.size_error);
  h[0] = static_cast<char>(size);
  h[1] = static_cast<char>(size >> 8);
  if (m.header_crc) {
    std::uint16_t crc = static_cast<std::uint16_t>(Crc16(h) + m.crc_error);
    h[27] = static_cast<char>(crc);
    h[28] = static_cast<char>(crc >> 8);
  }
  return h + std::string(m.data);
}

}  // namespace fixture
