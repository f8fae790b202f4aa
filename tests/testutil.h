// Helpers of the in-process tests: a temporary directory and whole files.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace c64test {

// A fresh directory, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);
bool Exists(const std::string& path);
void MakeDir(const std::string& path);
// A full disk for the test's own process while it lives: no regular file
// may grow past `bytes`, and with SIGXFSZ ignored the write that would is
// refused with EFBIG, the full disk's run-time error 101. Pipes and devices
// are not limited. Both settings are given back at the end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_limit_;
  struct sigaction old_action_;
};

// Bytes of a deterministic pseudo-random sequence.
std::string PatternBytes(std::size_t n, unsigned seed = 1);

// The messages of the tools that talk as Linux tools do in `language`
// (LANGUAGE; "" for English, the ids) under LANG=C.UTF-8, no other locale
// variable set, this build's catalogues bound: as a user's shell would set
// them for a run.
void SpeakLanguage(const char* language);

}  // namespace c64test
