// The floor of a C++ tool's start: localefloor.c's work (the character type
// taken, its codeset asked, one line out) in a program of the release
// build's flags, with the C++ runtime linked in as the tools have it: a
// string made on the heap and an exception that may be thrown, so that the
// runtime's start (its allocator, unwinder and static objects) is paid as
// the tools pay it. bench.py builds it with the top CMakeLists.txt's flags.
//
// usage: cxxfloor   (prints "cxxfloor CODESET")
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <stdexcept>
#include <string>

int main() {
  try {
    setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    if (cs == nullptr) throw std::runtime_error("no codeset");
    std::string line = "cxxfloor ";
    line += cs;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cxxfloor: %s\n", e.what());
    return 1;
  }
}
