// A chart's links after a structural edit of the workbook: every worksheet link of its AI
// records moves like any formula, and when deleted rows or columns take a series' cells with
// them, that series keeps one placeholder point in its counts and cached values.
#include "sheet/formats/xls-chart-write.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-chart-sink-imp.h"
#include "sheet/formats/xls-ref-adjust.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace xlschart;

namespace {

// The one range a series' values link names on sheet, or false.
bool RefsValueRange(gdw_chart_series_t* series, const xls_sheet_t* sheet, xls_range_ref_t* out) {
    const xls_packed_expr_t* packed = gdw_chart_get_series_expr(series, GDW_CHART_ROLE_VALUES);
    const xls_expr_t* root = packed ? expr_root_expr(packed) : nullptr;
    if (!root)
        return false;
    if (root->op == XLS_OP_CONSTANT) {
        const xls_value_t* value = expr_constant(root);
        if (!value || value->kind != XLS_VALUE_RANGE || !value->range)
            return false;
        *out = *value->range;
    } else if (root->op == XLS_OP_CELLREF) {
        const xls_cell_ref_t* ref = expr_cellref(root);
        if (!ref)
            return false;
        out->first = out->last = *ref;
    } else {
        return false;
    }
    if (out->first.sheet != sheet || (out->last.sheet && out->last.sheet != sheet))
        return false;
    if (out->first.row > out->last.row)
        std::swap(out->first.row, out->last.row);
    if (out->first.col > out->last.col)
        std::swap(out->first.col, out->last.col);
    return true;
}

bool RefsInBand(int32_t at, const xls_ref_edit_t* request) {
    return at >= int32_t(request->first) && int64_t(at) < int64_t(request->first) + request->count;
}

// Which series lie in the deleted band: a series running across the edit (a row of cells when
// rows go, a column when columns go) whose line is in the band, or a one-cell series whose cell
// is; and whether a scatter chart's X values (the first series' categories) are hit.
struct RefsAffected {
    std::vector<bool> series;
    uint32_t count = 0;
    bool categories = false;
};

void RefsFindAffected(gdw_chart_t* chart, const xls_ref_edit_t* request, RefsAffected* out) {
    const bool rows = request->kind == XLS_EDIT_DELETE_ROWS;
    out->series.assign(chart->series.count, false);
    for (uint32_t i = 0; i < chart->series.count; ++i) {
        auto* series = static_cast<gdw_chart_series_t*>(xls_array_access(&chart->series, i));
        xls_range_ref_t r{};
        if (!series || !RefsValueRange(series, request->sheet, &r))
            continue;
        const bool oneCell = r.first.row == r.last.row && r.first.col == r.last.col;
        const bool inColumn = r.first.row != r.last.row;
        bool hit = false;
        if (oneCell)
            hit = RefsInBand(rows ? r.first.row : r.first.col, request);
        else if (rows && !inColumn)
            hit = RefsInBand(r.first.row, request);
        else if (!rows && inColumn && r.first.col == r.last.col)
            hit = RefsInBand(r.first.col, request);
        if (hit) {
            out->series[i] = true;
            ++out->count;
        }
        if (i == 0 && chart->kind == GDW_CHART_FAMILY_SCATTER) {
            const xls_packed_expr_t* xs =
                gdw_chart_get_series_expr(series, GDW_CHART_ROLE_CATEGORIES);
            const xls_expr_t* root = xs ? expr_root_expr(xs) : nullptr;
            const xls_value_t* v =
                root && root->op == XLS_OP_CONSTANT ? expr_constant(root) : nullptr;
            if (v && v->kind == XLS_VALUE_RANGE && v->range &&
                v->range->first.sheet == request->sheet) {
                const xls_range_ref_t& x = *v->range;
                if (rows && x.first.row == x.last.row)
                    out->categories = RefsInBand(x.first.row, request);
                else if (!rows && x.first.col == x.last.col)
                    out->categories = RefsInBand(x.first.col, request);
            }
        }
    }
}

struct Refs {
    xls_file* wb;
    xls_sheet_t* sheet;
    const zuv_io* io;
    uint8_t* buffer;
    uint8_t* buffer2;
    const xls_ref_edit_t* request;
    xls_shift_cb shift;
    void* context;

