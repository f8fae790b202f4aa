// d64dir on a damaged image, in-process. Byte 0 of the input picks one of a
// few sound images (35 or 40 tracks, error bytes, a cut file) and how the
// output is shown; the rest are patches of four bytes each: track, sector,
// offset and the byte to put there. The run must not crash or read outside
// the image; nothing but text, line ends and (on a terminal) SGR sequences
// may come out; and an image reported sound must be sound by a model of our
// own: chains whole and disjoint, no block in use marked free, the BAM's
// counts agreeing with its bits.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/textout.h"
#include "d64/check.h"
#include "d64dir/d64dir.h"
#include "d64dir/extract.h"
#include "fuzz/scratch.h"

namespace {

// The layout stated once more, deliberately apart from d64/: this model is
// the checker's oracle.
int Sectors(int t) { return t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17; }
long Offset(int t, int s) {
  long b = 0;
  for (int i = 1; i < t; ++i) b += Sectors(i);
  return (b + s) * 256;
}

// A sound image: an empty disk with a 3-block PRG from 1/0, a 2-block SEQ
// from 19/0, a REL file (one side sector at 20/0, two data blocks), a DEL
// entry without blocks, and on 40 tracks a PRG on 36 and 40 with the BAM
// extension at `ext` (0: none).
std::string Sound(int tracks, int ext) {
  std::string img(static_cast<std::size_t>(Offset(tracks + 1, 0)), '\0');
  auto at = [&](int t, int s) { return reinterpret_cast<std::uint8_t*>(&img[Offset(t, s)]); };
  std::uint8_t* bam = at(18, 0);
  bam[0] = 18, bam[1] = 1, bam[2] = 0x41;
  std::memset(bam + 0x90, 0xA0, 0x1B);
  std::memcpy(bam + 0x90, "FUZZ", 4);
  bam[0xA2] = 'F', bam[0xA3] = 'Z', bam[0xA5] = '2', bam[0xA6] = 'A';
  auto entry_of = [&](int t) -> std::uint8_t* {
    if (t <= 35) return bam + 4 * t;
    return ext ? bam + ext + 4 * (t - 36) : nullptr;
  };
  for (int t = 1; t <= tracks; ++t) {
    if (std::uint8_t* e = entry_of(t)) {
      e[0] = static_cast<std::uint8_t>(Sectors(t));
      std::uint32_t bits = (1u << Sectors(t)) - 1;
      e[1] = bits & 255, e[2] = bits >> 8 & 255, e[3] = bits >> 16 & 255;
    }
  }
  auto take = [&](int t, int s) {
    if (std::uint8_t* e = entry_of(t)) {
      e[1 + s / 8] &= static_cast<std::uint8_t>(~(1 << (s % 8)));
      --e[0];
    }
  };
  auto chain = [&](std::vector<std::pair<int, int>> blocks, int last) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      std::uint8_t* b = at(blocks[i].first, blocks[i].second);
      b[0] = i + 1 < blocks.size() ? blocks[i + 1].first : 0;
      b[1] = i + 1 < blocks.size() ? blocks[i + 1].second : last;
      take(blocks[i].first, blocks[i].second);
    }
  };
  take(18, 0);
  chain({{18, 1}}, 255);
  std::uint8_t* dir = at(18, 1);
  auto entry = [&](int slot, int type, int t, int s, const char* name, int blocks) {
    std::uint8_t* e = dir + 32 * slot;
    e[2] = type, e[3] = t, e[4] = s;
    std::memset(e + 5, 0xA0, 16);
    std::memcpy(e + 5, name, std::strlen(name));
    e[30] = blocks;
    return e;
  };
  entry(0, 0x82, 1, 0, "GAME", 3);
  chain({{1, 0}, {1, 11}, {1, 1}}, 100);
  entry(1, 0x81, 19, 0, "TEXT", 2);
  chain({{19, 0}, {19, 10}}, 2);
  std::uint8_t* rel = entry(2, 0x84, 21, 0, "TABLE", 3);
  rel[21] = 20, rel[22] = 0, rel[23] = 50;
  chain({{21, 0}, {21, 10}}, 255);
  chain({{20, 0}}, 16 + 2 * 2 - 1);
  std::uint8_t* ss = at(20, 0);
  ss[2] = 0, ss[3] = 50, ss[4] = 20, ss[5] = 0, ss[16] = 21, ss[17] = 0, ss[18] = 21, ss[19] = 10;
  entry(3, 0x80, 18, 1, "GONE", 0);
  if (tracks == 40) {
    entry(4, 0xC2, 36, 0, "HIGH", 2);
    chain({{36, 0}, {40, 16}}, 2);
  }
  return img;
}

