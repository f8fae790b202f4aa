#include "common/tool.h"
#include "d64dir/d64dir.h"

int main(int argc, char** argv) { return common::ToolMain(argc, argv, d64dir::kAbout, d64dir::RunD64dir); }
