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
//   dataReadIndex have not been read: the run test and the hash may look at
//   them, but no token takes them (the lookahead bounds runs and matches,
//   and the analysis pass reads ahead where a step would need them).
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
//   so a chain runs from the newest to the oldest. The heads start at 0, so
//   a walk ends at position 0 and position 0 is never a match source; a
//   walk reads a link only of a position inserted in this run. A ring
//   slot reused by a newer position lies 8192 or more positions after the one
//   it replaces, so a walk never meets a reused slot inside the window. The
//   triple chains (tripleHeads, tripleLinks) are built the same way.
// - The rule. The match is the longest candidate (at least 3 bytes, at most
//   4095, and no more than the lookahead) whose copied stretch touches no
//   remembered skip block; among equals the nearest, since candidates come
//   newest first and only a longer one replaces the best.
// - What a candidate is. A candidate of p is a position q on p's chain (so
//   inserted with p's hash) after the limit whose three bytes equal p's. The
//   reference mode walks the chain as it is. The search walks instead the
//   triple chain of p's three bytes, which holds every such q whose three
//   bytes had been read when it was inserted (a position's bytes never
//   change while it is in the window), and checks the few positions kept in
//   unreadInserted besides; it checks the hash each was inserted with. The
//   result depends only on which candidates exist, not on the order they are
//   met in: the longest that touches no skip block, then the nearest.
#include <algorithm>
#include <bit>
#include <cstring>

#include "packer/packer.h"

