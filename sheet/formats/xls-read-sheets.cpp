#include "sheet/formats/xls-read-sheets.h"

#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-codecs.h"
#include "sheet/formats/xls-drawing.h"
#include "sheet/formats/xls-globals.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-rows.h"
#include "sheet/formats/xls-sst.h"
#include "sheet/formats/xls-workbook.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

enum : uint16_t {
    kSheetRecFormula = 0x0006,
    kSheetRecEof = 0x000A,
    kSheetRecProtect = 0x0012,
    kSheetRecNote = 0x001C,
    kSheetRecSelection = 0x001D,
    kSheetRecPane = 0x0041,
    kSheetRecDefColWidth = 0x0055,
    kSheetRecObjProtect = 0x0063,
    kSheetRecColInfo = 0x007D,
    kSheetRecStandardWidth = 0x0099,
    kSheetRecMulRk = 0x00BD,
    kSheetRecMulBlank = 0x00BE,
    kSheetRecMergedCells = 0x00E5,
    kSheetRecScenProtect = 0x00DD,
    kSheetRecMsoDrawing = 0x00EC,
    kSheetRecLabelSst = 0x00FD,
    kSheetRecUsersViewBegin = 0x01AA,
    kSheetRecUsersViewEnd = 0x01AB,
    kSheetRecBlank = 0x0201,
    kSheetRecNumber = 0x0203,
    kSheetRecLabel = 0x0204,
    kSheetRecBoolErr = 0x0205,
    kSheetRecFormula2 = 0x0206,
    kSheetRecString = 0x0207,
    kSheetRecIndex = 0x020B,
    kSheetRecArray = 0x0221,
    kSheetRecDefaultRowHeight = 0x0225,
    kSheetRecWindow2 = 0x023E,
    kSheetRecRk = 0x027E,
    kSheetRecFormula4 = 0x0406,
    kSheetRecShrFmla = 0x04BC,
    kSheetRecBof = 0x0809,
    kSheetRecSheetProtection = 0x0867,
};

constexpr uint32_t kSheetMaxCol = 255;

struct SheetReader {
    xls_file* wb;
    xls_book_t* book;
    xls_sheet_t* sheet;
    xls_sheet_book_t* sb;
    const zuv_io* io;
    /// Where the next record starts.
    uint32_t next;
    /// The data length of the substream's BOF (16, or 8 as BIFF5 wrote it).
    uint32_t bofLength = 16;
    /// The last cell stored: cells met after it in row-then-column order are appended.
    /// Set once a second WINDOW2 was met: a workbook saved with several windows has a WINDOW2,
    /// PANE and SELECTIONs per window, and the sheet keeps those of the first.
    bool later_window = false;
    bool stored = false;
    uint32_t last_row = 0;
    uint32_t last_col = 0;
    /// A copy of the stream from ahead_pos on (ahead_len bytes). The walk meets the records in
    /// stream order and nothing writes to the stream meanwhile, so headers and records come from
    /// here, one read of the io stack a stretch instead of two a record.
    std::vector<uint8_t> ahead = {};
    uint32_t ahead_pos = 0;
    uint32_t ahead_len = 0;
};

constexpr uint32_t kSheetAheadBytes = 256 * 1024;

