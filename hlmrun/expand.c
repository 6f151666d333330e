/* The expander for packed files, in memory: the packed header (a module's
 * first 400 bytes, or the plain-file header), the data, length and offset
 * code trees in pre-order, then tokens until the expanded data has the size
 * the header gives. Bits fill each byte from its least significant bit.
 * Every read is checked against the end of the packed data and every token
 * against that size, so damaged input ends in a message, never a crash. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hlmrun.h"

#define MODULE_HEAD_SIZE 400u
#define PLAIN_HEAD_SIZE 31u
#define PACKED_FORMAT_VERSION 0x84u
#define LONG_LENGTH 0xFE /* length symbol: a 13-bit length follows */
#define SKIP_LENGTH 0xFF /* length symbol: a stored skip block follows */
#define SKIP_HEAD_SIZE 12u
#define MAX_TREE_DEPTH 256
#define MAX_TREE_NODES 1024 /* 256 leaves and 255 inner nodes at most, with room */

static const unsigned char skipSignature[8] = {0xD5, 0x71, 0x2B, 0xB3, 0x82, 0x41, 0x48, 0x1A};
static const char plainSignature[] = "Packed File ";
static const char moduleSignature[] = "Halvern Loadable Module\x1A";

struct Expander {
    const unsigned char* data;
    size_t size;
    size_t bit; /* next bit to read */
    unsigned char* out;
    uint32_t produced, limit, room;
    jmp_buf damaged;
    const char* problem;
};

struct Tree {
    short left[MAX_TREE_NODES], right[MAX_TREE_NODES]; /* left < 0: a leaf */
    unsigned char value[MAX_TREE_NODES];
    int count;
};

static void __attribute__((noreturn)) damaged(struct Expander* x, const char* problem) {
    x->problem = problem;
    longjmp(x->damaged, 1);
}

static unsigned readBit(struct Expander* x) {
    if (x->bit >= (size_t)x->size * 8) damaged(x, "the packed data ends early");
    unsigned value = (x->data[x->bit >> 3] >> (x->bit & 7)) & 1;
    x->bit++;
    return value;
}

static uint32_t readBits(struct Expander* x, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; i++) value |= (uint32_t)readBit(x) << i;
    return value;
}

static int readTree(struct Expander* x, struct Tree* tree, int depth) {
    if (depth > MAX_TREE_DEPTH) damaged(x, "a code tree is deeper than 256 levels");
    if (tree->count == MAX_TREE_NODES) damaged(x, "a code tree has too many nodes");
    int at = tree->count++;
    tree->left[at] = tree->right[at] = -1;
    if (readBit(x)) {
        tree->value[at] = (unsigned char)readBits(x, 8);
        return at;
    }
    int left = readTree(x, tree, depth + 1);
    int right = readTree(x, tree, depth + 1);
    tree->left[at] = (short)left;
    tree->right[at] = (short)right;
    return at;
}

static unsigned char decode(struct Expander* x, const struct Tree* tree) {
    int at = 0;
    while (tree->left[at] >= 0) at = readBit(x) ? tree->right[at] : tree->left[at];
    return tree->value[at];
}

/* Room for `count` more bytes, within the size from the header. The buffer
 * grows as data is produced, so a damaged size field cannot make it
 * allocate more than the packed data really expands to (times two). */
static void need(struct Expander* x, uint32_t count, const char* problem) {
    if ((uint64_t)x->produced + count > x->limit) damaged(x, problem);
    if (x->produced + count <= x->room) return;
    uint64_t room = x->room ? (uint64_t)x->room * 2 : 65536;
    while (room < (uint64_t)x->produced + count) room *= 2;
    if (room > x->limit) room = x->limit;
    unsigned char* grown = realloc(x->out, (size_t)room);
    if (!grown) damaged(x, "not enough memory to expand it");
    x->out = grown;
    x->room = (uint32_t)room;
}

static void put(struct Expander* x, unsigned char byte) { x->out[x->produced++] = byte; }

static unsigned char readByte(struct Expander* x) {
    if (x->bit & 7) return (unsigned char)readBits(x, 8);
    if ((x->bit >> 3) >= x->size) damaged(x, "the packed data ends early");
    unsigned char value = x->data[x->bit >> 3];
    x->bit += 8;
    return value;
}

