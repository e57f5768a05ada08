// Rows, column runs, view records, selection and protection of a package sheet.
#include "sheet/core/workbook/wb-rows-cols.h"

#include <cstring>

namespace {

// Highest indexes this code hands out. Both are inclusive, so the row count that goes with the row
// limit is kGeoMaxRowIndex + 1, or 65,536.
constexpr uint32_t kGeoMaxColIndex = 255;
constexpr uint32_t kGeoMaxRowIndex = 65535;
constexpr double kGeoMaxWidthChars = 255;

gdw_row_info_t* GeoRow(gdw_xls_sheet_t* s, uint32_t i) {
    return static_cast<gdw_row_info_t*>(xls_array_access(&s->row_infos, i));
}

gdw_col_info_t* GeoRun(gdw_xls_sheet_t* s, uint32_t i) {
    return static_cast<gdw_col_info_t*>(xls_array_access(&s->col_infos, i));
}

// Binary search: the position of the row's record, or where it belongs.
uint32_t GeoRowPos(gdw_xls_sheet_t* s, uint32_t row, bool* found) {
    uint32_t lo = 0, hi = s->row_infos.count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t r = GeoRow(s, mid)->row;
        if (r == row) {
            *found = true;
            return mid;
        }
        if (r < row)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = false;
    return lo;
}

// Null means the row has no record, and callers then treat it as a visible row of the default
// height with no XF.
gdw_row_info_t* GeoFindRow(gdw_xls_sheet_t* s, uint32_t row) {
    bool found = false;
    uint32_t pos = GeoRowPos(s, row, &found);
    return found ? GeoRow(s, pos) : nullptr;
}

// The run holding the column: its position, or where a new run for it belongs.
uint32_t GeoRunPos(gdw_xls_sheet_t* s, uint32_t col, bool* found) {
    uint32_t lo = 0, hi = s->col_infos.count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        const gdw_col_info_t* run = GeoRun(s, mid);
        if (col < run->first)
            hi = mid;
        else if (col > run->last)
            lo = mid + 1;
        else {
            *found = true;
            return mid;
        }
    }
    *found = false;
    return lo;
}

// The default is kept in characters, while a run's width is already multiplied by the unit, so the
// default has to be converted before the two are mixed.
double GeoDefaultWidth(const gdw_xls_sheet_t* s) {
    return double(s->default_col_width) * s->char_width_unit;
}

// Compares what a run says about its columns and leaves out first and last, since the question is
// whether two neighbouring spans can become one. The widths must be exactly equal.
bool GeoSameData(const gdw_col_info_t* a, const gdw_col_info_t* b) {
    return a->width == b->width && a->xf == b->xf && a->width_given == b->width_given &&
           a->hidden == b->hidden;
}

// Recomputes the active pane for a selection; gdw_sheet_set_sel calls it after storing the new
// corners.
void GeoSetActivePane(gdw_xls_sheet_t* s, int32_t row_a, int32_t row_b, int32_t col_a,
                      int32_t col_b) {
    uint16_t pane = 0;
    // The corners can come in either order, so the larger row and the larger column are what is
    // compared with the split.
    int32_t row = row_a > row_b ? row_a : row_b;
    int32_t col = col_a > col_b ? col_a : col_b;
    if (s->pane.y && row > int32_t(s->pane.y))
        pane = 2;
    if (s->pane.x && col > int32_t(s->pane.x))
        pane |= 1;
    s->pane.active_pane = pane;
}

} // namespace

// ---- Rows ----

