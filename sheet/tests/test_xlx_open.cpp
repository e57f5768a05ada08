// Opening package workbooks: the package (entry index, part reading, content types, relationship
// targets), the workbook-level readers (shared strings, theme, styles, workbook part, sheets,
// defined names) and the mends (xsd:boolean, decimal font sizes, text as written, an empty sst).
#include "xlx-fixture.h"

#include "core/docprops.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xlx-package.h"
#include "sheet/formats/xlx-read-imp.h"

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test_xlx_open {

namespace {

using namespace xlxtest;

// The items go in as written, so a caller escapes its own markup. The element carries no count
// attributes, so the number of strings has to come from the items themselves.
std::string Sst(const std::string& items) {
    return std::string("<sst xmlns=\"") + kMainNs + "\">" + items + "</sst>";
}

// Lists the shared strings of an opened workbook in index order. The cache holds them as one block
// of UTF-16 text plus an array of offsets into it, and each string is read from its offset up to
// its terminator. Without an offsets array the list is empty, so a workbook with no strings needs
// no special case in the tests.
std::vector<std::string> Strings(const Opened& o) {
    std::vector<std::string> out;
    const uint16_t* block = nullptr;
    xls_array* offsets = nullptr;
    gdw_cache_sst(o.wb, &block, &offsets);
    for (uint32_t i = 0; offsets && i < offsets->count; i++)
        out.push_back(Utf8(block + *o.at<uint32_t>(offsets, i)));
    return out;
}

// Gives a property string as UTF-8. The conversion changes the string it is called on, so it runs
// on a copy and the caller's constant stays as it was. An empty string returns before the
// conversion and before its narrow pointer is asked for.
std::string Text(const VString& s) {
    VString copy;
    EXPECT_EQ(kResultOk, copy.Copy(s));
    if (copy.IsEmpty())
        return {};
    EXPECT_EQ(kResultOk, copy.Convert(VString::kEncodeUTF8));
    return std::string(copy.GetNarrowStringPointer(), copy.GetNumBytes());
}

// ---- The package ----

TEST(XlxPackage, PartsAreFoundWithoutRegardToCaseAndReadFromAnyOffset) {
    Parts parts = Book();
    std::string big;
    // The letters repeat every 26 bytes, so a read from a wrong offset shows up as shifted text.
    // Offset 2600 is 100 * 26 and starts at 'a', offset 5 starts at 'f'.
    for (int i = 0; i < 3000; i++)
        big += char('a' + i % 26);
    parts["xl/media/Data.bin"] = big;
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    gdw_zfile_ident_t* p = o.package();
    char buffer[16] = {};
    ResultCode rc = kResultOk;
    // Forwards past the start, then backwards (the part is opened anew), then past the end.
    EXPECT_EQ(10u, gdw_xlx_read_part(p, "XL/MEDIA/data.BIN", buffer, 10, 2600, &rc));
    EXPECT_EQ(kResultOk, rc);
    EXPECT_EQ(big.substr(2600, 10), std::string(buffer, 10));
    EXPECT_EQ(10u, gdw_xlx_read_part(p, "xl/media/Data.bin", buffer, 10, 5, &rc));
    EXPECT_EQ(big.substr(5, 10), std::string(buffer, 10));
    // Only 3000 - 2996 = 4 bytes are left. A short read hands over what there is and reports the
    // end of the file as well, so kErrFileEnd does not mean that nothing was read.
    EXPECT_EQ(4u, gdw_xlx_read_part(p, "xl/media/Data.bin", buffer, 10, 2996, &rc));
    EXPECT_EQ(kErrFileEnd, rc);
    // A missing part gives the same code as a read that ran past the end. Only the count of zero
    // tells the caller that no bytes came.
    EXPECT_EQ(0u, gdw_xlx_read_part(p, "xl/media/none.bin", buffer, 10, 0, &rc));
    EXPECT_EQ(kErrFileEnd, rc);
}

TEST(XlxPackage, RefusalsOfTheWholePackage) {
    struct Case {
        const char* name;
        // A plain function pointer is enough here because none of these lambdas captures anything.
        void (*edit)(Parts&);
        ResultCode want;
    } cases[] = {
        {"binary workbook entry, any case", [](Parts& p) { p["XL/Workbook.BIN"] = "x"; },
         kErrXlxNotWorkbook},
        {"activeTab equal to the sheet count",
         [](Parts& p) {
             // activeTab counts from zero, so with a single sheet 0 is the only valid value and 1
             // is the first one out of range.
             p["xl/workbook.xml"] =
                 WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>",
                             "<bookViews><workbookView activeTab=\"1\"/></bookViews>");
         },
         kErrFailed},
        {"no sheet", [](Parts& p) { p["xl/workbook.xml"] = WorkbookXml(""); },
         kErrXlxWorkbookPartDamaged},
        {"workbook under a prefix",
         [](Parts& p) {
             p["xl/workbook.xml"] =
                 std::string("<x:workbook xmlns:x=\"") + kMainNs + "\"><x:sheets/></x:workbook>";
         },
         kErrXlxWorkbookPartDamaged},
    };
    // Each case starts from a fresh valid book and changes one part of it, so the expected code
    // can be put down to that one edit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parts parts = Book();
        c.edit(parts);
        Opened o(parts);
        EXPECT_EQ(c.want, o.rc);
    }
}

