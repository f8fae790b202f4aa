#include "common/program.h"
#include "converters/turven.h"

int main(int argc, char** argv) { return c64::HostMain(argc, argv, /*caret=*/true, turven::RunTurven); }
