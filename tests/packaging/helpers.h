// Helpers of the packaging tests: a temporary directory (left as the current
// directory is) and shell commands run with their output captured. These
// tests drive cmake, ninja, make, cpack and dpkg-deb, so a command line is
// the natural unit; the paths they use are temporary names without spaces.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace packaging_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Outcome {
    int status = -1;     // exit status, -1 when the command did not exit normally
    std::string output;  // standard output and standard error, interleaved
};

// Runs `command` with /bin/sh, standard input from /dev/null.
Outcome shell(const std::string& command);

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Every regular file and symbolic link below `root`, as paths relative to it,
// sorted.
std::vector<std::string> filesBelow(const std::filesystem::path& root);

}  // namespace packaging_test
