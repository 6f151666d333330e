// The linker's command line beyond the definition file name: --help and
// --version, and the module date taken from SOURCE_DATE_EPOCH.
#include <gtest/gtest.h>

#include "run_helpers.h"
#include "tests/support/omf_builder.h"

using run_helpers::banner;
using run_helpers::runProgram;
using run_helpers::ScratchDirectory;

namespace {

// Writes M.OBJ, the input that INPUT m in kDef leads to: four bytes of code with the _Prelude and
// _Stop symbols on the first two.
void writeObject(const ScratchDirectory& dir) {
    omf::ObjectFile object;
    object.theadr("m.c").comment386().lnames({"_TEXT", "CODE"});
    // The names are listed as _TEXT, CODE here, so index 1 is the segment name and 2 the class.
    object.segdef(omf::segmentAttributes(1, 2), 4, 1, 2, true);
    object.pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true);
    object.ledata(1, 0, {0x90, 0x90, 0x90, 0xC3}, true).modend();
    object.save((dir.path() / "M.OBJ").string());
}

const std::string kDef = "OUTPUT m\nINPUT m\nDESCRIPTION \"Date test\"\nVERSION 1, 2\nCOPYRIGHT\nMAP\n";

}  // namespace

TEST(CommandLine, HelpAndVersionAreRequestsNotFileNames) {
    struct Case {
        const char* program;
        const char* arguments;
        const char* starts;
    };
    const Case cases[] = {
        {HLMLINKR_PATH, "--help", "Usage: hlmlinkr DEFFILE\n"},
        {HLMLINKP_PATH, "--help", "Usage: hlmlinkp DEFFILE\n"},
        {HLMLINKR_PATH, "--version", "Orvane Halvern Loadable Module Linker, Version 2.71 R\n"},
        {HLMLINKP_PATH, "--version", "Orvane Halvern Loadable Module Linker, Version 2.71 P\n"},
        // The P build takes its name from the whole tail, so any word counts there.
        {HLMLINKP_PATH, "m --help", "Usage: hlmlinkp DEFFILE\n"},
    };
    ScratchDirectory dir;
    // No m.def has been written yet, so the missing "File not found" shows that the request is
    // answered without looking for a definition file.
    for (const Case& c : cases) {
        auto r = runProgram(c.program, c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments;
        // rfind with position 0 can match only at the start, so this is a prefix test and the rest
        // of the text is free to change.
        EXPECT_EQ(r.console.rfind(c.starts, 0), 0u) << r.console;
        EXPECT_EQ(r.console.find("File not found"), std::string::npos) << c.arguments;
    }
    EXPECT_NE(runProgram(HLMLINKR_PATH, "--help").console.find("HLM_PATH"), std::string::npos);
    // The R build reads only its first argument: a later --help is ignored as before.
    writeObject(dir);
    // The date in the file makes the version line predictable: 1 2 2003 is printed as 01\02\03.
    dir.write("m.def", kDef + "DATE 1 2 2003\n");
    auto r = runProgram(HLMLINKR_PATH, "m --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, banner() + "Linking M.HLM\r\n    Version: 1.02   (01\\02\\03)\r\n");
}

TEST(CommandLine, DateFromEpochSeconds) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t year, month, day;
    };
    // The values sit on edges: 951782400 is the first second of a leap day, 1766620799 the last
    // second of December 24, and 32503680000 no longer fits in 32 bits. The whole text must be
    // digits, so a sign, a leading space or trailing letters are refused.
    const Case cases[] = {
        {"0", true, 1970, 1, 1},
        {"951782400", true, 2000, 2, 29},
        {"1766620799", true, 2025, 12, 24},
        {"32503680000", true, 3000, 1, 1},
        {"", false, 0, 0, 0},
        {"-5", false, 0, 0, 0},
        {"12abc", false, 0, 0, 0},
        {" 1", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t year = 0, month = 0, day = 0;
        EXPECT_EQ(linker::dateFromEpoch(c.text, year, month, day), c.ok) << c.text;
        // For refused text only the result is checked, not what is left in the date variables.
        if (!c.ok) continue;
        EXPECT_EQ(year, c.year) << c.text;
        EXPECT_EQ(month, c.month) << c.text;
        EXPECT_EQ(day, c.day) << c.text;
    }
}

TEST(CommandLine, SourceDateEpochGivesReproducibleModulesAndMaps) {
    ScratchDirectory dir;
    writeObject(dir);
    dir.write("m.def", kDef);
    auto first = runProgram(HLMLINKR_PATH, "m", "", "SOURCE_DATE_EPOCH=951782400");
    ASSERT_EQ(first.status, 0) << first.console;
    EXPECT_EQ(first.console, banner() + "Linking M.HLM\r\n    Version: 1.02   (02\\29\\00)\r\n");
    // Both files are read now because the second run writes to the same names.
    std::string module = dir.read("M.HLM"), map = dir.read("M.MAP");
    EXPECT_NE(module.find("Copyright (c) 2000. All rights reserved."), std::string::npos);
    EXPECT_NE(map.find("(02\\29\\00)"), std::string::npos);
    // The P build must produce the same bytes as the R build, for the module and for the map.
    auto second = runProgram(HLMLINKP_PATH, "m", "", "SOURCE_DATE_EPOCH=951782400");
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(dir.read("M.HLM"), module);
    EXPECT_EQ(dir.read("M.MAP"), map);

    // DATE in the definition file still decides; a value that is no number is not used.
    dir.write("m.def", kDef + "DATE 7 4 1999\n");
    EXPECT_NE(runProgram(HLMLINKR_PATH, "m", "", "SOURCE_DATE_EPOCH=951782400").console.find("(07\\04\\99)"),
              std::string::npos);
    dir.write("m.def", kDef);
    // Only the absence of the earlier date is checked; no particular date is expected in its
    // place.
    EXPECT_EQ(runProgram(HLMLINKR_PATH, "m", "", "SOURCE_DATE_EPOCH=soon").console.find("(02\\29\\00)"),
              std::string::npos);
}
