// Saving a package workbook: the new shared strings, the plan, the old archive's entries
// classified, what deleted sheets owned dropped, every kept part written in plan order into a new
// archive (deflate level 1), the encryption of an encrypted package, and the package moved onto
// what was written. Nothing of the old package is changed until everything has been written.
#include "sheet/formats/xlx-write-book.h"

#include "core/zip.h"
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xlx-encrypted.h"
#include "sheet/formats/xlx-write-notes.h"
#include "sheet/formats/xlx-write-sheet.h"
#include "sheet/formats/xlx-write.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The output stream of the new archive over a zuv_io.
struct XlxOutStream {
    zuv_io io;
    uint32_t position;
    ResultCode error;
};

/// The moment of the save as a DOS date and time (date high, time low); a clock before 1980 or
/// after 2107, which a DOS date cannot hold, gives the first or the last moment it can.
uint32_t SaveDosDate() {
    struct tm now {};
    xls_clock_now(&now);
    if (now.tm_year + 1900 < 1980)
        return (1u | 1u << 5) << 16;
    if (now.tm_year + 1900 > 2107)
        return (31u | 12u << 5 | 127u << 9) << 16 | (29u | 59u << 5 | 23u << 11);
    const int year = now.tm_year + 1900;
    const uint32_t day = uint32_t(std::clamp(now.tm_mday, 1, 31));
    const uint32_t month = uint32_t(std::clamp(now.tm_mon, 0, 11) + 1);
    const uint32_t date = day | (month << 5) | (uint32_t(year - 1980) << 9);
    const uint32_t time = uint32_t(std::clamp(now.tm_sec, 0, 59) / 2) |
                          (uint32_t(std::clamp(now.tm_min, 0, 59)) << 5) |
                          (uint32_t(std::clamp(now.tm_hour, 0, 23)) << 11);
    return (date << 16) | time;
}

XlxOutStream* OutOf(void* opaque) {
    return static_cast<XlxOutStream*>(opaque);
}

void* OutOpen(void* opaque, const char*, int mode) {
    XlxOutStream* s = OutOf(opaque);
    if (!(mode & ZipModeWrite) || !s->io.write)
        return nullptr;
    s->position = 0;
    s->error = kResultOk;
    return s;
}

uint32_t OutRead(void* opaque, void*, void* buffer, uint32_t size) {
    XlxOutStream* s = OutOf(opaque);
    ResultCode error = kResultOk;
    const uint32_t n = s->io.read ? s->io.read(s->io.ctx, buffer, size, s->position, &error) : 0;
    s->position += n;
    if (n < size && s->error == kResultOk)
        s->error = error != kResultOk ? error : kErrFileEnd;
    return n;
}

uint32_t OutWrite(void* opaque, void*, const void* data, uint32_t size) {
    XlxOutStream* s = OutOf(opaque);
    ResultCode error = kResultOk;
    const uint32_t n = s->io.write(s->io.ctx, data, size, s->position, &error);
    s->position += n;
    if (n < size && s->error == kResultOk)
        s->error = error != kResultOk ? error : kErrFileDiskFull;
    return n;
}

uint32_t OutTell(void* opaque, void*) {
    return OutOf(opaque)->position;
}

int OutSeek(void* opaque, void*, uint32_t offset, int origin) {
    XlxOutStream* s = OutOf(opaque);
    uint64_t to = 0;
    switch (origin) {
    case ZipSeekSet:
        to = offset;
        break;
    case ZipSeekCur:
        to = uint64_t(s->position) + offset;
        break;
    case ZipSeekEnd:
        to = uint64_t(s->io.get_size ? s->io.get_size(s->io.ctx) : 0) + offset;
        break;
    default:
        return -1;
    }
    if (to > UINT32_MAX)
        return -1;
    s->position = uint32_t(to);
    return 0;
}

int OutClose(void*, void*) {
    return 0;
}

int OutError(void* opaque, void*) {
    return OutOf(opaque)->error != kResultOk ? 1 : 0;
}

int OutResize(void* opaque, void*, uint32_t size) {
    XlxOutStream* s = OutOf(opaque);
    if (!s->io.change_size)
        return -1;
    const ResultCode rc = s->io.change_size(s->io.ctx, size);
    if (rc != kResultOk) {
        if (s->error == kResultOk)
            s->error = rc;
        return -1;
    }
    return 0;
}