class MemoryImages : public d64dir::ImageFiles {
 public:
  std::string image;
  bool Read(const std::string&, std::size_t limit, d64dir::ImageBytes& bytes, std::int64_t& size,
            std::string&) override {
    size = static_cast<std::int64_t>(image.size());
    std::size_t n = std::min(limit, image.size());
    char* to = bytes.Room(n);
    if (n > 0) std::memcpy(to, image.data(), n);
    bytes.SetSize(n);
    return true;
  }
};

// What a sound image must be, walked without the checker's or the reader's
// code (an independent model on purpose). Sound means no fault: what only
// earns a note (BAM header bytes, block counts, blocks allocated that no
// file owns, duplicate names, loop files, unclosed files, a directory off
// track 18) is allowed here.
void CheckSound(const std::string& img) {
  auto fail = [](const std::string& what) { fuzz::Fail("reported sound, but " + what); };
  std::size_t n = img.size();
  int tracks = n == 174848 || n == 175531 ? 35 : n == 196608 || n == 197376 ? 40 : n == 205312 || n == 206114 ? 42 : 0;
  if (!tracks) fail("its size is " + std::to_string(n));
  auto at = [&](int t, int s, int off) { return static_cast<std::uint8_t>(img[Offset(t, s) + off]); };
  auto valid = [&](int t, int s) { return t >= 1 && t <= tracks && s < Sectors(t); };
  const std::uint8_t* bam = reinterpret_cast<const std::uint8_t*>(&img[Offset(18, 0)]);
  std::vector<std::vector<int>> owner(43, std::vector<int>(21, -1));
  owner[18][0] = 1000;
  // The directory goes wherever its links go, as a 1541 follows them.
  int t = 18, s = 1;
  std::vector<std::pair<int, int>> dir;
  while (t != 0) {
    if (!valid(t, s) || owner[t][s] != -1) fail("the directory chain breaks");
    owner[t][s] = 1001;
    dir.push_back({t, s});
    int nt = at(t, s, 0), ns = at(t, s, 1);
    t = nt, s = ns;
  }
  std::vector<std::pair<int, int>> slots;  // the entries' sectors, one per entry
  std::vector<int> places;                 // and their offsets there
  for (auto [dt, ds] : dir)
    for (int slot = 0; slot < 8; ++slot)
      if (at(dt, ds, slot * 32 + 2) != 0) slots.push_back({dt, ds}), places.push_back(slot * 32);
  bool geos = std::memcmp(bam + 0xAD, "GEOS format V1.", 15) == 0;
  if (geos && valid(bam[0xAB], bam[0xAC]) && owner[bam[0xAB]][bam[0xAC]] == -1) {
    int bt = bam[0xAB], bs = bam[0xAC];
    owner[bt][bs] = 1002;
    for (int slot = 0; slot < 8; ++slot)
      if (at(bt, bs, slot * 32 + 2) != 0) slots.push_back({bt, bs}), places.push_back(slot * 32);
  }
  std::vector<std::pair<int, int>> starts;  // by entry: where its data chain starts
  for (std::size_t i = 0; i < slots.size(); ++i) {
    int number = static_cast<int>(i) + 1;
    auto [dt, ds] = slots[i];
    int e = places[i], type = at(dt, ds, e + 2), kind = type & 15;
    int ft = at(dt, ds, e + 3), fs = at(dt, ds, e + 4);
    int side_t = at(dt, ds, e + 21), side_s = at(dt, ds, e + 22), structure = at(dt, ds, e + 23);
    int blocks = at(dt, ds, e + 30) | at(dt, ds, e + 31) << 8;
    starts.push_back({-1, -1});
    if (kind > 4) fail("a type is unknown");
    if (!(type & 0x80)) continue;  // unclosed: no file to the DOS
    if (kind == 0 && (blocks == 0 || ft == 0)) continue;
    if (ft == 0) fail("a closed file's chain starts on track 0");
    if (valid(ft, fs) && owner[ft][fs] >= 1 && owner[ft][fs] < 1000 &&
        starts[static_cast<std::size_t>(owner[ft][fs] - 1)] == std::pair{ft, fs})
      continue;  // a second entry on another's whole chain
    starts.back() = {ft, fs};
    auto walk = [&](int wt, int ws, bool data) {
      int k = 0;
      while (wt != 0) {
        if (!valid(wt, ws) || owner[wt][ws] != -1) fail("a file's chain breaks or meets another");
        owner[wt][ws] = number;
        ++k;
        int nt = at(wt, ws, 0), ns = at(wt, ws, 1);
        // 0 marks no end (but in the one block of an empty file); 1 the
        // drive reads as the whole block.
        if (nt == 0 && data && ns == 0 && k > 1) fail("a last block's offset byte is 0");
        wt = nt, ws = ns;
      }
    };
    bool geos_file = geos && kind >= 1 && kind <= 3 && (side_t != 0 || structure == 1);
    if (geos_file && structure == 1) {
      walk(ft, fs, false);  // the index block
      for (int r = 0; r < 127; ++r) {
        int rt = at(ft, fs, 2 + 2 * r), rs = at(ft, fs, 3 + 2 * r);
        if (rt == 0 && rs == 0) break;
        if (rt != 0) walk(rt, rs, true);
      }
    } else {
      walk(ft, fs, true);
    }
    if (geos_file && side_t != 0) walk(side_t, side_s, false);  // the info block
    if (!geos_file && kind == 4 && side_t != 0) walk(side_t, side_s, false);
  }
  // An extension is read where its entries are ones a track of 17 sectors
  // can have; PrologicDOS says where its own is.
  int ext = 0;
  if (tracks >= 40 && bam[2] == 'P') ext = 0x90;
  for (int base : {0xC0, 0xAC}) {
    if (tracks < 40 || ext) break;
    bool filled = false, fits = true;
    for (int i = 0; i < 20; ++i) filled = filled || bam[base + i];
    for (int i = 0; i < 5; ++i) fits = fits && bam[base + 4 * i] <= 17 && bam[base + 4 * i + 3] < 2;
    if (filled && fits) ext = base;
  }
  for (int tr = 1; tr <= tracks; ++tr) {
    const std::uint8_t* e = tr <= 35 ? bam + 4 * tr : ext && tr <= 40 ? bam + ext + 4 * (tr - 36) : nullptr;
    if (!e) continue;
    int free = 0;
    for (int sec = 0; sec < 24; ++sec) {
      bool bit = e[1 + sec / 8] >> (sec % 8) & 1;
      if (sec >= Sectors(tr)) {
        if (bit) fail("a bit beyond a track is set");
        continue;
      }
      free += bit;
      if (bit && owner[tr][sec] != -1)
        fail("a block in use is marked free at " + std::to_string(tr) + "/" + std::to_string(sec));
    }
    if (free != e[0]) fail("a free count is wrong");
  }
}

