// The workbook-level parts of a package (ECMA-376 Part 1, 18.2 to 18.4 and 20.1.6): shared
// strings, theme colours, styles, the workbook part with its sheets and defined names, and the
// parts each sheet's relationships name.
#include "sheet/formats/xlx-read-imp.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/formats/xlx-xml.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr uint32_t kRelatedStep = 4;
// Size of the folder buffers, terminator included: FolderOf fits a folder of up to 299 characters
// and gives an empty one for anything longer.
constexpr uint32_t kPartNameMax = 300;

// Appends the decoded text of the `t` element the walk stands on.
ResultCode AppendText(XlxWalk& w, std::string* out) {
    // An element without content has no text to read, so the output stays as it is and the call
    // succeeds.
    if (!w.IsStart())
        return kResultOk;
    zuv_stack_str_t s;
    zuv_stack_init(&s);
    ResultCode rc = gdw_xlx_read_element_text(w.t, &w.item, &s, GDW_XLX_X_ESCAPES, true);
    // The text reader ends inside the element only when the part does.
    if (rc == kErrCannotHandle)
        w.damaged = true;
    if (rc == kResultOk) {
        // The append can throw when memory runs out. It is caught here so that the failure leaves
        // as a result code and the stack string below is still freed.
        try {
            out->append(zuv_stack_utf8(&s));
        } catch (...) {
            rc = kErrNoMemory;
        }
    }
    zuv_stack_free(&s);
    return rc;
}

// The text of an `si` or `is` element the walk stands on: its `t`, or the `t` of its runs in
// order; phonetic runs add nothing.
ResultCode ReadRichText(XlxWalk& w, std::string* text) {
    // The caller reuses one string for all items, so the text of the item before must go first,
    // even when this element turns out to be empty.
    text->clear();
    if (!w.IsStart())
        return kResultOk;
    // The depth is kept now because each step of the walk changes w.item. Child takes the depth of
    // the parent whose children are wanted.
    const int32_t depth = w.item.depth;
    bool more = false;
    for (;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        // Direct text and run text go to the same string in document order: runs holding "Ab" and
        // "c" give "Abc". A phonetic run matches neither branch, so its own text is not taken.
        if (w.Is("t")) {
            OSTX_TRY(AppendText(w, text));
        } else if (w.Is("r") && w.IsStart()) {
            const int32_t run = w.item.depth;
            for (;;) {
                OSTX_TRY(w.Child(run, &more));
                if (!more)
                    break;
                if (w.Is("t"))
                    OSTX_TRY(AppendText(w, text));
            }
        }
    }
}

// Adds each `si` of the shared strings part to the cache in document order. A package without that
// part is valid and adds nothing.
ResultCode ReadSharedStringsWalk(XlxWalk& w, gdw_zfile_ident_t* p, xls_file* wb,
                                 gdw_wb_cache_data_t* data) {
    const char* name = nullptr;
    if (gdw_xlx_part_name_by_type(p, GDW_PART_SHARED_STRINGS, &name) != kResultOk ||
        !gdw_xlx_has_part(p, name))
        return kResultOk;
    gdw_xlx_part_source_t source{};
    OSTX_TRY(xlx_walk_part(p, name, &source, &w));
    bool found = false;
    ResultCode rc = w.Root("sst", &found);
    // No root: no strings; a root cut inside its start tag: the part is cut short.
    if ((rc == kErrCannotHandle && !w.damaged) || (rc == kResultOk && !found))
        return kResultOk;
    OSTX_TRY(rc);
    // The attribute must be read while the walk still stands on the root, before the first Child
    // call moves it.
    const int64_t declared = w.Int("count", -1);
    uint32_t read = 0;
    std::string text;
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(0, &more));
        // When the children have run out, the continue goes back to the loop test, which then ends
        // the loop. Elements other than `si` are passed over.
        if (!more || !w.Is("si"))
            continue;
        OSTX_TRY(ReadRichText(w, &text));
        // Cells refer to shared strings by position, so an item without text is still added as an
        // empty string. Skipping it would shift the index of every later one.
        OSTX_TRY(data->add_sst_string(wb, 0, text.c_str()));
        ++read;
    }
    // A declared count that is missing, negative or beyond 32 bits is replaced by the number of
    // items read: count="12" gives 12, no count with three items gives 3.
    p->sst_count = declared >= 0 && declared <= UINT32_MAX ? uint32_t(declared) : read;
    return kResultOk;
}

