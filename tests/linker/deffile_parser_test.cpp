// The definition file parser in-process: commands and their fields, the
// line rule, list files, quoted strings, numbers, and every diagnostic with
// its severity and status.
#include <gtest/gtest.h>

#include <memory>

#include "run_helpers.h"

using namespace linker;
using run_helpers::exitStatusOf;
using run_helpers::ScratchDirectory;

namespace {

// The result of one parse. The run holds a pointer to the console inside captured, so both live on
// the heap: their addresses stay the same when a Parsed is returned or assigned.
struct Parsed {
    std::unique_ptr<dos::CapturedConsole> captured = std::make_unique<dos::CapturedConsole>();
    std::unique_ptr<LinkRun> run = std::make_unique<LinkRun>();
    bool ok = false;
    int fatal = -1;  // status of a fatal end, -1 without one
};

// Parses `text` as T.DEF in the current (scratch) directory.
Parsed parse(const ScratchDirectory& dir, const std::string& text) {
    dir.write("T.DEF", text);
    Parsed p;
    // The console must be set before the parse, so that the diagnostics land in the capture, where
    // the tests compare them in full.
    p.run->console = &p.captured->console;
    p.run->versionYear = 2026;
    startStorage(*p.run);
    // A fatal error leaves the lambda before ok is assigned, so ok stays false and fatal holds the
    // status. An ordinary error returns false and leaves its status in run->exitStatus.
    p.fatal = exitStatusOf([&] { p.ok = parseDefinitionFile(*p.run, "T.DEF"); });
    return p;
}

// Walks the list as it is linked. Imports are added at the head, so the last name read comes
// first: "a, b" gives b, a.
std::vector<std::string> imports(const LinkRun& run) {
    std::vector<std::string> names;
    for (ImportName* i = run.importNames; i; i = i->next) names.push_back(i->name);
    return names;
}

// Unlike the imports, input files come out in the order in which they were named.
std::vector<std::string> inputs(const LinkRun& run) {
    std::vector<std::string> paths;
    for (InputFile* f = run.inputFiles; f; f = f->next) paths.push_back(f->path);
    return paths;
}

std::string description(const LinkRun& run) { return run.description; }

using Names = std::vector<std::string>;

}  // namespace

