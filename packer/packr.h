// The packer hlmpack: its run state and routines. One run packs one file in
// two passes joined by the token file PK.TMP in the current directory:
//   AnalyzeHLM            source -> PK.TMP tokens, symbol counts
//   GenerateShannonTrees  counts -> three Shannon-Fano code trees
//   PackHLM               PK.TMP -> bit-coded packed target
//
// The invariants everything relies on:
// - The input is seen through an 8192-byte ring: position p lives at ring
//   index p & 0x1FFF. The first read fills it whole; later refills are 2048
//   bytes at multiples of 2048 (4096 at multiples of 4096 while packing), so
//   a refill never wraps around the ring end.
// - A refill happens only while fewer than 2048 bytes are pending, so the
//   bytes it overwrites lie more than 4096 positions back: the whole match
//   window (at most 4095 bytes back) stays intact.
// - Four guard bytes after the ring repeat ring bytes 0-3 so that the run
//   test and the hash may read up to four bytes past index 8191 unwrapped.
//   They are refreshed only by an analysis refill at ring index 0.
// - Hash chains end at position 0, so position 0 is never a match source.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace packr {

inline constexpr uint32_t kRingSize = 8192;
inline constexpr uint32_t kRingMask = kRingSize - 1;
inline constexpr uint32_t kGuardBytes = 4;
inline constexpr uint32_t kRingAllocation = 8208;  // ring, guard bytes, slack
inline constexpr uint32_t kSourceRefill = 2048;
inline constexpr uint32_t kTempRefill = 4096;
inline constexpr uint32_t kMaxWindow = 4096;
inline constexpr uint32_t kModuleHeadSize = 400;
inline constexpr uint32_t kHashSize = 4096;
inline constexpr uint32_t kWriteBufferSize = 4096;
inline constexpr uint32_t kWriteBufferBits = kWriteBufferSize * 8;
inline constexpr uint32_t kMaxRun = 4094;
inline constexpr uint32_t kMaxMatch = 4095;
inline constexpr uint32_t kLongHashBytes = 8;
inline constexpr uint32_t kLongHashSize = 8192;
inline constexpr uint32_t kChainBudget = 24;  // candidates walked before the second index is used

// File transfers are staged in blocks of this size: reads of the source and
// of PK.TMP come from one block read ahead, writes to PK.TMP and the target
// are gathered and written together. The ring, the 4096-byte write buffer
// and the bytes of every file stay as they would be without the staging.
inline constexpr uint32_t kStageSize = 65536;

// PK.TMP token markers and length escapes.
inline constexpr uint8_t kLiteralMarker = 0x31;  // "1", then the byte
inline constexpr uint8_t kMatchMarker = 0x30;    // "0", then length and offset
inline constexpr uint8_t kLongLength = 0xFE;     // 16-bit length follows
inline constexpr uint8_t kSkipLength = 0xFF;     // a whole skip block follows

// A skip block: 8 signature bytes, 16-bit length L, two zero bytes, L bytes.
inline constexpr uint8_t kSkipSignature[8] = {0xD5, 0x71, 0x2B, 0xB3, 0x82, 0x41, 0x48, 0x1A};
inline constexpr uint32_t kSkipHeadSize = 12;

// The plain-file header: signature, 12-byte name, 0x1A, 0x01, 0x0A, size.
inline constexpr char kPackedFileSignature[] = "Packed File ";  // 12 characters
inline constexpr uint32_t kPackedNameSize = 12;

inline constexpr char kTempFileName[] = "PK.TMP";

// Ends the run: the message is already printed; main exits with `status`.
struct PackFailure {
    int status;
};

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

// The whole state of one run.
struct Packer {
    // Console text printed so far; also written to stdout when `echo` is set.
    std::string console;
    bool echo = false;
    // Walk every hash chain candidate (the plain search, used to check that
    // the shortcuts of the default search never change the output).
    bool exhaustiveSearch = false;

