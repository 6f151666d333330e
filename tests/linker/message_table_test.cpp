// The message table and the reporter in-process: formatting, counting and
// statuses, the fatal path that deletes the output, the usage pause and the
// explanation lines of openForReading.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace linker;
using run_helpers::exitStatusOf;
using run_helpers::ScratchDirectory;

TEST(Messages, FormatsTheTableConversions) {
    struct Case {
        const char* format;
        std::string expected;
        std::vector<MessageArg> args;
    };
    // Each row pairs a format with its arguments and the exact result. A width pads and a
    // precision cuts: %-20.20s adds 15 blanks to the 5 characters of "short", while %-5.5s keeps
    // only "abcde" of 8 letters. -1 under %08lX must give eight F digits, so it is formatted as a
    // 32-bit value.
    const Case cases[] = {
        {"%s(%s) %lXh", "A.OBJ(mod) 1FCh", {"A.OBJ", "mod", 0x1FCu}},
        {"%04X:%04X", "000A:BEEF", {10, 0xBEEF}},
        {"%08lX", "FFFFFFFF", {-1}},
        {"[%-20.20s]", "[" + std::string("short") + std::string(15, ' ') + "]", {"short"}},
        {"[%-5.5s]", "[abcde]", {"abcdefgh"}},
        {"%u bytes", "4102 bytes", {4102}},
        {"%d.", "-1.", {-1}},
        {"%lu.%02lu%c", "1.02C", {1, 2, char('C')}},
        {"100%% %s", "100% ", {}},  // a missing argument prints nothing
    };
    for (const Case& c : cases) {
        std::string got;
        // A braced list has its length fixed when compiled, so each argument count needs its own
        // call. The default branch passes exactly three; a row with four would lose its last
        // argument and needs a new case.
        switch (c.args.size()) {
        case 0: got = formatText(c.format); break;
        case 1: got = formatText(c.format, {c.args[0]}); break;
        case 2: got = formatText(c.format, {c.args[0], c.args[1]}); break;
        default: got = formatText(c.format, {c.args[0], c.args[1], c.args[2]}); break;
        }
        EXPECT_EQ(got, c.expected) << c.format;
    }
}

TEST(Messages, TableHoldsEveryNumberedText) {
    // Numbers without a text give an empty string, not a null pointer; EXPECT_STREQ tells the two
    // apart.
    for (int unused : {48, 49, 63, 110, 113}) EXPECT_STREQ(messageText(unused), "");
    EXPECT_STREQ(messageText(18), "WARNING: ");
    EXPECT_STREQ(messageText(19), "ERROR: ");
    EXPECT_STREQ(messageText(50), "FATAL: ");
    EXPECT_EQ(formatMessage(44, {2, 1}), "\r\n2 Error(s).\r\n1 Warning(s).\r\n");
    EXPECT_EQ(formatMessage(109, {"COPYRIGHT", "T.DEF"}),
              "A quoted string near COPYRIGHT in the file T.DEF contains\r\n       invalid characters");
    EXPECT_EQ(
        formatMessage(105, {3, 4, "A.OBJ", "m", 0x10u, "sym"}),
        "Attempt to do a absolute fixup to an invalid target frame (target frame 3, frame type 4)\r\n\tA.OBJ(m) 10h  sym.");
    // Every row that is reported has a text; the texts that are only
    // printed (banner, prefixes, map file words) are never reported.
    for (int number = 0; number < kMessageCount; ++number) {
        // The loop also meets rows with an empty text; such a row passes only when its severity is
        // Text.
        const MessageRow& row = messageRow(Msg(number));
        if (row.severity != Text) {
            EXPECT_STRNE(row.text, "") << number;
        }
    }
    for (Msg printed : {Msg::Banner, Msg::WarningPrefix, Msg::ErrorPrefix, Msg::FatalPrefix, Msg::Summary,
                        Msg::MapTitle, Msg::Linking})
        EXPECT_EQ(messageRow(printed).severity, Text);
}

