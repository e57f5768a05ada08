// The save plan of a package: every part the new package will hold, with its state and the
// operations that classify and write it; the classify operations of the part kinds; marking
// what a dropped part's relationships point at; the new shared-string table.
#include "sheet/formats/xlx-write.h"

#include "core/zip.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xlx-read-imp.h"
#include "sheet/formats/xlx-write-sheet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

// Part names are spelled as the archive spells them, without a leading slash. The plan uses the
// same spelling, so the slash of an Override's PartName is cut before the two are compared.
const char kGdwXlxContentTypesPart[] = "[Content_Types].xml";
const char kGdwXlxWorkbookRelsPart[] = "xl/_rels/workbook.xml.rels";
const char kGdwXlxPackageRelsPart[] = "_rels/.rels";

namespace {

// Longest part name a plan entry is made with (ZIP names the package reads are shorter).
constexpr uint32_t kPlanNameMax = 512;

// Null in gives null out, so a null result means lack of memory only when the source was not null.
// gdw_xlx_plan_add tells the two apart for the optional content type. The copy is released with
// std::free.
char* PlanDup(const char* s) {
    if (!s)
        return nullptr;
    const size_t n = std::strlen(s);
    auto* out = static_cast<char*>(std::malloc(n + 1));
    if (out)
        std::memcpy(out, s, n + 1);
    return out;
}

gdw_xlx_part_entry* PlanAt(const xls_array* plan, uint32_t i) {
    return static_cast<gdw_xlx_part_entry*>(xls_array_access(plan, i));
}

// Part names are compared without regard to letter case. A null name matches nothing, not even
// another null, so sheets and records that have no part yet are never found by name.
bool SameName(const char* a, const char* b) {
    return a && b && strcasecmp(a, b) == 0;
}

// Sheets of the model in workbook order.
template <typename F> ResultCode ForEachSheet(xls_file* wb, F f) {
    // The walk stops early only when f fails. A finder that has its answer must therefore ignore
    // the remaining sheets itself.
    const uint32_t count = gdw_sheet_count(wb);
    for (uint32_t i = 0; i < count; ++i) {
        gdw_xls_sheet_t* s = gdw_sheet(gdw_sheet_handle(wb, i));
        if (s)
            OSTX_TRY(f(s));
    }
    return kResultOk;
}

// Sheets whose charts, comments and drawings a save plans: every listed sheet the engine reads
// (very hidden ones too, so that nothing of theirs is lost).
bool PlannedSheet(const gdw_xls_sheet_t* s) {
    // The ident test comes first and is relied on: code that has passed this check reads s->ident
    // without testing it again.
    return s && s->ident && s->type != GDW_SHEET_OTHER;
}

// The first sheet in workbook order wins. The callback has no failing path, which is why the
// walk's result can be dropped.
gdw_xls_sheet_t* SheetByPart(xls_file* wb, const char* part_name) {
    gdw_xls_sheet_t* found = nullptr;
    (void)ForEachSheet(wb, [&](gdw_xls_sheet_t* s) {
        if (!found && s->ident && SameName(s->ident->part_name, part_name))
            found = s;
        return kResultOk;
    });
    return found;
}

gdw_xls_sheet_t* SheetByComments(xls_file* wb, const char* part_name) {
    gdw_xls_sheet_t* found = nullptr;
    (void)ForEachSheet(wb, [&](gdw_xls_sheet_t* s) {
        if (!found && s->ident && SameName(s->ident->comments_part, part_name))
            found = s;
        return kResultOk;
    });
    return found;
}

// Only entries with text count. A list whose entries all lack text is treated like no list at all,
// and the sheet's comments part is then classified as one without comments.
bool HasComments(gdw_xls_sheet_t* s) {
    const xls_array* list = gdw_cache_comments(reinterpret_cast<xls_sheet_t*>(s));
    if (!list)
        return false;
    for (uint32_t i = 0; i < list->count; ++i) {
        const auto* c = static_cast<const gdw_cache_comment_t*>(xls_array_access(list, i));
        if (c && c->text)
            return true;
    }
    return false;
}

// The chart record that names the part, and its sheet.
gdw_cache_chart_t* ChartByPart(xls_file* wb, const char* part_name, gdw_xls_sheet_t** sheet) {
    gdw_cache_chart_t* found = nullptr;
    (void)ForEachSheet(wb, [&](gdw_xls_sheet_t* s) {
        // Sheets that are not planned are passed over, so a chart found here has an owner whose
        // ident is set. PlanOldContentTypes depends on that when it reads the owner's id.
        if (found || !PlannedSheet(s))
            return kResultOk;
        for (uint32_t i = 0; i < s->charts.count; ++i) {
            auto* c = static_cast<gdw_cache_chart_t*>(xls_array_access(&s->charts, i));
            if (c && SameName(c->part_name, part_name)) {
                found = c;
                // The caller's pointer is written only on a match, so a caller that wants the
                // owner sets it to null beforehand.
                if (sheet)
                    *sheet = s;
                break;
            }
        }
        return kResultOk;
    });
    return found;
}

// ---- Classify operations ----

ResultCode ClassifyRewrite(gdw_xlx_write_ctx*, const char*, xls_file*, uint32_t* state) {
    *state = GDW_PLAN_REWRITE;
    return kResultOk;
}

// Also the default of gdw_xlx_part_kind_ops, for kinds that have no classify operation of their
// own.
ResultCode ClassifyCopy(gdw_xlx_write_ctx*, const char*, xls_file*, uint32_t* state) {
    *state = GDW_PLAN_COPY;
    return kResultOk;
}

// The answer depends on ctx->write_sst, which is false after gdw_xlx_write_ctx_init and is set by
// gdw_xlx_build_sst. The string table has to be built before this runs, or its strings are not
// taken into account.
ResultCode ClassifySharedStrings(gdw_xlx_write_ctx* ctx, const char*, xls_file*, uint32_t* state) {
    *state = gdw_xlx_part_type_plan(GDW_PART_SHARED_STRINGS, false, ctx && ctx->write_sst);
    return kResultOk;
}

// Neither the model nor the context has a say here: the state is the fixed one for this kind of
// part.
ResultCode ClassifyCalcChain(gdw_xlx_write_ctx*, const char*, xls_file*, uint32_t* state) {
    *state = gdw_xlx_part_type_plan(GDW_PART_CALC_CHAIN, false, false);
    return kResultOk;
}

// Serves worksheets and chart sheets alike, and asks for the worksheet rule in both cases. What
// decides is whether a sheet of the model still names the part; a deleted sheet no longer does.
ResultCode ClassifySheet(gdw_xlx_write_ctx*, const char* name, xls_file* wb, uint32_t* state) {
    *state = gdw_xlx_part_type_plan(GDW_PART_WORKSHEET, SheetByPart(wb, name) != nullptr, false);
    return kResultOk;
}

ResultCode ClassifyComments(gdw_xlx_write_ctx*, const char* name, xls_file* wb, uint32_t* state) {
    // The sheet may be null when no sheet names the part. PlannedSheet is tested before
    // HasComments so that the null never reaches it.
    gdw_xls_sheet_t* s = SheetByComments(wb, name);
    *state = gdw_xlx_part_type_plan(GDW_PART_COMMENTS, PlannedSheet(s) && HasComments(s), false);
    return kResultOk;
}

// A chart the model holds is rewritten once edited. One it does not hold (a kind it cannot read,
// a drawing it cannot place, such as a chart sheet's anchor under another namespace prefix) is
// still named by a drawing that is copied as it stands, so it is copied too; the charts of a
// deleted sheet go with the sheet's other parts.
ResultCode ClassifyChart(gdw_xlx_write_ctx*, const char* name, xls_file* wb, uint32_t* state) {
    const gdw_cache_chart_t* c = ChartByPart(wb, name, nullptr);
    *state = c && c->state != 0 ? GDW_PLAN_REWRITE : GDW_PLAN_COPY;
    return kResultOk;
}

// A VML drawing holding a sheet's notes is merged with the model's comments; one no commented
// sheet names (form controls, a sheet whose notes are all gone) is kept as it stands.
ResultCode ClassifyVml(gdw_xlx_write_ctx*, const char* name, xls_file* wb, uint32_t* state) {
    bool named = false;
    (void)ForEachSheet(wb, [&](gdw_xls_sheet_t* s) {
        if (named || !PlannedSheet(s) || s->type != GDW_SHEET_WORKSHEET || !HasComments(s))
            return kResultOk;
        for (uint32_t i = 0; i < s->ident->legacy_drawings.count; ++i) {
            auto* e =
                static_cast<gdw_xlx_related_t*>(xls_array_access(&s->ident->legacy_drawings, i));
            if (e && SameName(e->part_name, name))
                named = true;
        }
        return kResultOk;
    });
    *state = named ? GDW_PLAN_REWRITE : GDW_PLAN_COPY;
    return kResultOk;
}

// A name the new package may take: neither planned nor an entry of the old archive.
bool NameFree(const gdw_xlx_write_ctx* ctx, const char* name) {
    // Both places must be asked. The plan knows the names handed out earlier in this save, while
    // the archive may hold parts that no Override lists and that the plan therefore lacks.
    if (gdw_xlx_find_part(&ctx->plan, name))
        return false;
    return !ctx->package || !gdw_xlx_has_part(ctx->package, name);
}

// A sheet may name a VML drawing that is not planned yet because its turn comes later in the walk.
// NameFree cannot see such a name unless the archive has it, so a new drawing is checked against
// the sheets' records too.
bool VmlNameUsed(xls_file* wb, const char* name) {
    bool used = false;
    (void)ForEachSheet(wb, [&](gdw_xls_sheet_t* s) {
        if (used || !s->ident)
            return kResultOk;
        for (uint32_t i = 0; i < s->ident->legacy_drawings.count; ++i) {
            auto* e =
                static_cast<gdw_xlx_related_t*>(xls_array_access(&s->ident->legacy_drawings, i));
            if (e && SameName(e->part_name, name))
                used = true;
        }
        return kResultOk;
    });
    return used;
}

// Adds an entry and gives it the usual operations of its kind. Callers that need another writer,
// as relationships parts do, replace it afterwards through the returned entry.
ResultCode AddEntry(gdw_xlx_write_ctx* ctx, uint32_t kind, uint32_t state, const char* name,
                    const char* content_type, gdw_xlx_part_entry** added) {
    gdw_xlx_part_entry* e = nullptr;
    OSTX_TRY(gdw_xlx_plan_add(&ctx->plan, kind, state, name, content_type, &e));
    gdw_xlx_part_kind_ops(kind, &e->classify, &e->writer);
    if (added)
        *added = e;
    return kResultOk;
}

// The relationships part of a sheet: its part's own, or the new name by its id and kind.
ResultCode PlanSheetRels(gdw_xlx_write_ctx* ctx, gdw_xls_sheet_t* s) {
    char name[kPlanNameMax];
    // For a new sheet the name is built from the sheet id, as its part name is in
    // gdw_xlx_build_save_plan: worksheet id 7 gives xl/worksheets/sheet7.xml and
    // xl/worksheets/_rels/sheet7.xml.rels. The two formats have to change together.
    if (s->ident->part_name) {
        if (!gdw_xlx_rels_part_name(name, sizeof name, s->ident->part_name))
            return kErrFailed;
    } else {
        std::snprintf(name, sizeof name, "xl/%s/_rels/sheet%u.xml.rels",
                      s->type == GDW_SHEET_CHART ? "chartsheets" : "worksheets",
                      s->ident->sheet_id);
    }
    // Merged with the old relationships when the sheet has them, else written anew; an entry the
    // old content types gave (an Override for a relationships part) is taken over.
    const bool old = ctx->package && s->ident->part_name && gdw_xlx_has_part(ctx->package, name);
    gdw_xlx_part_entry* e = gdw_xlx_find_part(&ctx->plan, name);
    // Planning the same sheet twice is harmless: the second call finds the entry of the first and
    // sets the same values. The save plan makes use of this, since notes and several new charts
    // may each ask for one sheet's relationships.
    if (!e)
        OSTX_TRY(AddEntry(ctx, GDW_PART_OTHER, old ? GDW_PLAN_REWRITE : GDW_PLAN_NEW, name, nullptr,
                          &e));
    else if (e->kind == GDW_PART_OTHER)
        e->state = old ? GDW_PLAN_REWRITE : GDW_PLAN_NEW;
    else
        return kResultOk;
    // Replaces the plain copy operation that entries of kind GDW_PART_OTHER get from
    // gdw_xlx_part_kind_ops, which would not bring in the new relationships.
    e->writer =
        s->type == GDW_SHEET_CHART ? gdw_xlx_write_chartsheet_rels : gdw_xlx_write_sheet_rels;
    e->classify = ClassifyRewrite;
    e->owner_sheet_id = s->ident->sheet_id;
    return kResultOk;
}

// Walks the Override elements of the old content types and plans one entry for each name not
// planned yet. Default elements are not read, so a part covered only by its file extension gets no
// entry here; such VML drawings are added later from the sheets' records.
ResultCode PlanOldContentTypes(gdw_xlx_write_ctx* ctx, xls_file* wb, gdw_zfile_ident_t* p) {
    if (!gdw_xlx_has_part(p, kGdwXlxContentTypesPart))
        return kResultOk;
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(p, kGdwXlxContentTypesPart, &source));
    DXMLTokenizerItem item{};
    ResultCode rc = gdw_xlx_xml_select(p, p->tokenizer, &item, nullptr, "/Types");
    // The select call answers kErrCannotHandle when there is no such element. That means nothing
    // to plan, not a failure; other errors end the save plan.
    if (rc == kErrCannotHandle)
        return kResultOk;
    OSTX_TRY(rc);
    // An empty Types element has no children, so there is nothing to search for inside it.
    if (item.type == XMLItemEmptyTag)
        return kResultOk;
    for (;;) {
        rc = gdw_xlx_xml_select(p, p->tokenizer, &item, nullptr, "Override");
        // This is the normal way out of the loop: no further Override is left.
        if (rc == kErrCannotHandle)
            return kResultOk;
        OSTX_TRY(rc);
        const char* name = item.GetXMLAttrValue("PartName");
        const char* type = item.GetXMLAttrValue("ContentType");
        // An Override without a name or a type fails the whole plan instead of being skipped,
        // since the part it stands for would otherwise be lost unnoticed.
        if (!name || !type)
            return kErrCannotHandle;
        // Turns /xl/workbook.xml into xl/workbook.xml, the form used by the plan and the archive.
        if (name[0] == '/')
            ++name;
        // Entities in a part name are rare; the name is taken as the archive spells it.
        const uint32_t kind = gdw_xlx_content_type_to_part_type(type, uint32_t(std::strlen(type)));
        gdw_xlx_classify_fn classify = nullptr;
        gdw_xlx_writer_fn writer = nullptr;
        gdw_xlx_part_kind_ops(kind, &classify, &writer);
        // The first entry of a name stays. A repeated Override is skipped, and so is one that
        // names a fixed entry, whose special writer must not be replaced by the one of its kind.
        if (!writer || gdw_xlx_find_part(&ctx->plan, name))
            continue;
        gdw_xlx_part_entry* e = nullptr;
        uint32_t entry_kind = kind;
        gdw_xls_sheet_t* s = nullptr;
        if (kind == GDW_PART_WORKSHEET || kind == GDW_PART_CHARTSHEET ||
            kind == GDW_PART_DIALOGSHEET)
            s = SheetByPart(wb, name);
        // A dialog sheet the model lists is entered as a worksheet. The operations were chosen
        // from the original kind above, and the branch below tests that kind too, so the changed
        // kind does not lead to it being rewritten.
        if (kind == GDW_PART_DIALOGSHEET && s)
            entry_kind = GDW_PART_WORKSHEET;
        // GDW_PLAN_NEW is only the starting state; the classify operation stored below is not
        // called here. The flag records that the old package listed the part.
        OSTX_TRY(gdw_xlx_plan_add(&ctx->plan, entry_kind, GDW_PLAN_NEW, name, type, &e));
        e->flags |= GDW_PLAN_FROM_OLD;
        e->classify = classify;
        e->writer = writer;
        if (s && s->ident) {
            e->sheet_id = s->ident->sheet_id;
            if (kind == GDW_PART_DIALOGSHEET) {
                // A dialog sheet is carried as it stands, under its own relationship.
                e->state = GDW_PLAN_COPY;
                e->classify = ClassifyCopy;
                e->writer = gdw_xlx_write_copy;
                if (s->ident->rel_id) {
                    // The entry owns this copy and gdw_xlx_free_part_plan releases it. If the copy
                    // fails, the entry is already in the plan, so its other strings are released
                    // with the plan.
                    e->rel_id = PlanDup(s->ident->rel_id);
                    if (!e->rel_id)
                        return kErrNoMemory;
                }
            }
        }
        // Ties the part to its chart and sheet by id. A chart the model does not hold keeps zero
        // in both fields.
        if (kind == GDW_PART_CHART) {
            gdw_xls_sheet_t* owner = nullptr;
            if (const gdw_cache_chart_t* c = ChartByPart(wb, name, &owner)) {
                e->chart_id = c->id;
                e->owner_sheet_id = owner->ident->sheet_id;
            }
        } else if (kind == GDW_PART_COMMENTS) {
            if (gdw_xls_sheet_t* owner = SheetByComments(wb, name))
                if (owner->ident)
                    e->owner_sheet_id = owner->ident->sheet_id;
        }
    }
}

} // namespace

