// The input as the records of a chart sheet's substream (after its BOF) in a small binary
// workbook whose other sheet holds numbers: the chart is read, then edited twice as the user
// would (type, titles, 3-D, range). Every failure is a result code; the stream stays consistent
// with the positions the workbook keeps.
#include "fuzz-xls-file.h"

#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-chart-read.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-stream-check.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdio>
#include <cstdlib>

using namespace fuzzxls;

namespace {

// Appends the low 16 bits, low byte first, whatever the host's byte order; higher bits are
// dropped. Put16(b, 0x0600) adds 00 06, and Put32 builds on it by sending the low half first.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// The length field has 16 bits and nothing is split into CONTINUE records, so a payload must stay
// under 65536 bytes. The ones built here are a few dozen bytes at most.
void Rec(std::vector<uint8_t>& b, uint16_t type, const std::vector<uint8_t>& data) {
    Put16(b, type);
    Put16(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}
std::vector<uint8_t> Bof(uint16_t type) {
    std::vector<uint8_t> d;
    Put16(d, 0x0600);
    Put16(d, type);
    Put16(d, 10101);
    Put16(d, 1997);
    Put32(d, 0x80C1);
    Put32(d, 0x0206);
    return d;
}

// Globals (XFs, WINDOW1, two BOUNDSHEETs, this workbook's SUPBOOK and one EXTERNSHEET entry for
// "Data"), "Data" with numbers in A1:C5, then "Chart": BOF, the input, EOF.
std::vector<uint8_t> Stream(const uint8_t* data, size_t size) {
    std::vector<uint8_t> s;
    Rec(s, 0x0809, Bof(0x0005));
    // Cells refer to XFs by index: the last of the sixteen, index 15, differs from the others in
    // bytes 4 and 5 and is the one the number cells below use.
    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> xf(20, 0);
        xf[4] = i < 15 ? 0xF5 : 0x01;
        xf[5] = i < 15 ? 0xFF : 0x00;
        Rec(s, 0x00E0, xf);
    }
    Rec(s, 0x003D, std::vector<uint8_t>(18, 0));
    size_t fields[2];
    const char* names[2] = {"Data", "Chart"};
    for (int i = 0; i < 2; ++i) {
        // Skips the record's four-byte header, so this is the offset of the four zero bytes that
        // later receive the sheet's position. An offset stays good while the vector grows; a
        // pointer would not.
        fields[i] = s.size() + 4;
        std::vector<uint8_t> d(4, 0);
        d.push_back(0);
        d.push_back(i == 0 ? 0 : 2);
        d.push_back(uint8_t(std::strlen(names[i])));
        d.push_back(0);
        d.insert(d.end(), names[i], names[i] + std::strlen(names[i]));
        Rec(s, 0x0085, d);
    }
    std::vector<uint8_t> supbook;
    Put16(supbook, 2);
    Put16(supbook, 0x0401);
    Rec(s, 0x01AE, supbook);
    // One entry: SUPBOOK 0, first sheet 0, last sheet 0, which is "Data".
    std::vector<uint8_t> extern_sheet;
    Put16(extern_sheet, 1);
    Put16(extern_sheet, 0);
    Put16(extern_sheet, 0);
    Put16(extern_sheet, 0);
    Rec(s, 0x0017, extern_sheet);
    Rec(s, 0x000A, {});
    // The position is known only now that the globals are complete, so it is patched into the
    // first BOUNDSHEET. Nothing may be inserted ahead of this point afterwards.
    const uint32_t data_at = uint32_t(s.size());
    std::memcpy(&s[fields[0]], &data_at, 4);
    Rec(s, 0x0809, Bof(0x0010));
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 3; ++c) {
            std::vector<uint8_t> d;
            Put16(d, r);
            Put16(d, c);
            Put16(d, 15);
            // Each cell's value tells its place: row 4, column 2 holds 42.
            const double v = 10.0 * r + c;
            uint8_t raw[8];
            std::memcpy(raw, &v, 8);
            d.insert(d.end(), raw, raw + 8);
            Rec(s, 0x0203, d);
        }
    std::vector<uint8_t> window2;
    Put16(window2, 0x06B6);
    window2.resize(18, 0);
    Rec(s, 0x023E, window2);
    Rec(s, 0x000A, {});
    const uint32_t chart_at = uint32_t(s.size());
    std::memcpy(&s[fields[1]], &chart_at, 4);
    Rec(s, 0x0809, Bof(0x0020));
    // The input brings its own record headers. An EOF record inside it ends the substream early,
    // and a last record with too large a length swallows the EOF appended next.
    s.insert(s.end(), data, data + size);
    Rec(s, 0x000A, {});
    return s;
}

