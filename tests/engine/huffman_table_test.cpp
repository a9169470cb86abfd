// CHuffmanTable as the decoder sees it: every look-ahead word decodes to
// the symbol whose canonical code it starts with, and that code's length;
// incomplete, over-full and over-long codes are refused; single-value tables
// consume nothing; a table rebuilt with another code decodes that code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/huffman_table.h"
#include "engine/lzh_file.h"
#include "tests/support/lh5_blocks.h"

using lzhtest::CanonicalCodes;

namespace {

struct Decoded {
    int symbol;
    int length;
};

Decoded DecodeWord(const CHuffmanTable& t, uint32_t word) {
    int32_t s = -1;
    int32_t len = t.Decode(word, &s);
    return Decoded{s, len};
}

// The first look-ahead word of each symbol's canonical code; -1 for a
// symbol without one.
std::vector<long> FirstWords(const std::vector<int32_t>& lengths) {
    const std::vector<uint32_t> codes = CanonicalCodes(std::vector<int>(lengths.begin(), lengths.end()));
    std::vector<long> first;
    for (size_t s = 0; s < lengths.size(); ++s)
        first.push_back(lengths[s] == 0 ? -1 : (long)(codes[s] << (16 - lengths[s])));
    return first;
}

// Every word that starts with a symbol's code decodes to that symbol and
// the code's length, whatever bits follow the code and whatever lies above
// the 16 bits that count. For a complete code that is every word.
void ExpectEveryWordDecodes(const CHuffmanTable& t, const std::vector<int32_t>& lengths,
                            const std::vector<long>& first) {
    long covered = 0;
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == 0) continue;
        const long width = 1L << (16 - lengths[s]);
        covered += width;
        for (long w = first[s]; w < first[s] + width; ++w) {
            const Decoded d = DecodeWord(t, 0xA5A50000u | (uint32_t)w);
            ASSERT_EQ(d.symbol, (int)s) << std::hex << "word " << w;
            ASSERT_EQ(d.length, lengths[s]) << std::hex << "word " << w;
        }
    }
    EXPECT_EQ(covered, 0x10000);
}

void ExpectEveryWordDecodes(const CHuffmanTable& t, const std::vector<int32_t>& lengths) {
    ExpectEveryWordDecodes(t, lengths, FirstWords(lengths));
}

// Codes short and long for the table's width: the ones that end in the
// table, the ones that go on past it, 16-bit codes, and symbols too large
// for a compact table entry.
std::vector<std::vector<int32_t>> SampleCodes() {
    std::vector<std::vector<int32_t>> codes = {{1, 1}, {2, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}};
    std::vector<int32_t> ladder;  // 1, 2, ..., 16, 16
    for (int i = 1; i <= 16; ++i) ladder.push_back(i);
    ladder.push_back(16);
    codes.push_back(ladder);
    // 510 symbols: 2 of length 8, 508 of length 9 (2 * 2 + 508 = 512).
    std::vector<int32_t> wide(510, 9);
    wide[7] = wide[300] = 8;
    codes.push_back(wide);
    // 3000 symbols: 1096 of length 11 and 1904 of length 12.
    std::vector<int32_t> many(3000, 12);
    for (int i = 0; i < 1096; ++i) many[2999 - i] = 11;
    codes.push_back(many);
    return codes;
}

// The canonical order spelled out: shorter codes take the smaller values,
// and codes of one length follow symbol order.
TEST(HuffmanTableTest, WordsDecodeToTheCanonicalCodesSymbols) {
    struct Case {
        int bits;
        std::vector<int32_t> lengths;
        std::vector<long> firstWord;  // where each symbol's code begins
    };
    const Case cases[] = {
        {8, {1, 1}, {0x0000, 0x8000}},
        {8, {1, 2, 2}, {0x0000, 0x8000, 0xC000}},
        {8, {2, 2, 1}, {0x8000, 0xC000, 0x0000}},  // shorter codes come first
        {8, {0, 3, 0, 3, 1, 2}, {-1, 0xC000, -1, 0xE000, 0x0000, 0x8000}},  // unused symbols
        {8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9},
         {0x0000, 0x8000, 0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80}},
        {1, {1, 2, 2}, {0x0000, 0x8000, 0xC000}},  // all but one code past the table
    };
    for (const Case& c : cases) {
        CHuffmanTable t;
        t.Build((int32_t)c.lengths.size(), c.bits, c.lengths.data());
        ExpectEveryWordDecodes(t, c.lengths, c.firstWord);
    }
}

TEST(HuffmanTableTest, EveryCodeDecodesToItsSymbol) {
    for (int bits : {8, 12}) {
        for (const auto& lengths : SampleCodes()) {
            SCOPED_TRACE("bits " + std::to_string(bits) + ", " + std::to_string(lengths.size()) +
                         " symbols");
            CHuffmanTable t;
            t.Build((int32_t)lengths.size(), bits, lengths.data());
            ExpectEveryWordDecodes(t, lengths);
        }
    }
}

TEST(HuffmanTableTest, CodesThatDoNotFillTheSpaceExactlyThrow) {
    std::vector<std::vector<int32_t>> cases = {
        {0, 0, 0},        // no code at all
        {1, 0},           // one symbol of length 1: half the space
        {1, 1, 1},        // over-full
        {2, 2, 2},        // incomplete
        {1, 9, 9},        // incomplete in the tree part
        {17, 1, 17},      // longer than the look-ahead
        {1, 1, 17},       // a length past 16 beside a code complete without it
        {1, 1, -1},       // nonsense length
    };
    // Short of a complete code, or past it, by one 16-bit code.
    std::vector<int32_t> ladder;
    for (int i = 1; i <= 16; ++i) ladder.push_back(i);
    cases.push_back(ladder);
    ladder.push_back(16);
    ladder.push_back(16);
    cases.push_back(ladder);
    for (const auto& lengths : cases) {
        CHuffmanTable t;
        EXPECT_THROW(t.Build((int32_t)lengths.size(), 8, lengths.data()), CExceptionLZH)
            << lengths.size() << " lengths: " << lengths[0] << "," << lengths[1] << ","
            << lengths[2];
    }
}

