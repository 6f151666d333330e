// Writes 386 object files record by record for the tests of every program
// that reads or inspects objects: every record type the linker reads, in
// both 32-bit forms (the separate 32-bit record types and the "80386"
// comment), fix-up threads and fix-ups of every form, and malformed records
// (any length field, cut-off files). Records and fields are written through
// the object format's writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/omf.h"

namespace omf {

using Bytes = format::omf::Bytes;

// Record contents built field by field (the object format's own writers).
using Fields = format::omf::Fields;

// Segment attribute byte: alignment (bits 7-5), combine (bits 4-2), bit 0 (use32).
inline uint8_t segmentAttributes(uint8_t alignment, uint8_t combine, bool use32 = true) {
    return format::omf::segmentAttributes(alignment, combine, use32);
}

// A fix-up subrecord. Frame: F=0 gives frameMethod (with frameIndex when the
// method is below 4); F=1 names frame thread `frameThread`. Target: T=0 gives
// targetMethod and targetIndex; T=1 names target thread `targetThread`. With
// hasDisplacement the 4-byte displacement follows (P=0).
struct Fixup {
    bool segmentRelative = true;  // M
    uint8_t locationType = 5;     // 0 byte, 1 offset16, 4 high byte, 5 offset32
    uint16_t dataOffset = 0;      // 0..1023
    bool frameFromThread = false;
    uint8_t frameMethod = 5;
    uint16_t frameIndex = 0;
    uint8_t frameThread = 0;
    bool targetFromThread = false;
    uint8_t targetMethod = 0;
    uint16_t targetIndex = 1;
    uint8_t targetThread = 0;
    bool hasDisplacement = false;
    uint32_t displacement = 0;
};
Bytes encodeFixup(const Fixup& fixup);
// A thread subrecord: frame (D=1) or target thread, method, number 0-3, and
// the index, written unless it is a frame thread with method 4 or more.
Bytes encodeThread(bool frame, uint8_t method, uint8_t thread, uint16_t index);

// One iterated data block: leaf (data bytes) or nested blocks.
struct IteratedBlock {
    uint16_t repeat = 1;
    Bytes data;  // used when `nested` is empty
    std::vector<IteratedBlock> nested;
};
Bytes encodeIterated(const std::vector<IteratedBlock>& blocks);

class ObjectFile {
public:
    // A record with a correct length field (contents + 1) and a checksum.
    ObjectFile& record(uint8_t type, const Bytes& contents);
    // A record whose length field is given as is.
    ObjectFile& recordWithLength(uint8_t type, uint16_t length, const Bytes& contents);
    ObjectFile& raw(const Bytes& bytes);

    ObjectFile& theadr(const std::string& name);
    ObjectFile& comment386();  // COMENT with "80386"
    ObjectFile& comment(const std::string& text);
    ObjectFile& lnames(const std::vector<std::string>& names);
    // SEGDEF: 0x98, or 0x99 when `type32`; the length is 4 bytes when `wide`.
    ObjectFile& segdef(uint8_t attributes, uint32_t length, uint16_t nameIndex, uint16_t classIndex, bool wide,
                       bool type32 = false);
    ObjectFile& grpdef(uint16_t nameIndex, const std::vector<uint16_t>& segments);
    struct Public {
        std::string name;
        uint32_t offset;
    };
    // PUBDEF: 0x90, or 0x91 when `type32`; segment 0 adds the frame number.
    ObjectFile& pubdef(uint16_t segmentIndex, const std::vector<Public>& publics, bool wide, bool type32 = false);
    ObjectFile& extdef(const std::vector<std::string>& names);
    // LEDATA/LIDATA: 0xA0/0xA2, or 0xA1/0xA3 when `type32`.
    ObjectFile& ledata(uint16_t segmentIndex, uint32_t offset, const Bytes& data, bool wide, bool type32 = false);
    ObjectFile& lidata(uint16_t segmentIndex, uint32_t offset, const std::vector<IteratedBlock>& blocks, bool wide,
                       bool type32 = false);
    ObjectFile& fixupp(const std::vector<Bytes>& subrecords);
    ObjectFile& modend(uint8_t type = 0x00);

    const Bytes& bytes() const { return bytes_; }
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
    void save(const std::string& path) const;

private:
    Bytes bytes_;
};

}  // namespace omf