    std::string sourcePath, targetName, sourceFileName;
    dos::File source, target, tempFile;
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
    std::vector<uint8_t> writeBuffer = std::vector<uint8_t>(kWriteBufferSize + 10, 0);
    uint32_t writeBufferIndex = 0;
    uint32_t writeFileIndex = 0;
    uint32_t tempFileSize = 0;
    ReadStage sourceStage, tempReadStage;
    WriteStage tempWriteStage, targetStage;

    // Hash chains: newest position per hash; previous chain head per ring index.
    std::vector<uint32_t> heads = std::vector<uint32_t>(kHashSize, 0);
    std::vector<uint32_t> links = std::vector<uint32_t>(kRingSize, 0);
    std::vector<skipNode> skipList;  // oldest first; the newest is back()

    // A second index that only speeds the search up (see FindMatch): per ring
    // index the position inserted there and the hash it was inserted with,
    // and chains of positions keyed by their first 8 bytes, brought up to
    // date (up to `longIndexed`) only when a long walk needs them.
    std::vector<uint32_t> insertedAt = std::vector<uint32_t>(kRingSize, 0);
    std::vector<uint16_t> insertedHash = std::vector<uint16_t>(kRingSize, 0);
    std::vector<uint32_t> longHeads = std::vector<uint32_t>(kLongHashSize, 0);
    std::vector<uint32_t> longLinks = std::vector<uint32_t>(kRingSize, 0);
    uint32_t longIndexed = 0;

    std::array<uint32_t, 260> dataTable{}, lengthTable{}, offsetTable{};
    std::array<nodeStruct*, 256> dataPointer{}, lengthPointer{}, offsetPointer{};
    nodeStruct* dataTree = nullptr;
    nodeStruct* lengthTree = nullptr;
    nodeStruct* offsetTree = nullptr;
    std::deque<nodeStruct> nodes;  // owns every tree node
    std::array<char, 260> bitString{};
    int treeHeight = 0;
};

// Runs hlmpack with its arguments (program name excluded); returns the exit status.
int runPacker(const std::vector<std::string>& args, Packer& pk);

// Prints console text.
void say(Packer& pk, const std::string& text);

// The file-name part of a path: what follows the last colon, backslash or slash.
std::string fileNamePart(const std::string& path);

// The summary line for a source of `sourceSize` bytes packed into `targetSize`.
std::string summaryLine(uint32_t sourceSize, uint32_t targetSize);

// Clears the count tables and seeds the three counts that keep every tree non-empty.
void SeedCounts(Packer& pk);

// Analysis pass: the source (open in pk.source) into PK.TMP (open in pk.tempFile).
// Returns 0 on success, 1 on failure (message printed).
int AnalyzeHLM(Packer& pk);
void WriteTempFile(Packer& pk, int length, uint16_t data);
void FlushTempWriteBuffer(Packer& pk);
// Writes what is gathered for PK.TMP (FlushTempWriteBuffer) or the target
// (FlushBits); a failed or short write ends the run.
void WriteTempStage(Packer& pk);
void WriteTargetStage(Packer& pk);
uint16_t CountDuplicates(Packer& pk);
int FindMatch(Packer& pk, uint32_t& matchLength, uint32_t& matchOffset);

// Trees and bits.
void GenerateShannonTrees(Packer& pk);
void AddNodes(Packer& pk, uint16_t first, uint16_t length, nodeStruct** previous,
              const std::array<uint32_t, 260>& count, const std::array<uint8_t, 260>& value,
              uint16_t index, std::array<nodeStruct*, 256>& table);
// Builds one tree from a count table (the table is left as it was).
nodeStruct* BuildShannonTree(Packer& pk, const std::array<uint32_t, 260>& table,
                             std::array<nodeStruct*, 256>& leaves);
void WriteShannonTree(Packer& pk, nodeStruct* node);
void WriteBits(Packer& pk, uint16_t length, const void* data);
void FlushBits(Packer& pk);
void AllignTempFile(Packer& pk);

// Packing pass: PK.TMP into the target (open in pk.target). Returns 0 when the
// target is complete, 1 when the pass stopped on a read or format error.
int PackHLM(Packer& pk);

}  // namespace packr
