// The package workbook record and its driver tables.
#include "sheet/formats/xlx-file.h"

#include "core/docprops.h"
#include "sheet/core/workbook/workbook-slot.h"
#include "sheet/formats/xlx-encrypted.h"
#include "sheet/formats/xlx-read-chart.h"
#include "sheet/formats/xlx-read-imp.h"
#include "sheet/formats/xlx-write-book.h"
#include "sheet/formats/xlx-write.h"
#include "sheet/formats/xlx-xml.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Null and handles of another form both give null, so callers need one test. The cast relies on
// both record types beginning with the same form word. It also drops const, so a handle taken as
// const still yields a record that can be written.
gdw_xlx_file_t* XlxFile(const xls_file* wb) {
    if (!wb || wb->form != XLS_FORM_PACKAGE)
        return nullptr;
    return reinterpret_cast<gdw_xlx_file_t*>(const_cast<xls_file*>(wb));
}

// Makes a zeroed record from the caller's allocator. The pool is copied by value, so the open and
// create paths can replace f->pool.io without touching the caller's pool. *out is set only on
// success.
ResultCode NewRecord(const xls_pool* pool, gdw_xlx_file_t** out) {
    if (!pool || !out || !pool->mem.alloc)
        return kErrMissingObject;
    auto* f =
        static_cast<gdw_xlx_file_t*>(pool->mem.alloc(pool->mem.mem_ident, sizeof(gdw_xlx_file_t)));
    if (!f)
        return kErrNoMemory;
    // Zeroing leaves f->package null, which Build reads as "not attached yet" and
    // gdw_zfile_destroy accepts as nothing to free.
    std::memset(f, 0, sizeof(*f));
    f->form = XLS_FORM_PACKAGE;
    f->pool = *pool;
    *out = f;
    return kResultOk;
}

void FreeRecord(gdw_xlx_file_t* f) {
    // The allocator is copied out first because f->pool lies inside the memory being freed.
    zuv_mem mem = f->pool.mem;
    mem.free(mem.mem_ident, f);
}

// Attaches, indexes and reads the package of f->pool into the model, then builds the
// dependency list and recalculates unless `defer`.
ResultCode Build(gdw_xlx_file_t* f, const xls_locale* locale, bool defer) {
    // The password path attaches the package itself before calling Build; a plain open comes here
    // with null.
    if (!f->package)
        OSTX_TRY(gdw_zfile_attach(&f->pool, &f->package));
    // Parts are looked up by name in the entry index, which is empty until this call, so it must
    // run before the model is constructed.
    OSTX_TRY(gdw_xlx_read_substreams(f->package));
    // The shared table is constant and has a null context; each workbook fills in its own package
    // on a local copy.
    gdw_wb_cache_driver_t wb_driver = kGdwXlxWorkbookDriver;
    wb_driver.context = f->package;
    auto* wb = reinterpret_cast<xls_file*>(f);
    GdwCurrentWbScope current(wb);
    return gdw_wb_construct(&f->pool, locale, wb, 0, &wb_driver, &kGdwXlxSheetDriver, defer);
}

// A worksheet read: its formulas' number results stand in its XML as fifteen-digit texts.
ResultCode ReadSheet(gdw_sheet_ident_t* ident, gdw_sheet_data_t* data) {
    OSTX_TRY(gdw_xlx_fragment_read_sheet(ident, data));
    // Done after the read, since a sheet may come back without cells.
    if (ident && data && data->cells)
        data->cells->same_number = gdw_xlx_same_number_text;
    return kResultOk;
}

} // namespace

const gdw_wb_cache_driver_t kGdwXlxWorkbookDriver = {nullptr,
                                                     kGdwPackageMaxCols,
                                                     kGdwPackageMaxRows,
                                                     gdw_xlx_fragment_read_wb,
                                                     gdw_xlx_fragment_write_wb,
                                                     gdw_xlx_fragment_sheet_ident_equal,
                                                     gdw_xlx_fragment_read_doc_props};

// The first slot is the local ReadSheet, not gdw_xlx_fragment_read_sheet, so that each sheet read
// also gets its number comparison.
const gdw_sheet_cache_driver_t kGdwXlxSheetDriver = {
    nullptr,
    {ReadSheet, gdw_xlx_fragment_create_new_ident,
     gdw_xlx_fragment_assoc_sheet_with_ident, gdw_xlx_fragment_free_ident, gdw_xlx_get_sheet_chart,
     gdw_xlx_get_embedded_charts, gdw_xlx_get_chart_file, gdw_xlx_new_chart_id,
     gdw_xlx_add_drawing}};

