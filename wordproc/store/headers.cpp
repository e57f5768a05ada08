#include "wordproc/store/headers.h"

namespace {

void DropFinalMark(unsigned* start, unsigned* end) {
    if (start && end && *end > *start)
        *end -= 1;
}

} // namespace

ResultCode DHdd::GetRangeByIndex(unsigned index, unsigned* start, unsigned* end, void* record) {
    unsigned s = 0, e = 0;
    OSTX_TRY(DRangePlex::GetRangeByIndex(index, &s, &e, record));
    DropFinalMark(&s, &e);
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DHdd::GetRangeFront(unsigned* start, unsigned* end) {
    unsigned s = 0, e = 0;
    OSTX_TRY(DRangePlex::GetRangeFront(&s, &e));
    DropFinalMark(&s, &e);
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DHdd::GetRangeBack(unsigned* start, unsigned* end) {
    unsigned s = 0, e = 0;
    OSTX_TRY(DRangePlex::GetRangeBack(&s, &e));
    DropFinalMark(&s, &e);
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DHdd::GetUnmodifiedRangeByIndex(unsigned index, unsigned* start, unsigned* end) {
    return DRangePlex::GetRangeByIndex(index, start, end, nullptr);
}

ResultCode DHdd::GetRangeForSection(unsigned group, unsigned* first, unsigned* last,
                                    unsigned* start, unsigned* end) {
    // Counted in 64 bits: a group number from a caller must not wrap into range.
    const uint64_t a = uint64_t(group) * kStoriesPerGroup;
    const uint64_t b = a + kStoriesPerGroup - 1;
    if (b >= GetCount())
        return kErrPlexIndex;
    unsigned s = 0, e = 0, ignored = 0;
    OSTX_TRY(DRangePlex::GetRangeByIndex(unsigned(a), &s, &ignored, nullptr));
    OSTX_TRY(DRangePlex::GetRangeByIndex(unsigned(b), &ignored, &e, nullptr));
    if (first)
        *first = unsigned(a);
    if (last)
        *last = unsigned(b);
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

bool DHdd::CheckSectionForData(unsigned group) const {
    const unsigned ranges = GetCount();
    return ranges > 2 && uint64_t(group) * kStoriesPerGroup < ranges - 2;
}

unsigned DHdd::ComputeNumSections() {
    const unsigned ranges = GetCount();
    // Fewer than seven ranges hold no section (and must not wrap below zero).
    m_sections = ranges < 7 ? 0 : (ranges - 7 + kStoriesPerGroup - 1) / kStoriesPerGroup;
    return m_sections;
}

ResultCode DHdd::RemoveSectionHeaders(unsigned first, unsigned groups, unsigned removed) {
    if (groups == 0)
        return kResultOk;
    const uint64_t from = uint64_t(first) * kStoriesPerGroup;
    const uint64_t to = from + uint64_t(groups) * kStoriesPerGroup; // one past the last story
    // CP `to` must remain to end what follows, and group 0 (the separators) is never removed.
    if (first == 0 || to >= GetCount())
        return kErrPlexIndex;
    OSTX_TRY(ShiftOffsets());
    for (uint64_t i = to; i > from; --i) {
        const unsigned index = unsigned(i - 1);
        unsigned cp = 0;
        OSTX_TRY(GetRawCp(index, &cp));
        OSTX_TRY(DRangePlex::DeleteAt(index));
        OSTX_TRY(AddDeleteChange(index, cp, nullptr));
    }
    ComputeNumSections();
    // The later CPs move back now, each with an offset record, so that undo and redo restore
    // them with the deleted stories whatever the change log holds.
    for (unsigned i = unsigned(from); removed != 0 && i <= GetCount(); ++i) {
        unsigned cp = 0;
        OSTX_TRY(GetRawCp(i, &cp));
        const unsigned moved = cp >= removed ? cp - removed : 0;
        WriteCp(i, moved);
        OSTX_TRY(AddOffsetChange(kOffsetBefore, i, cp, moved));
    }
    ClearCache();
    return kResultOk;
}
