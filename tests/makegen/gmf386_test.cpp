// gmf386 run as a program in a temporary directory with a controlled
// environment: whole make files compared byte for byte (except the date
// value), the console texts, exit statuses, the error messages, the
// environment variables, combined switches and wildcard patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "expected_text.h"
#include "tests/support/scratch.h"

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

// The seconds of the system clock the programs read. std::time may lag it by
// a clock tick, so a reading taken just after a program's could still show
// the second before.
std::time_t preciseNow() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

using Env = std::map<std::string, std::string>;

// gmf386 in `dir` with exactly the environment `env`.
RunResult gmf(const ScratchDir& dir, const std::vector<std::string>& args, const Env& env = {},
              long fileSizeLimit = -1) {
    // `env` is a map, so its pairs go over in name order and each variable appears once. With
    // `onlyGivenEnvironment` set, a GMF386, SWITCHAR or SILENT in the developer's own shell can't
    // change the result of a test.
    RunOptions options;
    options.environment.assign(env.begin(), env.end());
    options.onlyGivenEnvironment = true;
    options.directory = dir.path();
    // Passed on as given. Only the two write-failure cases set it, to 1000; the other runs keep
    // the default of -1 and are expected to write their make file whole.
    options.fileSizeLimit = fileSizeLimit;
    return testsupport::runProgram(GMF386_PATH, args, options);
}

// Console text of a run that succeeds. A failed write stops the line before "done!", so the
// failure tests spell out their text instead of calling this.
std::string progress(const std::string& style, const std::string& program) {
    return "\n\tCreating " + style + "-style MAKEFILE for " + program + " ... done!\n";
}

// "Www Mmm dd hh:mm:ss yyyy" with English day and month abbreviations.
bool isDateText(const std::string& date) {
    // Every name is followed by a blank, so each entry takes four characters and a whole entry
    // starts at a multiple of 4. "Mon " is found at 4 and accepted, while "un M" would be found at
    // 1 and refused.
    static const std::string days = "Sun Mon Tue Wed Thu Fri Sat ";
    static const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
    // In this pattern a 9 stands for any digit, and blanks and colons stand for themselves. The
    // letters only hold places here, as the names are looked up in the tables afterwards.
    const std::string shape = "Www Mmm 99 99:99:99 9999";
    if (date.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool digit = date[i] >= '0' && date[i] <= '9';
        // Where the pattern has a 9, a non-digit fails; where it has a blank or colon, any other
        // character fails; at a letter position the second condition is false, so anything passes
        // for now.
        if (shape[i] == '9' ? !digit : (shape[i] == ' ' || shape[i] == ':') && date[i] != shape[i]) return false;
    }
    // Both pieces include the blank after the name. The size check above guarantees that eight
    // characters are there, so neither `substr` can run past the end. Number ranges are not
    // checked; WorkedExampleBothStyles compares the value itself with the clock.
    std::size_t day = days.find(date.substr(0, 4)), month = months.find(date.substr(4, 4));
    return day != std::string::npos && day % 4 == 0 && month != std::string::npos && month % 4 == 0;
}

// Checks that every line of the file ends in CR LF and gives the text with
// "\n" line ends and the creation date replaced by "@DATE@"; `date` gets the
// date value.
::testing::AssertionResult dosTextWithoutDate(const std::string& bytes, std::string& text, std::string& date) {
    text.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A CR is dropped only when an LF follows it, and that LF is then added to `text` on the
        // next pass. Together with the LF test below, this lets neither character stand alone.
        if (bytes[i] == '\r') {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
                return ::testing::AssertionFailure() << "lone CR at byte " << i;
            continue;
        }
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return ::testing::AssertionFailure() << "LF without CR at byte " << i;
        text += bytes[i];
    }
    const std::string createdLabel = "# Created:  ";
    // The search runs on the converted text, so `at` and `end` are positions in `text` and not in
    // `bytes`. Only the first such label is used.
    std::size_t at = text.find(createdLabel);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no Created line";
    at += createdLabel.size();
    std::size_t end = text.find('\n', at);
    date = text.substr(at, end - at);
    if (!isDateText(date)) return ::testing::AssertionFailure() << "bad date text: " << date;
    // `end` points at the line feed, which stays in the text, so the line count is unchanged and
    // line numbers reported later still match the make file.
    text = text.substr(0, at) + "@DATE@" + text.substr(end);
    return ::testing::AssertionSuccess();
}

