// Drawing a strip of a view: paragraphs line by line through the drawing render engine, tables
// row by row with their cells, borders and selected cells. Nothing is laid out here; only what
// the layout stored is drawn. The clip rectangle C is filled from its top: every drawn piece
// moves C's top down by its height. Pieces that reach only partly into C are drawn whole and
// left to the canvas clip, so that a strip drawn in tiles shows the pixels of one large drawing.
#include <algorithm>
#include <vector>

#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/table-row.h"
#include "wordproc/store/selection.h"

namespace {

// Takes half-open spans, so spans that only touch do not overlap: 0..10 against 10..20 gives
// false, while 0..11 against 10..20 gives true. DrawRow uses it to pass over cells and vertical
// lines beside the strip.
bool Overlaps(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    return a0 < b1 && b0 < a1;
}

/// Puts back the canvas manager's clip and the drawing engine's canvas manager on every path.
struct RenderScope {
    // Render builds this before the engine gets its canvas, so an error return anywhere later
    // still detaches the canvas manager from the engine.
    DCanvasManager* canvas;
    DRenderEngine* engine;
    DRect saved{};
    // Stays false until the new clip has been set. Without it, a failed read of the old clip would
    // make the destructor install the zeroed `saved` rectangle.
    bool restore = false;
    // A destructor has no way to report failure, so both results are dropped on purpose; the
    // result Render returns is the one from the drawing itself.
    ~RenderScope() {
        if (restore)
            (void)canvas->SetClippingRegion(saved);
        if (engine)
            (void)engine->SetCanvasManager(nullptr);
    }
};

} // namespace

// Paints one straight piece of a border. Callers pass lengths they computed from cell edges, so a
// piece of no width or height is accepted as success instead of being an error.
ResultCode DPagination::DrawTableBorder(DCanvasManager* canvas, int32_t x, int32_t y, int32_t width,
                                        int32_t height) {
    if (!canvas)
        return kErrBadArgument;
    if (width <= 0 || height <= 0)
        return kResultOk;
    return canvas->DrawBlackRect(DRect{x, y, width, height});
}

ResultCode DPagination::DrawSelectionRectangle(DCanvasManager* canvas, int32_t x, int32_t y,
                                               int32_t width, int32_t height) {
    if (!canvas)
        return kErrBadArgument;
    // With showSelection off this succeeds without touching the canvas, so callers need not test
    // the flag.
    if (!canvas->showSelection || width <= 0 || height <= 0)
        return kResultOk;
    // The colour must be set before the fill, and it is not put back here: whatever is drawn next
    // has to choose its own foreground colour.
    OSTX_TRY(canvas->SetForeColor(canvas->selectionColor));
    return canvas->DrawFullRect(DRect{x, y, width, height});
}

// True when one single selection covers the whole range. Two selections that cover it only
// together do not count: for 10..20, the pair 5..15 and 15..25 gives false. A null list gives
// false.
bool DPagination::IsRangeSelected(const DSelection* selections, uint32_t count, uint32_t start,
                                  uint32_t end) {
    for (uint32_t i = 0; selections && i < count; ++i) {
        // A selection may be stored backwards, with its end before its start, so the ends are put
        // in order before comparing.
        const uint32_t a = std::min(selections[i].start, selections[i].end);
        const uint32_t b = std::max(selections[i].start, selections[i].end);
        if (a <= start && b >= end)
            return true;
    }
    return false;
}

