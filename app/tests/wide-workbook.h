// A workbook wider than the engine holds, for the spreadsheet screen's tests: a package whose
// one sheet, "Wide", holds A1 (1) and cells in columns IW (2) and KY (3), past the 256 columns
// the engine keeps, so that it opens with what fits and is locked.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "xlx-stored-zip.h"

namespace gridwell_driver {

/// Writes the wide workbook to `path`; false when it cannot be written.
inline bool WriteWideWorkbook(const std::string& path) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/";
    const std::string kinds = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    const auto relation = [&](const std::string& type, const std::string& target) {
        return "<Relationships xmlns=\"" + pkg +
               "relationships\"><Relationship Id=\"rId1\" Type=\"" + rel + "/" + type +
               "\" Target=\"" + target + "\"/></Relationships>";
    };
    const std::vector<uint8_t> zip = xlxtest::StoredZip({
        {"[Content_Types].xml",
         "<Types xmlns=\"" + pkg + "content-types\"><Default Extension=\"rels\" ContentType=\"" +
             "application/vnd.openxmlformats-package.relationships+xml\"/><Override "
             "PartName=\"/xl/workbook.xml\" ContentType=\"" +
             kinds +
             "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" "
             "ContentType=\"" +
             kinds + "worksheet+xml\"/></Types>"},
        {"_rels/.rels", relation("officeDocument", "xl/workbook.xml")},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"Wide\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", relation("worksheet", "worksheets/sheet1.xml")},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + main +
             "\"><dimension ref=\"A1:KY1\"/><sheetData><row r=\"1\">"
             "<c r=\"A1\"><v>1</v></c><c r=\"IW1\"><v>2</v></c><c r=\"KY1\"><v>3</v></c>"
             "</row></sheetData></worksheet>"},
    });
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
    return bool(out.flush());
}

} // namespace gridwell_driver