ResultCode ReadSharedStrings(gdw_zfile_ident_t* p, xls_file* wb, gdw_wb_cache_data_t* data) {
    XlxWalk w;
    // The walk object lives here, outside the walking function, so that its damage flag outlasts
    // every early return. The inner call is finished before Damaged runs and can look at the flag.
    return w.Damaged(ReadSharedStringsWalk(w, p, wb, data), kErrXlxStringsDamaged);
}

void FreeThemeColor(gdw_cache_theme_color_t* c) {
    std::free(c->name);
}

// Goes down to the colour scheme, appends one entry for each of its children, then reorders the
// first four. A package without a theme part, or a theme without a scheme, succeeds and adds no
// colours.
ResultCode ReadThemeWalk(XlxWalk& w, gdw_zfile_ident_t* p, gdw_wb_cache_data_t* data) {
    const char* name = nullptr;
    if (gdw_xlx_part_name_by_type(p, GDW_PART_THEME, &name) != kResultOk ||
        !gdw_xlx_has_part(p, name))
        return kResultOk;
    gdw_xlx_part_source_t source{};
    OSTX_TRY(xlx_walk_part(p, name, &source, &w));
    bool found = false;
    ResultCode rc = w.Root("a:theme", &found);
    if (rc == kErrCannotHandle || (rc == kResultOk && !found))
        return kResultOk;
    OSTX_TRY(rc);
    const char* const path[] = {"a:themeElements", "a:clrScheme"};
    int32_t depth = 0;
    // Each round looks for one step of the path among the children of the element found before:
    // depth starts at 0 for the root and moves to the depth of `a:themeElements` before
    // `a:clrScheme` is sought.
    for (const char* step : path) {
        bool more = w.IsStart();
        while (more) {
            OSTX_TRY(w.Child(depth, &more));
            if (more && w.Is(step))
                break;
        }
        if (!more || !w.IsStart())
            return kResultOk;
        depth = w.item.depth;
    }
    xls_array* list = data->theme_colors;
    // Remembers where this theme's entries begin, so the reordering below touches only what this
    // call added, even if the list already held some.
    const uint32_t first = list->count;
    bool more = true;
    while (more) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            break;
        // The prefix is dropped from the stored name: "a:dk1" is kept as "dk1". A name without a
        // colon is kept whole.
        const char* colon = static_cast<const char*>(std::memchr(w.item.name, ':', w.item.length));
        const char* local = colon ? colon + 1 : w.item.name;
        gdw_cache_theme_color_t entry{};
        entry.name = static_cast<char*>(std::malloc(std::strlen(local) + 1));
        if (!entry.name)
            return kErrNoMemory;
        std::strcpy(entry.name, local);
        rc = gdw_xlx_read_drawing_color(&w, w.item.depth, nullptr, entry.argb);
        if (rc == kResultOk)
            rc = xls_array_insert(list, list->count, &entry);
        // The name belongs to this function until the insert succeeds; from then on the list's
        // entry holds it and it must not be freed here.
        if (rc != kResultOk) {
            FreeThemeColor(&entry);
            return rc;
        }
    }
    // The scheme lists dk1, lt1, dk2, lt2; theme colour indexes 0 to 3 are lt1, dk1, lt2, dk2.
    for (uint32_t i = first; i + 1 < list->count && i < first + 4; i += 2) {
        // Pairs are swapped in place: dk1, lt1, dk2, lt2 become lt1, dk1, lt2, dk2, and later
        // entries such as accent1 stay at index 4 and up. The loop's test for a partner keeps a
        // short list in bounds: with three colours the third stays where it is.
        auto* a = static_cast<gdw_cache_theme_color_t*>(xls_array_access(list, i));
        auto* b = static_cast<gdw_cache_theme_color_t*>(xls_array_access(list, i + 1));
        std::swap(*a, *b);
    }
    return kResultOk;
}

ResultCode ReadTheme(gdw_zfile_ident_t* p, gdw_wb_cache_data_t* data) {
    XlxWalk w;
    return w.Damaged(ReadThemeWalk(w, p, data), kErrXlxPartDamaged);
}

