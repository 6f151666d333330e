// The expander: the packed header (module head or plain-file header), the
// three code trees in pre-order, then tokens until the expanded data has the
// size the header gives. Every read is checked against the end of the packed
// data and every token against that size, so damaged input ends in a message.
#include "packer/unpack.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "format/module_format.h"
#include "format/packed_file.h"

namespace packer {

namespace {

// Thrown inside the expander for damaged or truncated data.
struct Damaged {
    std::string what;
};

struct BitReader {
    BitReader(const uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}
    const uint8_t* data;
    std::size_t size;
    std::size_t next = 0;  // the next byte to load
    uint64_t bits = 0;     // loaded bits not taken yet, the next one lowest
    unsigned avail = 0;    // how many

    void load() {
        while (avail <= 56 && next < size) {
            bits |= uint64_t(data[next++]) << avail;
            avail += 8;
        }
    }
    // The next `count` bits (at most 32), without taking them; bits past the
    // end read as zero.
    uint32_t peek(unsigned count) {
        if (avail < count) load();
        return uint32_t(bits) & uint32_t((uint64_t(1) << count) - 1);
    }
    void skip(unsigned count) {
        if (avail < count) {
            load();
            if (avail < count) throw Damaged{"the packed data ends early"};
        }
        bits >>= count;
        avail -= count;
    }
    uint32_t readBits(unsigned count) {
        uint32_t value = peek(count);
        skip(count);
        return value;
    }
    unsigned readBit() { return readBits(1); }
    // To the next byte boundary: the loaded bits are whole bytes after it.
    void align() { skip(avail & 7); }
    uint8_t readByte() { return uint8_t(readBits(8)); }
};

// A decoding tree: node 0 is the root; a leaf has left < 0. `table` decodes
// the next kTableBits bits at once: the leaf reached and the bits it takes,
// or (bits == kTableBits, no leaf) the node reached after them.
constexpr unsigned kTableBits = 8;

struct Tree {
    struct Node {
        int left = -1, right = -1;
        uint8_t value = 0;
    };
    struct Entry {
        int node = 0;
        uint8_t bits = 0;
        bool leaf = false;
    };
    std::vector<Node> nodes;
    std::array<Entry, 1u << kTableBits> table{};
};

constexpr int kMaxTreeDepth = 256;

int readTree(BitReader& in, Tree& tree, int depth) {
    if (depth > kMaxTreeDepth) throw Damaged{"a code tree is deeper than 256 levels"};
    int at = int(tree.nodes.size());
    tree.nodes.emplace_back();
    if (in.readBit()) {
        tree.nodes[at].value = uint8_t(in.readBits(8));
        return at;
    }
    int left = readTree(in, tree, depth + 1);
    int right = readTree(in, tree, depth + 1);
    tree.nodes[at].left = left;
    tree.nodes[at].right = right;
    return at;
}

// Fills the table entries whose first `depth` bits (`prefix`) lead from the
// root to `node`: a leaf, or the node reached after kTableBits bits.
void fillTable(Tree& tree, int node, unsigned depth, uint32_t prefix) {
    const Tree::Node& at = tree.nodes[std::size_t(node)];
    if (at.left >= 0 && depth < kTableBits) {
        fillTable(tree, at.left, depth + 1, prefix);
        fillTable(tree, at.right, depth + 1, prefix | 1u << depth);
        return;
    }
    const Tree::Entry entry{node, uint8_t(depth), at.left < 0};
    for (uint32_t rest = 0; rest < 1u << (kTableBits - depth); rest++) tree.table[prefix | rest << depth] = entry;
}

void buildTable(Tree& tree) { fillTable(tree, 0, 0, 0); }

// The next symbol: one table step, then (for a code longer than the table's
// bits) one bit at a time. A code that runs past the end is reported.
uint8_t decode(BitReader& in, const Tree& tree) {
    const Tree::Entry& entry = tree.table[in.peek(kTableBits)];
    in.skip(entry.bits);
    if (entry.leaf) return tree.nodes[std::size_t(entry.node)].value;
    const Tree::Node* nodes = tree.nodes.data();
    int at = entry.node;
    while (nodes[at].left >= 0) at = in.readBit() ? nodes[at].right : nodes[at].left;
    return nodes[at].value;
}

// The expanded data so far, in one buffer: the last kKeep bytes stay for
// back-references, older ones are handed to the sink when the buffer fills.
struct Output {
    // A buffer as large as the whole output, where that is smaller, never
    // needs to hand data on before the end.
    Output(const Sink& s, uint32_t size) : sink(s), limit(size), buffer(std::min<std::size_t>(kKeep + kRoom, size)) {}
    const Sink& sink;
    uint32_t limit;         // the size from the header
    uint32_t produced = 0;  // bytes expanded so far, never more than limit
    std::vector<uint8_t> buffer;
    std::size_t fill = 0;
    static constexpr std::size_t kKeep = 8192;  // the farthest reference: 255 * 32 + 31
    // Room for the largest token (a skip block of 12 + 65535 bytes) and more.
    static constexpr std::size_t kRoom = 1 << 17;

