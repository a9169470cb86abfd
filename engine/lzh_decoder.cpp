// The -lh5- decoder: LZ77 with distances of up to 8 KB, coded in blocks
// with their own canonical Huffman codes. One literal or one match per
// Step (DecodeOne); StepMany decodes on (DecodeMany), most codes in groups
// whose bounds are checked once for the whole group (DecodeGroup).
//
// Output is produced into m_window after kDictionarySize bytes of
// history, so a match copies from m_windowPos - distance with no wrap
// test. Once kOutputChunk bytes wait they go out in one piece and the last
// kDictionarySize bytes move down to the start, to be the history of what
// follows.
#include <cstring>

#include "engine/lzh_extractor.h"
#include "engine/lzh_format.h"

// Block headers and window flushes come once per thousands of codes: kept
// out of the step's own code, they leave it fewer registers to save.
#define LZH_COLD __attribute__((noinline))

namespace {

using lzh::kCodeLengthSymbols;
using lzh::kCodeSymbols;
using lzh::kDictionarySize;
using lzh::kDistanceSymbols;
using lzh::kMaxMatch;
using lzh::kMinMatch;
const int32_t kCodeTableBits = 12;
const int32_t kAuxTableBits = 8;
// The longest code: a 16-bit literal/length code, a 16-bit distance code
// and 12 extra distance bits.
const int32_t kMaxCodeBits = 2 * lzh::kMaxCodeLength + 12;
// When the look-ahead is loaded again. 64-bit code loads after every code
// (FillBits tops it up to 56 bits): the load is a few instructions, cheaper
// than the mispredicted test of a load every few codes. In 32-bit code a
// load takes 64-bit shifts in register pairs, as dear as decoding a
// literal, so it comes only when fewer bits than a whole code remain.
const int32_t kLoadBelow = sizeof(void*) >= 8 ? 56 : kMaxCodeBits;
const bool kLoadEveryCode = kLoadBelow == 56;
// Fast literal/length entries: the match symbols' entries, and kNotFast,
// lie above the literals'.
const uint32_t kSymbolShift = CHuffmanTable::kFastSymbolShift;
const uint32_t kLengthMask = CHuffmanTable::kFastLengthMask;
const uint32_t kFirstMatchEntry = 256u << kSymbolShift;
// m_distanceTable's entries: the copy distance of the extra bits' value 0,
// the mask of the extra bits, and the bits taken by the code and them.
const uint32_t kDistanceShift = 17;
const uint32_t kExtraMaskShift = 5;
const uint32_t kExtraMask = (1u << (kDistanceShift - kExtraMaskShift)) - 1;
const uint32_t kDistanceBitsMask = (1u << kExtraMaskShift) - 1;

// After a code is consumed: the next code's fast entry, and the look-ahead
// loaded again. In 64-bit code at least 56 bits were loaded before the
// code, which took at most 44, so the next code's first 12 bits are there
// already: the look-up need not wait for the load (a tree root's entry
// sends the decoder to the loaded bits anyway). 32-bit code loads only
// below kLoadBelow bits, and looks up after the load.
inline uint32_t NextEntry(const uint16_t* codes, uint64_t* bits, int32_t* bitCount,
                          const uint8_t** input) {
    if (kLoadEveryCode) {
        const uint32_t entry = codes[*bits >> (64 - kCodeTableBits)];
        *input += CLzhFile::LoadBits(bits, bitCount, *input);
        return entry;
    }
    if (*bitCount < kLoadBelow) *input += CLzhFile::LoadBits(bits, bitCount, *input);
    return codes[*bits >> (64 - kCodeTableBits)];
}

// The top n bits (0..63) of x as its lowest ones, the first bit highest.
inline uint64_t RotateLeft(uint64_t x, int32_t n) { return x << n | x >> ((64 - n) & 63); }

const int32_t kFlushAt = kDictionarySize + CLzhExtractor::kOutputChunk;

// Between steps m_windowPos is below m_stopAt, at most kFlushAt; one match adds at most
// kMaxMatch bytes and its copy may run kCopySlack - 1 bytes further.
static_assert(kFlushAt - 1 + kMaxMatch + CLzhExtractor::kCopySlack <=
                  CLzhExtractor::kWindowAlloc,
              "a match copy must stay inside the window");
// The largest distance is 2^12 + 4095 + 1: a 13-symbol class with 12 extra bits.
static_assert(kDictionarySize == 8192, "distances reach exactly 8 KB back");

}  // namespace