// A ZIP failure of the writer: the archive's parameter error and any other failure; a file
// layer failure carries its own code.
ResultCode ZipWriteCode(int err, const XlxOutStream& s) {
    if (err == ZipOk)
        return kResultOk;
    if (err == ZipEndOfList)
        return kErrCannotHandle;
    if (err == ZipErrIo && s.error != kResultOk)
        return s.error;
    return kErrXlxZip;
}

gdw_xlx_part_entry* SaveEntryAt(gdw_xlx_write_ctx* ctx, uint32_t i) {
    return static_cast<gdw_xlx_part_entry*>(xls_array_access(&ctx->plan, i));
}

// Internal entry flags of a save.
enum : uint16_t {
    // Met in the old archive.
    kSeenInArchive = 0x0200,
};

// 7. Every entry of the old archive gets its state: planned ones from their classify
// operation, all others are copied as they stand. Entries the old content types name but the
// archive lacks cannot be merged or copied: a part to rewrite is written anew, one to copy
// is left out.
ResultCode ClassifyOldEntries(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* p) {
    // Archive order: the index is sorted by name, its positions count the entries.
    std::vector<const gdw_xlx_entry_t*> order;
    order.reserve(p->entries.count);
    for (uint32_t i = 0; i < p->entries.count; ++i)
        order.push_back(static_cast<const gdw_xlx_entry_t*>(xls_array_access(&p->entries, i)));
    std::stable_sort(order.begin(), order.end(),
                     [](const gdw_xlx_entry_t* a, const gdw_xlx_entry_t* b) {
                         return a->position.entryNumber < b->position.entryNumber;
                     });
    for (const gdw_xlx_entry_t* old : order) {
        if (!old->name || std::strlen(old->name) > 256)
            continue;
        gdw_xlx_part_entry* e = gdw_xlx_find_part(&ctx->plan, old->name);
        if (!e) {
            OSTX_TRY(gdw_xlx_plan_add(&ctx->plan, GDW_PART_OTHER, GDW_PLAN_COPY, old->name, nullptr,
                                      &e));
            e->writer = gdw_xlx_write_copy;
            e->flags |= kSeenInArchive;
            continue;
        }
        e->flags |= kSeenInArchive;
        if (e->classify) {
            uint32_t state = GDW_PLAN_NEW;
            OSTX_TRY(e->classify(ctx, e->name, ctx->wb, &state));
            e->state = state;
        }
    }
    for (uint32_t i = 0; i < ctx->plan.count; ++i) {
        gdw_xlx_part_entry* e = SaveEntryAt(ctx, i);
        if (!(e->flags & GDW_PLAN_FROM_OLD) || (e->flags & kSeenInArchive))
            continue;
        uint32_t state = GDW_PLAN_NEW;
        if (e->classify)
            OSTX_TRY(e->classify(ctx, e->name, ctx->wb, &state));
        e->state = state == GDW_PLAN_REWRITE ? GDW_PLAN_NEW : GDW_PLAN_LEAVE_OUT;
        if (e->writer == gdw_xlx_write_copy)
            e->state = GDW_PLAN_LEAVE_OUT;
    }
    return kResultOk;
}

bool IsSheetEntry(const gdw_xlx_part_entry* e) {
    return e->kind == GDW_PART_WORKSHEET || e->kind == GDW_PART_CHARTSHEET;
}

// The worksheet whose part the reader took in whole from that entry: its drawing list is then
// the part's drawing elements, resolved (an entry the model added since has no part name).
const gdw_sheet_ident_t* ReadWorksheetOf(xls_file* wb, const gdw_xlx_part_entry* sheet) {
    if (!wb || sheet->kind != GDW_PART_WORKSHEET)
        return nullptr;
    const uint32_t count = gdw_sheet_count(wb);
    for (uint32_t i = 0; i < count; ++i) {
        const gdw_xls_sheet_t* s = gdw_sheet(gdw_sheet_handle(wb, i));
        const gdw_sheet_ident_t* ident = s ? s->ident : nullptr;
        if (ident && ident->part_name && strcasecmp(ident->part_name, sheet->name) == 0)
            return ident->row_note ? ident : nullptr;
    }
    return nullptr;
}

