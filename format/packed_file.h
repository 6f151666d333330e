// The packed file layout, shared by the packer (which writes it), the
// expander (which reads it back) and the inspector (which shows its header).
// All numbers are little-endian.
//
// A packed file is a byte-aligned header, then a bit stream: the data, length
// and offset code trees in pre-order, then the tokens, with no end marker.
// Bits fill each byte from its least significant bit; a field of several
// bits goes least significant bit first.
//
// Header of a packed module: the module's first 400 bytes (formatVersion at
// offset 24 reads 0x84 where it was 4), the marker bytes 01 0A and the size
// of the expanded module. Header of a packed plain file: "Packed File ", the
// source's name part in 12 bytes (zero-filled), the marker bytes 1A 01 0A and
// the size of the expanded file.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/module_format.h"

namespace format {

// ---- Packed module header ----
inline constexpr std::size_t kPackedHeadSize = 400;  // module bytes kept as they are
inline constexpr std::size_t OffPackedModuleMarker = 400;
inline constexpr std::size_t OffPackedModuleSize = 402;
inline constexpr std::size_t kPackedModuleHeaderSize = 406;
inline constexpr std::array<uint8_t, 2> kPackedModuleMarker = {0x01, 0x0A};

// ---- Packed plain-file header ----
inline constexpr char kPackedFileSignature[] = "Packed File ";  // ends in a blank, no terminator stored
inline constexpr std::size_t kPackedFileSignatureSize = 12;
inline constexpr std::size_t OffPackedName = 12;
inline constexpr std::size_t kPackedNameSize = 12;
inline constexpr std::size_t OffPackedFileMarker = 24;
inline constexpr std::size_t OffPackedFileSize = 27;
inline constexpr std::size_t kPackedFileHeaderSize = 31;
inline constexpr std::array<uint8_t, 3> kPackedFileMarker = {0x1A, 0x01, 0x0A};

// ---- Tokens of the bit stream (and of the packer's token file) ----
// In the token file a literal is its marker and the byte; a match is its
// marker, a length byte (or kLongLength and 16 bits) and a 16-bit offset; a
// skip block is its marker, kSkipLength and the whole block.
inline constexpr uint8_t kLiteralMarker = 0x31;  // "1"
inline constexpr uint8_t kMatchMarker = 0x30;    // "0"
// Length symbols 3-253 are the match length itself; two are escapes.
inline constexpr uint8_t kLongLength = 0xFE;  // the length follows in kLongLengthBits bits
inline constexpr uint8_t kSkipLength = 0xFF;  // a skip block follows at the next byte boundary
inline constexpr unsigned kLongLengthBits = 13;
inline constexpr unsigned kOffsetLowBits = 5;  // the offset's low bits, then its upper bits by the offset tree
inline constexpr uint32_t kMinMatch = 3;
inline constexpr uint32_t kMaxMatch = 4095;
inline constexpr uint32_t kMaxOffset = 4095;
inline constexpr int kSymbolCount = 256;  // symbols per code tree

// ---- Skip blocks: stretches copied verbatim, never used as a match source ----
inline constexpr std::array<uint8_t, 8> kSkipSignature = {0xD5, 0x71, 0x2B, 0xB3, 0x82, 0x41, 0x48, 0x1A};
inline constexpr std::size_t OffSkipLength = 8;   // 16-bit length L of the block data
inline constexpr std::size_t OffSkipZero = 10;    // two zero bytes
inline constexpr std::size_t kSkipHeadSize = 12;  // a block is kSkipHeadSize + L bytes

// True when the bytes begin with the plain-file signature.
inline bool hasPackedFileSignature(const uint8_t* bytes, std::size_t length) {
    return length >= kPackedFileSignatureSize &&
           std::memcmp(bytes, kPackedFileSignature, kPackedFileSignatureSize) == 0;
}

// A packed header as it stands in the file; the caller judges the markers.
struct PackedHeader {
    bool module = false;
    uint32_t formatVersion = 0;   // module: the head's formatVersion field
    std::string storedName;       // plain file: the name field up to its first zero byte
    std::vector<uint8_t> marker;  // the marker bytes (2 for a module, 3 for a plain file)
    bool markerValid = false;
    uint32_t expandedSize = 0;
    std::size_t streamOffset = 0;  // where the bit stream starts
};

// Decodes a packed module header; `length` must be at least kPackedModuleHeaderSize.
inline PackedHeader decodePackedModuleHeader(const uint8_t* bytes) {
    PackedHeader h;
    h.module = true;
    h.formatVersion = getU32(bytes + kFormatVersionOffset);
    h.marker.assign(bytes + OffPackedModuleMarker, bytes + OffPackedModuleMarker + kPackedModuleMarker.size());
    h.markerValid = std::equal(kPackedModuleMarker.begin(), kPackedModuleMarker.end(), h.marker.begin());
    h.expandedSize = getU32(bytes + OffPackedModuleSize);
    h.streamOffset = kPackedModuleHeaderSize;
    return h;
}

// Decodes a packed plain-file header; `length` must be at least kPackedFileHeaderSize.
inline PackedHeader decodePackedFileHeader(const uint8_t* bytes) {
    PackedHeader h;
    const char* name = reinterpret_cast<const char*>(bytes + OffPackedName);
    h.storedName.assign(name, strnlen(name, kPackedNameSize));
    h.marker.assign(bytes + OffPackedFileMarker, bytes + OffPackedFileMarker + kPackedFileMarker.size());
    h.markerValid = std::equal(kPackedFileMarker.begin(), kPackedFileMarker.end(), h.marker.begin());
    h.expandedSize = getU32(bytes + OffPackedFileSize);
    h.streamOffset = kPackedFileHeaderSize;
    return h;
}

// The header of a packed module: `head` is the module's first 400 bytes, as
// they are to stand in the packed file (the caller sets the 0x84 mark).
inline std::vector<uint8_t> encodePackedModuleHeader(const uint8_t* head, uint32_t expandedSize) {
    std::vector<uint8_t> out(head, head + kPackedHeadSize);
    out.insert(out.end(), kPackedModuleMarker.begin(), kPackedModuleMarker.end());
    appendU32(out, expandedSize);
    return out;
}

// The header of a packed plain file: the name's first 12 characters (up to
// a zero byte), zero-filled.
inline std::vector<uint8_t> encodePackedFileHeader(const std::string& name, uint32_t expandedSize) {
    std::vector<uint8_t> out(kPackedFileSignature, kPackedFileSignature + kPackedFileSignatureSize);
    std::size_t walk = 0;
    for (std::size_t i = 0; i < kPackedNameSize; i++) {
        uint8_t c = walk < name.size() ? uint8_t(name[walk]) : 0;
        out.push_back(c);
        if (c != 0) walk++;
    }
    out.insert(out.end(), kPackedFileMarker.begin(), kPackedFileMarker.end());
    appendU32(out, expandedSize);
    return out;
}

}  // namespace format
