// Pass one through the real program: the two ways of marking 32-bit fields,
// the 386 check, bad SEGDEF attributes, unknown record types, only the first
// module of a file, absolute publics and the progress characters.
#include <gtest/gtest.h>

#include "module_helpers.h"

using namespace module_helpers;

namespace {

// Builds small object modules in memory, links them with the real program in scratch directories,
// and checks exit status, console text and bytes of the module file. formObject writes one program
// in four encodings, and the first test expects the same header values from each. The later tests
// cover rejected segments, a record type met by both passes, data after the first module's end,
// and the progress characters. Every test writes its definition and object files before runLink,
// and reads the module only after asserting status 0.
enum class Form { Comment, Bit0, Types32, CommentAfter99 };

// A module with a code segment of length 0x1234 and _Stop at 0x1230, in the
// given form of 32-bit marking.
omf::ObjectFile formObject(Form form) {
    omf::ObjectFile o;
    o.theadr("t");
    // Has to precede the SEGDEF here: this form relies on the comment already having been seen
    // when the wide fields are read. CommentAfter99 covers the opposite order.
    if (form == Form::Comment) o.comment386();
    o.lnames({"CODE", "_TEXT"});
    switch (form) {
    case Form::Comment:
        o.segdef(omf::segmentAttributes(1, 2, false), 0x1234, 2, 1, true)
            .pubdef(1, {{"_Prelude", 0}, {"_Stop", 0x1230}}, true);
        break;
    case Form::Bit0:
        // The attribute byte's last argument is the only 32-bit marking in this form. There is no
        // comment record, and the records themselves keep narrow fields.
        o.segdef(omf::segmentAttributes(1, 2, true), 0x1234, 2, 1, false)
            .pubdef(1, {{"_Prelude", 0}, {"_Stop", 0x1230}}, false);
        break;
    case Form::Types32:
        o.segdef(omf::segmentAttributes(1, 2, false), 0x1234, 2, 1, true, true)
            .pubdef(1, {{"_Prelude", 0}, {"_Stop", 0x1230}}, true, true);
        break;
    case Form::CommentAfter99:
        // The comment comes after the module is known to be 386: not examined,
        // so the 0x90 record keeps 2-byte offsets.
        o.segdef(omf::segmentAttributes(1, 2, false), 0x1234, 2, 1, true, true)
            .comment386()
            .pubdef(1, {{"_Prelude", 0}, {"_Stop", 0x1230}}, false);
        break;
    }
    // Only the Comment form writes this record wide. One byte of data is enough, because the
    // checks use the declared length 0x1234 and the address of _Stop, not the contents.
    o.ledata(1, 0, {0xC3}, form == Form::Comment).modend();
    return o;
}

}  // namespace

TEST(PassOne, BothFormsOf32BitFieldsAreRead) {
    for (Form form : {Form::Comment, Form::Bit0, Form::Types32, Form::CommentAfter99}) {
        Scratch dir;
        dir.write("T.DEF", definition("t", "t"));
        dir.write("T.OBJ", formObject(form));
        Result r = runLink("t");
        ASSERT_EQ(r.status, 0) << int(form) << r.console;
        std::string module = dir.read("T.HLM");
        // A field read at the wrong width would shift everything after it, so these two values
        // together show that both the SEGDEF and the PUBDEF were decoded properly.
        EXPECT_EQ(u32(module, format::OffCodeImageLength), 0x1234u) << int(form);
        EXPECT_EQ(u32(module, format::OffExitOffset), 0x1230u) << int(form);
    }
}

TEST(PassOne, RejectedModulesEndWithTheirMessageAndNoModuleFile) {
    struct Case {
        const char* what;
        omf::ObjectFile object;
        int status;
        std::string message;
    };
    // Varies only the attribute byte. The module has no data and no publics, so the expected
    // message has to come from the SEGDEF itself.
    auto withSegment = [](uint8_t attributes) {
        omf::ObjectFile o = moduleStart("t");
        o.segdef(attributes, 4, 2, 1, true).modend();
        return o;
    };
    // Carries none of the markings used by formObject: no comment, a false last attribute argument
    // and narrow records throughout.
    omf::ObjectFile sixteenBit;
    sixteenBit.theadr("t")
        .lnames({"CODE", "_TEXT"})
        .segdef(omf::segmentAttributes(1, 2, false), 4, 2, 1, false)
        .ledata(1, 0, {1, 2}, false)
        .modend();
    std::vector<Case> cases = {
        {"16-bit module", sixteenBit, 21, "\r\nERROR: Module T.OBJ is not a 386 object module.\r\n"},
        {"common combine", withSegment(omf::segmentAttributes(1, 6)), 6,
         "\r\nERROR: Bad combine type 6 in SEGDEF _TEXT.\r\n\tT.OBJ(t) 36h\r\n"},
        {"absolute segment", withSegment(omf::segmentAttributes(0, 2)), 20,
         "\r\nERROR: Invalid absolute segment declaration _TEXT.\r\n\tT.OBJ(t) 36h\r\n"},
        {"alignment 7", withSegment(omf::segmentAttributes(7, 2)), 5,
         "\r\nERROR: Bad alignment 7 for segment _TEXT.\r\n\tT.OBJ(t) 36h\r\n"},
    };
    // A new directory for each case keeps one case's output from affecting the check that T.HLM is
    // absent in the next.
    for (const Case& c : cases) {
        Scratch dir;
        dir.write("T.DEF", definition("t", "t"));
        dir.write("T.OBJ", c.object);
        Result r = runLink("t");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.console, banner() + "Linking T.HLM\r\n" + c.message) << c.what;
        EXPECT_FALSE(dir.exists("T.HLM")) << c.what;
    }
}

