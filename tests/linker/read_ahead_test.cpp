// The read-ahead of the object files: a link of many modules gives the same
// module, map and console output with no read-ahead, with one thread (which
// must wait for its window to free), with several, and under a storage
// budget (where the read-ahead is off and the page cache serves both
// passes); a file the threads cannot read is opened as before.
#include <gtest/gtest.h>

#include <cstdio>

#include "omf_builder.h"
#include "run_helpers.h"

using namespace linker;
using run_helpers::ScratchDirectory;

namespace {

constexpr int kModules = 150;  // more than one thread's window of files

std::string publicName(int module, int index) { return "p" + std::to_string(module) + "_" + std::to_string(index); }

// A module with code publics, data, calls to another module's publics and
// to an import, and references to its own data.
omf::ObjectFile makeModule(int m) {
    omf::ObjectFile o;
    o.theadr("m" + std::to_string(m)).comment386().lnames({"CODE", "_TEXT", "DATA", "_DATA"});
    o.segdef(omf::segmentAttributes(5, 2), 64, 2, 1, true).segdef(omf::segmentAttributes(5, 2), 16, 4, 3, true);
    std::vector<omf::ObjectFile::Public> publics;
    for (int i = 0; i < 4; ++i) publics.push_back({publicName(m, i), uint32_t(i * 16)});
    if (m == 0) {
        publics.push_back({"_Prelude", 0});
        publics.push_back({"_Stop", 4});
    }
    o.pubdef(1, publics, true);
    o.extdef({"ImportedFn", publicName((m + 7) % kModules, 1), publicName((m + 31) % kModules, 2)});
    o.ledata(1, 0, omf::Bytes(64, uint8_t(m)), true);
    std::vector<omf::Bytes> fixups;
    for (int f = 0; f < 6; ++f) {
        omf::Fixup fix;
        fix.dataOffset = uint16_t(f * 8 + 1);
        fix.frameMethod = 5;
        if (f % 2 == 0) {
            fix.segmentRelative = false;
            fix.targetMethod = 2;
            fix.targetIndex = uint16_t(1 + f % 3);  // the import or another module's public
        } else {
            fix.targetMethod = 0;
            fix.targetIndex = 2;
            fix.hasDisplacement = true;
            fix.displacement = uint32_t(f);
        }
        fixups.push_back(omf::encodeFixup(fix));
    }
    o.fixupp(fixups);
    o.ledata(2, 0, omf::Bytes(16, 0x11), true).modend();
    return o;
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
            makeModule(m).save("M" + std::to_string(m) + ".OBJ");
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