ResultCode gdw_sheet_get_row_info(xls_sheet_t* sheet, uint32_t row, uint32_t* height,
                                  uint32_t* offset, uint32_t* flags) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    // Two paths: without an offset a binary search is enough, and with one each record above the
    // row has to be added up. Both must report the same height and flags for a row.
    if (!offset) {
        // Without the offset the row's own record is enough: no walk over those before it.
        const gdw_row_info_t* r = GeoFindRow(s, row);
        if (height)
            *height = !r ? s->default_row_height : (r->flags & GDW_ROW_HIDDEN) ? 0 : r->height;
        if (flags)
            *flags =
                !r ? 0u
                   : ((r->flags & GDW_ROW_HIDDEN) ? uint32_t{GDW_ROW_INFO_HIDDEN} : 0u) |
                         ((r->flags & GDW_ROW_EXPLICIT) ? uint32_t{GDW_ROW_INFO_EXPLICIT} : 0u);
        return kResultOk;
    }
    // Summed in 64 bits because tall rows can pass 32 bits; the result is clamped only when it is
    // stored.
    uint64_t off = 0;
    uint32_t next = 0; // first row not yet counted
    uint32_t h = s->default_row_height, f = 0;
    // Example with a default height of 300 and one record, row 2 at 600, asking for row 5: the two
    // rows before the record add 600, the record adds 600, next becomes 3, and the last step adds
    // 2 * 300, giving 1800.
    for (uint32_t i = 0; i < s->row_infos.count; i++) {
        const gdw_row_info_t* r = GeoRow(s, i);
        // Relies on the sort order: no later record can lie above the row. The row's own height is
        // not added, since the offset is its top edge.
        if (r->row >= row) {
            if (r->row == row) {
                h = (r->flags & GDW_ROW_HIDDEN) ? 0 : r->height;
                f = ((r->flags & GDW_ROW_HIDDEN) ? uint32_t{GDW_ROW_INFO_HIDDEN} : 0u) |
                    ((r->flags & GDW_ROW_EXPLICIT) ? uint32_t{GDW_ROW_INFO_EXPLICIT} : 0u);
            }
            break;
        }
        // The rows between the previous record and this one have no record and count at the
        // default height.
        off += uint64_t(r->row - next) * s->default_row_height;
        if (!(r->flags & GDW_ROW_HIDDEN))
            off += r->height;
        // A hidden row adds no height but still moves next on, otherwise it would be counted again
        // as a default row.
        next = r->row + 1;
    }
    // Cannot wrap below zero: only records above the row move next, so it is at most row.
    off += uint64_t(row - next) * s->default_row_height;
    if (height)
        *height = h;
    if (offset)
        *offset = off > UINT32_MAX ? UINT32_MAX : uint32_t(off);
    if (flags)
        *flags = f;
    return kResultOk;
}

ResultCode gdw_sheet_get_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t* height,
                                    uint32_t* offset) {
    return gdw_sheet_get_row_info(sheet, row, height, offset, nullptr);
}

ResultCode gdw_sheet_is_row_hidden(xls_sheet_t* sheet, uint32_t row, bool* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    const gdw_row_info_t* r = GeoFindRow(s, row);
    *out = r && (r->flags & GDW_ROW_HIDDEN);
    return kResultOk;
}

ResultCode gdw_sheet_row_height_is_hard(xls_sheet_t* sheet, uint32_t row, bool* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    // Looks only at the explicit flag. A height stored without it still makes this false, although
    // gdw_sheet_row_uses_default_height is then false as well.
    const gdw_row_info_t* r = GeoFindRow(s, row);
    *out = r && (r->flags & GDW_ROW_EXPLICIT);
    return kResultOk;
}

ResultCode gdw_sheet_row_uses_default_height(xls_sheet_t* sheet, uint32_t row, bool* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    // A row can have a record for its XF or hidden state alone; it still uses the default height
    // until one of the two height flags is set.
    const gdw_row_info_t* r = GeoFindRow(s, row);
    *out = !(r && (r->flags & (GDW_ROW_EXPLICIT | GDW_ROW_HEIGHT_GIVEN)));
    return kResultOk;
}

