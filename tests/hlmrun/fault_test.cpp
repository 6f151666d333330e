// Faults in module code: the module's buffered output comes out first, then
// one line names the signal, the module, the image and offset and the
// nearest public from the map file; hlmrun exits with 128 + the signal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "fixture.h"

using namespace hlmrun_test;
namespace fs = std::filesystem;

namespace {

class FaultModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(shop.assemble(moduleSource("faults.asm"), "FAULTS.OBJ"));
        shop.write(
            "FAULTS.DEF",
            definition({"OUTPUT faults", "INPUT faults, prelude", "DESCRIPTION \"faults\"", "IMPORT @CORELIB.IMP",
                        "MODULE CoreLib",
                        "EXPORT null_write bad_instruction recurse host_fault run_data breakpoint bad_free call_null",
                        "MAP"}));
        ASSERT_NO_FATAL_FAILURE(shop.link("FAULTS"));
    }
    Workshop shop;
};

struct FaultCase {
    const char* function;
    int status;
    const char* line;  // a regular expression for the whole report
};

TEST_F(FaultModule, ReportsTheSignalThePlaceAndTheNearestPublic) {
    const FaultCase cases[] = {
        {"null_write", 139,
         "hlmrun: SIGSEGV \\(invalid memory access\\) in FAULTS.HLM code image offset 0x[0-9A-F]{8} "
         "\\(null_write\\+0x2\\), accessing 0x00000000\n"},
        {"bad_instruction", 132,
         "hlmrun: SIGILL \\(illegal instruction\\) in FAULTS.HLM code image offset 0x[0-9A-F]{8} "
         "\\(bad_instruction\\+0x0\\)\n"},
        // A stack overflow is reported too: the handler has a stack of its own.
        {"recurse", 139,
         "hlmrun: SIGSEGV \\(invalid memory access\\) in FAULTS.HLM code image offset 0x[0-9A-F]{8} "
         "\\(recurse\\+0x[0-9A-F]+\\), accessing 0x[0-9A-F]{8}\n"},
        // In the host library: the place in the module it was called from.
        {"host_fault", 139,
         "hlmrun: SIGSEGV \\(invalid memory access\\) in host code at 0x[0-9A-F]{8} in libc\\.so\\.6, called from "
         "FAULTS.HLM code image offset 0x[0-9A-F]{8} \\(host_fault\\+0x[0-9A-F]+\\), accessing 0x00000000\n"},
        // Nowhere: the place it was called from.
        {"call_null", 139,
         "hlmrun: SIGSEGV \\(invalid memory access\\) in no module or host code, at 0x00000000, "
         "called from FAULTS.HLM code image offset 0x[0-9A-F]{8} \\(call_null\\+0x4\\), accessing 0x00000000\n"},
        // Beyond the four faults: a breakpoint instruction (the place after
        // it) and an abort of the host library.
        {"breakpoint", 133,
         "hlmrun: SIGTRAP \\(breakpoint instruction\\) in FAULTS.HLM code image offset 0x[0-9A-F]{8} "
         "\\(breakpoint\\+0x2\\)\n"},
        {"bad_free", 134,
         "(.*\n)?hlmrun: SIGABRT \\(the host library aborted the run\\) in host code at 0x[0-9A-F]{8} in [^,]+, called "
         "from FAULTS.HLM code image offset 0x[0-9A-F]{8} \\(bad_free\\+0x[0-9A-F]+\\)\n"},
        // The data image is not executable.
        {"run_data", 139,
         "hlmrun: SIGSEGV \\(invalid memory access\\) in FAULTS.HLM data image offset 0x[0-9A-F]{8} "
         "\\(not_code\\+0x4\\), accessing 0x[0-9A-F]{8}\n"},
    };
    for (const FaultCase& c : cases) {
        Result ran = shop.hlmrun(std::string("--call ") + c.function + " -- FAULTS.HLM");
        EXPECT_EQ(ran.out, "faults: started\n") << c.function;
        EXPECT_TRUE(std::regex_match(ran.err, std::regex(c.line))) << c.function << ": " << ran.err;
        EXPECT_EQ(ran.status, c.status) << c.function;
    }
}

