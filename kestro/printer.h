// kestro's lines: the core's events (kestro/core.h) as the console shows
// them, in German, byte for byte as they have always been, the Upcase
// question with its cursor moves included.
#pragma once

#include <string_view>

#include "common/console.h"
#include "kestro/core.h"

namespace kestro {

class Printer : public Events {
 public:
  explicit Printer(common::Console& con) : con_(con) {}

  void ListOpened(std::string_view path) override;
  void ListNotOpened(std::string_view path) override;
  void NamesAnImage(std::string_view path) override;
  void ImageCreated(std::string_view path) override;
  void ImageNotCreated(std::string_view path) override;
  void ListFault(namelist::Read fault) override;
  void DataFileNotOpened(std::string_view path) override;
  void TooLarge(std::string_view path) override;
  char AskUpcase(std::string_view path, std::string_view cbm) override;
  void Entry(const Echo& echo) override;
  void Note(TypeNote note) override;
  void TrackWriteFailed(int track) override;
  // kestro's own images are never refused: nothing to say.
  void ImageRefused(std::string_view) override {}
  void EarlierImage(std::string_view path) override;

 private:
  // The echo's start: the path, a host path shown as such, then into
  // `echo_` the name; returns the end there.
  char* EchoHead(std::string_view path, std::string_view cbm);

  common::Console& con_;
  // The echo line is built in room kept for the run: text written in pieces
  // or at once reaches the console as the same bytes. The echo: "path" =>
  // "name" => "NAME" (type); the path goes out apart, as a host path.
  char echo_[5 + (1 + kFieldSize + 2) + (4 + kFieldSize + 2) + (1 + kFieldSize + 1)];
  bool asked_ = false;  // the echo's start went out before the question
};

}  // namespace kestro
