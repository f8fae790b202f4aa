// lzh2d64's work on one archive, in memory, on a fuzzed archive: whatever the
// bytes, it ends with a verdict and touches no file; what it hands on is
// only whole images that the checker finds sound, named as kestro numbers
// them, and an archive it calls done has as many files as its members and
// at least one image.
//
// Byte 0 of the input: bit 0 answers kestro's question with A (else Esc);
// the rest is the archive (so fennik's seeds serve here too).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "d64/check.h"
#include "d64/geometry.h"
#include "fuzz/scratch.h"
#include "lzh2d64/convert.h"

namespace {

class CheckedOut : public lzh2d64::ImageOut {
 public:
  bool Put(std::string_view name, std::span<const std::uint8_t> image, std::string&) override {
    ++count;
    std::string expected = "FUZZ_" + std::to_string(count) + ".D64";
    if (name != expected) fuzz::Fail("image named " + std::string(name) + ", not " + expected);
    if (image.size() != static_cast<std::size_t>(d64::kD64.Size())) fuzz::Fail("an image of another size");
    d64::Image read(std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                    static_cast<std::int64_t>(image.size()));
    if (!d64::Check(read).Sound()) fuzz::Fail("an image handed on that the checker faults");
    return true;
  }
  int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  lzh2d64::Settings settings;
  settings.upcase = (data[0] & 1) != 0;
  CheckedOut out;
  lzh2d64::Outcome o = lzh2d64::Convert({data + 1, size - 1}, "FUZZ.LZH", settings, out);
  if (o.ok) {
    if (o.files == 0 || o.images.empty()) fuzz::Fail("done without a file or an image");
    if (o.images.size() != static_cast<std::size_t>(out.count)) fuzz::Fail("images told that were not handed on");
  } else if (o.error.empty()) {
    fuzz::Fail("a failure without a reason");
  }
  return 0;
}