// Gives the classify and write operations of a part kind. The copy pair is set first, so a kind
// without a case is carried over unchanged. Either output may be null when the caller needs only
// the other.
void gdw_xlx_part_kind_ops(uint32_t kind, gdw_xlx_classify_fn* classify,
                           gdw_xlx_writer_fn* writer) {
    gdw_xlx_classify_fn c = ClassifyCopy;
    gdw_xlx_writer_fn w = gdw_xlx_write_copy;
    switch (kind) {
    case GDW_PART_STYLES:
        c = ClassifyRewrite;
        w = gdw_xlx_write_styles;
        break;
    case GDW_PART_WORKBOOK:
        c = ClassifyRewrite;
        w = gdw_xlx_write_workbook;
        break;
    case GDW_PART_SHARED_STRINGS:
        c = ClassifySharedStrings;
        w = gdw_xlx_write_shared_strings;
        break;
    case GDW_PART_CALC_CHAIN:
        c = ClassifyCalcChain;
        w = gdw_xlx_write_calc_chain;
        break;
    case GDW_PART_WORKSHEET:
        c = ClassifySheet;
        w = gdw_xlx_write_worksheet;
        break;
    // Shares its classify operation with worksheets; only the writer differs.
    case GDW_PART_CHARTSHEET:
        c = ClassifySheet;
        w = gdw_xlx_write_chartsheet;
        break;
    case GDW_PART_COMMENTS:
        c = ClassifyComments;
        w = gdw_xlx_write_comments;
        break;
    case GDW_PART_VML_DRAWING:
        c = ClassifyVml;
        w = gdw_xlx_write_vml_drawing;
        break;
    case GDW_PART_CHART:
        c = ClassifyChart;
        w = gdw_xlx_write_chart;
        break;
    case GDW_PART_DRAWING:
        // Old drawings are copied; new ones (made for new charts) are written.
        w = gdw_xlx_write_drawing;
        break;
    default:
        break;
    }
    if (classify)
        *classify = c;
    if (writer)
        *writer = w;
}

