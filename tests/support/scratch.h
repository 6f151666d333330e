// A scratch directory for a test: a fresh directory, removed with everything
// in it when the test is done (read-only files included), made the current
// directory for its lifetime unless asked to stay aside. Readers and writers
// of the files in it, and of files anywhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Most users of a scratch directory run the programs in it.
#include "tests/support/program_runner.h"

namespace testsupport {

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::filesystem::path& path);
// The same for a file that must be there: throws when it cannot be read.
std::string readExistingFile(const std::filesystem::path& path);
// Writes `bytes` to a file, creating its parent directories; throws when
// the file cannot be written.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

class ScratchDir {
public:
    enum Placement { MakeCurrent, Aside };
    explicit ScratchDir(Placement placement = MakeCurrent);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The host path of `relative` in the directory.
    std::string at(const std::string& relative) const { return (path_ / relative).string(); }
    // Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const;

    // Files relative to the directory (subdirectories made as needed).
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;  // empty when the directory was not made current
};

}  // namespace testsupport
