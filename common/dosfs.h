// Files under DOS naming on a Linux file system: a drive prefix is dropped,
// "\" and "/" both separate directories, and every component is matched
// without regard to letter case.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/foldednames.h"

namespace common {

// Where a file opened for reading may lie once its symbolic links are followed.
enum class Reach {
  kAnywhere,
  kInsideItsDirectory,  // beneath the directory that its path names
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

  // Creates a directory; false when that fails (it exists, for instance).
  bool MakeDir(std::string_view dos);

  // The file a DOS path names, opened for reading only, without waiting for
  // a writer when it is a pipe: a descriptor, or -1 with errno set.
  int OpenToRead(std::string_view dos, Reach reach);

  // The file a DOS path names, created or emptied for writing: a descriptor,
  // or -1 with errno set. An existing file whose name differs only in case
  // is the one replaced; a pipe without a reader fails at once.
  int OpenToWrite(std::string_view dos);

 private:
  std::string HostDir(std::string_view dos_dir);
  // The entry of host directory `dir` that `name` means (see HostPath);
  // `existed` tells whether there is one.
  std::string Component(const std::string& dir, std::string_view name, bool* existed = nullptr);
  // The names of `dir`, read when another directory's were asked for last.
  FoldedNames& NamesOf(const std::string& dir);
  // `open` of `name` in `dir`, or where it finds nothing, of the entry that
  // the lookup rule takes instead: a descriptor, or -1 with errno set.
  using OpenFn = std::function<int(const std::string& name)>;
  int OpenEntry(const std::string& dir, std::string_view name, const OpenFn& open);
  int DirFd(const std::string& dir);
  int OpenInside(const std::string& host_dir, std::string_view leaf, int flags);

  std::string cwd_;
  // The last directory looked up, while it exists.
  bool have_dir_ = false;
  std::string dir_dos_, dir_host_;
  // The names of the last directory that a name was missing from as written,
  // with every name created in it since.
  std::string names_dir_;
  FoldedNames names_;
  // The last directory a file was opened inside of.
  std::string dirfd_dir_;
  int dirfd_ = -1;
};

// OpenToRead's way inside a directory where openat2 is missing or refuses a
// link that may yet end inside: `name` in the host directory `dir` is opened
// only when its resolved path lies beneath the directory's.
int OpenInsideByResolving(const std::string& dir, const std::string& name, int flags);

// The identity of a file, to tell when two names mean the same one.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// The identity of the file that a DOS path names, if it exists.
std::optional<FileId> IdOf(DosFs& fs, std::string_view dos);

// A file opened for reading only. Only regular files open: a directory, a
// device or a pipe counts as a file that cannot be opened.
class InFile {
 public:
  InFile() = default;
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  // The open that the program tests itself: false when it fails.
  bool Open(DosFs& fs, std::string_view dos, Reach reach = Reach::kAnywhere);
  bool IsOpen() const { return fd_ >= 0; }
  std::int64_t Size() const { return size_; }
  FileId Id() const { return id_; }
  // A read that the program tests itself: false when the read fails; `got`
  // is then the number of bytes that came before the failure, otherwise of
  // all that came (fewer than n only at the end of the file).
  bool TryRead(void* buf, std::size_t n, std::size_t& got);
  // A read that it does not test: a failure stops the run.
  std::size_t Read(void* buf, std::size_t n);
  void Close();

 private:
  friend class OutFile;  // its copy inside the kernel reads from here
  int fd_ = -1;
  std::int64_t size_ = 0;
  FileId id_;
};

// A file created (or emptied) for writing.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // The create that the program tests itself: false when it fails.
  bool Create(DosFs& fs, std::string_view dos);
  bool IsOpen() const { return fd_ >= 0; }
  // A write that the program tests itself: false when fewer bytes than asked
  // reached the file (a full disk).
  bool TryWrite(const void* buf, std::size_t n);
  // A write that it does not test: a failure stops the run (101 when the
  // disk is full).
  void Write(const void* buf, std::size_t n);
  // Writes the `count` pieces in order in as few calls as the kernel takes
  // (writev); untested like Write. The pieces are used up on the way.
  void WriteGathered(struct iovec* pieces, int count);
  void SeekTo(std::int64_t offset);
  void Close();
  // Reserves room for the file's first `size` bytes on disk, so that writes
  // within them cannot find the disk full; false where the file system
  // cannot, or a file-size limit is lower. The file's size does not change.
  bool Reserve(std::int64_t size);
  // A tested write at an offset: the number of bytes that reached the file.
  std::size_t WriteAt(const void* buf, std::size_t n, std::int64_t offset);
  // Copies what is left of `from`, from its position on, behind what was
  // written, inside the kernel (copy_file_range), and sets `done` to the
  // bytes copied. kUnsupported: these two files cannot be copied that way
  // (other file systems, a device) and nothing was copied: read and write
  // instead. kFailed: a tested copy that failed (a full disk, a file-size
  // limit, a failing device); what was copied stays.
  enum class Copy { kDone, kUnsupported, kFailed };
  Copy TryCopyFrom(InFile& from, std::uint64_t& done);

 private:
  int fd_ = -1;
};

// Collects small writes into large ones. What has not been flushed when a
// run-time error stops the run never reaches the file.
class OutBuffer {
 public:
  static constexpr std::size_t kSize = 128 * 1024;
  explicit OutBuffer(OutFile& file) : file_(file) {}
  void Put(const void* data, std::size_t n) {
    // The common case, a short piece that fits, stays inline.
    if (n <= kSize - len_) {
      std::memcpy(buf_ + len_, data, n);
      len_ += n;
      return;
    }
    PutAcross(data, n);
  }
  void Put(unsigned char b) {
    if (len_ == kSize) Flush();
    buf_[len_++] = b;
  }
  void Flush();

 private:
  void PutAcross(const void* data, std::size_t n);

  OutFile& file_;
  unsigned char buf_[kSize];
  std::size_t len_ = 0;
};

// A text file read one character at a time. It ends at its physical end or
// at a Ctrl-Z, whichever comes first; a Ctrl-Z that is read on purpose (Get
// does not stop at it) is handed out like any other byte.
class TextIn {
 public:
  static constexpr int kCtrlZ = 26;
  bool Open(DosFs& fs, std::string_view dos) { return file_.Open(fs, dos); }
  bool IsOpen() const { return file_.IsOpen(); }
  void Close() { file_.Close(); }
  // At the physical end, or in front of a Ctrl-Z.
  bool AtEnd() {
    Fill();
    return pos_ == len_ || buf_[pos_] == kCtrlZ;
  }
  // True only at the physical end, where no further character comes.
  bool AtPhysicalEnd() {
    Fill();
    return pos_ == len_;
  }
  // The next byte; at the physical end Ctrl-Z, again and again.
  int Get() {
    Fill();
    return pos_ == len_ ? kCtrlZ : buf_[pos_++];
  }

 private:
  void Fill() {
    if (pos_ == len_ && !eof_) {
      len_ = file_.Read(buf_, sizeof buf_);
      pos_ = 0;
      eof_ = len_ == 0;
    }
  }
  InFile file_;
  unsigned char buf_[16 * 1024];
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

}  // namespace common
