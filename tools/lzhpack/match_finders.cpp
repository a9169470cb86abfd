#include "tools/lzhpack/match_finders.h"

#include <algorithm>

namespace lzhpack {

namespace {

// No position: far enough below every "oldest position in reach" that one
// comparison rejects it.
const int32_t kNone = -0x40000000;

}  // namespace

CMatchFinder::CMatchFinder()
    : m_head((size_t)1 << kHashBits, kNone),
      m_prev(kDictionarySize, kNone),
      m_near((size_t)1 << kNearBits, kNone) {}

void CMatchFinder::Reset(const uint8_t* data, int32_t end) {
    m_data = data;
    m_end = end;
    std::fill(m_head.begin(), m_head.end(), kNone);
    std::fill(m_near.begin(), m_near.end(), kNone);
}

int32_t CMatchFinder::Find(int32_t pos, int32_t maxChain, int32_t niceLength,
                           int32_t* distance) const {
    int32_t limit = std::min<int32_t>(kMaxMatch, m_end - pos);
    if (limit < kMinMatch) return 0;
    if (niceLength > limit) niceLength = limit;
    const uint8_t* current = m_data + pos;
    const int32_t oldest = pos - kDictionarySize;
    int32_t best = kMinMatch - 1;
    const uint32_t next = NextBytes(pos);
    int32_t near;
    const int32_t nearLength = NearMatch(pos, next, limit, &near);
    if (nearLength > 0) {
        best = nearLength;
        *distance = pos - near;
        if (best >= niceLength) return best;
    }
    // Every position on a chain within 8 KB of pos still has its own m_prev
    // entry: it is overwritten only when a position 8 KB later is inserted,
    // and nothing at or after pos has been inserted yet.
    int32_t candidate = Head(next);
    while (candidate >= oldest && maxChain-- > 0) {
        const uint8_t* c = m_data + candidate;
        if (c[best] == current[best] && c[0] == current[0] && c[1] == current[1]) {
            int32_t len = CommonLength(c, current, limit);
            if (len > best) {
                best = len;
                *distance = pos - candidate;
                if (len >= niceLength) break;
            }
        }
        candidate = Older(candidate);
    }
    return best >= kMinMatch ? best : 0;
}

CChainMatchFinder::CChainMatchFinder()
    : m_longHead((size_t)1 << kLongBits, kNone), m_longPrev(kDictionarySize, kNone) {}

void CChainMatchFinder::Reset(const uint8_t* data, int32_t end) {
    m_data = data;
    m_end = end;
    m_short.Reset(data, end);
    std::fill(m_longHead.begin(), m_longHead.end(), kNone);
}

// As in CMatchFinder::Find, every position on a chain within 8 KB of pos
// still has its own link. The near candidate, when its 3 bytes agree, is
// the nearest match there is; the chains then run from the nearest
// position on, so the distances rise along the list.
int32_t CChainMatchFinder::GetMatches(int32_t pos, int32_t shortChain, int32_t longChain,
                                      CMatch* out) const {
    const int32_t limit = std::min<int32_t>(kMaxMatch, m_end - pos);
    if (limit < kMinMatch) return 0;
    const uint8_t* const data = m_data;
    const uint8_t* const p = data + pos;
    const int32_t oldest = pos - kDictionarySize;
    int32_t best = kMinMatch - 1;
    int32_t taken = kNone;  // where the last match taken starts
    int32_t count = 0;
    const uint32_t next = m_short.NextBytes(pos);
    int32_t near;
    const int32_t nearLength = m_short.NearMatch(pos, next, limit, &near);
    if (nearLength > 0) {
        best = nearLength;
        out[count++] = CMatch{(uint16_t)best, (uint16_t)(pos - near)};
        taken = near;
        if (best >= limit) return count;
    }
    if (limit < 4) return count;
    // Each candidate is first judged by the byte at best, which must agree
    // for a longer match: best stays below limit.
    if (best < kLong) {
        int32_t candidate = m_short.Head(next);
        for (int32_t tries = shortChain; candidate >= oldest && tries > 0; --tries) {
            const uint8_t* c = data + candidate;
            if (c[best] == p[best] && c[0] == p[0] && c[1] == p[1]) {
                const int32_t len = CommonLength(c, p, limit);
                if (len > best) {
                    best = len;
                    out[count++] = CMatch{(uint16_t)len, (uint16_t)(pos - candidate)};
                    taken = candidate;
                    if (len >= kLong || len >= limit) break;
                }
            }
            candidate = m_short.Older(candidate);
        }
        // Every position in reach that shares 8 bytes with pos shares 4:
        // with the whole chain tried, there is none.
        if (candidate < oldest) return count;
    }
    if (best >= limit || limit < kLong) return count;
    return count + LongChain(pos, limit, best, taken, longChain, out + count);
}

// The 8-byte chain from the match taken, if that has 8 bytes: every
// position with 8 bytes in common that is nearer shares the first 3 or 4
// too and would have been taken instead. Each candidate is first judged by
// the byte at best, which stays below limit.
inline int32_t CChainMatchFinder::LongChain(int32_t pos, int32_t limit, int32_t best,
                                            int32_t taken, int32_t tries, CMatch* out) const {
    const uint8_t* const data = m_data;
    const uint8_t* const p = data + pos;
    const int32_t oldest = pos - kDictionarySize;
    const int32_t* const prev = m_longPrev.data();
    int32_t candidate;
    if (best >= kLong) {
        candidate = prev[taken & (kDictionarySize - 1)];
    } else {
        uint64_t eight;
        memcpy(&eight, p, 8);
        candidate = m_longHead[Hash(eight)];
        best = kLong - 1;
    }
    int32_t count = 0;
    for (; candidate >= oldest && tries > 0; --tries) {
        const uint8_t* c = data + candidate;
        if (c[best] == p[best]) {
            const int32_t len = CommonLength(c, p, limit);
            if (len > best) {
                best = len;
                out[count++] = CMatch{(uint16_t)len, (uint16_t)(pos - candidate)};
                if (len >= limit) break;
            }
        }
        candidate = prev[candidate & (kDictionarySize - 1)];
    }
    return count;
}

CTreeMatchFinder::CTreeMatchFinder()
    : m_head((size_t)1 << kHashBits, kNone), m_children(2 * (size_t)kCycle, kNone) {}

void CTreeMatchFinder::Reset(const uint8_t* data, int32_t end) {
    m_data = data;
    m_end = end;
    std::fill(m_head.begin(), m_head.end(), kNone);
}

// pos becomes the root of its hash's tree; the old tree is split, on the
// way down, into the part that sorts below pos and the part above. Nodes
// more than 8 KB back are cut off, and so is everything below maxDepth.
// A node's slot is reused kCycle positions later, long after it has
// fallen out of reach; a slot is read only for a node still in reach, and
// every reachable node's two links were written when it was entered.
int32_t CTreeMatchFinder::Descend(int32_t pos, int32_t maxDepth, CMatch* out) {
    const int32_t limit = std::min<int32_t>(kMaxMatch, m_end - pos);
    int32_t* const children = m_children.data();
    int32_t* smaller = &children[2 * (pos & (kCycle - 1))];
    int32_t* larger = smaller + 1;
    if (limit < kMinMatch) {
        *smaller = *larger = kNone;
        return 0;
    }
    const uint8_t* const data = m_data;
    const uint8_t* const p = data + pos;
    uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    uint32_t h = (v * 2654435761u) >> (32 - kHashBits);
    int32_t candidate = m_head[h];
    m_head[h] = pos;

    const int32_t oldest = pos - kDictionarySize;
    // Bytes known to agree with pos on the smaller and the larger side.
    int32_t smallerLen = 0, largerLen = 0;
    int32_t best = kMinMatch - 1;
    CMatch* next = out;
    // len stays below limit, so c[len] and p[len] are data: a match of
    // limit bytes ends the descent.
    while (candidate >= oldest && maxDepth-- > 0) {
        int32_t* node = &children[2 * (candidate & (kCycle - 1))];
        const uint8_t* c = data + candidate;
        int32_t len = std::min(smallerLen, largerLen);
        if (c[len] == p[len]) len += 1 + CommonLength(c + len + 1, p + len + 1, limit - len - 1);
        if (len > best) {
            best = len;
            *next++ = CMatch{(uint16_t)len, (uint16_t)(pos - candidate)};
            if (len >= limit) {
                // Equal as far as we compare: pos takes the node's place.
                *smaller = node[0];
                *larger = node[1];
                return (int32_t)(next - out);
            }
        }
        if (c[len] < p[len]) {
            *smaller = candidate;
            smaller = &node[1];
            candidate = *smaller;
            smallerLen = len;
        } else {
            *larger = candidate;
            larger = &node[0];
            candidate = *larger;
            largerLen = len;
        }
    }
    *smaller = *larger = kNone;
    return (int32_t)(next - out);
}

}  // namespace lzhpack
