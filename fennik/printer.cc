#include "fennik/printer.h"

#include <algorithm>
#include <cstring>

#include "common/cp437.h"

namespace fennik {
namespace {

constexpr std::string_view kStaysAsItIs = " und bleibt unver" CP437_AE "ndert !";
constexpr std::size_t kUnchangedLine = 2 * kNameShown + 4 + 32 + kStaysAsItIs.size();

// At most kNameShown bytes of a stored name into `to`, its directory
// separators (0xFF) as "\\". Returns the end in `to`.
char* Shown(std::string_view stored, char* to) {
  for (char c : stored.substr(0, kNameShown)) *to++ = static_cast<std::uint8_t>(c) == 0xFF ? '\\' : c;
  return to;
}

char* Put(std::string_view s, char* to) {
  std::memcpy(to, s.data(), s.size());
  return to + s.size();
}

}  // namespace

void Printer::Renamed(const StoredMember& m, std::string_view /*number*/) {
  std::string_view name = m.name.substr(0, kNameShown);
  char line[kNameShown + 2];
  line[0] = '"';
  std::memcpy(line + 1, name.data(), name.size());
  line[name.size() + 1] = '"';
  con_.WriteLine(std::string_view(line, name.size() + 2));
}

// A member that is not renamed: its name in quotes, why, and that it stays
// as it is.
void Printer::Kept(const StoredMember& m, Why why) {
  std::string_view said;
  if (why == Why::kMacintosh)
    said = " kommt von einem Macintosh";
  else if (why == Why::kInDirectory)
    said = " liegt in einem Verzeichnis";
  else
    return;
  char line[kUnchangedLine];
  char* e = line;
  *e++ = '"';
  if (why == Why::kInDirectory) {
    // The name kestro's list could not reach once lhasa put it in its directory.
    e = Shown(m.dir, e);
    if (e[-1] != '\\' && e[-1] != '/') *e++ = '\\';
  }
  e = Shown(m.name, e);
  *e++ = '"';
  e = Put(said, e);
  e = Put(kStaysAsItIs, e);
  con_.WriteLine(std::string_view(line, static_cast<std::size_t>(e - line)));
}

}  // namespace fennik