// Parts and elements a package may leave out, as relationship-driven readers take them: the
// styles part found by the workbook's relationship or its usual name when content types do not
// name it (and then named for the save), a cell's format past the formats read taking the
// default, the first sheet active without bookViews.
TEST(XlxPackage, OptionalPartsAndViewsMayBeMissing) {
    // Cuts the whole Override element for the styles part out of the content types. The erased
    // length runs from the element's start to the end of its "/>", hence the + 2. The fixture must
    // name the part this way: if the search found nothing, erase would throw on the npos position.
    const auto dropStylesOverride = [](Parts& p) {
        std::string& t = p["[Content_Types].xml"];
        const size_t at = t.find("<Override PartName=\"/xl/styles.xml\"");
        t.erase(at, t.find("/>", at) + 2 - at);
    };
    struct Case {
        const char* name;
        // Some of these edits capture dropStylesOverride, which a function pointer could not hold,
        // so the type is std::function.
        std::function<void(Parts&)> edit;
        uint16_t xf;        // of A1, written with s="1"
        uint32_t xfs;       // cell formats read
        const char* styles; // the styles part's name afterwards
    } cases[] = {
        {"styles named by the relationship only",
         [&](Parts& p) {
             dropStylesOverride(p);
             // This replaces the whole relationships part, so rId1 has to be written again or the
             // sheet would lose its target.
             p["xl/_rels/workbook.xml.rels"] =
                 Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                      Rel("rId2", "styles", "styles.xml"));
         },
         1, 2, "xl/styles.xml"},
        {"styles part in neither, under its usual name", dropStylesOverride, 1, 2, "xl/styles.xml"},
        {"styles part gone",
         [&](Parts& p) {
             // Both the name and the part must go. Erasing the part while the content types still
             // name it makes the open fail, as TheProcessLocaleIsLeftAlone expects. With both gone
             // one default format remains, and the cell's s="1" falls back to format 0.
             dropStylesOverride(p);
             p.erase("xl/styles.xml");
         },
         0, 1, nullptr},
        {"no bookViews",
         [](Parts& p) {
             p["xl/workbook.xml"] =
                 WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>", "");
         },
         1, 2, "xl/styles.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parts parts = Book("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>");
        // Two cell formats make s="1" a valid index, so a result of 0 for A1 can only come from
        // the styles not having been read.
        parts["xl/styles.xml"] =
            Styles("<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.0\"/></numFmts>"
                   "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>");
        c.edit(parts);
        Opened o(parts);
        ASSERT_EQ(kResultOk, o.rc);
        EXPECT_EQ(gdw_sheet_handle(o.wb, 0), gdw_get_active_sheet(o.wb));
        EXPECT_EQ(c.xfs, gdw_cache_cell_xfs(o.wb)->count);
        ResultCode rc = kResultOk;
        auto_cell_t cell(gdw_cell_cache_access(&o.sheet()->cells, 0, &rc));
        ASSERT_TRUE(cell);
        EXPECT_EQ(c.xf, cell->xf);
        const char* styles = nullptr;
        (void)gdw_xlx_part_name_by_type(o.package(), GDW_PART_STYLES, &styles);
        // The call's result is ignored and the name starts as null, so a part that is not found
        // stays null. Both sides turn null into "(none)" because a std::string cannot be built
        // from a null pointer.
        EXPECT_EQ(std::string(c.styles ? c.styles : "(none)"),
                  std::string(styles ? styles : "(none)"));
    }
}

TEST(XlxPackage, NotAnArchiveAndAnEmptyArchive) {
    testsupport::ScopedDir dir;
    for (const bool empty : {false, true}) {
        const std::string path = dir.str() + (empty ? "/empty.xlsx" : "/junk.xlsx");
        if (empty) {
            WriteZip(path, {});
        } else {
            VFile f;
            ASSERT_EQ(kResultOk, f.Init(path.c_str()));
            ASSERT_EQ(kResultOk, f.Create());
            ASSERT_EQ(kResultOk, f.Open(VFile::kReadWrite));
            uint32_t written = 0;
            // The 12 bytes are the four-byte signature of a local zip entry, a space and the seven
            // letters of "damaged", without the terminator. The space also ends the \x04 escape,
            // which would otherwise take in the hex digits that follow.
            ASSERT_EQ(kResultOk, f.Write(12, "PK\x03\x04 damaged", &written));
            ASSERT_EQ(kResultOk, f.Close());
        }
        VFile file;
        ASSERT_EQ(kResultOk, file.Init(path.c_str()));
        ASSERT_EQ(kResultOk, file.Open(VFile::kRead));
        // The pool needs its memory functions and its stream before the open call, and the stream
        // reads through the file, so the file stays open until the call has returned.
        xls_pool pool{};
        ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
        zuv_io_get_from_vfile(&file, &pool.io);
        xls_file* wb = nullptr;
        // Neither holds an entry to read: the archive is refused as it is opened, the one
        // that starts as a package as a damaged one.
        EXPECT_EQ(empty ? kErrXlxNoWorkbookPart : kErrZipDamaged,
                  gdw_xlx_open(&pool, nullptr, &wb));
        // A refused open leaves the workbook pointer null, so there is nothing to destroy here.
        EXPECT_EQ(nullptr, wb);
        (void)file.Close();
    }
}

