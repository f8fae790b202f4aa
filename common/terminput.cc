#include "common/terminput.h"

namespace common {
namespace {

// PC scan codes of the keys that have no character.
struct KeySeq {
  const char* seq;  // what follows ESC
  int scan;
};
constexpr KeySeq kKeySeqs[] = {
    {"[A", 72},   {"[B", 80},   {"[C", 77},   {"[D", 75},   {"OA", 72},   {"OB", 80},   {"OC", 77},   {"OD", 75},
    {"[H", 71},   {"[F", 79},   {"OH", 71},   {"OF", 79},   {"[1~", 71},  {"[4~", 79},  {"[7~", 71},  {"[8~", 79},
    {"[5~", 73},  {"[6~", 81},  {"[2~", 82},  {"[3~", 83},  {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},
    {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62}, {"[15~", 63}, {"[17~", 64}, {"[18~", 65}, {"[19~", 66},
    {"[20~", 67}, {"[21~", 68}, {"[[A", 59},  {"[[B", 60},  {"[[C", 61},  {"[[D", 62},  {"[[E", 63},
};

// A sequence longer than any key's is no key; it ends here.
constexpr std::size_t kLongestSequence = 16;

// A number of the cursor report stops growing here: no screen is that large.
constexpr int kLargestNumber = 99999;

int Digit(int n, unsigned char b) { return n >= kLargestNumber ? n : n * 10 + (b - '0'); }

}  // namespace

int ScanCodeOf(std::string_view seq) {
  for (const KeySeq& k : kKeySeqs)
    if (seq == k.seq) return k.scan;
  return -1;
}

void KeyDecoder::Take(unsigned char b, std::deque<int>& keys) {
  switch (state_) {
    case State::kIdle:
      if (b == kKeyEsc)
        state_ = State::kEsc;
      else
        keys.push_back(b == 127 ? 8 : b);  // the terminal's Backspace is the PC's
      return;
    case State::kEsc:
      if (b == '[' || b == 'O') {
        seq_.assign(1, static_cast<char>(b));
        state_ = State::kSequence;
      } else {
        // The Esc key, then a key of its own, taken as it came.
        keys.push_back(kKeyEsc);
        keys.push_back(b);
        state_ = State::kIdle;
      }
      return;
    case State::kSequence: {
      seq_.push_back(static_cast<char>(b));
      // SS3 keys are one letter; the Linux console's function keys are "[["
      // and one letter; the others end at a final byte.
      bool done = seq_[0] == 'O' || (seq_ != "[[" && b >= 0x40 && b <= 0x7E) || seq_.size() >= kLongestSequence;
      if (done) Finish(keys);
      return;
    }
  }
}

void KeyDecoder::TimeUp(std::deque<int>& keys) {
  if (state_ == State::kEsc) {
    keys.push_back(kKeyEsc);
    state_ = State::kIdle;
  } else if (state_ == State::kSequence) {
    Finish(keys);
  }
}

void KeyDecoder::Finish(std::deque<int>& keys) {
  int scan = ScanCodeOf(seq_);
  if (scan >= 0) {
    keys.push_back(0);
    keys.push_back(scan);
  }
  seq_.clear();
  state_ = State::kIdle;
}

bool CursorReply::Take(unsigned char b) {
  switch (state_) {
    case 0:
      if (b == 27)
        state_ = 1;
      else
        typed_.push_back(static_cast<char>(b));
      return false;
    case 1:
      if (b == '[') {
        state_ = 2;
      } else {
        typed_.push_back(27);
        typed_.push_back(static_cast<char>(b));
        state_ = 0;
      }
      return false;
    default:
      if (b >= '0' && b <= '9') {
        if (state_ == 2)
          row_ = Digit(row_, b);
        else
          col_ = Digit(col_, b);
        return false;
      }
      if (state_ == 2 && b == ';') {
        state_ = 3;
        return false;
      }
      if (state_ == 3 && b == 'R') return true;
      // Anything else was no answer; it is dropped.
      state_ = 0;
      row_ = col_ = 0;
      return false;
  }
}

}  // namespace common
