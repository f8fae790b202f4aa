// The console of the in-process tests and the fuzzers: everything written is
// kept as raw bytes, keys come from a script, and once the script is used up
// every key is Esc.
#pragma once

#include <deque>
#include <string>

#include "common/console.h"

namespace c64test {

class ScriptConsole : public common::CaptureConsole {
 public:
  explicit ScriptConsole(std::string keys = {}) : keys_(keys.begin(), keys.end()) {}

  int ReadKey() override {
    ++keys_read_;
    if (keys_.empty()) return common::kKeyEsc;
    int k = static_cast<unsigned char>(keys_.front());
    keys_.pop_front();
    return k;
  }
  int KeysRead() const { return keys_read_; }

 private:
  std::deque<char> keys_;
  int keys_read_ = 0;
};

}  // namespace c64test
