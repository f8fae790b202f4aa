#include "common/program.h"
#include "common/terminal.h"
#include "common/textout.h"
#include "d64dir/d64dir.h"

int main(int argc, char** argv) {
  // No file it opens may take a standard stream's number.
  if (!common::OpenClosedStandardDescriptors()) return common::kExitFailed;
  common::InstallSignalHandlers(/*caret=*/false);
  common::HostTextOut out;
  common::DosFs fs(".");
  d64dir::HostImageFiles files(fs);
  try {
    int status = d64dir::RunD64dir(common::Args(argv + 1, argv + argc), out, files);
    out.Flush();
    return status;
  } catch (const common::RuntimeError& e) {
    return e.code;  // standard output itself failed: nothing left to tell it
  }
}
