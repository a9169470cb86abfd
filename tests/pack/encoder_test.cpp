// The -lh5- encoder, judged by the engine that has to read its output:
// every case is packed, extracted with ExtractAll and compared.
#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/lzh_extractor.h"
#include "tests/pack/pack_support.h"
#include "tests/support/extract_all.h"
#include "tests/support/lh5_reference.h"

using namespace lzhtest;
using lzhpack::CEncoderOptions;

namespace {

Bytes Text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"member", "header", "window", "folder", "the",
                                         "of", "install", "archive", "code", "length",
                                         "distance", "block", "\r\n", ", ", "1.22"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = kWords[rng() % 15];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(' ');
    }
    out.resize(size);
    return out;
}

// Bytes 0..n-1 with Fibonacci counts, shuffled: an unlimited Huffman code
// for them would be far deeper than 16 bits.
Bytes Fibonacci(int n, uint32_t seed) {
    Bytes out;
    uint32_t a = 1, b = 1;
    for (int s = 0; s < n; ++s) {
        out.insert(out.end(), a, (uint8_t)s);
        uint32_t c = a + b;
        a = b;
        b = c;
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(seed));
    return out;
}

// Lines of 2,000 words drawn evenly from 5,000 random words of 2-9
// letters: short, far matches and nearly even literals, where a parse's
// prices can settle on many matches that cost more than the literals.
Bytes WordSalad(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> words(5000);
    for (std::string& w : words)
        for (uint32_t n = 2 + rng() % 8; n > 0; --n) w += (char)('a' + rng() % 26);
    Bytes out;
    for (int k = 1; out.size() < size; ++k) {
        const std::string& w = words[rng() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(k % 2000 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes Repeat(const Bytes& unit, size_t size) {
    Bytes out;
    while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(size);
    return out;
}

struct Case {
    const char* name;
    std::function<Bytes()> data;
};

const Case kCases[] = {
    {"empty", [] { return Bytes(); }},
    {"one_byte", [] { return Bytes{0x41}; }},
    {"two_bytes", [] { return Bytes{0, 0}; }},
    {"zeros_100k", [] { return Bytes(100000, 0); }},
    // Runs long enough to be coded apart, one just short of it, one that
    // ends the data; each with a tail under a whole 256-byte match.
    {"runs_and_text", [] {
         const size_t lengths[] = {16384 + 255, 16383, 50000};
         const uint8_t values[] = {0, 7, 0xFF};
         Bytes b = Text(20000, 30);
         for (int k = 0; k < 3; ++k) {
             b.insert(b.end(), lengths[k], values[k]);
             Bytes t = Text(3000, 31 + k);
             b.insert(b.end(), t.begin(), t.end());
         }
         b.insert(b.end(), 20001, 'e');
         return b;
     }},
    {"text_16383", [] { return Text(16383, 1); }},
    {"text_16384", [] { return Text(16384, 2); }},
    {"text_16385", [] { return Text(16385, 3); }},
    {"text_200k", [] { return Text(200000, 4); }},
    {"random_70k", [] { return RandomBytes(70000, 5); }},
    // Matches exactly 8192 back, the farthest the format reaches.
    {"period_8192", [] { return Repeat(RandomBytes(8192, 6), 40000); }},
    {"period_8193", [] { return Repeat(RandomBytes(8193, 7), 40000); }},
    {"period_3", [] { return Repeat(Bytes{1, 2, 3}, 50000); }},
    {"fibonacci", [] { return Fibonacci(22, 8); }},
    {"text_then_random", [] {
         Bytes b = Text(30000, 9);
         Bytes r = RandomBytes(30000, 10);
         b.insert(b.end(), r.begin(), r.end());
         Bytes t = Text(30000, 9);
         b.insert(b.end(), t.begin(), t.end());
         return b;
     }},
};

// The stream of one member as lzhpack packs it: 1 MB chunks, two threads.
Bytes Encode(const CEncoderOptions& options, const Bytes& data) {
    lzhpack::CMemberPacker packer(options, 2);
    return packer.Pack({&data})[0].stream;
}

struct Mode {
    const char* name;
    CEncoderOptions options;
    int32_t chunkBytes;
};

CEncoderOptions Options(int level, int32_t block = 0, int32_t cutEvery = 0) {
    CEncoderOptions o = lzhpack::LevelOptions(level);
    if (block) o.blockSize = block;
    if (cutEvery) o.minSplit = cutEvery;
    return o;
}

// Block sizes of 1 and 3 put every single-value form and many block
// headers into one member; small chunks put many joins at odd bit
// positions; a 200,000-byte parse of random data gives more codes than one
// block may hold; level 3 with cuts every 64 bytes plans many blocks.
const Mode kModes[] = {
    {"fast", Options(1), lzhpack::kChunkBytes},
    {"default", Options(2), lzhpack::kChunkBytes},
    {"best", Options(3), lzhpack::kChunkBytes},
    {"fast_block3", Options(1, 3), lzhpack::kChunkBytes},
    {"default_block1", Options(2, 1), lzhpack::kChunkBytes},
    {"default_parse200k", Options(2, 200000), lzhpack::kChunkBytes},
    {"best_cut64", Options(3, 4096, 64), lzhpack::kChunkBytes},
    {"fast_chunk5000", Options(1), 5000},
    {"default_chunk4099", Options(2), 4099},
    {"best_chunk20000", Options(3), 20000},
};

class RoundTrip : public ::testing::TestWithParam<std::tuple<Case, Mode>> {};

TEST_P(RoundTrip, EngineExtractsTheSameBytes) {
    const Case& c = std::get<0>(GetParam());
    const Mode& mode = std::get<1>(GetParam());
    Bytes data = c.data();
    if (mode.options.blockSize < 4 && data.size() > 20000) data.resize(20000);
    const TempDir scratch;
    std::string dir = scratch.Path();
    WriteWholeFile(dir + "/a.lzh",
              packtest::PackArchive({{"m.bin", data}}, mode.options, 2, mode.chunkBytes));
    CLzhExtractor engine;
    ASSERT_EQ(ExtractAll(engine, dir + "/a.lzh", dir + "/out"), EXTRACT_OK);
    EXPECT_EQ(ReadWholeFile(dir + "/out/m.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(
    Data, RoundTrip, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kModes)),
    [](const ::testing::TestParamInfo<RoundTrip::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The stream may not depend on how many threads packed it or which took
// which chunk.
TEST(Encoder, SameBytesWhateverTheThreadCount) {
    std::vector<packtest::File> files = {{"a.txt", Text(70000, 20)},
                                         {"b.bin", RandomBytes(9000, 21)},
                                         {"c.txt", Text(33000, 22)}};
    for (int level = 1; level <= 3; ++level) {
        Bytes one = packtest::PackArchive(files, Options(level), 1, 6000);
        for (int threads : {2, 3, 8})
            EXPECT_EQ(packtest::PackArchive(files, Options(level), threads, 6000), one)
                << "level " << level << ", " << threads << " threads";
    }
}

// A member of the largest size the engine reads (2^31 - 1 bytes), only its
// last megabytes backed by memory, with a page after it that no read may
// touch. Its last chunk is encoded as the member packer would, at every
// level: the positions near 2^31 must neither overflow nor read past the
// end. The 8 KB before the chunk are spaces, as the decoder's window holds
// before any output, so that the chunk's stream decodes on its own.
TEST(Encoder, LastChunkOfTheLargestMember) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t span = ((size_t)1 << 31) + page;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    uint8_t* const guard = (uint8_t*)mapped + ((size_t)1 << 31);
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    uint8_t* const data = guard - INT32_MAX;  // data[INT32_MAX] is the guard page
    const int32_t end = INT32_MAX;
    const int32_t start = end - (lzhpack::kChunkBytes - 1);  // where the last chunk starts

    // Text, random bytes, a run of zeros, and text again, whose last match
    // reaches the very last byte; then the same with random bytes at the
    // end, which only literals can take.
    Bytes chunk = Text(400000, 40);
    Bytes random = RandomBytes(200000, 41);
    chunk.insert(chunk.end(), random.begin(), random.end());
    chunk.insert(chunk.end(), 300000, 0);
    chunk.insert(chunk.end(), chunk.begin(), chunk.begin() + (end - start - chunk.size()));
    ASSERT_EQ(chunk.size(), (size_t)(end - start));
    Bytes randomEnd = chunk;
    std::copy(random.begin(), random.begin() + 1000, randomEnd.end() - 1000);
    memset(data + start - lzhpack::kDictionarySize, ' ', lzhpack::kDictionarySize);
    for (const Bytes* tail : {&chunk, &randomEnd}) {
        memcpy(data + start, tail->data(), tail->size());
        for (int level = 1; level <= 3; ++level) {
            lzhpack::CLh5Encoder encoder(Options(level));
            lzhpack::CBitWriter out;
            encoder.EncodeChunk(data, start, end, out);
            ReferenceResult decoded = DecodeLh5Plainly(out.Finish(), tail->size());
            const char* what = tail == &chunk ? "match at the end" : "literals at the end";
            EXPECT_TRUE(decoded.ok) << what << ", level " << level;
            EXPECT_TRUE(decoded.output == *tail) << what << ", level " << level;
        }
    }
    munmap(mapped, span);
}

TEST(Encoder, ManyMembersExtractInOrder) {
    std::vector<packtest::File> files;
    for (int i = 0; i < 120; ++i)
        files.push_back({"f" + std::to_string(i) + ".txt", Text((size_t)i * 97, 100 + i)});
    const TempDir scratch;
    std::string dir = scratch.Path();
    WriteWholeFile(dir + "/a.lzh", packtest::PackArchive(files));
    CLzhExtractor engine;
    ASSERT_EQ(ExtractAll(engine, dir + "/a.lzh", dir + "/out"), EXTRACT_OK);
    for (const auto& f : files) EXPECT_EQ(ReadWholeFile(dir + "/out/" + f.name), f.data) << f.name;
}

// Packed sizes where a broken coder would not notice: runs must collapse,
// random data must not grow by more than the block headers, and each level
// must pack text at least as small as the faster one.
TEST(Encoder, PackedSizesAreSane) {
    lzhpack::CLh5Encoder encoder;
    Bytes zeros(100000, 0);
    EXPECT_LT(encoder.Encode(zeros.data(), zeros.size()).size(), 100u);
    Bytes random = RandomBytes(100000, 11);
    EXPECT_LT(encoder.Encode(random.data(), random.size()).size(), 100000u * 101 / 100);
    Bytes text = Text(100000, 12);
    EXPECT_LT(encoder.Encode(text.data(), text.size()).size(), 100000u / 3);
    EXPECT_TRUE(encoder.Encode(nullptr, 0).empty());

    Bytes words = Text(300000, 13);
    size_t sizes[4] = {};
    for (int level = 1; level <= 3; ++level) {
        lzhpack::CLh5Encoder e(Options(level));
        sizes[level] = e.Encode(words.data(), words.size()).size();
    }
    EXPECT_LE(sizes[2], sizes[1]);
    EXPECT_LE(sizes[3], sizes[2]);
}

// Where the levels' parses part ways. Level 3 is never to pack larger than
// level 2: on this word salad (seed 2) its own parse settles on prices that
// cost 3 % more. A long run must cost a few bytes a megabyte at every
// level, alone and between texts: a level that wraps pieces of it in
// blocks of their own headers, or prices it within the text's blocks,
// spends hundreds.
TEST(Encoder, LevelSizesOnRunsAndWordSalad) {
    const Bytes salad = WordSalad(1 << 20, 2);
    const Bytes zeros(4 << 20, 0);
    const Bytes head = Text(100000, 50), tail = Text(100000, 51);
    Bytes textRunText = head;
    textRunText.insert(textRunText.end(), 3 << 20, 0);
    textRunText.insert(textRunText.end(), tail.begin(), tail.end());
    const size_t kPerRunMB = 16;
    size_t sizes[4] = {};
    for (int level = 1; level <= 3; ++level) {
        const CEncoderOptions options = Options(level);
        sizes[level] = Encode(options, salad).size();
        EXPECT_LE(Encode(options, zeros).size(), 4 * kPerRunMB) << "level " << level;
        const size_t texts = Encode(options, head).size() + Encode(options, tail).size();
        EXPECT_LE(Encode(options, textRunText).size(), texts + 3 * kPerRunMB)
            << "level " << level;
    }
    EXPECT_LE(sizes[3], sizes[2]) << "word salad";
}

// The default level's finder, with no limit on the candidates it tries:
// every length of 4 or more that a position in reach offers must be given
// with the nearest distance that reaches it (3-byte matches come from a
// hashed table that may miss some), and whatever it gives must be a real
// match. The data end near the window's edge, so that the last positions
// have fewer than 8 and fewer than 4 bytes left.
TEST(ChainMatchFinder, GivesTheNearestMatchOfEveryLength) {
    struct Sample {
        const char* name;
        Bytes data;
    };
    Bytes mixed = Text(4000, 14);
    Bytes zeros(3000, 0);
    Bytes random = RandomBytes(2000, 15);
    mixed.insert(mixed.end(), zeros.begin(), zeros.end());
    mixed.insert(mixed.end(), random.begin(), random.end());
    mixed.insert(mixed.end(), mixed.begin() + 100, mixed.begin() + 1500);
    const Sample samples[] = {
        {"text", Text(6000, 16)},
        {"text_runs_random_copy", mixed},
        {"period_8192", Repeat(RandomBytes(8192, 17), 9500)},
        {"period_3", Repeat(Bytes{1, 2, 3}, 600)},
    };
    const int32_t kAll = 1 << 20;
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        const uint8_t* d = sample.data.data();
        const int32_t size = (int32_t)sample.data.size();
        lzhpack::CChainMatchFinder finder;
        finder.Reset(d, size);
        std::vector<lzhpack::CMatch> out(lzhpack::CChainMatchFinder::kMaxMatches);
        std::vector<int32_t> common(lzhpack::kDictionarySize + 1);
        for (int32_t pos = 0; pos < size; ++pos) {
            const int32_t count = finder.GetMatches(pos, kAll, kAll, out.data());
            finder.Insert(pos);
            // Every third position is checked, and each of the last few.
            if (pos % 3 != 0 && pos < size - 300) continue;
            const int32_t limit = std::min<int32_t>(lzhpack::kMaxMatch, size - pos);
            // The longest common length at each distance.
            std::fill(common.begin(), common.end(), 0);
            for (int32_t dist = 1; dist <= std::min(pos, lzhpack::kDictionarySize); ++dist)
                while (common[dist] < limit && d[pos - dist + common[dist]] == d[pos + common[dist]])
                    ++common[dist];
            for (int32_t k = 0; k < count; ++k) {
                const lzhpack::CMatch m = out[k];
                ASSERT_GE(m.distance, 1);
                ASSERT_LE(m.distance, std::min(pos, lzhpack::kDictionarySize)) << pos;
                ASSERT_EQ(m.length, common[m.distance]) << pos;
                ASSERT_GE(m.length, lzhpack::kMinMatch) << pos;
                if (k > 0) {
                    ASSERT_GT(m.length, out[k - 1].length) << pos;
                    ASSERT_GT(m.distance, out[k - 1].distance) << pos;
                }
            }
            for (int32_t length = 4; length <= limit; ++length) {
                int32_t nearest = 0;
                for (int32_t dist = 1; dist <= std::min(pos, lzhpack::kDictionarySize); ++dist)
                    if (common[dist] >= length) {
                        nearest = dist;
                        break;
                    }
                int32_t given = 0;
                for (int32_t k = 0; k < count && !given; ++k)
                    if (out[k].length >= length) given = out[k].distance;
                ASSERT_EQ(given, nearest) << "position " << pos << ", length " << length;
                if (!nearest) break;
            }
        }
    }
}

// Appending a writer's bits must equal writing them all to one writer,
// wherever the first one stopped (byte boundaries included).
TEST(BitWriter, AppendJoinsAtAnyBitPosition) {
    std::mt19937 rng(30);
    std::vector<std::pair<uint32_t, int>> fields;
    for (int i = 0; i < 200; ++i) {
        int bits = (int)(rng() % 33);
        fields.push_back({(uint32_t)rng(), bits});
    }
    lzhpack::CBitWriter whole;
    for (const auto& f : fields) whole.Put(f.first, f.second);
    Bytes expected = whole.Finish();
    for (size_t cut = 0; cut <= 40; ++cut) {
        lzhpack::CBitWriter first, second;
        for (size_t i = 0; i < fields.size(); ++i)
            (i < cut ? first : second).Put(fields[i].first, fields[i].second);
        first.Append(second);
        EXPECT_EQ(first.Finish(), expected) << "cut after field " << cut;
    }
}

TEST(HuffmanCode, LengthsAreLimitedAndComplete) {
    struct Row {
        std::vector<uint32_t> freq;
        int maxLength;
    };
    std::vector<uint32_t> fib(30);
    fib[0] = fib[1] = 1;
    for (int i = 2; i < 30; ++i) fib[i] = fib[i - 1] + fib[i - 2];
    std::vector<uint32_t> flat(510, 7);
    std::vector<uint32_t> sparse(19, 0);
    sparse[4] = 1;
    sparse[17] = 1000000;
    const Row rows[] = {{fib, 16}, {fib, 7}, {flat, 16}, {sparse, 16}};
    for (const Row& row : rows) {
        int n = (int)row.freq.size();
        std::vector<uint8_t> lengths(n);
        lzhpack::CHuffmanCode::BuildLengths(row.freq.data(), n, row.maxLength, lengths.data());
        uint64_t kraft = 0;
        for (int s = 0; s < n; ++s) {
            EXPECT_LE(lengths[s], row.maxLength);
            EXPECT_EQ(lengths[s] == 0, row.freq[s] == 0) << "symbol " << s;
            if (lengths[s]) kraft += 1ull << (16 - lengths[s]);
        }
        EXPECT_EQ(kraft, 1ull << 16) << "code of " << n << " symbols is not complete";
    }
}

// The block planners trust Bits to be what Write writes, for every form of
// header: one literal only, one distance only, no matches, and full codes;
// and past the 65535 codes a block can count, Write gives equal blocks
// under it (Bits of the counts alone says no such block). What Write
// writes must decode to the tokens' bytes (spaces before the first, as
// the decoder's window holds).
TEST(BlockEncoder, BitsAreWhatWriteWrites) {
    using lzhpack::CToken;
    std::mt19937 rng(32);
    std::vector<std::vector<CToken>> blocks;
    blocks.push_back({CToken::Literal('a')});
    blocks.push_back(std::vector<CToken>(500, CToken::Literal(7)));
    blocks.push_back({CToken::Match(3, 1), CToken::Match(3, 1), CToken::Literal(1)});
    blocks.push_back({CToken::Match(256, 8192), CToken::Match(4, 2), CToken::Match(3, 1)});
    std::vector<CToken> randomTokens;
    for (int i = 0; i < 140001; ++i)
        randomTokens.push_back(rng() % 3 ? CToken::Literal((uint8_t)(rng() % 256))
                                         : CToken::Match(3 + (int)(rng() % 254), 1 + (int)(rng() % 8192)));
    blocks.push_back(std::vector<CToken>(randomTokens.begin(), randomTokens.begin() + 20000));
    blocks.push_back(randomTokens);  // three blocks' worth
    std::vector<CToken> skewed;
    for (int i = 0; i < 65535; ++i)
        skewed.push_back(CToken::Literal((uint8_t)__builtin_ctz(rng() | 1u << 20)));
    blocks.push_back(skewed);
    for (const auto& block : blocks) {
        const int32_t count = (int32_t)block.size();
        lzhpack::CBlockEncoder encoder;
        lzhpack::CBitWriter out;
        encoder.Write(block.data(), count, out);
        lzhpack::CBlockCounts counts;
        counts.Add(block.data(), count);
        EXPECT_EQ(encoder.Bits(block.data(), count), out.BitCount()) << count << " tokens";
        EXPECT_EQ(encoder.Bits(counts),
                  count <= lzh::kMaxBlockCodes ? out.BitCount() : SIZE_MAX) << count << " tokens";
        Bytes expected(lzhpack::kDictionarySize, ' ');
        for (const CToken& t : block)
            for (int32_t k = 0; k < t.Length(); ++k)
                expected.push_back(t.IsMatch() ? expected[expected.size() - t.distance - 1]
                                               : (uint8_t)t.symbol);
        expected.erase(expected.begin(), expected.begin() + lzhpack::kDictionarySize);
        ReferenceResult decoded = DecodeLh5Plainly(out.Finish(), expected.size());
        EXPECT_TRUE(decoded.ok && decoded.output == expected) << count << " tokens";
    }
}

// Where the limit does not bind, the code is a minimum-redundancy one: its
// cost equals the sum of the merged weights of a textbook Huffman build.
TEST(HuffmanCode, UnlimitedCodesCostTheMinimum) {
    std::mt19937 rng(31);
    for (int round = 0; round < 20; ++round) {
        int n = 2 + (int)(rng() % 509);
        std::vector<uint32_t> freq(n);
        for (uint32_t& f : freq) f = rng() % 4 == 0 ? 0 : 1 + rng() % (1 + rng() % 5000);
        freq[0] = freq[1] = 1;  // at least two used symbols
        std::vector<uint8_t> lengths(n);
        lzhpack::CHuffmanCode::BuildLengths(freq.data(), n, 30, lengths.data());
        uint64_t cost = 0, minimum = 0;
        std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> heap;
        for (int s = 0; s < n; ++s) {
            cost += (uint64_t)freq[s] * lengths[s];
            if (freq[s]) heap.push(freq[s]);
        }
        while (heap.size() > 1) {
            uint64_t a = heap.top();
            heap.pop();
            uint64_t b = heap.top();
            heap.pop();
            minimum += a + b;
            heap.push(a + b);
        }
        EXPECT_EQ(cost, minimum) << "round " << round;
    }
}

TEST(HuffmanCode, OneUsedSymbolGetsNoCode) {
    uint32_t freq[14] = {};
    freq[9] = 5;
    uint8_t lengths[14];
    lzhpack::CHuffmanCode::BuildLengths(freq, 14, 16, lengths);
    for (uint8_t l : lengths) EXPECT_EQ(l, 0);
}

}  // namespace
