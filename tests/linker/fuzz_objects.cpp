// Fuzz target: pass one and the link pass on one object file, in-process.
// The input bytes are the object file; the definition file names it and
// imports one name, so imported, public and undefined targets all occur.
// Every rejection must end through LinkExit (a numbered message), never a
// crash, a hang or a read outside a buffer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "linker/link.h"

namespace {

std::string workDirectory() {
    static std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / ("fuzz_objects_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(d);
        std::ofstream(d + "/F.DEF") << "OUTPUT f\r\nINPUT f\r\nDESCRIPTION \"fuzz\"\r\nIMPORT ImportedFn\r\n";
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The link runs in its own directory; the fuzzer's corpus paths may be
    // relative, so the caller's directory is restored before returning.
    std::string dir = workDirectory();
    std::filesystem::path callerDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    struct Restore {
        std::filesystem::path path;
        ~Restore() { std::filesystem::current_path(path); }
    } restore{callerDirectory};
    {
        std::ofstream out("F.OBJ", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    linker::LinkRun run;
    run.captureConsole = true;
    run.storage.budget.limit = 8u << 20;  // a wild length cannot take the machine's memory
    try {
        linker::startStorage(run);
        if (!linker::parseDefinitionFile(run, "F.DEF")) return 0;
        run.outputPath = "F.HLM";
        run.startName = "_Prelude";
        run.exitName = "_Stop";
        linker::createOutputFile(run);
        if (linker::readObjectModules(run)) {
            linker::runLinkPass(run);
            // Images of gigabytes are valid input but only time the disk.
            if (uint64_t(run.codeImageLength) + run.dataImageLength <= (1u << 20)) linker::flushDataRecords(run);
        }
        linker::closeOutputFile(run);
    } catch (const linker::LinkExit&) {
    }
    return 0;
}
