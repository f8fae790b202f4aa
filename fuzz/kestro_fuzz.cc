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

#include "common/dosnames.h"
#include "d64/check.h"
#include "fuzz/scratch.h"
#include "kestro/kestro.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

// Sizes at the edges of blocks and images: "9" fills an image alone, "8"
// twice rolls over; "x" is found by the upper-case name "X".
struct DataFile {
  const char* name;
  std::size_t size;
};
constexpr DataFile kData[] = {{"1", 0},    {"2", 1},     {"3", 254},    {"4", 255},       {"5", 508},
                              {"6", 4000}, {"7", 20000}, {"8", 100000}, {"9", 664 * 254}, {"x", 300}};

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

// Each image is read back with the d64 reader and judged by the checker,
// which fuzz/d64dir_fuzz.cc holds against a model of its own: so the
// writer meets code that is not its own. Beyond that, what kestro alone
// writes, in numbers stated here: 35 tracks, closed DEL, SEQ, PRG or USR
// entries, a DEL without blocks at 18/1, the last directory sector's link
// 0/255, and files whose bytes are a data file's. `list`: the name list,
// which a list may name as a data file too.
void CheckImage(const std::string& img, const Fixture& fx, const std::string& list, const std::string& name) {
  auto fail = [&](const std::string& what) { fuzz::Fail(name + ": " + what); };
  if (img.size() != 683u * 256) fail("size " + std::to_string(img.size()));
  d64::Image image(img, static_cast<std::int64_t>(img.size()));
  d64::Report report = d64::Check(image);
  // Two entries of one name are the list's doing, which kestro keeps.
  for (const d64::Finding& f : report.findings)
    if (f.kind != d64::Kind::kDuplicateName) fail("the check finds kind " + std::to_string(static_cast<int>(f.kind)));
  d64::Directory dir = image.ReadDirectory();
  const std::uint8_t* last_dir = image.Sector(dir.sectors.blocks.back());
  if (last_dir[0] != 0 || last_dir[1] != 0xFF) fail("last directory sector");
  d64::ChainWalker walker(image);
  for (const d64::DirEntry& e : dir.entries) {
    if (e.type < 0x80 || e.type > 0x83) fail("entry type " + std::to_string(e.type));
    if (e.type == 0x80) {
      if (e.blocks != 0 || e.start.track != 18 || e.start.sector != 1) fail("DEL entry with blocks");
      continue;
    }
    std::string data;
    for (const d64::Block& b : walker.Follow(e.start).blocks) {
      if (b.track == 18) fail("a file block on track 18");
      const std::uint8_t* sec = image.Sector(b);
      // The last block: 0 and the offset of its last byte, or 0, 0 when empty.
      std::size_t n = sec[0] != 0 ? 254 : sec[1] == 0 ? 0 : sec[1] - 1u;
      data.append(reinterpret_cast<const char*>(sec) + 2, n);
    }
    bool known = data == list;
    for (const std::string& c : fx.contents) known = known || c == data;
    if (!known) fail("file bytes are no data file's");
  }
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
