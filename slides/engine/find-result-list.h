// The matches of a find in slide text, kept for the slide view: the view frees their
// rectangles before each draw and the renderer adds them again while it draws the matched
// characters, so that the screen can outline them.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/rect.h"
#include "core/result.h"

class VString;

namespace Brommel_Ostrane_Stagewell {

/// Kind of a match in slide text; kind 2 sorts after every other kind.
constexpr int32_t kFindResultSlideText = 0;
constexpr int32_t kFindResultLast = 2;

struct FindResultData {
    int32_t kind;
    uint32_t slideIndex;
    uint32_t textBlock;
    uint16_t offset;
    uint32_t slideId;
    /// Owned (malloc); filled while the slide view draws the match.
    DRect* rects;
    uint32_t rectCount;
};

/// The rectangles of one match as GetFindResultRegions gives them.
struct FindRegion {
    DRect* rects;
    uint32_t count;
};

class FindResultListMgr {
public:
    FindResultListMgr();
    ~FindResultListMgr();
    FindResultListMgr(const FindResultListMgr&) = delete;
    FindResultListMgr& operator=(const FindResultListMgr&) = delete;

    /// Forgets every result, the search text and the merged regions.
    void Reset();
    /// Inserts in order (CompareFindResult). The list owns the result's rectangles from then on.
    OSTX_NODISCARD ResultCode AddFindResult(const FindResultData& result);
    /// Slide index, then kind 2 after the others, then block, then offset: <0, 0 or >0.
    static int CompareFindResult(const FindResultData& a, const FindResultData& b);
    OSTX_NODISCARD ResultCode SetSearchString(const VString& text);
    uint32_t GetSearchLength() const { return m_searchLength; }
    bool HasResults() const { return m_hasResults; }
    unsigned GetCount() const { return m_results.GetCount(); }
    /// kErrIndexPastEnd past the end; the rectangles stay the list's.
    OSTX_NODISCARD ResultCode GetResult(unsigned index, FindResultData* out) const;

    /// The kind-0 results of one block one after the other: each call moves on to the next;
    /// `found` false when there is none left. `end` is the last matched character.
    OSTX_NODISCARD ResultCode GetNextFindResultInTextBlock(uint32_t slideId, uint32_t block,
                                                           bool* found, uint16_t* start,
                                                           uint16_t* end);
    /// Adds `rect` to the match of that block whose range holds `offset`; an offset that no
    /// match holds is ignored.
    OSTX_NODISCARD ResultCode AddRect(uint32_t slideId, uint32_t block, uint16_t offset,
                                      const DRect& rect);
    /// One region per match that has rectangles, in list order, in one block the list keeps
    /// until the rectangles change.
    OSTX_NODISCARD ResultCode GetFindResultRegions(FindRegion** out, int32_t* count);

    void FreeRectangleArray();
    void FreeRegionArray();
    void FreeNoteCharOffsetArray();

private:
    void UnsetCursor();

    DVector<FindResultData> m_results;
    uint32_t m_searchLength = 0;
    VString* m_searchText = nullptr;
    bool m_hasResults = false;
    FindRegion* m_regions = nullptr;
    int32_t m_regionCount = 0;
    uint32_t* m_noteOffsets = nullptr;
    uint32_t m_noteOffsetCount = 0;
    int32_t m_cursorIndex = -1;
    uint32_t m_cursorSlideId = 0xFFFFFFFFu;
    uint32_t m_cursorBlock = 0xFFFFFFFFu;
};

} // namespace Brommel_Ostrane_Stagewell