// Reads a new stretch of the copy ahead from pos, holding at least n bytes. False when the
// stream does not hold those bytes or they cannot be read (the caller then goes to the stream
// itself, which reports why).
bool ReadAhead(SheetReader& r, uint32_t pos, uint32_t n) {
    const uint32_t size = r.io->get_size(r.io->ctx);
    if (pos > size || size - pos < n)
        return false;
    const uint32_t want = std::min(kSheetAheadBytes, size - pos);
    if (want < n)
        return false;
    r.ahead_len = 0;
    if (r.ahead.size() < want) {
        try {
            r.ahead.resize(kSheetAheadBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ResultCode error = kResultOk;
    if (r.io->read(r.io->ctx, r.ahead.data(), want, pos, &error) != want)
        return false;
    r.ahead_pos = pos;
    r.ahead_len = want;
    return true;
}

// Makes [pos, pos + n) lie in the copy ahead, reading a new stretch from pos when it does not.
inline bool Ahead(SheetReader& r, uint32_t pos, uint32_t n) {
    return (pos >= r.ahead_pos && uint64_t(pos) + n <= uint64_t(r.ahead_pos) + r.ahead_len) ||
           ReadAhead(r, pos, n);
}

// The record at pos whole in the copy ahead (header checked as xls_book_header checks it), or
// null.
const uint8_t* AheadRecord(SheetReader& r, uint32_t pos) {
    if (!Ahead(r, pos, 4))
        return nullptr;
    const uint16_t length = xls_le16(r.ahead.data() + (pos - r.ahead_pos) + 2);
    if (length > kBiffRecordData || !Ahead(r, pos, 4u + length))
        return nullptr;
    return r.ahead.data() + (pos - r.ahead_pos);
}

// xls_book_header through the copy ahead.
ResultCode SheetHeader(SheetReader& r, uint32_t pos, uint16_t* type, uint16_t* length) {
    if (const uint8_t* record = AheadRecord(r, pos)) {
        *type = xls_le16(record);
        *length = xls_le16(record + 2);
        return kResultOk;
    }
    return xls_book_header(r.io, pos, type, length);
}

// Reads the record at pos whole into buffer (kBiffRecordBuffer bytes), as gdw_read_record.
ResultCode SheetRead(SheetReader& r, uint32_t pos, uint8_t* buffer) {
    if (const uint8_t* record = AheadRecord(r, pos)) {
        std::memcpy(buffer, record, 4u + xls_le16(record + 2));
        return kResultOk;
    }
    return gdw_read_record(r.io, pos, buffer, kBiffReadWhole);
}

// Whether a cell at (row, col) sorts after every cell stored so far.
bool AfterStored(const SheetReader& r, uint32_t col, uint32_t row) {
    return !r.stored || row > r.last_row || (row == r.last_row && col > r.last_col);
}

// flags: the shared-string bits of a text cell (none for the other cells).
ResultCode StoreCell(SheetReader& r, uint32_t col, uint32_t row, uint16_t xf, xls_value_t* value,
                     uint8_t flags = 0) {
    if (col > kSheetMaxCol) {
        xls_free_value(value);
        return kErrXlsDamaged;
    }
    const bool after = AfterStored(r, col, row);
    ResultCode rc = after ? xls_sheet_append_cell(r.sheet, col, row, xf, value, flags)
                          : xls_sheet_store_cell(r.sheet, col, row, xf, value, flags);
    if (rc != kResultOk) {
        xls_free_value(value);
        return rc;
    }
    if (after) {
        r.stored = true;
        r.last_row = row;
        r.last_col = col;
    }
    return kResultOk;
}

ResultCode AddUnsupported(SheetReader& r, uint32_t col, uint32_t row) {
    xls_apos_sheet where{};
    where.sheet = r.sheet;
    where.pos.row = row;
    where.pos.col = col;
    return xls_wb_append_unsupported_cell(r.wb, where);
}

// The ARRAY or SHRFMLA record that follows a FORMULA, in the second buffer.
ResultCode ReadSharedFormula(SheetReader& r, uint32_t col, uint32_t row) {
    const uint8_t* record = r.book->rec[1];
    const uint8_t* d = record + 4;
    uint32_t len = xls_rec_length(record);
    bool isArray = xls_rec_type(record) == kSheetRecArray;
    uint32_t lengthAt = isArray ? 12 : 8;
    if (len < lengthAt + 2)
        return kErrXlsDamaged;
    uint32_t cce = xls_le16(d + lengthAt);
    uint32_t tokensAt = lengthAt + 2;
    if (len - tokensAt < cce)
        return kErrXlsDamaged;
    xls_ptg_source source{};
    source.tokens = d + tokensAt;
    source.token_length = cce;
    source.extra_length = len - tokensAt - cce;
    source.cell.row = row;
    source.cell.col = col;
    source.shared = !isArray;
    xls_packed_expr_t expr{};
    bool notComputable = false;
    ResultCode rc =
        expr_read_formula(r.wb, r.sheet, &source, &r.book->formula_work, &expr, &notComputable);
    if (rc == kErrXlsUnsupported || (rc == kResultOk && notComputable)) {
        if (rc == kResultOk)
            expr_free(&expr, 1);
        return AddUnsupported(r, col, row);
    }
    OSTX_TRY(rc);
    xls_shared_expr entry{};
    entry.kind = isArray ? uint32_t(XLS_SHARED_IS_ARRAY) : 0u;
    entry.expr = expr;
    entry.first_row = xls_le16(d);
    entry.last_row = xls_le16(d + 2);
    entry.first_col = d[4];
    entry.last_col = d[5];
    entry.use_count = isArray ? 0 : d[7];
    entry.host_row = uint16_t(row);
    entry.host_col = uint8_t(col);
    rc = xls_sheet_add_shared_expr(r.sheet, &entry, nullptr);
    if (rc != kResultOk)
        expr_free(&expr, 1);
    return rc;
}

// The cached result of a FORMULA (data offset 6), and what follows the record. The record
// (record: whole, possibly in the copy ahead) is read before the records after it are reached.
ResultCode ReadFormula(SheetReader& r, uint32_t pos, const uint8_t* record) {
    const uint8_t* d = record + 4;
    uint32_t len = xls_rec_length(record);
    if (len < 22)
        return kErrXlsDamaged;
    uint32_t cce = xls_le16(d + 20);
    if (len - 22 < cce)
        return kErrXlsDamaged;
    uint32_t row = xls_le16(d), col = xls_le16(d + 2);
    uint16_t xf = xls_le16(d + 4);
    if (col > kSheetMaxCol)
        return kErrXlsDamaged;
    // Copy what is needed of the record: the buffer is reused for the records after it.
    uint8_t result[8];
    std::memcpy(result, d + 6, 8);
    xls_basic_value_t cached{};
    bool stringResult = false;
    if (result[6] == 0xFF && result[7] == 0xFF) {
        switch (result[0]) {
        case 0:
            stringResult = true;
            break;
        case 1:
            cached.kind = 5;
            cached.boolean = result[2] != 0;
            break;
        case 2:
            cached.kind = 4;
            cached.error = result[2];
            break;
        case 3:
            break;
        default:
            cached.kind = 4;
            cached.error = kXlsErrBadCachedResult;
            break;
        }
    } else {
        double number;
        std::memcpy(&number, result, 8);
        cached.kind = 2;
        cached.number = number;
    }
    // Kept apart from the buffer, which the records after it reuse.
    uint8_t tokens[kBiffRecordData];
    std::memcpy(tokens, d + 22, len - 22);
    uint32_t extra = len - 22 - cce;
    r.next = pos + 4 + len;

    ResultCode rc = kResultOk;
    uint16_t type = 0, length = 0;
    // An ARRAY or SHRFMLA after the formula holds the formula its cells share.
    if (SheetHeader(r, r.next, &type, &length) == kResultOk &&
        (type == kSheetRecArray || type == kSheetRecShrFmla)) {
        rc = SheetRead(r, r.next, r.book->rec[1]);
        if (rc == kResultOk)
            rc = ReadSharedFormula(r, col, row);
        r.next += 4u + length;
    }
    if (rc == kResultOk && stringResult) {
        rc = SheetHeader(r, r.next, &type, &length);
        if (rc == kResultOk && type == kSheetRecString) {
            uint32_t at = r.next + 4, left = length;
            biff_string text{};
            rc = xls_read_string(&r.wb->pool, r.io, &at, &left, nullptr, r.book->rec[1], &text,
                                 XLS_STR_TEXT);
            if (rc == kResultOk) {
                cached.kind = 3;
                cached.string = text.text;
                text.text = nullptr;
                biff_string_free(&r.wb->pool, &text);
                r.next = at + left;
            } else if (rc == kErrFailed) {
                rc = kErrXlsDamaged;
            }
        } else if (rc == kResultOk) {
            cached.kind = 4;
            cached.error = kXlsErrNoStringRecord;
        }
    }
    xls_value_t value{};
    if (rc == kResultOk && cached.kind == 4 && cached.error == kXlsErrBadCachedResult) {
        // An unreadable result: the cell keeps the error, not the formula.
        xls_value_error(&value, biff_error_t(kXlsErrBadCachedResult));
    } else if (rc == kResultOk) {
        xls_ptg_source source{};
        source.tokens = tokens;
        source.token_length = cce;
        source.extra_length = extra;
        source.cell.row = row;
        source.cell.col = col;
        xls_packed_expr_t expr{};
        bool notComputable = false;
        rc =
            expr_read_formula(r.wb, r.sheet, &source, &r.book->formula_work, &expr, &notComputable);
        if (rc == kErrXlsUnsupported) {
            // Tokens the engine cannot read (an add-in or user-defined function): the result
            // the file keeps is what the cell shows. Edits of such a workbook are refused and
            // its save copies the file, so neither formula nor result is ever replaced.
            rc = AddUnsupported(r, col, row);
            value.basic = cached;
            cached = xls_basic_value_t{};
        } else if (rc == kResultOk) {
            xls_value_t cachedValue{};
            cachedValue.basic = cached;
            cached = xls_basic_value_t{};
            xls_create_expr_value(&value, &expr, &cachedValue.basic);
            if (notComputable)
                rc = AddUnsupported(r, col, row);
        }
    }
    if (cached.kind == 3)
        std::free(cached.string);
    if (rc != kResultOk) {
        xls_free_value(&value);
        return rc;
    }
    return StoreCell(r, col, row, xf, &value);
}

// Stores the cells of a MULRK or MULBLANK: count cells of one row from column first (at most
// the last column), the i-th with the XF at xfs + stride * i and, for a MULRK, the RK number
// after it. A run that sorts after every cell stored so far is appended to the store cell by
// cell, with the sheet's used range widened once; the values own nothing, so a failure
// leaves nothing to free.
ResultCode StoreRun(SheetReader& r, uint32_t row, uint32_t first, uint32_t count,
                    const uint8_t* xfs, uint32_t stride, bool rk) {
    if (!AfterStored(r, first, row)) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* at = xfs + size_t(stride) * i;
            xls_value_t value{};
            if (rk)
                gdw_xls_value_from_rk(xls_le32(at + 2), &value);
            OSTX_TRY(StoreCell(r, first + i, row, xls_le16(at), &value));
        }
        return kResultOk;
    }
    const uint32_t last = first + count - 1;
    OSTX_TRY(xls_update_sheet_dimensions(r.sheet, first, row));
    OSTX_TRY(xls_update_sheet_dimensions(r.sheet, last, row));
    gdw_cell_cache_t* cache = &r.sheet->cells;
    xls_cell_t cell{};
    cell.row = row;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* at = xfs + size_t(stride) * i;
        cell.col = first + i;
        cell.xf = xls_le16(at);
        cell.value = xls_value_t{};
        if (rk)
            gdw_xls_value_from_rk(xls_le32(at + 2), &cell.value);
        OSTX_TRY(gdw_cell_cache_append(cache, &cell));
    }
    r.stored = true;
    r.last_row = row;
    r.last_col = last;
    return kResultOk;
}

