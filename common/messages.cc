#include "common/messages.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <vector>

#if !defined(C64_LOCALEDIR) || !defined(C64_LOCALE_FROM_BIN)
#error "C64_LOCALEDIR and C64_LOCALE_FROM_BIN come from the install layout in CMakeLists.txt"
#endif

namespace common {
namespace {

// The catalogues beside the running program: C64_LOCALE_FROM_BIN taken from
// its directory; empty when that place is not there. A package unpacked
// anywhere and a build tree both find their own this way.
std::string BesideProgram() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string dir(path, static_cast<std::size_t>(n));
  std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return {};
  dir.resize(slash + 1);
  dir += C64_LOCALE_FROM_BIN;
  return ::access(dir.c_str(), F_OK) == 0 ? dir : std::string();
}

}  // namespace

void TakeMessagesLocale() {
  static const bool taken = (std::setlocale(LC_MESSAGES, ""), true);
  (void)taken;
}

const char* SystemText(int err) {
  TakeMessagesLocale();
  return std::strerror(err);
}

void BindMessages() {
  std::string dir = BesideProgram();
  ::bindtextdomain(kTextDomain, dir.empty() ? C64_LOCALEDIR : dir.c_str());
  // The output takes UTF-8 and spells it out where the locale has none.
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

namespace {

// The first message translated takes the language and binds the domain, on
// whichever thread it is.
void Bound() {
  static const bool bound = (TakeMessagesLocale(), BindMessages(), true);
  (void)bound;
}

}  // namespace

const char* Tr(const char* id) {
  if (!*id) return id;
  Bound();
  return ::dgettext(kTextDomain, id);
}

std::string Tr(std::string_view id) { return Tr(std::string(id).c_str()); }

const char* TrN(const char* one, const char* more, unsigned long n) {
  Bound();
  return ::dngettext(kTextDomain, one, more, n);
}

std::string Fill(std::string_view form, std::initializer_list<std::string_view> args) {
  std::vector<std::string_view> arg(args);
  std::string s;
  s.reserve(form.size() + 32);
  for (std::size_t i = 0; i < form.size(); ++i) {
    bool placeholder = form[i] == '{' && i + 2 < form.size() && form[i + 1] >= '0' && form[i + 1] <= '9' &&
                       form[i + 2] == '}' && static_cast<std::size_t>(form[i + 1] - '0') < arg.size();
    if (placeholder) {
      s.append(arg[static_cast<std::size_t>(form[i + 1] - '0')]);
      i += 2;
    } else {
      s.push_back(form[i]);
    }
  }
  return s;
}

}  // namespace common
