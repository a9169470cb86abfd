// StepMany against Step: an engine driven by StepMany (alone, or mixed
// with Step) runs beside one driven by Step alone. After every call it must
// stand exactly where the other stands after the Steps that call stands
// for: up to the first one that produced the budget, wrote out the window,
// ended a member or failed. Same results, same errors, same files, on sound
// archives and on damaged ones.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>

#include "engine/lzh_extractor.h"
#include "tests/support/archive_folder.h"
#include "tests/support/engine_probe.h"
#include "tests/support/extract_all.h"
#include "tests/support/greedy_lh5.h"
#include "tests/support/lh5_blocks.h"
#include "tests/support/lzh_builder.h"

using namespace lzhtest;

namespace {

// What a caller and the member's CRC can tell of a run.
struct Standing {
    bool ok, done;
    int32_t error, headerPos, remaining;
    uint16_t crc;
};

Standing Stand(CLzhExtractor& e, bool ok, bool done) {
    CLzhExtractorProbe p(e);
    return {ok, done, e.m_error, e.CurrentHeaderPos(), p.Remaining(), p.Crc()};
}

void ExpectSame(const Standing& batch, const Standing& single) {
    EXPECT_EQ(batch.ok, single.ok);
    EXPECT_EQ(batch.done, single.done);
    EXPECT_EQ(batch.error, single.error);
    EXPECT_EQ(batch.headerPos, single.headerPos);
    EXPECT_EQ(batch.remaining, single.remaining);
    EXPECT_EQ(batch.crc, single.crc);
}

// The budget of each call, or kStep for a Step.
const int64_t kStep = INT64_MIN;
using Plan = std::function<int64_t()>;

class StepManyTest : public ArchiveFolderTest {
protected:
    // Runs the archive both ways and compares them after every call and
    // at the end (the result and every file left).
    void Compare(const Bytes& file, const Plan& plan) {
        Write(file);
        const std::string batchDir = dir + "/batch", singleDir = dir + "/single";
        CLzhExtractor batch, single;
        CLzhExtractorProbe s(single);
        const bool began = batch.Begin(archive.c_str(), batchDir.c_str(), nullptr);
        ASSERT_EQ(single.Begin(archive.c_str(), singleDir.c_str(), nullptr), began);
        ExpectSame(Stand(batch, began, false), Stand(single, began, false));
        bool ok = began, done = false;
        // Bytes of the single run's -lh5- member produced since its window
        // was last written: it goes out once a chunk waits.
        int64_t waiting = 0;
        for (long calls = 0; ok && !done; ++calls) {
            ASSERT_LT(calls, kManySteps);
            const int64_t call = plan();
            ok = call == kStep ? batch.Step(&done) : batch.StepMany(&done, (int32_t)call);
            const int64_t budget = call == kStep ? 1 : call;
            const int32_t member = single.CurrentHeaderPos();
            const int32_t before = s.Remaining();
            const bool stored = single.CurrentMember().method != METHOD_LH5;
            bool singleOk, singleDone, last;
            long steps = 0;
            do {
                const int32_t remaining = s.Remaining();
                singleOk = single.Step(&singleDone);
                ++steps;
                waiting += remaining - s.Remaining();
                const bool written = stored || waiting >= CLzhExtractor::kOutputChunk;
                if (written) waiting = 0;
                const bool movedOn = single.CurrentHeaderPos() != member;
                if (movedOn) waiting = 0;
                last = !singleOk || singleDone || movedOn || written ||
                       before - s.Remaining() >= budget;
            } while (!last);
            if (call == kStep) {
                EXPECT_EQ(steps, 1);
            }
            ExpectSame(Stand(batch, ok, done), Stand(single, singleOk, singleDone));
            if (HasFailure()) return;
        }
        const std::vector<std::string> names = ListFolder(singleDir);
        EXPECT_EQ(ListFolder(batchDir), names);
        for (const std::string& name : names) {
            EXPECT_TRUE(ReadWholeFile(batchDir + "/" + name) == ReadWholeFile(singleDir + "/" + name))
                << name;
        }
    }

    // Every plan on the archive: budgets from below one byte to more than
    // any member, then Step and StepMany in random turns.
    void CompareEveryPlan(const Bytes& file) {
        for (int32_t budget : {-1, 0, 1, 2, 3, 7, 255, 256, 257, 4096, 65535, 65536, 65537,
                               300000, INT32_MAX}) {
            SCOPED_TRACE("budget " + std::to_string(budget));
            Compare(file, [budget] { return budget; });
        }
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("random turns, seed " + std::to_string(seed));
            std::mt19937 random(seed);
            Compare(file, [&random]() -> int64_t {
                if (random() % 3 == 0) return kStep;
                return 1 + random() % (1u << (random() % 18));
            });
        }
        Compare(file, [] { return kStep; });
    }
};

