// A fake package reader for tests of package workbooks: a small description of sheets (cells,
// embedded chart parts, an array formula), shared strings and names becomes the workbook the
// reader hands over; chart parts load as a titled chart after checking the colour and date
// callbacks they get. Book is a package workbook handle over it.
#pragma once

#include "sheet/core/base/config.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xlx-file.h"
#include "testsupport/scoped-dir.h"

#include "value-test-support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fakepackage {

using valuetest::Describe;

// Casts without copying, so the result is good only as long as the string behind it; callers that
// hand text on to a record pass it through ucs2_dup first.
inline const uint16_t* W(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

// ---- A fake package reader driven by a small description ----

struct FakeSheet {
    std::u16string name;
    uint32_t type = GDW_SHEET_WORKSHEET;
    // Cells: position and a number or formula text ("=...").
    std::vector<std::pair<std::string, std::u16string>> cells;
    // Chart part names of embedded charts.
    std::vector<std::string> charts;
    // An array formula over A5:A6 (its cells count as unsupported).
    bool arrayFormula = false;
};

// A name with parsed set gets the expression 1+1; otherwise its expression stays zeroed and only
// the name text, flag and scope are handed over.
struct FakeName {
    std::u16string name;
    uint16_t scope;
    bool parsed;
};

struct FakeBook {
    std::vector<FakeSheet> sheets;
    std::vector<std::string> strings;
    std::vector<FakeName> names;
    uint32_t activeTab = 0;
    // Calls of get_chart_file, and idents still held.
    int chartLoads = 0;
    // Raised by FakeReadWb and FakeCreateIdent, lowered by FakeFreeIdent; the Book destructor
    // expects it back at zero, which catches an ident leaked or freed twice.
    int liveIdents = 0;
    uint32_t nextId = 0;
    // Charts numbered, and the answer of adding a drawing part (a failure to inject).
    uint32_t chartIds = 0;
    ResultCode drawingResult = kResultOk;
};

// The driver callbacks reach the description through this pointer, as most get no context of their
// own. Book sets and clears it, so only one Book can be alive at a time.
inline FakeBook* g_fake = nullptr;

// What the opaque gdw_sheet_ident_t really points at here. It comes from calloc, so sheet is null
// until FakeAssoc fills it in.
struct FakeIdent {
    uint32_t index;
    xls_sheet_t* sheet;
};

inline FakeIdent* AsFake(gdw_sheet_ident_t* ident) {
    return reinterpret_cast<FakeIdent*>(ident);
}

// Takes one capital column letter and a 1-based row, and gives zero-based numbers: "B3" becomes
// row 2, column 1. "AA1" does not work, as stoi would start at the second letter.
inline cell_t A1(const std::string& a1) {
    return cell_t{std::stoi(a1.substr(1)) - 1, a1[0] - 'A'};
}

// The count drops without a null test, so each call must stand for one ident that is still held.
inline void FakeFreeIdent(gdw_sheet_ident_t** where) {
    std::free(*where);
    *where = nullptr;
    g_fake->liveIdents--;
}

inline ResultCode FakeReadWb(void*, xls_file* wb, gdw_wb_cache_data_t* data) {
    for (size_t i = 0; i < g_fake->sheets.size(); ++i) {
        auto* ident = static_cast<FakeIdent*>(std::calloc(1, sizeof(FakeIdent)));
        // The index is the way back to the description: FakeReadSheet and FakeEmbedded use it to
        // find their FakeSheet.
        ident->index = uint32_t(i);
        g_fake->liveIdents++;
        xls_sheet_t* sheet = nullptr;
        gdw_sheet_ident_t* handed = reinterpret_cast<gdw_sheet_ident_t*>(ident);
        if (const ResultCode rc = data->add_sheet(wb, handed, &sheet)) {
            FakeFreeIdent(&handed); // not taken: still the reader's
            return rc;
        }
        const FakeSheet& fs = g_fake->sheets[i];
        data->set_sheet_props(sheet, 1, fs.type, 1, W(fs.name.c_str()), 0, 0);
    }
    for (const std::string& s : g_fake->strings)
        OSTX_TRY(data->add_sst_string(wb, 0, s.c_str()));
    for (const FakeName& n : g_fake->names) {
        gdw_named_expr_t rec{};
        rec.parsed = n.parsed;
        rec.scope = n.scope;
        // The record needs its own heap copy of the name: once inserted it belongs to the array,
        // and the description keeps its string.
        rec.name = ucs2_dup(W(n.name.c_str()));
        if (n.parsed) {
            xls_parser_error_t error{};
            EXPECT_EQ(kResultOk, xls_parser(W(u"1+1"), nullptr, nullptr, 0, 0, &error, &rec.expr));
            EXPECT_EQ(0u, error.code);
        }
        // Inserting at count appends, so names keep the order of the description. The record
        // changes hands only on success.
        if (const ResultCode rc =
                xls_array_insert(data->named_exprs, data->named_exprs->count, &rec)) {
            std::free(rec.name); // not taken
            expr_free(&rec.expr, 1);
            return rc;
        }
    }
    data->state->active_tab = g_fake->activeTab;
    return kResultOk;
}

// Fills one sheet's caches from its description. Formulas are parsed against fi->sheet, so
// FakeAssoc has to run before this for them to see their sheet.
inline ResultCode FakeReadSheet(gdw_sheet_ident_t* ident, gdw_sheet_data_t* data) {
    FakeIdent* fi = AsFake(ident);
    const FakeSheet& fs = g_fake->sheets[fi->index];
    *data->default_row_height = 300;
    *data->default_col_width = 8;
    for (const auto& [pos, text] : fs.cells) {
        const cell_t at = A1(pos);
        xls_cell_t cell{};
        cell.col = uint32_t(at.col);
        cell.row = uint32_t(at.row);
        if (!text.empty() && text[0] == u'=') {
            xls_parser_error_t error{};
            xls_packed_expr_t packed{};
            // The parser gets the text after the equals sign, with the cell's own column and row
            // as the base position.
            EXPECT_EQ(kResultOk, xls_parser(W(text.c_str() + 1), nullptr, fi->sheet, at.col, at.row,
                                            &error, &packed));
            EXPECT_EQ(0u, error.code);
            xls_create_expr_value(&cell.value, &packed, nullptr);
        } else {
            // Text without a leading equals sign must be a number: stod throws on anything else,
            // empty text included.
            xls_value_double(&cell.value, std::stod(std::string(text.begin(), text.end())));
        }
        ResultCode rc = kResultOk;
        // The slot is looked up afresh for each cell, since every insert can move the ones after
        // it.
        const uint32_t where = gdw_cell_cache_find_pos(data->cells, cell.col, cell.row, &rc);
        OSTX_TRY(gdw_cell_cache_insert(data->cells, where, &cell));
    }
    if (fs.arrayFormula) {
        // The cells of the array formula's range (A5:A6) hold their cached results.
        for (uint32_t r : {4u, 5u}) {
            xls_cell_t cell{};
            // The column is left at zero, which is column A; rows 4 and 5 are A5 and A6.
            cell.row = r;
            xls_value_double(&cell.value, 1);
            ResultCode rc = kResultOk;
            const uint32_t where = gdw_cell_cache_find_pos(data->cells, 0, r, &rc);
            OSTX_TRY(gdw_cell_cache_insert(data->cells, where, &cell));
        }
        // A range turned inside out, and one over cells that do not exist, add nothing.
        xls_shared_expr bad{};
        bad.kind = XLS_SHARED_IS_ARRAY;
        bad.first_row = 9;
        bad.last_row = 2;
        OSTX_TRY(xls_array_insert(data->array_formulas, data->array_formulas->count, &bad));
        xls_shared_expr wide{};
        wide.kind = XLS_SHARED_IS_ARRAY;
        // With first_col left at zero this spans columns 0 to 255 and rows 100 to 65535, far more
        // positions than the sheet has cells.
        wide.first_row = 100;
        wide.last_row = 65535;
        wide.last_col = 255;
        OSTX_TRY(xls_array_insert(data->array_formulas, data->array_formulas->count, &wide));
        xls_shared_expr a{};
        a.kind = XLS_SHARED_IS_ARRAY;
        a.first_row = 4;
        a.last_row = 5;
        xls_parser_error_t error{};
        // Parsed at column 0, row 4, the top left cell of the range, A5.
        EXPECT_EQ(kResultOk, xls_parser(W(u"A1"), nullptr, fi->sheet, 0, 4, &error, &a.expr));
        EXPECT_EQ(0u, error.code);
        OSTX_TRY(xls_array_insert(data->array_formulas, data->array_formulas->count, &a));
    }
    return kResultOk;
}

// Idents for sheets added later number from 1000 up (1000, 1001, ...), clear of the described
// sheets' indexes as long as there are fewer than 1000 of those.
inline ResultCode FakeCreateIdent(void*, gdw_sheet_ident_t** where, int) {
    auto* ident = static_cast<FakeIdent*>(std::calloc(1, sizeof(FakeIdent)));
    ident->index = 1000 + g_fake->nextId++;
    g_fake->liveIdents++;
    *where = reinterpret_cast<gdw_sheet_ident_t*>(ident);
    return kResultOk;
}

inline void FakeAssoc(gdw_sheet_ident_t* ident, xls_sheet_t* sheet) {
    AsFake(ident)->sheet = sheet;
}

inline ResultCode FakeEmbedded(gdw_sheet_ident_t* ident, xls_array* charts) {
    FakeIdent* fi = AsFake(ident);
    // An ident from FakeCreateIdent has no description behind it, so its sheet reports no charts
    // and still succeeds.
    if (fi->index >= g_fake->sheets.size())
        return kResultOk;
    for (const std::string& part : g_fake->sheets[fi->index].charts) {
        gdw_cache_chart_t rec{};
        // One byte more than the text, so that the memcpy below brings the terminating zero along
        // from c_str().
        rec.part_name = static_cast<char*>(std::malloc(part.size() + 1));
        std::memcpy(rec.part_name, part.c_str(), part.size() + 1);
        rec.placement[0] = 7;
        OSTX_TRY(xls_array_insert(charts, charts->count, &rec));
    }
    return kResultOk;
}

// The load is counted before the checks, so chartLoads tells how often a chart part was asked for.
// The part name is ignored: every part gives the same chart.
inline ResultCode FakeChartFile(gdw_sheet_ident_t*, const char*, gdw_cache_chart_t*,
                                gdw_chart_t* chart, const gdw_chart_callbacks* callbacks) {
    g_fake->chartLoads++;
    // The reader resolves colours through the workbook: accent1 and palette index 10 (red).
    DRGBValue accent{}, red{};
    EXPECT_EQ(kResultOk, callbacks->get_theme_color(callbacks->context, "accent1", &accent));
    EXPECT_EQ(0x4F, accent.red);
    EXPECT_EQ(0xBD, accent.blue);
    EXPECT_EQ(kResultOk, callbacks->get_index_color(callbacks->context, 10, &red));
    EXPECT_EQ(0xFF, red.red);
    EXPECT_EQ(0x00, red.green);
    EXPECT_EQ(0, callbacks->use_xls_1904_dates(callbacks->context));
    // A heap copy, as the title belongs to the chart and outlives this call.
    chart->title.text = ucs2_dup(W(u"Sales"));
    return kResultOk;
}

inline ResultCode FakeNoCharts(gdw_sheet_ident_t*, xls_array*) {
    return kResultOk;
}

// Increments first, so the first chart gets id 1 and zero is never handed out.
inline ResultCode FakeNewChartId(xls_sheet_t*, gdw_cache_chart_t* record) {
    record->id = ++g_fake->chartIds;
    return kResultOk;
}

inline ResultCode FakeAddDrawing(gdw_sheet_ident_t*, int) {
    return g_fake->drawingResult;
}

// What write_wb was handed.
struct FakeWrite {
    void* context = nullptr;
    xls_file* wb = nullptr;
    zuv_io* dest = nullptr;
    int calls = 0;
};
// Book does not reset this, so calls keeps adding up across the tests of one process; compare it
// with the count before the save.
inline FakeWrite g_write;

inline ResultCode FakeWriteWb(void* context, xls_file* wb, zuv_io* dest) {
    // The right side is built in full before the assignment, so the old count is still there to
    // add one to.
    g_write = FakeWrite{context, wb, dest, g_write.calls + 1};
    return 0x07373202; // what a failing package writer would hand up
}

// The context is the address of g_write, and FakeWriteWb stores the context it receives, so a test
// can check that it arrived unchanged.
inline const gdw_wb_cache_driver_t kFakeWbDriver = {&g_write,    0x4000,  0x100000, FakeReadWb,
                                                    FakeWriteWb, nullptr, nullptr};
inline const gdw_sheet_cache_driver_t kFakeSheetDriver = {
    nullptr,
    {FakeReadSheet, FakeCreateIdent, FakeAssoc, FakeFreeIdent, FakeNoCharts, FakeEmbedded,
     FakeChartFile, FakeNewChartId, FakeAddDrawing}};

// A package workbook handle over the fake reader (or a new book), with paging optional.
struct Book {
    testsupport::ScopedDir dir;
    // pool.temp_folder points into this string, so it must stay unchanged while the pool or its
    // copy in file is in use.
    std::u16string folder;
    gdw_file_configuration* config = nullptr;
    gdw_budget_mem_t bm;
    xls_pool pool{};
    gdw_xlx_file_t file{};
    // The same object as file under its general handle type; file.form tells the code behind the
    // handle which kind it is.
    xls_file* wb = reinterpret_cast<xls_file*>(&file);
    FakeBook fake;

    explicit Book(bool paging = false) {
        EXPECT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
        config->cell_paging = paging ? 1 : 0;
        gdw_config_set_active_configuration(config);
        gdw_budget_mem_init(&bm, 0);
        pool.mem = bm.mem;
        // Widened byte by byte, which is right for a plain ASCII path only.
        const std::string path = dir.str();
        folder = std::u16string(path.begin(), path.end());
        pool.temp_folder = W(folder.c_str());
        file.form = XLS_FORM_PACKAGE;
        // Copied only after mem and temp_folder are set, as later changes to pool would not reach
        // the handle.
        file.pool = pool;
        g_fake = &fake;
    }
    ~Book() {
        // The workbook goes first, while g_fake and the configuration still stand: releasing its
        // idents runs FakeFreeIdent, which counts through g_fake. Only then can the leak check
        // mean anything.
        gdw_wb_destruct(wb);
        EXPECT_EQ(0, fake.liveIdents);
        g_fake = nullptr;
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&config);
    }
    // wb and pool.temp_folder point into this object and g_fake at its fake member, so a copy
    // would refer to the original.
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Fill in fake before calling this: FakeReadWb takes the sheets, strings, names and active tab
    // from it when the workbook is read.
    ResultCode Open() {
        return gdw_wb_construct(&pool, nullptr, wb, 0, &kFakeWbDriver, &kFakeSheetDriver);
    }
    gdw_wb_cache_t* cache() { return gdw_cache_wb_get(wb); }
    xls_sheet_t* sheet(uint32_t i) { return gdw_sheet_handle(wb, i); }
    // Gives "none" when the fetch succeeds without a cell. A cell that is found comes back pinned,
    // so it is described into a string of its own before the pin is dropped.
    std::string Get(const std::string& a1, uint32_t sheetIndex = 0) {
        const cell_t at = A1(a1);
        xls_cell_t* cell = nullptr;
        EXPECT_EQ(kResultOk, xls_cell_fetch(sheet(sheetIndex), at.col, at.row, &cell));
        if (!cell)
            return "none";
        std::string d = Describe(&cell->value);
        gdw_cell_unpin(cell);
        return d;
    }
};

} // namespace fakepackage
