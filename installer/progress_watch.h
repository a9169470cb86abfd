// When dialog 102 redraws its bar: on a rise of 10 points or more since the
// last drawing, or on a fall, which comes when the next member begins at
// 0 % (and that drawing puts its name into the label). The last drawing is
// what the bar shows, so the rule runs on across slices.
//
// A member takes many steps per point, and Progress() is a division
// (a library call in 32-bit code for members past 21 MB), so the watch asks
// for it only when a drawing may be due: when the engine has opened another
// member, or once enough steps have passed for the percentage to have come
// to 10 points above the last drawing. A step produces one literal or
// match of an -lh5- member (kMaxMatch bytes at most) or one block of a
// stored one (kWindowSize), so a reading c leaves at least
// (next - c - 1) x size / (100 x that) steps before `next` can be reached.
// The drawings are exactly those of asking after every step.
#ifndef INSTALLER_PROGRESS_WATCH_H
#define INSTALLER_PROGRESS_WATCH_H

#include <cstdint>

#include "engine/lzh_extractor.h"

class CProgressWatch {
public:
    static const int kNoDrawing = -1;

    explicit CProgressWatch(const CLzhExtractor& engine);

    // A slice begins with the bar at `drawn`, a percentage of the current
    // member (or 0) that an earlier watch saw after every step.
    void Start(int drawn);

    // Called after every step that did not end the run: the percentage to
    // draw now, or kNoDrawing.
    int AfterStep() {
        if (m_engine.CurrentHeaderPos() == m_member && m_quiet > 0) {
            --m_quiet;
            return kNoDrawing;
        }
        return Ask();
    }

private:
    int Ask();
    void TakeMember();
    void CountQuietSteps(int current);

    const CLzhExtractor& m_engine;
    int m_drawn;        // the percentage last drawn, of the member below
    int32_t m_member;   // that member's header position
    int32_t m_size;     // its original size
    int32_t m_perStep;  // the most bytes one of its steps produces
    int32_t m_quiet;    // steps to come that cannot bring a drawing
};

#endif
