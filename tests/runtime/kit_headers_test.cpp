// The kit's headers in use: a module source that includes every header and
// calls across them compiles with -nostdinc against them alone (gcc and
// clang, -O0, -O2 and -Os, freestanding and with the compilers' built-in
// library knowledge), and every name the object leaves undefined is
// provided by an import list, PRELUDE.OBJ or HLMRT.OBJ; the structures and
// constants agree with the host C library's, which hlmrun hands them to.
#include <gtest/gtest.h>

#include <iterator>

#include "convert/compiler_helpers.h"
#include "runtime_files.h"
#include "tests/support/scratch.h"

using namespace runtime_test;

namespace {

const char* const kLibraries[] = {"CORELIB", "NUMERIX", "BERKNET", "TRANZ", "SERIO", "DIRSVC", "SCRKIT"};

// What a module linked with the kit's runtime can reference.
std::set<std::string> providedNames() {
    std::set<std::string> names;
    for (const char* library : kLibraries)
        for (const std::string& name : importNames(readFile(std::string(RUNTIME_DIR) + "/" + library + ".IMP")))
            names.insert(name);
    for (const char* object : {"PRELUDE.OBJ", "HLMRT.OBJ"})
        for (const std::string& name : omfSymbols(readFile(std::string(RUNTIME_DIR) + "/" + object)).publics)
            names.insert(name);
    return names;
}

TEST(KitHeaders, EveryUndefinedNameOfAModuleIsProvidedByTheKit) {
    std::set<std::string> provided = providedNames();
    testsupport::ScratchDir scratch;
    for (const std::string& compiler : compilers())
        for (const char* level : {"-O0", "-O2", "-Os"})
            for (const char* hosted : {"-ffreestanding", "-fbuiltin"}) {
                SCOPED_TRACE(compiler + " " + level + " " + hosted);
                std::string output;
                ASSERT_EQ(run({compiler, "-m32", level, hosted, "-std=gnu11", "-Wall", "-Wextra", "-Werror",
                               "-nostdinc", "-I" INCLUDE_DIR, "-fno-pic", "-fno-common", "-fno-stack-protector", "-c",
                               TEST_SOURCE_DIR "/every_header.c", "-o", "every.o"},
                              output),
                          0)
                    << output;
                ElfSymbols symbols = elfSymbols(readFile("every.o"));
                // The source calls far more than the helpers; a near-empty list
                // would mean the object was not read.
                EXPECT_GT(symbols.undefined.size(), 60u);
                for (const std::string& name : symbols.undefined)
                    EXPECT_TRUE(provided.count(name)) << name << " is provided by nothing in the kit";
            }
}

// The helper object depends on nothing, and the start-up object only on the
// module's main: linking them never adds an import. The helper object
// defines exactly the helpers omfconv lets a module reference: one it lacks
// would pass the converter and fail the link, one the converter does not
// list would be refused although the kit defines it.
TEST(KitHeaders, RuntimeObjectsReferenceNothingButMain) {
    OmfSymbols helpers = omfSymbols(readFile(std::string(RUNTIME_DIR) + "/HLMRT.OBJ"));
    EXPECT_TRUE(helpers.externals.empty()) << *helpers.externals.begin();
    EXPECT_EQ(helpers.publics,
              std::set<std::string>(std::begin(convert::kRuntimeHelpers), std::end(convert::kRuntimeHelpers)));
    OmfSymbols prelude = omfSymbols(readFile(std::string(RUNTIME_DIR) + "/PRELUDE.OBJ"));
    EXPECT_EQ(prelude.externals, std::set<std::string>{"main"});
    EXPECT_EQ(prelude.publics, (std::set<std::string>{"_Prelude", "_Stop", "atexit"}));
}

TEST(KitHeaders, LayoutsAndConstantsMatchTheHostLibrary) {
    testsupport::ScratchDir scratch;
    std::string output;
    ASSERT_EQ(run({GCC_PATH, "-m32", "-O1", "-Wall", "-Wextra", "-Werror", "-nostdinc", "-I" INCLUDE_DIR,
                   "-I" TEST_SOURCE_DIR, "-c", TEST_SOURCE_DIR "/layout_kit.c", "-o", "kit.o"},
                  output),
              0)
        << output;
    ASSERT_EQ(run({GCC_PATH, "-m32", "-O1", "-Wall", "-Wextra", "-Werror", "-I" TEST_SOURCE_DIR,
                   TEST_SOURCE_DIR "/layout_host.c", "kit.o", "-o", "layout"},
                  output),
              0)
        << output;
    EXPECT_EQ(run({"./layout"}, output), 0);
    EXPECT_EQ(output, "");
}

}  // namespace