// The edits of each sheet, in sheet order.
struct gdw_xlx_save_edits {
    // Looked up by the address of the model's sheet, so an entry means something only while that
    // sheet exists. gdw_xlx_build_sst empties and refills the list.
    std::vector<std::pair<const gdw_xls_sheet_t*, gdw_xlx_sheet_edits_t>> sheets;
};

void gdw_xlx_write_ctx_init(gdw_xlx_write_ctx* ctx, xls_file* wb, gdw_zfile_ident_t* package) {
    // The old contents are overwritten, not released, so a context that has been used must go
    // through gdw_xlx_write_ctx_free first. Zeroing also gives the empty plan, the missing hash
    // slots and write_sst as false that later code starts from.
    std::memset(ctx, 0, sizeof *ctx);
    ctx->wb = wb;
    ctx->package = package;
    // Memory comes from the package's pool when there is an old package, else from the workbook's
    // pool. With neither, the memory settings stay zeroed.
    if (package)
        ctx->mem = package->pool.mem;
    else if (xls_pool* pool = wb ? gdw_pool_from_wb(wb) : nullptr)
        ctx->mem = pool->mem;
    // Both arrays keep a pointer to ctx->mem inside this same structure. The context must not be
    // copied or moved after this, or the arrays would go on using the old place.
    ctx->plan.mem = &ctx->mem;
    ctx->plan.element_size = sizeof(gdw_xlx_part_entry);
    ctx->plan.step = 10;
    ctx->sst.mem = &ctx->mem;
    ctx->sst.element_size = sizeof(gdw_xlx_sst_record);
    ctx->sst.step = 1000;
    ctx->sst.steps_per_block = 16;
}

