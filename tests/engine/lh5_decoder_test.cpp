// The -lh5- decoder on hand-made block streams: one code per Step, the
// window's flush and wrap points, block headers at their limits, and
// corrupt tables refused as bad data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/lzh_extractor.h"
#include "tests/support/archive_folder.h"
#include "tests/support/engine_probe.h"
#include "tests/support/extract_all.h"
#include "tests/support/lh5_blocks.h"
#include "tests/support/lh5_reference.h"
#include "tests/support/lzh_builder.h"

using namespace lzhtest;

namespace {

class Lh5Test : public ArchiveFolderTest {
protected:
    // Extracts a one-member archive; the number of Steps it took in *steps.
    int Extract(const Member& m, int* steps = nullptr) {
        Write(Archive({m}));
        if (!e.Begin(archive.c_str(), out.c_str(), nullptr)) return e.m_error;
        long made = 0;
        const int result = StepToEnd(e, &made);
        if (steps && result == EXTRACT_OK) *steps = (int)made;
        return result;
    }
    Bytes Output() { return ReadWholeFile(Out("m.bin")); }

    CLzhExtractor e;
    CLzhExtractorProbe probe{e};
};

TEST_F(Lh5Test, TokenStreamsDecodeOneCodePerStep) {
    const struct {
        const char* what;
        std::vector<Token> tokens;
    } cases[] = {
        {"literal and a run at distance 1", {Lit(0x41), Match(10, 1)}},
        {"match before the first byte copies spaces", {Match(5, 100), Lit('x')}},
        {"repeated 3-byte pattern", {Lit('a'), Lit('b'), Lit('c'), Match(9, 3), Match(256, 8192)}},
        {"all distance classes",
         {Lit(1), Lit(2), Match(3, 1), Match(4, 2), Match(5, 3), Match(6, 4), Match(7, 7),
          Match(8, 100), Match(3, 1000), Match(200, 4097), Match(256, 8192), Lit(255)}},
        {"single literal symbol", {Lit('z'), Lit('z'), Lit('z')}},
    };
    for (auto& c : cases) {
        Bytes expected = DecodeReference(c.tokens);
        int steps = 0;
        ASSERT_EQ(Extract(Lh5("m.bin", TokenBlock(c.tokens), expected), &steps), EXTRACT_OK)
            << c.what;
        EXPECT_EQ(Output(), expected) << c.what;
        const ReferenceResult plain = DecodeLh5Plainly(TokenBlock(c.tokens), expected.size());
        EXPECT_TRUE(plain.ok) << c.what;
        EXPECT_EQ(plain.output, expected) << c.what;
        EXPECT_EQ(steps, (int)c.tokens.size()) << c.what;
    }
    EXPECT_EQ(DecodeReference({Lit(0x41), Match(10, 1)}), Bytes(11, 0x41));
}

TEST_F(Lh5Test, ManyBlocksAcrossSeveralWindowCycles) {
    // Long matches at every distance class over 300 KB, in blocks of
    // varying size, with the dictionary reaching back across each of the
    // window's flushes.
    std::vector<Token> all;
    BitWriter w;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    size_t produced = 0;
    while (produced < 300000) {
        std::vector<Token> block;
        const int codes = 1 + (int)next(3000);
        for (int i = 0; i < codes; ++i) {
            if (next(3) == 0 || produced < 10) {
                block.push_back(Lit((int)next(256)));
                produced += 1;
            } else {
                int length = 3 + (int)next(254);
                int distance = 1 + (int)next(produced < 8192 ? (uint32_t)produced : 8192u);
                block.push_back(Match(length, distance));
                produced += (size_t)length;
            }
        }
        PutBlock(w, block);
        all.insert(all.end(), block.begin(), block.end());
    }
    Bytes expected = DecodeReference(all);
    int steps = 0;
    ASSERT_EQ(Extract(Lh5("m.bin", w.Finish(), expected), &steps), EXTRACT_OK);
    EXPECT_EQ(Output(), expected);
    EXPECT_EQ(steps, (int)all.size());
}

// Output waits in the window and goes out in large pieces, the last 8 KB
// produced staying behind as the history of what follows. Wherever a piece
// ends, a match that straddles that point and a match from the full 8 KB
// back after it must give the bytes of a plain decoding, and the CRC must
// cover each byte once.
TEST_F(Lh5Test, MatchesAcrossEveryFlushPointReadTheRightHistory) {
    std::vector<Token> tokens;
    size_t produced = 0;
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % n);
    };
    // A distance that reaches back at most to the member's first byte.
    auto reach = [&]() { return 1 + next(produced < 8192 ? (uint32_t)produced : 8192u); };
    // Every 4 KB up to 320 KB: five cycles of the largest piece, and every
    // smaller piece size a window could have.
    for (size_t boundary = 4096; boundary <= 5 * 65536; boundary += 4096) {
        while (produced + 4 < boundary) {
            const size_t room = boundary - 4 - produced;
            if (room < 3 || next(2) == 0) {
                tokens.push_back(Lit(next(256)));
                produced += 1;
            } else {
                const int length = (int)std::min<size_t>(room, 3 + (size_t)next(254));
                tokens.push_back(Match(length, reach()));
                produced += (size_t)length;
            }
        }
        tokens.push_back(Match(10, reach()));  // 4 bytes before the point, 6 after
        tokens.push_back(Match(200, 8192));
        produced += 210;
    }
    const Bytes expected = DecodeReference(tokens);
    ASSERT_EQ(expected.size(), produced);
    int steps = 0;
    ASSERT_EQ(Extract(Lh5("m.bin", TokenBlock(tokens), expected), &steps), EXTRACT_OK);
    EXPECT_EQ(Output(), expected);
    EXPECT_EQ(steps, (int)tokens.size());
}

