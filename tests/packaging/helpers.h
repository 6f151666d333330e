// Helpers of the packaging tests on top of tests/support: a temporary
// directory (left as the current directory is), shell commands run with
// their output captured, and the installed kit. These tests drive cmake,
// ninja, make, cpack and dpkg-deb, so a command line is the natural unit;
// the paths they use are temporary names without spaces.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace packaging_test {

// A tests/support scratch directory that is not made current.
struct TempDir : testsupport::ScratchDir {
    TempDir() : ScratchDir(Aside) {}
};

struct Outcome {
    int status = -1;     // exit status, -1 when the command did not exit normally
    std::string output;  // standard output and standard error, interleaved
};

// Runs `command` with /bin/sh, standard input from /dev/null.
Outcome shell(const std::string& command);

// The whole content of a file ("" when it cannot be read), and a writer.
using testsupport::readFile;
using testsupport::writeFile;

// Installs the build in `buildDir` into <root>/stage and moves it to
// <root>/kit, so every use also shows that the installed kit finds itself
// wherever it is; returns <root>/kit. A failed install fails the test.
std::filesystem::path installKit(const std::filesystem::path& buildDir, const std::filesystem::path& root);

// Every regular file and symbolic link below `root`, as paths relative to it,
// sorted.
std::vector<std::string> filesBelow(const std::filesystem::path& root);

}  // namespace packaging_test
