// OMF input: the 32-bit record types and the 16-bit fields of the even
// types become the linker's 386 form, with exact record checks, and every
// record kind the linker cannot take is refused with its type and offset.
#include <gtest/gtest.h>

#include "format/omf.h"
#include "support.h"

using namespace convert_test;
using format::omf::Fields;

namespace {

// An OMF module built record by record (the input side).
struct Omf {
    // Grows in call order. The refusal cases also append raw bytes here, to place records that
    // rec() could not frame, such as one with a false length.
    Bytes bytes;
    // The contents are the payload alone: appendRecord frames them with 4 more bytes (type,
    // two-byte length, check byte), and the offsets expected in the refusal test count on that.
    // Returning the object lets a test chain records in file order.
    Omf& rec(uint8_t type, const Bytes& contents) {
        format::omf::appendRecord(bytes, type, contents);
        return *this;
    }
    // The module header and the name list that later records refer to by 1-based index: 1 is the
    // empty name, 2 _TEXT, 3 CODE, 4 _DATA, 5 DATA, 6 DGROUP. A segment definition with
    // index(2).index(3) is therefore _TEXT of class CODE. Inserting or reordering a name here
    // shifts the indexes used in the tests that call start().
    Omf& start() {
        return rec(0x80, Fields().name("a.asm").bytes)
            .rec(0x96, Fields().name("").name("_TEXT").name("CODE").name("_DATA").name("DATA").name("DGROUP").bytes);
    }
};

// Gives the text of the refusal, or a marker that matches none of the expected messages, so an
// input that converts by mistake shows up as a failed search. An exception of another type is not
// caught and fails the test.
std::string refusal(const Bytes& input) {
    try {
        convert::convertObject(input, "in.obj");
    } catch (const dos::ProgramExit& e) {
        return e.text;
    }
    return "(converted)";
}

}  // namespace

