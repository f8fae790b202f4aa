#include "common/program.h"
#include "renamer/fennik.h"

int main(int argc, char** argv) { return c64::HostMain(argc, argv, /*caret=*/false, fennik::RunFennik); }
