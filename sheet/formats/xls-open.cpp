#include "sheet/formats/xls-open.h"

#include "sheet/core/base/config.h"
#include "sheet/core/base/font-metrics.h"
#include "sheet/core/base/open-steps.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/core/workbook/workbook-slot.h"
#include "sheet/formats/xls-globals.h"
#include "sheet/formats/xls-new-workbook.h"
#include "sheet/formats/xls-read-sheets.h"
#include "sheet/formats/xls-sst.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xlx-file.h"

#include "core/byte-order.h"

#include <cstdlib>
#include <cstring>

namespace {

bool NameIs(const ole_dir_entry& entry, const char16_t* name) {
    uint32_t n = 0;
    while (name[n])
        ++n;
    if (entry.name_length != n)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (entry.name[i] != uint16_t(name[i]))
            return false;
    return true;
}

ResultCode OpenCompound(const xls_pool* pool, ole_file** file, ole_storage** root) {
    ole_open_params params{};
    params.io = pool->io;
    params.mem = pool->mem;
    return ole_open(&params, file, root);
}

// Whether the compound file is an encrypted package (both streams of [MS-OFFCRYPTO] 2.3.4 in
// its root). A file that is no compound file is not one.
bool IsEncryptedPackage(const xls_pool* pool) {
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    if (OpenCompound(pool, &file, &root) != kResultOk)
        return false;
    uint32_t found = 0;
    ole_dir_entry entry{};
    // The listing is bounded by the reader, which refuses a damaged tree.
    for (uint32_t i = 0; ole_get_dir(root, i, &entry) == kResultOk; ++i)
        if (NameIs(entry, u"EncryptionInfo") || NameIs(entry, u"EncryptedPackage"))
            ++found;
    ole_close_storage(root);
    ole_close(file);
    return found == 2;
}

// The name compared with ASCII letters folded, as the compound file compares names.
bool NameIsFolded(const ole_dir_entry& entry, const char* name) {
    const uint32_t n = uint32_t(std::strlen(name));
    if (entry.name_length != n)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t c = entry.name[i];
        if (c >= 'A' && c <= 'Z')
            c = uint16_t(c - 'A' + 'a');
        if (c != uint8_t(name[i]))
            return false;
    }
    return true;
}

// What a workbook stream's first record says it holds ([MS-XLS] 2.4.21: BOF, record 0x0809,
// whose version 0x0600 is BIFF8; BIFF5 writes 0x0500 there, older BIFFs other record types).
enum class StreamBiff { kBiff8, kOlder, kUnreadable };

StreamBiff BiffOf(ole_storage* root, const ole_dir_entry& entry) {
    ole_stream* stream = nullptr;
    if (entry.type != kOleTypeStream || ole_open_stream(root, &entry, &stream) != kResultOk)
        return StreamBiff::kUnreadable;
    uint8_t head[6] = {};
    ResultCode error = kResultOk;
    const uint32_t got = ole_read_stream(stream, head, sizeof head, 0, &error);
    ole_close_stream(stream);
    if (got != sizeof head)
        return StreamBiff::kUnreadable;
    const uint16_t type = get_ule16(head);
    if ((type & 0xFF) != 0x09 || type > 0x0809)
        return StreamBiff::kUnreadable; // no BOF record at all
    return type == 0x0809 && get_ule16(head + 4) == 0x0600 ? StreamBiff::kBiff8
                                                           : StreamBiff::kOlder;
}

// The workbook stream is named "Workbook" by BIFF8 writers and "Book" by older ones, in any
// case of its letters; some writers put BIFF8 under "Book" too. So the BOF record, not the
// name, says which BIFF a stream holds: the first BIFF8 stream of either name is read. Without
// one, a "Workbook" stream that has no BOF record is read as damaged, and an older one is
// refused as such.
ResultCode OpenWorkbookStream(xls_file* wb, xls_book_t* book) {
    OSTX_TRY(OpenCompound(&wb->pool, &book->ole, &book->root));
    bool sawOlder = false;
    bool sawDamaged = false;
    ole_dir_entry damaged{};
    ole_dir_entry entry{};
    for (uint32_t i = 0;; ++i) {
        ResultCode rc = ole_get_dir(book->root, i, &entry);
        if (rc == kErrOleNotFound) {
            if (sawDamaged) {
                entry = damaged;
                break;
            }
            return sawOlder ? kErrXlsBiff5Only : kErrXlsNoWorkbookStream;
        }
        OSTX_TRY(rc);
        const bool workbook = NameIsFolded(entry, "workbook");
        if (!workbook && !NameIsFolded(entry, "book"))
            continue;
        const StreamBiff biff = BiffOf(book->root, entry);
        if (biff == StreamBiff::kBiff8)
            break;
        if (biff == StreamBiff::kUnreadable && workbook && !sawDamaged) {
            damaged = entry;
            sawDamaged = true;
        } else {
            sawOlder = true;
        }
    }
    OSTX_TRY(ole_open_stream(book->root, &entry, &book->stream));
    return gdw_io_stack_open(&wb->pool, book->stream, ole_get_stream_size(book->stream), nullptr,
                             &book->io);
}

void SetDefaultPalette(xls_book_t* book) {
    auto* colors = static_cast<uint8_t(*)[4]>(std::malloc(sizeof kGdwDefaultPalette));
    // Without room the workbook goes on with no palette: colours then fall back.
    if (!colors) {
        book->palette_count = 0;
        return;
    }
    std::memcpy(colors, kGdwDefaultPalette, sizeof kGdwDefaultPalette);
    book->palette = colors;
    book->palette_count = 56;
}

