// Saving package workbooks: the plan of a save (which parts are written new, merged, copied or
// left out, and the names new parts take), what the saved package holds, and the XML output
// primitives every part writer shares.
#include "core/zip.h"
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/formats/xlx-file.h"
#include "sheet/formats/xlx-write-book.h"
#include "sheet/formats/xlx-write.h"
#include "xlx-fixture.h"
#include "xlx-save-fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_xlx_save {

namespace xlx_save_test {

using xlxsavetest::Find;
using xlxsavetest::kPrinter;
using xlxsavetest::kTheme;
using xlxsavetest::SavedFile;
using xlxsavetest::ThreeSheets;
using xlxtest::Book;
using xlxtest::Opened;
using xlxtest::Override;
using xlxtest::Parts;
using xlxtest::Rel;
using xlxtest::Rels;

// Keeps the order of the parts as given, so comparing two results checks both which parts an
// archive holds and the sequence they come in.
std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::vector<std::string> names;
    for (const auto& p : parts)
        names.push_back(p.first);
    return names;
}

// Only the pointer type changes, nothing is copied: the result is good for as long as the literal
// or string behind it lives.
const uint16_t* W16(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

// The plan a save of the workbook would follow: name -> state, and the names in plan order.
struct Plan {
    // Both maps are keyed by part name, so a name planned twice would show once here with its last
    // state; only order, a plain list, would reveal the repeat.
    std::map<std::string, uint32_t> state;
    std::vector<std::string> order;
    std::map<std::string, gdw_xlx_part_entry> entry;
    // Starts as a failure and is overwritten by the constructor. A test checks it before it trusts
    // the maps, because they are filled from whatever the plan holds even when preparing the save
    // failed.
    ResultCode rc = kErrFailed;

    // Runs only the planning half of a save: a write context is set up, gdw_xlx_prepare_save fills
    // ctx.plan, and its entries are copied out before the context is freed. No archive is written,
    // so a test may build a Plan and still save the same workbook afterwards.
    Plan(xls_file* wb, gdw_zfile_ident_t* package) {
        gdw_xlx_write_ctx ctx;
        gdw_xlx_write_ctx_init(&ctx, wb, package);
        rc = gdw_xlx_prepare_save(&ctx, wb, package);
        for (uint32_t i = 0; i < ctx.plan.count; ++i) {
            auto* e = static_cast<gdw_xlx_part_entry*>(xls_array_access(&ctx.plan, i));
            state[e->name] = e->state;
            order.push_back(e->name);
            // A plain struct copy that outlives the context. Pointers inside it are not kept alive
            // by Plan, so the tests read only its numbers and the writer function from it, and
            // take the part's name from the map key.
            entry[e->name] = *e;
        }
        gdw_xlx_write_ctx_free(&ctx);
    }
    // The state of a part, or 99 when the plan does not hold it.
    uint32_t operator[](const std::string& name) const {
        // Uses find and not the map's own brackets, which would add a missing part with state 0
        // and could not be called on a const object.
        auto it = state.find(name);
        return it == state.end() ? 99u : it->second;
    }
};

// kAbsent has to stay equal to the 99 that Plan's operator[] returns for an unknown part, and must
// differ from the four plan states, or a missing part would pass for a planned one.
constexpr uint32_t kNew = GDW_PLAN_NEW, kMerge = GDW_PLAN_REWRITE, kDrop = GDW_PLAN_LEAVE_OUT,
                   kCopy = GDW_PLAN_COPY, kAbsent = 99;

// The baseline for the other plan tests: the workbook is opened and left unchanged, so the states
// listed here are what later tests depart from after an edit.
TEST(XlxSavePlan, OldPartsAreKeptMergedOrLeftOut) {
    Opened book(ThreeSheets());
    ASSERT_EQ(kResultOk, book.rc);
    Plan plan(book.wb, book.package());
    ASSERT_EQ(kResultOk, plan.rc);
    const struct {
        const char* part;
        uint32_t state;
    } cases[] = {
        {"[Content_Types].xml", kMerge},
        {"xl/_rels/workbook.xml.rels", kMerge},
        {"_rels/.rels", kCopy},
        {"xl/workbook.xml", kMerge},
        {"xl/styles.xml", kMerge},
        {"xl/worksheets/sheet1.xml", kMerge},
        {"xl/worksheets/sheet2.xml", kMerge},
        {"xl/comments1.xml", kMerge},
        {"xl/drawings/vmlDrawing1.vml", kMerge},
        {"xl/worksheets/_rels/sheet2.xml.rels", kMerge},
        // Parts the engine does not model are copied as they stand.
        {"xl/theme/theme1.xml", kCopy},
        {"xl/printerSettings/printerSettings1.bin", kCopy},
        {"xl/worksheets/_rels/sheet1.xml.rels", kCopy},
        // The calculation chain is never kept.
        {"xl/calcChain.xml", kDrop},
        // A workbook without strings gets no shared strings.
        {"xl/sharedStrings.xml", kAbsent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.state, plan[c.part]) << c.part;
    // The fixed entries come first: the workbook relationships before the workbook.
    ASSERT_GE(plan.order.size(), 3u);
    // The table above looks parts up by name and says nothing of sequence, so the first three
    // entries are checked by position.
    EXPECT_EQ("[Content_Types].xml", plan.order[0]);
    EXPECT_EQ("xl/_rels/workbook.xml.rels", plan.order[1]);
    EXPECT_EQ("_rels/.rels", plan.order[2]);
}

TEST(XlxSavePlan, DeletedSheetTakesItsOwnPartsAlong) {
    Opened book(ThreeSheets());
    ASSERT_EQ(kResultOk, book.rc);
    // Index 1 is the second sheet. It goes from the workbook in memory only; the package still
    // lists its parts, and the plan has to work out from the relationships which of them no longer
    // belong to anything.
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, gdw_sheet_handle(book.wb, 1), nullptr));
    Plan plan(book.wb, book.package());
    ASSERT_EQ(kResultOk, plan.rc);
    // The deleted sheet's part was reached by an absolute target: still its own.
    EXPECT_EQ(kDrop, plan["xl/worksheets/sheet2.xml"]);
    EXPECT_EQ(kDrop, plan["xl/worksheets/_rels/sheet2.xml.rels"]);
    // The comments and the drawing are reached through the deleted sheet's relationships alone,
    // which is why they go with it. PartsOthersStillReachStayWhenTheirSheetGoes covers a part that
    // has a second user.
    EXPECT_EQ(kDrop, plan["xl/comments1.xml"]);
    EXPECT_EQ(kDrop, plan["xl/drawings/vmlDrawing1.vml"]);
    // What other sheets and the workbook use stays.
    EXPECT_EQ(kMerge, plan["xl/worksheets/sheet1.xml"]);
    EXPECT_EQ(kMerge, plan["xl/worksheets/sheet3.xml"]);
    EXPECT_EQ(kCopy, plan["xl/printerSettings/printerSettings1.bin"]);
    EXPECT_EQ(kCopy, plan["xl/theme/theme1.xml"]);
}

