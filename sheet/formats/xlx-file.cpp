// The package workbook record and its driver tables (first cut: new books only).
#include "sheet/formats/xlx-file.h"

#include "core/docprops.h"

#include <cstdlib>
#include <cstring>

namespace {

gdw_xlx_file_t* XlxFile(const xls_file* wb) {
    if (!wb || wb->form != XLS_FORM_PACKAGE)
        return nullptr;
    return reinterpret_cast<gdw_xlx_file_t*>(const_cast<xls_file*>(wb));
}

gdw_zfile_ident_t* XlxPackage(void* context) {
    return static_cast<gdw_zfile_ident_t*>(context);
}

ResultCode XlxReadWb(void*, xls_file*, gdw_wb_cache_data_t*) {
    return kErrNotImplemented;
}
ResultCode XlxWriteWb(void*, xls_file*, zuv_io*) {
    return kErrNotImplemented;
}
int XlxIdentEqual(const gdw_sheet_ident_t* a, const gdw_sheet_ident_t* b) {
    return a && b && a->package == b->package && a->sheet_id == b->sheet_id;
}
// A package made in memory has no core-properties part yet: it has no properties.
ResultCode XlxReadDocProps(void*, doc_props_t* props) {
    if (!props)
        return kErrMissingObject;
    clear_doc_prop(props);
    return kResultOk;
}
ResultCode XlxReadSheet(gdw_sheet_ident_t*, gdw_sheet_data_t*) {
    return kErrNotImplemented;
}
ResultCode XlxCreateIdent(void* context, gdw_sheet_ident_t** where, int chart_sheet) {
    gdw_zfile_ident_t* package = XlxPackage(context);
    if (!package || !where)
        return kErrMissingObject;
    auto* ident = static_cast<gdw_sheet_ident_t*>(std::calloc(1, sizeof(gdw_sheet_ident_t)));
    if (!ident)
        return kErrNoMemory;
    ident->package = package;
    ident->sheet_id = ++package->next_sheet_id;
    ident->kind = chart_sheet ? GDW_SHEET_CHART : GDW_SHEET_WORKSHEET;
    *where = ident;
    return kResultOk;
}
void XlxAssoc(gdw_sheet_ident_t* ident, xls_sheet_t* sheet) {
    if (ident)
        ident->sheet = sheet;
}
void XlxFreeIdent(gdw_sheet_ident_t** where) {
    if (!where)
        return;
    std::free(*where);
    *where = nullptr;
}
ResultCode XlxCharts(gdw_sheet_ident_t*, xls_array*) {
    // A sheet made in memory has no chart parts to list.
    return kResultOk;
}
ResultCode XlxChartFile(gdw_sheet_ident_t*, const char*, gdw_cache_chart_t*, gdw_chart_t*,
                        const gdw_chart_callbacks*) {
    return kErrNotImplemented;
}
ResultCode XlxNewChartId(xls_sheet_t* sheet, gdw_cache_chart_t* record) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !record || !s->ident || !s->ident->package)
        return kErrMissingObject;
    record->id = ++s->ident->package->next_chart_id;
    return kResultOk;
}
ResultCode XlxAddDrawing(gdw_sheet_ident_t* ident, int comments) {
    if (!ident)
        return kErrMissingObject;
    ident->drawings |= comments ? 2u : 1u;
    return kResultOk;
}

} // namespace

const gdw_wb_cache_driver_t kGdwXlxWorkbookDriver = {
    nullptr,    kGdwPackageMaxCols, kGdwPackageMaxRows, XlxReadWb,
    XlxWriteWb, XlxIdentEqual,      XlxReadDocProps};

const gdw_sheet_cache_driver_t kGdwXlxSheetDriver = {nullptr,
                                                     {XlxReadSheet, XlxCreateIdent, XlxAssoc,
                                                      XlxFreeIdent, XlxCharts, XlxCharts,
                                                      XlxChartFile, XlxNewChartId, XlxAddDrawing}};

ResultCode gdw_xlx_create(const xls_pool* pool, const xls_locale* locale, xls_file** out) {
    if (!pool || !out || !pool->mem.alloc)
        return kErrMissingObject;
    *out = nullptr;
    auto* f =
        static_cast<gdw_xlx_file_t*>(pool->mem.alloc(pool->mem.mem_ident, sizeof(gdw_xlx_file_t)));
    if (!f)
        return kErrNoMemory;
    std::memset(f, 0, sizeof(*f));
    f->form = XLS_FORM_PACKAGE;
    f->pool = *pool;
    f->package = static_cast<gdw_zfile_ident_t*>(std::calloc(1, sizeof(gdw_zfile_ident_t)));
    if (!f->package) {
        pool->mem.free(pool->mem.mem_ident, f);
        return kErrNoMemory;
    }
    gdw_wb_cache_driver_t wb_driver = kGdwXlxWorkbookDriver;
    wb_driver.context = f->package;
    auto* wb = reinterpret_cast<xls_file*>(f);
    ResultCode rc = gdw_wb_construct(&f->pool, locale, wb, 1, &wb_driver, &kGdwXlxSheetDriver);
    if (rc != kResultOk) {
        std::free(f->package);
        pool->mem.free(pool->mem.mem_ident, f);
        return rc;
    }
    *out = wb;
    return kResultOk;
}

void gdw_xlx_close(xls_file** wb) {
    if (!wb || !*wb)
        return;
    gdw_xlx_file_t* f = XlxFile(*wb);
    if (!f)
        return;
    gdw_wb_destruct(*wb);
    std::free(f->package);
    zuv_mem mem = f->pool.mem;
    mem.free(mem.mem_ident, f);
    *wb = nullptr;
}