// One module mixes odd (32-bit) and even (16-bit) record types, and the result is compared record
// by record. 17 records go in and 17 come out: the line number record disappears and an "80386"
// comment is inserted right after the module header. The other records must keep their order,
// because indexes and fix-ups depend on what came before them.
TEST(OmfConvert, WideAndNarrowRecordsBecomeTheEvenTypesWith32BitFields) {
    Omf in;
    // In a fix-up's first byte, bit 7 marks a fix-up, bit 6 segment-relative, bits 5 to 2 hold the
    // location type and the low two bits the top of the data offset. 0xE4 is 1 1 1001 00, so type
    // 9 at an offset below 256. The three fix-ups of the 0x9D record each patch 4 bytes, at
    // offsets 1, 6 and 0, and the 12 data bytes before it leave room for them.
    in.start()
        .rec(0x99, Fields().u8(0x69).u32(0x12).index(2).index(3).index(1).bytes)  // 32-bit SEGDEF
        .rec(0x98, Fields().u8(0xA9).u16(0x8).index(4).index(5).index(1).bytes)   // 16-bit SEGDEF
        .rec(0x98, Fields().u8(0x6B).u16(0).index(4).index(5).index(1).bytes)     // "big": 64 KB
        .rec(0x9A, Fields().index(6).u8(0xFF).index(2).bytes)
        .rec(0x91, Fields().index(0).index(1).name("start").u32(0x10).index(0).bytes)
        .rec(0x90, Fields().index(1).index(2).name("msg").u16(0x4).index(0).bytes)
        .rec(0x90, Fields().index(0).index(0).u16(0).name("ABS").u16(0x77).index(0).bytes)
        .rec(0x8C, Fields().name("ext").index(0).bytes)
        .rec(0x88, Fields().u8(0x40).u8(0xA2).u8(1).bytes)
        .rec(0x94, Fields().index(0).index(1).u16(1).u16(0).bytes)  // line numbers: dropped
        .rec(0xA1, Fields().index(1).u32(0x2).raw(Bytes(12, 0x90).data(), 12).bytes)
        .rec(0x9D, Fields()
                       .u8(0xE4)
                       .u8(0x01)
                       .u8(0x14)
                       .index(1)
                       .index(2)  // loc 9, seg-rel, group frame, segment target
                       .u8(0xA4)
                       .u8(0x06)
                       .u8(0x56)
                       .index(1)  // loc 9, self-rel, target frame, external, no disp
                       .u8(0xB4)
                       .u8(0x00)
                       .u8(0x50)
                       .index(1)
                       .u32(0x12345678)  // loc 13 with a displacement
                       .u8(0x44)
                       .index(1)  // frame thread 0: method 1, group 1
                       .u8(0x54)  // frame thread 0, method 5: no index
                       .bytes)
        .rec(0xA0, Fields().index(2).u16(0x4).u8(0).u8(0).bytes)
        .rec(0x9C, Fields().u8(0xD4).u8(0x00).u8(0x50).index(1).u16(0xFFFE).bytes)  // loc 5 (16-bit offset)
        .rec(0x8B, Fields().u8(0).bytes);
    std::vector<Record> r = records(converted(in.bytes, "in.obj"));
    // Location types are renumbered as well as fields widened. Types 9 and 13 both become 5 (0xE4
    // to 0xD4, 0xA4 and 0xB4 to 0x94), while a 5 from a 16-bit record becomes 1 (0xD4 to 0xC4),
    // since in the output 5 stands for a 32-bit offset. The displacement 0xFFFE is sign-extended
    // to 0xFFFFFFFE, so it stays -2. The "big" segment turns its length of 0 into 0x10000 and
    // loses the big bit (0x6B to 0x69). The frame number of the public ABS stays 16 bits wide; its
    // offset grows.
    std::vector<Record> expected = {
        {0x80, Fields().name("a.asm").bytes},
        {0x88, bytes({0, 0, '8', '0', '3', '8', '6'})},
        {0x96, Fields().name("").name("_TEXT").name("CODE").name("_DATA").name("DATA").name("DGROUP").bytes},
        {0x98, Fields().u8(0x69).u32(0x12).index(2).index(3).index(1).bytes},
        {0x98, Fields().u8(0xA9).u32(0x8).index(4).index(5).index(1).bytes},
        {0x98, Fields().u8(0x69).u32(0x10000).index(4).index(5).index(1).bytes},
        {0x9A, Fields().index(6).u8(0xFF).index(2).bytes},
        {0x90, Fields().index(0).index(1).name("start").u32(0x10).index(0).bytes},
        {0x90, Fields().index(1).index(2).name("msg").u32(0x4).index(0).bytes},
        {0x90, Fields().index(0).index(0).u16(0).name("ABS").u32(0x77).index(0).bytes},
        {0x8C, Fields().name("ext").index(0).bytes},
        {0x88, Fields().u8(0x40).u8(0xA2).u8(1).bytes},
        {0xA0, Fields().index(1).u32(0x2).raw(Bytes(12, 0x90).data(), 12).bytes},
        {0x9C, Fields()
                   .u8(0xD4)
                   .u8(0x01)
                   .u8(0x14)
                   .index(1)
                   .index(2)
                   .u8(0x94)
                   .u8(0x06)
                   .u8(0x56)
                   .index(1)
                   .u8(0x94)
                   .u8(0x00)
                   .u8(0x50)
                   .index(1)
                   .u32(0x12345678)
                   .u8(0x44)
                   .index(1)
                   .u8(0x54)
                   .bytes},
        {0xA0, Fields().index(2).u32(0x4).u8(0).u8(0).bytes},
        {0x9C, Fields().u8(0xC4).u8(0x00).u8(0x50).index(1).u32(0xFFFFFFFE).bytes},
        {0x8A, bytes({0})},
    };
    // Must stop the test on a mismatch, because the loop below indexes expected by the size of r.
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].type, expected[i].type) << "record " << i;
        EXPECT_EQ(r[i].contents, expected[i].contents) << "record " << i;
    }
}

