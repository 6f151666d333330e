// Staged file transfers: the passes read and write in the small pieces the
// packer's algorithm names (2048- and 4096-byte refills, 4096-byte buffer
// flushes); these routines serve them from and gather them into blocks of
// kStageSize, so the host sees few large transfers. What the passes read and
// the bytes of every file are the same as with direct transfers.
#include <algorithm>
#include <cstring>

#include "packer/packer.h"

namespace packer {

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

void writeStage(Packer& pk, dos::File& file, WriteStage& stage) {
    if (stage.bytes.empty()) return;
    long written = file.writeAt(stage.offset, stage.bytes.data(), stage.bytes.size());
    if (written < 0 || std::size_t(written) != stage.bytes.size()) fail(pk, "Error Writing temp file\r\n");
    stage.offset += written;
    stage.bytes.clear();
}

void stagedWrite(Packer& pk, dos::File& file, WriteStage& stage, const uint8_t* bytes, uint32_t count) {
    stage.bytes.insert(stage.bytes.end(), bytes, bytes + count);
    if (stage.bytes.size() >= kStageSize) writeStage(pk, file, stage);
}

void WriteTempStage(Packer& pk) { writeStage(pk, pk.tempFile, pk.tempWriteStage); }

void WriteTargetStage(Packer& pk) { writeStage(pk, pk.target, pk.targetStage); }

}  // namespace packer