// Each set_ switch guards its own part of the record, so the thin wrappers below can change one
// property and leave the others as they were.
ResultCode gdw_sheet_set_row_info(xls_sheet_t* sheet, uint32_t row, bool set_height,
                                  uint32_t height, bool set_flags, uint32_t flags, bool set_xf,
                                  uint32_t xf) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    bool found = false;
    uint32_t pos = GeoRowPos(s, row, &found);
    // A new record is built here on the stack and inserted only at the end, so a failed insert
    // leaves the sheet without a half-filled row.
    gdw_row_info_t fresh{};
    gdw_row_info_t* r = found ? GeoRow(s, pos) : &fresh;
    if (!found) {
        // Showing a row that has no record changes nothing.
        if (!set_height && !set_xf && set_flags && !(flags & GDW_ROW_INFO_HIDDEN))
            return kResultOk;
        fresh.row = row;
        // Starts from the current default so that hiding or formatting a new row stores a usable
        // height; without a height flag the row still counts as default.
        fresh.height = s->default_row_height;
    }
    if (set_height) {
        // The marker is not stored as a height. Both height flags are dropped and the current
        // default is copied into the record.
        if (height == kGdwRowDefaultHeight) {
            r->flags &= uint8_t(~(GDW_ROW_EXPLICIT | GDW_ROW_HEIGHT_GIVEN));
            r->height = s->default_row_height;
        } else {
            r->height = height;
            r->flags |= GDW_ROW_HEIGHT_GIVEN;
            // The explicit flag changes only together with a real height, so hiding or showing a
            // row leaves it alone.
            if (set_flags) {
                if (flags & GDW_ROW_INFO_EXPLICIT)
                    r->flags |= GDW_ROW_EXPLICIT;
                else
                    r->flags &= uint8_t(~GDW_ROW_EXPLICIT);
            }
        }
    }
    if (set_flags) {
        if (flags == GDW_ROW_INFO_HIDDEN)
            r->flags |= GDW_ROW_HIDDEN;
        else
            r->flags &= uint8_t(~GDW_ROW_HIDDEN);
    }
    if (set_xf) {
        r->xf = xf;
        // Giving XF 0 to a row without a record inserts the record but leaves the flag off. An
        // existing record gets the flag even for 0, which is why gdw_get_row_xf also checks that
        // the XF is not 0.
        if (found || xf != 0)
            r->flags |= GDW_ROW_HAS_XF;
    }
    // The position from the search is still right, because nothing has been added to or removed
    // from the array since.
    return found ? kResultOk : xls_array_insert(&s->row_infos, pos, &fresh);
}

ResultCode gdw_sheet_set_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t height,
                                    bool explicit_height) {
    // The flag word is either explicit or 0 and never the hidden value, so the flag step clears
    // the hidden flag; that is how setting a height shows the row.
    return gdw_sheet_set_row_info(sheet, row, true, height, true,
                                  explicit_height ? uint32_t{GDW_ROW_INFO_EXPLICIT} : 0u, false, 0);
}

ResultCode gdw_sheet_hide_row(xls_sheet_t* sheet, uint32_t row, bool hide) {
    return gdw_sheet_set_row_info(sheet, row, false, 0, true,
                                  hide ? uint32_t{GDW_ROW_INFO_HIDDEN} : 0u, false, 0);
}

ResultCode gdw_sheet_set_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t xf) {
    // Leaves set_flags off, so formatting a hidden row does not show it.
    return gdw_sheet_set_row_info(sheet, row, false, 0, false, 0, true, xf);
}

ResultCode gdw_clear_row_format(xls_sheet_t* sheet, uint32_t row) {
    return gdw_sheet_set_row_xf(sheet, row, 0);
}

bool gdw_get_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t* xf) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    const gdw_row_info_t* r = s ? GeoFindRow(s, row) : nullptr;
    // XF 0 counts as no format, so a row cleared by gdw_clear_row_format falls back to its column.
    // A missing sheet gives the same answer as an unformatted row.
    bool own = r && (r->flags & GDW_ROW_HAS_XF) && r->xf != 0;
    if (xf)
        *xf = own ? r->xf : 0;
    return !own;
}

