// Rows and columns of a binary worksheet. Row heights live in the ROW records of the stream;
// positions come from the sheet's 256 block totals and its window of 256 row tops, so that
// scrolling reads each ROW record about once. Column settings are held in the sheet's state and
// written out by the workbook writer.
#include "sheet/formats/xls-rows.h"

#include "sheet/core/workbook/cell-format.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-row-blocks.h"

#include <algorithm>
#include <cstring>

namespace xlsrows {

// Number of consecutive row tops kept per sheet: row_top[i] holds the top of row row_top_base + i
// in twips, or -1 while it is unknown.
constexpr uint32_t kWindow = 256;
// Rows summed by one step of row_blocks. This is the grid's own step, unrelated to the 32-row
// blocks of the stream.
constexpr uint32_t kRowsPerGridBlock = 256;
constexpr uint16_t kRowCustomHeight = 0x0040;
// The XF in a ROW record counts only while this flag is set; see xls_row_xf_lookup.
constexpr uint16_t kRowHasFormat = 0x0080;

// A worksheet whose rows can be read: it has a substream with an INDEX.
bool HasRows(const xls_sheet_t* sheet) {
    const xls_sheet_book_t* sb = sheet->book;
    const xls_book_t* book = sheet->workbook ? sheet->workbook->book : nullptr;
    return sb && book && book->io && sb->has_substream && sb->index_pos;
}

// Shared read path of the row functions below. A sheet without stored rows answers with a plain
// default row instead of an error, so heights and formats can still be asked for.
ResultCode ReadRow(xls_sheet_t* sheet, uint32_t row, biff_row_v2* out) {
    if (row >= kXlsRowLimit)
        return kErrBadArgument;
    xls_file* wb = sheet->workbook;
    if (!HasRows(sheet)) {
        *out = biff_row_v2{uint16_t(row), 0, 0, kXlsDefaultRowHeight, kXlsDefaultRowFlags, 15};
        return kResultOk;
    }
    xls_book_t* book = wb->book;
    // The cache holds a single row, which is enough when a drawing pass asks for the same row many
    // times in succession. Sheet and row number must both match.
    if (book->drawing_cache && book->row_cache_valid && book->row_cache_sheet == sheet &&
        book->row_cache.row == row) {
        *out = book->row_cache;
        return kResultOk;
    }
    biff_row_v2 r{};
    // Set before the read because xls_read_ROW_v2 leaves the XF untouched when the row has no
    // record.
    r.xf = kXlsDefaultXf;
    OSTX_TRY(xls_read_ROW_v2(&wb->pool, book->io, sheet->book->index_pos, row, &r, nullptr));
    if (book->drawing_cache) {
        book->row_cache = r;
        book->row_cache_sheet = sheet;
        book->row_cache_valid = 1;
    }
    *out = r;
    return kResultOk;
}

// Stores the whole record, so callers first fill r through ReadRow and change only the fields they
// mean to. The grid is not touched here: a caller that alters the height must call ShiftGrid
// itself.
ResultCode WriteRow(xls_sheet_t* sheet, const biff_row_v2& r) {
    xls_file* wb = sheet->workbook;
    xls_book_t* book = wb->book;
    if (!HasRows(sheet))
        return kErrNotImplemented;
    // Dropped before the write, so that a write that fails halfway cannot leave an outdated row in
    // the cache either.
    book->row_cache_valid = 0;
    // Adding a record can lengthen the stream; xls_shift_offsets is handed over as the shift
    // callback, with wb as its context.
    return xls_write_ROW_v2(&wb->pool, book->rec[0], book->rec[1], book->io, sheet->book->index_pos,
                            r.row, &r, xls_shift_offsets, wb);
}

// Effective height in twips. The hidden flag is tested first because a hidden row keeps its height
// word: with a default of 255, a word of 300 gives 300, 0x8000 gives 255, and either gives 0 when
// hidden.
uint32_t HeightOf(const xls_sheet_book_t* sb, const biff_row_v2& r) {
    if (r.flags & kXlsRowHidden)
        return 0;
    if (r.height & 0x8000)
        return sb->default_row_height;
    return r.height;
}

// A row that cannot be read counts with the default height, so the sums in Fill and FindRow carry
// on without an error path. The sheet's book must exist; the public functions check that first.
uint32_t RowTwips(xls_sheet_t* sheet, uint32_t row) {
    biff_row_v2 r{};
    if (ReadRow(sheet, row, &r) != kResultOk)
        return sheet->book->default_row_height;
    return HeightOf(sheet->book, r);
}

// Slides the window so that `base` becomes its first row; entries that stay inside keep their
// values, the others are forgotten.
void MoveWindow(xls_sheet_book_t* sb, uint32_t base) {
    const int64_t delta = int64_t(base) - int64_t(sb->row_top_base);
    // Built in a separate array because the slide can go either way, and copying in place would
    // overwrite entries still needed. Going from base 100 to 110, slot 0 takes old slot 10 and
    // slots 246 to 255 become -1; going back, slots 0 to 9 become -1.
    int32_t moved[kWindow];
    for (uint32_t i = 0; i < kWindow; ++i) {
        const int64_t from = int64_t(i) + delta;
        moved[i] = from >= 0 && from < int64_t(kWindow) ? sb->row_top[from] : -1;
    }
    std::memcpy(sb->row_top, moved, sizeof moved);
    sb->row_top_base = uint16_t(base);
}

// The top of row base + slot, computed from the nearest known entry before it (or from the
// block totals) and kept in the window.
ResultCode Fill(xls_sheet_t* sheet, uint32_t slot) {
    xls_sheet_book_t* sb = sheet->book;
    if (sb->row_top[slot] >= 0)
        return kResultOk;
    // Walks back to the nearest known top; the loop also ends at slot 0, which may itself be
    // unknown.
    uint32_t known = slot;
    while (known > 0 && sb->row_top[known] < 0)
        --known;
    if (sb->row_top[known] < 0) {
        const uint32_t base = sb->row_top_base;
        const uint32_t block = base / kRowsPerGridBlock;
        // row_blocks[k] includes all of block k, so the top of a block's first row is the total of
        // the block before. For base 600 the sum starts with row_blocks[1] (rows 0 to 511) and
        // adds rows 512 to 599.
        int64_t top = block == 0 ? 0 : sb->row_blocks[block - 1];
        for (uint32_t r = block * kRowsPerGridBlock; r < base; ++r)
            top += RowTwips(sheet, r);
        // Capped because the tops are signed 32-bit values in which a negative number means
        // unknown.
        sb->row_top[0] = int32_t(std::min<int64_t>(top, INT32_MAX));
        known = 0;
    }
    // Each top is the one before plus the height of the row between them. The tops passed on the
    // way are stored too, so the next rows asked for cost little.
    for (uint32_t i = known + 1; i <= slot; ++i) {
        const int64_t top = int64_t(sb->row_top[i - 1]) + RowTwips(sheet, sb->row_top_base + i - 1);
        sb->row_top[i] = int32_t(std::min<int64_t>(top, INT32_MAX));
    }
    return kResultOk;
}

// Adds delta to everything at and below the row's block end and to the known tops after it.
void ShiftGrid(xls_sheet_book_t* sb, uint32_t row, int32_t delta) {
    if (delta == 0)
        return;
    // Totals before the row's own block do not contain it and stay as they are: a change to row
    // 300 starts at row_blocks[1].
    for (uint32_t k = row / kRowsPerGridBlock; k < 256; ++k)
        sb->row_blocks[k] = uint32_t(int64_t(sb->row_blocks[k]) + delta);
    for (uint32_t i = 0; i < kWindow; ++i) {
        // The row's own top does not move, only those of later rows. Unknown entries are skipped,
        // since adding to -1 would turn the marker into a false position.
        if (sb->row_top_base + i > row && sb->row_top[i] >= 0)
            sb->row_top[i] += delta;
    }
}

// The row of a position: `reaches(sum)` tells whether a row's bottom edge at sum (twips) lies
// beyond the position.
template <class Reaches> uint32_t FindRow(xls_sheet_t* sheet, Reaches reaches) {
    xls_sheet_book_t* sb = sheet->book;
    uint32_t block = 0;
    while (block < 256 && !reaches(sb->row_blocks[block]))
        ++block;
    if (block == 256)
        return 0xFFFF;
    int64_t sum = block == 0 ? 0 : sb->row_blocks[block - 1];
    // The last total stops at row 65,534, so the scan of the last block stops there too: the
    // minimum of 65,535 and 65,534.
    const uint32_t last = std::min<uint32_t>(block * kRowsPerGridBlock + 255, 65534);
    for (uint32_t r = block * kRowsPerGridBlock; r <= last; ++r) {
        // A hidden row adds nothing to a sum that did not reach the position before, so it is
        // never the answer.
        sum += RowTwips(sheet, r);
        if (reaches(uint32_t(std::min<int64_t>(sum, UINT32_MAX))))
            return r;
    }
    // Reached when the rows add up to less than the block total promised, for instance because an
    // unreadable row counted with the default height.
    return 0xFFFF;
}

// Width in 1/256 of a digit width. Columns without an entry, and column numbers above 255, have
// the sheet's default width.
uint16_t ColumnWidthUnits(const xls_sheet_book_t* sb, uint32_t col) {
    if (col > 255 || !sb->columns[col].present)
        return sb->default_col_width;
    const xls_col_entry& c = sb->columns[col];
    if (c.options & XLS_COL_HIDDEN)
        return 0;
    // A stored width below 4 is taken as no width of its own.
    return c.width < 4 ? sb->default_col_width : c.width;
}

// The result is never 0, which xls_biff_set_col_width needs because it divides by it.
uint32_t DigitWidth(const xls_sheet_t* sheet) {
    const xls_book_t* book = sheet->workbook ? sheet->workbook->book : nullptr;
    // A workbook built in memory has no font to measure: the digit of 10-point Arial.
    return book && book->digit_width ? book->digit_width : 111;
}

} // namespace xlsrows