TEST(XlxPackage, APartIsCopiedByteForByte) {
    Parts parts = Book();
    // Because 7 and 256 share no factor, i * 7 cut to a byte runs through all 256 values. The part
    // therefore holds zero bytes, line ends and non-ASCII bytes, and treating it as text anywhere
    // on the way would change it. Its 10000 bytes are also more than twice the 4096 passed to the
    // copy.
    std::string chart;
    for (int i = 0; i < 10000; i++)
        chart += char(i * 7);
    parts["xl/charts/chart1.xml"] = chart;
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    const std::string path = o.dir.str() + "/copy.zip";
    VFile file;
    ASSERT_EQ(kResultOk, file.Init(path.c_str()));
    // The callbacks work through this context and the file behind it, so both must outlive the
    // archive, up to zipClose.
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    ASSERT_NE(nullptr, zip);
    ZipFileInfo info{};
    info.dosDate = 0x5A210000;
    ASSERT_EQ(ZipOk, zipOpenNewFileInZip(zip, "xl/charts/chart1.xml", &info, nullptr, 0, nullptr, 0,
                                         nullptr, 8, -1));
    string_builder_t head{};
    ASSERT_EQ(kResultOk, sb_add(&head, "<!--head-->"));
    // The builder's text goes into the entry that is open in the archive, and the builder is left
    // with length 0, ready for more. It has to be flushed before the part is copied, since the
    // bytes land in the entry in the order of the calls.
    ASSERT_EQ(kResultOk, gdw_xlx_flush_builder(zip, &head));
    EXPECT_EQ(0u, head.length);
    // The part is asked for as "XL/charts" though it is stored as "xl/charts", so copying ignores
    // case just as reading does.
    ASSERT_EQ(kResultOk, gdw_xlx_copy_part(o.package(), "XL/charts/chart1.xml", zip, 4096));
    // A part the package lacks copies nothing.
    ASSERT_EQ(kResultOk, gdw_xlx_copy_part(o.package(), "xl/charts/none.xml", zip, 4096));
    ASSERT_EQ(ZipOk, zipCloseFileInZip(zip));
    ASSERT_EQ(ZipOk, zipClose(zip, nullptr));
    // Flushing sets only the length back, so the builder still has to be freed.
    sb_free(&head);
    // Reading waits until zipClose is done, because that call writes the central directory by
    // which the entries are found.
    ASSERT_EQ(kResultOk, file.Open(VFile::kRead));
    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    zuv_io_get_from_vfile(&file, &pool.io);
    gdw_zfile_ident_t* copy = nullptr;
    // The copy holds a single chart entry and no workbook part, so it could not be opened as a
    // workbook. It is attached as a bare package instead, and its entries are indexed by
    // gdw_xlx_read_substreams before a part is read by name.
    ASSERT_EQ(kResultOk, gdw_zfile_attach(&pool, &copy));
    ASSERT_EQ(kResultOk, gdw_xlx_read_substreams(copy));
    // The buffer is 100 bytes longer than the chart while the head takes only 11, so the read
    // falls short and ends in kErrFileEnd. That also shows that nothing follows the chart, neither
    // stray bytes nor output from the copy of the missing part.
    std::string back(chart.size() + 100, '\0');
    ResultCode rc = kResultOk;
    back.resize(gdw_xlx_read_part(copy, "xl/charts/chart1.xml", back.data(), uint32_t(back.size()),
                                  0, &rc));
    EXPECT_EQ(kErrFileEnd, rc);
    EXPECT_EQ("<!--head-->" + chart, back);
    // Destroying takes the address of the pointer and sets it to null. It comes before the file is
    // closed because the package reads through that file.
    gdw_zfile_destroy(&copy);
    EXPECT_EQ(nullptr, copy);
    (void)file.Close();
}

