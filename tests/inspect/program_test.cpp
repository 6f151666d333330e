// The hlmdump program itself: its output and status match the in-process
// dump, --json prints the JSON document, and usage errors and unreadable
// files end with status 2 and nothing on the standard output.
#include <gtest/gtest.h>

#include "format/module_format.h"
#include "tests/inspect/fixture.h"
#include "tests/inspect/modules.h"

using namespace inspecttest;

namespace {

// Runs the dump both as a separate program and through dumpProgram inside the test process. The
// separate runs show that output and status reach the caller unchanged, with dumpBytes on the same
// bytes as the reference; the calls in the process keep output and error text apart, so exact
// messages can be compared. Each test works in its own scratch directory, where the files named on
// the command line must exist before the run.
TEST(Program, ReportsAndStatuses) {
    ScratchDir dir;
    std::string module = helloModule();
    RunResult r = runProgram(HLMDUMP_PATH, {"HELLO.HLM"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dumpBytes(module, false, "HELLO.HLM").text);
    r = runProgram(HLMDUMP_PATH, {"--json", "HELLO.HLM"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dumpBytes(module, false, "HELLO.HLM").json);

    std::string damaged = module;
    damaged[format::OffFormatVersion] = 5;
    writeFile("BAD.HLM", damaged);
    r = runProgram(HLMDUMP_PATH, {"BAD.HLM"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nproblem: formatVersion is 5, not 4\n"), std::string::npos);

    writeFile("TEXT.TXT", "just text");
    // BAD.HLM alone gives status 1, yet as a second file name it is a usage error and gives 2.
    const std::vector<std::vector<std::string>> failing = {
        {}, {"--bogus", "HELLO.HLM"}, {"HELLO.HLM", "BAD.HLM"}, {"MISSING.HLM"}, {"TEXT.TXT"}};
    for (const auto& args : failing) {
        r = runProgram(HLMDUMP_PATH, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Program, MessagesForStatus2) {
    ScratchDir dir;
    std::string out, err;
    EXPECT_EQ(dumpProgram({}, out, err), 2);
    EXPECT_EQ(err.rfind("usage: hlmdump [--json] [--expand] FILE\n", 0), 0u);
    // Emptied before each call, so an exact comparison cannot pick up the previous message.
    err.clear();
    EXPECT_EQ(dumpProgram({"MISSING.HLM"}, out, err), 2);
    EXPECT_EQ(err, "hlmdump: MISSING.HLM: cannot open: No such file or directory (error 2)\n");
    err.clear();
    writeFile("TEXT.TXT", "just text");
    EXPECT_EQ(dumpProgram({"TEXT.TXT"}, out, err), 2);
    EXPECT_EQ(err, "hlmdump: TEXT.TXT: not a module file or a packed file\n");
    err.clear();
    // 24 signature bytes and 20 zeros make the 44 bytes in the message. The line break in the name
    // must come out as a question mark, keeping the message on one line.
    writeFile("A\nB.HLM", std::string("Halvern Loadable Module\x1A", 24) + std::string(20, '\0'));
    EXPECT_EQ(dumpProgram({"--json", "A\nB.HLM"}, out, err), 2);
    EXPECT_EQ(err, "hlmdump: A?B.HLM: the file is too short for a module header (44 bytes)\n");
    EXPECT_EQ(out, "");
}

TEST(Program, HelpAndVersionExitZero) {
    ScratchDir dir;
    const std::vector<std::vector<std::string>> asks = {
        {"--help"}, {"-h"}, {"--json", "--help"}, {"MISSING.HLM", "--help"}};
    for (const auto& args : asks) {
        std::string out, err;
        EXPECT_EQ(dumpProgram(args, out, err), 0);
        EXPECT_EQ(out.rfind("usage: hlmdump [--json] [--expand] FILE\n", 0), 0u) << out;
        EXPECT_NE(out.find("--version"), std::string::npos);
        EXPECT_EQ(err, "");
    }
    RunResult r = runProgram(HLMDUMP_PATH, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("hlmdump (hlmkit) ", 0), 0u) << r.out;
    // The first line break is also the last character, so the version is exactly one line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

}  // namespace
