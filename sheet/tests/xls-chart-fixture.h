// Test support for the charts of binary workbooks: a small workbook whose sheet "Data" holds
// numbers in A1:E(rows), chart requests over it, and the records of a chart substream as they
// stand in the stream (type and data), to look at what a writer or an edit left there.
#pragma once

#include "core/byte-order.h"
#include "xls-book-fixture.h"

#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/formats/xls-chart-read.h"
#include "sheet/formats/xls-chart-write.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xlschartfx {

using xlsbook::Bytes;

/// Cell (row r, column c) of the data sheet holds 10 r + c + 1 (A1 = 1, B1 = 2, A2 = 11...).
inline double CellValue(uint32_t row, uint32_t col) {
    return 10.0 * row + col + 1;
}

/// A workbook with "Data" (A1:E rows numbers) and "Other" (empty).
inline Bytes DataBook(uint32_t rows = 5, uint32_t cols = 5) {
    xlsbook::BookLayout layout;
    layout.sheets = {"Data", "Other"};
    std::vector<Bytes> cells;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            cells.push_back(xlsbook::Number(r, c, CellValue(r, c)));
    layout.cells = {cells};
    return xlsbook::Workbook(xlsbook::Stream(layout));
}

/// A request over rows r0..r1 and columns c0..c1 of the data sheet, series in columns.
struct Request {
    gdw_xls_write_chart_data_t data{};
    std::vector<std::u16string> titles;
    std::vector<const uint16_t*> title_ptrs;
    std::u16string chart_title, x_title, y_title, sheet_name;

    Request(xls_sheet_t* sheet, int32_t family, int32_t r0, int32_t c0, int32_t r1, int32_t c1,
            bool columns = true) {
        data.family = family;
        data.range.first.sheet = sheet;
        data.range.first.row = r0;
        data.range.first.col = c0;
        data.range.last.row = r1;
        data.range.last.col = c1;
        data.series_in_columns = columns ? 1 : 0;
        const uint32_t width = gdw_chart_series_range_width(&data.range, data.series_in_columns);
        data.series_count =
            uint16_t(family == int32_t(GDW_CHART_FAMILY_SCATTER) && width > 1 ? width - 1 : width);
    }
    static const uint16_t* W(const std::u16string& s) {
        return s.empty() ? nullptr : reinterpret_cast<const uint16_t*>(s.c_str());
    }
    /// Copies the texts into the request (call after changing them).
    gdw_xls_write_chart_data_t* Get() {
        title_ptrs.clear();
        for (const auto& t : titles)
            title_ptrs.push_back(reinterpret_cast<const uint16_t*>(t.c_str()));
        data.series_titles = titles.empty() ? nullptr : title_ptrs.data();
        data.chart_title = W(chart_title);
        data.x_axis_title = W(x_title);
        data.y_axis_title = W(y_title);
        data.sheet_name = W(sheet_name);
        return &data;
    }
};

struct Rec {
    uint32_t pos;
    uint16_t type;
    Bytes data;
    uint16_t U16(size_t at) const { return get_ule16(&data[at]); }
};

/// The records of the chart substream whose BOF is at bof, BOF and EOF excluded (embedded
/// substreams are not expected).
inline std::vector<Rec> ChartRecords(xls_file* wb, uint32_t bof) {
    const zuv_io* io = wb->book->io;
    std::vector<Rec> out;
    uint32_t at = bof;
    for (int guard = 0; guard < 2000000; ++guard) {
        uint8_t head[4];
        ResultCode err = 0;
        if (io->read(io->ctx, head, 4, at, &err) != 4)
            break;
        Rec r{at, get_ule16(head), Bytes(get_ule16(head + 2))};
        if (!r.data.empty() && io->read(io->ctx, r.data.data(), uint32_t(r.data.size()), at + 4,
                                        &err) != r.data.size())
            break;
        at += 4 + uint32_t(r.data.size());
        if (r.type == kBiffRecBof)
            continue;
        if (r.type == kBiffRecEof)
            break;
        out.push_back(std::move(r));
    }
    return out;
}

inline std::vector<Rec> OfType(const std::vector<Rec>& recs, uint16_t type) {
    std::vector<Rec> out;
    for (const Rec& r : recs)
        if (r.type == type)
            out.push_back(r);
    return out;
}

inline size_t Count(const std::vector<Rec>& recs, uint16_t type) {
    return OfType(recs, type).size();
}

/// Whether BEGIN and END pair up and never close more than they opened.
inline bool Balanced(const std::vector<Rec>& recs) {
    int depth = 0;
    for (const Rec& r : recs) {
        depth += r.type == kBiffRecBegin ? 1 : r.type == kBiffRecEnd ? -1 : 0;
        if (depth < 0)
            return false;
    }
    return depth == 0;
}

/// The text of a SERIESTEXT's data.
inline std::u16string SeriesText(const Rec& r) {
    std::u16string out;
    const uint8_t n = r.data[2];
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(char16_t(get_ule16(&r.data[4 + 2 * i])));
    return out;
}

inline std::u16string Name(const xls_sheet_t* sheet) {
    const uint16_t* n = xls_sheet_name(sheet);
    return n ? std::u16string(reinterpret_cast<const char16_t*>(n)) : std::u16string();
}

/// The chart of a chart sheet read back into the model (freed by the holder).
struct ReadBack {
    gdw_chart_t chart{};
    ResultCode rc;
    explicit ReadBack(xls_sheet_t* sheet, int32_t index = -1)
        : rc(xls_biff_read_chart(sheet, &chart, index)) {}
    ~ReadBack() { xls_free_chart(&chart); }
    gdw_chart_series_t* Series(uint32_t i) {
        return static_cast<gdw_chart_series_t*>(xls_array_access(&chart.series, i));
    }
    /// The cached values of series i in role.
    std::vector<double> Values(uint32_t i, uint16_t role) {
        std::vector<double> out;
        gdw_chart_series_t* s = Series(i);
        gdw_chart_data_t* d = s ? find_data_from_role(s, role) : nullptr;
        for (uint32_t k = 0; d && k < d->values.count; ++k) {
            auto* v = static_cast<xls_basic_value_t*>(xls_array_access(&d->values, k));
            out.push_back(xls_basic_value_todouble(v));
        }
        return out;
    }
    /// The range series i's link of role names (rows, columns and sheet), or all -1.
    xls_range_ref_t Link(uint32_t i, uint16_t role) {
        xls_range_ref_t out{};
        out.first.row = out.first.col = out.last.row = out.last.col = -1;
        gdw_chart_series_t* s = Series(i);
        xls_packed_expr_t* e = s ? gdw_chart_get_series_expr(s, role) : nullptr;
        const xls_expr_t* root = e ? expr_root_expr(e) : nullptr;
        if (root && root->op == XLS_OP_CONSTANT) {
            const xls_value_t* v = expr_constant(root);
            if (v && v->kind == XLS_VALUE_RANGE && v->range)
                out = *v->range;
        }
        return out;
    }
    std::u16string Title(uint32_t i) {
        gdw_chart_series_t* s = Series(i);
        return s && s->title.text ? std::u16string(reinterpret_cast<char16_t*>(s->title.text))
                                  : std::u16string();
    }
};

inline std::u16string Text(const gdw_chart_text_t& t) {
    return t.text ? std::u16string(reinterpret_cast<const char16_t*>(t.text)) : std::u16string();
}

} // namespace xlschartfx
