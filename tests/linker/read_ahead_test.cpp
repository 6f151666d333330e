// The read-ahead of the object files: a link of many modules gives the same
// module, map and console output with no read-ahead, with one thread (which
// must wait for its window to free), with several, and under a storage
// budget (where the read-ahead is off and the page cache serves both
// passes); a file the threads cannot read is opened as before.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/synthetic_link.h"
#include "run_helpers.h"

using namespace linker;
using run_helpers::ScratchDirectory;

namespace {

constexpr int kModules = 300;  // more than one thread's window of files (256)

// Small modules with publics, calls between modules and to an import, and
// references to their own data.
testsupport::SyntheticShape smallShape() {
    testsupport::SyntheticShape shape;
    shape.publics = 4;
    shape.externals = 3;
    shape.codeRecords = 1;
    shape.fixupsPerRecord = 6;
    shape.dataSize = 16;
    return shape;
}

struct Outcome {
    int status = 0;
    std::string console, module, map;
};

Outcome link(const ScratchDirectory& dir, int threads, std::size_t budget = SIZE_MAX) {
    LinkRun run;
    dos::CapturedConsole captured;
    run.readAheadThreads = threads;
    run.storage.budget.limit = budget;
    Outcome outcome;
    outcome.status = run_helpers::runInProcess(run, captured, "many");
    outcome.console = captured.out() + captured.err();
    if (dir.exists("MANY.HLM")) outcome.module = dir.read("MANY.HLM");
    if (dir.exists("MANY.MAP")) outcome.map = dir.read("MANY.MAP");
    return outcome;
}

struct ReadAheadLink : ::testing::Test {
    ScratchDirectory dir;
    void SetUp() override {
        std::string list;
        for (int m = 0; m < kModules; ++m) {
            testsupport::syntheticModule(m, kModules, smallShape()).save("M" + std::to_string(m) + ".OBJ");
            list += (m ? " " : "") + std::string("M") + std::to_string(m) + ".OBJ\r\n";
        }
        dir.write("OBJS.LST", list);
        dir.write("MANY.DEF",
                  "OUTPUT many\r\nINPUT @OBJS.LST\r\nDESCRIPTION \"Many\"\r\nIMPORT ImportedFn\r\n"
                  "VERSION 1,0\r\nDATE 1,1,2026\r\nFULLMAP\r\n");
    }
};

}  // namespace

TEST_F(ReadAheadLink, OutputDoesNotDependOnTheThreadsOrTheBudget) {
    Outcome reference = link(dir, 0);
    ASSERT_EQ(reference.status, 0) << reference.console;
    ASSERT_GT(reference.module.size(), std::size_t(kModules * 80));
    ASSERT_FALSE(reference.map.empty());
    struct Case {
        int threads;
        std::size_t budget;
    };
    for (const Case& c : {Case{1, SIZE_MAX}, Case{4, SIZE_MAX}, Case{4, std::size_t(64) << 20}}) {
        Outcome outcome = link(dir, c.threads, c.budget);
        EXPECT_EQ(outcome.status, reference.status) << c.threads << " " << c.budget;
        EXPECT_EQ(outcome.console, reference.console) << c.threads << " " << c.budget;
        EXPECT_TRUE(outcome.module == reference.module) << c.threads << " " << c.budget;
        EXPECT_TRUE(outcome.map == reference.map) << c.threads << " " << c.budget;
    }
}

// Files the threads cannot read: one that is missing (the ordinary opening
// reports it, the run ends as without read-ahead) and one cut short in the
// middle of a record (the read past its end is the same read failure).
TEST_F(ReadAheadLink, UnreadableFilesEndTheRunAsWithoutReadAhead) {
    std::string whole = dir.read("M100.OBJ");
    for (int variant = 0; variant < 2; ++variant) {
        if (variant == 0) {
            std::remove("M100.OBJ");
        } else {
            dir.write("M100.OBJ", whole.substr(0, whole.size() - 20));
        }
        Outcome reference = link(dir, 0);
        EXPECT_NE(reference.status, 0) << variant;
        EXPECT_NE(reference.console.find("M100.OBJ"), std::string::npos) << variant << reference.console;
        for (int threads : {1, 4}) {
            Outcome outcome = link(dir, threads);
            EXPECT_EQ(outcome.status, reference.status) << variant << " " << threads;
            EXPECT_EQ(outcome.console, reference.console) << variant << " " << threads;
            EXPECT_FALSE(dir.exists("MANY.HLM")) << variant << " " << threads;
        }
    }
}
