#include "common/tool.h"
#include "converters/turven.h"

int main(int argc, char** argv) {
  return common::ToolMain(argc, argv, turven::kAbout, turven::RunTurven, /*caret=*/true);
}
