// The one way a tool writes what it derives: into a directory held by its
// descriptor, opened never through a symbolic link, whose names clash
// without regard to case; files created in it exclusively, or replaced
// without writing through what stands at their names; a set of files
// written under temporary names and given their names together by rename,
// with the way back. Every error is handed back as a value (an errno), for
// the tool to word.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace common {

// What stands at a name, the name's own link not followed (or followed
// where asked).
enum class Standing { kNothing, kLink, kDirectory, kFile, kOther };

// What a look at a name finds: its kind and its identity, or (kNothing)
// the error that found nothing.
struct Look {
  Standing standing = Standing::kNothing;
  std::uint64_t dev = 0, ino = 0;
  int err = 0;
};

// A file just created in a DerivedDir, for writing. Its errors come back.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(NewFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  NewFile& operator=(NewFile&& other) noexcept;
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all of `bytes`: 0, or the error (ENOSPC for a write that took
  // nothing).
  int Write(std::string_view bytes);
  // Cuts the file to its first `size` bytes: 0 or the error.
  int Truncate(std::int64_t size);
  // 0 or the error of the close (an interrupted one included).
  int Close();
  // Write and Close: the first error, an interrupted close not counted.
  int WriteAndClose(std::string_view bytes);

 private:
  friend class DerivedDir;
  int fd_ = -1;
};

class DerivedDir {
 public:
  DerivedDir() = default;
  ~DerivedDir();
  DerivedDir(DerivedDir&& other) noexcept;
  DerivedDir& operator=(DerivedDir&& other) noexcept;
  // The current directory itself, never closed: names given to it may be
  // paths, whose directories are followed as any path is.
  static DerivedDir Here();
  bool IsOpen() const { return fd_ >= 0 || here_; }
  void Close();

  // Opening and making. Each returns 0 or the error, and leaves the
  // directory closed after one.

  // The directory `path` and its missing parents, as mkdir -p makes them
  // (common/makedirs.h): the parents that are there followed as named, the
  // directory itself and each made never a link (ELOOP).
  int MakePath(const std::string& path);
  // The directory `path` as it is, its links followed: a place the user
  // names, not one this program made up.
  int OpenPath(const std::string& path);
  // The directory `name` inside `parent`, never through a link at its
  // name (ELOOP; ENOTDIR for anything else). With `make`, it is made first
  // when missing (`made` tells whether this call made it), and a mkdir
  // refused for another reason than an existing name is the error.
  int OpenIn(const DerivedDir& parent, std::string_view name, bool make = false, bool* made = nullptr);
  // Makes the directory `name` in this one: 0 or the error (EEXIST).
  int MakeDir(std::string_view name) const;

  // What stands at `name` in this directory (or at a path, from the
  // current one), its own link not followed unless `follow`.
  Look LookAt(std::string_view name, bool follow = false) const;
  static Look LookAtPath(const std::string& path, bool follow = false);
  // 0 when this process may create and remove names in it, else the error.
  int Writable() const;

  // The names. Read once by ReadNames ("." and ".." left out): each folded
  // (A to Z as a to z) to the first of that folded form in byte order.
  // 0 or the error of the reading (the names read until then are kept).
  int ReadNames();
  const std::map<std::string, std::string>& Names() const { return names_; }
  // The name there that equals `name` without regard to case, as read.
  const std::string* FoldedMatch(std::string_view name) const;
  // Takes `name` for a file to come: false when it equals one there, or one
  // taken before, without regard to case.
  bool Claim(std::string_view name);

  // Reads the entries one by one, in the order the directory gives them,
  // each with what it is, its link not followed (kNothing with `err` set
  // where that cannot be found). 0, or the error that ended the reading.
  template <typename F>
  int Entries(F&& f) const {
    return ReadEach(/*kinds=*/true, std::forward<F>(f));
  }

