// Whole runs through the real program with small object files: the default
// start and exit procedures, and the summary with the exit statuses 0, 1 and
// 100 (the output file stays or goes).
#include <gtest/gtest.h>

#include "run_helpers.h"
#include "tests/support/omf_builder.h"

using run_helpers::banner;
using run_helpers::runProgram;
using run_helpers::ScratchDirectory;

namespace {

// One module with a 4-byte code segment, the given publics and externals.
void writeObject(const ScratchDirectory& dir, const std::string& name, const std::vector<std::string>& publics,
                 const std::vector<std::string>& externals) {
    omf::ObjectFile object;
    object.theadr("m.c").comment386().lnames({"_TEXT", "CODE"});
    // The 4 is the segment length; 1 and 2 are one-based indexes into the LNAMES list above,
    // giving segment _TEXT of class CODE.
    object.segdef(omf::segmentAttributes(1, 2), 4, 1, 2, true);
    std::vector<omf::ObjectFile::Public> defined;
    uint32_t at = 0;
    // Publics get successive offsets in the segment, the first name 0 and the second 1. With four
    // bytes of code, up to four names stay inside it.
    for (const std::string& p : publics) defined.push_back({p, at++});
    if (!defined.empty()) object.pubdef(1, defined, true);
    if (!externals.empty()) object.extdef(externals);
    object.ledata(1, 0, {0x90, 0x90, 0x90, 0xC3}, true).modend();
    object.save((dir.path() / name).string());
}

// There is no START or EXIT line, so the linker must fall back on its default names. VERSION 1, 2
// appears as 1.02 and the year 2026 as 26 in kVersionLine.
const std::string kDef = "OUTPUT m\nINPUT m\nDESCRIPTION \"Run test\"\nVERSION 1, 2\nDATE 12, 22, 2026\n";
const std::string kVersionLine = "    Version: 1.02   (12\\22\\26)\r\n";

}  // namespace

TEST(EntryPointsAndSummary, CleanLinkWithDefaultProcedures) {
    ScratchDirectory dir;
    writeObject(dir, "M.OBJ", {"_Prelude", "_Stop"}, {});
    dir.write("m.def", kDef);
    auto r = runProgram(HLMLINKR_PATH, "m");
    EXPECT_EQ(r.status, 0);
    // With no errors and no warnings the summary prints no count lines, so the version line is the
    // last output.
    EXPECT_EQ(r.console, banner() + "Linking M.HLM\r\n" + kVersionLine);
    EXPECT_TRUE(dir.exists("M.HLM"));
    EXPECT_EQ(r.errors, "");
}

TEST(EntryPointsAndSummary, MissingDefaultProcedures) {
    struct Case {
        std::vector<std::string> publics;
        std::string extra;
        std::string message;
    };
    // Each case leaves out one procedure. In the last, START names main, so _Prelude is not needed
    // and the missing _Stop is what ends the run.
    const Case cases[] = {
        {{"_Stop"}, "", "No start procedure name was specified."},
        {{"_Prelude"}, "", "No exit procedure name was specified."},
        {{"main"}, "START main\n", "No exit procedure name was specified."},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        writeObject(dir, "M.OBJ", c.publics, {});
        dir.write("m.def", kDef + c.extra);
        auto r = runProgram(HLMLINKR_PATH, "m");
        EXPECT_EQ(r.status, 37) << c.message;
        EXPECT_EQ(r.console, banner() + "Linking M.HLM\r\n" + kVersionLine + "\r\nFATAL: " + c.message + "\r\n");
        EXPECT_FALSE(dir.exists("M.HLM"));
    }
}

TEST(EntryPointsAndSummary, AnExternalSatisfiesTheDefault) {
    ScratchDirectory dir;
    // _Prelude is known here just as an external. That is enough for the default start procedure,
    // so the failure comes later, as an unresolved symbol instead of a missing name.
    writeObject(dir, "M.OBJ", {"_Stop"}, {"_Prelude"});
    dir.write("m.def", kDef);
    auto r = runProgram(HLMLINKR_PATH, "m");
    EXPECT_EQ(r.console.find("No start procedure"), std::string::npos);
    EXPECT_NE(r.console.find("\r\nERROR: Unresolved external _Prelude.\r\n"), std::string::npos);
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(dir.exists("M.HLM"));
}

TEST(EntryPointsAndSummary, SummaryTurnsCountsIntoTheStatus) {
    ScratchDirectory dir;
    // One warning and no error: status 1, the module stays.
    writeObject(dir, "M.OBJ", {"_Prelude", "_Stop"}, {});
    dir.write("m.def", kDef + "THREADNAME \"" + std::string(18, 't') + "\"\n");
    auto r = runProgram(HLMLINKR_PATH, "m");
    EXPECT_EQ(r.status, 1);
    // The warning comes before the Linking line, because THREADNAME is handled while the
    // definition file is read.
    EXPECT_EQ(r.console, banner() + "\r\nWARNING: The thread name string in file M.DEF is too long.\r\n" +
                             "Linking M.HLM\r\n" + kVersionLine + "\r\n0 Error(s).\r\n1 Warning(s).\r\n");
    EXPECT_TRUE(dir.exists("M.HLM"));
    // One unresolved external: status 100, the module is gone.
    writeObject(dir, "M.OBJ", {"_Prelude", "_Stop"}, {"_missing"});
    // Writing the definition again without THREADNAME brings the warning count back to 0.
    dir.write("m.def", kDef);
    r = runProgram(HLMLINKR_PATH, "m");
    EXPECT_EQ(r.status, 100);
    // The header area (with the version line) is built before symbols are resolved.
    EXPECT_EQ(r.console, banner() + "Linking M.HLM\r\n" + kVersionLine +
                             "\r\nERROR: Unresolved external _missing.\r\n" + "\r\n1 Error(s).\r\n0 Warning(s).\r\n");
    // The first run left an M.HLM in this directory, so its absence shows that a failed link
    // leaves no earlier module behind either.
    EXPECT_FALSE(dir.exists("M.HLM"));
}
