// Token coding: one step of the analysis pass turns the bytes at
// dataProcessedIndex into one token of PK.TMP (a skip block copied verbatim,
// a run, a match or a literal), inserts the positions the step covers into
// the hash chains and counts the symbols the packing pass will code. Tokens
// reach PK.TMP through the 4096-byte write buffer.
#include <cstring>

#include "packer/packer.h"

namespace packer {

namespace {

using format::kLiteralMarker;
using format::kLongLength;
using format::kMatchMarker;
using format::kSkipLength;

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
    insertPositions(pk, pk.dataProcessedIndex, matchLength);
    consume(pk, matchLength);
    pk.offsetTable[matchOffset >> format::kOffsetLowBits]++;
    WriteTempFile(pk, 1, kMatchMarker);
    writeMatchLength(pk, matchLength);
    WriteTempFile(pk, 2, uint16_t(matchOffset));
}

// A run of m bytes: a literal, then a match of m - 1 bytes at offset 1.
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

// A skip block starts at p: its signature, two zero bytes after the length
// field, and (so that it can be copied whole) its head already read, its size
// not wrapping 16 bits and its end within the file.
bool isSkipBlock(const Packer& pk) {
    uint32_t p = pk.dataProcessedIndex;
    if (ringAt(pk, p) != format::kSkipSignature[0] || uint64_t(p) + format::kSkipHeadSize > pk.dataReadIndex)
        return false;
    for (uint32_t k = 1; k < format::kSkipSignature.size(); k++)
        if (ringAt(pk, p + k) != format::kSkipSignature[k]) return false;
    if (ringAt(pk, p + format::OffSkipZero) != 0 || ringAt(pk, p + format::OffSkipZero + 1) != 0) return false;
    uint32_t size = skipBlockDataLength(pk, p) + format::kSkipHeadSize;
    return size <= 0xFFFF && uint64_t(p) + size <= pk.fileSize;
}

// Copies a skip block into PK.TMP. A block longer than the lookahead is read
// on through the ring as it is copied; its bytes are never match sources, so
// only the window after it has to stay intact.
void ProcessSkip(Packer& pk) {
    uint32_t p = pk.dataProcessedIndex;
    uint32_t size = (skipBlockDataLength(pk, p) + format::kSkipHeadSize) & 0xFFFF;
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

}  // namespace

uint32_t Step(Packer& pk) {
    uint32_t p = pk.dataProcessedIndex;
    uint32_t r = p & kRingMask;
    if (isSkipBlock(pk)) {
        ProcessSkip(pk);
        return 0;
    }
    const uint8_t* b = &pk.buffer[r];  // the run test reads without wrapping
    if (b[1] == b[0] && b[2] == b[0] && b[3] == b[0] && b[4] == b[0]) {
        uint32_t m = CountDuplicates(pk);
        if (m > 5) {
            ProcessDuplicates(pk, m);
            return m;
        }
    }
    uint32_t matchLength = 0, matchOffset = 0;
    // The hash is taken once, for the search and for the insertion.
    uint32_t h = hashAt(pk.buffer.data(), r);
    // The search needs a candidate in the window; most positions of data
    // that does not repeat have none.
    bool candidate = pk.unprocessedDataSize > 3 && mayHaveCandidate(pk, h);
    if (candidate && FindMatch(pk, h, matchLength, matchOffset) == 0) {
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
    if (!pk.unreadInserted.empty()) return;  // Step checks those candidates
    const uint8_t* ring = pk.buffer.data();
    uint32_t* tripleHeads = pk.tripleHeads.get();
    uint32_t* tripleLinks = pk.tripleLinks.get();
    uint16_t* insertedHash = pk.insertedHash.get();
    uint8_t* out = pk.writeBuffer.data();
    const uint32_t end = pk.fileSize, window = pk.windowSize;
    const bool moreToRead = pk.dataReadIndex < pk.fileSize;
    uint32_t p = pk.dataProcessedIndex, pending = pk.unprocessedDataSize, w = pk.writeBufferIndex;
    // No refill is due, so every byte a position's insertion reads is read.
    while (p < end && !(moreToRead && pending < kSourceRefill)) {
        const uint32_t r = p & kRingMask;
        const uint8_t* b = ring + r;  // unwrapped reads, as in Step
        if (b[0] == format::kSkipSignature[0]) break;
        if (b[1] == b[0] && b[2] == b[0] && b[3] == b[0] && b[4] == b[0]) break;
        const uint32_t three = threeBytesAt(ring, r);
        const uint32_t slot = tripleSlot(three);
        // The head a later position will look at, fetched into the cache
        // meanwhile (a guess: its bytes may still be the ring's old ones).
        __builtin_prefetch(&tripleHeads[tripleSlot(threeBytesAt(ring, (r + kPrefetchAhead) & kRingMask))]);
        const int64_t limit = int64_t(p) - int64_t(window);
        if (pending > 3) {
            uint32_t q = tripleHeads[slot];
            while (int64_t(q) > limit && threeBytesAt(ring, q & kRingMask) != three) q = tripleLinks[q & kRingMask];
            if (int64_t(q) > limit) break;  // a candidate: the whole step decides
        }
        tripleLinks[r] = tripleHeads[slot];
        tripleHeads[slot] = p;
        if (r >= kRingSize - 2) insertedHash[r] = uint16_t(hashAt(ring, r));  // see search() in match_finder.cpp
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

void WriteTempFile(Packer& pk, int length, uint16_t data) {
    if (pk.writeBufferIndex + uint32_t(length) > kWriteBufferSize) FlushTempWriteBuffer(pk);
    pk.writeBuffer[pk.writeBufferIndex] = uint8_t(data);
    if (length == 2) pk.writeBuffer[pk.writeBufferIndex + 1] = uint8_t(data >> 8);
    pk.writeBufferIndex += uint32_t(length);
}

void FlushTempWriteBuffer(Packer& pk) {
    if (pk.tempWriteStage.bytes.empty()) pk.tempWriteStage.offset = long(pk.writeFileIndex);
    stagedWrite(pk, pk.tempFile, pk.tempWriteStage, pk.writeBuffer.data(), pk.writeBufferIndex);
    pk.writeFileIndex += pk.writeBufferIndex;
    pk.tempFileSize = pk.writeFileIndex;
    pk.writeBufferIndex = 0;
}

}  // namespace packer