// Before a member's first code: no block yet, and a history of spaces,
// which is what a match reaching before the member's first byte copies.
// The stream's look-ahead is primed with the first 16 bits, and then
// filled for the first code.
void CLzhExtractor::StartLh5(CLzhFile& in) {
    m_blockLeft = 0;
    memset(m_window, 0x20, kDictionarySize);
    m_windowPos = kDictionarySize;
    SetStopAt();
    in.SkipBits(16);
    in.FillBits();
}

// The window is flushed once a chunk of output waits, or once the
// member's last byte is produced.
void CLzhExtractor::SetStopAt() {
    m_stopAt = kDictionarySize + (m_remaining < kOutputChunk ? m_remaining : kOutputChunk);
}

// One literal or one match. Between codes at least kMaxCodeBits bits are
// loaded, so a code is decoded from a copy of the look-ahead, consumed in
// one go, and the next code's bits are loaded (when fewer remain) before
// this one's bytes are stored.
inline void CLzhExtractor::DecodeOne(CLzhFile& in) {
    if (m_blockLeft <= 0) {
        ReadBlockHeader(in);
        in.FillBits();
    }
    m_blockLeft -= 1;
    const uint64_t bits = in.m_bitBuffer;
    int32_t code;
    int32_t used = DecodeCode(bits, &code);
    const int32_t distance = code < 256 ? 0 : DecodeDistance(bits, &used) + 1;
    in.ConsumeBits(used);
    if (in.m_bitCount < kLoadBelow) in.FillBits();
    if (code < 256)
        PutLiteral((uint8_t)code);
    else
        CopyMatch(code - (256 - kMinMatch), distance);
}

// Codes until the window has `budget` more bytes or reaches its flush
// point. Most go in groups, each checked once (GroupSize); block headers,
// the input buffer's end and the last bytes before the goal go one code at
// a time through DecodeOne, which checks everything.
void CLzhExtractor::DecodeMany(CLzhFile& in, int32_t budget) {
    const int32_t room = m_stopAt - m_windowPos;
    const int32_t goal = m_windowPos + (budget < room ? budget : room);
    while (m_windowPos < goal) {
        const int32_t count = GroupSize(in, goal);
        if (count <= 0) {
            DecodeOne(in);
            continue;
        }
        if (!m_distanceTableBuilt) BuildDistanceTable();
        DecodeGroup(in, count);
    }
}

// How many codes can be decoded with no test between them: no more than
// the block holds; no more than the buffered input surely holds, each
// code's load of the look-ahead reading 8 bytes and moving on at most 7;
// and only codes that surely start more than kMaxMatch bytes before the
// goal, so that none reaches it (nor the flush point, nor the member's
// end, which lie at or beyond it): no final match is cut in a group.
inline int32_t CLzhExtractor::GroupSize(const CLzhFile& in, int32_t goal) const {
    int32_t count = m_blockLeft;
    const int32_t unread = in.m_fill - in.m_pos;
    const int32_t byInput = unread < 8 ? 0 : (unread - 8) / 7 + 1;
    if (byInput < count) count = byInput;
    const int32_t before = goal - kMaxMatch - 1 - m_windowPos;
    const int32_t byOutput = before < 0 ? 0 : before / kMaxMatch + 1;
    if (byOutput < count) count = byOutput;
    return count;
}