void gdw_xlx_write_ctx_free(gdw_xlx_write_ctx* ctx) {
    if (!ctx)
        return;
    gdw_xlx_free_part_plan(ctx);
    for (uint32_t i = 0; i < ctx->sst.count; ++i) {
        auto* r = static_cast<gdw_xlx_sst_record*>(xls_array_access(&ctx->sst, i));
        // Only the copies made by SstCount are marked as owned. Records of the old table point at
        // text obtained from the workbook, which is not this context's to release.
        if (r && r->owned)
            std::free(const_cast<uint16_t*>(r->text));
    }
    xls_array_free(&ctx->sst);
    delete ctx->edits;
    ctx->edits = nullptr;
    std::free(ctx->sst_slots);
    ctx->sst_slots = nullptr;
    ctx->sst_slot_count = 0;
    sb_free(&ctx->buffer);
}

// Appends an entry with its own copies of both strings. The classify and writer fields stay null
// until the caller sets them, which AddEntry does by kind. On failure nothing is added, both
// copies are freed and *added is left alone.
ResultCode gdw_xlx_plan_add(xls_array* plan, uint32_t kind, uint32_t state, const char* name,
                            const char* content_type, gdw_xlx_part_entry** added) {
    if (!plan || !name)
        return kErrMissingObject;
    gdw_xlx_part_entry e{};
    e.kind = kind;
    e.state = state;
    e.flags = GDW_PLAN_OWNS_NAME;
    e.name = PlanDup(name);
    e.content_type = PlanDup(content_type);
    // A missing content type is allowed; only a given one that could not be copied counts as lack
    // of memory.
    ResultCode rc = (!e.name || (content_type && !e.content_type)) ? kErrNoMemory : kResultOk;
    if (rc == kResultOk)
        rc = xls_array_insert(plan, plan->count, &e);
    if (rc != kResultOk) {
        std::free(e.name);
        std::free(e.content_type);
        return rc;
    }
    if (added)
        *added = PlanAt(plan, plan->count - 1);
    return kResultOk;
}

// A linear search that ignores letter case and returns the first match. Null arguments simply find
// nothing.
gdw_xlx_part_entry* gdw_xlx_find_part(const xls_array* plan, const char* name) {
    if (!plan || !name)
        return nullptr;
    for (uint32_t i = 0; i < plan->count; ++i) {
        gdw_xlx_part_entry* e = PlanAt(plan, i);
        if (SameName(e->name, name))
            return e;
    }
    return nullptr;
}

void gdw_xlx_free_part_plan(gdw_xlx_write_ctx* ctx) {
    if (!ctx)
        return;
    for (uint32_t i = 0; i < ctx->plan.count; ++i) {
        gdw_xlx_part_entry* e = PlanAt(&ctx->plan, i);
        // The name is freed only when the entry is marked as its owner, as gdw_xlx_plan_add does.
        // The content type and relationship id carry no such mark and are always the entry's own
        // heap strings or null.
        if (e->flags & GDW_PLAN_OWNS_NAME)
            std::free(e->name);
        std::free(e->content_type);
        std::free(e->rel_id);
    }
    xls_array_free(&ctx->plan);
    // It points into the entries just released, so it must not outlive them.
    ctx->current_entry = nullptr;
}