// A target is resolved against the folder of the part that owns the relationship, with or without
// a slash at the folder's end. A leading slash means the package root and ignores the base. Steps
// up stop at the root: three of them from the two levels of "xl/worksheets" still give "x.xml".
TEST(XlxPackage, RelationshipTargets) {
    struct Case {
        const char* target;
        const char* base;
        const char* want;
    } cases[] = {
        {"../drawings/drawing1.xml", "xl/worksheets", "xl/drawings/drawing1.xml"},
        {"../drawings/drawing1.xml", "xl/worksheets/", "xl/drawings/drawing1.xml"},
        {"/xl/media/image1.png", "xl/worksheets/", "xl/media/image1.png"},
        {"sheet1.xml", "xl/", "xl/sheet1.xml"},
        {"worksheets/sheet1.xml", "xl/", "xl/worksheets/sheet1.xml"},
        {"./comments1.xml", "xl/", "xl/comments1.xml"},
        {"../../../x.xml", "xl/worksheets", "x.xml"},
    };
    for (const Case& c : cases) {
        // The resolved name is allocated for the caller, who releases it with std::free.
        char* name = nullptr;
        ASSERT_EQ(kResultOk, gdw_xlx_resolve_target(&name, c.target, c.base));
        EXPECT_STREQ(c.want, name) << c.target << " from " << c.base;
        std::free(name);
    }
    char rels[64];
    // The result is the length without the terminator: 3 for "xl/", 6 for "_rels/", 12 for
    // "workbook.xml" and 5 for ".rels" make 26.
    EXPECT_EQ(26u, gdw_xlx_rels_part_name(rels, sizeof rels, "xl/workbook.xml"));
    EXPECT_STREQ("xl/_rels/workbook.xml.rels", rels);
    // The name needs 27 bytes with its terminator. A buffer of 10 gives 0, so a caller can tell a
    // name that did not fit from one that did.
    EXPECT_EQ(0u, gdw_xlx_rels_part_name(rels, 10, "xl/workbook.xml"));
}

TEST(XlxPackage, PartNamesFromContentTypesAndTheSavePlan) {
    Opened o(Book("", Sst("<si><t>x</t></si>")));
    ASSERT_EQ(kResultOk, o.rc);
    const char* name = nullptr;
    EXPECT_EQ(kResultOk, gdw_xlx_part_name_by_type(o.package(), GDW_PART_SHARED_STRINGS, &name));
    EXPECT_STREQ("xl/sharedStrings.xml", name);
    // The fixture has no calculation chain, so looking it up fails with an error code. The name
    // set by the call before is not to be relied on after that.
    EXPECT_EQ(kErrCannotHandle, gdw_xlx_part_name_by_type(o.package(), GDW_PART_CALC_CHAIN, &name));
    // Worksheets are reached through relationships, never by content type.
    EXPECT_EQ(kErrCannotHandle, gdw_xlx_part_name_by_type(o.package(), GDW_PART_WORKSHEET, &name));
    EXPECT_EQ(GDW_PLAN_LEAVE_OUT, gdw_xlx_part_type_plan(GDW_PART_CALC_CHAIN, true, true));
    EXPECT_EQ(GDW_PLAN_LEAVE_OUT, gdw_xlx_part_type_plan(GDW_PART_WORKSHEET, false, false));
    EXPECT_EQ(GDW_PLAN_COPY, gdw_xlx_part_type_plan(GDW_PART_CHART, false, false));
    EXPECT_EQ(GDW_PLAN_COPY, gdw_xlx_part_type_plan(GDW_PART_THEME, true, true));
    // Styles have a usual name to fall back on, the one the styles part ends up with in
    // OptionalPartsAndViewsMayBeMissing. A theme has none, and the answer is null.
    EXPECT_STREQ("xl/styles.xml", gdw_xlx_part_type_default_name(GDW_PART_STYLES));
    EXPECT_EQ(nullptr, gdw_xlx_part_type_default_name(GDW_PART_THEME));
    // A save needs a stream it can write.
    zuv_io dest{};
    EXPECT_EQ(kErrMissingObject, gdw_save_as(o.wb, &dest));
}

TEST(XlxPackage, DrawingIdsAreNumberedAboveTheSheetsRelationships) {
    Parts parts = Book();
    // The larger id comes first and there are only two relationships, so neither the last id nor
    // their count would give 7. The hyperlink's id counts although its target lies outside the
    // package.
    parts["xl/worksheets/_rels/sheet1.xml.rels"] =
        Rels(Rel("rId7", "hyperlink", "http://x/") + Rel("rId2", "comments", "../c.xml"));
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    gdw_sheet_ident_t* ident = o.sheet()->ident;
    ASSERT_NE(nullptr, ident);
    EXPECT_EQ(7u, ident->relationship_counter);
    // "../c.xml" is taken from the folder of the sheet, "xl/worksheets", which gives "xl/c.xml".
    EXPECT_STREQ("xl/c.xml", ident->comments_part);
    // Adding the same kind of drawing again must neither add an entry nor use up an id. If the
    // second call took rId9, the legacy drawing below would get rId10.
    for (int twice = 0; twice < 2; twice++)
        ASSERT_EQ(kResultOk, gdw_xlx_add_drawing(ident, 0));
    ASSERT_EQ(kResultOk, gdw_xlx_add_drawing(ident, 1));
    ASSERT_EQ(1u, ident->drawings.count);
    ASSERT_EQ(1u, ident->legacy_drawings.count);
    EXPECT_STREQ("rId8", o.at<gdw_xlx_related_t>(&ident->drawings, 0)->rel_id);
    EXPECT_STREQ("rId9", o.at<gdw_xlx_related_t>(&ident->legacy_drawings, 0)->rel_id);
}

// ---- Workbook-level readers ----

