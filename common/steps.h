// Steps that the runs of several tools take alike: message lines that quote
// a name, the refusal of a wrong command line, and a run over its state.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/dosfs.h"
#include "common/program.h"

namespace common {

// `before`, the text in double quotes, `after`: the form of every message
// that names a path, a file or a member.
std::string Quoted(std::string_view before, std::string_view text, std::string_view after);

// The usage line, then "abgebrochen !" and an empty line, as the run ends
// there. Returns the exit status of a usage line.
int RefuseUsage(Console& con, std::string_view usage);

// One run of a tool whose state is a `State` made from the console and the
// file system. The state lives on the heap: its buffers are large. A
// run-time error stop inside is printed and gives its code.
template <typename State>
int RunWithState(const Args& args, Console& con, DosFs& fs, int (*run)(State&, const Args&)) {
  return GuardRun(con, [&] {
    auto state = std::make_unique<State>(con, fs);
    return run(*state, args);
  });
}

}  // namespace common
