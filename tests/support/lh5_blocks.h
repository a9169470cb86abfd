// Writes -lh5- block streams for tests: a list of literals and matches is
// coded as one block whose codes are chosen from the symbols it uses, so a
// test says what it wants decoded, not how the bits look. Also the pieces
// of the block format every test writer shares: canonical codes and the
// distance slots.
#ifndef TESTS_SUPPORT_LH5_BLOCKS_H
#define TESTS_SUPPORT_LH5_BLOCKS_H

#include <cstdint>
#include <vector>

#include "tests/support/lzh_builder.h"

namespace lzhtest {

// A literal byte (length 0) or a match of `length` bytes (3..256) at copy
// distance `distance` (1..8192).
struct Token {
    int literal;
    int length;
    int distance;
};
inline Token Lit(int byte) { return Token{byte, 0, 0}; }
inline Token Match(int length, int distance) { return Token{0, length, distance}; }

// The literal-and-length symbol of a token: the byte, or 253 + length.
inline int CodeSymbol(const Token& t) { return t.length == 0 ? t.literal : t.length + 253; }

// Where a copy distance is coded: its symbol (slot), then `extraBits` bits
// holding `extra`. Slots 0 and 1 are distances 1 and 2; slot s >= 2 holds
// distances 2^(s-1) + 1 .. 2^s, the bits below the top one of distance - 1
// following the symbol.
struct DistanceSlot {
    int symbol;
    int extraBits;
    uint32_t extra;
};
DistanceSlot SlotOf(int distance);

// Canonical code of each symbol, given the code lengths (0: no code):
// shorter codes first, then increasing symbol order.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths);

// Lengths of a complete code over exactly the given symbols (at least two).
std::vector<int> CompleteLengths(const std::vector<int>& symbols, int count);

// Lengths of a complete code over exactly the given symbols (at least
// two) that is as deep as 16 bits allow: the first symbols take lengths
// 1, 2, 3, ..., the others a balanced code below them, ending at 16 bits.
std::vector<int> LongLengths(const std::vector<int>& symbols, int count);

// Appends one block holding all tokens to w; blockSize < 0 means the
// number of tokens. With longCodes, its literal/length and distance codes
// are LongLengths: codes longer than any decoder's table.
void PutBlock(BitWriter& w, const std::vector<Token>& tokens, int blockSize = -1,
              bool longCodes = false);

// One block, padded to whole bytes.
Bytes EncodeLh5(const std::vector<Token>& tokens);

// What the tokens decode to, from a window of 0x20 bytes.
Bytes DecodeReference(const std::vector<Token>& tokens);

// Writes a length in the 3-bit-plus-unary form (0..23).
void PutBitLength(BitWriter& w, int length);

}  // namespace lzhtest

#endif