ResultCode gdw_sheet_find_row_by_pixel(xls_sheet_t* sheet, uint32_t pixel,
                                       uint32_t (*convert)(void*, uint32_t), void* data,
                                       uint32_t* row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !row)
        return kErrMissingObject;
    uint32_t limit = s->driver ? s->driver->max_rows : kGdwPackageMaxRows;
    // The engine addresses 65,536 rows (a cell position holds a 16-bit row): a search over the
    // driver's larger grid would answer rows that no cell position can hold.
    if (limit == 0 || limit > kGeoMaxRowIndex + 1)
        limit = limit == 0 ? 1 : kGeoMaxRowIndex + 1;
    const uint32_t last = limit - 1;
    // Converts a running total rather than single heights, so rounding in convert does not add up
    // from row to row. Totals beyond 32 bits are clamped first. The search needs convert never to
    // decrease as its input grows.
    auto at = [&](uint64_t twips) -> uint64_t {
        const uint32_t t = uint32_t(twips > UINT32_MAX ? UINT32_MAX : twips);
        return convert ? convert(data, t) : t;
    };
    // Row edges tile the sheet in order, so exactly one row's [top, bottom) holds the pixel;
    // past the last row's bottom the answer is the last row. One walk over the row records with
    // a running offset finds it: default rows between records are searched by bisection.
    const uint64_t def = s->default_row_height;
    // Example without convert, a default height of 300 and row 2 at 600: offset 1000 is past the
    // first two rows (0 to 600) and inside row 2 (600 to 1200). Offset 1300 passes row 2 and is
    // found in the default rows from 3 on, as row 3 (1200 to 1500).
    uint64_t off = 0;
    uint32_t next = 0; // first row not yet passed
    auto inDefaults = [&](uint32_t first, uint32_t end) -> bool {
        // Rows first .. end - 1 of the default height, the first at `off`.
        if (first >= end || pixel >= at(off + uint64_t(end - first) * def))
            return false;
        // Finds the last row whose top is at or before the pixel; the test above has already ruled
        // out a pixel below the whole block.
        uint32_t lo = first, hi = end - 1;
        while (lo < hi) {
            // Rounds up because lo may be set to mid. Rounding down would give mid == lo when two
            // rows are left, and the loop would not end.
            const uint32_t mid = lo + (hi - lo + 1) / 2;
            if (at(off + uint64_t(mid - first) * def) <= pixel)
                lo = mid;
            else
                hi = mid - 1;
        }
        *row = lo;
        return true;
    };
    for (uint32_t i = 0; i < s->row_infos.count; i++) {
        const gdw_row_info_t* r = GeoRow(s, i);
        // Records past the addressable rows are ignored, so the answer stays within last.
        if (r->row > last)
            break;
        if (inDefaults(next, r->row))
            return kResultOk;
        off += uint64_t(r->row - next) * def;
        // A hidden row has equal top and bottom edges, so the test below cannot pick it and the
        // pixel goes to a later row.
        const uint64_t h = (r->flags & GDW_ROW_HIDDEN) ? 0 : r->height;
        if (pixel >= at(off) && pixel < at(off + h)) {
            *row = r->row;
            return kResultOk;
        }
        off += h;
        next = r->row + 1;
    }
    // Covers the default rows after the last record, or the whole sheet when there are no records.
    if (inDefaults(next, last + 1))
        return kResultOk;
    *row = last;
    return kResultOk;
}

ResultCode gdw_sheet_find_row(xls_sheet_t* sheet, uint32_t offset, uint32_t* row) {
    return gdw_sheet_find_row_by_pixel(sheet, offset, nullptr, nullptr, row);
}

uint32_t gdw_sheet_default_row_height(const xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? s->default_row_height : 0;
}

ResultCode gdw_set_sheet_default_row_height(xls_sheet_t* sheet, uint32_t height) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    // Records are not touched: a row with a record keeps the height stored there, and only rows
    // without one follow the new default.
    s->default_row_height = height;
    return kResultOk;
}

// Hands out the sheet's own array, not a copy, so a change made through it changes the sheet. The
// binary searches here depend on its order by row staying intact.
xls_array* gdw_cache_row_infos(xls_sheet_t* sheet, uint32_t* default_height) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (default_height)
        *default_height = s ? s->default_row_height : 0;
    return s ? &s->row_infos : nullptr;
}

// ---- Columns ----

