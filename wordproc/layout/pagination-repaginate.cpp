// Bringing the layout up to date after an edit and telling the screen what moved: an edit that
// stays inside paragraphs is relaid line by line and reports the exact band that changed; one
// that can change the block structure (it reaches a row's end or runs into a later row) is
// relaid block by block from the first touched paragraph. Either way the commands are a shift
// of the pixels below the change by the height it gained or lost, then a redraw of the band.
#include <algorithm>

#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"

namespace {

/// Changes whose flags say numbering further down may change (note references, list numbers).
constexpr uint32_t kNumberingFlags = 0x7;
/// The kind of table-structure edits (rows and tables inserted or deleted).
constexpr uint32_t kKindTableStructure = 3;

int32_t KnownHeight(int32_t height) {
    return height == kUnknownHeight ? 0 : height;
}

ResultCode Append(DVector<pgw_update_command>* list, int32_t type, pgw_view_mode view,
                  int32_t param, const ost_rect& rect) {
    pgw_update_command command{};
    command.type = type;
    command.view = int32_t(view);
    command.param = param;
    command.rect = rect;
    return list->AddItem(command);
}

} // namespace

ResultCode DPagination::UpdateAfterEdit(const DataChange& change, uint32_t kind,
                                        DVector<pgw_update_command>* list, bool full,
                                        bool several) {
    if (!list)
        return kErrBadArgument;
    if (change.domain == kDomainHeaders)
        return kResultOk;
    const pgw_view_mode view = MapDomainToViewMode(change.domain);
    if (!IsViewSpecified(m_settings.view_mask, view))
        return kResultOk;
    // A first layout still under way resumes at the same text: its frontier moves with an edit
    // before it; an edit reaching past it sends the layout back to the top-level block it
    // starts in, which is measured again from there on.
    if (!m_complete && change.domain == m_currentDomain && m_currentCp != kPaginationNoCp &&
        change.preStart < m_currentCp) {
        if (change.preEnd > m_currentCp)
            return RestartFirstLayoutAt(change, list);
        m_currentCp = uint32_t(int64_t(m_currentCp) + change.delta);
    }
    // Text the first layout has not reached yet has no lines to relay and nothing on screen:
    // the stores only follow the character counts, and the layout gets there in its turn.
    if (!IsOffsetPaginated(change.domain, change.preStart)) {
        DLineManager* lines = GetLineManager(view);
        DViewBlockListManager* blocks = GetViewBlockListManager(view);
        if (!lines || !blocks)
            return kErrBadArgument;
        OSTX_TRY(lines->InvalidateLines(change.preStart, change.delta));
        return blocks->InvalidateViewBlocks(change.preStart, change.delta);
    }
    if (!full) {
        bool repaginate = false;
        OSTX_TRY(DetermineIfChangeRequiresRepaginating(change, &repaginate));
        if (!repaginate)
            return HandleDataChange(change, list, several);
    }
    return RepaginateAfterEdit(change, kind, list);
}

ResultCode DPagination::RestartFirstLayoutAt(const DataChange& change,
                                             DVector<pgw_update_command>* list) {
    const pgw_view_mode view = MapDomainToViewMode(change.domain);
    DLineManager* lines = GetLineManager(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!lines || !blocks)
        return kErrBadArgument;
    int32_t before = 0;
    if (!blocks->IsEmpty())
        OSTX_TRY(blocks->GetMaxPixelHeight(&before));
    OSTX_TRY(lines->InvalidateLines(change.preStart, change.delta));
    OSTX_TRY(blocks->InvalidateViewBlocks(change.preStart, change.delta));
    uint32_t start = change.postStart;
    int32_t top = before;
    DViewBlockList* levelZero = blocks->GetList(0);
    uint32_t index = 0;
    // The block holding the edit's start, or the last one laid out when the deletion took the
    // end of what was laid out with it.
    if (levelZero && levelZero->GetNumBlocks() > 0 && levelZero->GetEndCp() > 0 &&
        levelZero->GetIndexForCharOffset(std::min(change.postStart, levelZero->GetEndCp() - 1),
                                         false, &index) == kResultOk) {
        OSTX_TRY(
            levelZero->GetBlockInfoForIndex(index, &start, nullptr, nullptr, nullptr, nullptr));
        OSTX_TRY(blocks->GetBlockLocationForIndexAtLevelZero(index, &top));
        uint32_t marked = 0;
        OSTX_TRY(blocks->InvalidateViewBlockHeights(change.domain, start, levelZero->GetEndCp(),
                                                    levelZero->GetEndCp(), &marked, false));
    }
    m_currentCp = std::min(start, change.postStart);
    if (before - top < 1)
        return kResultOk;
    return Append(list, kPgwUpdateRedraw, view, 1, {0, top, m_settings.table_width, before - top});
}