// Repeat counts shrink from 4 to 2 bytes, which moves the data inside the block, so a fix-up that
// points into the block has to be moved by the same amount.
TEST(OmfConvert, IteratedDataGets16BitRepeatCountsAndItsFixupsFollowTheBytes) {
    // 0xA3: repeat 2 of (repeat 3 of "ab"), then once a 4-byte field with a
    // fix-up; the field's bytes move from block offset 22 to 16.
    Fields blocks;
    // A block is a repeat count, a count of nested blocks and then either those blocks or, when
    // the count is 0, a length byte and data. This one takes 4+2 bytes for the outer level and
    // 4+2+1+2 for the inner, 15 in all.
    blocks.u32(2).u16(1).u32(3).u16(0).u8(2).u8('a').u8('b');  // offsets 0..14
    // Starts at offset 15; its count, nested count and length byte take 4+2+1 bytes, so the data
    // begins at 22.
    blocks.u32(1).u16(0).u8(4).u32(0);                         // data bytes at 22..25
    Omf in;
    in.start()
        .rec(0x99, Fields().u8(0xA9).u32(0x20).index(4).index(5).index(1).bytes)
        .rec(0xA3, Fields().index(1).u32(0).raw(blocks.bytes.data(), blocks.size()).bytes)
        .rec(0x9D, Fields().u8(0xE4).u8(22).u8(0x54).index(1).bytes)
        .rec(0x8B, Fields().u8(0).bytes);
    std::vector<Record> r = records(converted(in.bytes, "in.obj"));
    // Header, inserted 386 comment, names, segment, iterated data, fix-up, end: the data is r[4]
    // and its fix-up r[5].
    ASSERT_EQ(r.size(), 7u);
    Fields narrow;
    // Three repeat counts come before the fixed-up field, two here and one in the next block, and
    // each loses 2 bytes: 22 - 3 * 2 = 16.
    narrow.u16(2).u16(1).u16(3).u16(0).u8(2).u8('a').u8('b');
    narrow.u16(1).u16(0).u8(4).u32(0);  // data bytes at 16..19
    EXPECT_EQ(r[4].type, 0xA2);
    // The data offset after the segment index stays 32 bits wide in the output; the narrowing
    // applies to the repeat counts inside the blocks.
    EXPECT_EQ(r[4].contents, concat({bytes({1}), le32(0), narrow.bytes}));
    EXPECT_EQ(r[5].contents, Fields().u8(0xD4).u8(16).u8(0x54).index(1).bytes);
}

// 0xC1 says that the end record carries a start address, and 0x50 has the bit clear that would
// mean "no displacement", so a 16-bit offset follows the segment index. That offset grows to 32
// bits while the flag bytes before it stay as they are.
TEST(OmfConvert, AStartAddressInModendIsWidened) {
    Omf in;
    in.start()
        .rec(0x98, Fields().u8(0x69).u16(1).index(2).index(3).index(1).bytes)
        .rec(0x8A, Fields().u8(0xC1).u8(0x50).index(1).u16(0x10).bytes);
    std::vector<Record> r = records(converted(in.bytes, "in.obj"));
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[4].contents, Fields().u8(0xC1).u8(0x50).index(1).u32(0x10).bytes);
}

// The input comment has the same bytes as the one the converter inserts, so three records must
// stay three. The module also shows that a name list and segments are not required for a
// conversion.
TEST(OmfConvert, AnExisting386CommentIsNotRepeated) {
    Omf in;
    in.rec(0x80, Fields().name("a").bytes).rec(0x88, bytes({0, 0, '8', '0', '3', '8', '6'})).rec(0x8A, bytes({0}));
    std::vector<Record> r = records(converted(in.bytes, "in.obj"));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].type, 0x88);
    EXPECT_EQ(r[2].type, 0x8A);
}

