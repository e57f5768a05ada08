// The input as the old part a save merges with: as a comments part and as a VML drawing, both
// merged with a few comments (one moved, one changed, one new); and as the chart part of a small
// package whose worksheet anchors it, merged with the chart read from it, unchanged and then
// changed (a series dropped, the title replaced). Every failure is a result code; nothing leaks,
// hangs or allocates without bound.
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xlx-file.h"
#include "sheet/formats/xlx-write-chart.h"
#include "sheet/formats/xlx-write-notes.h"
#include "xlx-memory-io.h"
#include "xlx-stored-zip.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Makes a relationships part with a single entry, whose id is fixed as rId1, so a part that uses
// it must refer to rId1. The target is relative to the folder of the owning part:
// "../charts/chart1.xml" seen from xl/drawings is xl/charts/chart1.xml.
std::string Rels(const std::string& type, const std::string& target) {
    return std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "relationships\"><Relationship Id=\"rId1\" Type=\"") +
           kRelNs + "/" + type + "\" Target=\"" + target + "\"/></Relationships>";
}

// The input becomes the last link of a chain: workbook, worksheet, drawing, chart. The links
// before it are fixed and valid, so the chart is reached by the normal open. A1 and B1 hold 1 and
// 2 for charts that refer to cells.
std::map<std::string, std::string> Package(std::string chart) {
    return {
        {"[Content_Types].xml",
         "<Types><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
        {"xl/workbook.xml", std::string("<workbook xmlns:r=\"") + kRelNs +
                                "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", Rels("worksheet", "worksheets/sheet1.xml")},
        {"xl/worksheets/sheet1.xml",
         std::string("<worksheet xmlns:r=\"") + kRelNs +
             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
             "</sheetData><drawing r:id=\"rId1\"/></worksheet>"},
        {"xl/worksheets/_rels/sheet1.xml.rels", Rels("drawing", "../drawings/drawing1.xml")},
        {"xl/drawings/drawing1.xml",
         "<xdr:wsDr><xdr:twoCellAnchor><xdr:graphicFrame><a:graphic><a:graphicData><c:chart "
         "r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame></xdr:twoCellAnchor>"
         "</xdr:wsDr>"},
        {"xl/drawings/_rels/drawing1.xml.rels", Rels("chart", "../charts/chart1.xml")},
        {"xl/charts/chart1.xml", std::move(chart)},
    };
}

// A read position over borrowed bytes. The position starts at 0 and never passes size, which keeps
// the subtraction in Read from wrapping.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at;
    static unsigned Read(void* context, unsigned max, char* buffer, unsigned* delivered) {
        auto* b = static_cast<Bytes*>(context);
        // Ten bytes read with a maximum of 4 arrive as 4, 4, 2 and then 0. The end is reported as
        // zero bytes delivered with a successful return, not as an error.
        const size_t n = std::min(size_t(max), b->size - b->at);
        std::memcpy(buffer, b->data + b->at, n);
        b->at += n;
        *delivered = unsigned(n);
        return 0;
    }
};

/// Runs one merge over the input on a fresh tokenizer and output.
template <typename Merge> void OverInput(const uint8_t* data, size_t size, Merge merge) {
    // Each call starts again at the first byte, so several merges can use the same input. The
    // object is declared before the tokenizer, which keeps a pointer to it, and so is destroyed
    // after it.
    Bytes bytes{data, size, 0};
    DXMLTokenizer tokenizer;
    if (tokenizer.Initialize(&Bytes::Read, &bytes) != kXMLOk)
        return;
    string_builder_t buffer{};
    gdw_xlx_part_out_t out{&buffer, nullptr};
    (void)merge(&out, &tokenizer);
    // The merged text is thrown away whatever the merge returned; partial output of a failed merge
    // is freed here too.
    sb_free(&buffer);
}

