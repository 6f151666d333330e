// The packer's routines: the driver (files, messages, exit status), the
// analysis pass with its match finder and PK.TMP token writer, the
// Shannon-Fano trees and the bit writer, and the packing pass that writes the
// packed file. The invariants of the ring, the guard bytes and the refills
// are stated in packr.h.
#include "packer/packr.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "format/module_format.h"

namespace packr {

namespace {

constexpr uint32_t kZeros = 0x00000000;
constexpr uint32_t kOnes = 0xFFFFFFFF;

// Name under which the target is written until it is complete.
constexpr char kTargetTempName[] = "PK$TARGT.TMP";
constexpr char kTargetTempNameAlt[] = "PK$TARG2.TMP";

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

[[noreturn]] void fail(Packer& pk, const std::string& message) {
    say(pk, message);
    throw PackFailure{1};
}

uint8_t ringAt(const Packer& pk, uint32_t position) { return pk.buffer[position & kRingMask]; }

void consume(Packer& pk, uint32_t n) {
    pk.unprocessedDataSize -= n;
    pk.dataProcessedIndex += n;
}

std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// True when two DOS paths name the same host file.
bool sameFile(const std::string& a, const std::string& b) {
    std::string hostA, hostB;
    if (dos::resolvePath(a, hostA) != dos::NoError || dos::resolvePath(b, hostB) != dos::NoError) return false;
    auto normal = [](std::string path) {
        while (path.rfind("./", 0) == 0) path.erase(0, 2);
        return path;
    };
    return normal(hostA) == normal(hostB);
}

// ---- Staged file transfers ----

// Reads up to `count` bytes at `offset` as File::readAt would, taking them
// from the block read ahead and reading the next block when needed.
long stagedRead(dos::File& file, ReadStage& stage, long offset, uint8_t* to, uint32_t count) {
    if (offset < stage.offset || offset >= stage.offset + long(stage.length)) {
        stage.bytes.resize(kStageSize);
        long got = file.readAt(offset, stage.bytes.data(), kStageSize);
        if (got < 0) return got;
        stage.offset = offset;
        stage.length = uint32_t(got);
        if (got == 0) return 0;
    }
    uint32_t from = uint32_t(offset - stage.offset);
    uint32_t n = std::min(count, stage.length - from);
    std::memcpy(to, stage.bytes.data() + from, n);
    return long(n);
}

// Gathers bytes for a file; writes the block when it is full.
void stagedWrite(Packer& pk, dos::File& file, WriteStage& stage, const uint8_t* bytes, uint32_t count) {
    stage.bytes.insert(stage.bytes.end(), bytes, bytes + count);
    if (stage.bytes.size() >= kStageSize) {
        long written = file.writeAt(stage.offset, stage.bytes.data(), stage.bytes.size());
        if (written < 0 || std::size_t(written) != stage.bytes.size()) fail(pk, "Error Writing temp file\r\n");
        stage.offset += written;
        stage.bytes.clear();
    }
}

void writeStage(Packer& pk, dos::File& file, WriteStage& stage) {
    if (stage.bytes.empty()) return;
    long written = file.writeAt(stage.offset, stage.bytes.data(), stage.bytes.size());
    if (written < 0 || std::size_t(written) != stage.bytes.size()) fail(pk, "Error Writing temp file\r\n");
    stage.offset += written;
    stage.bytes.clear();
}

// ---- Analysis pass: ring refills, hash chains, the four kinds of step ----

// Reads the next chunk of the source into the ring (at most 2048 bytes at a
// multiple of 2048) and refreshes the guard bytes when it starts the ring.
void RefillSource(Packer& pk) {
    uint32_t ringIndex = pk.dataReadIndex & kRingMask;
    uint32_t want = std::min<uint32_t>(kSourceRefill, pk.fileSize - pk.dataReadIndex);
    long got = stagedRead(pk.source, pk.sourceStage, long(pk.dataReadIndex), &pk.buffer[ringIndex], want);
    if (got <= 0) fail(pk, "\r\nunexpected error reading data file\r\n");
    if (ringIndex == 0) std::memcpy(&pk.buffer[kRingSize], &pk.buffer[0], kGuardBytes);
    pk.dataReadIndex += uint32_t(got);
    pk.unprocessedDataSize += uint32_t(got);
}

// How far the bytes at q and p agree from offset i on, at most up to
// `bound` (ring reads wrapped): eight bytes at a time where neither side
// wraps, one at a time elsewhere.
inline uint32_t extendMatch(const uint8_t* ring, uint32_t q, uint32_t p, uint32_t i, uint32_t bound) {
    while (i < bound) {
        const uint32_t rq = (q + i) & kRingMask, rp = (p + i) & kRingMask;
        if constexpr (std::endian::native == std::endian::little) {
            if (i + 8 <= bound && rq <= kRingSize - 8 && rp <= kRingSize - 8) {
                uint64_t a, b;
                std::memcpy(&a, ring + rq, 8);
                std::memcpy(&b, ring + rp, 8);
                if (a != b) return i + uint32_t(std::countr_zero(a ^ b) >> 3);
                i += 8;
                continue;
            }
        }
        if (ring[rq] != ring[rp]) return i;
        i++;
    }
    return i;
}

// The hash of the position at ring index r, read without wrapping.
uint32_t hashAt(const Packer& pk, uint32_t r) {
    const uint8_t* b = &pk.buffer[r];
    return (uint32_t(b[0]) + 4 * uint32_t(b[1]) + 16 * uint32_t(b[2])) & (kHashSize - 1);
}

// The hash of the 8 bytes at a position (wrapped reads) for the second index.
uint32_t longHashAt(const Packer& pk, uint32_t position) {
    uint32_t r = position & kRingMask;
    uint64_t word;
    if (r + kLongHashBytes <= kRingSize) {
        std::memcpy(&word, &pk.buffer[r], 8);
    } else {
        word = 0;
        for (uint32_t k = 0; k < kLongHashBytes; k++) word |= uint64_t(pk.buffer[(r + k) & kRingMask]) << (8 * k);
    }
    return uint32_t((word * 0x9E3779B97F4A7C15ull) >> 51);  // 13 bits
}

void insertPosition(Packer& pk, uint32_t position, uint32_t h) {
    uint32_t r = position & kRingMask;
    pk.links[r] = pk.heads[h];
    pk.heads[h] = position;
    pk.insertedAt[r] = position;
    pk.insertedHash[r] = uint16_t(h);
}

void insertPosition(Packer& pk, uint32_t position) { insertPosition(pk, position, hashAt(pk, position & kRingMask)); }

int findMatchWithHash(Packer& pk, uint32_t h, uint32_t& matchLength, uint32_t& matchOffset);

// Writes the length field of a match token and counts its length symbol.
void writeMatchLength(Packer& pk, uint32_t n) {
    if (n < kLongLength) {
        pk.lengthTable[n]++;
        WriteTempFile(pk, 1, uint16_t(n));
    } else {
        pk.lengthTable[kLongLength]++;
        WriteTempFile(pk, 1, kLongLength);
        WriteTempFile(pk, 2, uint16_t(n));
    }
}

void ProcessMatch(Packer& pk, uint32_t matchLength, uint32_t matchOffset) {
    uint32_t p = pk.dataProcessedIndex;
    const uint8_t* ring = pk.buffer.data();
    uint32_t* heads = pk.heads.data();
    uint32_t* links = pk.links.data();
    uint32_t* insertedAt = pk.insertedAt.data();
    uint16_t* insertedHash = pk.insertedHash.data();
    for (uint32_t c = p; c < p + matchLength; c++) {
        const uint32_t r = c & kRingMask;
        const uint8_t* b = ring + r;  // unwrapped reads, as in hashAt
        const uint32_t h = (uint32_t(b[0]) + 4 * uint32_t(b[1]) + 16 * uint32_t(b[2])) & (kHashSize - 1);
        links[r] = heads[h];
        heads[h] = c;
        insertedAt[r] = c;
        insertedHash[r] = uint16_t(h);
    }
    consume(pk, matchLength);
    pk.offsetTable[matchOffset >> 5]++;
    WriteTempFile(pk, 1, kMatchMarker);
    writeMatchLength(pk, matchLength);
    WriteTempFile(pk, 2, uint16_t(matchOffset));
}

void ProcessDuplicates(Packer& pk, uint32_t matchLength) {
    uint32_t p = pk.dataProcessedIndex;
    uint8_t b = ringAt(pk, p);
    insertPosition(pk, p + matchLength - 1);
    pk.dataTable[b]++;
    pk.offsetTable[0]++;
    WriteTempFile(pk, 1, kLiteralMarker);
    WriteTempFile(pk, 1, b);
    consume(pk, matchLength);
    WriteTempFile(pk, 1, kMatchMarker);
    writeMatchLength(pk, matchLength - 1);
    WriteTempFile(pk, 2, 1);
}

// `h` is the hash of the position.
void ProcessData(Packer& pk, uint32_t h) {
    uint32_t p = pk.dataProcessedIndex;
    uint8_t b = ringAt(pk, p);
    insertPosition(pk, p, h);
    consume(pk, 1);
    pk.dataTable[b]++;
    WriteTempFile(pk, 2, uint16_t(kLiteralMarker | b << 8));
}

uint32_t skipBlockDataLength(const Packer& pk, uint32_t p) {
    return uint32_t(ringAt(pk, p + 8)) | uint32_t(ringAt(pk, p + 9)) << 8;
}

// A skip block starts at p: its signature, two zero bytes after the length
// field, and (so that it can be copied whole) its head already read, its size
// not wrapping 16 bits and its end within the file.
bool isSkipBlock(const Packer& pk) {
    uint32_t p = pk.dataProcessedIndex;
    if (ringAt(pk, p) != kSkipSignature[0] || uint64_t(p) + kSkipHeadSize > pk.dataReadIndex) return false;
    for (uint32_t k = 1; k < 8; k++)
        if (ringAt(pk, p + k) != kSkipSignature[k]) return false;
    if (ringAt(pk, p + 10) != 0 || ringAt(pk, p + 11) != 0) return false;
    uint32_t size = skipBlockDataLength(pk, p) + kSkipHeadSize;
    return size <= 0xFFFF && uint64_t(p) + size <= pk.fileSize;
}

// Copies a skip block into PK.TMP. A block longer than the lookahead is read
// on through the ring as it is copied; its bytes are never match sources, so
// only the window after it has to stay intact.
void ProcessSkip(Packer& pk) {
    uint32_t p = pk.dataProcessedIndex;
    uint32_t size = (skipBlockDataLength(pk, p) + kSkipHeadSize) & 0xFFFF;
    pk.skipList.push_back(skipNode{p, p + size});
    WriteTempFile(pk, 1, kMatchMarker);
    pk.lengthTable[kSkipLength]++;
    WriteTempFile(pk, 1, kSkipLength);
    for (uint32_t i = 0; i < size; i++) {
        if (p + i >= pk.dataReadIndex) RefillSource(pk);
        WriteTempFile(pk, 1, ringAt(pk, p + i));
    }
    consume(pk, size);
}

// True when the stretch [q, q + length) touches a remembered skip block.
bool touchesSkipBlock(const Packer& pk, uint32_t q, uint32_t length) {
    for (const skipNode& node : pk.skipList)
        if (node.start < q + length && node.end > q) return true;
    return false;
}

// The three bytes at a ring index (wrapped), as one little-endian value.
inline uint32_t threeBytesAt(const uint8_t* ring, uint32_t r) {
    if (r <= kRingSize - 3) {
        // ring[r + 3] lies at most on the first guard byte; it is masked off.
        uint32_t word;
        std::memcpy(&word, ring + r, 4);
        return word & 0xFFFFFF;
    }
    return uint32_t(ring[r]) | uint32_t(ring[(r + 1) & kRingMask]) << 8 | uint32_t(ring[(r + 2) & kRingMask]) << 16;
}

// True when a candidate of the chain from `q` that lies after `limit` starts
// with the three bytes `key`. Without one the match search finds nothing, so
// the step can take the literal at once; most positions of data that does
// not repeat have none.
inline bool hasThreeByteCandidate(const Packer& pk, uint32_t q, int64_t limit, uint32_t key) {
    const uint8_t* ring = pk.buffer.data();
    const uint32_t* links = pk.links.data();
    while (int64_t(q) > limit) {
        uint32_t r = q & kRingMask;
        if (threeBytesAt(ring, r) == key) return true;
        q = links[r];
    }
    return false;
}

// One step at dataProcessedIndex; returns how much it adds to the window.
uint32_t Step(Packer& pk) {
    uint32_t p = pk.dataProcessedIndex;
    uint32_t r = p & kRingMask;
    if (isSkipBlock(pk)) {
        ProcessSkip(pk);
        return 0;
    }
    const uint8_t* b = &pk.buffer[r];
    if (b[1] == b[0] && b[2] == b[0] && b[3] == b[0] && b[4] == b[0]) {
        uint32_t m = CountDuplicates(pk);
        if (m > 5) {
            ProcessDuplicates(pk, m);
            return m;
        }
    }
    uint32_t matchLength = 0, matchOffset = 0;
    // The search needs a candidate in the window; most positions of data
    // that does not repeat have none.
    uint32_t h = hashAt(pk, r);
    const int64_t limit = int64_t(p) - int64_t(pk.windowSize);
    // (In phase 2 literalRun has taken the positions without a candidate
    // that starts with the same three bytes.)
    bool candidate = pk.unprocessedDataSize > 3 && int64_t(pk.heads[h]) > limit;
    if (candidate && findMatchWithHash(pk, h, matchLength, matchOffset) == 0) {
        ProcessMatch(pk, matchLength, matchOffset);
        return matchLength;
    }
    ProcessData(pk, h);
    return 1;
}

// Takes literals from dataProcessedIndex on for as long as Step would take
// one at each position and no refill is due first: no skip block signature,
// no run, and no chain candidate in the window that starts with the same
// three bytes. The effects are those of one Step per literal (chains, counts,
// tokens), with the state kept in locals. Phase 2 only: the window is fixed.
void literalRun(Packer& pk) {
    const uint8_t* ring = pk.buffer.data();
    uint32_t* heads = pk.heads.data();
    uint32_t* links = pk.links.data();
    uint32_t* insertedAt = pk.insertedAt.data();
    uint16_t* insertedHash = pk.insertedHash.data();
    uint8_t* out = pk.writeBuffer.data();
    const uint32_t end = pk.fileSize, window = pk.windowSize;
    const bool moreToRead = pk.dataReadIndex < pk.fileSize;
    uint32_t p = pk.dataProcessedIndex, pending = pk.unprocessedDataSize, w = pk.writeBufferIndex;
    while (p < end && !(moreToRead && pending < kSourceRefill)) {
        const uint32_t r = p & kRingMask;
        const uint8_t* b = ring + r;  // unwrapped reads, as in Step
        if (b[0] == kSkipSignature[0]) break;
        if (b[1] == b[0] && b[2] == b[0] && b[3] == b[0] && b[4] == b[0]) break;
        const uint32_t h = (uint32_t(b[0]) + 4 * uint32_t(b[1]) + 16 * uint32_t(b[2])) & (kHashSize - 1);
        const uint32_t q = heads[h];
        const int64_t limit = int64_t(p) - int64_t(window);
        if (pending > 3 && int64_t(q) > limit && hasThreeByteCandidate(pk, q, limit, threeBytesAt(ring, r))) break;
        links[r] = q;
        heads[h] = p;
        insertedAt[r] = p;
        insertedHash[r] = uint16_t(h);
        pk.dataTable[b[0]]++;
        if (w + 2 > kWriteBufferSize) {
            pk.writeBufferIndex = w;
            FlushTempWriteBuffer(pk);
            w = 0;
        }
        out[w] = kLiteralMarker;
        out[w + 1] = b[0];
        w += 2;
        p++;
        pending--;
    }
    pk.dataProcessedIndex = p;
    pk.unprocessedDataSize = pending;
    pk.writeBufferIndex = w;
}

// ---- Packing pass helpers ----

void RefillTemp(Packer& pk) {
    uint32_t ringIndex = pk.dataReadIndex & kRingMask;
    uint32_t want = std::min<uint32_t>(kTempRefill, pk.tempFileSize - pk.dataReadIndex);
    long got = stagedRead(pk.tempFile, pk.tempReadStage, long(pk.dataReadIndex), &pk.buffer[ringIndex], want);
    if (got <= 0) {
        say(pk, "\r\nunexpected error reading temp file\r\n");
        throw PackFailure{1};
    }
    pk.dataReadIndex += uint32_t(got);
    pk.unprocessedDataSize += uint32_t(got);
}

// Token bits gathered least significant first, then written in one piece;
// the same bits in the same places as WriteBits would put them one by one.
struct BitGroup {
    uint64_t value = 0;
    uint32_t count = 0;
};

constexpr uint32_t kGroupBits = 56;

inline void putGroup(Packer& pk, BitGroup& group) {
    uint32_t at = pk.writeBufferIndex;
    if (group.count == 0) return;
    if (at + group.count <= kWriteBufferBits) {
        // One unaligned word: the buffer has slack past its 4096 bytes.
        uint8_t* where = &pk.writeBuffer[at >> 3];
        uint64_t word;
        std::memcpy(&word, where, 8);
        uint64_t mask = ((uint64_t(1) << group.count) - 1) << (at & 7);
        word = (word & ~mask) | ((group.value << (at & 7)) & mask);
        std::memcpy(where, &word, 8);
        pk.writeBufferIndex += group.count;
    } else {
        uint8_t bytes[8];
        for (int k = 0; k < 8; k++) bytes[k] = uint8_t(group.value >> (8 * k));
        WriteBits(pk, uint16_t(group.count), bytes);
    }
    group = BitGroup{};
}

void addBits(Packer& pk, BitGroup& group, uint64_t value, uint32_t count) {
    if (group.count + count > kGroupBits) putGroup(pk, group);
    group.value |= (value & ((uint64_t(1) << count) - 1)) << group.count;
    group.count += count;
}

void addCode(Packer& pk, BitGroup& group, const nodeStruct* leaf) {
    if (leaf->length > kGroupBits) {
        putGroup(pk, group);
        WriteBits(pk, leaf->length, leaf->code.data());
        return;
    }
    uint64_t code;
    std::memcpy(&code, leaf->code.data(), 8);
    addBits(pk, group, code, leaf->length);
}

void writeByte(Packer& pk, uint8_t byte) { WriteBits(pk, 8, &byte); }

// Reports a token PK.TMP cannot hold; the pass ends with nothing more written.
int formatError(Packer& pk) {
    say(pk, format("\r\nTemp file format error at offset %x\r\n", unsigned(pk.dataProcessedIndex)));
    return 1;
}

// Codes the token at dataProcessedIndex; returns 1 on a format error.
int packToken(Packer& pk, const std::array<BitGroup, 256>& literals) {
    uint32_t p = pk.dataProcessedIndex;
    uint8_t marker = ringAt(pk, p);
    if (marker == kLiteralMarker) {
        uint8_t b = ringAt(pk, p + 1);
        BitGroup group = literals[b];
        if (group.count == 0) {
            const nodeStruct* leaf = pk.dataPointer[b];
            if (!leaf) return formatError(pk);
            addBits(pk, group, 1, 1);
            addCode(pk, group, leaf);
        }
        putGroup(pk, group);
        consume(pk, 2);
        return 0;
    }
    if (marker != kMatchMarker) return formatError(pk);
    uint8_t lengthByte = ringAt(pk, p + 1);
    if (lengthByte == kSkipLength) {
        uint32_t size = (skipBlockDataLength(pk, p + 2) + kSkipHeadSize) & 0xFFFF;
        if (!pk.lengthPointer[kSkipLength]) return formatError(pk);
        BitGroup group;
        addBits(pk, group, 0, 1);
        addCode(pk, group, pk.lengthPointer[kSkipLength]);
        putGroup(pk, group);
        AllignTempFile(pk);
        for (uint32_t i = 0; i < size; i++) {
            uint32_t at = p + 2 + i;
            if (at >= pk.dataReadIndex) {
                if (pk.dataReadIndex >= pk.tempFileSize) return formatError(pk);
                RefillTemp(pk);
            }
            writeByte(pk, ringAt(pk, at));
        }
        consume(pk, size + 2);
        return 0;
    }
    uint32_t length = lengthByte, offset, tokenSize;
    if (lengthByte == kLongLength) {
        length = uint32_t(ringAt(pk, p + 2)) | uint32_t(ringAt(pk, p + 3)) << 8;
        offset = uint32_t(ringAt(pk, p + 4)) | uint32_t(ringAt(pk, p + 5)) << 8;
        tokenSize = 6;
        if (length > 0x1FFF) return formatError(pk);
    } else {
        offset = uint32_t(ringAt(pk, p + 2)) | uint32_t(ringAt(pk, p + 3)) << 8;
        tokenSize = 4;
    }
    const nodeStruct* lengthLeaf = pk.lengthPointer[lengthByte == kLongLength ? kLongLength : lengthByte];
    if (!lengthLeaf || (offset >> 5) > 255 || !pk.offsetPointer[offset >> 5]) return formatError(pk);
    BitGroup group;
    addBits(pk, group, 0, 1);
    addCode(pk, group, lengthLeaf);
    if (lengthByte == kLongLength) addBits(pk, group, length, 13);
    addBits(pk, group, offset & 31, 5);
    addCode(pk, group, pk.offsetPointer[offset >> 5]);
    putGroup(pk, group);
    consume(pk, tokenSize);
    return 0;
}

// Codes the literal tokens from dataProcessedIndex on for as long as no
// refill is due and each literal's bits (at most 32) are known. The bits go
// through an accumulator and leave it a byte at a time: the same bits in the
// same places as putGroup and WriteBits would put them.
void packLiterals(Packer& pk, const std::array<BitGroup, 256>& literals) {
    const uint8_t* ring = pk.buffer.data();
    uint8_t* out = pk.writeBuffer.data();
    const uint32_t end = pk.tempFileSize;
    const bool moreToRead = pk.dataReadIndex < end;
    uint32_t p = pk.dataProcessedIndex, pending = pk.unprocessedDataSize;
    if (p >= end || ring[p & kRingMask] != kLiteralMarker) return;
    const uint32_t firstCount = literals[ring[(p + 1) & kRingMask]].count;
    if (firstCount == 0 || firstCount > 32) return;
    // A full buffer is written before the next bit, as WriteBits does.
    if (pk.writeBufferIndex >= kWriteBufferBits) FlushBits(pk);
    uint32_t byte = pk.writeBufferIndex >> 3, held = pk.writeBufferIndex & 7;
    uint64_t bits = out[byte] & ((1u << held) - 1);
    while (p < end && !(moreToRead && pending < kTempRefill) && ring[p & kRingMask] == kLiteralMarker) {
        const BitGroup& group = literals[ring[(p + 1) & kRingMask]];
        if (group.count == 0 || group.count > 32) break;
        bits |= group.value << held;
        held += group.count;
        while (held >= 8) {
            out[byte++] = uint8_t(bits);
            bits >>= 8;
            held -= 8;
            if (byte == kWriteBufferSize) {
                pk.writeBufferIndex = kWriteBufferBits;
                FlushBits(pk);
                byte = 0;
            }
        }
        p += 2;
        pending -= 2;
    }
    if (held) out[byte] = uint8_t(bits);  // the bits above `held` are filler for now
    pk.writeBufferIndex = byte * 8 + held;
    pk.dataProcessedIndex = p;
    pk.unprocessedDataSize = pending;
}

// The target's directory (with its separator) followed by `name`.
std::string besideTarget(const std::string& target, const std::string& name) {
    std::string part = fileNamePart(target);
    return target.substr(0, target.size() - part.size()) + name;
}

// Closes and removes whatever an unfinished run leaves behind: the partial
// target (under its temporary name, so an earlier target stays as it was)
// and PK.TMP.
void cleanUp(Packer& pk) {
    pk.source.close();
    if (pk.targetCreated) {
        pk.target.close();
        dos::deleteFile(pk.targetTempName);
        pk.targetCreated = false;
    }
    if (pk.tempFileCreated) {
        pk.tempFile.close();
        dos::deleteFile(kTempFileName);
        pk.tempFileCreated = false;
    }
}

int packMain(const std::vector<std::string>& args, Packer& pk) {
    if (args.size() < 2) {
        say(pk, "\r\nUsage: \r\n  PACK <source name> <target name>\r\n");
        return 1;
    }
    pk.sourcePath = args[0];
    pk.targetName = args[1];
    pk.sourceFileName = fileNamePart(pk.sourcePath);
    say(pk, "\r\nOrvane HLM & File Packer, Version 1.44 R");
    SeedCounts(pk);

    int error = 0;
    pk.source = dos::openForReadWrite(pk.sourcePath, error);
    if (!pk.source.isOpen()) fail(pk, format("Error %u opening %s\r\n", unsigned(error), pk.sourcePath.c_str()));
    dos::DosDateTime stamp;
    if (pk.source.getDateTime(stamp) != 0) stamp.date = 0;

    // PK.TMP is deleted and created anew: it must not be the source itself.
    if (sameFile(pk.sourcePath, kTempFileName)) fail(pk, "Error opening temp file");
    dos::deleteFile(kTempFileName);
    pk.tempFile = dos::createFile(kTempFileName, error);
    if (!pk.tempFile.isOpen()) fail(pk, "Error opening temp file");
    pk.tempFileCreated = true;

    if (AnalyzeHLM(pk) != 0) throw PackFailure{1};
    pk.source.close();

    // The target is written under a temporary name beside it and put in place
    // only when complete, so the source (which may be the target) survives a
    // failed run.
    const std::string targetError = format("Error opening %s\r\n", pk.targetName.c_str());
    if (sameFile(pk.targetName, kTempFileName)) fail(pk, targetError);
    if (dos::testAccess(pk.targetName) == dos::NoError && dos::testAccess(pk.targetName, true) != dos::NoError)
        fail(pk, targetError);
    bool altName = upperCase(fileNamePart(pk.targetName)) == kTargetTempName;
    pk.targetTempName = besideTarget(pk.targetName, altName ? kTargetTempNameAlt : kTargetTempName);
    pk.target = dos::createFile(pk.targetTempName, error);
    if (!pk.target.isOpen()) fail(pk, targetError);
    pk.targetCreated = true;

    pk.heads = {};
    pk.links = {};
    pk.insertedAt = {};
    pk.insertedHash = {};
    pk.longHeads = {};
    pk.longLinks = {};
    GenerateShannonTrees(pk);
    if (PackHLM(pk) != 0) throw PackFailure{1};

    if (stamp.date != 0) pk.target.setDateTime(stamp);
    if (pk.target.close() != 0) fail(pk, "Error Writing temp file\r\n");
    if (dos::renameFile(pk.targetTempName, pk.targetName) != 0) fail(pk, targetError);
    pk.targetCreated = false;
    pk.tempFile.close();
    dos::deleteFile(kTempFileName);
    pk.tempFileCreated = false;
    return 0;
}

}  // namespace

void say(Packer& pk, const std::string& text) {
    pk.console += text;
    if (pk.echo) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

std::string fileNamePart(const std::string& path) {
    std::size_t at = path.find_last_of(":\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string summaryLine(uint32_t sourceSize, uint32_t targetSize) {
    uint64_t ratio = sourceSize ? uint64_t(targetSize) * 100 / sourceSize : 100;
    if (ratio <= 100)
        return format("%lu -> %lu (%02lu%% Reduction)\r\n", (unsigned long)sourceSize, (unsigned long)targetSize,
                      (unsigned long)(100 - ratio));
    return format("%lu -> %lu (%02lu%% Increase)\r\n", (unsigned long)sourceSize, (unsigned long)targetSize,
                  (unsigned long)(ratio - 100));
}

int runPacker(const std::vector<std::string>& args, Packer& pk) {
    try {
        return packMain(args, pk);
    } catch (const PackFailure& failure) {
        cleanUp(pk);
        return failure.status;
    } catch (const std::bad_alloc&) {
        say(pk, "\r\nUnable to allocate memory for compression\r\n");
        cleanUp(pk);
        return 1;
    }
}

void SeedCounts(Packer& pk) {
    pk.dataTable.fill(0);
    pk.lengthTable.fill(0);
    pk.offsetTable.fill(0);
    pk.dataPointer.fill(nullptr);
    pk.lengthPointer.fill(nullptr);
    pk.offsetPointer.fill(nullptr);
    pk.dataTable[0] = 1;
    pk.lengthTable[3] = 1;
    pk.offsetTable[0] = 1;
}

// ---- Analysis pass ----

int AnalyzeHLM(Packer& pk) {
    long size = pk.source.seekEnd();
    if (size > 0x7FFF0000L) {
        say(pk, "Source file too large\r\n");
        return 1;
    }
    pk.fileSize = size < 0 ? 0 : uint32_t(size);
    pk.windowSize = pk.dataProcessedIndex = pk.writeFileIndex = pk.writeBufferIndex = 0;
    pk.skipList.clear();

    pk.sourceStage = ReadStage{};
    pk.tempWriteStage = WriteStage{};
    long got = size <= 0 ? -1 : stagedRead(pk.source, pk.sourceStage, 0, pk.buffer.data(), kRingSize);
    if (got <= 0) {
        say(pk, "Error Reading Source File\r\n");
        return 1;
    }
    pk.dataReadIndex = pk.unprocessedDataSize = uint32_t(got);

    if (format::hasModuleSignature(pk.buffer.data(), pk.dataReadIndex)) {
        say(pk, "\r\nAnalyzing HLM\r\n");
        pk.HLMFlag = 1;
    } else {
        say(pk, "\r\nAnalyzing File\r\n");
        pk.HLMFlag = 0;
    }
    if (pk.HLMFlag && format::getU32(&pk.buffer[format::kFormatVersionOffset]) == format::kPackedFormatVersion) {
        say(pk, "HLM is already packed.\r\n");
        return 1;
    }
    if (std::memcmp(pk.buffer.data(), kPackedFileSignature, 12) == 0) {
        say(pk, "File is already packed.\r\n");
        return 1;
    }
    if (pk.HLMFlag) {
        if (pk.fileSize < kModuleHeadSize) {
            say(pk, "HLM is shorter than its 400-byte header.\r\n");
            return 1;
        }
        for (uint32_t i = 0; i < kModuleHeadSize; i++) WriteTempFile(pk, 1, pk.buffer[i]);
        consume(pk, kModuleHeadSize);
    }

    // Phase 1: the window grows with what is consumed. Without skip blocks
    // more than 3696 bytes stay pending throughout, so no data is read; skip
    // blocks add nothing to the window but move on through the input, and
    // then the ring is refilled as in phase 2 before it runs dry.
    while (pk.windowSize < kMaxWindow && pk.dataProcessedIndex < pk.fileSize) {
        if (pk.unprocessedDataSize < kSourceRefill && pk.dataReadIndex < pk.fileSize) RefillSource(pk);
        pk.windowSize += Step(pk);
    }
    if (pk.windowSize > kMaxWindow) pk.windowSize = kMaxWindow;

    // Phase 2: the window stays 4096; the ring is refilled 2048 bytes at a time.
    // Stretches of literals are taken in one go (not in the plain search,
    // which serves as the reference for the shortcuts).
    auto refillDue = [&pk] { return pk.unprocessedDataSize < kSourceRefill && pk.dataReadIndex < pk.fileSize; };
    while (pk.dataProcessedIndex < pk.fileSize) {
        if (refillDue()) RefillSource(pk);
        if (!pk.exhaustiveSearch) {
            literalRun(pk);
            if (pk.dataProcessedIndex >= pk.fileSize || refillDue()) continue;
        }
        Step(pk);
    }
    FlushTempWriteBuffer(pk);
    WriteTempStage(pk);
    pk.sourceStage = ReadStage{};
    return 0;
}

void WriteTempFile(Packer& pk, int length, uint16_t data) {
    if (pk.writeBufferIndex + uint32_t(length) > kWriteBufferSize) FlushTempWriteBuffer(pk);
    pk.writeBuffer[pk.writeBufferIndex] = uint8_t(data);
    if (length == 2) pk.writeBuffer[pk.writeBufferIndex + 1] = uint8_t(data >> 8);
    pk.writeBufferIndex += uint32_t(length);
}

void WriteTempStage(Packer& pk) { writeStage(pk, pk.tempFile, pk.tempWriteStage); }

void WriteTargetStage(Packer& pk) { writeStage(pk, pk.target, pk.targetStage); }

void FlushTempWriteBuffer(Packer& pk) {
    if (pk.tempWriteStage.bytes.empty()) pk.tempWriteStage.offset = long(pk.writeFileIndex);
    stagedWrite(pk, pk.tempFile, pk.tempWriteStage, pk.writeBuffer.data(), pk.writeBufferIndex);
    pk.writeFileIndex += pk.writeBufferIndex;
    pk.tempFileSize = pk.writeFileIndex;
    pk.writeBufferIndex = 0;
}

uint16_t CountDuplicates(Packer& pk) {
    uint32_t p = pk.dataProcessedIndex;
    uint32_t bound = pk.unprocessedDataSize < 2 ? 0 : pk.unprocessedDataSize - 2;
    bound = std::min(bound, kMaxRun);
    uint8_t b = ringAt(pk, p);
    const uint8_t* ring = pk.buffer.data();
    const uint64_t repeated = uint64_t(b) * 0x0101010101010101ull;
    uint32_t n = 1;
    while (n < bound) {
        const uint32_t r = (p + n) & kRingMask;
        if constexpr (std::endian::native == std::endian::little) {
            if (n + 8 <= bound && r <= kRingSize - 8) {
                uint64_t word;
                std::memcpy(&word, ring + r, 8);
                if (word != repeated) {
                    n += uint32_t(std::countr_zero(word ^ repeated) >> 3);
                    break;
                }
                n += 8;
                continue;
            }
        }
        if (ring[r] != b) break;
        n++;
    }
    return uint16_t(std::min(n, bound));
}

// The longest earlier copy of the bytes at dataProcessedIndex, the nearest
// among equals, that touches no skip block. Candidates come newest first from
// the hash chain until one lies windowSize or more bytes back. Two shortcuts
// leave the result unchanged: once a candidate reaches the longest possible
// length no later one can be longer (a tie keeps the nearer), and a candidate
// whose byte at the best length so far differs cannot be longer.
int FindMatch(Packer& pk, uint32_t& matchLength, uint32_t& matchOffset) {
    return findMatchWithHash(pk, hashAt(pk, pk.dataProcessedIndex & kRingMask), matchLength, matchOffset);
}

namespace {

// The rest of a long chain walk, done on the second index. The walk's
// result is the longest candidate touching no skip block, the nearest among
// equals. Once the best length so far is at least 8, only candidates whose
// first 8 bytes equal those at p can still win, and they are all on p's
// chain of the second index, which like the walk goes from the newest to
// the oldest. Each must be a candidate of the walk itself (inserted with
// hash h, in the window).
void longSearch(Packer& pk, uint32_t h, uint32_t next, int64_t limit, uint32_t bound, uint32_t& best,
                uint32_t& bestOffset) {
    const uint32_t p = pk.dataProcessedIndex;
    const uint8_t* ring = pk.buffer.data();
    // Index the positions inserted since the last long walk, oldest first.
    // Their 8 bytes lie before p + best, so they have all been read, and they
    // stay unchanged while the position is in the window.
    int64_t from = std::max<int64_t>(pk.longIndexed, limit + 1);
    for (uint32_t c = uint32_t(std::min<int64_t>(from, p)); c < p; c++) {
        uint32_t r = c & kRingMask;
        if (pk.insertedAt[r] != c) continue;
        uint32_t h2 = longHashAt(pk, c);
        pk.longLinks[r] = pk.longHeads[h2];
        pk.longHeads[h2] = c;
    }
    pk.longIndexed = std::max(pk.longIndexed, p);

    // The walk has visited the candidates above `next`; the rest lie farther
    // back than any taken, so each must be strictly longer to win.
    for (uint32_t c = pk.longHeads[longHashAt(pk, p)]; int64_t(c) > limit; c = pk.longLinks[c & kRingMask]) {
        uint32_t r = c & kRingMask;
        if (c > next || pk.insertedAt[r] != c || pk.insertedHash[r] != h) continue;
        if (ring[(c + best) & kRingMask] != ring[(p + best) & kRingMask]) continue;
        uint32_t i = extendMatch(ring, c, p, 0, bound);
        if (i <= best) continue;
        if (!pk.skipList.empty() && touchesSkipBlock(pk, c, i)) continue;
        best = i;
        bestOffset = p - c;
        if (best >= bound) break;
    }
}

int findMatchWithHash(Packer& pk, uint32_t h, uint32_t& matchLength, uint32_t& matchOffset) {
    const uint32_t p = pk.dataProcessedIndex;
    const uint8_t* ring = pk.buffer.data();
    const uint32_t U = pk.unprocessedDataSize;
    const uint32_t bound = U >= 4096 ? kMaxMatch : U;
    const int64_t limit = int64_t(p) - int64_t(pk.windowSize);
    const bool fast = !pk.exhaustiveSearch;
    uint32_t q = pk.heads[h];
    if (int64_t(q) <= limit) return 1;  // no candidate in the window
    // A remembered block that ends at or before the window's start can touch
    // no candidate again (the window's start never moves back).
    while (!pk.skipList.empty() && int64_t(pk.skipList.front().end) <= limit) pk.skipList.erase(pk.skipList.begin());

    uint32_t best = 0, bestOffset = 0, visited = 0;
    const uint8_t p0 = ring[p & kRingMask], p1 = ring[(p + 1) & kRingMask], p2 = ring[(p + 2) & kRingMask];
    while (int64_t(q) > limit) {
        if (fast && best >= bound) break;
        if (fast && ++visited > kChainBudget && best >= kLongHashBytes) {
            longSearch(pk, h, q, limit, bound, best, bestOffset);
            break;
        }
        if (ring[q & kRingMask] == p0 && ring[(q + 1) & kRingMask] == p1 && ring[(q + 2) & kRingMask] == p2 &&
            (!fast || best < 3 || ring[(q + best) & kRingMask] == ring[(p + best) & kRingMask])) {
            uint32_t i = extendMatch(ring, q, p, 3, bound);
            if (i > best && (pk.skipList.empty() || !touchesSkipBlock(pk, q, i))) {
                best = i;
                bestOffset = p - q;
            }
        }
        q = pk.links[q & kRingMask];
    }
    if (best > 2) {
        if (best <= 4096) {
            matchLength = best;
            matchOffset = bestOffset;
            return 0;
        }
        say(pk, "Match Length Window Error\r\n");
    }
    return 1;
}

}  // namespace

// ---- Shannon-Fano trees ----

void GenerateShannonTrees(Packer& pk) {
    pk.dataTree = BuildShannonTree(pk, pk.dataTable, pk.dataPointer);
    pk.lengthTree = BuildShannonTree(pk, pk.lengthTable, pk.lengthPointer);
    pk.offsetTree = BuildShannonTree(pk, pk.offsetTable, pk.offsetPointer);
}

nodeStruct* BuildShannonTree(Packer& pk, const std::array<uint32_t, 260>& table,
                             std::array<nodeStruct*, 256>& leaves) {
    // Selection by descending count; among equal counts the higher symbol first.
    std::array<uint32_t, 260> count{};
    std::array<uint8_t, 260> value{};
    std::array<bool, 256> taken{};
    for (int k = 0; k < 256; k++) {
        uint32_t bestCount = 0;
        int chosen = 0;
        for (int e = 0; e < 256; e++) {
            if (taken[e]) continue;
            if (table[e] >= bestCount) {
                bestCount = table[e];
                chosen = e;
            }
        }
        taken[chosen] = true;
        value[k] = uint8_t(chosen);
        count[k] = table[chosen];
    }
    uint16_t n = 0;
    while (n < 256 && count[n] != 0) n++;
    leaves.fill(nullptr);
    nodeStruct* root = nullptr;
    AddNodes(pk, 0, n, &root, count, value, 0, leaves);
    return root;
}

void AddNodes(Packer& pk, uint16_t first, uint16_t length, nodeStruct** previous,
              const std::array<uint32_t, 260>& count, const std::array<uint8_t, 260>& value,
              uint16_t index, std::array<nodeStruct*, 256>& table) {
    nodeStruct* node = &pk.nodes.emplace_back();
    *previous = node;
    pk.bitString[index] = '0';
    if (length == 1) {
        node->value = value[first];
        node->count = count[first];
        node->length = uint8_t(index);
        for (uint16_t i = 0; i < index; i++)
            if (pk.bitString[i] == '1') node->code[i >> 3] |= uint8_t(1u << (i & 7));
        table[node->value] = node;
        return;
    }
    uint32_t sum = 0;
    for (uint16_t k = 0; k < length; k++) sum += count[first + k];
    uint32_t half = sum >> 1;
    uint16_t s = 0;
    uint32_t running = 0;
    while (s < length - 1) {
        running += count[first + s];
        s++;
        if (running >= half) break;
    }
    if ((s & 1) && s > 2 && (length & 1)) s--;
    if (length == 3) s = 1;
    if (length == 6 && s == 3) s = 2;
    pk.bitString[index] = '0';
    AddNodes(pk, first, s, &node->left, count, value, uint16_t(index + 1), table);
    pk.bitString[index] = '1';
    AddNodes(pk, uint16_t(first + s), uint16_t(length - s), &node->right, count, value, uint16_t(index + 1), table);
}

void WriteShannonTree(Packer& pk, nodeStruct* node) {
    if (++pk.treeHeight > 260) fail(pk, "Invalid Shannon Tree\r\n");
    if (!node) fail(pk, "\r\nUnexpected Error writing Shannon Trees\r\n");
    if (node->left) {
        WriteBits(pk, 1, &kZeros);
        WriteShannonTree(pk, node->left);
        WriteShannonTree(pk, node->right);
    } else {
        WriteBits(pk, 1, &kOnes);
        WriteBits(pk, 8, &node->value);
    }
    pk.treeHeight--;
}

// ---- Bit writer ----

void WriteBits(Packer& pk, uint16_t length, const void* data) {
    if (length >= 256) {
        const uint32_t p = pk.dataProcessedIndex;
        fail(pk, format("\r\nInvalid length %u passed to WriteBits\r\n", unsigned(length)) +
                     format("writeBuffer is %x\r\n", unsigned(uintptr_t(pk.writeBuffer.data()))) +
                     format("writeBufferIndex is %x\r\n", unsigned(pk.writeBufferIndex)) +
                     format("fileSize is %u\r\n", unsigned(pk.fileSize)) +
                     format("dataProcessedIndex is %u\r\n", unsigned(p)) +
                     format("unprocessedDataSize is %u\r\n", unsigned(pk.unprocessedDataSize)) +
                     format("data is %2x %2x %2x %2x\r\n", ringAt(pk, p), ringAt(pk, p + 1), ringAt(pk, p + 2),
                            ringAt(pk, p + 3)));
    }
    // Bit i of the data goes to bit writeBufferIndex of the buffer; moved in
    // pieces that stay within one source byte and one buffer byte.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint8_t* out = pk.writeBuffer.data();
    uint32_t i = 0;
    while (i < length) {
        while (pk.writeBufferIndex >= kWriteBufferBits) FlushBits(pk);
        uint32_t at = pk.writeBufferIndex;
        uint32_t n = std::min({uint32_t(length) - i, 8 - (i & 7), 8 - (at & 7)});
        uint32_t mask = ((1u << n) - 1) << (at & 7);
        uint32_t bits = (uint32_t(bytes[i >> 3]) >> (i & 7)) << (at & 7);
        out[at >> 3] = uint8_t((out[at >> 3] & ~mask) | (bits & mask));
        pk.writeBufferIndex += n;
        i += n;
    }
}

void FlushBits(Packer& pk) {
    uint32_t bytes = (pk.writeBufferIndex + 7) >> 3;
    // Filler bits above the last bit written are zero.
    if (pk.writeBufferIndex & 7) pk.writeBuffer[bytes - 1] &= uint8_t((1u << (pk.writeBufferIndex & 7)) - 1);
    if (bytes > 0) {
        if (pk.targetStage.bytes.empty()) pk.targetStage.offset = long(pk.writeFileIndex);
        stagedWrite(pk, pk.target, pk.targetStage, pk.writeBuffer.data(), bytes);
    }
    pk.writeFileIndex += bytes;
    pk.writeBufferIndex = 0;
}

void AllignTempFile(Packer& pk) {
    while (pk.writeBufferIndex & 7) {
        pk.writeBuffer[pk.writeBufferIndex >> 3] &= uint8_t(~(1u << (pk.writeBufferIndex & 7)));
        pk.writeBufferIndex++;
    }
}

// ---- Packing pass ----

int PackHLM(Packer& pk) {
    say(pk, pk.HLMFlag ? "Packing HLM\r\n" : "Packing File\r\n");
    pk.writeFileIndex = pk.writeBufferIndex = pk.dataProcessedIndex = 0;
    pk.tempReadStage = ReadStage{};
    pk.targetStage = WriteStage{};
    long got = stagedRead(pk.tempFile, pk.tempReadStage, 0, pk.buffer.data(), kRingSize);
    if (got <= 0) {
        say(pk, "Error Reading Temp File\r\n");
        return 1;
    }
    pk.dataReadIndex = pk.unprocessedDataSize = uint32_t(got);

    if (pk.HLMFlag) {
        if (format::getU32(&pk.buffer[format::kFormatVersionOffset]) == format::kFormatVersion)
            pk.buffer[format::kFormatVersionOffset] = uint8_t(format::kPackedFormatVersion);
        else
            say(pk, "\r\nThis is not really an HLM\r\n");
        for (uint32_t i = 0; i < kModuleHeadSize; i++) writeByte(pk, pk.buffer[i]);
        consume(pk, kModuleHeadSize);
    } else {
        for (int i = 0; i < 12; i++) writeByte(pk, uint8_t(kPackedFileSignature[i]));
        std::size_t walk = 0;
        for (uint32_t i = 0; i < kPackedNameSize; i++) {
            uint8_t c = walk < pk.sourceFileName.size() ? uint8_t(pk.sourceFileName[walk]) : 0;
            writeByte(pk, c);
            if (c != 0) walk++;
        }
        writeByte(pk, 0x1A);
    }
    writeByte(pk, 0x01);
    writeByte(pk, 0x0A);
    uint8_t size[4];
    format::putU32(size, pk.fileSize);
    WriteBits(pk, 32, size);

    pk.treeHeight = 0;
    WriteShannonTree(pk, pk.dataTree);
    WriteShannonTree(pk, pk.lengthTree);
    WriteShannonTree(pk, pk.offsetTree);

    // The bits of each literal (the 1 and the byte's code), where they fit one group.
    std::array<BitGroup, 256> literals{};
    for (int b = 0; b < 256; b++) {
        const nodeStruct* leaf = pk.dataPointer[b];
        if (!leaf || leaf->length >= kGroupBits) continue;
        uint64_t code;
        std::memcpy(&code, leaf->code.data(), 8);
        literals[b].value = 1 | (code & ((uint64_t(1) << leaf->length) - 1)) << 1;
        literals[b].count = 1 + uint32_t(leaf->length);
    }
    auto refillDue = [&pk] { return pk.unprocessedDataSize < kTempRefill && pk.dataReadIndex < pk.tempFileSize; };
    while (pk.dataProcessedIndex < pk.tempFileSize) {
        if (refillDue()) RefillTemp(pk);
        packLiterals(pk, literals);
        if (pk.dataProcessedIndex >= pk.tempFileSize || refillDue()) continue;
        if (packToken(pk, literals) != 0) return 1;
    }
    FlushBits(pk);
    WriteTargetStage(pk);
    pk.tempReadStage = ReadStage{};
    say(pk, summaryLine(pk.fileSize, pk.writeFileIndex));
    return 0;
}

}  // namespace packr