// ---- Rows ----

uint32_t xls_row_height_from_record(xls_sheet_t* sheet, const biff_row_v2* r) {
    // For a caller that already holds the record: the height comes from it without another read of
    // the stream.
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb || !r)
        return 0;
    return xlsrows::HeightOf(sb, *r);
}

uint32_t xls_row_height_twips(xls_sheet_t* sheet, uint32_t row) {
    if (!xls_biff_sheet_book_or_null(sheet))
        return 0;
    return xlsrows::RowTwips(sheet, row);
}

// Gives height and top from the window of row tops, sliding it as far as needed. Either output may
// be null.
ResultCode xls_biff_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t* height, uint32_t* top) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb)
        return kErrMissingObject;
    if (row >= kXlsRowLimit)
        return kErrBadArgument;
    // The row and the one after it must both lie in the window, so the slot may be at most 254.
    // From base 0, row 300 moves the base to 46 and lands in slot 254, with the top of row 301 in
    // slot 255. Moving no further than that keeps 255 known tops when scrolling down row by row.
    if (row < sb->row_top_base)
        xlsrows::MoveWindow(sb, row);
    else if (row > uint32_t(sb->row_top_base) + 254)
        xlsrows::MoveWindow(sb, row - 254);
    const uint32_t slot = row - sb->row_top_base;
    OSTX_TRY(xlsrows::Fill(sheet, slot));
    OSTX_TRY(xlsrows::Fill(sheet, slot + 1));
    if (height)
        *height = uint32_t(sb->row_top[slot + 1] - sb->row_top[slot]);
    if (top)
        *top = uint32_t(sb->row_top[slot]);
    return kResultOk;
}

