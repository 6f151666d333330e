// Auxiliary block tests in-process: the copy steps run against fixture files
// and a real output file, and the module bytes and header fields they leave
// are compared with hand-worked expectations. Bad input files end the link
// with a numbered fatal report and no output file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/message_file.h"
#include "run_helpers.h"
#include "linker/link.h"

namespace {

using namespace linker;
using run_helpers::ScratchDirectory;

// The header area of these tests ends at 300; the blocks are appended from
// 300 on.
constexpr uint32_t kCodeImageOffset = 300;

// Each char() keeps the low eight bits, so the lowest byte comes first: 0x01020304 gives 04 03 02
// 01.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// A length byte and then the text without a terminator: "imp" takes four bytes, 03 'i' 'm' 'p'.
// One byte limits the text to 255 characters.
std::string name(const std::string& text) { return char(text.size()) + text; }

// 251 is prime, so the bytes repeat only after 251 positions, which doesn't line up with round
// buffer sizes. A piece of 1000 bytes that is copied twice or left out therefore changes the
// result. Different seeds keep the blocks apart; seed 1 starts 1, 8, 15.
std::string pattern(std::size_t length, int seed) {
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i) out[i] = char((i * 7 + std::size_t(seed)) % 251);
    return out;
}

// The signature and filler make 222 bytes, and the two values are patched in before the resize. A
// larger length pads with 'z' (300 adds 78), while a smaller one cuts the end off and can take the
// values with it, as the case with 113 does.
std::string messageFile(std::size_t length, uint32_t value1, uint32_t value2) {
    std::string file = "Halvern Message File: " + std::string(200, 'm');
    file.replace(format::kMessageValue1Offset, 4, le32(value1));
    file.replace(format::kMessageValue2Offset, 4, le32(value2));
    file.resize(length, 'z');
    return file;
}

// A shared module: fixed header, code "CODE!", data "DAT", 2 relocation
// entries, an import table (one name, 2 fix-ups) and an export table in file
// order, then one debug record.
struct SharedModule {
    std::string bytes;
    std::string code = "CODE!", data = "DAT";
    std::string relocations = le32(0x80000010) + le32(0x40000020);
    // Name 4 bytes, fix-up count 4 and two fix-ups 8: 16 bytes in all.
    std::string imports = name("imp") + le32(2) + le32(0x1) + le32(0x80000002);
    std::string exports = name("ex") + le32(0x80000003);
    std::string debug = std::string(1, '\1') + le32(0x44) + name("dbg");
};

// The offsets are worked out by hand from the part sizes: 130 + 5 = 135, + 3 = 138, + 8 = 146, +
// 16 = 162, + 7 = 169, and the 9-byte debug record ends the file at 178. Changing the length of
// any part means reworking the offsets after it, here and in the cut lengths of the bad-file
// cases.
SharedModule sharedModule() {
    SharedModule m;
    format::ModuleHeader h;
    h.codeImageOffset = 130;
    h.codeImageLength = 5;
    h.dataImageOffset = 135;
    h.dataImageLength = 3;
    h.relocationOffset = 138;
    h.relocationCount = 2;
    h.importOffset = 146;
    h.importCount = 1;
    h.exportOffset = 162;
    h.exportCount = 1;
    h.debugInfoOffset = 169;
    h.debugRecordCount = 1;
    h.startOffset = 0x11;
    h.exitOffset = 0x22;
    std::string header(130, '\0');
    format::encodeModuleHeader(h, reinterpret_cast<uint8_t*>(header.data()));
    m.bytes = header + m.code + m.data + m.relocations + m.imports + m.exports + m.debug;
    return m;
}