TEST(XlxSavePlan, NewPartsTakeNamesNoPartHas) {
    Opened book(ThreeSheets());
    ASSERT_EQ(kResultOk, book.rc);
    // A new sheet is numbered after the three read (sheetId 4).
    xls_sheet_t* added = nullptr;
    ASSERT_EQ(kResultOk,
              gdw_sheet_insertnew(book.wb, nullptr, &added, GDW_SHEET_WORKSHEET, nullptr));
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(added, 1, 1, W16(u"new & shiny")));
    // Index 2 is the third sheet, which came from the package without notes. Together with the
    // added sheet this makes two sheets that each need a new comments part and a new VML drawing.
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(gdw_sheet_handle(book.wb, 2), 0, 0, W16(u"x")));
    Plan plan(book.wb, book.package());
    ASSERT_EQ(kResultOk, plan.rc);
    EXPECT_EQ(kNew, plan["xl/worksheets/sheet4.xml"]);
    // The brackets here are the map's own and would create a zeroed entry for a missing part, so a
    // wrong name shows up as a sheet id of 0 and not 4.
    EXPECT_EQ(4u, plan.entry["xl/worksheets/sheet4.xml"].sheet_id);
    // Comments parts count from 2, past the one the package has.
    EXPECT_EQ(kNew, plan["xl/comments2.xml"]);
    EXPECT_EQ(kNew, plan["xl/comments3.xml"]);
    EXPECT_EQ(kNew, plan["xl/worksheets/_rels/sheet4.xml.rels"]);
    // Sheet 3 has a part but no relationships yet: they are written new.
    EXPECT_EQ(kNew, plan["xl/worksheets/_rels/sheet3.xml.rels"]);
    // New VML drawings never take the old one's name.
    int vml = 0;
    // The new drawings are found by kind and state because the test does not fix their names, only
    // that they differ from the one in use. The package's own drawing is merged, so its state
    // keeps it out of the count.
    for (const auto& [name, e] : plan.entry)
        if (e.kind == GDW_PART_VML_DRAWING && e.state == kNew) {
            ++vml;
            EXPECT_NE("xl/drawings/vmlDrawing1.vml", name);
        }
    EXPECT_EQ(2, vml);
}

TEST(XlxSavePlan, PartsOthersStillReachStayWhenTheirSheetGoes) {
    Parts p = ThreeSheets();
    // The second sheet's table-like part is also the workbook's (as a pivot cache is).
    p["xl/pivotCache/pivotCacheDefinition1.xml"] = "<pivotCacheDefinition/>";
    // Replaces the second sheet's relationships so that it reaches three parts. Of these, only the
    // pivot cache definition gets a second user, through the workbook relationship inserted below.
    p["xl/worksheets/_rels/sheet2.xml.rels"] = xlxtest::Rels(
        Rel("rId1", "comments", "../comments1.xml") +
        Rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml") +
        Rel("rId3", "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml"));
    std::string& rels = p["xl/_rels/workbook.xml.rels"];
    // Inserted just before the closing tag, so the fixture's own workbook relationships stay as
    // they are.
    rels.insert(rels.find("</Relationships>"),
                Rel("rId9", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"));
    Opened book(p);
    ASSERT_EQ(kResultOk, book.rc);
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, gdw_sheet_handle(book.wb, 1), nullptr));
    Plan plan(book.wb, book.package());
    ASSERT_EQ(kResultOk, plan.rc);
    EXPECT_EQ(kDrop, plan["xl/comments1.xml"]);
    // Still reached from the workbook after the sheet is gone, so it is copied, while the comments
    // part above had the sheet as its only user.
    EXPECT_EQ(kCopy, plan["xl/pivotCache/pivotCacheDefinition1.xml"]);
}

TEST(XlxSavePlan, SheetWhoseNotesAreAllGoneMergesItsRelationships) {
    Opened book(ThreeSheets());
    ASSERT_EQ(kResultOk, book.rc);
    // Removes the second sheet's note but keeps the sheet. Its relationships part must therefore
    // survive, unlike in the deleted sheet case, and lose only what led to the notes.
    ASSERT_EQ(kResultOk, gdw_delete_cell_comment(gdw_sheet_handle(book.wb, 1), 1, 1));
    Plan plan(book.wb, book.package());
    ASSERT_EQ(kResultOk, plan.rc);
    EXPECT_EQ(kDrop, plan["xl/comments1.xml"]);
    // Merged, so that the relationship to the dropped comments goes.
    EXPECT_EQ(kMerge, plan["xl/worksheets/_rels/sheet2.xml.rels"]);
    SavedFile saved(book.wb);
    ASSERT_EQ(kResultOk, saved.rc);
    auto parts = saved.Parts();
    // Asserted and not just expected, because the next check dereferences what Find returns, and
    // Find gives null for a part the archive lacks.
    ASSERT_NE(nullptr, Find(parts, "xl/worksheets/_rels/sheet2.xml.rels"));
    EXPECT_EQ(std::string::npos,
              Find(parts, "xl/worksheets/_rels/sheet2.xml.rels")->find("comments1.xml"));
    EXPECT_EQ(nullptr, Find(parts, "xl/comments1.xml"));
}

TEST(XlxSavePlan, RelationshipsPartWithItsOwnOverrideTakesTheNewNotes) {
    Parts p = ThreeSheets();
    std::string& types = p["[Content_Types].xml"];
    // Gives the relationships part of the first sheet an entry of its own in the content types, so
    // the plan meets it as a listed part as well as through its sheet.
    types.insert(types.find("</Types>"),
                 "<Override PartName=\"/xl/worksheets/_rels/sheet1.xml.rels\" "
                 "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>");
    Opened book(p);
    ASSERT_EQ(kResultOk, book.rc);
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(gdw_sheet_handle(book.wb, 0), 3, 0, W16(u"n")));
    Plan plan(book.wb, book.package());
    ASSERT_EQ(kResultOk, plan.rc);
    // Without the new note this part is copied, as the first plan test shows. A copy would lose
    // the relationships to the new comments and drawing, so the note has to turn it into a merge.
    EXPECT_EQ(kMerge, plan["xl/worksheets/_rels/sheet1.xml.rels"]);
    // The state alone does not tell who produces the part. The entry must also carry the sheet
    // relationships writer, or the merge would not add the new notes.
    EXPECT_TRUE(plan.entry["xl/worksheets/_rels/sheet1.xml.rels"].writer ==
                gdw_xlx_write_sheet_rels);
}