// Decides whether DrawRow must draw the row's bottom line, by looking at the blocks after the row
// in the list of `level`. The first block that is not a hidden row settles the answer; a paragraph
// there leaves it at true.
ResultCode DPagination::IsLastRowInTable(pgw_view_mode view, uint32_t level, uint32_t rowIndex,
                                         bool* last) {
    if (!last)
        return kErrBadArgument;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks)
        return kErrBadArgument;
    *last = true;
    for (uint32_t i = rowIndex + 1;; ++i) {
        int32_t height = 0;
        ViewBlockType type = kViewBlockParagraph;
        const ResultCode rc =
            blocks->GetBlockInfoForIndex(level, i, nullptr, nullptr, &height, nullptr, &type);
        if (rc == kErrViewIndex) {
            // The blocks end: during the first layout the table may still go on.
            *last = m_complete;
            return kResultOk;
        }
        OSTX_TRY(rc);
        // Rows of height 0 draw nothing, so they are passed over. With row heights 20, 0, 0 and
        // then a paragraph, the first row counts as the last one and gets the bottom line;
        // otherwise the table would have none.
        if (type == kViewBlockTableRow && height == 0)
            continue;
        if (type == kViewBlockTableRow) {
            *last = false;
        } else if (type == kViewBlockFiller && height == kUnknownHeight && !m_complete) {
            *last = false; // not laid out yet
        }
        return kResultOk;
    }
}

// Draws the part of the view seen through `clip`. `x` and `y` are the document position of canvas
// point 0,0. The strip is erased first, then the level 0 blocks are drawn downwards from the one
// at the strip's top until C is used up or the blocks end.
ResultCode DPagination::Render(pgw_view_mode view, int32_t x, int32_t y, const ost_rect* clip) {
    if (!clip)
        return kErrBadArgument;
    OSTX_TRY(IsViewValid(view));
    if (!m_canvas || !m_drawingEngine)
        return kErrBadArgument;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks)
        return kErrBadArgument;
    RenderScope scope{m_canvas, m_drawingEngine};
    // A line kept from an earlier drawing may predate an edit: every render composes afresh.
    m_drawingEngine->ResetMemberVars();
    OSTX_TRY(m_drawingEngine->SetCanvasManager(m_canvas));
    OSTX_TRY(m_canvas->GetClippingRegion(&scope.saved));
    DRect c{clip->x, clip->y, clip->width, clip->height};
    OSTX_TRY(m_canvas->SetClippingRegion(c));
    // Set only now because the canvas clip has really been changed; from here every return puts
    // the old one back.
    scope.restore = true;
    OSTX_TRY(m_canvas->EraseRect(c));

    // From here on docX and docY are document coordinates of C's left and top. With y = 500 and a
    // clip starting at canvas row 100, docY is 600. C's top and docY must move together, or later
    // pieces land at the wrong height.
    const int32_t docX = x + c.x;
    int32_t docY = y + c.y;
    int32_t viewHeight = 0;
    // The strip is already erased at this point, so a strip below the end of the text, or an empty
    // view, shows plain background and counts as success.
    if (blocks->IsEmpty() || blocks->GetMaxPixelHeight(&viewHeight) != kResultOk ||
        docY >= viewHeight || c.height <= 0)
        return kResultOk;
    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForPixelPosAtLevelZero(std::max(docY, 0), &index));
    uint32_t count = 0;
    OSTX_TRY(blocks->GetNumBlocks(0, &count));
    const DomainType domain = MapViewModeToDomain(view);
    uint32_t start = 0;
    OSTX_TRY(blocks->GetBlockInfoForIndex(0, index, &start, nullptr, nullptr, nullptr, nullptr));
    DRenderEngine::RenderSettings settings{};
    OSTX_TRY(
        InitRenderParams(&settings, domain, false, start, kPaginationNoCp, m_settings.wrap_width));
    // The drawing functions overwrite rangeEnd with the end of a paragraph, so the story's end is
    // kept here and put back before each block.
    const uint32_t storyEnd = settings.rangeEnd;

    while (c.height > 0 && index < count) {
        uint32_t bs = 0, be = 0;
        int32_t bh = 0;
        ViewBlockType type = kViewBlockParagraph;
        OSTX_TRY(blocks->GetBlockInfoForIndex(0, index, &bs, &be, &bh, nullptr, &type));
        // lineStart works both ways: DrawTable and DrawLinesOfParagraph find their block by it,
        // and leave it where they stopped.
        settings.lineStart = bs;
        settings.rangeEnd = storyEnd;
        // Blocks without a usable height have nothing to show. They are stepped over without
        // moving C, since they take no known room.
        if (bh <= 0 || bh == kUnknownHeight || type == kViewBlockFiller) {
            ++index;
            continue;
        }
        int32_t top = 0;
        OSTX_TRY(blocks->GetBlockLocationForIndexAtLevelZero(index, &top));
        // In the first block docY may lie below the block's top, which makes the drawing start
        // part way in. For later blocks this brings docY to the block's own top.
        docY = std::max(docY, top);
        int32_t drawn = 0;
        if (type == kViewBlockTableRow) {
            settings.width = m_settings.table_width;
            // The area's height is only a filler value; neither drawing function reads it. They
            // stop at the end of the table or paragraph, or when C is used up.
            const DRect area{0, top, m_settings.table_width, kUnknownHeight};
            OSTX_TRY(DrawTable(m_canvas, &settings, view, 0, &c, x, area, docX, docY, &drawn));
        } else {
            settings.width = m_settings.wrap_width;
            const DRect area{0, top, m_settings.wrap_width, kUnknownHeight};
            OSTX_TRY(DrawLinesOfParagraph(&settings, view, 0, &c, area, docX, docY, &drawn));
        }
        docY += drawn;
        // The next block is the one holding where the drawing stopped.
        uint32_t next = index + 1;
        // A table takes one block per row, so the next block is looked up by CP. If a table fills
        // blocks 3 to 7 and all were drawn, lineStart is the end of block 7 and the lookup leads
        // to block 8. The test against `index` makes sure the loop moves on.
        if (settings.lineStart > bs &&
            blocks->GetIndexForCharOffset(0, settings.lineStart, &next, true) == kResultOk) {
            uint32_t ns = 0;
            if (blocks->GetBlockInfoForIndex(0, next, &ns, nullptr, nullptr, nullptr, nullptr) !=
                    kResultOk ||
                next <= index)
                next = index + 1;
        }
        index = next;
    }
    return kResultOk;
}

