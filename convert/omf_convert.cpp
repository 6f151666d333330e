// Microsoft 32-bit OMF (as nasm -f obj and other assemblers write it) to the
// 386 form the module linker reads: the "80386" comment right after THEADR,
// then only the even record types, whose offset and length fields are all
// 32 bits wide. The 32-bit types (SEGDEF32, PUBDEF32, LEDATA32, LIDATA32,
// FIXUPP32, MODEND32) and the 16-bit fields of the even types are
// rewritten; fix-up location types become the linker's (9 and 13, 32-bit
// offsets, become 5; 5, a 16-bit loader-resolved offset, becomes 1). Debug
// line numbers are dropped. Record kinds the linker cannot take are refused
// with the record's type and its offset in the input, and so are 16-bit
// segments (the linker builds 32-bit modules only). No index is renumbered:
// every LNAMES, SEGDEF, GRPDEF and EXTDEF record is kept, in its order.
#include <algorithm>
#include <cstdio>

#include "convert/compiler_helpers.h"
#include "convert/convert.h"

namespace convert {

namespace {

using namespace format::omf;

// Formats a number for messages, with digits as the minimum width, zero-padded: hex(7, 2) gives
// 0x07 and hex(0x1F2) gives 0x1F2. The longest result, 0xFFFFFFFF, takes 11 bytes with its
// terminator, so it fits the buffer.
std::string hex(uint32_t value, int digits = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Reads the fields of one input record, refusing any read past its end.
struct Reader {
    // Both pointers go into a buffer the Reader does not own, so that buffer must outlive it and
    // stay unchanged. Reads keep at <= end by calling need before they advance.
    const uint8_t* at;
    const uint8_t* end;
    std::string where;  // "record 0x9D at offset 0x1F2"

    // The noreturn promise matters to callers: the refusing switch cases in fixupp and run have no
    // break, and fixupp would otherwise go on with type and size unset.
    [[noreturn]] void fail(const std::string& what) const { refuse(where + ": " + what); }
    std::size_t left() const { return std::size_t(end - at); }
    bool done() const { return at == end; }
    // Compares counts instead of forming at + count, so a large count cannot push a pointer past
    // the end of the buffer.
    void need(std::size_t count) const {
        if (left() < count) fail("field runs past the end of the record");
    }
    uint8_t u8() {
        need(1);
        return *at++;
    }
    uint32_t u16() {
        need(2);
        uint32_t v = getU16(at);
        at += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        uint32_t v = getU32(at);
        at += 4;
        return v;
    }
    // Reads the field whose width depends on the record type. A 16-bit value comes back
    // zero-extended; a caller that wants a sign must extend it itself, as fixupp does.
    uint32_t offset(bool wide) { return wide ? u32() : u16(); }
    // An index takes one or two bytes, and its first byte tells which. That byte must therefore be
    // known to exist before indexSize looks at it, hence two need calls.
    uint32_t index() {
        need(1);
        need(indexSize(*at));
        uint32_t v = getIndex(at);
        at += indexSize(*at);
        return v;
    }
    // Reads a length byte and then that many characters, without a terminator. Length 0 gives an
    // empty name, which is accepted.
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
    // Indexes start at 1, so a count is also the highest index valid at this point in the module.
    uint32_t names = 0, segments = 0, groups = 0, externals = 0;
};

// A case-blind test for a name that ends with `suffix`.
bool endsWithCaseBlind(const std::string& name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (std::size_t k = 0; k < suffix.size(); ++k) {
        char c = name[name.size() - suffix.size() + k];
        // Folds the name and not the suffix, so callers must pass the suffix in upper case:
        // "_text" matches "TEXT", but nothing would match "text".
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != suffix[k]) return false;
    }
    return true;
}

// Holds the state of one conversion. run splits the input into records and hands them to the
// methods here, which check the fields against what earlier records defined and append the
// rewritten record to out. The counts, the name table and the description of the newest data
// record carry over from record to record, so records must be handled in input order.
struct OmfConverter {
    const Bytes& in;
    // May be null, in which case warnings are dropped.
    std::vector<std::string>* warnings;
    Bytes out;
    std::vector<std::string> nameTable;  // the LNAMES names, index 1 first
    Counts counts;
    bool haveData = false;    // a data record has been written
    uint32_t dataLength = 0;  // bytes after the offset field of the newest data record
    // Tells fixupp how to check a data offset: through iteratedMap when true, against dataLength
    // when false.
    bool dataIterated = false;
    std::vector<int32_t> iteratedMap;  // old block offset -> new block offset, -1 for no data byte

