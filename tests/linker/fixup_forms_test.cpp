// The link pass through the real program: every fix-up form on a small
// fixture (a code segment, a data segment placed at data offset 0x20, an
// absolute public and an import), the stored field bytes, the relocation
// and import tables, and every fix-up error and warning with its place.
#include <gtest/gtest.h>

#include "module_helpers.h"

using namespace module_helpers;

namespace {

// Externals of the fixture, by index.
enum External : uint16_t { ExtImport = 1, ExtTarget = 2, ExtAbsolute = 3, ExtData = 4 };
constexpr uint32_t kField = 0x40;  // code-image offset of the patched bytes

// Keeps what a test needs once linkFixups has returned: the console result, the module's bytes and
// the place the messages print. module is empty when the link deleted its output, so code() is for
// links that left a module.
struct Linked {
    Result result;
    std::string module;
    std::string place;  // "%lXh" of the FIXUPP record's checksum byte
    std::string code() const { return module.substr(u32(module, format::OffCodeImageOffset) + kField, 8); }
};

// Segments: 1 _TEXT (code, 0x200), 2 PAD (data, 0x20), 3 _DATA (data, 16).
Linked linkFixups(const std::vector<omf::Bytes>& subrecords, const omf::Bytes& field = omf::Bytes(8, 0)) {
    Scratch dir;
    omf::ObjectFile o = moduleStart("fix", {"PAD"});
    // PAD fills the first 0x20 bytes of data, so a fix-up to _DATA that left out the segment's
    // start would store a visibly different value. The pubdef with segment index 0 makes absval
    // absolute.
    o.segdef(omf::segmentAttributes(1, 2), 0x200, 2, 1, true)
        .segdef(omf::segmentAttributes(1, 2), 0x20, 5, 3, true)
        .segdef(omf::segmentAttributes(1, 2), 16, 4, 3, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}, {"target", 0x100}}, true)
        .pubdef(3, {{"dvar", 0}}, true)
        .pubdef(0, {{"absval", 0x1234}}, true)
        .extdef({"ImportedFn", "target", "absval", "dvar"})
        .ledata(1, kField, field, true)
        .fixupp(subrecords);
    char place[16];
    // This must run right after fixupp() and before the next record is appended: only then is the
    // last byte so far the FIXUPP checksum, the position that the messages print.
    std::snprintf(place, sizeof place, "%zXh", o.bytes().size() - 1);
    o.ledata(3, 0, omf::Bytes(16, 0), true).modend();
    dir.write("FIX.OBJ", o);
    dir.write("FIX.DEF", definition("fix", "fix", "IMPORT ImportedFn\r\n"));
    Linked out;
    out.result = runLink("fix");
    out.module = dir.read("FIX.HLM");
    out.place = place;
    return out;
}

// Builds one fix-up with explicit frame and target, no threads. Location types used in this file
// are 0 for the low byte, 1 for a word, 4 for the high byte and 5 for a dword. Target method 0
// takes a segment index and 2 an external index.
omf::Fixup fixup(bool segmentRelative, uint8_t locationType, uint8_t frameMethod, uint8_t targetMethod,
                 uint16_t targetIndex, uint32_t displacement = 0) {
    omf::Fixup f;
    f.segmentRelative = segmentRelative;
    f.locationType = locationType;
    f.frameMethod = frameMethod;
    // Frame methods below 4 get an index, which is _TEXT for method 0. Methods 4 (the location)
    // and 5 (the target's own frame) have none.
    f.frameIndex = frameMethod < 4 ? 1 : 0;
    f.targetMethod = targetMethod;
    f.targetIndex = targetIndex;
    // A zero displacement is written as no displacement at all.
    f.hasDisplacement = displacement != 0;
    f.displacement = displacement;
    return f;
}

std::string head() { return banner() + "Linking FIX.HLM\r\n    Version: 1.00   (01\\02\\26)\r\n"; }

}  // namespace