// The drawing an old sheet part points at (C heap, null when it has none). A worksheet the
// reader went through answers from what it noted, so that a large part is not read a second
// time; a drawing the model added since, or one whose target was not found, sends the question
// to the part itself.
ResultCode SheetDrawing(gdw_zfile_ident_t* p, xls_file* wb, const gdw_xlx_part_entry* sheet,
                        char** drawing) {
    *drawing = nullptr;
    if (!gdw_xlx_has_part(p, sheet->name))
        return kResultOk;
    if (const gdw_sheet_ident_t* ident = ReadWorksheetOf(wb, sheet)) {
        const xls_array& list = ident->drawings;
        if (list.count == 0)
            return kResultOk;
        const auto* e = static_cast<const gdw_xlx_related_t*>(xls_array_access(&list, 0));
        if (list.count == 1 && e->rel_id && e->part_name) {
            *drawing = static_cast<char*>(std::malloc(std::strlen(e->part_name) + 1));
            if (!*drawing)
                return kErrNoMemory;
            std::strcpy(*drawing, e->part_name);
            return kResultOk;
        }
    }
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(p, sheet->name, &source));
    DXMLTokenizerItem item{};
    const char* path =
        sheet->kind == GDW_PART_CHARTSHEET ? "/chartsheet/drawing" : "/worksheet/drawing";
    ResultCode rc = gdw_xlx_xml_select(p, p->tokenizer, &item, nullptr, path);
    if (rc == kErrCannotHandle)
        return kResultOk;
    OSTX_TRY(rc);
    const char* id = item.GetXMLAttrValue("r:id");
    if (!id)
        return kResultOk;
    char* folder = nullptr;
    OSTX_TRY(gdw_xlx_part_folder(&folder, sheet->name));
    gdw_xlx_rel_request_t request{};
    // The id is copied: reading the relationships moves the tokenizer on.
    char* id_copy = static_cast<char*>(std::malloc(std::strlen(id) + 1));
    if (!id_copy) {
        std::free(folder);
        return kErrNoMemory;
    }
    std::strcpy(id_copy, id);
    request.id = id_copy;
    rc = gdw_xlx_read_rels(p, sheet->name, folder, &request, 1, nullptr);
    if (rc == kResultOk) {
        *drawing = request.target;
        request.target = nullptr;
    }
    gdw_xlx_free_rel_requests(&request, 1);
    std::free(id_copy);
    std::free(folder);
    return rc;
}

// 8. How many kept drawings point at each part.
ResultCode CountDrawingReferences(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* p) {
    const uint32_t count = ctx->plan.count;
    for (uint32_t i = 0; i < count; ++i) {
        gdw_xlx_part_entry* e = SaveEntryAt(ctx, i);
        if (!IsSheetEntry(e) || e->state == GDW_PLAN_LEAVE_OUT || e->state == GDW_PLAN_NEW)
            continue;
        char* drawing = nullptr;
        OSTX_TRY(SheetDrawing(p, ctx->wb, e, &drawing));
        if (!drawing)
            continue;
        std::vector<char*> targets;
        ResultCode rc = gdw_xlx_rel_targets(p, drawing, &targets);
        for (char* t : targets) {
            if (gdw_xlx_part_entry* target = gdw_xlx_find_part(&ctx->plan, t))
                ++target->ref_count;
            std::free(t);
        }
        std::free(drawing);
        OSTX_TRY(rc);
    }
    return kResultOk;
}

// Every part that the package's relationships reach through parts that are kept stays, whoever
// else points at it: a pivot cache the workbook lists outlives the deleted sheet whose pivot
// table used it.
ResultCode KeepReachableParts(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* p) {
    std::vector<std::string> work{std::string()};
    while (!work.empty()) {
        const std::string source = std::move(work.back());
        work.pop_back();
        std::vector<char*> targets;
        const ResultCode rc = gdw_xlx_rel_targets(p, source.c_str(), &targets);
        for (char* t : targets) {
            gdw_xlx_part_entry* e = rc == kResultOk ? gdw_xlx_find_part(&ctx->plan, t) : nullptr;
            if (e && e->state != GDW_PLAN_LEAVE_OUT && !(e->flags & GDW_PLAN_KEEP)) {
                e->flags |= GDW_PLAN_KEEP;
                work.emplace_back(e->name);
            }
            std::free(t);
        }
        OSTX_TRY(rc);
    }
    return kResultOk;
}

