/*
 * Reads a worksheet's merged ranges and adjusts them when rows or columns are inserted or deleted,
 * working directly on the records in the stream. WalkMerged steps through the sheet and hands each
 * MERGEDCELLS record to a visitor, which loads it into the caller's buffer with ReadMerged and
 * sets where the walk goes on. An edit runs in passes: CheckAll validates the ranges, an insertion
 * is tested against the sheet's limit, and only then are records rewritten. Changes in record size
 * are passed on through the shift callback.
 */
#include "sheet/formats/xls-merged.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-sheet-walk-imp.h"

#include <algorithm>

namespace {

using xlswalk::Step;

constexpr uint32_t kRangeBytes = 8;

// The MERGEDCELLS record at s into buffer, its count checked against its length.
ResultCode ReadMerged(const zuv_io* io, const Step& s, uint8_t* buffer, uint32_t* count) {
    // The buffer receives the 4-byte record header as well, so the count lies at offset 4 and the
    // ranges start at offset 6.
    OSTX_TRY(gdw_read_record(io, s.pos, buffer, kBiffReadWhole));
    if (s.length < 2)
        return kErrFailed;
    *count = get_ule16(buffer + 4);
    // The test above keeps this subtraction from wrapping. A length of 18 leaves 16 bytes after
    // the count, room for at most 2 ranges.
    if (*count > (s.length - 2u) / kRangeBytes)
        return kErrFailed;
    return kResultOk;
}

// Calls visit(step) for each MERGEDCELLS from start to the sheet's EOF; visit answers where
// the walk goes on (the record may have changed size or gone).
template <typename Visit> ResultCode WalkMerged(const zuv_io* io, uint32_t start, Visit&& visit) {
    // Only EOF or an error ends the loop, so a visitor must set the position past a record it
    // keeps, or back to the record's own position once it has deleted it.
    for (uint32_t at = start;;) {
        Step s;
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (s.type == kBiffRecEof)
            return kResultOk;
        if (s.type != kBiffRecMergedCells) {
            at = s.next;
            continue;
        }
        OSTX_TRY(visit(s, &at));
    }
}

// A range's first and last on the edited axis, checked (last not before first).
ResultCode Fields(const uint8_t* range, xls_merged_axis axis, uint32_t* first, uint32_t* last) {
    *first = get_ule16(range + axis.first_offset);
    *last = get_ule16(range + axis.last_offset);
    return *last < *first ? kErrFailed : kResultOk;
}

// Every range of every record is checked in both directions before any is changed, so that
// a damaged record leaves the stream as it was.
ResultCode CheckAll(const zuv_io* io, uint8_t* buffer, uint32_t start) {
    // Both axes are checked whichever one is being edited; the values read are not kept.
    return WalkMerged(io, start, [&](const Step& s, uint32_t* next) -> ResultCode {
        uint32_t count = 0;
        OSTX_TRY(ReadMerged(io, s, buffer, &count));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t lo = 0, hi = 0;
            OSTX_TRY(Fields(buffer + 6 + kRangeBytes * i, kXlsMergedRows, &lo, &hi));
            OSTX_TRY(Fields(buffer + 6 + kRangeBytes * i, kXlsMergedCols, &lo, &hi));
        }
        *next = s.next;
        return kResultOk;
    });
}

} // namespace

ResultCode xls_MERGEDCELLS_start(const zuv_io* io, const xls_sheet_book_t* sb, uint32_t* start) {
    if (!io || !sb || !start)
        return kErrMissingObject;
    *start = sb->window2_pos;
    if (!sb->merged_before_window2)
        return kResultOk;
    // The sheet's own BOF is stepped over alone: stepping over it as a substream would pass
    // the whole sheet.
    Step bof;
    OSTX_TRY(xlswalk::At(io, sb->bof_pos, &bof, false));
    if (bof.type != kBiffRecBof)
        return kErrFailed;
    *start = bof.next;
    return kResultOk;
}

ResultCode xls_MERGEDCELLS_read(const xls_pool*, const zuv_io* io, uint8_t* buffer, uint32_t start,
                                xls_simple_array* ranges) {
    if (!io || !buffer || !ranges)
        return kErrMissingObject;
    // An array with neither elements nor an element size counts as not yet set up. One already in
    // use must hold xls_merged_range elements, or the call is refused.
    if (ranges->count == 0 && ranges->element_size == 0) {
        ranges->element_size = sizeof(xls_merged_range);
        ranges->step = 10;
    }
    if (ranges->element_size != sizeof(xls_merged_range))
        return kErrBadArgument;
    return WalkMerged(io, start, [&](const Step& s, uint32_t* next) -> ResultCode {
        uint32_t count = 0;
        OSTX_TRY(ReadMerged(io, s, buffer, &count));
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* r = buffer + 6 + kRangeBytes * i;
            // The record stores first row, last row, first column, last column, while the struct
            // puts both firsts before both lasts, hence the offsets 0, 4, 2, 6.
            xls_merged_range m{get_ule16(r), get_ule16(r + 4), get_ule16(r + 2), get_ule16(r + 6)};
            if (m.last_row < m.first_row || m.last_col < m.first_col)
                return kErrFailed;
            // Ranges appended before a later one fails stay in the array.
            OSTX_TRY(xls_simple_array_insert(ranges, ranges->count, &m));
        }
        *next = s.next;
        return kResultOk;
    });
}