TEST_F(FaultModule, MapFileMayBeNamedOrMissing) {
    fs::rename(shop.dir() / "FAULTS.MAP", shop.dir() / "elsewhere.txt");
    Result without = shop.hlmrun("--call null_write -- FAULTS.HLM");
    EXPECT_NE(without.err.find("code image offset 0x"), std::string::npos) << without.err;
    EXPECT_NE(without.err.find("(no public symbol before it: no map file)"), std::string::npos) << without.err;
    EXPECT_EQ(without.status, 139);

    Result named = shop.hlmrun("--map elsewhere.txt --call null_write -- FAULTS.HLM");
    EXPECT_NE(named.err.find("(null_write+0x2)"), std::string::npos) << named.err;
    EXPECT_EQ(named.status, 139);

    Result missing = shop.hlmrun("--map nothing.map FAULTS.HLM");
    EXPECT_EQ(missing.err, "hlmrun: nothing.map: cannot open the map file\n");
    EXPECT_EQ(missing.status, 2);
}

// Without a map file, the module's own debug records (DEBUG in the
// definition file) name the place.
TEST(FaultWithoutMap, DebugRecordsNameThePlace) {
    Workshop shop;
    ASSERT_NO_FATAL_FAILURE(shop.assemble(moduleSource("faults.asm"), "FAULTS.OBJ"));
    shop.write("FAULTS.DEF",
               definition({"OUTPUT faults", "INPUT faults, prelude", "DESCRIPTION \"faults\"", "IMPORT @CORELIB.IMP",
                           "MODULE CoreLib", "EXPORT bad_instruction run_data", "DEBUG"}));
    ASSERT_NO_FATAL_FAILURE(shop.link("FAULTS"));
    ASSERT_FALSE(fs::exists(shop.dir() / "FAULTS.MAP"));
    Result code = shop.hlmrun("--call bad_instruction -- FAULTS.HLM");
    EXPECT_NE(code.err.find("code image offset 0x"), std::string::npos) << code.err;
    EXPECT_NE(code.err.find(" (bad_instruction+0x0)\n"), std::string::npos) << code.err;
    EXPECT_EQ(code.status, 132);
    Result data = shop.hlmrun("--call run_data -- FAULTS.HLM");
    EXPECT_NE(data.err.find("data image offset 0x"), std::string::npos) << data.err;
    EXPECT_NE(data.err.find(" (not_code+0x4), accessing"), std::string::npos) << data.err;
}

// A module type linked at a load base (6: code at 0x00100000) has map
// addresses that are not image offsets; the report still names the place.
TEST(FaultAtLoadBase, MapAddressesAreTakenBackToImageOffsets) {
    Workshop shop;
    ASSERT_NO_FATAL_FAILURE(shop.assemble(moduleSource("faults.asm"), "FAULTS.OBJ"));
    shop.write("FAULTS.DEF",
               definition({"OUTPUT faults", "INPUT faults, prelude", "DESCRIPTION \"faults\"", "TYPE 6",
                           "IMPORT @CORELIB.IMP", "MODULE CoreLib", "EXPORT null_write run_data", "MAP"}));
    Result linked = shop.run(shellQuoted(HLMLINKR_PATH) + " FAULTS");
    ASSERT_TRUE(fs::exists(shop.dir() / "FAULTS.HLM")) << linked.out;
    ASSERT_NE(shop.read("FAULTS.MAP").find("  CODE 00100020 null_write"), std::string::npos) << shop.read("FAULTS.MAP");
    Result code = shop.hlmrun("--call null_write -- FAULTS.HLM");
    EXPECT_NE(code.err.find("code image offset 0x00000022 (null_write+0x2)"), std::string::npos) << code.err;
    Result data = shop.hlmrun("--call run_data -- FAULTS.HLM");
    EXPECT_NE(data.err.find(" (not_code+0x4), accessing"), std::string::npos) << data.err;
}

TEST(CalcFault, DivisionByZeroIsSymbolizedToTheDividingFunction) {
    Workshop shop;
    ASSERT_NO_FATAL_FAILURE(shop.buildCalc());
    Result ran = shop.hlmrun("CALC.HLM 1 / 0");
    EXPECT_EQ(ran.out, "calc ready\n");
    EXPECT_TRUE(std::regex_match(ran.err, std::regex("hlmrun: SIGFPE \\(arithmetic fault, such as a division by "
                                                     "zero\\) in CALC.HLM code image offset 0x[0-9A-F]{8} "
                                                     "\\(calc_divide\\+0x[0-9A-F]+\\)\n")))
        << ran.err;
    EXPECT_EQ(ran.status, 136);
}

}  // namespace
