#include "common/program.h"
#include "converters/marlok.h"

int main(int argc, char** argv) { return c64::HostMain(argc, argv, /*caret=*/true, marlok::RunMarlok); }
