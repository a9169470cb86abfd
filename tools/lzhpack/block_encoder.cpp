#include "tools/lzhpack/block_encoder.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace lzhpack {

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

// Keys (frequency << 16 | symbol, listed in symbol order) sorted: by their
// frequency a byte at a time from the lowest, each pass stable, so ties
// keep symbol order. The same order as a comparison sort of the keys, in a
// fraction of its time: level 3 builds codes for thousands of trial blocks.
void SortKeys(uint64_t* keys, int n) {
    uint64_t all = 0;
    for (int i = 0; i < n; ++i) all |= keys[i];
    uint64_t scratch[kCodeSymbols];
    uint64_t* from = keys;
    uint64_t* to = scratch;
    for (int shift = 16; shift < 64 && (all >> shift) != 0; shift += 8) {
        int start[257] = {};
        for (int i = 0; i < n; ++i) start[((from[i] >> shift) & 0xFF) + 1]++;
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (int i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + n, keys);
}

}  // namespace

void CHuffmanCode::BuildLengths(const uint32_t* freq, int count, int maxLength,
                                uint8_t* lengths) {
    if (count > kCodeSymbols) throw std::invalid_argument("alphabet too large");
    std::fill(lengths, lengths + count, 0);
    // Used symbols from the rarest up; ties in symbol order, so the same
    // frequencies always give the same code. Frequency and symbol share
    // one key.
    uint64_t keys[kCodeSymbols];
    int used = 0;
    for (int s = 0; s < count; ++s)
        if (freq[s] > 0) keys[used++] = (uint64_t)freq[s] << 16 | (uint64_t)s;
    if (used < 2) return;
    if (maxLength < 1 || maxLength > 30 || used > (1 << maxLength))
        throw std::invalid_argument("no code of that length limit for the symbols");
    SortKeys(keys, used);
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

void CBlockCounts::Add(const CBlockCounts& other) {
    for (int s = 0; s < kCodeSymbols; ++s) code[s] += other.code[s];
    for (int s = 0; s < kDistanceSymbols; ++s) slot[s] += other.slot[s];
}

void CBlockCounts::SetBetween(const CBlockCounts& earlier, const CBlockCounts& later) {
    for (int s = 0; s < kCodeSymbols; ++s) code[s] = later.code[s] - earlier.code[s];
    for (int s = 0; s < kDistanceSymbols; ++s) slot[s] = later.slot[s] - earlier.slot[s];
}

int32_t CBlockCounts::Total() const {
    int32_t total = 0;
    for (int s = 0; s < kCodeSymbols; ++s) total += (int32_t)code[s];
    return total;
}

void CBlockEncoder::WriteHeader(const CBlockCounts& counts, int32_t total, CBitWriter& out) {
    out.Put((uint32_t)total, 16);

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
    const int32_t parts = (count + kMaxBlockCodes - 1) / kMaxBlockCodes;
    for (int32_t k = 0; k < parts; ++k) {
        int32_t from = (int32_t)((int64_t)count * k / parts);
        int32_t to = (int32_t)((int64_t)count * (k + 1) / parts);
        WriteBlock(tokens + from, to - from, out);
    }
}

void CBlockEncoder::WriteBlock(const CToken* tokens, int32_t count, CBitWriter& out) {
    CBlockCounts counts;
    counts.Add(tokens, count);
    WriteHeader(counts, count, out);
    uint16_t codes[kCodeSymbols];
    uint16_t distanceCodes[kDistanceSymbols];
    CHuffmanCode::MakeCodes(m_codeLengths, kCodeSymbols, codes);
    CHuffmanCode::MakeCodes(m_distanceLengths, kDistanceSymbols, distanceCodes);
    for (int32_t i = 0; i < count; ++i) {
        const CToken& t = tokens[i];
        out.Put(codes[t.symbol], m_codeLengths[t.symbol]);
        if (!t.IsMatch()) continue;
        int slot = DistanceSlot(t.distance);
        out.Put(distanceCodes[slot], m_distanceLengths[slot]);
        if (slot >= 2) out.Put(t.distance - (1u << (slot - 1)), slot - 1);
    }
}

size_t CBlockEncoder::Bits(const CToken* tokens, int32_t count) {
    CBlockCounts counts;
    counts.Add(tokens, count);
    return Bits(tokens, count, counts);
}

size_t CBlockEncoder::Bits(const CToken* tokens, int32_t count, const CBlockCounts& counts) {
    if (count <= kMaxBlockCodes) return Bits(counts);
    m_scratch.Clear();
    Write(tokens, count, m_scratch);
    return m_scratch.BitCount();
}

size_t CBlockEncoder::Bits(const CBlockCounts& counts) {
    const int32_t total = counts.Total();
    if (total > kMaxBlockCodes) return SIZE_MAX;
    m_scratch.Clear();
    WriteHeader(counts, total, m_scratch);
    size_t bits = m_scratch.BitCount();
    for (int s = 0; s < kCodeSymbols; ++s) bits += (size_t)counts.code[s] * m_codeLengths[s];
    for (int slot = 0; slot < kDistanceSymbols; ++slot)
        bits += (size_t)counts.slot[slot] * (m_distanceLengths[slot] + (slot >= 2 ? slot - 1 : 0));
    return bits;
}

// ---- prices ----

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

}  // namespace lzhpack
