#include "common/tool.h"
#include "converters/marlok.h"

int main(int argc, char** argv) {
  return common::ToolMain(argc, argv, marlok::kAbout, marlok::RunMarlok, /*caret=*/true);
}