ResultCode xls_MERGEDCELLS_check_insert(const xls_pool*, const zuv_io* io, uint8_t* buffer,
                                        uint32_t start, uint32_t first, uint32_t count,
                                        xls_merged_axis axis) {
    if (!io || !buffer)
        return kErrMissingObject;
    OSTX_TRY(CheckAll(io, buffer, start));
    bool off = false;
    OSTX_TRY(WalkMerged(io, start, [&](const Step& s, uint32_t* next) -> ResultCode {
        uint32_t n = 0;
        OSTX_TRY(ReadMerged(io, s, buffer, &n));
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t lo = 0, hi = 0;
            OSTX_TRY(Fields(buffer + 6 + kRangeBytes * i, axis, &lo, &hi));
            // Indexes count from 0, so the last valid one is limit - 1: with 256 columns, a range
            // ending at 250 can take 5 more (255) but not 6 (256). The 64-bit sum cannot wrap for
            // a large count.
            if (hi >= first && uint64_t(hi) + count >= axis.limit)
                off = true;
        }
        *next = s.next;
        return kResultOk;
    }));
    return off ? kErrCellsOffSheet : kResultOk;
}

ResultCode xls_MERGEDCELLS_insdel_colrow(const xls_pool*, const zuv_io* io, uint8_t* buffer,
                                         uint32_t start, uint32_t first, int32_t delta,
                                         xls_merged_axis axis, xls_shift_cb shift, void* context) {
    if (!io || !buffer)
        return kErrMissingObject;
    if (delta == 0)
        return kResultOk;
    // The rewriting below changes one record at a time, so a bad range found halfway would leave
    // earlier records already moved.
    OSTX_TRY(CheckAll(io, buffer, start));
    if (delta > 0)
        OSTX_TRY(xls_MERGEDCELLS_check_insert(nullptr, io, buffer, start, first, uint32_t(delta),
                                              axis) == kErrCellsOffSheet
                     ? kErrFailed
                     : kResultOk);
    // Negating in 64 bits keeps the smallest int32_t value from overflowing.
    const uint32_t n = uint32_t(delta < 0 ? -int64_t(delta) : delta);
    const uint32_t end = first + n;
    return WalkMerged(io, start, [&](const Step& s, uint32_t* next) -> ResultCode {
        uint32_t count = 0;
        OSTX_TRY(ReadMerged(io, s, buffer, &count));
        // Ranges are rewritten in place in the buffer, dropped ones closed up.
        uint8_t* ranges = buffer + 6;
        uint32_t kept = 0;
        bool changed = false;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* r = ranges + kRangeBytes * i;
            uint32_t lo = 0, hi = 0;
            OSTX_TRY(Fields(r, axis, &lo, &hi));
            bool drop = false;
            if (hi >= first) {
                changed = true;
                if (delta > 0) {
                    if (uint64_t(hi) + n >= axis.limit)
                        return kErrFailed;
                    // Inserting 2 at 5 moves range 5-8 to 7-10, while 3-8 starts before the
                    // insertion and only grows, to 3-10.
                    if (lo >= first)
                        lo += n;
                    hi += n;
                } else if (lo >= first && hi < end) {
                    // The range lies wholly inside the deleted band, which runs from first up to
                    // but not including end.
                    drop = true;
                } else if (lo >= first && lo < end) {
                    // The start is inside the band and the end beyond it: deleting 3 at 5 turns
                    // 6-10 into 5-7.
                    lo = first;
                    hi -= n;
                } else if (lo < first) {
                    // The range starts before the band and keeps at least the part up to first -
                    // 1. Deleting 3 at 5 turns 3-10 into 3-7, and 3-6 into 3-4. Since lo is below
                    // first, first - 1 cannot wrap.
                    hi = std::max(first - 1, hi >= n ? hi - n : 0);
                } else {
                    lo -= n;
                    hi -= n;
                }
            }
            if (drop)
                continue;
            put_le16(uint16_t(lo), r + axis.first_offset);
            put_le16(uint16_t(hi), r + axis.last_offset);
            // The slot is copied after its new bounds are in place; kept is never above i, so no
            // unread range is overwritten.
            if (kept != i)
                std::copy(r, r + kRangeBytes, ranges + kRangeBytes * kept);
            ++kept;
        }
        if (!changed) {
            *next = s.next;
            return kResultOk;
        }
        const uint32_t oldEnd = s.pos + 4 + s.length;
        if (kept == 0) {
            io_diff* overlay = gdw_io_stack_overlay(io);
            if (!overlay)
                return kErrMissingObject;
            // The next record slides into this position, so the walk resumes at s.pos.
            OSTX_TRY(iod_delete(overlay, s.pos, 4u + s.length));
            *next = s.pos;
            return shift ? shift(context, oldEnd, -int32_t(4u + s.length)) : kResultOk;
        }
        // Bytes after the ranges (a record longer than its count needs) are dropped with
        // the ranges that went.
        put_le16(uint16_t(kept), buffer + 4);
        const uint16_t length = uint16_t(2 + kRangeBytes * kept);
        xls_rec_set_header(buffer, kBiffRecMergedCells, length);
        int32_t grown = 0;
        // The old length is passed because the record may shrink: going from 3 ranges to 2 takes
        // the length from 26 to 18, and shift then hears of the change at the old end.
        OSTX_TRY(xls_replace_record(io, s.pos, buffer, s.length, &grown));
        *next = s.pos + 4u + length;
        if (grown != 0 && shift)
            return shift(context, oldEnd, grown);
        return kResultOk;
    });
}
