#include "sheet/core/base/engine-clock.h"

#include <cstring>

// Named rather than anonymous: the library is built as unity sources.
namespace xlsclock {

// Per thread, so that a fixed clock in one document's thread never shows in another's.
thread_local bool t_fixed = false;
thread_local struct tm t_moment = {};

} // namespace xlsclock

void xls_clock_now(struct tm* out) {
    if (!out)
        return;
    if (xlsclock::t_fixed) {
        *out = xlsclock::t_moment;
        return;
    }
    time_t now = time(nullptr);
    struct tm local;
    std::memset(&local, 0, sizeof local);
    if (!localtime_r(&now, &local))
        std::memset(&local, 0, sizeof local);
    *out = local;
}

void xls_clock_set(const struct tm* moment) {
    xlsclock::t_fixed = moment != nullptr;
    if (moment)
        xlsclock::t_moment = *moment;
}

XlsClockScope::XlsClockScope(const struct tm& moment)
    : m_hadFixed(xlsclock::t_fixed), m_previous(xlsclock::t_moment) {
    xls_clock_set(&moment);
}

XlsClockScope::~XlsClockScope() {
    xlsclock::t_fixed = m_hadFixed;
    xlsclock::t_moment = m_previous;
}
