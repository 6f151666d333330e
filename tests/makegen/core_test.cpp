// In-process tests of the generator's core: how switches and environment
// values land in GeneratorSettings, the DOS name splitting of addFileSpec,
// the stack number, the date text and the list macros.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "makegen/generator.h"

using namespace makegen;

namespace {

// Everything one parse leaves behind. The settings start from initialSettings(), so a check sees
// the defaults wherever the arguments changed nothing.
struct Parsed {
    GeneratorSettings settings = initialSettings();
    int exitStatus = 0;  // 0 when parsing returned
    std::string out, err;
    std::size_t keyPresses = 0;
};

// Runs the parser against a captured console. The parser ends a run by throwing dos::ProgramExit,
// which is turned into exitStatus here; the settings then hold whatever was stored before the
// throw. The captured text and key count are collected on both paths, so a failing parse can be
// examined like a good one.
Parsed parse(const std::vector<std::string>& args, const GeneratorEnvironment& env = {}) {
    dos::CapturedConsole captured;
    Parsed parsed;
    try {
        parseCommandLine(parsed.settings, args, env, captured.console);
    } catch (const dos::ProgramExit& stop) {
        parsed.exitStatus = stop.status;
    }
    parsed.out = captured.out();
    parsed.err = captured.err();
    parsed.keyPresses = captured.keysRead;
    return parsed;
}

NameList list(std::initializer_list<const char*> items) { return NameList(items.begin(), items.end()); }

// Keys of the enabled options in the order of the settings' option table, not in the order the
// switches were given.
std::vector<std::string> enabledKeys(const GeneratorSettings& s) {
    std::vector<std::string> keys;
    for (const ModuleOption& option : s.options)
        if (option.enabled) keys.push_back(option.key);
    return keys;
}

// One command line with its environment. `check` looks only at the settings; the loop at the end
// of the test verifies for every case that parsing returned and printed nothing.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    GeneratorEnvironment env;
    std::function<void(const GeneratorSettings&)> check;
};

}  // namespace