void CheckOutput(const std::string& out, bool terminal) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B && terminal && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      if (j == out.size() || out[j] != 'm') fuzz::Fail("an escape sequence that is no SGR");
      i = j;
    } else if ((c < 0x20 && c != '\n') || c == 0x7F) {
      fuzz::Fail("a control byte in the output");
    }
  }
}

// The findings on standard error, one line each, an error among them
// exactly when the run fails; on standard output no finding, and under -q
// nothing. The messages are their English ids: the C locale (set once
// below) chooses no catalogue.
void CheckStreams(const std::string& out, const std::string& err, bool quiet, int status) {
  if (quiet && !out.empty()) fuzz::Fail("-q printed a listing");
  bool error = false;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t nl = err.find('\n', at);
    if (nl == std::string::npos) fuzz::Fail("standard error ends inside a line");
    std::string line = err.substr(at, nl - at);
    bool is_error = line.rfind("Error: ", 0) == 0;
    if (!is_error && line.rfind("Note: ", 0) != 0) fuzz::Fail("a line on standard error that is no finding: " + line);
    error = error || is_error;
    at = nl + 1;
  }
  if (error != (status == 1)) fuzz::Fail("the exit status disagrees with the errors shown");
  if (("\n" + out).find("\nError: ") != std::string::npos || ("\n" + out).find("\nNote: ") != std::string::npos)
    fuzz::Fail("a finding on standard output");
}

}  // namespace

