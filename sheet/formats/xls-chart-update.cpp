// Applying a changed chart request to a chart of a binary workbook: the chart is read into the
// model to learn what it is now, then its records are patched in place step by step (type,
// axis titles, 3-D axis lines, chart title, series), each step walking the substream afresh.
#include "sheet/formats/xls-chart-write.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-chart-sink-imp.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-view.h"

#include <cstring>

using namespace xlschart;

namespace {

// A null pointer and a string whose first unit is 0 count alike as no text; Rewrite takes either
// as the order to remove a title block, and Name as a series without SERIESTEXT.
bool UpdateEmpty(const uint16_t* text) {
    return !text || !text[0];
}

bool UpdateIsScatter(const gdw_xls_write_chart_data_t* request) {
    return request->family == int32_t(GDW_CHART_FAMILY_SCATTER);
}

// A scatter range only one line wide, counted across its series, has no line left for X values.
// Series then writes the categories link as kChartRefDefault instead of a worksheet range.
bool UpdateHasXValues(const gdw_xls_write_chart_data_t* request) {
    return UpdateIsScatter(request) &&
           gdw_chart_series_range_width(&request->range, request->series_in_columns) > 1;
}

// The edit methods share one overlay but two buffers: batch collects new records for a ChartSink,
// record holds an existing record while it is rewritten. Every edit lies at or behind start, so
// start stays valid from step to step, while any position found by an earlier walk may be stale
// after an edit in front of it. That is why each step begins again at start.
struct Update {
    xls_file* wb;
    const zuv_io* io;
    io_diff* overlay;
    uint8_t* batch;  // the writers' record batch
    uint8_t* record; // whole records read and rewritten
    const gdw_xls_write_chart_data_t* request;
    uint32_t start; // the first record after the chart's BOF

    // For helpers that resize a record and only hand back the difference. The workbook's stored
    // offsets are moved by xls_shift_offsets, so a size change that goes unreported would leave
    // them pointing at the old places.
    ResultCode Report(uint32_t position, int32_t delta) {
        return EditReport(xls_shift_offsets, wb, position, delta);
    }
    // EditDelete reports the removal itself; calling Report as well would shift the workbook's
    // offsets twice.
    ResultCode Delete(uint32_t position, uint32_t count) {
        return EditDelete(io, position, count, xls_shift_offsets, wb);
    }
    // A text block inserted at position.
    ResultCode InsertText(uint32_t position, const uint16_t* text, int32_t link, bool fontx) {
        // The sink advances w with each insertion, so position must stay a separate copy:
        // EditCommit reports the inserted bytes at the place where they began.
        uint32_t w = position;
        ChartSink s{overlay, batch, &w};
        const ResultCode rc = WriteText(s, wb, text, link, fontx);
        return EditCommit(s, position, rc, xls_shift_offsets, wb);
    }
    ResultCode InsertSeriesText(uint32_t position, const uint16_t* text) {
        uint32_t w = position;
        ChartSink s{overlay, batch, &w};
        // The writer returns nothing; a failure stays in the sink's error, so kResultOk goes to
        // EditCommit as the writing's own result.
        WriteSeriesTextRecord(s, text);
        return EditCommit(s, position, kResultOk, xls_shift_offsets, wb);
    }

