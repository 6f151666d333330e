// Helpers for the linker tests: the shared scratch directory, a runner for
// the real programs (console bytes and exit status), and an in-process run
// of the core with the console captured.
#pragma once

#include <filesystem>
#include <string>

#include "linker/link.h"
#include "tests/support/link_in_process.h"
#include "tests/support/scratch.h"

namespace run_helpers {

// Current while it lives, removed after, with readers and writers of the
// files in it.
using ScratchDirectory = testsupport::ScratchDir;

struct ProgramResult {
    int status = -1;
    std::string console;  // standard output
    std::string errors;   // standard error
};

// Runs a program in the current directory with a command line tail as a
// shell reads it (so quotes and backslashes in `arguments` are the shell's),
// standard input from /dev/null (or the given text).
// `environment` is NAME=value words added to the program's environment (for
// example "HLM_MEMORY_LIMIT=10"). `fileSizeLimit` >= 0 caps every file the
// program writes; SIGXFSZ is then ignored unless `ignoreFileSizeSignal` is
// false, which leaves it to the program.
ProgramResult runProgram(const std::string& program, const std::string& arguments, const std::string& input = "",
                         const std::string& environment = "", long fileSizeLimit = -1,
                         bool ignoreFileSizeSignal = true);

// The banner line as the build letter prints it.
std::string banner(char letter = 'R');

// Runs the whole link in-process with its console captured in `captured`:
// returns the exit status of runLinker or of the dos::ProgramExit that ended it.
inline int runInProcess(linker::LinkRun& run, dos::CapturedConsole& captured, const std::string& argument) {
    return testsupport::linkInProcess(run, captured, argument);
}

// Calls `body` and returns the status of the dos::ProgramExit it throws, or -1.
template <class Body>
int exitStatusOf(Body body) {
    try {
        body();
    } catch (const dos::ProgramExit& exit) {
        return exit.status;
    }
    return -1;
}

}  // namespace run_helpers
