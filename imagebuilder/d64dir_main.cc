#include "common/program.h"
#include "common/terminal.h"
#include "common/textout.h"
#include "imagebuilder/d64dir.h"

int main(int argc, char** argv) {
  // No file it opens may take a standard stream's number.
  if (!c64::OpenClosedStandardDescriptors()) return c64::kExitFailed;
  c64::InstallSignalHandlers(/*caret=*/false);
  c64::HostTextOut out;
  c64::DosFs fs(".");
  d64dir::HostImageFiles files(fs);
  try {
    int status = d64dir::RunD64dir(c64::Args(argv + 1, argv + argc), out, files);
    out.Flush();
    return status;
  } catch (const c64::RuntimeError& e) {
    return e.code;  // standard output itself failed: nothing left to tell it
  }
}
