// Decoders of the module file's packed table entries, the inverse of
// relocationEntry, importFixupEntry and exportEntryValue in
// format/module_format.h: each entry is one little-endian u32 whose top bits
// say which image a target or field lies in and whose low bits are an image
// offset.
#pragma once

#include <cstdint>

namespace format {

// Relocation entry and import fix-up: bit 31, bit 30, bits 29-0.
inline constexpr uint32_t kEntryBit31 = 0x80000000u;
inline constexpr uint32_t kEntryBit30 = 0x40000000u;
inline constexpr uint32_t kEntryOffsetMask = 0x3FFFFFFFu;
// Export value: bit 31, bits 30-0.
inline constexpr uint32_t kExportOffsetMask = 0x7FFFFFFFu;

struct RelocationBits {
    bool targetInCode = false;  // the address stored in the field is in the code image
    bool fieldInCode = false;   // the field itself is in the code image
    uint32_t offset = 0;        // the field's image offset
};
inline constexpr RelocationBits decodeRelocationEntry(uint32_t entry) {
    return {(entry & kEntryBit31) != 0, (entry & kEntryBit30) != 0, entry & kEntryOffsetMask};
}

struct ImportFixupBits {
    bool segmentRelative = false;  // the field gets the import's address, else its distance
    bool fieldInCode = false;
    uint32_t offset = 0;
};
inline constexpr ImportFixupBits decodeImportFixupEntry(uint32_t entry) {
    return {(entry & kEntryBit31) != 0, (entry & kEntryBit30) != 0, entry & kEntryOffsetMask};
}

struct ExportBits {
    bool inCode = false;  // the symbol is in the code image
    uint32_t offset = 0;
};
inline constexpr ExportBits decodeExportEntryValue(uint32_t value) {
    return {(value & kEntryBit31) != 0, value & kExportOffsetMask};
}

}  // namespace format