bool Consistent(xls_file* wb) {
    xls_check_report report{};
    const bool ok = xls_check_stream(&wb->pool, wb->book->io, nullptr, &report) == kResultOk;
    if (!ok)
        std::fprintf(stderr, "stream no longer consistent: %s\n", report.problem);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    xls_func_library_install();
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem);
    // The workbook reads and writes through file.io, so the store has to live until after
    // xls_close.
    Store file({});
    if (!MakeFile(Stream(data, size), mem, &file))
        return 0;
    xls_pool pool{};
    pool.mem = mem;
    pool.io = file.io;
    xls_file* wb = nullptr;
    if (xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC, nullptr, GDW_FORMAT_BIFF,
                 nullptr) != kResultOk)
        return 0;
    // Damaged input may still open with another sheet count or with a chart sheet that has no
    // book. The count is tested first, so sheets[1] is not touched unless it exists.
    if (wb->sheet_info.count == 2 && wb->sheets[1]->book) {
        xls_sheet_t* dataSheet = wb->sheets[0];
        xls_sheet_t* chartSheet = wb->sheets[1];
        gdw_chart_t chart{};
        uint8_t owned = 0;
        // A chart sheet is asked for with index -1. The model is freed only when the read
        // succeeded and reported it as owned.
        if (xls_read_chart(chartSheet, &chart, &owned, -1) == kResultOk && owned)
            xls_free_chart(&chart);
        // The input's last bytes choose the edits.
        const uint8_t a = size ? data[size - 1] : 0;
        const uint8_t b = size > 1 ? data[size - 2] : 0;
        static const uint16_t kTitle[] = {'T', 'i', 't', 'l', 'e', 0};
        static const uint16_t kAxis[] = {'A', 'x', 'i', 's', 0};
        static const uint16_t kSeries[] = {'S', 0};
        const uint16_t* titles[3] = {kSeries, nullptr, kSeries};
        for (int step = 0; step < 2; ++step) {
            // The fields share bits of one byte. For 0x75: family 1, options 13, series in
            // columns, last column 1, chart and x-axis titles set, no y-axis title.
            const uint8_t pick = step ? b : a;
            gdw_xls_write_chart_data_t request{};
            request.family = pick & 3;
            request.options = uint8_t((pick >> 2) & 0x0F);
            request.stock = request.family == GDW_CHART_FAMILY_LINE ? (pick >> 6) % 3 : 0;
            request.range.first = {dataSheet, 0, 0, 0, 0};
            // The range starts at A1 and ends in row index 2, then 4, and in column index 0 to 2,
            // so it stays inside the numbers of A1:C5. A top-bits value of 3 wraps to column 0.
            request.range.last = {dataSheet, step ? 4 : 2, (pick >> 6) % 3, 0, 0};
            request.series_in_columns = (pick >> 5) & 1;
            // Capped at 3 because titles has three entries; its middle one is null, so a series
            // without a title is covered too.
            request.series_count = uint16_t(std::min<uint32_t>(
                3, gdw_chart_series_range_width(&request.range, request.series_in_columns)));
            request.chart_title = (pick & 0x10) ? kTitle : nullptr;
            request.x_axis_title = (pick & 0x20) ? kAxis : nullptr;
            request.y_axis_title = (pick & 0x40) ? nullptr : kAxis;
            request.series_titles = titles;
            // The edit takes the workbook and no sheet, so the chart sheet has to be the active
            // one first.
            if (xls_set_active_sheet(wb, chartSheet) != kResultOk)
                break;
            // The input can be inconsistent from the start, so an edit is blamed only if the
            // stream passed just before it. The edit's own result is ignored: a refused edit must
            // leave the stream consistent too.
            const bool before = Consistent(wb);
            (void)xls_edit_current_chart(wb, &request, -1, nullptr);
            if (before && !Consistent(wb))
                abort();
        }
    }
    xls_close(wb);
    return 0;
}
