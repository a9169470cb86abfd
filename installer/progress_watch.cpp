#include "installer/progress_watch.h"

CProgressWatch::CProgressWatch(const CLzhExtractor& engine)
    : m_engine(engine), m_drawn(0), m_member(0), m_size(0), m_perStep(1), m_quiet(0) {}

void CProgressWatch::Start(int drawn) {
    m_drawn = drawn;
    TakeMember();
    CountQuietSteps(m_engine.Progress());
}

void CProgressWatch::TakeMember() {
    const CLzhHeader member = m_engine.CurrentMember();
    m_member = (int32_t)member.headerPos;
    m_size = (int32_t)member.originalSize;
    m_perStep = member.method == METHOD_LH5 ? lzh::kMaxMatch : CLzhExtractor::kWindowSize;
}

// Within one member the percentage never falls, so only a rise can be due;
// another member starts at 0, a fall unless 0 was drawn last.
int CProgressWatch::Ask() {
    const int current = m_engine.Progress();
    const bool draw = current < m_drawn || current >= m_drawn + 10;
    if (draw) m_drawn = current;
    if (m_engine.CurrentHeaderPos() != m_member) TakeMember();
    CountQuietSteps(current);
    return draw ? current : kNoDrawing;
}

// A reading c means fewer than (c + 1) x size / 100 bytes produced, and
// `next` needs at least next x size / 100. Beyond 100 no rise is left.
void CProgressWatch::CountQuietSteps(int current) {
    const int next = m_drawn + 10;
    if (m_size <= 0 || next > 100) {
        m_quiet = INT32_MAX;
        return;
    }
    const int64_t steps = (int64_t)(next - current - 1) * m_size / (100 * m_perStep);
    m_quiet = steps > 0 ? (int32_t)steps : 0;
}