TEST(MakegenParse, SwitchesLandInSettings) {
    const NameList defaultKeys = list({"TYPE", "NAME", "SCREEN", "THREAD", "STACK", "HLMVER", "COPYRIGHT"});
    const std::vector<ParseCase> cases = {
        {"defaults",
         {"DEMO"},
         {},
         [&](const GeneratorSettings& s) {
             EXPECT_EQ(s.programName, "DEMO");
             EXPECT_EQ(s.makefileName, "MAKEFILE");
             EXPECT_EQ(s.linkStyle, LinkStyle::WLink);
             EXPECT_EQ(s.directiveExtension, "LNK");
             // Without a source switch the object list comes from the program name, and $(startup)
             // stands last.
             EXPECT_EQ(s.objlst, list({"DEMO.OBJ", "$(startup)"}));
             EXPECT_EQ(s.import, list({"$(corelibimp)"}));
             EXPECT_EQ(s.module, list({"CoreLib"}));
             EXPECT_TRUE(s.exportList.empty());
             EXPECT_EQ(enabledKeys(s), defaultKeys);
             EXPECT_EQ(s.options[OptScreen].value, "$(program)");
             EXPECT_EQ(s.options[OptThread].value, "$^&__P ");
             EXPECT_EQ(s.stackText, "8");
         }},
        {"later name wins",
         {"ONE", "TWO"},
         {},
         [](const GeneratorSettings& s) {
             EXPECT_EQ(s.programName, "TWO");
             // ONE leaves no object behind: the list is built from the name that won, not added to
             // as names are read.
             EXPECT_EQ(s.objlst, list({"TWO.OBJ", "$(startup)"}));
         }},
        {"value ended by switch character",
         {"/fOUT.MAK/z"},
         {},
         [](const GeneratorSettings& s) {
             // The second '/' ends the file name and starts a new switch inside the same argument.
             EXPECT_EQ(s.makefileName, "OUT.MAK");
             EXPECT_EQ(s.linkStyle, LinkStyle::HLMLINKx);
             EXPECT_EQ(s.directiveExtension, "DEF");
             EXPECT_EQ(s.programName, "NoName");
         }},
        {"letters without value in a row",
         {"X", "/pxz"},
         {},
         [](const GeneratorSettings& s) {
             // None of these letters takes a value, so the next character is read as another
             // switch letter: p packs, x sets the screen to None, z picks the link style.
             EXPECT_TRUE(s.packAfterLinking);
             EXPECT_EQ(s.options[OptScreen].value, "None");
             EXPECT_EQ(s.linkStyle, LinkStyle::HLMLINKx);
         }},
        {"upper-case letters",
         {"X", "/Z", "/P", "/S16", "/FA.MK"},
         {},
         [](const GeneratorSettings& s) {
             EXPECT_EQ(s.linkStyle, LinkStyle::HLMLINKx);
             EXPECT_TRUE(s.packAfterLinking);
             EXPECT_EQ(s.stackText, "16");
             EXPECT_EQ(s.makefileName, "A.MK");
         }},
        {"library group twice",
         {"X", "/iaa"},
         {},
         [](const GeneratorSettings& s) {
             // Repeated sub-letters are not merged: each "a" adds its import macro and its module
             // name again.
             EXPECT_EQ(s.import, list({"$(corelibimp)", "$(serioimp)", "$(serioimp)"}));
             EXPECT_EQ(s.module, list({"CoreLib", "SERIO", "SERIO"}));
         }},
        {"every library, blank between sub-letters",
         {"X", "/iadm nst"},
         {},
         [](const GeneratorSettings& s) {
             // Entries follow the order of the sub-letters a, d, m, n, s, t after the default
             // CoreLib pair, and the blank between m and n is skipped.
             EXPECT_EQ(s.import, list({"$(corelibimp)", "$(serioimp)", "$(dirsvcimp)", "$(numeriximp)", "$(scrkitimp)",
                                       "$(berknetimp)", "$(tranzimp)"}));
             EXPECT_EQ(s.module, list({"CoreLib", "SERIO", "DirSvc", "Numerix", "ScrKit", "BERKNET", "TRANZ"}));
         }},
        {"module flags",
         {"X", "/nsm"},
         {},
         [](const GeneratorSettings& s) {
             EXPECT_TRUE(s.options[OptSynchronize].enabled);
             EXPECT_TRUE(s.options[OptMulti].enabled);
             EXPECT_FALSE(s.options[OptPseudo].enabled);
             EXPECT_FALSE(s.options[OptReentrant].enabled);
         }},
        {"all module flags, group ended by switch char",
         {"X", "/NMPRS/p"},
         {},
         [](const GeneratorSettings& s) {
             // The letters came as M, P, R, S, yet PSEUDO follows SYNCHRONIZE, because enabledKeys
             // reports table order.
             EXPECT_EQ(enabledKeys(s), list({"TYPE", "NAME", "SCREEN", "THREAD", "STACK", "HLMVER", "MULTI",
                                             "REENTRANT", "SYNCHRONIZE", "PSEUDO", "COPYRIGHT"}));
             EXPECT_TRUE(s.packAfterLinking);
         }},
        {"other option then pack",
         {"X", "/obLIB.DAT/p"},
         {},
         [](const GeneratorSettings& s) {
             // After o, the sub-letter b selects the option and the text up to the next '/' is its
             // value.
             EXPECT_TRUE(s.options[OptSharelib].enabled);
             EXPECT_EQ(s.options[OptSharelib].value, "LIB.DAT");
             EXPECT_TRUE(s.packAfterLinking);
         }},
        {"other options with blanks, repeated sub-letter replaces",
         {"X", "/occhk sstart xstop u1.DAT hH.HLP mM.MSG dX.XDC cCHECK2"},
         {},
         [](const GeneratorSettings& s) {
             // The first character of each blank-separated piece is the sub-letter and the rest is
             // the value: "cchk" stores "chk", which the later "cCHECK2" replaces.
             EXPECT_EQ(s.options[OptCheck].value, "CHECK2");
             EXPECT_EQ(s.options[OptStart].value, "start");
             EXPECT_EQ(s.options[OptExit].value, "stop");
             EXPECT_EQ(s.options[OptCustom].value, "1.DAT");
             EXPECT_EQ(s.options[OptHelp].value, "H.HLP");
             EXPECT_EQ(s.options[OptMessage].value, "M.MSG");
             EXPECT_EQ(s.options[OptXdcdata].value, "X.XDC");
             for (OptionIndex i : {OptCheck, OptStart, OptExit, OptCustom, OptHelp, OptMessage, OptXdcdata})
                 EXPECT_TRUE(s.options[i].enabled) << s.options[i].key;
         }},
        {"file group",
         {"X", "/csmain.c eEXP iLIB mDEPEND", "/cssrc\\util"},
         {},
         [](const GeneratorSettings& s) {
             EXPECT_EQ(s.objlst, list({"main.c", "src\\util.OBJ", "$(startup)"}));
             EXPECT_EQ(s.exportList, list({"EXP.IMP"}));
             EXPECT_EQ(s.import, list({"$(corelibimp)", "LIB.IMP"}));
             EXPECT_EQ(s.module, list({"CoreLib", "DEPEND.HLM"}));
         }},
        {"empty file values",
         {"X", "/cs", "/ce"},
         {},
         [](const GeneratorSettings& s) {
             // An empty value is not dropped; it becomes an entry made of the default extension
             // alone.
             EXPECT_EQ(s.objlst, list({".OBJ", "$(startup)"}));
             EXPECT_EQ(s.exportList, list({".IMP"}));
         }},
        {"switch character alone",
         {"DEMO", "/"},
         {},
         [](const GeneratorSettings& s) {
             EXPECT_EQ(s.programName, "DEMO");
             EXPECT_EQ(s.linkStyle, LinkStyle::WLink);
         }},
        {"include directories and stack",
         {"X", "/lC:\\INC;D:\\H /s"},
         {},
         [](const GeneratorSettings& s) {
             // A semicolon belongs to the value but a blank ends it, so the /s behind the blank is
             // read as a switch of its own.
             EXPECT_EQ(s.includeDirectories, "C:\\INC;D:\\H");
             EXPECT_EQ(s.stackText, "");  // the value ends at the blank
         }},
        {"SWITCHAR",
         {"-z", "/z"},
         {.switchar = "-"},
         [](const GeneratorSettings& s) {
             // Once '-' is the switch character, '/' is an ordinary one, and "/z" becomes the
             // program name.
             EXPECT_EQ(s.switchChar, '-');
             EXPECT_EQ(s.linkStyle, LinkStyle::HLMLINKx);
             EXPECT_EQ(s.programName, "/z");
         }},
        {"GMF386 comes first and is one argument",
         {"DEMO", "/s4"},
         {.gmf386 = "/z /s32"},
         [](const GeneratorSettings& s) {
             // The variable's text is parsed before the command line, so /s4 overrides its /s32,
             // while its /z stays in force. Both of its switches sit in one string, separated by a
             // blank.
             EXPECT_EQ(s.linkStyle, LinkStyle::HLMLINKx);
             EXPECT_EQ(s.stackText, "4");
             EXPECT_EQ(s.programName, "DEMO");
         }},
        {"stored environment",
         {"X"},
         {.ccf386 = "/ox", .gmfver = "p", .silent = "1"},
         [](const GeneratorSettings& s) {
             EXPECT_EQ(s.compileOptions, "/ox");
             EXPECT_EQ(s.versionSource, "p");
             EXPECT_TRUE(s.silent);
         }},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed = parse(c.args, c.env);
        // A run that ended early stops the whole test here, since checks on half-filled settings
        // would only add misleading failures.
        ASSERT_EQ(parsed.exitStatus, 0) << parsed.err;
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.err, "");
        c.check(parsed.settings);
    }
}