    // Series that lost their cells keep one point: counts of 1 in SERIES, one cached value of
    // 1.0 each. Hit categories shrink the same way for every series.
    ResultCode Placeholders(uint32_t at, const RefsAffected& hit, bool scatter) {
        const size_t seriesCount = hit.series.size();
        std::vector<bool> kept(seriesCount, false), keptCategory(seriesCount, false);
        uint32_t seriesSeen = 0;
        uint16_t index = 0;
        int depth = 0;
        for (;;) {
            uint16_t type = 0, length = 0;
            OSTX_TRY(EditHeader(io, at, &type, &length));
            const uint32_t size = 4u + length;
            if (type == kBiffRecEof)
                return kResultOk;
            if (type == kBiffRecBegin)
                ++depth;
            else if (type == kBiffRecEnd)
                --depth;
            else if (type == kBiffRecSeries && depth == 1 && length >= 8) {
                const uint32_t i = seriesSeen++;
                if (i < seriesCount && hit.series[i]) {
                    OSTX_TRY(io_write_le16(io, at + 4 + 6, 1));
                    if (!scatter)
                        OSTX_TRY(io_write_le16(io, at + 4 + 4, 1));
                }
                if (hit.categories)
                    OSTX_TRY(io_write_le16(io, at + 4 + 4, 1));
            } else if (type == kBiffRecSIIndex && length >= 2) {
                OSTX_TRY(io_read_le16(io, at + 4, &index));
            } else if ((type == kBiffRecNumber || type == kBiffRecLabel) && length >= 6) {
                uint16_t column = 0;
                OSTX_TRY(io_read_le16(io, at + 4 + 2, &column));
                const bool values = index == 1 && column < seriesCount && hit.series[column];
                const bool cats = index == 2 && column < seriesCount &&
                                  (hit.categories || (!scatter && hit.series[column]));
                if (values || cats) {
                    std::vector<bool>& once = values ? kept : keptCategory;
                    if (once[column]) {
                        OSTX_TRY(EditDelete(io, at, size, shift, context));
                        continue;
                    }
                    once[column] = true;
                    if (type == kBiffRecNumber && length >= 14) {
                        uint8_t one[8];
                        put_le_float64(1.0, one);
                        ResultCode err = 0;
                        if (io->write(io->ctx, one, 8, at + 4 + 6, &err) != 8)
                            return err ? err : kErrFailed;
                    }
                }
            }
            at += size;
        }
    }

    // Every AI with a worksheet formula is decoded, moved with the edit and written back; one
    // the engine cannot read (an unsupported function) stays as it is.
    ResultCode Links(uint32_t at) {
        // The chart's formulas are absolute: the formula cell is A1 of the chart's sheet.
        xls_apos_sheet where{sheet, {0, 0}};
        xls_ref_edit_t edit = *request;
        edit.position = &where;
        dynamic_expr_t work{};
        ResultCode rc = kResultOk;
        for (;;) {
            uint16_t type = 0, length = 0;
            rc = EditHeader(io, at, &type, &length);
            if (rc != kResultOk || type == kBiffRecEof)
                break;
            if (type != kBiffRecBRAI) {
                at += 4u + length;
                continue;
            }
            biff_chart_ai ai{};
            rc = xls_read_chart_ai(io, buffer, at, &ai);
            if (rc != kResultOk)
                break;
            if (ai.ref_type != kChartRefWorksheet || ai.formula_length == 0) {
                at += 4u + length;
                continue;
            }
            bool moved = false;
            rc = Adjust(&edit, &work, &ai, &moved);
            if (rc != kResultOk)
                break;
            if (!moved) {
                at += 4u + length;
                continue;
            }
            rc = xls_replace_chart_ai(&ai, buffer, io, &at, shift, context);
            if (rc != kResultOk)
                break;
        }
        expr_read_formula_done(&work);
        return rc;
    }

