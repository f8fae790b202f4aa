// The name list, the set's own interchange format: one line per file,
// "CBM-NAME[,TYPE]","DOS-NAME" CR LF. One reader with the quirks kestro has
// always had, over a source of bytes, and one writer of a line.
//
// What the reader takes: separators (codes 0 to 32) between the parts; a
// Ctrl-Z where a line may start ends the list, one inside a field is a byte
// of it; a field ends at a comma, a double quote or a NUL, and at the
// physical end of the list (a quote that is never closed runs up to it); a
// backslash, and in the DOS name a "/" too, drops what the field holds so
// far; the CBM name and the type are cut at 255 characters, the DOS name is
// kept whole up to the host's limit (a path cut short would name another
// file).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/text.h"

namespace namelist {

inline constexpr std::size_t kFieldSize = 255;  // a CBM name or a type as the list holds it
using Field = common::Text<kFieldSize>;
inline constexpr int kCtrlZ = 26;

// Where the reader's bytes come from. It asks for what is read already and
// takes it a run at a time: a call per field, not per byte.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The bytes from the next one on that are read already, Ctrl-Z and all;
  // none only at the physical end.
  virtual std::string_view Buffered() = 0;
  // Passes n bytes of what Buffered gave.
  virtual void Skip(std::size_t n) = 0;
  // Back to the first byte, for a second reading.
  virtual void Rewind() = 0;
  // The reading is done: a file is closed (a failure stops the run).
  virtual void Close() {}
};

// A list file, read in large pieces; a failed read stops the run
// (common::RuntimeError).
class FileSource : public ByteSource {
 public:
  bool Open(common::DosFs& fs, std::string_view dos) { return in_.Open(fs, dos); }
  bool IsOpen() const { return in_.IsOpen(); }
  void Close() override { in_.Close(); }
  std::string_view Buffered() override { return in_.Buffered(); }
  void Skip(std::size_t n) override { in_.Skip(n); }
  void Rewind() override { in_.Rewind(); }

 private:
  common::TextIn in_;
};

// A list held in memory; the bytes stay the caller's.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::string_view Buffered() override { return bytes_.substr(at_); }
  void Skip(std::size_t n) override { at_ += n; }
  void Rewind() override { at_ = 0; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// One line as read.
struct Entry {
  Field cbm;
  Field type;  // " " when the line has no type field
  common::PathText dos;
};

// What one reading of a line gives.
enum class Read {
  kEntry,        // a whole line
  kEnd,          // no further line: the physical end, or a Ctrl-Z where a line may start
  kNoQuote,      // the line does not start with a double quote
  kNoComma,      // no comma between the two names
  kDosUnquoted,  // the DOS name does not start with a double quote
  kTypeOpen,     // the type field ends without its closing quote
  kDosOpen,      // the DOS name ends without its closing quote
};

class Reader {
 public:
  explicit Reader(ByteSource& source) : in_(source) {}
  // Reads the next line into `e`. After anything but kEntry the fields of
  // `e` hold what was read up to the stop, and reading further is not meant.
  Read Next(Entry& e);
  // Back to the first line.
  void Rewind() { in_.Rewind(); }
  // Done with the list: its source is closed.
  void Close() { in_.Close(); }

 private:
  ByteSource& in_;
};

// The longest line that PutLine writes for parts of these sizes.
constexpr std::size_t LineSize(std::size_t cbm, std::size_t type, std::size_t dos) { return cbm + type + dos + 8; }
// The size of the line's first field, the CBM name and its type in quotes.
constexpr std::size_t FirstFieldSize(std::size_t cbm, std::size_t type) { return cbm + 2 + (type > 0 ? type + 1 : 0); }

// Writes the line "CBM[,TYPE]","DOS" CR LF at `to`, which has room for
// LineSize bytes; an empty type writes no type field (a PRG). Returns the
// end. The parts go as they are: that the reader reads them back is the
// caller's to see to.
inline char* PutLine(char* to, std::string_view cbm, std::string_view type, std::string_view dos) {
  auto put = [&to](std::string_view s) {
    if (!s.empty()) std::memcpy(to, s.data(), s.size());
    to += s.size();
  };
  *to++ = '"';
  put(cbm);
  if (!type.empty()) {
    *to++ = ',';
    put(type);
  }
  put("\",\"");
  put(dos);
  put("\"\r\n");
  return to;
}

// The same line appended to `to`.
inline void AppendLine(std::string& to, std::string_view cbm, std::string_view type, std::string_view dos) {
  std::size_t at = to.size();
  to.resize(at + LineSize(cbm.size(), type.size(), dos.size()));
  to.resize(static_cast<std::size_t>(PutLine(to.data() + at, cbm, type, dos) - to.data()));
}

}  // namespace namelist
