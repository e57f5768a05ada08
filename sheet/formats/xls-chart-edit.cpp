// Editing a chart substream of a binary workbook in place: records patched where they stand,
// deleted and inserted through the overlay, every change of layout reported at once so that the
// workbook's stored positions never lag behind the stream.
#include "sheet/formats/xls-chart-write.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-chart-read.h"
#include "sheet/formats/xls-chart-sink-imp.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-view.h"

#include <cstring>

using xlschart::ChartSink;

namespace xlschart {

// The header of the record at pos; kErrFailed for a length past the record limit.
ResultCode EditHeader(const zuv_io* io, uint32_t pos, uint16_t* type, uint16_t* length) {
    // The caller's type and length are filled in even when the limit check that follows refuses
    // the record, so they mean something only after kResultOk. A length of exactly kBiffRecordData
    // still passes.
    OSTX_TRY(gdw_read_header(io, pos, type, length));
    return *length > kBiffRecordData ? kErrFailed : kResultOk;
}

// Passes one change of layout on to the receiver: delta is negative for removed bytes and positive
// for inserted ones. A null callback or a delta of 0 counts as success, so callers need not test
// for either.
ResultCode EditReport(xls_shift_cb shift, void* context, uint32_t position, int32_t delta) {
    return shift && delta ? shift(context, position, delta) : kResultOk;
}

// Removes count bytes at pos and reports it.
ResultCode EditDelete(const zuv_io* io, uint32_t pos, uint32_t count, xls_shift_cb shift,
                      void* context) {
    io_diff* overlay = gdw_io_stack_overlay(io);
    // This test comes before the one for an empty count, so even a deletion of nothing fails
    // without an overlay. gdw_xls_replace_chart_cached_values counts on that: it uses the overlay
    // afterwards without testing it again.
    if (!overlay)
        return kErrMissingObject;
    if (count == 0)
        return kResultOk;
    // The bytes go first and the report follows: the receiver is called with the stream already
    // shortened, and a failed deletion is not reported at all.
    OSTX_TRY(iod_delete(overlay, pos, count));
    return EditReport(shift, context, pos, -int32_t(count));
}

// Inserts what the sink gathered at its start position and reports it.
ResultCode EditCommit(ChartSink& s, uint32_t start, ResultCode rc, xls_shift_cb shift,
                      void* context) {
    // Finish runs even when the caller's writing has failed, because bytes that did reach the
    // stream must still be counted and reported below. The earliest error is the one returned.
    const ResultCode flushed = s.Finish();
    if (rc == kResultOk)
        rc = flushed;
    const ResultCode moved = EditReport(shift, context, start, int32_t(s.inserted));
    return rc ? rc : moved;
}

// Bytes of the record at pos and, when a BEGIN follows it, of its whole block.
ResultCode EditEntitySize(const zuv_io* io, uint32_t pos, uint32_t* size) {
    // Measures without changing anything. Example: a record with 2 data bytes, then BEGIN, a
    // record with 4 data bytes and END give 6 + 4 + 8 + 4 = 22 bytes. Without a BEGIN the size is
    // 6. The record after the entity has to be readable in both cases.
    uint16_t type = 0, length = 0;
    OSTX_TRY(EditHeader(io, pos, &type, &length));
    uint32_t at = pos + 4u + length;
    OSTX_TRY(EditHeader(io, at, &type, &length));
    if (type == kBiffRecBegin) {
        int depth = 0;
        for (;;) {
            // The first pass reads the BEGIN found above once more, which raises depth to 1. Inner
            // blocks raise it further, so only the END that matches the first BEGIN ends the loop.
            OSTX_TRY(EditHeader(io, at, &type, &length));
            // An EOF inside the block means that its END is missing. Going on would measure into
            // the next substream, and a removal would then take that along.
            if (type == kBiffRecEof)
                return kErrFailed;
            at += 4u + length;
            if (type == kBiffRecBegin)
                ++depth;
            else if (type == kBiffRecEnd && --depth == 0)
                break;
        }
    }
    *size = at - pos;
    return kResultOk;
}

} // namespace xlschart

using namespace xlschart;