// Literals and matches at every distance, in blocks of random sizes
// (some of one code), some with codes longer than the decoder's tables,
// across several flushes of the window.
Bytes TokenStream(size_t size, uint32_t seed, Bytes* plain) {
    std::mt19937 random(seed);
    std::vector<Token> all;
    BitWriter w;
    size_t produced = 0;
    for (int blocks = 0; produced < size; ++blocks) {
        std::vector<Token> block;
        const int codes = random() % 8 == 0 ? 1 : 1 + (int)(random() % 600);
        for (int i = 0; i < codes; ++i) {
            if (random() % 3 == 0 || produced < 10) {
                block.push_back(Lit((int)(random() % 256)));
                produced += 1;
            } else {
                const int length = 3 + (int)(random() % 254);
                const uint32_t reach = produced < 8192 ? (uint32_t)produced : 8192u;
                const int distance = 1 + (int)(random() % (random() % 2 ? 20 : reach));
                block.push_back(Match(length, distance));
                produced += (size_t)length;
            }
        }
        PutBlock(w, block, -1, blocks % 2 == 1);
        all.insert(all.end(), block.begin(), block.end());
    }
    *plain = DecodeReference(all);
    return w.Finish();
}

// Sound members of every kind: several blocks and flushes, runs, a stored
// member, an empty one, and one of longest matches only that ends inside
// a match with more codes after it, where a group that ran one code too
// far would pass the member's end.
std::vector<Member> SoundMembers() {
    Bytes tokensPlain;
    const Bytes tokens = TokenStream(150000, 7, &tokensPlain);
    std::vector<Token> longest(1000, Match(256, 1));
    longest[0] = Lit('x');
    Member cut = Lh5("cut.bin", TokenBlock(longest), Bytes(1 + 256 * 698 + 100, 'x'));
    return {Lh5("tokens.bin", tokens, tokensPlain),
            Packed("text.txt", SampleText(140000, 8), 3000),
            Stored("stored.bin", RandomBytes(40000, 9)),
            Lh5("empty", {}, {}),
            cut,
            Packed("runs.bin", Bytes(70000, 'A'), 100)};
}

// One block of the longest codes the format has, over more than the 16 KB
// input buffer: 16-bit length codes, then the farthest distance class (a
// 13-bit code) with its 12 extra bits, 41 bits a code. A group sized for
// fewer bits a code (the extra bits forgotten, say) reads past the
// buffer's end where its last code meets it.
TEST_F(StepManyTest, LongestCodesReachTheEndOfTheInputBuffer) {
    std::vector<Token> tokens;
    // Fifteen literals and both lengths below make 17 symbols, the fewest
    // whose deepest codes are 16 bits; a distance in every class, 14.
    for (int i = 0; i < 15; ++i) tokens.push_back(Lit('a' + i));
    for (int distance = 1; distance <= 4096; distance *= 2) tokens.push_back(Match(255, distance));
    while (tokens.size() < 3500) tokens.push_back(Match(256, 8192 - (int)tokens.size() % 64));
    BitWriter w;
    PutBlock(w, tokens, -1, true);
    const Bytes packed = w.Finish();
    ASSERT_GT(packed.size(), (size_t)CLzhFile::kBufferSize + 1000);
    CompareEveryPlan(Archive({Lh5("longest.bin", packed, DecodeReference(tokens))}));
}

TEST_F(StepManyTest, SoundArchives) {
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        CompareEveryPlan(Archive(SoundMembers(), level));
    }
}

TEST_F(StepManyTest, CommittedFixtures) {
    for (const char* name :
         {"level0_lh5.lzh", "level1_lh5.lzh", "level2_lh5.lzh", "level2_stored.lzh"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadWholeFile(std::string(LZH_TEST_DATA_DIR) + "/" + name);
        ASSERT_FALSE(file.empty()) << "fixture missing";
        CompareEveryPlan(file);
    }
}

// Damage inside packed data: cut short, bytes inverted, sizes that do not
// match the data. Each fails somewhere (bad data, a CRC, a header) or
// passes, the same way with either call.
TEST_F(StepManyTest, DamagedArchives) {
    const std::vector<Member> members = SoundMembers();
    const Bytes sound = Archive(members, 2);
    std::mt19937 random(20);
    struct Case {
        std::string what;
        Bytes file;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 6; ++i) {
        const size_t at = 100 + random() % (sound.size() - 100);
        cases.push_back({"cut at " + std::to_string(at), Bytes(sound.begin(), sound.begin() + (long)at)});
        Bytes flipped = sound;
        const size_t flip = 100 + random() % (sound.size() - 100);
        flipped[flip] ^= 0xFF;
        cases.push_back({"flip at " + std::to_string(flip), flipped});
    }
    std::vector<Member> longer = members, shorter = members;
    longer[0].originalSize += 70000;  // zero bits after its data
    shorter[0].originalSize -= 9000;
    cases.push_back({"size beyond the data", Archive(longer, 2)});
    cases.push_back({"size short of the data", Archive(shorter, 2)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompareEveryPlan(c.file);
    }
}

}  // namespace
