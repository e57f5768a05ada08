// Table layout: a row's cells sit side by side, each a small column of paragraphs and nested
// tables laid out at the cell's width. Rows are fitted to the width they are laid out at; hidden
// rows and merge-continuation cells take no height; the table's bottom border belongs to its last
// row shown.
#include <algorithm>
#include <cmath>

#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/store/small-props.h"

namespace {
// Turns a table row into stored layout: the row's format is read, its cell edges in twips are
// fitted to a pixel width, the cells are stacked and measured, and the result is stored as line
// heights and view blocks. PaginateRow and PaginateCell call each other, one level deeper for each
// nested table. Row blocks of a table at level L are kept in block list L - 1 and its cells'
// paragraphs in list L, so level 0 is refused wherever a row is laid out. UpdateLineWrappingRow
// repeats the work after an edit and takes the heights of untouched cells from those lists, so it
// needs an earlier layout. The remaining queries answer from the block lists, the data provider or
// both.
constexpr ResultCode kErrTableBadArgument = 0x07370902;

// Boundaries are kept within this range so that sums and differences of two never overflow.
constexpr int64_t kBoundaryLimit = 0x3FFFFFFF;

// Takes 64 bits so that callers can add before narrowing. With both operands in range the widest
// difference is 2 × 0x3FFFFFFF = 0x7FFFFFFE, which still fits 32 bits.
int32_t ClampBoundary(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -kBoundaryLimit, kBoundaryLimit));
}

// Rows of more cells than a row format holds would be damage: the walk over a row's cells stops
// after this many steps.
constexpr uint32_t kMaxCellSteps = 4 * kTableMaxCells;
} // namespace

// Copies the part of the format that layout uses and zeroes the entries past the row's last cell.
// The cell count is clamped first, so a negative count becomes an empty row and a too large one
// cannot run past the arrays.
void DFittedRow::SetFromTap(const wdSmallTAP& tap) {
    cellCount = uint32_t(std::clamp<int32_t>(tap.itcMac, 0, int32_t(kTableMaxCells)));
    // A row of n cells has n + 1 boundaries, so this loop runs one step further than the ones over
    // cells. A row of no cells still gets its first boundary.
    for (uint32_t i = 0; i <= kTableMaxCells; ++i)
        boundaries[i] = i <= cellCount ? tap.rgdxaCenter[i] : 0;
    for (uint32_t i = 0; i < kTableMaxCells; ++i)
        cellFlags[i] = i < cellCount ? tap.rgtc[i][0] : 0;
    bordersResolved = tap.bordersResolved;
    for (uint32_t i = 0; i < kTableMaxCells; ++i)
        cellBorders[i] = i < cellCount ? tap.cellBorders[i] : 0;
}

// Rounds toward zero: at 15 twips a pixel, 1439 gives 95. Callers convert both edges of a cell and
// subtract, rather than converting its width, so neighbours share an edge. Boundaries 0, 100 and
// 200 become pixels 0, 6 and 13, with widths 6 and 7 that add up to the row's 13.
int32_t DPagination::TableTwipsToPixels(int32_t twips) const {
    int32_t t = m_canvas ? m_canvas->metrics.pictureTwipsPerPixel : 0;
    if (t <= 0)
        t = 15;
    return twips / t;
}

// At least one pixel, so a small scale cannot make the border vanish from the row heights.
int32_t DPagination::TableBorderThickness() const {
    const int32_t unit = m_canvas ? m_canvas->metrics.lineUnit : 1;
    return std::max(1, ClampToInt32(m_scale * unit));
}

// Grows with the square of the scale: 4 pixels at scale 2, and held at 1 for scales below one.
int32_t DPagination::TableCellGap() const {
    return std::max(1, ClampToInt32(m_scale * m_scale));
}

// Changes the row in place, first moving it right if needed and then fitting it. The width is in
// pixels and the boundaries are in twips. A nested row goes straight to FitRowToWidth, while a
// top-level row goes through ApplyTableCompression, which may leave it narrower or wider than the
// width.
ResultCode DPagination::AdjustRowFormat(int32_t width, uint32_t level, DFittedRow* row) {
    if (!row)
        return kErrBadArgument;
    int32_t t = m_canvas ? m_canvas->metrics.pictureTwipsPerPixel : 0;
    if (t <= 0)
        t = 15;
    const uint32_t n = row->cellCount;
    if (n == 0)
        return kResultOk;
    // A row starting left of the page edge starts at the margin (top level) or at the cell's
    // edge (nested).
    if (row->boundaries[0] < 1) {
        // The margin is in pixels and is turned into twips below. With 15 twips a pixel, a margin
        // of 5 and a first boundary of -108, the shift is 75 + 108 = 183 and the row starts at 75.
        // The same shift goes to every boundary, so cell widths do not change.
        const int64_t margin = m_canvas ? m_canvas->metrics.screenMargin : m_settings.margin;
        const int64_t shift =
            level == 1 ? int64_t(t) * margin - row->boundaries[0] : -int64_t(row->boundaries[0]);
        for (uint32_t i = 0; i <= n; ++i)
            row->boundaries[i] = ClampBoundary(int64_t(row->boundaries[i]) + shift);
    }
    if (level == 1)
        ApplyTableCompression(row, width);
    else if (level >= 2)
        FitRowToWidth(row, width);
    return kResultOk;
}

