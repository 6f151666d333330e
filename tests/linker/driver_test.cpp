// The driver through the real programs: usage text, the checks before the
// output exists, the output extension, exit statuses and console bytes, and
// the differences of the two builds.
#include <gtest/gtest.h>

#include "run_helpers.h"

using run_helpers::banner;
using run_helpers::runProgram;
using run_helpers::ScratchDirectory;

namespace {

// Builds the usage text both programs print, with the caller's pause prompt spliced in between the
// PSEUDOPREEMPTION and REENTRANT lines. That prompt is the one part that differs between the
// builds. It has to bring its own leading CR LF, which makes the blank line above it; the CR LF
// that ends its line is added here.
std::string usageText(const std::string& pause) {
    return "Usage:\thlmlink <def file name>\r\n"
           "  Valid def file commands:\r\n"
           "    CHECK            <check procedure name>\r\n"
           "    COPYRIGHT        [\"Copyright String\"]\r\n"
           "    CUSTOM           <custom data file path>\r\n"
           "    DEBUG            \r\n"
           "    DESCRIPTION      \"HLM Description String\"\r\n"
           "    EXIT             <exit procedure name>\r\n"
           "    EXPORT           <symbol list> | @<symbol list file>\r\n"
           "    HELP             \"help file path\"\r\n"
           "    IMPORT           <symbol list> | @<symbol list file>\r\n"
           "    INPUT            <obj list> | @<obj list file>\r\n"
           "    MAP              [map file name]\r\n"
           "    MESSAGES         \"message file path\"\r\n"
           "    MODULE           <autoload HLM list>\r\n"
           "    MULTIPLE         \r\n"
           "    OS_DOMAIN        \r\n"
           "    OUTPUT           <target file name>\r\n"
           "    PSEUDOPREEMPTION \r\n" +
           pause +
           "\r\n"
           "    REENTRANT        \r\n"
           "    SCREENNAME       \"Initial Screen Name (CORELIB)\"\r\n"
           "    SHARELIB         <shared library path>\r\n"
           "    STACK            <stack size>\r\n"
           "    STACKSIZE        <stack size>\r\n"
           "    START            <start procedure name>\r\n"
           "    SYNCHRONIZE      \r\n"
           "    THREADNAME       \"Initial Process Name (CORELIB)\"\r\n"
           "    TYPE             <0 - HLM> | <1 - LAN> | <2 - DSK> | <3 - NAM>\r\n"
           "    VERSION          <major version>, <minor version> [, <revision>]\r\n"
           "    XDCDATA          <XDC data file path>\r\n";
}

// These lines satisfy the checks made before the output exists: an output name, an input and a
// description. Tests add a TYPE line in front or START behind. The .exe is there to be replaced,
// since the expected outputs are FOO.HLM, FOO.LAN and so on.
const std::string kGoodHead = "OUTPUT foo.exe\nINPUT a\nDESCRIPTION \"Test module\"\n";

}  // namespace

TEST(Driver, NoArgumentShowsUsageWithOnePauseInBothBuilds) {
    ScratchDirectory dir;
    // A quoted argument of three blanks must give the same result as no argument at all.
    for (const char* arguments : {"", "\"   \""}) {
        auto r = runProgram(HLMLINKR_PATH, arguments);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.console, banner('R') + usageText("\r\nPress any key to continue . . .")) << arguments;
        EXPECT_EQ(r.errors, "");
    }
    auto p = runProgram(HLMLINKP_PATH, "");
    EXPECT_EQ(p.status, 255);
    EXPECT_EQ(p.console, banner('P') + usageText("\r\nPress any key to continue..."));
}

TEST(Driver, MissingDefinitionFile) {
    ScratchDirectory dir;
    auto r = runProgram(HLMLINKR_PATH, "nofile");
    EXPECT_EQ(r.status, 1);
    // The explanation ends in a bare line feed and the fatal message opens with CR LF, hence the
    // mixed line ends between them. The name is shown in upper case with .DEF added, though nofile
    // was typed.
    EXPECT_EQ(r.console, banner() + "File not found\n\r\nFATAL: Can't open file NOFILE.DEF (error = 1).\r\n");
    // The protected-mode build explains nothing and shows the system's error code.
    auto p = runProgram(HLMLINKP_PATH, "nofile");
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.console, banner('P') + "\r\nFATAL: Can't open file NOFILE.DEF (error = 2).\r\n");
}

TEST(Driver, DefinitionFileNameTakesDefaultExtensionAndCase) {
    ScratchDirectory dir;
    // The definitions are empty on purpose: status 27 for the missing output name proves that the
    // file was found and read, as a missing definition ends with status 1.
    dir.write("prog.def", "");
    dir.write("prog.x", "");
    dir.write("dir.x/prog.def", "");
    const std::string noOutput = "\r\nFATAL: No output file name was specified.\r\n";
    // prog and PrOg both reach prog.def, and prog.x keeps the extension it has. In the dir.x path
    // the dot belongs to the directory, so .DEF is still added. Leading blanks are dropped.
    for (const char* argument : {"prog", "PrOg", "prog.x", "dir.x\\\\prog", "'  prog'"}) {
        auto r = runProgram(HLMLINKR_PATH, argument);
        EXPECT_EQ(r.status, 27) << argument;
        EXPECT_EQ(r.console, banner() + noOutput) << argument;
    }
    // Only the first argument counts in the real-mode build; the protected-mode
    // build takes the whole tail as the name.
    EXPECT_EQ(runProgram(HLMLINKR_PATH, "prog other").status, 27);
    auto p = runProgram(HLMLINKP_PATH, "prog other");
    EXPECT_EQ(p.console, banner('P') + "\r\nFATAL: Can't open file PROG OTHER.DEF (error = 2).\r\n");
}

