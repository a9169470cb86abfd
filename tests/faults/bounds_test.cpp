// Memory of a run does not grow with the members' sizes: the allocations
// made while stepping (by Step or by StepMany) are the same for a member
// four times larger. An engine whose buffers cannot be had fails its runs
// cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "engine/lzh_extractor.h"
#include "tests/support/greedy_lh5.h"
#include "tests/support/lzh_builder.h"

// Counting replacements of the global allocation functions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// Allocations without exceptions of exactly this many bytes fail.
std::atomic<size_t> g_refused{0};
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

}  // namespace