TEST(DefFile, ImportListsAndTheLineRule) {
    struct Case {
        const char* text;
        Names imports;
        bool ok;
        const char* console;
    };
    // A list goes on over lines that begin with a blank or tab and ends at a word in the first
    // column, which is read as a command. So "IMPORT a\nb" fails on B, shown in capitals as
    // command words are. A comment in the first column does not end the list, and commas count the
    // same as blanks.
    const Case cases[] = {
        {"import Foo", {"Foo"}, true, ""},
        {"IMPORT a, b", {"b", "a"}, true, ""},
        {"IMPORT a\r\n b", {"b", "a"}, true, ""},
        {"IMPORT a\n\tb\n,c", {"c", "b", "a"}, true, ""},
        {"IMPORT a\n b\n# comment in the first column\n c", {"c", "b", "a"}, true, ""},
        {"IMPORT a # trailing comment\n b#x\n", {"b", "a"}, true, ""},
        {"IMPORT a b c", {"c", "b", "a"}, true, ""},
        {"IMPORT a\nb", {"a"}, false, "\r\nERROR: Unexpected input \"B\" was found in file T.DEF.\r\n"},
        {"IMPORT a\n\nIMPORT b", {"b", "a"}, true, ""},
        {"IMPORT\nIMPORT x", {"x"}, true, ""},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        Parsed p = parse(dir, c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        EXPECT_EQ(imports(*p.run), c.imports) << c.text;
        EXPECT_EQ(p.captured->out(), c.console) << c.text;
        if (!c.ok) {
            EXPECT_EQ(p.run->exitStatus, 30);
        }
    }
}

TEST(DefFile, InputPathsKeepOrderAndTakeObjExtension) {
    ScratchDirectory dir;
    Parsed p = parse(dir, "input x y.o dir.d\\z\nmodule clib mathlib\nexport e1 e2\n");
    ASSERT_TRUE(p.ok);
    // Paths are put in capitals and get .OBJ only if the last part has no dot: y.o keeps its
    // extension, while the dot in dir.d is part of the directory, so z still gets one.
    EXPECT_EQ(inputs(*p.run), (Names{"X.OBJ", "Y.O", "DIR.D\\Z.OBJ"}));
    Names deps, exports;
    for (ModuleDependency* d = p.run->moduleDependencies; d; d = d->next) deps.push_back(d->name);
    for (ExportName* e = p.run->exportNames; e; e = e->next) exports.push_back(e->name);
    // Module and export names keep their case, and the newest comes first, as with imports.
    EXPECT_EQ(deps, (Names{"mathlib", "clib"}));
    EXPECT_EQ(exports, (Names{"e2", "e1"}));
}

TEST(DefFile, ListFiles) {
    ScratchDirectory dir;
    // The two files differ only in their indentation, to show that the line rule holds inside list
    // files as well.
    dir.write("INDENT.IMP", "first\r\n second\r\n\tthird\r\n");
    dir.write("FLAT.IMP", "first\r\nsecond\r\nthird\r\n");
    dir.write("objs.lst", "a\n b @more.lst\n");
    dir.write("MORE.LST", "c\x1a");
    Parsed p = parse(dir, "IMPORT @indent.imp\nIMPORT @flat.imp");
    EXPECT_TRUE(p.ok);
    // Newest first: INDENT.IMP gave all three names, then FLAT.IMP gave only "first". Its second
    // line starts in the first column and ends the list, and the rest of the file is dropped
    // without an error.
    EXPECT_EQ(imports(*p.run), (Names{"first", "third", "second", "first"}));
    // MODULE gives "@" no meaning; a list file keeps its Ctrl-Z.
    p = parse(dir, "INPUT @objs.lst\nMODULE @x");
    EXPECT_TRUE(p.ok);
    // The nested @more.lst is followed and found as MORE.LST, so the case of a file name does not
    // matter. The Ctrl-Z stays part of the name and comes before the added extension.
    EXPECT_EQ(inputs(*p.run), (Names{"A.OBJ", "B.OBJ", "C\x1A.OBJ"}));
    EXPECT_EQ(p.run->moduleDependencies->name, "@x");
}

TEST(DefFile, ListFilesThatNameThemselvesStop) {
    ScratchDirectory dir;
    dir.write("SELF.LST", "a @self.lst");
    dir.write("ONE.LST", "x @two.lst");
    dir.write("TWO.LST", "y @ONE.LST");
    Parsed p = parse(dir, "IMPORT @self.lst");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.run->exitStatus, 30);
    // The reference that closes the loop is reported as unexpected input, and the file named is
    // the one that holds it, not T.DEF.
    EXPECT_EQ(p.captured->out(), "\r\nERROR: Unexpected input \"@self.lst\" was found in file self.lst.\r\n");
    p = parse(dir, "IMPORT @one.lst");
    EXPECT_FALSE(p.ok);
    // Names read before the loop was noticed stay in the list. The loop is found although the file
    // was first named one.lst and then ONE.LST.
    EXPECT_EQ(imports(*p.run), (Names{"y", "x"}));
    EXPECT_EQ(p.captured->out(), "\r\nERROR: Unexpected input \"@ONE.LST\" was found in file two.lst.\r\n");
    // A missing list file is fatal with status 1.
    p = parse(dir, "IMPORT @none.lst");
    EXPECT_EQ(p.fatal, 1);
    EXPECT_EQ(p.captured->out(), "File not found\n\r\nFATAL: Can't open file none.lst (error = 1).\r\n");
}