// Draws the lines of the paragraph holding settings->lineStart, from document row docY down, while
// C's top stands at docY. Line heights come from the line manager, not from the engine. On success
// lineStart is the paragraph's end, even when C filled up earlier, and *height is how far C moved.
ResultCode DPagination::DrawLinesOfParagraph(DRenderEngine::RenderSettings* settings,
                                             pgw_view_mode view, uint32_t level, DRect* clip,
                                             const DRect& area, int32_t docX, int32_t docY,
                                             int32_t* height) {
    if (!settings || !clip || !height || !m_drawingEngine)
        return kErrBadArgument;
    *height = 0;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    DLineManager* lines = GetLineManager(view);
    if (!blocks || !lines)
        return kErrBadArgument;
    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForCharOffset(level, settings->lineStart, &index, true));
    uint32_t paraStart = 0, paraEnd = 0;
    OSTX_TRY(blocks->GetBlockInfoForIndex(level, index, &paraStart, &paraEnd, nullptr, nullptr,
                                          nullptr));
    DLineInfo line{};
    uint32_t lineIndex = 0;
    OSTX_TRY(lines->GetLineInfo(paraStart, &line, &lineIndex));
    int32_t lineTop = area.y;
    // Here a positive offset only says that the strip starts below the paragraph's top, so that
    // there are lines to pass; its real value is worked out after the loop.
    int32_t offset = std::max(0, docY - area.y);
    // Lines wholly above the strip are passed by their stored heights.
    while (offset > 0 && line.start < paraEnd && lineTop + line.height <= docY) {
        lineTop += std::max(0, line.height);
        // The stored lines ended above the strip: nothing is drawn, *height stays 0, and the
        // caller goes on behind the paragraph.
        if (lines->GetLineInfoByIdx(++lineIndex, &line) != kResultOk) {
            settings->lineStart = paraEnd;
            return kResultOk;
        }
    }
    offset = std::max(0, docY - lineTop);
    int64_t total = 0;
    while (clip->height > 0 && line.start < paraEnd) {
        settings->lineStart = line.start;
        settings->rangeEnd = paraEnd;
        if (line.height >= 1) {
            // The engine gets a copy, so C moves only by the stored height below, whatever the
            // engine does with its rectangle.
            DRect dest = *clip;
            const DRenderEngine::DrawSettings draw{&dest, docX - area.x, offset, true};
            OSTX_TRY(m_drawingEngine->RenderLineOfText(*settings, nullptr, nullptr, &draw));
            const int32_t drawn = line.height - offset;
            clip->y += drawn;
            // May go below zero: with 5 pixels left and a line of 20, C's height becomes -15. That
            // ends this loop and the callers' loops too, so code that reads it must test for <= 0,
            // not for 0.
            clip->height -= drawn;
            total += drawn;
            offset = 0;
        }
        if (lines->GetLineInfoByIdx(++lineIndex, &line) != kResultOk)
            break;
    }
    settings->lineStart = paraEnd;
    *height = int32_t(std::min<int64_t>(total, INT32_MAX));
    return kResultOk;
}