void Notes(const uint8_t* data, size_t size) {
    zuv_mem mem{};
    if (gdw_os_get_mem(&mem) != kResultOk)
        return;
    xls_array list{};
    // The array keeps a pointer to the local allocator, so it has to be freed before this function
    // returns.
    list.mem = &mem;
    // Insertion takes an untyped pointer, so this size must match the type of the notes below.
    list.element_size = sizeof(gdw_cache_comment_t);
    static uint16_t kText[] = {'n', 'o', 't', 'e', '&', 0};
    // The first note carries two different positions, 0, 2 and 0, 1, which makes it the moved one.
    // In the other two both positions agree.
    const gdw_cache_comment_t notes[] = {
        {0, 2, kText, 0, 1, 0}, {4, 4, kText, 4, 4, 1}, {3, 8, kText, 3, 8, 1}};
    for (const gdw_cache_comment_t& c : notes)
        if (xls_array_insert(&list, list.count, &c) != kResultOk)
            break;
    // Both writers get the same list, each with its own tokenizer at the start of the input.
    OverInput(data, size, [&](gdw_xlx_part_out_t* out, DXMLTokenizer* t) {
        return gdw_xlx_write_comments_part(out, t, &list);
    });
    OverInput(data, size, [&](gdw_xlx_part_out_t* out, DXMLTokenizer* t) {
        return gdw_xlx_write_vml_part(out, t, 1, &list);
    });
    xls_array_free(&list);
}

// Opens the package around the input, takes the first chart of its first sheet and merges it back
// into the very bytes it was read from. Without a chart, only the open and close are exercised.
void Chart(const uint8_t* data, size_t size) {
    xls_pool pool{};
    if (gdw_os_get_mem(&pool.mem) != kResultOk)
        return;
    xlxtest::MemoryDocument doc(
        xlxtest::StoredZip(Package(std::string(reinterpret_cast<const char*>(data), size))));
    pool.io = doc.io;
    xls_file* wb = nullptr;
    if (gdw_xlx_open(&pool, nullptr, &wb) != kResultOk)
        return;
    xls_sheet_t* sheet = gdw_sheet_handle(wb, 0);
    xls_array* records = gdw_cache_charts(sheet);
    gdw_chart_t* chart = nullptr;
    // The order of the tests matters: element 0 is taken only once the count is known not to be
    // zero, and the chart is used only if the call succeeded and also set the pointer.
    if (records && records->count &&
        gdw_cache_chart_ptr(sheet, static_cast<gdw_cache_chart_t*>(xls_array_access(records, 0)),
                            &chart) == kResultOk &&
        chart) {
        (void)gdw_xlx_refresh_chart_values(sheet, chart);
        // The edits come after the merge in each pass, so the first merge sees the chart as read
        // and the second sees it changed. A chart with three series is merged with three, then
        // with two, and the write after the loop gets one.
        for (bool changed : {false, true}) {
            OverInput(data, size, [&](gdw_xlx_part_out_t* out, DXMLTokenizer* t) {
                return gdw_xlx_merge_chart(out, t, chart, sheet, changed);
            });
            if (chart->series.count) {
                // The contents are freed while the series is still element 0. Once it is removed,
                // that index would mean the next series.
                free_chart_series(
                    static_cast<gdw_chart_series_t*>(xls_array_access(&chart->series, 0)));
                xls_array_remove(&chart->series, 0);
            }
            static const uint16_t kTitle[] = {'T', '<', 0};
            // The old title goes before its pointer is overwritten. In the second pass this
            // releases the copy made in the first.
            gdw_chart_free_text(&chart->title);
            chart->title.text = ucs2_dup(kTitle);
        }
        // Writes the twice-edited chart with no old part to merge with, so this path runs even
        // when both merges were refused.
        string_builder_t buffer{};
        gdw_xlx_part_out_t out{&buffer, nullptr};
        (void)gdw_xlx_write_new_chart(&out, chart, sheet, false);
        sb_free(&buffer);
    }
    gdw_xlx_close(&wb);
}

} // namespace

// No byte is spent on choosing a mode: the whole input goes through both halves, so a seed can be
// a plain comments, VML or chart part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Notes(data, size);
    Chart(data, size);
    return 0;
}