uint32_t xls_biff_find_row(xls_sheet_t* sheet, uint32_t position) {
    if (!xls_biff_sheet_book_or_null(sheet))
        return 0xFFFF;
    // The comparison is strict, so a position on an edge belongs to the row below it: with rows of
    // 255 twips, position 254 is in row 0 and 255 in row 1.
    return xlsrows::FindRow(sheet, [&](uint32_t sum) { return sum > position; });
}

uint32_t xls_biff_find_row_by_pixel(xls_sheet_t* sheet, uint32_t pixel,
                                    uint32_t (*convert)(void*, uint32_t), void* data) {
    if (!xls_biff_sheet_book_or_null(sheet) || !convert)
        return 0;
    // Converts the running sum rather than each height, so rounding does not pile up from row to
    // row. convert must not decrease as its input grows.
    return xlsrows::FindRow(sheet, [&](uint32_t sum) { return convert(data, sum) > pixel; });
}

void xls_shift_row_grid(xls_sheet_t* sheet, uint32_t row, int32_t delta) {
    if (xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet))
        xlsrows::ShiftGrid(sb, row, delta);
}

// Sets a height in twips; kXlsDefaultRowHeight returns the row to the sheet's default. hard marks
// the height as custom in the record.
ResultCode xls_biff_set_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t height, bool hard) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb)
        return kErrMissingObject;
    biff_row_v2 r{};
    OSTX_TRY(xlsrows::ReadRow(sheet, row, &r));
    // Taken before the record changes, since the grid is corrected by the difference only.
    const uint32_t before = xlsrows::HeightOf(sb, r);
    if (height == kXlsDefaultRowHeight) {
        r.height = kXlsDefaultRowHeight;
        r.flags &= uint16_t(~xlsrows::kRowCustomHeight);
    } else {
        // Bit 15 of the height word means the default height: larger heights stop below it.
        r.height = uint16_t(std::min<uint32_t>(height, 0x7FFF));
        if (hard)
            r.flags |= xlsrows::kRowCustomHeight;
        else
            r.flags &= uint16_t(~xlsrows::kRowCustomHeight);
    }
    // A hidden row keeps taking no room whatever height it is given.
    const uint32_t after = xlsrows::HeightOf(sb, r);
    // The grid follows only after the record is written, so a failed write leaves both at the old
    // height. A visible row going from 255 to 600 shifts the grid by 345.
    OSTX_TRY(xlsrows::WriteRow(sheet, r));
    xlsrows::ShiftGrid(sb, row, int32_t(after) - int32_t(before));
    return kResultOk;
}

