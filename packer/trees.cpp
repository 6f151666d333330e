// Shannon-Fano code trees and the bit writer. The three trees (data, length,
// offset) are built from the analysis pass's counts by sorting the symbols
// by descending count and splitting them recursively; each leaf keeps its
// code so the packing pass finds it in one lookup. The bit writer fills
// writeBuffer from each byte's least significant bit and writes it to the
// target 4096 bytes at a time.
#include <algorithm>

#include "packer/packer.h"

namespace packer {

namespace {

constexpr uint32_t zeros = 0x00000000;  // the source of a single 0 bit
constexpr uint32_t ones = 0xFFFFFFFF;   // and of a single 1 bit
constexpr int kMaxTreeHeight = 260;

}  // namespace

void GenerateShannonTrees(Packer& pk) {
    pk.dataTree = BuildShannonTree(pk, pk.dataTable, pk.dataPointer);
    pk.lengthTree = BuildShannonTree(pk, pk.lengthTable, pk.lengthPointer);
    pk.offsetTree = BuildShannonTree(pk, pk.offsetTable, pk.offsetPointer);
}

nodeStruct* BuildShannonTree(Packer& pk, const CountTable& table, LeafTable& leaves) {
    // Descending count; among equal counts the higher symbol first (the
    // order of a selection that keeps the last of the largest counts). Only
    // the symbols counted take part in the tree, so only they are sorted.
    std::array<uint8_t, format::kSymbolCount> order;
    uint16_t n = 0;
    for (int e = format::kSymbolCount - 1; e >= 0; e--)
        if (table[e] != 0) order[n++] = uint8_t(e);
    std::sort(order.begin(), order.begin() + n,
              [&table](uint8_t a, uint8_t b) { return table[a] != table[b] ? table[a] > table[b] : a > b; });
    CountTable count{};
    std::array<uint8_t, 260> value{};
    for (uint16_t k = 0; k < n; k++) {
        value[k] = order[k];
        count[k] = table[order[k]];
    }
    leaves.fill(nullptr);
    nodeStruct* root = nullptr;
    AddNodes(pk, 0, n, &root, count, value, 0, leaves);
    return root;
}

void AddNodes(Packer& pk, uint16_t first, uint16_t length, nodeStruct** previous, const CountTable& count,
              const std::array<uint8_t, 260>& value, uint16_t index, LeafTable& table) {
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
    // The split point s: the number of symbols that go left.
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
    if (++pk.treeHeight > kMaxTreeHeight) fail(pk, "Invalid Shannon Tree\r\n");
    if (!node) fail(pk, "\r\nUnexpected Error writing Shannon Trees\r\n");
    if (node->left) {
        WriteBits(pk, 1, &zeros);
        WriteShannonTree(pk, node->left);
        WriteShannonTree(pk, node->right);
    } else {
        WriteBits(pk, 1, &ones);
        WriteBits(pk, 8, &node->value);
    }
    pk.treeHeight--;
}

void WriteBits(Packer& pk, uint16_t length, const void* data) {
    if (length >= 256) {
        const uint32_t p = pk.dataProcessedIndex;
        fail(pk, formatText("\r\nInvalid length %u passed to WriteBits\r\n", unsigned(length)) +
                     formatText("writeBuffer is %x\r\n", unsigned(uintptr_t(pk.writeBuffer.data()))) +
                     formatText("writeBufferIndex is %x\r\n", unsigned(pk.writeBufferIndex)) +
                     formatText("fileSize is %u\r\n", unsigned(pk.fileSize)) +
                     formatText("dataProcessedIndex is %u\r\n", unsigned(p)) +
                     formatText("unprocessedDataSize is %u\r\n", unsigned(pk.unprocessedDataSize)) +
                     formatText("data is %2x %2x %2x %2x\r\n", ringAt(pk, p), ringAt(pk, p + 1), ringAt(pk, p + 2),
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

}  // namespace packer