ResultCode gdw_xlx_fragment_create_new_ident(void* context, gdw_sheet_ident_t** where,
                                             int chart_sheet) {
    auto* package = static_cast<gdw_zfile_ident_t*>(context);
    if (!package || !where)
        return kErrMissingObject;
    gdw_sheet_ident_t* ident = nullptr;
    OSTX_TRY(xlx_new_ident(package, &ident));
    // The counter starts at 1 when the package is attached, so successive calls give 1, 2, 3. It
    // moves only once the ident exists: a failed allocation uses up no id.
    ident->sheet_id = package->next_sheet_id++;
    ident->kind = chart_sheet ? GDW_SHEET_CHART : GDW_SHEET_WORKSHEET;
    *where = ident;
    return kResultOk;
}

void gdw_xlx_fragment_assoc_sheet_with_ident(gdw_sheet_ident_t* ident, xls_sheet_t* sheet) {
    if (ident)
        ident->sheet = sheet;
}

// Sheet ids are counted per package, so the package must match as well. A null ident equals
// nothing, not even another null.
int gdw_xlx_fragment_sheet_ident_equal(const gdw_sheet_ident_t* a, const gdw_sheet_ident_t* b) {
    return a && b && a->package == b->package && a->sheet_id == b->sheet_id;
}

ResultCode gdw_xlx_fragment_read_doc_props(void* context, doc_props_t* props) {
    auto* package = static_cast<gdw_zfile_ident_t*>(context);
    if (!props)
        return kErrMissingObject;
    // Cleared before the part is looked for, so that a package without it answers success with
    // empty properties.
    clear_doc_prop(props);
    static const char kCore[] = "docProps/core.xml";
    if (!package || !gdw_xlx_has_part(package, kCore))
        return kResultOk;
    // The tokenizer keeps a pointer to this local and pulls bytes through it, so it must live
    // until doc_prop_xml returns. The package has one tokenizer: opening this part ends the
    // reading of any other.
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(package, kCore, &source));
    const ResultCode rc = doc_prop_xml(*package->tokenizer, props);
    // A part that ends before its root does has no properties to give.
    return rc == ResultCode(kXMLEndOfInput) ? kResultOk : gdw_xlx_tokenizer_code(rc);
}

ResultCode gdw_xlx_new_chart_id(xls_sheet_t* sheet, gdw_cache_chart_t* record) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !record || !s->ident || !s->ident->package)
        return kErrMissingObject;
    // The counter belongs to the package, not the sheet, so charts on different sheets never share
    // an id from here.
    record->id = s->ident->package->next_chart_id++;
    return kResultOk;
}

ResultCode gdw_xlx_add_drawing(gdw_sheet_ident_t* ident, int legacy) {
    if (!ident)
        return kErrMissingObject;
    xls_array* list = legacy ? &ident->legacy_drawings : &ident->drawings;
    // One relationship per list is enough, so a repeated call succeeds and changes nothing.
    if (list->count > 0)
        return kResultOk;
    char id[16];
    // With a counter of 3 the text is "rId4". The longest, "rId4294967295", takes 14 bytes with
    // its terminator and fits.
    std::snprintf(id, sizeof id, "rId%u", ident->relationship_counter + 1);
    gdw_xlx_related_t entry{};
    entry.rel_id = static_cast<char*>(std::malloc(std::strlen(id) + 1));
    if (!entry.rel_id)
        return kErrNoMemory;
    std::strcpy(entry.rel_id, id);
    // Once inserted, the text belongs to the list; on failure it is still owned here and is freed
    // below.
    const ResultCode rc = xls_array_insert(list, list->count, &entry);
    if (rc != kResultOk) {
        std::free(entry.rel_id);
        return rc;
    }
    // Advanced only after the insert, so a failed call leaves the number free for the next one.
    ident->relationship_counter++;
    return kResultOk;
}

gdw_zfile_ident_t* gdw_xlx_package(const xls_file* wb) {
    gdw_xlx_file_t* f = XlxFile(wb);
    return f ? f->package : nullptr;
}

