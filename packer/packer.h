// The packer hlmpack: its run state and the routines of each of its files.
// One run packs one file in two passes joined by the token file PK.TMP:
//   AnalyzeHLM            source -> PK.TMP tokens, symbol counts   (analysis.cpp,
//                         one step at a time: tokens.cpp, match_finder.cpp)
//   GenerateShannonTrees  counts -> three Shannon-Fano code trees   (trees.cpp)
//   PackHLM               PK.TMP -> bit-coded packed target        (pack_pass.cpp)
// driver.cpp runs them in order and owns the files, the messages and the exit
// status; staging.cpp stages the file transfers. The ring, guard byte,
// window and refill invariants are stated at the top of match_finder.cpp.
// The packed file's layout and token constants are in format/packed_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dos/console.h"
#include "dos/dos.h"
#include "format/packed_file.h"

// Leaves a function out of the coverage instrumentation of the fuzz build
// (clang's libFuzzer); the sanitizers still check it.
#if defined(__clang__)
#define PACKER_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define PACKER_NO_COVERAGE
#endif

namespace packer {

inline constexpr uint32_t kRingSize = 8192;
inline constexpr uint32_t kRingMask = kRingSize - 1;
inline constexpr uint32_t kGuardBytes = 4;
inline constexpr uint32_t kRingAllocation = 8208;  // ring, guard bytes, slack
inline constexpr uint32_t kSourceRefill = 2048;
inline constexpr uint32_t kTempRefill = 4096;
inline constexpr uint32_t kMaxWindow = 4096;
inline constexpr uint32_t kHashSize = 4096;
inline constexpr uint32_t kWriteBufferSize = 4096;
inline constexpr uint32_t kWriteBufferSlack = 10;
inline constexpr uint32_t kWriteBufferBits = kWriteBufferSize * 8;
inline constexpr uint32_t kMaxRun = 4094;
inline constexpr uint32_t kTripleHashBits = 15;
inline constexpr uint32_t kTripleHashSize = 1u << kTripleHashBits;
// How many positions ahead the literal loop fetches a triple chain's head
// into the cache (the table is too large to stay in the nearest caches).
inline constexpr uint32_t kPrefetchAhead = 16;

// File transfers are staged in blocks of this size: reads of the source and
// of PK.TMP come from one block read ahead, writes to PK.TMP and the target
// are gathered and written together. The ring, the 4096-byte write buffer
// and the bytes of every file stay as they would be without the staging.
inline constexpr uint32_t kStageSize = 65536;

inline constexpr char kTempFileName[] = "PK.TMP";

// A block of a file read ahead: the bytes at [offset, offset + length).
struct ReadStage {
    std::vector<uint8_t> bytes;
    long offset = 0;
    uint32_t length = 0;
};

// Bytes for a file gathered until a block is full; they go at `offset`.
struct WriteStage {
    std::vector<uint8_t> bytes;
    long offset = 0;
};

// One of a run's three files (the source, PK.TMP, the target): a host file,
// or in a memory run (packToVector) the file's bytes held here. The passes
// use it as they would the host file; staging.cpp does the transfers of both.
struct RunFile {
    dos::File host;
    bool inMemory = false;
    std::vector<uint8_t> bytes;

    RunFile& operator=(dos::File&& file) {
        host = std::move(file);
        return *this;
    }
    bool isOpen() const { return inMemory || host.isOpen(); }
    // The file's length, or -1.
    long seekEnd() { return inMemory ? long(bytes.size()) : host.seekEnd(); }
    int getDateTime(dos::DosDateTime& out) const { return host.getDateTime(out); }
    int setDateTime(dos::DosDateTime value) { return host.setDateTime(value); }
    int close() { return inMemory ? 0 : host.close(); }
};

// One node of a code tree; `code` bit i is the branch taken at depth i.
struct nodeStruct {
    nodeStruct* left = nullptr;
    nodeStruct* right = nullptr;
    uint32_t count = 0;
    uint8_t value = 0;
    uint8_t length = 0;
    std::array<uint8_t, 40> code{};
};

// One remembered skip block, [start, end) in source positions.
struct skipNode {
    uint32_t start = 0;
    uint32_t end = 0;
};

using CountTable = std::array<uint32_t, 260>;
using LeafTable = std::array<nodeStruct*, 256>;

// The whole state of one run.
struct Packer {
    explicit Packer(dos::Console& console) : console(console) {}

    // Where the run's texts go (standard output).
    dos::Console& console;
    // The reference mode of the match finder: walk every hash chain candidate
    // with none of the shortcuts, which must never change the output.
    bool exhaustiveSearch = false;

    std::string sourcePath, targetName, sourceFileName;
    RunFile source, target, tempFile;
    bool tempFileCreated = false;
    std::string targetTempName;  // the target is written under this name first
    bool targetCreated = false;

