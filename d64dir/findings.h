// The words of d64dir's findings: each finding of the check as one German
// line, "Fehler: ..." for a fault and "Hinweis: ..." for a note. All of
// d64dir's wording of a check is here, so that it changes in one place.
#pragma once

#include <string>

#include "d64/check.h"
#include "d64/petscii.h"

namespace d64dir {

// The finding's line, without its "Fehler: " or "Hinweis: ".
std::string FindingText(const d64::Finding& f, const d64::Report& report, const d64::Image& image, d64::CharSet set);
// The whole line.
std::string FindingLine(const d64::Finding& f, const d64::Report& report, const d64::Image& image, d64::CharSet set);

// The name as the C64 shows it in a message: up to its first 0xA0, in quotes.
std::string QuotedName(const std::uint8_t* name, d64::CharSet set);

}  // namespace d64dir