struct AuxLink {
    ScratchDirectory dir;
    dos::CapturedConsole captured;
    LinkRun run;
    AuxLink() {
        // run keeps a pointer into captured, so captured is declared first and is destroyed after
        // run.
        run.console = &captured.console;
        run.outputPath = "OUT.HLM";
        run.header.codeImageOffset = kCodeImageOffset;
        createOutputFile(run);
        // The copy steps append at nextPosition. Nothing is written below 300 in these tests, so
        // the blocks start right where blocks() begins to read.
        run.output.nextPosition = kCodeImageOffset;
    }
    // Header fields as the module file holds them (through format/'s encoders).
    uint32_t extended(std::size_t field) const {
        uint8_t bytes[format::kExtendedHeaderSize];
        format::encodeExtendedHeader(run.extended, bytes);
        return format::getU32(bytes + field);
    }
    uint32_t fixed(std::size_t field) const {
        uint8_t bytes[format::kModuleHeaderSize];
        format::encodeModuleHeader(run.header, bytes);
        return format::getU32(bytes + field);
    }
    // The driver's order of the copy steps, then the file's closing.
    void copyAll() {
        copyCustomData(run);
        copyMessageFile(run);
        copyHelpFile(run);
        copySharedModule(run);
        copyXdcData(run);
        closeOutputFile(run);
    }
    // substr throws if the file is shorter than 300 bytes, so tests that append nothing must not
    // call this.
    std::string blocks() const { return dir.read("OUT.HLM").substr(kCodeImageOffset); }
};

TEST(AuxBlocks, EveryBlockInOrderWithItsPlace) {
    AuxLink link;
    std::string custom = pattern(5000, 1), help = pattern(10, 2), xdc = pattern(3, 3);
    std::string messages = messageFile(300, 0x01020304, 0xA0B0C0D0);
    SharedModule shared = sharedModule();
    link.dir.write("CUSTOM.DAT", custom);
    link.dir.write("MSG.DAT", messages);
    link.dir.write("HELP.DAT", help);
    link.dir.write("SHARED.HLM", shared.bytes);
    link.dir.write("XDC.DAT", xdc);
    link.run.customPath = "CUSTOM.DAT";
    link.run.messagePath = "MSG.DAT";
    link.run.helpPath = "HELP.DAT";
    link.run.sharedLibraryPath = "SHARED.HLM";
    link.run.xdcDataPath = "XDC.DAT";
    link.copyAll();

    // The shared module's parts come in the order code, data, relocations,
    // exports, imports, debug records (its file has imports before exports).
    std::string sharedParts =
        shared.code + shared.data + shared.relocations + shared.exports + shared.imports + shared.debug;
    EXPECT_EQ(link.blocks(), custom + messages + help + sharedParts + xdc);
    EXPECT_EQ(link.captured.out(), "");

    // at follows the blocks through the file: custom data at 300, messages at 5300, help at 5600,
    // shared module at 5610 and the last block at 5658.
    uint32_t at = kCodeImageOffset;
    EXPECT_EQ(link.fixed(format::OffCustomDataOffset), at);
    EXPECT_EQ(link.fixed(format::OffCustomDataLength), 5000u);
    at += 5000;
    EXPECT_EQ(link.extended(format::ExtMessageFileOffset), at);
    EXPECT_EQ(link.extended(format::ExtMessageFileLength), 300u);
    EXPECT_EQ(link.extended(format::ExtMessageValue1), 0x01020304u);
    EXPECT_EQ(link.extended(format::ExtMessageValue2), 0xA0B0C0D0u);
    at += 300;
    EXPECT_EQ(link.extended(format::ExtHelpFileOffset), at);
    EXPECT_EQ(link.extended(format::ExtHelpFileLength), 10u);
    at += 10;
    EXPECT_EQ(link.extended(format::ExtSharedCodeOffset), at);
    EXPECT_EQ(link.extended(format::ExtSharedCodeLength), 5u);
    // The shared offsets are places in the output file, not those in the module's own header: data
    // was at 135 there and is at 5615 here.
    EXPECT_EQ(link.extended(format::ExtSharedDataOffset), at + 5);
    EXPECT_EQ(link.extended(format::ExtSharedDataLength), 3u);
    EXPECT_EQ(link.extended(format::ExtSharedRelocationOffset), at + 8);
    EXPECT_EQ(link.extended(format::ExtSharedRelocationCount), 2u);
    EXPECT_EQ(link.extended(format::ExtSharedExportOffset), at + 16);  // right after the relocations
    EXPECT_EQ(link.extended(format::ExtSharedExportCount), 1u);
    // Exports now come before imports, so imports start after the 7 export bytes: 16 + 7 = 23.
    EXPECT_EQ(link.extended(format::ExtSharedImportOffset), at + 23);
    EXPECT_EQ(link.extended(format::ExtSharedImportCount), 1u);
    // The 16 import bytes lead to 39, and the 9-byte record then ends the shared parts at 48.
    EXPECT_EQ(link.extended(format::ExtSharedDebugInfoOffset), at + 39);
    EXPECT_EQ(link.extended(format::ExtSharedDebugRecordCount), 1u);
    // Unlike the file offsets, these two are carried over from the module's header unchanged.
    EXPECT_EQ(link.extended(format::ExtSharedStartOffset), 0x11u);
    EXPECT_EQ(link.extended(format::ExtSharedExitOffset), 0x22u);
    at += uint32_t(sharedParts.size());
    EXPECT_EQ(link.extended(format::ExtXdcDataOffset), at);
    EXPECT_EQ(link.extended(format::ExtXdcDataLength), 3u);
    EXPECT_EQ(link.run.output.nextPosition, at + 3);
    for (std::size_t reserved = format::ExtReserved; reserved < 124; reserved += 4)
        EXPECT_EQ(link.extended(reserved), 0u);
}