    uint32_t HLMFlag = 0;
    uint32_t fileSize = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kRingAllocation, 0);
    uint32_t dataReadIndex = 0;
    uint32_t dataProcessedIndex = 0;
    uint32_t unprocessedDataSize = 0;
    uint32_t windowSize = 0;
    std::vector<uint8_t> writeBuffer = std::vector<uint8_t>(kWriteBufferSize + kWriteBufferSlack, 0);
    uint32_t writeBufferIndex = 0;
    uint32_t writeFileIndex = 0;
    uint32_t tempFileSize = 0;
    ReadStage sourceStage, tempReadStage;
    WriteStage tempWriteStage, targetStage;

    // The search tables, made by prepareSearchTables once the source's size
    // is known (see match_finder.cpp). Only the head tables are cleared: a
    // ring index's entries are read only for a position this run has
    // inserted, which wrote them.
    //
    // The algorithm's hash chains: newest position per hash; previous chain
    // head per ring index. Made only in the reference mode, which walks them.
    std::unique_ptr<uint32_t[]> heads, links;
    std::vector<skipNode> skipList;  // oldest first; the newest is back()

    // What the search walks instead: chains of positions keyed by their
    // first three bytes, and per ring index the hash the position there was
    // inserted with (kept where it can differ from the hash of its bytes).
    std::unique_ptr<uint16_t[]> insertedHash;
    std::unique_ptr<uint32_t[]> tripleHeads, tripleLinks;
    // Positions inserted while one of their first three bytes was still to
    // be read: they sit on the triple chain of what the ring held then.
    std::vector<uint32_t> unreadInserted;

    CountTable dataTable{}, lengthTable{}, offsetTable{};
    LeafTable dataPointer{}, lengthPointer{}, offsetPointer{};
    nodeStruct* dataTree = nullptr;
    nodeStruct* lengthTree = nullptr;
    nodeStruct* offsetTree = nullptr;
    std::deque<nodeStruct> nodes;  // owns every tree node
    std::array<char, 260> bitString{};
    int treeHeight = 0;
};

// ---- driver.cpp ----

// Runs hlmpack with its arguments (program name excluded) and returns the exit
// status; a failed run, its message printed and its temporaries removed, ends
// by throwing dos::ProgramExit. `exhaustiveSearch` selects the match finder's
// reference mode.
int runPacker(const std::vector<std::string>& args, dos::Console& console, bool exhaustiveSearch = false);
// Packs `source` in memory as the file `sourceName` would be packed (a module
// by its signature, else a plain file whose header carries the name part of
// `sourceName`), with PK.TMP's token stream held in memory too: the same
// packed bytes, texts and failures as runPacker on such a file, and no host
// file touched. Returns 0 with the packed bytes in `packed`; a refused source
// ends by throwing dos::ProgramExit, its message printed.
int packToVector(const std::vector<uint8_t>& source, const std::string& sourceName, std::vector<uint8_t>& packed,
                 dos::Console& console, bool exhaustiveSearch = false);
// Prints console text.
void say(Packer& pk, const std::string& text);
// Prints the message and ends the run with status 1.
[[noreturn]] void fail(Packer& pk, const std::string& message);
// printf-style formatting of one message.
using dos::formatText;
// The file-name part of a path: what follows the last colon, backslash or slash.
std::string fileNamePart(const std::string& path);
// The summary line for a source of `sourceSize` bytes packed into `targetSize`.
std::string summaryLine(uint32_t sourceSize, uint32_t targetSize);
// Clears the count tables and seeds the three counts that keep every tree non-empty.
void SeedCounts(Packer& pk);

// ---- staging.cpp ----

// Reads up to `count` bytes at `offset` as File::readAt would, from the block
// read ahead; returns the count (0 at the end) or -1.
// A file in memory is read directly.
long stagedRead(RunFile& file, ReadStage& stage, long offset, uint8_t* to, uint32_t count);
// Gathers bytes for a file; writes the block when it is full. A file in
// memory takes the bytes at once, at the stage's offset.
void stagedWrite(Packer& pk, RunFile& file, WriteStage& stage, const uint8_t* bytes, uint32_t count);
// Writes what is gathered; a failed or short write ends the run.
void writeStage(Packer& pk, RunFile& file, WriteStage& stage);
// Writes what is gathered for PK.TMP (FlushTempWriteBuffer) or the target (FlushBits).
void WriteTempStage(Packer& pk);
void WriteTargetStage(Packer& pk);

// ---- analysis.cpp ----

// Analysis pass: the source (open in pk.source) into PK.TMP (open in pk.tempFile).
// Returns 0 on success, 1 on failure (message printed).
int AnalyzeHLM(Packer& pk);

// ---- tokens.cpp ----