// Draws the rows of the table holding settings->lineStart. Rows are blocks of `level`; their cells
// and the blocks inside them belong to level + 1, which is what DrawRow gets. On return lineStart
// is behind the last row passed or drawn, or at the first row C had no room for.
ResultCode DPagination::DrawTable(DCanvasManager* canvas, DRenderEngine::RenderSettings* settings,
                                  pgw_view_mode view, uint32_t level, DRect* clip, int32_t x,
                                  const DRect& area, int32_t docX, int32_t docY, int32_t* height) {
    if (!canvas || !settings || !clip || !height || !m_provider)
        return kErrBadArgument;
    *height = 0;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks)
        return kErrBadArgument;
    const DomainType domain = settings->domain;
    uint32_t tableStart = kNoBound, tableEnd = kNoBound;
    IDataProvider::DDataType type = IDataProvider::dtTable;
    OSTX_TRY(m_provider->GetDataRange(domain, settings->lineStart, level, &tableStart, &tableEnd,
                                      &type));
    // Rows the first layout has not reached are not drawn.
    if (!m_complete && m_currentDomain == domain && m_currentCp != kPaginationNoCp)
        tableEnd = std::min(tableEnd, m_currentCp);
    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForCharOffset(level, settings->lineStart, &index, true));
    int32_t rowTop = area.y;
    bool first = true;
    int64_t total = 0;
    for (;; ++index) {
        uint32_t rs = 0, re = 0;
        int32_t rh = 0;
        ViewBlockType bt = kViewBlockParagraph;
        if (blocks->GetBlockInfoForIndex(level, index, &rs, &re, &rh, nullptr, &bt) != kResultOk)
            break;
        // The table's end also parts it from another table directly behind it, whose rows would be
        // blocks of the same type. A row of unknown height ends the drawing because the place of
        // the rows below it cannot be told.
        if (bt != kViewBlockTableRow || re > tableEnd || rs >= tableEnd || rh == kUnknownHeight)
            break;
        // Set before the room test, so that a row left undrawn is where lineStart stands when the
        // loop ends.
        settings->lineStart = rs;
        if (rowTop + rh <= docY) {
            // Wholly above the strip.
            rowTop += rh;
            settings->lineStart = re;
            continue;
        }
        if (clip->height <= 0)
            break;
        const DRect rowArea{area.x, rowTop, area.width, rh};
        int32_t drawn = 0;
        // For the first row drawn C's top stands at docY, perhaps inside the row. DrawRow then
        // moves C to the row's bottom, which is the next rowTop, so later rows start at their own
        // top.
        OSTX_TRY(DrawRow(canvas, settings, view, level + 1, clip, x, rowArea, docX,
                         first ? docY : rowTop, &drawn));
        first = false;
        settings->lineStart = re;
        rowTop += rh;
        total += drawn;
    }
    *height = int32_t(std::min<int64_t>(total, INT32_MAX));
    return kResultOk;
}

