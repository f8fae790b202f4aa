// Messages of the tools that talk as Linux tools do (d64dir and newer): the
// ids are English, a catalogue of the text domain "c64tools" gives them in
// the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as for any GNU
// tool). The four DOS-born tools keep their German texts and use none of this.
//
// A message's variable parts are placeholders {0} to {9}, filled by Fill, so
// that a language may put them in its own order. po/de.po is the German
// catalogue; tests/d64dir/catalogue_test.py keeps it in step with the ids.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace common {

// The text domain of the set's catalogues.
inline constexpr const char* kTextDomain = "c64tools";

// Takes the locale's messages category from the environment: the language
// of the catalogue and of the C library's own texts. Once: the first Tr,
// TrN or SystemText takes it, so that a run that says nothing in words
// reads no locale file for it; a program whose threads may translate takes
// it at the start, before there are threads.
void TakeMessagesLocale();

// strerror(err) in the user's language.
const char* SystemText(int err);

// Binds the text domain to the catalogues that belong to this program: those
// beside it (../share/locale from its bin directory, as installed and as in a
// build tree), else those of the installed prefix. Tr and TrN do it at their
// first call, so that a run that translates nothing looks for no catalogue;
// called again, it binds again (a test after a change of language).
void BindMessages();

// The message `id` in the user's language; `id` itself where no catalogue
// has it. The empty id stays empty (to gettext it is the catalogue's header).
const char* Tr(const char* id);
std::string Tr(std::string_view id);
// The form of a message with a count: `one` or `more` in English, the form
// for `n` that the language's catalogue gives.
const char* TrN(const char* one, const char* more, unsigned long n);

// `form` with each {N} replaced by args[N]; a placeholder without an
// argument stays as it is, any other brace too.
std::string Fill(std::string_view form, std::initializer_list<std::string_view> args);

// Marks a literal for the catalogue without translating it where it stands
// (a table of ids translated where it is used).
#define N_(id) id

}  // namespace common
