// Fuzz target for the definition file parser: each input is the definition
// file, parsed in-process from memory together with two list files that
// some inputs name (and that name each other). A parse may end with a
// report; it must never crash, hang or read outside its buffers.
#include <cstdint>
#include <string_view>

#include "linker/link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dos::CapturedConsole captured;
    linker::LinkRun run;
    run.console = &captured.console;
    run.storage.budget.limit = 1 << 20;
    run.memoryInputs = {
        {"FUZZ.DEF", std::string_view(reinterpret_cast<const char*>(data), size)},
        {"LIST.IMP", "a\r\n b @list2.imp\r\n"},
        {"LIST2.IMP", " c @LIST.IMP\r\n"},
    };
    try {
        linker::startStorage(run);
        linker::parseDefinitionFile(run, "FUZZ.DEF");
    } catch (const dos::ProgramExit&) {}
    return 0;
}