namespace {

// The records that gdw_xls_chart_change_type replaces or patches, and behind which it puts a new
// CHART3D record.
bool EditIsTypeRecord(uint16_t type) {
    return type == kBiffRecBar || type == kBiffRecLine || type == kBiffRecPie ||
           type == kBiffRecArea || type == kBiffRecScatter;
}

uint16_t EditSetFlag(uint16_t word, uint16_t bit, bool on) {
    return on ? uint16_t(word | bit) : uint16_t(word & ~bit);
}

bool EditWants3d(const gdw_xls_write_chart_data_t* request) {
    return (request->options & 0x08) != 0;
}

} // namespace

// Patches data bytes only and leaves the record's length alone, so no shift has to be reported. A
// type without a branch here, or a record too short for its branch, is left as it stands and
// counts as success.
ResultCode modify_chart_record(const zuv_io* io, uint16_t type,
                               const gdw_xls_write_chart_data_t* request, uint32_t position) {
    if (!io || !request)
        return kErrMissingObject;
    uint16_t recType = 0, length = 0;
    OSTX_TRY(EditHeader(io, position, &recType, &length));
    // Catches a position that no longer points at the record the caller means, before anything is
    // written over it.
    if (recType != type)
        return kErrFailed;
    const uint8_t o = request->options;
    const uint32_t data = position + 4;
    if (type == kBiffRecBar && length >= 6) {
        uint16_t flags = 0;
        OSTX_TRY(io_read_le16(io, data + 4, &flags));
        // The option bits are not in the order of the record's bits: 0x01 (stacked) goes to
        // 0x0002, 0x02 (horizontal) to 0x0001 and 0x04 (percent) stays. Options 0x05 on a flags
        // word of 0 give 0x0006. Other bits of the word are kept.
        flags = EditSetFlag(flags, 0x0002, o & 0x01);
        flags = EditSetFlag(flags, 0x0001, o & 0x02);
        flags = EditSetFlag(flags, 0x0004, o & 0x04);
        // The first word is the overlap, which the reader takes as a signed number: stacked bars
        // get -100 so that they lie on top of each other. Other bars get 0, whatever overlap the
        // file had.
        OSTX_TRY(io_write_le16(io, data, (o & 0x01) ? uint16_t(-100) : 0));
        return io_write_le16(io, data + 4, flags);
    }
    if (type == kBiffRecLine && length >= 2) {
        uint16_t flags = 0;
        OSTX_TRY(io_read_le16(io, data, &flags));
        // A line record has its stacked bit at 0x0001 and its percent bit at 0x0002, and nothing
        // for horizontal, so option 0x02 has no effect here.
        flags = EditSetFlag(flags, 0x0001, o & 0x01);
        flags = EditSetFlag(flags, 0x0002, o & 0x04);
        return io_write_le16(io, data, flags);
    }
    if (type == kBiffRecPie && length >= 6 && (o & 0x08))
        return io_write_le16(io, data + 4, 1);
    return kResultOk;
}

ResultCode gdw_xls_remove_chart_entity(const zuv_io* io, uint32_t position, xls_shift_cb shift,
                                       void* context) {
    if (!io)
        return kErrMissingObject;
    uint32_t size = 0;
    // The size is settled before the first byte goes, so a damaged block returns an error with the
    // stream unchanged.
    OSTX_TRY(EditEntitySize(io, position, &size));
    return EditDelete(io, position, size, shift, context);
}

// Fills ai from the record at position. ai->formula points into buffer, so it holds only until
// buffer is used for another record.
ResultCode xls_read_chart_ai(const zuv_io* io, uint8_t* buffer, uint32_t position,
                             biff_chart_ai* ai) {
    if (!io || !buffer || !ai)
        return kErrMissingObject;
    OSTX_TRY(gdw_read_record(io, position, buffer, kBiffReadWhole));
    const uint16_t length = xls_rec_length(buffer);
    const uint8_t* d = buffer + 4;
    if (xls_rec_type(buffer) != kBiffRecBRAI || length < 8)
        return kErrFailed;
    ai->link_id = d[0];
    ai->ref_type = d[1];
    ai->flags = get_ule16(d + 2);
    ai->number_format = get_ule16(d + 4);
    ai->formula_length = get_ule16(d + 6);
    ai->formula = d + 8;
    // The tokens and the extra data of their array constants fill the rest of the record.
    if (ai->formula_length > length - 8)
        return kErrFailed;
    // What is left after the 8 fixed bytes and the tokens: a length of 20 with 7 token bytes gives
    // 5. The check above keeps this from going below zero.
    ai->formula_extra = uint16_t(length - 8 - ai->formula_length);
    return kResultOk;
}