ResultCode DPagination::DetermineIfChangeRequiresRepaginating(const DataChange& change,
                                                              bool* repaginate) {
    if (!repaginate)
        return kErrBadArgument;
    *repaginate = false;
    DViewBlockListManager* blocks = GetViewBlockListManager(MapDomainToViewMode(change.domain));
    if (!blocks)
        return kErrBadArgument;
    uint32_t level = 0;
    uint32_t cp = change.preStart;
    bool passed = false;
    // Each step either goes one level down or on to the next block, so the walk ends.
    while (true) {
        DViewBlockList* list = blocks->GetList(level);
        uint32_t index = 0, start = 0, end = 0;
        ViewBlockType type = kViewBlockFiller;
        // Nothing laid out there: no block structure to change.
        if (!list || list->GetIndexForCharOffset(cp, false, &index) != kResultOk ||
            list->GetBlockInfoForIndex(index, &start, &end, nullptr, nullptr, &type) != kResultOk)
            return kResultOk;
        if (type == kViewBlockTableRow) {
            if (end <= change.preEnd || passed || !blocks->GetList(level + 1)) {
                *repaginate = true;
                return kResultOk;
            }
            ++level;
            continue;
        }
        if (end >= change.preEnd || end <= cp)
            return kResultOk;
        passed = true;
        cp = end;
    }
}

ResultCode DPagination::HandleDataChange(const DataChange& change,
                                         DVector<pgw_update_command>* list, bool several) {
    const pgw_view_mode view = MapDomainToViewMode(change.domain);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks || !list)
        return kErrBadArgument;
    int32_t before = 0, after = 0;
    if (!blocks->IsEmpty())
        OSTX_TRY(blocks->GetMaxPixelHeight(&before));
    ost_rect redraw{};
    int32_t heightChange = 0;
    bool changed = false;
    OSTX_TRY(UpdateLineWrapping(change, !several, &redraw, &heightChange, &changed));
    if (!blocks->IsEmpty())
        OSTX_TRY(blocks->GetMaxPixelHeight(&after));
    if ((change.flags & kNumberingFlags) != 0) {
        // Numbers below may have changed: everything from the first changed line down.
        return Append(list, kPgwUpdateRedraw, view, 1,
                      {redraw.x, redraw.y, redraw.width, std::max(0, after - redraw.y)});
    }
    if (heightChange != 0) {
        // The pixels that were below the changed band before the edit.
        const int32_t top = redraw.y + redraw.height - heightChange;
        if (before - top >= 1)
            OSTX_TRY(Append(list, kPgwUpdateShift, view, heightChange,
                            {0, top, m_settings.wrap_width, before - top}));
    }
    if (redraw.y + redraw.height > after)
        redraw.height = std::max(0, after - redraw.y);
    return Append(list, kPgwUpdateRedraw, view, 1, redraw);
}

