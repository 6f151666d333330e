// A module written in nasm (modules/counter.asm) linked with PRELUDE.OBJ and
// run by hlmrun: imports called, read and written, relocations in code and
// data, an export called, the exit function registered with atexit and a
// refusal; a module whose file ends before its data image's zero tail; and
// every name of every import list bound by hlmrun's host library.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"

using namespace hlmrun_test;

namespace {

class NasmModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(shop.assemble(moduleSource("counter.asm"), "COUNTER.OBJ"));
        shop.write("COUNTER.DEF",
                   definition({"OUTPUT counter", "INPUT counter, prelude", "DESCRIPTION \"A module in nasm\"",
                               "VERSION 1, 0", "IMPORT @CORELIB.IMP", "MODULE CoreLib", "EXPORT twice counter"}));
        ASSERT_NO_FATAL_FAILURE(shop.link("COUNTER"));
    }
    Workshop shop;
};

TEST_F(NasmModule, RunsItsStartExportAndExitProcedures) {
    Result ran = shop.hlmrun("--call twice -- COUNTER.HLM");
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.out, "nasm module: counter 21\ntwice returned 42\nnasm module: goodbye, HostCounter 21\n");
    EXPECT_EQ(ran.status, 42);
}

TEST_F(NasmModule, NonzeroStartResultIsARefusalWithoutExitProcedure) {
    // main returns argc - 1: one argument after the module name refuses.
    Result ran = shop.hlmrun("--call twice -- COUNTER.HLM refuse");
    EXPECT_EQ(ran.out, "nasm module: counter 21\n");
    EXPECT_EQ(ran.err, "hlmrun: COUNTER.HLM refused to load: its start procedure returned 1\n");
    EXPECT_EQ(ran.status, 1);
}

// The linker leaves the data image's zero tail out of the file when no
// table follows it; hlmrun maps it all the same.
TEST(ModuleFile, RunsAModuleWhoseFileEndsBeforeItsZeroTail) {
    Workshop shop;
    shop.write("short.asm",
               "bits 32\n"
               "segment _TEXT public align=16 use32 class=CODE\n"
               "global _Prelude, _Stop\n"
               "_Prelude:\n  xor eax, eax\n  ret\n"
               "_Stop:\n  ret\n"
               "segment _DATA public align=4 use32 class=DATA\n  dd 1\n"
               "segment _BSS public align=4 use32 class=DATA\n  resb 8000\n");
    ASSERT_NO_FATAL_FAILURE(shop.assemble("short.asm", "SHORT.OBJ"));
    shop.write("SHORT.DEF", definition({"OUTPUT short", "INPUT short", "DESCRIPTION \"x\"", "VERSION 1, 0"}));
    ASSERT_NO_FATAL_FAILURE(shop.link("SHORT"));
    std::string file = shop.read("SHORT.HLM");
    ASSERT_LT(file.size(), uint64_t(u32(file, format::OffDataImageOffset)) + u32(file, format::OffDataImageLength))
        << "the zero tail is in the file";
    Result ran = shop.hlmrun("SHORT.HLM");
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.status, 0);
}

const char* const kListFiles[] = {"CORELIB.IMP", "NUMERIX.IMP", "TRANZ.IMP", "SERIO.IMP",
                                  "BERKNET.IMP", "DIRSVC.IMP",  "SCRKIT.IMP"};

// A nasm module whose data holds the address of every listed name: each
// becomes an import entry with one segment-relative fix-up, and hlmrun must
// bind them all, each from the library that lists it.
TEST(ImportLists, EveryNameIsBoundByTheHostLibrary) {
    Workshop shop;
    std::vector<std::string> names;
    for (const char* file : kListFiles)
        for (const std::string& name : testsupport::importNames(shop.read(file))) names.push_back(name);
    ASSERT_GT(names.size(), 100u);
    std::string source =
        "bits 32\n"
        "segment _TEXT public align=16 use32 class=CODE\n"
        "global main\n"
        "main:\n"
        "  xor eax, eax\n"
        "  ret\n"
        "segment _DATA public align=4 use32 class=DATA\n";
    // "$" keeps names such as div from being read as nasm's keywords.
    for (const std::string& name : names) source += "extern $" + name + "\n  dd $" + name + "\n";
    shop.write("all.asm", source);
    ASSERT_NO_FATAL_FAILURE(shop.assemble("all.asm", "ALL.OBJ"));
    std::string imports = "IMPORT";
    for (const char* file : kListFiles) imports += std::string(" @") + file;
    shop.write("ALL.DEF",
               definition({"OUTPUT all", "INPUT all, prelude", "DESCRIPTION \"every import\"", "VERSION 1, 0", imports,
                           "MODULE CoreLib Numerix Tranz Serio BerkNet DirSvc ScrKit"}));
    ASSERT_NO_FATAL_FAILURE(shop.link("ALL"));
    EXPECT_EQ(u32(shop.read("ALL.HLM"), format::OffImportCount), names.size()) << "import entries";
    Result ran = shop.hlmrun("ALL.HLM");
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.status, 0);
}

}  // namespace