TEST(FixupForms, SelfRelativeToAPublicInTheSameImage) {
    Linked l = linkFixups({omf::encodeFixup(fixup(false, 5, 5, 2, ExtTarget))});
    ASSERT_EQ(l.result.status, 0) << l.result.console;
    // A self-relative value counts from the end of the field: 0x100 - 0x44 = 0xBC.
    EXPECT_EQ(l.code().substr(0, 4), le32(0x100 - 0x40 - 4));
    EXPECT_EQ(u32(l.module, format::OffRelocationCount), 0u);  // no relocation item
}

TEST(FixupForms, SelfRelativeToAnImportRecordsAnImportFixup) {
    Linked l = linkFixups({omf::encodeFixup(fixup(false, 5, 5, 2, ExtImport))});
    ASSERT_EQ(l.result.status, 0) << l.result.console;
    // The import's address is not known at link time, so the field holds just the correction for
    // its own four bytes, 0 - 4.
    EXPECT_EQ(l.code().substr(0, 4), le32(0xFFFFFFFC));
    EXPECT_EQ(u32(l.module, format::OffImportCount), 1u);
    // The 19 bytes are one length byte, the 10 letters of the name, a fix-up count of 1 and the
    // field's position, whose low bits hold 0x40.
    EXPECT_EQ(l.module.substr(u32(l.module, format::OffImportOffset), 19),
              "\x0A"
              "ImportedFn" +
                  le32(1) + le32(0x40000040));
}