TEST(MakegenParse, UsageEndsTheRunWithOnePause) {
    Parsed parsed = parse({});
    EXPECT_EQ(parsed.exitStatus, 1);
    EXPECT_EQ(parsed.keyPresses, 1u);
    // After the key press the prompt is wiped: a carriage return, blanks over the text, and
    // another carriage return.
    EXPECT_EQ(parsed.err, "<Press any key to continue>\r                           \r");

    // /z is accepted first, then k is no valid sub-letter of /c. The complaint comes before the
    // same single pause, and the status is again 1.
    parsed = parse({"/z", "/ck"});
    EXPECT_EQ(parsed.exitStatus, 1);
    EXPECT_EQ(parsed.keyPresses, 1u);
    EXPECT_EQ(parsed.err,
              "GMF386: illegal custom option k\n<Press any key to continue>\r"
              "                           \r");
}

// Checks how a name is split into directory, base and extension, and when the default extension is
// added: only if the name has no dot after its directory part. "x." counts as having an extension,
// so it stays unchanged.
TEST(MakegenNames, AddFileSpecSplitsLikeDos) {
    struct Case {
        const char* name;
        const char* defaultExtension;
        const char* entry;
    } cases[] = {
        {"src\\main", ".OBJ", "src\\main.OBJ"},
        {"main.c", ".OBJ", "main.c"},
        {"", ".IMP", ".IMP"},
        {"C:FOO", ".OBJ", "C:FOO.OBJ"},
        {"C:\\A.B\\FOO", ".OBJ", "C:\\A.B\\FOO.OBJ"},  // a dot in the directory is no extension
        {"d/e.f/g.hh", ".OBJ", "d/e.f/g.hh"},
        {"LONGBASENAME.CPLUS", ".OBJ", "LONGBASE.CPL"},  // base cut to 8, extension to a dot and 3
        {"a.b.c", ".OBJ", "a.b.c"},                      // base "a.b" keeps within 8 characters
        {"x.", ".OBJ", "x."},
    };
    for (const Case& c : cases) {
        NameList names;
        EXPECT_EQ(addFileSpec(names, c.name, c.defaultExtension), 0);
        EXPECT_EQ(names, NameList{c.entry}) << c.name;
    }
    NameList names;
    // The directory part is cut to 65 characters. The backslash is the 81st character and is lost
    // with the rest, so F follows the last d directly.
    std::string longDirectory(80, 'd');
    addFileSpec(names, longDirectory + "\\F", ".OBJ");
    EXPECT_EQ(names.front(), std::string(65, 'd') + "F.OBJ");
}