TEST(DefFile, NumbersTypeVersionStackDate) {
    ScratchDirectory dir;
    // The number columns hold the expected state after the parse; a field that the command doesn't
    // touch must keep its default, which is 8192 for the stack.
    struct Case {
        const char* text;
        bool ok;
        uint32_t type, major, minor, revision, stack;
        const char* console;
    };
    // TYPE and VERSION read decimal digits up to the first other character, so 3X is 3 and 0x5 is
    // 0, while STACK also takes hexadecimal. A minor number of 100 or a revision of 27 becomes 0
    // without a message. A second VERSION without a revision sets it back to 0.
    const Case cases[] = {
        {"TYPE 3X", true, 3, 0, 0, 0, 8192, ""},
        {"TYPE 0x5", true, 0, 0, 0, 0, 8192, ""},
        {"TYPE 2147483647", true, 2147483647u, 0, 0, 0, 8192, ""},
        {"TYPE -1", false, 0, 0, 0, 0, 8192, "\r\nERROR: Unexpected input \"-1\" was found in file T.DEF.\r\n"},
        {"TYPE 2147483648", false, 0, 0, 0, 0, 8192,
         "\r\nERROR: Unexpected input \"2147483648\" was found in file T.DEF.\r\n"},
        {"TYPE 5000000000", false, 0, 0, 0, 0, 8192,
         "\r\nERROR: Unexpected input \"5000000000\" was found in file T.DEF.\r\n"},
        {"TYPE", false, 0, 0, 0, 0, 8192, "\r\nERROR: Missing expected input following TYPE in the file T.DEF.\r\n"},
        {"VERSION 3, 11", true, 0, 3, 11, 0, 8192, ""},
        {"VERSION 3, 100", true, 0, 3, 0, 0, 8192, ""},
        {"VERSION 3, 11, 27", true, 0, 3, 11, 0, 8192, ""},
        {"VERSION 3 11 26", true, 0, 3, 11, 26, 8192, ""},
        {"VERSION 1,2,3\nVERSION 4,5", true, 0, 4, 5, 0, 8192, ""},
        {"VERSION 3", false, 0, 3, 0, 0, 8192,
         "\r\nERROR: Missing expected input following VERSION in the file T.DEF.\r\n"},
        {"STACK 0x4000", true, 0, 0, 0, 0, 16384, ""},
        {"STACKSIZE 16384", true, 0, 0, 0, 0, 16384, ""},
        {"stack", false, 0, 0, 0, 0, 8192, "\r\nERROR: Missing expected input following STACK in the file T.DEF.\r\n"},
        // Digits past 32 bits are refused like TYPE's, not wrapped.
        {"STACK 4294967295", true, 0, 0, 0, 0, 0xFFFFFFFFu, ""},
        {"STACK -1", true, 0, 0, 0, 0, 0xFFFFFFFFu, ""},
        {"STACK 64000000000", false, 0, 0, 0, 0, 8192,
         "\r\nERROR: Unexpected input \"64000000000\" was found in file T.DEF.\r\n"},
        {"STACKSIZE 0x100000000", false, 0, 0, 0, 0, 8192,
         "\r\nERROR: Unexpected input \"0x100000000\" was found in file T.DEF.\r\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(dir, c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        EXPECT_EQ(p.captured->out(), c.console) << c.text;
        // The fields are compared only after a successful parse; in the failing rows their columns
        // have no effect.
        if (!c.ok) continue;
        EXPECT_EQ(p.run->header.moduleType, c.type) << c.text;
        EXPECT_EQ(p.run->versionMajor, c.major) << c.text;
        EXPECT_EQ(p.run->versionMinor, c.minor) << c.text;
        EXPECT_EQ(p.run->versionRevision, c.revision) << c.text;
        EXPECT_EQ(p.run->stackSize, c.stack) << c.text;
    }
    EXPECT_EQ(parse(dir, "STACK 64000000000").run->exitStatus, 30);
}

TEST(DefFile, DateReplacesTodayOrIsRejected) {
    ScratchDirectory dir;
    Parsed p = parse(dir, "DATE 7, 4, 1999");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.run->versionMonth, 7u);
    EXPECT_EQ(p.run->versionDay, 4u);
    EXPECT_EQ(p.run->versionYear, 1999u);
    p = parse(dir, "DATE 7, 4");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.captured->out(),
              "\r\nERROR: Missing expected input following DATE <month, day, year> in the file T.DEF.\r\n");
    // Each line breaks one limit: month, day or year, on either side, and a negative number.
    for (const char* bad :
         {"DATE 13 1 2000", "DATE 0 1 2000", "DATE 1 32 2000", "DATE 1 1 1899", "DATE 1 1 3001", "DATE -1 1 2000"}) {
        p = parse(dir, bad);
        EXPECT_FALSE(p.ok) << bad;
        EXPECT_EQ(p.run->exitStatus, 30) << bad;
        // 2026 is the year that parse() sets, so a refused date must not have replaced it.
        EXPECT_EQ(p.run->versionYear, 2026u) << bad;
        EXPECT_NE(p.captured->out().find("ERROR: Unexpected input"), std::string::npos) << bad;
    }
}