// Ties a sheet of the cache to its package record from the time the workbook part is read until
// its relationships are resolved. It owns neither pointer, and it must stay a trivial type because
// the entries are kept in a std::basic_string.
struct SheetEntry {
    xls_sheet_t* sheet;
    gdw_sheet_ident_t* ident;
};

// Builds the package record for one `sheet` element, hands it to the cache and notes the pair for
// ResolveSheets. The relationship id is only stored here; the part it leads to is found once the
// whole workbook part has been read.
ResultCode AddSheet(gdw_zfile_ident_t* p, xls_file* wb, gdw_wb_cache_data_t* data, XlxWalk& w,
                    std::basic_string<SheetEntry>* sheets) {
    zuv_stack_str_t name;
    zuv_stack_init(&name);
    const char* raw = w.Attr("name");
    ResultCode rc = gdw_xlx_decode_text(raw ? raw : "", raw ? std::strlen(raw) : 0, &name,
                                        GDW_XLX_LF_TO_SPACE, false);
    if (rc != kResultOk)
        return rc;
    const char* rid = w.Attr("r:id");
    gdw_sheet_ident_t* ident = nullptr;
    rc = xlx_new_ident(p, &ident);
    if (rc != kResultOk) {
        zuv_stack_free(&name);
        return rc;
    }
    const int64_t id = w.Int("sheetId", 0);
    // An id outside 1 to 4294967294 is stored as 0. Leaving out the largest 32-bit value keeps the
    // `sheet_id + 1` below from wrapping to 0.
    ident->sheet_id = id > 0 && id < UINT32_MAX ? uint32_t(id) : 0;
    // An absent or empty id leaves rel_id null, which ResolveSheets takes as a sheet that asks for
    // no relationship, not as a broken link.
    if (rid && rid[0]) {
        const size_t length = std::strlen(rid);
        ident->rel_id = static_cast<char*>(std::malloc(length + 1));
        if (!ident->rel_id) {
            gdw_xlx_fragment_free_ident(&ident);
            zuv_stack_free(&name);
            return kErrNoMemory;
        }
        std::memcpy(ident->rel_id, rid, length + 1);
    }
    xls_sheet_t* sheet = nullptr;
    rc = data->add_sheet(wb, ident, &sheet);
    // Until add_sheet succeeds the record is freed here. After that it is reachable through the
    // cache's sheet, so the later failure path leaves it alone.
    if (rc != kResultOk) {
        gdw_xlx_fragment_free_ident(&ident);
        zuv_stack_free(&name);
        return rc;
    }
    // Keeps next_sheet_id above every id seen: after sheets 1, 5 and 3 it is at least 6.
    if (ident->sheet_id >= p->next_sheet_id)
        p->next_sheet_id = ident->sheet_id + 1;
    const char* state = w.Attr("state");
    uint32_t visibility = 0;
    if (state && std::strcmp(state, "hidden") == 0)
        visibility = 1;
    else if (state && std::strcmp(state, "veryHidden") == 0)
        visibility = 2;
    // The numbers before the values say which properties to set: here the name and the visibility,
    // while the kind is left for ResolveSheets, which makes the opposite choice.
    data->set_sheet_props(sheet, 0, 0, 1, zuv_stack_ucs2(&name), 1, visibility);
    zuv_stack_free(&name);
    try {
        sheets->push_back(SheetEntry{sheet, ident});
    } catch (...) {
        return kErrNoMemory;
    }
    return kResultOk;
}