    // Accepts 1 to count, and 0 where the field may be empty. The count covers definitions seen so
    // far, so with 3 segments read, index 4 is refused even if a fourth SEGDEF follows later.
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

// Records the names for later lookup and index checks. run copies the record itself unchanged,
// since it has no offset or length field to widen.
void OmfConverter::names(Reader& r) {
    while (!r.done()) {
        nameTable.push_back(r.name());
        ++counts.names;
    }
}

// Validates one segment definition and writes it with a 32-bit length. The optional overlay index
// is written just when the input has one, and the segment is counted after its checks pass.
void OmfConverter::segdef(Reader& r, bool wide) {
    uint8_t attributes = r.u8();
    uint32_t alignment = segmentAlignment(attributes), combine = segmentCombine(attributes);
    // Must come before the length is read: in an absolute segment a frame number and offset follow
    // the attributes, and they would be taken for the length.
    if (alignment == AlignAbsolute) r.fail("absolute segments are not supported");
    if (alignment == 7) r.fail("alignment 7 is not a valid segment alignment");
    if (combine == 1 || combine == 3 || combine == CombineStack || combine == CombineCommon)
        r.fail("combine type " + std::to_string(combine) +
               (combine == CombineStack    ? " (stack)"
                : combine == CombineCommon ? " (common)"
                                           : "") +
               " is not supported; use public segments");
    uint64_t length = r.offset(wide);
    // A 16-bit length field cannot hold 65536, so it is written as 0 with the big bit set. The
    // 32-bit field can hold it: the length becomes 0x10000 and the bit is cleared, since leaving
    // it set would mean 4 GB.
    if (attributes & kSegmentBig) {  // the length field's range plus one
        if (wide || length != 0) r.fail("a segment of 4 GB is not supported");
        length = 0x10000;
        attributes &= uint8_t(~kSegmentBig);
    }
    // The two declarators are evaluated left to right, which matches the field order. Passing both
    // r.index() calls as arguments of one function call would lose that guarantee.
    uint32_t name = r.index(), className = r.index();
    checkIndex(r, name, counts.names, "name");
    checkIndex(r, className, counts.names, "name");
    // Subtracting 1 cannot underflow, because checkIndex has just refused index 0 for both names.
    const std::string& segmentName = nameTable[name - 1];
    const std::string& segmentClass = nameTable[className - 1];
    // A 16-bit segment links cleanly into the 32-bit module and then runs
    // its 32-bit code as 16-bit code, or its 16-bit code as 32-bit.
    if (!(attributes & kSegmentUse32) && length != 0)
        r.fail("segment " + segmentName +
               " is a 16-bit segment, and modules are 32-bit only; add use32 to its "
               "segment line");
    // The linker puts a segment into the code image only when its class is
    // exactly CODE; code in the data image is not executable where it runs.
    bool looksLikeCode = endsWithCaseBlind(segmentName, "TEXT") || endsWithCaseBlind(segmentName, "CODE") ||
                         endsWithCaseBlind(segmentClass, "CODE");
    // The class comparison is exact while the guess above ignores case, so segment _TEXT with
    // class "code" gets the warning too. The conversion still goes on.
    if (looksLikeCode && segmentClass != "CODE" && warnings)
        warnings->push_back("warning: segment " + segmentName + " looks like code but its class is " +
                            (segmentClass.empty() ? std::string("empty") : segmentClass) +
                            ", so the linker puts it in the data image; add class=CODE to its segment line");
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
    emitRecord(out, SEGDEF, f.bytes);
}

// Checks the components and counts the group; run then copies the record as it stands, because it
// holds indexes and type bytes but no offsets.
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

// Rewrites the publics with 32-bit offsets. Every 16-bit offset grows by two bytes, so a record
// that was within kMaxContents may no longer be; the entries are then spread over several PUBDEF
// records that repeat the same head.
void OmfConverter::pubdef(Reader& r, bool wide) {
    uint32_t group = r.index(), segment = r.index();
    checkIndex(r, group, counts.groups, "group", true);
    checkIndex(r, segment, counts.segments, "segment", true);
    Fields head;
    head.index(group).index(segment);
    // With segment index 0 a 16-bit frame number follows, and it keeps its width in the output. It
    // becomes part of head, so it is repeated in every split record.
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
        // The first test keeps a record from being written with a head and no entry. An entry is
        // at most 262 bytes (name 256, offset 4, type 2), so one always fits after a fresh head.
        if (record.size() > head.size() && record.size() + entry.size() > kMaxContents) {
            emitRecord(out, PUBDEF, record);
            record = head.bytes;
        }
        record.insert(record.end(), entry.bytes.begin(), entry.bytes.end());
    }
    emitRecord(out, PUBDEF, record);
}

// Counts the externals, which fix-ups refer to by position, and refuses names that
// unsupportedHelper has a message for. The type index is read just to step over it.
void OmfConverter::extdef(Reader& r) {
    while (!r.done()) {
        std::string name = r.name();
        std::string helper = unsupportedHelper(name);
        if (!helper.empty()) r.fail(helper);
        r.index();
        ++counts.externals;
    }
    if (counts.externals > kMaxIndex) r.fail("too many externals");
}

// Widens the offset and copies the data bytes unchanged, so positions within the data stay the
// same and fixupp can keep its data offsets. The data fields set here describe this record until
// the next data record replaces them.
void OmfConverter::ledata(Reader& r, bool wide) {
    uint32_t segment = r.index();
    checkIndex(r, segment, counts.segments, "segment");
    uint32_t offset = r.offset(wide);
    Fields f;
    f.index(segment).u32(offset).raw(r.at, r.left());
    haveData = true;
    dataIterated = false;
    dataLength = uint32_t(r.left());
    emitRecord(out, LEDATA, f.bytes);
}

// One block of iterated data: repeat count (32-bit in the wide form, written
// as 16 bits), block count, then nested blocks or a counted run of bytes.
void OmfConverter::iteratedBlock(Reader& r, bool wide, const uint8_t* dataStart, Fields& f, int depth) {
    // The recursion depth comes from the input, so this limit bounds the stack use. The outermost
    // block has depth 0, which makes depth 16 the seventeenth level.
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
            // Notes where this data byte lands in the new record, counted from the start of f and
            // so including the segment index and offset. lidata subtracts that part once the
            // blocks are done.
            iteratedMap[std::size_t(r.at - dataStart)] = int32_t(f.size());
            f.u8(*r.at++);
        }
        return;
    }
    for (uint32_t k = 0; k < blocks; ++k) iteratedBlock(r, wide, dataStart, f, depth + 1);
}

