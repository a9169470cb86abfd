/*
 * Implements the pacing. Start stamps the clock, and ReadClock runs from TimeToLook once every
 * unitsPerClockRead units.
 */
#include "installer/work_slice.h"

CWorkSlice::CWorkSlice(int64_t (*clock)(), int64_t ticksPerLook, int unitsPerClockRead)
    : m_clock(clock),
      m_ticksPerLook(ticksPerLook),
      m_unitsPerClockRead(unitsPerClockRead < 1 ? 1 : unitsPerClockRead),
      m_units(0),
      m_lastLook(0) {}

void CWorkSlice::Start() {
    m_units = 0;
    m_lastLook = m_clock();
}

bool CWorkSlice::ReadClock() {
    m_units = 0;
    int64_t now = m_clock();
    // For example, with a look interval of 1000 ticks, a last look at tick 5000 and a clock read
    // at 5600, this returns false.
    if (now - m_lastLook < m_ticksPerLook) return false;
    m_lastLook = now;
    return true;
}