TEST(PassOne, Type8BIsUnknownInPassOneAndFatalInTheLinkPass) {
    Scratch dir;
    omf::ObjectFile o = moduleStart("t");
    o.segdef(omf::segmentAttributes(1, 2), 2, 2, 1, true).pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true);
    // Size before the odd record is added, which is the file offset where that record begins and
    // the position both messages must report.
    std::size_t at = o.bytes().size();
    // 0x8B is 139 in decimal, the number printed in the messages. Valid data and an end record
    // follow, so the type is the only thing wrong.
    o.record(0x8B, {0x00}).ledata(1, 0, {0xC3, 0xC3}, true).modend();
    dir.write("T.DEF", definition("t", "t"));
    dir.write("T.OBJ", o);
    Result r = runLink("t");
    char place[16];
    // Offsets are printed in upper-case hex with an h suffix, so 54 would appear as 36h.
    std::snprintf(place, sizeof place, "%zXh", at);
    EXPECT_EQ(r.status, 50);
    // The same record is reported twice: as an ERROR before the version line, after which the run
    // goes on, and as a FATAL after it, which ends the run with status 50.
    EXPECT_EQ(r.console, banner() + "Linking T.HLM\r\n" + "\r\nERROR: Unknown object record type 139.\r\n\tT.OBJ(t) " +
                             place + "\r\n    Version: 1.00   (01\\02\\26)\r\n" +
                             "\r\nFATAL: Unknown object record type 139.\r\n\tT.OBJ(t) " + place + "\r\n");
    EXPECT_FALSE(dir.exists("T.HLM"));
}

TEST(PassOne, OnlyTheFirstModuleOfAFileIsReadAndAbsolutePublicsHaveNoSegment) {
    Scratch dir;
    omf::ObjectFile o = moduleStart("first");
    o.segdef(omf::segmentAttributes(1, 2), 2, 2, 1, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true)
        .pubdef(0, {{"absval", 0x12345678}}, true)
        .ledata(1, 0, {0xC3, 0xC3}, true)
        .modend();
    // A second module that would define _Prelude again.
    omf::ObjectFile second = moduleStart("second");
    second.segdef(omf::segmentAttributes(1, 2), 2, 2, 1, true).pubdef(1, {{"_Prelude", 0}}, true).modend();
    // Appended after the first module's end record. If it were read, _Prelude would be defined
    // twice and the run could not give the three records expected below.
    o.raw(second.bytes());
    dir.write("T.DEF", definition("t", "t", "DEBUG\r\n"));
    dir.write("T.OBJ", o);
    Result r = runLink("t");
    ASSERT_EQ(r.status, 0) << r.console;
    std::string module = dir.read("T.HLM");
    // Debug records, newest symbol first: absval (kind 3), _Stop, _Prelude.
    std::string expected = std::string("\x03", 1) + le32(0x12345678) +
                           "\x06"
                           "absval" +
                           "\x01" + le32(1) +
                           "\x05"
                           "_Stop" +
                           "\x01" + le32(0) +
                           "\x08"
                           "_Prelude";
    EXPECT_EQ(u32(module, format::OffDebugRecordCount), 3u);
    // Takes everything from the debug offset to the end of the file, so the records must also be
    // the last thing in the module.
    EXPECT_EQ(module.substr(u32(module, format::OffDebugInfoOffset)), expected);
}

TEST(PassOne, VerboseProgressAlternatesAcrossBothPasses) {
    Scratch dir;
    std::string inputs;
    for (int i = 0; i < 3; ++i) {
        omf::ObjectFile o = moduleStart("m");
        o.segdef(omf::segmentAttributes(1, 2), 1, 2, 1, true);
        // Only the first module defines the publics, since repeating them in all three would
        // define the same names again.
        if (i == 0) o.pubdef(1, {{"_Prelude", 0}, {"_Stop", 0}}, true);
        o.modend();
        dir.write("M" + std::to_string(i) + ".OBJ", o);
        inputs += " M" + std::to_string(i);
    }
    dir.write("T.DEF", definition("t", inputs, "VERBOSE\r\n"));
    Result r = runLink("t");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find("\r\nBuilding Link Tables\r\n\\\r/\r\\\r    Version"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Linking\r\n/\r\\\r/\rWriting EXE\r\n"), std::string::npos) << r.console;
}
