// The OMF object record format, shared by the linker (which reads it), the
// object converter (which writes the linker's 386 form) and the tests'
// object builders: record types by name, the record frame (type, 16-bit
// length, contents, checksum), the field encodings (bytes, little-endian
// words and dwords, indexes, length-prefixed names) and the bit fields of
// segment definitions and fix-ups. No host access, no error policy: readers
// take a pointer their caller has checked, writers append to a byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace format::omf {

using Bytes = std::vector<uint8_t>;

// Record types. An odd type is the 32-bit form of the even type below it:
// its offset and length fields are 4 bytes wide instead of 2.
enum RecordType : uint8_t {
    RHEADR = 0x6E,
    THEADR = 0x80,
    LHEADR = 0x82,
    COMENT = 0x88,
    MODEND = 0x8A,
    MODEND32 = 0x8B,
    EXTDEF = 0x8C,
    TYPDEF = 0x8E,
    PUBDEF = 0x90,
    PUBDEF32 = 0x91,
    LINNUM = 0x94,
    LINNUM32 = 0x95,
    LNAMES = 0x96,
    SEGDEF = 0x98,
    SEGDEF32 = 0x99,
    GRPDEF = 0x9A,
    FIXUPP = 0x9C,
    FIXUPP32 = 0x9D,
    LEDATA = 0xA0,
    LEDATA32 = 0xA1,
    LIDATA = 0xA2,
    LIDATA32 = 0xA3,
    COMDEF = 0xB0,
    LEXTDEF = 0xB4,
    LEXTDEF32 = 0xB5,
    LPUBDEF = 0xB6,
    LPUBDEF32 = 0xB7,
    LCOMDEF = 0xB8,
    COMDAT = 0xC2,
    COMDAT32 = 0xC3,
    LIBHDR = 0xF0,
    LIBEND = 0xF1,
};

// True for the 32-bit form of a record type.
inline constexpr bool isWideType(uint8_t type) { return (type & 1) != 0; }

// The record frame: type byte, 16-bit length (contents plus the checksum
// byte), contents, checksum.
inline constexpr std::size_t kRecordHeaderSize = 3;
inline constexpr std::size_t kMaxRecordContents = 0xFFFF - 1;

// The largest index a field can carry (two bytes, the high bit of the first
// marking the two-byte form).
inline constexpr uint32_t kMaxIndex = 0x7FFF;
// A name field is one length byte and at most this many characters.
inline constexpr std::size_t kMaxNameLength = 255;

// The comment that marks a 386 module: comment type 0, class 0, this text.
inline constexpr char k386CommentText[] = "80386";
inline constexpr std::size_t k386CommentTextLength = 5;
// The comment class of the OMF extensions (import and export definitions).
inline constexpr uint8_t kCommentClassExtension = 0xA0;

// ---------------------------------------------------------------------------
// Segment definition: the attribute byte.

// Alignment codes (bits 7-5).
enum Alignment : uint8_t {
    AlignAbsolute = 0,
    AlignByte = 1,
    AlignWord = 2,
    AlignParagraph = 3,
    AlignPage = 4,
    AlignDword = 5,
    AlignPage4K = 6,
};
// Combine types (bits 4-2).
enum Combine : uint8_t {
    CombinePrivate = 0,
    CombinePublic = 2,
    CombinePublic4 = 4,
    CombineStack = 5,
    CombineCommon = 6,
    CombinePublic7 = 7,
};
inline constexpr uint8_t kSegmentBig = 0x02;    // length is the field's range plus one
inline constexpr uint8_t kSegmentUse32 = 0x01;  // a 32-bit segment

inline constexpr uint8_t segmentAlignment(uint8_t attributes) { return attributes >> 5; }
inline constexpr uint8_t segmentCombine(uint8_t attributes) { return (attributes >> 2) & 7; }
inline constexpr uint8_t segmentAttributes(uint8_t alignment, uint8_t combine, bool use32) {
    return uint8_t(alignment << 5 | (combine & 7) << 2 | (use32 ? kSegmentUse32 : 0));
}

// ---------------------------------------------------------------------------
// Fix-ups.

// First byte of a subrecord: a fix-up when the high bit is set, else a thread.
inline constexpr uint8_t kFixupSubrecord = 0x80;
inline constexpr uint8_t kFixupSegmentRelative = 0x40;  // M bit of a fix-up
inline constexpr uint8_t kThreadFrame = 0x40;           // D bit of a thread

