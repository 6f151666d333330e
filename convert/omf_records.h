// Building OMF records: a field buffer for record contents (bytes, words,
// dwords, indexes, length-prefixed names) and the record frame around it
// (type, length, contents, checksum).
#pragma once

#include <string>
#include <string_view>

#include "convert/convert.h"

namespace convert {

// The largest index an OMF record can carry (two bytes, high bit as marker).
constexpr uint32_t kMaxIndex = 0x7FFF;
// Record contents are kept at or below this size, the size the linker's
// record buffer starts with and far below the 16-bit length limit.
constexpr std::size_t kMaxContents = 1024;

struct Fields {
    Bytes bytes;

    Fields& u8(uint32_t value);
    Fields& u16(uint32_t value);
    Fields& u32(uint32_t value);
    Fields& index(uint32_t value);
    Fields& name(std::string_view text);  // at most 255 characters
    Fields& raw(const uint8_t* data, std::size_t count);
    std::size_t size() const { return bytes.size(); }
};

// Appends one record: type, 16-bit length (contents + checksum), contents,
// checksum byte making the record's bytes sum to 0 modulo 256.
void appendRecord(Bytes& out, uint8_t type, const Bytes& contents);

// Appends the comment that marks a 386 module: comment type 0, class 0,
// then the text "80386".
void append386Comment(Bytes& out);

}  // namespace convert
