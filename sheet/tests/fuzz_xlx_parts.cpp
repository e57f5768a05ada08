// One part of a small valid package at a time: the first byte of the input chooses the part
// (workbook, styles, shared strings, worksheet, theme, comments, the worksheet's relationships),
// the rest is its XML. Every failure is a result code; nothing leaks.
#include "sheet/core/base/zuv-mem.h"
#include "sheet/formats/xlx-file.h"
#include "xlx-memory-io.h"
#include "xlx-stored-zip.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

// The worksheet and the comments have no Override here. The package points to them only through
// the two .rels parts that Base supplies.
const char kTypes[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "<Override PartName=\"/xl/theme/theme1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.theme+xml\"/></Types>";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Returns a fresh map on each call, so the caller can overwrite one entry without affecting the
// next run. The parts lean on each other: the workbook's rId1 leads to the worksheet, cell A1
// takes shared string 0, B1 computes N*2 through the defined name N, which is S!$A$1, and the
// worksheet's own relationships lead to the comment on A1. Damage to one part therefore also tests
// how the others cope with it.
std::map<std::string, std::string> Base() {
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                             "2006/relationships\">";
    return {
        {"[Content_Types].xml", kTypes},
        {"xl/workbook.xml",
         std::string("<workbook xmlns:r=\"") + kRelNs +
             "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"S\" sheetId=\"1\" "
             "r:id=\"rId1\"/></sheets><definedNames><definedName name=\"N\">S!$A$1"
             "</definedName></definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         rels + "<Relationship Id=\"rId1\" Type=\"" + kRelNs +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/styles.xml", "<styleSheet><fonts><font><b/><sz val=\"11\"/></font></fonts>"
                          "<cellXfs><xf fontId=\"0\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml", "<sst><si><t>a</t></si></sst>"},
        {"xl/theme/theme1.xml", "<a:theme><a:themeElements><a:clrScheme><a:dk1><a:srgbClr "
                                "val=\"000000\"/></a:dk1></a:clrScheme></a:themeElements>"
                                "</a:theme>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\">"
         "<f>N*2</f></c></row></sheetData></worksheet>"},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         rels + "<Relationship Id=\"rId1\" Type=\"" + kRelNs +
             "/comments\" Target=\"../comments1.xml\"/></Relationships>"},
        {"xl/comments1.xml", "<comments><commentList><comment ref=\"A1\"><text><t>c</t></text>"
                             "</comment></commentList></comments>"},
    };
}

// Each entry must match a key of Base exactly, because the entry point assigns through operator[]
// and a different spelling would add a stray part instead of replacing one. The order is part of
// the input format: inserting or moving an entry changes which part a stored input selects. The
// content types and the workbook's relationships are not in the list, so they stay intact.
const char* const kTargets[] = {"xl/workbook.xml",
                                "xl/styles.xml",
                                "xl/sharedStrings.xml",
                                "xl/worksheets/sheet1.xml",
                                "xl/theme/theme1.xml",
                                "xl/comments1.xml",
                                "xl/worksheets/_rels/sheet1.xml.rels"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector byte must exist before it is read. An input of just that byte is accepted and
    // leaves the chosen part empty.
    if (size < 1)
        return 0;
    std::map<std::string, std::string> parts = Base();
    // The modulo makes each byte value a valid choice: with seven targets, 9 gives index 2, the
    // shared strings.
    parts[kTargets[data[0] % std::size(kTargets)]] =
        std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    // The archive is rebuilt around the replaced part, so the input is tried as XML and need not
    // form a ZIP itself.
    xlxtest::MemoryDocument doc(xlxtest::StoredZip(parts));
    xls_pool pool{};
    if (gdw_os_get_mem(&pool.mem) != kResultOk)
        return 0;
    pool.io = doc.io;
    xls_file* wb = nullptr;
    // Only a workbook that opened is closed. A refused package also ends in the return of 0, so a
    // finding shows up as a crash or a sanitizer report and not as a return value.
    if (gdw_xlx_open(&pool, nullptr, &wb) == kResultOk)
        gdw_xlx_close(&wb);
    return 0;
}