// Deals only with rows whose right edge passes the width. At 600 pixels and 15 twips a pixel the
// room is 9000 and the limit 10350. A right edge at 10000 is fitted; one at 12075 is halved and
// then fitted if compression is on, and otherwise left as it is.
void DPagination::ApplyTableCompression(DFittedRow* row, int32_t width) {
    if (!row || row->cellCount == 0)
        return;
    int32_t t = m_canvas ? m_canvas->metrics.pictureTwipsPerPixel : 0;
    if (t <= 0)
        t = 15;
    const uint32_t n = row->cellCount;
    const int64_t right = row->boundaries[n];
    const int64_t room = int64_t(t) * width;
    if (right <= room)
        return;
    // 1.15 × room, compared without rounding.
    if (right * 100 >= room * 115 && m_tableCompression) {
        // Every cell is halved first.
        int64_t previousOld = row->boundaries[0];
        // The left neighbour has already been moved when a cell is reached, so its old position is
        // carried in previousOld and the halved width is added to the new one. Boundaries 75,
        // 4075, 12075 become 75, 2075, 6075.
        for (uint32_t i = 1; i <= n; ++i) {
            const int64_t old = row->boundaries[i];
            row->boundaries[i] = ClampBoundary(row->boundaries[i - 1] + ((old - previousOld) >> 1));
            previousOld = old;
        }
        // Halving can leave the row narrower than the width, so this call may widen it again: 6075
        // twips is pixel 405, well short of 600.
        FitRowToWidth(row, width);
        return;
    }
    if (right * 100 < room * 115)
        FitRowToWidth(row, width);
}

// Moves the right edge to two pixels short of the width and spreads the change over the cells by
// their widths. For 75, 2075, 6075 at width 600 and 15 twips a pixel, the edge at pixel 405 is 194
// short of 599, or 2910 twips. The cells take 970 and 1940, giving 3045 and 8985, and the last
// edge is then set to 8970.
void DPagination::FitRowToWidth(DFittedRow* row, int32_t width) {
    if (!row || row->cellCount == 0)
        return;
    int32_t t = m_canvas ? m_canvas->metrics.pictureTwipsPerPixel : 0;
    if (t <= 0)
        t = 15;
    const uint32_t n = row->cellCount;
    const int32_t left = TableTwipsToPixels(row->boundaries[0]);
    const int32_t right = TableTwipsToPixels(row->boundaries[n]);
    // Taken before any boundary moves, since the shares below are fractions of the original width.
    const int64_t total = int64_t(row->boundaries[n]) - row->boundaries[0];
    const int64_t w = width;

    // Shares of amount × T twips in proportion to the cells' widths; the last cell takes what
    // rounding left over. Everything is 32-bit or wider: a 16-bit running sum wraps once the
    // table passes about 2,186 pixels.
    auto distribute = [&](int64_t amount, int sign) {
        const int64_t twips = amount * t;
        int64_t sum = 0;
        int32_t old[kTableMaxCells + 1];
        // The loop overwrites the boundaries as it goes, so the widths are measured on a copy.
        std::copy(row->boundaries, row->boundaries + n + 1, old);
        for (uint32_t i = 1; i <= n; ++i) {
            if (total > 0) {
                // Cutting off the fraction keeps the running sum from passing the amount to be
                // shared, so what remains for the last cell is not negative.
                const double share =
                    double(twips) * double(int64_t(old[i]) - old[i - 1]) / double(total);
                sum += int64_t(std::trunc(share));
            }
            // A row with no positive width gets no shares at all, and the whole amount lands here
            // on its last boundary.
            if (i == n && sum < twips)
                sum = twips;
            // The sum is cumulative: a boundary moves by the shares of all the cells to its left,
            // and the first boundary is not touched here.
            row->boundaries[i] = ClampBoundary(int64_t(old[i]) + sign * sum);
        }
    };

    // Shrinking is tested first and applies when either edge is out of bounds. An overrun on the
    // right decides the amount: a right edge at pixel 700 with width 600 gives 101 pixels.
    // Otherwise it is the distance of the left edge from pixel 1.
    if (left < 1 || right > w - 1) {
        const int64_t amount = right > w - 1 ? right - w + 1 : 1 - left;
        distribute(amount, -1);
    } else if (left == 1 && right == w - 1) {
        // This row keeps its right edge at width - 1, one pixel further than rows that go through
        // the steps below.
        return;
    } else {
        // Both edges are within bounds here. The shortfall on the right is what gets shared out,
        // and the left offset counts only when the right edge is already at width - 1.
        const int64_t amount = right < w - 1 ? w - 1 - right : left - 1;
        distribute(amount, 1);
    }
    // Pins the right edge whatever the shares came to. The pass below runs from right to left so
    // that a lowered boundary also limits those before it: with the edge at 8970, a cell starting
    // at 9100 is pulled back to 8970.
    row->boundaries[n] = ClampBoundary(int64_t(t) * (w - 2));
    // The shares come out of the cells only: a row that starts beyond the width (or has no width
    // to share) would be left with cells of negative width. Boundaries past the new right edge
    // are brought back to it, so the cells there are empty and the row stays in order.
    for (uint32_t i = n; i-- > 0;)
        row->boundaries[i] = std::min(row->boundaries[i], row->boundaries[i + 1]);
}

// Reads the format of the row holding cp and fits it, for callers that need cell edges without
// laying the row out. The bounds are optional and are written after the fitting has succeeded.
ResultCode DPagination::GetFittedRow(DomainType domain, uint32_t cp, uint32_t level, int32_t width,
                                     uint32_t* rowStart, uint32_t* rowEnd, DFittedRow* row) {
    if (!m_provider || !row)
        return kErrBadArgument;
    wdSmallTAP tap{};
    uint32_t s = 0, e = 0;
    OSTX_TRY(m_provider->GetRowFormat(domain, cp, level, &s, &e, &tap));
    row->SetFromTap(tap);
    OSTX_TRY(AdjustRowFormat(width, level, row));
    if (rowStart)
        *rowStart = s;
    if (rowEnd)
        *rowEnd = e;
    return kResultOk;
}