// Symbol counts of 1 to 32768 and table widths of 1 to 16 bits; anything
// else is refused before an array is sized by it.
TEST(HuffmanTableTest, CountsAndWidthsOutsideTheRangeAreRefused) {
    const struct {
        int32_t count, bits;
        bool built;
    } cases[] = {
        {2, 1, true},       {2, 16, true},      {0x8000, 12, true},
        {0, 8, false},      {2, 0, false},      {2, 17, false},
        {0x8001, 12, false}, {-1, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " symbols, " + std::to_string(c.bits) + " bits");
        // Two codes of length 1, or 32768 of length 15, and zeros after.
        std::vector<int32_t> lengths(c.count > 2 ? (size_t)c.count : 2u, c.count > 2 ? 15 : 1);
        if (c.count > 0x8000) lengths[0x8000] = 0;
        CHuffmanTable t;
        if (!c.built) {
            EXPECT_THROW(t.Build(c.count, c.bits, lengths.data()), CExceptionLZH);
            EXPECT_THROW(t.BuildSingle(c.count, c.bits, 0), CExceptionLZH);
            continue;
        }
        t.Build(c.count, c.bits, lengths.data());
        const uint32_t last = (uint32_t)c.count - 1;
        int32_t symbol = -1;
        EXPECT_EQ(t.Decode(c.count > 2 ? last << 1 : 0x8000, &symbol), lengths[last]);
        EXPECT_EQ(symbol, (int32_t)last);
    }
}

TEST(HuffmanTableTest, TableIsUsableAgainAfterAFailedBuild) {
    CHuffmanTable t;
    const int32_t bad[] = {1, 1, 1};
    const int32_t good[] = {1, 2, 2};
    EXPECT_THROW(t.Build(3, 8, bad), CExceptionLZH);
    t.Build(3, 8, good);
    EXPECT_EQ(DecodeWord(t, 0xC000).symbol, 2);
}

// A value that is no symbol (the count or more: for the distance code, a
// distance past the history) decodes as symbol 0.
TEST(HuffmanTableTest, SingleValueDecodesEveryWordWithoutConsumingBits) {
    const struct {
        int count, value, symbol;
    } cases[] = {{19, 5, 5},     {19, 18, 18},   {19, 19, 0},     {19, 25, 0},
                 {14, 0, 0},     {14, 13, 13},   {14, 14, 0},     {14, 26, 0},
                 {510, 509, 509}, {510, 510, 0}, {510, 1018, 0},  {19, -1, 0}};
    for (auto& c : cases) {
        CHuffmanTable t;
        t.BuildSingle(c.count, 8, c.value);
        for (uint32_t word : {0x0000u, 0x1234u, 0xFFFFu}) {
            Decoded d = DecodeWord(t, word);
            EXPECT_EQ(d.symbol, c.symbol) << c.count << " " << c.value;
            EXPECT_EQ(d.length, 0);
        }
    }
}

// The decoder's auxiliary table is the code-length code (19 symbols), then
// the distance code (14), block after block, and each code is now a list of
// lengths, now a single value. Whatever came before, a build decodes its own
// code and nothing of the last one. (That the switches allocate nothing is
// checked by the engine's memory bounds.)
TEST(HuffmanTableTest, ARebuiltTableDecodesOnlyItsNewCode) {
    const std::vector<int32_t> lengths19 = {2, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Codes longer than the table, so that the tree part changes hands.
    const std::vector<int32_t> lengths14 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 0, 0, 0, 0};
    const std::vector<int32_t> deep19 = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10};
    const std::vector<int32_t> lengths510 = SampleCodes()[4];
    struct Build {
        int bits;
        std::vector<int32_t> lengths;  // empty: BuildSingle of `single` over `count`
        int count;
        int single;
    };
    const Build builds[] = {
        {8, lengths19, 19, 0},  {8, lengths14, 14, 0}, {8, {}, 19, 3},
        {8, lengths19, 19, 0},  {8, deep19, 19, 0},    {8, lengths14, 14, 0},
        {8, {}, 14, 13},        {8, deep19, 19, 0},    {12, lengths510, 510, 0},
        {12, {}, 510, 300},     {8, lengths14, 14, 0}, {12, lengths510, 510, 0},
        // The same single value after a build, and over another count.
        {8, {}, 19, 3},         {8, lengths19, 19, 0}, {8, {}, 19, 3},
        {8, {}, 14, 3},         {8, {}, 19, 3},
    };
    CHuffmanTable t;
    int n = 0;
    for (const Build& b : builds) {
        SCOPED_TRACE("build " + std::to_string(n++));
        if (b.lengths.empty()) {
            t.BuildSingle(b.count, b.bits, b.single);
            for (uint32_t word = 0; word < 0x10000; word += 0x0101) {
                const Decoded d = DecodeWord(t, word);
                ASSERT_EQ(d.symbol, b.single);
                ASSERT_EQ(d.length, 0);
            }
            continue;
        }
        t.Build(b.count, b.bits, b.lengths.data());
        ExpectEveryWordDecodes(t, b.lengths);
    }
}

}  // namespace
