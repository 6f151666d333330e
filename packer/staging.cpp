// Staged file transfers: the passes read and write in the small pieces the
// packer's algorithm names (2048- and 4096-byte refills, 4096-byte buffer
// flushes); these routines serve them from and gather them into blocks of
// kStageSize, so the host sees few large transfers. What the passes read and
// the bytes of every file are the same as with direct transfers. A file held
// in memory (a memory run) needs no staging: reads copy from its bytes and
// writes go into them at once.
#include <algorithm>
#include <cstring>

#include "packer/packer.h"

namespace packer {

long stagedRead(RunFile& file, ReadStage& stage, long offset, uint8_t* to, uint32_t count) {
    if (file.inMemory) {
        if (offset < 0) return -1;
        if (std::size_t(offset) >= file.bytes.size()) return 0;
        uint32_t n = uint32_t(std::min<std::size_t>(count, file.bytes.size() - std::size_t(offset)));
        std::memcpy(to, file.bytes.data() + offset, n);
        return long(n);
    }
    if (offset < stage.offset || offset >= stage.offset + long(stage.length)) {
        stage.bytes.resize(kStageSize);
        long got = file.host.readAt(offset, stage.bytes.data(), kStageSize);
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

void writeStage(Packer& pk, RunFile& file, WriteStage& stage) {
    if (stage.bytes.empty()) return;
    long written = file.host.writeAt(stage.offset, stage.bytes.data(), stage.bytes.size());
    if (written < 0 || std::size_t(written) != stage.bytes.size()) fail(pk, "Error Writing temp file\r\n");
    stage.offset += written;
    stage.bytes.clear();
}

void stagedWrite(Packer& pk, RunFile& file, WriteStage& stage, const uint8_t* bytes, uint32_t count) {
    if (file.inMemory) {
        if (count == 0) return;
        const std::size_t end = std::size_t(stage.offset) + count;
        if (file.bytes.size() < end) file.bytes.resize(end);
        std::memcpy(file.bytes.data() + stage.offset, bytes, count);
        stage.offset = long(end);
        return;
    }
    stage.bytes.insert(stage.bytes.end(), bytes, bytes + count);
    if (stage.bytes.size() >= kStageSize) writeStage(pk, file, stage);
}

void WriteTempStage(Packer& pk) { writeStage(pk, pk.tempFile, pk.tempWriteStage); }

void WriteTargetStage(Packer& pk) { writeStage(pk, pk.target, pk.targetStage); }

}  // namespace packer