    // The title linked to link (1 chart title, 2 value axis, 3 category axis) becomes text: the
    // literal of its text block is rewritten, or the block removed for an empty text. A chart
    // without one gets a block, after the axis block of axis_type for an axis title, before
    // the END that closes the chart for the chart title.
    ResultCode Title(int32_t link, int32_t axis_type, const uint16_t* text, bool fontx) {
        // textPos, aiPos and seriesTextPos describe the latest TEXT block met. Which object the
        // block belongs to is known only at its OBJECTLINK, after the records that must be
        // changed, so they are remembered on the way. insertAt is only the fallback: the walk goes
        // on to EOF because a matching block may still follow it.
        uint32_t at = start, textPos = 0, aiPos = 0, seriesTextPos = 0;
        uint32_t insertAt = 0;
        int depth = 0, axisDepth = -1;
        bool axisOpen = false;
        for (;;) {
            uint16_t type = 0, length = 0;
            OSTX_TRY(EditHeader(io, at, &type, &length));
            const uint32_t size = 4u + length;
            if (type == kBiffRecEof)
                break;
            if (type == kBiffRecBegin) {
                ++depth;
                // The first BEGIN after the wanted AXIS fixes the level of its block; deeper
                // BEGINs find axisDepth already set and leave it.
                if (axisOpen && axisDepth < 0)
                    axisDepth = depth;
            } else if (type == kBiffRecEnd) {
                // Compared before depth is lowered, since an END still belongs to the level it
                // closes. The insertion point is behind the END, outside the axis block.
                if (axisOpen && depth == axisDepth) {
                    insertAt = at + size;
                    axisOpen = false;
                }
                // The walk starts at depth 0 and the chart's BEGIN makes it 1, so an END met at
                // depth 1 closes the chart itself. A negative axis_type marks the chart title.
                if (axis_type < 0 && depth == 1 && !insertAt)
                    insertAt = at; // the chart's own END
                --depth;
            } else if (type == kBiffRecText) {
                textPos = at;
                // Cleared for each TEXT, or a block without these records would inherit positions
                // from a series or an earlier text and Rewrite would patch the wrong place.
                aiPos = seriesTextPos = 0;
            } else if (type == kBiffRecBRAI) {
                aiPos = at;
            } else if (type == kBiffRecSeriesText) {
                // The !insertAt test in the next branch keeps the first axis of the wanted kind; a
                // later one of the same kind does not move the insertion point.
                seriesTextPos = at;
            } else if (type == kBiffRecAxis && axis_type >= 0 && length >= 2 && !insertAt) {
                uint16_t axisKind = 0;
                OSTX_TRY(io_read_le16(io, at + 4, &axisKind));
                if (axisKind == axis_type) {
                    axisOpen = true;
                    axisDepth = -1;
                }
            } else if (type == kBiffRecObjectLink && length >= 2 && textPos) {
                uint16_t linked = 0;
                OSTX_TRY(io_read_le16(io, at + 4, &linked));
                if (linked == link)
                    return Rewrite(textPos, aiPos, seriesTextPos, text);
            }
            at += size;
        }
        // Nothing to remove and nothing to show, or no place found, for example an axis title for
        // a chart without that axis: the chart stays as it is and this counts as success.
        if (UpdateEmpty(text) || !insertAt)
            return kResultOk;
        return InsertText(insertAt, text, link, fontx);
    }

    // The text block at textPos, whose AI and SERIESTEXT are at aiPos and seriesTextPos (0 when
    // missing), shows text from now on.
    ResultCode Rewrite(uint32_t textPos, uint32_t aiPos, uint32_t seriesTextPos,
                       const uint16_t* text) {
        if (UpdateEmpty(text))
            return gdw_xls_remove_chart_entity(io, textPos, xls_shift_offsets, wb);
        // Later records first, so that the earlier positions stay.
        if (seriesTextPos) {
            // The AI stands in front of its SERIESTEXT. Changing the AI first could move the text
            // and make seriesTextPos stale.
            int32_t delta = 0;
            OSTX_TRY(replace_seriestext(io, seriesTextPos, record, text, &delta));
            OSTX_TRY(Report(seriesTextPos, delta));
        }
        if (aiPos) {
            uint16_t type = 0, length = 0;
            OSTX_TRY(EditHeader(io, aiPos, &type, &length));
            int32_t delta = 0;
            OSTX_TRY(gdw_xls_replace_ai_with_direct(io, record, aiPos, &delta));
            OSTX_TRY(Report(aiPos, delta));
            // A literal AI carries no formula and takes 12 bytes, a 4-byte header and 8 of data.
            // With the AI at 500 the new SERIESTEXT goes in at 512, directly behind it.
            if (!seriesTextPos)
                OSTX_TRY(InsertSeriesText(aiPos + 12, text));
        }
        return kResultOk;
    }