// Converts the blocks and builds the map fixupp needs, because dropping two bytes from each wide
// repeat count moves the data. For a wide record with one flat block, the first data byte is at
// old offset 7 (4 + 2 + 1). With a one-byte segment index the head is 5 bytes, so the map first
// gets 10, then 5 after the subtraction.
void OmfConverter::lidata(Reader& r, bool wide) {
    uint32_t segment = r.index();
    checkIndex(r, segment, counts.segments, "segment");
    uint32_t offset = r.offset(wide);
    Fields head;
    head.index(segment).u32(offset);
    std::size_t headSize = head.size();
    const uint8_t* dataStart = r.at;
    // Sized to the block bytes of the input, one entry per byte. Entries for repeat counts, block
    // counts and length bytes stay -1, so a fix-up aimed at one of them is refused.
    iteratedMap.assign(r.left(), -1);
    if (r.done()) r.fail("iterated data record without blocks");
    while (!r.done()) iteratedBlock(r, wide, dataStart, head, 0);
    // The map gives positions inside the new record; make them relative to its blocks.
    for (int32_t& m : iteratedMap)
        if (m >= 0) m -= int32_t(headSize);
    haveData = true;
    dataIterated = true;
    dataLength = uint32_t(head.size() - headSize);
    emitRecord(out, LIDATA, head.bytes);
}