// Walks runs of equal visibility from a and stops at the first one shown, or at one that reaches
// b. The run at a is asked about before b is looked at, so an empty range gives the state of a
// itself.
ResultCode DPagination::IsRangeAtAllDisplayable(DomainType domain, uint32_t a, uint32_t b,
                                                bool* displayable) {
    if (!displayable || !m_provider)
        return kErrBadArgument;
    *displayable = false;
    uint32_t cp = a;
    // Each run starts where the one before ended; a run that does not move ends the walk.
    for (;;) {
        uint32_t s = 0, e = 0, reasons = 0;
        uint8_t shown = 0;
        OSTX_TRY(m_provider->GetDisplayableRange(domain, cp, &s, &e, &shown, &reasons));
        if (shown) {
            *displayable = true;
            return kResultOk;
        }
        if (e >= b || e <= cp)
            return kResultOk;
        cp = e;
    }
}

// Stores one zero-height line over [start, end) and a zero-height block over each of its
// paragraphs: text that is laid out but not shown (hidden rows, merge continuations).
static ResultCode RecordUnshown(IDataProvider* provider, DomainType domain, DLineManager* lines,
                                DViewBlockListManager* blocks, uint32_t level, uint32_t start,
                                uint32_t end, int32_t width) {
    if (end <= start)
        return kResultOk;
    // One line covers the whole range, whereas the blocks below follow the paragraphs.
    OSTX_TRY(lines->AddLineHeight(start, end, 0, nullptr));
    uint32_t cp = start;
    while (cp < end) {
        uint32_t s = 0, e = 0;
        wdSmallPAP pap{};
        // If the paragraph cannot be read or does not move on, the rest of the range becomes one
        // block, so the loop ends and no position is left without a block.
        if (provider->GetParagraphFormat(domain, cp, &s, &e, &pap) != kResultOk || e <= cp)
            e = end;
        // A paragraph may run past the range, and its block must not cover text that belongs to
        // the next cell.
        e = std::min(e, end);
        OSTX_TRY(blocks->UpdateViewBlock(level, kViewBlockParagraph, cp, e, 0, width));
        cp = e;
    }
    return kResultOk;
}

// Lays out the row at settings->lineStart and moves lineStart to the row's end, also for a hidden
// row or one with a kept height, so a caller can loop over a table row by row. The row's last
// position, rowEnd - 1, belongs to no cell and is recorded on its own.
ResultCode DPagination::PaginateRow(DRenderEngine::RenderSettings* settings, uint32_t level,
                                    uint32_t /*rangeStart*/, uint32_t rangeEnd, int32_t* height) {
    if (!settings || !m_provider || level == 0)
        return kErrBadArgument;
    if (height)
        *height = 0;
    const DomainType domain = settings->domain;
    const pgw_view_mode view = MapDomainToViewMode(domain);
    DLineManager* lines = GetLineManager(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!lines || !blocks)
        return kErrTableBadArgument;

    wdSmallTAP tap{};
    uint32_t rowStart = 0, rowEnd = 0;
    OSTX_TRY(
        m_provider->GetRowFormat(domain, settings->lineStart, level, &rowStart, &rowEnd, &tap));
    // Such a row would not move the layout on, and an empty one would make rowEnd - 1 point before
    // its start.
    if (rowEnd <= rowStart || rowEnd <= settings->lineStart)
        return kErrTableBadArgument;

    // A row laid out before (a restored layout) keeps its height.
    if (DViewBlockList* list = blocks->GetList(level - 1)) {
        uint32_t index = 0;
        bool found = false;
        list->FindViewBlock(rowStart, &index, &found);
        uint32_t bs = 0, be = 0;
        int32_t bh = 0;
        ViewBlockType type = kViewBlockFiller;
        // The kept height is used only if the block is a table row with exactly these bounds and a
        // known height. A row that has grown, shrunk or been invalidated is laid out again.
        if (found &&
            list->GetBlockInfoForIndex(index, &bs, &be, &bh, nullptr, &type) == kResultOk &&
            type == kViewBlockTableRow && bh != kUnknownHeight && bs == rowStart && be == rowEnd) {
            settings->lineStart = rowEnd;
            if (height)
                *height = bh;
            return kResultOk;
        }
    }

    DFittedRow row;
    row.SetFromTap(tap);
    OSTX_TRY(AdjustRowFormat(settings->width, level, &row));
    // The caller's range ends where the table ends, so the row that reaches that end is the one to
    // carry the bottom border.
    const bool last = rangeEnd == rowEnd;
    const int32_t border = TableBorderThickness();
    const int32_t gap = TableCellGap();

    bool shown = false;
    OSTX_TRY(IsRangeAtAllDisplayable(domain, rowStart, rowEnd, &shown));
    if (!shown) {
        // The row is passed over with *height still 0, as set at the top.
        settings->lineStart = rowEnd;
        return RecordHiddenRow(domain, level, rowStart, rowEnd, last);
    }

    int32_t content = 0;
    uint32_t cell = rowStart;
    uint32_t index = 0;
    // The walk stops short of the row's last position. The index counts cells in step with the
    // position, which is how a cell is matched to its boundaries.
    for (uint32_t step = 0; cell < rowEnd - 1 && step < kMaxCellSteps; ++step, ++index) {
        uint32_t cs = 0, ce = 0;
        OSTX_TRY(m_provider->GetCellRange(domain, cell, level, &cs, &ce));
        // Keeps the last cell from claiming the row's final position, which gets its own line and
        // block after the loop.
        ce = std::min(ce, rowEnd - 1);
        if (ce <= cell)
            break;
        int32_t inner = 0;
        // Cells beyond those in the format have no boundaries. They are still laid out, at width
        // 0, so that their text has blocks.
        if (index < row.cellCount) {
            const int32_t cellWidth = TableTwipsToPixels(row.boundaries[index + 1]) -
                                      TableTwipsToPixels(row.boundaries[index]);
            // One border and a gap on both sides come off the cell. Edges at 75 and 3045 twips are
            // pixels 5 and 203, so with a border and gap of 1 the text gets 198 - 1 - 2 = 195. A
            // cell too narrow for that gets 0 rather than a negative width.
            inner = std::max(0, cellWidth - border - 2 * gap);
        }
        if (row.IsMergeContinuation(index)) {
            OSTX_TRY(RecordUnshown(m_provider, domain, lines, blocks, level, cell, ce, inner));
        } else {
            int32_t cellHeight = 0;
            OSTX_TRY(PaginateCell(settings, level, cell, ce, inner, &cellHeight));
            // Cells sit side by side, so the tallest sets the row's height.
            content = std::max(content, cellHeight);
        }
        cell = ce;
    }
    const int32_t rowWidth = TableTwipsToPixels(row.boundaries[row.cellCount]) + 2 * gap;
    OSTX_TRY(lines->AddLineHeight(rowEnd - 1, rowEnd, 0, nullptr));
    // The top border is counted in each row shown and the bottom one in the last row alone. With
    // border 1, gap 1 and content 40, a row takes 43 and the last one 44. UpdateLineWrappingRow
    // uses the same sum, and the two must stay equal or a row would change height when edited.
    int32_t rowHeight = border + 2 * gap + content + (last ? border : 0);
    OSTX_TRY(blocks->UpdateViewBlock(level - 1, kViewBlockTableRow, rowStart, rowEnd, rowHeight,
                                     rowWidth));
    // The final position also needs a block in the cells' list, or that list would have a hole
    // between this row and the next.
    OSTX_TRY(blocks->UpdateViewBlock(level, kViewBlockParagraph, rowEnd - 1, rowEnd, 0, rowWidth));
    settings->lineStart = rowEnd;
    if (height)
        *height = rowHeight;
    return kResultOk;
}