    // A 2-D chart turned 3-D: each category and value axis gets the default axis line format in
    // place of its own.
    ResultCode AxisLines() {
        uint32_t at = start;
        int depth = 0, axisDepth = -1;
        // pendingAxis spans the gap between an AXIS record and its BEGIN, inAxis the block itself,
        // and done tells whether this axis already has its new line; done starts over with each
        // axis block.
        bool inAxis = false, pendingAxis = false, done = false;
        for (;;) {
            uint16_t type = 0, length = 0;
            OSTX_TRY(EditHeader(io, at, &type, &length));
            const uint32_t size = 4u + length;
            if (type == kBiffRecEof)
                return kResultOk;
            if (type == kBiffRecBegin) {
                ++depth;
                if (pendingAxis) {
                    inAxis = true;
                    pendingAxis = false;
                    axisDepth = depth;
                    done = false;
                }
            } else if (type == kBiffRecEnd) {
                if (inAxis && depth == axisDepth) {
                    inAxis = false;
                    // An axis without a line record gets one just before its END. inAxis is
                    // already false, so the walk passes over the inserted records without
                    // replacing them, and depth is lowered only when the END is met the second
                    // time.
                    if (!done) {
                        OSTX_TRY(InsertAxisLine(at));
                        continue; // on to the END again, now after the inserted records
                    }
                }
                --depth;
            } else if (type == kBiffRecAxis && length >= 2) {
                uint16_t axisKind = 0;
                OSTX_TRY(io_read_le16(io, at + 4, &axisKind));
                // Any other axis kind clears the flag, so its block is walked without changes.
                pendingAxis = axisKind == 0 || axisKind == 1;
            } else if (type == kBiffRecAxisLineFormat && inAxis && depth == axisDepth &&
                       length >= 2 && !done) {
                uint16_t id = 0;
                OSTX_TRY(io_read_le16(io, at + 4, &id));
                // Id 0 is the axis line itself; records with other ids, such as gridlines, keep
                // their formats.
                if (id == 0) {
                    // The axis line's record with the formats after it.
                    uint32_t end = at + size;
                    // The formats belong to the AXISLINEFORMAT in front of them, so the whole run
                    // goes at once. Leaving one behind would put an old format after the new
                    // default ones.
                    for (;;) {
                        uint16_t next = 0, nextLength = 0;
                        OSTX_TRY(EditHeader(io, end, &next, &nextLength));
                        if (next != kBiffRecLineFormat && next != kBiffRecAreaFormat)
                            break;
                        end += 4u + nextLength;
                    }
                    OSTX_TRY(Delete(at, end - at));
                    const uint32_t before = at;
                    OSTX_TRY(InsertAxisLine(at));
                    done = true;
                    // Steps over exactly the records just inserted, so the walk resumes at the
                    // record that followed the deleted run.
                    at = before + kAxisLineBytes;
                    continue;
                }
            }
            at += size;
        }
    }
    // Three records with their headers: 4 + 2, 4 + 12 and 4 + 16 bytes, 42 in all. This must equal
    // what WriteDefaultAxisLine writes, or AxisLines would resume in the middle of a record.
    static constexpr uint32_t kAxisLineBytes = 6 + 16 + 20;
    ResultCode InsertAxisLine(uint32_t position) {
        uint32_t w = position;
        ChartSink s{overlay, batch, &w};
        WriteDefaultAxisLine(s);
        return EditCommit(s, position, kResultOk, xls_shift_offsets, wb);
    }