// Walks a mix of thread definitions and fix-ups, told apart by the high bit of their first byte.
// Fix-ups apply to the newest data record, so the fields left by ledata or lidata must still
// describe it.
void OmfConverter::fixupp(Reader& r, bool wide) {
    Fields f;
    while (!r.done()) {
        uint8_t first = r.u8();
        if (!(first & kFixupSubrecord)) {
            // Thread: D bit, method, thread number; an index unless a frame thread of method 4 or more.
            bool frame = first & kThreadFrame;
            uint32_t method = threadMethod(first);
            if (frame && method > 5) r.fail("frame method " + std::to_string(method) + " is not valid");
            f.u8(first);
            // Frame methods 4 and 5 take the frame from the data location or the target, so no
            // index follows. Reading one here would swallow the start of the next subrecord.
            if (frame && method >= 4) continue;
            uint32_t index = r.index();
            if (frame ? method == MethodFrameNumber : (method & 3) == MethodFrameNumber)
                r.fail("fix-ups to frame numbers are not supported");
            // Target methods 4 to 6 name the same tables as 0 to 2 and differ in having no
            // displacement, so the low two bits select the table. For a frame thread the method is
            // already below 3 here.
            uint32_t m = method & 3;
            checkIndex(r, index,
                       m == 0   ? counts.segments
                       : m == 1 ? counts.groups
                                : counts.externals,
                       m == 0   ? "segment"
                       : m == 1 ? "group"
                                : "external");
            f.index(index);
            continue;
        }
        uint32_t location = fixupLocation(first);
        // The data offset has 10 bits: two at the bottom of the first byte and eight in the
        // second, giving 0 to 1023.
        uint32_t dataOffset = fixupDataOffset(first, r.u8());
        uint32_t type, size;
        // Picks the linker's location type and the number of bytes patched. The size is used for
        // the bounds checks below and is not written out.
        switch (location) {
        case LocLowByte:
            type = LocLowByte;
            size = 1;
            break;
        case LocOffset16:
        case LocLoaderOffset16:
            type = LocOffset16;
            size = 2;
            break;
        case LocHighByte:
            type = LocHighByte;
            size = 1;
            break;
        case LocOffset32:
        case LocLoaderOffset32:
            type = kLoc386Offset32;
            size = 4;
            break;
        case LocBase: r.fail("fix-ups of segment bases (location type 2) are not supported");
        case LocPointer16: r.fail("fix-ups of 16:16 far pointers (location type 3) are not supported");
        case LocPointer32: r.fail("fix-ups of 16:32 far pointers (location type 11) are not supported");
        default: r.fail("fix-up location type " + std::to_string(location) + " is not supported");
        }
        if (!haveData) r.fail("a fix-up comes before any data record");
        // Checking the first and last byte is enough. Two byte runs in the new record are
        // separated by at least 5 header bytes, while a fix-up spans at most 4, so ends that lie
        // size - 1 apart belong to one run. An end that maps to -1 fails as well.
        if (dataIterated) {
            if (dataOffset + size > iteratedMap.size() || iteratedMap[dataOffset] < 0 ||
                iteratedMap[dataOffset + size - 1] != iteratedMap[dataOffset] + int32_t(size) - 1)
                r.fail("fix-up at data offset " + std::to_string(dataOffset) +
                       " does not patch the bytes of one iterated block");
            dataOffset = uint32_t(iteratedMap[dataOffset]);
            if (dataOffset > 1023)
                r.fail("fix-up data offset " + std::to_string(dataOffset) + " exceeds 1023 after conversion");
        } else if (dataOffset + size > dataLength) {
            r.fail("fix-up at data offset " + std::to_string(dataOffset) + " reaches past its data record");
        }
        // Rebuilds the two location bytes, keeping the subrecord and segment-relative bits. A
        // segment-relative fix-up of location 9 at data offset 0x123 comes in as E5 23 and goes
        // out as D5 23, because 9 << 2 becomes 5 << 2.
        f.u8((first & (kFixupSubrecord | kFixupSegmentRelative)) | type << 2 | dataOffset >> 8).u8(dataOffset & 0xFF);
        uint8_t fixData = r.u8();
        f.u8(fixData);
        // With the thread bit set the frame comes from an earlier thread and no index follows.
        // Otherwise methods 0 to 2 carry an index, and 4 and 5 carry none.
        if (!(fixData & kFixDataFrameThread)) {
            uint32_t method = fixDataFrame(fixData);
            if (method == MethodFrameNumber) r.fail("fix-ups in frame numbers are not supported");
            if (method > 5) r.fail("frame method " + std::to_string(method) + " is not valid");
            if (method < MethodFrameNumber) {
                uint32_t index = r.index();
                checkIndex(r, index,
                           method == 0   ? counts.segments
                           : method == 1 ? counts.groups
                                         : counts.externals,
                           method == 0   ? "segment"
                           : method == 1 ? "group"
                                         : "external");
                f.index(index);
            }
        }
        // Unlike the frame, a target given without a thread has an index for every method accepted
        // here.
        if (!(fixData & kFixDataTargetThread)) {
            uint32_t method = fixDataTarget(fixData);
            if (method == MethodFrameNumber) r.fail("fix-ups to frame numbers are not supported");
            uint32_t index = r.index();
            checkIndex(r, index,
                       method == 0   ? counts.segments
                       : method == 1 ? counts.groups
                                     : counts.externals,
                       method == 0   ? "segment"
                       : method == 1 ? "group"
                                     : "external");
            f.index(index);
        }
        if (!(fixData & kFixDataNoDisplacement)) {
            uint32_t displacement = r.offset(wide);
            // Widens a 16-bit displacement. For one- and two-byte locations it is taken as signed,
            // so 0xFFFE becomes 0xFFFFFFFE, or -2. For a 32-bit location it stays 0x0000FFFE, an
            // offset of 65534.
            if (!wide && (displacement & 0x8000) && type != kLoc386Offset32) displacement |= 0xFFFF0000u;
            f.u32(displacement);
        }
    }
    emitRecord(out, FIXUPP, f.bytes);
}