// 9. What the dropped sheets owned: their relationships parts and every part those point at
// that no kept drawing refers to, followed on through the relationships of each part dropped.
ResultCode DropOwnedParts(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* p) {
    std::vector<std::string> work;
    for (uint32_t i = 0; i < ctx->plan.count; ++i) {
        gdw_xlx_part_entry* e = SaveEntryAt(ctx, i);
        if (IsSheetEntry(e) && e->state == GDW_PLAN_LEAVE_OUT)
            work.emplace_back(e->name);
    }
    while (!work.empty()) {
        const std::string part = std::move(work.back());
        work.pop_back();
        std::vector<char*> dropped;
        const ResultCode rc = gdw_xlx_drop_related(&ctx->plan, part.c_str(), p, &dropped);
        for (char* d : dropped) {
            work.emplace_back(d);
            std::free(d);
        }
        OSTX_TRY(rc);
    }
    return kResultOk;
}

ResultCode WriteEntry(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* p, gdw_xlx_part_entry* e,
                      ZipArchive* zip, const XlxOutStream& stream, uint32_t dosDate) {
    ctx->current_sheet_id = e->sheet_id;
    ctx->current_chart_id = e->chart_id;
    ctx->current_owner_sheet_id = e->owner_sheet_id;
    ctx->current_entry = e;
    ctx->buffer.length = 0;
    if (ctx->buffer.data)
        ctx->buffer.data[0] = 0;
    // Every entry carries the moment of the save (readers show it as the entry's date).
    ZipFileInfo info{};
    info.dosDate = dosDate;
    OSTX_TRY(ZipWriteCode(
        zipOpenNewFileInZip(zip, e->name, &info, nullptr, 0, nullptr, 0, nullptr, 8, 1), stream));
    ResultCode rc = kResultOk;
    if (e->state == GDW_PLAN_COPY)
        rc = gdw_xlx_write_copy(ctx, p, e->name, ctx->wb, zip);
    else
        rc = e->writer(ctx, e->state == GDW_PLAN_NEW ? nullptr : p, e->name, ctx->wb, zip);
    if (rc == kResultOk)
        rc = gdw_xlx_write_flush(&ctx->buffer, zip, true);
    if (rc == kResultOk)
        rc = ZipWriteCode(zipCloseFileInZip(zip), stream);
    ctx->current_entry = nullptr;
    if (rc == kErrCannotHandle || rc == kErrXlxZip)
        if (stream.error != kResultOk)
            rc = stream.error;
    return rc;
}

char* SaveDupName(const char* s) {
    const size_t n = std::strlen(s);
    auto* out = static_cast<char*>(std::malloc(n + 1));
    if (out)
        std::memcpy(out, s, n + 1);
    return out;
}

// 11. The model takes the names the save gave.
ResultCode UpdateModel(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* p, xls_file* wb) {
    const uint32_t sheets = gdw_sheet_count(wb);
    for (uint32_t k = 0; k < sheets; ++k) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, k);
        gdw_xls_sheet_t* s = gdw_sheet(sheet);
        if (!s || !s->ident)
            continue;
        gdw_sheet_ident_t* ident = s->ident;
        OSTX_TRY(gdw_xlx_note_saved_rows(sheet));
        for (uint32_t i = 0; i < ctx->plan.count; ++i) {
            gdw_xlx_part_entry* e = SaveEntryAt(ctx, i);
            if (e->state == GDW_PLAN_LEAVE_OUT)
                continue;
            if (e->kind == GDW_PART_COMMENTS && e->owner_sheet_id == ident->sheet_id &&
                !ident->comments_part) {
                ident->comments_part = SaveDupName(e->name);
                if (!ident->comments_part)
                    return kErrNoMemory;
            }
            if (IsSheetEntry(e) && e->sheet_id == ident->sheet_id) {
                if (e->rel_id && (!ident->rel_id || std::strcmp(ident->rel_id, e->rel_id) != 0)) {
                    char* id = SaveDupName(e->rel_id);
                    if (!id)
                        return kErrNoMemory;
                    std::free(ident->rel_id);
                    ident->rel_id = id;
                }
                if (!ident->part_name) {
                    ident->part_name = SaveDupName(e->name);
                    if (!ident->part_name)
                        return kErrNoMemory;
                }
            }
            if (e->kind == GDW_PART_CHART) {
                for (uint32_t c = 0; c < s->charts.count; ++c) {
                    auto* chart = static_cast<gdw_cache_chart_t*>(xls_array_access(&s->charts, c));
                    if (!chart || chart->part_name || chart->id != e->chart_id ||
                        e->owner_sheet_id != ident->sheet_id)
                        continue;
                    chart->part_name = SaveDupName(e->name);
                    if (!chart->part_name)
                        return kErrNoMemory;
                }
            }
        }
        // Comments are where they now are, and charts as saved.
        gdw_xlx_mark_drawings_saved(sheet);
    }
    for (uint32_t i = 0; i < ctx->plan.count; ++i) {
        const gdw_xlx_part_entry* e = SaveEntryAt(ctx, i);
        if (e->state == GDW_PLAN_NEW &&
            (e->kind == GDW_PART_DRAWING || e->kind == GDW_PART_VML_DRAWING))
            ++p->next_drawing_id;
    }
    return kResultOk;
}