// The window's bytes count as produced before they are written: the
// member's progress moves with every code.
TEST_F(Lh5Test, ProgressCountsTheBytesWaitingInTheWindow) {
    Bytes plain(1000, 'a');
    BitWriter w;
    PutBlock(w, {Lit('a'), Match(249, 1), Match(250, 1), Match(250, 1), Match(250, 1)});
    ASSERT_EQ(DecodeReference({Lit('a'), Match(249, 1), Match(250, 1), Match(250, 1),
                               Match(250, 1)}),
              plain);
    WriteWholeFile(archive, Archive({Lh5("m.bin", w.Finish(), plain)}));
    ASSERT_TRUE(e.Begin(archive.c_str(), out.c_str(), nullptr));
    const int expected[] = {0, 25, 50, 75};  // after 1, 250, 500 and 750 bytes
    for (int p : expected) {
        bool done = true;
        ASSERT_TRUE(e.Step(&done));
        ASSERT_FALSE(done);
        EXPECT_EQ(e.Progress(), p);
    }
}

// Whatever pieces the copy works in, the bytes it must produce equal a copy
// of one byte after another, nothing before them changes, and nothing more
// than 15 bytes past them.
TEST_F(Lh5Test, CopyForwardEqualsAByteByByteCopy) {
    const int32_t dict = lzh::kDictionarySize;
    for (int distance : {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 100, 4096, 8192}) {
        for (int count = 1; count <= 60; count += (count < 20 ? 1 : 7)) {
            for (int i = 0; i < CLzhExtractor::kWindowAlloc; ++i) probe.Window()[i] = (uint8_t)(i * 7 + 3);
            const int destination = dict + 100;
            Bytes model(probe.Window(), probe.Window() + CLzhExtractor::kWindowAlloc);
            for (int i = 0; i < count; ++i) model[destination + i] = model[destination - distance + i];
            probe.CopyForward(destination, destination - distance, count);
            const Bytes window(probe.Window(), probe.Window() + CLzhExtractor::kWindowAlloc);
            ASSERT_EQ(Bytes(window.begin(), window.begin() + destination + count),
                      Bytes(model.begin(), model.begin() + destination + count))
                << distance << " " << count;
            const int beyond = destination + count + CLzhExtractor::kCopySlack - 1;
            ASSERT_EQ(Bytes(window.begin() + beyond, window.end()),
                      Bytes(model.begin() + beyond, model.end()))
                << distance << " " << count;
        }
    }
}