// `count` codes that GroupSize allowed, with the bit state, the input and
// the output positions in locals: a store of an output byte may alias any
// member, which would otherwise be loaded again after every byte. A
// literal whose code ends in the table, most codes, takes one look-up and
// one test.
void CLzhExtractor::DecodeGroup(CLzhFile& in, int32_t count) {
    uint64_t bits = in.m_bitBuffer;
    int32_t bitCount = in.m_bitCount;
    const uint8_t* input = in.m_buffer + in.m_pos;
    uint8_t* out = m_window + m_windowPos;
    const uint16_t* const codes = m_codeTable.FastTable();
    const uint32_t* const distances = m_distanceTable;
    m_blockLeft -= count;
    uint32_t entry = codes[bits >> (64 - kCodeTableBits)];
    while (count > 0) {
        if (entry < kFirstMatchEntry) {
            const int32_t used = (int32_t)(entry & kLengthMask);
            const uint8_t literal = (uint8_t)(entry >> kSymbolShift);
            bits <<= used;
            bitCount -= used;
            entry = NextEntry(codes, &bits, &bitCount, &input);
            *out++ = literal;
            --count;
            continue;
        }
        if (entry == CHuffmanTable::kNotFast) {
            // A code longer than the table: the same code again, with the
            // entry the tree gives.
            int32_t symbol;
            const int32_t length = DecodeCode(bits, &symbol);
            entry = (uint32_t)length | (uint32_t)symbol << kSymbolShift;
            continue;
        }
        int32_t used = (int32_t)(entry & kLengthMask);
        const int32_t length = (int32_t)(entry >> kSymbolShift) - (256 - kMinMatch);
        const uint64_t afterCode = bits << used;
        const uint32_t back = distances[afterCode >> (64 - kAuxTableBits)];
        int32_t distance;
        if (back != 0) {
            const int32_t more = (int32_t)(back & kDistanceBitsMask);
            const uint32_t extra = (uint32_t)RotateLeft(afterCode, more);
            distance = (int32_t)((back >> kDistanceShift) +
                                 (extra & (back >> kExtraMaskShift) & kExtraMask));
            used += more;
        } else {
            distance = DecodeDistance(bits, &used) + 1;
        }
        bits <<= used;
        bitCount -= used;
        entry = NextEntry(codes, &bits, &bitCount, &input);
        CopyBytes(out, out - distance, length);
        out += length;
        --count;
    }
    in.m_bitBuffer = bits;
    in.m_bitCount = bitCount;
    in.m_pos = (int32_t)(input - in.m_buffer);
    m_windowPos = (int32_t)(out - m_window);
}

// The literal/length symbol at the front of the look-ahead `bits` in
// *symbol; returns its code's length.
inline int32_t CLzhExtractor::DecodeCode(uint64_t bits, int32_t* symbol) const {
    return m_codeTable.Decode((uint32_t)(bits >> 48), kCodeTableBits, symbol);
}

// The distance value (0..8191; the copy distance is one more) that follows
// the first *used bits of the look-ahead; *used grows by its bits. The
// table yields symbols below 14 only, so at most 12 extra bits follow.
inline int32_t CLzhExtractor::DecodeDistance(uint64_t bits, int32_t* used) const {
    int32_t s;
    // The literal/length code took at most 16 bits, so the next 16 lie in
    // the look-ahead's top word: a 32-bit shift, which 32-bit code does in
    // one instruction (a 64-bit one takes five).
    const uint32_t top = (uint32_t)(bits >> 32);
    *used += m_auxTable.Decode((top << *used) >> 16, kAuxTableBits, &s);
    if (s <= 1) return s;
    const int32_t extra = (int32_t)((bits << *used) >> (64 - (s - 1)));
    *used += s - 1;
    return (1 << (s - 1)) + extra;
}

inline void CLzhExtractor::PutLiteral(uint8_t byte) { m_window[m_windowPos++] = byte; }

// The window copy of a match, at window positions. The batch decoder's
// group loop keeps its output pointer in a register and calls CopyBytes on
// pointers itself: the same copy, without going back to positions.
void CLzhExtractor::CopyForward(int32_t destination, int32_t source, int32_t count) {
    CopyBytes(m_window + destination, m_window + source, count);
}

// A final match is cut at the member's size, so the file holds exactly the
// bytes its header promises.
inline void CLzhExtractor::CopyMatch(int32_t length, int32_t distance) {
    const int32_t pos = m_windowPos;
    const int32_t left = m_remaining - (pos - kDictionarySize);
    if (length > left) length = left;
    m_windowPos = pos + length;
    CopyForward(pos, pos - distance, length);
}

// The effect of copying one byte after another, source below destination:
// with a distance shorter than the count the copy reads bytes it has just
// written, which is how runs are coded. Pieces of 16 bytes do the same
// while the distance is at least 16, since each piece then reads only bytes
// already final. The last piece may run up to 15 bytes past the count,
// into positions not produced yet. Most matches are short and at least as
// far back as they are long: one piece, read whole before it is stored.
inline void CLzhExtractor::CopyBytes(uint8_t* d, const uint8_t* s, int32_t count) {
    if (count <= 16 && count <= d - s) {
        // 32-bit code moves a piece through the stack, four words at a
        // time: 8 bytes do for most matches. (In 64-bit code the test costs
        // more than 16 bytes, one load and one store.)
        if (sizeof(void*) < 8 && count <= 8) {
            uint64_t piece;
            memcpy(&piece, s, 8);
            memcpy(d, &piece, 8);
            return;
        }
        uint8_t piece[16];
        memcpy(piece, s, 16);
        memcpy(d, piece, 16);
        return;
    }
    if (d - s < 16) {
        CopyNear(d, s, count);
        return;
    }
    for (int32_t i = 0; i < count; i += 16) memcpy(d + i, s + i, 16);
}

