// UTF-8 as the host's texts hold it: file names, and the text of the tools
// that talk as Linux tools do.
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// The length of the UTF-8 sequence at the start of s and its code point in
// `ch`; 0 when s does not start with a well-formed one (a stray or missing
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or s
// empty).
std::size_t DecodeUtf8(std::string_view s, char32_t& ch);

}  // namespace common