ResultCode DPagination::UpdateLineWrapping(const DataChange& change, bool extend, ost_rect* redraw,
                                           int32_t* heightChange, bool* changed) {
    if (!redraw || !heightChange || !changed || !m_provider)
        return kErrBadArgument;
    const DomainType domain = change.domain;
    const pgw_view_mode view = MapDomainToViewMode(domain);
    DLineManager* lines = GetLineManager(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!lines || !blocks)
        return kErrBadArgument;
    *redraw = {0, 0, m_settings.table_width, 0};
    *heightChange = 0;

    OSTX_TRY(blocks->InvalidateViewBlocks(change.preStart, change.delta));
    uint32_t ds = 0, de = 0;
    OSTX_TRY(m_provider->GetDomainRange(domain, &ds, &de));
    uint32_t ts = kNoBound, te = kNoBound;
    if (domain == kDomainTextBoxes)
        OSTX_TRY(GetAdjustedTextboxRange(m_provider, domain, change.postStart, &ts, &te));
    int32_t removed = 0;
    OSTX_TRY(lines->ApplyCharacterDelta(change.preStart, change.delta, &removed));
    *heightChange = removed;
    if (ds == de)
        return kResultOk;
    uint32_t gs = 0, ge = 0;
    IDataProvider::DDataType type = IDataProvider::dtText;
    OSTX_TRY(GetFullDataRange(domain, std::min(change.postStart, de - 1), 0, &gs, &ge, &type));
    ge = std::min(ge, de);

    // The visible paragraphs from the one at the edit's start to the one holding its last
    // character, inside the top-level item and the text box.
    const uint32_t last = change.postEnd > change.postStart ? change.postEnd - 1 : change.postStart;
    uint32_t a = 0, b = 0;
    OSTX_TRY(m_provider->GetVisibleParagraphBounds(domain, std::min(last, de - 1), &a, &b));
    RestrictVisibleBounds(gs, ge, &a, &b);
    RestrictVisibleBounds(ts, te, &a, &b);
    const uint32_t pe = b;
    OSTX_TRY(
        m_provider->GetVisibleParagraphBounds(domain, std::min(change.postStart, de - 1), &a, &b));
    RestrictVisibleBounds(gs, ge, &a, &b);
    RestrictVisibleBounds(ts, te, &a, &b);
    const uint32_t ps = a;
    const uint32_t paragraphEnd = b;
    int32_t top = 0;
    if (ps > 0 && !blocks->IsEmpty()) {
        uint32_t index = 0;
        if (blocks->GetIndexForCharOffset(0, ps - 1, &index, false) == kResultOk) {
            int32_t blockTop = 0, height = 0;
            OSTX_TRY(blocks->GetBlockLocationForIndexAtLevelZero(index, &blockTop));
            OSTX_TRY(blocks->GetBlockInfoForIndex(0, index, nullptr, nullptr, &height, nullptr,
                                                  nullptr));
            top = blockTop + KnownHeight(height);
        }
    }

    if (type == IDataProvider::dtText) {
        *changed = false;
        const int32_t width = m_settings.wrap_width;
        uint32_t cp = ps;
        uint32_t end = paragraphEnd;
        while (cp < pe && end > cp) {
            OSTX_TRY(UpdateLineWrappingParagraph(domain, cp, end, change.postStart, change.postEnd,
                                                 width, 0, redraw, heightChange, changed, nullptr));
            cp = end;
            if (cp >= de)
                break;
            OSTX_TRY(m_provider->GetVisibleParagraphBounds(domain, cp, &a, &end));
            RestrictVisibleBounds(gs, ge, &a, &end);
            RestrictVisibleBounds(ts, te, &a, &end);
        }
        // After a paragraph was split or joined, the paragraphs behind it may not match their
        // blocks any more: they are relaid until one still has a block of exactly its bounds.
        // The item that held the edit ends with its paragraph (a split leaves the second half
        // outside it), so only the text box and the story bound this walk; a table behind
        // ends it through its block.
        if (cp < de && end <= cp) {
            OSTX_TRY(m_provider->GetVisibleParagraphBounds(domain, cp, &a, &end));
            RestrictVisibleBounds(ts, te, &a, &end);
        }
        while (extend && cp < te && cp < de && end > cp) {
            DViewBlockList* list = blocks->GetList(0);
            uint32_t index = 0, bs = 0, be = 0;
            ViewBlockType blockType = kViewBlockFiller;
            if (list && list->GetIndexForCharOffset(cp, false, &index) == kResultOk &&
                list->GetBlockInfoForIndex(index, &bs, &be, nullptr, nullptr, &blockType) ==
                    kResultOk &&
                (blockType != kViewBlockParagraph || (bs == cp && be == end)))
                break;
            OSTX_TRY(UpdateLineWrappingParagraph(domain, cp, end, change.postStart, change.postEnd,
                                                 width, 0, redraw, heightChange, changed, nullptr));
            cp = end;
            if (cp >= de)
                break;
            OSTX_TRY(m_provider->GetVisibleParagraphBounds(domain, cp, &a, &end));
            RestrictVisibleBounds(ts, te, &a, &end);
        }
        // The band was measured from the first relaid paragraph's top.
        redraw->y += top;
        return kResultOk;
    }

    // Inside a table: the row holding the edit is relaid, and the whole view from the row down
    // is drawn again (nothing is shifted: the rows below may have moved by any amount).
    uint32_t rowStart = 0, rowEnd = 0;
    OSTX_TRY(m_provider->GetRowFormat(domain, change.postStart, 1, &rowStart, &rowEnd, nullptr));
    OSTX_TRY(UpdateLineWrappingRow(domain, rowStart, rowEnd, 1, ge, m_settings.table_width, ps, pe,
                                   change.postStart, change.postEnd, extend, redraw, heightChange,
                                   changed, nullptr));
    *heightChange = 0;
    int32_t rowTop = 0, total = 0;
    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForCharOffset(0, rowStart, &index, false));
    OSTX_TRY(blocks->GetBlockLocationForIndexAtLevelZero(index, &rowTop));
    OSTX_TRY(blocks->GetMaxPixelHeight(&total));
    *redraw = {0, rowTop, m_settings.table_width, std::max(0, total - rowTop)};
    return kResultOk;
}

