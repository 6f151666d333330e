// Across the kit: a make file that gmf386 writes in the HLMLINKx style is
// carried out the way wmake would (with MAKEINIT-like macros), which builds
// the definition file line by line; then hlmlinkr reads that file. The
// linker must read it without any diagnostic of its definition-file parser,
// which shows that the two programs agree on the definition-file syntax.
#include <gtest/gtest.h>

#include "mini_wmake.h"
#include "tests/support/scratch.h"

using testsupport::ScratchDir;

namespace {

// A program run in `dir` with an empty environment.
testsupport::RunResult runIn(const ScratchDir& dir, const std::string& program, const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.onlyGivenEnvironment = true;
    options.directory = dir.path();
    return testsupport::runProgram(program, args, options);
}

// The parts of the kit's make settings file that the generated make file uses.
const char* const makeinitLike =
    "hlmdrive = C\r\n"
    "hlm386loc =\r\n"
    "hlm386imp = $(hlm386loc)ORVI40\r\n"
    "hlmlinker = HLMLINKR\r\n"
    "hlmpack = HLMPACK\r\n"
    "inc_386 = ORVH40\r\n"
    "startup = $(hlm386imp)\\PRELUDE.OBJ          # prelude module (start-up code)\r\n"
    "corelibimp = $(hlm386imp)\\CORELIB.IMP             # the corelib import file\r\n"
    "tranzimp = $(hlm386imp)\\TRANZ.IMP               # the tranz import file\r\n"
    "serioimp = $(hlm386imp)\\SERIO.IMP               # the serio import file\r\n"
    "berknetimp = $(hlm386imp)\\BERKNET.IMP       # the berknet import file\r\n"
    "numeriximp = $(hlm386imp)\\NUMERIX.IMP       # the math library import file\r\n"
    "dirsvcimp = $(hlm386imp)\\DIRSVC.IMP           # the HDS import file\r\n"
    "scrkitimp = $(hlm386imp)\\SCRKIT.IMP            # the SCRKIT import file\r\n"
    "copyright = (C) Copyright 1999 Example Software Ltd.\r\n";

const char* const expectedDefinitionFile =
    "Type 0 Description \"DEMO\"\r\n"
    "Output DEMO\r\n"
    "ScreenName \"DEMO\"\r\n"
    "ThreadName \"DEMO__P \"\r\n"
    "Stack 16384\r\n"
    "Version 1,00,0\r\n"
    "Check DemoCheck\r\n"
    "Messages DEMO.MSG\r\n"
    "Help DEMO.HLP\r\n"
    "Multiple\r\n"
    "ReEntrant\r\n"
    "Custom DEMO.DAT\r\n"
    "Start DemoStart\r\n"
    "Exit DemoExit\r\n"
    "Synchronize\r\n"
    "PseudoPreemption\r\n"
    "ShareLib SHARED.HLM\r\n"
    "XDCData DEMO.XDC\r\n"
    "Copyright \"(C) Copyright 1999 Example Software Ltd.\"\r\n"
    "debug\r\n"
    "Map\r\n"
    "Input MAIN.OBJ\r\n"
    "Input SUB\\UTIL.OBJ\r\n"
    "Input ORVI40\\PRELUDE.OBJ\r\n"
    "Import @ORVI40\\CORELIB.IMP\r\n"
    "Import @ORVI40\\SERIO.IMP\r\n"
    "Import @ORVI40\\DIRSVC.IMP\r\n"
    "Import @ORVI40\\NUMERIX.IMP\r\n"
    "Import @ORVI40\\SCRKIT.IMP\r\n"
    "Import @ORVI40\\BERKNET.IMP\r\n"
    "Import @ORVI40\\TRANZ.IMP\r\n"
    "Export @DEMOEXP.IMP\r\n"
    "Module CoreLib\r\n"
    "Module SERIO\r\n"
    "Module DirSvc\r\n"
    "Module Numerix\r\n"
    "Module ScrKit\r\n"
    "Module BERKNET\r\n"
    "Module TRANZ\r\n"
    "Module OTHER.HLM\r\n";

}  // namespace

TEST(KitIntegration, GeneratedDefinitionFileReadsCleanlyInTheLinker) {
    ScratchDir dir(ScratchDir::Aside);
    testsupport::RunResult gen =
        runIn(dir, GMF386_PATH,
              {"DEMO", "/z", "/s16", "/nmprs", "/ocDemoCheck sDemoStart xDemoExit", "/omDEMO.MSG hDEMO.HLP uDEMO.DAT",
               "/obSHARED.HLM dDEMO.XDC", "/iadmnst", "/ceDEMOEXP mOTHER", "/csMAIN sSUB\\UTIL"});
    ASSERT_EQ(gen.status, 0) << gen.out << gen.err;

    miniwmake::Make make;
    miniwmake::readMakefile(make, makeinitLike);
    miniwmake::readMakefile(make, dir.read("MAKEFILE"));
    dir.write("DEMO.DEF", "stale contents\r\n");  // the rule deletes an old definition file first
    ASSERT_TRUE(miniwmake::runRule(make, "DEMO.DEF", dir.path()));
    ASSERT_EQ(dir.read("DEMO.DEF"), expectedDefinitionFile);

#ifndef HLMLINKR_PATH
    GTEST_SKIP() << "hlmlinkr is not part of this build";
#else
    if (!std::filesystem::exists(HLMLINKR_PATH)) GTEST_SKIP() << "hlmlinkr has not been built";
    // The files the definition names: list files with indented continuation
    // lines, and empty object and data files (the link itself is not checked).
    for (const char* list : {"CORELIB", "SERIO", "DIRSVC", "NUMERIX", "SCRKIT", "BERKNET", "TRANZ"})
        dir.write(std::string("ORVI40/") + list + ".IMP",
                  std::string(list) + "_Open\r\n    " + list + "_Close, " + list + "_Read\r\n");
    dir.write("DEMOEXP.IMP", "DemoStart\r\n  DemoExit\r\n");
    for (const char* file : {"MAIN.OBJ", "SUB/UTIL.OBJ", "ORVI40/PRELUDE.OBJ", "DEMO.MSG", "DEMO.HLP", "DEMO.DAT",
                             "SHARED.HLM", "DEMO.XDC"})
        dir.write(file, "");

    testsupport::RunResult link = runIn(dir, HLMLINKR_PATH, {"DEMO"});
    // Reaching this line means the definition file was read and had its
    // output name, input files and description.
    EXPECT_NE(link.out.find("Linking DEMO.HLM\r\n"), std::string::npos) << link.out;
    for (const char* parserMessage :
         {"Unexpected input", "is too long", "Multiple output files", "Missing expected input",
          "Multiple custom data files", "A quoted string near", "DEMO.DEF (error", ".IMP (error"})
        EXPECT_EQ(link.out.find(parserMessage), std::string::npos) << parserMessage << "\n" << link.out;
#endif
}
