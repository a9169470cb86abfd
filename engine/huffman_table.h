// CHuffmanTable: decoder of a canonical prefix code of up to 16 bits.
//
// Two levels: a direct table indexed by the first m_bits bits of the 16-bit
// look-ahead, and for longer codes a binary tree whose roots hang in the
// table entries those codes share. Entries and children below m_count are
// symbols; m_count and above are node numbers.
//
// How it reports: a code it refuses, and arrays it cannot allocate, by
// CExceptionLZH, which the decoder's step turns into damaged data.
#ifndef ENGINE_HUFFMAN_TABLE_H
#define ENGINE_HUFFMAN_TABLE_H

#include <cstdint>

class CHuffmanTable {
public:
    // A fast entry: the code's length in its low bits, the symbol above.
    static const uint32_t kFastSymbolShift = 6;
    static const uint32_t kFastLengthMask = (1u << kFastSymbolShift) - 1;
    static const uint32_t kNotFast = 0xFFFF;  // length 63: never a real one

    CHuffmanTable();
    ~CHuffmanTable();
    CHuffmanTable(const CHuffmanTable&) = delete;
    CHuffmanTable& operator=(const CHuffmanTable&) = delete;

    // Throws CExceptionLZH unless the lengths (each 0..16) describe a
    // complete code; after a throw the table is unusable until rebuilt.
    void Build(int32_t count, int32_t bits, const int32_t* lengths);

    // Every word then decodes to value with length 0.
    void BuildSingle(int32_t count, int32_t bits, int32_t value);

    // Consumes nothing: returns the code's length, the caller skips it.
    // A code that ends in the table is decoded from m_fastTable alone: one
    // load from an 8 KB array rather than two dependent ones.
    int32_t Decode(uint32_t word, int32_t* symbol) const { return Decode(word, m_bits, symbol); }

    // The same, for a caller that built the table with `bits` and passes
    // it as a constant: the index is then a shift by a known count.
    int32_t Decode(uint32_t word, int32_t bits, int32_t* symbol) const {
        const uint32_t index = (word & 0xFFFF) >> (16 - bits);
        const uint32_t fast = m_fastTable[index];
        if (fast != kNotFast) {
            *symbol = (int32_t)(fast >> kFastSymbolShift);
            return (int32_t)(fast & kFastLengthMask);
        }
        int32_t e = m_table[index];
        if (e >= m_count) e = DecodeTree(word, e);
        *symbol = e;
        return m_lengths[e];
    }

    // For a decoder's inner loop, which keeps it in a register: entry i,
    // for the first `bits` bits i of the look-ahead, is the code's length
    // | symbol << kFastSymbolShift, or kNotFast where Decode must be asked.
    const uint16_t* FastTable() const { return m_fastTable; }

private:
    // Makes the arrays large enough; they only ever grow.
    void Reserve(int32_t count, int32_t bits);
    void HangInTree(int32_t symbol, int32_t length, int32_t code, int32_t* nextNode);
    int32_t DecodeTree(uint32_t word, int32_t node) const;

    int32_t m_count;
    int32_t m_bits;
    int32_t m_countCapacity;
    int32_t m_bitsCapacity;
    int32_t* m_lengths;
    int32_t* m_table;
    int32_t (*m_tree)[2];
    // Per table entry: its symbol and that symbol's code length packed as
    // length | symbol << 6, or kNotFast for a tree root (or a symbol too
    // large to pack), which Decode then takes from m_table.
    uint16_t* m_fastTable;
    // The value of the last BuildSingle, -1 after Build: a damaged stream
    // of zero bits asks for the same single-value code at every code, and
    // is then not refilled each time.
    int32_t m_single;
};

#endif
