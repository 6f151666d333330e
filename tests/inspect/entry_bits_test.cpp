// The table entry decoders hlmdump reads with give back what the encoders
// the linker writes with put in, bit for bit, at the edges of each field.
#include <gtest/gtest.h>

#include "format/module_bits.h"
#include "format/module_format.h"

namespace {

TEST(EntryBits, DecodersInvertTheEncoders) {
    const uint32_t offsets[] = {0, 1, 0x12345678 & format::kEntryOffsetMask, format::kEntryOffsetMask};
    for (bool high : {false, true})
        for (bool next : {false, true})
            for (uint32_t offset : offsets) {
                format::RelocationBits r = format::decodeRelocationEntry(format::relocationEntry(high, next, offset));
                EXPECT_EQ(r.targetInCode, high);
                EXPECT_EQ(r.fieldInCode, next);
                EXPECT_EQ(r.offset, offset);
                format::ImportFixupBits f =
                    format::decodeImportFixupEntry(format::importFixupEntry(high, next, offset));
                EXPECT_EQ(f.segmentRelative, high);
                EXPECT_EQ(f.fieldInCode, next);
                EXPECT_EQ(f.offset, offset);
            }
    for (bool inCode : {false, true})
        for (uint32_t offset : {0u, 0x40000000u, format::kExportOffsetMask}) {
            format::ExportBits e = format::decodeExportEntryValue(format::exportEntryValue(inCode, offset));
            EXPECT_EQ(e.inCode, inCode);
            EXPECT_EQ(e.offset, offset);
        }
}

}  // namespace
