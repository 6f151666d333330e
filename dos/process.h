// Where the running program and its kit live on the host, and running another
// program. These are host paths, not DOS paths: the compile driver hands them
// to host tools (the compiler, nasm, the converter), and the linker uses the
// kit's runtime directory as the last place it looks for a file.
#pragma once

#include <string>
#include <vector>

namespace dos {

// The host directory that holds the running executable (from /proc/self/exe,
// so symbolic links to the program are followed); empty when it cannot be read.
std::string programDirectory();

// The kit's runtime directory (start-up object, helper object, import lists):
// <prefix>/share/hlmkit for an installed kit, else <prefix>/runtime in a build
// tree, where <prefix> is the directory above programDirectory(); empty when
// neither exists.
std::string kitRuntimeDirectory();

// The kit's header directory, found the same way: <prefix>/include/hlmkit for
// an installed kit, else <prefix>/include in a build tree; empty when neither
// exists.
std::string kitIncludeDirectory();

// Runs argv[0] (looked up on PATH when it has no "/") with the given argument
// words, directly and without a shell, with this process's standard streams
// and environment, and waits for it. Returns its exit status, 128 + the signal
// number when a signal ended it, or 127 when it could not be started at all
// (no such program, not executable, empty argv; a line on standard error then
// says why). While it runs, SIGINT and SIGQUIT are ignored here, as system()
// does, so an interrupt from the terminal ends the program and the caller
// gets its status and can clean up.
int runProgram(const std::vector<std::string>& argv);
// The same, with `messagePrefix` (for example "hlmcc: ") put before the line
// that says why a program could not be started, so the user sees who ran it.
int runProgram(const std::vector<std::string>& argv, const std::string& messagePrefix);

}  // namespace dos