ResultCode ReadMulRk(SheetReader& r, const uint8_t* d, uint32_t len) {
    if (len < 6)
        return kErrXlsDamaged;
    uint32_t row = xls_le16(d), first = xls_le16(d + 2);
    uint32_t last = xls_le16(d + len - 2);
    if (last < first || last > kSheetMaxCol || len != 6 + 6 * (last - first + 1))
        return kErrXlsDamaged;
    return StoreRun(r, row, first, last - first + 1, d + 4, 6, true);
}

ResultCode ReadMulBlank(SheetReader& r, const uint8_t* d, uint32_t len) {
    if (len <= 7)
        return kResultOk;
    uint32_t row = xls_le16(d), first = xls_le16(d + 2);
    uint32_t count = (len - 6) / 2;
    if (first + count - 1 > kSheetMaxCol)
        return kErrXlsDamaged;
    return StoreRun(r, row, first, count, d + 4, 2, false);
}

ResultCode ReadLabel(SheetReader& r, const uint8_t* d, uint32_t len) {
    if (len < 9)
        return kErrXlsDamaged;
    uint32_t count = xls_le16(d + 6);
    // The characters must fit in the record before room is made for them.
    if (count > len - 9)
        return kErrXlsDamaged;
    auto* text = static_cast<uint16_t*>(std::malloc((count + 1) * sizeof(uint16_t)));
    if (!text)
        return kErrNoMemory;
    uint32_t size = 0;
    if (xls_read_string_without_len(d + 8, len - 8, count, text, &size) != kResultOk) {
        std::free(text);
        return kErrXlsDamaged;
    }
    xls_value_t value{};
    xls_value_string(&value, text);
    // No entry of the shared-string table holds it.
    return StoreCell(r, xls_le16(d + 2), xls_le16(d), xls_le16(d + 4), &value, XLS_CELL_NEW_TEXT);
}

