// The whole kestro run in-process on a scratch directory, driven by a fuzzed
// name list. Byte 0 of the input picks the answers to the Upcase questions,
// the rest is the list L\L.LST. Every image the run leaves must be a whole,
// consistent D64 whose files are byte for byte data files of the directory.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/dosfs.h"
#include "fuzz/scratch.h"
#include "tests/script_console.h"
#include "tests/testutil.h"
#include "kestro/kestro.h"

namespace {

// Sizes at the edges of blocks and images: "9" fills an image alone, "8"
// twice rolls over; "x" is found by the upper-case name "X".
struct DataFile {
  const char* name;
  std::size_t size;
};
constexpr DataFile kData[] = {{"1", 0},     {"2", 1},      {"3", 254},    {"4", 255},
                              {"5", 508},   {"6", 4000},   {"7", 20000},  {"8", 100000},
                              {"9", 664 * 254}, {"x", 300}};

constexpr std::size_t kImageSize = d64::D64SIZE;
int Sectors(int t) { return d64::SectorsOf(t); }
std::size_t Offset(int t, int s) { return static_cast<std::size_t>(d64::SectorOffset(t, s)); }

struct Fixture {
  std::string dir;  // the collection L
  std::vector<std::string> contents;
  Fixture() {
    dir = fuzz::Scratch() + "/L";
    ::mkdir(dir.c_str(), 0777);
    ::mkdir((dir + "/D").c_str(), 0777);  // a directory named as a data file
    unsigned seed = 1;
    for (const DataFile& d : kData) {
      contents.push_back(c64test::PatternBytes(d.size, seed++));
      fuzz::WriteFile(dir + "/" + d.name, contents.back());
    }
  }
};

// `list`: the name list, which a list may name as a data file too.
void CheckImage(const std::string& img, const Fixture& fx, const std::string& list, const std::string& name) {
  auto fail = [&](const std::string& what) { fuzz::Fail(name + ": " + what); };
  if (img.size() != kImageSize) fail("size " + std::to_string(img.size()));
  auto at = [&](int t, int s, int off) { return static_cast<std::uint8_t>(img[Offset(t, s) + off]); };
  if (at(18, 0, 0) != 18 || at(18, 0, 1) != 1 || at(18, 0, 2) != 0x41) fail("BAM header");
  // BAM: each track's free count agrees with its bitmap.
  bool used[36][21] = {};
  for (int t = 1; t <= 35; ++t) {
    int free = 0;
    for (int s = 0; s < 24; ++s) {
      bool bit = at(18, 0, 4 * t + 1 + s / 8) & (1 << (s % 8));
      if (s >= Sectors(t) && bit) fail("BAM bit beyond the track");
      if (s < Sectors(t)) {
        free += bit;
        used[t][s] = !bit;
      }
    }
    if (free != at(18, 0, 4 * t)) fail("BAM count of track " + std::to_string(t));
  }
  // Directory chain on track 18, and every file's block chain.
  bool seen[36][21] = {};
  seen[18][0] = true;
  int t = 18, s = 1, dirsectors = 0, fileblocks = 0;
  while (t != 0) {
    if (t != 18 || s >= 19 || seen[18][s]) fail("directory chain");
    if (!used[18][s]) fail("directory sector free in BAM");
    seen[18][s] = true;
    ++dirsectors;
    for (int e = 0; e < 8; ++e) {
      int off = e * 32, type = at(18, s, off + 2);
      if (type == 0) continue;
      int blocks = at(18, s, off + 30) | (at(18, s, off + 31) << 8);
      if (type == 0x80) {
        if (blocks != 0) fail("DEL entry with blocks");
        continue;
      }
      if (type < 0x81 || type > 0x83) fail("entry type " + std::to_string(type));
      std::string data;
      int ft = at(18, s, off + 3), fs = at(18, s, off + 4), n = 0;
      while (ft != 0) {
        if (ft < 1 || ft > 35 || ft == 18 || fs >= Sectors(ft) || seen[ft][fs]) fail("file chain");
        if (!used[ft][fs]) fail("file block free in BAM");
        seen[ft][fs] = true;
        ++n;
        int nt = at(ft, fs, 0), ns = at(ft, fs, 1);
        // The last block: 0 and the offset of its last byte, or 0, 0 when empty.
        if (nt == 0 && ns == 1) fail("last block offset");
        data += img.substr(Offset(ft, fs) + 2, nt != 0 ? 254 : ns == 0 ? 0 : ns - 1);
        ft = nt;
        fs = ns;
      }
      if (n != blocks) fail("block count");
      bool known = data == list;
      for (const std::string& c : fx.contents) known = known || c == data;
      if (!known) fail("file bytes are no data file's");
      fileblocks += n;
    }
    int nt = at(18, s, 0), ns = at(18, s, 1);
    if (nt == 0 && ns != 0xFF) fail("last directory sector");
    t = nt;
    s = ns;
  }
  // Nothing marked used that no file or directory sector holds.
  int usedblocks = 0;
  for (int tt = 1; tt <= 35; ++tt)
    for (int ss = 0; ss < Sectors(tt); ++ss)
      if (used[tt][ss] && !seen[tt][ss]) fail("block used but unreached");
      else usedblocks += used[tt][ss];
  if (usedblocks != fileblocks + dirsectors + 1) fail("used blocks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fx;
  if (size == 0) return 0;
  const char answers[4] = {'y', 'n', 'a', 27};
  std::string keys;
  for (int i = 0; i < 4; ++i) keys.push_back(answers[(data[0] >> (2 * i)) & 3]);
  const std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::WriteFile(fx.dir + "/L.LST", list);

  c64test::ScriptConsole con(keys);
  common::DosFs fs(fuzz::Scratch());
  int status = kestro::RunKestro({"L"}, con, fs);
  if (status != 0 && status != 1) fuzz::Fail("exit status " + std::to_string(status));

  // Only images, numbered from 1 without a gap, may have appeared.
  std::set<std::string> images;
  for (const std::string& e : fuzz::Entries(fx.dir)) {
    bool data_file = e == "D" || e == "L.LST";
    for (const DataFile& d : kData) data_file = data_file || e == d.name;
    if (data_file) continue;
    if (e.rfind("L_", 0) != 0 || e.size() < 7 || e.substr(e.size() - 4) != ".D64") fuzz::Fail("stray file " + e);
    images.insert(e);
  }
  // A list that names an image's name as a data file is refused before any image.
  bool refused = con.Output().ends_with(" tr\x84gt den Namen eines Diskfiles !\r\n");
  if (refused && (status != 1 || !images.empty())) fuzz::Fail("a refused list left an image");
  if (images.empty() && !refused) fuzz::Fail("no image");
  for (std::size_t n = 1; n <= images.size(); ++n) {
    std::string name = "L_" + std::to_string(n) + ".D64";
    if (!images.count(name)) fuzz::Fail("images not numbered 1.." + std::to_string(images.size()));
    CheckImage(fuzz::ReadFile(fx.dir + "/" + name), fx, list, name);
  }
  if (fuzz::Entries(fuzz::Scratch()).size() != 1) fuzz::Fail("file beside the collection");
  for (std::size_t i = 0; i < std::size(kData); ++i) {
    struct stat st;
    if (::stat((fx.dir + "/" + kData[i].name).c_str(), &st) != 0 || st.st_size != static_cast<off_t>(kData[i].size))
      fuzz::Fail(std::string("data file changed: ") + kData[i].name);
  }
  for (const std::string& e : images) ::unlink((fx.dir + "/" + e).c_str());
  return 0;
}