// Fills the plan in steps whose order matters: old parts go in before new names are chosen, so
// that NameFree sees them. Without an old package every part is new. On failure the entries made
// so far stay in the plan, and gdw_xlx_write_ctx_free releases them.
ResultCode gdw_xlx_build_save_plan(gdw_xlx_write_ctx* ctx, xls_file* wb,
                                   gdw_zfile_ident_t* package) {
    if (!ctx || !wb)
        return kErrMissingObject;
    // 1. The fixed entries: the workbook relationships come before the workbook, which takes
    // the sheets' relationship ids from the entries they fill.
    gdw_xlx_part_entry* e = nullptr;
    OSTX_TRY(gdw_xlx_plan_add(&ctx->plan, GDW_PART_OTHER, GDW_PLAN_NEW, kGdwXlxContentTypesPart,
                              nullptr, &e));
    // These entries are of kind GDW_PART_OTHER, whose usual writer is the plain copy, so their
    // operations are set by hand. Being first in the plan, they also win over an Override of the
    // same name.
    e->classify = ClassifyRewrite;
    e->writer = gdw_xlx_write_content_types;
    OSTX_TRY(gdw_xlx_plan_add(&ctx->plan, GDW_PART_OTHER, GDW_PLAN_NEW, kGdwXlxWorkbookRelsPart,
                              nullptr, &e));
    e->classify = ClassifyRewrite;
    e->writer = gdw_xlx_write_workbook_rels;
    OSTX_TRY(gdw_xlx_plan_add(&ctx->plan, GDW_PART_OTHER, GDW_PLAN_NEW, kGdwXlxPackageRelsPart,
                              nullptr, &e));
    e->classify = ClassifyCopy;
    e->writer = gdw_xlx_write_package_rels;

    // 2. What the old package lists.
    if (package)
        OSTX_TRY(PlanOldContentTypes(ctx, wb, package));

    // 3. The modelled parts the old package lacks.
    for (uint32_t kind = GDW_PART_STYLES; kind <= GDW_PART_CALC_CHAIN; ++kind) {
        // The test is by kind, not by name: an old styles part under an unusual name still counts
        // as present and no second one is made.
        bool present = false;
        for (uint32_t i = 0; i < ctx->plan.count && !present; ++i)
            present = PlanAt(&ctx->plan, i)->kind == kind;
        if (present)
            continue;
        gdw_xlx_classify_fn classify = nullptr;
        gdw_xlx_writer_fn writer = nullptr;
        gdw_xlx_part_kind_ops(kind, &classify, &writer);
        const char* name = gdw_xlx_part_type_default_name(kind);
        if (!writer || !name)
            continue;
        // Classify is called at once because its answer decides whether the part gets an entry at
        // all. Only GDW_PLAN_LEAVE_OUT matters; with any other answer the part is planned as new,
        // as the old package has none to rewrite.
        uint32_t state = GDW_PLAN_NEW;
        OSTX_TRY(classify(ctx, name, wb, &state));
        if (state == GDW_PLAN_LEAVE_OUT)
            continue;
        // A leftover entry of that name (no Override lists it) is replaced by the new part.
        OSTX_TRY(
            AddEntry(ctx, kind, GDW_PLAN_NEW, name, gdw_xlx_part_kind_content_type(kind), nullptr));
    }

    // 4. Parts of new sheets.
    OSTX_TRY(ForEachSheet(wb, [&](gdw_xls_sheet_t* s) -> ResultCode {
        // A sheet with a part name came from a package and was dealt with in step 2; only sheets
        // without one need a new part.
        if (!PlannedSheet(s) || s->ident->part_name)
            return kResultOk;
        const bool chart = s->type == GDW_SHEET_CHART;
        char name[kPlanNameMax];
        std::snprintf(name, sizeof name,
                      chart ? "xl/chartsheets/sheet%u.xml" : "xl/worksheets/sheet%u.xml",
                      s->ident->sheet_id);
        // A taken name is an error here, while charts and comments just try the next number.
        // PlanSheetRels builds the relationships name from the same sheet id, so another number
        // would part the two.
        if (!NameFree(ctx, name))
            return kErrFailed;
        const uint32_t kind = chart ? GDW_PART_CHARTSHEET : GDW_PART_WORKSHEET;
        gdw_xlx_part_entry* entry = nullptr;
        OSTX_TRY(
            AddEntry(ctx, kind, GDW_PLAN_NEW, name, gdw_xlx_part_kind_content_type(kind), &entry));
        entry->sheet_id = s->ident->sheet_id;
        return kResultOk;
    }));

    // A worksheet whose notes are all gone keeps its relationships only to what stays: they are
    // merged, so that the one to its dropped comments part goes too.
    OSTX_TRY(ForEachSheet(wb, [&](gdw_xls_sheet_t* s) -> ResultCode {
        if (PlannedSheet(s) && s->type == GDW_SHEET_WORKSHEET && s->ident->part_name &&
            s->ident->comments_part && !HasComments(s))
            return PlanSheetRels(ctx, s);
        return kResultOk;
    }));

    // 5. Comments, their VML drawings and the sheets' relationships to them.
    OSTX_TRY(ForEachSheet(wb, [&](gdw_xls_sheet_t* s) -> ResultCode {
        if (!PlannedSheet(s) || s->type != GDW_SHEET_WORKSHEET || !HasComments(s))
            return kResultOk;
        xls_array* list = &s->ident->legacy_drawings;
        for (uint32_t i = 0; i < list->count; ++i) {
            auto* r = static_cast<gdw_xlx_related_t*>(xls_array_access(list, i));
            gdw_xlx_part_entry* entry = nullptr;
            // The sheet already names this drawing. It may still be missing from the plan, since
            // step 2 enters only what an Override lists; it is then added as a rewrite with no
            // content type. An entry found as a copy is turned into a rewrite because the notes
            // must be merged in.
            if (r->part_name) {
                entry = gdw_xlx_find_part(&ctx->plan, r->part_name);
                if (!entry)
                    OSTX_TRY(AddEntry(ctx, GDW_PART_VML_DRAWING, GDW_PLAN_REWRITE, r->part_name,
                                      nullptr, &entry));
                else if (entry->kind == GDW_PART_VML_DRAWING)
                    entry->state = GDW_PLAN_REWRITE;
            } else {
                char name[kPlanNameMax];
                uint32_t n = package ? package->next_sheet_id + 1 : 1;
                for (;; ++n) {
                    std::snprintf(name, sizeof name, "xl/drawings/vmlDrawing%u.vml", n);
                    // Tries numbers upwards until neither the plan, the archive nor another
                    // sheet's record has the name.
                    if (NameFree(ctx, name) && !VmlNameUsed(wb, name))
                        break;
                }
                // The chosen name is kept in the sheet's own record, not just in the plan. The
                // next drawing's VmlNameUsed check sees it there, and a later plan for this model
                // takes the branch for named drawings.
                r->part_name = PlanDup(name);
                if (!r->part_name)
                    return kErrNoMemory;
                OSTX_TRY(AddEntry(ctx, GDW_PART_VML_DRAWING, GDW_PLAN_NEW, name, nullptr, &entry));
            }
            entry->owner_sheet_id = s->ident->sheet_id;
        }
        if (list->count > 0)
            OSTX_TRY(PlanSheetRels(ctx, s));
        // Unlike a VML drawing's name, the new comments name is not stored in the sheet here. The
        // entry is tied to its sheet through owner_sheet_id alone.
        if (!s->ident->comments_part) {
            char name[kPlanNameMax];
            for (uint32_t n = 2;; ++n) {
                std::snprintf(name, sizeof name, "xl/comments%u.xml", n);
                // If xl/comments2.xml is taken, for instance, xl/comments3.xml is tried next.
                if (NameFree(ctx, name))
                    break;
            }
            gdw_xlx_part_entry* entry = nullptr;
            OSTX_TRY(AddEntry(ctx, GDW_PART_COMMENTS, GDW_PLAN_NEW, name,
                              gdw_xlx_part_kind_content_type(GDW_PART_COMMENTS), &entry));
            entry->owner_sheet_id = s->ident->sheet_id;
        }
        return kResultOk;
    }));

    // 6. New charts.
    auto for_each_new_chart = [&](auto f) -> ResultCode {
        return ForEachSheet(wb, [&](gdw_xls_sheet_t* s) -> ResultCode {
            if (!PlannedSheet(s))
                return kResultOk;
            for (uint32_t i = 0; i < s->charts.count; ++i) {
                auto* c = static_cast<gdw_cache_chart_t*>(xls_array_access(&s->charts, i));
                // The same test picks the charts in steps 6, 7 and 8, so each step meets the same
                // charts in the same order. It holds only while no step sets c->part_name: storing
                // the name in step 6 would make the later steps pass the chart over.
                if (c && c->state == 2 && !c->part_name)
                    OSTX_TRY(f(s, c));
            }
            return kResultOk;
        });
    };
    OSTX_TRY(for_each_new_chart([&](gdw_xls_sheet_t* s, gdw_cache_chart_t* c) -> ResultCode {
        char name[kPlanNameMax];
        // The chart's own number unless some part has it already.
        for (uint32_t n = c->id ? c->id : 1;; ++n) {
            std::snprintf(name, sizeof name, "xl/charts/chart%u.xml", n);
            // A chart with id 3 becomes chart3.xml, or chart4.xml when the archive or the plan
            // already has the third. The file number can thus differ from the id.
            if (NameFree(ctx, name))
                break;
        }
        gdw_xlx_part_entry* entry = nullptr;
        OSTX_TRY(AddEntry(ctx, GDW_PART_CHART, GDW_PLAN_NEW, name,
                          gdw_xlx_part_kind_content_type(GDW_PART_CHART), &entry));
        // The chart is found again by this id and not by the number in the part name.
        entry->chart_id = c->id;
        entry->owner_sheet_id = s->ident->sheet_id;
        return kResultOk;
    }));

    // 7. A drawing and its relationships for each new chart, numbered after every drawing the
    // package or the plan has.
    uint32_t next_drawing = 1;
    OSTX_TRY(for_each_new_chart([&](gdw_xls_sheet_t* s, gdw_cache_chart_t* c) -> ResultCode {
        char name[kPlanNameMax];
        char rels[kPlanNameMax];
        for (;; ++next_drawing) {
            std::snprintf(name, sizeof name, "xl/drawings/drawing%u.xml", next_drawing);
            std::snprintf(rels, sizeof rels, "xl/drawings/_rels/drawing%u.xml.rels", next_drawing);
            // The drawing and its relationships must carry the same number, so both names have to
            // be free. A leftover drawing2.xml.rels without its drawing is enough to move on to
            // number 3.
            if (NameFree(ctx, name) && NameFree(ctx, rels))
                break;
        }
        ++next_drawing;
        gdw_xlx_part_entry* entry = nullptr;
        OSTX_TRY(AddEntry(ctx, GDW_PART_DRAWING, GDW_PLAN_NEW, name,
                          gdw_xlx_part_kind_content_type(GDW_PART_DRAWING), &entry));
        entry->chart_id = c->id;
        entry->owner_sheet_id = s->ident->sheet_id;
        // From here on, entry is the relationships part and no longer the drawing, which is why
        // the chart and sheet ids are set a second time.
        OSTX_TRY(AddEntry(ctx, GDW_PART_OTHER, GDW_PLAN_NEW, rels, nullptr, &entry));
        // Replaces the copy writer of kind GDW_PART_OTHER; there is no old part of this name to
        // copy.
        entry->writer = gdw_xlx_write_drawing_rels;
        entry->classify = ClassifyRewrite;
        entry->chart_id = c->id;
        entry->owner_sheet_id = s->ident->sheet_id;
        return kResultOk;
    }));

    // 8. The relationships of each sheet holding a new chart (they point at its drawing).
    return for_each_new_chart([&](gdw_xls_sheet_t* s, gdw_cache_chart_t*) -> ResultCode {
        // A sheet with several new charts arrives here once for each. The later calls find the
        // entry of the first and leave it with the same values.
        return PlanSheetRels(ctx, s);
    });
}