TEST(XlxWorkbook, SharedStrings) {
    // Each si gives one string. The texts of its runs are joined, so the first is "abc", and
    // phonetic text in rPh is left out. An item without text still takes its place as an empty
    // string, because cells refer to strings by index and a skipped item would shift the ones
    // after it.
    Opened o(
        Book("", Sst("<si><r><t>a</t><t>b</t></r><r><rPr><b/></rPr><t>c</t></r></si>"
                     "<si><t/></si><si/>"
                     "<si><t>kana</t><rPh sb=\"0\" eb=\"1\"><t>KA</t></rPh>"
                     "<phoneticPr fontId=\"1\"/></si>"
                     "<si><t>a&amp;b &#169;&#x1F600; x_x000D_y</t></si>"
                     "<si><t>line\r\nnext</t></si>"
                     "<si><r><t>run\none</t></r><r><t xml:space=\"preserve\"> two</t></r></si>")));
    ASSERT_EQ(kResultOk, o.rc);
    // The escape _x000D_ becomes a real carriage return and stays one, while a raw CR LF in the
    // file is read as a single LF. U+1F600 lies outside the 16-bit range, so it is a surrogate
    // pair in the cache and four bytes in UTF-8.
    EXPECT_EQ((std::vector<std::string>{"abc", "", "", "kana", "a&b \xC2\xA9\xF0\x9F\x98\x80 x\ry",
                                        "line\nnext", "run\none two"}),
              Strings(o));
    EXPECT_EQ(7u, o.package()->sst_count);
}

TEST(XlxWorkbook, AnSstWithoutItemsOpensWithoutStrings) {
    // Both ways of writing an empty element are tried, since a self-closed one and one with an end
    // tag may reach the reader differently.
    for (const char* sst : {"<sst xmlns=\"x\" count=\"0\"/>", "<sst xmlns=\"x\"></sst>"}) {
        Opened o(Book("", sst));
        ASSERT_EQ(kResultOk, o.rc) << sst;
        EXPECT_TRUE(Strings(o).empty());
    }
}

TEST(XlxWorkbook, DateSystemAndWriteReservation) {
    struct Case {
        // The text brings its own leading space, so the empty case writes a workbookPr without
        // attributes, which means the 1900 date system.
        const char* attr;
        bool want1904;
    } cases[] = {{"", false},
                 {" date1904=\"1\"", true},
                 {" date1904=\"true\"", true},
                 {" date1904=\"0\"", false},
                 {" date1904=\"false\"", false}};
    for (const Case& c : cases) {
        Parts parts = Book();
        parts["xl/workbook.xml"] =
            WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>",
                        "<fileSharing reservationPassword=\"CC23\"/><workbookPr" +
                            std::string(c.attr) + "/><bookViews><workbookView/></bookViews>");
        Opened o(parts);
        ASSERT_EQ(kResultOk, o.rc);
        EXPECT_EQ(c.want1904, gdw_wb_use_1904(o.wb)) << c.attr;
        // The reservation password alone makes the workbook write protected, whatever the date
        // system in the same case.
        EXPECT_TRUE(gdw_wb_is_write_protected(o.wb));
    }
}

TEST(XlxWorkbook, SheetsTheirKindsNamesAndStates) {
    Parts parts = Book();
    // The relationship's type decides a sheet's kind, not its folder: "Flat" lies outside
    // worksheets/ and is still a worksheet. A sheet of another kind, or one without r:id, keeps
    // its place in the list, so that activeTab="3" still means the fourth sheet. The line break in
    // the last name becomes a space, as XML asks for attribute values.
    parts["xl/workbook.xml"] =
        WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                    "<sheet name=\"Dialog\" sheetId=\"4\" r:id=\"rId2\" state=\"hidden\"/>"
                    "<sheet name=\"Macro\" sheetId=\"9\" r:id=\"rId9\" state=\"veryHidden\"/>"
                    "<sheet name=\"Flat\" sheetId=\"3\" r:id=\"rId3\"/>"
                    "<sheet name=\"a&amp;b\nc\" sheetId=\"5\"/>",
                    "<bookViews><workbookView activeTab=\"3\"/></bookViews>");
    parts["xl/_rels/workbook.xml.rels"] =
        Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
             Rel("rId2", "dialogsheet", "dialogsheets/sheet2.xml") +
             Rel("rId3", "worksheet", "flat.xml") +
             "<Relationship Id=\"rId9\" Type=\"http://schemas.microsoft.com/office/2006/"
             "relationships/xlMacrosheet\" Target=\"macrosheets/sheet9.xml\"/>");
    parts["xl/flat.xml"] = Worksheet("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>");
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    ASSERT_EQ(5u, gdw_sheet_count(o.wb));
    struct Want {
        const char* name;
        uint32_t type;
        uint32_t visibility;
        const char* part;
    } want[] = {{"One", GDW_SHEET_WORKSHEET, 0, "xl/worksheets/sheet1.xml"},
                {"Dialog", GDW_SHEET_OTHER, 1, nullptr},
                {"Macro", GDW_SHEET_OTHER, 2, nullptr},
                {"Flat", GDW_SHEET_WORKSHEET, 0, "xl/flat.xml"},
                {"a&b c", GDW_SHEET_OTHER, 0, nullptr}};
    for (uint32_t i = 0; i < 5; i++) {
        // Each sheet has an ident, even the one without a relationship. A null part_name is what
        // marks a sheet whose part is not read.
        const gdw_xls_sheet_t* s = o.sheet(i);
        EXPECT_EQ(want[i].name, Utf8(s->name));
        EXPECT_EQ(want[i].type, s->type) << i;
        EXPECT_EQ(want[i].visibility, s->visibility) << i;
        if (want[i].part)
            EXPECT_STREQ(want[i].part, s->ident->part_name);
        else
            EXPECT_EQ(nullptr, s->ident->part_name);
    }
    EXPECT_EQ(gdw_sheet_handle(o.wb, 3), gdw_get_active_sheet(o.wb));
    EXPECT_EQ(1u, gdw_cell_cache_count(&o.sheet(3)->cells));
    // New sheets are numbered above the largest sheetId.
    EXPECT_EQ(10u, o.package()->next_sheet_id);
}

