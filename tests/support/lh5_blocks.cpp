/*
 * Writes -lh5- blocks from token lists: PutBlock builds complete codes over the symbols the tokens
 * use, writes the tables, then writes each token by its canonical code. SlotOf serves every
 * writer's distances, and DecodeReference gives the bytes a token list should decode to.
 */
#include "tests/support/lh5_blocks.h"

#include <algorithm>
#include <stdexcept>

namespace lzhtest {

namespace {

const int kCodeSymbols = 510;
const int kDistanceSymbols = 14;
const int kCodeLengthSymbols = 19;

// Code-length code used for every block: symbols 0..12 take 4 bits and
// 13..18 take 5 (13 * 16 + 6 * 8 = 256: complete).
std::vector<int> CodeLengthLengths() {
    std::vector<int> l(kCodeLengthSymbols, 4);
    for (int s = 13; s < kCodeLengthSymbols; ++s) l[s] = 5;
    return l;
}

void PutCode(BitWriter& w, const std::vector<int>& lengths,
             const std::vector<uint32_t>& codes, int symbol) {
    // Throws rather than write a zero-bit code for a symbol that was given no length.
    if (lengths[symbol] == 0) throw std::logic_error("symbol without a code");
    w.Put(codes[symbol], lengths[symbol]);
}

}  // namespace

DistanceSlot SlotOf(int distance) {
    // For distance 5, v = 4 has 3 bits, so it goes in slot 3 with 2 extra bits holding 0.
    const uint32_t v = (uint32_t)distance - 1;
    if (v <= 1) return DistanceSlot{(int)v, 0, 0};
    int s = 0;
    while ((v >> s) != 0) ++s;  // v has s bits; its top bit is implied by the slot
    return DistanceSlot{s, s - 1, v - (1u << (s - 1))};
}

std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    // Lengths {2, 1, 3, 3} give symbol 1 the code 0, symbol 0 the code 10, and symbols 2 and 3 the
    // codes 110 and 111.
    for (int len = 1; len <= 16; ++len) {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

std::vector<int> CompleteLengths(const std::vector<int>& symbols, int count) {
    const int k = (int)symbols.size();
    if (k < 2) throw std::logic_error("a complete code needs two symbols");
    // b is the fewest bits that hold k symbols: k = 5 gives b = 3 and x = 3, so three symbols of 2
    // bits and two of 3 (3/4 + 2/8 = 1).
    int b = 0;
    while ((1 << b) < k) ++b;
    // x symbols of length b - 1 and k - x of length b fill 2^b exactly.
    int x = (1 << b) - k;
    std::vector<int> lengths(count, 0);
    for (int i = 0; i < k; ++i) lengths[symbols[i]] = i < x ? b - 1 : b;
    return lengths;
}

std::vector<int> LongLengths(const std::vector<int>& symbols, int count) {
    const int k = (int)symbols.size();
    if (k < 2) throw std::logic_error("a complete code needs two symbols");
    auto bitsFor = [](int n) {
        int b = 0;
        while ((1 << b) < n) ++b;
        return b;
    };
    // The chain grows while at least two symbols stay below it and their depth, chain + 1 + bits
    // for the rest, fits in 16. For k = 5 this gives lengths 1, 2, 3, 4, 4.
    int chain = 0;
    while (k - chain - 1 >= 2 && chain + 1 + bitsFor(k - chain - 1) <= 16) ++chain;
    std::vector<int> rest(symbols.begin() + chain, symbols.end());
    std::vector<int> lengths = CompleteLengths(rest, count);
    for (int s : rest) lengths[s] += chain;
    for (int i = 0; i < chain; ++i) lengths[symbols[i]] = i + 1;
    return lengths;
}

void PutBitLength(BitWriter& w, int length) {
    // Length 9 is written as 111, then 11, then the closing 0; length 23 has 16 ones and no
    // closing bit.
    if (length < 7) {
        w.Put((uint32_t)length, 3);
        return;
    }
    w.Put(7, 3);
    for (int i = 7; i < length; ++i) w.Put(1, 1);
    if (length < 23) w.Put(0, 1);
}

void PutBlock(BitWriter& w, const std::vector<Token>& tokens, int blockSize, bool longCodes) {
    auto complete = longCodes ? LongLengths : CompleteLengths;
    std::vector<int> codeSymbols, distanceSymbols;
    for (const Token& t : tokens) {
        codeSymbols.push_back(CodeSymbol(t));
        if (t.length != 0) distanceSymbols.push_back(SlotOf(t.distance).symbol);
    }
    auto unique = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    codeSymbols = unique(codeSymbols);
    distanceSymbols = unique(distanceSymbols);

    // A blockSize other than the token count lets a test write a size field that disagrees with
    // the tokens.
    w.Put((uint32_t)(blockSize < 0 ? (int)tokens.size() : blockSize), 16);

    const std::vector<int> clLengths = CodeLengthLengths();
    const std::vector<uint32_t> clCodes = CanonicalCodes(clLengths);
    w.Put(kCodeLengthSymbols, 5);
    for (int i = 0; i < kCodeLengthSymbols; ++i) {
        if (i == 3) w.Put(0, 2);  // no zero run after the third length
        PutBitLength(w, clLengths[i]);
    }

    std::vector<int> codeLengths(kCodeSymbols, 0);
    // One distinct symbol uses the single-value form: count 0, then the symbol itself, and its
    // tokens take no bits below.
    if (codeSymbols.size() == 1) {
        w.Put(0, 9);
        w.Put((uint32_t)codeSymbols[0], 9);
    } else {
        codeLengths = complete(codeSymbols, kCodeSymbols);
        // Lengths run up to the highest symbol used. Code-length symbol 0 marks each unused
        // symbol, and a length L is sent as symbol L + 2.
        int nc = codeSymbols.back() + 1;
        w.Put((uint32_t)nc, 9);
        for (int i = 0; i < nc; ++i)
            PutCode(w, clLengths, clCodes, codeLengths[i] == 0 ? 0 : codeLengths[i] + 2);
    }
    const std::vector<uint32_t> codeCodes = CanonicalCodes(codeLengths);

    std::vector<int> distanceLengths(kDistanceSymbols, 0);
    // No matches, or matches that all fall in one slot, use the single-value form; with no matches
    // the symbol written is 0.
    if (distanceSymbols.size() <= 1) {
        w.Put(0, 4);
        w.Put(distanceSymbols.empty() ? 0 : (uint32_t)distanceSymbols[0], 4);
    } else {
        distanceLengths = complete(distanceSymbols, kDistanceSymbols);
        int np = distanceSymbols.back() + 1;
        w.Put((uint32_t)np, 4);
        for (int i = 0; i < np; ++i) PutBitLength(w, distanceLengths[i]);
    }
    const std::vector<uint32_t> distanceCodes = CanonicalCodes(distanceLengths);

    for (const Token& t : tokens) {
        if (codeSymbols.size() > 1) PutCode(w, codeLengths, codeCodes, CodeSymbol(t));
        if (t.length == 0) continue;
        const DistanceSlot slot = SlotOf(t.distance);
        if (distanceSymbols.size() > 1) PutCode(w, distanceLengths, distanceCodes, slot.symbol);
        if (slot.extraBits > 0) w.Put(slot.extra, slot.extraBits);
    }
}

Bytes EncodeLh5(const std::vector<Token>& tokens) {
    BitWriter w;
    PutBlock(w, tokens);
    return w.Finish();
}

Bytes DecodeReference(const std::vector<Token>& tokens) {
    // Positions wrap at 0x4000, and a match reaching before the first byte reads the initial 0x20
    // fill.
    std::vector<uint8_t> window(0x4000, 0x20);
    Bytes out;
    uint32_t pos = 0;
    for (const Token& t : tokens) {
        if (t.length == 0) {
            window[pos++ & 0x3FFF] = (uint8_t)t.literal;
            out.push_back((uint8_t)t.literal);
            continue;
        }
        // Copying byte by byte lets a match overlap itself: Lit('a') then Match(3, 1) gives
        // "aaaa".
        for (int i = 0; i < t.length; ++i, ++pos) {
            uint8_t b = window[(pos - (uint32_t)t.distance) & 0x3FFF];
            window[pos & 0x3FFF] = b;
            out.push_back(b);
        }
    }
    return out;
}

}  // namespace lzhtest
