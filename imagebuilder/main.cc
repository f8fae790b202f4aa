#include "common/program.h"
#include "imagebuilder/kestro.h"

int main(int argc, char** argv) { return c64::HostMain(argc, argv, /*caret=*/true, kestro::RunKestro); }
