// The -lh5- block coder: tokens (literals and matches) in, bits out, in
// exactly the block format the engine's decoder reads. A block carries its
// code count and three canonical Huffman codes (code lengths, literals and
// lengths, distance classes), then its codes. Here too is what the parses
// judge by before writing: a block's size in bits from its symbol counts,
// and the price of each symbol under some block's codes.
//
// How it reports: an alphabet or a length limit that no code can serve is
// the caller's mistake, thrown as std::invalid_argument; otherwise only
// memory can fail.
#ifndef TOOLS_LZHPACK_BLOCK_ENCODER_H
#define TOOLS_LZHPACK_BLOCK_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/lzh_format.h"

namespace lzhpack {

// The stream's figures, as the engine's decoder reads them.
using lzh::kCodeLengthSymbols;
using lzh::kCodeSymbols;
using lzh::kDistanceSymbols;
using lzh::kMaxBlockCodes;
using lzh::kMaxCodeLength;
using lzh::kMinMatch;

// Writes bits most significant first, as the decoder reads them.
class CBitWriter {
public:
    // bits 0..32. Between calls fewer than 32 bits wait in m_acc, so the
    // new ones fit in its 64 bits; bits above those pending are stale and
    // are shifted out before they could be read.
    void Put(uint32_t value, int bits) {
        m_acc = (m_acc << bits) | (value & (uint32_t)((1ull << bits) - 1));
        m_count += bits;
        if (m_count >= 32) {
            m_count -= 32;
            uint32_t word = (uint32_t)(m_acc >> m_count);
            m_bytes.push_back((uint8_t)(word >> 24));
            m_bytes.push_back((uint8_t)(word >> 16));
            m_bytes.push_back((uint8_t)(word >> 8));
            m_bytes.push_back((uint8_t)word);
        }
    }
    // Every bit of other, after the bits written so far.
    void Append(const CBitWriter& other);
    std::vector<uint8_t> Finish();  // pads the last byte with 0 bits
    size_t BitCount() const { return m_bytes.size() * 8 + (size_t)m_count; }
    // Room for this many bytes in all, taken at once: memory the system
    // must first hand over is costly to take piece by piece.
    void Reserve(size_t bytes) { m_bytes.reserve(bytes); }
    void Clear();

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_acc = 0;
    int m_count = 0;
};

// Canonical Huffman code for one alphabet.
class CHuffmanCode {
public:
    // Code lengths for the frequencies, none above maxLength (at most
    // 2^maxLength symbols may be used); symbols with frequency 0 get
    // length 0. With two or more used symbols the code is complete (the
    // decoder refuses anything else); with one, that symbol gets length 0
    // too and the caller writes the single-value form.
    static void BuildLengths(const uint32_t* freq, int count, int maxLength,
                             uint8_t* lengths);
    // Codes from lengths: shorter codes first, then by symbol.
    static void MakeCodes(const uint8_t* lengths, int count, uint16_t* codes);
};

// Distance class of a distance value (copy distance - 1, 0..8191): its
// bit count, which the block codes before the bits below the top one.
inline int DistanceSlot(uint32_t value) {
    return value ? 32 - __builtin_clz(value) : 0;
}

// One literal (distance 0) or match, as a block codes it: the code
// alphabet is the 256 byte values, then one symbol per match length.
struct CToken {
    uint16_t symbol;    // literal byte, or 253 + match length
    uint16_t distance;  // copy distance - 1 for a match

    static CToken Literal(uint8_t byte) { return CToken{byte, 0}; }
    static CToken Match(int32_t length, int32_t distance) {
        return CToken{LengthSymbol(length), (uint16_t)(distance - 1)};
    }
    static uint16_t LengthSymbol(int32_t length) { return (uint16_t)(length + 256 - kMinMatch); }
    bool IsMatch() const { return symbol >= 256; }
    // The bytes it stands for.
    int32_t Length() const { return IsMatch() ? symbol + kMinMatch - 256 : 1; }
};

// Symbol counts of a run of tokens.
struct CBlockCounts {
    uint32_t code[kCodeSymbols] = {};
    uint32_t slot[kDistanceSymbols] = {};
    void Add(const CToken* tokens, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            code[tokens[i].symbol]++;
            if (tokens[i].IsMatch()) slot[DistanceSlot(tokens[i].distance)]++;
        }
    }
    void Add(const CBlockCounts& other);
    // The counts of the tokens between two running totals (earlier, later).
    void SetBetween(const CBlockCounts& earlier, const CBlockCounts& later);
    int32_t Total() const;  // codes counted
};

// Writes blocks: each its header (the three codes), then its codes.
class CBlockEncoder {
public:
    // The tokens as one block, or, past the count a block holds, as equal
    // parts under it.
    void Write(const CToken* tokens, int32_t count, CBitWriter& out);
    // The bits Write writes for the tokens (whose counts are counts).
    size_t Bits(const CToken* tokens, int32_t count);
    size_t Bits(const CToken* tokens, int32_t count, const CBlockCounts& counts);
    // Bits of one block of tokens with these counts, header included;
    // SIZE_MAX for more codes than a block holds.
    size_t Bits(const CBlockCounts& counts);

private:
    void WriteBlock(const CToken* tokens, int32_t count, CBitWriter& out);
    // Writes the count (total, at most kMaxBlockCodes) and the codes,
    // leaving their lengths in m_*Lengths.
    void WriteHeader(const CBlockCounts& counts, int32_t total, CBitWriter& out);
    void WriteCodeLengths(const uint8_t* codeLengths, int32_t nc, CBitWriter& out);
    static void WriteBitLength(int length, CBitWriter& out);

    uint8_t m_codeLengths[kCodeSymbols];
    uint8_t m_distanceLengths[kDistanceSymbols];
    CBitWriter m_scratch;
};

// Prices are in 1/16 bits.
const uint32_t kPriceScale = 16;

// Price of each symbol under some block's codes.
struct CPrices {
    uint32_t code[kCodeSymbols];
    uint32_t distance[kDistanceSymbols];  // slot's code and its extra bits

    uint32_t Of(CToken token) const {
        return code[token.symbol] + (token.IsMatch() ? distance[DistanceSlot(token.distance)] : 0);
    }
};

// Prices of the symbols the tokens use, as their block would code them;
// symbols the tokens do not use are priced a little above the longest code.
void PricesOf(const CToken* tokens, int32_t count, CPrices& prices);
void PricesOf(const CBlockCounts& counts, CPrices& prices);

}  // namespace lzhpack

#endif
