// The draft name list: `kestro --list DIR` writes DIR/DIR.LST from the files
// of DIR, one line per file, for the user to read and run as it stands.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "kestro/kestro.h"

namespace kestro {

// A file's CBM name and type as its name gives them.
struct DraftName {
  std::string cbm;       // at most 16 bytes, every one a list field carries
  char type = ' ';       // ' ' for PRG, or D, S, U, R
  bool cut = false;      // the name was longer than 16 (blanks at the cut go too)
  bool unknown = false;  // an extension that names no type stayed part of the name
};

// The CBM form of a file name's text: ASCII letters upper-cased, letters of
// other scripts' Latin transliterated (Ü to UE), "_" a blank, and what a list
// field cannot carry or PETSCII lacks a "-". Bytes that are no UTF-8 are
// taken as Latin-1. Not cut.
std::string CbmText(std::string_view file_name);

// The name and type of a file named `file_name`, from its extension.
DraftName NameOfFile(std::string_view file_name);

// The name that a PC64 header's 16 name bytes give, up to their padding (the
// first NUL or 0xA0), with the letter of its extension; only what a list
// field cannot carry is replaced.
DraftName NameOfPc64(std::string_view header_name, char letter);

// `name` itself when no earlier one took it, else with " 2", " 3", ... in
// place of its end; the name given is taken from then on.
std::string UniqueName(const std::string& name, std::set<std::string>& taken);

// Natural order: runs of digits by their value, the rest without regard to
// letter case, and bytes last, so that the order is the same on every run.
bool NaturalLess(std::string_view a, std::string_view b);

// Whether a DOS name can stand in a list's DOS name field.
bool FitsListField(std::string_view dos_name);

// The run of `kestro --list ARG`: writes the draft and prints its lines.
// Returns the exit status.
int WriteDraft(Kestro& k);

}  // namespace kestro
