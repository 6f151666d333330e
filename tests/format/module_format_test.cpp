// The module file records: fixed header field positions, the variable
// header, version, copyright and extended header records, header area sizes,
// and the bit layouts of the table entries.
#include <gtest/gtest.h>

#include "format/module_format.h"

using namespace format;

// Gives each of the 22 numeric fields its own value, so two swapped or overlapping fields show up
// as a wrong number at a known offset. The pointers in fields and the numbers in offsets run in
// the same order, tied by index, so a new field needs an entry in both.
TEST(ModuleFormat, FixedHeaderFieldsSitAtTheirOffsets) {
    ModuleHeader h;
    h.moduleName = "HELLO.HLM";
    uint32_t next = 0x11110000;
    uint32_t* fields[] = {
        &h.codeImageOffset,  &h.codeImageLength,  &h.dataImageOffset, &h.dataImageLength, &h.uninitializedDataLength,
        &h.customDataOffset, &h.customDataLength, &h.autoLoadOffset,  &h.autoLoadCount,   &h.relocationOffset,
        &h.relocationCount,  &h.importOffset,     &h.importCount,     &h.exportOffset,    &h.exportCount,
        &h.debugInfoOffset,  &h.debugRecordCount, &h.startOffset,     &h.exitOffset,      &h.checkOffset,
        &h.moduleType,       &h.moduleFlags};
    for (uint32_t* f : fields) *f = next++;
    // Left uninitialised, so the zeros expected after the name have to come from
    // encodeModuleHeader.
    uint8_t bytes[kModuleHeaderSize];
    encodeModuleHeader(h, bytes);

    EXPECT_TRUE(hasModuleSignature(bytes, sizeof bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 24), std::string("Halvern Loadable Module\x1A", 24));
    EXPECT_EQ(getU32(bytes + kFormatVersionOffset), 4u);
    EXPECT_EQ(bytes[28], 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 29), 9), "HELLO.HLM");
    // Nine characters after the length byte at 28 fill bytes 29 to 37; the rest of the name field,
    // up to 41, must be cleared.
    for (int i = 38; i < 42; ++i) EXPECT_EQ(bytes[i], 0);
    const std::size_t offsets[] = {42, 46, 50, 54, 58,  62,  66,  70,  74,  78,  82,
                                   86, 90, 94, 98, 102, 106, 110, 114, 118, 122, 126};
    for (std::size_t i = 0; i < std::size(offsets); ++i) EXPECT_EQ(getU32(bytes + offsets[i]), 0x11110000u + i);

    ModuleHeader back = decodeModuleHeader(bytes);
    EXPECT_EQ(back.moduleName, "HELLO.HLM");
    EXPECT_EQ(back.moduleFlags, h.moduleFlags);
    EXPECT_EQ(back.codeImageOffset, h.codeImageOffset);
    // At most 12 characters of the name are stored.
    h.moduleName = "ABCDEFGHIJKLMNOP";
    encodeModuleHeader(h, bytes);
    EXPECT_EQ(bytes[28], 12);
    // Twelve characters end at byte 40, so the thirteenth, M, must not spill into byte 41.
    EXPECT_EQ(bytes[41], 0);
    bytes[3] = 'x';
    EXPECT_FALSE(hasModuleSignature(bytes, sizeof bytes));
    EXPECT_FALSE(hasModuleSignature(bytes, 10));
}

// Appends the records in file order: 130 bytes of fixed header, 29 of variable header, 32 of
// version record and 124 of extended header make 315. headerAreaSize has to reach the same total
// from the text lengths alone.
TEST(ModuleFormat, HeaderAreaRecordsAndSizes) {
    std::vector<uint8_t> area(kModuleHeaderSize, 0);
    appendVariableHeader(area, "0123456789", 8192, "", "");
    VersionRecord v{1, 2, 3, 2026, 12, 22};
    appendVersionRecord(area, v);
    std::vector<uint8_t> ext(kExtendedHeaderSize);
    ExtendedHeader e;
    e.messageValue1 = 1;
    e.sharedExitOffset = 22;
    encodeExtendedHeader(e, ext.data());
    area.insert(area.end(), ext.begin(), ext.end());
    EXPECT_EQ(area.size(), 315u);
    EXPECT_EQ(headerAreaSize(10, 0, 0, -1), 315u);
    EXPECT_EQ(headerAreaSize(10, 0, 0, 5), 315u + 17u);

    // After the counted text and its zero comes 8192, which is 0x2000, stored low byte first as 00
    // 20 00 00.
    const std::vector<uint8_t> variable = {10, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0x00, 0x20, 0,
                                           0,  0,   0,   0,   0,   ' ', 'L', 'O', 'N', 'G', 0,   0, 0,    0};
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 130, area.begin() + 159), variable);
    EXPECT_EQ(std::string(area.begin() + 159, area.begin() + 167), "VeRsIoN#");
    EXPECT_EQ(getU32(&area[167]), 1u);
    // Four-byte values follow the 8-byte tag, so the third one is at 159 + 8 + 2 * 4 = 175.
    EXPECT_EQ(getU32(&area[175]), 3u);
    EXPECT_EQ(getU32(&area[179]), 2026u);
    EXPECT_EQ(getU32(&area[187]), 22u);
    EXPECT_EQ(std::string(area.begin() + 191, area.begin() + 199), "MeSsAgEs");
    EXPECT_EQ(getU32(&area[191 + ExtMessageValue1]), 1u);
    EXPECT_EQ(getU32(&area[191 + ExtSharedExitOffset]), 22u);
    for (std::size_t i = ExtReserved; i < kExtendedHeaderSize; ++i) EXPECT_EQ(area[191 + i], 0);
    EXPECT_EQ(decodeExtendedHeader(ext.data()).sharedExitOffset, 22u);

    std::vector<uint8_t> copyright;
    appendCopyrightRecord(copyright, "(c) X");
    EXPECT_EQ(copyright.size(), 17u);
    EXPECT_EQ(std::string(copyright.begin(), copyright.begin() + 10), "CoPyRiGhT=");
    EXPECT_EQ(copyright[10], 5);
    EXPECT_EQ(copyright.back(), 0);
}

// Flags share a 32-bit word with an offset: bits 31 and 30 in relocation and import fix-up
// entries, bit 31 alone in export entries.
TEST(ModuleFormat, TableEntryEncodings) {
    EXPECT_EQ(relocationEntry(true, false, 0x10), 0x80000010u);
    EXPECT_EQ(relocationEntry(false, true, 0x10), 0x40000010u);
    EXPECT_EQ(relocationEntry(true, true, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(importFixupEntry(true, false, 4), 0x80000004u);
    EXPECT_EQ(importFixupEntry(false, true, 4), 0x40000004u);
    EXPECT_EQ(exportEntryValue(true, 0x7FFFFFFF), 0xFFFFFFFFu);
    // Bit 31 of the offset is masked off, so a large offset cannot pass for the flag.
    EXPECT_EQ(exportEntryValue(false, 0x80000001), 0x00000001u);

    std::vector<uint8_t> out;
    appendImportEntry(out, "puts", {0x80000004u, 0x40000008u});
    // Counted name, four-byte fix-up count, then the fix-ups, with no padding between them.
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 'p', 'u', 't', 's', 2, 0, 0, 0, 4, 0, 0, 0x80, 8, 0, 0, 0x40}));
    out.clear();
    appendExportEntry(out, "f", 0x80000010u);
    appendDebugRecord(out, 3, 0x1234, "A");
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 'f', 0x10, 0, 0, 0x80, 3, 0x34, 0x12, 0, 0, 1, 'A'}));
}
