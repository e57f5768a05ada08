// Small SpreadsheetML packages written by the test itself, and opening them through the package
// reader: a workbook of one or more sheets whose parts a test replaces or adds to.
#pragma once

#include "core/vfile.h"
#include "core/zip.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xlx-file.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace xlxtest {

using Parts = std::map<std::string, std::string>;

// Declared both as a plain string and as the prefix Rel() builds relationship types from, so the
// namespace bound to r: and the types always agree.
inline const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each ASSERT here returns from this function alone: a failed step is recorded, but the caller
// goes on. Entries are written in the map's key order, whatever order a test added them in.
inline void WriteZip(const std::string& path, const Parts& parts) {
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    // The context holds the address of the file and the callbacks are filled from the context, so
    // all three must stay alive until zipClose().
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    ASSERT_NE(zip, nullptr);
    ZipFileInfo info{};
    // A constant date keeps the entry headers the same from run to run.
    info.dosDate = 0x5A210000;
    for (const auto& [name, data] : parts) {
        // Method 8 with level -1 is deflate at zlib's default level, so the reader has to inflate
        // these parts.
        ASSERT_EQ(
            zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, -1),
            ZipOk);
        ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), uint32_t(data.size())), ZipOk);
        ASSERT_EQ(zipCloseFileInZip(zip), ZipOk);
    }
    // The central directory is written only here; without it the entries could not be found by a
    // reader.
    ASSERT_EQ(zipClose(zip, nullptr), ZipOk);
}

// The strings are put in as they are, without escaping, so callers pass well-formed XML. Elements
// that belong ahead of sheetData go in `before`, the others in `after`; the r prefix is declared
// so that either may use r:id.
inline std::string Worksheet(const std::string& data, const std::string& before = "",
                             const std::string& after = "") {
    return std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" +
           kRelNs + "\">" + before + "<sheetData>" + data + "</sheetData>" + after + "</worksheet>";
}

inline std::string Styles(const std::string& inner = "") {
    return std::string("<styleSheet xmlns=\"") + kMainNs + "\">" + inner + "</styleSheet>";
}

inline std::string WorkbookXml(const std::string& sheets,
                               const std::string& views = "<bookViews><workbookView/></bookViews>",
                               const std::string& extra = "") {
    return std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" + views +
           "<sheets>" + sheets + "</sheets>" + extra + "</workbook>";
}

// Only the last segment of the type is passed: "worksheet" becomes kRelNs + "/worksheet". A target
// is relative to the folder of the part that owns the relationships, or starts at the package root
// when it begins with a slash.
inline std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/" + type + "\" Target=\"" +
           target + "\"/>";
}

inline std::string Rels(const std::string& inner) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\">" +
           inner + "</Relationships>";
}

// The part name needs its leading slash, unlike the keys of Parts, which are archive entry names
// without one.
inline std::string Override(const std::string& part, const std::string& type) {
    return "<Override PartName=\"" + part +
           "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type + "\"/>";
}

/// A workbook of one worksheet (xl/worksheets/sheet1.xml holding `cells` as its sheetData) with
/// styles and, when given, shared strings.
inline Parts Book(const std::string& cells = "", const std::string& sst = "") {
    Parts p;
    std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>" +
        Override("/xl/workbook.xml", "spreadsheetml.sheet.main+xml") +
        Override("/xl/styles.xml", "spreadsheetml.styles+xml") +
        Override("/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml") +
        Override("/xl/theme/theme1.xml", "theme+xml");
    // An empty string leaves out both the part and its content type, so the two always come
    // together.
    if (!sst.empty()) {
        types += Override("/xl/sharedStrings.xml", "spreadsheetml.sharedStrings+xml");
        p["xl/sharedStrings.xml"] = sst;
    }
    p["[Content_Types].xml"] = types + "</Types>";
    p["_rels/.rels"] = Rels(Rel("rId1", "officeDocument", "xl/workbook.xml"));
    p["xl/workbook.xml"] = WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>");
    // The rId1 here is the one the sheet element in xl/workbook.xml names; a test that replaces
    // one of these parts must keep the ids in step.
    p["xl/_rels/workbook.xml.rels"] = Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml"));
    p["xl/styles.xml"] = Styles();
    p["xl/worksheets/sheet1.xml"] = Worksheet(cells);
    return p;
}

/// Book() whose worksheet has `before` and `after` around its sheetData.
inline Parts BookSheet(const std::string& cells, const std::string& before,
                       const std::string& after = "") {
    Parts p = Book();
    p["xl/worksheets/sheet1.xml"] = Worksheet(cells, before, after);
    return p;
}

/// A package written into a scratch folder and opened through the package reader.
struct Opened {
    // Members are destroyed in reverse order, so the folder declared first outlives the file in
    // it.
    testsupport::ScopedDir dir;
    VFile file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    // Starts as a failure; tests check it before using wb, which stays null when the open fails.
    ResultCode rc = kErrFailed;

    /// defer: the stored results stay, neither listed nor recalculated.
    explicit Opened(const Parts& parts, bool defer = false) {
        const std::string path = dir.str() + "/book.xlsx";
        WriteZip(path, parts);
        // EXPECT is used throughout because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(kResultOk, file.Init(path.c_str()));
        EXPECT_EQ(kResultOk, file.Open(VFile::kRead));
        EXPECT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
        zuv_io_get_from_vfile(&file, &pool.io);
        rc = gdw_xlx_open(&pool, nullptr, &wb, defer);
        if (rc != kResultOk) {
            EXPECT_EQ(nullptr, wb);
        }
    }
    ~Opened() {
        // The workbook goes first: it reads through pool.io, which is set up on the file closed
        // next.
        gdw_xlx_close(&wb);
        (void)file.Close();
    }
    // pool.io is made from the address of file, and the workbook from that of pool, so a copy
    // would still refer to the original's members.
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    gdw_wb_cache_t* cache() const { return gdw_cache_wb_get(wb); }
    gdw_xls_sheet_t* sheet(uint32_t i = 0) const { return gdw_sheet(gdw_sheet_handle(wb, i)); }
    gdw_zfile_ident_t* package() const { return gdw_xlx_package(wb); }
    // The cast is unchecked: T has to be the type the array really stores.
    template <typename T> T* at(xls_array* a, uint32_t i) const {
        return static_cast<T*>(xls_array_access(a, i));
    }
};

/// UTF-8 of engine text.
inline std::string Utf8(const uint16_t* text) {
    if (!text)
        return "(null)";
    // The converted copy belongs to the caller and is released with free() once its bytes are in
    // `out`; a null result gives an empty string.
    char* s = dup2utf8(text);
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

} // namespace xlxtest