ResultCode gdw_xlx_create(const xls_pool* pool, const xls_locale* locale, xls_file** out) {
    if (!out)
        return kErrMissingObject;
    *out = nullptr;
    gdw_xlx_file_t* f = nullptr;
    OSTX_TRY(NewRecord(pool, &f));
    // Without a read callback, attaching opens no archive, so the new workbook ignores whatever
    // bytes the caller's pool carries.
    f->pool.io = zuv_io{};
    ResultCode rc = gdw_zfile_attach(&f->pool, &f->package);
    if (rc == kResultOk) {
        gdw_wb_cache_driver_t wb_driver = kGdwXlxWorkbookDriver;
        wb_driver.context = f->package;
        // The 1 marks a new workbook; Build passes 0 for one read from a document.
        rc = gdw_wb_construct(&f->pool, locale, reinterpret_cast<xls_file*>(f), 1, &wb_driver,
                              &kGdwXlxSheetDriver);
    }
    if (rc != kResultOk) {
        // Also right when attaching failed, as the package is then null. The record goes last
        // because it holds the package pointer.
        gdw_zfile_destroy(&f->package);
        FreeRecord(f);
        return rc;
    }
    *out = reinterpret_cast<xls_file*>(f);
    return kResultOk;
}

ResultCode gdw_xlx_open(const xls_pool* pool, const xls_locale* locale, xls_file** out,
                        bool defer) {
    if (!out)
        return kErrMissingObject;
    *out = nullptr;
    gdw_xlx_file_t* f = nullptr;
    OSTX_TRY(NewRecord(pool, &f));
    const ResultCode rc = Build(f, locale, defer);
    if (rc != kResultOk) {
        gdw_zfile_destroy(&f->package);
        FreeRecord(f);
        return rc;
    }
    *out = reinterpret_cast<xls_file*>(f);
    return kResultOk;
}

ResultCode gdw_xlx_open_with_passwd(const xls_pool* pool, const xls_locale* locale,
                                    const uint16_t* password, xls_file** out, bool defer) {
    if (!out)
        return kErrMissingObject;
    *out = nullptr;
    gdw_xlx_file_t* f = nullptr;
    OSTX_TRY(NewRecord(pool, &f));
    gdw_io_enc_xml* layer = nullptr;
    ResultCode rc = gdw_encio_xml_init(&f->pool, &layer);
    if (rc == kResultOk)
        rc = gdw_encio_xml_check_passwd(layer, password);
    if (rc != kResultOk) {
        // Accepts the null layer left by a failed init. No package exists yet, so only the layer
        // and the record are released.
        gdw_encio_xml_discard(&layer);
        FreeRecord(f);
        return rc;
    }
    // From here the package owns the layer: destroying the package discards it.
    f->pool.io = layer->io;
    // Attached here rather than in Build so that the owner of the layer is known at each failure.
    // A failed attach empties its io before destroying itself, which leaves the layer to be
    // discarded below.
    rc = gdw_zfile_attach(&f->pool, &f->package);
    if (rc != kResultOk) {
        gdw_encio_xml_discard(&layer);
        FreeRecord(f);
        return rc;
    }
    rc = Build(f, locale, defer);
    if (rc != kResultOk) {
        // This finds the layer under the package's io and discards it, removing the scratch
        // package. Discarding it here as well would free it twice.
        gdw_zfile_destroy(&f->package);
        FreeRecord(f);
        // Decrypted content that holds no workbook the engine reads.
        return rc == kErrCannotHandle || rc == kErrXlxNoWorkbookPart ? kErrXlxNotWorkbook : rc;
    }
    *out = reinterpret_cast<xls_file*>(f);
    return kResultOk;
}

void gdw_xlx_close(xls_file** wb) {
    if (!wb || !*wb)
        return;
    gdw_xlx_file_t* f = XlxFile(*wb);
    // A handle of another form is left alone and its pointer is not cleared.
    if (!f)
        return;
    {
        // Cell texts that lie in the workbook's string block are told apart through it.
        GdwCurrentWbScope current(*wb);
        // The model goes before the package, because its sheet idents point to the package. The
        // inner block ends the scope while the record still exists.
        gdw_wb_destruct(*wb);
    }
    gdw_zfile_destroy(&f->package);
    FreeRecord(f);
    *wb = nullptr;
}
