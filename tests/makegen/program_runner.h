// Test helpers: run a program in a directory with exactly the environment
// given (stdin empty), capturing its exit status and both output streams;
// and a temporary directory that removes itself.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testkit {

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::map<std::string, std::string> environment;
    long fileSizeLimit = -1;  // bytes a written file may reach (RLIMIT_FSIZE), -1 for none
};

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& directory, const RunOptions& options = {});

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file under the directory, creating parent directories.
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

// Splits text at "\n" into lines (the "\n" removed; a last line without one kept).
std::vector<std::string> splitLines(const std::string& text);

}  // namespace testkit
