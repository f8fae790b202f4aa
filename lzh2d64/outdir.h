// The directory an archive's images go to, and their way into it: each file
// written under a temporary name of its own, created exclusively and never
// through a link, and all of them given their names together once the
// archive has succeeded, replacing an older set; or all removed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/dosnames.h"
#include "common/files.h"
#include "lzh2d64/convert.h"

namespace lzh2d64 {

class OutputDir : public ImageOut {
 public:
  // The directory `stem` in `fs`'s directory (one whose name differs only
  // in case is taken), for the images of the disk `disk_name`. It is made
  // (when missing) and opened at the first Put.
  OutputDir(common::DosFs& fs, std::string_view stem, std::string_view disk_name);
  ~OutputDir() override;
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;

  // The archive itself, which no output may replace.
  void SetSource(common::FileId source) { source_ = source; }
  // The directory's host path.
  const std::string& Path() const { return path_; }

  bool Put(std::string_view name, std::span<const std::uint8_t> bytes, std::string& why) override;
  // Gives every file put its name (replacing one of that name in any
  // letter case), then removes the images of an older, longer set: those
  // kestro would name for this disk with a higher number than `images`.
  bool Commit(int images, std::string& why);
  // Removes every file put and not committed, and the directory when Put
  // made it and it is empty.
  void Abandon();

 private:
  // Makes and opens the directory; false with the reason when it cannot be
  // made, or is no directory of its own (a symbolic link).
  bool Open(std::string& why);

  struct Pending {
    std::string temp, name;
  };
  common::DosFs& fs_;
  std::string stem_;
  bool made_ = false;
  int dirfd_ = -1;
  common::FileId source_;
  std::string disk_name_;
  std::string path_;
  std::vector<Pending> pending_;
};

}  // namespace lzh2d64
