// The steps that both ROM image converters take alike: names, question,
// opening, the buffered copy and the closing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/console.h"
#include "common/dosfs.h"
#include "common/program.h"
#include "common/text.h"

namespace converters {

using Text = c64::Text<80>;
// Paths are kept whole up to the host's limit: a path cut short would name
// another file. A longer one cannot be opened or created.
constexpr std::size_t kPathLimit = 4096;
using PathText = c64::Text<kPathLimit>;

// The state of one converter run that MARLOK and TURVEN share.
struct Transfer {
  Transfer(c64::Console& console, c64::DosFs& files) : con(console), fs(files) {}

  c64::Console& con;
  c64::DosFs& fs;

  Text NAME1, NAME2;         // as echoed and compared
  PathText source, target;  // as opened and created
  bool source_whole = true, target_whole = true;  // not longer than kPathLimit
  c64::InFile FILE1;
  c64::OutFile FILE2;
  int FILECOUNT = 0;  // 0 nothing open, 1 the source, 2 the source and the target
  bool OK = false;
  int CH = 0;  // the answer key

  // The bytes on their way from source to target; large, because a ROM
  // image may be any file and a byte at a time through the system is slow.
  static constexpr std::size_t BUFSIZE = 128 * 1024;
  std::uint8_t BUF[BUFSIZE];
};

// Takes NAME1 and NAME2 from the first two arguments; the same text twice
// clears OK with its message.
void TakeNames(Transfer& t, const c64::Args& args);
// The "Quellfile: " and "Zielfile:  " lines.
void EchoNames(Transfer& t);
// "ok ? (j/n) " and the keys up to J, N, j, n or Esc; OK holds for J or j.
void ASK(Transfer& t);
// Opens the source, refuses a target that is the source under another name,
// creates the target; a failure clears OK with its message.
void OPENFILES(Transfer& t);
// Reads up to n source bytes (fewer only at its end) and returns how many
// came. The converters test their reads: a failure clears OK and counts as
// the end.
std::size_t READ(Transfer& t, std::uint8_t* dst, std::size_t n);
// Writes the first `pending` bytes of BUF and then the rest of the source to
// the target; returns the number of source bytes read on the way. A failed
// write clears OK; what reached the target stays there.
std::uint64_t COPY(Transfer& t, std::size_t pending);
// Closes what FILECOUNT says is open, the source first.
void CLOSEFILES(Transfer& t);

}  // namespace converters
