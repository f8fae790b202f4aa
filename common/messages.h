// Messages of the tools that talk as Linux tools do (d64dir and newer): the
// ids are English, a catalogue of the text domain "c64tools" gives them in
// the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as for any GNU
// tool). The four DOS-born tools keep their German texts and use none of this.
#pragma once

#include <string>

namespace common {

// The message `id` in the user's language; `id` itself where no catalogue
// has it.
const char* Tr(const char* id);

// Marks a literal for the catalogue without translating it where it stands
// (a table of ids translated where it is used).
#define N_(id) id

}  // namespace common
