// The packing pass (PackHLM): reads the token stream back from PK.TMP
// through the ring (4096 bytes at a time at multiples of 4096, so a token
// always lies wholly in the ring when it is coded), writes the packed header,
// the three trees and then each token's bits.
#include <algorithm>
#include <bit>
#include <cstring>

#include "format/module_format.h"
#include "packer/packer.h"

namespace packer {

namespace {

using format::kLiteralMarker;
using format::kLongLength;
using format::kMatchMarker;
using format::kSkipLength;

void RefillTemp(Packer& pk) {
    uint32_t ringIndex = pk.dataReadIndex & kRingMask;
    uint32_t want = std::min<uint32_t>(kTempRefill, pk.tempFileSize - pk.dataReadIndex);
    long got = stagedRead(pk.tempFile, pk.tempReadStage, long(pk.dataReadIndex), &pk.buffer[ringIndex], want);
    if (got <= 0) fail(pk, "\r\nunexpected error reading temp file\r\n");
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
    say(pk, formatText("\r\nTemp file format error at offset %x\r\n", unsigned(pk.dataProcessedIndex)));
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
        uint32_t size = (skipBlockDataLength(pk, p + 2) + format::kSkipHeadSize) & 0xFFFF;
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
        if (length >> format::kLongLengthBits) return formatError(pk);
    } else {
        offset = uint32_t(ringAt(pk, p + 2)) | uint32_t(ringAt(pk, p + 3)) << 8;
        tokenSize = 4;
    }
    const uint32_t offsetSymbol = offset >> format::kOffsetLowBits;
    const nodeStruct* lengthLeaf = pk.lengthPointer[lengthByte];
    if (!lengthLeaf || offsetSymbol > 255 || !pk.offsetPointer[offsetSymbol]) return formatError(pk);
    BitGroup group;
    addBits(pk, group, 0, 1);
    addCode(pk, group, lengthLeaf);
    if (lengthByte == kLongLength) addBits(pk, group, length, format::kLongLengthBits);
    addBits(pk, group, offset & ((1u << format::kOffsetLowBits) - 1), format::kOffsetLowBits);
    addCode(pk, group, pk.offsetPointer[offsetSymbol]);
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
    // Whole bytes leave the accumulator one at a time; a full buffer is written at once.
    auto putBytes = [&] {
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
    };
    while (p < end && !(moreToRead && pending < kTempRefill) && ring[p & kRingMask] == kLiteralMarker) {
        const BitGroup& group = literals[ring[(p + 1) & kRingMask]];
        if (group.count == 0 || group.count > 32) break;
        bits |= group.value << held;  // held < 32 before, so at most 63 bits
        held += group.count;
        if (held >= 32) {
            // Four bytes in one store where they fit the buffer.
            if (std::endian::native == std::endian::little && byte + 4 <= kWriteBufferSize) {
                const uint32_t word = uint32_t(bits);
                std::memcpy(out + byte, &word, 4);
                byte += 4;
                bits >>= 32;
                held -= 32;
                if (byte == kWriteBufferSize) {
                    pk.writeBufferIndex = kWriteBufferBits;
                    FlushBits(pk);
                    byte = 0;
                }
            } else {
                putBytes();
            }
        }
        p += 2;
        pending -= 2;
    }
    putBytes();
    if (held) out[byte] = uint8_t(bits);  // the bits above `held` are filler for now
    pk.writeBufferIndex = byte * 8 + held;
    pk.dataProcessedIndex = p;
    pk.unprocessedDataSize = pending;
}

}  // namespace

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

    // The header, written through the bit writer at a byte boundary, so its
    // bytes stand in the file unchanged.
    std::vector<uint8_t> header;
    if (pk.HLMFlag) {
        if (format::getU32(&pk.buffer[format::kFormatVersionOffset]) == format::kFormatVersion)
            pk.buffer[format::kFormatVersionOffset] = uint8_t(format::kPackedFormatVersion);
        else
            say(pk, "\r\nThis is not really an HLM\r\n");
        header = format::encodePackedModuleHeader(pk.buffer.data(), pk.fileSize);
        consume(pk, format::kPackedHeadSize);
    } else {
        header = format::encodePackedFileHeader(pk.sourceFileName, pk.fileSize);
    }
    for (uint8_t byte : header) writeByte(pk, byte);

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

}  // namespace packer
