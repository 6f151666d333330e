// Fuzz target: pass one, the link pass and the image writing on one object
// file, in-process and in memory (the input bytes are the object file; the
// module is kept in memory). The run is set up as a definition file naming
// the object and importing one name would leave it, so imported, public and
// undefined targets all occur. Every rejection must end through ProgramExit (a
// numbered message), never a crash, a hang or a read outside a buffer.
#include <cstdint>
#include <string>
#include <string_view>

#include "linker/link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dos::CapturedConsole captured;
    linker::LinkRun run;
    run.console = &captured.console;
    run.storage.budget.limit = 8u << 20;  // a wild length cannot take the machine's memory
    run.memoryInputs = {{"F.OBJ", std::string_view(reinterpret_cast<const char*>(data), size)}};
    std::string module;
    run.output.memory = &module;
    try {
        linker::startStorage(run);
        linker::addInputFile(run, "F.OBJ");
        linker::addImportName(run, "ImportedFn");
        run.description = "fuzz";
        run.outputPath = "F.HLM";
        run.startName = "_Prelude";
        run.exitName = "_Stop";
        linker::createOutputFile(run);
        if (linker::readObjectModules(run)) {
            linker::runLinkPass(run);
            // Large images are valid input, but writing them only times the
            // zero filling; the writer's paths are the same below 64 KB.
            if (uint64_t(run.codeImageLength) + run.dataImageLength <= (1u << 16)) linker::flushDataRecords(run);
        }
        linker::closeOutputFile(run);
    } catch (const dos::ProgramExit&) {}
    return 0;
}