TEST(FixupForms, SegmentRelativeToADataSegmentAddsItsStartAndRecordsARelocation) {
    Linked l = linkFixups({omf::encodeFixup(fixup(true, 5, 5, 0, 3, 4))}, {1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(l.result.status, 0) << l.result.console;
    // 0x20 for the start of _DATA, 4 from the displacement and 1 already in the field make 0x25.
    EXPECT_EQ(l.code().substr(0, 4), le32(0x25));
    ASSERT_EQ(u32(l.module, format::OffRelocationCount), 1u);
    // Data target, code field
    EXPECT_EQ(l.module.substr(u32(l.module, format::OffRelocationOffset), 4), le32(0x40000040));
}

TEST(FixupForms, SegmentRelativeToAnImportAndToACodePublicThroughThreads) {
    // Threads: target thread 0 = external ImportedFn, target thread 1 =
    // external target, frame thread 2 = method 5 (no index).
    omf::Fixup viaThreads;
    viaThreads.targetFromThread = true;
    viaThreads.targetThread = 0;
    viaThreads.frameFromThread = true;
    viaThreads.frameThread = 2;
    // The second fix-up reuses the frame thread but switches to target thread 1 and patches the
    // next dword, at 0x44.
    omf::Fixup second = viaThreads;
    second.targetThread = 1;
    second.dataOffset = 4;
    // The thread subrecords come first, because a fix-up can only refer to a thread that is
    // already defined.
    Linked l = linkFixups({omf::encodeThread(false, 2, 0, ExtImport), omf::encodeThread(false, 2, 1, ExtTarget),
                           omf::encodeThread(true, 5, 2, 0), omf::encodeFixup(viaThreads), omf::encodeFixup(second)},
                          {7, 0, 0, 0, 1, 0, 0, 0});
    ASSERT_EQ(l.result.status, 0) << l.result.console;
    EXPECT_EQ(l.code(), le32(7) + le32(0x101));
    // Compared with the self-relative import above, 0x40000040, the top bit is also set: it marks
    // a segment-relative fix-up.
    EXPECT_EQ(l.module.substr(u32(l.module, format::OffImportOffset), 19),
              "\x0A"
              "ImportedFn" +
                  le32(1) + le32(0xC0000040));
    // Code target, code field
    EXPECT_EQ(l.module.substr(u32(l.module, format::OffRelocationOffset), 4), le32(0xC0000044));
}

TEST(FixupForms, AbsoluteTargetWithTheLocationAsFrameTakesEveryFieldSize) {
    struct Case {
        uint8_t locationType;
        std::string expected;
    };
    // The field starts as 01 01 01 01 and absval is 0x1234. The low byte gives 0x34 + 1 = 0x35,
    // the word 0x1234 + 0x0101 = 0x1335, the high byte 0x12 + 1 = 0x13, and the dword 0x01011335.
    // Bytes outside the field must stay 1.
    for (const Case& c : {Case{0, bytesOf({0x35, 1, 1, 1})}, Case{1, bytesOf({0x35, 0x13, 1, 1})},
                          Case{4, bytesOf({0x13, 1, 1, 1})}, Case{5, bytesOf({0x35, 0x13, 1, 1})}}) {
        Linked l =
            linkFixups({omf::encodeFixup(fixup(true, c.locationType, 4, 2, ExtAbsolute))}, {1, 1, 1, 1, 0, 0, 0, 0});
        ASSERT_EQ(l.result.status, 0) << l.result.console;
        EXPECT_EQ(l.code().substr(0, 4), c.expected) << int(c.locationType);
        // An absolute value does not move with the image, so nothing is recorded for the loader.
        EXPECT_EQ(u32(l.module, format::OffRelocationCount), 0u);
    }
}

TEST(FixupForms, ByteFieldWarnsOnlyBeyondItsRange) {
    // value = displacement + 0x100 - 0x40 - 1: 128 warns, 127 does not.
    Linked over = linkFixups({omf::encodeFixup(fixup(false, 0, 5, 2, ExtTarget, 0xFFFFFFC1))});
    // The displacement 0xFFFFFFC1 is -63, so the value is 0x100 - 0x40 - 1 - 63 = 128, one above a
    // signed byte's limit. The byte is stored all the same and the link only counts a warning.
    EXPECT_EQ(over.result.status, 1);
    EXPECT_EQ(over.code()[0], char(0x80));
    EXPECT_EQ(over.result.console, head() +
                                       "\r\nWARNING: Relative fixup at 0001:0040 exceeds field width.  FIX.OBJ(fix) " +
                                       over.place + "  target.\r\n\r\n0 Error(s).\r\n1 Warning(s).\r\n");
    Linked fits = linkFixups({omf::encodeFixup(fixup(false, 0, 5, 2, ExtTarget, 0xFFFFFFC0))});
    EXPECT_EQ(fits.result.status, 0);
    EXPECT_EQ(fits.code()[0], char(0x7F));
    // A word follows the same rule with 2 bytes: 0x100 + 0x8000 - 0x40 - 2 = 0x80BE, beyond
    // 0x7FFF.
    Linked word = linkFixups({omf::encodeFixup(fixup(false, 1, 5, 2, ExtTarget, 0x8000))});
    EXPECT_EQ(word.result.status, 1);
    EXPECT_NE(word.result.console.find("WARNING: Relative fixup at 0001:0040 out of range."), std::string::npos);
    EXPECT_EQ(word.code().substr(0, 2), bytesOf({0xBE, 0x80}));  // 0x80BE, the low 16 bits
}

TEST(FixupForms, ErrorsStopTheRecordAndFailTheLink) {
    struct Case {
        const char* what;
        omf::Fixup fixup;
        std::string message;  // up to the place
        bool withName;
    };
    omf::Fixup frameFromCode = fixup(true, 5, 0, 0, 3);  // frame: segment 1 (code)
    std::vector<Case> cases = {
        {"target method 3", fixup(true, 5, 5, 3, 1), "Attempt to do a fixup to an invalid target frame (target type 3)",
         false},
        {"frame method 3", fixup(true, 5, 3, 2, ExtTarget), "Bad frame method 3 in FIXUPP.", true},
        {"self-relative absolute", fixup(false, 5, 4, 2, ExtAbsolute), "Invalid self relative fixup target type 3.",
         true},
        {"self-relative across images", fixup(false, 5, 5, 2, ExtData),
         "Attempt to do a self relative fixup from frame 0 to frame 1", true},
        {"self-relative import word", fixup(false, 1, 5, 2, ExtImport),
         "Bad relative fixup mode to imported external. Mode=1 (should be a dword fixup)", true},
        {"self-relative mode 4", fixup(false, 4, 5, 2, ExtTarget), "Bad relative fixup mode 4.", true},
        {"absolute frame", fixup(true, 5, 5, 2, ExtAbsolute), "Attempt to do an absolute fixup with frame type 3.",
         true},
        {"frame of the other image", frameFromCode,
         "Attempt to do a absolute fixup to an invalid target frame (target frame 0, frame type 1)", true},
        {"segment-relative word", fixup(true, 1, 5, 0, 3), "Bad fixup locus 1", true},
    };
    for (const Case& c : cases) {
        // The second fix-up of the record is skipped after the error.
        omf::Fixup skipped = fixup(true, 5, 5, 0, 3, 0x55);
        skipped.dataOffset = 4;
        Linked l = linkFixups({omf::encodeFixup(c.fixup), omf::encodeFixup(skipped)});
        EXPECT_EQ(l.result.status, 100) << c.what;
        // The name printed depends on the target: the segment's name for target method 0, the
        // external's name for method 2, but Unknown for the import. For target method 3 the result
        // is not used, because withName is false.
        std::string name =
            c.what == std::string("frame of the other image") || c.what == std::string("segment-relative word")
                ? "_DATA"
            : c.what == std::string("absolute frame") || c.what == std::string("self-relative absolute") ? "absval"
            : c.what == std::string("self-relative across images")                                       ? "dvar"
            : c.what == std::string("self-relative import word")                                         ? "Unknown"
                                                                                                         : "target";
        std::string expected = "\r\nERROR: " + c.message + "\r\n\tFIX.OBJ(fix) " + l.place +
                               (c.withName ? "  " + name + "." : "") + "\r\n";
        EXPECT_EQ(l.result.console, head() + expected + "\r\n1 Error(s).\r\n0 Warning(s).\r\n") << c.what;
        EXPECT_TRUE(l.module.empty()) << c.what;  // deleted at the end
    }
}

TEST(FixupForms, ThreadsSurviveIntoLaterInputFiles) {
    Scratch dir;
    // A defines target thread 3 (method 0, segment 1) and frame thread 1 (method 4), and uses
    // neither.
    omf::ObjectFile a = moduleStart("a");
    a.segdef(omf::segmentAttributes(1, 2), 8, 2, 1, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true)
        .ledata(1, 0, omf::Bytes(8, 0), true)
        .fixupp({omf::encodeThread(false, 0, 3, 1), omf::encodeThread(true, 4, 1, 0)})
        .modend();
    // B defines no threads, so its fix-up works only if those of A, read first, are still in
    // place.
    omf::ObjectFile b = moduleStart("b");
    omf::Fixup f;
    f.targetFromThread = true;
    f.targetThread = 3;
    f.frameFromThread = true;
    f.frameThread = 1;
    f.hasDisplacement = true;
    f.displacement = 2;
    b.segdef(omf::segmentAttributes(1, 2), 8, 2, 1, true)
        .ledata(1, 0, omf::Bytes(8, 0), true)
        .fixupp({omf::encodeFixup(f)})
        .modend();
    dir.write("A.OBJ", a);
    dir.write("B.OBJ", b);
    dir.write("T.DEF", definition("t", "a b"));
    Result r = runLink("t");
    ASSERT_EQ(r.status, 0) << r.console;
    // If the thread had kept A's segment 1, which starts at 0, the value below would be 2 and not
    // 10.
    std::string module = dir.read("T.HLM");
    // Thread 3 targets segment 1 of the file it is used in: B's _TEXT at 8.
    EXPECT_EQ(module.substr(u32(module, format::OffCodeImageOffset) + 8, 4), le32(8 + 2));
    EXPECT_EQ(module.substr(u32(module, format::OffRelocationOffset), 4), le32(0xC0000008));
}