    // The series: names from the request's titles; with the data moved (range_changed) also
    // the counts, the value links (and a scatter chart's X links), the series beyond the
    // request's count removed and missing ones added, and the cached values rewritten.
    ResultCode Series(bool range_changed) {
        const uint32_t count = request->series_count;
        // Points per series, the range's extent along a series, hence the negated direction. It
        // stays 0 and unused when only names change.
        uint32_t n = 0;
        if (range_changed)
            n = gdw_chart_series_range_width(&request->range, !request->series_in_columns);
        uint32_t at = start, seen = 0, lastSeriesEnd = 0, fallback = 0;
        int depth = 0, seriesDepth = -1;
        uint32_t current = 0;
        bool inSeries = false;
        for (;;) {
            uint16_t type = 0, length = 0;
            OSTX_TRY(EditHeader(io, at, &type, &length));
            const uint32_t size = 4u + length;
            if (type == kBiffRecEof)
                break;
            if (type == kBiffRecBegin) {
                ++depth;
                // First choice for a chart without series: right behind the chart's BEGIN. A
                // SHTPROPS record met before any series has ended moves it there.
                if (depth == 1 && !fallback)
                    fallback = at + size;
                at += size;
                continue;
            }
            if (type == kBiffRecEnd) {
                if (inSeries && depth == seriesDepth) {
                    inSeries = false;
                    lastSeriesEnd = at + size;
                }
                --depth;
                at += size;
                continue;
            }
            if (type == kBiffRecSeries && depth == 1) {
                // seen also counts the series removed below. With 5 series and a count of 3,
                // numbers 3 and 4 are removed and seen ends at 5, so nothing is added; with 2
                // series and a count of 4, numbers 2 and 3 are written after the walk.
                const uint32_t i = seen++;
                if (range_changed && i >= count) {
                    OSTX_TRY(gdw_xls_remove_chart_entity(io, at, xls_shift_offsets, wb));
                    // The next record now stands at the same position, so at is not advanced.
                    continue;
                }
                if (range_changed && length >= 8) {
                    // Behind the 4-byte header, data offset 4 holds the number of categories and
                    // offset 6 the number of values.
                    OSTX_TRY(io_write_le16(io, at + 4 + 4, uint16_t(n)));
                    OSTX_TRY(io_write_le16(io, at + 4 + 6, uint16_t(n)));
                }
                inSeries = true;
                // SERIES stands at depth 1, so its own block will be level 2. AI records nested
                // deeper are not the series' links and are skipped.
                seriesDepth = 2;
                current = i;
            } else if (type == kBiffRecBRAI && inSeries && depth == seriesDepth && length >= 8) {
                uint8_t head[2];
                ResultCode err = 0;
                if (io->read(io->ctx, head, 2, at + 4, &err) != 2)
                    return err ? err : kErrFileEnd;
                const uint8_t link = head[0];
                // Null series_titles leaves all names alone. A given array makes every name
                // literal, even where its entry is empty.
                if (link == kChartLinkName && request->series_titles) {
                    OSTX_TRY(Name(&at, current));
                    continue;
                }
                const bool values = link == kChartLinkValues;
                const bool xs = link == kChartLinkCategories && UpdateIsScatter(request);
                if (range_changed && (values || xs)) {
                    OSTX_TRY(Delete(at, size));
                    uint32_t w = at;
                    ChartSink s{overlay, batch, &w};
                    ResultCode rc = kResultOk;
                    if (values || UpdateHasXValues(request)) {
                        xls_range_ref_t range;
                        gdw_chart_get_series_range(request, &range, current,
                                                   values ? GDW_CHART_ROLE_VALUES
                                                          : GDW_CHART_ROLE_CATEGORIES);
                        rc = s.Ai(wb, &range, nullptr, kChartRefWorksheet, link);
                    } else {
                        rc = s.Ai(wb, nullptr, nullptr, kChartRefDefault, link);
                    }
                    OSTX_TRY(EditCommit(s, at, rc, xls_shift_offsets, wb));
                    // w is now behind the new AI. Staying at the old position would find that AI
                    // again and replace it without end.
                    at = w;
                    continue;
                }
            } else if (type == kBiffRecShtProps && depth == 1 && !lastSeriesEnd) {
                fallback = at;
            } else if (type == kBiffRecSIIndex && range_changed) {
                // The walk goes on from wherever the call leaves at; size was measured before the
                // values were rewritten and no longer applies.
                OSTX_TRY(gdw_xls_replace_chart_cached_values(wb, io, &at, batch, request,
                                                             xls_shift_offsets, wb));
                continue;
            }
            at += size;
        }
        if (!range_changed || seen >= count)
            return kResultOk;
        // New series go after the last one (inside the chart, where series stand).
        uint32_t insertAt = lastSeriesEnd ? lastSeriesEnd : fallback;
        // Reached only if no BEGIN was met, so there is no chart block to put a series in.
        // Otherwise the position still holds, as every edit made after it was noted lies at or
        // behind it.
        if (!insertAt)
            return kErrFailed;
        uint32_t w = insertAt;
        ChartSink s{overlay, batch, &w};
        ResultCode rc = kResultOk;
        for (uint32_t i = seen; i < count && rc == kResultOk; ++i)
            rc = WriteSeries(s, wb, request, i);
        return EditCommit(s, insertAt, rc, xls_shift_offsets, wb);
    }