namespace packer {

namespace {

// How far the bytes at q and p agree from offset i on, at most up to
// `bound` (ring reads wrapped): eight bytes at a time where neither side
// wraps, one at a time elsewhere. Left out of the fuzz build's coverage
// instrumentation, which would cost most of a fuzz run's time here and
// tells nothing about the input's structure.
PACKER_NO_COVERAGE inline uint32_t extendMatch(const uint8_t* ring, uint32_t q, uint32_t p, uint32_t i,
                                               uint32_t bound) {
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

// True when the stretch [q, q + length) touches a remembered skip block.
bool touchesSkipBlock(const Packer& pk, uint32_t q, uint32_t length) {
    for (const skipNode& node : pk.skipList)
        if (node.start < q + length && node.end > q) return true;
    return false;
}

// The best candidate so far: its length and position.
struct Best {
    uint32_t length = 0;
    uint32_t position = 0;
};

}  // namespace

namespace {

// The tables of the last run on this thread, kept for the next one: a test
// or fuzz process packs many small sources, and fresh tables would be new
// memory each time (page faults, and the sanitizers' allocator never hands
// freed memory straight back).
struct SpareTables {
    std::unique_ptr<uint32_t[]> heads, links, tripleHeads, tripleLinks;
    std::unique_ptr<uint16_t[]> insertedHash;
};
thread_local SpareTables spareTables;

template <typename T>
void takeTable(std::unique_ptr<T[]>& table, std::unique_ptr<T[]>& spare, std::size_t size) {
    table = spare ? std::move(spare) : std::unique_ptr<T[]>(new T[size]);
}

}  // namespace

void prepareSearchTables(Packer& pk) {
    // Only the heads are cleared (see Packer).
    SpareTables& spare = spareTables;
    takeTable(pk.tripleHeads, spare.tripleHeads, kTripleHashSize);
    takeTable(pk.tripleLinks, spare.tripleLinks, kRingSize);
    takeTable(pk.insertedHash, spare.insertedHash, kRingSize);
    std::memset(pk.tripleHeads.get(), 0, sizeof(uint32_t) * kTripleHashSize);
    if (pk.exhaustiveSearch) {
        takeTable(pk.heads, spare.heads, kHashSize);
        takeTable(pk.links, spare.links, kRingSize);
        std::memset(pk.heads.get(), 0, sizeof(uint32_t) * kHashSize);
    }
}

void releaseSearchTables(Packer& pk) {
    SpareTables& spare = spareTables;
    if (pk.tripleHeads) spare.tripleHeads = std::move(pk.tripleHeads);
    if (pk.tripleLinks) spare.tripleLinks = std::move(pk.tripleLinks);
    if (pk.insertedHash) spare.insertedHash = std::move(pk.insertedHash);
    if (pk.heads) spare.heads = std::move(pk.heads);
    if (pk.links) spare.links = std::move(pk.links);
    pk.unreadInserted = {};
}

namespace {

// insertPositions where every position's bytes have been read, in one loop.
// The loops only update the tables, so they are left out of the fuzz build's
// coverage instrumentation (as agreeingBytes is); the guard-byte case keeps
// its branch in search().
PACKER_NO_COVERAGE void insertReadPositions(Packer& pk, uint32_t from, uint32_t count) {
    const uint8_t* ring = pk.buffer.data();
    uint32_t* tripleHeads = pk.tripleHeads.get();
    uint32_t* tripleLinks = pk.tripleLinks.get();
    uint16_t* insertedHash = pk.insertedHash.get();
    if (pk.exhaustiveSearch) {
        for (uint32_t c = from; c < from + count; c++) {
            const uint32_t r = c & kRingMask, h = hashAt(ring, r);
            pk.links[r] = pk.heads[h];
            pk.heads[h] = c;
            const uint32_t slot = tripleSlot(threeBytesAt(ring, r));
            tripleLinks[r] = tripleHeads[slot];
            tripleHeads[slot] = c;
            insertedHash[r] = uint16_t(h);
        }
        return;
    }
    for (uint32_t c = from; c < from + count; c++) {
        const uint32_t r = c & kRingMask;
        const uint32_t slot = tripleSlot(threeBytesAt(ring, r));
        tripleLinks[r] = tripleHeads[slot];
        tripleHeads[slot] = c;
        if (r >= kRingSize - 2) insertedHash[r] = uint16_t(hashAt(ring, r));  // see search()
    }
}

}  // namespace

void insertPositions(Packer& pk, uint32_t from, uint32_t count) {
    if (from + count + 1 >= pk.dataReadIndex) {
        for (uint32_t c = from; c < from + count; c++) insertPosition(pk, c);
        return;
    }
    insertReadPositions(pk, from, count);
}

bool mayHaveCandidate(const Packer& pk, uint32_t h) {
    const uint32_t p = pk.dataProcessedIndex;
    const int64_t limit = int64_t(p) - int64_t(pk.windowSize);
    if (pk.exhaustiveSearch) return int64_t(pk.heads[h]) > limit;
    if (!pk.unreadInserted.empty()) return true;
    const uint8_t* ring = pk.buffer.data();
    const uint32_t three = threeBytesAt(ring, p & kRingMask);
    for (uint32_t q = pk.tripleHeads[tripleSlot(three)]; int64_t(q) > limit;
         q = pk.tripleLinks[q & kRingMask])
        if (threeBytesAt(ring, q & kRingMask) == three) return true;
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

namespace {

// Drops remembered skip blocks that end at or before the window's start: they
// can touch no candidate again (the window's start never moves back).
void dropOldSkipBlocks(Packer& pk, int64_t limit) {
    while (!pk.skipList.empty() && int64_t(pk.skipList.front().end) <= limit) pk.skipList.erase(pk.skipList.begin());
}

// The reference: the chain of hash h walked from the newest candidate to the
// limit, every candidate compared in full.
Best referenceWalk(Packer& pk, uint32_t h, int64_t limit, uint32_t bound) {
    const uint32_t p = pk.dataProcessedIndex;
    const uint8_t* ring = pk.buffer.data();
    Best best;
    for (uint32_t q = pk.heads[h]; int64_t(q) > limit; q = pk.links[q & kRingMask]) {
        if (threeBytesAt(ring, q & kRingMask) != threeBytesAt(ring, p & kRingMask)) continue;
        uint32_t i = extendMatch(ring, q, p, 3, bound);
        if (i > best.length && (pk.skipList.empty() || !touchesSkipBlock(pk, q, i))) best = {i, q};
    }
    return best;
}

// The search: the triple chain newest first, with two shortcuts that leave
// the result unchanged. Once a candidate reaches the longest possible length
// no later one can be longer (a tie keeps the nearer), and a candidate whose
// byte at the best length so far differs cannot be longer. The first 8 bytes
// of each candidate are compared in one word where neither side wraps, so
// the walk takes few branches it cannot predict. Then the positions inserted
// before their bytes were read.
Best search(Packer& pk, uint32_t h, int64_t limit, uint32_t bound) {
    const uint32_t p = pk.dataProcessedIndex;
    const uint8_t* ring = pk.buffer.data();
    const uint16_t* insertedHash = pk.insertedHash.get();
    const uint32_t* tripleLinks = pk.tripleLinks.get();
    const uint32_t three = threeBytesAt(ring, p & kRingMask);
    const uint32_t rp = p & kRingMask;
    const bool pFlat = std::endian::native == std::endian::little && rp <= kRingSize - 8;
    uint64_t pWord = 0;
    if (pFlat) std::memcpy(&pWord, ring + rp, 8);
    // The hash a candidate was inserted with is kept only where it can differ
    // from the hash of its three bytes as they are now: at ring index 8190
    // or 8191 (read past the ring end, so it depends on the guard bytes), or
    // when it was inserted before its bytes were read. Elsewhere it is the
    // hash of the three bytes it shares with p.
    const uint32_t nominalHash = ((three & 0xFF) + 4 * ((three >> 8) & 0xFF) + 16 * (three >> 16)) & (kHashSize - 1);
    const bool anyUnread = !pk.unreadInserted.empty();
    auto isUnread = [&pk](uint32_t q) {
        return std::find(pk.unreadInserted.begin(), pk.unreadInserted.end(), q) != pk.unreadInserted.end();
    };
    Best best;
    for (uint32_t q = pk.tripleHeads[tripleSlot(three)]; int64_t(q) > limit;
         q = tripleLinks[q & kRingMask]) {
        if (best.length >= bound) break;
        const uint32_t rq = q & kRingMask;
        uint32_t length;
        if (pFlat && rq <= kRingSize - 8) {
            uint64_t qWord;
            std::memcpy(&qWord, ring + rq, 8);
            const uint64_t differ = qWord ^ pWord;
            length = differ ? uint32_t(std::countr_zero(differ)) >> 3 : 8;
        } else {
            length = extendMatch(ring, q, p, 0, 8);
        }
        // Three equal bytes and the hash p has: a candidate of the walk.
        if (length < 3) continue;
        if ((rq >= kRingSize - 2 || (anyUnread && isUnread(q)) ? insertedHash[rq] : nominalHash) != h) continue;
        if (length == 8 && bound > 8) {
            const uint32_t at = best.length;
            if (at >= 8 && ring[(q + at) & kRingMask] != ring[(p + at) & kRingMask]) continue;
            length = extendMatch(ring, q, p, 8, bound);
        }
        length = std::min(length, bound);
        if (length > best.length && (pk.skipList.empty() || !touchesSkipBlock(pk, q, length))) best = {length, q};
    }
    if (pk.unreadInserted.empty()) return best;
    std::erase_if(pk.unreadInserted, [&](uint32_t q) { return int64_t(q) <= limit; });
    for (uint32_t q : pk.unreadInserted) {
        const uint32_t rq = q & kRingMask;
        if (insertedHash[rq] != h || threeBytesAt(ring, rq) != three) continue;
        uint32_t i = extendMatch(ring, q, p, 3, bound);
        bool better = i > best.length || (i == best.length && q > best.position);
        if (better && (pk.skipList.empty() || !touchesSkipBlock(pk, q, i))) best = {i, q};
    }
    return best;
}

}  // namespace

int FindMatch(Packer& pk, uint32_t h, uint32_t& matchLength, uint32_t& matchOffset) {
    const uint32_t p = pk.dataProcessedIndex;
    const uint32_t U = pk.unprocessedDataSize;
    const uint32_t bound = U >= 4096 ? format::kMaxMatch : U;
    const int64_t limit = int64_t(p) - int64_t(pk.windowSize);
    dropOldSkipBlocks(pk, limit);
    const Best best = pk.exhaustiveSearch ? referenceWalk(pk, h, limit, bound) : search(pk, h, limit, bound);
    if (best.length > 2) {
        if (best.length <= 4096) {
            matchLength = best.length;
            matchOffset = p - best.position;
            return 0;
        }
        say(pk, "Match Length Window Error\r\n");
    }
    return 1;
}

}  // namespace packer