// Appends one defined name with its scope and its parsed formula. A formula that does not parse
// does not stop the load; only a failing call does.
ResultCode AddDefinedName(XlxWalk& w, xls_file* wb, gdw_wb_cache_data_t* data) {
    gdw_named_expr_t n{};
    const char* rawName = w.Attr("name");
    zuv_stack_str_t s;
    zuv_stack_init(&s);
    OSTX_TRY(gdw_xlx_decode_text(rawName ? rawName : "", rawName ? std::strlen(rawName) : 0, &s, 0,
                                 false));
    n.name = ucs2_dup(zuv_stack_ucs2(&s));
    zuv_stack_free(&s);
    if (!n.name)
        return kErrNoMemory;
    const int64_t local = w.Int("localSheetId", -1);
    // Scope 0 means no single sheet, so sheet indexes are stored one higher: localSheetId 0
    // becomes 1. The limit keeps the sum within 16 bits, 65534 becoming 65535; a missing or
    // out-of-range id gives 0.
    n.scope = local >= 0 && local < 0xFFFF ? uint16_t(local + 1) : 0;
    ResultCode rc = kResultOk;
    // The same stack string is used again for the formula; it was freed after the name was copied
    // out and has to be initialised anew.
    zuv_stack_init(&s);
    // An element without content still yields an empty string, so the parser gets valid text in
    // both cases.
    if (w.IsStart())
        rc = gdw_xlx_read_element_text(w.t, &w.item, &s, 0, false);
    else
        rc = zuv_stack_create_from_utf8(&s, "", false);
    if (rc == kResultOk) {
        const uint16_t* text = zuv_stack_ucs2(&s);
        xls_parser_error_t error{};
        rc = xls_parser(text, nullptr, gdw_sheet_handle(wb, 0), 0, 0, &error, &n.expr);
        // Two kinds of failure are kept apart: rc tells that the parser itself could not do its
        // work, error.code that the formula is not one it accepts. Only the first ends the load.
        if (rc == kResultOk && error.code != 0) {
            // Kept as written: the name is then not used by formulas.
            n.expr = xls_packed_expr_t{};
            n.expr.flags = XLS_EXPR_UNPARSED;
            n.expr.text = ucs2_dup(text);
            if (!n.expr.text)
                rc = kErrNoMemory;
        } else if (rc == kResultOk) {
            n.parsed = 1;
        }
    }
    zuv_stack_free(&s);
    if (rc == kResultOk)
        rc = xls_array_insert(data->named_exprs, data->named_exprs->count, &n);
    // After a successful insert the list's entry holds the name and the expression, so they are
    // released only on failure.
    if (rc != kResultOk) {
        std::free(n.name);
        expr_free(&n.expr, 1);
    }
    return rc;
}

// Walks the children of `workbook` once and acts on each as it comes. Children of the root are
// asked for with depth 0, those of `sheets`, `bookViews` and `definedNames` with depth 1.
ResultCode ReadWorkbookPartWalk(XlxWalk& w, gdw_zfile_ident_t* p, const char* part, xls_file* wb,
                                gdw_wb_cache_data_t* data, std::basic_string<SheetEntry>* sheets) {
    gdw_xlx_part_source_t source{};
    OSTX_TRY(xlx_walk_part(p, part, &source, &w));
    bool found = false;
    OSTX_TRY(w.Root("workbook", &found));
    if (!found)
        return kErrCannotHandle;
    const char* ns = w.Attr("xmlns");
    // The namespace is read from the root before the walk moves on. It marks the package as strict
    // only on an exact match; a missing xmlns counts as not strict.
    p->strict = ns && std::strcmp(ns, kGdwXlxStrictMainNs) == 0 ? 1 : 0;
    *data->state->write_protected = 0;
    bool view = false;
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(0, &more));
        if (!more)
            break;
        if (w.Is("fileSharing")) {
            *data->state->write_protected = w.Attr("reservationPassword") ? 1 : 0;
        } else if (w.Is("workbookPr")) {
            // xsd:boolean: "true" and "1" both choose the 1904 date system.
            *data->state->use_1904 = w.Bool("date1904", false) ? 1 : 0;
        } else if (w.Is("bookViews") && w.IsStart()) {
            // The inner loops have a flag of their own: the end of this element's children must
            // not end the loop over the workbook's children.
            bool inner = true;
            while (inner) {
                OSTX_TRY(w.Child(1, &inner));
                // Only the first view counts; later `workbookView` elements do not change the
                // active tab.
                if (inner && w.Is("workbookView") && !view) {
                    view = true;
                    const int64_t tab = w.Int("activeTab", 0);
                    // A tab index that does not fit 32 bits, or is negative, becomes UINT32_MAX
                    // instead of being cut to some other sheet's index. A view without the
                    // attribute gives 0.
                    data->state->active_tab =
                        tab >= 0 && tab <= UINT32_MAX ? uint32_t(tab) : UINT32_MAX;
                }
            }
        } else if (w.Is("sheets") && w.IsStart()) {
            bool inner = true;
            while (inner) {
                OSTX_TRY(w.Child(1, &inner));
                if (inner && w.Is("sheet"))
                    OSTX_TRY(AddSheet(p, wb, data, w, sheets));
            }
        } else if (w.Is("definedNames") && w.IsStart()) {
            bool inner = true;
            while (inner) {
                OSTX_TRY(w.Child(1, &inner));
                if (inner && w.Is("definedName"))
                    OSTX_TRY(AddDefinedName(w, wb, data));
            }
        }
    }
    // bookViews is optional (ECMA-376 Part 1, 18.2.1): without it the first sheet is active.
    if (!view)
        data->state->active_tab = 0;
    // A workbook has at least one sheet. ReadWorkbookPart turns this code, like that of a missing
    // root, into the damaged-workbook error.
    if (sheets->empty())
        return kErrCannotHandle;
    return kResultOk;
}

