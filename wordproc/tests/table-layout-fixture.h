// A pagination over a TableProvider on the fixed-metric canvas, laid out to the end, with a few
// ready documents: a plain table, a nested table, vertically merged cells and a hidden last row.
// Characters are 10 pixels wide, lines 10 pixels high (72 dpi: border and gap are 1 pixel).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fixed-canvas.h"
#include "table-provider.h"
#include "wordproc/layout/pagination.h"

namespace tablelayout {

inline pgw_pagination_settings Settings(int32_t wrap = 400, int32_t table = 400, int32_t dpi = 72) {
    pgw_pagination_settings s{};
    s.kind = 0;
    s.table_width = table;
    s.view_mask = 1;
    s.view_height = 600;
    s.wrap_width = wrap;
    s.margin = 5;
    s.resolution = dpi;
    s.picture_cache_limit = 0;
    return s;
}

struct Layout {
    fixedcanvas::ManagerSetup canvas;
    TableProvider doc;
    LayoutExtender extender;
    DPagination pagination;

    Layout() = default;
    explicit Layout(const fixedcanvas::Metrics& metrics) : canvas(metrics) {}

    ResultCode Start(const pgw_pagination_settings& s = Settings(), uint32_t chunk = 5000) {
        OSTX_TRY(canvas.initResult);
        OSTX_TRY(pagination.Init(nullptr, &doc, &extender, canvas.manager));
        OSTX_TRY(pagination.SetCharacterRange(chunk));
        return pagination.SetWordWrapLayout(s);
    }
    /// Chunks until the layout is complete; the first failure otherwise.
    ResultCode RunToEnd() {
        for (int guard = 0; guard < 100000; ++guard) {
            const ResultCode rc = pagination.PaginateNextChunk(nullptr);
            if (rc == kErrPgwPaginationComplete)
                return kResultOk;
            if (rc != kResultOk)
                return rc;
        }
        return 0x073709FF;
    }
    ResultCode LayOut(const pgw_pagination_settings& s = Settings()) {
        OSTX_TRY(Start(s));
        return RunToEnd();
    }
    /// The block at `level` holding `cp`.
    struct Block {
        uint32_t start = 0, end = 0;
        int32_t height = -1, width = -1;
        ViewBlockType type = kViewBlockFiller;
    };
    Block BlockAt(uint32_t level, uint32_t cp) {
        Block b;
        DViewBlockListManager* m = pagination.GetViewBlockListManager(kPgwViewMain);
        uint32_t index = 0;
        if (m->GetIndexForCharOffset(level, cp, &index, false) != kResultOk)
            return b;
        (void)m->GetBlockInfoForIndex(level, index, &b.start, &b.end, &b.height, &b.width, &b.type);
        return b;
    }
    int32_t ViewHeight() {
        int32_t h = -1;
        (void)pagination.GetViewHeight(kPgwViewMain, &h);
        return h;
    }
    int32_t T() const { return canvas.manager->metrics.pictureTwipsPerPixel; }
    /// Position of the first `what` in the text.
    uint32_t Find(const std::u16string& what) const { return uint32_t(doc.text.find(what)); }
};

/// The canvas's twips per pixel under these settings (it follows the table width).
inline int32_t TwipsPerPixel(const pgw_pagination_settings& s = Settings()) {
    Layout probe;
    probe.doc.Text(u"x\r");
    if (probe.Start(s) != kResultOk)
        return 15;
    return probe.T();
}

// Ready documents. Boundaries are in twips; at 72 dpi the fixed canvas's twips per pixel is
// Layout::T(), so tests build boundaries from it where pixels matter.

/// "Top" paragraph, a 2-row, 3-cell table (cell texts "a1".."c2", "c1" two paragraphs), "End".
inline void PlainTable(TableProvider& doc, int32_t t) {
    doc.Text(u"Top\r");
    const std::vector<int16_t> b = {int16_t(10 * t), int16_t(110 * t), int16_t(210 * t),
                                    int16_t(310 * t)};
    doc.Row(1, {u"a1", u"b1", u"c1 one\rc1 two"}, b);
    doc.Row(1, {u"a2", u"b2", u"c2"}, b);
    doc.Text(u"End\r");
}

/// A top-level row whose second cell holds a two-cell nested table narrower than the cell.
inline void NestedTable(TableProvider& doc, int32_t t) {
    doc.Text(u"Top\r");
    const std::vector<int16_t> outer = {int16_t(10 * t), int16_t(110 * t), int16_t(310 * t)};
    doc.Text(u"left", 1);
    doc.EndCell(1);
    doc.Text(u"in\r", 1);
    doc.Row(2, {u"x", u"y"}, {0, int16_t(20 * t), int16_t(40 * t)});
    doc.Text(u"after", 1);
    doc.EndCell(1);
    doc.EndRow(1, outer);
    doc.Text(u"End\r");
}

/// Three rows; the first cell of rows 1 and 2 continue the merge started in row 0.
inline void MergedTable(TableProvider& doc, int32_t t) {
    const std::vector<int16_t> b = {int16_t(10 * t), int16_t(110 * t), int16_t(210 * t)};
    doc.Row(1, {u"m1 tall\rm1 more\rm1 last", u"r0"}, b, {TableProvider::kMergeFirst, 0});
    doc.Row(1, {u"m2 hid", u"r1"}, b, {TableProvider::kMergeContinue, 0});
    doc.Row(1, {u"m3 hid", u"r2"}, b, {TableProvider::kMergeContinue, 0});
    doc.Text(u"End\r");
}

} // namespace tablelayout
