// The image writer against a sink in memory: what it hands on, in which
// pieces and order, and what a failing piece leaves. Sizes and offsets are
// stated by the 1541's zones, apart from the library's geometry.
#include "d64/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "d64/check.h"
#include "d64/image.h"

namespace {

int Sectors(int t) { return t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17; }
constexpr std::size_t kImageSize = 683 * 256;
constexpr std::int64_t kTrack18 = 17 * 21 * 256;

// The pieces as they come: "image N", "track N" (its size) or "at O N",
// and the image as they leave it. `fail_from`: the piece of that number
// (from 1) and every later one fails; `whole_up_to`: how many bytes of the
// image whole reach it.
class MemorySink : public d64::ImageSink {
 public:
  std::vector<std::string> pieces;
  std::string bytes;
  int fail_from = 0;
  std::size_t whole_up_to = kImageSize;

  std::size_t PutImage(const std::uint8_t* b, std::size_t n) override {
    pieces.push_back("image " + std::to_string(n));
    std::size_t done = std::min(n, whole_up_to);
    bytes.assign(reinterpret_cast<const char*>(b), done);
    return done;
  }
  bool PutTrack(const std::uint8_t* b, std::size_t n) override {
    pieces.push_back("track " + std::to_string(n));
    if (Fails()) return false;
    bytes.append(reinterpret_cast<const char*>(b), n);
    return true;
  }
  bool PutTrackAt(const std::uint8_t* b, std::size_t n, std::int64_t at) override {
    pieces.push_back("at " + std::to_string(at) + " " + std::to_string(n));
    if (Fails()) return false;
    bytes.replace(static_cast<std::size_t>(at), n, reinterpret_cast<const char*>(b), n);
    return true;
  }

 private:
  bool Fails() { return fail_from > 0 && static_cast<int>(pieces.size()) >= fail_from; }
};

std::string Data(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 254);
  return s;
}

// One PRG of `data` written as kestro writes it, 254 bytes to a sector;
// the failed tracks the writer reports.
std::vector<int> WriteFile(d64::ImageWriter& w, const std::string& data) {
  std::vector<int> failed;
  auto note = [&failed](int track) { failed.push_back(track); };
  w.BeginEntry(d64::FileType::kPrg, "FILE");
  std::size_t at = 0;
  do {
    std::size_t n = std::min<std::size_t>(254, data.size() - at);
    std::memcpy(w.Sector() + 2, data.data() + at, n);
    at += n;
    w.FinishSector(at < data.size(), static_cast<int>(n + 2), note);
  } while (at < data.size());
  w.NextEntry();
  return failed;
}

// The file's bytes as the reader follows its chain.
std::string ReadBack(const std::string& img) {
  d64::Image image(img, static_cast<std::int64_t>(img.size()));
  std::vector<d64::DirEntry> entries = image.ReadDirectory().entries;
  if (entries.size() != 1) return "entries: " + std::to_string(entries.size());
  d64::ChainWalker walker(image);
  std::string data;
  for (const d64::Block& b : walker.Follow(entries[0].start).blocks) {
    const std::uint8_t* s = image.Sector(b);
    data.append(reinterpret_cast<const char*>(s) + 2, s[0] != 0 ? 254 : s[1] - 1u);
  }
  return data;
}

TEST(Writer, HandsOnTheImageWholeOrItsTracksInOrder) {
  // 400 blocks: tracks 1 to 17 and on behind track 18.
  const std::string data = Data(400 * 254 - 100);
  MemorySink whole_sink, track_sink;
  auto whole = std::make_unique<d64::ImageWriter>();
  whole->Begin(whole_sink, true, "DISK");
  EXPECT_TRUE(WriteFile(*whole, data).empty());
  EXPECT_EQ(whole->Finish(), 0);
  EXPECT_EQ(whole_sink.pieces, std::vector<std::string>{"image 174848"});

  auto by_track = std::make_unique<d64::ImageWriter>();
  by_track->Begin(track_sink, false, "DISK");
  EXPECT_TRUE(WriteFile(*by_track, data).empty());
  EXPECT_EQ(by_track->Finish(), 0);
  std::vector<std::string> want;
  for (int t = 1; t <= 35; ++t) want.push_back("track " + std::to_string(Sectors(t) * 256));
  want.push_back("at " + std::to_string(kTrack18) + " " + std::to_string(19 * 256));
  EXPECT_EQ(track_sink.pieces, want);

  EXPECT_EQ(track_sink.bytes, whole_sink.bytes);
  ASSERT_EQ(whole_sink.bytes.size(), kImageSize);
  EXPECT_TRUE(d64::Check(d64::Image(whole_sink.bytes, kImageSize)).Sound());
  EXPECT_EQ(ReadBack(whole_sink.bytes), data);
}

TEST(Writer, AFailedPieceIsReportedWithItsTrack) {
  const std::string data = Data(120 * 254);  // tracks 1 to 6
  struct Row {
    const char* what;
    bool whole;
    int fail_from;
    std::size_t whole_up_to;
    std::vector<int> reported;  // while the file is written
    int finish;                 // Finish's track
    bool left;
    std::size_t kept;  // bytes the sink holds
  } rows[] = {
      {"by track, the 3rd track and all later", false, 3, 0, {3, 4, 5}, 6, true, 2 * 21 * 256},
      {"by track, the directory track at the close", false, 36, 0, {}, 18, false, kImageSize},
      {"whole, cut inside track 6", true, 0, 30000, {}, 6, false, 30000},
      {"whole, cut at its last byte", true, 0, kImageSize - 1, {}, 35, false, kImageSize - 1},
  };
  for (const Row& r : rows) {
    MemorySink sink;
    sink.fail_from = r.fail_from;
    sink.whole_up_to = r.whole ? r.whole_up_to : kImageSize;
    auto w = std::make_unique<d64::ImageWriter>();
    w->Begin(sink, r.whole, "DISK");
    EXPECT_EQ(WriteFile(*w, data), r.reported) << r.what;
    EXPECT_EQ(w->Finish(), r.finish) << r.what;
    EXPECT_TRUE(w->WriteFailed()) << r.what;
    EXPECT_EQ(w->LeftAsItIs(), r.left) << r.what;
    EXPECT_EQ(sink.bytes.size(), r.kept) << r.what;
  }
}

}  // namespace
