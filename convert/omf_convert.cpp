// Microsoft 32-bit OMF (as nasm -f obj and other assemblers write it) to the
// 386 form the module linker reads: the "80386" comment right after THEADR,
// then only the even record types, whose offset and length fields are all
// 32 bits wide. The 32-bit types (0x99, 0x91, 0xA1, 0xA3, 0x9D, 0x8B) and
// the 16-bit fields of the even types are rewritten; fix-up location types
// become the linker's (9 and 13, 32-bit offsets, become 5; 5, a 16-bit
// loader-resolved offset, becomes 1). Debug line numbers are dropped. Record
// kinds the linker cannot take are refused with the record's type and its
// offset in the input. No index is renumbered: every LNAMES, SEGDEF, GRPDEF
// and EXTDEF record is kept, in its order.
#include <cstdio>

#include "convert/omf_records.h"

namespace convert {

namespace {

std::string hex(uint32_t value, int digits = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Reads the fields of one input record, refusing any read past its end.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    std::string where;  // "record 0x9D at offset 0x1F2"

    [[noreturn]] void fail(const std::string& what) const { refuse(where + ": " + what); }
    std::size_t left() const { return std::size_t(end - at); }
    bool done() const { return at == end; }
    void need(std::size_t count) const {
        if (left() < count) fail("field runs past the end of the record");
    }
    uint8_t u8() {
        need(1);
        return *at++;
    }
    uint32_t u16() {
        need(2);
        uint32_t v = at[0] | at[1] << 8;
        at += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        uint32_t v = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        at += 4;
        return v;
    }
    uint32_t offset(bool wide) { return wide ? u32() : u16(); }
    uint32_t index() {
        uint32_t first = u8();
        if (first < 128) return first;
        return (first & 127) << 8 | u8();
    }
    std::string name() {
        uint8_t length = u8();
        need(length);
        std::string text(reinterpret_cast<const char*>(at), length);
        at += length;
        return text;
    }
};

// The definitions seen so far, for checking indexes.
struct Counts {
    uint32_t names = 0, segments = 0, groups = 0, externals = 0;
};

struct OmfConverter {
    const Bytes& in;
    Bytes out;
    Counts counts;
    bool haveData = false;        // a data record has been written
    uint32_t dataLength = 0;      // bytes after the offset field of the newest data record
    bool dataIterated = false;
    std::vector<int32_t> iteratedMap;  // old block offset -> new block offset, -1 for no data byte

    void checkIndex(Reader& r, uint32_t index, uint32_t count, const char* table, bool zeroAllowed = false) {
        if ((index == 0 && !zeroAllowed) || index > count)
            r.fail(std::string(table) + " index " + std::to_string(index) + " is outside the module's " +
                   std::to_string(count) + " " + table + (count == 1 ? "" : "s"));
    }