/// The row's boundaries in pixels from the row area's left and its merge continuations, as
/// the layout fitted them.
ResultCode DPagination::GetRowGeometry(DomainType domain, uint32_t cp, uint32_t level,
                                       int32_t width, int32_t bounds[65], bool merged[64],
                                       uint32_t* cells, DFittedRow* fitted) {
    DFittedRow row;
    OSTX_TRY(GetFittedRow(domain, cp, level, width, nullptr, nullptr, &row));
    *cells = std::min(row.cellCount, kTableMaxCells);
    // There is one more edge than there are cells: 3 cells have edges 0 to 3. That is why callers
    // pass 65 bounds but 64 merge flags.
    for (uint32_t i = 0; i <= *cells; ++i)
        bounds[i] = TableTwipsToPixels(row.boundaries[i]);
    for (uint32_t i = 0; i < *cells; ++i)
        merged[i] = row.IsMergeContinuation(i);
    if (fitted)
        *fitted = row;
    return kResultOk;
}

// Draws one row in a fixed order: top line, then for each cell the selection fill and the content,
// then the vertical lines and, for the last row, the bottom line. The row itself is a block of
// level - 1, so level 0 is refused before the subtraction can wrap.
ResultCode DPagination::DrawRow(DCanvasManager* canvas, DRenderEngine::RenderSettings* settings,
                                pgw_view_mode view, uint32_t level, DRect* clip, int32_t x,
                                const DRect& rowArea, int32_t docX, int32_t docY, int32_t* height) {
    if (!canvas || !settings || !clip || !height || !m_provider || level == 0)
        return kErrBadArgument;
    *height = 0;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks)
        return kErrBadArgument;
    const DomainType domain = settings->domain;
    uint32_t selectionCount = 0;
    DSelection* selections = nullptr;
    OSTX_TRY(m_provider->GetSelection(domain, &selectionCount, &selections));
    uint32_t rowIndex = 0;
    OSTX_TRY(blocks->GetIndexForCharOffset(level - 1, settings->lineStart, &rowIndex, true));
    uint32_t rowStart = 0, rowEnd = 0;
    int32_t rowHeight = 0;
    OSTX_TRY(blocks->GetBlockInfoForIndex(level - 1, rowIndex, &rowStart, &rowEnd, &rowHeight,
                                          nullptr, nullptr));
    if (rowHeight <= 0 || rowHeight == kUnknownHeight) {
        // A hidden row draws nothing.
        settings->lineStart = rowEnd;
        return kResultOk;
    }
    int32_t bounds[65] = {};
    bool merged[64] = {};
    uint32_t cells = 0;
    DFittedRow row;
    OSTX_TRY(
        GetRowGeometry(domain, rowStart, level, rowArea.width, bounds, merged, &cells, &row));
    const int32_t border = TableBorderThickness();
    const int32_t gap = TableCellGap();

    // Canvas y of a document y, fixed by C's top standing at docY.
    const int32_t c0 = clip->y;
    // A result above C's top is wanted when the strip starts inside the row: with c0 = 40, docY =
    // 600 and a row at 590 it gives 30, and the canvas clip cuts the upper 10 pixels.
    auto canvasY = [&](int32_t doc) { return c0 + (doc - docY); };
    const int32_t clipLeft = clip->x, clipRight = clip->x + clip->width;
    const int32_t clipBottom = clip->y + clip->height;

    if (rowArea.y + border > docY) {
        // DrawTopRowBorder takes the y of its rectangle as the row's top, so it gets a copy; C
        // itself must stay put until the whole row is drawn.
        DRect top = *clip;
        top.y = canvasY(rowArea.y);
        OSTX_TRY(DrawTopRowBorder(canvas, view, level, &top, x, docX, rowArea, rowIndex, bounds,
                                  merged, cells, row));
    }

    uint32_t cp = rowStart;
    // The last character of the row belongs to no cell, so the walk stops before it, and cell ends
    // are held to rowEnd - 1 for the same reason.
    for (uint32_t i = 0; i < cells && cp + 1 < rowEnd; ++i) {
        uint32_t cellStart = 0, cellEnd = 0;
        if (m_provider->GetCellRange(domain, cp, level, &cellStart, &cellEnd) != kResultOk)
            break;
        cellEnd = std::min(cellEnd, rowEnd - 1);
        if (cellEnd <= cp)
            break;
        // Content keeps clear of the left line by the line and a gap, and of the right line by a
        // gap. With edges 0 and 100, a line of 1 and a gap of 5, it covers 6 to 95, and the
        // selection fill, wider by the gap on both sides, covers 1 to 100: just the room between
        // the lines.
        const DRect cellArea{rowArea.x + bounds[i] + gap + border, rowArea.y + gap + border,
                             std::max(0, bounds[i + 1] - bounds[i] - border - 2 * gap),
                             rowHeight - border - 2 * gap};
        const int32_t left = cellArea.x - x;
        // A cell continuing a vertical merge and a cell beside the strip are not drawn, but `cp`
        // still moves past them below. The gap is added to the test because the selection fill
        // reaches into it.
        if (!merged[i] && Overlaps(left - gap, left + cellArea.width + gap, clipLeft, clipRight)) {
            const bool selected = IsRangeSelected(selections, selectionCount, cellStart, cellEnd);
            DRect cellClip{clip->x, canvasY(cellArea.y), clip->width, 0};
            // The cell's visible part inside C, from C's top.
            const int32_t top = std::max(cellClip.y, clip->y);
            const int32_t bottom = std::min(cellClip.y + cellArea.height, clipBottom);
            // The width can be zero or negative when only the cell's gap lies in the strip;
            // DrawCell accepts that and draws no text.
            DRect visible{std::max(left, clipLeft), top,
                          std::min(left + cellArea.width, clipRight) - std::max(left, clipLeft),
                          bottom - top};
            DRect full{left, cellClip.y, cellArea.width, cellArea.height};
            if (selected)
                OSTX_TRY(DrawSelectionRectangle(canvas, full.x - gap, full.y - gap,
                                                full.width + 2 * gap, full.height + 2 * gap));
            // The document limits passed here match the corner of `visible`: both take the later
            // of the strip's edge and the cell's edge. If one changed without the other, the text
            // would shift inside the cell.
            if (visible.height > 0)
                OSTX_TRY(DrawCell(canvas, settings, view, level, cellStart, cellEnd, &visible,
                                  cellArea, x, std::max(docX, cellArea.x),
                                  std::max(docY, cellArea.y), selected));
        }
        cp = cellEnd;
    }

    // Everything from docY to the row's bottom, even where C is shorter; C's height then goes
    // negative and the loops above stop.
    const int32_t visibleHeight = rowArea.y + rowHeight - docY;
    for (uint32_t i = 0; i <= cells; ++i) {
        // The line between two cells is drawn when either of them has it.
        const bool line = (i > 0 && row.HasBorder(i - 1, kCellBorderRight)) ||
                          (i < cells && row.HasBorder(i, kCellBorderLeft));
        const int32_t bx = rowArea.x + bounds[i] - x;
        if (line && Overlaps(bx, bx + border, clipLeft, clipRight))
            OSTX_TRY(DrawTableBorder(canvas, bx, canvasY(rowArea.y), border, rowHeight));
    }
    bool last = false;
    // Only the last visible row draws its own bottom line. For other rows DrawTopRowBorder of the
    // row below looks at the bottom borders of this one.
    OSTX_TRY(IsLastRowInTable(view, level - 1, rowIndex, &last));
    const int32_t rightEdge = rowArea.x + bounds[cells] + border;
    if (last && rightEdge > docX) {
        // Runs of cells whose bottom has a line, each drawn as one piece.
        for (uint32_t i = 0; i < cells;) {
            if (!row.HasBorder(i, kCellBorderBottom)) {
                ++i;
                continue;
            }
            // With bottom lines on cells 0, 1 and 3 but not 2, two pieces are drawn: from edge 0
            // to edge 2 and from edge 3 to edge 4, each longer by one line thickness to cover the
            // vertical line at its right end.
            uint32_t j = i;
            while (j < cells && row.HasBorder(j, kCellBorderBottom))
                ++j;
            const int32_t from = rowArea.x + bounds[i];
            const int32_t to = rowArea.x + bounds[j] + border;
            OSTX_TRY(DrawTableBorder(canvas, from - x, canvasY(rowArea.y + rowHeight - border),
                                     to - from, border));
            i = j;
        }
    }
    clip->y += visibleHeight;
    clip->height -= visibleHeight;
    settings->lineStart = rowEnd;
    *height = visibleHeight;
    return kResultOk;
}