    void need(uint32_t count, const char* what) {
        if (count > limit - produced) throw Damaged{what};
    }
    // Makes room for `count` more bytes (at most kRoom); the buffer then
    // holds more than kKeep bytes.
    void reserve(std::size_t count) {
        if (fill + count <= buffer.size()) return;
        std::size_t hand = fill - kKeep;
        sink(buffer.data(), hand);
        std::memmove(buffer.data(), buffer.data() + hand, kKeep);
        fill = kKeep;
    }
    void put(uint8_t byte) {
        buffer[fill++] = byte;
        produced++;
    }
    void copy(uint32_t offset, uint32_t length) {
        if (offset == 0 || offset > produced) throw Damaged{"a match reaches back before the start of the data"};
        need(length, "a match runs past the size in the header");
        reserve(length);
        uint8_t* to = buffer.data() + fill;
        const uint8_t* from = to - offset;
        if (offset >= length) {
            std::memcpy(to, from, length);
        } else {
            for (uint32_t i = 0; i < length; i++) to[i] = from[i];  // overlapping: byte by byte
        }
        fill += length;
        produced += length;
    }
    void finish() {
        if (fill) sink(buffer.data(), fill);
        fill = 0;
    }
};

void expandTokens(BitReader& in, Output& out) {
    Tree dataTree, lengthTree, offsetTree;
    readTree(in, dataTree, 0);
    readTree(in, lengthTree, 0);
    readTree(in, offsetTree, 0);
    for (Tree* tree : {&dataTree, &lengthTree, &offsetTree}) buildTable(*tree);
    while (out.produced < out.limit) {
        if (in.readBit()) {
            out.need(1, "a literal runs past the size in the header");
            out.reserve(1);
            out.put(decode(in, dataTree));
            continue;
        }
        uint8_t symbol = decode(in, lengthTree);
        if (symbol == format::kSkipLength) {
            in.align();
            uint8_t head[format::kSkipHeadSize];
            for (uint8_t& b : head) b = in.readByte();
            if (!std::equal(format::kSkipSignature.begin(), format::kSkipSignature.end(), head))
                throw Damaged{"a skip block has no signature"};
            uint32_t length = uint32_t(head[format::OffSkipLength]) | uint32_t(head[format::OffSkipLength + 1]) << 8;
            out.need(uint32_t(format::kSkipHeadSize) + length, "a skip block runs past the size in the header");
            out.reserve(format::kSkipHeadSize + length);
            for (uint8_t b : head) out.put(b);
            for (uint32_t i = 0; i < length; i++) out.put(in.readByte());
            continue;
        }
        uint32_t length = symbol == format::kLongLength ? in.readBits(format::kLongLengthBits) : symbol;
        if (length < 3) throw Damaged{"a match is shorter than 3 bytes"};
        uint32_t low = in.readBits(format::kOffsetLowBits);
        uint32_t offset = uint32_t(decode(in, offsetTree)) << format::kOffsetLowBits | low;
        out.copy(offset, length);
    }
    out.finish();
}

std::string format(const char* pattern, auto... values) {
    char text[600];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

ExpandResult expandPacked(const uint8_t* data, std::size_t size, const Sink& sink) {
    ExpandResult result;
    try {
        std::size_t streamStart;
        bool isModule = format::hasModuleSignature(data, size);
        bool isPlain = format::hasPackedFileSignature(data, size);
        if (!isModule && !isPlain) throw Damaged{"not a packed file (no module or packed-file signature)"};
        std::vector<uint8_t> head;
        if (isModule) {
            if (size < format::kPackedModuleHeaderSize) throw Damaged{"the packed data ends early"};
            format::PackedHeader header = format::decodePackedModuleHeader(data);
            if (!header.markerValid) throw Damaged{"the packed module header is damaged"};
            result.expandedSize = header.expandedSize;
            if (result.expandedSize < format::kPackedHeadSize)
                throw Damaged{"the size in the header is smaller than the module head"};
            head.assign(data, data + format::kPackedHeadSize);
            if (header.formatVersion == format::kPackedFormatVersion)
                format::putU32(&head[format::kFormatVersionOffset], format::kFormatVersion);
            streamStart = header.streamOffset;
        } else {
            if (size < format::kPackedFileHeaderSize) throw Damaged{"the packed data ends early"};
            format::PackedHeader header = format::decodePackedFileHeader(data);
            if (!header.markerValid) throw Damaged{"the packed file header is damaged"};
            result.storedName = header.storedName;
            result.expandedSize = header.expandedSize;
            streamStart = header.streamOffset;
        }
        result.module = isModule;
        Output out(sink, result.expandedSize);
        for (uint8_t b : head) out.put(b);  // the size is at least the head's
        BitReader in(data + streamStart, size - streamStart);
        expandTokens(in, out);
        result.ok = true;
    } catch (const Damaged& damaged) {
        result.error = damaged.what;
    } catch (const std::bad_alloc&) {
        result.error = "not enough memory";
    }
    return result;
}

std::vector<uint8_t> expandToVector(const std::vector<uint8_t>& packed, std::string* error) {
    std::vector<uint8_t> out;
    ExpandResult result = expandPacked(packed.data(), packed.size(), [&](const uint8_t* bytes, std::size_t count) {
        out.insert(out.end(), bytes, bytes + count);
    });
    if (error) *error = result.error;
    if (!result.ok) out.clear();
    return out;
}

int runUnpacker(const std::vector<std::string>& args, dos::Console& console) {
    auto say = [&](const std::string& text) {
        console.out << text;
        console.out.flush();
    };
    // "--help" and "--version" where a file name is taken ask for the help
    // text or the version instead.
    for (std::size_t i = 0; i < args.size() && i < 2; i++) {
        if (args[i] == "--help") {
            say("Usage: hlmunpack PACKED OUTPUT\n"
                "       hlmunpack --help | --version\n"
                "\n"
                "Expands PACKED, a file written by hlmpack, into OUTPUT: a packed module gets\n"
                "its format version back, a packed plain file its original bytes (the name\n"
                "stored in it is not used). OUTPUT takes PACKED's date and time. It is\n"
                "written under a temporary name beside it and put in place only when\n"
                "complete; a damaged packed file is reported and leaves OUTPUT as it was.\n"
                "Status 0 on success, 1 on any failure.\n");
            return 0;
        }
        if (args[i] == "--version") {
            say("hlmunpack, expander for Orvane HLM & File Packer 1.44 files\n");
            return 0;
        }
    }
    if (args.size() < 2) {
        say("\r\nUsage: \r\n  hlmunpack <packed name> <output name>\r\n");
        return 1;
    }
    const std::string& packedName = args[0];
    const std::string& outputName = args[1];
    int error = 0;
    dos::File packed = dos::openForRead(packedName, error);
    if (!packed.isOpen()) {
        say(format("Error %u opening %s\r\n", unsigned(error), packedName.c_str()));
        return 1;
    }
    long size = packed.seekEnd();
    std::vector<uint8_t> bytes(size > 0 ? std::size_t(size) : 0);
    if (size < 0 || (size > 0 && packed.readAt(0, bytes.data(), bytes.size()) != size)) {
        say(format("Error reading %s\r\n", packedName.c_str()));
        return 1;
    }
    dos::DosDateTime stamp;
    bool haveStamp = packed.getDateTime(stamp) == 0 && stamp.date != 0;
    packed.close();

    // The output is written under a unique temporary name beside it and put
    // in place by one rename over it only when complete.
    std::string tempName;
    dos::File out = dos::createTemporaryFor(outputName, tempName, error);
    if (!out.isOpen()) {
        say(format("Error %u opening %s\r\n", unsigned(error), outputName.c_str()));
        return 1;
    }
    long written = 0;
    bool writeFailed = false;
    ExpandResult result = expandPacked(bytes.data(), bytes.size(), [&](const uint8_t* data, std::size_t count) {
        if (writeFailed) return;
        if (out.writeAt(written, data, count) != long(count)) writeFailed = true;
        written += long(count);
    });
    std::string problem;
    if (!result.ok)
        problem = format("%s is damaged: %s\r\n", packedName.c_str(), result.error.c_str());
    else if (writeFailed)
        problem = format("Error writing %s\r\n", outputName.c_str());
    if (problem.empty() && haveStamp) out.setDateTime(stamp);
    if (out.close() != 0 && problem.empty()) problem = format("Error writing %s\r\n", outputName.c_str());
    if (problem.empty() && dos::replaceWithTemporary(tempName, outputName) != 0)
        problem = format("Error writing %s\r\n", outputName.c_str());
    if (!problem.empty()) {
        dos::deleteFile(tempName);
        say(problem);
        return 1;
    }
    say(format("%s -> %s (%lu bytes)\r\n", packedName.c_str(), outputName.c_str(), (unsigned long)result.expandedSize));
    return 0;
}

}  // namespace packer
