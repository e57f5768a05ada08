// Relaying one paragraph in place after an edit: only the lines from the first one whose start
// can move down to the first line that comes out as stored after the edit are composed again;
// the caller learns how far the height changed and which strip to redraw.
#include <algorithm>

#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"

ResultCode DPagination::UpdateLineWrappingParagraph(DomainType domain, uint32_t paraStart,
                                                    uint32_t paraEnd, uint32_t editStart,
                                                    uint32_t editEnd, int32_t width, uint32_t level,
                                                    ost_rect* redraw, int32_t* heightChange,
                                                    bool* changed, int32_t* height) {
    if (!redraw || !heightChange || !changed)
        return kErrBadArgument;
    const pgw_view_mode view = MapDomainToViewMode(domain);
    DLineManager* lines = GetLineManager(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    DRenderEngine* engine = GetMeasuringEngine();
    if (!lines || !blocks || !engine)
        return kErrBadArgument;
    DRenderEngine::RenderSettings settings{};
    ResultCode rc = InitRenderParams(&settings, domain, level != 0, paraStart, paraEnd, width);
    if (rc != 0)
        return rc;
    const uint32_t q = settings.rangeEnd;

    uint32_t count = lines->GetNumLines();
    uint32_t index = 0;
    DLineInfo found{};
    if (count > 0 && lines->GetLineInfo(paraStart, &found, &index) != 0)
        index = 0;

    // Walk back from the edited line to one whose start cannot move.
    uint32_t resume = paraStart;
    if (count > 0 && paraStart <= editStart && editStart < q) {
        DLineInfo line{};
        uint32_t j = 0;
        rc = lines->GetLineInfo(editStart, &line, &j);
        if (rc != 0)
            return rc;
        int k = 0;
        while (line.start > paraStart && j > 0) {
            --j;
            --k;
            DLineInfo before{};
            rc = lines->GetLineInfoByIdx(j, &before);
            if (rc != 0)
                return rc;
            line = before;
            settings.lineStart = before.start;
            settings.rangeEnd = q;
            uint32_t end = 0;
            rc = engine->RenderLineOfText(settings, &end, nullptr, nullptr);
            if (rc != 0)
                return rc;
            if (end != before.end)
                continue;
            bool mayDiffer = true;
            rc = engine->CanLineStartDifferAfterEdit(settings, k, &mayDiffer);
            if (rc != 0)
                return rc;
            if (mayDiffer)
                continue;
            resume = before.start;
            break;
        }
    }

    uint32_t cp = paraStart;
    int32_t total = 0;
    bool reuse = false;
    while (cp < q) {
        DLineInfo stored{kNoLineCp, q, 0};
        if (index < count) {
            rc = lines->GetLineInfoByIdx(index, &stored);
            if (rc != 0)
                return rc;
        }
        DLineInfo fresh = stored;
        // A stored line is taken only where it starts here; anything else is composed again.
        if (!((reuse || cp < resume) && stored.start == cp && stored.end > cp)) {
            settings.lineStart = cp;
            settings.rangeEnd = q;
            int32_t h = 0;
            uint32_t end = 0;
            rc = engine->RenderLineOfText(settings, &end, &h, nullptr);
            if (rc != 0)
                return rc;
            if (end <= cp)
                return kErrLayoutBadArgument; // a line must move on, or the walk never ends
            fresh = {cp, end, h};
        }
        if (fresh.start != stored.start) {
            redraw->height += std::max(stored.height, fresh.height);
            *changed = true;
            int32_t delta = 0;
            rc = lines->AddLineHeight(fresh.start, fresh.end, fresh.height, &delta);
            if (rc != 0)
                return rc;
            *heightChange += delta;
            count = lines->GetNumLines();
            if (stored.start < fresh.start)
                ++index; // the stored line stays before the new one
        } else if (fresh.end != stored.end || fresh.height != stored.height) {
            redraw->height += std::max(stored.height, fresh.height);
            *changed = true;
            int32_t delta = 0;
            rc = lines->SetLineInfoByIdx(index, fresh.start, fresh.end, fresh.height, &delta);
            if (rc != 0)
                return rc;
            *heightChange += delta;
            count = lines->GetNumLines();
        } else if (editStart >= fresh.start && editStart < fresh.end) {
            *changed = true;
            redraw->height += fresh.height;
        } else if (*changed) {
            redraw->height += fresh.height;
            if (fresh.end >= editEnd) {
                bool stop = editEnd < fresh.start;
                if (!stop) {
                    // A line opened by a page or column break is composed again regardless.
                    IDataProvider::DCharType type = IDataProvider::ctNormal;
                    rc = m_provider->GetCharType(domain, fresh.start, &type, nullptr);
                    if (rc != 0)
                        return rc;
                    stop =
                        type != IDataProvider::ctPageBreak && type != IDataProvider::ctColumnBreak;
                }
                if (stop)
                    reuse = true;
            }
        } else {
            redraw->y += fresh.height; // nothing changed yet: the redraw starts lower
        }
        cp = fresh.end;
        total += fresh.height;
        ++index;
    }
    rc = blocks->UpdateViewBlock(level, kViewBlockParagraph, paraStart, q, total, width);
    if (rc != 0)
        return rc;
    if (height)
        *height = total;
    return 0;
}
