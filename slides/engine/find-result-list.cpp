/*
 * Keeps find matches sorted by their place in the presentation and gathers the rectangles of each
 * one. A match stores only its offset, so the current search length gives its range both in the
 * walk over a block and in AddRect. GetNextFindResultInTextBlock leaves a cursor on the match it
 * returned, and AddRect tries that match first. GetFindResultRegions packs the rectangles into one
 * cached block, which is dropped whenever matches or rectangles change.
 */
#include "slides/engine/find-result-list.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/vstring.h"

namespace Brommel_Ostrane_Stagewell {

FindResultListMgr::FindResultListMgr() : m_results(1, 0) {}

FindResultListMgr::~FindResultListMgr() {
    Reset();
}

// A negative index makes the next walk scan from the first result; the slide id and block are only
// compared while the index is valid.
void FindResultListMgr::UnsetCursor() {
    m_cursorIndex = -1;
    m_cursorSlideId = 0xFFFFFFFFu;
    m_cursorBlock = 0xFFFFFFFFu;
}

void FindResultListMgr::Reset() {
    m_searchLength = 0;
    delete m_searchText;
    m_searchText = nullptr;
    m_hasResults = false;
    FreeRegionArray();
    FreeNoteCharOffsetArray();
    UnsetCursor();
    // Rectangles are reached through the results, so they must be freed before the list is
    // emptied; FindResultData has no destructor to do it.
    FreeRectangleArray();
    m_results.Reset();
}

// Kinds other than kFindResultLast do not rank against each other: between kinds 0 and 1 on one
// slide, block and then offset decide.
int FindResultListMgr::CompareFindResult(const FindResultData& a, const FindResultData& b) {
    if (a.slideIndex != b.slideIndex)
        return a.slideIndex < b.slideIndex ? -1 : 1;
    if (a.kind != b.kind) {
        if (a.kind == kFindResultLast)
            return 1;
        if (b.kind == kFindResultLast)
            return -1;
    }
    if (a.textBlock != b.textBlock)
        return a.textBlock < b.textBlock ? -1 : 1;
    if (a.offset != b.offset)
        return a.offset < b.offset ? -1 : 1;
    return 0;
}

ResultCode FindResultListMgr::AddFindResult(const FindResultData& result) {
    // After the last result that does not sort above the new one: equal results keep the
    // order they came in.
    unsigned at = m_results.GetCount();
    while (at > 0 && CompareFindResult(m_results.GetData()[at - 1], result) > 0)
        --at;
    OSTX_TRY(m_results.InsertItem(at, result));
    m_hasResults = true;
    if (result.kind == kFindResultLast)
        FreeNoteCharOffsetArray();
    FreeRegionArray();
    // The cursor is a plain index, and an insertion before it would leave it on a different match.
    UnsetCursor();
    return kResultOk;
}

ResultCode FindResultListMgr::SetSearchString(const VString& text) {
    if (!m_searchText) {
        m_searchText = new (std::nothrow) VString();
        if (!m_searchText)
            return kErrNoMemory;
    }
    OSTX_TRY(m_searchText->Copy(text));
    m_searchLength = m_searchText->GetNumChars();
    return kResultOk;
}

ResultCode FindResultListMgr::GetResult(unsigned index, FindResultData* out) const {
    if (!out)
        return kErrBadArgument;
    return m_results.GetItem(index, out);
}

// Continues after the cursor for the same slide and block, looking at the next entry only, and
// otherwise scans from the start. Once the block is exhausted the cursor is cleared, so a further
// call for that block starts over at its first match.
ResultCode FindResultListMgr::GetNextFindResultInTextBlock(uint32_t slideId, uint32_t block,
                                                           bool* found, uint16_t* start,
                                                           uint16_t* end) {
    if (!found || !start || !end)
        return kErrBadArgument;
    *found = false;
    const FindResultData* results = m_results.GetData();
    const unsigned count = m_results.GetCount();
    if (m_cursorIndex >= 0 && slideId == m_cursorSlideId && block == m_cursorBlock) {
        const unsigned next = unsigned(m_cursorIndex) + 1;
        if (next < count && results[next].kind == kFindResultSlideText &&
            results[next].slideId == slideId && results[next].textBlock == block) {
            m_cursorIndex = int32_t(next);
            *found = true;
        } else {
            UnsetCursor();
            return kResultOk;
        }
    } else {
        for (unsigned i = 0; i < count; ++i) {
            if (results[i].kind == kFindResultSlideText && results[i].slideId == slideId &&
                results[i].textBlock == block) {
                m_cursorIndex = int32_t(i);
                m_cursorSlideId = slideId;
                m_cursorBlock = block;
                *found = true;
                break;
            }
        }
        if (!*found) {
            UnsetCursor();
            return kResultOk;
        }
    }
    const FindResultData& hit = results[m_cursorIndex];
    *start = hit.offset;
    // Offset 10 with length 4 gives 13. A zero length gives the start itself, and the 32-bit sum
    // lets an end past 0xFFFF be held there instead of wrapping.
    const uint32_t last = uint32_t(hit.offset) + (m_searchLength ? m_searchLength - 1 : 0);
    *end = static_cast<uint16_t>(last > 0xFFFFu ? 0xFFFFu : last);
    return kResultOk;
}

ResultCode FindResultListMgr::AddRect(uint32_t slideId, uint32_t block, uint16_t offset,
                                      const DRect& rect) {
    FindResultData* results = m_results.GetData();
    const unsigned count = m_results.GetCount();
    auto holds = [&](const FindResultData& r) {
        return r.slideId == slideId && r.textBlock == block && offset >= r.offset &&
               uint32_t(offset) < uint32_t(r.offset) + m_searchLength;
    };
    FindResultData* target = nullptr;
    // Ranges may overlap, so the cursor's match has first claim: with length 4 and matches at 0
    // and 2, offset 3 lies in both.
    if (m_cursorIndex >= 0 && unsigned(m_cursorIndex) < count && holds(results[m_cursorIndex]))
        target = &results[m_cursorIndex];
    for (unsigned i = 0; !target && i < count; ++i)
        if (holds(results[i]))
            target = &results[i];
    if (!target)
        return kResultOk;
    if (target->rectCount >= 0x0FFFFFFFu)
        return kErrNoMemory;
    // The result goes to a local first, so on failure the match keeps its old array and count.
    void* grown = std::realloc(target->rects, (size_t(target->rectCount) + 1) * sizeof(DRect));
    if (!grown)
        return kErrNoMemory;
    target->rects = static_cast<DRect*>(grown);
    target->rects[target->rectCount++] = rect;
    FreeRegionArray();
    return kResultOk;
}

// Without rectangles this succeeds with null and 0. The caller borrows the block and must not free
// it.
ResultCode FindResultListMgr::GetFindResultRegions(FindRegion** out, int32_t* count) {
    if (!out || !count)
        return kErrBadArgument;
    *out = nullptr;
    *count = 0;
    if (m_regions) {
        *out = m_regions;
        *count = m_regionCount;
        return kResultOk;
    }
    const FindResultData* results = m_results.GetData();
    const unsigned n = m_results.GetCount();
    size_t regions = 0;
    size_t rects = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (results[i].rectCount != 0 && results[i].rects) {
            ++regions;
            rects += results[i].rectCount;
        }
    }
    if (regions == 0)
        return kResultOk;
    // Headers first, then all rectangles: matches with 1 and 3 rectangles make 2 headers and 4
    // rectangles, and the second header points at rectangle 1. A single free releases everything.
    const size_t bytes = regions * sizeof(FindRegion) + rects * sizeof(DRect);
    auto* block = static_cast<FindRegion*>(std::malloc(bytes));
    if (!block)
        return kErrNoMemory;
    auto* next = reinterpret_cast<DRect*>(block + regions);
    size_t r = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (results[i].rectCount == 0 || !results[i].rects)
            continue;
        std::memcpy(next, results[i].rects, results[i].rectCount * sizeof(DRect));
        block[r].rects = next;
        block[r].count = results[i].rectCount;
        next += results[i].rectCount;
        ++r;
    }
    m_regions = block;
    m_regionCount = int32_t(regions);
    *out = m_regions;
    *count = m_regionCount;
    return kResultOk;
}

// The matches stay. Pointer and count are cleared together because AddRect grows the same entries
// again.
void FindResultListMgr::FreeRectangleArray() {
    FindResultData* results = m_results.GetData();
    for (unsigned i = 0; i < m_results.GetCount(); ++i) {
        std::free(results[i].rects);
        results[i].rects = nullptr;
        results[i].rectCount = 0;
    }
    FreeRegionArray();
}

void FindResultListMgr::FreeRegionArray() {
    std::free(m_regions);
    m_regions = nullptr;
    m_regionCount = 0;
}

void FindResultListMgr::FreeNoteCharOffsetArray() {
    std::free(m_noteOffsets);
    m_noteOffsets = nullptr;
    m_noteOffsetCount = 0;
}

} // namespace Brommel_Ostrane_Stagewell
