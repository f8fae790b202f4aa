#include "namelist/namelist.h"

#include <array>
#include <cstdint>

namespace namelist {
namespace {

constexpr int kQuote = '"';

// Passes separators (codes up to 32), but no Ctrl-Z; returns the last
// character read.
int SKIP(ByteSource& list) {
  int last = 0;
  for (std::string_view in; !(in = list.Buffered()).empty();) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto c = static_cast<unsigned char>(in[i]);
      if (c == kCtrlZ) {
        list.Skip(i);
        return last;
      }
      last = c;
      if (c >= 33) {
        list.Skip(i + 1);
        return last;
      }
    }
    list.Skip(in.size());
  }
  return last;
}

// At the physical end, or in front of a Ctrl-Z.
bool AtEnd(ByteSource& list) {
  std::string_view in = list.Buffered();
  return in.empty() || in[0] == kCtrlZ;
}

// What GETNAME stops at: the end of a field, and what drops the field so far.
constexpr std::uint8_t kFieldEnd = 1, kBackslash = 2, kSlash = 4;
constexpr std::array<std::uint8_t, 256> kFieldStops = [] {
  std::array<std::uint8_t, 256> t{};
  t[','] = t[kQuote] = t[0] = kFieldEnd;
  t['\\'] = kBackslash;
  t['/'] = kSlash;
  return t;
}();

// Reads one field up to a comma, double quote or NUL, which it returns. A
// backslash (and, in a DOS name, a "/") drops what the field holds so far.
// At the physical end of the list nothing more comes: NUL. The field's
// characters go into S a run at a time.
template <std::size_t N>
int GETNAME(ByteSource& list, common::Text<N>& S, bool dos_name) {
  const std::uint8_t stops = kFieldEnd | kBackslash | (dos_name ? kSlash : 0);
  S.Clear();
  for (std::string_view in; !(in = list.Buffered()).empty();) {
    std::size_t from = 0;  // the run not yet in S
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto c = static_cast<unsigned char>(in[i]);
      std::uint8_t stop = kFieldStops[c] & stops;
      if (stop == 0) continue;
      if (stop == kFieldEnd) {
        S.Append(in.substr(from, i - from));
        list.Skip(i + 1);
        return c;
      }
      S.Clear();
      from = i + 1;
    }
    S.Append(in.substr(from));
    list.Skip(in.size());
  }
  return 0;
}

}  // namespace

Read Reader::Next(Entry& e) {
  int c = SKIP(in_);
  if (AtEnd(in_)) return Read::kEnd;
  if (c != kQuote) return Read::kNoQuote;
  // A CBM name that ends at a comma, or at a NUL or the end, goes on with
  // the type up to its quote.
  c = GETNAME(in_, e.cbm, false);
  if (c == ',' || c == 0) {
    if (GETNAME(in_, e.type, false) != kQuote) return Read::kTypeOpen;
  } else {
    e.type = " ";
  }
  if (SKIP(in_) != ',') return Read::kNoComma;
  if (SKIP(in_) != kQuote) return Read::kDosUnquoted;
  if (GETNAME(in_, e.dos, true) != kQuote) return Read::kDosOpen;
  return Read::kEntry;
}

}  // namespace namelist