ResultCode xls_biff_hide_row(xls_sheet_t* sheet, uint32_t row, bool hide) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb)
        return kErrMissingObject;
    biff_row_v2 r{};
    OSTX_TRY(xlsrows::ReadRow(sheet, row, &r));
    // A row already in the wanted state must not go on, or its height would be added to or taken
    // from the grid a second time.
    if (((r.flags & kXlsRowHidden) != 0) == hide)
        return kResultOk;
    // HeightOf gives 0 for a hidden row, so the amount to shift is measured on a copy with the
    // flag cleared. A row of 300 twips shifts the grid by -300 when hidden and by 300 when shown
    // again.
    biff_row_v2 shown = r;
    shown.flags &= uint16_t(~kXlsRowHidden);
    const int32_t height = int32_t(xlsrows::HeightOf(sb, shown));
    if (hide)
        r.flags |= kXlsRowHidden;
    else
        r.flags &= uint16_t(~kXlsRowHidden);
    OSTX_TRY(xlsrows::WriteRow(sheet, r));
    xlsrows::ShiftGrid(sb, row, hide ? -height : height);
    return kResultOk;
}

// Hands out the raw words: bit 15 of the height word is not replaced by the default height, and a
// hidden row still shows its stored height.
ResultCode xls_biff_row_flags(xls_sheet_t* sheet, uint32_t row, uint16_t* flags,
                              uint16_t* height_word) {
    if (!xls_biff_sheet_book_or_null(sheet))
        return kErrMissingObject;
    biff_row_v2 r{};
    OSTX_TRY(xlsrows::ReadRow(sheet, row, &r));
    if (flags)
        *flags = r.flags;
    if (height_word)
        *height_word = r.height;
    return kResultOk;
}

