// The match finders of the -lh5- encoder: for a position, earlier positions
// within the 8 KB dictionary whose bytes agree with it. One kind per level:
// CMatchFinder gives the longest match for the lazy parse (level 1),
// CChainMatchFinder the nearest match of every length for the cost-based
// parse (level 2), CTreeMatchFinder the same found in binary trees, which
// find more at about 1.4 times the time (level 3).
//
// Each finder is given the data and where matches must end (Reset), then
// the positions in rising order, each once; a match never reaches past the
// end, so no byte at or after it is read. Distances and lengths are those
// the format can code (1..8192, 3..256). Memory is all they can fail for:
// their tables are taken when they are made, the trees' scratch list at
// their first Skip.
#ifndef TOOLS_LZHPACK_MATCH_FINDERS_H
#define TOOLS_LZHPACK_MATCH_FINDERS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/lzh_format.h"

namespace lzhpack {

// The stream's figures, as the engine's decoder reads them.
using lzh::kDictionarySize;
using lzh::kMaxMatch;
using lzh::kMinMatch;

// Bytes that a and b have in common, up to limit; a lies before b, and b
// has limit bytes available.
inline int32_t CommonLength(const uint8_t* a, const uint8_t* b, int32_t limit) {
    int32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        uint64_t diff = x ^ y;
        if (diff) {
            // Little-endian loads: the lowest differing byte is the first.
            return n + (int32_t)(__builtin_ctzll(diff) >> 3);
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// One match candidate: lengths and distances both fit 16 bits.
struct CMatch {
    uint16_t length;
    uint16_t distance;
};

// Hash chains over the last 8 KB, for the longest match at a position
// (the lazy parse; CChainMatchFinder searches the same tables its own
// way). The chains link positions whose next 4 bytes hash alike, so that
// a short chain holds few candidates that cannot give more than 3 bytes;
// the nearest position with the same next 3 bytes is kept apart, since
// 3-byte matches pay in machine code.
class CMatchFinder {
public:
    CMatchFinder();
    // Matches end at end; positions before end - 2 can be inserted.
    void Reset(const uint8_t* data, int32_t end);
    void Insert(int32_t pos) {
        const uint32_t next = NextBytes(pos);
        const uint32_t h = Hash(next, kHashBits);
        m_prev[pos & (kDictionarySize - 1)] = m_head[h];
        m_head[h] = pos;
        m_near[Hash(next & 0xFFFFFF, kNearBits)] = pos;
    }
    // Inserts the positions from..to - 1 that have 3 bytes before the end.
    void InsertRange(int32_t from, int32_t to) {
        const int32_t stop = std::min(to, m_end - (kMinMatch - 1));
        for (int32_t pos = from; pos < stop; ++pos) Insert(pos);
    }
    // Longest match at pos of at least kMinMatch bytes within maxChain
    // candidates; 0 when none. Stops early at niceLength.
    int32_t Find(int32_t pos, int32_t maxChain, int32_t niceLength,
                 int32_t* distance) const;
    // The match with the newest position whose next 3 bytes hash as pos's
    // (NextBytes gives next): its length when in reach and at least 3
    // bytes agree (at most limit, which is at least 3), else 0; *from is
    // that position.
    int32_t NearMatch(int32_t pos, uint32_t next, int32_t limit, int32_t* from) const {
        const int32_t near = m_near[Hash(next & 0xFFFFFF, kNearBits)];
        *from = near;
        if (near < pos - kDictionarySize) return 0;
        const uint8_t* c = m_data + near;
        const uint8_t* p = m_data + pos;
        if (c[0] != p[0] || c[1] != p[1] || c[2] != p[2]) return 0;
        return CommonLength(c, p, limit);
    }
    // The tables, for searches of another kind (CChainMatchFinder): for
    // the bytes at a position (NextBytes), the newest position whose next 4
    // bytes hash alike; and the position before candidate on its chain.
    int32_t Head(uint32_t next) const { return m_head[Hash(next, kHashBits)]; }
    int32_t Older(int32_t candidate) const { return m_prev[candidate & (kDictionarySize - 1)]; }
    // The 4 bytes at pos, the first in the low bits; 3 where the data ends
    // before a fourth.
    uint32_t NextBytes(int32_t pos) const {
        const uint8_t* p = m_data + pos;
        if (pos > m_end - 4) return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    }

private:
    static const int kHashBits = 15;
    static const int kNearBits = 14;
    static uint32_t Hash(uint32_t bytes, int bits) { return (bytes * 2654435761u) >> (32 - bits); }

    const uint8_t* m_data = nullptr;
    int32_t m_end = 0;
    std::vector<int32_t> m_head;   // newest position per hash, kNone if none
    std::vector<int32_t> m_prev;   // by pos % 8192: older position, same hash
    std::vector<int32_t> m_near;   // newest position per 3-byte hash
};

// Hash chains at two lengths, for every length's nearest match (the
// default level's cost-based parse). CMatchFinder's chain over the next 4
// bytes gives the nearest matches of up to 7 bytes and stops at the first
// of 8 or more, its 3-byte table the nearest 3-byte match; a chain over
// the next 8 bytes, which holds only the positions that share them, goes
// on from there to the longer ones, far fewer candidates than one chain
// would need to reach them.
class CChainMatchFinder {
public:
    // The most a search writes: lengths rise along the list.
    static const int32_t kMaxMatches = kMaxMatch - kMinMatch + 1;

    CChainMatchFinder();
    // Matches end at end; every position before end can be inserted.
    void Reset(const uint8_t* data, int32_t end);
    // A position too near the end for a key is left off that key's chain;
    // it could not start a match that long anyway.
    void Insert(int32_t pos) {
        const int32_t room = m_end - pos;
        if (room < kMinMatch) return;
        m_short.Insert(pos);
        if (room < kLong) return;
        uint64_t eight;
        memcpy(&eight, m_data + pos, 8);
        const uint32_t h = Hash(eight);
        m_longPrev[pos & (kDictionarySize - 1)] = m_longHead[h];
        m_longHead[h] = pos;
    }
    // Writes to out every length that a nearer candidate cannot reach, with
    // the nearest distance for it (lengths and distances rise along the
    // list), trying at most shortChain candidates of the 4-byte chain and
    // longChain of the 8-byte one; returns how many. pos is not entered.
    int32_t GetMatches(int32_t pos, int32_t shortChain, int32_t longChain, CMatch* out) const;

private:
    static const int kLongBits = 15;
    static const int32_t kLong = 8;  // the second chain's key
    static uint32_t Hash(uint64_t bytes) {
        return (uint32_t)((bytes * 0x9E3779B97F4A7C15ull) >> (64 - kLongBits));
    }
    // The matches longer than best on the 8-byte chain, the match taken
    // (at taken) of best bytes so far, written to out; returns how many.
    int32_t LongChain(int32_t pos, int32_t limit, int32_t best, int32_t taken, int32_t tries,
                      CMatch* out) const;

    const uint8_t* m_data = nullptr;
    int32_t m_end = 0;
    CMatchFinder m_short;             // the 3-byte table and 4-byte chain
    std::vector<int32_t> m_longHead;  // newest position per 8-byte hash
    std::vector<int32_t> m_longPrev;  // by pos % 8192: older position, same hash
};

// Binary trees of the positions of the last 8 KB, one per 3-byte hash,
// ordered by the bytes that follow: one descent gives the best match for
// every length (the level-3 parse: the trees find more than the default's
// chains, at about 1.4 times their time). Every position is entered once,
// in order, by GetMatches or Skip.
class CTreeMatchFinder {
public:
    CTreeMatchFinder();
    void Reset(const uint8_t* data, int32_t end);  // matches end at end
    // Enters pos and writes to out every length that a nearer candidate
    // cannot reach, with the nearest distance for it: lengths and
    // distances rise along the list. At most maxDepth entries; returns
    // how many.
    int32_t GetMatches(int32_t pos, int32_t maxDepth, CMatch* out) {
        return Descend(pos, maxDepth, out);
    }
    void Skip(int32_t pos, int32_t maxDepth) {
        // The matches are found all the same; they go to a scratch list.
        if ((int32_t)m_skipped.size() < maxDepth) m_skipped.resize(maxDepth);
        Descend(pos, maxDepth, m_skipped.data());
    }

private:
    static const int kHashBits = 15;
    static const int32_t kCycle = 2 * kDictionarySize;  // node slots
    int32_t Descend(int32_t pos, int32_t maxDepth, CMatch* out);

    const uint8_t* m_data = nullptr;
    int32_t m_end = 0;
    std::vector<int32_t> m_head;
    std::vector<int32_t> m_children;  // two per slot: smaller, larger
    std::vector<CMatch> m_skipped;
};

}  // namespace lzhpack

#endif
