// Object file builder for the linker tests (see omf_builder.h).
#include "omf_builder.h"

#include <fstream>

namespace omf {

Fields& Fields::u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
}
// Low byte first. u32 builds on this, so 0x12345678 becomes 78 56 34 12.
Fields& Fields::u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
Fields& Fields::u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
// Indexes below 128 take one byte. Larger ones take two, high byte first with its top bit set,
// unlike u16: 300 (0x12C) becomes 81 2C. The largest index that fits is 0x7FFF.
Fields& Fields::index(uint16_t v) {
    if (v < 128) return u8(uint8_t(v));
    return u8(uint8_t(0x80 | (v >> 8))).u8(uint8_t(v));
}
// The length is a single byte, so a name must not exceed 255 characters.
Fields& Fields::name(const std::string& text) {
    u8(uint8_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
}
Fields& Fields::raw(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

Bytes encodeFixup(const Fixup& f) {
    Fields out;
    // The top bit marks a fixup rather than a thread. The data offset has 10 bits, two here and
    // eight in the next byte, so 0x123 is split into 1 and 23 and offsets must stay below 1024.
    out.u8(uint8_t(0x80 | (f.segmentRelative ? 0x40 : 0) | (f.locationType & 7) << 2 | (f.dataOffset >> 8 & 3)));
    out.u8(uint8_t(f.dataOffset));
    uint8_t fixData = 0;
    if (f.frameFromThread)
        fixData |= uint8_t(0x80 | (f.frameThread & 3) << 4);
    else
        fixData |= uint8_t((f.frameMethod & 7) << 4);
    if (f.targetFromThread)
        fixData |= uint8_t(0x08 | (f.targetThread & 3));
    else
        fixData |= uint8_t(f.targetMethod & 3);
    // This bit is set when no displacement follows. Frame method 5 and target method 2 without a
    // displacement give 0x56.
    if (!f.hasDisplacement) fixData |= 0x04;
    out.u8(fixData);
    // The optional fields must follow in this order, and the byte above tells the reader which are
    // present. Frame methods from 4 up have no index, nor does a part taken from a thread.
    if (!f.frameFromThread && f.frameMethod < 4) out.index(f.frameIndex);
    if (!f.targetFromThread) out.index(f.targetIndex);
    if (f.hasDisplacement) out.u32(f.displacement);
    return out.bytes;
}

Bytes encodeThread(bool frame, uint8_t method, uint8_t thread, uint16_t index) {
    Fields out;
    // The top bit stays clear, which tells a thread from a fixup. Frame thread 1 with method 1
    // gives 0x45.
    out.u8(uint8_t((frame ? 0x40 : 0) | (method & 7) << 2 | (thread & 3)));
    if (!(frame && method >= 4)) out.index(index);
    return out.bytes;
}

namespace {
void encodeBlock(Fields& out, const IteratedBlock& block) {
    // A nested count of 0 announces plain data, so a block given both data and nested blocks is
    // written without its data.
    out.u16(block.repeat).u16(uint16_t(block.nested.size()));
    if (block.nested.empty()) {
        // One length byte limits the data of a block to 255 bytes.
        out.u8(uint8_t(block.data.size())).raw(block.data);
    } else {
        for (const IteratedBlock& inner : block.nested) encodeBlock(out, inner);
    }
}
}  // namespace

// No count of top-level blocks is written; they run to the end of the record.
Bytes encodeIterated(const std::vector<IteratedBlock>& blocks) {
    Fields out;
    for (const IteratedBlock& block : blocks) encodeBlock(out, block);
    return out.bytes;
}

// Writes the length as given, without checking it against the contents or adding a checksum, so
// that tests can build malformed records.
ObjectFile& ObjectFile::recordWithLength(uint8_t type, uint16_t length, const Bytes& contents) {
    bytes_.push_back(type);
    bytes_.push_back(uint8_t(length));
    bytes_.push_back(uint8_t(length >> 8));
    bytes_.insert(bytes_.end(), contents.begin(), contents.end());
    return *this;
}

ObjectFile& ObjectFile::record(uint8_t type, const Bytes& contents) {
    // The length includes the checksum byte, so contents must stay below 65535 bytes.
    uint16_t length = uint16_t(contents.size() + 1);
    uint8_t sum = uint8_t(type + uint8_t(length) + uint8_t(length >> 8));
    for (uint8_t b : contents) sum = uint8_t(sum + b);
    Bytes withChecksum = contents;
    // Makes all bytes of the record add up to 0 modulo 256. For 8A 02 00 00 the sum is 8C and the
    // checksum 74.
    withChecksum.push_back(uint8_t(-sum));
    return recordWithLength(type, length, withChecksum);
}

ObjectFile& ObjectFile::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ObjectFile& ObjectFile::theadr(const std::string& name) { return record(0x80, Fields().name(name).bytes); }

ObjectFile& ObjectFile::comment(const std::string& text) {
    Fields f;
    f.u8(0x00).u8(0x00);
    f.bytes.insert(f.bytes.end(), text.begin(), text.end());
    return record(0x88, f.bytes);
}

ObjectFile& ObjectFile::comment386() { return comment("80386"); }

ObjectFile& ObjectFile::lnames(const std::vector<std::string>& names) {
    Fields f;
    for (const std::string& name : names) f.name(name);
    return record(0x96, f.bytes);
}

ObjectFile& ObjectFile::segdef(uint8_t attributes, uint32_t length, uint16_t nameIndex, uint16_t classIndex,
                               bool wide, bool type32) {
    Fields f;
    // The last index is the overlay name and always refers to the first name, so an LNAMES record
    // must come earlier. `wide` sets the size of the length field independently of the record
    // type.
    f.u8(attributes).offset(length, wide).index(nameIndex).index(classIndex).index(1);
    return record(type32 ? 0x99 : 0x98, f.bytes);
}

ObjectFile& ObjectFile::grpdef(uint16_t nameIndex, const std::vector<uint16_t>& segments) {
    Fields f;
    f.index(nameIndex);
    for (uint16_t segment : segments) f.u8(0xFF).index(segment);
    return record(0x9A, f.bytes);
}

ObjectFile& ObjectFile::pubdef(uint16_t segmentIndex, const std::vector<Public>& publics, bool wide, bool type32) {
    Fields f;
    f.index(0).index(segmentIndex);
    // Only publics without a segment carry a 16-bit frame number, written here as 0.
    if (segmentIndex == 0) f.u16(0);
    for (const Public& p : publics) f.name(p.name).offset(p.offset, wide).index(0);
    return record(type32 ? 0x91 : 0x90, f.bytes);
}

ObjectFile& ObjectFile::extdef(const std::vector<std::string>& names) {
    Fields f;
    for (const std::string& name : names) f.name(name).index(0);
    return record(0x8C, f.bytes);
}

ObjectFile& ObjectFile::ledata(uint16_t segmentIndex, uint32_t offset, const Bytes& data, bool wide, bool type32) {
    Fields f;
    // The data has no length of its own and extends up to the checksum.
    f.index(segmentIndex).offset(offset, wide).raw(data);
    return record(type32 ? 0xA1 : 0xA0, f.bytes);
}

ObjectFile& ObjectFile::lidata(uint16_t segmentIndex, uint32_t offset, const std::vector<IteratedBlock>& blocks,
                               bool wide, bool type32) {
    Fields f;
    f.index(segmentIndex).offset(offset, wide).raw(encodeIterated(blocks));
    return record(type32 ? 0xA3 : 0xA2, f.bytes);
}

ObjectFile& ObjectFile::fixupp(const std::vector<Bytes>& subrecords) {
    Fields f;
    // Threads and fixups share one record in the order given, so a thread must precede the fixups
    // that use it.
    for (const Bytes& s : subrecords) f.raw(s);
    return record(0x9C, f.bytes);
}

ObjectFile& ObjectFile::modend(uint8_t type) { return record(0x8A, Fields().u8(type).bytes); }

void ObjectFile::save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
}

}  // namespace omf