ResultCode ReadLabelSst(SheetReader& r, const uint8_t* d, uint32_t len) {
    if (len < 10)
        return kErrXlsDamaged;
    biff_string text{};
    const uint32_t index = xls_le32(d + 6);
    ResultCode rc = xls_read_sst_string(r.wb, index, &text, XLS_STR_TEXT);
    if (rc == kErrFailed)
        rc = kErrXlsDamaged;
    OSTX_TRY(rc);
    // The cell keeps where its string lies, and whether the string has more than its text
    // (formatting runs, phonetic data), which a save then copies from the table whole.
    const uint8_t flags = text.run_count != 0 || text.phonetic_size != 0 ? XLS_CELL_RICH_TEXT : 0;
    xls_value_t value{};
    xls_value_string(&value, text.text);
    value.sst_index = index;
    text.text = nullptr;
    biff_string_free(&r.wb->pool, &text);
    return StoreCell(r, xls_le16(d + 2), xls_le16(d), xls_le16(d + 4), &value, flags);
}

ResultCode ReadColInfo(SheetReader& r, const uint8_t* d, uint32_t len) {
    if (len < 10)
        return kErrXlsDamaged;
    uint32_t first = xls_le16(d), last = xls_le16(d + 2);
    if (last > kSheetMaxCol)
        last = kSheetMaxCol;
    for (uint32_t col = first; col <= last; ++col) {
        xls_col_entry& entry = r.sb->columns[col];
        entry.width = xls_le16(d + 4);
        entry.xf = xls_le16(d + 6);
        entry.options = xls_le16(d + 8);
        entry.present = 1;
        OSTX_TRY(xls_sheet_set_column_xf(r.sheet, col, entry.xf));
    }
    return kResultOk;
}

