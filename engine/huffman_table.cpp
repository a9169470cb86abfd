#include "engine/huffman_table.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "engine/lzh_file.h"
#include "engine/lzh_format.h"

using lzh::kMaxCodeLength;

namespace {

uint16_t FastEntry(int32_t symbol, int32_t length) {
    const uint32_t entry = (uint32_t)length | (uint32_t)symbol << CHuffmanTable::kFastSymbolShift;
    return entry >= CHuffmanTable::kNotFast ? (uint16_t)CHuffmanTable::kNotFast : (uint16_t)entry;
}

// A code's run of `count` entries (a power of 2). Shorter codes, with
// longer runs, are placed first, so a run starts at a multiple of its
// length: from 8 entries on it takes whole 16-byte stores.
void FillFast(uint16_t* at, int32_t count, uint16_t entry) {
    if (count < 8) {
        for (int32_t i = 0; i < count; ++i) at[i] = entry;
        return;
    }
    uint16_t eight[8];
    for (int32_t i = 0; i < 8; ++i) eight[i] = entry;
    for (int32_t i = 0; i < count; i += 8) memcpy(at + i, eight, 16);
}

// Frees a pair of arrays and allocates them anew; on a failed allocation
// both are left null (and false is returned), never half of a pair.
template <typename A, typename B>
bool Replace(A*& first, int32_t firstCount, B*& second, int32_t secondCount) {
    delete[] first;
    delete[] second;
    first = new (std::nothrow) A[firstCount];
    second = new (std::nothrow) B[secondCount];
    if (first != nullptr && second != nullptr) return true;
    delete[] first;
    delete[] second;
    first = nullptr;
    second = nullptr;
    return false;
}

// Where the codes of each length start and how far each reaches: table
// entries up to length `bits`, then 16-bit left-aligned code values.
// Returns the entries the codes of up to `bits` bits fill. Incomplete and
// over-full codes both fail here, before anything is written, so the
// placement after stays inside the arrays.
int32_t PlanCodes(int32_t bits, const int32_t* perLength, int64_t* start, int64_t* weight) {
    int64_t total = 0;
    for (int32_t len = 1; len <= bits; ++len) {
        start[len] = total;
        weight[len] = (int64_t)1 << (bits - len);
        total += perLength[len] * weight[len];
    }
    const int64_t used = total;
    total <<= (16 - bits);
    for (int32_t len = bits + 1; len <= kMaxCodeLength; ++len) {
        start[len] = total;
        weight[len] = (int64_t)1 << (16 - len);
        total += perLength[len] * weight[len];
    }
    if (total != 0x10000) throw CExceptionLZH();
    return (int32_t)used;
}

}  // namespace

CHuffmanTable::CHuffmanTable()
    : m_count(0), m_bits(0), m_countCapacity(0), m_bitsCapacity(0),
      m_lengths(nullptr), m_table(nullptr), m_tree(nullptr), m_fastTable(nullptr),
      m_single(-1) {}

CHuffmanTable::~CHuffmanTable() {
    delete[] m_lengths;
    delete[] m_table;
    delete[] m_tree;
    delete[] m_fastTable;
}

// Arrays only grow, and a reallocation keeps nothing: Build and BuildSingle
// initialise what they use. A failed allocation leaves the table empty and
// is reported like undecodable data.
void CHuffmanTable::Reserve(int32_t count, int32_t bits) {
    if (count < 1 || count > 0x8000 || bits < 1 || bits > kMaxCodeLength)
        throw CExceptionLZH();
    if (count > m_countCapacity) {
        m_countCapacity = 0;
        if (!Replace(m_lengths, count, m_tree, 2 * count - 1)) {
            m_count = 0;
            throw CExceptionLZH();
        }
        m_countCapacity = count;
    }
    m_count = count;
    if (bits > m_bitsCapacity) {
        m_bitsCapacity = 0;
        if (!Replace(m_table, (int32_t)1 << bits, m_fastTable, (int32_t)1 << bits)) {
            m_bits = 0;
            throw CExceptionLZH();
        }
        m_bitsCapacity = bits;
    }
    m_bits = bits;
}