TEST(AuxBlocks, WithoutFilesOnlyTheCustomDataOffsetIsSet) {
    AuxLink link;
    // A position other than 300 shows that the custom data offset is taken from nextPosition and
    // not from codeImageOffset.
    link.run.output.nextPosition = 1234;
    link.copyAll();
    EXPECT_EQ(link.fixed(format::OffCustomDataOffset), 1234u);
    EXPECT_EQ(link.fixed(format::OffCustomDataLength), 0u);
    for (std::size_t field = 8; field < 124; field += 4) EXPECT_EQ(link.extended(field), 0u) << field;
    EXPECT_EQ(link.run.output.nextPosition, 1234u);
    // Moving nextPosition alone doesn't lengthen the file; it stays empty.
    EXPECT_EQ(link.dir.read("OUT.HLM"), "");
}

// An empty file differs from no file. The help offset is set to 300 here, while it stays 0 when no
// path is given. The empty custom data moves nothing on, so both blocks share one position.
TEST(AuxBlocks, EmptyFilesGiveLengthZeroAtTheNextPosition) {
    AuxLink link;
    link.dir.write("EMPTY.DAT", "");
    link.run.customPath = "EMPTY.DAT";
    link.run.helpPath = "EMPTY.DAT";
    link.copyAll();
    EXPECT_EQ(link.fixed(format::OffCustomDataOffset), kCodeImageOffset);
    EXPECT_EQ(link.fixed(format::OffCustomDataLength), 0u);
    EXPECT_EQ(link.extended(format::ExtHelpFileOffset), kCodeImageOffset);
    EXPECT_EQ(link.extended(format::ExtHelpFileLength), 0u);
}

// The shared module with changed header fields, cut to `header` bytes.
std::string truncatedShared(std::size_t header, void (*change)(format::ModuleHeader&)) {
    SharedModule m = sharedModule();
    format::ModuleHeader h = format::decodeModuleHeader(reinterpret_cast<const uint8_t*>(m.bytes.data()));
    change(h);
    format::encodeModuleHeader(h, reinterpret_cast<uint8_t*>(m.bytes.data()));
    return m.bytes.substr(0, header);
}