// Records the row, its cells and its final position at zero height, so the lists still cover the
// text. No row is fitted here: the blocks take the table width from the settings, since nothing of
// them is shown.
ResultCode DPagination::RecordHiddenRow(DomainType domain, uint32_t level, uint32_t rowStart,
                                        uint32_t rowEnd, bool last) {
    const pgw_view_mode view = MapDomainToViewMode(domain);
    DLineManager* lines = GetLineManager(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!lines || !blocks || rowEnd <= rowStart || level == 0)
        return kErrTableBadArgument;
    OSTX_TRY(blocks->UpdateViewBlock(level - 1, kViewBlockTableRow, rowStart, rowEnd, 0,
                                     m_settings.table_width));
    uint32_t cell = rowStart;
    for (uint32_t step = 0; cell < rowEnd - 1 && step < kMaxCellSteps; ++step) {
        uint32_t cs = 0, ce = 0;
        OSTX_TRY(m_provider->GetCellRange(domain, cell, level, &cs, &ce));
        ce = std::min(ce, rowEnd - 1);
        if (ce <= cell)
            break;
        OSTX_TRY(RecordUnshown(m_provider, domain, lines, blocks, level, cell, ce,
                               m_settings.table_width));
        cell = ce;
    }
    OSTX_TRY(RecordUnshown(m_provider, domain, lines, blocks, level, rowEnd - 1, rowEnd,
                           m_settings.table_width));
    // The rows before this one were measured as not being last and so lack the bottom border. It
    // is handed back to the nearest one that has a height.
    if (last)
        OSTX_TRY(UpdateLastVisibleRowInTable(view, level - 1, rowStart));
    return kResultOk;
}

// Stacks the cell's paragraphs and nested tables and returns the sum of their heights. It works on
// its own settings, so the caller's width and range stay as they were and only lineStart is moved,
// to the cell's end.
ResultCode DPagination::PaginateCell(DRenderEngine::RenderSettings* settings, uint32_t level,
                                     uint32_t cellStart, uint32_t cellEnd, int32_t innerWidth,
                                     int32_t* height) {
    if (!settings || !m_provider)
        return kErrBadArgument;
    DRenderEngine::RenderSettings local{};
    OSTX_TRY(InitRenderParams(&local, settings->domain, true, cellStart, cellEnd, innerWidth));
    int64_t total = 0;
    while (local.lineStart < cellEnd) {
        const uint32_t cp = local.lineStart;
        uint32_t s = kNoBound, e = kNoBound;
        IDataProvider::DDataType type = IDataProvider::dtText;
        OSTX_TRY(m_provider->GetDataRange(local.domain, cp, level, &s, &e, &type));
        e = std::min(e, cellEnd);
        // An empty item is taken to reach to the cell's end, which guarantees the loop moves on.
        if (e <= cp)
            e = cellEnd;
        // For a nested table this is the table's end, which PaginateRow compares with the row's
        // end to find the last row.
        local.rangeEnd = e;
        local.width = innerWidth;
        int32_t h = 0;
        // A nested table is taken one row a turn: PaginateRow moves lineStart to the next row, and
        // the loop asks for the item there again.
        if (type != IDataProvider::dtText)
            OSTX_TRY(PaginateRow(&local, level + 1, cp, e, &h));
        else
            OSTX_TRY(PaginateParagraph(&local, level, cp, e, &h));
        total += std::max(0, h);
        // An item that did not move the layout on (a damaged range) is stepped over.
        if (local.lineStart <= cp)
            local.lineStart = e;
    }
    settings->lineStart = cellEnd;
    // The sum is kept in 64 bits and capped 65,535 below the largest 32-bit value, which leaves
    // room for the borders and gaps the row adds.
    if (height)
        *height = int32_t(std::min<int64_t>(total, 0x7FFF0000));
    return kResultOk;
}

