// CWorkSlice, the pacing of the installer's work on the UI thread: how
// often it reads the clock and when it says to look at the queue.
#include <cstdint>

#include <gtest/gtest.h>

#include "installer/work_slice.h"

namespace {

// A fake clock that counts its reads.
int64_t g_now;
int g_clockReads;
int64_t FakeClock() {
    ++g_clockReads;
    return g_now;
}

TEST(WorkSlice, ReadsTheClockEveryFewUnitsAndLooksOncePerInterval) {
    g_now = 1000;
    g_clockReads = 0;
    CWorkSlice slice(FakeClock, 100, 64);
    slice.Start();
    EXPECT_EQ(g_clockReads, 1);
    for (int i = 0; i < 640; ++i) EXPECT_FALSE(slice.TimeToLook());  // time stands
    EXPECT_EQ(g_clockReads, 11);

    g_now += 100;
    int looks = 0;
    int unitsToLook = 0;
    for (int i = 0; i < 64 && looks == 0; ++i) {
        ++unitsToLook;
        if (slice.TimeToLook()) ++looks;
    }
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(unitsToLook, 64);
    // Right after a look the interval starts again.
    for (int i = 0; i < 640; ++i) EXPECT_FALSE(slice.TimeToLook());
}

TEST(WorkSlice, OneUnitPerReadLooksAsSoonAsTheIntervalIsOver) {
    g_now = 0;
    CWorkSlice slice(FakeClock, 10, 1);
    slice.Start();
    g_now = 9;
    EXPECT_FALSE(slice.TimeToLook());
    g_now = 10;
    EXPECT_TRUE(slice.TimeToLook());
    EXPECT_FALSE(slice.TimeToLook());
    // A new slice starts its interval afresh.
    g_now = 100;
    slice.Start();
    EXPECT_FALSE(slice.TimeToLook());
}

}  // namespace