void SetDigitWidth(xls_book_t* book) {
    int family = FE_SANS;
    uint32_t height = 200;
    if (book->font_info.count > 0) {
        fe_match(&book->fonts[0].font, &family, FE_SANS);
        height = book->fonts[0].font.height;
    }
    fe_info info{};
    fe_font_info(family, &info);
    static const uint16_t kZero[] = {'0', 0};
    uint32_t width = uint32_t(fe_string_width(family, kZero, 1));
    book->digit_width = info.units_per_em ? width * height / uint32_t(info.units_per_em) : 0;
}

ResultCode ReadWorkbook(xls_file* wb, uint32_t flags, const xls_locale* locale,
                        const uint16_t* password) {
    xls_book_t* book;
    OSTX_TRY(xls_book(wb, &book));
    if (password) {
        book->password = ucs2_dup(password);
        if (!book->password)
            return kErrNoMemory;
    }
    if (wb->pool.io.read) {
        OSTX_TRY(OpenWorkbookStream(wb, book));
    } else {
        OSTX_TRY(gdw_io_stack_create(&wb->pool, &book->io));
        OSTX_TRY(xls_create_empty_workbook(&wb->pool, locale, book->rec[0], book->io));
    }
    // The readers' kErrFailed is a record that does not fit where the stream puts it (a length
    // that ends inside the record's fields, a substream without its EOF): damage in the file,
    // which a person is told as such, not as a failure of the program.
    const bool fromFile = wb->pool.io.read != nullptr;
    const auto damaged = [fromFile](ResultCode rc) {
        return rc == kErrFailed && fromFile ? kErrXlsDamaged : rc;
    };
    OSTX_TRY(damaged(xls_read_globals(wb)));
    xls_drop_sheets_without_boundsheet(wb);
    if (flags & XLS_OPEN_READ_SHEETS)
        OSTX_TRY(damaged(xls_read_sheets(wb)));
    if (!book->window1_pos)
        return damaged(kErrFailed);
    if (!book->has_palette)
        SetDefaultPalette(book);
    SetDigitWidth(book);
    xls_open_step_done("reading");
    return kResultOk;
}

// The steps after reading unless the flags skip them; a failure closes the workbook.
ResultCode AfterReading(xls_file* wb, uint32_t flags, const xls_locale* locale) {
    if (flags & (XLS_OPEN_NO_RECALC | XLS_OPEN_DEFER_LIST))
        return kResultOk;
    const ResultCode rc = xls_finish_open(wb, locale);
    if (rc != kResultOk)
        xls_close(wb);
    return rc;
}

} // namespace

ResultCode xls_finish_open(xls_file* wb, const xls_locale* locale) {
    if (!wb)
        return kErrMissingObject;
    GdwCurrentWbScope current(wb);
    uint32_t unsupported = 0;
    (void)xls_unsupported_cells(wb, &unsupported);
    if (unsupported != 0)
        return kResultOk;
    return dep_build_and_recalc_all(wb, locale);
}

ResultCode xls_open(const xls_pool* pool, xls_file** out, uint32_t flags, const xls_locale* locale,
                    gdw_format_t format, const uint16_t* password) {
    if (!out)
        return kErrMissingObject;
    *out = nullptr;
    if (!pool)
        return kErrMissingObject;
    if (!pool->io.read) {
        if (format == GDW_FORMAT_PACKAGE)
            return gdw_xlx_create(pool, locale, out);
    } else {
        uint8_t magic[4] = {};
        ResultCode error = kResultOk;
        if (pool->io.read(pool->io.ctx, magic, 4, 0, &error) != 4)
            return error != kResultOk ? error : kErrFileEnd;
        // Packages, plain or encrypted, are read by the package layer.
        if (magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4) {
            // The package's steps are told as they end, by the workbook model it builds. A
            // package workbook computes its formulas unless the open is deferred.
            const ResultCode rc = gdw_xlx_open(pool, locale, out, flags & XLS_OPEN_DEFER_LIST);
            gdw_set_current_wb(nullptr);
            return rc;
        }
        // A BOF record of BIFF2 (0x0009), BIFF3 (0x0209) or BIFF4 (0x0409) at the start, with
        // a length those versions give it: a worksheet file that predates compound files.
        const uint16_t bof = uint16_t(magic[0] | magic[1] << 8);
        const uint16_t bofLength = uint16_t(magic[2] | magic[3] << 8);
        if ((bof == 0x0009 || bof == 0x0209 || bof == 0x0409) && bofLength >= 4 && bofLength <= 16)
            return kErrXlsOldWorksheet;
        if (IsEncryptedPackage(pool)) {
            const ResultCode rc =
                gdw_xlx_open_with_passwd(pool, locale, password, out, flags & XLS_OPEN_DEFER_LIST);
            gdw_set_current_wb(nullptr);
            return rc;
        }
    }
    xls_file* wb = nullptr;
    OSTX_TRY(xls_wb_create(pool, &wb));
    ResultCode rc;
    {
        GdwCurrentWbScope current(wb);
        rc = ReadWorkbook(wb, flags, locale, password);
        if (rc != kResultOk)
            xls_close(wb);
        else
            rc = AfterReading(wb, flags, locale);
    }
    gdw_set_current_wb(nullptr);
    if (rc == kResultOk)
        *out = wb;
    return rc;
}