TEST(XlxSavePlan, VeryHiddenSheetIsPlannedLikeAHiddenOne) {
    Parts p = ThreeSheets();
    std::string& wbxml = p["xl/workbook.xml"];
    // The 10 is the length of name="Two" with its quotes, so exactly that attribute is replaced
    // and the rest of the sheet element stays.
    wbxml.replace(wbxml.find("name=\"Two\""), 10, "name=\"Two\" state=\"veryHidden\"");
    Opened book(p);
    ASSERT_EQ(kResultOk, book.rc);
    // Makes sure the reader took the changed attribute in. Otherwise the checks below would only
    // test an ordinary visible sheet again.
    ASSERT_EQ(2u, book.sheet(1)->visibility);
    Plan plan(book.wb, book.package());
    ASSERT_EQ(kResultOk, plan.rc);
    EXPECT_EQ(kMerge, plan["xl/worksheets/sheet2.xml"]);
    EXPECT_EQ(kMerge, plan["xl/comments1.xml"]);
    EXPECT_EQ(kMerge, plan["xl/drawings/vmlDrawing1.vml"]);
}

TEST(XlxSavePlan, NewWorkbookPartsInOrder) {
    // The two rounds differ in one string cell, which is all it takes for the plan to gain a
    // shared strings part, placed after the workbook and before the sheets.
    for (const bool with_string : {false, true}) {
        xls_pool pool{};
        ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
        xls_file* wb = nullptr;
        ASSERT_EQ(kResultOk, gdw_xlx_create(&pool, nullptr, &wb));
        if (with_string) {
            xls_write_cell_info info{};
            info.flags = XLS_WRITE_VALUE;
            // The value gets its own copy of the text, which is released by xls_free_value once
            // the cell has been written. The literal itself must never be handed over for freeing.
            xls_value_string(&info.value, ucs2_dup(W16(u"text")));
            ASSERT_EQ(kResultOk, gdw_write_cell(gdw_sheet_handle(wb, 0), 0, 0, &info, nullptr));
            xls_free_value(&info.value);
        }
        Plan plan(wb, gdw_xlx_package(wb));
        // An EXPECT, so that a failed plan is reported and the round still goes on to close the
        // workbook.
        EXPECT_EQ(kResultOk, plan.rc);
        std::vector<std::string> expected = {"[Content_Types].xml", "xl/_rels/workbook.xml.rels",
                                             "_rels/.rels", "xl/styles.xml", "xl/workbook.xml"};
        if (with_string)
            expected.push_back("xl/sharedStrings.xml");
        for (const char* s :
             {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"})
            expected.push_back(s);
        // Comparing whole lists fixes the order and also catches an extra or repeated part, which
        // lookups by name would miss.
        EXPECT_EQ(expected, plan.order) << "with a string: " << with_string;
        for (const auto& [name, state] : plan.state)
            EXPECT_EQ(kNew, state) << name;
        // This workbook was created directly and not through Opened, so no destructor closes it.
        gdw_xlx_close(&wb);
    }
}

TEST(XlxSavePlan, NewChartAndDrawingSkipNumbersInUse) {
    Parts p = ThreeSheets();
    // Drawings 1 and 3 exist (a gap), chart 1 too.
    p["xl/drawings/drawing1.xml"] = "<xdr:wsDr xmlns:xdr=\"x\"/>";
    p["xl/drawings/drawing3.xml"] = "<xdr:wsDr xmlns:xdr=\"x\"/>";
    p["xl/charts/chart1.xml"] = "<c:chartSpace xmlns:c=\"c\"/>";
    Opened book(p);
    ASSERT_EQ(kResultOk, book.rc);
    gdw_xls_sheet_t* s = book.sheet(0);
    // The chart is put straight into the sheet's cache and not made through an editing call. Its
    // id of 1 is what the planned drawing is matched by further down.
    gdw_cache_chart_t record{};
    record.id = 1;
    record.state = 2;
    ASSERT_EQ(kResultOk, xls_array_insert(&s->charts, s->charts.count, &record));
    Plan plan(book.wb, book.package());
    ASSERT_EQ(kResultOk, plan.rc);
    EXPECT_EQ(kNew, plan["xl/charts/chart2.xml"]);
    // The free number between 1 and 3 is taken, not the one after the highest. For charts only 1
    // is in use, so the new one becomes chart2.
    EXPECT_EQ(kNew, plan["xl/drawings/drawing2.xml"]);
    EXPECT_EQ(kNew, plan["xl/drawings/_rels/drawing2.xml.rels"]);
    // The entry carries the id of the cached record, which ties the new drawing to the chart it
    // has to show.
    EXPECT_EQ(1u, plan.entry["xl/drawings/drawing2.xml"].chart_id);
    EXPECT_EQ(kCopy, plan["xl/drawings/drawing1.xml"]);
    // The sheet's relationships will point at the drawing: merged with the old ones.
    EXPECT_EQ(kMerge, plan["xl/worksheets/_rels/sheet1.xml.rels"]);
    // Takes the hand-made record out again before the book goes out of scope, so the workbook is
    // closed with only the charts it read itself.
    xls_array_remove(&s->charts, s->charts.count - 1);
}

// ---- Whole saves ----

TEST(XlxSave, UnmodelledPartsKeepTheirBytesAndTheCalcChainGoes) {
    Opened book(ThreeSheets());
    ASSERT_EQ(kResultOk, book.rc);
    SavedFile saved(book.wb);
    ASSERT_EQ(kResultOk, saved.rc);
    auto parts = saved.Parts();
    ASSERT_FALSE(parts.empty());
    ASSERT_NE(nullptr, Find(parts, "xl/theme/theme1.xml"));
    EXPECT_EQ(kTheme, *Find(parts, "xl/theme/theme1.xml"));
    ASSERT_NE(nullptr, Find(parts, "xl/printerSettings/printerSettings1.bin"));
    // Built with an explicit length so that a zero byte in the binary data does not end the
    // comparison early. The 1 taken off is the terminator the compiler adds to the literal.
    EXPECT_EQ(std::string(kPrinter, sizeof kPrinter - 1),
              *Find(parts, "xl/printerSettings/printerSettings1.bin"));
    EXPECT_EQ(nullptr, Find(parts, "xl/calcChain.xml"));
    ASSERT_NE(nullptr, Find(parts, "[Content_Types].xml"));
    // Dropping the part is not enough: a content type or relationship that still named it would
    // point at nothing, so both lists are searched too.
    EXPECT_EQ(std::string::npos, Find(parts, "[Content_Types].xml")->find("calcChain"));
    ASSERT_NE(nullptr, Find(parts, "xl/_rels/workbook.xml.rels"));
    const std::string& rels = *Find(parts, "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(std::string::npos, rels.find("calcChain"));
    // Shows that the workbook's relationships were merged: the entry for a part the engine does
    // not model is still there after the calculation chain's was removed.
    EXPECT_NE(std::string::npos, rels.find("theme/theme1.xml"));
    // Every entry once.
    std::map<std::string, int> seen;
    // A zip archive can hold the same name twice. The counter is raised first, so it reads 1 at a
    // name's first entry and 2, a failure, at a repeat.
    for (const auto& part : parts)
        EXPECT_EQ(1, ++seen[part.first]) << part.first;
}

TEST(XlxSave, EveryEntryCarriesTheMomentOfTheSave) {
    // Copied, merged and new entries alike: a DOS date of 0 (1980-00-00) is no date at all.
    struct Case {
        int year, month, day, hour, minute, second;
        uint32_t dosDate;
    };
    // The high half packs day, month << 5 and (year - 1980) << 9; the low half packs seconds / 2,
    // minute << 5 and hour << 11. For 2027-03-14 15:09:27 that is 14, 3, 47 and 13, 9, 15, so the
    // odd second is lost. The year field ends at 127, so 2108 is held at the last moment there is,
    // 2107-12-31 23:59:58.
    const Case cases[] = {
        {2027, 3, 14, 15, 9, 27, (14u | 3u << 5 | 47u << 9) << 16 | (13u | 9u << 5 | 15u << 11)},
        // Before the first moment a DOS date holds: that first moment, 1980-01-01 00:00.
        {1979, 12, 31, 23, 59, 59, (1u | 1u << 5) << 16},
        {2108, 1, 1, 0, 0, 0, (31u | 12u << 5 | 127u << 9) << 16 | (29u | 59u << 5 | 23u << 11)},
    };
    for (const Case& c : cases) {
        struct tm moment {};
        // A struct tm counts years from 1900 and months from 0, so 1979-12 goes in as 79 and 11.
        moment.tm_year = c.year - 1900;
        moment.tm_mon = c.month - 1;
        moment.tm_mday = c.day;
        moment.tm_hour = c.hour;
        moment.tm_min = c.minute;
        moment.tm_sec = c.second;
        // Declared before the book and the saved file, so it is destroyed after them and the set
        // moment holds for the whole round.
        XlsClockScope clock(moment);
        Opened book(ThreeSheets());
        ASSERT_EQ(kResultOk, book.rc);
        // The untouched fixture yields only copied and merged entries. The added sheet makes sure
        // that an entry written new is checked as well.
        ASSERT_EQ(kResultOk, gdw_sheet_insertnew(book.wb, nullptr, nullptr, GDW_SHEET_WORKSHEET,
                                                 nullptr));
        SavedFile saved(book.wb);
        ASSERT_EQ(kResultOk, saved.rc);
        // The archive is opened directly because SavedFile hands out names and contents only,
        // while the dates are in the zip entries.
        UnzipArchive* zip = unzOpen2(saved.path.c_str(), nullptr);
        ASSERT_NE(nullptr, zip);
        int entries = 0;
        for (int rc = unzGoToFirstFile(zip); rc == ZipOk; rc = unzGoToNextFile(zip), ++entries) {
            ZipEntryInfo info{};
            char name[256] = {};
            ASSERT_EQ(ZipOk, unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0,
                                                   nullptr, 0));
            EXPECT_EQ(c.dosDate, info.dosDate) << c.year << " " << name;
        }
        unzClose(zip);
        // The loop ends at the first result other than ZipOk, so a walk that broke off early would
        // pass unnoticed without a lower bound on the entries seen.
        EXPECT_GE(entries, 8);
    }
}

TEST(XlxSave, PackageReadsTheSavedArchiveAndSavesAgain) {
    Opened book(ThreeSheets());
    ASSERT_EQ(kResultOk, book.rc);
    xls_sheet_t* added = nullptr;
    ASSERT_EQ(kResultOk,
              gdw_sheet_insertnew(book.wb, nullptr, &added, GDW_SHEET_WORKSHEET, nullptr));
    // The two saves need different file names: after the first one the package reads from
    // first.xlsx, and the second save copies parts out of it while it writes its own file.
    SavedFile first(book.wb, "first.xlsx");
    ASSERT_EQ(kResultOk, first.rc);
    // The handle took its part's name and reads the new archive.
    gdw_sheet_ident_t* ident = gdw_sheet(added)->ident;
    // The sheet was added in memory and had no part until the save gave it one. The null check
    // comes first so that a missing name is reported as such.
    ASSERT_NE(nullptr, ident->part_name);
    EXPECT_STREQ("xl/worksheets/sheet4.xml", ident->part_name);
    EXPECT_TRUE(gdw_xlx_has_part(book.package(), "xl/worksheets/sheet4.xml"));
    // The calculation chain is left out of every save, so its absence shows that the package now
    // lists the parts of the new archive and not those of the one first opened.
    EXPECT_FALSE(gdw_xlx_has_part(book.package(), "xl/calcChain.xml"));
    SavedFile second(book.wb, "second.xlsx");
    ASSERT_EQ(kResultOk, second.rc);
    // The same parts; those copied keep their bytes through both saves.
    auto a = first.Parts(), b = second.Parts();
    // Order counts here too, so the second plan must come out in the same sequence although every
    // part now comes from an archive this program wrote.
    ASSERT_EQ(Names(a), Names(b));
    EXPECT_EQ(*Find(a, "xl/theme/theme1.xml"), *Find(b, "xl/theme/theme1.xml"));
    EXPECT_EQ(kTheme, *Find(b, "xl/theme/theme1.xml"));
    // The second save read the first one's archive: the cell is still there.
    Opened reread(Parts(b.begin(), b.end()));
    ASSERT_EQ(kResultOk, reread.rc);
    // Three sheets from the fixture and the one added before the first save.
    EXPECT_EQ(4u, gdw_sheet_count(reread.wb));
}

// A package of Strict conformance names SpreadsheetML and its relationships under the
// purl.oclc.org namespaces (ECMA-376 Part 1). A save that writes parts anew (a new sheet, its
// comments, a shared-string table that gained a string) or adds relationships must use the
// names the package already uses, or the saved package mixes the two conformances.
TEST(XlxSave, PartsWrittenAnewTakeThePackagesConformance) {
    constexpr char kStrictMain[] = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    constexpr char kStrictRel[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        // The position is moved past the inserted text before the next search. Searching again
        // from the same place would never end if the new name contained the old one.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to), at += to.size();
        return text;
    };
    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "transitional");
        Parts parts = Book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                           "<sst xmlns=\"" + std::string(xlxtest::kMainNs) +
                               "\" count=\"1\" uniqueCount=\"1\"><si><t>old</t></si></sst>");
        // Replaces the workbook's relationships so that the shared strings and styles parts are
        // both reached, since the reader finds the old string table through them.
        parts["xl/_rels/workbook.xml.rels"] =
            Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                 Rel("rId2", "sharedStrings", "sharedStrings.xml") +
                 Rel("rId3", "styles", "styles.xml"));
        // The parts are built with the transitional names, and the strict round swaps both
        // namespaces in every part. Relationship types begin with the same prefix as kRelNs, so
        // they change along with the declarations.
        if (strict)
            for (auto& [name, text] : parts)
                text = replaceAll(replaceAll(text, xlxtest::kMainNs, kStrictMain), xlxtest::kRelNs,
                                  kStrictRel);
        Opened book(parts);
        ASSERT_EQ(kResultOk, book.rc);
        // Checked before any edit: if the package were not recognised as strict, everything after
        // this would test the transitional case twice.
        EXPECT_EQ(strict ? 1 : 0, book.package()->strict);
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        xls_value_string(&info.value, ucs2_dup(W16(u"new text")));
        ASSERT_EQ(kResultOk, gdw_write_cell(gdw_sheet_handle(book.wb, 0), 1, 0, &info, nullptr));
        xls_free_value(&info.value);
        xls_sheet_t* added = nullptr;
        ASSERT_EQ(kResultOk,
                  gdw_sheet_insertnew(book.wb, nullptr, &added, GDW_SHEET_WORKSHEET, nullptr));
        ASSERT_EQ(kResultOk, gdw_set_cell_comment(added, 1, 1, W16(u"a note")));
        SavedFile saved(book.wb);
        ASSERT_EQ(kResultOk, saved.rc);
        const auto written = saved.Parts();
        // The loop below only judges parts that exist, so a part missing from the save would pass
        // in silence. These five are the ones the edits above cause to be written or extended.
        for (const char* name :
             {"xl/sharedStrings.xml", "xl/worksheets/sheet2.xml", "xl/comments2.xml",
              "xl/_rels/workbook.xml.rels", "xl/worksheets/_rels/sheet2.xml.rels"})
            ASSERT_NE(nullptr, Find(written, name)) << name;
        for (const auto& [name, text] : written) {
            // Searches for .xml anywhere in the name and not just at its end, so that parts such
            // as workbook.xml.rels are checked too.
            if (name.find(".xml") == std::string::npos)
                continue; // the VML drawing and binary parts name neither
            // The wrong names are those of the other conformance; finding either one in a part
            // means that a writer used a fixed namespace.
            const std::string wrongMain = strict ? xlxtest::kMainNs : kStrictMain;
            const std::string wrongRel = strict ? xlxtest::kRelNs : kStrictRel;
            EXPECT_EQ(std::string::npos, text.find(wrongMain)) << name;
            EXPECT_EQ(std::string::npos, text.find(wrongRel)) << name;
        }
        // The new sheet goes to the workbook under the package's relationship type.
        EXPECT_NE(std::string::npos, Find(written, "xl/_rels/workbook.xml.rels")
                                         ->find(std::string(strict ? kStrictRel : xlxtest::kRelNs) +
                                                "/worksheet\" Target=\"worksheets/sheet2.xml"));
        // And what was written reads back.
        Opened reread(Parts(written.begin(), written.end()));
        ASSERT_EQ(kResultOk, reread.rc);
        EXPECT_EQ(2u, gdw_sheet_count(reread.wb));
        EXPECT_EQ(strict ? 1 : 0, reread.package()->strict);
    }
}

