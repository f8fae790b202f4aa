// DOS names on a Linux file system: a drive prefix is dropped, "\" and "/"
// both separate directories, and every component is matched without regard
// to letter case. What is done with a file once it is open is in
// common/files.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/deriveddir.h"
#include "common/foldednames.h"

namespace common {

// Where a file opened for reading may lie once its symbolic links are followed.
enum class Reach {
  kAnywhere,
  kInsideItsDirectory,  // beneath the directory that its path names
};

// An entry of a directory as DosFs::List reads it; a symbolic link counts as
// what it leads to.
struct DirItem {
  enum class Kind { kFile, kDirectory, kOther };
  std::string name;
  Kind kind;
};

// The file system under DOS naming. Its lookups fill caches of its own (the
// last directory, the folded names of a directory), so none of them is const.
class DosFs {
 public:
  // `cwd` is the host directory that relative DOS paths start from.
  explicit DosFs(std::string cwd = ".") : cwd_(std::move(cwd)) {}
  ~DosFs();
  DosFs(const DosFs&) = delete;
  DosFs& operator=(const DosFs&) = delete;

  // The host path that a DOS path names. A component that exists as written
  // is taken as it is; otherwise the directory's entries that equal it
  // without regard to case (a to z only) are looked at, and the first of
  // them in byte order is taken; with none, the component stays as written
  // (it names a file or directory still to be made).
  std::string HostPath(std::string_view dos);

  // The entries of the directory a DOS path names, "." and ".." left out, in
  // the order the directory gives them; nothing when it cannot be read.
  // With `keep`, only the names it keeps, the others not even looked at.
  std::optional<std::vector<DirItem>> List(std::string_view dos_dir,
                                           const std::function<bool(std::string_view)>& keep = {});

  // Creates a directory; false when that fails (it exists, for instance).
  bool MakeDir(std::string_view dos);

  // The directory a DOS path names, made (kMade) or taken as it is (kTaken),
  // for the files the program names itself inside it: only a directory of
  // its own counts. A symbolic link at its name (in any case of its
  // letters, wherever it leads, or to nothing) or anything else is kRefused.
  // From then on, until the next call, the files that OpenToReplace and
  // Identify find in that DOS directory (the path spelt as here) are those
  // of the directory as opened now, so that a link put at its name later
  // is not followed either; after kRefused there are none.
  enum class OwnDir { kMade, kTaken, kRefused };
  OwnDir MakeOwnDir(std::string_view dos);

  // The device and inode of the file a DOS path names, its last link
  // followed; false when there is none.
  bool Identify(std::string_view dos, std::uint64_t& dev, std::uint64_t& ino);

  // The file a DOS path names, opened for reading only, without waiting for
  // a writer when it is a pipe: a descriptor, or -1 with errno set.
  int OpenToRead(std::string_view dos, Reach reach);

  // The file a DOS path names, created or emptied for writing: a descriptor,
  // or -1 with errno set. An existing file whose name differs only in case
  // is the one replaced; a pipe without a reader fails at once.
  int OpenToWrite(std::string_view dos);

  // The same for a name the program made up itself: a symbolic link found
  // there, whatever it leads to, or a file with other hard links, loses the
  // name to a new file, created exclusively; the link's target and the other
  // names keep their bytes. A file of that name alone is emptied as above.
  int OpenToReplace(std::string_view dos);

 private:
  std::string HostDir(std::string_view dos_dir);
  // The entry of host directory `dir` that `name` means (see HostPath);
  // `existed` tells whether there is one.
  std::string Component(const std::string& dir, std::string_view name, bool* existed = nullptr);
  // The names of `dir`, read when another directory's were asked for last.
  FoldedNames& NamesOf(const std::string& dir);
  // Whether names of few letters may still be looked up spelling by
  // spelling in `dir` (see Component), rather than by reading its names.
  bool ProbesLeft(const std::string& dir);
  // `open` of `name` in `dir`, or where it finds nothing, of the entry that
  // the lookup rule takes instead: a descriptor, or -1 with errno set.
  using OpenFn = std::function<int(const std::string& name)>;
  int OpenEntry(const std::string& dir, std::string_view name, const OpenFn& open);
  int DirFd(const std::string& dir);
  int OpenInside(const std::string& host_dir, std::string_view leaf, int flags);
  // Whether the directory part of a DOS path is the one MakeOwnDir took.
  bool InOwnDir(std::string_view dos_dir) const;

  std::string cwd_;
  // The last directory looked up, while it exists.
  bool have_dir_ = false;
  std::string dir_dos_, dir_host_;
  // The names of the last directory that a name was missing from as written,
  // with every name created in it since.
  std::string names_dir_;
  FoldedNames names_;
  // The spellings looked up one by one in the directory probe_dir_, and how
  // many it is worth before its names are read instead.
  std::string probe_dir_;
  int probes_ = 0, probe_budget_ = 0;
  // The last directory a file was opened inside of.
  std::string dirfd_dir_;
  int dirfd_ = -1;
  // The directory of MakeOwnDir: its DOS path and the directory (closed
  // after a refusal).
  bool have_own_ = false;
  std::string own_dos_;
  DerivedDir own_;
};

// OpenToRead's way inside a directory where openat2 is missing or refuses a
// link that may yet end inside: `name` in the host directory `dir` is opened
// only when its resolved path lies beneath the directory's.
int OpenInsideByResolving(const std::string& dir, const std::string& name, int flags);

}  // namespace common