ResultCode ReadWorkbookPart(gdw_zfile_ident_t* p, const char* part, xls_file* wb,
                            gdw_wb_cache_data_t* data, std::basic_string<SheetEntry>* sheets) {
    XlxWalk w;
    const ResultCode rc = ReadWorkbookPartWalk(w, p, part, wb, data, sheets);
    // Without its root element or a sheet the part is as damaged as one cut short.
    return rc == kErrCannotHandle ? kErrXlxWorkbookPartDamaged
                                  : w.Damaged(rc, kErrXlxWorkbookPartDamaged);
}

// The folder of a part with its "/" ("xl/" for "xl/workbook.xml"), into out.
void FolderOf(const char* part, char* out, size_t size) {
    const char* slash = std::strrchr(part, '/');
    size_t n = slash ? size_t(slash - part + 1) : 0;
    // A folder that leaves no room for the terminator becomes the empty string rather than a cut
    // one. "xl/worksheets/sheet1.xml" gives 14 characters, "xl/worksheets/"; a name without a
    // slash gives none.
    if (n >= size)
        n = 0;
    std::memcpy(out, part, n);
    out[n] = 0;
}

// A sheet the workbook lists must lead to a part: one whose relationship is missing (the
// relationships part gone or cut), or names a part the package does not hold, cannot be read,
// and opening it empty would let a save write it over the file without its cells.
ResultCode CheckSheetParts(gdw_zfile_ident_t* p, const std::basic_string<SheetEntry>& sheets) {
    for (const SheetEntry& e : sheets) {
        const gdw_sheet_ident_t* ident = e.ident;
        // The kind must be set before this check, so ResolveSheets calls it after its first loop.
        // Sheets of kinds other than worksheet and chart pass without a part.
        if (ident->kind != GDW_SHEET_OTHER &&
            (!ident->part_name || !gdw_xlx_has_part(p, ident->part_name)))
            return kErrXlxSheetPartMissing;
    }
    return kResultOk;
}