ResultCode DPagination::RepaginateAfterEdit(const DataChange& change, uint32_t kind,
                                            DVector<pgw_update_command>* list) {
    if (!list || !m_provider)
        return kErrBadArgument;
    const DomainType domain = change.domain;
    const pgw_view_mode view = MapDomainToViewMode(domain);
    DLineManager* lines = GetLineManager(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!lines || !blocks)
        return kErrBadArgument;
    uint32_t ds = 0, de = 0;
    OSTX_TRY(m_provider->GetDomainRange(domain, &ds, &de));
    uint32_t ts = kNoBound, te = kNoBound;
    if (domain == kDomainTextBoxes)
        OSTX_TRY(GetAdjustedTextboxRange(m_provider, domain, change.postStart, &ts, &te));
    const uint32_t limit = domain == kDomainTextBoxes ? te : de;

    // 1. The band the touched top-level blocks took before the edit.
    ost_rect redraw{0, 0, m_settings.table_width, 0};
    int32_t before = 0;
    DViewBlockList* levelZero = blocks->GetList(0);
    const bool empty = !levelZero || levelZero->GetNumBlocks() == 0;
    ResultCode rc = kResultOk;
    if (!empty) {
        rc = blocks->GetMaxPixelHeight(&before);
        if (rc == kResultOk && change.preStart >= levelZero->GetEndCp()) {
            redraw.y = before;
        } else if (rc == kResultOk) {
            uint32_t index = 0;
            rc = levelZero->GetIndexForCharOffset(change.preStart, false, &index);
            if (rc == kResultOk)
                rc = blocks->GetBlockLocationForIndexAtLevelZero(index, &redraw.y);
            for (uint32_t i = index; rc == kResultOk && i < levelZero->GetNumBlocks(); ++i) {
                uint32_t end = 0;
                int32_t height = 0;
                rc = levelZero->GetBlockInfoForIndex(i, nullptr, &end, &height, nullptr, nullptr);
                redraw.height += KnownHeight(height);
                // A range ending with a block's end took its mark: the block behind joins it
                // and is laid out again with it.
                const bool joins = end == change.preEnd && change.preEnd != change.preStart;
                if (end >= change.preEnd && !joins)
                    break;
            }
        }
    }

    // 2. Lines and blocks follow the text; the touched blocks are measured again.
    uint32_t stop = 0;
    if (rc == kResultOk)
        rc = lines->InvalidateLines(change.preStart, change.delta);
    if (rc == kResultOk)
        rc = blocks->InvalidateViewBlocks(change.preStart, change.delta);
    if (rc == kResultOk && !blocks->IsEmpty())
        rc = blocks->InvalidateViewBlockHeights(domain, change.postStart, change.postEnd, limit,
                                                &stop, true);

    // 3. A table structure edit also remeasures the row it ends in.
    uint32_t level = 0;
    if (rc == kResultOk && kind == kKindTableStructure && change.postEnd < de && !empty) {
        rc =
            GetMaxCommonTableLevelOfRegion(view, change.postStart, change.postStart, &level, false);
        if (level > 0)
            --level;
        DViewBlockList* rows = blocks->GetList(level);
        uint32_t index = 0, end = 0;
        ViewBlockType type = kViewBlockFiller;
        if (rc == kResultOk && rows &&
            rows->GetIndexForCharOffset(change.postEnd, false, &index) == kResultOk &&
            rows->GetBlockInfoForIndex(index, nullptr, &end, nullptr, nullptr, &type) ==
                kResultOk &&
            type == kViewBlockTableRow) {
            rc = rows->SetViewBlockHeight(index, kUnknownHeight);
            stop = std::max(stop, end);
        }
    }

    // 4 to 6. Where the relayout starts.
    uint32_t s = change.postStart, q = change.postEnd;
    if (rc == kResultOk && !empty && change.postStart < de)
        rc = GetRestrictedVisibleParagraphBounds(m_provider, domain, 0, change.postStart, &s, &q);
    if (rc == kResultOk && levelZero && levelZero->GetNumBlocks() > 0) {
        uint32_t index = 0, start = 0;
        int32_t height = 0;
        if (levelZero->GetIndexForCharOffset(s, false, &index) == kResultOk) {
            if (levelZero->GetBlockInfoForIndex(index, &start, nullptr, &height, nullptr,
                                                nullptr) == kResultOk &&
                height == kUnknownHeight && start <= s) {
                s = start;
            } else if (index > 0 &&
                       levelZero->GetBlockInfoForIndex(index - 1, &start, nullptr, &height, nullptr,
                                                       nullptr) == kResultOk &&
                       height == kUnknownHeight) {
                s = start;
            }
        }
    }
    if (rc == kResultOk && change.postStart > 0 && s > 0 && change.postStart > ds) {
        // A row ending right where the edit starts (its row mark) is measured again too.
        DViewBlockList* rows = blocks->GetList(level);
        uint32_t index = 0, end = 0;
        ViewBlockType type = kViewBlockFiller;
        if (rows && rows->GetIndexForCharOffset(s - 1, false, &index) == kResultOk &&
            rows->GetBlockInfoForIndex(index, nullptr, &end, nullptr, nullptr, &type) ==
                kResultOk &&
            type == kViewBlockTableRow && end == change.postStart) {
            rc = rows->SetViewBlockHeight(index, kUnknownHeight);
            --s;
        }
    }

    // 7. Where it ends.
    if (rc == kResultOk) {
        if (change.postStart == change.postEnd) {
            stop = std::max(stop, q);
        } else if (change.postEnd < de) {
            uint32_t is = 0, ie = 0;
            IDataProvider::DDataType type = IDataProvider::dtText;
            rc = GetFullDataRange(domain, change.postEnd, 0, &is, &ie, &type);
            if (rc == kResultOk && type != IDataProvider::dtText) {
                if (stop < ie)
                    rc = EnsureLastTableLineAccountedFor(domain, 0, ie, change.postStart,
                                                         change.postEnd, limit, &stop);
            } else if (rc == kResultOk) {
                uint32_t a = 0, b = 0;
                rc = m_provider->GetVisibleParagraphBounds(domain, change.postEnd, &a, &b);
                RestrictVisibleBounds(is, ie, &a, &b);
                RestrictVisibleBounds(ts, te, &a, &b);
                uint32_t marked = 0;
                if (rc == kResultOk && b > 0 && !blocks->IsEmpty())
                    rc =
                        blocks->InvalidateViewBlockHeights(domain, b - 1, b, limit, &marked, false);
                stop = std::max({stop, marked, b});
            }
        } else {
            uint32_t a = 0, b = 0;
            rc = m_provider->GetVisibleParagraphBounds(domain, change.postEnd - 1, &a, &b);
            stop = std::max(stop, b);
        }
    }

    // 8. Lay the range out again.
    if (rc == kResultOk)
        rc = Repaginate(domain, s, std::min(stop, de));
    int32_t after = 0;
    const ResultCode heightRc = blocks->IsEmpty() ? kResultOk : blocks->GetMaxPixelHeight(&after);

    // 9. Commands.
    if ((change.flags & kNumberingFlags) != 0) {
        if (heightRc == kResultOk) {
            const ResultCode added =
                Append(list, kPgwUpdateRedraw, view, 1,
                       {redraw.x, redraw.y, redraw.width, std::max(0, after - redraw.y)});
            if (rc == kResultOk)
                rc = added;
        }
        return rc != kResultOk ? rc : heightRc;
    }
    OSTX_TRY(rc);
    OSTX_TRY(heightRc);
    const int32_t oldBottom = redraw.y + redraw.height;
    if (after != before && before - oldBottom >= 1)
        OSTX_TRY(Append(list, kPgwUpdateShift, view, after - before,
                        {redraw.x, oldBottom, redraw.width, before - oldBottom}));
    redraw.height = std::max(0, redraw.height + after - before);
    return Append(list, kPgwUpdateRedraw, view, 1, redraw);
}

ResultCode DPagination::UpdateAfterSelectionChange(pgw_view_mode view, uint32_t start, uint32_t end,
                                                   DVector<pgw_update_command>* list) {
    if (!list)
        return kErrBadArgument;
    // A view this pagination does not show, or shows empty, has nothing to redraw.
    if (!IsViewSpecified(m_settings.view_mask, view))
        return kResultOk;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks || blocks->IsEmpty())
        return kResultOk;
    ost_rect rects[kRegionMaxRects] = {};
    uint32_t count = 0;
    OSTX_TRY(GetRegionForCharacterRange(view, start, end, false, rects, &count));
    if (count == 0)
        return kResultOk;
    ost_rect all = rects[0];
    for (uint32_t i = 1; i < count && i < kRegionMaxRects; ++i)
        OstRectGetUnion(all, rects[i], &all);
    return Append(list, kPgwUpdateRedraw, view, 0, all);
}
