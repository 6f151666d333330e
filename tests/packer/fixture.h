// Test helpers for the packer: a scratch directory that is also the current
// directory while a test runs (PK.TMP lives there), file helpers, the real
// programs run with a file-size limit when asked, and in-process runs of the
// packer's core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/packr.h"

namespace packtest {

using Bytes = std::vector<uint8_t>;

Bytes toBytes(const std::string& text);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);

// A fresh directory made current for the fixture's lifetime.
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
    std::string out;
};

// Runs a program in the current directory; `fileSizeLimit` >= 0 caps the size
// any file it writes may reach (writes beyond fail as on a full disk).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit = -1);

// Packs `source` into `target` in-process; returns the exit status.
struct PackRun {
    int status = -1;
    std::string console;
};
PackRun packInProcess(const std::string& source, const std::string& target, bool exhaustive = false);

// Packs the bytes as the file NAME and returns the packed bytes (empty on failure).
Bytes packBytes(const Bytes& data, const std::string& name = "DATA.BIN", bool exhaustive = false);

// Runs only the analysis pass on the bytes; returns PK.TMP and leaves the
// state (counts) in `pk`.
Bytes analyzeBytes(const Bytes& data, packr::Packer& pk, bool exhaustive = false);

// A module file: the signature, formatVersion, then `size` bytes in all
// made from `fill` (called with the offset).
Bytes makeModule(std::size_t size, uint32_t formatVersion, uint8_t (*fill)(std::size_t));

}  // namespace packtest
