#include "common/tool.h"
#include "fennik/fennik.h"

int main(int argc, char** argv) {
  return common::ToolMain(argc, argv, fennik::kAbout, fennik::RunFennik, /*caret=*/false);
}
