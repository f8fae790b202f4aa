// A scratch directory for fuzzers that run a whole tool in-process: made
// once per fuzzing process (on tmpfs when there is one) and removed at exit.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what.c_str());
  std::abort();
}

inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> r;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") r.push_back(n);
    }
    ::closedir(d);
  }
  return r;
}

inline void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& e : Entries(path)) RemoveTree(path + "/" + e);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

inline std::string ReadFile(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

inline void WriteFile(const std::string& path, const void* data, std::size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, n, f) != n || std::fclose(f) != 0) Fail("cannot write " + path);
}

inline void WriteFile(const std::string& path, const std::string& s) { WriteFile(path, s.data(), s.size()); }

// The directory, made on first use.
inline const std::string& Scratch() {
  static const std::string dir = [] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/c64fuzz.XXXXXX";
    if (!::mkdtemp(tmpl.data())) Fail("mkdtemp");
    static std::string keep = tmpl;
    std::atexit([] { RemoveTree(keep); });
    return tmpl;
  }();
  return dir;
}

}  // namespace fuzz