// What -x left: only its directory in the scratch one, and in it the list
// and exactly the files the list names, each once, together within the
// bound of the image's `size` bytes.
void CheckExtraction(const std::string& into, std::size_t size) {
  if (fuzz::Entries(fuzz::Scratch()) != std::vector<std::string>{"x"}) fuzz::Fail("-x wrote beside its directory");
  std::string list = fuzz::ReadFile(into + "/x.LST");
  std::multiset<std::string> named;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find("\r\n", at);
    if (end == std::string::npos) fuzz::Fail("a list line without CR LF");
    std::size_t cut = list.rfind("\",\"", end);
    if (cut == std::string::npos || cut < at) fuzz::Fail("a list line without its two fields");
    named.insert(list.substr(cut + 3, end - 1 - (cut + 3)));
    at = end + 2;
  }
  std::multiset<std::string> there;
  std::int64_t written = 0;
  for (const std::string& e : fuzz::Entries(into))
    if (e != "x.LST") {
      there.insert(e);
      written += static_cast<std::int64_t>(fuzz::ReadFile(into + "/" + e).size());
    }
  if (named != there) fuzz::Fail("the list does not name exactly the files written");
  if (written > d64dir::kBoundTimes * std::min(static_cast<std::int64_t>(size), d64::kMaxImageSize))
    fuzz::Fail("-x wrote more than its bound");
  fuzz::RemoveTree(into);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string kBases[] = {Sound(35, 0), Sound(40, 0xC0), Sound(40, 0xAC), Sound(40, 0)};
  int pick = data[0];
  MemoryImages files;
  files.image = kBases[pick & 3];
  if (pick & 4) files.image += std::string(files.image.size() / 256, '\x01');  // error bytes
  for (std::size_t i = 1; i + 4 <= size; i += 4) {
    int t = data[i], s = data[i + 1];
    if (t == 0 && s == 0) {  // cut the file there
      files.image.resize(std::min<std::size_t>(files.image.size(), data[i + 2] * 1024u + data[i + 3]));
      continue;
    }
    long at = Offset(t < 1 ? 1 : t > 40 ? 40 : t, 0) + static_cast<long>(s % 21) * 256 + data[i + 2];
    if (t >= 1 && t <= 40 && s < Sectors(t) && static_cast<std::size_t>(at) < files.image.size())
      files.image[static_cast<std::size_t>(at)] = static_cast<char>(data[i + 3]);
  }
  bool utf8 = pick & 8, terminal = pick & 16, quiet = pick & 128;
  common::TextOut out(utf8, terminal), err(utf8, terminal);
  std::vector<std::string> args;
  if (pick & 32) args.push_back("-l");
  if (pick & 64) args.push_back("--bam");
  if (quiet) args.push_back("-q");
  // One to three bytes behind the last patch: -x into the scratch directory,
  // or (two) --json.
  int tail = static_cast<int>((size - 1) % 4);
  std::string into = fuzz::Scratch() + "/x";
  if (tail == 2) args.push_back("--json");
  if (tail & 1) args.insert(args.end(), {"-x", into});
  args.push_back("IMAGE");
  int status = d64dir::RunD64dir(args, out, err, files);
  CheckOutput(out.Text(), terminal);
  CheckOutput(err.Text(), terminal);
  // --json keeps its findings in its document; -x lists nothing.
  if (tail == 2 && !err.Text().empty()) fuzz::Fail("--json wrote beside its document");
  if (tail != 2) CheckStreams(out.Text(), err.Text(), quiet, status);
  if ((tail & 1) && !out.Text().empty()) fuzz::Fail("-x wrote a listing");
  if (tail == 2)
    for (char c : out.Text())
      if (static_cast<unsigned char>(c) >= 0x80) fuzz::Fail("--json wrote a byte that is no ASCII");
  // -x ends with 1 where its bound left files out, of a sound image too.
  bool bounded = (tail & 1) && err.Text().find(" not written: the image's files would exceed ") != std::string::npos;
  if (tail & 1) CheckExtraction(into, files.image.size());

  std::string bytes = files.image.substr(0, static_cast<std::size_t>(d64::kMaxImageSize));
  d64::Image image(bytes, static_cast<std::int64_t>(files.image.size()));
  d64::Report report = d64::Check(image);
  if (status != (report.Sound() && !bounded ? 0 : 1)) fuzz::Fail("the exit status disagrees with the report");
  if (report.Sound()) CheckSound(files.image);
  return 0;
}