  // Files. A new file at `name`, created exclusively and never through a
  // link there (EEXIST for whatever stands there): 0 or the error.
  int CreateNew(std::string_view name, NewFile& file) const;
  // A new file of `bytes` at `name`; one not written whole is removed. 0 or
  // the error.
  int WriteNew(std::string_view name, std::string_view bytes) const;
  // For a derived file that may replace an older one of its name: a
  // descriptor for common/files.cc, or -1 with errno. A symbolic link there,
  // whatever it leads to, or a file with other hard links, loses the name
  // to a new file, created exclusively (the link's target and the other
  // names keep their bytes); a file of that name alone is emptied; a device
  // or a pipe is opened as it is and written waiting.
  int OpenToReplace(std::string_view name) const;
  // The first `limit` bytes at most of the file `name`, never through a
  // link: 0, the error, or -1 when it holds more.
  int ReadSmall(std::string_view name, std::string& bytes, std::size_t limit) const;
  // Renames, removals: 0 or the error.
  int Rename(std::string_view from, std::string_view to) const;
  int Remove(std::string_view name) const;
  int RemoveDir(std::string_view name) const;

 private:
  // The reading of Entries; without `kinds`, no entry is looked at where the
  // directory gives no type (ReadNames needs none).
  using Visit = void (*)(void* ctx, std::string_view name, Standing standing, int err);
  int Read(Visit visit, void* ctx, bool kinds) const;
  template <typename F>
  int ReadEach(bool kinds, F&& f) const {
    auto visit = [](void* c, std::string_view n, Standing s, int e) {
      (*static_cast<std::remove_reference_t<F>*>(c))(n, s, e);
    };
    return Read(visit, &f, kinds);
  }
  int At() const;
  int fd_ = -1;
  bool here_ = false;
  std::map<std::string, std::string> names_;
  std::set<std::string> claimed_;  // folded names taken since ReadNames
};

// Files written under temporary names in a DerivedDir and given their names
// together. A replacement of older files keeps a record in the directory:
// a run cut short by a kill or a power loss is undone by the next one
// (Recover). The records, by the tool's `tag`:
//   "." tag "-commit"  while the names are given: each name given or
//                      removed, marked whether an older file had it ("o
//                      NAME", that file then at "." tag "-old." NAME) or
//                      not ("n NAME"), and the temporary name of the file
//                      that takes it ("t NAME"); each ended by a NUL, then
//                      "e" and a NUL;
//   "." tag "-done"    the record once every name is given: the older
//                      files are then removed.
class Staging {
 public:
  Staging(const DerivedDir& dir, std::string_view tag);
  ~Staging() { Abandon(); }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  const std::string& Record() const { return record_; }
  const std::string& RecordDone() const { return done_; }
  // The name an older file of `name` has while it is replaced.
  std::string Backup(std::string_view name) const { return backup_ + std::string(name); }

  // Writes `bytes` under a temporary name of its own for `name` ("." NAME
  // "." pid "-" serial ".part", unique in the process). 0, or the error and
  // whether the file was created (then it is pending all the same, and
  // goes with Abandon).
  int Put(std::string_view name, std::span<const std::uint8_t> bytes, bool& created);
  std::size_t Pending() const { return pending_.size(); }
  const std::string& PendingName(std::size_t i) const { return pending_[i].name; }

  // One name given or removed by Commit.
  struct Step {
    std::string name;
    bool old;     // an older file has it (moved to its backup name first)
    int pending;  // the file put that takes it, or -1 (the older file goes)
    bool moved = false, placed = false;
  };
  // Why a Commit failed: the error and the name it concerns; `left` when
  // a record of an earlier run is in the way.
  struct Failure {
    int err = 0;
    std::string name;
    bool left = false;
  };
  // Gives every step's name, all or nothing: each older file to its backup
  // name, then the file put to its name, in order; with `record`, under a
  // record that Recover undoes, the backups removed at the end. A step that
  // fails puts back the steps before it. True, or false with the failure.
  bool Commit(std::vector<Step>& steps, bool record, Failure& failure);
  // Removes every file put and not given its name.
  void Abandon();

  // What Recover found: nothing to undo, an older set put back, or an
  // error (err: the error, or -1 for a record not whole; record: its name).
  struct Recovery {
    bool put_back = false;
    int err = 0;
    std::string record;
  };
  // Undoes what a cut Commit left: after the done record, the backups
  // removed; before it, the older files put back, last step first.
  Recovery Recover();

 private:
  bool Rollback(std::vector<Step>& steps);
  int ReadRecord(const std::string& name, std::vector<std::pair<char, std::string>>& names) const;

  struct Pend {
    std::string temp, name;
  };
  const DerivedDir& dir_;
  std::string record_, done_, backup_;
  std::vector<Pend> pending_;
};

}  // namespace common
