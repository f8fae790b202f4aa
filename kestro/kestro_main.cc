#include "common/tool.h"
#include "kestro/kestro.h"

int main(int argc, char** argv) {
  return common::ToolMain(argc, argv, kestro::kAbout, kestro::RunKestro, /*caret=*/true);
}
