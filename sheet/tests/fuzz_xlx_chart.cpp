// The input as the chart part of a small package whose worksheet anchors it in a drawing: the
// workbook opened (the chart pre-read), the chart read into the model the engine gets; and the
// same bytes read as a chart part handed over without a workbook. Every failure is a result
// code; nothing leaks, hangs or allocates without bound.
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/engine/sheet-charts.h"
#include "sheet/formats/xlx-charts.h"
#include "sheet/formats/xlx-file.h"
#include "xlx-memory-io.h"
#include "xlx-stored-zip.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

// Serves twice: as the r: prefix's namespace in the workbook and worksheet, and as the stem of
// each relationship Type, such as this text followed by "/chart".
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds a relationships part with a single entry, named rId1. Each part has its own such file, so
// the same r:id="rId1" leads to a different target depending on the part that uses it.
std::string Rels(const std::string& type, const std::string& target) {
    return std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "relationships\"><Relationship Id=\"rId1\" Type=\"") +
           kRelNs + "/" + type + "\" Target=\"" + target + "\"/></Relationships>";
}

// The parts form a chain that must stay unbroken for the input to be reached: workbook, sheet1,
// drawing1, chart1, each step going through the .rels part beside its owner. Targets are relative
// to the owner's folder, so "../charts/chart1.xml" from xl/drawings means xl/charts/chart1.xml.
// Renaming a part means changing its key, its .rels key and the target that points to it.
std::map<std::string, std::string> Package(std::string chart) {
    return {
        {"[Content_Types].xml",
         "<Types><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
         "PartName=\"/xl/styles.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>"},
        {"xl/workbook.xml", std::string("<workbook xmlns:r=\"") + kRelNs +
                                "\"><bookViews><workbookView/></bookViews><sheets><sheet "
                                "name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", Rels("worksheet", "worksheets/sheet1.xml")},
        {"xl/styles.xml", "<styleSheet/>"},
        {"xl/worksheets/sheet1.xml",
         std::string("<worksheet xmlns:r=\"") + kRelNs +
             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
             "<drawing r:id=\"rId1\"/></worksheet>"},
        {"xl/worksheets/_rels/sheet1.xml.rels", Rels("drawing", "../drawings/drawing1.xml")},
        {"xl/drawings/drawing1.xml",
         "<xdr:wsDr><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col></xdr:from><xdr:to>"
         "<xdr:col>5</xdr:col></xdr:to><xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr "
         "id=\"2\" name=\"Chart 1\"/></xdr:nvGraphicFramePr><a:graphic><a:graphicData>"
         "<c:chart r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame>"
         "</xdr:twoCellAnchor></xdr:wsDr>"},
        {"xl/drawings/_rels/drawing1.xml.rels", Rels("chart", "../charts/chart1.xml")},
        {"xl/charts/chart1.xml", std::move(chart)},
    };
}

// A read cursor over memory it does not own. The position never passes size, which keeps the
// subtraction in Read from wrapping.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at;
    // Hands out at most max bytes and moves on. The end is shown by zero bytes delivered, not by
    // an error: ten bytes read four at a time give 4, 4, 2, then 0, each returning 0.
    static unsigned Read(void* context, unsigned max, char* buffer, unsigned* delivered) {
        auto* b = static_cast<Bytes*>(context);
        const size_t n = std::min(size_t(max), b->size - b->at);
        std::memcpy(buffer, b->data + b->at, n);
        b->at += n;
        *delivered = unsigned(n);
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_pool pool{};
    if (gdw_os_get_mem(&pool.mem) != kResultOk)
        return 0;
    {
        // This pass runs before pool.io is set, as the chart part comes through the callback and
        // needs no document.
        Bytes bytes{data, size, 0};
        gdw_chart_t chart;
        (void)gdw_xlx_get_chart_file_sgw(&chart, Bytes::Read, &bytes, &pool, nullptr);
        // Runs whether or not the read succeeded, so the reader must leave the model in a state
        // that can be freed even on failure.
        xls_free_chart(&chart);
    }
    // The string is built with an explicit size, so zero bytes in the input reach the chart part.
    // The document backs pool.io and must outlive the workbook.
    xlxtest::MemoryDocument doc(
        xlxtest::StoredZip(Package(std::string(reinterpret_cast<const char*>(data), size))));
    pool.io = doc.io;
    xls_file* wb = nullptr;
    if (gdw_xlx_open(&pool, nullptr, &wb) != kResultOk)
        return 0;
    xls_sheet_t* sheet = gdw_sheet_handle(wb, 0);
    const xls_array* records = gdw_cache_charts(sheet);
    // A null record list skips the loop. The index into the cached records is also the chart index
    // passed to the read.
    for (uint32_t i = 0; records && i < records->count; i++) {
        gdw_chart_t chart{};
        if (gdw_read_chart(sheet, &chart, nullptr, int32_t(i)) == kResultOk)
            xls_free_chart(&chart);
    }
    // Comes after the last chart is freed and while the document behind the workbook still exists.
    gdw_xlx_close(&wb);
    return 0;
}