ResultCode WriteAll(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* p, xls_file* wb,
                    const zuv_io* target) {
    OSTX_TRY(sb_reserve_min(&ctx->buffer, kGdwXlxFlushSize));
    OSTX_TRY(gdw_xlx_prepare_save(ctx, wb, p));

    XlxOutStream stream{*target, 0, kResultOk};
    ZipIoCallbacks callbacks{};
    callbacks.open = OutOpen;
    callbacks.read = OutRead;
    callbacks.write = OutWrite;
    callbacks.tell = OutTell;
    callbacks.seek = OutSeek;
    callbacks.close = OutClose;
    callbacks.error = OutError;
    callbacks.resize = target->change_size ? OutResize : nullptr;
    callbacks.opaque = &stream;
    ZipArchive* zip = zipOpen2("package", ZipAppendCreate, nullptr, &callbacks);
    if (!zip)
        return kErrFailed;
    ResultCode rc = kResultOk;
    const uint32_t dosDate = SaveDosDate();
    for (uint32_t i = 0; rc == kResultOk && i < ctx->plan.count; ++i) {
        gdw_xlx_part_entry* e = SaveEntryAt(ctx, i);
        if (!e->writer || e->state == GDW_PLAN_LEAVE_OUT)
            continue;
        rc = WriteEntry(ctx, p->unzip ? p : nullptr, e, zip, stream, dosDate);
    }
    if (rc != kResultOk) {
        zipAbandon(zip);
        return rc;
    }
    // In two steps, so that a directory that could not be written still frees the handle.
    const int err = zipWriteDirectory(zip, nullptr);
    if (err != ZipOk) {
        zipAbandon(zip);
        return ZipWriteCode(err, stream);
    }
    return ZipWriteCode(zipCloseWritten(zip), stream);
}

} // namespace

ResultCode gdw_xlx_prepare_save(gdw_xlx_write_ctx* ctx, xls_file* wb, gdw_zfile_ident_t* p) {
    if (!ctx || !wb || !p)
        return kErrMissingObject;
    OSTX_TRY(gdw_xlx_build_sst(ctx, wb));
    OSTX_TRY(gdw_xlx_build_save_plan(ctx, wb, p->unzip ? p : nullptr));
    if (!p->unzip)
        return kResultOk;
    OSTX_TRY(ClassifyOldEntries(ctx, p));
    OSTX_TRY(CountDrawingReferences(ctx, p));
    OSTX_TRY(KeepReachableParts(ctx, p));
    return DropOwnedParts(ctx, p);
}

ResultCode gdw_xlx_rel_targets(gdw_zfile_ident_t* p, const char* part_name,
                               std::vector<char*>* targets) {
    char rels[600];
    if (!p || !part_name || !targets || !gdw_xlx_rels_part_name(rels, sizeof rels, part_name) ||
        !gdw_xlx_has_part(p, rels))
        return kResultOk;
    char* folder = nullptr;
    OSTX_TRY(gdw_xlx_part_folder(&folder, part_name));
    gdw_xlx_part_source_t source{};
    ResultCode rc = gdw_xlx_open_part(p, rels, &source);
    DXMLTokenizerItem item{};
    while (rc == kResultOk) {
        const unsigned code = p->tokenizer->ParseItem(&item);
        if (code == kXMLEndOfInput)
            break;
        if (code != kXMLOk) {
            rc = gdw_xlx_tokenizer_code(code);
            break;
        }
        if (!gdw_xlx_item_is_element(&item, "Relationship"))
            continue;
        const char* target = item.GetXMLAttrValue("Target");
        const char* mode = item.GetXMLAttrValue("TargetMode");
        if (!target || (mode && std::strcmp(mode, "External") == 0))
            continue;
        char* resolved = nullptr;
        rc = gdw_xlx_resolve_target(&resolved, target, folder);
        if (rc == kResultOk) {
            try {
                targets->push_back(resolved);
            } catch (const std::bad_alloc&) {
                std::free(resolved);
                rc = kErrNoMemory;
            }
        }
    }
    std::free(folder);
    return rc;
}

