// A link whose inputs are held in memory (the way the fuzz targets feed the
// linker) reads the same bytes as one from files: the module kept in memory
// equals the module file, list files nest the same way, and a missing input
// gives the same diagnostics.
#include <gtest/gtest.h>

#include "module_helpers.h"
#include "linker/link.h"

using namespace module_helpers;

namespace {

int linkInProcess(linker::LinkRun& run) {
    run.captureConsole = true;
    try {
        return linker::runLinker(run, "m");
    } catch (const linker::LinkExit& exit) {
        return exit.status;
    }
}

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
    linker::LinkRun fromFiles;
    ASSERT_EQ(linkInProcess(fromFiles), 0) << fromFiles.console;
    std::string expected = dir.read("M.HLM");
    ASSERT_GT(expected.size(), 9000u);

    linker::LinkRun inMemory;
    inMemory.memoryInputs = {{"M.DEF", def}, {"IMPORTS.IMP", list}, {"HELLO.OBJ", hello}, {"BIG.OBJ", bigBytes}};
    std::string module;
    inMemory.output.memory = &module;
    ASSERT_EQ(linkInProcess(inMemory), 0) << inMemory.console;
    EXPECT_EQ(module, expected);
    EXPECT_EQ(inMemory.console, fromFiles.console);

    // A name held nowhere: the explanation line and FATAL 9, as for a file.
    linker::LinkRun missing;
    missing.memoryInputs = {{"M.DEF", def}, {"IMPORTS.IMP", list}, {"HELLO.OBJ", hello}};
    std::string none;
    missing.output.memory = &none;
    EXPECT_EQ(linkInProcess(missing), 9);
    EXPECT_NE(missing.console.find("File not found\n\r\nFATAL: Can't open file BIG.OBJ (error = -1).\r\n"),
              std::string::npos);
    EXPECT_TRUE(none.empty());
}
