// d64dir --json: the listing and the findings of images as one JSON
// document for scripts, an array of one object per image (the schema is in
// d64dir(1)). Written in ASCII (other characters as \u escapes), so it
// passes any locale unchanged.
#pragma once

#include <memory>
#include <string>

#include "d64/check.h"
#include "d64/petscii.h"

namespace d64dir {

class JsonListing {
 public:
  JsonListing();
  ~JsonListing();
  JsonListing(const JsonListing&) = delete;
  JsonListing& operator=(const JsonListing&) = delete;

  // An image that could not be read, and why.
  void Unreadable(const std::string& file, const std::string& why);
  void Add(const std::string& file, const d64::Image& image, const d64::Report& report, d64::CharSet set);
  // The document so far, with its line end.
  std::string Text() const;

 private:
  struct Doc;
  std::unique_ptr<Doc> doc_;
};

}  // namespace d64dir