// Works in two rounds: one read of the workbook's relationships gives every sheet its kind and
// part name, then each sheet with a part has its own relationships read for the comments part.
ResultCode ResolveSheets(gdw_zfile_ident_t* p, const char* workbook, gdw_wb_cache_data_t* data,
                         std::basic_string<SheetEntry>& sheets) {
    // There is at least one entry here, because ReadWorkbookPart fails on an empty list; the
    // allocation is therefore never asked for zero bytes.
    const size_t n = sheets.size();
    auto* requests =
        static_cast<gdw_xlx_rel_request_t*>(std::calloc(n, sizeof(gdw_xlx_rel_request_t)));
    if (!requests)
        return kErrNoMemory;
    // Request i belongs to sheet i, and the answers below are matched by that index alone. The id
    // is borrowed from the record, so the record must outlive the requests.
    for (size_t i = 0; i < n; i++)
        // A sheet without an id asks for nothing: an id that cannot match.
        requests[i].id = sheets[i].ident->rel_id ? sheets[i].ident->rel_id : "\x01";
    char base[kPartNameMax];
    FolderOf(workbook, base, sizeof base);
    ResultCode rc = gdw_xlx_read_rels(p, workbook, base, requests, uint32_t(n), nullptr);
    bool unlinked = false;
    for (size_t i = 0; rc == kResultOk && i < n; i++) {
        gdw_sheet_ident_t* ident = sheets[i].ident;
        const char* type = requests[i].found_type;
        // A sheet whose relationship is missing cannot be read (checked below).
        if (ident->rel_id && !type)
            unlinked = true;
        uint32_t kind = GDW_SHEET_OTHER;
        if (type && std::strcmp(type, kGdwRelWorksheet) == 0)
            kind = GDW_SHEET_WORKSHEET;
        else if (type && std::strcmp(type, kGdwRelChartsheet) == 0)
            kind = GDW_SHEET_CHART;
        ident->kind = kind;
        // The target string moves to the record, and clearing the request's pointer keeps
        // gdw_xlx_free_rel_requests from freeing it as well. Targets of other kinds stay in the
        // request and are released with it.
        if (kind != GDW_SHEET_OTHER && requests[i].target) {
            ident->part_name = requests[i].target;
            requests[i].target = nullptr;
        }
        // Sets the kind alone; the name and visibility given in AddSheet are left as they are.
        data->set_sheet_props(sheets[i].sheet, 1, kind, 0, nullptr, 0, 0);
    }
    gdw_xlx_free_rel_requests(requests, uint32_t(n));
    std::free(requests);
    // A failed read is reported only now, after the requests and their array have been released.
    OSTX_TRY(rc);
    if (unlinked)
        return kErrXlxSheetUnlinked;
    OSTX_TRY(CheckSheetParts(p, sheets));
    for (const SheetEntry& e : sheets) {
        gdw_sheet_ident_t* ident = e.ident;
        if (!ident->part_name)
            continue;
        // This request asks by relationship type instead of by id, since a sheet does not name its
        // comments part itself.
        gdw_xlx_rel_request_t comments{};
        comments.type = kGdwRelComments;
        FolderOf(ident->part_name, base, sizeof base);
        rc = gdw_xlx_read_rels(p, ident->part_name, base, &comments, 1,
                               &ident->relationship_counter);
        if (rc == kResultOk && comments.target) {
            ident->comments_part = comments.target;
            comments.target = nullptr;
        }
        // Released before the result is tested, so that a failed read does not leave the request's
        // strings behind.
        gdw_xlx_free_rel_requests(&comments, 1);
        OSTX_TRY(rc);
    }
    return kResultOk;
}

} // namespace

ResultCode xlx_new_ident(gdw_zfile_ident_t* p, gdw_sheet_ident_t** out) {
    // The zeroed memory matters: null pointers and empty lists let gdw_xlx_fragment_free_ident
    // take a record that is only partly filled.
    auto* ident = static_cast<gdw_sheet_ident_t*>(std::calloc(1, sizeof(gdw_sheet_ident_t)));
    if (!ident)
        return kErrNoMemory;
    ident->package = p;
    for (xls_array* list : {&ident->drawings, &ident->legacy_drawings}) {
        // Both lists take their memory from the package's pool, so the package has to outlive the
        // record.
        list->mem = &p->pool.mem;
        list->element_size = sizeof(gdw_xlx_related_t);
        list->step = kRelatedStep;
    }
    *out = ident;
    return kResultOk;
}

void gdw_xlx_free_drawings_array(gdw_sheet_ident_t* ident) {
    if (!ident)
        return;
    for (xls_array* list : {&ident->drawings, &ident->legacy_drawings}) {
        // The strings of each entry are separate allocations and must be freed before the array
        // that points to them.
        for (uint32_t i = 0; i < list->count; i++) {
            auto* e = static_cast<gdw_xlx_related_t*>(xls_array_access(list, i));
            std::free(e->rel_id);
            std::free(e->part_name);
        }
        // A list that was never given a memory source has no array to release.
        if (list->mem)
            xls_array_free(list);
    }
}

void gdw_xlx_fragment_free_ident(gdw_sheet_ident_t** where) {
    if (!where || !*where)
        return;
    gdw_sheet_ident_t* ident = *where;
    // The lists live inside the record, so they are emptied before the record itself is freed.
    // Clearing the caller's pointer at the end makes a second call do nothing.
    gdw_xlx_free_drawings_array(ident);
    std::free(ident->part_name);
    std::free(ident->comments_part);
    std::free(ident->rel_id);
    // This member is a C++ object and needs delete, unlike the C allocations around it; a null
    // pointer is fine for both.
    delete ident->row_note;
    std::free(ident);
    *where = nullptr;
}

