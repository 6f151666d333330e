// Test helpers for the packer: a scratch directory that is also the current
// directory while a test runs (PK.TMP lives there), file helpers, the real
// programs run with a file-size limit when asked, and in-process runs of the
// packer's core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "tests/support/scratch.h"

namespace packtest {

using Bytes = std::vector<uint8_t>;

Bytes toBytes(const std::string& text);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);

// The scratch directory and program runner every test folder uses.
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::ScratchDir;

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
Bytes analyzeBytes(const Bytes& data, packer::Packer& pk, bool exhaustive = false);

// A module file: the signature, formatVersion, then `size` bytes in all
// made from `fill` (called with the offset).
Bytes makeModule(std::size_t size, uint32_t formatVersion, uint8_t (*fill)(std::size_t));

}  // namespace packtest