    // Decodes ai's formula, adjusts it and encodes it into buffer2 (ai then points there);
    // *moved is false for a formula left alone.
    ResultCode Adjust(const xls_ref_edit_t* edit, dynamic_expr_t* work, biff_chart_ai* ai,
                      bool* moved) {
        *moved = false;
        xls_ptg_source source{};
        source.tokens = ai->formula;
        source.token_length = ai->formula_length;
        source.extra_length = ai->formula_extra;
        source.cell = cell_t{0, 0};
        xls_packed_expr_t packed{};
        bool notComputable = false;
        ResultCode rc = expr_read_formula(wb, sheet, &source, work, &packed, &notComputable);
        if (rc == kErrXlsUnsupported || (rc == kResultOk && notComputable)) {
            expr_free(&packed, 1);
            return kResultOk;
        }
        OSTX_TRY(rc);
        if (xls_fix_formula_refused(&packed)) {
            expr_free(&packed, 1);
            return kResultOk;
        }
        rc = xls_fix_formula_references(edit, &packed, nullptr);
        uint32_t tokens = 0, total = 0;
        if (rc == kResultOk)
            rc = expr_write_formula(wb, buffer2, kBiffRecordData - 8, &tokens, &total, sheet, 0, 0,
                                    &packed, kXlsWriteChartSeries, XLS_ADAPTOR_KEEP_AREA);
        expr_free(&packed, 1);
        // A link the edit leaves without a sheet the EXTERNSHEET table still names cannot be
        // written; it stays as it was, which a reader takes as the old cells.
        if (rc == kErrXlsUnsupported || rc == kErrFailed || rc == kErrXlsFormulaTooLong)
            return kResultOk;
        OSTX_TRY(rc);
        if (total == uint32_t(ai->formula_length) + ai->formula_extra &&
            std::equal(buffer2, buffer2 + total, ai->formula))
            return kResultOk;
        ai->formula = buffer2;
        ai->formula_length = uint16_t(tokens);
        ai->formula_extra = uint16_t(total - tokens);
        *moved = true;
        return kResultOk;
    }
};

} // namespace

ResultCode xls_fix_chart_references(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                    uint8_t* buffer2, uint32_t chart_bof,
                                    const xls_ref_edit_t* request, xls_sheet_t* sheet,
                                    xls_shift_cb shift, void* context) {
    if (!io || !buffer || !buffer2 || !request || !sheet)
        return kErrMissingObject;
    xls_file* wb = xls_wb_from_sheet(sheet);
    if (!wb)
        return kErrMissingObject;
    uint16_t type = 0, length = 0;
    OSTX_TRY(EditHeader(io, chart_bof, &type, &length));
    if (type != kBiffRecBof)
        return kErrFailed;
    const uint32_t start = chart_bof + 4u + length;
    Refs refs{wb, sheet, io, buffer, buffer2, request, shift, context};
    const bool deletion =
        request->kind == XLS_EDIT_DELETE_ROWS || request->kind == XLS_EDIT_DELETE_COLS;
    if (deletion && request->count) {
        gdw_chart_t chart{};
        ResultCode rc = gdw_xls_read_chart_records(sheet, pool, io, start, buffer, &chart);
        RefsAffected hit;
        if (rc == kResultOk)
            RefsFindAffected(&chart, request, &hit);
        const bool scatter = chart.kind == GDW_CHART_FAMILY_SCATTER;
        xls_free_chart(&chart);
        OSTX_TRY(rc);
        if (hit.count || hit.categories)
            OSTX_TRY(refs.Placeholders(start, hit, scatter));
    }
    return refs.Links(start);
}

ResultCode xls_check_chart_references(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                      uint32_t chart_bof, xls_sheet_t* sheet) {
    if (!io || !buffer || !sheet)
        return kErrMissingObject;
    xls_file* wb = xls_wb_from_sheet(sheet);
    if (!wb)
        return kErrMissingObject;
    uint16_t type = 0, length = 0;
    OSTX_TRY(EditHeader(io, chart_bof, &type, &length));
    if (type != kBiffRecBof)
        return kErrFailed;
    const uint32_t start = chart_bof + 4u + length;
    gdw_chart_t chart{};
    ResultCode rc = gdw_xls_read_chart_records(sheet, pool, io, start, buffer, &chart);
    xls_free_chart(&chart);
    OSTX_TRY(rc);
    // The links as the edit will decode them: every AI record, and the formula of each that
    // names worksheet cells.
    dynamic_expr_t work{};
    for (uint32_t at = start; rc == kResultOk;) {
        rc = EditHeader(io, at, &type, &length);
        if (rc != kResultOk || type == kBiffRecEof)
            break;
        if (type == kBiffRecBRAI) {
            biff_chart_ai ai{};
            rc = xls_read_chart_ai(io, buffer, at, &ai);
            if (rc == kResultOk && ai.ref_type == kChartRefWorksheet && ai.formula_length) {
                xls_ptg_source source{};
                source.tokens = ai.formula;
                source.token_length = ai.formula_length;
                source.extra_length = ai.formula_extra;
                source.cell = cell_t{0, 0};
                xls_packed_expr_t packed{};
                bool notComputable = false;
                rc = expr_read_formula(wb, sheet, &source, &work, &packed, &notComputable);
                expr_free(&packed, 1);
                if (rc == kErrXlsUnsupported)
                    rc = kResultOk;
            }
        }
        at += 4u + length;
    }
    expr_read_formula_done(&work);
    return rc;
}
