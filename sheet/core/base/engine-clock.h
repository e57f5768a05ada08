// The engine clock: the current local date and time for dates typed without a year and for NOW
// and TODAY. Tests and tools set a fixed moment for the calling thread; otherwise the system's
// local time is read.
#pragma once

#include <ctime>

/// The current moment as local broken-down time (tm_year from 1900, tm_mon 0-11).
void xls_clock_now(struct tm* out);
/// Fixes the calling thread's clock at *moment (null returns it to the system clock).
void xls_clock_set(const struct tm* moment);

/// Fixes the calling thread's clock for the life of the guard and puts back what was there.
class XlsClockScope {
public:
    explicit XlsClockScope(const struct tm& moment);
    ~XlsClockScope();
    XlsClockScope(const XlsClockScope&) = delete;
    XlsClockScope& operator=(const XlsClockScope&) = delete;

private:
    bool m_hadFixed;
    struct tm m_previous;
};