TEST(XlxSave, SheetsNamedByLongRelationshipIdsOpenAndSaveAgain) {
    // Some package writers derive relationship ids from part URIs: any length is an xsd:ID.
    const std::string id = "Monozip" + std::string(90, 'm') + "content.xmlElementm0m0m3m1m0m";
    Parts parts = Book("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>");
    parts["xl/workbook.xml"] =
        xlxtest::WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"" + id + "\"/>");
    parts["xl/_rels/workbook.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel(id, "worksheet", "worksheets/sheet1.xml"));
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    // Counting the cell shows that the id really led to the sheet's part, which a sheet merely
    // listed by name would not prove.
    ASSERT_EQ(1u, gdw_cell_cache_count(&book.sheet()->cells));
    SavedFile saved(book.wb);
    ASSERT_EQ(kResultOk, saved.rc);
    auto written = saved.Parts();
    Opened again(Parts(written.begin(), written.end()));
    ASSERT_EQ(kResultOk, again.rc);
    EXPECT_EQ(1u, gdw_cell_cache_count(&again.sheet()->cells));
}

TEST(XlxSave, FailedSaveLeavesThePackageOnItsArchive) {
    Opened book(ThreeSheets());
    ASSERT_EQ(kResultOk, book.rc);
    // A destination that refuses every write.
    zuv_io refusing{};
    // These lambdas capture nothing, which is what lets them turn into the plain function pointers
    // zuv_io holds.
    refusing.read = [](void*, void*, uint32_t, uint32_t, ResultCode* error) -> uint32_t {
        *error = kErrFileEnd;
        return 0;
    };
    // Reports a full disk and zero bytes written, so the save fails at its first output.
    refusing.write = [](void*, const void*, uint32_t, uint32_t, ResultCode* error) -> uint32_t {
        *error = kErrFileDiskFull;
        return 0;
    };
    refusing.get_size = [](void*) -> uint32_t { return 0; };
    // Only failure is required, not a certain code, so the save may report the write error in its
    // own terms.
    EXPECT_NE(kResultOk, gdw_save_as(book.wb, &refusing));
    // A completed save would have left the calculation chain out, so finding it proves that the
    // package was not switched to the failed output.
    EXPECT_TRUE(gdw_xlx_has_part(book.package(), "xl/calcChain.xml"));
    // The later save still has to copy parts from the original archive, which shows that the
    // failed attempt did not close it or spoil the workbook.
    SavedFile saved(book.wb);
    EXPECT_EQ(kResultOk, saved.rc);
}

