// The -lh5- encoder: LZ77 over an 8 KB dictionary (distances 1..8192,
// lengths 3..256), coded in blocks that each carry their own canonical
// Huffman codes, in exactly the block format the engine's decoder reads.
//
// A member can be encoded in chunks: each chunk is parsed on its own, with
// the 8 KB before it as dictionary, and the chunks' bits joined in order
// form the member's stream. The bytes depend only on the data, the options
// and where the chunks start, never on which thread parsed what.
//
// Options out of range are thrown as std::invalid_argument, as lzhpack
// throws every failure (see main.cpp).
#ifndef TOOLS_LZHPACK_LH5_ENCODER_H
#define TOOLS_LZHPACK_LH5_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/lzh_format.h"

namespace lzhpack {

// The stream's figures, as the engine's decoder reads them.
using lzh::kCodeLengthSymbols;
using lzh::kCodeSymbols;
using lzh::kDictionarySize;
using lzh::kDistanceSymbols;
using lzh::kMaxBlockCodes;
using lzh::kMaxCodeLength;
using lzh::kMaxMatch;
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
    // Longest match at pos of at least kMinMatch bytes within maxChain
    // candidates; 0 when none. Stops early at niceLength.
    int32_t Find(int32_t pos, int32_t maxChain, int32_t niceLength,
                 int32_t* distance) const;
    // The tables, for searches of another kind (CChainMatchFinder): for
    // the bytes at a position (NextBytes), the newest position whose next 3
    // bytes hash alike and the newest whose next 4 do; and the position
    // before candidate on its chain.
    int32_t Near(uint32_t next) const { return m_near[Hash(next & 0xFFFFFF, kNearBits)]; }
    int32_t Head(uint32_t next) const { return m_head[Hash(next, kHashBits)]; }
    int32_t Older(int32_t candidate) const { return m_prev[candidate & (kDictionarySize - 1)]; }
    // The 4 bytes at pos, the first in the low bits; 3 where the data ends
    // before a fourth.
    uint32_t NextBytes(int32_t pos) const {
        const uint8_t* p = m_data + pos;
        if (m_end - pos < 4) return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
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

// What the encoder does; LevelOptions gives each level's figures (the
// defaults here are level 2's).
struct CEncoderOptions {
    int level = 2;               // 1 lazy matching, 2 cost-based parse,
                                 // 3 the parse repeated and blocks planned
    int32_t maxChain = 12;       // candidates tried per search (chain or tree;
                                 // level 2: on the 4-byte chain, twice as many
                                 // on the 8-byte one)
    int32_t niceLength = 40;     // a match this long is taken at once
    int32_t lazyLimit = 8;       // level 1: no look-ahead past a match this long
    int32_t blockSize = 65536;   // level 1: codes per block (at most 65535);
                                 // else input bytes parsed at a time
    int32_t splitDepth = 3;      // levels 1, 2: halvings tried per parsed range
    int32_t passes = 1;          // level 3: parses per block after the first
    int32_t minSplit = 4096;     // level 3: blocks may end every this many bytes
    int32_t planReach = 16;      // level 3: and span at most this many such steps
};

CEncoderOptions LevelOptions(int level);

// One literal (distance 0) or match.
struct CToken {
    uint16_t symbol;    // literal byte, or 253 + match length
    uint16_t distance;  // copy distance - 1 for a match
};

// Symbol counts of a run of tokens.
struct CBlockCounts {
    uint32_t code[kCodeSymbols] = {};
    uint32_t slot[kDistanceSymbols] = {};
    void Add(const CToken* tokens, int32_t count);
    void Add(const CBlockCounts& other);
    int32_t Total() const;  // codes counted
};

// Writes one block: its header (the three codes) and its codes.
class CBlockEncoder {
public:
    void Write(const CToken* tokens, int32_t count, CBitWriter& out);
    // Bits of one block of tokens with these counts, header included.
    size_t Bits(const CBlockCounts& counts);

private:
    // Writes the count and the codes, leaving their lengths in m_*Lengths.
    void WriteHeader(const CBlockCounts& counts, CBitWriter& out);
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
};

class CLh5Encoder {
public:
    static const int32_t kFineSteps = 8;  // level 3: a cut may move by minSplit / 8

    explicit CLh5Encoder(const CEncoderOptions& options = CEncoderOptions());
    // The packed stream of a whole member, as one chunk. Empty data gives
    // no bytes.
    std::vector<uint8_t> Encode(const uint8_t* data, size_t size);
    // Appends the blocks of data[start, end) to out, with the bytes from
    // start - 8192 (or 0) on as dictionary. data must hold end bytes.
    void EncodeChunk(const uint8_t* data, int32_t start, int32_t end, CBitWriter& out);

private:
    void ParseLazy(const uint8_t* data, int32_t start, int32_t end, CBitWriter& out);
    void ParseOptimal(const uint8_t* data, int32_t start, int32_t end, CBitWriter& out);
    void FindMatches(int32_t start, int32_t end);
    // Cheapest tokens for data[start, end) under prices, into tokens.
    void ChooseTokens(const uint8_t* data, int32_t start, int32_t end,
                      const CPrices& prices, std::vector<CToken>& tokens);
    // Tokens of data[start, end) parsed again with the prices of the last
    // parse while that makes the block smaller; returns the block's bits.
    size_t Refine(const uint8_t* data, int32_t start, int32_t end, CPrices& prices,
                  std::vector<CToken>& tokens);
    // Level 3: where the blocks of data[start, end) should end, judged by
    // the counts of its tokens (parsed as one block).
    std::vector<int32_t> PlanBlocks(int32_t start, int32_t end,
                                    const std::vector<CToken>& tokens);
    // Levels 1 and 2: where the blocks of tokens[from, to) should end (token
    // indexes): one block, or halves where two cost less, each of them
    // judged the same way down to depth. Returns their bits, and the
    // range's symbol counts in counts.
    size_t PlanHalves(const CToken* tokens, int32_t from, int32_t to, int32_t depth,
                      std::vector<int32_t>& ends, CBlockCounts& counts);
    // Writes tokens in the blocks PlanHalves gives; returns where the last
    // block starts.
    int32_t WritePlanned(const CToken* tokens, int32_t count, CBitWriter& out);
    size_t BlockBits(const CToken* tokens, int32_t count);
    size_t BlockBits(const CToken* tokens, int32_t count, const CBlockCounts& counts);
    void WriteBlocks(const CToken* tokens, int32_t count, CBitWriter& out);

    CEncoderOptions m_options;
    CMatchFinder m_finder;
    CChainMatchFinder m_chains;
    CTreeMatchFinder m_tree;
    CBlockEncoder m_block;
    CBitWriter m_scratch;
    std::vector<CToken> m_tokens;
    // The cost-based parse: every position's match candidates (those of
    // position i at m_matchStart[i - blockStart]), and for each position
    // the cheapest way there found so far.
    int32_t m_matchesFrom = 0;
    std::vector<CMatch> m_matches;
    std::vector<int32_t> m_matchStart;
    std::vector<uint32_t> m_cost;
    std::vector<uint32_t> m_choice;  // length | distance << 16
};

// Distance slot of a distance value (copy distance - 1, 0..8191).
inline int DistanceSlot(uint32_t value) {
    return value ? 32 - __builtin_clz(value) : 0;  // bits in value
}

// Prices of the symbols the tokens use, as their block would code them;
// symbols the tokens do not use are priced a little above the longest code.
void PricesOf(const CToken* tokens, int32_t count, CPrices& prices);
void PricesOf(const CBlockCounts& counts, CPrices& prices);

}  // namespace lzhpack

#endif