// Draws the line between this row and the one above, or the table's top line. It joins
// neighbouring cells that have a line into runs, and the first and last run may be lengthened to
// the edges of the row above.
ResultCode DPagination::DrawTopRowBorder(DCanvasManager* canvas, pgw_view_mode view, uint32_t level,
                                         DRect* clip, int32_t x, int32_t docX, const DRect& rowArea,
                                         uint32_t rowIndex, const int32_t* bounds,
                                         const bool* merged, uint32_t cells,
                                         const DFittedRow& row) {
    if (!canvas || !clip || !bounds || !merged)
        return kErrBadArgument;
    (void)docX; // segments left of the strip are cut by the canvas clip
    const int32_t border = TableBorderThickness();
    int32_t left = rowArea.x + bounds[0];
    int32_t right = rowArea.x + bounds[cells] + border;
    int32_t pb[65] = {};
    bool pm[64] = {};
    uint32_t pc = 0;
    DFittedRow above;
    bool hasAbove = false;
    // A wider row above widens the border to meet its edges.
    if (rowIndex > 0) {
        DViewBlockListManager* blocks = GetViewBlockListManager(view);
        uint32_t ps = 0;
        ViewBlockType type = kViewBlockParagraph;
        if (blocks &&
            blocks->GetBlockInfoForIndex(level - 1, rowIndex - 1, &ps, nullptr, nullptr, nullptr,
                                         &type) == kResultOk &&
            type == kViewBlockTableRow &&
            GetRowGeometry(MapViewModeToDomain(view), ps, level, rowArea.width, pb, pm, &pc,
                           &above) == kResultOk) {
            hasAbove = true;
            // With the row above spanning 0 to 300 and this one 50 to 250, left becomes 0 and
            // right 300 plus the line, provided the outer cells above have bottom borders.
            // Otherwise their open ends would stay without a line.
            if (above.HasBorder(0, kCellBorderBottom))
                left = std::min(left, rowArea.x + pb[0]);
            if (pc > 0 && above.HasBorder(pc - 1, kCellBorderBottom))
                right = std::max(right, rowArea.x + pb[pc] + border);
        }
    }
    // A cell's top has a line when the cell has one there or a cell above it has one at its
    // bottom; a cell that continues a vertical merge has none.
    auto topLine = [&](uint32_t i) {
        // Tested first, so that neither the cell's own top border nor one above it can draw a line
        // through a merged cell.
        if (merged[i])
            return false;
        if (row.HasBorder(i, kCellBorderTop))
            return true;
        // Both comparisons are strict, so a cell above that only touches at a corner does not
        // count: 0..100 above has no say over 100..200 below.
        for (uint32_t k = 0; hasAbove && k < pc; ++k)
            if (pb[k] < bounds[i + 1] && bounds[i] < pb[k + 1] &&
                above.HasBorder(k, kCellBorderBottom))
                return true;
        return false;
    };
    const int32_t y = clip->y; // the row's top
    for (uint32_t i = 0; i < cells;) {
        if (!topLine(i)) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < cells && topLine(j))
            ++j;
        int32_t from = rowArea.x + bounds[i];
        int32_t to = rowArea.x + bounds[j] + border;
        // The wider edges apply only to a run that begins at the first cell or reaches the last; a
        // run in the middle keeps its own ends.
        if (i == 0)
            from = std::min(from, left);
        if (j == cells)
            to = std::max(to, right);
        OSTX_TRY(DrawTableBorder(canvas, from - x, y, to - from, border));
        i = j;
    }
    return kResultOk;
}