// ---- XML output ----

TEST(XlxWriteElement, AttributesByCode) {
    const attr_int count{"count", -12};
    // The last member is the default. An attribute whose value equals it is left out, so d does
    // not appear in the output while g, 3 against 0, does.
    const attr_int_def dflt{"d", 0, 0};
    const attr_int_def given{"g", 3, 0};
    const attr_double ht{"ht", 15};
    const attr_double_def same{"s", 1.5, 1.5};
    const attr_double tenth{"v", 0.1};
    const attr_double big{"w", 1e20};
    // Holds every character that needs care. Byte 1 cannot stand in XML and becomes _x0001_. The
    // literal _x0041_ would be read back as the letter A, so its first underscore is written as
    // _x005F_.
    const attr_text name{"name", "a&b<c>\"d\" \x01_x0041_"};
    // A null text leaves out the whole attribute and does not write an empty one.
    const attr_text absent{"none", nullptr};
    const attr_text_def kept{"k", "x", "y"};
    const attr_text_def left{"l", "y", "y"};
    // The 3 and 9 are the zero-based last column and row, which give D10; the two zeros are the
    // first cell, A1.
    const attr_ref range("ref", 3, 9, 0, 0);
    string_builder_t out{};
    // The attributes are passed by address through a variable argument list, so nothing checks
    // that each code meets the struct it expects: the twelve codes and twelve pointers must agree
    // in number, order and type. The true closes the element with a slash.
    ASSERT_EQ(kResultOk, gdw_xlx_write_element(&out, true, "e", "%d%D%D%f%F%g%g%s%s%S%S%r", &count,
                                               &dflt, &given, &ht, &same, &tenth, &big, &name,
                                               &absent, &kept, &left, &range));
    EXPECT_STREQ("<e count=\"-12\" g=\"3\" ht=\"15.00000\" v=\"0.1\" w=\"1e+20\" "
                 "name=\"a&amp;b&lt;c&gt;&quot;d&quot; _x0001__x005F_x0041_\" k=\"x\" "
                 "ref=\"A1:D10\"/>",
                 out.data);
    sb_free(&out);
}

