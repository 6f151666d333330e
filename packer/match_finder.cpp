// The match finder: the hash chains, the run length and the search for the
// longest earlier copy of the bytes at dataProcessedIndex.
//
// What everything here relies on:
// - The ring. The source is seen through an 8192-byte ring: position p lives
//   at ring index p & 0x1FFF. The first read fills it whole; later refills
//   are 2048 bytes at multiples of 2048 (4096 at multiples of 4096 while
//   packing), so a refill never wraps around the ring end.
// - Refills. A refill happens only while fewer than 2048 bytes are pending,
//   so the bytes it overwrites lie more than 4096 positions back: the whole
//   match window (at most 4095 bytes back) stays intact. Bytes at and after
//   dataReadIndex have not been read; no step reads them (the analysis pass
//   reads ahead when a step would).
// - Guard bytes. Four bytes after the ring repeat ring bytes 0-3, so that the
//   run test and the hash may read up to four bytes past index 8191 without
//   wrapping. They are refreshed only by a refill at ring index 0; before the
//   first one they hold zeros. The hash of a position at ring index 8190 or
//   8191 therefore depends on them, and a candidate must have been inserted
//   with the hash of the position searched for.
// - The window. windowSize grows from 0 to 4096 in phase 1 (by what each
//   step consumes, skip blocks excepted) and then stays 4096. A candidate q
//   must lie after limit = dataProcessedIndex - windowSize.
// - The chains. heads[h] is the newest position inserted with hash h, and
//   links[q & 0x1FFF] the position that headed its chain when q was inserted,
//   so a chain runs from the newest to the oldest. Empty entries hold 0, so a
//   walk ends at position 0 and position 0 is never a match source. A ring
//   slot reused by a newer position lies 8192 or more positions after the one
//   it replaces, so a walk never meets a reused slot inside the window.
// - The rule. The match is the longest candidate (at least 3 bytes, at most
//   4095, and no more than the lookahead) whose copied stretch touches no
//   remembered skip block; among equals the nearest, since candidates come
//   newest first and only a longer one replaces the best.
#include <algorithm>
#include <bit>
#include <cstring>

#include "packer/packer.h"

namespace packer {

namespace {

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

// True when the stretch [q, q + length) touches a remembered skip block.
bool touchesSkipBlock(const Packer& pk, uint32_t q, uint32_t length) {
    for (const skipNode& node : pk.skipList)
        if (node.start < q + length && node.end > q) return true;
    return false;
}

// The rest of a long chain walk, done on the second index. Once the best
// length so far is at least 8, only candidates whose first 8 bytes equal
// those at p can still win, and they are all on p's chain of the second
// index, which like the walk goes from the newest to the oldest. Each must be
// a candidate of the walk itself (inserted with hash h, in the window).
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

}  // namespace

void insertPositions(Packer& pk, uint32_t from, uint32_t count) {
    const uint8_t* ring = pk.buffer.data();
    uint32_t* heads = pk.heads.data();
    uint32_t* links = pk.links.data();
    uint32_t* insertedAt = pk.insertedAt.data();
    uint16_t* insertedHash = pk.insertedHash.data();
    for (uint32_t c = from; c < from + count; c++) {
        const uint32_t r = c & kRingMask;
        const uint32_t h = hashAt(ring, r);
        links[r] = heads[h];
        heads[h] = c;
        insertedAt[r] = c;
        insertedHash[r] = uint16_t(h);
    }
}

uint32_t threeBytesAt(const uint8_t* ring, uint32_t r) {
    if (r <= kRingSize - 3) {
        // ring[r + 3] lies at most on the first guard byte; it is masked off.
        uint32_t word;
        std::memcpy(&word, ring + r, 4);
        return word & 0xFFFFFF;
    }
    return uint32_t(ring[r]) | uint32_t(ring[(r + 1) & kRingMask]) << 8 | uint32_t(ring[(r + 2) & kRingMask]) << 16;
}

bool hasThreeByteCandidate(const Packer& pk, uint32_t q, int64_t limit, uint32_t key) {
    const uint8_t* ring = pk.buffer.data();
    const uint32_t* links = pk.links.data();
    while (int64_t(q) > limit) {
        uint32_t r = q & kRingMask;
        if (threeBytesAt(ring, r) == key) return true;
        q = links[r];
    }
    return false;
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

int FindMatch(Packer& pk, uint32_t& matchLength, uint32_t& matchOffset) {
    return findMatchWithHash(pk, hashAt(pk.buffer.data(), pk.dataProcessedIndex & kRingMask), matchLength, matchOffset);
}

// Candidates come newest first from the hash chain until one lies
// windowSize or more bytes back. Outside the reference mode three shortcuts
// leave the result unchanged: once a candidate reaches the longest possible
// length no later one can be longer (a tie keeps the nearer); a candidate
// whose byte at the best length so far differs cannot be longer; and after
// kChainBudget candidates with a best of 8 or more the walk goes on over the
// second index (longSearch).
int findMatchWithHash(Packer& pk, uint32_t h, uint32_t& matchLength, uint32_t& matchOffset) {
    const uint32_t p = pk.dataProcessedIndex;
    const uint8_t* ring = pk.buffer.data();
    const uint32_t U = pk.unprocessedDataSize;
    const uint32_t bound = U >= 4096 ? format::kMaxMatch : U;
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

}  // namespace packer