void OmfConverter::modend(Reader& r, bool wide) {
    Fields f;
    uint8_t type = r.u8();
    f.u8(type);
    // Both bits must be set for the start address to be parsed, which is needed to find its
    // displacement and widen it. In other cases the remaining bytes are copied as they are.
    if ((type & 0x40) && (type & 0x01)) {
        // Start address: fix data, frame and target as in a fix-up.
        uint8_t fixData = r.u8();
        f.u8(fixData);
        if (!(fixData & kFixDataFrameThread) && fixDataFrame(fixData) < MethodFrameNumber) f.index(r.index());
        if (!(fixData & kFixDataTargetThread)) f.index(r.index());
        // A 16-bit start displacement is zero-extended, so an entry point at 0x9000 stays at
        // 0x00009000.
        if (!(fixData & kFixDataNoDisplacement)) f.u32(r.offset(wide));
    } else {
        f.raw(r.at, r.left());
    }
    emitRecord(out, MODEND, f.bytes);
}

void OmfConverter::comment(Reader& r, const Bytes& contents) {
    // The text starts after the comment type and class bytes. run has already written this comment
    // right after THEADR, so a copy from the input is dropped to avoid a second one. The size test
    // must come first, as the comparison reads a fixed number of bytes.
    if (contents.size() >= 2 + k386CommentTextLength &&
        std::equal(contents.begin() + 2, contents.begin() + 2 + k386CommentTextLength, k386CommentText))
        return;  // ours is first
    if (contents.size() >= 2 && contents[1] == kCommentClassExtension)
        r.fail(
            "OMF extension comment (import or export definition) is not supported; name imports and exports "
            "in the definition file");
    emitRecord(out, COMENT, contents);
}

