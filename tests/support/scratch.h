// Helpers shared by the test folders: a scratch directory that is the
// current directory while a test runs, and the real programs run in it with
// their standard output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory made current for the fixture's lifetime, removed after
// (read-only files a test made included).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

struct RunResult {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;  // standard output (standard error goes to the test's)
};

// Runs a program in the current directory with the given argument words and
// standard input from /dev/null; `fileSizeLimit` >= 0 caps the size any file
// it writes may reach (writes beyond fail as on a full disk).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit = -1);

}  // namespace testsupport
