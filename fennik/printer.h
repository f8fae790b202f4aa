// fennik's console lines of its members: what the scan reports (rename.h),
// as the lines the user reads.
#pragma once

#include <string_view>

#include "common/console.h"
#include "fennik/rename.h"

namespace fennik {

// A renamed member is its name in quotes; one in a directory or from a
// Macintosh is named with why it stays as it is; the others get no line.
class Printer : public Events {
 public:
  explicit Printer(common::Console& con) : con_(con) {}
  void Renamed(const StoredMember& m, std::string_view number) override;
  void Kept(const StoredMember& m, Why why) override;

 private:
  common::Console& con_;
};

}  // namespace fennik