// Returns the folder without its closing slash, as a heap string the caller frees:
// xl/drawings/drawing1.xml gives xl/drawings, 11 characters. A name with no slash gives an empty
// string, not null.
ResultCode gdw_xlx_part_folder(char** out, const char* part_name) {
    if (!out || !part_name)
        return kErrMissingObject;
    const char* slash = std::strrchr(part_name, '/');
    const size_t n = slash ? size_t(slash - part_name) : 0;
    auto* folder = static_cast<char*>(std::malloc(n + 1));
    if (!folder)
        return kErrNoMemory;
    std::memcpy(folder, part_name, n);
    folder[n] = 0;
    *out = folder;
    return kResultOk;
}

namespace {

// The targets of a relationships part (external ones left out), resolved against base, one
// C heap string each in *targets (count in *count; the caller frees both levels).
ResultCode ReadRelTargets(gdw_zfile_ident_t* p, const char* rels, const char* base, char*** targets,
                          uint32_t* count) {
    *targets = nullptr;
    *count = 0;
    // A missing package or relationships part counts as one with no targets, so new parts need no
    // special case in the caller.
    if (!p || !gdw_xlx_has_part(p, rels))
        return kResultOk;
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(p, rels, &source));
    uint32_t capacity = 0;
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned code = p->tokenizer->ParseItem(&item);
        if (code == kXMLEndOfInput)
            return kResultOk;
        if (code != kXMLOk)
            return gdw_xlx_tokenizer_code(code);
        if (!gdw_xlx_item_is_element(&item, "Relationship"))
            continue;
        const char* target = item.GetXMLAttrValue("Target");
        const char* mode = item.GetXMLAttrValue("TargetMode");
        // External targets lie outside the package, so no plan entry can match them.
        if (!target || (mode && std::strcmp(mode, "External") == 0))
            continue;
        if (*count == capacity) {
            const uint32_t grown = capacity ? capacity * 2 : 8;
            auto* more = static_cast<char**>(std::realloc(*targets, grown * sizeof(char*)));
            // A failed realloc leaves the old block valid and still in *targets, so the caller can
            // free it with the strings read so far.
            if (!more)
                return kErrNoMemory;
            *targets = more;
            capacity = grown;
        }
        char* resolved = nullptr;
        // The count goes up only after a target is resolved. On failure it still covers exactly
        // the strings that exist, which is what FreeTargets needs.
        OSTX_TRY(gdw_xlx_resolve_target(&resolved, target, base));
        (*targets)[(*count)++] = resolved;
    }
}

void FreeTargets(char** targets, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        std::free(targets[i]);
    std::free(targets);
}

} // namespace

// Marks a dropped part's relationships part and the parts it points at as left out, one level
// deep. Deeper levels need a further call; the target and folder returned in out can serve as its
// part_name and base. The caller frees both strings.
ResultCode gdw_xlx_mark_related_parts(xls_array* plan, const char* part_name, const char* base,
                                      gdw_zfile_ident_t* package, gdw_xlx_related_found* out) {
    if (!plan || !part_name || !out)
        return kErrMissingObject;
    *out = gdw_xlx_related_found{};
    char rels[kPlanNameMax];
    if (!gdw_xlx_rels_part_name(rels, sizeof rels, part_name))
        return kResultOk;
    // A relationships part that is not in the plan ends the search with out->found false and no
    // error. Its targets are not followed even if the archive holds the part.
    gdw_xlx_part_entry* rels_entry = gdw_xlx_find_part(plan, rels);
    if (!rels_entry)
        return kResultOk;
    out->found = true;
    // A relationships part that is still referenced or marked to be kept stays, but its targets
    // are examined all the same, each by its own count and flag.
    if (rels_entry->ref_count == 0 && !(rels_entry->flags & GDW_PLAN_KEEP))
        rels_entry->state = GDW_PLAN_LEAVE_OUT;
    char** targets = nullptr;
    uint32_t count = 0;
    ResultCode rc = ReadRelTargets(package, rels, base, &targets, &count);
    for (uint32_t i = 0; rc == kResultOk && i < count; ++i) {
        gdw_xlx_part_entry* e = gdw_xlx_find_part(plan, targets[i]);
        // A target that something else still references, or that is marked to be kept, must
        // survive the dropped part. Targets without a plan entry have no state to change.
        if (!e || e->ref_count > 0 || (e->flags & GDW_PLAN_KEEP))
            continue;
        e->state = GDW_PLAN_LEAVE_OUT;
        // Only the last part marked is reported, so the strings of the one before are released
        // first. The folder is set to null because copying the target may fail, and the cleanup
        // below would otherwise free the old folder again.
        std::free(out->target);
        std::free(out->folder);
        out->folder = nullptr;
        out->target = PlanDup(targets[i]);
        rc = out->target ? gdw_xlx_part_folder(&out->folder, targets[i]) : kErrNoMemory;
    }
    FreeTargets(targets, count);
    // Only the result in out is undone on failure. States already changed in the plan stay
    // changed.
    if (rc != kResultOk) {
        std::free(out->target);
        std::free(out->folder);
        *out = gdw_xlx_related_found{};
    }
    return rc;
}