// Draws the blocks of one cell from docY down. It works on its own copies of the clip and the
// settings, so the row's C does not move and the row's settings change only in lineStart, which
// ends at cellEnd.
ResultCode DPagination::DrawCell(DCanvasManager* canvas, DRenderEngine::RenderSettings* settings,
                                 pgw_view_mode view, uint32_t level, uint32_t cellStart,
                                 uint32_t cellEnd, DRect* clip, const DRect& cellArea, int32_t x,
                                 int32_t leftLimit, int32_t docY, bool selected) {
    (void)selected; // the row filled a selected cell before its content
    if (!canvas || !settings || !clip)
        return kErrBadArgument;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks)
        return kErrBadArgument;
    DRenderEngine::RenderSettings local{};
    OSTX_TRY(InitRenderParams(&local, settings->domain, true, cellStart, cellEnd, cellArea.width));
    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForCharOffset(level, cellStart, &index, true));
    int32_t blockTop = cellArea.y;
    DRect c = *clip;
    while (c.height > 0) {
        uint32_t bs = 0, be = 0;
        int32_t bh = 0;
        ViewBlockType type = kViewBlockParagraph;
        if (blocks->GetBlockInfoForIndex(level, index, &bs, &be, &bh, nullptr, &type) != kResultOk)
            break;
        // The list of a level goes on with the blocks of other cells, so the cell's end must be
        // tested by CP.
        if (bs >= cellEnd)
            break;
        // Blocks without height and blocks wholly above the strip are not drawn, but a known
        // height still counts, so that the blocks below keep their places.
        if (bh == kUnknownHeight || bh <= 0 || type == kViewBlockFiller || blockTop + bh <= docY) {
            blockTop += (bh == kUnknownHeight ? 0 : std::max(0, bh));
            ++index;
            continue;
        }
        const DRect area{cellArea.x, blockTop, cellArea.width, kUnknownHeight};
        // The document row at which C's top stands: docY inside the first visible block, later the
        // block's own top.
        const int32_t at = std::max(docY, blockTop);
        local.lineStart = bs;
        local.rangeEnd = cellEnd;
        int32_t drawn = 0;
        // No width is left to draw in, so C is only moved down by the block's visible height; the
        // loop still ends where it would with text.
        if (c.width <= 0) {
            drawn = blockTop + bh - at;
            c.y += drawn;
            c.height -= drawn;
        } else if (type == kViewBlockTableRow) {
            OSTX_TRY(DrawTable(canvas, &local, view, level, &c, x, area, leftLimit, at, &drawn));
        } else {
            OSTX_TRY(DrawLinesOfParagraph(&local, view, level, &c, area, leftLimit, at, &drawn));
        }
        blockTop += bh;
        // Past the block (a nested table spans several row blocks).
        uint32_t next = index + 1;
        // A nested table at the very end of the list may have no block behind it; the failed
        // lookup then ends the cell.
        if (local.lineStart > bs &&
            blocks->GetIndexForCharOffset(level, local.lineStart, &next, true) != kResultOk)
            break;
        if (next <= index)
            next = index + 1;
        if (type == kViewBlockTableRow) {
            // The rows passed already added their heights through the table's drawing.
            blockTop = area.y;
            // Adds up the rows from the table's top: rows of 20, 30 and 25 in a table at 100 put
            // the next block at 175. The height of the first row added above is dropped, since it
            // covers only that one row.
            for (uint32_t k = index; k < next; ++k) {
                int32_t h = 0;
                if (blocks->GetBlockInfoForIndex(level, k, nullptr, nullptr, &h, nullptr,
                                                 nullptr) == kResultOk &&
                    h != kUnknownHeight)
                    blockTop += std::max(0, h);
            }
        }
        index = next;
    }
    settings->lineStart = cellEnd;
    return kResultOk;
}
