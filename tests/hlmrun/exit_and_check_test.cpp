// How a run ends besides the plain one: a module's exit() (in its start
// procedure or in a called function) runs its exit functions and ends the
// run with the status; --check calls the check procedure before the exit
// procedure; an auto-load module that refuses to load ends the run before
// the module that needs it starts.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace hlmrun_test;

namespace {

class ExitsModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(shop.compileC(moduleSource("exits.c"), "EXITS.OBJ"));
        shop.write("EXITS.DEF",
                   definition({"OUTPUT exits", "INPUT exits prelude", "DESCRIPTION \"exits\"", "IMPORT @CORELIB.IMP",
                               "MODULE CoreLib", "CHECK can_unload", "EXPORT leave"}));
        ASSERT_NO_FATAL_FAILURE(shop.link("exits"));
    }
    Workshop shop;
};

TEST_F(ExitsModule, ExitRunsTheExitFunctionsAndEndsWithItsStatus) {
    struct {
        const char* arguments;
        const char* out;
        int status;
    } cases[] = {
        {"EXITS.HLM 5", "exits: exit in main\nexits: exit function\n", 5},
        {"EXITS.HLM 0", "exits: exit in main\nexits: exit function\n", 0},
        {"--call leave 300 -- EXITS.HLM", "exits: leaving with 300\nexits: exit function\n", 300 & 255},
    };
    for (const auto& c : cases) {
        Result ran = shop.hlmrun(c.arguments);
        EXPECT_EQ(ran.out, c.out) << c.arguments;
        EXPECT_EQ(ran.err, "") << c.arguments;
        EXPECT_EQ(ran.status, c.status) << c.arguments;
    }
}

TEST_F(ExitsModule, CheckProcedureRunsWhenAskedBeforeTheExitProcedure) {
    Result asked = shop.hlmrun("--check EXITS.HLM");
    EXPECT_EQ(asked.out, "exits: asked whether it may be unloaded\ncheck procedure returned 7\nexits: exit function\n");
    EXPECT_EQ(asked.status, 0);
    Result plain = shop.hlmrun("EXITS.HLM");
    EXPECT_EQ(plain.out, "exits: exit function\n");
}

TEST_F(ExitsModule, RefusingAutoLoadModuleStopsTheRunBeforeTheUserStarts) {
    shop.write("refuser.asm",
               "bits 32\n"
               "segment _TEXT public align=16 use32 class=CODE\n"
               "global _Prelude, _Stop\n"
               "_Prelude:\n  mov eax, 4\n  ret\n"
               "_Stop:\n  ret\n");
    ASSERT_NO_FATAL_FAILURE(shop.assemble("refuser.asm", "REFUSER.OBJ"));
    shop.write("REFUSER.DEF", definition({"OUTPUT refuser", "INPUT refuser", "DESCRIPTION \"x\""}));
    ASSERT_NO_FATAL_FAILURE(shop.link("refuser"));
    shop.write("NEEDY.DEF", definition({"OUTPUT needy", "INPUT exits prelude", "DESCRIPTION \"x\"",
                                        "IMPORT @CORELIB.IMP", "MODULE CoreLib Refuser"}));
    ASSERT_NO_FATAL_FAILURE(shop.link("needy"));
    Result ran = shop.hlmrun("NEEDY.HLM 9");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "hlmrun: ./REFUSER.HLM refused to load: its start procedure returned 4\n");
    EXPECT_EQ(ran.status, 4);
}

// Output to a pipe nobody reads any more fails with an error, as a write to
// a closed socket does for a network module; hlmrun is not ended by SIGPIPE.
TEST_F(ExitsModule, ClosedOutputIsAnErrorNotASignal) {
    Result ran = shop.run("(sleep 0.3; " + shellQuoted(HLMRUN_PATH) + " EXITS.HLM; echo $? >status) | true");
    EXPECT_EQ(shop.read("status"), "2\n");
    EXPECT_EQ(ran.err, "hlmrun: cannot write the output (Broken pipe)\n");
}

}  // namespace