ResultCode xls_replace_chart_ai(const biff_chart_ai* ai, uint8_t* buffer, const zuv_io* io,
                                uint32_t* position, xls_shift_cb shift, void* context) {
    if (!ai || !buffer || !io || !position)
        return kErrMissingObject;
    uint16_t type = 0, old = 0;
    // The old length is taken from the stream and not from buffer, which may hold ai's formula or
    // something else by now.
    OSTX_TRY(EditHeader(io, *position, &type, &old));
    if (type != kBiffRecBRAI)
        return kErrFailed;
    // Only a worksheet reference keeps its formula. For any other kind the record is written with
    // 8 data bytes and a formula length of 0, whatever ai->formula holds.
    const bool formula = ai->ref_type == kChartRefWorksheet && ai->formula;
    const uint32_t extra = formula ? ai->formula_extra : 0;
    const uint32_t bytes = formula ? uint32_t(ai->formula_length) + extra : 0;
    if (8u + bytes > kBiffRecordData)
        return kErrFailed;
    // The formula may point into buffer: moved first, then the head written before it.
    if (bytes)
        std::memmove(buffer + 12, ai->formula, bytes);
    xls_rec_set_header(buffer, kBiffRecBRAI, uint16_t(8 + bytes));
    buffer[4] = ai->link_id;
    buffer[5] = ai->ref_type;
    put_le16(ai->flags, buffer + 6);
    put_le16(ai->number_format, buffer + 8);
    // Only the tokens are counted here. The extra data has no length of its own: xls_read_chart_ai
    // gets it from the length of the record.
    put_le16(formula ? ai->formula_length : 0, buffer + 10);
    int32_t delta = 0;
    OSTX_TRY(xls_replace_record(io, *position, buffer, old, &delta));
    // The shift is reported at the record's start, while *position moves on to the record behind
    // it: 4 header bytes, 8 fixed bytes and the formula. If the replacement fails, *position
    // stays.
    const uint32_t at = *position;
    *position += 12 + bytes;
    return EditReport(shift, context, at, delta);
}

// Turns a link into a literal one by dropping its formula. The link id, flags and number format
// stay as read into buffer. There is no shift callback: the caller has to report *delta itself.
ResultCode gdw_xls_replace_ai_with_direct(const zuv_io* io, uint8_t* buffer, uint32_t position,
                                          int32_t* delta) {
    if (!io || !buffer || !delta)
        return kErrMissingObject;
    biff_chart_ai ai{};
    OSTX_TRY(xls_read_chart_ai(io, buffer, position, &ai));
    // Must be read before the next line overwrites the header in buffer, since the replacement
    // needs the length the record still has in the stream.
    const uint16_t old = xls_rec_length(buffer);
    xls_rec_set_header(buffer, kBiffRecBRAI, 8);
    buffer[5] = kChartRefLiteral;
    put_le16(0, buffer + 10);
    return xls_replace_record(io, position, buffer, old, delta);
}

ResultCode replace_seriestext(const zuv_io* io, uint32_t position, uint8_t* buffer,
                              const uint16_t* text, int32_t* delta) {
    if (!io || !buffer || !delta)
        return kErrMissingObject;
    uint16_t type = 0, old = 0;
    OSTX_TRY(EditHeader(io, position, &type, &old));
    if (type != kBiffRecSeriesText)
        return kErrFailed;
    // A null text counts as an empty one, and a longer one is cut at kChartSeriesTextMax. Two
    // characters give 2 * 2 + 4 = 8 data bytes: two zero bytes, the count, the option byte and
    // four bytes of text.
    uint32_t n = 0;
    while (text && text[n] && n < kChartSeriesTextMax)
        ++n;
    xls_rec_set_header(buffer, kBiffRecSeriesText, uint16_t(2 * n + 4));
    put_le16(0, buffer + 4);
    buffer[6] = uint8_t(n);
    // Option byte 1 says that each character takes two bytes, which is how the loop below writes
    // them.
    buffer[7] = 1;
    for (uint32_t i = 0; i < n; ++i)
        put_le16(text[i], buffer + 8 + 2 * i);
    return xls_replace_record(io, position, buffer, old, delta);
}