// Distances below 16: a run of one byte, pieces of 8 bytes from a distance
// of 8, else byte by byte.
LZH_COLD void CLzhExtractor::CopyNear(uint8_t* d, const uint8_t* s, int32_t count) {
    const int32_t distance = (int32_t)(d - s);
    if (distance == 1) {
        memset(d, *s, (size_t)count);
    } else if (distance >= 8) {
        for (int32_t i = 0; i < count; i += 8) memcpy(d + i, s + i, 8);
    } else {
        for (int32_t i = 0; i < count; ++i) d[i] = s[i];
    }
}

bool CLzhExtractor::StepLh5(CLzhFile& in, CLzhFile& out, bool* done) {
    *done = false;
    try {
        // A member of size 0 is finished without decoding anything. Nearly
        // every step decodes: said so, the compiler keeps that path the
        // straight one through Step (the 32-bit build had laid the member's
        // end first, and took 7 % longer per step under Wine).
        if (__builtin_expect(m_remaining > 0, 1)) {
            DecodeOne(in);
            if (m_windowPos < m_stopAt) return true;
            FlushWindow(out);
        }
        if (m_remaining <= 0) {
            EndOutput(out);
            *done = true;
        }
    } catch (CExceptionLZH&) {
        m_error = EXTRACT_ERR_BAD_DATA;
        return false;
    } catch (CFileException&) {
        m_systemError = LastSystemError();
        m_error = EXTRACT_ERR_FILE_ACCESS;
        return false;
    }
    return true;
}

// StepLh5 for StepMany: codes until `budget` bytes more have been produced
// (one code for a budget below 1). A step of its own, so that Step's, run
// once per code, stays as small as it was.
bool CLzhExtractor::StepLh5Many(CLzhFile& in, CLzhFile& out, bool* done, int32_t budget) {
    *done = false;
    try {
        if (m_remaining > 0) {
            DecodeMany(in, budget < 1 ? 1 : budget);
            if (m_windowPos < m_stopAt) return true;
            FlushWindow(out);
        }
        if (m_remaining <= 0) {
            EndOutput(out);
            *done = true;
        }
    } catch (CExceptionLZH&) {
        m_error = EXTRACT_ERR_BAD_DATA;
        return false;
    } catch (CFileException&) {
        m_systemError = LastSystemError();
        m_error = EXTRACT_ERR_FILE_ACCESS;
        return false;
    }
    return true;
}

// The flush the opening comment describes; Emit folds the output into
// the member's CRC as it goes.
LZH_COLD void CLzhExtractor::FlushWindow(CLzhFile& out) {
    const int32_t waiting = m_windowPos - kDictionarySize;
    Emit(out, m_window + kDictionarySize, waiting);
    memmove(m_window, m_window + waiting, kDictionarySize);
    m_windowPos = kDictionarySize;
    m_remaining -= waiting;
    SetStopAt();
}

// Block header: size (16), the code-length code, the literal/length code
// and the distance code, each either a list of lengths or, with a count of
// 0, one value that every code decodes to.
LZH_COLD void CLzhExtractor::ReadBlockHeader(CLzhFile& in) {
    m_blockLeft = in.ReadBits(16);
    ReadCodeLengthCode(in);
    ReadLiteralCode(in);
    ReadDistanceCode(in);
}

// Up to 19 lengths in the 3-bit-plus-unary form; after the third, a 2-bit
// count of zero lengths.
void CLzhExtractor::ReadCodeLengthCode(CLzhFile& in) {
    const int32_t n = in.ReadBits(5);
    if (n > kCodeLengthSymbols) throw CExceptionLZH();
    if (n == 0) {
        m_auxTable.BuildSingle(kCodeLengthSymbols, kAuxTableBits, in.ReadBits(5));
        return;
    }
    int32_t lengths[kCodeLengthSymbols] = {};
    int32_t i = 0;
    while (i < n) {
        if (i == 3) {
            const int32_t zeros = in.ReadBits(2);
            if (zeros > 0) {
                i = 3 + zeros;  // lengths 3 .. 2 + zeros stay 0
                continue;
            }
        }
        lengths[i++] = ReadBitLength(in);
    }
    m_auxTable.Build(kCodeLengthSymbols, kAuxTableBits, lengths);
}