    // The name link at *at of series i becomes a literal with the request's title: a
    // reference is made literal, an old SERIESTEXT after it replaced.
    ResultCode Name(uint32_t* at, uint32_t i) {
        // A series beyond the request's count has no title to look up and ends up without a
        // SERIESTEXT.
        const uint16_t* title = i < request->series_count ? request->series_titles[i] : nullptr;
        int32_t delta = 0;
        OSTX_TRY(gdw_xls_replace_ai_with_direct(io, record, *at, &delta));
        OSTX_TRY(Report(*at, delta));
        // The AI is now literal and 12 bytes long, so the old text, if there was one, starts here
        // and the new one goes in at the same place.
        uint32_t next = *at + 12;
        uint16_t type = 0, length = 0;
        OSTX_TRY(EditHeader(io, next, &type, &length));
        if (type == kBiffRecSeriesText)
            OSTX_TRY(Delete(next, 4u + length));
        if (!UpdateEmpty(title))
            OSTX_TRY(InsertSeriesText(next, title));
        // On after the name's records.
        OSTX_TRY(EditHeader(io, next, &type, &length));
        *at = type == kBiffRecSeriesText ? next + 4u + length : next;
        return kResultOk;
    }
};

// What the chart's series change: their range or direction (and so everything), or only names.
bool UpdateRangeChanged(const gdw_chart_t* chart, const gdw_xls_write_chart_data_t* request) {
    xls_range_ref_t old{};
    int32_t columns = 1;
    bool not_simple = false;
    // Series that do not form one simple range count as unchanged, whatever range the request
    // names. Series then edits names only and keeps links that a single range could not describe.
    if (gdw_chart_get_chart_data_range(chart, &old, &columns, &not_simple) != kResultOk ||
        not_simple)
        return false;
    return !ranges_equal(&old, &request->range) ||
           (columns != 0) != (request->series_in_columns != 0);
}

// The flags of a chart group the request asks for, as the model keeps them.
uint8_t UpdateWantedFlags(const gdw_xls_write_chart_data_t* request) {
    // Built to be compared with the flags of the chart as read. Options 0x0B on a bar chart give
    // stacked, 3-D and horizontal; on another family bit 0x02 is ignored and only stacked and 3-D
    // remain.
    const uint8_t o = request->options;
    uint8_t flags = 0;
    if (o & 0x01)
        flags |= GDW_CHART_STACKED;
    if (o & 0x04)
        flags |= GDW_CHART_PERCENT;
    if (o & 0x08)
        flags |= GDW_CHART_3D;
    if ((o & 0x02) && request->family == int32_t(GDW_CHART_FAMILY_BAR))
        flags |= GDW_CHART_HORIZONTAL;
    if (request->stock)
        flags |= GDW_CHART_STOCK;
    return flags;
}

} // namespace

ResultCode xls_replace_axis_title(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                  int32_t axis, uint32_t* position) {
    if (!wb || !request || !position || !wb->book || !wb->book->io)
        return kErrMissingObject;
    if (axis != kChartObjectValueAxis && axis != kChartObjectCategoryAxis)
        return kErrBadArgument;
    // *position must be the first record after the chart's BOF, because Title counts its nesting
    // from 0 there. It is only read, not advanced.
    const zuv_io* io = wb->book->io;
    Update u{wb,      io,       gdw_io_stack_overlay(io), wb->book->rec[0], wb->book->rec[1],
             request, *position};
    const uint16_t* title =
        axis == kChartObjectValueAxis ? request->y_axis_title : request->x_axis_title;
    // The two numberings run opposite ways: link 2, the value axis, is AXIS kind 1, and link 3,
    // the category axis, is kind 0.
    return u.Title(axis, axis == kChartObjectValueAxis ? 1 : 0, title, true);
}

