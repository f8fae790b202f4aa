// The steps that both ROM image converters take alike: names, question,
// opening, the buffered copy and the closing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/console.h"
#include "common/files.h"
#include "common/text.h"
#include "common/tool.h"

namespace converters {

using Text = common::Text<80>;

// The state of one converter run that MARLOK and TURVEN share.
struct Transfer {
  Transfer(common::Console& console, common::DosFs& files) : con(console), fs(files) {}

  common::Console& con;
  common::DosFs& fs;

  Text NAME1, NAME2;                // as echoed and compared
  common::PathText source, target;  // as opened and created, if whole
  common::InFile FILE1;
  common::OutFile FILE2;
  int FILECOUNT = 0;  // 0 nothing open, 1 the source, 2 the source and the target
  bool OK = false;
  int CH = 0;  // the answer key

  // The bytes on their way from source to target; large, because a ROM
  // image may be any file and a byte at a time through the system is slow.
  static constexpr std::size_t kCopyBuffer = 128 * 1024;
  std::uint8_t buffer[kCopyBuffer];
};

// Takes NAME1 and NAME2 from the first two arguments; the same text twice
// clears OK with its message.
void TakeNames(Transfer& t, const common::Args& args);
// The "Quellfile: " and "Zielfile:  " lines.
void EchoNames(Transfer& t);
// "ok ? (j/n) " and the keys up to J, N, j, n or Esc; OK holds for J or j.
void Ask(Transfer& t);
// Opens the source, refuses a target that is the source under another name,
// creates the target; a failure clears OK with its message.
void OpenFiles(Transfer& t);
// Writes the first `pending` bytes of the buffer and then the rest of the
// source to the target (with nothing pending inside the kernel, where the
// file systems allow it); returns the number of source bytes copied. A
// failed read or write clears OK, and so does a source that ends short of
// its size at the open (it shrank); what was read before a failure still
// goes to the target, and what reached the target stays there.
std::uint64_t Copy(Transfer& t, std::size_t pending);
// Closes what FILECOUNT says is open, the source first.
void CloseFiles(Transfer& t);

}  // namespace converters