// Reads header by header until MODEND, giving each record its own contents buffer and Reader. A
// record that is copied unchanged still goes through its check first, so a refusal comes before it
// is written.
Bytes OmfConverter::run() {
    std::size_t at = 0;
    bool first = true;
    for (;;) {
        if (at >= in.size()) refuse("the module ends without a MODEND record");
        if (in.size() - at < kRecordHeaderSize)
            refuse("record header at offset " + hex(uint32_t(at)) + " is truncated");
        uint8_t type = in[at];
        uint32_t length = recordLength(&in[at]);
        std::string where = "record " + hex(type, 2) + " at offset " + hex(uint32_t(at));
        if (length == 0) refuse(where + ": length 0 leaves no room for the checksum");
        // Subtracts from the bytes left instead of adding to at. The header check above guarantees
        // that the subtraction does not wrap.
        if (in.size() - at - kRecordHeaderSize < length)
            refuse(where + ": length " + std::to_string(length) + " runs past the end of the file");
        // The record length counts the checksum, the last byte, which is left out of contents. A
        // length of 5 gives 4 content bytes, and at later moves on by the header plus 5.
        Bytes contents(in.begin() + at + kRecordHeaderSize, in.begin() + at + kRecordHeaderSize + length - 1);
        Reader r{contents.data(), contents.data() + contents.size(), where};
        if (first && type != THEADR) r.fail("the module does not start with THEADR");
        bool wide = isWideType(type);
        bool ended = false;
        switch (type) {
        case THEADR:
            if (!first) r.fail("a second THEADR inside the module");
            // The module name is not used; reading it refuses a record whose name runs past its
            // end.
            r.name();
            emitRecord(out, THEADR, contents);
            emitRecord(out, COMENT, comment386Contents());
            break;
        case RHEADR:
        case LHEADR:
        case TYPDEF:  // passed over by the linker
            emitRecord(out, type, contents);
            break;
        case COMENT: comment(r, contents); break;
        case LINNUM:
        case LINNUM32: break;  // line numbers: debug data the linker does not read
        case LNAMES:
            names(r);
            emitRecord(out, LNAMES, contents);
            break;
        case SEGDEF:
        case SEGDEF32: segdef(r, wide); break;
        case GRPDEF:
            grpdef(r);
            emitRecord(out, GRPDEF, contents);
            break;
        case PUBDEF:
        case PUBDEF32: pubdef(r, wide); break;
        case EXTDEF:
            extdef(r);
            emitRecord(out, EXTDEF, contents);
            break;
        case LEDATA:
        case LEDATA32: ledata(r, wide); break;
        case LIDATA:
        case LIDATA32: lidata(r, wide); break;
        case FIXUPP:
        case FIXUPP32: fixupp(r, wide); break;
        case MODEND:
        case MODEND32:
            modend(r, wide);
            ended = true;
            break;
        case COMDEF:
        case LCOMDEF: r.fail("common variables (COMDEF) are not supported; define the data in a segment");
        case COMDAT:
        case COMDAT32: r.fail("COMDAT records are not supported");
        case LEXTDEF:
        case LEXTDEF32: r.fail("local externals (LEXTDEF) are not supported");
        case LPUBDEF:
        case LPUBDEF32: r.fail("local publics (LPUBDEF) are not supported");
        case LIBHDR: r.fail("library files are not supported; convert one object module at a time");
        default: r.fail("record type " + hex(type, 2) + " is not supported");
        }
        first = false;
        // Done before the loop is left, so that after MODEND the scan below starts at the first
        // byte behind it.
        at += kRecordHeaderSize + length;
        if (ended) break;
    }
    // Zero bytes after MODEND are accepted as padding. Any other byte is refused, as a second
    // module would otherwise be lost without a message.
    for (; at < in.size(); ++at)
        if (in[at] != 0)
            refuse("data after the first module's MODEND at offset " + hex(uint32_t(at)) + "; one module per file");
    return out;
}

}  // namespace

Bytes convertOmf(const Bytes& input, std::vector<std::string>* warnings) {
    // The values follow the declaration order of the members, so a field added or moved there must
    // be matched here. The converter refers to input without copying it.
    OmfConverter c{input, warnings, {}, {}, {}, false, 0, false, {}};
    return c.run();
}

}  // namespace convert