TEST(AuxBlocks, BadFilesEndTheLinkWithoutAModuleFile) {
    struct Case {
        const char* what;
        // A member pointer lets each row choose which input path gets the bad file.
        std::string LinkRun::*path;
        std::string contents;  // empty: the file is missing
        int status;
        std::string console;
    };
    std::string shortRead = "\r\nFATAL: File X.DAT is shorter than its contents claim.\r\n";
    std::string badMessage = messageFile(200, 0, 0);
    badMessage[8] = 'm';  // "Halvern message File: "
    std::string wrongSignature = sharedModule().bytes;
    wrongSignature[23] = 0;
    // Status 9 stands for a file that can't be opened, 3 for one with bad contents. With
    // importCount 2 the second import is read at 162, where the export table lies: "ex" passes as
    // its name and 0x80000003 as its fix-up count, far more than the file holds. The cut at 175
    // falls inside the debug record, which runs from 169 to 178.
    const Case cases[] = {
        {"missing custom data", &LinkRun::customPath, "", 9,
         "File not found\n\r\nFATAL: Can't open file X.DAT (error = -1).\r\n"},
        {"missing help file", &LinkRun::helpPath, "", 9,
         "File not found\n\r\nFATAL: Can't open file X.DAT (error = -1).\r\n"},
        {"missing shared module", &LinkRun::sharedLibraryPath, "", 9,
         "File not found\n\r\nFATAL: Can't open file X.DAT (error = -1).\r\n"},
        {"message signature off by one letter", &LinkRun::messagePath, badMessage, 3,
         "\r\nFATAL: Invalid Message File X.DAT.\r\n"},
        {"message file shorter than its signature", &LinkRun::messagePath, "Halvern Message", 3,
         "\r\nFATAL: Invalid Message File X.DAT.\r\n"},
        {"message file without its two values", &LinkRun::messagePath, messageFile(113, 1, 2), 3, shortRead},
        {"shared module without the module signature", &LinkRun::sharedLibraryPath, wrongSignature, 3,
         "\r\nFATAL: Invalid Shared HLM X.DAT.\r\n"},
        {"shared module cut inside its fixed header", &LinkRun::sharedLibraryPath, sharedModule().bytes.substr(0, 100),
         3, shortRead},
        {"shared code image past the end", &LinkRun::sharedLibraryPath,
         truncatedShared(300, [](format::ModuleHeader& h) { h.codeImageLength = 5000; }), 3, shortRead},
        {"shared export table past the end", &LinkRun::sharedLibraryPath,
         truncatedShared(300, [](format::ModuleHeader& h) { h.exportCount = 1000; }), 3, shortRead},
        {"shared debug record cut short", &LinkRun::sharedLibraryPath, sharedModule().bytes.substr(0, 175), 3,
         shortRead},
        {"shared import fix-up count beyond the file", &LinkRun::sharedLibraryPath,
         truncatedShared(178, [](format::ModuleHeader& h) { h.importCount = 2; }), 3, shortRead},
        {"shared relocations at a far offset", &LinkRun::sharedLibraryPath,
         truncatedShared(300, [](format::ModuleHeader& h) { h.relocationOffset = 0xFFFFFFF0; }), 3, shortRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AuxLink link;
        // Empty contents leave X.DAT unwritten, so that the open itself fails.
        if (!c.contents.empty()) link.dir.write("X.DAT", c.contents);
        // The other paths stay unset and their steps add nothing, so the report comes from the
        // step under test.
        link.run.*c.path = "X.DAT";
        int status = run_helpers::exitStatusOf([&] { link.copyAll(); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(link.captured.out(), c.console);
        // The constructor has already created OUT.HLM, so its absence shows that the fatal exit
        // removed it.
        EXPECT_FALSE(link.dir.exists("OUT.HLM"));
    }
}

// copyFileRange copies in buffer-sized pieces to the given output offset and
// leaves the next position alone.
TEST(AuxBlocks, CopyFileRangeInPieces) {
    AuxLink link;
    std::string source = pattern(10000, 9);
    link.dir.write("SRC.DAT", source);
    int error = 0;
    dos::File input = dos::openForRead("SRC.DAT", error);
    ASSERT_TRUE(input.isOpen());
    std::vector<uint8_t> buffer(1000);
    // With a 1000-byte buffer, 4567 bytes take four full pieces and one of 567. The source offset
    // 123 and the output offset 400 differ, so mixing them up would show.
    copyFileRange(link.run, input, 123, 4567, 400, buffer.data(), 1000, "SRC.DAT");
    closeOutputFile(link.run);
    // Nothing was written before offset 400, and that gap reads back as zeros.
    EXPECT_EQ(link.dir.read("OUT.HLM"), std::string(400, '\0') + source.substr(123, 4567));
    EXPECT_EQ(link.run.output.nextPosition, kCodeImageOffset);
}

}  // namespace