// Walks back from the row before rowStart, past rows with zero or unknown height, and adds one
// border to the first row that has a height. Here level is the index of the block list, one less
// than the table's level. A block that is not a row marks the start of the table and ends the
// search with nothing changed.
ResultCode DPagination::UpdateLastVisibleRowInTable(pgw_view_mode view, uint32_t level,
                                                    uint32_t rowStart) {
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    DViewBlockList* list = blocks ? blocks->GetList(level) : nullptr;
    if (!list || rowStart == 0)
        return kResultOk;
    uint32_t index = 0;
    if (list->GetIndexForCharOffset(rowStart - 1, false, &index) != kResultOk)
        return kResultOk;
    for (;;) {
        int32_t h = 0;
        ViewBlockType type = kViewBlockFiller;
        OSTX_TRY(list->GetBlockInfoForIndex(index, nullptr, nullptr, &h, nullptr, &type));
        if (type != kViewBlockTableRow)
            return kResultOk;
        if (h != 0 && h != kUnknownHeight) {
            OSTX_TRY(list->SetViewBlockHeight(index, h + TableBorderThickness()));
            list->ClearCache();
            return kResultOk;
        }
        // The index is unsigned, so the walk has to stop here rather than step below zero.
        if (index == 0)
            return kResultOk;
        --index;
    }
}

// When the table's end is hidden, the bottom border sits on an earlier row, and a change above may
// move it. This invalidates the rows after the edited one up to tableEnd and reports how far
// layout must be redone. *end is read as well as written: the caller sets it first, and the early
// returns leave it alone.
ResultCode DPagination::EnsureLastTableLineAccountedFor(DomainType domain, uint32_t level,
                                                        uint32_t tableEnd, uint32_t paraStart,
                                                        uint32_t paraEnd, uint32_t limit,
                                                        uint32_t* end) {
    if (!end || !m_provider)
        return kErrBadArgument;
    DViewBlockListManager* blocks = GetViewBlockListManager(MapDomainToViewMode(domain));
    DViewBlockList* list = blocks ? blocks->GetList(level) : nullptr;
    if (!list)
        return kResultOk;
    // The last position inside the paragraph, or the position itself if the range is empty, where
    // stepping back would land in the text before.
    const uint32_t q = paraStart == paraEnd ? paraEnd : paraEnd - 1;
    uint32_t index = 0;
    if (list->GetIndexForCharOffset(q, false, &index) != kResultOk)
        return kResultOk;
    // The block after the one holding the paragraph, which must be a table row for there to be
    // anything to do.
    ++index;
    uint32_t bs = 0, be = 0;
    ViewBlockType type = kViewBlockFiller;
    if (list->GetBlockInfoForIndex(index, &bs, &be, nullptr, nullptr, &type) != kResultOk ||
        type != kViewBlockTableRow || be == 0 || tableEnd == 0)
        return kResultOk;
    bool markShown = true, beforeEndShown = true;
    OSTX_TRY(IsRangeAtAllDisplayable(domain, be - 1, be, &markShown));
    OSTX_TRY(IsRangeAtAllDisplayable(domain, tableEnd - 1, tableEnd, &beforeEndShown));
    // Both the next row's final position and the table's must be hidden. If either is shown, the
    // rows keep their heights.
    if (markShown || beforeEndShown)
        return kResultOk;
    uint32_t reached = *end;
    while (list->GetBlockInfoForIndex(index, &bs, &be, nullptr, nullptr, &type) == kResultOk &&
           type == kViewBlockTableRow && bs < tableEnd) {
        uint32_t outEnd = 0;
        OSTX_TRY(list->InvalidateViewBlockHeights(be - 1, be, limit, &outEnd));
        // Takes the furthest of what was reached before, what the invalidation reports and the
        // row's own end, so the result does not move backwards.
        reached = std::max({reached, outEnd, be});
        ++index;
    }
    *end = std::max(reached, tableEnd);
    return kResultOk;
}

