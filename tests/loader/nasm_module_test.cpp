// A module written in nasm (modules/counter.asm) linked with PRELUDE.OBJ and
// run by the test loader: imports called and written, relocations in code
// and data, an export called, the exit function registered with atexit, a
// refusal, and the same module packed, expanded and run again.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace loader_test;

namespace {

const std::string kRanOutput =
    "module COUNTER.HLM\n"
    "needs CoreLib\n"
    "start\n"
    "nasm module: counter 21\n"
    "start returned 0\n"
    "twice returned 42\n"
    "exit\n"
    "nasm module: goodbye\n"
    "HostCounter = 21\n"
    "HostMessage = \"\"\n";

class NasmModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(shop.assemble(moduleSource("counter.asm"), "COUNTER.OBJ"));
        shop.write("COUNTER.DEF", definition({"OUTPUT counter", "INPUT counter, prelude",
                                              "DESCRIPTION \"A module in nasm\"", "VERSION 1, 0",
                                              "IMPORT @CORELIB.IMP", "MODULE CoreLib", "EXPORT twice counter"}));
        ASSERT_NO_FATAL_FAILURE(shop.link("COUNTER"));
    }
    Workshop shop;
};

TEST_F(NasmModule, RunsItsStartExportAndExitProcedures) {
    Result loaded = shop.load("--call twice COUNTER.HLM");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.out, kRanOutput);
    EXPECT_EQ(loaded.status, 0);
}

TEST_F(NasmModule, NonzeroStartResultIsARefusalWithoutExitProcedure) {
    // main returns argc - 1: one argument after the module name refuses.
    Result loaded = shop.load("--call twice COUNTER.HLM refuse");
    EXPECT_EQ(loaded.out,
              "module COUNTER.HLM\n"
              "needs CoreLib\n"
              "start\n"
              "nasm module: counter 21\n"
              "start returned 1\n"
              "refused\n"
              "HostCounter = 21\n"
              "HostMessage = \"\"\n");
    EXPECT_EQ(loaded.status, 1);
}

TEST_F(NasmModule, PackedModuleIsRefusedAndItsExpansionRunsTheSame) {
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " COUNTER.HLM PACKED.HLM").status, 0);
    std::string packed = shop.read("PACKED.HLM");
    ASSERT_GE(packed.size(), 28u);
    EXPECT_EQ(u32(packed, 24), 0x84u);

    Result refused = shop.load("PACKED.HLM");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "hlmload32: PACKED.HLM: a packed module (format version 0x84); expand it with hlmunpack first\n");

    ASSERT_EQ(shop.run(std::string(HLMUNPACK_PATH) + " PACKED.HLM EXPANDED.HLM").status, 0);
    EXPECT_EQ(shop.read("EXPANDED.HLM"), shop.read("COUNTER.HLM"));
    Result loaded = shop.load("--call twice EXPANDED.HLM");
    EXPECT_EQ(loaded.out, kRanOutput);
    EXPECT_EQ(loaded.status, 0);
}

}  // namespace