// Location types of the standard record forms (bits 5-2 of a fix-up's first
// byte).
enum Location : uint8_t {
    LocLowByte = 0,
    LocOffset16 = 1,
    LocBase = 2,
    LocPointer16 = 3,
    LocHighByte = 4,
    LocLoaderOffset16 = 5,
    LocOffset32 = 9,
    LocPointer32 = 11,
    LocLoaderOffset32 = 13,
};
// In a module marked by the 386 comment, location 5 of an even FIXUPP record
// is a 32-bit offset: the one 32-bit location the linker reads.
inline constexpr uint8_t kLoc386Offset32 = 5;
inline constexpr uint8_t fixupLocation(uint8_t first) { return (first >> 2) & 15; }
inline constexpr uint32_t fixupDataOffset(uint8_t first, uint8_t second) { return uint32_t(first & 3) << 8 | second; }
inline constexpr uint8_t threadMethod(uint8_t first) { return (first >> 2) & 7; }
inline constexpr uint8_t threadNumber(uint8_t first) { return first & 3; }

// The fix data byte.
inline constexpr uint8_t kFixDataFrameThread = 0x80;     // F: the frame comes from a thread
inline constexpr uint8_t kFixDataTargetThread = 0x08;    // T: the target comes from a thread
inline constexpr uint8_t kFixDataNoDisplacement = 0x04;  // P: no displacement field
inline constexpr uint8_t fixDataFrame(uint8_t fixData) { return (fixData >> 4) & 7; }
inline constexpr uint8_t fixDataTarget(uint8_t fixData) { return fixData & 3; }

// Frame and target methods (a target method is 0-3; the fix data's P bit
// adds 4 for the forms without displacement).
enum Method : uint8_t {
    MethodSegment = 0,
    MethodGroup = 1,
    MethodExternal = 2,
    MethodFrameNumber = 3,
    MethodLocation = 4,  // frame only: the frame of the fixed location
    MethodTarget = 5,    // frame only: the frame of the target
};

// ---------------------------------------------------------------------------
// Field readers over bytes the caller has checked to be there.

inline uint16_t getU16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
inline uint32_t getU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
// An offset or length field: 4 bytes in a 32-bit record, else 2.
inline constexpr std::size_t offsetSize(bool wide) { return wide ? 4 : 2; }
inline uint32_t getOffset(const uint8_t* at, bool wide) { return wide ? getU32(at) : getU16(at); }
// An index field takes two bytes when its first byte has the high bit set.
inline constexpr std::size_t indexSize(uint8_t first) { return (first & 0x80) ? 2 : 1; }
inline uint32_t getIndex(const uint8_t* at) { return (at[0] & 0x80) ? uint32_t(at[0] & 0x7F) << 8 | at[1] : at[0]; }
// The record length field of a frame starting at `record`.
inline uint16_t recordLength(const uint8_t* record) { return getU16(record + 1); }

// The checksum byte that makes the `count` bytes before it (type, length and
// contents) sum to 0 modulo 256.
inline uint8_t checksum(const uint8_t* bytes, std::size_t count) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = uint8_t(sum + bytes[i]);
    return uint8_t(-sum);
}

// ---------------------------------------------------------------------------
// Field writers.

// Record contents built field by field.
struct Fields {
    Bytes bytes;

    Fields& u8(uint32_t value) {
        bytes.push_back(uint8_t(value));
        return *this;
    }
    Fields& u16(uint32_t value) { return u8(value).u8(value >> 8); }
    Fields& u32(uint32_t value) { return u16(value).u16(value >> 16); }
    Fields& offset(uint32_t value, bool wide) { return wide ? u32(value) : u16(value); }
    // One byte below 128, else two with the high bit of the first set;
    // `value` is at most kMaxIndex.
    Fields& index(uint32_t value) {
        if (value < 0x80) return u8(value);
        return u8(0x80 | (value >> 8)).u8(value);
    }
    // The length byte and the characters; `text` is at most kMaxNameLength.
    Fields& name(std::string_view text) {
        u8(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Fields& raw(const uint8_t* data, std::size_t count) {
        bytes.insert(bytes.end(), data, data + count);
        return *this;
    }
    Fields& raw(const Bytes& more) { return raw(more.data(), more.size()); }
    std::size_t size() const { return bytes.size(); }
};

// Appends one record: type, length (contents + 1), contents, checksum.
// `contents` holds at most kMaxRecordContents bytes.
inline void appendRecord(Bytes& out, uint8_t type, const uint8_t* contents, std::size_t count) {
    std::size_t start = out.size();
    std::size_t length = count + 1;
    out.push_back(type);
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.insert(out.end(), contents, contents + count);
    out.push_back(checksum(out.data() + start, out.size() - start));
}
inline void appendRecord(Bytes& out, uint8_t type, const Bytes& contents) {
    appendRecord(out, type, contents.data(), contents.size());
}

// The contents of the 386 module comment.
inline Bytes comment386Contents() {
    Fields f;
    f.u8(0).u8(0).raw(reinterpret_cast<const uint8_t*>(k386CommentText), k386CommentTextLength);
    return f.bytes;
}

}  // namespace format::omf
