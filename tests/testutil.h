// Helpers of the in-process tests: a temporary directory and whole files.
#pragma once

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
// Bytes of a deterministic pseudo-random sequence.
std::string PatternBytes(std::size_t n, unsigned seed = 1);

// The messages of the tools that talk as Linux tools do in `language`
// (LANGUAGE; "" for English, the ids) under LANG=C.UTF-8, no other locale
// variable set, this build's catalogues bound: as a user's shell would set
// them for a run.
void SpeakLanguage(const char* language);

}  // namespace c64test
