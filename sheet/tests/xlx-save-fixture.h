// Saving a package workbook into a scratch file and reading the saved archive back: its entry
// names in archive order and each entry's inflated bytes.
#pragma once

#include "core/vfile.h"
#include "core/zip.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/zuv-io.h"
#include "testsupport/scoped-dir.h"
#include "xlx-fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace xlxsavetest {

/// Entries of a ZIP archive on disk in archive order, with their inflated bytes; empty when the
/// archive cannot be read.
inline std::vector<std::pair<std::string, std::string>> ReadZip(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    UnzipArchive* zip = unzOpen2(path.c_str(), nullptr);
    if (!zip)
        return out;
    // The end of the directory and an error both end the loop, so a damaged archive shows up as
    // missing entries rather than as a failure here.
    for (int err = unzGoToFirstFile(zip); err == ZipOk; err = unzGoToNextFile(zip)) {
        char name[512];
        ZipEntryInfo info{};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != ZipOk)
            break;
        std::string data;
        // An entry that cannot be opened is still listed, with empty data, so its name and place
        // in the order are kept.
        if (unzOpenCurrentFile(zip) == ZipOk) {
            char buffer[4096];
            int n = 0;
            // Zero marks the end of the entry and a negative value an error; both stop the
            // reading.
            while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
                data.append(buffer, size_t(n));
            // The checksum of a fully read entry is compared on closing, so this is where corrupt
            // data is reported.
            EXPECT_EQ(ZipOk, unzCloseCurrentFile(zip)) << name;
        }
        out.emplace_back(name, data);
    }
    unzClose(zip);
    return out;
}

// The pointer leads into `parts`, so the vector has to be kept in a variable while it is used; the
// result of SavedFile::Parts() passed directly is gone at the end of the statement. With duplicate
// names the first entry wins.
inline const std::string* Find(const std::vector<std::pair<std::string, std::string>>& parts,
                               const std::string& name) {
    for (const auto& p : parts)
        if (p.first == name)
            return &p.second;
    return nullptr;
}

/// A saved copy of a workbook in a scratch file (kept open for the package to read on).
struct SavedFile {
    // Declared first and so destroyed last, after the file that lies in it.
    testsupport::ScopedDir dir;
    std::string path;
    VFile file;
    zuv_io io{};
    ResultCode rc = kErrFailed;

    explicit SavedFile(xls_file* wb, const char* leaf = "saved.xlsx") {
        path = dir.str() + "/" + leaf;
        EXPECT_EQ(kResultOk, file.Init(path.c_str()));
        // The file has to exist before it can be opened for reading and writing, hence Create()
        // ahead of Open().
        EXPECT_EQ(kResultOk, file.Create());
        EXPECT_EQ(kResultOk, file.Open(VFile::kReadWrite));
        zuv_io_get_from_vfile(&file, &io);
        // Kept rather than expected to succeed, so that a test can also check a save that fails.
        rc = gdw_save_as(wb, &io);
        // Parts() opens the file a second time by its path, so what was written through this
        // handle has to have reached the file by then.
        EXPECT_EQ(kResultOk, file.Sync());
    }
    // io is set up on the address of file, which a copy would not follow.
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;

    // Reads the archive again on each call; compare entries from one result rather than from
    // several.
    std::vector<std::pair<std::string, std::string>> Parts() const { return ReadZip(path); }
};

// Holds a zero byte in the middle, so it can only be handled with an explicit length.
inline const char kPrinter[] = "\x01\x02printer\x00settings\xff";
inline const char kTheme[] =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "name=\"Office\"><a:themeElements/></a:theme>";

// Three worksheets; the first with printer settings, the second with a comment (its comments
// part, VML drawing and relationships), a theme and a calculation chain.
inline xlxtest::Parts ThreeSheets() {
    xlxtest::Parts p = xlxtest::Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    std::string types = p["[Content_Types].xml"];
    // Book() has already closed the list, so the new types go in ahead of the closing tag; its
    // entries for the workbook, styles, theme and first sheet stay.
    types.insert(types.find("</Types>"),
                 "<Default Extension=\"bin\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.printerSettings\"/>"
                 "<Default Extension=\"vml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.vmlDrawing\"/>" +
                     xlxtest::Override("/xl/worksheets/sheet2.xml", "spreadsheetml.worksheet+xml") +
                     xlxtest::Override("/xl/worksheets/sheet3.xml", "spreadsheetml.worksheet+xml") +
                     xlxtest::Override("/xl/comments1.xml", "spreadsheetml.comments+xml") +
                     xlxtest::Override("/xl/calcChain.xml", "spreadsheetml.calcChain+xml"));
    p["[Content_Types].xml"] = types;
    p["xl/workbook.xml"] =
        xlxtest::WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                             "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/>"
                             "<sheet name=\"Three\" sheetId=\"3\" r:id=\"rId3\"/>");
    // Replaces the relationships of Book(), whose single entry would leave sheets two and three
    // without a part. The second sheet's target starts at the package root while the others are
    // relative to xl/, so both forms occur.
    p["xl/_rels/workbook.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                      xlxtest::Rel("rId2", "worksheet", "/xl/worksheets/sheet2.xml") +
                      xlxtest::Rel("rId3", "worksheet", "worksheets/sheet3.xml") +
                      xlxtest::Rel("rId4", "theme", "theme/theme1.xml") +
                      xlxtest::Rel("rId5", "styles", "styles.xml") +
                      xlxtest::Rel("rId6", "calcChain", "calcChain.xml"));
    p["xl/theme/theme1.xml"] = kTheme;
    p["xl/calcChain.xml"] = "<calcChain xmlns=\"" + std::string(xlxtest::kMainNs) +
                            "\"><c r=\"A1\" i=\"1\"/></calcChain>";
    // The length is the array's less its terminator, 19 bytes; made from the pointer alone, the
    // string would stop at the zero byte after 9.
    p["xl/printerSettings/printerSettings1.bin"] = std::string(kPrinter, sizeof kPrinter - 1);
    // Relative to xl/worksheets/, so ".." leads to xl/printerSettings/.
    p["xl/worksheets/_rels/sheet1.xml.rels"] = xlxtest::Rels(
        xlxtest::Rel("rId1", "printerSettings", "../printerSettings/printerSettings1.bin"));
    // The rId2 of legacyDrawing is looked up in this sheet's own relationships below, where it is
    // the VML drawing; the workbook's rId2 is a different one.
    p["xl/worksheets/sheet2.xml"] = xlxtest::Worksheet(
        "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>", "", "<legacyDrawing r:id=\"rId2\"/>");
    p["xl/worksheets/_rels/sheet2.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "comments", "../comments1.xml") +
                      xlxtest::Rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml"));
    // The comment sits on B2, the one cell the second sheet has, and authorId 0 picks the first
    // entry of the authors list.
    p["xl/comments1.xml"] = "<comments xmlns=\"" + std::string(xlxtest::kMainNs) +
                            "\"><authors><author>a</author></authors><commentList>"
                            "<comment ref=\"B2\" authorId=\"0\"><text><t>note</t></text>"
                            "</comment></commentList></comments>";
    p["xl/drawings/vmlDrawing1.vml"] = "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\"></xml>";
    p["xl/worksheets/sheet3.xml"] = xlxtest::Worksheet("");
    return p;
}

} // namespace xlxsavetest
