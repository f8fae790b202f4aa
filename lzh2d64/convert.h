// One archive to checked images, in memory, through the other tools' cores:
// fennik's renaming and name list (fennik::Rename), the members decompressed
// by liblhasa as kestro asks for them, and kestro's images (kestro::Build),
// each checked by the d64 checker before it is handed on. What the cores
// tell comes as events and is worded here. Nothing here touches the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fennik/rename.h"
#include "kestro/core.h"

namespace lzh2d64 {

// Where the images of an archive go, one at a time as kestro closes them,
// already checked; `name` is kestro's (NAME_1.D64). False with the reason:
// the archive fails there.
class ImageOut {
 public:
  virtual ~ImageOut() = default;
  virtual bool Put(std::string_view name, std::span<const std::uint8_t> image, std::string& why) = 0;
};

struct Settings {
  bool upcase = false;  // kestro's Upcase question answered A, else Esc
  bool keep = false;    // the renamed copy and the name list are kept for the caller
};

struct Outcome {
  bool ok = false;
  std::string error;               // why it failed, a line of the user's language
  std::vector<std::string> notes;  // the members that go on a disk as USR files, in the user's language
  std::uint32_t files = 0;
  std::vector<std::string> images;  // as kestro named them, in order
  // With Settings::keep: fennik's copy and list, under fennik's names.
  std::string copy_name, list_name;
  std::vector<std::uint8_t> copy, list;
};

// The name fennik gives the directory of the archive `path`: its last
// component (behind "\", "/" or ":") up to its first ".". May be empty.
std::string_view DirectoryOf(std::string_view path);

// The archive's bytes, read from `path` (what fennik is given and derives
// the names from), to its images, handed to `out` as they are made.
Outcome Convert(std::span<const std::uint8_t> archive, std::string_view path, const Settings& settings, ImageOut& out);

// The buffers of a conversion, kept by a worker from one archive to the
// next: the same memory, still in the cache, rather than fresh each time.
struct Buffers {
  std::vector<std::uint8_t> copy, list;
  fennik::Scanner scanner;
  kestro::CoreRoom core;
};

// The same, with fennik's copy and list gathered in `buffers`.
Outcome Convert(std::span<const std::uint8_t> archive, std::string_view path, const Settings& settings, ImageOut& out,
                Buffers& buffers);

// The largest member a disk takes.
inline constexpr std::uint64_t kMaxMember = 664 * 254;

}  // namespace lzh2d64
