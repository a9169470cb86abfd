/*
 * Packs bytes as -lh5- for tests. A greedy pass turns the data into literal and match tokens, then
 * PutFixedBlock writes them in blocks of codesPerBlock tokens, each block with the same fixed code
 * lengths. The hash table keeps only the latest position for each three-byte hash, so each match
 * is tried against a single candidate.
 */
#include "tests/support/greedy_lh5.h"

#include <algorithm>
#include <random>

#include "engine/lzh_format.h"

namespace lzhtest {

namespace {

using lzh::kCodeSymbols;
using lzh::kDictionarySize;
using lzh::kDistanceSymbols;
using lzh::kMaxMatch;

void PutFixedBlock(BitWriter& w, const std::vector<Token>& codes, size_t from, size_t to) {
    // Literals and lengths: 508 of 9 bits, symbols 256 and 257 of 8 bits.
    std::vector<int> codeLengths(kCodeSymbols, 9);
    // 508 * 2^-9 + 2 * 2^-8 = 1, so the literal/length code is complete.
    codeLengths[256] = codeLengths[257] = 8;
    // Distances: symbols 0 and 1 of 3 bits, the rest of 4.
    std::vector<int> distLengths(kDistanceSymbols, 4);
    distLengths[0] = distLengths[1] = 3;
    const std::vector<uint32_t> codeCodes = CanonicalCodes(codeLengths);
    const std::vector<uint32_t> distCodes = CanonicalCodes(distLengths);

    w.Put((uint32_t)(to - from), 16);
    // Code-length code: symbols 10 (length 8) and 11 (length 9), 1 bit each.
    w.Put(12, 5);
    // Code-length symbols 0..9 get length 0, written as three zero bits each, and symbols 10 and
    // 11 get length 1.
    for (int i = 0; i < 12; ++i) {
        if (i == 3) w.Put(0, 2);  // no zero run after the third length
        w.Put(i >= 10 ? 1 : 0, 3);
    }
    w.Put(kCodeSymbols, 9);
    // Canonically symbol 10 has code 0 and symbol 11 code 1, so each literal length costs one bit:
    // 1 for 9 bits, 0 for 8.
    for (int s = 0; s < kCodeSymbols; ++s) w.Put(codeLengths[s] == 9 ? 1 : 0, 1);
    w.Put(kDistanceSymbols, 4);
    for (int s = 0; s < kDistanceSymbols; ++s) w.Put((uint32_t)distLengths[s], 3);

    for (size_t i = from; i < to; ++i) {
        const int symbol = CodeSymbol(codes[i]);
        w.Put(codeCodes[symbol], codeLengths[symbol]);
        if (codes[i].length == 0) continue;
        const DistanceSlot slot = SlotOf(codes[i].distance);
        w.Put(distCodes[slot.symbol], distLengths[slot.symbol]);
        if (slot.extraBits > 0) w.Put(slot.extra, slot.extraBits);
    }
}

}  // namespace

Bytes GreedyLh5(const Bytes& data, int codesPerBlock) {
    std::vector<Token> codes;
    std::vector<int64_t> head(1 << 16, -1);
    auto hash = [&](size_t i) {
        return ((data[i] << 8) ^ (data[i + 1] << 4) ^ data[i + 2]) & 0xFFFF;
    };
    for (size_t i = 0; i < data.size();) {
        int bestLength = 0;
        // A hash collision can give a candidate whose bytes differ; the compare then finds fewer
        // than 3 matching bytes and a literal is written.
        int64_t candidate = i + 2 < data.size() ? head[hash(i)] : -1;
        if (candidate >= 0 && (int64_t)i - candidate <= kDictionarySize) {
            // The compare may run past i into the bytes being matched: for "abcabcabc" at i = 3,
            // candidate 0 matches 6 bytes, giving Match(6, 3).
            size_t limit = std::min(data.size() - i, (size_t)kMaxMatch);
            size_t n = 0;
            while (n < limit && data[(size_t)candidate + n] == data[i + n]) ++n;
            bestLength = (int)n;
        }
        size_t step = 1;
        if (bestLength >= 3) {
            codes.push_back(Match(bestLength, (int)(i - (size_t)candidate)));
            step = (size_t)bestLength;
        } else {
            codes.push_back(Lit(data[i]));
        }
        // Each position a token covers is hashed, so later matches may start inside this one.
        for (size_t k = 0; k < step; ++k, ++i)
            if (i + 2 < data.size()) head[hash(i)] = (int64_t)i;
    }
    BitWriter w;
    // The last block takes whatever tokens are left; empty data writes no block at all.
    for (size_t from = 0; from < codes.size(); from += (size_t)codesPerBlock)
        PutFixedBlock(w, codes, from, std::min(codes.size(), from + (size_t)codesPerBlock));
    return w.Finish();
}

Member Packed(const std::string& name, const Bytes& plain, int codesPerBlock) {
    return Lh5(name, GreedyLh5(plain, codesPerBlock), plain);
}

Bytes SampleText(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\r\n",
                                          "install ", "folder ", "readme ", "\x83\x65\x83\x58\x83\x67 "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // 12 of 16 draws pick a word, the first four twice as often; 2 draws give a random byte; 2
        // give a run of 0..299 copies of one byte.
        uint32_t r = rng() % 16;
        if (r < 12) {
            const char* word = kWords[r % 8];
            while (*word && out.size() < size) out.push_back((uint8_t)*word++);
        } else if (r < 14) {
            out.push_back((uint8_t)rng());
        } else {
            size_t run = rng() % 300;
            uint8_t b = (uint8_t)rng();
            while (run-- && out.size() < size) out.push_back(b);
        }
    }
    return out;
}

}  // namespace lzhtest
