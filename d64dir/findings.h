// The words of d64dir's findings: each finding of the check as one line in
// the user's language, "Error: ..." for a fault and "Note: ..." for a note
// ("Fehler: ..." and "Hinweis: ..." in German). All of d64dir's wording of a
// check is here, so that it changes in one place; the words themselves are
// message ids (common/messages.h), each a whole sentence with placeholders.
#pragma once

#include <string>

#include "d64/check.h"
#include "d64/petscii.h"

namespace d64dir {

// The finding's line, without its "Error: " or "Note: ".
std::string FindingText(const d64::Finding& f, const d64::Report& report, const d64::Image& image, d64::CharSet set);
// The whole line.
std::string FindingLine(const d64::Finding& f, const d64::Report& report, const d64::Image& image, d64::CharSet set);

// Why a call of the system failed, in the user's language: d64dir's words
// for the usual reasons, the C library's text (strerror) for any other.
std::string SystemWhy(int err);

// The name as the C64 shows it in a message: up to its first 0xA0, in quotes.
std::string QuotedName(const std::uint8_t* name, d64::CharSet set);

}  // namespace d64dir