TEST(XlxWriteElement, MalformedFormatWritesNothing) {
    const attr_int a{"a", 1};
    // In turn: a percent sign with no code after it, a code without its percent sign, an unknown
    // code, a character between two codes, and a percent sign used as a code.
    for (const char* format : {"%d%", "d%", "%x", "%d %d", "%%"}) {
        string_builder_t out{};
        // Text already in the builder shows that a failed call adds nothing. This matters most for
        // formats such as "%d%", whose first attribute is valid and could have been written before
        // the fault was met.
        ASSERT_EQ(kResultOk, sb_add(&out, "keep"));
        EXPECT_EQ(kErrFailed, gdw_xlx_write_element(&out, false, "e", format, &a, &a)) << format;
        EXPECT_STREQ("keep", out.data) << format;
        sb_free(&out);
    }
}

TEST(XlxWriteElement, NumbersIgnoreTheProcessLocale) {
    // Doubles near 1.2e17 lie 16 apart, so 123456789012345678 is stored as 123456789012345680, and
    // that is what the five-decimal form prints. In the same form 1e-7 rounds to zero.
    const struct {
        double value;
        const char* g15;
        const char* f5;
    } cases[] = {
        {0.1, "0.1", "0.10000"},
        {1e20, "1e+20", "100000000000000000000.00000"},
        {-2.5, "-2.5", "-2.50000"},
        {1.0 / 3, "0.333333333333333", "0.33333"},
        {123456789012345678.0, "1.23456789012346e+17", "123456789012345680.00000"},
        {1e-7, "1e-07", "0.00000"},
    };
    for (const auto& c : cases) {
        char buffer[kGdwXlxNumberBufferSize];
        EXPECT_STREQ(c.g15, gdw_xlx_format_g15(buffer, c.value));
        EXPECT_STREQ(c.f5, gdw_xlx_format_f5(buffer, c.value));
    }
    char buffer[kGdwXlxNumberBufferSize];
    // The magnitude of INT64_MIN does not fit in an int64_t, so a formatter that simply negated
    // the value first would overflow here.
    EXPECT_STREQ("-9223372036854775808", gdw_xlx_format_long(buffer, INT64_MIN));
}

// The fifteen-digit form is what printf's "%.15g" writes, for short decimals (laid out from
// their digits) and for values it rounds, on both sides of each switch between fixed and
// exponent notation.
TEST(XlxWriteElement, FifteenDigitFormIsPrintfs) {
    // Picked around the points where "%.15g" changes form: it writes fixed notation for decimal
    // exponents from -4 to 14, after rounding. So 1e-4 gives 0.0001 and 1e-5 gives 1e-05, while
    // 9999999999999999 rounds up to 1e+16 and 0.9999999999999999 to 1. Negative zero keeps its
    // sign.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1373.03,
                                  0.1 + 0.2,
                                  1e-4,
                                  1e-5,
                                  0.000123456789012345,
                                  0.0000123,
                                  1e14,
                                  1e15,
                                  99999999999999.9,
                                  999999999999999.0,
                                  9999999999999999.0,
                                  123456789012345.0,
                                  1234567890123456.0,
                                  0.999999999999999,
                                  0.9999999999999999,
                                  4242.117647058824,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  -1e100,
                                  1e21,
                                  12345.5,
                                  0.000123,
                                  -0.0001,
                                  100000000000000.5,
                                  -7.1,
                                  2.675};
    // A fixed seed makes each run test the same values, so a failure can be repeated. It must not
    // be zero, because the shifts and exclusive ors below would then return zero forever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        const uint64_t r = next();
        double bits = 0;
        // Takes the random bits as a double, which spreads the values over the full range of
        // exponents. Patterns that come out as infinity or not a number are skipped by the next
        // test.
        std::memcpy(&bits, &r, sizeof bits);
        if (std::isfinite(bits))
            values.push_back(bits);
        // Two-decimal amounts from -10000000.00 to 10000000.00. The remainder is made signed
        // before the subtraction, or values below the middle would wrap round.
        values.push_back(double(int64_t(r % 2000000001) - 1000000000) / 100);
        // The top 53 bits fit a double exactly, and the divisor runs from 1 to 65536, so it is
        // never zero. The quotients mostly have long fractions that must be rounded.
        values.push_back(double(r >> 11) / double(1 + (r & 0xFFFF)));
        // Whole numbers up to 2^53 - 1, about 9.0e15. These have up to sixteen digits and so fall
        // on both sides of the switch to exponent notation.
        values.push_back(double(r >> 11));
        // Short decimals with up to eight places, of every size.
        values.push_back(double(int64_t(r % 100000000)) / std::pow(10.0, double((r >> 60) % 9)) *
                         std::pow(10.0, double((r >> 32) % 16) - 4));
    }
    for (const double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.15g", v);
        char buffer[kGdwXlxNumberBufferSize];
        // ASSERT stops at the first mismatch, since one faulty rule could otherwise fail thousands
        // of values. The hexadecimal form in the message gives the exact double, which a decimal
        // print might not.
        ASSERT_STREQ(expected, gdw_xlx_format_g15(buffer, v)) << std::hexfloat << v;
    }
}