TEST(XlxWorkbook, DefinedNamesWithScopesAndAFormulaThatUsesOne) {
    Parts parts = Book("<row r=\"1\"><c r=\"A1\"><v>4</v></c>"
                       "<c r=\"B1\"><f>Rate*2</f><v>8</v></c></row>");
    // localSheetId counts sheets from zero, while the cached scope keeps 0 for the whole workbook.
    // The name local to the first sheet therefore has scope 1. A name whose formula does not parse
    // does not stop the open: it stays in the list with its text and parsed set to 0.
    parts["xl/workbook.xml"] =
        WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>",
                    "<bookViews><workbookView/></bookViews>",
                    "<definedNames><definedName name=\"Rate\">One!$A$1</definedName>"
                    "<definedName name=\"Local\" localSheetId=\"0\">One!$A$1:$B$2</definedName>"
                    "<definedName name=\"Bad\">One!((</definedName></definedNames>");
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    xls_array* names = gdw_cache_named_exprs(o.wb);
    ASSERT_EQ(3u, names->count);
    const auto* rate = o.at<gdw_named_expr_t>(names, 0);
    const auto* local = o.at<gdw_named_expr_t>(names, 1);
    const auto* bad = o.at<gdw_named_expr_t>(names, 2);
    EXPECT_EQ("Rate", Utf8(rate->name));
    EXPECT_EQ(1u, rate->parsed);
    EXPECT_EQ(0u, rate->scope);
    EXPECT_EQ(1u, local->scope);
    EXPECT_EQ(0u, bad->parsed);
    EXPECT_EQ("One!((", Utf8(bad->expr.text));
    EXPECT_NE(nullptr,
              xls_named_get_by_name(o.wb, reinterpret_cast<const uint16_t*>(u"rate"), nullptr));
    // Read: the formula uses the name and was recalculated through it.
    ResultCode rc = kResultOk;
    // The column comes before the row, so 1, 0 is B1. The cell found is pinned and must be
    // released with gdw_cell_unpin once its values have been checked.
    xls_cell_t* cell = gdw_cell_cache_find_cell(&o.sheet()->cells, 1, 0, &rc);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(uint32_t(XLS_VALUE_FORMULA), cell->value.kind);
    EXPECT_EQ(uint32_t(XLS_BASIC_DOUBLE), cell->value.formula.cached.kind);
    EXPECT_EQ(8.0, cell->value.formula.cached.number);
    gdw_cell_unpin(cell);
    // Typed: a new formula over the name parses to it.
    const std::u16string typed = u"=Rate*3";
    xls_autoformat_result result{};
    ASSERT_EQ(kResultOk,
              xls_autoformat_edit_string(gdw_sheet_handle(o.wb, 0), 2, 0, nullptr,
                                         reinterpret_cast<const uint16_t*>(typed.c_str()),
                                         int32_t(typed.size()), nullptr, &result, nullptr));
    EXPECT_EQ(0u, result.error.code);
    EXPECT_EQ(uint32_t(XLS_VALUE_FORMULA), result.value.kind);
    // The result holds the parsed formula, so it has to be freed by its own function.
    xls_autoformat_result_free(&result);
}