// Block headers written field by field.
struct RawHeader {
    int blockSize = 1;
    int codeLengthCount = -1;            // -1: the size of codeLengthLengths
    std::vector<int> codeLengthLengths;  // count 0: single form, value 0
    int zeroRun = 0;                     // the 2-bit field after the third length
    int nc = 0;                          // 0: single form with `single`
    int single = 'A';
    // Literal/length lengths as code-length symbols; the run symbols 1 and
    // 2 take their extra bits from the second value.
    std::vector<std::pair<int, int>> symbols;
    int np = 0;                          // 0: single form, distance value 0
    std::vector<int> distanceLengths;
};

void PutRaw(BitWriter& w, const RawHeader& h) {
    w.Put((uint32_t)h.blockSize, 16);
    const int n = h.codeLengthCount >= 0 ? h.codeLengthCount : (int)h.codeLengthLengths.size();
    w.Put((uint32_t)n, 5);
    if (n == 0) w.Put(0, 5);
    for (int i = 0; i < (int)h.codeLengthLengths.size(); ++i) {
        if (i == 3) w.Put((uint32_t)h.zeroRun, 2);
        PutBitLength(w, h.codeLengthLengths[i]);
    }
    // A run that reaches the count leaves no fourth length to write.
    if (h.codeLengthLengths.size() == 3 && n >= 4) w.Put((uint32_t)h.zeroRun, 2);
    w.Put((uint32_t)h.nc, 9);
    if (h.nc == 0) w.Put((uint32_t)h.single, 9);
    std::vector<int> l(19, 0);
    for (size_t i = 0; i < h.codeLengthLengths.size() && i < 19; ++i) l[i] = h.codeLengthLengths[i];
    const std::vector<uint32_t> codes = CanonicalCodes(l);
    for (auto& s : h.symbols) {
        w.Put(codes[s.first], l[s.first]);
        if (s.first == 1) w.Put((uint32_t)s.second, 4);
        if (s.first == 2) w.Put((uint32_t)s.second, 9);
    }
    w.Put((uint32_t)h.np, 4);
    if (h.np == 0) w.Put(0, 4);
    for (int len : h.distanceLengths) PutBitLength(w, len);
}

Bytes Stream(std::initializer_list<RawHeader> blocks,
             std::vector<std::pair<uint32_t, int>> codes = {}) {
    BitWriter w;
    for (const RawHeader& h : blocks) PutRaw(w, h);
    for (auto& c : codes) w.Put(c.first, c.second);
    return w.Finish();
}

TEST_F(Lh5Test, BlockHeaderForms) {
    // Code-length code (1, 2, 2): three lengths and no zero-run field.
    RawHeader three;
    three.codeLengthLengths = {1, 2, 2};
    // Four lengths: a zero-run field of 0 after the third is followed by
    // the fourth. Symbol 3 (length 1) gives 'A' and 'B' one-bit codes.
    RawHeader four;
    four.codeLengthLengths = {2, 2, 2, 2};
    four.nc = 'B' + 1;
    four.symbols.assign('A', {0, 0});
    four.symbols.push_back({3, 0});
    four.symbols.push_back({3, 0});
    four.blockSize = 3;
    // The same lengths through the run symbols: 20 + 45 zeros.
    RawHeader runs = four;
    runs.codeLengthLengths = {2, 2, 2, 2};
    runs.symbols = {{2, 45}, {3, 0}, {3, 0}};
    // Zero runs that end exactly at the last of the 510 lengths: 'A' and
    // 'B' between 65 zeros and 443.
    RawHeader toTheEnd = four;
    toTheEnd.nc = 510;
    toTheEnd.symbols = {{2, 45}, {3, 0}, {3, 0}, {2, 423}};
    // A zero-run field of 1 ends a count of 4 after three lengths.
    RawHeader skip = three;
    skip.codeLengthCount = 4;
    skip.zeroRun = 1;
    // A block size of 0 carries one code, then the next block begins.
    RawHeader sizeZero;
    sizeZero.blockSize = 0;
    RawHeader then = sizeZero;
    then.blockSize = 1;
    then.single = 'B';

    const struct {
        const char* what;
        Bytes packed;
        Bytes expected;
    } cases[] = {
        {"count 3", Stream({three}), {'A'}},
        {"count 4, zero-run 0", Stream({four}, {{0, 1}, {1, 1}, {0, 1}}), {'A', 'B', 'A'}},
        {"zero runs", Stream({runs}, {{1, 1}, {1, 1}, {0, 1}}), {'B', 'B', 'A'}},
        {"zero run to the last length", Stream({toTheEnd}, {{1, 1}, {0, 1}, {0, 1}}),
         {'B', 'A', 'A'}},
        {"count 4, zero-run 1", Stream({skip}), {'A'}},
        {"block size 0", Stream({sizeZero, then}), {'A', 'B'}},
    };
    for (auto& c : cases) {
        ASSERT_EQ(Extract(Lh5("m.bin", c.packed, c.expected)), EXTRACT_OK) << c.what;
        EXPECT_EQ(Output(), c.expected) << c.what;
    }
}