namespace {

// The workbook's own parts that content types do not name are found, as relationship-driven
// readers find them, by the workbook part's relationships (ECMA-376 Part 2, 9.3); each found one
// is named for the save too.
ResultCode NameRelatedParts(gdw_zfile_ident_t* p, const char* workbook) {
    static const struct {
        uint32_t part;
        const char* rel;
    } kRelated[] = {
        {GDW_PART_STYLES,
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"},
        {GDW_PART_SHARED_STRINGS,
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"},
        {GDW_PART_THEME,
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme"},
    };
    // There is room for all the parts, but only those without a name are asked for, packed at the
    // front. If just the theme lacks one, it is request 0 although it is last in the table.
    gdw_xlx_rel_request_t requests[std::size(kRelated)] = {};
    uint32_t count = 0;
    for (const auto& k : kRelated) {
        const char* name = nullptr;
        if (gdw_xlx_part_name_by_type(p, k.part, &name) == kErrCannotHandle)
            requests[count++].type = k.rel;
    }
    if (count == 0)
        return kResultOk;
    char base[kPartNameMax];
    FolderOf(workbook, base, sizeof base);
    ResultCode rc = gdw_xlx_read_rels(p, workbook, base, requests, count, nullptr);
    for (uint32_t i = 0; rc == kResultOk && i < count; i++) {
        // A target the package does not hold is not recorded; it stays in the request and is freed
        // with it.
        if (!requests[i].target || !gdw_xlx_has_part(p, requests[i].target))
            continue;
        for (const auto& k : kRelated) {
            // Comparing the pointers is enough, since the request's type was taken from this same
            // table. The search is needed because packing the requests lost their table positions.
            if (k.rel == requests[i].type) {
                p->part_names[k.part] = requests[i].target;
                requests[i].target = nullptr;
            }
        }
    }
    gdw_xlx_free_rel_requests(requests, count);
    OSTX_TRY(rc);
    // Styles that nothing names are still taken from their usual part, as some readers do.
    const char* styles = nullptr;
    const char* usual = gdw_xlx_part_type_default_name(GDW_PART_STYLES);
    if (gdw_xlx_part_name_by_type(p, GDW_PART_STYLES, &styles) == kErrCannotHandle &&
        gdw_xlx_has_part(p, usual)) {
        // The table gets its own heap copy, as its other entries filled here are heap strings
        // moved from the requests.
        p->part_names[GDW_PART_STYLES] = static_cast<char*>(std::malloc(std::strlen(usual) + 1));
        if (!p->part_names[GDW_PART_STYLES])
            return kErrNoMemory;
        std::strcpy(p->part_names[GDW_PART_STYLES], usual);
    }
    return kResultOk;
}

} // namespace

// Reads the workbook-level parts in a fixed order. NameRelatedParts comes first because the
// readers of strings, theme and styles look their parts up by the names it may add; the sheets are
// resolved last, from the list the workbook part gave.
ResultCode gdw_xlx_fragment_read_wb(void* context, xls_file* wb, gdw_wb_cache_data_t* data) {
    auto* p = static_cast<gdw_zfile_ident_t*>(context);
    if (!p || !wb || !data)
        return kErrMissingObject;
    const char* workbook = nullptr;
    const ResultCode named_workbook = gdw_xlx_part_name_by_type(p, GDW_PART_WORKBOOK, &workbook);
    // Having no name for the workbook part and having a name the package does not hold are
    // reported alike; any other failure is passed on unchanged.
    if (named_workbook == kErrCannotHandle ||
        (named_workbook == kResultOk && !gdw_xlx_has_part(p, workbook)))
        return kErrXlxNoWorkbookPart;
    OSTX_TRY(named_workbook);
    OSTX_TRY(NameRelatedParts(p, workbook));
    OSTX_TRY(ReadSharedStrings(p, wb, data));
    OSTX_TRY(ReadTheme(p, data));
    const char* styles = nullptr;
    // The styles part is optional (ECMA-376 Part 1, 12.3.20): without one every cell takes
    // the default format the cache adds.
    const ResultCode named = gdw_xlx_part_name_by_type(p, GDW_PART_STYLES, &styles);
    if (named != kErrCannotHandle) {
        OSTX_TRY(named);
        // The palette is read in a pass of its own before the styles, because the stylesheet puts
        // its colours after the fonts and fills that may refer to them by index.
        OSTX_TRY(xlx_read_indexed_colors(p, styles, data));
        OSTX_TRY(xlx_read_styles(p, styles, data));
    }
    std::basic_string<SheetEntry> sheets;
    OSTX_TRY(ReadWorkbookPart(p, workbook, wb, data, &sheets));
    return ResolveSheets(p, workbook, data, sheets);
}
