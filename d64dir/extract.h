// d64dir -x: the files of images written into a directory, with the name
// list that kestro makes the same images again from. The directory only
// gains files: none that exists is replaced, none is written outside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/deriveddir.h"
#include "common/textout.h"
#include "d64/check.h"
#include "d64/petscii.h"

namespace d64dir {

// The list's CBM field of a name: its bytes up to the last that is no 0xA0
// (so a 0xA0 inside the name stays). `carried` turns false where the list
// cannot hold the name as it is: a quote, comma, NUL or backslash ends or
// empties kestro's field, a leading Ctrl-Z ends the list; those bytes are
// left out.
std::string ListName(const std::uint8_t* name, bool& carried);

// The list's type letter of a type byte: none for PRG, D, S, U, R; U for a
// type that kestro has no letter of.
std::string_view TypeLetter(std::uint8_t type);

// The PC name of an entry before its extension and suffix: the name as the
// character set shows it up to its first 0xA0, letters, digits, "-", "_"
// and "." kept, a blank or any other ASCII character as "_", graphics and
// control codes left out; no "_" twice, none at the ends, no "-" or "." in
// front. Where nothing is left: "file-" and the entry's number.
std::string PcBase(const std::uint8_t* name, d64::CharSet set, int number);

// The PC name's extension by type: ".prg", ".seq", ".usr", ".rel", ".del";
// ".usr" for an unknown type.
std::string_view PcExtension(std::uint8_t type);

// The files of one image take at most this many times the image's size
// (of the bytes read): a hostile directory may name the same blocks again
// and again, in thousands of entries.
inline constexpr int kBoundTimes = 64;

// One extraction run into one directory.
class Extraction {
 public:
  // Its errors and notes go to `err`.
  explicit Extraction(common::TextOut& err) : err_(err) {}
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  // Opens the directory `host` (made where missing, its missing parents
  // too, as mkdir -p makes them; a symbolic link or a file is refused) and
  // creates its list, named after the directory's last component with
  // ".LST". `shown` is the name messages give. False after the message.
  bool Start(const std::string& host, const std::string& shown);
  // Writes the files of one checked image and their list lines, together
  // at most `bound` bytes (no bound when negative): from the first file
  // that would pass it on, none is written, each with its error line.
  // `sound` turns false for a file written only up to a break and for the
  // files the bound left out. False after the message when a write failed:
  // the run stops, the files written before are whole and the list names
  // only them.
  bool Files(const std::string& image_name, const d64::Image& image, const d64::Report& report, d64::CharSet set,
             std::int64_t bound, bool& sound);

 private:
  // Creates a new file of `base` + `ext` (or of the next free suffix) with
  // `bytes`; the name it got, or empty after the message.
  std::string Create(const std::string& base, std::string_view ext, std::string_view bytes);
  bool AppendLine(const std::string& line, const std::string& file);
  void Error(const std::string& text);
  void Note(const std::string& text);

  common::TextOut& err_;
  std::string shown_;
  common::DerivedDir dir_;  // its names and those given are taken, folded
  common::NewFile list_;
  std::string list_name_;
  std::int64_t list_size_ = 0;
  // By folded base and extension, the last suffix a file was given (from 2).
  std::unordered_map<std::string, int> suffixes_;
};

}  // namespace d64dir