ResultCode xls_biff_edit_current_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                       int32_t index) {
    if (!wb || !request)
        return kErrMissingObject;
    // Bounds the points per series before anything is touched; Series later stores that number in
    // 16-bit fields.
    if (gdw_chart_series_range_width(&request->range, !request->series_in_columns) >
        kChartMaxRequestCells)
        return kErrChartRangeTooLarge;
    if (!wb->book || !wb->book->io)
        return kErrNotImplemented;
    xls_sheet_t* sheet = xls_biff_get_active_sheet(wb);
    if (!sheet || !sheet->book)
        return kErrFailed;
    const xls_sheet_book_t* sb = sheet->book;
    uint32_t bof = 0;
    if (index < 0 && sb->bof.type == kBiffBofChart)
        bof = sb->bof_pos;
    else if (index >= 0 && uint32_t(index) < sb->chart_info.count)
        bof = sb->charts[index];
    else
        return kErrBadArgument;
    const zuv_io* io = wb->book->io;
    uint16_t type = 0, length = 0;
    OSTX_TRY(EditHeader(io, bof, &type, &length));
    if (type != kBiffRecBof)
        return kErrFailed;

    gdw_chart_t chart{};
    // Read before the first edit and not refreshed, so the comparisons below, up to the last step,
    // see the chart as it was. The reader frees it on failure, which makes the early return leak
    // nothing.
    OSTX_TRY(xls_biff_read_chart(sheet, &chart, index));
    // A range without a sheet stays on the chart's.
    gdw_xls_write_chart_data_t own = *request;
    // The request is const, so the sheet is filled into a copy. It must be there before
    // UpdateRangeChanged compares the ranges and Series writes links from them.
    if (!own.range.first.sheet) {
        xls_range_ref_t old{};
        int32_t columns = 1;
        bool not_simple = false;
        if (gdw_chart_get_chart_data_range(&chart, &old, &columns, &not_simple) == kResultOk)
            own.range.first.sheet = old.first.sheet;
    }
    Update u{wb,
             io,
             gdw_io_stack_overlay(io),
             wb->book->rec[0],
             wb->book->rec[1],
             &own,
             bof + 4u + length};
    // From here on failures are carried in rc rather than returned at once, so that xls_free_chart
    // is always reached. The first failure skips the remaining steps.
    ResultCode rc = kResultOk;
    const bool kindChanged = own.family != int32_t(chart.kind);
    const uint8_t groupFlags = GDW_CHART_STACKED | GDW_CHART_PERCENT | GDW_CHART_3D |
                               GDW_CHART_HORIZONTAL | GDW_CHART_STOCK;
    // The mask keeps flags outside the chart group from forcing a type change. Stock kind 2 is the
    // one with up-down bars, which the model keeps apart from the flags, so a change between kinds
    // 1 and 2 needs its own test.
    if (kindChanged || (chart.flags & groupFlags) != UpdateWantedFlags(&own) ||
        (chart.up_down_bars != 0) != (own.stock == 2))
        rc = gdw_xls_chart_change_type(wb, io, u.batch, &own, &chart, u.start, kindChanged,
                                       xls_shift_offsets, wb);
    uint32_t at = u.start;
    // An empty title in the request removes the title the chart has, so a caller that wants to
    // keep one must pass it again; the same goes for the chart title below.
    if (rc == kResultOk)
        rc = xls_replace_axis_title(wb, &own, kChartObjectValueAxis, &at);
    if (rc == kResultOk)
        rc = xls_replace_axis_title(wb, &own, kChartObjectCategoryAxis, &at);
    // Only for a chart that was not 3-D when read. One that already was keeps its own axis lines.
    if (rc == kResultOk && (own.options & 0x08) && !(chart.flags & GDW_CHART_3D) &&
        chart.series.count)
        rc = u.AxisLines();
    if (rc == kResultOk)
        rc = u.Title(kChartObjectTitle, -1, own.chart_title, false);
    if (rc == kResultOk)
        rc = u.Series(UpdateRangeChanged(&chart, &own));
    xls_free_chart(&chart);
    return rc;
}
