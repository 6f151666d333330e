// Fuzz target for the definition file parser: each input is written as the
// definition file (with two list files beside it that some inputs name) and
// parsed in-process. A parse may end with a report; it must never crash,
// hang or read outside its buffers.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "linker/link.h"

namespace {

std::filesystem::path workDirectory() {
    static std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("fuzz_deffile_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::ofstream(path / "LIST.IMP", std::ios::binary) << "a\r\n b @list2.imp\r\n";
        std::ofstream(path / "LIST2.IMP", std::ios::binary) << " c @LIST.IMP\r\n";
        return path;
    }();
    return dir;
}

int ignoreKey() { return -1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parse runs in the work directory (so list files are found); the
    // fuzzer's own relative paths (corpus, artifacts) are restored after it.
    auto dir = workDirectory();
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        std::ofstream out(dir / "FUZZ.DEF", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    linker::LinkRun run;
    run.captureConsole = true;
    run.readKey = ignoreKey;
    run.storage.budget.limit = 1 << 20;
    try {
        linker::startStorage(run);
        linker::parseDefinitionFile(run, "FUZZ.DEF");
    } catch (const linker::LinkExit&) {
    }
    std::filesystem::current_path(previous);
    return 0;
}
