#include "slides/engine/text-block.h"

#include <algorithm>
#include <new>

namespace Brommel_Ostrane_Stagewell {

DTextBlock::~DTextBlock() {
    if (m_helpers && m_helpers->cursor)
        m_helpers->cursor->InvalidateCursorHelper(this);
    delete m_lines;
}

ResultCode DTextBlock::Init(uint32_t start, uint32_t end, int32_t width, int32_t documentHeight,
                            uint32_t flags, ViewHelpers* helpers, IRenderCanvas* canvas,
                            IMidBlockShifter* parent, DPowerPointFlattener* flattener,
                            IParentWindow* window) {
    OSTX_TRY(DViewBlock::Init(start, end, width, documentHeight, flags, helpers, canvas, parent,
                              flattener, window));
    if (!m_domain || !helpers->renderEngine)
        return kErrViewBadArgument;
    if (!m_lines) {
        m_lines = new (std::nothrow) DLineManager();
        if (!m_lines)
            return kErrViewNoMemory;
        OSTX_TRY(m_lines->Init());
    }
    return kResultOk;
}

RenderSettings DTextBlock::Settings(uint32_t start) const {
    const int32_t margin = m_canvas->GetMetrics().margin;
    return RenderSettings{m_domain, start, m_end, m_width, margin, margin, true};
}

ResultCode DTextBlock::ComposeInto(DLineManager* store, uint32_t from, uint32_t target) {
    DRenderEngine* engine = m_helpers->renderEngine;
    for (uint32_t at = from; at < m_end && at <= target;) {
        uint32_t lineEnd = 0;
        int32_t height = 0;
        OSTX_TRY(engine->RenderLineOfText(Settings(at), &lineEnd, &height, nullptr));
        if (lineEnd <= at)
            return kErrViewBadArgument; // a line must hold at least one character
        OSTX_TRY(store->PushBack(DLineInfo{at, lineEnd, uint32_t(height), 0}, lineEnd, true));
        at = lineEnd;
    }
    return kResultOk;
}

ResultCode DTextBlock::PrepareLineManager(uint32_t offset, bool atEnd, DLineInfo* line) {
    if (!line || !m_lines)
        return kErrViewBadArgument;
    if (atEnd && offset == m_end)
        offset = m_end - 1;
    if (offset < m_start || offset >= m_end)
        return kErrViewNoSuchLine;
    DLineManager& store = *m_lines;
    DLineInfo first{};
    const bool held = store.GetLineInfo(0, &first) == kResultOk;
    if (held && offset >= first.start && offset < store.GetEndOffset())
        return store.GetLineInfo(store.GetLineIdxOfChar(offset), line);
    uint32_t safe = 0;
    OSTX_TRY(m_domain->GetSafeStart(offset, &safe));
    safe = std::clamp(safe, m_start, offset);
    if (held && offset >= store.GetEndOffset()) {
        const uint32_t storeEnd = store.GetEndOffset();
        if (offset - storeEnd < kLineStoreReach || safe < first.start) {
            OSTX_TRY(ComposeInto(&store, storeEnd, offset));
        } else {
            store.Empty();
            OSTX_TRY(ComposeInto(&store, safe, offset));
        }
    } else if (held && first.start - offset < kLineStoreReach) {
        // Lines just above the stored ones: composed apart and merged in front, when they
        // meet the first stored line exactly.
        DLineManager above;
        OSTX_TRY(above.Init());
        OSTX_TRY(ComposeInto(&above, safe, first.start - 1));
        if (above.GetEndOffset() == first.start) {
            OSTX_TRY(store.MergeLinesFront(&above));
        } else {
            store.Empty();
            OSTX_TRY(ComposeInto(&store, safe, offset));
        }
    } else {
        store.Empty();
        OSTX_TRY(ComposeInto(&store, safe, offset));
    }
    const uint32_t index = store.GetLineIdxOfChar(offset);
    return store.GetLineInfo(index, line);
}

ResultCode DTextBlock::ForceGetPrevLineInfo(DLineInfo* line) {
    if (!line)
        return kErrViewBadArgument;
    const ResultCode rc = m_lines->GetPrevLineInfo(line);
    if (rc != kErrViewNoSuchLine)
        return rc;
    if (line->start <= m_start)
        return kErrViewNoSuchLine;
    return PrepareLineManager(line->start - 1, false, line);
}

ResultCode DTextBlock::ForceGetNextLineInfo(DLineInfo* line) {
    if (!line)
        return kErrViewBadArgument;
    const ResultCode rc = m_lines->GetNextLineInfo(line);
    if (rc != kErrViewNoSuchLine)
        return rc;
    if (line->end >= m_end)
        return kErrViewNoSuchLine;
    return PrepareLineManager(line->end, false, line);
}

ResultCode DTextBlock::CalculateHeightFromCharOffsets(uint32_t from, uint32_t to, uint32_t limit,
                                                      uint32_t* height) {
    if (!height)
        return kErrViewBadArgument;
    *height = 0;
    if (to <= from)
        return kResultOk;
    DLineInfo line{};
    OSTX_TRY(PrepareLineManager(from, false, &line));
    uint64_t sum = 0;
    for (;;) {
        sum += line.height;
        if (limit != kViewUnknown && sum > limit) {
            *height = kViewUnknown;
            return kResultOk;
        }
        if (line.end >= to)
            break;
        OSTX_TRY(ForceGetNextLineInfo(&line));
    }
    *height = uint32_t(std::min<uint64_t>(sum, kViewUnknown - 1));
    return kResultOk;
}

ResultCode DTextBlock::CalculateDocHeight(uint32_t* height, uint32_t limit) {
    if (!height)
        return kErrViewBadArgument;
    if (m_heightKnown) {
        *height = uint32_t(m_documentHeight);
        return kResultOk;
    }
    OSTX_TRY(CalculateHeightFromCharOffsets(m_start, m_end, limit, height));
    if (*height != kViewUnknown) {
        m_documentHeight = int32_t(*height);
        m_heightKnown = true;
    }
    return kResultOk;
}

ResultCode DTextBlock::PrepareBlockAtVerticalLocation(int32_t y, bool* found) {
    if (!found)
        return kErrViewBadArgument;
    if (m_onscreen.pixelsAbove != int32_t(kViewUnknown) &&
        m_documentHeight != int32_t(kViewUnknown)) {
        if (y < m_documentHeight) {
            *found = true;
            return kResultOk;
        }
        if (y == m_documentHeight || m_heightKnown) {
            *found = y == m_documentHeight && !m_heightKnown;
            return kResultOk;
        }
    }
    uint32_t sum = 0;
    OSTX_TRY(CalculateHeightFromCharOffsets(m_start, m_end, uint32_t(std::max(y, 0)), &sum));
    *found = sum == kViewUnknown;
    return kResultOk;
}

ResultCode DTextBlock::SetLocation(const BlockLocation& onscreen, const BlockLocation& offscreen) {
    OSTX_TRY(DViewBlock::SetLocation(onscreen, offscreen));
    const int32_t unknown = int32_t(kViewUnknown);
    uint32_t top = m_onscreen.topOffset;
    int32_t hidden = m_onscreen.topLinePixels;
    DLineInfo line{};
    if (top == kViewUnknown && m_onscreen.pixelsAbove == 0) {
        top = m_start;
        hidden = 0;
    } else if (top == kViewUnknown && m_onscreen.pixelsAbove == unknown) {
        // Entered from below: the last line, wholly above the top edge.
        OSTX_TRY(PrepareLineManager(m_end, true, &line));
        top = line.start;
        hidden = int32_t(line.height);
    } else if (top == kViewUnknown) {
        OSTX_TRY(PrepareLineManager(m_start, false, &line));
        int64_t above = m_onscreen.pixelsAbove;
        for (;;) {
            if (above < int64_t(line.height)) {
                top = line.start;
                hidden = int32_t(above);
                break;
            }
            above -= line.height;
            const ResultCode rc = ForceGetNextLineInfo(&line);
            if (rc == kErrViewNoSuchLine) {
                // The content is shorter than the pixels above: its height is known now.
                m_documentHeight = m_onscreen.pixelsAbove - int32_t(above);
                m_heightKnown = true;
                break;
            }
            OSTX_TRY(rc);
        }
    } else {
        OSTX_TRY(PrepareLineManager(top, true, &line));
        top = line.start;
        hidden = std::clamp(hidden == unknown ? 0 : hidden, 0, int32_t(line.height) - 1);
    }
    for (BlockLocation* l : {&m_onscreen, &m_offscreen}) {
        l->topOffset = top;
        l->topLinePixels = top == kViewUnknown ? unknown : hidden;
    }
    m_band = DRect{m_offscreen.x, m_offscreen.y, m_width, 0};
    m_lines->SetOnScreenLines(kViewUnknown, kViewUnknown);
    return kResultOk;
}

ResultCode DTextBlock::DrawVisibleLines() {
    const uint32_t top = m_onscreen.topOffset;
    if (top == kViewUnknown || m_onscreen.height <= 0)
        return kResultOk;
    DLineInfo line{};
    OSTX_TRY(PrepareLineManager(top, false, &line));
    int32_t hidden = m_onscreen.topLinePixels;
    int32_t y = 0;
    uint32_t first = kViewUnknown, last = kViewUnknown;
    for (;;) {
        const int32_t visible = std::min(int32_t(line.height) - hidden, m_onscreen.height - y);
        if (visible > 0) {
            const DRect screen{m_onscreen.x, m_onscreen.y + y, m_width, visible};
            const DRect band{m_offscreen.x, m_offscreen.y + y, m_width, visible};
            const DrawSettings draw{screen, band, 0, hidden, true};
            uint32_t lineEnd = 0;
            int32_t height = 0;
            OSTX_TRY(m_helpers->renderEngine->RenderLineOfText(Settings(line.start), &lineEnd,
                                                               &height, &draw));
            y += visible;
            if (first == kViewUnknown)
                first = line.index;
            last = line.index;
        }
        hidden = 0;
        if (y >= m_onscreen.height)
            break;
        const ResultCode rc = ForceGetNextLineInfo(&line);
        if (rc == kErrViewNoSuchLine)
            break;
        OSTX_TRY(rc);
    }
    // Lines composed while drawing may have shifted the store's indices: find them again.
    if (first != kViewUnknown) {
        first = m_lines->GetLineIdxOfChar(top);
        last = m_lines->GetLineIdxOfChar(line.start);
    }
    m_lines->SetOnScreenLines(first, last);
    m_band = DRect{m_offscreen.x, m_offscreen.y, m_width, y};
    return kResultOk;
}

ResultCode DTextBlock::ShiftOnscreenBorder(uint32_t border, int32_t* amount) {
    if (!amount || (border != kBorderTop && border != kBorderBottom))
        return kErrViewBadArgument;
    int32_t d = *amount;
    if (border == kBorderTop) {
        if (d > 0)
            d = std::min(d, m_onscreen.height);
        else if (m_onscreen.pixelsAbove != int32_t(kViewUnknown))
            d = std::max(d, -m_onscreen.pixelsAbove);
    } else if (d < 0) {
        d = std::max(d, -m_onscreen.height);
    }
    UpdateBorder(&m_onscreen, border, d);
    *amount = d;
    return kResultOk;
}

void DTextBlock::ShiftCharacterRange(int32_t delta) {
    DViewBlock::ShiftCharacterRange(delta);
    if (m_lines)
        m_lines->AdjustCharIndexForLinesBelow(0, delta);
}

ResultCode DTextBlock::EraseCursor(const DRect& rect) {
    // The off-screen copy holds the text under the caret.
    return m_canvas->CopyRect(kDrawOffscreen, kDrawOnscreen,
                              DRect{rect.x - m_onscreen.x + m_offscreen.x,
                                    rect.y - m_onscreen.y + m_offscreen.y, rect.width, rect.height},
                              DPoint{rect.x, rect.y});
}

void DTextBlock::GetBoundingRect(DRect* rect) {
    if (rect)
        *rect = DRect{m_onscreen.x, m_onscreen.y, m_onscreen.width, m_onscreen.height};
}

} // namespace Brommel_Ostrane_Stagewell
