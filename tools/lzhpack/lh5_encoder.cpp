#include "tools/lzhpack/lh5_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace lzhpack {

namespace {

// No position: far enough below every "oldest position in reach" that one
// comparison rejects it.
const int32_t kNone = -0x40000000;

}  // namespace

// ---- bits ----

void CBitWriter::Append(const CBitWriter& other) {
    // Whole bytes out of the accumulator first; `shift` bits remain.
    while (m_count >= 8) {
        m_count -= 8;
        m_bytes.push_back((uint8_t)(m_acc >> m_count));
    }
    const int shift = m_count;
    if (shift == 0) {
        m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
    } else {
        // Each byte of other goes out after the bits still waiting here;
        // its last `shift` bits wait for the next one. (resize, unlike an
        // exact reserve, grows the list geometrically: a member's chunks
        // are joined one after another.)
        uint64_t waiting = m_acc & ((1u << shift) - 1);
        const size_t at = m_bytes.size(), count = other.m_bytes.size();
        m_bytes.resize(at + count);
        const uint8_t* in = other.m_bytes.data();
        uint8_t* out = m_bytes.data() + at;
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            // Eight bytes at a time, most significant first.
            uint64_t word = 0;
            for (int k = 0; k < 8; ++k) word = word << 8 | in[i + k];
            const uint64_t shifted = waiting << (64 - shift) | word >> shift;
            for (int k = 0; k < 8; ++k) out[i + k] = (uint8_t)(shifted >> (56 - 8 * k));
            waiting = word & ((1u << shift) - 1);
        }
        for (; i < count; ++i) {
            out[i] = (uint8_t)(waiting << (8 - shift) | in[i] >> shift);
            waiting = in[i] & ((1u << shift) - 1);
        }
        m_acc = waiting;
    }
    if (other.m_count > 0)
        Put((uint32_t)(other.m_acc & ((1ull << other.m_count) - 1)), other.m_count);
}

std::vector<uint8_t> CBitWriter::Finish() {
    while (m_count >= 8) {
        m_count -= 8;
        m_bytes.push_back((uint8_t)(m_acc >> m_count));
    }
    if (m_count > 0) m_bytes.push_back((uint8_t)(m_acc << (8 - m_count)));
    std::vector<uint8_t> bytes;
    bytes.swap(m_bytes);
    Clear();
    return bytes;
}

void CBitWriter::Clear() {
    m_bytes.clear();
    m_acc = 0;
    m_count = 0;
}

// ---- Huffman codes ----

namespace {

// Minimum-redundancy code lengths in place, in linear time: a holds n >= 2
// weights in rising order and ends with each one's code length. The tree
// is built in the array itself: internal node k takes slot k, which then
// holds its parent's slot, then its depth.
void MinimumRedundancy(uint64_t* a, int n) {
    a[0] += a[1];
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        // Each node joins the two lightest of: the leaves not yet taken and
        // the internal nodes not yet joined. A tie takes the leaf.
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = (uint64_t)next;
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = (uint64_t)next;
        } else {
            a[next] += a[leaf++];
        }
    }
    // Depths of the internal nodes; the root is the last of them.
    a[n - 2] = 0;
    for (int k = n - 3; k >= 0; --k) a[k] = a[a[k]] + 1;
    // Leaf depths: at each depth the places not taken by internal nodes
    // are leaves, given to the heaviest leaves first.
    int available = 1, internal = 0, depth = 0;
    int node = n - 2, next = n - 1;
    while (available > 0) {
        while (node >= 0 && a[node] == (uint64_t)depth) {
            ++internal;
            --node;
        }
        while (available > internal) {
            a[next--] = (uint64_t)depth;
            --available;
        }
        available = 2 * internal;
        ++depth;
        internal = 0;
    }
}

}  // namespace

void CHuffmanCode::BuildLengths(const uint32_t* freq, int count, int maxLength,
                                uint8_t* lengths) {
    if (count > kCodeSymbols) throw std::invalid_argument("alphabet too large");
    std::fill(lengths, lengths + count, 0);
    // Used symbols from the rarest up; ties in symbol order, so the same
    // frequencies always give the same code. Frequency and symbol share
    // one key, so a plain sort does it.
    uint64_t keys[kCodeSymbols];
    int used = 0;
    for (int s = 0; s < count; ++s)
        if (freq[s] > 0) keys[used++] = (uint64_t)freq[s] << 16 | (uint64_t)s;
    if (used < 2) return;
    if (maxLength < 1 || maxLength > 30 || used > (1 << maxLength))
        throw std::invalid_argument("no code of that length limit for the symbols");
    std::sort(keys, keys + used);
    uint64_t a[kCodeSymbols];
    for (int i = 0; i < used; ++i) a[i] = keys[i] >> 16;
    MinimumRedundancy(a, used);

    // Too deep: move the two deepest leaves up, one into their parent's
    // place, the other under the deepest leaf that is at least two levels
    // higher. The code stays complete (the deepest level always holds an
    // even count) and the change in length is the least such a move makes.
    const int deepest = (int)a[0];
    int perLength[kCodeSymbols + 1] = {};
    for (int i = 0; i < used; ++i) perLength[a[i]]++;
    for (int len = deepest; len > maxLength; --len) {
        while (perLength[len] > 0) {
            int j = len - 2;
            while (perLength[j] == 0) --j;  // used <= 2^maxLength: j >= 1 exists
            perLength[len] -= 2;
            perLength[len - 1] += 1;
            perLength[j + 1] += 2;
            perLength[j] -= 1;
        }
    }
    // The rarest symbols take the longest codes.
    int i = 0;
    for (int len = std::min(maxLength, kCodeSymbols); len >= 1; --len)
        for (int k = 0; k < perLength[len]; ++k) lengths[keys[i++] & 0xFFFF] = (uint8_t)len;
}

