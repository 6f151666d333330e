// The analysis pass (AnalyzeHLM): reads the source through the ring, tells a
// module from a plain file, copies a module's 400-byte head into PK.TMP
// unchanged, and then takes one step after another (tokens.cpp) in two
// phases: while the window grows to 4096 bytes, and after that with the ring
// refilled 2048 bytes at a time.
#include <algorithm>
#include <cstring>

#include "format/module_format.h"
#include "packer/packer.h"

namespace packer {

void RefillSource(Packer& pk) {
    uint32_t ringIndex = pk.dataReadIndex & kRingMask;
    uint32_t want = std::min<uint32_t>(kSourceRefill, pk.fileSize - pk.dataReadIndex);
    long got = stagedRead(pk.source, pk.sourceStage, long(pk.dataReadIndex), &pk.buffer[ringIndex], want);
    if (got <= 0) fail(pk, "\r\nunexpected error reading data file\r\n");
    if (ringIndex == 0) std::memcpy(&pk.buffer[kRingSize], &pk.buffer[0], kGuardBytes);
    pk.dataReadIndex += uint32_t(got);
    pk.unprocessedDataSize += uint32_t(got);
}

namespace {

// True when the bytes from dataProcessedIndex to the end of what was read
// begin a skip block head that goes on past it.
bool skipHeadCut(const Packer& pk) {
    const uint32_t p = pk.dataProcessedIndex, have = pk.unprocessedDataSize;
    if (have >= format::kSkipHeadSize) return false;
    for (uint32_t k = 0; k < have; k++) {
        const uint8_t b = ringAt(pk, p + k);
        if (k < format::OffSkipLength && b != format::kSkipSignature[k]) return false;
        if (k >= format::OffSkipZero && b != 0) return false;  // the length field's bytes may be anything
    }
    return true;
}

}  // namespace

int AnalyzeHLM(Packer& pk) {
    long size = pk.source.seekEnd();
    if (size > 0x7FFF0000L) {
        say(pk, "Source file too large\r\n");
        return 1;
    }
    pk.fileSize = size < 0 ? 0 : uint32_t(size);
    prepareSearchTables(pk);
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
    if (format::hasPackedFileSignature(pk.buffer.data(), pk.dataReadIndex)) {
        say(pk, "File is already packed.\r\n");
        return 1;
    }
    if (pk.HLMFlag) {
        if (pk.fileSize < format::kPackedHeadSize) {
            say(pk, "HLM is shorter than its 400-byte header.\r\n");
            return 1;
        }
        for (uint32_t i = 0; i < format::kPackedHeadSize; i++) WriteTempFile(pk, 1, pk.buffer[i]);
        consume(pk, format::kPackedHeadSize);
    }

    // Phase 1: the window grows with what is consumed, and nothing is read:
    // without skip blocks more than 3696 bytes stay pending throughout. Skip
    // blocks add nothing to the window but move on through the input; the
    // ring is then read ahead only where a step would otherwise take bytes
    // that are not in it yet: a skip block longer than the lookahead (read
    // on as it is copied), an empty lookahead with data left, or a skip
    // block head cut by the end of what was read.
    while (pk.windowSize < kMaxWindow && pk.dataProcessedIndex < pk.fileSize) {
        if (pk.dataReadIndex < pk.fileSize && (pk.unprocessedDataSize == 0 || skipHeadCut(pk))) RefillSource(pk);
        pk.windowSize += Step(pk);
    }
    if (pk.windowSize > kMaxWindow) pk.windowSize = kMaxWindow;

    // Phase 2: the window stays 4096; the ring is refilled 2048 bytes at a time.
    // Stretches of literals are taken in one go (not in the reference mode).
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

}  // namespace packer