// Up to 510 lengths, coded with the code-length code: symbols 3..18 are
// lengths 1..16, symbols 0..2 runs of zero lengths. A run may not pass the
// end of the array.
void CLzhExtractor::ReadLiteralCode(CLzhFile& in) {
    const int32_t nc = in.ReadBits(9);
    if (nc > kCodeSymbols) throw CExceptionLZH();
    if (nc == 0) {
        m_codeTable.BuildSingle(kCodeSymbols, kCodeTableBits, in.ReadBits(9));
        return;
    }
    // A symbol and its extra bits take at most 16 + 9 bits: with that many
    // loaded, both come straight from the look-ahead.
    const int32_t kMostBits = lzh::kMaxCodeLength + 9;
    int32_t lengths[kCodeSymbols] = {};
    int32_t i = 0;
    while (i < nc) {
        if (in.m_bitCount < kMostBits) in.FillBits();
        int32_t s;
        in.ConsumeBits(m_auxTable.Decode(in.PeekWord(), kAuxTableBits, &s));
        if (s > 2) {
            lengths[i++] = s - 2;
            continue;
        }
        int32_t run = 1;
        if (s > 0) {
            const int32_t extra = s == 1 ? 4 : 9;
            run = (s == 1 ? 3 : 20) + (int32_t)(in.m_bitBuffer >> (64 - extra));
            in.ConsumeBits(extra);
        }
        if (i + run > kCodeSymbols) throw CExceptionLZH();
        i += run;  // the lengths stay 0
    }
    m_codeTable.Build(kCodeSymbols, kCodeTableBits, lengths);
}

// Up to 14 lengths in the 3-bit-plus-unary form, with no zero run.
void CLzhExtractor::ReadDistanceCode(CLzhFile& in) {
    const int32_t np = in.ReadBits(4);
    if (np > kDistanceSymbols) throw CExceptionLZH();
    if (np == 0) {
        m_auxTable.BuildSingle(kDistanceSymbols, kAuxTableBits, in.ReadBits(4));
    } else {
        int32_t lengths[kDistanceSymbols] = {};
        for (int32_t i = 0; i < np; ++i) lengths[i] = ReadBitLength(in);
        m_auxTable.Build(kDistanceSymbols, kAuxTableBits, lengths);
    }
    m_distanceTableBuilt = false;
}

// The distance code's table entries turned into whole distances, for
// DecodeGroup: symbol s codes 2^(s-1) + its s - 1 extra bits (0 and 1 stand
// for themselves); the copy distance is one more. Symbols are below 14, so
// the fields hold them: a distance up to 8192, a mask of 12 bits, 8 + 12
// bits. Built for the first group of a block, not with its header: Step
// never needs it, nor do the blocks of one code that a damaged stream of
// zero bits gives at every code.
void CLzhExtractor::BuildDistanceTable() {
    m_distanceTableBuilt = true;
    const uint16_t* fast = m_auxTable.FastTable();
    for (int32_t i = 0; i < 1 << kAuxTableBits; ++i) {
        const uint32_t entry = fast[i];
        if (entry == CHuffmanTable::kNotFast) {
            m_distanceTable[i] = 0;
            continue;
        }
        const uint32_t symbol = entry >> kSymbolShift;
        const uint32_t extra = symbol <= 1 ? 0 : symbol - 1;
        const uint32_t distance = (symbol <= 1 ? symbol : 1u << extra) + 1;
        m_distanceTable[i] = distance << kDistanceShift | ((1u << extra) - 1) << kExtraMaskShift |
                             ((entry & kLengthMask) + extra);
    }
}

// 3 bits; 7 is followed by unary ones ended by a zero: 7 takes 4 bits, 8
// takes 5, and sixteen ones give 23 (which no table accepts).
int32_t CLzhExtractor::ReadBitLength(CLzhFile& in) {
    int32_t c = in.ReadBits(3);
    if (c == 7) {
        const uint16_t w = in.PeekWord();
        for (uint16_t mask = 0x8000; mask != 0 && (w & mask); mask >>= 1) ++c;
        in.SkipBits(c - 6);
    }
    return c;
}
