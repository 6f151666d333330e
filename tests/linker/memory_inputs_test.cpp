// A link whose inputs are held in memory (the way the fuzz targets feed the
// linker) reads the same bytes as one from files: the module kept in memory
// equals the module file, list files nest the same way, and a missing input
// gives the same diagnostics.
#include <gtest/gtest.h>

#include "module_helpers.h"
#include "linker/link.h"

using namespace module_helpers;

namespace {

// A link of M.DEF in-process, its console captured.
struct Link {
    dos::CapturedConsole captured;
    linker::LinkRun run;
    Link() { run.console = &captured.console; }
    int status() {
        try {
            return linker::runLinker(run, "m");
        } catch (const dos::ProgramExit& exit) {
            return exit.status;
        }
    }
};

}  // namespace

TEST(MemoryInputs, SameModuleAsFromFiles) {
    omf::ObjectFile big = moduleStart("big");
    big.segdef(omf::segmentAttributes(1, 2), 9000, 4, 3, true);
    for (uint32_t at = 0; at < 9000; at += 900) big.ledata(1, at, omf::Bytes(900, uint8_t(at / 900 + 1)), true);
    big.modend();
    const std::string def = definition("m", "hello big", "IMPORT @imports.imp\r\n");
    const std::string list = "ImportedFn\r\n Other\r\n";
    const std::string hello = samples::helloObject().text(), bigBytes = big.text();

    Scratch dir;
    dir.write("M.DEF", def);
    dir.write("IMPORTS.IMP", list);
    dir.write("HELLO.OBJ", hello);
    dir.write("BIG.OBJ", bigBytes);
    Link fromFiles;
    ASSERT_EQ(fromFiles.status(), 0) << fromFiles.captured.out();
    std::string expected = dir.read("M.HLM");
    ASSERT_GT(expected.size(), 9000u);

    Link inMemory;
    inMemory.run.memoryInputs = {{"M.DEF", def}, {"IMPORTS.IMP", list}, {"HELLO.OBJ", hello}, {"BIG.OBJ", bigBytes}};
    std::string module;
    inMemory.run.output.memory = &module;
    ASSERT_EQ(inMemory.status(), 0) << inMemory.captured.out();
    EXPECT_EQ(module, expected);
    EXPECT_EQ(inMemory.captured.out(), fromFiles.captured.out());

    // A name held nowhere: the explanation line and FATAL 9, as for a file.
    Link missing;
    missing.run.memoryInputs = {{"M.DEF", def}, {"IMPORTS.IMP", list}, {"HELLO.OBJ", hello}};
    std::string none;
    missing.run.output.memory = &none;
    EXPECT_EQ(missing.status(), 9);
    EXPECT_NE(missing.captured.out().find("File not found\n\r\nFATAL: Can't open file BIG.OBJ (error = -1).\r\n"),
              std::string::npos);
    EXPECT_TRUE(none.empty());
}