TEST(DefFile, QuotedStrings) {
    ScratchDirectory dir;
    // 127 characters is the longest description kept, so these are the limit itself, one over and
    // three over.
    std::string d127(127, 'd'), d128(128, 'd'), d130(130, 'd');
    // A string that is too long is cut with a warning and the parse still succeeds. At 130
    // characters the same warning is expected twice.
    const std::string w64 = "\r\nWARNING: The loadable extension description string in file T.DEF is too long.\r\n";
    struct Case {
        std::string text;
        bool ok;
        std::string description;
        std::string console;
    };
    const Case cases[] = {
        {"DESCRIPTION \"Hello # not a comment\"", true, "Hello # not a comment", ""},
        {"DESCRIPTION\n   \"On the next line\"", true, "On the next line", ""},
        {"DESCRIPTION \"" + d127 + "\"", true, d127, ""},
        {"DESCRIPTION \"" + d128 + "\"", true, d127, w64},
        {"DESCRIPTION \"" + d130 + "\"", true, d127, w64 + w64},
        {"DESCRIPTION \"first\"\nDESCRIPTION \"2nd\"", true, "2nd", ""},
        {"DESCRIPTION \"open", false, "",
         "\r\nERROR: A quoted string near DESCRIPTION in the file T.DEF contains\r\n       invalid characters\r\n"},
        {"DESCRIPTION \"line\nend\"", false, "",
         "\r\nERROR: A quoted string near DESCRIPTION in the file T.DEF contains\r\n       invalid characters\r\n"},
        {"DESCRIPTION word", false, "",
         "\r\nERROR: Missing expected input following DESCRIPTION in the file T.DEF.\r\n"},
        {"DESCRIPTION\n\"first column\"", false, "",
         "\r\nERROR: Missing expected input following DESCRIPTION in the file T.DEF.\r\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(dir, c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        EXPECT_EQ(p.captured->out(), c.console) << c.text;
        if (c.ok) {
            EXPECT_EQ(description(*p.run), c.description) << c.text;
        } else {
            // A quoted string that is opened but not properly closed on its line ends with 32; one
            // that is missing, or stands in the first column where it doesn't belong to the
            // command, ends with 31.
            EXPECT_EQ(p.run->exitStatus, c.console.find("quoted") != std::string::npos ? 32 : 31);
        }
    }
    // The second description replaces the first entirely.
    Parsed p = parse(dir, "DESCRIPTION \"longer text\"\nDESCRIPTION \"ab\"");
    // The shorter text must not keep the tail of the longer one.
    EXPECT_EQ(description(*p.run), "ab");
}

TEST(DefFile, ScreenThreadAndCopyright) {
    ScratchDirectory dir;
    // Each string is one character over its limit, 71 for the screen name and 17 for the thread
    // name. Both are cut with a warning, and the parse goes on to the next command.
    Parsed p = parse(dir, "SCREENNAME \"" + std::string(72, 's') + "\"\nTHREADNAME \"" + std::string(18, 't') + "\"");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.run->screenName, std::string(71, 's'));
    EXPECT_EQ(p.run->threadName, std::string(17, 't'));
    EXPECT_EQ(p.captured->out(),
              "\r\nWARNING: The screen name string in file T.DEF is too long.\r\n"
              "\r\nWARNING: The thread name string in file T.DEF is too long.\r\n");

    struct Case {
        std::string text;
        bool ok;
        std::string copyright;
        int warnings;
    };
    // Here, unlike in DESCRIPTION, a string may run over several lines, and a backslash followed
    // by n becomes CR LF. The limit is 252 characters; a longer notice is cut with one warning. A
    // string of its own replaces the generated notice, and a later DATE then leaves it alone.
    const Case cases[] = {
        {"COPYRIGHT \"A\\nB\"", true, "A\r\nB", 0},
        {"COPYRIGHT \"two\r\nlines # kept\"", true, "two\r\nlines # kept", 0},
        {"COPYRIGHT\nOUTPUT x", true, "Copyright (c) 2026. All rights reserved.", 0},
        // The notice takes the module's year as finally set, whatever the order.
        {"COPYRIGHT\nDATE 1 2 1999", true, "Copyright (c) 1999. All rights reserved.", 0},
        {"DATE 1 2 1999\nCOPYRIGHT\nDATE 1 2 2001", true, "Copyright (c) 2001. All rights reserved.", 0},
        {"COPYRIGHT\nCOPYRIGHT \"own\"\nDATE 1 2 1999", true, "own", 0},
        {"COPYRIGHT\n  \"indented below\"", true, "indented below", 0},
        {"COPYRIGHT \"" + std::string(252, 'c') + "\"", true, std::string(252, 'c'), 0},
        {"COPYRIGHT \"" + std::string(260, 'c') + "\"", true, std::string(252, 'c'), 1},
        {"COPYRIGHT \"never closed", false, "", 0},
    };
    for (const Case& c : cases) {
        p = parse(dir, c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        EXPECT_EQ(p.run->warningCount, c.warnings) << c.text;
        if (c.ok) {
            EXPECT_TRUE(p.run->copyrightSet);
            EXPECT_EQ(p.run->copyright, c.copyright) << c.text;
        } else {
            // Of the cases above only the string that is never closed fails, with the same status
            // as an open description.
            EXPECT_EQ(p.run->exitStatus, 32);
        }
    }
}

TEST(DefFile, PathsNamesAndFlags) {
    ScratchDirectory dir;
    Parsed p = parse(dir,
                     "output out\nmap m\ncustom c.dat\nmessages \"msg.dat\"\nhelp h\nsharelib s.hlm\nxdcdata x\n"
                     "start Begin\nexit Finish\ncheck Check_1\nreentrant multiple synchronize\npseudopreemption "
                     "os_domain\ndebug verbose\ncodestart 0x100\n");
    ASSERT_TRUE(p.ok) << p.captured->out();
    // File names are put in capitals, procedure names keep their case. The map name gets .MAP,
    // while the output name is stored without an extension.
    LinkRun& r = *p.run;
    EXPECT_EQ(r.outputPath, "OUT");
    EXPECT_TRUE(r.mapWanted);
    EXPECT_FALSE(r.fullMap);
    EXPECT_EQ(r.mapPath, "M.MAP");
    EXPECT_EQ(r.customPath, "C.DAT");
    // Quotes around a path are not removed; they are stored as part of the name.
    EXPECT_EQ(r.messagePath, "\"MSG.DAT\"");
    EXPECT_EQ(r.helpPath, "H");
    EXPECT_EQ(r.sharedLibraryPath, "S.HLM");
    EXPECT_EQ(r.xdcDataPath, "X");
    EXPECT_EQ(r.startName, "Begin");
    EXPECT_EQ(r.exitName, "Finish");
    EXPECT_EQ(r.checkName, "Check_1");
    // The five words from reentrant to os_domain together set the five lowest bits. They also show
    // that commands without a value may follow each other on one line.
    EXPECT_EQ(r.header.moduleFlags, 0x1Fu);
    EXPECT_TRUE(r.debugWanted);
    EXPECT_TRUE(r.verbose);
    EXPECT_EQ(r.codeStart, 0x100u);

    p = parse(dir, "FULLMAP");
    // FULLMAP alone turns on both map flags and leaves the path empty.
    EXPECT_TRUE(p.run->fullMap && p.run->mapWanted && p.run->mapPath.empty());
}

TEST(DefFile, ErrorsThatStopTheParse) {
    ScratchDirectory dir;
    const std::string long39(39, 'n');
    struct Case {
        std::string text;
        int status;
        std::string console;
    };
    // The second OUTPUT has no name, yet the message is about multiple files, so the check for a
    // repeat comes before the name is read. In "EXIT\nx" the x is in the first column, so it is
    // not taken as the name.
    const Case cases[] = {
        {"OUTPUT a\nOUTPUT", 32, "\r\nERROR: Multiple output files were specified in the file T.DEF.\r\n"},
        {"CUSTOM a\nCUSTOM b", 39, "\r\nERROR: Multiple custom data files were specified in the file T.DEF.\r\n"},
        {"OUTPUT", 31, "\r\nERROR: Missing expected input following OUTPUT in the file T.DEF.\r\n"},
        {"START " + long39, 32, "\r\nERROR: The procedure name \"" + long39 + "\" in the file T.DEF is too long.\r\n"},
        {"EXIT\nx", 31, "\r\nERROR: Missing expected input following EXIT in the file T.DEF.\r\n"},
        {"frobnicate", 30, "\r\nERROR: Unexpected input \"FROBNICATE\" was found in file T.DEF.\r\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(dir, c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.run->exitStatus, c.status) << c.text;
        EXPECT_EQ(p.captured->out(), c.console) << c.text;
    }
    // 38 characters is the longest name accepted; the table above has the first length refused,
    // 39.
    Parsed p = parse(dir, "START " + std::string(38, 'n'));
    EXPECT_TRUE(p.ok);
}

TEST(DefFile, WordsOf128CharactersAreCut) {
    ScratchDirectory dir;
    std::string w127(127, 'w');
    // In a list the long word ends the list; its rest is read as a command.
    Parsed p = parse(dir, "IMPORT a " + w127 + "XYZ");
    EXPECT_FALSE(p.ok);
    // The word of 130 characters is cut after 127 and not imported, which leaves XYZ to be read as
    // a command and reported in a second error.
    EXPECT_EQ(imports(*p.run), (Names{"a"}));
    EXPECT_EQ(p.captured->out(), "\r\nERROR: The string \"" + w127 + "\" in the file T.DEF is too long.\r\n" +
                                     "\r\nERROR: Unexpected input \"XYZ\" was found in file T.DEF.\r\n");
    // A long command word ends the reading (successfully, with the error counted).
    p = parse(dir, w127 + "Q\nOUTPUT x");
    // A result of true does not mean that there were no errors: errorCount and exitStatus have to
    // be looked at too. OUTPUT on the next line was never reached, so its path is empty.
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.run->errorCount, 1);
    EXPECT_EQ(p.run->exitStatus, 33);
    EXPECT_TRUE(p.run->outputPath.empty());
    // A long START name: error 60, then 62 showing the cut word.
    p = parse(dir, "START " + w127 + "Q");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.captured->out(), "\r\nERROR: The string \"" + w127 + "\" in the file T.DEF is too long.\r\n" +
                                     "\r\nERROR: Missing expected input following " + w127 + " in the file T.DEF.\r\n");
}