// Writes the start of a sheetView element: first the old element's attributes that the model does
// not hold, then the model's own. The tag is left open for the caller to finish. A null item means
// there is no old view to keep.
ResultCode gdw_xlx_write_sheet_view_attrs(const DXMLTokenizerItem* item, xls_sheet_t* sheet,
                                          string_builder_t* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    // Every attribute written from the model below has to be in this list. One left out would
    // appear twice when the old view has it too, and XML does not allow an attribute to repeat.
    // The null marks the end of the list.
    static const char* const kOwn[] = {"tabSelected", "zoomScalePageLayoutView", "zoomScaleNormal",
                                       "topLeftCell", "workbookViewId",          nullptr};
    OSTX_TRY(sb_add(out, "<sheetView"));
    // What the model does not hold of an old view stays as the file gave it.
    for (uint32_t i = 0; item && item->attributes && i < item->attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item->attributes[i];
        if (gdw_xlx_name_in_list(a.name, kOwn))
            continue;
        OSTX_TRY(sb_add(out, ' '));
        OSTX_TRY(sb_add(out, a.name, a.nameLength));
        OSTX_TRY(sb_add(out, "=\""));
        for (uint32_t k = 0; k < a.valueLength; ++k) {
            // Values are written between double quotes, so a double quote inside one would end it
            // too early.
            if (a.value[k] == '"')
                OSTX_TRY(sb_add(out, "&quot;"));
            else
                OSTX_TRY(sb_add(out, a.value[k]));
        }
        OSTX_TRY(sb_add(out, '"'));
    }
    const biff_window2& w = s->window;
    if (w.options & 0x0200)
        OSTX_TRY(sb_add(out, " tabSelected=\"1\""));
    const attr_int_def page{"zoomScalePageLayoutView", w.zoom_page_break, 0};
    const attr_int_def normal{"zoomScaleNormal", w.zoom_normal, 0};
    const attr_ref top{"topLeftCell", w.left_col, w.top_row, w.left_col, w.top_row};
    string_builder_t attrs{};
    // The element writer's attribute forms, without its "<" name and ending.
    ResultCode rc = gdw_xlx_write_element(&attrs, true, "x", "%D%D%r", &page, &normal, &top);
    // Cuts the two characters of the opening and the two of the ending. An output of <x a="1"/>
    // has 10 characters; the 6 from offset 2 are the attribute with its leading space, which
    // separates it from what came before. A length of 4 is the bare <x/>, with nothing to add.
    if (rc == kResultOk && attrs.length > 4)
        rc = sb_add(out, attrs.data + 2, attrs.length - 4);
    // Released before rc is looked at, so that a failed write does not leak the temporary text.
    sb_free(&attrs);
    OSTX_TRY(rc);
    return sb_add(out, " workbookViewId=\"0\"");
}

// ---- Shared strings ----

uint32_t gdw_xlx_sst_hash(const uint16_t* text, uint32_t length) {
    // Works on 16-bit units and wraps at 32 bits. The single letter A (65) gives 5381 * 33 =
    // 177573, and xor with 65 gives 177636. Records keep this value, so storing and looking up
    // must both use this function.
    uint32_t h = 5381;
    for (uint32_t i = 0; text && i < length; ++i)
        h = (h * 33) ^ text[i];
    return h;
}

namespace {

const gdw_xlx_sst_record* SstAt(const gdw_xlx_write_ctx* ctx, uint32_t i) {
    return static_cast<const gdw_xlx_sst_record*>(xls_array_access(&ctx->sst, i));
}

// The record of that text, or null; *slot receives its slot or the empty slot it would take.
const gdw_xlx_sst_record* SstFind(const gdw_xlx_write_ctx* ctx, const uint16_t* text,
                                  uint32_t length, uint32_t hash, uint32_t* slot) {
    // Before the first SstGrow there are no slots, and *slot is then left unwritten. SstAppend
    // grows first for this reason.
    if (!ctx->sst_slots)
        return nullptr;
    // The mask replaces a division and works only because the slot count is a power of two, which
    // SstGrow ensures.
    const uint32_t mask = ctx->sst_slot_count - 1;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        const uint32_t number = ctx->sst_slots[i];
        if (slot)
            *slot = i;
        // Slots hold the record number plus one, so zero can mean empty. Reaching an empty slot
        // proves the text absent, and since at least half the table is empty the search always
        // ends.
        if (number == 0)
            return nullptr;
        const gdw_xlx_sst_record* r = SstAt(ctx, number - 1);
        // The hash and length are compared first, so the texts themselves are compared only when a
        // match is likely.
        if (r->hash == hash && r->length == length &&
            std::memcmp(r->text, text, length * sizeof(uint16_t)) == 0)
            return r;
    }
}

// Keeps the table at most half full.
ResultCode SstGrow(gdw_xlx_write_ctx* ctx) {
    // The test allows for the record about to be added. With 1024 slots, 511 records still pass
    // (512 * 2 = 1024), while 512 records (513 * 2 = 1026) make the table grow to 2048. Repeated
    // old strings count too, although they take no slot.
    if (ctx->sst_slots && (uint64_t(ctx->sst.count) + 1) * 2 <= ctx->sst_slot_count)
        return kResultOk;
    const uint64_t grown = ctx->sst_slot_count ? uint64_t(ctx->sst_slot_count) * 2 : 1024;
    // Keeps the slot count and the mask within 32 bits.
    if (grown > (uint64_t(1) << 31))
        return kErrFailed;
    auto* slots = static_cast<uint32_t*>(std::calloc(size_t(grown), sizeof(uint32_t)));
    if (!slots)
        return kErrNoMemory;
    const uint32_t mask = uint32_t(grown - 1);
    // Each number moves to the first empty slot from its place under the new mask. The texts are
    // not compared, because no two indexed records are equal. The old slots are freed only after
    // this, so a failed allocation leaves the table usable.
    for (uint32_t k = 0; k < ctx->sst_slot_count; ++k) {
        const uint32_t number = ctx->sst_slots[k];
        if (number == 0)
            continue;
        uint32_t i = SstAt(ctx, number - 1)->hash & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = number;
    }
    std::free(ctx->sst_slots);
    ctx->sst_slots = slots;
    ctx->sst_slot_count = uint32_t(grown);
    return kResultOk;
}

// Appends the record; with index set it is also what its text finds (the first of equal texts
// stays the one found).
ResultCode SstAppend(gdw_xlx_write_ctx* ctx, const gdw_xlx_sst_record& record, bool index) {
    // Growing must come first: it makes sure slots exist for SstFind, and a later growth would
    // move everything and make the slot found below wrong.
    OSTX_TRY(SstGrow(ctx));
    const uint32_t number = ctx->sst.count;
    uint32_t slot = 0;
    const bool present = SstFind(ctx, record.text, record.length, record.hash, &slot) != nullptr;
    // The record goes in before its slot is filled, so a failed insert cannot leave a slot
    // pointing at a record that does not exist.
    OSTX_TRY(xls_array_insert(&ctx->sst, number, &record));
    if (index && !present)
        ctx->sst_slots[slot] = number + 1;
    return kResultOk;
}

// A plain-text cell of the save: its string counted, and added when the table lacks it.
ResultCode SstCount(gdw_xlx_write_ctx* ctx, const uint16_t* text) {
    const uint32_t length = uint32_t(ucs2_len(text));
    const uint32_t hash = gdw_xlx_sst_hash(text, length);
    if (const gdw_xlx_sst_record* found = SstFind(ctx, text, length, hash, nullptr)) {
        // Records loaded from the old table begin at zero, so the count covers only the cells met
        // in this save.
        ++const_cast<gdw_xlx_sst_record*>(found)->ref_count;
        return kResultOk;
    }
    gdw_xlx_sst_record r{};
    // The text belongs to a cell that SstCountCells unpins right after this call, so the record
    // takes its own copy, terminator included.
    auto* copy = static_cast<uint16_t*>(std::malloc((size_t(length) + 1) * sizeof(uint16_t)));
    if (!copy)
        return kErrNoMemory;
    std::memcpy(copy, text, (size_t(length) + 1) * sizeof(uint16_t));
    r.text = copy;
    r.length = length;
    r.owned = 1;
    r.hash = hash;
    r.ref_count = 1;
    // Marks a string the old table did not have; old strings hold their old position here.
    r.old_index = -1;
    r.new_index = ctx->sst.count;
    const ResultCode rc = SstAppend(ctx, r, true);
    // When the append fails the record is not in the table, so nothing else would release the
    // copy.
    if (rc != kResultOk)
        std::free(copy);
    else
        ++ctx->sst_added;
    return rc;
}