// *position must stand on a SIINDEX record. After success it stands behind the new values, ready
// for the next one; on failure it is not moved.
ResultCode gdw_xls_replace_chart_cached_values(xls_file* wb, const zuv_io* io, uint32_t* position,
                                               uint8_t* buffer,
                                               const gdw_xls_write_chart_data_t* request,
                                               xls_shift_cb shift, void* context) {
    (void)wb;
    if (!io || !position || !buffer || !request)
        return kErrMissingObject;
    uint16_t type = 0, length = 0;
    OSTX_TRY(EditHeader(io, *position, &type, &length));
    if (type != kBiffRecSIIndex || length < 2)
        return kErrFailed;
    uint16_t index = 0;
    OSTX_TRY(io_read_le16(io, *position + 4, &index));
    const uint32_t start = *position + 4u + length;
    // The old values: every cached cell record up to the next SIINDEX or anything else.
    uint32_t end = start;
    for (;;) {
        OSTX_TRY(EditHeader(io, end, &type, &length));
        if (type != kBiffRecNumber && type != kBiffRecLabel && type != kBiffRecBlank &&
            type != kBiffRecBoolErr)
            break;
        end += 4u + length;
    }
    // Removal and insertion are reported separately, both at start. Three NUMBER records of 18
    // bytes replaced by two give -54 and then +36.
    OSTX_TRY(EditDelete(io, start, end - start, shift, context));
    io_diff* overlay = gdw_io_stack_overlay(io);
    uint32_t at = start;
    ChartSink s{overlay, buffer, &at};
    const ResultCode rc = WriteCachedValues(s, request, index);
    OSTX_TRY(EditCommit(s, start, rc, shift, context));
    *position = at;
    return kResultOk;
}