static void expandTokens(struct Expander* x) {
    static struct Tree dataTree, lengthTree, offsetTree;
    dataTree.count = lengthTree.count = offsetTree.count = 0;
    readTree(x, &dataTree, 0);
    readTree(x, &lengthTree, 0);
    readTree(x, &offsetTree, 0);
    while (x->produced < x->limit) {
        if (readBit(x)) {
            unsigned char byte = decode(x, &dataTree);
            need(x, 1, "a literal runs past the size in the header");
            put(x, byte);
            continue;
        }
        unsigned symbol = decode(x, &lengthTree);
        if (symbol == SKIP_LENGTH) {
            x->bit = (x->bit + 7) & ~(size_t)7;
            unsigned char head[SKIP_HEAD_SIZE];
            for (unsigned i = 0; i < SKIP_HEAD_SIZE; i++) head[i] = readByte(x);
            if (memcmp(head, skipSignature, 8) != 0) damaged(x, "a skip block has no signature");
            uint32_t length = (uint32_t)head[8] | (uint32_t)head[9] << 8;
            need(x, SKIP_HEAD_SIZE + length, "a skip block runs past the size in the header");
            for (unsigned i = 0; i < SKIP_HEAD_SIZE; i++) put(x, head[i]);
            for (uint32_t i = 0; i < length; i++) put(x, readByte(x));
            continue;
        }
        uint32_t length = symbol == LONG_LENGTH ? readBits(x, 13) : symbol;
        if (length < 3) damaged(x, "a match is shorter than 3 bytes");
        uint32_t low = readBits(x, 5);
        uint32_t offset = (uint32_t)decode(x, &offsetTree) * 32 + low;
        if (offset == 0 || offset > x->produced) damaged(x, "a match reaches back before the start of the data");
        need(x, length, "a match runs past the size in the header");
        for (uint32_t i = 0; i < length; i++) put(x, x->out[x->produced - offset]);
    }
}

int isPackedModule(const unsigned char* data, size_t size) {
    return size >= 28 && memcmp(data, moduleSignature, 24) == 0 && readU32(data + 24) == PACKED_FORMAT_VERSION;
}

int isPackedPlainFile(const unsigned char* data, size_t size) {
    return size >= 12 && memcmp(data, plainSignature, 12) == 0;
}

unsigned char* expandPacked(const unsigned char* data, size_t size, uint32_t* expandedSize, char* error,
                            size_t errorSize) {
    struct Expander x;
    memset(&x, 0, sizeof x);
    x.data = data;
    x.size = size;
    if (setjmp(x.damaged)) {
        snprintf(error, errorSize, "%s", x.problem);
        free(x.out);
        return NULL;
    }
    if (memcmp(data, moduleSignature, 24 < size ? 24 : size) == 0 && size >= 24) {
        if (size < MODULE_HEAD_SIZE + 6) damaged(&x, "the packed data ends early");
        if (data[400] != 0x01 || data[401] != 0x0A) damaged(&x, "the packed module header is damaged");
        x.limit = readU32(data + 402);
        if (x.limit < MODULE_HEAD_SIZE) damaged(&x, "the size in the header is smaller than the module head");
        need(&x, MODULE_HEAD_SIZE, "");
        memcpy(x.out, data, MODULE_HEAD_SIZE);
        x.produced = MODULE_HEAD_SIZE;
        if (readU32(x.out + 24) == PACKED_FORMAT_VERSION) x.out[24] = 4;
        x.bit = (MODULE_HEAD_SIZE + 6) * 8;
    } else if (isPackedPlainFile(data, size)) {
        if (size < PLAIN_HEAD_SIZE) damaged(&x, "the packed data ends early");
        if (data[24] != 0x1A || data[25] != 0x01 || data[26] != 0x0A) damaged(&x, "the packed file header is damaged");
        x.limit = readU32(data + 27);
        x.bit = PLAIN_HEAD_SIZE * 8;
    } else {
        damaged(&x, "not a packed file (no module or packed-file signature)");
    }
    expandTokens(&x);
    if (!x.out) x.out = malloc(1); /* an empty plain file */
    if (!x.out) damaged(&x, "not enough memory to expand it");
    *expandedSize = x.produced;
    return x.out;
}
