// A C program of four files (modules/main.c, table.c, numbers.c, tail.c)
// compiled by gcc at -O2 and at -O0 (and by clang at -O2 where it is
// installed) with the kit's headers, converted, linked with PRELUDE.OBJ and
// run by hlmrun; every build gives the same output, byte for byte, and so
// does the module packed. What it shows is listed in main.c; the atexit
// table's limit is tested on a program of its own (modules/atexit_full.c).
#include <gtest/gtest.h>

#include "fixture.h"

using namespace hlmrun_test;

namespace {

// SetUp derives each object's name from these, so an entry must end in .c and its name must also
// appear in the INPUT list below.
const char* const kSources[] = {"main.c", "table.c", "numbers.c", "tail.c"};

// The line that begins with a blank carries on the INPUT list. It puts TAIL.OBJ last among the
// objects.
const std::string kDefinition = definition({
    "OUTPUT cprog",
    "INPUT main, table, numbers",
    " prelude, tail",
    "DESCRIPTION \"A C program of four files\"",
    "VERSION 2, 1",
    "IMPORT @CORELIB.IMP @NUMERIX.IMP",
    "MODULE CoreLib Numerix",
    "EXPORT answer callsSoFar",
});

// The whole expected output of a run with the arguments one and 'two words'. Only the module's
// file name varies, since the program prints it as its first argument; this lets the plain and the
// packed run share one text. The order matters too: main's lines, the results of the two calls,
// the exit functions from last to first, then the host's variables.
std::string ranOutput(const std::string& moduleName) {
    return "main: stack aligned: yes\n"
           "main: 3 arguments: [" +
           moduleName +
           "] [one] [two words]\n"
           "  add: 12\n"
           "  multiply: 35\n"
           "  subtract: 2\n"
           "operations on 7 and 5: 49\n"
           "picked: 10 24\n"
           "words: alpha beta gamma\n"
           "classify: three six many\n"
           "transform: 34 99 26 132 11 116 -33 0\n"
           "subtract: 42\n"
           "local values of numbers.c: 100\n"
           "shared value through a pointer in data: 1234, through code: 1234\n"
           "pointers to the shared value: 400\n"
           "same object: yes\n"
           "main's text: main's own data (15)\n"
           "aligned(64) object at a multiple of 64: yes\n"
           "aligned(4096) object at a multiple of 4096: yes\n"
           "uninitialised data is zero: yes\n"
           "_edata and _end at one place: yes\n"
           "uninitialised objects below _end: yes\n"
           "_end right after the last data segment: yes\n"
           "value at _end: 7\n"
           "through malloc\n"
           "square root of 2: 1.414214, floor of 2.5: 2.0\n"
           "host version 4\n"
           "answer returned 42\n"
           "callsSoFar returned 3\n"
           "goodbye 3, stack aligned: yes\n"
           "goodbye 2\n"
           "goodbye 1\n"
           "HostCounter = 106\n"
           "HostMessage = \"written by the C module\"\n";
}

// The label becomes part of the test's name, so it may hold only letters and digits and must be
// unique.
struct Build {
    const char* label;
    const char* compiler;
    const char* optimisation;
};
void PrintTo(const Build& build, std::ostream* out) { *out << build.label; }

const Build kBuilds[] = {
    {"GccO2", GCC_PATH, "-O2"},
    {"GccO0", GCC_PATH, "-O0"},
#ifdef CLANG_PATH
    {"ClangO2", CLANG_PATH, "-O2"},
#endif
};

// Compiles and links the program afresh for each test and each build, so no test sees another's
// files.
class CProgram : public ::testing::TestWithParam<Build> {
protected:
    // This work is done here and not in a constructor because ASSERT needs a function that returns
    // void. After a fatal failure in SetUp, GoogleTest skips the test body.
    void SetUp() override {
        for (const char* source : kSources) {
            std::string object = source;
            // Drops the two characters of ".c": numbers.c becomes NUMBERS.OBJ after the next two
            // steps.
            object = object.substr(0, object.size() - 2);
            for (char& c : object) c = char(std::toupper(uint8_t(c)));
            ASSERT_NO_FATAL_FAILURE(
                shop.compileC(moduleSource(source), object + ".OBJ", GetParam().optimisation, GetParam().compiler));
        }
        shop.write("CPROG.DEF", kDefinition);
        ASSERT_NO_FATAL_FAILURE(shop.link("CPROG"));
    }
    Workshop shop;
};

// Calls both exports after the start procedure. The quotes make two words a single argument, so
// with the module's name the program counts three.
TEST_P(CProgram, RunsItsStartExportsAndExitFunctions) {
    Result ran = shop.hlmrun("--call answer -- --call callsSoFar -- CPROG.HLM one 'two words'");
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.out, ranOutput("CPROG.HLM"));
    EXPECT_EQ(ran.status, 3);  // the last call's result
}

// A start procedure that returns nonzero stops the run: the output ends with main's own lines,
// without a result for the requested call.
TEST_P(CProgram, NonzeroMainIsARefusal) {
    // The exit functions main registered before refusing do not run.
    Result ran = shop.hlmrun("--call answer -- CPROG.HLM refuse");
    EXPECT_EQ(ran.err, "hlmrun: CPROG.HLM refused to load: its start procedure returned 3\n");
    EXPECT_EQ(ran.out,
              "main: stack aligned: yes\n"
              "main: 2 arguments: [CPROG.HLM] [refuse]\n"
              "main: refusing to load\n");
    // Here 3 is what the start procedure returned, not the result of a call as in the test above.
    EXPECT_EQ(ran.status, 3);
}

TEST_P(CProgram, PackedRunsTheSame) {
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " CPROG.HLM PACKED.HLM").status, 0);
    // Makes sure that the packer changed the file; otherwise the run below would only repeat the
    // unpacked test.
    EXPECT_NE(shop.read("PACKED.HLM"), shop.read("CPROG.HLM"));
    Result ran = shop.hlmrun("--call answer -- --call callsSoFar -- PACKED.HLM one 'two words'");
    EXPECT_EQ(ran.out, ranOutput("PACKED.HLM"));
    EXPECT_EQ(ran.status, 3);
}

INSTANTIATE_TEST_SUITE_P(Builds, CProgram, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) { return info.param.label; });

// Fills the table to its limit: the 32nd registration still succeeds and the 33rd returns -1. The
// function registered first runs last and finds HostCounter at 31, one for each of the others.
TEST(CAtexit, HoldsThirtyTwoFunctionsAndRunsThemLastFirst) {
    Workshop shop;
    ASSERT_NO_FATAL_FAILURE(shop.compileC(moduleSource("atexit_full.c"), "FULL.OBJ"));
    shop.write("FULL.DEF", definition({"OUTPUT full", "INPUT full, prelude", "DESCRIPTION \"atexit\"", "VERSION 1, 0",
                                       "IMPORT @CORELIB.IMP", "MODULE CoreLib"}));
    ASSERT_NO_FATAL_FAILURE(shop.link("FULL"));
    Result ran = shop.hlmrun("FULL.HLM");
    EXPECT_EQ(ran.out,
              "first 32 registered: 0\n"
              "the 33rd: -1\n"
              "count 31 to 1\n"
              "registered first, runs last: HostCounter = 31\n");
    // The refused registration must not make the run itself fail.
    EXPECT_EQ(ran.status, 0);
}

}  // namespace