TEST(DefFile, EmptyFileAndTrailingCtrlZ) {
    ScratchDirectory dir;
    Parsed p = parse(dir, "");
    EXPECT_TRUE(p.ok);
    // Ctrl-Z characters at the end of the definition file are dropped, even several, whereas a
    // list file keeps them in the last word.
    p = parse(dir, "IMPORT a\x1a\x1a");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(imports(*p.run), (Names{"a"}));
}

TEST(DefFile, ParseNumberAndParseDecimal) {
    struct NumberCase {
        const char* word;
        int32_t value;
    };
    // Letters count as digits above 9 even in base 10, so 1A is 1 * 10 + 10 = 20. An x switches to
    // base 16, with or without a 0 before it: x1f is 1 * 16 + 15 = 31. Reading stops at a
    // character that is no digit, as in 12z9, and large values wrap at 32 bits, so 4294967297
    // gives 1.
    for (const NumberCase& c : std::initializer_list<NumberCase>{{"0x2000", 8192},
                                                                 {"8192", 8192},
                                                                 {"-1", -1},
                                                                 {"1A", 20},
                                                                 {"x1f", 31},
                                                                 {"12z9", 12},
                                                                 {"", 0},
                                                                 {"-0x10", -16},
                                                                 {"4294967297", 1}}) {
        EXPECT_EQ(parseNumber(c.word), c.value) << c.word;
    }
    uint32_t value = 99;
    // Leading blanks and trailing letters are accepted, but there must be at least one digit.
    EXPECT_TRUE(parseDecimal(" 42abc", 0, 100, value));
    EXPECT_EQ(value, 42u);
    EXPECT_FALSE(parseDecimal("101", 0, 100, value));
    EXPECT_FALSE(parseDecimal("abc", 0, 100, value));
    // One past the 32-bit maximum is refused here, where parseNumber would wrap; the maximum
    // itself is accepted, so the upper bound is inclusive.
    EXPECT_FALSE(parseDecimal("4294967296", 0, 0xFFFFFFFFu, value));
    EXPECT_TRUE(parseDecimal("4294967295", 0, 0xFFFFFFFFu, value));
}