TEST_F(Lh5Test, CorruptBlockHeadersAreBadData) {
    RawHeader count20;
    count20.codeLengthCount = 20;
    RawHeader nc511;
    nc511.nc = 511;
    RawHeader np15;
    np15.np = 15;
    // Counts one past their limit that carry a complete code in their
    // first 19, 510 or 14 lengths: refused for the count alone.
    RawHeader count20Complete;
    count20Complete.codeLengthLengths.assign(16, 4);
    count20Complete.codeLengthLengths.resize(20, 0);
    RawHeader nc511Complete;
    nc511Complete.codeLengthLengths = {2, 2, 2, 2};
    nc511Complete.nc = 511;
    nc511Complete.symbols = {{2, 45}, {3, 0}, {3, 0}, {2, 423}, {3, 0}};
    RawHeader np15Complete;
    np15Complete.np = 15;
    for (int len = 1; len <= 13; ++len) np15Complete.distanceLengths.push_back(len);
    np15Complete.distanceLengths.push_back(13);
    np15Complete.distanceLengths.push_back(1);
    // Lengths above 16 from the 3-bit-plus-unary form.
    RawHeader longCodeLength;
    longCodeLength.codeLengthLengths = {1, 17, 17};
    RawHeader longDistance;
    longDistance.np = 3;
    longDistance.distanceLengths = {1, 23, 23};
    RawHeader longDistance17 = longDistance;
    longDistance17.distanceLengths = {1, 17, 17};
    // Zero runs past the 510 lengths.
    RawHeader runPast;
    runPast.codeLengthLengths = {1, 2, 2};
    runPast.nc = 510;
    runPast.symbols = {{2, 511}};
    RawHeader runPastLate = runPast;
    runPastLate.symbols.assign(500, {0, 0});
    runPastLate.symbols.push_back({1, 15});
    RawHeader runOnePast = runPast;  // 511 zeros: one past the last length
    runOnePast.symbols = {{2, 491}};
    // Lengths that leave part of the code space empty.
    RawHeader incomplete;
    incomplete.codeLengthLengths = {2, 2, 2, 2};
    incomplete.nc = 2;
    incomplete.symbols = {{3, 0}, {0, 0}};
    RawHeader incompleteAux;
    incompleteAux.codeLengthLengths = {2, 2, 2};

    const struct {
        const char* what;
        RawHeader header;
    } cases[] = {
        {"code-length count 20", count20},     {"literal/length count 511", nc511},
        {"distance count 15", np15},
        {"code-length count 20 after a complete code", count20Complete},
        {"literal/length count 511 after a complete code", nc511Complete},
        {"distance count 15 after a complete code", np15Complete},
        {"code length 17", longCodeLength},
        {"distance length 23", longDistance},  {"distance length 17", longDistance17},
        {"zero run of 531", runPast},          {"zero run past 510 at 500", runPastLate},
        {"zero run of 511", runOnePast},
        {"incomplete literal code", incomplete}, {"incomplete code-length code", incompleteAux},
    };
    for (auto& c : cases) {
        Bytes packed = Stream({c.header});
        packed.resize(packed.size() + 8, 0);
        ASSERT_EQ(Extract(Lh5("m.bin", packed, Bytes(5, 'A'))), EXTRACT_ERR_BAD_DATA) << c.what;
        EXPECT_FALSE(FileExists(out + "/m.bin")) << c.what;
        // The plain decoder, which the fuzz target checks the engine
        // against, refuses the same.
        EXPECT_FALSE(DecodeLh5Plainly(packed, 5).ok) << c.what;
    }
}