// Works from the outermost table inward: the call for level - 1 gives the enclosing cell, and this
// level's row is fitted inside it. Results are in pixels and include the cell's border and gaps,
// unlike the inner width used for text.
ResultCode DPagination::GetCellHorizontalLocationAndWidth(pgw_view_mode view, uint32_t cp,
                                                          uint32_t level, int32_t* x,
                                                          int32_t* width) {
    if (!x || !width || !m_provider)
        return kErrBadArgument;
    *x = 0;
    *width = 0;
    const DomainType domain = MapViewModeToDomain(view);
    wdSmallTAP tap{};
    uint32_t rowStart = 0, rowEnd = 0;
    // The result is kept rather than returned at once, because having no row at this level is a
    // valid answer: the enclosing width is then given.
    const ResultCode read = m_provider->GetRowFormat(domain, cp, level, &rowStart, &rowEnd, &tap);
    // The row's final position lies in no cell, so location and width stay 0.
    if (read == kResultOk && rowEnd == cp + 1)
        return kResultOk;
    int32_t outerX = 0, outerWidth = m_settings.table_width;
    if (level > 1 && read == kResultOk) {
        OSTX_TRY(GetCellHorizontalLocationAndWidth(view, cp, level - 1, &outerX, &outerWidth));
        const int32_t border = TableBorderThickness();
        const int32_t gap = TableCellGap();
        // Takes off the same border and two gaps as PaginateRow does, so that a nested row is
        // fitted to the width its text was laid out at.
        outerX += gap + border;
        outerWidth -= border + 2 * gap;
    }
    if (read != kResultOk || level == 0) {
        *x = outerX;
        *width = outerWidth;
        return kResultOk;
    }
    DFittedRow row;
    row.SetFromTap(tap);
    OSTX_TRY(AdjustRowFormat(outerWidth, level, &row));
    uint32_t c = 0;
    OSTX_TRY(m_provider->GetCellIndex(domain, cp, level, &c));
    // Without cells, cellCount - 1 below would wrap around to a huge index.
    if (row.cellCount == 0)
        return kResultOk;
    // A cell beyond those in the format is given the place of the last one that has boundaries.
    c = std::min(c, row.cellCount - 1);
    const int32_t left = TableTwipsToPixels(row.boundaries[c]);
    *x = outerX + left;
    *width = TableTwipsToPixels(row.boundaries[c + 1]) - left;
    return kResultOk;
}

// ---- Structure queries ----

ResultCode DPagination::GetMaxCommonTableLevelOfRegion(pgw_view_mode view, uint32_t a, uint32_t b,
                                                       uint32_t* level, bool useCache) {
    if (!level)
        return kErrBadArgument;
    *level = 0;
    OSTX_TRY(IsViewValid(view));
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks)
        return kErrBadArgument;
    const uint32_t levels = blocks->GetNumLevels();
    if (levels == 0)
        return kErrLayoutEmpty;
    // Down through the levels at a to the first paragraph block.
    uint32_t l = 0;
    // For a position in a table nested in another, lists 0 and 1 hold rows and list 2 the
    // paragraph, so the walk down ends at 2. It also ends at the deepest list there is.
    uint32_t index = 0;
    for (;;) {
        OSTX_TRY(blocks->GetIndexForCharOffset(l, a, &index, useCache && l == 0));
        ViewBlockType type = kViewBlockFiller;
        OSTX_TRY(blocks->GetBlockInfoForIndex(l, index, nullptr, nullptr, nullptr, nullptr, &type));
        if (type == kViewBlockParagraph || l + 1 >= levels)
            break;
        ++l;
    }
    // Right along the level until a block reaches b; text of a shallower level sends the walk up.
    for (uint32_t guard = 0; guard < 1u << 24; ++guard) {
        uint32_t s = 0, e = 0;
        ViewBlockType type = kViewBlockFiller;
        if (blocks->GetBlockInfoForIndex(l, index, &s, &e, nullptr, nullptr, &type) != kResultOk)
            break;
        if (type == kViewBlockFiller && l > 0) {
            --l;
            // Indexes belong to a single list, so after going up the block has to be looked up
            // again by its start. If a is in a table and b in the text after it, the filler that
            // follows the row at level 1 leads to level 0.
            OSTX_TRY(blocks->GetIndexForCharOffset(l, s, &index, false));
            continue;
        }
        if (e >= b)
            break;
        ++index;
    }
    *level = l;
    return kResultOk;
}

// Compares the ranges that hold a and b one level up, where a whole table is a single item. Only
// the bounds are compared, not the kind of item, so the level should be one at which both offsets
// are known to lie in a table.
ResultCode DPagination::AreOffsetsInSameTable(DomainType domain, uint32_t level, uint32_t a,
                                              uint32_t b, bool* same) {
    if (!same || level == 0)
        return kErrBadArgument;
    *same = false;
    uint32_t as = kNoBound, ae = kNoBound, bs = kNoBound, be = kNoBound;
    IDataProvider::DDataType at = IDataProvider::dtText, bt = IDataProvider::dtText;
    OSTX_TRY(GetFullDataRange(domain, a, level - 1, &as, &ae, &at));
    OSTX_TRY(GetFullDataRange(domain, b, level - 1, &bs, &be, &bt));
    *same = as == bs && ae == be;
    return kResultOk;
}

// Tells whether a selection must be widened to whole cells or whole rows. The outputs are first
// set to mean no table, and they stay so if the common level is 0.
ResultCode DPagination::GetSelectionRules(pgw_view_mode view, uint32_t a, uint32_t b,
                                          uint32_t* level, bool* sameTable, bool* wholeCells,
                                          bool* wholeRows, uint32_t* rowStart, uint32_t* rowEnd) {
    if (!level || !sameTable || !wholeCells || !wholeRows || !rowStart || !rowEnd || !m_provider)
        return kErrBadArgument;
    *level = 0;
    *sameTable = *wholeCells = *wholeRows = false;
    *rowStart = *rowEnd = kPaginationNoCp;
    uint32_t l = 0;
    const ResultCode rc = GetMaxCommonTableLevelOfRegion(view, a, b, &l, true);
    if (rc != kResultOk || l == 0)
        return rc;
    const DomainType domain = MapViewModeToDomain(view);
    bool same = false;
    OSTX_TRY(AreOffsetsInSameTable(domain, l, a, b, &same));
    uint32_t rs = 0, re = 0;
    OSTX_TRY(m_provider->GetRowFormat(domain, a, l, &rs, &re, nullptr));
    *level = l;
    *sameTable = same;
    *rowStart = rs;
    // Rows are taken whole if the selection spans two tables, runs past the row holding a, or
    // covers that row exactly. With a row over [10, 20), a selection of [12, 25) takes rows.
    // *rowEnd then stays without a position, as the selection is not held within one row.
    if (!same || b > re || (a == rs && b == re)) {
        *wholeRows = true;
        *rowEnd = kPaginationNoCp;
        return kResultOk;
    }
    // Within one row, leaving the cell or covering it exactly selects whole cells. With a cell
    // over [12, 15), the range [12, 18) takes cells, while [12, 14) remains a text selection.
    uint32_t cs = 0, ce = 0;
    OSTX_TRY(m_provider->GetCellRange(domain, a, l, &cs, &ce));
    *wholeCells = b > ce || (a == cs && b == ce);
    *rowEnd = re;
    return kResultOk;
}

