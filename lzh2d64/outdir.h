// The directory an archive's images go to, and their way into it: each file
// written under a temporary name of its own, created exclusively and never
// through a link, and all of them given their names together once the
// archive has succeeded, replacing an older set; or all removed. A
// replacement cut short by a kill or a power loss leaves a record in the
// directory (the older files under backup names), which
// the next run there undoes before anything else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/deriveddir.h"
#include "common/dosnames.h"
#include "common/files.h"
#include "lzh2d64/convert.h"

namespace lzh2d64 {

// The records and backups of a replacement are common::Staging's by this
// tag: ".lzh2d64-commit" while a set is replaced, ".lzh2d64-done" once every
// name is given, the older files under ".lzh2d64-old." and their names.
inline constexpr char kTag[] = "lzh2d64";

// The directory that the archives' directories go into, as it was when the
// run began: its entries by name folded (A to Z), each the first of its
// folded name in byte order. The run's own directories need none of it: no
// two of them differ only in case. Its directories are made and opened from
// its descriptor, so each is the one in it, whatever becomes of its path.
class Outputs {
 public:
  // The directory `dir`, as the user names it (`shown`, "." without -o).
  Outputs(common::DerivedDir dir, std::string shown);
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  const common::DerivedDir& Dir() const { return dir_; }
  // The directory `name` in it as the user would write it: `name` alone in
  // the current directory, else joined to the directory as given.
  std::string Shown(std::string_view name) const;
  // The name that the directory `stem` has there: an entry that equals it
  // without regard to case, else `stem` as written; `found` tells which.
  std::string NameOf(std::string_view stem, bool& found) const;

 private:
  common::DerivedDir dir_;
  std::string shown_;
};

class OutputDir : public ImageOut {
 public:
  // The directory `stem` in `outputs` (one whose name differs only in case
  // is taken), for the images of the disk `disk_name`. It is made (when
  // missing) and opened at the first Put.
  OutputDir(const Outputs& outputs, std::string_view stem, std::string_view disk_name);
  ~OutputDir() override;
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;

  // The archive itself, which no output may replace.
  void SetSource(common::FileId source) { source_ = source; }
  // The directory as the user would write it, for the lines.
  const std::string& Shown();
  // Undoes what a run cut short left in the directory, when it is there:
  // the older set put back (with a note) or, when every name had been
  // given, the older files removed. False with the reason when the record
  // cannot be read or a step fails; then nothing more is touched.
  bool Recover(std::string& why);
  // The notes for the archive's lines: that an older set was put back.
  const std::vector<std::string>& Notes() const { return notes_; }

  bool Put(std::string_view name, std::span<const std::uint8_t> bytes, std::string& why) override;
  // Gives every file put its name (replacing one of that name in any
  // letter case), then removes the images of an older, longer set: those
  // kestro would name for this disk with a higher number than `images`.
  // All or nothing: every name is checked first, each older file is moved
  // to a backup name before its name is given, and a step that fails puts
  // them all back.
  bool Commit(int images, std::string& why);
  // Removes every file put and not committed, and the directory when Put
  // made it and it is empty.
  void Abandon();

 private:
  // Makes and opens the directory; false with the reason when it cannot be
  // made, or is no directory of its own (a symbolic link).
  bool Open(std::string& why);
  // Its name in `outputs_` and its shown path.
  void Name(bool& found);
  // Recover's work in the open directory.
  bool Undo(std::string& why);

  const Outputs& outputs_;
  std::string stem_;
  bool made_ = false;
  bool recovered_ = false;  // Undo has looked at the directory
  common::DerivedDir dir_;
  common::Staging staging_{dir_, kTag};
  common::FileId source_;
  std::string disk_name_;
  std::string name_, shown_;
  std::vector<std::string> notes_;
};

}  // namespace lzh2d64