ResultCode gdw_sheet_get_col_width(xls_sheet_t* sheet, uint32_t col, uint32_t* offset,
                                   double* width, uint32_t* right) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    const double def = GeoDefaultWidth(s);
    double off = 0;
    uint32_t next = 0; // first column not yet counted
    double w = def;
    // Example with a default of 10 and a run 2..4 of width 20. Column 6: 2 * 10 before the run, 3
    // * 20 for it and 1 * 10 after it give offset 90. Column 3: 20 before the run and one run
    // column of 20 give offset 40 and right edge 60.
    for (uint32_t i = 0; i < s->col_infos.count; i++) {
        const gdw_col_info_t* run = GeoRun(s, i);
        if (run->first > col)
            break;
        off += double(run->first - next) * def;
        // A stored width of 0 means the run has no width of its own and takes the default; a
        // column is hidden by the flag, not by its width.
        double rw = run->width != 0 ? run->width : def;
        // For column 0 the subtraction wraps, but the value is then unused: a run that gets this
        // far holds column 0 and takes the branch below.
        uint32_t last = run->last < col ? run->last : col - 1;
        if (run->last >= col) {
            // The run holds the column: count its columns before it.
            if (!run->hidden && col > run->first)
                off += double(col - run->first) * rw;
            w = run->hidden ? 0 : rw;
            // Setting next to the column keeps the step after the loop from adding default columns
            // that the run already covers.
            next = col;
            break;
        }
        if (!run->hidden)
            off += double(last - run->first + 1) * rw;
        next = run->last + 1;
    }
    // Runs only when no run holds the column; the columns since the last run count at the default
    // width.
    if (next < col)
        off += double(col - next) * def;
    if (width)
        *width = w;
    if (offset)
        *offset = off > double(UINT32_MAX) ? UINT32_MAX : uint32_t(off);
    if (right) {
        double r = off + w;
        *right = r > double(UINT32_MAX) ? UINT32_MAX : uint32_t(r);
    }
    return kResultOk;
}

ResultCode gdw_sheet_is_col_hidden(xls_sheet_t* sheet, uint32_t col, bool* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    bool found = false;
    uint32_t pos = GeoRunPos(s, col, &found);
    *out = found && GeoRun(s, pos)->hidden;
    return kResultOk;
}

void gdw_get_col_info(xls_sheet_t* sheet, uint32_t col, gdw_col_info_t* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    // Cleared before the sheet check, so callers that ignore a missing sheet still read a defined
    // run with XF 0.
    std::memset(out, 0, sizeof(*out));
    if (!s)
        return;
    bool found = false;
    uint32_t pos = GeoRunPos(s, col, &found);
    if (found)
        *out = *GeoRun(s, pos);
    // The default is filled in as a real number. A setter that reads a run here, changes one field
    // and stores it back therefore stores that width too, while width_given stays as it was.
    if (out->width == 0)
        out->width = GeoDefaultWidth(s);
    // Narrowed to the one column asked for, even when the data came from a longer run.
    out->first = out->last = col;
}

bool gdw_get_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t* xf) {
    gdw_col_info_t run;
    gdw_get_col_info(sheet, col, &run);
    if (xf)
        *xf = run.xf;
    return run.xf == 0;
}

