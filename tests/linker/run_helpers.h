// Helpers for the linker tests: a temporary working directory, a runner for
// the real programs (console bytes and exit status), and an in-process run
// of the core with the console captured.
#pragma once

#include <filesystem>
#include <string>

#include "linker/link.h"
#include "tests/support/scratch.h"

namespace run_helpers {

// The shared scratch directory (current while it lives, removed after),
// with readers and writers of the files in it.
class ScratchDirectory : public testsupport::ScratchDir {
public:
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
};

struct ProgramResult {
    int status = -1;
    std::string console;  // standard output
    std::string errors;   // standard error
};

// Runs a program in the current directory with the given argument words,
// standard input from /dev/null (or the given text).
// `environment` is put before the program (for example "HLM_MEMORY_LIMIT=10");
// `shellPrefix` runs first in the same shell (for example a ulimit).
ProgramResult runProgram(const std::string& program, const std::string& arguments, const std::string& input = "",
                         const std::string& environment = "", const std::string& shellPrefix = "");

// The banner line as the build letter prints it.
std::string banner(char letter = 'R');

// Runs the whole link in-process with its console captured in `captured`:
// returns the exit status of runLinker or of the dos::ProgramExit that ended it.
int runInProcess(linker::LinkRun& run, dos::CapturedConsole& captured, const std::string& argument);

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