TEST(XlxWorkbook, FontsFillsBordersAndFormats) {
    Parts parts = Book();
    parts["xl/styles.xml"] = Styles(
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.0&quot;x&quot;\"/></numFmts>"
        "<fonts>"
        "<font><b val=\"0\"/><i/><strike val=\"true\"/><u/><sz val=\"10.5\"/><name "
        "val=\"A&amp;B\"/>"
        "<color rgb=\"FF112233\"/><vertAlign val=\"superscript\"/></font>"
        "<font><b val=\"1\"/><u val=\"double\"/></font>"
        "</fonts>"
        "<fills><fill><patternFill patternType=\"darkGrid\"><fgColor indexed=\"10\"/>"
        "<bgColor rgb=\"00ABCDEF\"/></patternFill></fill>"
        "<fill><gradientFill degree=\"90\"><stop position=\"0\"><color theme=\"1\"/></stop>"
        "<stop position=\"1\"><color rgb=\"FF000000\"/></stop></gradientFill></fill></fills>"
        "<borders><border><left style=\"thin\"><color indexed=\"64\"/></left>"
        "<bottom style=\"mediumDashDot\"/></border></borders>"
        "<cellXfs><xf numFmtId=\"164\" fontId=\"1\"><alignment horizontal=\"center\"/></xf>"
        "</cellXfs>");
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    xls_array* fonts = gdw_cache_fonts(o.wb);
    ASSERT_EQ(2u, fonts->count);
    const auto* f0 = o.at<gdw_cache_font_t>(fonts, 0);
    // An element without val counts as on, as <i/> does, while val="0" turns it off. That is why
    // the first font is italic and struck through but not bold.
    EXPECT_EQ(GDW_FONT_ITALIC | GDW_FONT_STRIKE, f0->flags);
    // Sizes are kept in twentieths of a point, so 10.5 points are 10.5 * 20 = 210 and half points
    // need no fraction.
    EXPECT_EQ(210u, f0->size_twips);
    EXPECT_EQ("A&B", Utf8(f0->name));
    EXPECT_EQ(1u, f0->underline);
    EXPECT_EQ(1u, f0->valign);
    // Colours are kept as four bytes in the order alpha, red, green, blue, so index 3 of FF112233
    // is the blue 0x33.
    EXPECT_EQ(0x33, f0->color[3]);
    const auto* f1 = o.at<gdw_cache_font_t>(fonts, 1);
    EXPECT_EQ(GDW_FONT_BOLD, f1->flags);
    // No sz: the readers' default.
    EXPECT_EQ(18u * 20, f1->size_twips);
    EXPECT_EQ(2u, f1->underline);
    xls_array* fills = gdw_cache_fills(o.wb);
    ASSERT_EQ(2u, fills->count);
    const auto* fill = o.at<gdw_cache_fill_t>(fills, 0);
    EXPECT_EQ(9u, fill->pattern);
    // Indexed 10 is the default palette's red; six-digit and eight-digit colours as written.
    EXPECT_EQ(0xFF, fill->fg[1]);
    EXPECT_EQ(0x00, fill->fg[2]);
    EXPECT_EQ(0x00, fill->bg[0]);
    EXPECT_EQ(0xEF, fill->bg[3]);
    const auto* gradient = o.at<gdw_cache_fill_t>(fills, 1);
    EXPECT_EQ(uint32_t(GDW_FILL_GRADIENT), gradient->pattern);
    EXPECT_EQ(90.0, gradient->degree);
    ASSERT_EQ(2u, gradient->stops.count);
    // Kind 2 is a theme colour and, at the border below, kind 1 an indexed one. The cast is there
    // because the accessor takes a non-const array; nothing is changed through it.
    EXPECT_EQ(
        2u,
        o.at<gdw_cache_gradient_stop_t>(const_cast<xls_array*>(&gradient->stops), 0)->color.kind);
    const auto* border = o.at<gdw_cache_border_t>(gdw_cache_borders(o.wb), 0);
    // Border edges are kept by position, with left at 0 and bottom at 3. The left edge keeps its
    // colour index 64 as written.
    EXPECT_EQ(1u, border->style[0]);
    EXPECT_EQ(10u, border->style[3]);
    EXPECT_EQ(1u, border->edge[0].kind);
    EXPECT_EQ(64u, border->edge[0].index);
    const auto* nf = o.at<gdw_cache_numfmt_t>(gdw_cache_nf(o.wb), 0);
    EXPECT_EQ(164u, nf->id);
    EXPECT_EQ("0.0\"x\"", Utf8(nf->text));
    const auto* xf = o.at<gdw_cache_xf_t>(gdw_cache_cell_xfs(o.wb), 0);
    EXPECT_EQ(164u, xf->numfmt_id);
    EXPECT_EQ(2u, xf->halign);
    // Record-given: what the xf states counts as applied.
    EXPECT_TRUE(xf->flags & GDW_XF_APPLY_ALIGN);
    EXPECT_TRUE(xf->flags & GDW_XF_APPLY_FONT);
    EXPECT_TRUE(xf->flags2 & GDW_XF_APPLY_NUMFMT);
}

TEST(XlxWorkbook, IndexedPaletteOfTheFileWins) {
    Parts parts = Book();
    parts["xl/styles.xml"] = Styles(
        "<fonts><font><color indexed=\"1\"/></font><font><color indexed=\"64\"/></font></fonts>"
        "<colors><indexedColors><rgbColor rgb=\"FF010203\"/><rgbColor rgb=\"FF040506\"/>"
        "</indexedColors></colors>");
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    // Index 1 takes the second entry of the file's own palette, 040506, where the default palette
    // has white.
    const auto* f0 = o.at<gdw_cache_font_t>(gdw_cache_fonts(o.wb), 0);
    EXPECT_EQ(0x04, f0->color[1]);
    EXPECT_EQ(0x06, f0->color[3]);
    const auto* f1 = o.at<gdw_cache_font_t>(gdw_cache_fonts(o.wb), 1);
    // Index 64 lies past the two entries the file gives. It still resolves to an opaque colour,
    // here with no red in it.
    EXPECT_EQ(0xFF, f1->color[0]);
    EXPECT_EQ(0x00, f1->color[1]);
}