ResultCode gdw_set_col_info(xls_sheet_t* sheet, uint32_t col, const gdw_col_info_t* data) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !data)
        return kErrMissingObject;
    // Works on a copy whose first and last are replaced, so the caller's span is ignored and data
    // may come straight from gdw_get_col_info.
    gdw_col_info_t one = *data;
    one.first = one.last = col;
    bool found = false;
    uint32_t pos = GeoRunPos(s, col, &found);
    // The column directly follows a run with the same data: extend that run (the run before
    // the column is at pos - 1 whether or not a run holds the column).
    if (pos > 0) {
        gdw_col_info_t* prev = GeoRun(s, pos - 1);
        // Example: runs 0..2 and 3..5, and column 3 gets the data of the first. The second run
        // shrinks to 4..5 and the first grows to 0..3. The held run must give up the column before
        // prev takes it, or two runs would hold it.
        if (col > 0 && prev->last == col - 1 && GeoSameData(prev, &one)) {
            if (found) {
                gdw_col_info_t* held = GeoRun(s, pos);
                if (held->first == held->last) {
                    xls_array_remove(&s->col_infos, pos);
                } else if (held->first == col) {
                    held->first++;
                } else {
                    // A run holding the column in its middle does not start at prev->last + 1.
                    return kErrFailed;
                }
            }
            prev->last = col;
            return kResultOk;
        }
    }
    // No run holds the column and the one before cannot be extended, so it becomes a run of its
    // own in the gap.
    if (!found)
        return xls_array_insert(&s->col_infos, pos, &one);
    // A copy, because the steps below overwrite the record in place while its old span and data
    // are still needed for the two remainders and for putting it back.
    gdw_col_info_t held = *GeoRun(s, pos);
    if (held.first == held.last) {
        *GeoRun(s, pos) = one;
        return kResultOk;
    }
    // Split: before (if any), the column, after (if any).
    gdw_col_info_t before = held, after = held;
    before.last = col - 1;
    after.first = col + 1;
    uint32_t at = pos;
    if (held.first < col) {
        *GeoRun(s, at) = before;
        at++;
        OSTX_TRY(xls_array_insert(&s->col_infos, at, &one));
    } else {
        *GeoRun(s, at) = one;
    }
    if (held.last > col) {
        // In both branches above at is the position of the single column, so the rest of the old
        // run belongs right after it.
        ResultCode rc = xls_array_insert(&s->col_infos, at + 1, &after);
        if (rc != kResultOk) {
            // Put the run back as it was.
            if (held.first < col)
                xls_array_remove(&s->col_infos, at);
            *GeoRun(s, pos) = held;
            return rc;
        }
    }
    return kResultOk;
}

ResultCode gdw_sheet_set_col_width(xls_sheet_t* sheet, uint32_t col, double width) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    gdw_col_info_t run;
    // Reads the current run first so the hidden state and XF survive the width change; the hide
    // and XF setters below do the same.
    gdw_get_col_info(sheet, col, &run);
    double cap = kGeoMaxWidthChars * s->char_width_unit;
    // Only the upper end is limited. A width of 0 is stored as it is and later reads back as the
    // default width.
    run.width = width > cap ? cap : width;
    run.width_given = 1;
    return gdw_set_col_info(sheet, col, &run);
}

ResultCode gdw_sheet_hide_col(xls_sheet_t* sheet, uint32_t col, bool hide) {
    gdw_col_info_t run;
    gdw_get_col_info(sheet, col, &run);
    run.hidden = hide ? 1 : 0;
    return gdw_set_col_info(sheet, col, &run);
}

ResultCode gdw_sheet_set_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t xf) {
    gdw_col_info_t run;
    gdw_get_col_info(sheet, col, &run);
    run.xf = xf;
    return gdw_set_col_info(sheet, col, &run);
}

ResultCode gdw_clear_column_format(xls_sheet_t* sheet, uint32_t col) {
    return gdw_sheet_set_col_xf(sheet, col, 0);
}

xls_array* gdw_cache_col_infos(xls_sheet_t* sheet, uint32_t* char_width_unit) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (char_width_unit)
        *char_width_unit = s ? s->char_width_unit : 0;
    return s ? &s->col_infos : nullptr;
}

uint32_t gdw_get_cell_fallback_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    uint32_t xf = 0;
    // False means the row has its own format, which wins over the column's. Otherwise the column
    // call overwrites xf, with 0 if it has none either.
    if (!gdw_get_row_xf(sheet, row, &xf))
        return xf;
    (void)gdw_get_col_xf(sheet, col, &xf);
    return xf;
}

// ---- Range, view, selection, protection ----

ResultCode gdw_sheet_dimensions(xls_sheet_t* sheet, xls_orange* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    out->first_row = uint16_t(s->first_row);
    out->first_col = uint16_t(s->first_col);
    out->last_row = uint16_t(s->last_row);
    out->last_col = uint16_t(s->last_col);
    return kResultOk;
}

void gdw_update_sheet_dimensions(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return;
    // The range only grows here. The first edges move only downwards, so they must start at or
    // above the first used index for the range to begin there.
    s->first_col = col < s->first_col ? col : s->first_col;
    s->first_row = row < s->first_row ? row : s->first_row;
    s->last_col = col > s->last_col ? col : s->last_col;
    s->last_row = row > s->last_row ? row : s->last_row;
}

