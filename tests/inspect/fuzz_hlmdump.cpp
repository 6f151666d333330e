// Fuzz target: hlmdump's reading and both reports on arbitrary bytes held in
// memory, with and without expanding a packed file. It must end in a report
// or a status 2 message, never a crash, and the status must agree with the
// problems found. Expanding changes only a packed file's report, so the
// second reading is done for packed files only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "inspect/dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    for (bool expand : {false, true}) {
        inspect::Options options;
        options.expand = expand;
        options.expandLimit = 64u << 10;  // keeps each run short
        try {
            inspect::Dump dump = inspect::readFile("FUZZ.HLM", data, size, options);
            std::string text = inspect::writeText(dump);
            std::string json = inspect::writeJson(dump);
            bool saysConsistent = text.find("\nresult: consistent\n") != std::string::npos;
            if (saysConsistent != dump.problems.empty()) std::abort();
            if (json.empty() || json.front() != '{') std::abort();
            if (!dump.packed) break;
        } catch (const dos::ProgramExit& exit) {
            if (exit.status != 2) std::abort();
            break;
        }
    }
    return 0;
}