// The number is read as a leading integer: blanks and a sign are accepted, reading stops at the
// first other character, and text without digits gives 0. For HLMLINKx a value up to 1024 is
// multiplied by 1024 (8 gives 8192), while 1025 and above stay as they are. The oversized number
// is held at 2147483647, which is above 1024 and so is not scaled.
TEST(MakegenWriter, StackNumberPerLinkStyle) {
    struct Case {
        const char* text;
        long long wlink;
        long long hlmlinkx;
    } cases[] = {
        {"8", 8, 8192},
        {"16", 16, 16384},
        {"1024", 1024, 1048576},
        {"1025", 1025, 1025},
        {"2000", 2000, 2000},
        {"abc", 0, 0},
        {"", 0, 0},
        {"  +12k", 12, 12288},
        {"-2", -2, -2048},
        {"99999999999999", 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stackNumber(c.text, LinkStyle::WLink), c.wlink) << c.text;
        EXPECT_EQ(stackNumber(c.text, LinkStyle::HLMLINKx), c.hlmlinkx) << c.text;
    }
}

TEST(MakegenWriter, DateText) {
    // The arguments are year, month, day, weekday, hour, minute and second. Months count from 1
    // and weekdays from 0 for Sunday, so 1 is Monday here. Day and time fields are padded with
    // zeros to two digits.
    EXPECT_EQ(formatMakefileDate(1991, 7, 1, 1, 9, 5, 7), "Mon Jul 01 09:05:07 1991");
    EXPECT_EQ(formatMakefileDate(2026, 12, 31, 4, 23, 59, 58), "Thu Dec 31 23:59:58 2026");
    EXPECT_EQ(formatMakefileDate(2000, 9, 9, 6, 0, 0, 0), "Sat Sep 09 00:00:00 2000");
    EXPECT_EQ(formatMakefileDate(2001, 1, 14, 0, 12, 30, 1), "Sun Jan 14 12:30:01 2001");
}

TEST(MakegenWriter, ListMacro) {
    std::string text;
    // An empty list writes nothing at all, not even an empty macro definition.
    writeListMacro(text, {}, "export");
    EXPECT_EQ(text, "");
    writeListMacro(text, list({"A.OBJ"}), "objlst");
    EXPECT_EQ(text, "objlst = A.OBJ\n\n");
    // Cleared so that the next comparison covers the third call alone.
    text.clear();
    writeListMacro(text, list({"a", "b", "c"}), "module");
    // The first item defines the macro, and each further line redefines it as its previous value
    // plus one more item. A blank line closes the group.
    EXPECT_EQ(text, "module = a\nmodule = $+$(module)$- b\nmodule = $+$(module)$- c\n\n");
}