TEST(XlxWriteText, ElementTextReadsBackAsItWas) {
    // The edge flag is true where the text begins or ends with white space, not where it only has
    // some inside. A carriage return is escaped because an XML parser turns a raw one into a line
    // feed. "_x12 short" stays as it is, since an escape needs four hexadecimal digits and a
    // closing underscore.
    const struct {
        std::u16string text;
        const char* xml;
        bool edge;
    } cases[] = {
        {u"a & b < c > d", "a &amp; b &lt; c &gt; d", false},
        {u"tab\there\nline", "tab\there\nline", false},
        {u"bell\u0007", "bell_x0007_", false},
        {u"_x0041_ literal", "_x005F_x0041_ literal", false},
        {u"_x12 short", "_x12 short", false},
        {u" lead", " lead", true},
        {u"trail\n", "trail\n", true},
        {u"cr\rlf\r\n", "cr_x000D_lf_x000D_\n", true},
        {u"\U0001F600", "\xF0\x9F\x98\x80", false},
        {u"\xFFFD lone", "\xEF\xBF\xBD lone", false},
        {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC", false},
    };
    for (const auto& c : cases) {
        string_builder_t out{};
        bool edge = false;
        ASSERT_EQ(kResultOk,
                  gdw_xlx_write_text16(&out, W16(c.text.c_str()), uint32_t(c.text.size()), &edge));
        // The builder's data may still be null if nothing was added, and EXPECT_STREQ needs a real
        // string to compare.
        EXPECT_STREQ(c.xml, out.data ? out.data : "");
        EXPECT_EQ(c.edge, edge) << c.xml;
        // What the reader decodes is the text itself.
        zuv_stack_str_t back;
        zuv_stack_init(&back);
        ASSERT_EQ(kResultOk, gdw_xlx_decode_text(out.data ? out.data : "", out.length, &back,
                                                 GDW_XLX_X_ESCAPES, false));
        // The string is built from a terminated pointer and is a copy, so it must be made before
        // the stack is freed below. No case holds a zero unit, which would cut it short.
        EXPECT_EQ(c.text, std::u16string(reinterpret_cast<const char16_t*>(zuv_stack_ucs2(&back))))
            << c.xml;
        zuv_stack_free(&back);
        sb_free(&out);
    }
}

TEST(XlxWriteText, LoneSurrogateBecomesTheReplacementCharacter) {
    // A high half followed by a letter and a low half with nothing before it. There is no
    // terminator, so the writer has to go by the length of 3 and must not read past it to look for
    // a partner.
    const uint16_t units[] = {0xD800, 'a', 0xDC00};
    string_builder_t out{};
    ASSERT_EQ(kResultOk, gdw_xlx_write_text16(&out, units, 3));
    // The literal is split around the letter because a is also a hexadecimal digit: written in one
    // piece it would be taken as part of the escape before it.
    EXPECT_STREQ("\xEF\xBF\xBD"
                 "a"
                 "\xEF\xBF\xBD",
                 out.data);
    sb_free(&out);
}

// The tokenizer over a string.
struct TextSource {
    std::string text;
    size_t at = 0;
    // Each call hands over as much as the tokenizer asks for or as is left. At the end it delivers
    // 0 bytes and still returns 0, so the end of input is told by the count and not by an error.
    static unsigned Read(void* context, unsigned max, char* buffer, unsigned* delivered) {
        auto* s = static_cast<TextSource*>(context);
        const size_t n = std::min<size_t>(max, s->text.size() - s->at);
        std::memcpy(buffer, s->text.data() + s->at, n);
        s->at += n;
        *delivered = unsigned(n);
        return 0;
    }
};

TEST(XlxCopyElement, CopiesThroughTheMatchingEndTag) {
    // The first case nests an element of the same name, so copying must count depth: stopping at
    // the first end tag would lose the empty b and the outer end. In the others the element is
    // empty, or holds entities that must come through as written and not be decoded.
    const struct {
        const char* xml;
        const char* copied;
    } cases[] = {
        {"<r><a x=\"1\"><a>in</a><!--note--><b/></a><c/></r>",
         "<a x=\"9\" y=\"new\"><a>in</a><!--note--><b/></a>"},
        {"<r><a x=\"1\"/><c/></r>", "<a x=\"9\" y=\"new\"/>"},
        {"<r><a x=\"&amp;&quot;\">t &lt; u</a></r>", "<a x=\"9\" y=\"new\">t &lt; u</a>"},
    };
    // The pair of nulls ends the list. The x replaces an attribute the element has, and y, which
    // it lacks, is added after the others.
    const gdw_xlx_attr_replacement_t overrides[] = {{"x", "9"}, {"y", "new"}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        TextSource source{c.xml};
        DXMLTokenizer tokenizer;
        ASSERT_EQ(0u, tokenizer.Initialize(TextSource::Read, &source));
        DXMLTokenizerItem item{};
        // Reads on until the start tag of the outer a is the current item. The copy begins from
        // that item, which the tokenizer has already passed, so it needs both.
        do
            ASSERT_EQ(0u, tokenizer.ParseItem(&item));
        while (!gdw_xlx_item_is_element(&item, "a"));
        string_builder_t out{};
        ASSERT_EQ(kResultOk, gdw_xlx_copy_element(&tokenizer, &item, nullptr, &out, overrides));
        EXPECT_STREQ(c.copied, out.data) << c.xml;
        // The next item is the one after the copied element.
        ASSERT_EQ(0u, tokenizer.ParseItem(&item));
        // In the third case nothing follows the copied element, so the next item is the end tag of
        // r and not the element c.
        EXPECT_TRUE(gdw_xlx_item_is_element(&item, "c") || item.type == XMLItemEndTag) << c.xml;
        sb_free(&out);
    }
}

TEST(XlxCopyElement, InputEndingInsideTheElementIsReported) {
    TextSource source{"<r><a><b>"};
    DXMLTokenizer tokenizer;
    ASSERT_EQ(0u, tokenizer.Initialize(TextSource::Read, &source));
    DXMLTokenizerItem item{};
    ASSERT_EQ(0u, tokenizer.ParseItem(&item));
    // The second item is the start tag of a, where the copy begins. It then meets b and runs out
    // of input with both elements open.
    ASSERT_EQ(0u, tokenizer.ParseItem(&item));
    string_builder_t out{};
    // The replacement list may be null when no attribute changes. What was copied before the input
    // ended is not checked, as only the error counts.
    EXPECT_EQ(kErrCannotHandle, gdw_xlx_copy_element(&tokenizer, &item, nullptr, &out, nullptr));
    sb_free(&out);
}

TEST(XlxSaveStrings, TypedStringReusesItsOldIndex) {
    Opened book(Book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>",
                     "<sst xmlns=\"" + std::string(xlxtest::kMainNs) +
                         "\"><si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si></sst>"));
    ASSERT_EQ(kResultOk, book.rc);
    // Two of the texts are in the old table and one is new and typed twice, into the cells to the
    // right of A1, which itself still refers to index 1.
    for (const auto& [col, text] : std::vector<std::pair<uint32_t, std::u16string>>{
             {1, u"two"}, {2, u"fresh"}, {3, u"fresh"}, {4, u"zero"}}) {
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        xls_value_string(&info.value, ucs2_dup(W16(text.c_str())));
        ASSERT_EQ(kResultOk, gdw_write_cell(gdw_sheet_handle(book.wb, 0), col, 0, &info, nullptr));
        xls_free_value(&info.value);
    }
    gdw_xlx_write_ctx ctx;
    gdw_xlx_write_ctx_init(&ctx, book.wb, book.package());
    // Builds the string table alone on a fresh context, without planning or writing a save, so its
    // records can be looked at directly.
    ASSERT_EQ(kResultOk, gdw_xlx_build_sst(&ctx, book.wb));
    EXPECT_TRUE(ctx.write_sst);
    // The old table stays in its order; a new text is appended once.
    ASSERT_EQ(4u, ctx.sst.count);
    const struct {
        std::u16string text;
        uint32_t index;
    } lookups[] = {{u"zero", 0}, {u"one", 1}, {u"two", 2}, {u"fresh", 3}};
    for (const auto& l : lookups) {
        // Set to a value no lookup here can return, so a call that reported success without
        // storing an index would be noticed.
        uint32_t index = 99;
        EXPECT_EQ(kResultOk,
                  gdw_xlx_sst_lookup(&ctx, W16(l.text.c_str()), uint32_t(l.text.size()), &index));
        EXPECT_EQ(l.index, index);
    }
    auto* fresh = static_cast<gdw_xlx_sst_record*>(xls_array_access(&ctx.sst, 3));
    // -1 marks a text that the old table did not have. The count of 2 comes from the two cells
    // holding it, which share this one record.
    EXPECT_EQ(-1, fresh->old_index);
    EXPECT_EQ(2u, fresh->ref_count);
    uint32_t index = 0;
    EXPECT_EQ(kErrCannotHandle, gdw_xlx_sst_lookup(&ctx, W16(u"absent"), 6, &index));
    gdw_xlx_write_ctx_free(&ctx);
}