ResultCode ReadWindow2(SheetReader& r, uint32_t pos, const uint8_t* d, uint32_t len) {
    if (r.sb->has_window2) {
        r.later_window = true;
        return kResultOk;
    }
    // A chart sheet's WINDOW2 holds 10 bytes, a worksheet's 18: what the record lacks reads 0.
    uint8_t data[18] = {};
    std::memcpy(data, d, len < 18 ? len : 18);
    biff_window2& w = r.sb->window2;
    w.options = xls_le16(data);
    w.top_row = xls_le16(data + 2);
    w.left_col = xls_le16(data + 4);
    w.header_color = xls_le16(data + 6);
    w.reserved = xls_le16(data + 8);
    w.zoom_page_break = xls_le16(data + 10);
    w.zoom_normal = xls_le16(data + 12);
    w.reserved2 = xls_le32(data + 14);
    r.sb->window2_pos = pos;
    r.sb->has_window2 = 1;
    return kResultOk;
}

ResultCode ReadPane(SheetReader& r, const uint8_t* d, uint32_t len) {
    if (len < 9)
        return kErrXlsDamaged;
    biff_pane& p = r.sb->pane;
    p.x = xls_le16(d);
    p.y = xls_le16(d + 2);
    p.top_row = xls_le16(d + 4);
    p.left_col = xls_le16(d + 6);
    p.active_pane = d[8];
    if (r.sb->has_window2 && (r.sb->window2.options & BIFF_WINDOW2_FROZEN)) {
        r.sb->frozen_col = r.sb->window2.left_col;
        r.sb->frozen_row = r.sb->window2.top_row;
    }
    return kResultOk;
}

ResultCode ReadSelection(SheetReader& r, const uint8_t* record) {
    const uint8_t* d = record + 4;
    uint32_t len = xls_rec_length(record);
    if (len < 9)
        return kErrXlsDamaged;
    uint32_t count = xls_le16(d + 7);
    if (count > (len - 9) / 6)
        return kErrXlsDamaged;
    uint8_t pane = d[0];
    if (pane >= 4)
        return kResultOk;
    return xls_read_SELECTION(&r.wb->pool, &r.sb->selections[pane], record);
}

ResultCode NeedLength(uint32_t len, uint32_t need) {
    return len < need ? kErrXlsDamaged : kResultOk;
}