void gdw_sheet_max_dimensions(xls_sheet_t* sheet, uint32_t* col, uint32_t* row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    // Without a sheet or a driver the package limits stand in, so the caller gets an answer in any
    // case.
    uint32_t cols = s && s->driver ? s->driver->max_cols : kGdwPackageMaxCols;
    uint32_t rows = s && s->driver ? s->driver->max_rows : kGdwPackageMaxRows;
    // Cell positions hold an 8-bit column and a 16-bit row.
    uint32_t c = cols ? cols - 1 : 0, r = rows ? rows - 1 : 0;
    if (col)
        *col = c > kGeoMaxColIndex ? kGeoMaxColIndex : c;
    if (row)
        *row = r > kGeoMaxRowIndex ? kGeoMaxRowIndex : r;
}

ResultCode gdw_sheet_get_WINDOW2(xls_sheet_t* sheet, biff_window2* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    *out = s->window;
    return kResultOk;
}

ResultCode gdw_sheet_set_WINDOW2(xls_sheet_t* sheet, const biff_window2* in) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !in)
        return kErrMissingObject;
    s->window = *in;
    return kResultOk;
}

ResultCode gdw_sheet_get_pane(xls_sheet_t* sheet, biff_pane* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    *out = s->pane;
    return kResultOk;
}

ResultCode gdw_sheet_set_pane(xls_sheet_t* sheet, const biff_pane* in) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !in)
        return kErrMissingObject;
    // The caller's active pane is copied in and then replaced: 0 with both splits, 2 with only y,
    // 1 with only x, 3 with neither.
    s->pane = *in;
    if (s->pane.y)
        s->pane.active_pane = s->pane.x ? 0 : 2;
    else
        s->pane.active_pane = s->pane.x ? 1 : 3;
    return kResultOk;
}

ResultCode gdw_set_frozen_hidden_area(xls_sheet_t* sheet, int32_t col, int32_t row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    s->frozen_hidden_col = col;
    s->frozen_hidden_row = row;
    return kResultOk;
}

ResultCode gdw_get_frozen_hidden_area(xls_sheet_t* sheet, int32_t* col, int32_t* row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    if (col)
        *col = s->frozen_hidden_col;
    if (row)
        *row = s->frozen_hidden_row;
    return kResultOk;
}

ResultCode gdw_sheet_set_sel(xls_sheet_t* sheet, int32_t first_col, int32_t first_row,
                             int32_t last_col, int32_t last_row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    // Filled by position, rows before columns, while the parameters come columns first. The last
    // pair is the active cell, column before row. The corners are not sorted, so a selection
    // dragged upwards keeps its direction.
    s->sel = gdw_sheet_sel_t{first_row, first_col, last_row, last_col, first_col, first_row};
    GeoSetActivePane(s, first_row, last_row, first_col, last_col);
    return kResultOk;
}

ResultCode gdw_sheet_get_sel(xls_sheet_t* sheet, int32_t* first_col, int32_t* first_row,
                             int32_t* last_col, int32_t* last_row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    if (first_col)
        *first_col = s->sel.first_col;
    if (first_row)
        *first_row = s->sel.first_row;
    if (last_col)
        *last_col = s->sel.last_col;
    if (last_row)
        *last_row = s->sel.last_row;
    return kResultOk;
}

ResultCode gdw_sheet_set_protected(xls_sheet_t* sheet, bool on) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kErrMissingObject;
    // Changes only the switch; the set of refused actions stays, and gdw_sheet_is_action_permitted
    // ignores it while the switch is off.
    s->is_protected = on ? 1 : 0;
    return kResultOk;
}

ResultCode gdw_sheet_protected(xls_sheet_t* sheet, bool* out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    *out = s->is_protected != 0;
    return kResultOk;
}

bool gdw_sheet_is_action_permitted(xls_sheet_t* sheet, uint32_t actions) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !s->is_protected)
        return true;
    // One refused bit is enough to refuse the whole request. With protected_actions 0x6, actions
    // 0x1 is permitted, while 0x3 is not because both share 0x2.
    return (s->protected_actions & actions) == 0;
}