TEST(XlxSavePlan, ResolvesFolders) {
    // The folder has no slash at its end, and a part at the root gives an empty string, whether or
    // not its name starts with a slash.
    const struct {
        const char* part;
        const char* folder;
    } cases[] = {
        {"xl/worksheets/sheet1.xml", "xl/worksheets"}, {"[Content_Types].xml", ""}, {"/a.xml", ""}};
    for (const auto& c : cases) {
        char* folder = nullptr;
        ASSERT_EQ(kResultOk, gdw_xlx_part_folder(&folder, c.part));
        EXPECT_STREQ(c.folder, folder);
        // The folder is allocated for the caller, the empty one included, and must be released
        // with free.
        std::free(folder);
    }
}

// Packages whose namespaces are declared as other programs declare them: the relationships
// prefix on each sheet element only (as openpyxl writes), SpreadsheetML under x: with the ids
// under another prefix. A row is inserted and a cell written in each, and every part of the
// saved packages must parse with a namespace-aware parser (one python3 run over them all).
TEST(XlxSavePrefixesPeer, SavedPartsDeclareEveryPrefixTheyUse) {
    const std::string main = xlxtest::kMainNs, rel = xlxtest::kRelNs;
    // Both books start from the same one-cell package. The first then gets only a new workbook
    // part, the second a new workbook and a new sheet part, so that inserted rows and cells must
    // take the x prefix.
    std::vector<Parts> books(2, Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    books[0]["xl/workbook.xml"] = "<workbook xmlns=\"" + main + "\"><sheets><sheet xmlns:r=\"" +
                                  rel + "\" name=\"One\" sheetId=\"1\" r:id=\"rId1\"/></sheets>" +
                                  "</workbook>";
    books[1]["xl/workbook.xml"] = "<x:workbook xmlns:x=\"" + main + "\" xmlns:q=\"" + rel +
                                  "\"><x:sheets><x:sheet name=\"One\" sheetId=\"1\" " +
                                  "q:id=\"rId1\"/></x:sheets></x:workbook>";
    books[1]["xl/worksheets/sheet1.xml"] = "<x:worksheet xmlns:x=\"" + main +
                                           "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\">" +
                                           "<x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    // Keeps the saved files alive until the parser has run, since it is started once after the
    // loop and opens them by path.
    std::vector<std::unique_ptr<SavedFile>> saved;
    // The script stands between single quotes for the shell, so it may use only double quotes
    // itself. It parses every entry of each archive, so these books must hold XML parts only. All
    // failures are printed before the exit code is set.
    std::string command = "/usr/bin/python3 -c '"
                          "import sys, zipfile, xml.etree.ElementTree as ET\n"
                          "bad = 0\n"
                          "for path in sys.argv[1:]:\n"
                          "    z = zipfile.ZipFile(path)\n"
                          "    for name in z.namelist():\n"
                          "        try:\n"
                          "            ET.fromstring(z.read(name))\n"
                          "        except ET.ParseError as e:\n"
                          "            print(path, name, e); bad += 1\n"
                          "sys.exit(1 if bad else 0)\n'";
    for (const Parts& parts : books) {
        Opened book(parts);
        ASSERT_EQ(kResultOk, book.rc);
        xls_sheet_t* sheet = gdw_sheet_handle(book.wb, 0);
        // Inserts one row before the first, which moves the cell from A1 to A2. The text then goes
        // into B1, in the new row, so the writer has to create a row and a cell as well as
        // renumber the old ones.
        ASSERT_EQ(kResultOk, gdw_sheet_insertrows(sheet, 0, 1, nullptr));
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        xls_value_string(&info.value, ucs2_dup(W16(u"new")));
        ASSERT_EQ(kResultOk, gdw_write_cell(sheet, 1, 0, &info, nullptr));
        xls_free_value(&info.value);
        saved.push_back(std::make_unique<SavedFile>(book.wb));
        ASSERT_EQ(kResultOk, saved.back()->rc);
        command += " " + saved.back()->path;
        // And it reads back here.
        auto parts_saved = saved.back()->Parts();
        Parts again(parts_saved.begin(), parts_saved.end());
        Opened reopened(again);
        ASSERT_EQ(kResultOk, reopened.rc);
        // The moved cell and the new one. A cell written under the wrong prefix would not be read
        // as a cell and would be missing here.
        EXPECT_EQ(2u, gdw_cell_cache_count(&reopened.sheet()->cells));
    }
    // Error output is joined to the normal output, so the report also tells why the interpreter
    // itself failed to start or stopped.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string report;
    char buffer[1024];
    // Reads until the pipe is empty, where fread returns 0, so that the script is never stopped by
    // a full pipe before it ends.
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        report.append(buffer, got);
    // The close waits for the script and returns its status, which is 0 only if every part parsed.
    // A shell that cannot find the interpreter also gives a status other than 0, so the test fails
    // and does not pass unchecked.
    EXPECT_EQ(0, ::pclose(pipe)) << report;
}

} // namespace xlx_save_test

} // namespace test_xlx_save