// Handles the record read at pos (record: header and data, in the copy ahead or the first
// buffer). r.next is already past it.
ResultCode SheetRecord(SheetReader& r, uint32_t pos, const uint8_t* record) {
    const uint8_t* d = record + 4;
    uint32_t len = xls_rec_length(record);
    xls_value_t value{};
    switch (xls_rec_type(record)) {
    case kSheetRecFormula:
    case kSheetRecFormula2:
    case kSheetRecFormula4:
        return ReadFormula(r, pos, record);
    case kSheetRecProtect:
        OSTX_TRY(NeedLength(len, 2));
        r.sb->protect = xls_le16(d);
        return kResultOk;
    case kSheetRecObjProtect:
        OSTX_TRY(NeedLength(len, 2));
        r.sb->obj_protect = xls_le16(d);
        return kResultOk;
    case kSheetRecScenProtect:
        OSTX_TRY(NeedLength(len, 2));
        r.sb->scen_protect = xls_le16(d);
        return kResultOk;
    case kSheetRecSelection:
        return r.later_window ? kResultOk : ReadSelection(r, record);
    case kSheetRecPane:
        return r.later_window ? kResultOk : ReadPane(r, d, len);
    case kSheetRecDefColWidth:
        OSTX_TRY(NeedLength(len, 2));
        r.sb->default_col_width = uint16_t(xls_le16(d) * 256);
        return kResultOk;
    case kSheetRecStandardWidth:
        OSTX_TRY(NeedLength(len, 2));
        r.sb->default_col_width = xls_le16(d);
        return kResultOk;
    case kSheetRecColInfo:
        return ReadColInfo(r, d, len);
    case kSheetRecMulRk:
        return ReadMulRk(r, d, len);
    case kSheetRecMulBlank:
        return ReadMulBlank(r, d, len);
    case kSheetRecMsoDrawing: {
        // One anchor per record, from the ClientAnchor its drawing data holds (embedded charts
        // are placed by them); a record without one keeps a zero anchor.
        gdw_shape_info_t shape{};
        uint32_t left = len;
        OSTX_TRY(gdw_xls_parse_drawing_layer(&r.wb->pool, r.io, 0, pos + 4, len, &left, &shape));
        OSTX_TRY(
            xls_array_push(&r.sb->drawing_info, reinterpret_cast<void**>(&r.sb->drawings), &shape));
        ++r.sb->drawing_count;
        return kResultOk;
    }
    case kSheetRecLabelSst:
        return ReadLabelSst(r, d, len);
    case kSheetRecBlank:
        OSTX_TRY(NeedLength(len, 6));
        return StoreCell(r, xls_le16(d + 2), xls_le16(d), xls_le16(d + 4), &value);
    case kSheetRecNumber: {
        OSTX_TRY(NeedLength(len, 14));
        double number;
        std::memcpy(&number, d + 6, 8);
        xls_value_double(&value, number);
        return StoreCell(r, xls_le16(d + 2), xls_le16(d), xls_le16(d + 4), &value);
    }
    case kSheetRecLabel:
        return ReadLabel(r, d, len);
    case kSheetRecBoolErr:
        OSTX_TRY(NeedLength(len, 8));
        if (d[7])
            xls_value_error(&value, biff_error_t(d[6]));
        else
            xls_value_bool(&value, d[6] != 0);
        return StoreCell(r, xls_le16(d + 2), xls_le16(d), xls_le16(d + 4), &value);
    case kSheetRecRk:
        OSTX_TRY(NeedLength(len, 10));
        gdw_xls_value_from_rk(xls_le32(d + 6), &value);
        return StoreCell(r, xls_le16(d + 2), xls_le16(d), xls_le16(d + 4), &value);
    case kSheetRecDefaultRowHeight:
        OSTX_TRY(NeedLength(len, 4));
        r.sb->default_row_flags = xls_le16(d);
        r.sb->default_row_height = xls_le16(d + 2);
        return kResultOk;
    case kSheetRecWindow2:
        return ReadWindow2(r, pos, d, len);
    case kSheetRecSheetProtection:
        // The options follow the 19-byte shared-feature header only when it announces them.
        if (len < 21)
            return kResultOk;
        r.sb->protection_options = xls_le16(d + 19);
        r.sb->protection_present = 1;
        return kResultOk;
    default:
        return kResultOk;
    }
}

