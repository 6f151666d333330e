// Runs a real program as a test sees it: argument words without a shell,
// the environment with additions (or only the given variables), standard
// input from a text, a working directory, a file size limit; standard output
// and standard error captured apart, and the exit status or the signal that
// ended it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RunOptions {
    // Variables set for the program on top of the test's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // When set, the program gets only `environment`, nothing inherited.
    bool onlyGivenEnvironment = false;
    std::string input;                // standard input; empty gives /dev/null
    std::filesystem::path directory;  // working directory; empty for the current one
    long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes, -1 for none
    // With a limit, SIGXFSZ is ignored so that a write past it fails
    // (EFBIG) rather than killing the program; false leaves the signal as
    // the test's process has it, to see what the program does about it.
    bool ignoreFileSizeSignal = true;
    // Standard error goes into `out`, interleaved as the program wrote it.
    bool errorsIntoOutput = false;
    // The program is sent SIGKILL when it still runs this many seconds after
    // its start; < 0 never.
    double killAfterSeconds = -1;
};

struct RunResult {
    int status = -1;  // exit status, -1 when the program did not exit normally
    int signal = 0;   // the signal that ended the program, else 0
    std::string out;  // standard output
    std::string err;  // standard error
};

// `program` is a host path; it gets `args` as its argv[1...].
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options);
// The same with only a file size limit (-1: none).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit = -1);

// Runs a command line with /bin/sh -c, for the tests whose subject is a
// shell command (pipes, redirections, tools found on PATH).
RunResult runShell(const std::string& command, const RunOptions& options = {});

// Splits text at "\n" into lines (the "\n" removed; a last line without one kept).
std::vector<std::string> splitLines(const std::string& text);

}  // namespace testsupport