TEST_F(Lh5Test, SizeZeroMemberIsAnEmptyFileWithoutDecoding) {
    // Data that would be refused if it were decoded.
    RawHeader count20;
    count20.codeLengthCount = 20;
    for (const Bytes& packed : {Bytes{}, Stream({count20})}) {
        int steps = 0;
        ASSERT_EQ(Extract(Lh5("m.bin", packed, Bytes{}), &steps), EXTRACT_OK);
        EXPECT_TRUE(FileExists(out + "/m.bin"));
        EXPECT_EQ(Output().size(), 0u);
        EXPECT_EQ(steps, 1);
    }
}

TEST_F(Lh5Test, FinalMatchIsCutAtTheMemberSize) {
    std::vector<Token> tokens = {Lit('x'), Match(256, 1)};
    Bytes expected(100, 'x');
    ASSERT_EQ(Extract(Lh5("m.bin", TokenBlock(tokens), expected)), EXTRACT_OK);
    EXPECT_EQ(Output(), expected);
}

TEST_F(Lh5Test, DataThatRunsOutInsideItsRegionEndsWithACrcError) {
    // After one block of one 'A' the member's region ends (the file goes
    // on): zero bits follow, which decode as blocks of single-form codes,
    // so decoding still ends and the CRC rejects the result.
    RawHeader one;
    Bytes expected(5000, 'q');
    expected[0] = 'A';
    int steps = 0;
    EXPECT_EQ(Extract(Lh5("m.bin", Stream({one}), expected), &steps), EXTRACT_ERR_CRC);
    EXPECT_FALSE(FileExists(out + "/m.bin"));
    Bytes zeros(5000, 0);
    zeros[0] = 'A';
    ASSERT_EQ(Extract(Lh5("m.bin", Stream({one}), zeros), &steps), EXTRACT_OK);
    EXPECT_EQ(Output(), zeros);
}

// Slicing must not matter: engines that step in different patterns, each
// interrupted by the others, produce the same bytes.
TEST_F(Lh5Test, ResultDoesNotDependOnHowTheWorkIsSliced) {
    std::vector<Token> tokens;
    for (int i = 0; i < 4000; ++i)
        tokens.push_back(i % 3 ? Lit(i * 31 % 256) : Match(3 + i % 250, 1 + i * 7 % 8000));
    Bytes expected = DecodeReference(tokens);
    Member a = Lh5("a.bin", TokenBlock(tokens), expected);
    Member b = Lh5("b.bin", TokenBlock(tokens), expected);
    Member c = Stored("c.bin", RandomBytes(50000, 3));
    WriteWholeFile(archive, Archive({a, c, b}));

    const int patterns[3] = {1, 7, 1000};
    CLzhExtractor engines[3];
    bool finished[3] = {};
    for (int k = 0; k < 3; ++k) {
        std::string folder = dir + "/slice" + std::to_string(k);
        ASSERT_TRUE(engines[k].Begin(archive.c_str(), folder.c_str(), nullptr));
    }
    while (!(finished[0] && finished[1] && finished[2])) {
        for (int k = 0; k < 3; ++k) {
            for (int s = 0; s < patterns[k] && !finished[k]; ++s) {
                bool done = false;
                ASSERT_TRUE(engines[k].Step(&done)) << k;
                (void)engines[k].Progress();
                finished[k] = done;
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::string folder = dir + "/slice" + std::to_string(k);
        EXPECT_EQ(ReadWholeFile(folder + "/a.bin"), expected);
        EXPECT_EQ(ReadWholeFile(folder + "/b.bin"), expected);
        EXPECT_EQ(ReadWholeFile(folder + "/c.bin"), c.data);
    }
}

}  // namespace
