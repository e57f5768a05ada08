#include "wordproc/layout/text-stops.h"

#include "core/utf16.h"
#include "core/vstring.h"
#include "wordproc/model/model-interfaces.h"

namespace {
/// No letter carries more marks than this in real text; a longer run is stepped over anyway.
constexpr uint32_t kMaxCluster = 64;
} // namespace

bool IsTextStopBetween(uint16_t prev, uint16_t next) {
    if (prev >= 0xD800 && prev <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF)
        return false;
    // A mark after a control character (a paragraph mark, a cell mark) has nothing to attach
    // to and stands alone.
    return !(IsCombiningMark(next) && prev >= 0x20);
}

ResultCode IsTextStop(IDataProvider* provider, DomainType domain, uint32_t cp, bool* stop) {
    if (!provider || !stop)
        return kErrBadArgument;
    *stop = true;
    if (cp == 0)
        return kResultOk;
    VString pair;
    OSTX_TRY(provider->GetText(domain, cp - 1, 2, &pair));
    if (pair.GetNumChars() >= 2)
        *stop = IsTextStopBetween(pair.GetUCharAt(0), pair.GetUCharAt(1));
    return kResultOk;
}

ResultCode SnapToTextStop(IDataProvider* provider, DomainType domain, uint32_t* cp, bool forward,
                          uint32_t low, uint32_t high) {
    if (!cp)
        return kErrBadArgument;
    if (*cp <= low || *cp > high)
        return kResultOk;
    bool stop = true;
    OSTX_TRY(IsTextStop(provider, domain, *cp, &stop));
    if (stop)
        return kResultOk;
    // Read the neighbourhood once and walk it.
    const uint32_t from = *cp > kMaxCluster + low ? *cp - kMaxCluster : low;
    const uint32_t to = high - *cp > kMaxCluster ? *cp + kMaxCluster : high;
    VString text;
    OSTX_TRY(provider->GetText(domain, from, to - from + 1, &text));
    const uint32_t n = text.GetNumChars();
    auto stopAt = [&](uint32_t at) {
        if (at <= from || at >= from + n)
            return true;
        return IsTextStopBetween(text.GetUCharAt(at - from - 1), text.GetUCharAt(at - from));
    };
    uint32_t ahead = *cp, back = *cp;
    while (ahead < to && !stopAt(ahead))
        ++ahead;
    while (back > from && !stopAt(back))
        --back;
    const bool aheadOk = stopAt(ahead) && ahead <= high;
    const bool backOk = stopAt(back) && back >= low;
    if (forward)
        *cp = aheadOk ? ahead : back;
    else
        *cp = backOk ? back : ahead;
    return kResultOk;
}
