// OMF record building: field encodings and the record frame with checksum.
#include "convert/omf_records.h"

namespace convert {

// Keeps the low 8 bits and drops the rest, which u16 and index rely on when they pass wider
// values. Returning the object allows chained calls.
Fields& Fields::u8(uint32_t value) {
    bytes.push_back(uint8_t(value));
    return *this;
}

// Low byte first: 0x1234 is stored as 34 12.
Fields& Fields::u16(uint32_t value) { return u8(value).u8(value >> 8); }

Fields& Fields::u32(uint32_t value) { return u16(value).u16(value >> 16); }

Fields& Fields::index(uint32_t value) {
    if (value < 128) return u8(value);
    // The high bit marks the two-byte form, high part first: 0x123 becomes 81 23. Values above
    // kMaxIndex do not fit.
    return u8(0x80 | (value >> 8)).u8(value);
}

Fields& Fields::name(std::string_view text) {
    u8(uint32_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
}

Fields& Fields::raw(const uint8_t* data, std::size_t count) {
    bytes.insert(bytes.end(), data, data + count);
    return *this;
}

void appendRecord(Bytes& out, uint8_t type, const Bytes& contents) {
    std::size_t start = out.size();
    std::size_t length = contents.size() + 1;
    // Checked before anything is appended, so a refusal leaves out unchanged.
    if (length > 0xFFFF) refuse("a record of " + std::to_string(length) + " bytes does not fit a 16-bit length");
    out.push_back(type);
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.insert(out.end(), contents.begin(), contents.end());
    uint8_t sum = 0;
    // Starts at this record's type byte, not at the start of out, which may hold earlier records.
    for (std::size_t i = start; i < out.size(); ++i) sum = uint8_t(sum + out[i]);
    out.push_back(uint8_t(-sum));
}

void append386Comment(Bytes& out) {
    Fields f;
    f.u8(0).u8(0).raw(reinterpret_cast<const uint8_t*>("80386"), 5);
    appendRecord(out, 0x88, f.bytes);
}

}  // namespace convert