// Records of a worksheet the reader looks into; the rest are passed by their header.
bool SheetWantsData(uint16_t type) {
    switch (type) {
    case kSheetRecFormula:
    case kSheetRecFormula2:
    case kSheetRecFormula4:
    case kSheetRecProtect:
    case kSheetRecObjProtect:
    case kSheetRecScenProtect:
    case kSheetRecSelection:
    case kSheetRecPane:
    case kSheetRecDefColWidth:
    case kSheetRecStandardWidth:
    case kSheetRecColInfo:
    case kSheetRecMulRk:
    case kSheetRecMulBlank:
    case kSheetRecMsoDrawing:
    case kSheetRecLabelSst:
    case kSheetRecBlank:
    case kSheetRecNumber:
    case kSheetRecLabel:
    case kSheetRecBoolErr:
    case kSheetRecRk:
    case kSheetRecDefaultRowHeight:
    case kSheetRecWindow2:
    case kSheetRecSheetProtection:
        return true;
    default:
        return false;
    }
}

ResultCode ReadWorksheet(SheetReader& r) {
    r.next = r.sb->bof_pos + 4 + r.bofLength;
    uint16_t type = 0, length = 0;
    for (;;) {
        uint32_t pos = r.next;
        // The record whole in the copy ahead, or its header checked through the stream.
        const uint8_t* record = AheadRecord(r, pos);
        if (record) {
            type = xls_le16(record);
            length = xls_le16(record + 2);
        } else {
            OSTX_TRY(xls_book_header(r.io, pos, &type, &length));
        }
        r.next = pos + 4 + length;
        if (type == kSheetRecEof)
            break;
        switch (type) {
        case kSheetRecNote:
            if (!r.sb->note_pos)
                r.sb->note_pos = pos;
            continue;
        case kSheetRecIndex:
            r.sb->index_pos = pos;
            continue;
        case kSheetRecMergedCells:
            if (!r.sb->has_window2)
                r.sb->merged_before_window2 = 1;
            continue;
        case kSheetRecBof: {
            if (length < 4)
                return kErrXlsDamaged;
            uint16_t subType = 0;
            OSTX_TRY(io_read_le16(r.io, pos + 6, &subType));
            if (subType == kBiffBofChart) {
                OSTX_TRY(xls_array_push(&r.sb->chart_info, reinterpret_cast<void**>(&r.sb->charts),
                                        &pos));
            }
            uint32_t skipped = 0;
            ResultCode rc = xls_skip_substream(r.io, pos, 4u + length, &skipped);
            if (rc == kErrFailed)
                return kErrXlsDamaged;
            OSTX_TRY(rc);
            r.next = pos + skipped;
            continue;
        }
        case kSheetRecUsersViewBegin: {
            // A custom view's records belong to the view, not to the sheet.
            bool sheetEnds = false;
            for (;;) {
                OSTX_TRY(SheetHeader(r, r.next, &type, &length));
                r.next += 4u + length;
                if (type == kSheetRecUsersViewEnd)
                    break;
                if (type == kSheetRecEof) {
                    sheetEnds = true;
                    break;
                }
            }
            if (sheetEnds)
                return kResultOk;
            continue;
        }
        default:
            break;
        }
        if (!SheetWantsData(type))
            continue;
        // Straight from the copy ahead when it holds the record, else read into the buffer.
        if (!record) {
            OSTX_TRY(SheetRead(r, pos, r.book->rec[0]));
            record = r.book->rec[0];
        }
        OSTX_TRY(SheetRecord(r, pos, record));
    }
    return kResultOk;
}