// Each case puts a bad record or broken bytes where the converter has to stop, and looks for a
// part of the message. Most of these modules have no end record, so a bad record that slipped
// through would still be refused, but with the text about MODEND, and the search would fail.
TEST(OmfConvert, RefusalsNameTheRecordAndItsOffset) {
    // Every case: the records after start() and a SEGDEF at offset 0x2D, then the bad record at 0x38.
    auto module = [](const Bytes& bad) {
        Omf in;
        // Defines the module's one segment, which is why a segment index of 7 is out of range in
        // the cases below.
        in.start().rec(0x99, Fields().u8(0x69).u32(16).index(2).index(3).index(1).bytes);
        in.bytes.insert(in.bytes.end(), bad.begin(), bad.end());
        return in.bytes;
    };
    auto one = [](uint8_t type, const Bytes& contents) {
        Bytes b;
        format::omf::appendRecord(b, type, contents);
        return b;
    };
    // Four zero bytes at offset 0 of segment 1, for fix-ups to patch. The record takes 4 + 9 = 13
    // bytes, so a record after it starts at 0x38 + 0x0D = 0x45. The "fixup past data" case patches
    // 4 bytes at offset 2, which would need bytes 2 to 5 of these 4.
    Bytes data = one(0xA1, Fields().index(1).u32(0).u32(0).bytes);
    auto afterData = [&](uint8_t type, const Bytes& contents) { return concat({data, one(type, contents)}); };
    // Header 10 bytes, names 34, segment 12: 56, or 0x38. The offsets in the messages below rest
    // on this sum, so a change to start() stops the test here, before the cases fail one by one.
    ASSERT_EQ(module({}).size(), 0x38u);
    // The fix-up cases differ in the location type, bits 5 to 2 of the first byte (0xCC gives 3,
    // 0xEC 11, 0xC8 2, 0xD8 6), or in the frame method, bits 6 to 4 of the third (0x34 gives 3,
    // 0x64 gives 6). The label in what appears in failure output; message is a substring, not the
    // whole text.
    struct Case {
        const char* what;
        Bytes input;
        const char* message;
    } cases[] = {
        {"comdef", module(one(0xB0, Fields().name("c").index(0).u8(0x62).u8(4).bytes)),
         "record 0xB0 at offset 0x38: common variables (COMDEF)"},
        {"lcomdef", module(one(0xB8, Fields().name("c").index(0).u8(0x62).u8(4).bytes)), "record 0xB8 at offset 0x38"},
        {"comdat", module(one(0xC3, bytes({0, 0, 0}))), "record 0xC3 at offset 0x38: COMDAT"},
        {"comdat16", module(one(0xC2, bytes({0, 0, 0}))), "record 0xC2 at offset 0x38: COMDAT"},
        {"lextdef", module(one(0xB4, Fields().name("x").index(0).bytes)),
         "record 0xB4 at offset 0x38: local externals"},
        {"lpubdef", module(one(0xB7, bytes({0, 1, 1, 'x', 0, 0, 0, 0, 0}))),
         "record 0xB7 at offset 0x38: local publics"},
        {"unknown", module(one(0x42, bytes({1}))), "record 0x42 at offset 0x38: record type 0x42 is not supported"},
        {"library", module(one(0xF0, bytes({1}))), "record 0xF0 at offset 0x38: library"},
        {"ptr16:16", module(afterData(0x9D, bytes({0xCC, 0, 0x54, 1}))),
         "record 0x9D at offset 0x45: fix-ups of 16:16"},
        {"ptr16:32", module(afterData(0x9D, bytes({0xEC, 0, 0x54, 1}))),
         "record 0x9D at offset 0x45: fix-ups of 16:32"},
        {"base", module(afterData(0x9D, bytes({0xC8, 0, 0x54, 1}))), "location type 2"},
        {"loc 6", module(afterData(0x9D, bytes({0xD8, 0, 0x54, 1}))), "location type 6"},
        {"frame number", module(afterData(0x9D, bytes({0xE4, 0, 0x34, 1}))), "frame numbers"},
        {"frame method 6", module(afterData(0x9D, bytes({0xE4, 0, 0x64, 1}))), "frame method 6"},
        {"fixup first", module(one(0x9D, bytes({0xE4, 0, 0x54, 1}))), "before any data record"},
        {"fixup past data", module(afterData(0x9D, bytes({0xE4, 2, 0x54, 1}))), "reaches past its data record"},
        {"bad segment index", module(one(0xA1, Fields().index(7).u32(0).bytes)),
         "segment index 7 is outside the module's 1 segment"},
        {"bad target index", module(afterData(0x9D, bytes({0xE4, 0, 0x56, 3}))), "external index 3"},
        {"bad name index", module(one(0x98, Fields().u8(0x69).u16(1).index(9).index(3).bytes)), "name index 9"},
        {"absolute segment", module(one(0x98, Fields().u8(0x08).u16(0).u8(0).u16(1).index(2).index(3).bytes)),
         "absolute segments"},
        {"stack segment", module(one(0x98, Fields().u8(0x74).u16(1).index(2).index(3).bytes)),
         "combine type 5 (stack)"},
        {"16-bit segment", module(one(0x98, Fields().u8(0x68).u16(1).index(2).index(3).index(1).bytes)),
         "record 0x98 at offset 0x38: segment _TEXT is a 16-bit segment, and modules are 32-bit only; add use32"},
        {"16-bit 64K segment", module(one(0x98, Fields().u8(0x6A).u16(0).index(2).index(3).index(1).bytes)),
         "add use32"},
        {"stack protector", module(one(0x8C, Fields().name("f").index(0).name("__stack_chk_fail").index(0).bytes)),
         "record 0x8C at offset 0x38: __stack_chk_fail is a compiler helper that nothing in the kit defines"},
        {"import comment", module(one(0x88, bytes({0, 0xA0, 1, 0}))), "import or export definition"},
        {"truncated field", module(one(0x91, bytes({0, 1, 5, 'a'}))), "record 0x91 at offset 0x38: field runs past"},
        {"length past end", concat({module({}), bytes({0xA0, 0x40, 0x00, 1})}), "runs past the end of the file"},
        {"zero length", concat({module({}), bytes({0xA0, 0, 0})}), "length 0"},
        {"no modend", module({}), "without a MODEND"},
        {"second module", concat({module(one(0x8A, bytes({0}))), one(0x80, Fields().name("b").bytes)}),
         "one module per file"},
        {"repeat too big", module(one(0xA3, Fields().index(1).u32(0).u32(0x10000).u16(0).u8(1).u8(0).bytes)),
         "exceeds 65535"},
        {"garbage", bytes({0x4D, 0x5A, 0, 0}), "not an ELF or OMF object file (first byte 0x4D)"},
        {"empty", {}, "empty file"},
    };
    for (const Case& c : cases)
        EXPECT_NE(refusal(c.input).find(c.message), std::string::npos) << c.what << ": " << refusal(c.input);
}

