// The member's percentage on standard error when that is a terminal,
// redrawn in place a few times a second, and erased before anything else
// is printed so that neither the terminal nor a log keeps it.
#ifndef TOOLS_LZHX_MEMBER_PROGRESS_H
#define TOOLS_LZHX_MEMBER_PROGRESS_H

#include <cstdint>

#include "tools/lzhx/shown.h"

class CMemberProgress {
public:
    CMemberProgress();
    bool On() const { return m_on; }
    void Show(const Shown& name, int percent);
    void Erase();

private:
    static const int64_t kRefreshMs = 200;

    bool m_on;
    int64_t m_due;  // when the next redraw may be
    int m_width;    // columns drawn, to erase
};

#endif
