// The compiler helpers in a real module: a C module compiled against the
// kit's headers (gcc and clang, -O2 and -Os), converted, linked with
// PRELUDE.OBJ, HLMRT.OBJ and the core library's import list, and run by
// hlmrun prints what the same source prints as a host program. The helper
// object's memcpy, memset and memcmp take the place of the imports of the
// same names without a word from the linker, and the module imports none
// of them. The C library's non-local jumps, assert and abort work in a
// module too.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime_files.h"
#include "tests/support/scratch.h"

using namespace runtime_test;

namespace {

// Dividend and divisor pairs: both signs, a divisor above 2^32, the extremes.
const char* const kOperands[][2] = {
    {"-1234567890123456789", "1000003"},
    {"0x7fffffffffffffff", "-0x100000007"},
    {"-0x8000000000000000", "3"},
    {"0x123456789abcdef0", "0x123456789"},
    {"7", "-2"},
};

TEST(HelpersInAModule, RunByHlmrunTheModuleGivesTheHostCompilersResults) {
    testsupport::ScratchDir scratch;
    std::string output;
    ASSERT_EQ(run({GCC_PATH, "-m32", "-O2", TEST_SOURCE_DIR "/helpers_module.c", "-o", "reference"}, output), 0)
        << output;
    for (const char* file : {"PRELUDE.OBJ", "HLMRT.OBJ", "CORELIB.IMP"})
        std::filesystem::copy_file(std::string(RUNTIME_DIR) + "/" + file, file);
    writeFile("HELPERS.DEF",
              "OUTPUT helpers\r\nINPUT helpers prelude hlmrt\r\nDESCRIPTION \"helpers\"\r\n"
              "IMPORT @corelib.imp\r\nMODULE CoreLib\r\nVERSION 1,0\r\nMAP\r\n");

    for (const std::string& compiler : compilers())
        for (const char* level : {"-O2", "-Os"}) {
            SCOPED_TRACE(compiler + " " + level);
            ASSERT_EQ(run({compiler, "-m32", level, "-ffreestanding", "-nostdinc", "-I" INCLUDE_DIR, "-fno-pic",
                           "-fno-common", "-fno-stack-protector", "-fno-asynchronous-unwind-tables", "-c",
                           TEST_SOURCE_DIR "/helpers_module.c", "-o", "helpers.o"},
                          output),
                      0)
                << output;
            ElfSymbols symbols = elfSymbols(readFile("helpers.o"));
            EXPECT_TRUE(symbols.undefined.count("__divdi3") && symbols.undefined.count("__umoddi3"))
                << "the module does not call the helpers it is meant to test";
            ASSERT_EQ(run({OMFCONV_PATH, "helpers.o", "HELPERS.OBJ"}, output), 0) << output;
            ASSERT_EQ(run({HLMLINKR_PATH, "helpers"}, output), 0) << output;
            EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
            // In the map's import list an import without fix-ups says so.
            std::string map = readFile("HELPERS.MAP");
            std::size_t imports = map.find("Import Items");
            ASSERT_NE(imports, std::string::npos);
            for (const char* name : {"memcpy", "memset", "memcmp"}) {
                std::size_t line = map.find(std::string("  ") + name + " ", imports);
                ASSERT_NE(line, std::string::npos) << name;
                EXPECT_NE(map.substr(line, map.find('\n', line) - line).find("(Not Referenced)"), std::string::npos)
                    << name << " imported although HLMRT.OBJ defines it";
            }
            for (const auto& operands : kOperands) {
                std::string expected, got;
                ASSERT_EQ(run({"./reference", operands[0], operands[1]}, expected), 0);
                EXPECT_EQ(run({HLMRUN_PATH, "HELPERS.HLM", operands[0], operands[1]}, got), 0) << got;
                EXPECT_EQ(got, expected) << operands[0] << " " << operands[1];
            }
        }
}

// setjmp and longjmp, assert and abort in a module (gcc and clang, -O0 and
// -O2), bound to the host's i386 C library by hlmrun: the jumps land where
// they should with the values given, a failed assertion prints its message
// and, like abort, ends the run with SIGABRT's status after the module's
// buffered output.
TEST(CLibraryInAModule, JumpsAssertionsAndAbortBehaveAsInAHostProgram) {
    testsupport::ScratchDir scratch;
    std::string output;
    for (const char* file : {"PRELUDE.OBJ", "HLMRT.OBJ", "CORELIB.IMP"})
        std::filesystem::copy_file(std::string(RUNTIME_DIR) + "/" + file, file);
    writeFile("CLIB.DEF",
              "OUTPUT clib\r\nINPUT clib prelude hlmrt\r\nDESCRIPTION \"C library\"\r\n"
              "IMPORT @corelib.imp\r\nMODULE CoreLib\r\nVERSION 1,0\r\nMAP\r\n");
    for (const std::string& compiler : compilers())
        for (const char* level : {"-O0", "-O2"}) {
            SCOPED_TRACE(compiler + " " + level);
            ASSERT_EQ(run({compiler, "-m32", level, "-ffreestanding", "-nostdinc", "-I" INCLUDE_DIR, "-fno-pic",
                           "-fno-common", "-fno-stack-protector", "-fno-asynchronous-unwind-tables", "-Wall", "-Wextra",
                           "-Werror", "-c", TEST_SOURCE_DIR "/c_library_module.c", "-o", "clib.o"},
                          output),
                      0)
                << output;
            ASSERT_EQ(run({OMFCONV_PATH, "clib.o", "CLIB.OBJ"}, output), 0) << output;
            ASSERT_EQ(run({HLMLINKR_PATH, "clib"}, output), 0) << output;

            EXPECT_EQ(run({HLMRUN_PATH, "CLIB.HLM", "jump"}, output), 0);
            EXPECT_EQ(output,
                      "setjmp returned 0 after 0 calls\n"
                      "setjmp returned 7 after 6 calls\n"
                      "setjmp returned 1 after 7 calls\n"
                      "_setjmp returned 3; done after 3 rounds\n"
                      "jump: end\n");

            EXPECT_EQ(run({HLMRUN_PATH, "CLIB.HLM", "assert"}, output), 134);
            EXPECT_NE(output.find("c_library_module.c:"), std::string::npos) << output;
            EXPECT_NE(output.find(": main: Assertion `argc == 42 && \"the answer\"' failed."), std::string::npos)
                << output;
            EXPECT_NE(output.find("hlmrun: SIGABRT"), std::string::npos) << output;

            EXPECT_EQ(run({HLMRUN_PATH, "CLIB.HLM", "abort"}, output), 134);
            std::size_t fault = output.find("hlmrun: SIGABRT (the host library aborted the run)");
            ASSERT_NE(fault, std::string::npos) << output;
            EXPECT_LT(output.find("about to abort\n"), fault) << output;
            EXPECT_NE(output.find("(main+0x", fault), std::string::npos) << output;
        }
}

}  // namespace
