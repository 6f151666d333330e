// The object file builder of omf_builder.h, over the object format's record
// and field writers.
#include "tests/support/omf_builder.h"

#include <fstream>

namespace omf {

namespace fmt = format::omf;

// The data offset has ten bits: the top two share the first byte with the flags and location type,
// the rest fill the second. Offset 0x123 with location type 1 gives 5 plus the flags, then 0x23.
// Higher bits are dropped.
Bytes encodeFixup(const Fixup& f) {
    Fields out;
    out.u8(fmt::kFixupSubrecord | (f.segmentRelative ? fmt::kFixupSegmentRelative : 0) | (f.locationType & 7) << 2 |
           (f.dataOffset >> 8 & 3));
    out.u8(uint8_t(f.dataOffset));
    uint8_t fixData = 0;
    if (f.frameFromThread)
        fixData |= uint8_t(fmt::kFixDataFrameThread | (f.frameThread & 3) << 4);
    else
        fixData |= uint8_t((f.frameMethod & 7) << 4);
    // Only two bits of the target method are kept, since the presence of a displacement has its
    // own flag, set from hasDisplacement.
    if (f.targetFromThread)
        fixData |= uint8_t(fmt::kFixDataTargetThread | (f.targetThread & 3));
    else
        fixData |= uint8_t(f.targetMethod & 3);
    if (!f.hasDisplacement) fixData |= fmt::kFixDataNoDisplacement;
    out.u8(fixData);
    // A thread already supplies method and index, so no index is written for it. Frame methods
    // from MethodLocation upwards have none either; a reader would take a stray one for the next
    // field.
    if (!f.frameFromThread && f.frameMethod < fmt::MethodLocation) out.index(f.frameIndex);
    if (!f.targetFromThread) out.index(f.targetIndex);
    if (f.hasDisplacement) out.u32(f.displacement);
    return out.bytes;
}

// Method and thread number share one byte: a target thread 2 with method 1 starts with 1 << 2 | 2,
// which is 6, and its index follows.
Bytes encodeThread(bool frame, uint8_t method, uint8_t thread, uint16_t index) {
    Fields out;
    out.u8((frame ? fmt::kThreadFrame : 0) | (method & 7) << 2 | (thread & 3));
    if (!(frame && method >= fmt::MethodLocation)) out.index(index);
    return out.bytes;
}

namespace {
// A block holds either nested blocks or data, and `data` is ignored when `nested` has entries. A
// leaf repeated 3 times with the single byte 0xAA becomes the words 3 and 0, the count 1, then
// 0xAA. The count is one byte, so a leaf's data must not exceed 255 bytes.
void encodeBlock(Fields& out, const IteratedBlock& block) {
    out.u16(block.repeat).u16(uint16_t(block.nested.size()));
    if (block.nested.empty()) {
        out.u8(uint8_t(block.data.size())).raw(block.data);
    } else {
        for (const IteratedBlock& inner : block.nested) encodeBlock(out, inner);
    }
}
}  // namespace

Bytes encodeIterated(const std::vector<IteratedBlock>& blocks) {
    Fields out;
    for (const IteratedBlock& block : blocks) encodeBlock(out, block);
    return out.bytes;
}

// Only for records whose length field is wrong on purpose: nothing is added
// to `contents` (no checksum).
ObjectFile& ObjectFile::recordWithLength(uint8_t type, uint16_t length, const Bytes& contents) {
    bytes_.push_back(type);
    // Low byte first: a length of 0x1234 is stored as 0x34, 0x12.
    bytes_.push_back(uint8_t(length));
    bytes_.push_back(uint8_t(length >> 8));
    bytes_.insert(bytes_.end(), contents.begin(), contents.end());
    return *this;
}

// The methods for single record types all end here with their finished contents. Records stay in
// call order, so the caller is responsible for a valid sequence.
ObjectFile& ObjectFile::record(uint8_t type, const Bytes& contents) {
    fmt::appendRecord(bytes_, type, contents);
    return *this;
}

ObjectFile& ObjectFile::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ObjectFile& ObjectFile::theadr(const std::string& name) { return record(fmt::THEADR, Fields().name(name).bytes); }

ObjectFile& ObjectFile::comment(const std::string& text) {
    Fields f;
    // Two zero bytes precede the text, the attribute and class of a COMENT record.
    f.u8(0x00).u8(0x00).raw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return record(fmt::COMENT, f.bytes);
}

ObjectFile& ObjectFile::comment386() { return record(fmt::COMENT, fmt::comment386Contents()); }

ObjectFile& ObjectFile::lnames(const std::vector<std::string>& names) {
    Fields f;
    for (const std::string& name : names) f.name(name);
    return record(fmt::LNAMES, f.bytes);
}

// `wide` sets the width of the length field and `type32` the record type, independently, because
// the 386 form puts wide fields in the even record types. The final index 1 is the overlay name,
// so the first name in LNAMES serves for it.
ObjectFile& ObjectFile::segdef(uint8_t attributes, uint32_t length, uint16_t nameIndex, uint16_t classIndex, bool wide,
                               bool type32) {
    Fields f;
    f.u8(attributes).offset(length, wide).index(nameIndex).index(classIndex).index(1);
    return record(type32 ? fmt::SEGDEF32 : fmt::SEGDEF, f.bytes);
}

ObjectFile& ObjectFile::grpdef(uint16_t nameIndex, const std::vector<uint16_t>& segments) {
    Fields f;
    f.index(nameIndex);
    // 0xFF introduces a group member given by segment index.
    for (uint16_t segment : segments) f.u8(0xFF).index(segment);
    return record(fmt::GRPDEF, f.bytes);
}

ObjectFile& ObjectFile::pubdef(uint16_t segmentIndex, const std::vector<Public>& publics, bool wide, bool type32) {
    Fields f;
    f.index(0).index(segmentIndex);
    // With group and segment both 0 the record needs a frame number before the first name.
    if (segmentIndex == 0) f.u16(0);
    for (const Public& p : publics) f.name(p.name).offset(p.offset, wide).index(0);
    return record(type32 ? fmt::PUBDEF32 : fmt::PUBDEF, f.bytes);
}

ObjectFile& ObjectFile::extdef(const std::vector<std::string>& names) {
    Fields f;
    for (const std::string& name : names) f.name(name).index(0);
    return record(fmt::EXTDEF, f.bytes);
}

ObjectFile& ObjectFile::ledata(uint16_t segmentIndex, uint32_t offset, const Bytes& data, bool wide, bool type32) {
    Fields f;
    f.index(segmentIndex).offset(offset, wide).raw(data);
    return record(type32 ? fmt::LEDATA32 : fmt::LEDATA, f.bytes);
}

ObjectFile& ObjectFile::lidata(uint16_t segmentIndex, uint32_t offset, const std::vector<IteratedBlock>& blocks,
                               bool wide, bool type32) {
    Fields f;
    f.index(segmentIndex).offset(offset, wide).raw(encodeIterated(blocks));
    return record(type32 ? fmt::LIDATA32 : fmt::LIDATA, f.bytes);
}

// Subrecords come from encodeFixup and encodeThread and keep their order: a thread must precede
// the fix-ups that use it, and the record must follow the LEDATA or LIDATA it applies to.
ObjectFile& ObjectFile::fixupp(const std::vector<Bytes>& subrecords) {
    Fields f;
    for (const Bytes& s : subrecords) f.raw(s);
    return record(fmt::FIXUPP, f.bytes);
}

// Only the type byte is written, so it should not announce a start address.
ObjectFile& ObjectFile::modend(uint8_t type) { return record(fmt::MODEND, Fields().u8(type).bytes); }

void ObjectFile::save(const std::string& path) const {
    // Binary mode keeps bytes that look like line ends unchanged on every host.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
}

}  // namespace omf
