// Breaking one paragraph into lines during the first layout: the render engine composes a line
// at a time, the pagination stores each line and then the paragraph as one block.
#include <algorithm>

#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"

namespace {
constexpr ResultCode kErrWrapBadArgument = 0x07370902;
}

ResultCode DPagination::InitRenderParams(DRenderEngine::RenderSettings* settings,
                                         DomainType domain, bool inTableCell, uint32_t start,
                                         uint32_t end, int32_t width) {
    if (!settings)
        return kErrBadArgument;
    *settings = DRenderEngine::RenderSettings{};
    if (end == kPaginationNoCp) {
        if (!m_provider)
            return kErrBadArgument;
        uint32_t domainStart = 0;
        OSTX_TRY(m_provider->GetDomainRange(domain, &domainStart, &end));
    }
    int32_t margin = inTableCell ? 1 : m_canvas ? m_canvas->metrics.screenMargin : m_settings.margin;
    settings->domain = domain;
    settings->lineStart = start;
    settings->rangeEnd = end;
    settings->width = width;
    settings->leftMargin = margin;
    settings->rightMargin = margin;
    return kResultOk;
}

ResultCode DPagination::PaginateParagraph(DRenderEngine::RenderSettings* settings, uint32_t level,
                                          uint32_t rangeStart, uint32_t rangeEnd,
                                          int32_t* height) {
    if (!settings || !m_provider || !m_measuringEngine)
        return kErrBadArgument;
    pgw_view_mode view = MapDomainToViewMode(settings->domain);
    DLineManager* lines = GetLineManager(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!lines || !blocks)
        return kErrWrapBadArgument;
    const DomainType domain = settings->domain;
    uint32_t s = 0, e = 0;
    if (m_provider->GetVisibleParagraphBounds(domain, settings->lineStart, &s, &e) != kResultOk) {
        // The model cannot say where the visible paragraph lies (a damaged paragraph run): the
        // block the layout was given stands for it, so the rest of the story is still laid out.
        if (rangeEnd == kNoBound || rangeEnd <= settings->lineStart)
            return kErrWrapBadArgument;
        s = settings->lineStart;
        e = rangeEnd;
    }
    RestrictVisibleBounds(rangeStart, rangeEnd, &s, &e);
    if (domain == kDomainTextBoxes) {
        uint32_t boxStart = 0, boxEnd = 0;
        OSTX_TRY(
            GetAdjustedTextboxRange(m_provider, domain, settings->lineStart, &boxStart, &boxEnd));
        RestrictVisibleBounds(boxStart, boxEnd, &s, &e);
    }
    if (height)
        *height = 0;
    // Nothing visible left of the paragraph: move past it.
    if (e <= settings->lineStart) {
        settings->lineStart = std::max(rangeEnd == kNoBound ? e : rangeEnd, settings->lineStart);
        return kResultOk;
    }
    settings->rangeEnd = e;

    // A block already laid out over the same bounds keeps its lines.
    if (DViewBlockList* list = blocks->GetList(level)) {
        uint32_t index = 0;
        bool found = false;
        list->FindViewBlock(s, &index, &found);
        uint32_t bs = 0, be = 0;
        int32_t bh = 0;
        if (found && list->GetBlockInfoForIndex(index, &bs, &be, &bh, nullptr, nullptr) ==
                         kResultOk &&
            bh != kUnknownHeight && bs == s && be == e) {
            settings->lineStart = e;
            if (height)
                *height = bh;
            return kResultOk;
        }
    }

    int64_t total = 0;
    uint32_t lineEnd = 0;
    do {
        uint32_t lineStart = settings->lineStart;
        int32_t lineHeight = 0;
        OSTX_TRY(m_measuringEngine->RenderLineOfText(*settings, &lineEnd, &lineHeight, nullptr));
        // A line always takes at least one character and never runs past the paragraph.
        if (lineEnd <= lineStart || lineEnd > e)
            lineEnd = lineEnd <= lineStart ? std::min(lineStart + 1, e) : e;
        OSTX_TRY(lines->AddLineHeight(lineStart, lineEnd, lineHeight, nullptr));
        total += lineHeight;
        settings->lineStart = lineEnd;
        settings->rangeEnd = e;
    } while (lineEnd < e);

    int32_t paragraphHeight = int32_t(std::min<int64_t>(total, 0x7FFF0000));
    OSTX_TRY(blocks->UpdateViewBlock(level, kViewBlockParagraph, s, e, paragraphHeight,
                                     settings->width));
    settings->lineStart = e;
    if (height)
        *height = paragraphHeight;
    return kResultOk;
}