// Compares line by line (to show the first difference) and then whole.
void expectSameText(const std::string& actual, const std::string& wanted) {
    std::vector<std::string> a = testsupport::splitLines(actual), w = testsupport::splitLines(wanted);
    // Stops at the shorter of the two, so a text that is merely cut off passes this loop and is
    // caught by the size comparison after it.
    for (std::size_t i = 0; i < std::min(a.size(), w.size()); ++i)
        if (a[i] != w[i]) {
            // Reports and leaves at the first difference, since one inserted row would make every
            // later line differ and the whole-text comparison would print both files.
            ADD_FAILURE() << "line " << i + 1 << ":\n  got:    [" << a[i] << "]\n  wanted: [" << w[i] << "]";
            return;
        }
    EXPECT_EQ(a.size(), w.size());
    // Catches what the split into lines may not show, such as a difference in the final line end.
    EXPECT_EQ(actual, wanted);
}

// The assertion returns from this helper only, so a calling loop goes on with its next case after
// a failure. The date is checked for its form here and then ignored.
void expectMakefile(const std::string& bytes, const std::string& wanted) {
    std::string text, date;
    ASSERT_TRUE(dosTextWithoutDate(bytes, text, date));
    expectSameText(text, wanted);
}

// Builds an expected make file from a base text by exact replacements. Edits are applied in order,
// each to the result of the one before, and each `from` text must occur exactly once; otherwise
// the test fails, so a change in the base text can't silently turn an edit into nothing or make it
// hit the wrong row.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [from, to] : edits) {
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << "not in the expected text: " << from;
        // The failure is already recorded. Going on would call `replace` with `npos`, which
        // throws.
        if (at == std::string::npos) continue;
        // Searching from `at + 1` also finds a second match that overlaps the first.
        EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "more than once: " << from;
        text.replace(at, from.size(), to);
    }
    return text;
}

// Gives the date in the form that `isDateText` accepts, in UTC to agree with the TZ value passed
// to the program. The fixed name tables keep it independent of the locale, and the day is padded
// to two digits, as in "Sat 01" after the month.
std::string utcDate(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %d", days[parts.tm_wday], months[parts.tm_mon],
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_year + 1900);
    return buffer;
}

// Lists the top level only, so a subdirectory counts as one name and its files do not show. The
// order is whatever the file system gives; a caller that expects more than one name has to sort
// first.
std::vector<std::string> directoryEntries(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

// The two base texts that the other tests edit are checked here unedited, together with the date
// value, which the other tests check only for its form.
TEST(Gmf386Program, WorkedExampleBothStyles) {
    for (bool hlmlinkx : {false, true}) {
        SCOPED_TRACE(hlmlinkx ? "DEMO /z" : "DEMO");
        ScratchDir dir(ScratchDir::Aside);
        dir.write("MakeFile", std::string(20000, 'x'));  // an old make file, found case-blind, is replaced whole
        // Taken before the run starts, and `after` once it has ended, so the second that the
        // program wrote must lie between them, both ends included.
        std::time_t before = preciseNow();
        RunResult run = gmf(dir, hlmlinkx ? std::vector<std::string>{"DEMO", "/z"} : std::vector<std::string>{"DEMO"},
                            {{"TZ", "UTC0"}});
        std::time_t after = preciseNow();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, progress(hlmlinkx ? "HLMLINKx" : "WLink", "DEMO"));
        EXPECT_EQ(run.err, "");
        // A single entry shows two things: the old MakeFile spelling is gone, and no temporary
        // file stays behind.
        EXPECT_EQ(directoryEntries(dir), std::vector<std::string>{"MAKEFILE"});
        std::string text, date;
        // A failed assertion here ends the whole test, so the second style is then not run.
        ASSERT_TRUE(dosTextWithoutDate(dir.read("MAKEFILE"), text, date));
        expectSameText(text, hlmlinkx ? expected::demoHlmlinkx : expected::demoWLink);
        // The run may take longer than a second under load: any second from
        // before the run to after it is right.
        bool seen = false;
        // With `before` 100 and `after` 102 this tries 100, 101 and 102, and stops early at a
        // match. A match in the last second leaves `seen` true before the loop ends.
        for (std::time_t when = before; when <= after && !seen; ++when) seen = date == utcDate(when);
        EXPECT_TRUE(seen) << date;
    }
}