ResultCode gdw_xlx_drop_related(xls_array* plan, const char* part_name, gdw_zfile_ident_t* p,
                                std::vector<char*>* dropped) {
    if (!plan || !part_name || !dropped)
        return kErrMissingObject;
    char rels[600];
    if (!gdw_xlx_rels_part_name(rels, sizeof rels, part_name))
        return kResultOk;
    gdw_xlx_part_entry* rels_entry = gdw_xlx_find_part(plan, rels);
    if (!rels_entry)
        return kResultOk;
    if (rels_entry->ref_count == 0 && !(rels_entry->flags & GDW_PLAN_KEEP))
        rels_entry->state = GDW_PLAN_LEAVE_OUT;
    std::vector<char*> targets;
    ResultCode rc = gdw_xlx_rel_targets(p, part_name, &targets);
    for (char* t : targets) {
        gdw_xlx_part_entry* e = rc == kResultOk ? gdw_xlx_find_part(plan, t) : nullptr;
        // Workbook-level parts and other sheets are never a sheet's to take along.
        const bool owned = e && e->state != GDW_PLAN_LEAVE_OUT && e->ref_count == 0 &&
                           !(e->flags & GDW_PLAN_KEEP) && e->kind != GDW_PART_STYLES &&
                           e->kind != GDW_PART_WORKBOOK && e->kind != GDW_PART_SHARED_STRINGS &&
                           e->kind != GDW_PART_THEME && !IsSheetEntry(e) &&
                           e->kind != GDW_PART_DIALOGSHEET;
        if (owned) {
            e->state = GDW_PLAN_LEAVE_OUT;
            try {
                dropped->push_back(t);
                t = nullptr;
            } catch (const std::bad_alloc&) {
                rc = kErrNoMemory;
            }
        }
        std::free(t);
    }
    return rc;
}

ResultCode gdw_xlx_write_copy(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old, const char* part_name,
                              xls_file*, ZipArchive* out) {
    if (!old)
        return kResultOk;
    const uint32_t piece = ctx && ctx->buffer.capacity > 0 ? ctx->buffer.capacity : 10000;
    return gdw_xlx_copy_part(old, part_name, out, piece);
}

ResultCode gdw_xlx_fragment_write_wb(void* context, xls_file* wb, zuv_io* out) {
    auto* p = static_cast<gdw_zfile_ident_t*>(context);
    if (!p || !wb || !out || !out->write)
        return kErrMissingObject;
    // An encrypted package is written into a new decrypted package that is then encrypted into
    // the destination with the same key.
    gdw_io_enc_xml* layer = nullptr;
    if (const zuv_io* old_layer = zuv_io_get_layer(&p->io, zuv_io_kind_package_enc))
        OSTX_TRY(gdw_encio_xml_open_from_encio(
            &p->pool, out, static_cast<const gdw_io_enc_xml*>(old_layer->ctx), &layer));
    const zuv_io* target = layer ? &layer->io : out;

    gdw_xlx_write_ctx ctx;
    gdw_xlx_write_ctx_init(&ctx, wb, p->unzip ? p : nullptr);
    ResultCode rc = kResultOk;
    try {
        rc = WriteAll(&ctx, p, wb, target);
        if (rc == kResultOk && layer)
            rc = gdw_encio_xml_flush(layer);
        // From here the package reads what was written (unless it cannot: then it stays on the
        // old archive).
        if (rc == kResultOk)
            rc = gdw_zfile_rebind(p, target);
        if (rc == kResultOk)
            layer = nullptr; // the package's now
        if (rc == kResultOk)
            rc = UpdateModel(&ctx, p, wb);
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    gdw_xlx_write_ctx_free(&ctx);
    gdw_encio_xml_discard(&layer);
    return rc;
}
