/*
 * Shows a member's percentage and name on one standard-error line, redrawn in place by a carriage
 * return at most once each kRefreshMs of the monotonic clock. Erase blanks the widest line drawn
 * and resets that width for the next member.
 */
#include "tools/lzhx/member_progress.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int TerminalColumns() {
    winsize size;
    // 80 columns when standard error reports no size.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

}  // namespace

CMemberProgress::CMemberProgress() : m_on(isatty(STDERR_FILENO) == 1), m_due(0), m_width(0) {}

void CMemberProgress::Show(const Shown& name, int percent) {
    const int64_t now = NowMs();
    if (now < m_due) return;
    m_due = now + kRefreshMs;
    char line[16];
    snprintf(line, sizeof line, "%3d%%", percent);
    std::string text = line;
    int width = (int)text.size();
    // A line that wraps could not be redrawn in place.
    if (width + 1 + name.width < TerminalColumns()) {
        text += " " + name.text;
        width += 1 + name.width;
    }
    // Spaces hide the rest of a wider earlier line: after "100% a.txt" (10 columns), " 42%" gets
    // 6.
    if (width < m_width) text += std::string((size_t)(m_width - width), ' ');
    m_width = std::max(width, m_width);
    fprintf(stderr, "\r%s", text.c_str());
}

void CMemberProgress::Erase() {
    if (m_width == 0) return;
    fprintf(stderr, "\r%s\r", std::string((size_t)m_width, ' ').c_str());
    m_width = 0;
}