// Bad switches and plain requests for help take the same way out: usage on the output stream, the
// message and the pause text on the error stream, and status 1. Switches from the GMF386 variable
// are covered too: with "/s8 /w" the first is accepted and the second is reported.
TEST(Gmf386Program, UsageAndErrorMessages) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        // Empty where the usage is shown without a complaint, as for no arguments or "/?"; the
        // error stream then holds just the pause text.
        std::string message;  // before the pause on the error stream
        // The character the usage text must show before its switches. Only the first character of
        // SWITCHAR counts, so "-x" gives '-'.
        char switchChar;
    } cases[] = {
        {{}, {}, "", '/'},
        {{"DEMO", "/?"}, {}, "", '/'},
        {{"/Q"}, {}, "GMF386: illegal option Q\n", '/'},
        {{"DEMO", "/1"}, {}, "GMF386: illegal option 1\n", '/'},
        {{"DEMO", "/z/."}, {}, "GMF386: illegal option .\n", '/'},
        {{"DEMO", "/ck"}, {}, "GMF386: illegal custom option k\n", '/'},
        {{"DEMO", "/cs a.c"}, {}, "GMF386: illegal custom option a\n", '/'},
        {{"DEMO", "/ix"}, {}, "GMF386: illegal import option x\n", '/'},
        {{"DEMO", "/nq"}, {}, "GMF386: illegal HLM option q\n", '/'},
        {{"DEMO", "/nMK"}, {}, "GMF386: illegal HLM option K\n", '/'},
        {{"DEMO", "/oa"}, {}, "GMF386: illegal O option a\n", '/'},
        {{"DEMO", "-q"}, {{"SWITCHAR", "-"}}, "GMF386: illegal option q\n", '-'},
        {{}, {{"SWITCHAR", "-x"}}, "", '-'},
        {{"DEMO"}, {{"GMF386", "/s8 /w"}}, "GMF386: illegal option w\n", '/'},
    };
    for (const Case& c : cases) {
        // Names the case in failure output by its arguments, for example "[DEMO][/1]". The
        // brackets keep blanks inside an argument visible.
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        ScratchDir dir(ScratchDir::Aside);
        RunResult run = gmf(dir, c.args, c.env);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, expected::usage(c.switchChar));
        EXPECT_EQ(run.err, c.message + expected::pauseText);
        EXPECT_TRUE(directoryEntries(dir).empty());  // nothing is written before the settings are complete
    }
}