ResultCode xls_biff_set_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t xf) {
    if (!xls_biff_sheet_book_or_null(sheet))
        return kErrMissingObject;
    // The XF index takes the low 12 bits of the record's field.
    if (xf > 0x0FFF)
        return kErrBadArgument;
    biff_row_v2 r{};
    OSTX_TRY(xlsrows::ReadRow(sheet, row, &r));
    // For the default format, clearing the flag is enough: the old index stays in the record but
    // is ignored by xls_row_xf_lookup.
    if (xf == kXlsDefaultXf) {
        r.flags &= uint16_t(~xlsrows::kRowHasFormat);
    } else {
        r.flags |= xlsrows::kRowHasFormat;
        // Keeps the upper four bits of the field: 0x300F with xf 0x0042 becomes 0x3042.
        r.xf = uint16_t((r.xf & 0xF000) | xf);
    }
    return xlsrows::WriteRow(sheet, r);
}

// Gives the row's XF index without the upper four bits of the field, or the default XF when the
// row has no format of its own.
ResultCode xls_row_xf_lookup(xls_sheet_t* sheet, uint32_t row, uint16_t* xf, bool* has_format) {
    if (!xls_biff_sheet_book_or_null(sheet) || !xf || !has_format)
        return kErrMissingObject;
    biff_row_v2 r{};
    OSTX_TRY(xlsrows::ReadRow(sheet, row, &r));
    *has_format = (r.flags & xlsrows::kRowHasFormat) != 0;
    *xf = *has_format ? uint16_t(r.xf & 0x0FFF) : kXlsDefaultXf;
    return kResultOk;
}

ResultCode xls_biff_set_default_row_height(xls_sheet_t* sheet, uint32_t height) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb)
        return kErrMissingObject;
    // Bit 15 is reserved in height words, and a default of 0 would leave rows without their own
    // height no room.
    if (height == 0 || height > 0x7FFF)
        return kErrBadArgument;
    sb->default_row_height = uint16_t(height);
    if (!xlsrows::HasRows(sheet)) {
        // With no records to read, each row has the default height and the totals are plain
        // products. At 255 twips the first is 256 * 255 = 65,280; the last counts 65,535 rows, as
        // xls_read_height_grid does.
        for (uint32_t k = 0; k < 256; ++k)
            sb->row_blocks[k] = height * std::min<uint32_t>(256 * (k + 1), 65535);
        for (int32_t& top : sb->row_top)
            top = -1;
        return kResultOk;
    }
    if (sheet->workbook->book)
        sheet->workbook->book->row_cache_valid = 0;
    // Rows with their own height keep it and the others take the new default, so the totals are
    // summed again from the records.
    return xls_rebuild_row_grid(sheet->workbook, sheet);
}

// ---- Columns ----

uint32_t xls_col_width_twips(xls_sheet_t* sheet, uint32_t col) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb)
        return 0;
    // Stored units to twips, rounded down: 2,560 units at a digit width of 111 give 1,110. The
    // product is taken in 64 bits so that it cannot overflow.
    return uint32_t(uint64_t(xlsrows::ColumnWidthUnits(sb, col)) * xlsrows::DigitWidth(sheet) /
                    256);
}