// Here level is the index of the block list, so rows of a top-level table are found at 0. A
// position whose block is not a row is no error: the bounds stay 0 and *isRow false.
ResultCode DPagination::ConditionallyGetRowBounds(pgw_view_mode view, uint32_t level, uint32_t cp,
                                                  uint32_t* start, uint32_t* end, bool* isRow) {
    if (!start || !end || !isRow)
        return kErrBadArgument;
    *start = *end = 0;
    *isRow = false;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks)
        return kErrBadArgument;
    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForCharOffset(level, cp, &index, level == 0));
    uint32_t s = 0, e = 0;
    ViewBlockType type = kViewBlockFiller;
    OSTX_TRY(blocks->GetBlockInfoForIndex(level, index, &s, &e, nullptr, nullptr, &type));
    if (type == kViewBlockTableRow) {
        *start = s;
        *end = e;
        *isRow = true;
    }
    return kResultOk;
}

// The stored heights of the blocks at `level` over [start, end).
static ResultCode SumStoredHeights(DViewBlockListManager* blocks, uint32_t level, uint32_t start,
                                   uint32_t end, int32_t* sum) {
    *sum = 0;
    DViewBlockList* list = blocks->GetList(level);
    if (!list)
        return kResultOk;
    // Starts at the block holding start and counts it whole. Passing [rowStart, rowStart + 1)
    // therefore gives the height of that one row, which callers below rely on.
    uint32_t index = 0;
    if (list->GetIndexForCharOffset(start, false, &index) != kResultOk)
        return kResultOk;
    int64_t total = 0;
    for (; index < list->GetNumBlocks(); ++index) {
        uint32_t s = 0;
        int32_t h = 0;
        OSTX_TRY(list->GetBlockInfoForIndex(index, &s, nullptr, &h, nullptr, nullptr));
        if (s >= end)
            break;
        // A block not yet measured adds nothing; its marker value must not get into the sum.
        if (h != kUnknownHeight)
            total += h;
    }
    *sum = int32_t(std::min<int64_t>(total, 0x7FFF0000));
    return kResultOk;
}

