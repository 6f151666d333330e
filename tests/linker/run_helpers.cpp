// The linker tests' program runs and banner (see run_helpers.h).
#include "run_helpers.h"

#include <sstream>

namespace run_helpers {

// Turns a test's program, argument tail and environment words into one shell run and copies its
// status and two output streams into a ProgramResult, and builds the banner text that console
// comparisons start from.
ProgramResult runProgram(const std::string& program, const std::string& arguments, const std::string& input,
                         const std::string& environment, long fileSizeLimit, bool ignoreFileSizeSignal) {
    testsupport::RunOptions options;
    options.input = input;
    options.fileSizeLimit = fileSizeLimit;
    options.ignoreFileSizeSignal = ignoreFileSizeSignal;
    std::istringstream words(environment);
    for (std::string word; words >> word;) {
        // Splits at the first equals sign, so A=b=c sets A to b=c, and a word without one becomes
        // a name with an empty value. Values cannot contain spaces.
        std::size_t equals = word.find('=');
        std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        options.environment.push_back({word.substr(0, equals), value});
    }
    testsupport::RunResult run = testsupport::runShell("exec '" + program + "' " + arguments, options);
    ProgramResult result;
    result.status = run.status;
    result.console = run.out;
    result.errors = run.err;
    return result;
}

std::string banner(char letter) {
    return std::string("\r\nOrvane Halvern Loadable Module Linker, Version 2.71 ") + letter + " \r\n";
}

}  // namespace run_helpers