ResultCode xls_biff_col_width(xls_sheet_t* sheet, uint32_t col, uint32_t* width, uint32_t* left,
                              uint32_t* right) {
    if (!xls_biff_sheet_book_or_null(sheet))
        return kErrMissingObject;
    const uint32_t w = xls_col_width_twips(sheet, col);
    if (width)
        *width = w;
    if (left || right) {
        uint64_t sum = 0;
        // Adds the widths as rounded for each column, so the right edge of one column is exactly
        // the left edge of the next. Past column 255 the sum stops at the full 256 columns.
        for (uint32_t c = 0; c < col && c < 256; ++c)
            sum += xls_col_width_twips(sheet, c);
        const uint32_t l = uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
        if (left)
            *left = l;
        if (right)
            *right = l + w;
    }
    return kResultOk;
}

ResultCode xls_biff_set_col_width(xls_sheet_t* sheet, uint32_t col, uint32_t twips) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb)
        return kErrMissingObject;
    if (col > 255)
        return kErrBadArgument;
    xls_col_entry& c = sb->columns[col];
    // A column gets an entry on its first setting. The default XF is filled in so that
    // xls_column_xf answers as it did without the entry.
    if (!c.present) {
        c = xls_col_entry{};
        c.xf = kXlsDefaultXf;
        c.present = 1;
    }
    // The reverse of xls_col_width_twips, rounded down as well, so a width may read back one twip
    // smaller: 1,111 twips at digit width 111 become 2,562 units, which read as 1,110.
    const uint64_t units = uint64_t(twips) * 256 / xlsrows::DigitWidth(sheet);
    c.width = uint16_t(std::min<uint64_t>(units, 0xFFFF));
    return kResultOk;
}

ResultCode xls_biff_hide_col(xls_sheet_t* sheet, uint32_t col, bool hide) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb)
        return kErrMissingObject;
    if (col > 255)
        return kErrBadArgument;
    xls_col_entry& c = sb->columns[col];
    if (!c.present) {
        // A column without an entry is visible already, so showing it needs no new entry.
        if (!hide)
            return kResultOk;
        c = xls_col_entry{};
        c.xf = kXlsDefaultXf;
        c.present = 1;
    }
    // Only the option bit changes; the stored width stays and applies again when the column is
    // shown.
    if (hide)
        c.options |= XLS_COL_HIDDEN;
    else
        c.options &= uint16_t(~XLS_COL_HIDDEN);
    return kResultOk;
}

bool xls_biff_is_col_hidden(xls_sheet_t* sheet, uint32_t col) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    return sb && col <= 255 && sb->columns[col].present &&
           (sb->columns[col].options & XLS_COL_HIDDEN) != 0;
}

uint16_t xls_column_xf(xls_sheet_t* sheet, uint32_t col) {
    xls_sheet_book_t* sb = xls_biff_sheet_book_or_null(sheet);
    if (!sb || col > 255 || !sb->columns[col].present)
        return kXlsDefaultXf;
    return sb->columns[col].xf;
}

// ---- The drawing cache ----

ResultCode xls_biff_drawing_cache(xls_file* wb, bool on) {
    xls_book_t* book = nullptr;
    OSTX_TRY(xls_book(wb, &book));
    book->drawing_cache = on ? 1 : 0;
    // Switching either way empties the cache, so a drawing pass never starts with a row kept from
    // an earlier one.
    book->row_cache_valid = 0;
    book->row_cache_sheet = nullptr;
    book->active_cache = nullptr;
    return kResultOk;
}

// Reads the block totals again from the stream, for changes that a single ShiftGrid cannot
// express.
ResultCode xls_rebuild_row_grid(xls_file* wb, xls_sheet_t* sheet) {
    xls_sheet_book_t* sb = sheet->book;
    xls_book_t* book = wb->book;
    if (!sb || !book)
        return kErrMissingObject;
    OSTX_TRY(xls_read_height_grid(&wb->pool, book->io, book->rec[0], book->rec[1], sb->index_pos,
                                  sb->default_row_height, sb->row_blocks));
    // The known tops were summed from the old heights. With all of them at -1, Fill starts over
    // from the new totals.
    sb->row_top_base = 0;
    for (int32_t& top : sb->row_top)
        top = -1;
    return kResultOk;
}