// Walks the records from position to EOF and edits them on the way, noting the places for two
// insertions made afterwards. A failure half way leaves the earlier edits in the stream, each
// already reported.
ResultCode gdw_xls_chart_change_type(xls_file* wb, const zuv_io* io, uint8_t* buffer,
                                     const gdw_xls_write_chart_data_t* request,
                                     const gdw_chart_t* chart, uint32_t position, bool kind_changed,
                                     xls_shift_cb shift, void* context) {
    if (!io || !buffer || !request || !chart)
        return kErrMissingObject;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (!overlay)
        return kErrMissingObject;
    const bool pie = request->family == int32_t(GDW_CHART_FAMILY_PIE);
    const bool want3d = EditWants3d(request);
    const bool was3d = (chart->flags & GDW_CHART_3D) != 0;
    // These positions stay valid during the walk because its edits happen at or behind the record
    // being looked at. 0 means not found yet.
    uint32_t axesUsed = 0, headEnd = 0, afterType = 0;
    bool haveAxesUsed = false, sawAxis = false, sawChart3d = false, sawPlotArea = false;
    int depth = 0;
    int plotFrameDepth = -1; // depth inside the block after PLOTAREA
    bool afterPlotArea = false;
    uint32_t at = position;
    for (;;) {
        uint16_t type = 0, length = 0;
        OSTX_TRY(EditHeader(io, at, &type, &length));
        if (type == kBiffRecEof)
            break;
        const uint32_t size = 4u + length;
        if (type == kBiffRecBegin) {
            ++depth;
            // The first BEGIN after AXESUSED ends the head that may be rewritten at the end of
            // this function.
            if (haveAxesUsed && !headEnd)
                headEnd = at + size;
            if (afterPlotArea) {
                plotFrameDepth = depth;
                afterPlotArea = false;
            }
            at += size;
            continue;
        }
        if (type == kBiffRecEnd) {
            // Compared before depth is lowered, because plotFrameDepth was taken after the BEGIN
            // had raised it.
            if (depth == plotFrameDepth)
                plotFrameDepth = -1;
            --depth;
            at += size;
            continue;
        }
        if (type == kBiffRecAxesUsed && !haveAxesUsed) {
            haveAxesUsed = true;
            axesUsed = at;
        } else if (EditIsTypeRecord(type)) {
            if (kind_changed) {
                OSTX_TRY(EditDelete(io, at, size, shift, context));
                // w moves with the sink while at keeps the start for the report; only then does
                // the walk go on behind the new record.
                uint32_t w = at;
                ChartSink s{overlay, buffer, &w};
                WriteType(s, request);
                OSTX_TRY(EditCommit(s, at, kResultOk, shift, context));
                at = w;
            } else {
                OSTX_TRY(modify_chart_record(io, type, request, at));
                at += size;
            }
            afterType = at;
            // A CHARTFORMATLINK right after the type record stays with it.
            uint16_t next = 0, nextLength = 0;
            OSTX_TRY(EditHeader(io, at, &next, &nextLength));
            if (next == kBiffRecChartFormatLink) {
                at += 4u + nextLength;
                afterType = at;
            }
            continue;
        } else if (type == kBiffRecChartFormat && length >= 18) {
            uint16_t flags = 0;
            OSTX_TRY(io_read_le16(io, at + 4 + 16, &flags));
            // Bit 0 is what the reader turns into GDW_CHART_VARY_COLORS: set for a pie, cleared
            // for other kinds.
            OSTX_TRY(io_write_le16(io, at + 4 + 16, EditSetFlag(flags, 0x0001, pie)));
        } else if (type == kBiffRecChart3d) {
            sawChart3d = true;
            if (!want3d) {
                OSTX_TRY(EditDelete(io, at, size, shift, context));
                continue;
            }
        } else if (type == kBiffRecPlotArea) {
            sawPlotArea = true;
            afterPlotArea = true;
        } else if ((type == kBiffRecLineFormat || type == kBiffRecAreaFormat) &&
                   depth == plotFrameDepth && !was3d && want3d) {
            // Going from flat to 3D drops the plot frame's own line and fill. The next record has
            // moved up to at, so the walk continues without advancing.
            OSTX_TRY(EditDelete(io, at, size, shift, context));
            continue;
        } else if ((type == kBiffRecChartLine && request->stock == 0) ||
                   (type == kBiffRecDropBar && request->stock != 2) ||
                   (type == kBiffRecAxis && pie)) {
            // The record goes together with the block behind it, so BEGIN and END stay paired and
            // depth needs no correction.
            OSTX_TRY(gdw_xls_remove_chart_entity(io, at, shift, context));
            continue;
        } else if (type == kBiffRecAxis) {
            sawAxis = true;
        }
        // The mark outlives a FRAME record only: in PLOTAREA, FRAME, BEGIN the block belongs to
        // the plot area, while another record in between ends the claim.
        if (type != kBiffRecPlotArea)
            afterPlotArea = afterPlotArea && type == kBiffRecFrame;
        at += size;
    }
    // The later position first, so that the earlier one stays where it was.
    if (want3d && !sawChart3d && afterType) {
        uint32_t w = afterType;
        ChartSink s{overlay, buffer, &w};
        WriteChart3dRecord(s, request->family == int32_t(GDW_CHART_FAMILY_BAR) ? 6 : 4);
        OSTX_TRY(EditCommit(s, afterType, kResultOk, shift, context));
    }
    if (haveAxesUsed && headEnd && !sawAxis && !pie) {
        // Only the opening goes, up to and including the first BEGIN. The END of that block stays
        // in the stream, so the new head has to leave one block open for it.
        OSTX_TRY(EditDelete(io, axesUsed, headEnd - axesUsed, shift, context));
        uint32_t w = axesUsed;
        ChartSink s{overlay, buffer, &w};
        const ResultCode rc = WriteAxesHead(s, wb, request, !sawPlotArea);
        OSTX_TRY(EditCommit(s, axesUsed, rc, shift, context));
    }
    return kResultOk;
}