    void segdef(Reader& r, bool wide);
    void pubdef(Reader& r, bool wide);
    void names(Reader& r);
    void extdef(Reader& r);
    void grpdef(Reader& r);
    void ledata(Reader& r, bool wide);
    void lidata(Reader& r, bool wide);
    void iteratedBlock(Reader& r, bool wide, const uint8_t* dataStart, Fields& f, int depth);
    void fixupp(Reader& r, bool wide);
    void modend(Reader& r, bool wide);
    void comment(Reader& r, const Bytes& contents);
    Bytes run();
};

void OmfConverter::names(Reader& r) {
    while (!r.done()) {
        r.name();
        ++counts.names;
    }
}

void OmfConverter::segdef(Reader& r, bool wide) {
    uint8_t attributes = r.u8();
    uint32_t alignment = attributes >> 5, combine = (attributes >> 2) & 7;
    if (alignment == 0) r.fail("absolute segments are not supported");
    if (alignment == 7) r.fail("alignment 7 is not a valid segment alignment");
    if (combine == 1 || combine == 3 || combine == 5 || combine == 6)
        r.fail("combine type " + std::to_string(combine) +
               (combine == 5 ? " (stack)" : combine == 6 ? " (common)" : "") + " is not supported; use public segments");
    uint64_t length = r.offset(wide);
    if (attributes & 2) {  // "big": the length field's range plus one
        if (wide || length != 0) r.fail("a segment of 4 GB is not supported");
        length = 0x10000;
        attributes &= uint8_t(~2);
    }
    uint32_t name = r.index(), className = r.index();
    checkIndex(r, name, counts.names, "name");
    checkIndex(r, className, counts.names, "name");
    Fields f;
    f.u8(attributes).u32(uint32_t(length)).index(name).index(className);
    if (!r.done()) {
        uint32_t overlay = r.index();
        checkIndex(r, overlay, counts.names, "name", true);
        f.index(overlay);
    }
    if (!r.done()) r.fail("extra bytes after the segment definition");
    ++counts.segments;
    if (counts.segments > kMaxIndex) r.fail("too many segments");
    appendRecord(out, 0x98, f.bytes);
}

void OmfConverter::grpdef(Reader& r) {
    uint32_t name = r.index();
    checkIndex(r, name, counts.names, "name");
    while (!r.done()) {
        uint8_t type = r.u8();
        if (type != 0xFF) r.fail("group component of type " + hex(type, 2) + " is not a segment");
        checkIndex(r, r.index(), counts.segments, "segment");
    }
    ++counts.groups;
}

void OmfConverter::pubdef(Reader& r, bool wide) {
    uint32_t group = r.index(), segment = r.index();
    checkIndex(r, group, counts.groups, "group", true);
    checkIndex(r, segment, counts.segments, "segment", true);
    Fields head;
    head.index(group).index(segment);
    if (segment == 0) {
        if (group != 0) r.fail("a public with a group but no segment is not supported");
        head.u16(r.u16());
    }
    Bytes record = head.bytes;
    while (!r.done()) {
        std::string name = r.name();
        uint32_t offset = r.offset(wide);
        uint32_t type = r.index();
        Fields entry;
        entry.name(name).u32(offset).index(type);
        if (record.size() > head.size() && record.size() + entry.size() > kMaxContents) {
            appendRecord(out, 0x90, record);
            record = head.bytes;
        }
        record.insert(record.end(), entry.bytes.begin(), entry.bytes.end());
    }
    appendRecord(out, 0x90, record);
}

void OmfConverter::extdef(Reader& r) {
    while (!r.done()) {
        r.name();
        r.index();
        ++counts.externals;
    }
    if (counts.externals > kMaxIndex) r.fail("too many externals");
}

void OmfConverter::ledata(Reader& r, bool wide) {
    uint32_t segment = r.index();
    checkIndex(r, segment, counts.segments, "segment");
    uint32_t offset = r.offset(wide);
    Fields f;
    f.index(segment).u32(offset).raw(r.at, r.left());
    haveData = true;
    dataIterated = false;
    dataLength = uint32_t(r.left());
    appendRecord(out, 0xA0, f.bytes);
}

// One block of iterated data: repeat count (32-bit in the wide form, written
// as 16 bits), block count, then nested blocks or a counted run of bytes.
void OmfConverter::iteratedBlock(Reader& r, bool wide, const uint8_t* dataStart, Fields& f, int depth) {
    if (depth > 16) r.fail("iterated data nested deeper than 17 levels");
    uint32_t repeat = r.offset(wide);
    if (repeat > 0xFFFF) r.fail("iterated data repeat count " + std::to_string(repeat) + " exceeds 65535");
    uint32_t blocks = r.u16();
    f.u16(repeat).u16(blocks);
    if (blocks == 0) {
        uint8_t length = r.u8();
        r.need(length);
        f.u8(length);
        for (uint32_t k = 0; k < length; ++k) {
            iteratedMap[std::size_t(r.at - dataStart)] = int32_t(f.size());
            f.u8(*r.at++);
        }
        return;
    }
    for (uint32_t k = 0; k < blocks; ++k) iteratedBlock(r, wide, dataStart, f, depth + 1);
}

void OmfConverter::lidata(Reader& r, bool wide) {
    uint32_t segment = r.index();
    checkIndex(r, segment, counts.segments, "segment");
    uint32_t offset = r.offset(wide);
    Fields head;
    head.index(segment).u32(offset);
    std::size_t headSize = head.size();
    const uint8_t* dataStart = r.at;
    iteratedMap.assign(r.left(), -1);
    if (r.done()) r.fail("iterated data record without blocks");
    while (!r.done()) iteratedBlock(r, wide, dataStart, head, 0);
    // The map gives positions inside the new record; make them relative to its blocks.
    for (int32_t& m : iteratedMap)
        if (m >= 0) m -= int32_t(headSize);
    haveData = true;
    dataIterated = true;
    dataLength = uint32_t(head.size() - headSize);
    appendRecord(out, 0xA2, head.bytes);
}

void OmfConverter::fixupp(Reader& r, bool wide) {
    Fields f;
    while (!r.done()) {
        uint8_t first = r.u8();
        if (!(first & 0x80)) {
            // Thread: D bit, method, thread number; an index unless a frame thread of method 4 or more.
            bool frame = first & 0x40;
            uint32_t method = (first >> 2) & 7;
            if (frame && method > 5) r.fail("frame method " + std::to_string(method) + " is not valid");
            f.u8(first);
            if (frame && method >= 4) continue;
            uint32_t index = r.index();
            if (frame ? method == 3 : (method & 3) == 3) r.fail("fix-ups to frame numbers are not supported");
            uint32_t m = method & 3;
            checkIndex(r, index, m == 0 ? counts.segments : m == 1 ? counts.groups : counts.externals,
                       m == 0 ? "segment" : m == 1 ? "group" : "external");
            f.index(index);
            continue;
        }
        uint32_t location = (first >> 2) & 15;
        uint32_t dataOffset = uint32_t(first & 3) << 8 | r.u8();
        uint32_t type, size;
        switch (location) {
        case 0: type = 0; size = 1; break;
        case 1: case 5: type = 1; size = 2; break;
        case 4: type = 4; size = 1; break;
        case 9: case 13: type = 5; size = 4; break;
        case 2: r.fail("fix-ups of segment bases (location type 2) are not supported");
        case 3: r.fail("fix-ups of 16:16 far pointers (location type 3) are not supported");
        case 11: r.fail("fix-ups of 16:32 far pointers (location type 11) are not supported");
        default: r.fail("fix-up location type " + std::to_string(location) + " is not supported");
        }
        if (!haveData) r.fail("a fix-up comes before any data record");
        if (dataIterated) {
            if (dataOffset + size > iteratedMap.size() || iteratedMap[dataOffset] < 0 ||
                iteratedMap[dataOffset + size - 1] != iteratedMap[dataOffset] + int32_t(size) - 1)
                r.fail("fix-up at data offset " + std::to_string(dataOffset) + " does not patch the bytes of one iterated block");
            dataOffset = uint32_t(iteratedMap[dataOffset]);
            if (dataOffset > 1023) r.fail("fix-up data offset " + std::to_string(dataOffset) + " exceeds 1023 after conversion");
        } else if (dataOffset + size > dataLength) {
            r.fail("fix-up at data offset " + std::to_string(dataOffset) + " reaches past its data record");
        }
        f.u8((first & 0xC0) | type << 2 | dataOffset >> 8).u8(dataOffset & 0xFF);
        uint8_t fixData = r.u8();
        f.u8(fixData);
        if (!(fixData & 0x80)) {
            uint32_t method = (fixData >> 4) & 7;
            if (method == 3) r.fail("fix-ups in frame numbers are not supported");
            if (method > 5) r.fail("frame method " + std::to_string(method) + " is not valid");
            if (method < 3) {
                uint32_t index = r.index();
                checkIndex(r, index, method == 0 ? counts.segments : method == 1 ? counts.groups : counts.externals,
                           method == 0 ? "segment" : method == 1 ? "group" : "external");
                f.index(index);
            }
        }
        if (!(fixData & 0x08)) {
            uint32_t method = fixData & 3;
            if (method == 3) r.fail("fix-ups to frame numbers are not supported");
            uint32_t index = r.index();
            checkIndex(r, index, method == 0 ? counts.segments : method == 1 ? counts.groups : counts.externals,
                       method == 0 ? "segment" : method == 1 ? "group" : "external");
            f.index(index);
        }
        if (!(fixData & 0x04)) {
            uint32_t displacement = r.offset(wide);
            if (!wide && (displacement & 0x8000) && type != 5) displacement |= 0xFFFF0000u;
            f.u32(displacement);
        }
    }
    appendRecord(out, 0x9C, f.bytes);
}

void OmfConverter::modend(Reader& r, bool wide) {
    Fields f;
    uint8_t type = r.u8();
    f.u8(type);
    if ((type & 0x40) && (type & 0x01)) {
        // Start address: fix data, frame and target as in a fix-up.
        uint8_t fixData = r.u8();
        f.u8(fixData);
        if (!(fixData & 0x80) && ((fixData >> 4) & 7) < 3) f.index(r.index());
        if (!(fixData & 0x08)) f.index(r.index());
        if (!(fixData & 0x04)) f.u32(r.offset(wide));
    } else {
        f.raw(r.at, r.left());
    }
    appendRecord(out, 0x8A, f.bytes);
}

void OmfConverter::comment(Reader& r, const Bytes& contents) {
    if (contents.size() >= 7 && std::equal(contents.begin() + 2, contents.begin() + 7, "80386")) return;  // ours is first
    if (contents.size() >= 2 && contents[1] == 0xA0)
        r.fail("OMF extension comment (import or export definition) is not supported; name imports and exports "
               "in the definition file");
    appendRecord(out, 0x88, contents);
}

Bytes OmfConverter::run() {
    std::size_t at = 0;
    bool first = true;
    for (;;) {
        if (at >= in.size()) refuse("the module ends without a MODEND record");
        if (in.size() - at < 3) refuse("record header at offset " + hex(uint32_t(at)) + " is truncated");
        uint8_t type = in[at];
        uint32_t length = in[at + 1] | in[at + 2] << 8;
        std::string where = "record " + hex(type, 2) + " at offset " + hex(uint32_t(at));
        if (length == 0) refuse(where + ": length 0 leaves no room for the checksum");
        if (in.size() - at - 3 < length) refuse(where + ": length " + std::to_string(length) + " runs past the end of the file");
        Bytes contents(in.begin() + at + 3, in.begin() + at + 2 + length);
        Reader r{contents.data(), contents.data() + contents.size(), where};
        if (first && type != 0x80) r.fail("the module does not start with THEADR");
        bool wide = type & 1;
        bool ended = false;
        switch (type) {
        case 0x80:
            if (!first) r.fail("a second THEADR inside the module");
            r.name();
            appendRecord(out, 0x80, contents);
            append386Comment(out);
            break;
        case 0x6E: case 0x82: case 0x8E:  // passed over by the linker
            appendRecord(out, type, contents);
            break;
        case 0x88: comment(r, contents); break;
        case 0x94: case 0x95: break;  // line numbers: debug data the linker does not read
        case 0x96: names(r); appendRecord(out, 0x96, contents); break;
        case 0x98: case 0x99: segdef(r, wide); break;
        case 0x9A: grpdef(r); appendRecord(out, 0x9A, contents); break;
        case 0x90: case 0x91: pubdef(r, wide); break;
        case 0x8C: extdef(r); appendRecord(out, 0x8C, contents); break;
        case 0xA0: case 0xA1: ledata(r, wide); break;
        case 0xA2: case 0xA3: lidata(r, wide); break;
        case 0x9C: case 0x9D: fixupp(r, wide); break;
        case 0x8A: case 0x8B: modend(r, wide); ended = true; break;
        case 0xB0: case 0xB8: r.fail("common variables (COMDEF) are not supported; define the data in a segment");
        case 0xC2: case 0xC3: r.fail("COMDAT records are not supported");
        case 0xB4: case 0xB5: r.fail("local externals (LEXTDEF) are not supported");
        case 0xB6: case 0xB7: r.fail("local publics (LPUBDEF) are not supported");
        case 0xF0: r.fail("library files are not supported; convert one object module at a time");
        default: r.fail("record type " + hex(type, 2) + " is not supported");
        }
        first = false;
        at += 3 + length;
        if (ended) break;
    }
    for (; at < in.size(); ++at)
        if (in[at] != 0) refuse("data after the first module's MODEND at offset " + hex(uint32_t(at)) + "; one module per file");
    return out;
}

}  // namespace

Bytes convertOmf(const Bytes& input) {
    OmfConverter c{input, {}, {}, false, 0, false, {}};
    return c.run();
}

}  // namespace convert