// Redoes a row after an edit. Cells that overlap the paragraph [paraStart, paraEnd) are walked
// again and the others give their stored heights. On the way redraw->y is moved down to the edited
// text, and the row's block is then stored with its new height. Nested tables are handled by
// calling this again one level deeper.
ResultCode DPagination::UpdateLineWrappingRow(DomainType domain, uint32_t rowStart, uint32_t rowEnd,
                                              uint32_t level, uint32_t tableEnd, int32_t width,
                                              uint32_t paraStart, uint32_t paraEnd,
                                              uint32_t editStart, uint32_t editEnd, bool extend,
                                              ost_rect* redraw, int32_t* heightChange,
                                              bool* changed, int32_t* height) {
    if (!redraw || !heightChange || !changed || !m_provider || level == 0 || rowEnd <= rowStart)
        return kErrBadArgument;
    const pgw_view_mode view = MapDomainToViewMode(domain);
    DLineManager* lines = GetLineManager(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!lines || !blocks)
        return kErrTableBadArgument;
    DRenderEngine::RenderSettings settings{};
    OSTX_TRY(InitRenderParams(&settings, domain, level > 1, rowStart, rowEnd, width));
    if (height)
        *height = 0;
    const bool last = tableEnd == rowEnd;
    const int32_t border = TableBorderThickness();
    const int32_t gap = TableCellGap();
    const uint32_t p = paraStart, q = paraEnd;

    bool shown = false;
    OSTX_TRY(IsRangeAtAllDisplayable(domain, rowStart, rowEnd, &shown));
    int32_t rowHeight = 0;
    if (!shown) {
        OSTX_TRY(RecordHiddenRow(domain, level, rowStart, rowEnd, last));
    } else {
        DFittedRow row;
        OSTX_TRY(GetFittedRow(domain, rowStart, level, width, nullptr, nullptr, &row));
        int32_t content = 0;
        uint32_t cellStart = rowStart;
        for (uint32_t c = 0; cellStart < rowEnd - 1 && c < kMaxCellSteps; ++c) {
            uint32_t cs = 0, ce = 0;
            OSTX_TRY(m_provider->GetCellRangeFromCellIndex(domain, c, level, rowStart, &cs, &ce));
            ce = std::min(ce, rowEnd - 1);
            // Cells are fetched by index, so one that is empty or starts before the end of the
            // previous cell stops the walk.
            if (ce <= cs || cs < cellStart)
                break;
            // Moved on before the branches below, since several of them go straight to the next
            // cell.
            cellStart = ce;
            int32_t cellHeight = 0;
            // Both ranges are half open, so a paragraph starting at 20 does not touch a cell over
            // [10, 20).
            const bool touched = cs < q && p < ce;
            if (!touched) {
                OSTX_TRY(SumStoredHeights(blocks, level, cs, ce, &cellHeight));
                content = std::max(content, cellHeight);
                continue;
            }
            int32_t inner = 0;
            if (c < row.cellCount)
                inner = std::max(0, TableTwipsToPixels(row.boundaries[c + 1]) -
                                        TableTwipsToPixels(row.boundaries[c]) - border - 2 * gap);
            // Brings the redraw position past the row's top border and the gap, to where the
            // cell's text begins.
            redraw->y += border + gap;
            if (row.IsMergeContinuation(c)) {
                OSTX_TRY(RecordUnshown(m_provider, domain, lines, blocks, level, cs, ce, inner));
                continue;
            }
            *changed = false;
            bool relaid = false;
            int64_t sum = 0;
            uint32_t cp = cs;
            while (cp < ce) {
                uint32_t s = kNoBound, e = kNoBound;
                IDataProvider::DDataType type = IDataProvider::dtText;
                OSTX_TRY(m_provider->GetDataRange(domain, cp, level, &s, &e, &type));
                e = std::min(e, ce);
                if (e <= cp)
                    e = ce;
                int32_t h = 0;
                if (type == IDataProvider::dtText) {
                    uint32_t a = 0, b = 0;
                    // If the visible bounds cannot be read, the whole item is used instead.
                    if (m_provider->GetVisibleParagraphBounds(domain, cp, &a, &b) != kResultOk)
                        a = cp, b = e;
                    RestrictVisibleBounds(cp, e, &a, &b);
                    // Nothing of this item is visible, so it adds no height and is stepped over.
                    if (b <= a) {
                        cp = std::max(e, cp + 1);
                        continue;
                    }
                    // True if the visible paragraph lies entirely inside the edited range.
                    const bool within = p <= a && b <= q;
                    bool relay = within;
                    // A paragraph outside the edit is still relaid if its stored block no longer
                    // matches, as when text is split or joined. A stored block over [30, 50) with
                    // visible bounds now [30, 40) is such a case.
                    if (!within && extend) {
                        uint32_t index = 0, bs = 0, be = 0;
                        ViewBlockType type2 = kViewBlockFiller;
                        if (blocks->GetIndexForCharOffset(level, a, &index, false) == kResultOk &&
                            blocks->GetBlockInfoForIndex(level, index, &bs, &be, nullptr, nullptr,
                                                         &type2) == kResultOk)
                            relay = type2 == kViewBlockParagraph && (bs != a || be != b);
                    }
                    if (relay) {
                        OSTX_TRY(UpdateLineWrappingParagraph(domain, a, b, editStart, editEnd,
                                                             inner, level, redraw, heightChange,
                                                             changed, &h));
                        // Set for the edited paragraph only. Until then stored heights push
                        // redraw->y down; after it they lie below the edit and must not.
                        if (within)
                            relaid = true;
                    } else {
                        OSTX_TRY(SumStoredHeights(blocks, level, a, b, &h));
                        if (!relaid)
                            redraw->y += h;
                    }
                    cp = b;
                } else {
                    // A nested table: only the row holding the edit is relaid.
                    uint32_t r = cp;
                    for (uint32_t steps = 0; r < e && steps < (1u << 20); ++steps) {
                        uint32_t rs = 0, re = 0;
                        OSTX_TRY(m_provider->GetRowFormat(domain, r, level + 1, &rs, &re, nullptr));
                        if (re <= r)
                            break;
                        int32_t rh = 0;
                        // The row must hold the edited paragraph completely. Its siblings take the
                        // stored height of their row block, found in this level's list.
                        if (rs <= p && q <= re) {
                            // The nested table's end is passed along so that the inner call can
                            // tell whether its row is the last one.
                            OSTX_TRY(UpdateLineWrappingRow(domain, rs, re, level + 1, e, inner, p,
                                                           q, editStart, editEnd, extend, redraw,
                                                           heightChange, changed, &rh));
                            relaid = true;
                        } else {
                            OSTX_TRY(SumStoredHeights(blocks, level, rs, rs + 1, &rh));
                            if (!relaid)
                                redraw->y += rh;
                        }
                        h += rh;
                        r = re;
                    }
                    cp = e;
                }
                sum += std::max(0, h);
            }
            cellHeight = int32_t(std::min<int64_t>(sum, 0x7FFF0000));
            content = std::max(content, cellHeight);
        }
        rowHeight = border + 2 * gap + content + (last ? border : 0);
        const int32_t rowWidth = TableTwipsToPixels(row.boundaries[row.cellCount]) + 2 * gap;
        OSTX_TRY(blocks->UpdateViewBlock(level - 1, kViewBlockTableRow, rowStart, rowEnd, rowHeight,
                                         rowWidth));
    }

    // The table goes on after this row, and the edit does not reach beyond it, so the rows below
    // may have to be redone to place the bottom border again.
    if (!last && rowEnd >= q) {
        // Zero means nothing has to be redone, and it is what remains if the call below returns
        // early.
        uint32_t reach = 0;
        OSTX_TRY(
            EnsureLastTableLineAccountedFor(domain, level - 1, tableEnd, p, q, rowEnd, &reach));
        if (reach != 0 && reach > rowEnd) {
            OSTX_TRY(Repaginate(domain, rowEnd, reach));
            // Laying out the later rows can hand the bottom border back to this one through
            // RecordHiddenRow, so the height worked out above may be stale and is read again from
            // the row's block.
            OSTX_TRY(SumStoredHeights(blocks, level - 1, rowStart, rowStart + 1, &rowHeight));
        }
    }
    if (height)
        *height = rowHeight;
    return kResultOk;
}