// Every sheet's substream, of whatever kind, is followed to its EOF: it must start with a BOF
// of the kind its BOUNDSHEET names (worksheet or chart), lie after the globals and share no
// byte with another sheet's. Edits move each sheet's stored positions with the bytes of its own
// substream and delete a sheet's substream whole; a sheet whose bytes another one also claims,
// or whose kind the reader would take for another, would be left pointing at moved or deleted
// bytes. Such a workbook is malformed.
ResultCode CheckSubstreams(xls_file* wb, const zuv_io* io) {
    uint16_t type = 0, length = 0;
    ResultCode rc = xls_book_header(io, 0, &type, &length);
    if (rc == kErrXlsDamaged)
        return kErrFailed;
    OSTX_TRY(rc);
    uint32_t globals = 0;
    rc = xls_skip_substream(io, 0, 4u + length, &globals);
    if (rc == kErrFileEnd || rc == kErrFailed)
        return kErrXlsDamaged; // no EOF before the stream ends
    OSTX_TRY(rc);
    struct Span {
        uint32_t begin, end;
    };
    Span* spans = static_cast<Span*>(std::malloc((wb->sheet_info.count + 1) * sizeof(Span)));
    if (!spans)
        return kErrNoMemory;
    uint32_t count = 0;
    spans[count++] = {0, globals};
    rc = kResultOk;
    for (uint32_t i = 0; rc == kResultOk && i < wb->sheet_info.count; ++i) {
        const xls_sheet_t* sheet = wb->sheets[i];
        const xls_sheet_book_t* sb = sheet->book;
        if (!sb || !sb->has_substream)
            continue;
        rc = xls_book_header(io, sb->bof_pos, &type, &length);
        if (rc == kErrXlsDamaged || (rc == kResultOk && (type != kSheetRecBof || length < 4)))
            rc = kErrFailed;
        uint16_t version = 0, subType = 0;
        if (rc == kResultOk)
            rc = io_read_le16x2(io, sb->bof_pos + 4, &version, &subType);
        if (rc == kResultOk &&
            ((sheet->type == XLS_SHEET_WORKSHEET && subType != kBiffBofWorksheet) ||
             (sheet->type == XLS_SHEET_CHART && subType != kBiffBofChart)))
            rc = kErrFailed;
        uint32_t size = 0;
        if (rc == kResultOk) {
            rc = xls_skip_substream(io, sb->bof_pos, 4u + length, &size);
            if (rc == kErrFileEnd || rc == kErrFailed)
                rc = kErrXlsDamaged; // no EOF before the stream ends
        }
        if (rc == kResultOk)
            spans[count++] = {sb->bof_pos, sb->bof_pos + size};
    }
    if (rc == kResultOk) {
        std::sort(spans, spans + count,
                  [](const Span& a, const Span& b) { return a.begin < b.begin; });
        for (uint32_t i = 1; rc == kResultOk && i < count; ++i)
            if (spans[i].begin < spans[i - 1].end)
                rc = kErrFailed;
    }
    std::free(spans);
    return rc;
}

} // namespace

ResultCode xls_read_sheets(xls_file* wb) {
    xls_book_t* book = wb ? wb->book : nullptr;
    if (!book || !book->io)
        return kErrMissingObject;
    OSTX_TRY(CheckSubstreams(wb, book->io));
    xls_wb_attach_spill(wb);
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* sheet = wb->sheets[i];
        if (sheet->type != XLS_SHEET_WORKSHEET && sheet->type != XLS_SHEET_CHART)
            continue;
        SheetReader r{wb, book, sheet, nullptr, book->io, 0};
        OSTX_TRY(xls_sheet_book(sheet, &r.sb));
        uint16_t type = 0, length = 0;
        ResultCode rc = xls_book_header(r.io, r.sb->bof_pos, &type, &length);
        // The 8-byte BOF of BIFF5 is kept by some writers of BIFF8 (see xls_read_globals).
        if (rc == kErrXlsDamaged ||
            (rc == kResultOk && (type != kSheetRecBof || (length != 16 && length != 8))))
            return kErrFailed;
        OSTX_TRY(rc);
        r.bofLength = length;
        uint16_t version = 0, subType = 0;
        OSTX_TRY(io_read_le16x2(r.io, r.sb->bof_pos + 4, &version, &subType));
        if (version != 0x0600)
            return kErrFailed;
        r.sb->bof.version = version;
        r.sb->bof.type = subType;
        if (subType != kBiffBofWorksheet)
            continue;
        r.sb->bof = xls_default_bof(kBiffBofWorksheet);
        r.sb->bof.version = version;
        OSTX_TRY(ReadWorksheet(r));
        if (!r.sb->has_window2)
            return kErrFailed;
    }
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* sheet = wb->sheets[i];
        xls_sheet_book_t* sb = sheet->book;
        if (!sb || !sb->has_substream || sb->bof.type != kBiffBofWorksheet ||
            sheet->type != XLS_SHEET_WORKSHEET)
            continue;
        ResultCode rc = xls_verify_INDEX(&wb->pool, book->io, book->rec[0], book->rec[1],
                                         sb->bof_pos, &sb->index_pos, xls_shift_offsets, wb);
        OSTX_TRY(rc);
        // The stream holds what the cells hold (a rebuild of the blocks above only regroups
        // records and drops those a save checks for or makes anew).
        gdw_cell_cache_clear_tracking(&sheet->cells);
        OSTX_TRY(xls_rebuild_row_grid(wb, sheet));
    }
    return kResultOk;
}