// Each case names a base make file and the rows that its settings change. As the whole file is
// compared, a case also proves that no other row moved; an empty edit list means that the result
// must equal the base.
TEST(Gmf386Program, SettingsChangeTheirRows) {
    enum Base { WLink, Hlmlinkx };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Env env;
        Base base;
        // Pairs of old and new text for `replaced`, written with "\n" line ends because the
        // comparison is made after CR LF has been converted.
        std::vector<std::pair<std::string, std::string>> edits;
        // This default and the next serve the cases that leave the last fields out. Only a case
        // that uses another file name or has no program name needs to give them.
        std::string makefile = "MAKEFILE";
        std::string program = "DEMO";
    };
    // The last append row of the base that the option cases build on. Rows for further module
    // options are expected right after it, so those cases need one edit for the definition and one
    // for the append.
    const std::string appendHlmver = "  %append $^&.LNK $(hlm_HLMVER)\n";
    // The stack cases show the units. In the HLMLINKx style a number up to 1024 is taken as
    // kilobytes, so /s1024 gives 1024 * 1024 = 1048576, and the default 8 gives 8192; /s2000 is
    // above that limit and stays 2000. The WLink style writes the kilobytes with a "k", and a
    // value without digits becomes 0.
    const std::vector<Case> cases = {
        {"SILENT makes the file silent",
         {"DEMO"},
         {{"SILENT", "1"}},
         WLink,
         {{"!ifdef %SILENT\n.silent\n!endif\n", ".silent\n"}}},
        {"empty SILENT counts as absent", {"DEMO"}, {{"SILENT", ""}}, WLink, {}},
        {"GMFVER sets the version letter",
         {"DEMO"},
         {{"GMFVER", "prod"}},
         WLink,
         {{"!   define version d ", "!   define version p "}}},
        {"CCF386 replaces the default options",
         {"DEMO"},
         {{"CCF386", "/ox"}},
         WLink,
         {{"!   define  d_wcc386opt /w4 /e99 /zp1 /3s /d2 /zl $(debug)\n"
           "!   define  p_wcc386opt /w4 /s /zp1 /3s /oax /zl\n"
           "!   define  x_wcc386opt $($(version)_wcc386opt) $(pgm_ver)\n",
           "!   define  x_wcc386opt /ox $(pgm_ver)\n"}}},
        {"CCF386 in the HLMLINKx style",
         {"DEMO", "/z"},
         {{"CCF386", "/ox /d1"}},
         Hlmlinkx,
         {{"!   define  d_wcc386opt /ez /w4 /e99 /zp1 /3s /d1 /zl $(debug)\n"
           "!   define  p_wcc386opt /ez /w4 /s /zp1 /3s /oax /zl\n"
           "!   define  x_wcc386opt $($(version)_wcc386opt) $(pgm_ver)\n",
           "!   define  x_wcc386opt /ox /d1 $(pgm_ver)\n"}}},
        {"GMF386 alone is an argument", {}, {{"GMF386", "/z"}}, Hlmlinkx, {}, "MAKEFILE", "NoName"},
        {"GMF386 with blanks is one argument",
         {"DEMO"},
         {{"GMF386", "/z /p"}},
         Hlmlinkx,
         {{"        $(hlmlinker) DEMO\n", "        $(hlmlinker) DEMO\n        $(hlmpack) DEMO.hlm DEMO.hlm\n"}}},
        {"SWITCHAR", {"DEMO", "-z"}, {{"SWITCHAR", "-"}}, Hlmlinkx, {}},
        {"empty SWITCHAR keeps the slash", {"DEMO", "/z"}, {{"SWITCHAR", ""}}, Hlmlinkx, {}},
        {"packing adds one row",
         {"DEMO", "/p"},
         {},
         WLink,
         {{"        $(linker) @DEMO\n", "        $(linker) @DEMO\n        $(hlmpack) DEMO.hlm DEMO.hlm\n"}}},
        {"make file name and style in one argument",
         {"/fOUT.MAK/z", "DEMO"},
         {},
         Hlmlinkx,
         {{"DEMO.DEF : MAKEFILE\n", "DEMO.DEF : OUT.MAK\n"},
          {"-pkzip -u DEMO MAKEFILE *.c *.h", "-pkzip -u DEMO OUT.MAK *.c *.h"}},
         "OUT.MAK"},
        {"no screen",
         {"DEMO", "/x"},
         {},
         WLink,
         {{"hlm_SCREEN = Op ScreenName '$(program)'", "hlm_SCREEN = Op ScreenName 'None'"}}},
        {"include directories",
         {"DEMO", "/lC:\\INC"},
         {},
         WLink,
         {{"    set inc386=$(inc_386)\n", "    set inc386=C:\\INC;$(inc_386)\n"}}},
        {"stack in kilobytes", {"DEMO", "/s16"}, {}, WLink, {{"Op Stack = 8k", "Op Stack = 16k"}}},
        {"stack in bytes", {"DEMO", "/z", "/s1024"}, {}, Hlmlinkx, {{"Stack 8192", "Stack 1048576"}}},
        {"stack over 1024 stays bytes", {"DEMO", "/z", "/s2000"}, {}, Hlmlinkx, {{"Stack 8192", "Stack 2000"}}},
        {"stack without digits", {"DEMO", "/sabc"}, {}, WLink, {{"Op Stack = 8k", "Op Stack = 0k"}}},
        {"check function without blank",
         {"DEMO", "/ocMyCheck"},
         {},
         WLink,
         {{"hlm_HLMVER = Op Version = $(pvmaj).$(pvmin).$(pvrev)\n",
           "hlm_HLMVER = Op Version = $(pvmaj).$(pvmin).$(pvrev)\nhlm_CHECK = Op Check=MyCheck\n"},
          {appendHlmver, appendHlmver + "  %append $^&.LNK $(hlm_CHECK)\n"}}},
        {"message file has an empty WLink form",
         {"DEMO", "/omMSG.MSG"},
         {},
         WLink,
         {{"hlm_HLMVER = Op Version = $(pvmaj).$(pvmin).$(pvrev)\n",
           "hlm_HLMVER = Op Version = $(pvmaj).$(pvmin).$(pvrev)\nhlm_MESSAGE = \n"},
          {appendHlmver, appendHlmver + "  %append $^&.LNK $(hlm_MESSAGE)\n"}}},
        {"sources replace the program's object",
         {"DEMO", "/csmain.c", "/cssub\\util"},
         {},
         WLink,
         {{"objlst = DEMO.OBJ\nobjlst = $+$(objlst)$- $(startup)\n",
           "objlst = main.c\nobjlst = $+$(objlst)$- sub\\util.OBJ\nobjlst = $+$(objlst)$- $(startup)\n"}}},
        {"export and module lists",
         {"DEMO", "/ceEXP", "/cmDEPEND", "/iat"},
         {},
         WLink,
         {{"import = $(corelibimp)\n\nmodule = CoreLib\n\n",
           "import = $(corelibimp)\nimport = $+$(import)$- $(serioimp)\nimport = $+$(import)$- $(tranzimp)\n\n"
           "export = EXP.IMP\n\n"
           "module = CoreLib\nmodule = $+$(module)$- DEPEND.HLM\nmodule = $+$(module)$- SERIO\n"
           "module = $+$(module)$- TRANZ\n\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir(ScratchDir::Aside);
        RunResult run = gmf(dir, c.args, c.env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, progress(c.base == WLink ? "WLink" : "HLMLINKx", c.program));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(directoryEntries(dir), std::vector<std::string>{c.makefile});
        std::string wanted = c.base == WLink ? expected::demoWLink : expected::demoHlmlinkx;
        // Puts the case's program name in place of every DEMO. The search starts from the
        // beginning each time, so the loop ends only if the new name does not itself contain DEMO;
        // the test on `c.program` keeps the default name out for that reason.
        for (std::size_t at; c.program != "DEMO" && (at = wanted.find("DEMO")) != std::string::npos;)
            wanted.replace(at, 4, c.program);
        // The edits come after the program name has been replaced, so a case with another name
        // must use that name in its edit texts.
        expectMakefile(dir.read(c.makefile), replaced(wanted, c.edits));
    }
}

// Gives the module options together and expects their rows in a fixed order, whatever the order of
// the arguments. The /n switches stand first here, for instance, yet the MULTI row comes after
// HELP.
TEST(Gmf386Program, EveryModuleOptionInTableOrder) {
    const std::vector<std::string> args = {"DEMO", "/nmprs", "/ocC", "/omM", "/ohH",
                                           "/ouU", "/osS",   "/oxX", "/obB", "/odD"};
    const std::string keysHlmlinkx =
        "hlm_TYPE = Type 0 Description \"$(program)\"\nhlm_NAME = Output $^&\n"
        "hlm_SCREEN = ScreenName \"$(program)\"\nhlm_THREAD = ThreadName \"$^&__P \"\nhlm_STACK = Stack 8192\n"
        "hlm_HLMVER = Version $(pvmaj),$(pvmin),$(pvrev)\nhlm_CHECK = Check C\nhlm_MESSAGE = Messages M\n"
        "hlm_HELP = Help H\nhlm_MULTI = Multiple\nhlm_REENTRANT = ReEntrant\nhlm_CUSTOM = Custom U\n"
        "hlm_START = Start S\nhlm_EXIT = Exit X\nhlm_SYNCHRONIZE = Synchronize\nhlm_PSEUDO = PseudoPreemption\n"
        "hlm_SHARELIB = ShareLib B\nhlm_XDCDATA = XDCData D\nhlm_COPYRIGHT = Copyright \"$(copyright)\"\n";
    // Four keys have no WLink wording: MESSAGE, HELP, SHARELIB and XDCDATA. They are still
    // defined, with an empty value, and their append rows are still expected below.
    const std::string keysWLink =
        "hlm_TYPE = Form Orvane HLM '$(program)'\nhlm_NAME = Name $^&\nhlm_SCREEN = Op ScreenName '$(program)'\n"
        "hlm_THREAD = Op ThreadName '$^&__P '\nhlm_STACK = Op Stack = 8k\n"
        "hlm_HLMVER = Op Version = $(pvmaj).$(pvmin).$(pvrev)\nhlm_CHECK = Op Check=C\nhlm_MESSAGE = \n"
        "hlm_HELP = \nhlm_MULTI = Op MultiLoad\nhlm_REENTRANT = Op ReEntrant\nhlm_CUSTOM = Op Custom=U\n"
        "hlm_START = Op Start=S\nhlm_EXIT = Op Exit=X\nhlm_SYNCHRONIZE = Op Synchronize\n"
        "hlm_PSEUDO = Op PseudoPreemption\nhlm_SHARELIB = \nhlm_XDCDATA = \n"
        "hlm_COPYRIGHT = Op Copyright '$(copyright)'\n";
    for (bool hlmlinkx : {false, true}) {
        SCOPED_TRACE(hlmlinkx ? "HLMLINKx" : "WLink");
        ScratchDir dir(ScratchDir::Aside);
        // A fresh copy for each style, so that the added /z does not reach the shared argument
        // list.
        std::vector<std::string> runArgs = args;
        if (hlmlinkx) runArgs.push_back("/z");
        RunResult run = gmf(dir, runArgs);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string ext = hlmlinkx ? "DEF" : "LNK";
        std::string appends;
        for (const char* key :
             {"TYPE", "NAME", "SCREEN", "THREAD", "STACK", "HLMVER", "CHECK", "MESSAGE", "HELP", "MULTI", "REENTRANT",
              "CUSTOM", "START", "EXIT", "SYNCHRONIZE", "PSEUDO", "SHARELIB", "XDCDATA"})
            appends += "  %append $^&." + ext + " $(hlm_" + key + ")\n";
        std::string base = hlmlinkx ? expected::demoHlmlinkx : expected::demoWLink;
        // Marks the block of key definitions in the base, from its first key up to the link
        // options. The link options begin differently in the two styles, hence the two search
        // texts.
        std::size_t from = base.find("hlm_TYPE"),
                    to = base.find(hlmlinkx ? "!ifeq version d\n!   define linkop" : "linkop = ");
        std::string wanted = base.substr(0, from) + (hlmlinkx ? keysHlmlinkx : keysWLink) + base.substr(to);
        // Searched in `wanted` and not in `base`, because the longer key block put in just before
        // has moved everything after it.
        std::size_t appendsFrom = wanted.find("  %append $^&." + ext + " $(hlm_TYPE)");
        std::size_t appendsTo = wanted.find("!ifdef copyright");
        wanted = wanted.substr(0, appendsFrom) + appends + wanted.substr(appendsTo);
        expectMakefile(dir.read("MAKEFILE"), wanted);
    }
}

// The patterns are expanded by the program itself, since each argument reaches it with its * or ?
// intact. Matches are expected in name order.
TEST(Gmf386Program, WildcardPatternsListDirectoryEntries) {
    struct Case {
        std::vector<std::string> args;
        // What a match turns into depends on the list: a source A.C becomes A.OBJ, a module
        // DEPA.HLM becomes DEPA, and an import or export file keeps its .IMP. A directory in the
        // pattern is kept before each name. Patterns without a match, as in the last case, leave
        // the lists as they are without the switch, so DEMO.OBJ is used again.
        std::string lists;  // section F of the make file
    } cases[] = {
        {{"DEMO", "/cs*.C"},
         "objlst = A.OBJ\nobjlst = $+$(objlst)$- B.OBJ\nobjlst = $+$(objlst)$- D.OBJ\n"
         "objlst = $+$(objlst)$- LONG.OBJ\nobjlst = $+$(objlst)$- $(startup)\n\n"
         "import = $(corelibimp)\n\nmodule = CoreLib\n\n"},
        {{"DEMO", "/cs?.C"},
         "objlst = A.OBJ\nobjlst = $+$(objlst)$- B.OBJ\nobjlst = $+$(objlst)$- D.OBJ\n"
         "objlst = $+$(objlst)$- $(startup)\n\nimport = $(corelibimp)\n\nmodule = CoreLib\n\n"},
        {{"DEMO", "/csSRC\\*.C"},
         "objlst = SRC\\X.OBJ\nobjlst = $+$(objlst)$- SRC\\Y.OBJ\nobjlst = $+$(objlst)$- $(startup)\n\n"
         "import = $(corelibimp)\n\nmodule = CoreLib\n\n"},
        {{"DEMO", "/cm*.HLM i*.IMP eSRC\\*.IMP"},
         "objlst = DEMO.OBJ\nobjlst = $+$(objlst)$- $(startup)\n\n"
         "import = $(corelibimp)\nimport = $+$(import)$- ONE.IMP\n\n"
         "export = SRC\\EXPS.IMP\n\n"
         "module = CoreLib\nmodule = $+$(module)$- DEPA\nmodule = $+$(module)$- DEPB\n\n"},
        {{"DEMO", "/cs*.XYZ", "/cm*.NONE"},
         "objlst = DEMO.OBJ\nobjlst = $+$(objlst)$- $(startup)\n\nimport = $(corelibimp)\n\nmodule = CoreLib\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ScratchDir dir(ScratchDir::Aside);
        // LONG.C separates the two wildcards, as "?.C" must not match it. C.H must stay out of the
        // source lists, and the files in SRC must appear only for patterns that name that
        // directory.
        for (const char* file :
             {"A.C", "B.C", "LONG.C", "C.H", "DEPA.HLM", "DEPB.HLM", "ONE.IMP", "SRC/X.C", "SRC/Y.C", "SRC/EXPS.IMP"})
            dir.write(file, "x");
        std::filesystem::create_directory(dir.path() / "D.C");  // directories match too
        RunResult run = gmf(dir, c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string text, date;
        ASSERT_TRUE(dosTextWithoutDate(dir.read("MAKEFILE"), text, date));
        // Cuts out just the lists, so that the cases need not repeat the rest of the make file. If
        // "build_msg" were not found, the cut would run to the end of the text and the comparison
        // would fail.
        std::size_t from = text.find("objlst = "), to = text.find("build_msg = ");
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(text.substr(from, to - from), c.lists);
    }
}

// Two kinds of failure are told apart by the console text. When the file can't be opened, the
// error stands alone; when writing fails, it follows the progress text already printed. Both go to
// the output stream with status 1.
TEST(Gmf386Program, MakefileThatCannotBeCreatedOrWritten) {
    {
        SCOPED_TRACE("no such directory, other name");
        ScratchDir dir(ScratchDir::Aside);
        RunResult run = gmf(dir, {"DEMO", "/fNODIR\\X.MAK"});
        EXPECT_EQ(run.status, 1);
        // The message says MAKEFILE even though /f asked for another name.
        EXPECT_EQ(run.out, "gmf386: error opening MAKEFILE!\n");
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(directoryEntries(dir).empty());
    }
    {
        SCOPED_TRACE("read-only make file");
        ScratchDir dir(ScratchDir::Aside);
        dir.write("MAKEFILE", "old");
        // With only the owner's read permission left, the system refuses an ordinary user who
        // opens the file for writing, while the check of its contents below can still read it.
        std::filesystem::permissions(dir.path() / "MAKEFILE", std::filesystem::perms::owner_read);
        RunResult run = gmf(dir, {"DEMO"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "gmf386: error opening MAKEFILE!\n");
        EXPECT_EQ(dir.read("MAKEFILE"), "old");
    }
    {
        SCOPED_TRACE("file size limit reached while writing");
        ScratchDir dir(ScratchDir::Aside);
        // The limit lets the make file be opened but is too small for its full text, so the
        // failure comes in the middle of the output.
        RunResult run = gmf(dir, {"DEMO"}, {}, 1000);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\n\tCreating WLink-style MAKEFILE for DEMO ... gmf386: error writing MAKEFILE!\n");
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(directoryEntries(dir).empty());  // no half-written make file is left
    }
    {
        SCOPED_TRACE("a failed write keeps the earlier make file");
        ScratchDir dir(ScratchDir::Aside);
        dir.write("MakeFile", "old");  // the earlier make file under another spelling (not GNU make's)
        RunResult run = gmf(dir, {"DEMO"}, {}, 1000);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\n\tCreating WLink-style MAKEFILE for DEMO ... gmf386: error writing MAKEFILE!\n");
        // The old spelling is still there and no MAKEFILE stands beside it, so the earlier file
        // may be removed only once the new one has been written completely. In
        // WorkedExampleBothStyles the same spelling is replaced, because that write succeeds.
        EXPECT_EQ(directoryEntries(dir), std::vector<std::string>{"MakeFile"});  // and no temporary
        EXPECT_EQ(dir.read("MakeFile"), "old");
    }
}

// Of --help and --version the first one given decides, and either one overrides the other
// arguments, even when it comes from the GMF386 variable. Unlike the usage shown for "/?", this
// ends with status 0 and without the pause text.
TEST(Gmf386Program, HelpAndVersionWriteNoMakefile) {
    const std::string help = expected::usage('/') + "\t--help, --version - this text, the program's version\n";
    struct Case {
        std::vector<std::string> args;
        Env env;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--help"}, {}, 0, help, ""},
        {{"-h"}, {}, 0, help, ""},
        {{"DEMO", "/z", "--version"}, {}, 0, "GMF386 v2.01\n", ""},
        {{"--version", "--help"}, {}, 0, "GMF386 v2.01\n", ""},
        {{"--help"}, {{"GMF386", "/z"}}, 0, help, ""},
        {{}, {{"GMF386", "--version"}}, 0, "GMF386 v2.01\n", ""},
        // Arguments that begin with the switch character stay switches.
        {{"-h"}, {{"SWITCHAR", "-"}}, 1, expected::usage('-'), "GMF386: illegal option h\n" + expected::pauseText},
        {{"--help"}, {{"SWITCHAR", "-"}}, 1, expected::usage('-'), "GMF386: illegal option h\n" + expected::pauseText},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        ScratchDir dir(ScratchDir::Aside);
        // Serves as a witness: a normal run would put a MAKEFILE beside this file, so the
        // directory listing below shows whether anything was written.
        dir.write("Makefile", "all:\n\techo mine\n");
        RunResult run = gmf(dir, c.args, c.env);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(directoryEntries(dir), std::vector<std::string>{"Makefile"});
        EXPECT_EQ(dir.read("Makefile"), "all:\n\techo mine\n");
    }
}

// Looking up an existing make file without regard to case would also find the Makefile or makefile
// that GNU make reads. Those two spellings are kept unless /f asks for exactly that spelling;
// others, such as MakeFile, are replaced.
TEST(Gmf386Program, GnuMakeFileIsKeptBesideMakefile) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;  // spellings present before the run
        std::vector<std::string> args;
        // The path as it is on disk. For "/fsub\makefile" the existing directory SUB is used,
        // found case-blind, while the file name keeps the spelling typed.
        std::string written;             // the spelling of the new make file
        // Follows the normal progress text and gives file names without their directory.
        std::string note;                // the added console line, if any
        // Sorted by character code, so capitals come first: MAKEFILE, then Makefile, then
        // makefile. For the subdirectory case only SUB is listed, and its two files are checked by
        // reading them.
        std::vector<std::string> after;  // the directory after the run, sorted
    } cases[] = {
        {"Makefile kept",
         {"Makefile"},
         {"DEMO"},
         "MAKEFILE",
         "\tKept the existing Makefile; wrote MAKEFILE beside it\n",
         {"MAKEFILE", "Makefile"}},
        {"makefile kept",
         {"makefile"},
         {"DEMO"},
         "MAKEFILE",
         "\tKept the existing makefile; wrote MAKEFILE beside it\n",
         {"MAKEFILE", "makefile"}},
        {"second run replaces MAKEFILE, keeps Makefile",
         {"Makefile", "MAKEFILE"},
         {"DEMO"},
         "MAKEFILE",
         "\tKept the existing Makefile; wrote MAKEFILE beside it\n",
         {"MAKEFILE", "Makefile"}},
        {"asked for by its own spelling", {"Makefile"}, {"DEMO", "/fMakefile"}, "Makefile", "", {"Makefile"}},
        {"other spellings are replaced as on DOS", {"MakeFile"}, {"DEMO"}, "MAKEFILE", "", {"MAKEFILE"}},
        {"in a subdirectory",
         {"SUB/Makefile"},
         {"DEMO", "/fsub\\makefile"},
         "SUB/makefile",
         "\tKept the existing Makefile; wrote makefile beside it\n",
         {"SUB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir(ScratchDir::Aside);
        // The contents carry the file's own name, so the check at the end can tell a kept file
        // from one that was overwritten or mixed up with another spelling.
        for (const std::string& name : c.existing) dir.write(name, "old " + name);
        RunResult run = gmf(dir, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, progress("WLink", "DEMO") + c.note);
        std::vector<std::string> names = directoryEntries(dir);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.after);
        // With a second argument, `substr(2)` drops the "/f" and leaves the name as typed. The
        // make file must mention itself by that text, so it says sub\makefile although the file
        // lies in SUB.
        expectMakefile(dir.read(c.written),
                       c.args.size() > 1 ? replaced(expected::demoWLink,
                                                    {{"DEMO.LNK : MAKEFILE", "DEMO.LNK : " + c.args[1].substr(2)},
                                                     {"DEMO MAKEFILE *.c", "DEMO " + c.args[1].substr(2) + " *.c"}})
                                         : expected::demoWLink);
        for (const std::string& name : c.existing) {
            bool gnuMakeFile = name == "Makefile" || name == "makefile" || name == "SUB/Makefile";
            // A Makefile that was asked for by name is the new make file itself and has been
            // checked above, so its old contents are not expected.
            if (gnuMakeFile && name != c.written) {
                EXPECT_EQ(dir.read(name), "old " + name);
            }
        }
    }
}

TEST(Gmf386Program, ExecutableCarriesItsVersionMarker) {
    // Opened in binary mode so that the bytes of the program are searched unchanged. If the file
    // can't be opened, `bytes` stays empty and the expectation fails.
    std::ifstream in(GMF386_PATH, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The NUL is added as a character because a literal with "\0" at its end would lose it on
    // conversion to a string. With it in the search, the marker must end right after "v2.01", and
    // a longer version such as "v2.011" would not match.
    EXPECT_NE(bytes.str().find(std::string("VeRsIoN=GMF386 v2.01") + '\0'), std::string::npos);
}
