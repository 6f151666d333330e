// The read-ahead of the object files and the link pass's workers: a link of
// many modules gives the same module, map and console output with no
// threads, with one (which must wait for its window to free), with several,
// and under a storage budget (where the read-ahead is off and the page cache
// serves both passes); a file the threads cannot read is opened as before,
// and files a worker must leave to the pass (a report, a fix-up thread set
// by the file before) give the pass's own output.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/sample_objects.h"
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

// Files among the many that a worker cannot link on its own: X1 leaves
// fix-up threads set that X2's fix-up uses, X3's byte-wide self-relative
// fix-up is out of range (a warning), and in the second link X4 has a
// fix-up before any data record (an error). Every thread count gives the
// pass's output, messages in their order and exit status included.
TEST_F(ReadAheadLink, FilesLeftToThePassGiveItsOwnOutput) {
    auto codeModule = [](const std::string& name) {
        omf::ObjectFile o = samples::moduleStart(name);
        o.segdef(omf::segmentAttributes(1, 2), 0x2000, 2, 1, true);
        return o;
    };
    omf::ObjectFile x1 = codeModule("x1");
    x1.ledata(1, 0, omf::Bytes(16, 0x90), true)
        .fixupp({omf::encodeThread(false, 0, 2, 1), omf::encodeThread(true, 5, 1, 0)})
        .modend();
    omf::Fixup throughThreads;
    throughThreads.targetFromThread = true;
    throughThreads.targetThread = 2;
    throughThreads.frameFromThread = true;
    throughThreads.frameThread = 1;
    throughThreads.dataOffset = 4;
    omf::ObjectFile x2 = codeModule("x2");
    x2.ledata(1, 0, omf::Bytes(16, 0x90), true).fixupp({omf::encodeFixup(throughThreads)}).modend();
    omf::Fixup far;
    far.segmentRelative = false;
    far.locationType = 0;
    far.dataOffset = 1;
    far.hasDisplacement = true;
    far.displacement = 0x1000;
    omf::ObjectFile x3 = codeModule("x3");
    x3.ledata(1, 0, omf::Bytes(16, 0x90), true).fixupp({omf::encodeFixup(far)}).modend();
    omf::ObjectFile x4 = codeModule("x4");
    x4.fixupp({omf::encodeFixup(far)}).ledata(1, 0, omf::Bytes(16, 0x90), true).modend();
    dir.write("X1.OBJ", x1.text());
    dir.write("X2.OBJ", x2.text());
    dir.write("X3.OBJ", x3.text());
    dir.write("X4.OBJ", x4.text());

    for (std::string extras : {"X1 X2 X3", "X1 X2 X4 X3"}) {
        std::string list;
        for (int m = 0; m < kModules; ++m) {
            list += (m ? " " : "") + std::string("M") + std::to_string(m) + ".OBJ\r\n";
            if (m == 200)
                for (std::size_t at = 0; at < extras.size(); at += 3) list += " " + extras.substr(at, 2) + ".OBJ\r\n";
        }
        dir.write("OBJS.LST", list);
        std::remove("MANY.HLM");
        Outcome reference = link(dir, 0);
        bool withError = extras.find("X4") != std::string::npos;
        EXPECT_EQ(reference.status, withError ? 100 : 1) << reference.console.substr(0, 3000);
        EXPECT_NE(reference.console.find("exceeds field width"), std::string::npos) << reference.console;
        if (!withError) {
            // X2's field got X2's segment through X1's threads: a relocation item.
            ASSERT_FALSE(reference.module.empty());
            EXPECT_NE(reference.map.find("x2"), std::string::npos);
        }
        for (int threads : {1, 4}) {
            std::remove("MANY.HLM");
            Outcome outcome = link(dir, threads);
            EXPECT_EQ(outcome.status, reference.status) << extras << " " << threads;
            EXPECT_EQ(outcome.console, reference.console) << extras << " " << threads;
            EXPECT_TRUE(outcome.module == reference.module) << extras << " " << threads;
            EXPECT_TRUE(outcome.map == reference.map) << extras << " " << threads;
        }
    }
}