// One step at dataProcessedIndex (skip block, run, match or literal); returns
// how much it adds to the window.
uint32_t Step(Packer& pk);
// Takes the literals from dataProcessedIndex on that Step would take one by
// one, until a refill is due (phase 2 only).
void literalRun(Packer& pk);
void WriteTempFile(Packer& pk, int length, uint16_t data);
void FlushTempWriteBuffer(Packer& pk);
// Reads the next source chunk into the ring (analysis refill).
void RefillSource(Packer& pk);
// The byte at a position (wrapped ring read); consuming n bytes.
inline uint8_t ringAt(const Packer& pk, uint32_t position) { return pk.buffer[position & kRingMask]; }
inline void consume(Packer& pk, uint32_t n) {
    pk.unprocessedDataSize -= n;
    pk.dataProcessedIndex += n;
}
// The length field L of the skip block head at a position (wrapped reads).
inline uint32_t skipBlockDataLength(const Packer& pk, uint32_t p) {
    return uint32_t(ringAt(pk, p + format::OffSkipLength)) | uint32_t(ringAt(pk, p + format::OffSkipLength + 1)) << 8;
}

// ---- match_finder.cpp ----

// The hash of the position at ring index r, read without wrapping.
inline uint32_t hashAt(const uint8_t* ring, uint32_t r) {
    const uint8_t* b = ring + r;
    return (uint32_t(b[0]) + 4 * uint32_t(b[1]) + 16 * uint32_t(b[2])) & (kHashSize - 1);
}
// The three bytes at a ring index (wrapped reads), as one little-endian value.
inline uint32_t threeBytesAt(const uint8_t* ring, uint32_t r) {
    if (r <= kRingSize - 3) {
        // ring[r + 3] lies at most on the first guard byte; it is masked off.
        uint32_t word;
        std::memcpy(&word, ring + r, 4);
        return word & 0xFFFFFF;
    }
    return uint32_t(ring[r]) | uint32_t(ring[(r + 1) & kRingMask]) << 8 | uint32_t(ring[(r + 2) & kRingMask]) << 16;
}
// The triple chain of three bytes.
inline uint32_t tripleSlot(uint32_t three) { return (three * 2654435761u) >> (32 - kTripleHashBits); }

// Makes the search tables (the reference mode's chains too when it is
// selected), reusing those an earlier run on this thread gave back;
// releaseSearchTables gives them back.
void prepareSearchTables(Packer& pk);
void releaseSearchTables(Packer& pk);

// Inserts a position under hash `h` (the algorithm's chains in the reference
// mode, the triple chains always).
inline void insertPosition(Packer& pk, uint32_t position, uint32_t h) {
    const uint32_t r = position & kRingMask;
    if (pk.exhaustiveSearch) {
        pk.links[r] = pk.heads[h];
        pk.heads[h] = position;
    }
    const uint32_t slot = tripleSlot(threeBytesAt(pk.buffer.data(), r));
    pk.tripleLinks[r] = pk.tripleHeads[slot];
    pk.tripleHeads[slot] = position;
    pk.insertedHash[r] = uint16_t(h);
    if (position + 2 >= pk.dataReadIndex && pk.dataReadIndex < pk.fileSize) pk.unreadInserted.push_back(position);
}
inline void insertPosition(Packer& pk, uint32_t position) {
    insertPosition(pk, position, hashAt(pk.buffer.data(), position & kRingMask));
}
// Inserts the positions [from, from + count) in order.
void insertPositions(Packer& pk, uint32_t from, uint32_t count);
// True when a search at dataProcessedIndex (hash h) may find a candidate.
bool mayHaveCandidate(const Packer& pk, uint32_t h);
uint16_t CountDuplicates(Packer& pk);
// The match at dataProcessedIndex, whose hash is `h`: 0 when one of 3 or more
// bytes was found (its length and offset stored), else 1.
int FindMatch(Packer& pk, uint32_t h, uint32_t& matchLength, uint32_t& matchOffset);

// ---- trees.cpp: Shannon-Fano trees and the bit writer ----

void GenerateShannonTrees(Packer& pk);
void AddNodes(Packer& pk, uint16_t first, uint16_t length, nodeStruct** previous, const CountTable& count,
              const std::array<uint8_t, 260>& value, uint16_t index, LeafTable& table);
// Builds one tree from a count table (the table is left as it was).
nodeStruct* BuildShannonTree(Packer& pk, const CountTable& table, LeafTable& leaves);
void WriteShannonTree(Packer& pk, nodeStruct* node);
void WriteBits(Packer& pk, uint16_t length, const void* data);
void FlushBits(Packer& pk);
void AllignTempFile(Packer& pk);

// ---- pack_pass.cpp ----

// Packing pass: PK.TMP into the target (open in pk.target). Returns 0 when the
// target is complete, 1 when the pass stopped on a read or format error.
int PackHLM(Packer& pk);

}  // namespace packer