// The plain-text cells of rows [first_row, end_row) of a store, in store order.
ResultCode SstCountCells(gdw_xlx_write_ctx* ctx, gdw_cell_cache_t* cells, uint32_t first_row,
                         uint32_t end_row) {
    gdw_cell_cache_it_t it{};
    gdw_cell_cache_init_it(cells, &it);
    // Starts one place before the first cell wanted, since the iterator steps forward before it
    // returns a cell.
    it.position = int32_t(gdw_cell_cache_find_pos(cells, 0, first_row, nullptr)) - 1;
    for (;;) {
        ResultCode rc = kResultOk;
        xls_cell_t* cell = gdw_cell_cache_next_cell(&it, &rc);
        // No cell means either the end of the store or a failure, and rc tells which.
        if (!cell)
            return rc;
        const xls_value_t& v = cell->value;
        // Cells come in row order, so the first one at or past end_row ends the stretch. It was
        // pinned like any other and has to be unpinned on this way out too.
        if (cell->row >= end_row) {
            gdw_cell_unpin(cell);
            return kResultOk;
        }
        if (v.kind == XLS_VALUE_PLAIN && v.basic.kind == XLS_BASIC_STRING && v.basic.string)
            rc = SstCount(ctx, v.basic.string);
        // Unpinned before the result is checked, so that a failure to count does not leave the
        // cell pinned.
        gdw_cell_unpin(cell);
        OSTX_TRY(rc);
    }
}

std::atomic<bool> g_use_read_notes{true};

} // namespace

void gdw_xlx_set_use_read_notes(bool on) {
    g_use_read_notes = on;
}

bool gdw_xlx_use_read_notes() {
    return g_use_read_notes;
}

// Null means the table has not been built or the sheet was not in it, not that the sheet has no
// edits. The pointer leads into the list itself and is good only until the next gdw_xlx_build_sst.
const gdw_xlx_sheet_edits_t* gdw_xlx_save_sheet_edits(const gdw_xlx_write_ctx* ctx,
                                                      const gdw_xls_sheet_t* sheet) {
    if (!ctx || !ctx->edits)
        return nullptr;
    for (const auto& e : ctx->edits->sheets)
        if (e.first == sheet)
            return &e.second;
    return nullptr;
}

// Loads the old strings first, each at its old index, and then counts the texts of the cells,
// adding what is missing behind them. Cells that refer to an old string by number thus stay right
// without being rewritten.
ResultCode gdw_xlx_build_sst(gdw_xlx_write_ctx* ctx, xls_file* wb) {
    if (!ctx || !wb)
        return kErrMissingObject;
    const uint16_t* block = nullptr;
    xls_array* offsets = nullptr;
    gdw_cache_sst(wb, &block, &offsets);
    const uint32_t old_count = offsets ? offsets->count : 0;
    for (uint32_t i = 0; i < old_count; ++i) {
        const uint16_t* text = nullptr;
        OSTX_TRY(gdw_get_sst_string_callback(wb, i, &text));
        gdw_xlx_sst_record r{};
        // The text is used where it lies and the record does not own it, so the workbook's string
        // table has to outlive the context's use of it.
        r.text = text;
        r.length = uint32_t(ucs2_len(text));
        r.hash = gdw_xlx_sst_hash(text, r.length);
        r.old_index = int32_t(i);
        r.new_index = i;
        // Old strings keep their places even when they repeat.
        OSTX_TRY(SstAppend(ctx, r, true));
    }
    ctx->sst_unread = 0;
    ctx->sst_added = 0;
    if (!ctx->edits)
        ctx->edits = new gdw_xlx_save_edits;
    ctx->edits->sheets.clear();
    // Read once, so that all sheets of this build follow the same setting even if it is switched
    // meanwhile.
    const bool from_read = g_use_read_notes;
    OSTX_TRY(ForEachSheet(wb, [&](gdw_xls_sheet_t* s) -> ResultCode {
        const gdw_xlx_row_note_t* note = from_read && s->ident ? s->ident->row_note : nullptr;
        // A note that has lost its stretches cannot say which rows are unchanged. It is dropped,
        // and all cells of the sheet are read.
        if (note && note->stretches_lost)
            note = nullptr;
        // The reference points into the list and is used only within this callback, because the
        // next sheet's emplace_back may move the entries.
        auto& edits = ctx->edits->sheets.emplace_back(s, gdw_xlx_sheet_edits_t{}).second;
        OSTX_TRY(gdw_xlx_find_sheet_edits(&s->cells, note, &edits));
        if (!note)
            return SstCountCells(ctx, &s->cells, 0, UINT32_MAX);
        // A stretch of rows that nothing changed since the read holds the texts the reader
        // counted there, each one of the old table's (found there, so nothing is added): only
        // the changed stretches, and those with texts of their own, are read, in order.
        // Rows past the noted stretches held no text when read.
        constexpr uint32_t kRows = gdw_xlx_row_note_t::kStretchRows;
        // Covers edits below the noted rows. With 3 noted stretches and the last edited row in
        // stretch number 4, counting from zero, 5 are visited; numbers 3 and 4 have no note, so a
        // default one stands in and they are read only if edited.
        const size_t stretches = std::max(note->stretches.size(),
                                          edits.any_cell ? size_t(edits.last_row / kRows) + 1 : 0);
        for (size_t i = 0; i < stretches; ++i) {
            const uint32_t first = uint32_t(i) * kRows;
            const gdw_xlx_row_note_t::Stretch t =
                i < note->stretches.size() ? note->stretches[i] : gdw_xlx_row_note_t::Stretch{};
            // The skipped texts go into sst_unread and not into the records' ref_count. The number
            // of text cells is therefore the sum of all ref_count values plus sst_unread.
            if (!t.own_text && !edits.Rows(first, first + kRows))
                ctx->sst_unread += t.texts;
            else
                OSTX_TRY(SstCountCells(ctx, &s->cells, first, first + kRows));
        }
        return kResultOk;
    }));
    ctx->write_sst = ctx->sst.count > 0 || ctx->sst_unread > 0;
    return kResultOk;
}

// Needs the table from gdw_xlx_build_sst. A text it lacks gives kErrCannotHandle and leaves *index
// alone. For a text the old table holds more than once, the index of the first one is returned.
ResultCode gdw_xlx_sst_lookup(const gdw_xlx_write_ctx* ctx, const uint16_t* text, uint32_t length,
                              uint32_t* index) {
    if (!ctx || !text || !index)
        return kErrMissingObject;
    const gdw_xlx_sst_record* r =
        SstFind(ctx, text, length, gdw_xlx_sst_hash(text, length), nullptr);
    if (!r)
        return kErrCannotHandle;
    *index = r->new_index;
    return kResultOk;
}

const char* gdw_xlx_part_kind_content_type(uint32_t kind) {
    return gdw_xlx_part_type_content_type(kind);
}
