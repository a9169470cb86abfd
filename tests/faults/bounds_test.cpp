// Memory of a run does not grow with the members' sizes: the allocations
// made while stepping (by Step or by StepMany) are the same for a member
// four times larger. An engine whose buffers cannot be had fails its runs
// cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "engine/huffman_table.h"
#include "engine/lzh_extractor.h"
#include "tests/support/extract_all.h"
#include "tests/support/greedy_lh5.h"
#include "tests/support/lzh_builder.h"

// Counting replacements of the global allocation functions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// Allocations without exceptions of exactly this many bytes fail.
std::atomic<size_t> g_refused{0};
// Or the one of them that comes when this count reaches 0 (-1: none).
std::atomic<long> g_refuseIn{-1};
}  // namespace

void* operator new(size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (g_counting) ++g_allocations;
    if (size == g_refused) return nullptr;
    if (g_refuseIn >= 0 && g_refuseIn-- == 0) return nullptr;
    return malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

using namespace lzhtest;

namespace {

// Allocations made by the Steps of a whole run (Begin excluded); with a
// budget, by StepMany calls of that budget.
long StepAllocations(const std::string& dir, const std::vector<Member>& members,
                     int32_t budget = 0) {
    WriteWholeFile(dir + "/setup.exe", Archive(members));
    CLzhExtractor engine;
    EXPECT_TRUE(engine.Begin((dir + "/setup.exe").c_str(), (dir + "/out").c_str(), nullptr));
    g_allocations = 0;
    g_counting = true;
    bool done = false;
    long steps = 0;
    while ((budget == 0 ? engine.Step(&done) : engine.StepMany(&done, budget)) && !done) ++steps;
    g_counting = false;
    EXPECT_TRUE(done);
    EXPECT_GT(steps, budget == 0 ? 1000 : 100);
    return g_allocations;
}

TEST(Bounds, StepsAllocateTheSameWhateverTheMemberSize) {
    const TempDir scratch;
    const std::string dir = scratch.Path();
    auto members = [](size_t size) {
        Bytes plain = SampleText(size, 5);
        const Member stored = Stored("s.bin", plain);
        return std::vector<Member>{stored, Packed("p.bin", plain, 16000), stored};
    };
    for (int32_t budget : {0, 4096, CLzhExtractor::kOutputChunk}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        const long small = StepAllocations(dir, members(1 << 20), budget);
        const long large = StepAllocations(dir, members(4 << 20), budget);
        EXPECT_EQ(small, large);
        // A handful in all: per member opened, the output stream's buffer and
        // the platform's record of the open file; once, the tables' arrays.
        EXPECT_LE(large, 16);
    }
}

// Without its window (or a stream's buffer) the engine cannot read the
// archive: every run fails as one that cannot open it, and nothing is made.
TEST(Bounds, AnEngineWithoutItsBuffersFailsEachRun) {
    const TempDir scratch;
    const std::string dir = scratch.Path();
    Member m;
    m.data = Bytes{1, 2, 3};
    WriteWholeFile(dir + "/setup.exe", Archive({m}));
    for (size_t refuse : {(size_t)CLzhExtractor::kWindowAlloc, (size_t)CLzhFile::kBufferSize}) {
        g_refused = refuse;
        CLzhExtractor engine;
        for (int run = 0; run < 2; ++run) {
            EXPECT_FALSE(engine.Begin((dir + "/setup.exe").c_str(), (dir + "/out").c_str(), nullptr));
            EXPECT_EQ(engine.m_error, EXTRACT_ERR_OPEN_ARCHIVE) << refuse;
        }
        g_refused = 0;
        EXPECT_FALSE(FileExists(dir + "/out"));
    }
}

// Each allocation of a table's build refused in turn: the build is refused
// as damaged data, and the same table then builds, decodes and is destroyed
// without touching what it freed.
TEST(Bounds, ATableWhoseAllocationFailsBuildsAgainLater) {
    const int32_t lengths19[19] = {2, 2, 2, 3, 3};
    const int32_t lengths510[510] = {1, 1};
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        CHuffmanTable t;
        t.BuildSingle(14, 8, 3);
        g_refuseIn = n;
        bool threw = false;
        try {
            t.Build(19, 8, lengths19);
            t.Build(510, 12, lengths510);
        } catch (CExceptionLZH&) {
            threw = true;
        }
        const bool refused = g_refuseIn < 0;
        g_refuseIn = -1;
        EXPECT_EQ(threw, refused);
        if (!refused) break;
        t.Build(19, 8, lengths19);
        int32_t symbol = -1;
        EXPECT_EQ(t.Decode(0xE000, &symbol), 3);
        EXPECT_EQ(symbol, 4);
        t.Build(510, 12, lengths510);
        EXPECT_EQ(t.Decode(0x8000, &symbol), 1);
        EXPECT_EQ(symbol, 1);
    }
}

// Each allocation of a run refused in turn (the archive's buffer, the
// output's, the tables'): that run fails with nothing left behind but the
// members before it, and the same engine then extracts everything.
TEST(Bounds, ARunWhoseAllocationFailsLeavesTheEngineWhole) {
    const TempDir dirDir;
    const std::string dir = dirDir.Path();
    const Bytes plain = SampleText(30000, 7);
    const std::vector<Member> members = {Stored("s.bin", {1, 2, 3}), Packed("p.txt", plain)};
    WriteWholeFile(dir + "/setup.exe", Archive(members));
    CLzhExtractor engine;
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const std::string out = dir + "/out" + std::to_string(n);
        g_refuseIn = n;
        const int result = ExtractAll(engine, dir + "/setup.exe", out);
        const bool refused = g_refuseIn < 0;
        g_refuseIn = -1;
        if (!refused) {
            EXPECT_EQ(result, EXTRACT_OK);
            break;
        }
        EXPECT_NE(result, EXTRACT_OK);
        for (const std::string& name : ListFolder(out)) EXPECT_EQ(name, "s.bin");
        const std::string again = out + "-again";
        ASSERT_EQ(ExtractAll(engine, dir + "/setup.exe", again), EXTRACT_OK);
        EXPECT_EQ(ReadWholeFile(again + "/p.txt"), plain);
    }
}

}  // namespace
