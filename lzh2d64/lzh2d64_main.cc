/*
 * Passes the command line, usage description and run function to ToolMain.
 */
#include "common/tool.h"
#include "lzh2d64/lzh2d64.h"

int main(int argc, char** argv) { return common::ToolMain(argc, argv, lzh2d64::kAbout, lzh2d64::RunLzh2d64); }