std::string Theme(const std::string& scheme) {
    return "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
           "<a:themeElements><a:clrScheme name=\"x\">" +
           scheme + "</a:clrScheme></a:themeElements></a:theme>";
}

TEST(XlxWorkbook, ThemeColoursTheirFormsModifiersAndTheSwap) {
    Parts parts = Book();
    // The scheme is written dark before light, dk1, lt1, dk2, lt2, while the cache holds each pair
    // the other way round, as theme indexes in cells count them. The accents keep their order.
    parts["xl/theme/theme1.xml"] = Theme(
        "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
        "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
        "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>"
        "<a:lt2><a:scrgbClr r=\"100000\" g=\"50000\" b=\"0\"/></a:lt2>"
        "<a:accent1><a:srgbClr val=\"C0504D\"><a:shade val=\"75000\"/></a:srgbClr></a:accent1>"
        "<a:accent2><a:srgbClr val=\"808080\"><a:lumMod val=\"50000\"/>"
        "<a:lumOff val=\"50000\"/></a:srgbClr></a:accent2>"
        "<a:accent3><a:hslClr hue=\"0\" sat=\"100000\" lum=\"50000\"/></a:accent3>"
        "<a:accent4><a:prstClr val=\"red\"/></a:accent4>"
        "<a:accent5><a:srgbClr val=\"000000\"><a:tint val=\"0\"/></a:srgbClr></a:accent5>"
        "<a:accent6><a:hslClr hue=\"7200000\" sat=\"100000\" lum=\"50000\"/></a:accent6>");
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    xls_array* themes = gdw_cache_theme_colors(o.wb);
    // Fractions are cut off, not rounded. For accent1 the shade makes 0x4D, or 77, into 57.75 and
    // so 57, 0x39. The 50% green of lt2 is 127.5 and becomes 127. For accent2 half the luminance
    // of 0x80 plus one half is about 0.751, or 191.5, which gives 0xBF. The hue of accent6 is
    // 7200000 / 60000 = 120 degrees, pure green.
    ASSERT_EQ(10u, themes->count);
    // A shade of 75% keeps three quarters of the colour, a tint of 0% none of it (white), and
    // hue counts 60,000ths of a degree (ECMA-376 Part 1, 20.1.2.3).
    struct Want {
        const char* name;
        uint8_t r, g, b;
    } want[] = {{"lt1", 0xFF, 0xFF, 0xFF},     {"dk1", 0, 0, 0},
                {"lt2", 255, 127, 0},          {"dk2", 0x1F, 0x49, 0x7D},
                {"accent1", 0x90, 0x3C, 0x39}, {"accent2", 0xBF, 0xBF, 0xBF},
                {"accent3", 255, 0, 0},        {"accent4", 0xFF, 0xFF, 0xFF},
                {"accent5", 0xFF, 0xFF, 0xFF}, {"accent6", 0, 255, 0}};
    for (uint32_t i = 0; i < 10; i++) {
        // Index 0 of argb is the alpha byte, so red, green and blue start at 1.
        const auto* c = o.at<gdw_cache_theme_color_t>(themes, i);
        EXPECT_STREQ(want[i].name, c->name);
        EXPECT_EQ(want[i].r, c->argb[1]) << want[i].name;
        EXPECT_EQ(want[i].g, c->argb[2]) << want[i].name;
        EXPECT_EQ(want[i].b, c->argb[3]) << want[i].name;
    }
}

TEST(XlxWorkbook, TheProcessLocaleIsLeftAlone) {
    // The name is copied into a string at once, because the buffer setlocale returns may be
    // overwritten by a later call. Passing a null locale only asks and changes nothing.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    {
        Parts parts = Book("<row r=\"1\"><c r=\"A1\"><v>1.5</v></c></row>");
        Opened ok(parts);
        EXPECT_EQ(kResultOk, ok.rc);
        // The content types still name the styles part, so its absence refuses the workbook. The
        // locale is thus checked after a failed open as well as a good one, and the enclosing
        // block ends first so that closing both workbooks is covered too.
        parts.erase("xl/styles.xml");
        Opened failed(parts);
        EXPECT_EQ(kErrCannotHandle, failed.rc);
    }
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

TEST(XlxWorkbook, DocumentProperties) {
    Parts parts = Book();
    parts["docProps/core.xml"] =
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
        "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>Budget &amp; plan</dc:title><dc:creator>Ann</dc:creator>"
        "</cp:coreProperties>";
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    doc_props_t props;
    ASSERT_EQ(kResultOk, gdw_get_document_properties(o.wb, &props));
    EXPECT_EQ("Budget & plan", Text(props.title));
    EXPECT_EQ("Ann", Text(props.author));
    Opened none(Book());
    // The same props are filled a second time on purpose. A workbook without core properties
    // succeeds and must clear the earlier title, or "Budget & plan" would pass for its own.
    ASSERT_EQ(kResultOk, gdw_get_document_properties(none.wb, &props));
    EXPECT_EQ(0u, props.title.GetNumChars());
}

} // namespace

} // namespace test_xlx_open
