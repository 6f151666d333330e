// Test helpers for hlmdump: a scratch directory that is current while a test
// runs, file helpers, the real programs (linker, packer, hlmdump) run in it,
// the dump run in-process on bytes, and a small JSON reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inspect/dump.h"
#include "tests/support/scratch.h"

namespace inspecttest {

using Bytes = std::vector<uint8_t>;

void writeFile(const std::string& name, const std::string& bytes);
std::string readFile(const std::string& name);
std::string le32(uint32_t value);

// The scratch directory and program runner every test folder uses.
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::ScratchDir;

// Links NAME.DEF with hlmlinkr and returns NAME.<ext> (the module file);
// fails the test when the link does not end with status 0.
std::string link(const std::string& name, const std::string& moduleFile);

// The dump of bytes in-process, as hlmdump reports a file named `name`.
struct DumpRun {
    int status = -1;
    std::string text;
    std::string json;
    std::string error;  // the reason given for status 2
};
DumpRun dumpBytes(const std::string& bytes, const inspect::Options& options, const std::string& name = "TEST.HLM");
DumpRun dumpBytes(const std::string& bytes, bool expand = false, const std::string& name = "TEST.HLM");

// The program run in-process on a captured console: its exit status; what it
// wrote is appended to `out` and `err`.
int dumpProgram(const std::vector<std::string>& args, std::string& out, std::string& err);

// A parsed JSON value; numbers are kept as doubles (exact for 32-bit values).
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;
    const Json& operator[](const std::string& key) const;
    const Json& operator[](std::size_t index) const;
};
// Parses a whole document; throws std::runtime_error on bad syntax.
Json parseJson(const std::string& text);

}  // namespace inspecttest