// A code longer than the table: its first m_bits bits pick the root, each
// further bit a child. Nodes are numbered from m_count on.
inline void CHuffmanTable::HangInTree(int32_t symbol, int32_t length, int32_t code,
                                      int32_t* nextNode) {
    int32_t* slot = &m_table[code >> (16 - m_bits)];
    uint32_t mask = 1u << (15 - m_bits);
    // *slot is the place for the code's node at `level`: 0 until one hangs there.
    for (int32_t level = m_bits; level < length; ++level) {
        if (*slot == 0) {
            // A complete code needs at most count - 1 nodes, each cleared
            // as it comes into use.
            if (*nextNode > 2 * m_count - 2) throw CExceptionLZH();
            m_tree[*nextNode][0] = m_tree[*nextNode][1] = 0;
            *slot = (*nextNode)++;
        }
        slot = &m_tree[*slot][(code & mask) ? 1 : 0];
        mask >>= 1;
    }
    *slot = symbol;
}

// Canonical codes, each length's in symbol order after all shorter ones:
// a code's run of table entries, or for a code longer than `bits` its path
// in the tree below the entry it shares.
void CHuffmanTable::Build(int32_t count, int32_t bits, const int32_t* lengths) {
    m_single = -1;
    Reserve(count, bits);

    // Two histograms, one for even and one for odd symbols, added up after:
    // neighbours of the same length (most are) then do not wait for each
    // other's count.
    int32_t perLength[kMaxCodeLength + 1] = {};
    int32_t oddPerLength[kMaxCodeLength + 1] = {};
    for (int32_t s = 0; s < count; ++s) {
        // Longer codes cannot be placed in a 16-bit look-ahead.
        if ((uint32_t)lengths[s] > (uint32_t)kMaxCodeLength) throw CExceptionLZH();
        m_lengths[s] = lengths[s];
        ((s & 1) ? oddPerLength : perLength)[lengths[s]]++;
    }
    for (int32_t len = 0; len <= kMaxCodeLength; ++len) perLength[len] += oddPerLength[len];

    int64_t start[kMaxCodeLength + 1] = {};
    int64_t weight[kMaxCodeLength + 1] = {};
    const int32_t used = PlanCodes(bits, perLength, start, weight);

    // Below `used` every entry gets its code's fast entry; m_table is read
    // only where there is none: above `used` (tree roots, 0 until a tree
    // hangs there) and for symbols too large to pack.
    const int32_t tableSize = 1 << bits;
    for (int32_t i = used; i < tableSize; ++i) {
        m_table[i] = 0;
        m_fastTable[i] = (uint16_t)kNotFast;
    }

    int32_t nextNode = count;
    for (int32_t s = 0; s < count; ++s) {
        const int32_t len = m_lengths[s];
        if (len == 0) continue;
        // The sum PlanCodes checked keeps every code below 0x10000: 32-bit
        // indexes from here (64-bit ones cost a register pair in 32-bit code).
        const int32_t code = (int32_t)start[len];
        start[len] += weight[len];
        if (len > bits) {
            HangInTree(s, len, code, &nextNode);
            continue;
        }
        const uint16_t fast = FastEntry(s, len);
        const int32_t end = code + (int32_t)weight[len];
        FillFast(m_fastTable + code, (int32_t)weight[len], fast);
        if (fast == kNotFast)
            for (int32_t i = code; i < end; ++i) m_table[i] = s;
    }
}

// A value that is no symbol would name a node whose children are empty,
// which decodes as symbol 0; storing symbol 0 gives that without a tree.
void CHuffmanTable::BuildSingle(int32_t count, int32_t bits, int32_t value) {
    const int32_t entry = value >= 0 && value < count ? value : 0;
    // The lookup tables hold nothing but the entry, whatever the count, and
    // a table of this width is never reallocated; with the same count the
    // lengths are in place too. No entry names a tree node.
    const bool tablesHoldIt = m_single == entry && m_bits == bits;
    if (tablesHoldIt && m_count == count) return;
    m_single = -1;
    Reserve(count, bits);
    for (int32_t s = 0; s < count; ++s) m_lengths[s] = 0;
    m_single = entry;
    if (tablesHoldIt) return;
    const int32_t tableSize = 1 << bits;
    const uint16_t fast = FastEntry(entry, 0);
    for (int32_t i = 0; i < tableSize; ++i) {
        m_table[i] = entry;
        m_fastTable[i] = fast;
    }
}

int32_t CHuffmanTable::DecodeTree(uint32_t word, int32_t node) const {
    uint32_t mask = 1u << (15 - m_bits);
    while (node >= m_count) {
        if (mask == 0) return 0;  // unreachable for a built table
        node = m_tree[node][(word & mask) ? 1 : 0];
        mask >>= 1;
    }
    return node;
}
