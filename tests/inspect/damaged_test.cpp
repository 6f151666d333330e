// Damaged variants of a linked module, one field or one cut at a time: each
// gives its own problem line and status 1 (the JSON stays a valid document),
// and files that are no module or packed file at all give status 2.
#include <gtest/gtest.h>

#include <functional>

#include "tests/inspect/fixture.h"
#include "tests/inspect/modules.h"

using namespace inspecttest;

namespace {

// One row of a damage table. The tests apply damage to a fresh copy of a good module, dump the
// copy and look for problem in the report. The same type serves the fixed table below and the
// message file table, which is built at run time.
struct Case {
    // Goes to SCOPED_TRACE, so a failed expectation names its row.
    const char* what;
    // Edits the copy in place and may change its length as well as its bytes.
    std::function<void(std::string&)> damage;
    // Matched as a prefix, so a row can stop before a detail it does not pin down, as the import
    // count row does after "in entry ".
    std::string problem;  // the start of one problem line
};

// Overwrites four bytes, low byte first. At least four bytes must remain from at onwards: nearer
// the end, replace takes out fewer than it puts in and the string grows; past the end it throws
// std::out_of_range.
void put32(std::string& s, std::size_t at, uint32_t value) { s.replace(at, 4, le32(value)); }
// Gives a damage that sets one 32-bit header or table field. For example, field(46, 0xFFFFFFFF)
// sets the code image length, and the expected problem shows 315 + 4294967295 = 4294967610, a sum
// that is not wrapped to 32 bits.
std::function<void(std::string&)> field(std::size_t at, uint32_t value) {
    // Captured by value because the function object is kept in a table and runs long after at and
    // value have gone out of scope.
    return [=](std::string& s) { put32(s, at, value); };
}
// Gives a damage that sets a single byte. Values above 127 are passed through a char cast, as in
// char(200), which the report must read back as 200 and not as a negative length.
std::function<void(std::string&)> byte(std::size_t at, char value) {
    // The index is not checked, so at must lie inside the module.
    return [=](std::string& s) { s[at] = value; };
}
// Gives a damage that keeps only the first size bytes. cutTo(330) leaves 3 of the data image's 8
// bytes, which start at 327. A size beyond the module's length would append zero bytes instead of
// cutting.
std::function<void(std::string&)> cutTo(std::size_t size) {
    return [=](std::string& s) { s.resize(size); };
}

// HELLO.HLM (see modules.h): variable header at 130 (description 131-140,
// zero 141, stack 142, reserved 146, " LONG" 150, screen name 155, thread
// name 157), version record 159, extended header 191, code 315, data 327,
// relocation entry 335, import entry 339 (fixup count 350, fixup 354),
// exports 358 (_Prelude's value 367), auto-load name 383.
const Case kCases[] = {
    {"formatVersion", field(24, 5), "formatVersion is 5, not 4"},
    {"module name length", byte(28, 13), "moduleName length 13 is more than 12"},
    {"module name padding", byte(40, 'x'), "moduleName has bytes other than zero after the name"},
    {"code image offset", field(42, 316), "the header area ends at 315 but codeImageOffset is 316"},
    {"code image length", field(46, 0xFFFFFFFF),
     "dataImageOffset 327 is not codeImageOffset + codeImageLength (4294967610)"},
    {"data image offset", field(50, 328), "dataImageOffset 328 is not codeImageOffset + codeImageLength (327)"},
    {"data image length", field(54, 9), "relocationOffset 335 is not dataImageOffset + dataImageLength (336)"},
    {"uninitialised length", field(58, 5), "uninitializedDataLength is 5, not 0"},
    {"custom data offset", field(62, 389), "customDataOffset 389 is not where the auto-load table ends (388)"},
    {"custom data length", field(66, 100),
     "the custom data (offset 388, length 100) runs past the end of the file (388 bytes)"},
    {"auto-load offset", field(70, 382), "autoLoadOffset 382 is not where the export table ends (383)"},
    {"auto-load count", field(74, 0xFFFFFFFF),
     "the auto-load table runs past the end of the file in entry 1 of 4294967295"},
    {"relocation offset", field(78, 339), "relocationOffset 339 is not dataImageOffset + dataImageLength (335)"},
    {"relocation count", field(82, 0xFFFFFFFF),
     "the relocation table (4294967295 entries at offset 335) runs past the end of the file; 13 entries are in it"},
    {"import offset", field(86, 340), "importOffset 340 is not where the relocation table ends (339)"},
    {"import count", field(90, 0xFFFFFFFF), "the import table runs past the end of the file in entry "},
    {"export offset", field(94, 357), "exportOffset 357 is not where the import table ends (358)"},
    {"export count", field(98, 0xFFFFFFFF), "the export table runs past the end of the file in entry "},
    {"debug offset", field(102, 0), "debugInfoOffset 0 is not where the custom data ends (388)"},
    {"debug count", field(106, 0xFFFFFFFF),
     "the debug record table runs past the end of the file in entry 0 of 4294967295"},
    {"start offset", field(110, 12), "startOffset 12 is not inside the code image (length 12)"},
    {"exit offset", field(114, 0xFFFFFFFF), "exitOffset 4294967295 is not inside the code image (length 12)"},
    {"check offset", field(118, 100), "checkOffset 100 is not inside the code image (length 12)"},
    {"module flags", field(126, 0x41), "moduleFlags has unknown bits 0x00000040"},
    {"description length", byte(130, char(200)), "descriptionLength 200 is more than 127"},
    {"description terminator", byte(141, 'x'), "description is not followed by a zero byte (offset 141)"},
    {"reserved after stack", field(146, 7), "the reserved field after stackSize is 7, not 0"},
    {"old thread name", byte(151, 'l'), "oldThreadName is not \" LONG\""},
    {"screen name length", byte(155, char(80)), "screenNameLength 80 is more than 71"},
    {"thread name length", byte(157, char(18)), "threadNameLength 18 is more than 17"},
    {"version stamp", byte(159, 'v'), "the version record at offset 159 does not start with \"VeRsIoN#\""},
    {"minor version", field(171, 100), "minorVersion 100 is more than 99"},
    {"revision", field(175, 27), "revision 27 is more than 26"},
    {"month", field(183, 13), "month 13 is not 1 to 12"},
    {"day", field(187, 0), "day 0 is not 1 to 31"},
    {"extended header stamp", byte(191, 'm'), "the extended header at offset 191 does not start with \"MeSsAgEs\""},
    {"extended header reserved", field(191 + 96 + 8, 1), "the extended header's reserved field at offset 295 is not 0"},
    {"help file block", field(191 + 24, 5), "helpFileOffset 5 is not where the debug record table ends (388)"},
    {"xdc block", field(191 + 36, 10), "xdcDataOffset 0 is not where the debug record table ends (388)"},
    {"relocation field", field(335, 0x40000009),
     "relocation entry 0: the field at offset 9 does not fit in the code image (length 12)"},
    {"import fixup field", field(354, 0x00000005),
     "import ImportedFn fixup 0: the field at offset 5 does not fit in the data image (length 8)"},
    {"import fixup count", field(350, 0), "import ImportedFn has no fixups"},
    {"import name length", byte(339, 0), "import entry 0 has an empty name"},
    {"export offset in image", field(367, 0x80000020),
     "export _Prelude: offset 32 is not inside the code image (length 12)"},
    {"export name with a line end",
     [](std::string& s) {
         // Offset 358 holds the name's length, so 359 is its first character, the underscore of
         // _Prelude. The expected text has \x0A in its place: a raw line end would split the
         // problem line in two.
         s[359] = '\n';
         // The value is damaged as well so that the expected problem line quotes the name: it
         // gives offset 32, outside the 12 bytes of the code image.
         put32(s, 367, 0x80000020);
     },
     "export \\x0APrelude: offset 32 is not inside the code image (length 12)"},
    {"auto-load name", byte(383, 0), "auto-load name 0 is empty"},
    {"cut in the auto-load table", cutTo(386), "the auto-load table runs past the end of the file in entry 0 of 1"},
    {"cut in the export table", cutTo(375), "the export table runs past the end of the file in entry 1 of 2"},
    {"cut in the data image", cutTo(330),
     "the data image (offset 327, length 8) runs past the end of the file (330 bytes)"},
    {"cut in the extended header", cutTo(300),
     "the header area runs past the end of the file at offset 191 (extended header)"},
    {"cut in the description", cutTo(135), "the header area runs past the end of the file at offset 131 (description)"},
    {"bytes after the last area", [](std::string& s) { s += "abc"; },
     "the file has 3 bytes after the debug record table, which ends at 388"},
};

// Runs the whole table against one module and checks the text report and the JSON for each row.
TEST(DamagedModule, EachDamageGivesItsProblemAndStatus1) {
    ScratchDir dir;
    const std::string module = helloModule();
    // The undamaged module has to pass first; otherwise a status of 1 below would prove nothing
    // about the damage.
    ASSERT_EQ(dumpBytes(module).status, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new copy for each row keeps the damages from adding up.
        std::string damaged = module;
        c.damage(damaged);
        DumpRun run = dumpBytes(damaged);
        EXPECT_EQ(run.status, 1);
        // The leading line end ties the match to the start of a line. One damage can upset several
        // checks, so the expected line may stand anywhere among the problems.
        EXPECT_NE(run.text.find("\nproblem: " + c.problem), std::string::npos) << run.text;
        // The JSON is a whole document that lists the same problems.
        Json json = parseJson(run.json);
        bool listed = false;
        // rfind with position 0 can match only at the start, so this is a prefix test. The JSON
        // texts are compared without the "problem: " that the text report puts in front.
        for (const Json& p : json["problems"].items) listed = listed || p.text.rfind(c.problem, 0) == 0;
        EXPECT_TRUE(listed);
    }
}

// Every cut of the module and every byte of its header area set to 0xFF is
// reported without a crash, and the report still ends with its result line.
TEST(DamagedModule, EveryCutAndEveryHeaderByteEndsInAReport) {
    ScratchDir dir;
    const std::string module = helloModule();
    // Stops one byte short of the full size, because the whole module is undamaged and would give
    // status 0.
    for (std::size_t size = 0; size < module.size(); ++size) {
        DumpRun run = dumpBytes(module.substr(0, size));
        // Below 130 bytes, where the variable header starts, the file is not taken as a module, so
        // there is no report to look at.
        if (size < 130) {
            EXPECT_EQ(run.status, 2) << size;
            continue;
        }
        EXPECT_EQ(run.status, 1) << size;
        EXPECT_NE(run.text.find("\nresult: "), std::string::npos) << size;
        // The result is dropped; the call is made only to put the document through the parser.
        parseJson(run.json);
    }
    // Starts after the 24 signature bytes, since damage there would make the file no module at
    // all, and ends where the code image begins.
    for (std::size_t at = 24; at < 315; ++at) {
        std::string damaged = module;
        damaged[at] = char(0xFF);
        DumpRun run = dumpBytes(damaged);
        // Only status 2 is ruled out: whether 0xFF breaks a rule depends on the byte it lands in,
        // so both 0 and 1 are accepted.
        EXPECT_NE(run.status, 2) << at;
        EXPECT_NE(run.text.find("\nresult: "), std::string::npos) << at;
        parseJson(run.json);
    }
}

// The message file copy is checked against the extended header: its
// signature, and the two values the header repeats from offsets 106 and 110.
TEST(DamagedModule, MessageFileCopyThatDisagreesWithTheHeader) {
    ScratchDir dir;
    const std::string module = fullModule();
    // The second dump runs only if the assertion fails, to show the report.
    ASSERT_EQ(dumpBytes(module).status, 0) << dumpBytes(module).text;
    std::size_t copy = module.find("Halvern Message File: ");
    // Must stop the test here, as the offsets below are added to copy and would be meaningless
    // with npos.
    ASSERT_NE(copy, std::string::npos);
    // Built inside the test because the offsets depend on where the copy was found. Offset 8 is
    // the M of "Message", so the signature row changes nothing but the case of one letter.
    const Case cases[] = {
        {"signature", byte(copy + 8, 'm'), "the message file copy does not start with \"Halvern Message File: \""},
        {"first value", field(copy + 106, 1),
         "messageValue1 and messageValue2 are not the values at offsets 106 and 110 of the message file copy"},
        {"second value", field(copy + 110, 1), "messageValue1 and messageValue2 are not the values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = module;
        c.damage(damaged);
        DumpRun run = dumpBytes(damaged);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.text.find("\nproblem: " + c.problem), std::string::npos) << run.text;
    }
}

TEST(DamagedModule, FilesThatAreNoModuleGiveStatus2) {
    // Holds whole file contents instead of a damage, since these inputs do not start from a good
    // module.
    struct Bad {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // The std::string is needed: adding a char to a bare literal would move the pointer instead of
    // appending. The text's 23 characters and the end byte make 24, so the short module has 24 +
    // 100 = 124 bytes and the short packed module 24 + 4 + 300 = 328.
    std::string signature = std::string("Halvern Loadable Module") + '\x1A';
    const Bad cases[] = {
        {"empty file", "", "not a module file or a packed file"},
        {"text file", "hello, world\n", "not a module file or a packed file"},
        {"signature without its end byte", "Halvern Loadable Module!" + std::string(200, '\0'),
         "not a module file or a packed file"},
        {"short module", signature + std::string(100, '\0'), "the file is too short for a module header (124 bytes)"},
        {"short packed file", "Packed File A.TXT", "the file is too short for a packed file header (17 bytes)"},
        {"short packed module", signature + le32(0x84) + std::string(300, '\0'),
         "the file is too short for a packed module header (328 bytes)"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.what);
        DumpRun run = dumpBytes(b.bytes);
        EXPECT_EQ(run.status, 2);
        // Compared in full, unlike the problem prefixes above, so the byte count in the message is
        // checked too.
        EXPECT_EQ(run.error, b.error);
    }
}

}  // namespace
