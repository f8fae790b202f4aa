// What a terminal sends: the bytes of keys, turned into the PC keyboard's
// codes, and its report of the cursor's place. Bytes in, results out; the
// reading and the waiting are the console's.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace common {

constexpr int kKeyEsc = 27;

struct CursorPos {
  int x = 1;  // column, from 1
  int y = 1;  // row, from 1
};

// The PC scan code of the key whose sequence follows ESC ("[A" is Up, 72),
// or -1 for a sequence of a key the PC keyboard does not have.
int ScanCodeOf(std::string_view seq);

// Keys from the bytes a terminal sends: a character as itself (DEL as the
// PC's Backspace, 8), a cursor or function key as 0 followed by its scan
// code, the Esc key as Esc. A sequence of a key the PC does not have gives
// nothing.
class KeyDecoder {
 public:
  // Takes the next byte; the keys it completes go to the end of `keys`.
  void Take(unsigned char b, std::deque<int>& keys);
  // True while an Esc or a sequence waits for its next byte.
  bool Waiting() const { return state_ != State::kIdle; }
  // No byte came in time: an Esc alone is the Esc key, a sequence cut short
  // is no key.
  void TimeUp(std::deque<int>& keys);

 private:
  enum class State { kIdle, kEsc, kSequence };
  void Finish(std::deque<int>& keys);

  State state_ = State::kIdle;
  std::string seq_;  // what followed the Esc
};

// The terminal's answer to ESC [ 6 n, ESC [ row ; col R, picked out of the
// bytes that arrive; the keys typed meanwhile are kept apart.
class CursorReply {
 public:
  // Takes the next byte; true once the answer is complete.
  bool Take(unsigned char b);
  // The place answered; valid only when both numbers are at least 1.
  CursorPos Pos() const { return {col_, row_}; }
  bool Valid() const { return row_ > 0 && col_ > 0; }
  // The bytes that were no part of an answer, in order.
  const std::string& Typed() const { return typed_; }

 private:
  int state_ = 0;  // 0 outside, 1 after ESC, 2 in the row, 3 in the column
  int row_ = 0;
  int col_ = 0;
  std::string typed_;
};

}  // namespace common
