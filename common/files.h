// The files of a run: opened and created under DOS naming (common/dosnames.h),
// read and written with the run-time error stop for what the program does
// not test itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/dosnames.h"

namespace common {

// The identity of a file, to tell when two names mean the same one.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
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
  // Where the next read starts; below Size() at the end of the file, the
  // file shrank since its open.
  std::int64_t Position();
  void SeekTo(std::int64_t offset);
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

  // The create that the program tests itself: false when it fails. A name
  // the user gave is written as given: through a symbolic link, to a device.
  bool Create(DosFs& fs, std::string_view dos);
  // The same for a name the program made up itself (an image, a copy, a
  // list): what is found there as a symbolic link, or as a file with other
  // hard links, is never written through. Its name is taken from it for a
  // new file; the link's target and the other names keep their bytes.
  bool CreateDerived(DosFs& fs, std::string_view dos);
  bool IsOpen() const { return fd_ >= 0; }
  // A write that the program tests itself: false when fewer bytes than asked
  // reached the file (a full disk).
  bool TryWrite(const void* buf, std::size_t n);
  // A write that it does not test: a failure stops the run (101 when the
  // disk is full).
  void Write(const void* buf, std::size_t n);
  // Bytes of one piece of a gathered write.
  struct Piece {
    const void* data;
    std::size_t size;
  };
  // Writes the pieces in order, with one call (writev) for as many of them
  // as the kernel takes at once; untested like Write.
  void WriteGathered(std::span<const Piece> pieces);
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
  // Back to the first character, for a second reading.
  void Rewind() {
    file_.SeekTo(0);
    pos_ = len_ = 0;
    eof_ = false;
  }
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
  // The bytes from the next one on that are read already, Ctrl-Z and all;
  // none only at the physical end. A scan takes them a run at a time rather
  // than through a call per byte, and passes what it took with Skip.
  std::string_view Buffered() {
    Fill();
    return {reinterpret_cast<const char*>(buf_ + pos_), len_ - pos_};
  }
  void Skip(std::size_t n) { pos_ += n; }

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
