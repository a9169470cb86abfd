// Dialog 102's redraws, asked of the watch, against the rule itself:
// Progress() after every step, drawn on a rise of 10 points or a fall. Real
// runs of the engine (test runs, nothing written) over members of every
// kind of size, cut into slices of several lengths, each slice watched
// afresh from the last drawing.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "installer/progress_watch.h"
#include "tests/support/lh5_encoder.h"
#include "tests/support/lzh_builder.h"

namespace {

using namespace lzhtest;

// (step number, percentage) of every drawing.
using Drawings = std::vector<std::pair<long, int>>;

// Runs the archive to its end in slices of sliceSteps steps (0: one slice)
// and records the drawings of the rule and of the watch side by side.
void RunInSlices(const std::string& archive, long sliceSteps, Drawings* rule, Drawings* watched) {
    CLzhExtractor engine;
    ASSERT_TRUE(engine.BeginTest(archive.c_str(), nullptr));
    CProgressWatch watch(engine);
    int drawn = 0;
    int32_t member = -1;
    int last = 0;
    for (long step = 0;; ++step) {
        if (sliceSteps == 0 ? step == 0 : step % sliceSteps == 0) watch.Start(drawn);
        bool done = false;
        ASSERT_TRUE(engine.Step(&done));
        if (done) return;
        const int current = engine.Progress();
        // What the rule draws is a percentage of the member, which never
        // falls while the member lasts.
        ASSERT_GE(current, 0) << "step " << step;
        ASSERT_LE(current, 100) << "step " << step;
        if (engine.CurrentHeaderPos() == member) {
            ASSERT_GE(current, last) << "step " << step;
        }
        member = engine.CurrentHeaderPos();
        last = current;
        if (current < drawn || current >= drawn + 10) {
            rule->push_back({step, current});
            drawn = current;
        }
        const int shown = watch.AfterStep();
        if (shown != CProgressWatch::kNoDrawing) watched->push_back({step, shown});
    }
}

TEST(ProgressWatch, DrawsWhatAskingAfterEveryStepDraws) {
    const std::string dir = MakeTempDir();
    const struct {
        const char* what;
        std::vector<Member> members;
    } cases[] = {
        // Members of one step, of none and of a few between longer ones:
        // falls onto 0 come and go with the drawn percentage.
        {"small, empty and larger members",
         {Packed("a.txt", SampleText(64 << 10, 1)), Stored("empty", {}),
          Packed("one", {7}), Packed("short.txt", SampleText(300, 2)),
          Stored("s.bin", RandomBytes(40000, 3)), Stored("block", RandomBytes(16384, 4)),
          Packed("b.txt", SampleText(200 << 10, 5)), Packed("c.txt", SampleText(900, 6))}},
        // Past 21 MB, size x 100 no longer fits in 32 bits.
        {"a member past 21 MB", {Stored("big.bin", Bytes(22u << 20, 0x5A)),
                                 Packed("after.txt", SampleText(5000, 7))}},
    };
    for (const auto& c : cases) {
        const std::string archive = dir + "/setup.exe";
        WriteFile(archive, Archive(c.members));
        for (long sliceSteps : {0L, 1L, 3L, 50L, 1000L}) {
            Drawings rule, watched;
            RunInSlices(archive, sliceSteps, &rule, &watched);
            EXPECT_FALSE(rule.empty()) << c.what;
            EXPECT_EQ(watched, rule) << c.what << ", slices of " << sliceSteps << " steps";
        }
    }
}

}  // namespace