TEST(Messages, ReportCountsAndSetsTheStatus) {
    dos::CapturedConsole captured;
    LinkRun run;
    run.console = &captured.console;
    // None of these three ends the run: report prints, counts and returns, so one warning and two
    // errors add up in the same LinkRun.
    report(run, Msg::GroupMixesDataAndCode, {"DGROUP"});
    report(run, Msg::PublicMultiplyDefined, {"_main", "A.OBJ", "a.c", 0x2Au});
    report(run, Msg::UnresolvedExternal, {"_puts"});
    EXPECT_EQ(run.warningCount, 1);
    EXPECT_EQ(run.errorCount, 2);
    EXPECT_EQ(run.exitStatus, 0);  // the last ERROR's status
    EXPECT_EQ(captured.out(),
              "\r\nWARNING: Group DGROUP contains segments of both data and code type.\r\n"
              "\r\nERROR: Public _main multiply defined.\r\n\tA.OBJ(a.c) 2Ah\r\n"
              "\r\nERROR: Unresolved external _puts.\r\n");
}

TEST(Messages, FatalDeletesTheOutputOnlyOnceItExists) {
    ScratchDirectory dir;
    dir.write("OUT.HLM", "partial");
    dos::CapturedConsole captured;
    LinkRun run;
    run.console = &captured.console;
    run.outputPath = "OUT.HLM";
    // The order of steps matters: outputPath is set here but createOutputFile has not run, so the
    // file already on disk must survive this fatal. The second fatal comes after it and must
    // remove what the run made.
    EXPECT_EQ(exitStatusOf([&] { report(run, Msg::NoOutputFile); }), 27);
    EXPECT_TRUE(dir.exists("OUT.HLM"));  // not created by this run
    createOutputFile(run);               // the earlier file goes; the bytes go to a temporary
    EXPECT_FALSE(dir.exists("OUT.HLM"));
    // The default-constructed iterator is the end, so the distance is the number of directory
    // entries: just the temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(exitStatusOf([&] { report(run, Msg::CantAllocate, {4102}); }), 2);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the temporary is gone too
    EXPECT_EQ(
        captured.out(),
        "\r\nFATAL: No output file name was specified.\r\n\r\nFATAL: Unable to allocate 4102 bytes of memory.\r\n");
}

TEST(Messages, UsageWaitsForOneKeyAndEndsWith255) {
    dos::CapturedConsole captured;
    LinkRun run;
    run.console = &captured.console;
    EXPECT_EQ(exitStatusOf([&] { showUsage(run); }), 255);
    EXPECT_EQ(captured.keysRead, 1u);
    std::size_t pause = captured.out().find("\r\nPress any key to continue . . .\r\n");
    ASSERT_NE(pause, std::string::npos);
    // Counts lines indented by four blanks by searching for a line end followed by them, so an
    // indented line at the very start of the text is not counted.
    auto lines = [](const std::string& text) {
        int n = 0;
        for (std::size_t at = text.find("\r\n    "); at != std::string::npos; at = text.find("\r\n    ", at + 1)) ++n;
        return n;
    };
    // The first command line follows the heading's line end.
    EXPECT_EQ(lines(captured.out().substr(0, pause)), 17);
    // Adding 2 steps over the line end that opens the pause text. The one that closes it stays, so
    // an indented line right after the pause is counted.
    EXPECT_EQ(lines(captured.out().substr(pause + 2)), 11);
}

TEST(Messages, OpenForReadingExplainsTheFailure) {
    ScratchDirectory dir;
    dos::CapturedConsole captured;
    LinkRun run;
    run.console = &captured.console;
    int error = 0;
    dos::File file = openForReading(run, "MISSING.OBJ", error);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(error, dos::NoSuchFile);
    EXPECT_EQ(captured.out(), "File not found\n");
    // The name is written in lower case and opened in upper case, so the lookup must ignore case.
    // A successful open leaves the console text unchanged.
    dir.write("here.obj", "x");
    file = openForReading(run, "HERE.OBJ", error);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(captured.out(), "File not found\n");
    dos::CapturedConsole protectedRunCaptured;
    LinkRun protectedRun;
    protectedRun.console = &protectedRunCaptured.console;
    // With build letter P a failed open prints no explanation. A second run and console keep the
    // first one's text out of the comparison.
    protectedRun.buildLetter = 'P';
    openForReading(protectedRun, "MISSING.OBJ", error);
    EXPECT_EQ(protectedRunCaptured.out(), "");
}