// Segments the module would run wrongly: an empty 16-bit segment carries
// nothing and converts; a segment that looks like code without the class
// CODE converts with a warning naming the fix.
TEST(OmfConvert, CodeSegmentsWithoutClassCodeAreWarnedAbout) {
    // Both the name and the class can make a segment look like code: _TEXT with class DATA warns,
    // and so does _DATA with class code. Lower-case code does not count as CODE, as the second row
    // shows.
    struct Case {
        uint32_t name, className;
        uint8_t attributes;
        const char* warning;  // nullptr: none
    } cases[] = {
        // Names: 1 "", 2 "text", 3 "code", 4 "CODE", 5 "_DATA", 6 "DATA", 7 "_TEXT".
        {2, 1, 0x69,
         "warning: segment text looks like code but its class is empty, so the linker puts it in the "
         "data image; add class=CODE to its segment line"},
        {7, 3, 0x69, "warning: segment _TEXT looks like code but its class is code, so the linker"},
        {7, 6, 0x69, "its class is DATA"},
        {5, 3, 0x69, "segment _DATA looks like code but its class is code"},
        {7, 4, 0x69, nullptr},
        {5, 6, 0x69, nullptr},
        {2, 4, 0x68, nullptr},  // empty and 16-bit
    };
    for (const Case& c : cases) {
        Omf in;
        // Bit 0 of the attributes marks a 32-bit segment. 0x69 gives a length of 4; 0x68 gives 0,
        // because a 16-bit segment with contents would be refused instead of converted.
        uint32_t length = c.attributes & 1 ? 4 : 0;
        in.rec(0x80, Fields().name("a.asm").bytes)
            .rec(
                0x96,
                Fields().name("").name("text").name("code").name("CODE").name("_DATA").name("DATA").name("_TEXT").bytes)
            .rec(0x98, Fields().u8(c.attributes).u16(length).index(c.name).index(c.className).index(1).bytes)
            .rec(0x8A, bytes({0}));
        std::vector<std::string> warnings;
        Bytes out;
        // A refusal is recorded as a failure of this row, and the loop goes on with the next one.
        try {
            out = convert::convertObject(in.bytes, "in.obj", &warnings);
        } catch (const dos::ProgramExit& e) {
            ADD_FAILURE() << c.name << "/" << c.className << ": " << e.text;
            continue;
        }
        // The four input records and the inserted 386 comment; a warning neither adds nor removes
        // a record.
        EXPECT_EQ(records(out).size(), 5u);
        if (c.warning) {
            // Has to be fatal, since the next line reads warnings[0].
            ASSERT_EQ(warnings.size(), 1u) << c.name << "/" << c.className;
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        } else {
            // The message reads warnings[0] safely: gtest evaluates it on failure, and then the
            // list is not empty.
            EXPECT_TRUE(warnings.empty()) << c.name << "/" << c.className << ": " << warnings[0];
        }
    }
}