TEST(Driver, ChecksBeforeTheOutputExistsInOrder) {
    struct Case {
        const char* text;
        int status;
        const char* message;
    };
    // The empty file lacks all three settings yet reports the output name, so that check comes
    // first. The last case shows that an empty description string counts as no description.
    const Case cases[] = {
        {"", 27, "No output file name was specified."},
        {"INPUT a\nDESCRIPTION \"x\"\n", 27, "No output file name was specified."},
        {"OUTPUT foo\nDESCRIPTION \"x\"\n", 28, "No input file names were specified."},
        {"OUTPUT foo\nINPUT a\n", 41, "No module description was given."},
        {"OUTPUT foo\nINPUT a\nDESCRIPTION \"\"\n", 41, "No module description was given."},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        dir.write("t.def", c.text);
        auto r = runProgram(HLMLINKR_PATH, "t");
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.console, banner() + "\r\nFATAL: " + c.message + "\r\n") << c.text;
        EXPECT_FALSE(dir.exists("FOO.HLM"));
    }
}

TEST(Driver, ModuleTypeChoosesTheOutputExtension) {
    struct Case {
        const char* type;
        const char* output;
    };
    // TYPE 4 and TYPE 12 end up with the same extension as a definition with no TYPE line.
    const Case cases[] = {{"", "FOO.HLM"},         {"TYPE 1\n", "FOO.LAN"}, {"TYPE 2\n", "FOO.DSK"},
                          {"TYPE 3\n", "FOO.NAM"}, {"TYPE 4\n", "FOO.HLM"}, {"TYPE 5\n", "FOO.MSL"},
                          {"TYPE 8\n", "FOO.HAM"}, {"TYPE 9\n", "FOO.CDM"}, {"TYPE 12\n", "FOO.HLM"}};
    ScratchDirectory dir;
    for (const Case& c : cases) {
        dir.write("t.def", std::string(c.type) + kGoodHead);
        auto r = runProgram(HLMLINKR_PATH, "t");
        // 10 is the 8 characters of "Linking " plus CR LF, so for FOO.HLM the comparison covers 17
        // characters after the banner. The rest of the output is left out, because no object file
        // for input a is written here.
        EXPECT_EQ(r.console.substr(0, banner().size() + 10 + std::string(c.output).size()),
                  banner() + "Linking " + c.output + "\r\n")
            << c.type;
    }
}

TEST(Driver, FatalAfterTheOutputExistsDeletesIt) {
    // Without START and without any symbol named _Prelude the run ends with
    // status 37 once the output file has been created; the file is gone.
    ScratchDirectory dir;
    dir.write("t.def", kGoodHead + "START main\n");
    // An old file under the output's name makes the later checks stricter: it must be gone too,
    // not merely never created.
    dir.write("FOO.HLM", "old contents");
    auto r = runProgram(HLMLINKR_PATH, "t");
    if (r.status == 37) {
        EXPECT_NE(r.console.find("Linking FOO.HLM\r\n"), std::string::npos);
        EXPECT_FALSE(dir.exists("FOO.HLM"));
    } else {
        // With the object reader in place the missing A.OBJ ends the run first.
        EXPECT_EQ(r.status, 9);
        EXPECT_EQ(r.console,
                  banner() + "Linking FOO.HLM\r\nFile not found\n\r\nFATAL: Can't open file A.OBJ (error = -1).\r\n");
        EXPECT_FALSE(dir.exists("FOO.HLM"));
    }
}

TEST(Driver, MemoryLimitFromTheEnvironment) {
    // A budget below one page buffer: the storage cannot even start.
    ScratchDirectory dir;
    dir.write("t.def", kGoodHead);
    auto r = runProgram(HLMLINKR_PATH, "t", "", "HLM_MEMORY_LIMIT=1000");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, banner() + "\r\nFATAL: Unable to allocate 4102 bytes of memory.\r\n");
}

TEST(Driver, LongOutputPathsKeepTheirExtension) {
    // Paths are not held in fixed fields: a 127-character OUTPUT word still
    // gets its whole extension, in-process as through the program.
    ScratchDirectory dir;
    std::string name(127, 'n');
    dir.write("t.def", "OUTPUT " + name + "\nINPUT a\nDESCRIPTION \"d\"\nVERBOSE\n");
    dos::CapturedConsole captured;
    linker::LinkRun run;
    int status = run_helpers::runInProcess(run, captured, "t");
    std::string upper(127, 'N');
    EXPECT_EQ(run.outputPath, upper + ".HLM");
    // The length is 8 for "Linking ", 131 for the 127 letters and .HLM, 2 for CR LF, and 24 for
    // the build message: a blank line's CR LF, 20 characters and a closing CR LF.
    EXPECT_EQ(captured.out().substr(0, banner().size() + 8 + 131 + 2 + 24),
              banner() + "Linking " + upper + ".HLM\r\n\r\nBuilding Link Tables\r\n");
    // Input a has no object file, so the run has to fail and remove its output; the exact status
    // is left open.
    EXPECT_NE(status, 0);
    EXPECT_FALSE(dir.exists(upper + ".HLM"));
}