void CHuffmanCode::MakeCodes(const uint8_t* lengths, int count, uint16_t* codes) {
    int perLength[kMaxCodeLength + 1] = {};
    for (int s = 0; s < count; ++s) perLength[lengths[s]]++;
    perLength[0] = 0;
    uint32_t next[kMaxCodeLength + 2] = {};
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
        code = (code + perLength[len - 1]) << 1;
        next[len] = code;
    }
    for (int s = 0; s < count; ++s)
        codes[s] = lengths[s] ? (uint16_t)next[lengths[s]]++ : 0;
}

// ---- matches ----

namespace {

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
    const int32_t near = Near(next);
    if (near >= oldest) {
        const uint8_t* c = m_data + near;
        if (c[0] == current[0] && c[1] == current[1] && c[2] == current[2]) {
            best = CommonLength(c, current, limit);
            *distance = pos - near;
            if (best >= niceLength) return best;
        }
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
    const int32_t near = m_short.Near(next);
    if (near >= oldest) {
        const uint8_t* c = data + near;
        if (c[0] == p[0] && c[1] == p[1] && c[2] == p[2]) {
            best = CommonLength(c, p, limit);
            out[count++] = CMatch{(uint16_t)best, (uint16_t)(pos - near)};
            taken = near;
            if (best >= limit) return count;
        }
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
    // The 8-byte chain from the match taken, if that has 8 bytes: every
    // position with 8 bytes in common that is nearer shares the first 3
    // or 4 too and would have been taken instead.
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
    for (int32_t tries = longChain; candidate >= oldest && tries > 0; --tries) {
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

// ---- blocks ----

void CBlockEncoder::WriteBitLength(int length, CBitWriter& out) {
    // 0..6 in 3 bits; 7 and up as 7 followed by (length - 7) ones and a zero.
    if (length < 7) {
        out.Put((uint32_t)length, 3);
        return;
    }
    out.Put(7, 3);
    int ones = length - 7;
    out.Put((1u << ones) - 1, ones);
    out.Put(0, 1);
}

namespace {

// One symbol of the code-length code with its extra bits.
struct LengthItem {
    uint8_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};

// The literal/length code lengths as code-length symbols: 0 = one zero,
// 1 = 3..18 zeros (4 bits), 2 = 20..531 zeros (9 bits), 3.. = length + 2.
// At most one item per length, plus one for a run of 19.
const int kMaxLengthItems = kCodeSymbols + 1;

int32_t LengthItems(const uint8_t* lengths, int32_t nc, LengthItem* items) {
    int32_t count = 0;
    auto add = [&](uint8_t symbol, uint8_t extraBits, uint16_t extra) {
        items[count++] = LengthItem{symbol, extraBits, extra};
    };
    int32_t i = 0;
    while (i < nc) {
        if (lengths[i] != 0) {
            add((uint8_t)(lengths[i] + 2), 0, 0);
            ++i;
            continue;
        }
        int32_t run = 0;
        while (i + run < nc && lengths[i + run] == 0) ++run;
        i += run;
        if (run <= 2) {
            for (int32_t k = 0; k < run; ++k) add(0, 0, 0);
        } else if (run <= 18) {
            add(1, 4, (uint16_t)(run - 3));
        } else if (run == 19) {
            // 19 fits neither run form: one single zero, then 18.
            add(0, 0, 0);
            add(1, 4, 15);
        } else {
            add(2, 9, (uint16_t)(run - 20));
        }
    }
    return count;
}

int32_t UsedCount(const uint8_t* lengths, int32_t count) {
    int32_t n = count;
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

int SingleSymbol(const uint32_t* freq, int count) {
    int used = 0, symbol = 0;
    for (int s = 0; s < count; ++s)
        if (freq[s]) {
            ++used;
            symbol = s;
        }
    return used <= 1 ? symbol : -1;
}

}  // namespace

void CBlockEncoder::WriteCodeLengths(const uint8_t* codeLengths, int32_t nc,
                                     CBitWriter& out) {
    LengthItem items[kMaxLengthItems];
    const int32_t itemCount = LengthItems(codeLengths, nc, items);
    uint32_t freq[kCodeLengthSymbols] = {};
    for (int32_t k = 0; k < itemCount; ++k) freq[items[k].symbol]++;
    uint8_t lengths[kCodeLengthSymbols];
    uint16_t codes[kCodeLengthSymbols];
    int single = SingleSymbol(freq, kCodeLengthSymbols);
    if (single >= 0) {
        // A one-symbol code costs no bits per symbol, only its extra bits.
        out.Put(0, 5);
        out.Put((uint32_t)single, 5);
        std::fill(lengths, lengths + kCodeLengthSymbols, 0);
    } else {
        CHuffmanCode::BuildLengths(freq, kCodeLengthSymbols, kMaxCodeLength, lengths);
        int32_t n = UsedCount(lengths, kCodeLengthSymbols);
        out.Put((uint32_t)n, 5);
        int32_t i = 0;
        while (i < n) {
            if (i == 3) {
                // The 2-bit field after the third length skips up to three
                // zero lengths; entry n - 1 is not zero, so it stops short.
                int32_t k = 0;
                while (k < 3 && lengths[3 + k] == 0) ++k;
                out.Put((uint32_t)k, 2);
                i = 3 + k;
            }
            WriteBitLength(lengths[i], out);
            ++i;
        }
    }
    CHuffmanCode::MakeCodes(lengths, kCodeLengthSymbols, codes);
    out.Put((uint32_t)nc, 9);
    for (int32_t k = 0; k < itemCount; ++k) {
        if (single < 0) out.Put(codes[items[k].symbol], lengths[items[k].symbol]);
        if (items[k].extraBits) out.Put(items[k].extra, items[k].extraBits);
    }
}

void CBlockCounts::Add(const CToken* tokens, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        code[tokens[i].symbol]++;
        if (tokens[i].symbol >= 256) slot[DistanceSlot(tokens[i].distance)]++;
    }
}

void CBlockCounts::Add(const CBlockCounts& other) {
    for (int s = 0; s < kCodeSymbols; ++s) code[s] += other.code[s];
    for (int s = 0; s < kDistanceSymbols; ++s) slot[s] += other.slot[s];
}

int32_t CBlockCounts::Total() const {
    int32_t total = 0;
    for (int s = 0; s < kCodeSymbols; ++s) total += (int32_t)code[s];
    return total;
}

void CBlockEncoder::WriteHeader(const CBlockCounts& counts, CBitWriter& out) {
    out.Put((uint32_t)counts.Total(), 16);

    int singleCode = SingleSymbol(counts.code, kCodeSymbols);
    if (singleCode >= 0) {
        // The code-length code is read but unused: its single form, value 0.
        out.Put(0, 5);
        out.Put(0, 5);
        out.Put(0, 9);
        out.Put((uint32_t)singleCode, 9);
        std::fill(m_codeLengths, m_codeLengths + kCodeSymbols, 0);
    } else {
        CHuffmanCode::BuildLengths(counts.code, kCodeSymbols, kMaxCodeLength, m_codeLengths);
        WriteCodeLengths(m_codeLengths, UsedCount(m_codeLengths, kCodeSymbols), out);
    }

    int singleDistance = SingleSymbol(counts.slot, kDistanceSymbols);
    if (singleDistance >= 0) {
        out.Put(0, 4);
        out.Put((uint32_t)singleDistance, 4);
        std::fill(m_distanceLengths, m_distanceLengths + kDistanceSymbols, 0);
    } else {
        CHuffmanCode::BuildLengths(counts.slot, kDistanceSymbols, kMaxCodeLength,
                                   m_distanceLengths);
        int32_t np = UsedCount(m_distanceLengths, kDistanceSymbols);
        out.Put((uint32_t)np, 4);
        for (int32_t i = 0; i < np; ++i) WriteBitLength(m_distanceLengths[i], out);
    }
}

void CBlockEncoder::Write(const CToken* tokens, int32_t count, CBitWriter& out) {
    CBlockCounts counts;
    counts.Add(tokens, count);
    WriteHeader(counts, out);
    uint16_t codes[kCodeSymbols];
    uint16_t distanceCodes[kDistanceSymbols];
    CHuffmanCode::MakeCodes(m_codeLengths, kCodeSymbols, codes);
    CHuffmanCode::MakeCodes(m_distanceLengths, kDistanceSymbols, distanceCodes);
    for (int32_t i = 0; i < count; ++i) {
        const CToken& t = tokens[i];
        out.Put(codes[t.symbol], m_codeLengths[t.symbol]);
        if (t.symbol < 256) continue;
        int slot = DistanceSlot(t.distance);
        out.Put(distanceCodes[slot], m_distanceLengths[slot]);
        if (slot >= 2) out.Put(t.distance - (1u << (slot - 1)), slot - 1);
    }
}

size_t CBlockEncoder::Bits(const CBlockCounts& counts) {
    m_scratch.Clear();
    WriteHeader(counts, m_scratch);
    size_t bits = m_scratch.BitCount();
    for (int s = 0; s < kCodeSymbols; ++s) bits += (size_t)counts.code[s] * m_codeLengths[s];
    for (int slot = 0; slot < kDistanceSymbols; ++slot)
        bits += (size_t)counts.slot[slot] * (m_distanceLengths[slot] + (slot >= 2 ? slot - 1 : 0));
    return bits;
}

// ---- the encoder ----

CEncoderOptions LevelOptions(int level) {
    CEncoderOptions o;
    if (level <= 1) {
        o.level = 1;
        o.maxChain = 32;
        o.niceLength = 128;
        o.blockSize = kMaxBlockCodes;
        o.splitDepth = 4;
    } else if (level >= 3) {
        o.level = 3;
        o.maxChain = 64;
        o.niceLength = 256;
        o.blockSize = 262144;
    }
    return o;
}

namespace {

// 256 * log2(v) for v >= 1, to within 1/100 bit: the bit count, then the
// next six bits of the mantissa from a table. Integers only, so that every
// machine computes the same prices and so the same archive.
uint32_t Log2x256(uint32_t v) {
    static const uint16_t kMantissa[64] = {
        0,   6,   11,  17,  22,  28,  33,  38,  44,  49,  54,  59,  63,  68,  73,  78,
        82,  87,  92,  96,  100, 105, 109, 113, 118, 122, 126, 130, 134, 138, 142, 146,
        150, 154, 157, 161, 165, 169, 172, 176, 179, 183, 186, 190, 193, 197, 200, 203,
        207, 210, 213, 216, 220, 223, 226, 229, 232, 235, 238, 241, 244, 247, 250, 253};
    const int bits = 31 - __builtin_clz(v);
    const uint32_t next = bits >= 6 ? v >> (bits - 6) : v << (6 - bits);
    return (uint32_t)bits * 256 + kMantissa[next & 63];
}

// Prices of one alphabet. A used symbol is priced between its code length
// and its information content: the code length alone makes the parse
// stick to the last block's code, the content alone forgets that codes
// have whole bits. A symbol the block did not use is priced a little above
// the longest code, so that the parse can still choose it where it saves
// much.
void AlphabetPrices(const uint32_t* freq, int n, uint32_t unusedLength, uint32_t* out) {
    uint8_t lengths[kCodeSymbols];
    CHuffmanCode::BuildLengths(freq, n, kMaxCodeLength, lengths);
    uint32_t longest = 0;
    uint64_t total = 0;
    for (int s = 0; s < n; ++s) {
        longest = std::max<uint32_t>(longest, lengths[s]);
        total += freq[s];
    }
    if (longest == 0) longest = unusedLength;
    const uint32_t logTotal = total ? Log2x256((uint32_t)std::min<uint64_t>(total, 0xFFFFFFFFu)) : 0;
    for (int s = 0; s < n; ++s) {
        if (lengths[s] > 0) {
            uint32_t content = (logTotal - Log2x256(freq[s]) + 8) >> 4;
            out[s] = (content + kPriceScale * lengths[s] + 1) / 2;
        } else {
            out[s] = kPriceScale * (freq[s] ? 1 : longest + 2);
        }
    }
}

}  // namespace

void PricesOf(const CBlockCounts& counts, CPrices& prices) {
    AlphabetPrices(counts.code, kCodeSymbols, 10, prices.code);
    AlphabetPrices(counts.slot, kDistanceSymbols, 4, prices.distance);
    for (int slot = 2; slot < kDistanceSymbols; ++slot)
        prices.distance[slot] += kPriceScale * (slot - 1);
}

void PricesOf(const CToken* tokens, int32_t count, CPrices& prices) {
    CBlockCounts counts;
    counts.Add(tokens, count);
    PricesOf(counts, prices);
}

CLh5Encoder::CLh5Encoder(const CEncoderOptions& options) : m_options(options) {
    const int32_t maxBlock = m_options.level == 1 ? kMaxBlockCodes : 1 << 20;
    if (m_options.blockSize < 1 || m_options.blockSize > maxBlock)
        throw std::invalid_argument("block size out of range");
    m_options.maxChain = std::max(m_options.maxChain, 1);
    m_options.niceLength = std::min(std::max(m_options.niceLength, kMinMatch), kMaxMatch);
    m_options.passes = std::max(m_options.passes, 0);
    m_options.splitDepth = std::min(std::max(m_options.splitDepth, 0), 16);
    m_options.minSplit = std::max(m_options.minSplit, 1);
    m_options.planReach = std::max(m_options.planReach, 1);
}

std::vector<uint8_t> CLh5Encoder::Encode(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) throw std::length_error("member larger than 2 GB");
    CBitWriter out;
    EncodeChunk(data, 0, (int32_t)size, out);
    return out.Finish();
}

void CLh5Encoder::EncodeChunk(const uint8_t* data, int32_t start, int32_t end, CBitWriter& out) {
    if (start >= end) return;
    if (m_options.level == 1)
        ParseLazy(data, start, end, out);
    else
        ParseOptimal(data, start, end, out);
}

void CLh5Encoder::WriteBlocks(const CToken* tokens, int32_t count, CBitWriter& out) {
    // More codes than a block can count: equal parts, each under the limit.
    const int32_t parts = (count + kMaxBlockCodes - 1) / kMaxBlockCodes;
    for (int32_t k = 0; k < parts; ++k) {
        int32_t from = (int32_t)((int64_t)count * k / parts);
        int32_t to = (int32_t)((int64_t)count * (k + 1) / parts);
        m_block.Write(tokens + from, to - from, out);
    }
}

size_t CLh5Encoder::BlockBits(const CToken* tokens, int32_t count) {
    CBlockCounts counts;
    counts.Add(tokens, count);
    return BlockBits(tokens, count, counts);
}

size_t CLh5Encoder::BlockBits(const CToken* tokens, int32_t count, const CBlockCounts& counts) {
    if (count <= kMaxBlockCodes) return m_block.Bits(counts);
    m_scratch.Clear();
    WriteBlocks(tokens, count, m_scratch);
    return m_scratch.BitCount();
}

size_t CLh5Encoder::PlanHalves(const CToken* tokens, int32_t from, int32_t to, int32_t depth,
                               std::vector<int32_t>& ends, CBlockCounts& counts) {
    if (depth == 0 || to - from < 2) {
        counts = CBlockCounts();
        counts.Add(tokens + from, to - from);
        ends.push_back(to);
        return BlockBits(tokens + from, to - from, counts);
    }
    // The halves' counts add up to the whole's.
    std::vector<int32_t> halfEnds;
    CBlockCounts right;
    const int32_t middle = from + (to - from) / 2;
    const size_t halves = PlanHalves(tokens, from, middle, depth - 1, halfEnds, counts) +
                          PlanHalves(tokens, middle, to, depth - 1, halfEnds, right);
    counts.Add(right);
    const size_t whole = BlockBits(tokens + from, to - from, counts);
    if (halves < whole) {
        ends.insert(ends.end(), halfEnds.begin(), halfEnds.end());
        return halves;
    }
    ends.push_back(to);
    return whole;
}

int32_t CLh5Encoder::WritePlanned(const CToken* tokens, int32_t count, CBitWriter& out) {
    std::vector<int32_t> ends;
    CBlockCounts counts;
    PlanHalves(tokens, 0, count, m_options.splitDepth, ends, counts);
    int32_t first = 0, last = 0;
    for (int32_t blockEnd : ends) {
        WriteBlocks(tokens + first, blockEnd - first, out);
        last = first;
        first = blockEnd;
    }
    return last;
}

void CLh5Encoder::FindMatches(int32_t start, int32_t end) {
    // After a match of niceLength or more, the positions it covers are only
    // entered in the chains or trees (long runs would otherwise cost a full
    // search per byte).
    const int32_t n = end - start;
    const int32_t depth = m_options.maxChain;
    const bool chains = m_options.level < 3;
    // The most a search writes.
    const size_t most = chains ? (size_t)CChainMatchFinder::kMaxMatches : (size_t)depth;
    m_matchesFrom = start;
    m_matchStart.resize((size_t)n + 1);
    size_t used = 0;
    int32_t searchFrom = start;
    for (int32_t pos = start; pos < end; ++pos) {
        m_matchStart[pos - start] = (int32_t)used;
        if (pos < searchFrom) {
            if (chains)
                m_chains.Insert(pos);
            else
                m_tree.Skip(pos, depth);
            continue;
        }
        if (m_matches.size() < used + most)
            m_matches.resize(std::max(2 * m_matches.size(), used + most + (size_t)n));
        int32_t found;
        if (chains) {
            found = m_chains.GetMatches(pos, depth, 2 * depth, m_matches.data() + used);
            m_chains.Insert(pos);
        } else {
            found = m_tree.GetMatches(pos, depth, m_matches.data() + used);
        }
        used += found;
        if (found > 0 && m_matches[used - 1].length >= m_options.niceLength)
            searchFrom = pos + m_matches[used - 1].length;
    }
    m_matchStart[n] = (int32_t)used;
}

namespace {

// Four lengths' costs at once (plain code where the processor has no
// vector unit).
typedef uint32_t Lanes __attribute__((vector_size(16)));
const int32_t kLanes = 4;

}  // namespace

void CLh5Encoder::ChooseTokens(const uint8_t* data, int32_t start, int32_t end,
                               const CPrices& prices, std::vector<CToken>& tokens) {
    const int32_t n = end - start;
    // Unreached: above any cost, which is at most 30 bits a byte in 1/16
    // bits over at most 2^20 bytes. Lengths are tried kLanes at a time: the
    // lists have room for the lanes past the last length, which change
    // nothing.
    m_cost.assign((size_t)n + 1 + kLanes, 0xFFFFFFFFu);
    m_choice.resize((size_t)n + 1 + kLanes);
    uint32_t* cost = m_cost.data();
    uint32_t* choice = m_choice.data();
    uint32_t lengthPrice[kMaxMatch + 1 + kLanes] = {};  // by match length
    std::copy(prices.code + 256, prices.code + kCodeSymbols, lengthPrice + kMinMatch);
    const Lanes laneOffsets = {0, 1, 2, 3};
    const CMatch* matches = m_matches.data();
    const int32_t* first = m_matchStart.data() + (start - m_matchesFrom);
    const uint8_t* bytes = data + start;
    cost[0] = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Every position is reached at least by a literal from the one before.
        const uint32_t here = cost[i];
        const uint32_t literal = here + prices.code[bytes[i]];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            choice[i + 1] = 1;
        }
        // Each match serves the lengths that the nearer ones cannot reach.
        int32_t shorter = kMinMatch - 1;
        for (int32_t k = first[i]; k < first[i + 1]; ++k) {
            const int32_t longest = std::min<int32_t>(matches[k].length, n - i);
            if (longest <= shorter) break;  // the block ends here
            const uint32_t distance = matches[k].distance;
            const uint32_t base = here + prices.distance[DistanceSlot(distance - 1)];
            const uint32_t tag = distance << 16;
            uint32_t* target = cost + i;
            uint32_t* how = choice + i;
            // Whole groups of lanes, so that short ranges take one pass.
            for (int32_t len = shorter + 1; len <= longest; len += kLanes) {
                const Lanes lens = (uint32_t)len + laneOffsets;
                Lanes c, old, was;
                memcpy(&c, lengthPrice + len, sizeof c);
                memcpy(&old, target + len, sizeof old);
                memcpy(&was, how + len, sizeof was);
                c += base;
                const Lanes better = (c < old) & (lens <= (uint32_t)longest);
                old = better ? c : old;
                was = better ? (tag | lens) : was;
                memcpy(target + len, &old, sizeof old);
                memcpy(how + len, &was, sizeof was);
            }
            shorter = longest;
        }
    }
    // The choices read from the end: the tokens fill the list from its back.
    tokens.resize((size_t)n);
    CToken* const list = tokens.data();
    int32_t count = n;
    for (int32_t pos = n; pos > 0;) {
        const uint32_t length = choice[pos] & 0xFFFF;
        if (length == 1)
            list[--count] = CToken{bytes[pos - 1], 0};
        else
            list[--count] = CToken{(uint16_t)(length + 256 - kMinMatch),
                                   (uint16_t)((choice[pos] >> 16) - 1)};
        pos -= (int32_t)length;
    }
    tokens.erase(tokens.begin(), tokens.begin() + count);
}

size_t CLh5Encoder::Refine(const uint8_t* data, int32_t start, int32_t end, CPrices& prices,
                           std::vector<CToken>& tokens) {
    ChooseTokens(data, start, end, prices, tokens);
    size_t bits = BlockBits(tokens.data(), (int32_t)tokens.size());
    std::vector<CToken> trial;
    for (int32_t pass = 0; pass < m_options.passes; ++pass) {
        PricesOf(tokens.data(), (int32_t)tokens.size(), prices);
        ChooseTokens(data, start, end, prices, trial);
        size_t trialBits = BlockBits(trial.data(), (int32_t)trial.size());
        if (trialBits >= bits) break;
        tokens.swap(trial);
        bits = trialBits;
    }
    return bits;
}

std::vector<int32_t> CLh5Encoder::PlanBlocks(int32_t start, int32_t end,
                                             const std::vector<CToken>& tokens) {
    // Places where a block may end: the first token boundary at or after
    // every kFineSteps-th of minSplit bytes, with the symbol counts of the
    // tokens before it.
    const int32_t step = std::max(1, m_options.minSplit / kFineSteps);
    std::vector<int32_t> places(1, start);
    std::vector<CBlockCounts> before(1);
    CBlockCounts running;
    int32_t pos = start;
    for (const CToken& t : tokens) {
        if (pos - places.back() >= step) {
            places.push_back(pos);
            before.push_back(running);
        }
        running.Add(&t, 1);
        pos += t.symbol < 256 ? 1 : t.symbol + kMinMatch - 256;
    }
    places.push_back(end);
    before.push_back(running);
    const int32_t n = (int32_t)places.size();

    // Bits of one block from place a to place b; SIZE_MAX for more codes
    // than a block holds.
    CBlockCounts counts;
    auto bitsOf = [&](int32_t a, int32_t b) {
        for (int s = 0; s < kCodeSymbols; ++s) counts.code[s] = before[b].code[s] - before[a].code[s];
        for (int s = 0; s < kDistanceSymbols; ++s)
            counts.slot[s] = before[b].slot[s] - before[a].slot[s];
        return counts.Total() > kMaxBlockCodes ? SIZE_MAX : m_block.Bits(counts);
    };

    // First the coarse places only (every kFineSteps-th, and the end): the
    // cheapest way to each is a block from one of the planReach coarse
    // places before it, then the cheapest way to that one.
    std::vector<int32_t> coarse;
    for (int32_t k = 0; k < n - 1; k += kFineSteps) coarse.push_back(k);
    coarse.push_back(n - 1);
    const int32_t m = (int32_t)coarse.size();
    std::vector<size_t> cost(m, SIZE_MAX);
    std::vector<int32_t> from(m, 0);
    cost[0] = 0;
    for (int32_t b = 1; b < m; ++b) {
        for (int32_t a = b - 1; a >= 0 && a >= b - m_options.planReach; --a) {
            if (cost[a] == SIZE_MAX) continue;
            size_t bits = bitsOf(coarse[a], coarse[b]);
            if (bits == SIZE_MAX) break;
            if (cost[a] + bits < cost[b]) {
                cost[b] = cost[a] + bits;
                from[b] = a;
            }
        }
    }
    std::vector<int32_t> cuts;  // place indexes, start and end included
    for (int32_t b = m - 1; b > 0; b = from[b]) cuts.push_back(coarse[b]);
    cuts.push_back(0);
    std::reverse(cuts.begin(), cuts.end());

    // Then each cut moved to the fine place near it that makes its two
    // blocks cheapest.
    for (size_t j = 1; j + 1 < cuts.size(); ++j) {
        const int32_t a = cuts[j - 1], b = cuts[j + 1];
        int32_t bestCut = cuts[j];
        size_t best = bitsOf(a, bestCut) + bitsOf(bestCut, b);
        const int32_t low = std::max(a + 1, cuts[j] - kFineSteps);
        const int32_t high = std::min(b - 1, cuts[j] + kFineSteps);
        for (int32_t c = low; c <= high; ++c) {
            size_t left = bitsOf(a, c), right = bitsOf(c, b);
            if (left == SIZE_MAX || right == SIZE_MAX) continue;
            if (left + right < best) {
                best = left + right;
                bestCut = c;
            }
        }
        cuts[j] = bestCut;
    }
    std::vector<int32_t> ends;
    for (size_t j = 1; j < cuts.size(); ++j) ends.push_back(places[cuts[j]]);
    return ends;
}

void CLh5Encoder::ParseOptimal(const uint8_t* data, int32_t start, int32_t end,
                               CBitWriter& out) {
    if (m_options.level < 3) {
        m_chains.Reset(data, end);
        for (int32_t pos = std::max(0, start - kDictionarySize); pos < start; ++pos)
            m_chains.Insert(pos);
    } else {
        m_tree.Reset(data, end);
        for (int32_t pos = std::max(0, start - kDictionarySize); pos < start; ++pos)
            m_tree.Skip(pos, m_options.maxChain);
    }
    // The chunk's first block has no block before it to take prices from:
    // it is parsed once with flat prices, then with those of that parse.
    CPrices prices;
    PricesOf(nullptr, 0, prices);
    std::vector<CToken> block;
    for (int32_t from = start, to; from < end; from = to) {
        to = from + std::min(m_options.blockSize, end - from);
        FindMatches(from, to);
        if (from == start) {
            ChooseTokens(data, from, to, prices, m_tokens);
            PricesOf(m_tokens.data(), (int32_t)m_tokens.size(), prices);
        }
        ChooseTokens(data, from, to, prices, m_tokens);
        if (m_options.level < 3) {
            // The next range is parsed with the prices of this whole range,
            // which came out a little smaller than those of its last block.
            const int32_t count = (int32_t)m_tokens.size();
            WritePlanned(m_tokens.data(), count, out);
            PricesOf(m_tokens.data(), count, prices);
            continue;
        }
        // Blocks where the statistics change, each parsed again with its
        // own prices.
        int32_t blockStart = from, pos = from;
        size_t first = 0, next = 0;
        for (int32_t blockEnd : PlanBlocks(from, to, m_tokens)) {
            while (pos < blockEnd) {
                const CToken& t = m_tokens[next++];
                pos += t.symbol < 256 ? 1 : t.symbol + kMinMatch - 256;
            }
            PricesOf(m_tokens.data() + first, (int32_t)(next - first), prices);
            Refine(data, blockStart, blockEnd, prices, block);
            WriteBlocks(block.data(), (int32_t)block.size(), out);
            blockStart = blockEnd;
            first = next;
        }
        PricesOf(block.data(), (int32_t)block.size(), prices);
    }
    m_tokens.clear();
}

void CLh5Encoder::ParseLazy(const uint8_t* data, int32_t start, int32_t end, CBitWriter& out) {
    m_finder.Reset(data, end);
    for (int32_t pos = std::max(0, start - kDictionarySize); pos < start; ++pos)
        if (end - pos >= kMinMatch) m_finder.Insert(pos);
    m_tokens.clear();

    // Choices are judged by the prices of the block before (flat ones for
    // the first) and, for bytes that one choice covers and the other does
    // not, by that block's bits per byte.
    CPrices prices;
    PricesOf(nullptr, 0, prices);
    uint32_t perByte = 8 * kPriceScale;
    auto matchPrice = [&](int32_t len, int32_t dist) {
        return prices.code[len + 256 - kMinMatch] + prices.distance[DistanceSlot(dist - 1)];
    };
    auto emit = [&](uint16_t symbol, uint16_t distance) {
        m_tokens.push_back({symbol, distance});
        if ((int32_t)m_tokens.size() == m_options.blockSize) {
            const int32_t count = (int32_t)m_tokens.size();
            const int32_t last = WritePlanned(m_tokens.data(), count, out);
            PricesOf(m_tokens.data() + last, count - last, prices);
            uint64_t bits = 0, bytes = 0;
            for (int32_t k = last; k < count; ++k) {
                const CToken& t = m_tokens[k];
                bits += prices.code[t.symbol];
                if (t.symbol >= 256) bits += prices.distance[DistanceSlot(t.distance)];
                bytes += t.symbol < 256 ? 1 : t.symbol + kMinMatch - 256;
            }
            perByte = (uint32_t)(bits / bytes);
            m_tokens.clear();
        }
    };
    auto emitLiteral = [&](int32_t at) { emit(data[at], 0); };
    auto emitMatch = [&](int32_t len, int32_t dist) {
        emit((uint16_t)(len + 256 - kMinMatch), (uint16_t)(dist - 1));
    };
    auto insertRange = [&](int32_t from, int32_t to) {
        for (int32_t p = from; p < to && end - p >= kMinMatch; ++p) m_finder.Insert(p);
    };
    // A short match is taken only where it costs less than its bytes as
    // literals.
    const int32_t kShortMatch = 8;
    auto worthIt = [&](int32_t at, int32_t len, int32_t dist) {
        if (len > kShortMatch) return true;
        uint32_t literals = 0;
        for (int32_t k = 0; k < len; ++k) literals += prices.code[data[at + k]];
        return matchPrice(len, dist) < literals;
    };

    // Lazy matching: a match found at pos - 1 waits in "pending" until the
    // search at pos shows whether a literal and the match at pos cost less.
    bool pending = false;
    int32_t pendingLen = 0, pendingDist = 0;
    int32_t pos = start;
    while (pos < end) {
        int32_t len = 0, dist = 0;
        if (end - pos >= kMinMatch) {
            if (!(pending && pendingLen >= m_options.lazyLimit)) {
                len = m_finder.Find(pos, m_options.maxChain, m_options.niceLength, &dist);
                if (len > 0 && !worthIt(pos, len, dist)) len = 0;
            }
            m_finder.Insert(pos);
        }
        if (pending) {
            if (len > 0) {
                // Both choices priced over the same bytes: the pending match
                // and the per-byte cost of what the other covers beyond it,
                // against a literal and the match here.
                int64_t later = prices.code[data[pos - 1]] + matchPrice(len, dist);
                int64_t now = matchPrice(pendingLen, pendingDist);
                int32_t extra = 1 + len - pendingLen;
                if (extra > 0)
                    now += (int64_t)extra * perByte;
                else
                    later -= (int64_t)extra * perByte;
                if (later < now) {
                    emitLiteral(pos - 1);
                    pendingLen = len;
                    pendingDist = dist;
                    ++pos;
                    continue;
                }
            }
            emitMatch(pendingLen, pendingDist);
            int32_t matchEnd = pos - 1 + pendingLen;
            insertRange(pos + 1, matchEnd);
            pos = matchEnd;
            pending = false;
            continue;
        }
        if (len >= m_options.lazyLimit) {
            emitMatch(len, dist);
            insertRange(pos + 1, pos + len);
            pos += len;
        } else if (len >= kMinMatch) {
            pending = true;
            pendingLen = len;
            pendingDist = dist;
            ++pos;
        } else {
            emitLiteral(pos);
            ++pos;
        }
    }
    if (pending) emitMatch(pendingLen, pendingDist);
    if (!m_tokens.empty()) WritePlanned(m_tokens.data(), (int32_t)m_tokens.size(), out);
    m_tokens.clear();
}

}  // namespace lzhpack
