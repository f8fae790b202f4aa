// A tool's output directory made as `mkdir -p` makes it, missing parents
// included, without ever writing through a symbolic link it did not name.
#pragma once

#include <functional>
#include <string>

namespace common {

// Makes the directory `path` and each missing directory above it (mode 0777
// less the umask), as `mkdir -p` does, and opens it: 0 and its descriptor in
// `dir` (read only, close-on-exec; the caller closes it), or an errno and -1
// in `dir`. Existing directories are taken as they are.
//
// The directories it makes, and `path` itself whether it existed or not, are
// never symbolic links: each is opened without following a link, from the
// descriptor of the one above it, so a link put in place of one between its
// mkdir and its open is found (ELOOP) instead of followed. The parents that
// were already there are followed as the path names them: a user may reach
// the place through a link of their own. ENOTDIR: a part of the path is no
// directory. Component by component, so a path longer than PATH_MAX works.
int MakeDirs(const std::string& path, int& dir);

// The same, the directory closed again.
int MakeDirs(const std::string& path);

// The same, with `made` called with the path up to each directory just after
// its mkdir, before its open: for the tests of a directory replaced then.
int MakeDirs(const std::string& path, int& dir, const std::function<void(const std::string& made)>& made);

// One step of it: the directory `name` inside the one open as `at` (or
// AT_FDCWD), made when missing and opened (read only, close-on-exec). A link
// there is refused (ELOOP) when this call made the directory or `own` asks
// for a directory of the caller's own, else followed. The descriptor, or -1
// with errno; `made` tells whether this call made it, `after_mkdir` is called
// between the mkdir and the open.
int MakeDirAt(int at, const std::string& name, bool own, bool& made, const std::function<void()>& after_mkdir = {});

}  // namespace common
