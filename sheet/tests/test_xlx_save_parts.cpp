// The package-level part writers and the styles writer of a save, each run directly: a write
// context with a hand-made plan, the old package of a small fixture, one entry of a new archive.
// What they write is read back as text and, for styles, through the package reader again.
#include "core/vfile.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xlx-file.h"
#include "sheet/formats/xlx-write-styles.h"
#include "sheet/formats/xlx-write.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"
#include "xlx-fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_xlx_save_parts {

namespace xlx_parts_test {

using xlxtest::Book;
using xlxtest::Opened;
using xlxtest::Parts;

// A write context whose plan the test fills.
struct WriterRun {
    // The ctx gets its own copy of this in the constructor, and both arrays point at that copy,
    // not at this field.
    zuv_mem mem{};
    // Starts zeroed, so whatever a test does not set reaches the writer as null or 0. Its plan and
    // sst arrays hold a pointer to ctx.mem inside this same object, so a WriterRun must stay where
    // it was built; that is why copying is deleted below.
    gdw_xlx_write_ctx ctx{};
    // Holds the archives that Write makes, so they live as long as the run does.
    testsupport::ScopedDir dir;
    // Numbers the archives: the first Write of a run goes to out0.zip, the second to out1.zip, so
    // a later entry is not read back from an earlier archive.
    int entries = 0;

    // Borrows the workbook and the old package: neither is closed here, so both must outlive the
    // run. A null package stands for a workbook that was never loaded from one.
    WriterRun(xls_file* wb, gdw_zfile_ident_t* package) {
        // A constructor cannot use the ASSERT forms of gtest, since they return from the function,
        // so a failure is recorded here and construction goes on.
        EXPECT_EQ(kResultOk, gdw_os_get_mem(&mem));
        ctx.mem = mem;
        // Must point at ctx.mem after the copy above has filled it; the same holds for the string
        // array below.
        ctx.plan.mem = &ctx.mem;
        // The arrays are untyped, so the element size has to be set before the first insert and
        // has to match the type that Entry casts to and Add inserts.
        ctx.plan.element_size = sizeof(gdw_xlx_part_entry);
        ctx.plan.step = 10;
        ctx.sst.mem = &ctx.mem;
        ctx.sst.element_size = sizeof(gdw_xlx_sst_record);
        ctx.sst.step = 16;
        ctx.package = package;
        ctx.wb = wb;
    }
    ~WriterRun() {
        // The relationship ids are the one field of a plan entry that the run owns: the
        // relationship writers store them there, or a test puts in a dup() copy. They must be
        // freed while the array still exists. An entry without an id has null, which free accepts.
        // Names and content types are borrowed and left alone.
        for (uint32_t i = 0; i < ctx.plan.count; i++)
            std::free(Entry(i)->rel_id);
        xls_array_free(&ctx.plan);
        xls_array_free(&ctx.sst);
        // The text buffer is shared by the writers run on this context, so it is freed once, here,
        // rather than after each Write.
        sb_free(&ctx.buffer);
    }
    WriterRun(const WriterRun&) = delete;
    WriterRun& operator=(const WriterRun&) = delete;

    // Gives a pointer into the plan's own storage, so a change made through it, such as setting a
    // state or a sheet id, is seen by the next writer.
    gdw_xlx_part_entry* Entry(uint32_t i) {
        return static_cast<gdw_xlx_part_entry*>(xls_array_access(&ctx.plan, i));
    }
    // Appends one entry and returns the stored one, so that a test can set owner or sheet ids on
    // it and later read the relationship id a writer put there. The name and content type are kept
    // as pointers: the caller's strings must live as long as the run. Tests hold the returned
    // pointer across later calls, with at most eight entries in one plan, below the step of 10 set
    // above.
    gdw_xlx_part_entry* Add(uint32_t kind, uint32_t state, const char* name,
                            const char* content_type = nullptr) {
        gdw_xlx_part_entry e{};
        e.kind = kind;
        e.state = state;
        // The fields are plain char pointers, so const is cast away for string literals; nothing
        // may write to or free these two.
        e.name = const_cast<char*>(name);
        e.content_type = const_cast<char*>(content_type);
        // Inserting at the count appends, so the plan keeps the order of the calls. The tests rely
        // on it: new relationship ids and content type overrides come out in plan order.
        EXPECT_EQ(kResultOk, xls_array_insert(&ctx.plan, ctx.plan.count, &e));
        return Entry(ctx.plan.count - 1);
    }
    // Adds one record for the shared strings writer. An old_index of -1 marks a string the old
    // part does not have; 0 or more names the item there whose markup can be copied. The refs of
    // the records add up to the count attribute of the written part. The text is borrowed.
    void AddString(const char16_t* text, int32_t old_index, uint32_t refs) {
        gdw_xlx_sst_record r{};
        r.text = reinterpret_cast<const uint16_t*>(text);
        // Counts UTF-16 units up to the terminator, not bytes, so a character outside the basic
        // plane counts as two.
        r.length = uint32_t(std::char_traits<char16_t>::length(text));
        r.old_index = old_index;
        // Taken before the insert, so it equals the slot the record is about to get: the third
        // string added has new_index 2.
        r.new_index = ctx.sst.count;
        r.ref_count = refs;
        EXPECT_EQ(kResultOk, xls_array_insert(&ctx.sst, ctx.sst.count, &r));
    }

    // Runs one writer into one entry of a new archive and answers the entry's bytes.
    std::string Write(gdw_xlx_writer_fn writer, gdw_zfile_ident_t* old, const char* part,
                      ResultCode expected = kResultOk) {
        // Builds the name and moves the counter on in one step, so even a Write that fails uses up
        // its number.
        const std::string path = dir.str() + "/out" + std::to_string(entries++) + ".zip";
        ZipIoCallbacks callbacks{};
        fill_fopen_filefunc(&callbacks);
        // The test opens the archive and the entry itself, because a part writer only adds bytes
        // to the entry that is open in the handle it gets.
        ZipArchive* zip = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, &callbacks);
        EXPECT_NE(nullptr, zip);
        ZipFileInfo info{};
        EXPECT_EQ(ZipOk,
                  zipOpenNewFileInZip(zip, part, &info, nullptr, 0, nullptr, 0, nullptr, 8, 1));
        // The result is compared and not acted on, so a writer that is meant to fail still has its
        // entry and archive closed below. What it wrote before failing is returned, and callers
        // that expect a failure discard it.
        EXPECT_EQ(expected, writer(&ctx, old, part, ctx.wb, zip));
        // The entry is closed before the archive: closing the archive writes the directory that
        // ReadEntry needs to find the part.
        EXPECT_EQ(ZipOk, zipCloseFileInZip(zip));
        EXPECT_EQ(ZipOk, zipClose(zip, nullptr));
        // Empties the shared buffer but keeps its memory, so text left over from this writer
        // cannot turn up at the start of the next entry.
        ctx.buffer.length = 0;
        return ReadEntry(path, part);
    }

    // Opens the finished archive anew and returns one entry unpacked. A missing archive or entry
    // records a failure and gives an empty string, so the caller's own checks on the text can
    // still run.
    static std::string ReadEntry(const std::string& path, const char* part) {
        ZipIoCallbacks callbacks{};
        fill_fopen_filefunc(&callbacks);
        UnzipArchive* unzip = unzOpen2(path.c_str(), &callbacks);
        EXPECT_NE(nullptr, unzip);
        // EXPECT does not stop the function, so a null handle has to be turned away here before it
        // reaches the calls below.
        if (!unzip)
            return {};
        std::string out;
        if (unzLocateFile(unzip, part, 0) == ZipOk && unzOpenCurrentFile(unzip) == ZipOk) {
            char buffer[4096];
            // Takes at most 4096 bytes a turn. The reader gives 0 at the end of the entry and a
            // negative code on an error, and both end the loop.
            for (int n; (n = unzReadCurrentFile(unzip, buffer, sizeof buffer)) > 0;)
                out.append(buffer, size_t(n));
            // Once an entry has been read to its end, closing it is where a checksum mismatch is
            // reported, so this result is checked as well.
            EXPECT_EQ(ZipOk, unzCloseCurrentFile(unzip));
        } else {
            ADD_FAILURE() << "no entry " << part;
        }
        unzClose(unzip);
        return out;
    }
};

// Converts UTF-8 text to a UTF-16 string. One unit per byte plus a terminator is always enough
// room, since a UTF-8 sequence of one to three bytes gives one unit and one of four bytes gives
// two: "R&D" gets four units and uses three.
std::u16string U16(const char* utf8) {
    std::u16string out;
    std::vector<uint16_t> units(std::strlen(utf8) + 1);
    utf8_to_ucs2(units.data(), utf8);
    // Skips zero units, which drops the terminator and the unused tail of the buffer when
    // multi-byte characters needed fewer units than bytes.
    for (uint16_t u : units)
        if (u)
            out += char16_t(u);
    return out;
}

// Counts how often a text occurs. The search goes on one character after each hit, so overlapping
// hits count too: "aa" is found twice in "aaa". The tests use it where a list must be present
// exactly once, which a plain find cannot show.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Given to plan entries as content types and expected again in the written list. The plan keeps
// the pointer, which is fine for these two as they last for the whole program.
const char kStylesType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
const char kSheetType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// ---- Styles ----

// A style sheet with something of everything the model owns, and what it does not own around it.
const char kRichStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"&quot;A&amp;B&quot; 0.00\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"[&lt;100]0;&apos;x&apos;\"/></numFmts>"
    "<fonts count=\"3\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "<scheme val=\"minor\"/></font>"
    "<font><b/><i/><u val=\"double\"/><strike/><vertAlign val=\"superscript\"/>"
    "<sz val=\"10.5\"/><color rgb=\"FF336699\"/><name val=\"A &amp; B\"/><charset val=\"161\"/>"
    "<outline/><shadow/></font>"
    "<font><u/><sz val=\"14\"/><color rgb=\"FF000000\"/><name val=\"Arial\"/>"
    "<scheme val=\"major\"/></font></fonts>"
    "<fills count=\"5\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/>"
    "<bgColor rgb=\"FF00FF00\"/></patternFill></fill>"
    "<fill><patternFill patternType=\"darkGrid\"><fgColor rgb=\"FF112233\"/></patternFill></fill>"
    "<fill><gradientFill degree=\"90\"><stop position=\"0\"><color theme=\"4\" tint=\"0.5\"/>"
    "</stop><stop position=\"1\"><color rgb=\"FFABCDEF\"/></stop></gradientFill></fill></fills>"
    "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
    "<border><left style=\"thin\"><color indexed=\"64\"/></left>"
    "<right style=\"mediumDashDotDot\"><color theme=\"1\" tint=\"-0.25\"/></right>"
    "<top style=\"double\"><color rgb=\"FF00AA00\"/></top><bottom/><diagonal/></border>"
    "</borders>"
    "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" applyFont=\"1\"/></cellStyleXfs>"
    "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"1\" "
    "applyNumberFormat=\"1\" "
    "applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" quotePrefix=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
    "<alignment horizontal=\"center\" vertical=\"top\"/></xf>"
    "<xf numFmtId=\"165\" fontId=\"2\" fillId=\"4\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\" "
    "applyProtection=\"1\"><alignment wrapText=\"1\" textRotation=\"45\" indent=\"2\" "
    "shrinkToFit=\"1\" readingOrder=\"2\" vertical=\"distributed\"/>"
    "<protection locked=\"0\" hidden=\"1\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"3\" borderId=\"0\" xfId=\"0\" pivotButton=\"1\"/>"
    "</cellXfs>"
    "<cellStyles count=\"2\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "<cellStyle name=\"Mine &amp; yours\" xfId=\"1\"/></cellStyles>"
    "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs>"
    "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\"/>"
    "<extLst><ext uri=\"{X}\"><x14:slicerStyles defaultSlicerStyle=\"S\" "
    "xmlns:x14=\"urn:x14\"/></ext></extLst>"
    "</styleSheet>";

// The end of kRichStyles, character for character, from the closing cellXfs tag on. It starts with
// that tag so that a match also proves nothing was put between the rewritten list and the copied
// children. A change to the tail of one string has to be made in the other.
const char kKeptAfterCellXfs[] =
    "</cellXfs><cellStyles count=\"2\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "<cellStyle name=\"Mine &amp; yours\" xfId=\"1\"/></cellStyles>"
    "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs>"
    "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\"/>"
    "<extLst><ext uri=\"{X}\"><x14:slicerStyles defaultSlicerStyle=\"S\" "
    "xmlns:x14=\"urn:x14\"/></ext></extLst></styleSheet>";

// Typed access to an untyped list. Nothing checks the type: T must be the element type that the
// list really stores.
template <typename T> T* At(xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// The style lists of two models agree field by field.
void ExpectSameStyles(xls_file* a, xls_file* b) {
    // The counts are asserted before each loop because the loop indexes both lists with one
    // counter. A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(gdw_cache_nf(a)->count, gdw_cache_nf(b)->count);
    for (uint32_t i = 0; i < gdw_cache_nf(a)->count; i++) {
        auto* x = At<gdw_cache_numfmt_t>(gdw_cache_nf(a), i);
        auto* y = At<gdw_cache_numfmt_t>(gdw_cache_nf(b), i);
        EXPECT_EQ(x->id, y->id);
        // Both texts are turned into UTF-8 so that their characters are compared, not their
        // pointers, and a failure prints readable text.
        EXPECT_EQ(xlxtest::Utf8(x->text), xlxtest::Utf8(y->text)) << "numFmt " << i;
    }
    ASSERT_EQ(gdw_cache_fonts(a)->count, gdw_cache_fonts(b)->count);
    for (uint32_t i = 0; i < gdw_cache_fonts(a)->count; i++) {
        auto* x = At<gdw_cache_font_t>(gdw_cache_fonts(a), i);
        auto* y = At<gdw_cache_font_t>(gdw_cache_fonts(b), i);
        SCOPED_TRACE("font " + std::to_string(i));
        EXPECT_EQ(x->flags, y->flags);
        EXPECT_EQ(x->family, y->family);
        EXPECT_EQ(xlxtest::Utf8(x->name), xlxtest::Utf8(y->name));
        EXPECT_EQ(x->scheme, y->scheme);
        EXPECT_EQ(x->charset, y->charset);
        EXPECT_EQ(x->size_twips, y->size_twips);
        EXPECT_EQ(x->underline, y->underline);
        EXPECT_EQ(x->valign, y->valign);
        // Compares the three bytes after the first one; a difference in the first byte alone
        // passes. The fills and borders below are compared in the same way.
        EXPECT_EQ(0, std::memcmp(x->color + 1, y->color + 1, 3));
    }
    ASSERT_EQ(gdw_cache_fills(a)->count, gdw_cache_fills(b)->count);
    for (uint32_t i = 0; i < gdw_cache_fills(a)->count; i++) {
        auto* x = At<gdw_cache_fill_t>(gdw_cache_fills(a), i);
        auto* y = At<gdw_cache_fill_t>(gdw_cache_fills(b), i);
        SCOPED_TRACE("fill " + std::to_string(i));
        EXPECT_EQ(x->pattern, y->pattern);
        // The model keeps "no colour" as white: a white pattern colour is not written.
        static const uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};
        // A solid fill is written with both colours, so both must come back even when one is
        // white. For other patterns a white colour in the first model is left out of the
        // comparison: the darkGrid fill with only a foreground of 112233 has that colour checked
        // and its background skipped.
        const bool solid = x->pattern == GDW_FILL_SOLID;
        if (solid || std::memcmp(x->fg + 1, kWhite, 3) != 0) {
            EXPECT_EQ(0, std::memcmp(x->fg + 1, y->fg + 1, 3));
        }
        if (solid || std::memcmp(x->bg + 1, kWhite, 3) != 0) {
            EXPECT_EQ(0, std::memcmp(x->bg + 1, y->bg + 1, 3));
        }
        EXPECT_EQ(x->degree, y->degree);
        EXPECT_EQ(x->gradient_type, y->gradient_type);
        // Stops are looked at for gradient fills alone. Their count is asserted first, as the
        // inner loop uses one index for both lists.
        if (x->pattern == GDW_FILL_GRADIENT) {
            ASSERT_EQ(x->stops.count, y->stops.count);
            for (uint32_t s = 0; s < x->stops.count; s++) {
                auto* p = At<gdw_cache_gradient_stop_t>(&x->stops, s);
                auto* q = At<gdw_cache_gradient_stop_t>(&y->stops, s);
                EXPECT_EQ(p->position, q->position);
                EXPECT_EQ(p->color.kind, q->color.kind);
                EXPECT_EQ(p->color.index, q->color.index);
                // Five decimals are off by at most 0.000005, so a tolerance of 0.00001 accepts the
                // rounding and nothing much larger.
                EXPECT_NEAR(p->color.tint, q->color.tint, 1e-5); // written "%.5f"
            }
        }
    }
    ASSERT_EQ(gdw_cache_borders(a)->count, gdw_cache_borders(b)->count);
    for (uint32_t i = 0; i < gdw_cache_borders(a)->count; i++) {
        auto* x = At<gdw_cache_border_t>(gdw_cache_borders(a), i);
        auto* y = At<gdw_cache_border_t>(gdw_cache_borders(b), i);
        // Index 2 is the top side, as the test of a new style sheet shows by setting it.
        for (int side = 0; side < 4; side++) {
            SCOPED_TRACE("border " + std::to_string(i) + " side " + std::to_string(side));
            EXPECT_EQ(x->style[side], y->style[side]);
            // A side without a line is written as an empty element, such as <bottom/>, so a colour
            // the model held for it cannot come back and is not compared.
            if (x->style[side] == 0)
                continue;
            EXPECT_EQ(x->edge[side].kind, y->edge[side].kind);
            EXPECT_EQ(x->edge[side].index, y->edge[side].index);
            EXPECT_NEAR(x->edge[side].tint, y->edge[side].tint, 1e-5);
            EXPECT_EQ(0, std::memcmp(x->edge[side].argb + 1, y->edge[side].argb + 1, 3));
        }
    }
    // The list holds the two accessor functions themselves. Each is called for both models, so
    // cell formats and style formats go through the same checks.
    for (auto list : {gdw_cache_cell_xfs, gdw_cache_style_xfs}) {
        // A package without a styles part is saved with one, whose cell style is the default.
        if (list == gdw_cache_style_xfs && list(a)->count == 0 && list(b)->count == 1)
            continue;
        ASSERT_EQ(list(a)->count, list(b)->count);
        for (uint32_t i = 0; i < list(a)->count; i++) {
            auto* x = At<gdw_cache_xf_t>(list(a), i);
            auto* y = At<gdw_cache_xf_t>(list(b), i);
            SCOPED_TRACE("xf " + std::to_string(i));
            // The font, fill and border numbers are positions in the lists compared above. Equal
            // numbers mean an equal look only because those lists were found to agree entry by
            // entry first.
            EXPECT_EQ(x->numfmt_id, y->numfmt_id);
            EXPECT_EQ(x->font, y->font);
            EXPECT_EQ(x->fill, y->fill);
            EXPECT_EQ(x->border, y->border);
            EXPECT_EQ(x->style, y->style);
            EXPECT_EQ(x->align_flags, y->align_flags);
            EXPECT_EQ(x->halign, y->halign);
            // A top alignment the format does not apply is not written (see the writer).
            if ((x->flags & GDW_XF_APPLY_ALIGN) || x->valign != 0) {
                EXPECT_EQ(x->valign, y->valign);
            }
            EXPECT_EQ(x->rotation, y->rotation);
            EXPECT_EQ(x->indent, y->indent);
            EXPECT_EQ(x->reading_order, y->reading_order);
            // The flags hold the apply bits among others, so a format that looks the same but no
            // longer says which parts it applies is caught here.
            EXPECT_EQ(x->flags, y->flags);
            EXPECT_EQ(x->flags2, y->flags2);
        }
    }
}

// Reads the rich style sheet, writes it from the model and checks the text. It then puts the
// written part into the same package and opens it again. The other parts are unchanged, so a
// difference between the two models can come only from the styles writer.
TEST(XlxSaveStyles, MergedStyleSheetReadsBackToTheSameModelAndKeepsWhatItDoesNotOwn) {
    Parts parts = Book();
    parts["xl/styles.xml"] = kRichStyles;
    Opened before(parts);
    ASSERT_EQ(kResultOk, before.rc);
    // Declared after the opened book so that it is destroyed first; it borrows the workbook and
    // the package of that book.
    WriterRun run(before.wb, before.package());
    const std::string written = run.Write(gdw_xlx_write_styles, before.package(), "xl/styles.xml");

    // The declaration and root tag of the old part, the unowned children after cellXfs as they
    // stood, cellStyleXfs copied in its place.
    EXPECT_EQ(0u, written.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    // Found in one piece, this shows that the children after cellXfs were copied as they stood,
    // down to the attribute order and the unknown extension.
    EXPECT_NE(std::string::npos, written.find(kKeptAfterCellXfs)) << written;
    EXPECT_NE(std::string::npos,
              written.find("</borders><cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" "
                           "fillId=\"0\" borderId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\""))
        << written;
    // One hit each means the new list took the place of the old one. Had the old one been copied
    // along with the unowned children, there would be two.
    EXPECT_EQ(1u, Count(written, "<numFmts "));
    EXPECT_EQ(1u, Count(written, "<cellXfs "));

    parts["xl/styles.xml"] = written;
    Opened after(parts);
    ASSERT_EQ(kResultOk, after.rc) << written;
    ExpectSameStyles(before.wb, after.wb);
}

// Checks how single things are written, which a round trip cannot show since different markup can
// read back to the same model. The font, for example, has its italic tag before the underline in
// the old part and after the strike in the new one, and degree 90 comes out as 90.00000.
TEST(XlxSaveStyles, WrittenFragments) {
    Parts parts = Book();
    parts["xl/styles.xml"] = kRichStyles;
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    WriterRun run(book.wb, book.package());
    const std::string written = run.Write(gdw_xlx_write_styles, book.package(), "xl/styles.xml");
    // Each text is searched for on its own in the whole part, so the table says nothing about the
    // order of the cases among each other. Within one text the order of tags and attributes is
    // exact.
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"format codes escaped once",
         "<numFmt numFmtId=\"164\" formatCode=\"&quot;A&amp;B&quot; 0.00\"/>"},
        {"a half-point size and every font flag in order",
         "<font><b/><u val=\"double\"/><strike/><i/><vertAlign val=\"superscript\"/>"
         "<sz val=\"10.5\"/><color rgb=\"FF336699\"/><name val=\"A &amp; B\"/>"
         "<charset val=\"161\"/><outline/><shadow/></font>"},
        {"black writes no colour", "<font><u/><sz val=\"14\"/><name val=\"Arial\"/>"},
        {"a solid fill has both colours",
         "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/>"
         "<bgColor rgb=\"FF00FF00\"/></patternFill></fill>"},
        {"a pattern without colours is empty", "<fill><patternFill patternType=\"gray125\"/>"},
        {"a pattern writes only the colours it has",
         "<patternFill patternType=\"darkGrid\"><fgColor rgb=\"FF112233\"/></patternFill>"},
        {"gradient", "<gradientFill bottom=\"0.00000\" top=\"0.00000\" left=\"0.00000\" "
                     "right=\"0.00000\" degree=\"90.00000\"><stop position=\"0.00000\">"
                     "<color theme=\"4\" tint=\"0.50000\"/></stop>"},
        {"border sides", "<border><left style=\"thin\"><color indexed=\"64\"/></left>"
                         "<right style=\"mediumDashDotDot\"><color theme=\"1\" "
                         "tint=\"-0.25000\"/></right><top style=\"double\"><color "
                         "rgb=\"FF00AA00\"/></top><bottom/>"},
        {"apply flags", "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"1\" "
                        "quotePrefix=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" "
                        "applyNumberFormat=\"1\"></xf>"},
        // Bottom is what a reader assumes: top must be said.
        {"centred and top", "<alignment horizontal=\"center\" vertical=\"top\"/>"},
        {"alignment numbers and protection",
         "<alignment vertical=\"distributed\" wrapText=\"1\" textRotation=\"45\" "
         "readingOrder=\"2\" indent=\"2\" shrinkToFit=\"1\"/><protection locked=\"0\" "
         "hidden=\"1\"/>"},
        {"pivot button", "pivotButton=\"1\"></xf>"},
    };
    // The checks do not stop at the first miss, so one run reports each fragment that differs,
    // with its description.
    for (const auto& c : cases)
        EXPECT_NE(std::string::npos, written.find(c.text)) << c.what << "\n" << written;
}

// With no old package the writer has nothing to copy from and has to supply the declaration, the
// root tag and cellStyleXfs itself.
TEST(XlxSaveStyles, NewStyleSheetHasOneBorderAndOneStyleFormat) {
    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    // No fixture owns this workbook, so the test closes it at the end. The writer run sits in an
    // inner block so that it is gone before the workbook it borrows.
    xls_file* wb = nullptr;
    ASSERT_EQ(kResultOk, gdw_xlx_create(&pool, nullptr, &wb));
    {
        WriterRun run(wb, nullptr);
        const std::string written = run.Write(gdw_xlx_write_styles, nullptr, "xl/styles.xml");
        // A position of 0 ties the text to the start of the part. As the fonts list follows the
        // root tag directly, it also shows that no numFmts element is written when the model has
        // no formats of its own.
        EXPECT_EQ(0u, written.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                   "\r\n<styleSheet xmlns=\"http://schemas.openxmlformats.org/"
                                   "spreadsheetml/2006/main\"><fonts count=\"1\">"))
            << written;
        EXPECT_NE(std::string::npos,
                  written.find("<borders count=\"1\"><border><left/><right/><top/><bottom/>"
                               "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf "
                               "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                               "</cellStyleXfs><cellXfs count=\"1\">"))
            << written;
        EXPECT_NE(std::string::npos, written.find("</cellXfs></styleSheet>"));
        // An xf of only defaults still carries no alignment unless it applies one.
        EXPECT_EQ(std::string::npos, written.find("<alignment"));

        // A border given to a cell of the new book is in the new style sheet.
        gdw_cache_border_t border{};
        // Index 2 is the top side, and 5 is written as "thick". The rest of the border is zero, so
        // the other sides come out empty, and the zero colour is written as FF000000: a border
        // line states its black, while black text is written without a colour.
        border.style[2] = 5;
        uint32_t index = 0;
        ASSERT_EQ(kResultOk, gdw_find_or_create_border_index(wb, &border, &index));
        // Index 0 is the empty border already written above, so the new one is appended after it.
        ASSERT_EQ(1u, index);
        // The same run is used again: the writer reads the model afresh on each call, so the added
        // border is picked up without a new context.
        const std::string more = run.Write(gdw_xlx_write_styles, nullptr, "xl/styles.xml");
        EXPECT_NE(std::string::npos,
                  more.find("<borders count=\"2\"><border><left/><right/><top/><bottom/>"
                            "<diagonal/></border><border><left/><right/><top style=\"thick\">"
                            "<color rgb=\"FF000000\"/></top><bottom/><diagonal/></border>"))
            << more;
    }
    gdw_xlx_close(&wb);
}

TEST(XlxSaveStyles, OwnedListsTheOldPartLacksGoInAtTheirPlace) {
    // No numFmts, fills or borders in the old part; the model has a format the user set.
    Parts parts = Book();
    // The line breaks and indents between the children are part of the fixture: they show below
    // whether blank text is copied along with the children around it.
    parts["xl/styles.xml"] =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "\n  <fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "\n  <cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
        "</cellXfs>\n  <cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\"/>"
        "</cellStyles>\n</styleSheet>";
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    uint32_t id = 0;
    const std::u16string code = U16("0.000%");
    // Puts a format into the model that the old part has no list for, so the writer must create
    // numFmts. The returned id is not looked at.
    ASSERT_EQ(kResultOk, gdw_cache_set_num_format(book.wb, &id,
                                                  reinterpret_cast<const uint16_t*>(code.c_str())));
    WriterRun run(book.wb, book.package());
    const std::string written = run.Write(gdw_xlx_write_styles, book.package(), "xl/styles.xml");
    // The start of each list is found first and compared in pairs below, in the order
    // SpreadsheetML prescribes for the children of a style sheet. Readers may refuse a part whose
    // lists are out of order.
    const size_t numFmts = written.find("<numFmts count=\"1\">");
    const size_t fonts = written.find("<fonts ");
    // The old part has no fills, yet two are written: the list comes from the model, which holds
    // two after loading. The same goes for the single border.
    const size_t fills = written.find("<fills count=\"2\">");
    const size_t borders = written.find("<borders count=\"1\">");
    const size_t cellXfs = written.find("<cellXfs ");
    const size_t styles = written.find("<cellStyles ");
    ASSERT_NE(std::string::npos, numFmts) << written;
    // A text that is not found gives npos, the largest value, so a missing list fails the
    // comparison in which it stands on the left. cellStyles stands only on the right, and its
    // presence is settled by the text check further down.
    EXPECT_LT(numFmts, fonts);
    EXPECT_LT(fonts, fills);
    EXPECT_LT(fills, borders);
    EXPECT_LT(borders, cellXfs);
    EXPECT_LT(cellXfs, styles);
    // Blank text between the old children stays.
    EXPECT_NE(std::string::npos, written.find("</cellXfs>\n  <cellStyles"));
    EXPECT_EQ(1u, Count(written, "<cellXfs "));
}

// ---- Relationships and content types ----

TEST(XlxSaveParts, WorkbookRelationshipsKeepWhatSurvivesAndNumberNewSheetsOn) {
    // Six old relationships with different fates: a sheet that is rewritten, a copied theme,
    // styles, a dropped calculation chain, custom XML that the plan does not mention, and a
    // deleted sheet. The ids are not in rising order, so taking the last id in the file instead of
    // the highest kept one would give the wrong number.
    Parts parts = Book();
    parts["xl/_rels/workbook.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                      xlxtest::Rel("rId2", "theme", "theme/theme1.xml") +
                      xlxtest::Rel("rId3", "styles", "styles.xml") +
                      xlxtest::Rel("rId7", "calcChain", "calcChain.xml") +
                      xlxtest::Rel("rId5", "customXml", "../customXml/item1.xml") +
                      xlxtest::Rel("rId6", "worksheet", "/xl/worksheets/sheet2.xml"));
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    WriterRun run(book.wb, book.package());
    // The plan decides what happens to a relationship: its target is resolved to a part name and
    // looked up here. A target that the plan leaves out loses its relationship, and one the plan
    // does not know, such as the custom XML, keeps it.
    run.Add(GDW_PART_OTHER, GDW_PLAN_REWRITE, "xl/_rels/workbook.xml.rels");
    auto* sheet1 = run.Add(GDW_PART_WORKSHEET, GDW_PLAN_REWRITE, "xl/worksheets/sheet1.xml");
    run.Add(GDW_PART_THEME, GDW_PLAN_COPY, "xl/theme/theme1.xml");
    run.Add(GDW_PART_STYLES, GDW_PLAN_REWRITE, "xl/styles.xml");
    run.Add(GDW_PART_CALC_CHAIN, GDW_PLAN_LEAVE_OUT, "xl/calcChain.xml");
    // The old relationship names this part by the absolute target /xl/worksheets/sheet2.xml. It
    // has to be matched to the plan's name, which has no leading slash, just as the relative
    // targets are.
    run.Add(GDW_PART_WORKSHEET, GDW_PLAN_LEAVE_OUT, "xl/worksheets/sheet2.xml");
    // The kept ids are 1, 2, 3 and 5, so numbering goes on at 6. Ids are given in plan order: the
    // strings get rId6 and the new sheet below gets rId7.
    run.Add(GDW_PART_SHARED_STRINGS, GDW_PLAN_NEW, "xl/sharedStrings.xml");
    auto* sheet4 = run.Add(GDW_PART_WORKSHEET, GDW_PLAN_NEW, "xl/worksheets/sheet4.xml");
    const std::string written =
        run.Write(gdw_xlx_write_workbook_rels, book.package(), "xl/_rels/workbook.xml.rels");

    const std::string ns = xlxtest::kRelNs;
    // A count of 1 demands that the relationship is there and not doubled; a count of 0 demands
    // that no trace of the target is left.
    const struct {
        const char* what;
        std::string text;
        size_t count;
    } cases[] = {
        {"kept sheet", xlxtest::Rel("rId1", "worksheet", "worksheets/sheet1.xml"), 1},
        {"copied theme keeps its id", xlxtest::Rel("rId2", "theme", "theme/theme1.xml"), 1},
        {"custom XML outside the plan", xlxtest::Rel("rId5", "customXml", "../customXml/item1.xml"),
         1},
        {"calculation chain gone", "calcChain", 0},
        {"deleted sheet (absolute target) gone", "sheet2.xml", 0},
        // Ids of dropped relationships are free again: the deleted sheet's rId6 and the
        // chain's rId7.
        {"new strings after the highest id kept",
         "<Relationship Id=\"rId6\" Type=\"" + ns +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/>",
         1},
        {"new sheet",
         "<Relationship Id=\"rId7\" Type=\"" + ns +
             "/worksheet\" Target=\"worksheets/sheet4.xml\"/>",
         1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.count, Count(written, c.text)) << c.what << "\n" << written;
    EXPECT_EQ(0u, written.find(kGdwXlxDeclaration));
    // The writer also stores the id in the plan entry, for kept and new sheets alike. The workbook
    // writer takes the r:id of a sheet from there, so in a save the relationships have to be
    // written first; the workbook tests below set the field by hand instead.
    ASSERT_NE(nullptr, sheet1->rel_id);
    EXPECT_STREQ("rId1", sheet1->rel_id);
    ASSERT_NE(nullptr, sheet4->rel_id);
    EXPECT_STREQ("rId7", sheet4->rel_id);
}

// A sheet's relationships mix parts the plan knows, parts it does not mention and links that are
// no parts at all. Those the plan does not leave out are carried over, and the new parts owned by
// this sheet are added behind them.
TEST(XlxSaveParts, SheetRelationshipsKeepExternalLinksAndAddNewNotes) {
    Parts parts = Book();
    // The external target holds an escaped ampersand. It has to come out as &amp; again, neither
    // bare nor escaped twice, and its TargetMode must stay, or a reader would look for a part of
    // that name in the package.
    parts["xl/worksheets/_rels/sheet1.xml.rels"] = xlxtest::Rels(
        "<Relationship Id=\"rId1\" Type=\"" + std::string(xlxtest::kRelNs) +
        "/hyperlink\" Target=\"http://example.com/?a=1&amp;b=2\" "
        "TargetMode=\"External\"/>" +
        xlxtest::Rel("rId2", "printerSettings", "../printerSettings/printerSettings1.bin") +
        xlxtest::Rel("rId3", "comments", "../comments1.xml"));
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    // New parts are tied to a sheet by this id and not by the sheet's position or its file name.
    gdw_sheet_ident_t* ident = gdw_sheet_get_ident(gdw_sheet_handle(book.wb, 0));
    ASSERT_NE(nullptr, ident);
    WriterRun run(book.wb, book.package());
    run.Add(GDW_PART_COMMENTS, GDW_PLAN_LEAVE_OUT, "xl/comments1.xml");
    auto* vml = run.Add(GDW_PART_VML_DRAWING, GDW_PLAN_NEW, "xl/drawings/vmlDrawing2.vml");
    vml->owner_sheet_id = ident->sheet_id;
    auto* notes = run.Add(GDW_PART_COMMENTS, GDW_PLAN_NEW, "xl/comments2.xml");
    notes->owner_sheet_id = ident->sheet_id;
    auto* other = run.Add(GDW_PART_COMMENTS, GDW_PLAN_NEW, "xl/comments3.xml");
    // Belongs to the next sheet id, so it must not appear among the relationships of this sheet,
    // although it has the same kind and state as the entry before.
    other->owner_sheet_id = ident->sheet_id + 1;
    // Tells the writer whose new parts to add; without it the entries above would match no owner.
    run.ctx.current_owner_sheet_id = ident->sheet_id;
    const std::string written =
        run.Write(gdw_xlx_write_sheet_rels, book.package(), "xl/worksheets/_rels/sheet1.xml.rels");
    const std::string ns = xlxtest::kRelNs;
    EXPECT_NE(std::string::npos,
              written.find("Target=\"http://example.com/?a=1&amp;b=2\" TargetMode=\"External\""))
        << written;
    EXPECT_NE(std::string::npos, written.find("../printerSettings/printerSettings1.bin"));
    EXPECT_EQ(std::string::npos, written.find("comments1.xml"));
    EXPECT_EQ(std::string::npos, written.find("comments3.xml"));
    // Numbering goes on after the highest id of the old part, rId3, even though that relationship
    // is dropped. So the drawing gets rId4 and the notes rId5. This differs from the workbook
    // relationships above, where the ids of dropped entries are used again. Targets are relative
    // to the worksheets folder, hence the leading "../".
    EXPECT_NE(std::string::npos, written.find("<Relationship Id=\"rId4\" Type=\"" + ns +
                                              "/vmlDrawing\" Target=\"../drawings/"
                                              "vmlDrawing2.vml\"/><Relationship Id=\"rId5\" "
                                              "Type=\"" +
                                              ns + "/comments\" Target=\"../comments2.xml\"/>"))
        << written;
    ASSERT_NE(nullptr, vml->rel_id);
    EXPECT_STREQ("rId4", vml->rel_id);
}

// Rebuilds the list from the plan instead of editing the old one: the old Default entries are
// copied, then come the overrides of the plan entries that have a content type and are not left
// out.
TEST(XlxSaveParts, ContentTypesCopyDefaultsAndListThePlan) {
    Parts parts = Book();
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    WriterRun run(book.wb, book.package());
    // Has no content type and so gets no override. The PNG below is passed over in the same way.
    run.Add(GDW_PART_OTHER, GDW_PLAN_REWRITE, "[Content_Types].xml");
    run.Add(GDW_PART_STYLES, GDW_PLAN_REWRITE, "xl/styles.xml", kStylesType);
    run.Add(GDW_PART_WORKSHEET, GDW_PLAN_LEAVE_OUT, "xl/worksheets/sheet1.xml", kSheetType);
    run.Add(GDW_PART_WORKSHEET, GDW_PLAN_NEW, "xl/worksheets/sheet4.xml", kSheetType);
    // A VML drawing is typed by its extension: it leads to one Default for "vml" instead of an
    // override for the part.
    run.Add(GDW_PART_VML_DRAWING, GDW_PLAN_NEW, "xl/drawings/vmlDrawing1.vml");
    run.Add(GDW_PART_OTHER, GDW_PLAN_COPY, "xl/media/image1.png");
    const std::string written =
        run.Write(gdw_xlx_write_content_types, book.package(), "[Content_Types].xml");
    // Compared as a whole, so an extra entry fails as well. No override for the workbook is
    // expected, because this plan does not hold that part.
    EXPECT_EQ(kGdwXlxDeclaration +
                  std::string("<Types xmlns=\"http://schemas.openxmlformats.org/"
                              "package/2006/content-types\"><Default "
                              "Extension=\"rels\" ContentType=\"application/"
                              "vnd.openxmlformats-package.relationships+xml\"/>"
                              "<Default Extension=\"vml\" ContentType=\""
                              "application/vnd.openxmlformats-officedocument."
                              "vmlDrawing\"/><Override PartName=\"/xl/"
                              "styles.xml\" ContentType=\"") +
                  kStylesType +
                  "\"/><Override PartName=\"/xl/worksheets/sheet4.xml\" "
                  "ContentType=\"" +
                  kSheetType + "\"/></Types>",
              written);

    // An old list without the Default for relationship parts gets one.
    Parts bare = Book();
    const std::string relsDefault =
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
    // A reference into the map, so the erase below changes the package that is opened next.
    std::string& types = bare["[Content_Types].xml"];
    // The text must be in the fixture exactly as spelled here: if find came back with npos, erase
    // would throw.
    types.erase(types.find(relsDefault), relsDefault.size());
    Opened bareBook(bare);
    ASSERT_EQ(kResultOk, bareBook.rc);
    WriterRun bareRun(bareBook.wb, bareBook.package());
    // Exactly one: the Default is added when it is missing. The comparison further up shows that
    // it is not doubled when the old list has it.
    EXPECT_EQ(1u, Count(bareRun.Write(gdw_xlx_write_content_types, bareBook.package(),
                                      "[Content_Types].xml"),
                        relsDefault));

    // Neither an old list nor a plan: what is left are the two Defaults that a new package starts
    // with, closed directly by the end tag.
    WriterRun fresh(book.wb, nullptr);
    const std::string made =
        fresh.Write(gdw_xlx_write_content_types, nullptr, "[Content_Types].xml");
    EXPECT_NE(std::string::npos,
              made.find("<Default Extension=\"rels\" ContentType=\"application/vnd."
                        "openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                        "ContentType=\"application/xml\"/></Types>"))
        << made;
}

// Runs the three smaller relationship writers on one context. The fields that say which chart or
// sheet is meant are set anew before the calls that need them, so the order of the steps matters.
TEST(XlxSaveParts, PackageDrawingAndChartSheetRelationships) {
    Parts parts = Book();
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    WriterRun run(book.wb, nullptr);
    const std::string ns = xlxtest::kRelNs;
    // Without an old part, the one relationship that leads a reader from the package to the
    // workbook is made from scratch.
    EXPECT_EQ(kGdwXlxDeclaration +
                  std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                              "2006/relationships\"><Relationship Id=\"rId1\" Type=\"") +
                  ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
              run.Write(gdw_xlx_write_package_rels, nullptr, "_rels/.rels"));
    // An old package's own is copied byte for byte.
    EXPECT_EQ(parts["_rels/.rels"],
              run.Write(gdw_xlx_write_package_rels, book.package(), "_rels/.rels"));

    auto* chart = run.Add(GDW_PART_CHART, GDW_PLAN_NEW, "xl/charts/chart3.xml");
    chart->chart_id = 3;
    // The drawing writer looks in the plan for a chart with this id. The entry above has chart_id
    // 3, so it is found, and its target is written relative to the drawings folder.
    run.ctx.current_chart_id = 3;
    const std::string drawing =
        run.Write(gdw_xlx_write_drawing_rels, nullptr, "xl/drawings/_rels/drawing2.xml.rels");
    EXPECT_NE(std::string::npos, drawing.find("<Relationship Id=\"rId1\" Type=\"" + ns +
                                              "/chart\" Target=\"../charts/chart3.xml\"/>"))
        << drawing;
    // No plan entry has chart id 4. The writer must fail here rather than write a relationship to
    // a chart that does not exist.
    run.ctx.current_chart_id = 4;
    (void)run.Write(gdw_xlx_write_drawing_rels, nullptr, "xl/drawings/_rels/drawing2.xml.rels",
                    kErrFailed);

    // A chart sheet: no drawing yet gives an empty relationships part (never no bytes); its
    // drawing reference then points at the new drawing under the id the sheet gave it.
    xls_sheet_t* chartSheet = nullptr;
    // The sheet belongs to the workbook once it is inserted and is not freed here.
    ASSERT_EQ(kResultOk,
              gdw_sheet_insertnew(book.wb, nullptr, &chartSheet, GDW_SHEET_CHART, nullptr));
    gdw_sheet_ident_t* chartIdent = gdw_sheet_get_ident(chartSheet);
    ASSERT_NE(nullptr, chartIdent);
    // Names the sheet whose drawing is looked for. At this point it has none, so the writer gives
    // the bare Relationships element.
    run.ctx.current_owner_sheet_id = chartIdent->sheet_id;
    EXPECT_EQ(
        kGdwXlxDeclaration +
            std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                        "2006/relationships\"></Relationships>"),
        run.Write(gdw_xlx_write_chartsheet_rels, nullptr, "xl/chartsheets/_rels/sheet9.xml.rels"));
    // Gives the sheet a drawing reference with a relationship id of its own. The plan entry added
    // next stands for the part that this reference is to point at.
    ASSERT_EQ(kResultOk, gdw_xlx_add_drawing(chartIdent, 0));
    auto* drawingEntry = run.Add(GDW_PART_DRAWING, GDW_PLAN_NEW, "xl/drawings/drawing2.xml");
    // Ties the new drawing to the chart sheet; the writer joins the sheet's reference and this
    // entry through the sheet id.
    drawingEntry->owner_sheet_id = chartIdent->sheet_id;
    const std::string related =
        run.Write(gdw_xlx_write_chartsheet_rels, nullptr, "xl/chartsheets/_rels/sheet9.xml.rels");
    // The id is read from the sheet and not assumed, because the sheet's own markup refers to the
    // drawing by this id and the relationship must carry the same one.
    const auto* ref =
        static_cast<const gdw_xlx_related_t*>(xls_array_access(&chartIdent->drawings, 0));
    ASSERT_NE(nullptr, ref);
    EXPECT_NE(std::string::npos,
              related.find("<Relationship Id=\"" + std::string(ref->rel_id) + "\" Type=\"" + ns +
                           "/drawing\" Target=\"../drawings/drawing2.xml\"/></Relationships>"))
        << related;
    // Cleared so that the last call is left with current_sheet_id, which names an ordinary
    // worksheet.
    run.ctx.current_owner_sheet_id = 0;

    // A worksheet asked for as a chart sheet is refused.
    run.ctx.current_sheet_id = gdw_sheet_get_ident(gdw_sheet_handle(book.wb, 0))->sheet_id;
    (void)run.Write(gdw_xlx_write_chartsheet_rels, nullptr, "xl/chartsheets/_rels/sheet1.xml.rels",
                    kErrFailed);
}

// ---- Workbook ----

TEST(XlxSaveParts, WorkbookRewritesViewsSheetsAndNames) {
    // The workbook part is merged: views, sheets and defined names are written from the model, and
    // the children around them are copied. The model is changed before the write, so that old text
    // copied by mistake would show.
    Parts parts = Book();
    // The two print areas have the same name and stand in the reverse order of their sheets, so a
    // writer that matched old names by name alone would give one the scope or attributes of the
    // other. The view has an active tab and a first sheet that the test sets back to 0.
    parts["xl/workbook.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<fileVersion appName=\"xl\"/><workbookPr defaultThemeVersion=\"124226\"/>"
        "<bookViews><workbookView xWindow=\"0\" activeTab=\"2\" firstSheet=\"1\" "
        "tabRatio=\"500\"/></bookViews>"
        "<sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
        "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/>"
        "<sheet name=\"Three\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId3\"/></sheets>"
        "<definedNames>"
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">Two!$A$1:$B$2</definedName>"
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\" hidden=\"1\">"
        "One!$C$3:$D$4</definedName>"
        "<definedName name=\"Total\" comment=\"a &quot;sum&quot;\">One!$A$1&amp;\"x\"</definedName>"
        "</definedNames><calcPr calcId=\"125725\"/><extLst><ext uri=\"{A}\"/></extLst></workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                      xlxtest::Rel("rId2", "worksheet", "worksheets/sheet2.xml") +
                      xlxtest::Rel("rId3", "worksheet", "worksheets/sheet3.xml"));
    parts["xl/worksheets/sheet2.xml"] = xlxtest::Worksheet("");
    parts["xl/worksheets/sheet3.xml"] = xlxtest::Worksheet("");
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    // The first sheet becomes active and is renamed with an ampersand.
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(book.wb, gdw_sheet_handle(book.wb, 0)));
    // With the active sheet set to the first as well, both values are 0, which is what a reader
    // assumes when the attributes are missing. The old attributes therefore have to go, while
    // tabRatio stays.
    gdw_cache_wb_get(book.wb)->first_sheet = 0;
    // An ampersand, angle brackets, quotes and a space: the name needs escaping in the XML and
    // quoting inside a formula.
    const std::u16string name = U16("A&B <\"q\">");
    ASSERT_EQ(kResultOk, gdw_sheet_setname(gdw_sheet_handle(book.wb, 0),
                                           reinterpret_cast<const uint16_t*>(name.c_str())));

    WriterRun run(book.wb, book.package());
    for (uint32_t i = 0; i < 3; i++) {
        // Static because the plan keeps these pointers after the loop turn ends.
        static const char* const kNames[] = {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                                             "xl/worksheets/sheet3.xml"};
        auto* e = run.Add(GDW_PART_WORKSHEET, GDW_PLAN_REWRITE, kNames[i]);
        // The writer finds the plan entry of a sheet by this id, which here matches the sheetId in
        // the fixture.
        e->sheet_id = i + 1;
        // A heap copy, since the temporary string is gone at the end of the statement and the run
        // frees the id when it is destroyed.
        e->rel_id = dup(("rId" + std::to_string(i + 1)).c_str());
    }
    const std::string written =
        run.Write(gdw_xlx_write_workbook, book.package(), "xl/workbook.xml");
    // Formulas are rendered from their parsed form, so Two!$A$1:$B$2 comes back with its sheet
    // name quoted. The attributes of a defined name are carried over from its old element, with
    // localSheetId written last.
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"declaration and root copied",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><workbook xmlns="},
        {"unowned children before", "<fileVersion appName=\"xl\"/><workbookPr "
                                    "defaultThemeVersion=\"124226\"/><bookViews>"},
        {"activeTab and firstSheet 0 removed",
         "<bookViews><workbookView xWindow=\"0\" tabRatio=\"500\"/></bookViews>"},
        {"name escaped", "<sheet name=\"A&amp;B &lt;&quot;q&quot;&gt;\" sheetId=\"1\" "
                         "r:id=\"rId1\"/>"},
        {"very hidden kept so",
         "<sheet name=\"Three\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId3\"/></sheets>"},
        {"names that share a text keep their own scope and text",
         "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">"
         "'Two'!$A$1:$B$2</definedName><definedName name=\"_xlnm.Print_Area\" hidden=\"1\" "
         "localSheetId=\"0\">"},
        {"old attributes kept, text escaped",
         "<definedName name=\"Total\" comment=\"a &quot;sum&quot;\">"},
        {"unowned children after", "</definedNames><calcPr calcId=\"125725\"/><extLst><ext "
                                   "uri=\"{A}\"/></extLst></workbook>"},
    };
    for (const auto& c : cases)
        EXPECT_NE(std::string::npos, written.find(c.text)) << c.what << "\n" << written;
    // In element text the ampersand is escaped and the quotes stay as they are; in an attribute,
    // as in the sheet name above, the quotes are escaped too.
    EXPECT_NE(std::string::npos, written.find("&amp;\"x\"</definedName>")) << written;
    // The old text said One!$C$3:$D$4. The name refers to the sheet and not to the word "One", so
    // after the rename the new sheet name has to appear in it, quoted for the formula and escaped
    // for the XML.
    EXPECT_NE(std::string::npos, written.find("'A&amp;B &lt;\"q\"&gt;'!$C$3:$D$4")) << written;

    // Read back: names, scopes and sheet states as the model had them.
    parts["xl/workbook.xml"] = written;
    Opened again(parts);
    ASSERT_EQ(kResultOk, again.rc) << written;
    xls_array* names = gdw_cache_named_exprs(again.wb);
    ASSERT_EQ(3u, names->count);
    // In the model a scope is the sheet's position counted from 1, with 0 for the whole workbook,
    // while localSheetId counts from 0. So localSheetId 1 reads back as scope 2, localSheetId 0 as
    // scope 1, and Total without one as 0.
    EXPECT_EQ(2u, At<gdw_named_expr_t>(names, 0)->scope);
    EXPECT_EQ(1u, At<gdw_named_expr_t>(names, 1)->scope);
    EXPECT_EQ(0u, At<gdw_named_expr_t>(names, 2)->scope);
    // State 2 is the model's form of veryHidden.
    EXPECT_EQ(2u, gdw_sheet_get_state(gdw_sheet_handle(again.wb, 2)));
    EXPECT_EQ("A&B <\"q\">", xlxtest::Utf8(gdw_sheet_name(gdw_sheet_handle(again.wb, 0))));
}

// The old workbook has no definedNames element to replace, so the writer must find the right place
// for a new one: after the sheets and before calcPr.
TEST(XlxSaveParts, NamesTheOldWorkbookLacksGoBeforeCalcPr) {
    Parts parts = Book();
    parts["xl/workbook.xml"] =
        xlxtest::WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>",
                             "<bookViews><workbookView/></bookViews>", "<calcPr calcId=\"1\"/>");
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    // A name kept as text only (not parsed), scoped to the first sheet.
    gdw_named_expr_t n{};
    // Scope 1 is the first sheet and is written as localSheetId 0.
    n.scope = 1;
    // Heap copies that go over to the workbook with the insert below; the test does not free them.
    n.name = dup2ucs2("Here&There");
    // An unparsed expression has no form to render from, so its text is written as it stands apart
    // from the XML escaping. That is why One!$A$1 stays without quotes here, while parsed names
    // get them.
    n.expr.flags = XLS_EXPR_UNPARSED;
    n.expr.text = dup2ucs2("One!$A$1<>1");
    // Put straight into the model's list at the front, past the checks a normal way of defining a
    // name might make.
    ASSERT_EQ(kResultOk, xls_array_insert(gdw_cache_named_exprs(book.wb), 0, &n));
    WriterRun run(book.wb, book.package());
    auto* e = run.Add(GDW_PART_WORKSHEET, GDW_PLAN_REWRITE, "xl/worksheets/sheet1.xml");
    e->sheet_id = 1;
    e->rel_id = dup("rId1");
    const std::string written =
        run.Write(gdw_xlx_write_workbook, book.package(), "xl/workbook.xml");
    // Searched for as one run of text from the end of the sheets to the end of the workbook, so
    // the new element has to sit exactly between its neighbours.
    EXPECT_NE(std::string::npos,
              written.find("</sheets><definedNames><definedName name=\"Here&amp;There\" "
                           "localSheetId=\"0\">One!$A$1&lt;&gt;1</definedName></definedNames>"
                           "<calcPr calcId=\"1\"/></workbook>"))
        << written;
}

// Builds the expected sheet list next to the plan from the same ids and names, then compares the
// whole part, so the test does not depend on what a new workbook calls its sheets.
TEST(XlxSaveParts, NewWorkbookPart) {
    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    xls_file* wb = nullptr;
    ASSERT_EQ(kResultOk, gdw_xlx_create(&pool, nullptr, &wb));
    {
        WriterRun run(wb, nullptr);
        std::string sheets;
        for (uint32_t i = 0; i < gdw_sheet_count(wb); i++) {
            const uint32_t id = gdw_sheet_get_ident(gdw_sheet_handle(wb, i))->sheet_id;
            // Static, so the characters outlive the loop turn: the plan keeps the c_str pointers.
            // There is room for eight sheets; a new workbook has three.
            static std::string names[8];
            names[i] = "xl/worksheets/sheet" + std::to_string(id) + ".xml";
            auto* e = run.Add(GDW_PART_WORKSHEET, GDW_PLAN_NEW, names[i].c_str());
            e->sheet_id = id;
            // The ids start at rId4, so the first sheet has an id that differs from its position
            // and its sheet number. An id the writer worked out from either would not match.
            e->rel_id = dup(("rId" + std::to_string(i + 4)).c_str());
            sheets += "<sheet name=\"" + xlxtest::Utf8(gdw_sheet_name(gdw_sheet_handle(wb, i))) +
                      "\" sheetId=\"" + std::to_string(id) + "\" r:id=\"rId" +
                      std::to_string(i + 4) + "\"/>";
        }
        const std::string written = run.Write(gdw_xlx_write_workbook, nullptr, "xl/workbook.xml");
        // An exact match: the view is written without attributes since a new workbook's values are
        // the defaults, and there is no definedNames element when there are no names.
        EXPECT_EQ(kGdwXlxDeclaration +
                      std::string("<workbook xmlns=\"http://schemas.openxmlformats.org/"
                                  "spreadsheetml/2006/main\" xmlns:r=\"http://schemas."
                                  "openxmlformats.org/officeDocument/2006/relationships\">"
                                  "<bookViews><workbookView/></bookViews><sheets>") +
                      sheets + "</sheets></workbook>",
                  written);
        // A sheet the plan does not hold and that has no relationship of its own is refused.
        run.Entry(1)->state = GDW_PLAN_LEAVE_OUT;
        (void)run.Write(gdw_xlx_write_workbook, nullptr, "xl/workbook.xml", kErrFailed);
    }
    gdw_xlx_close(&wb);
}

// ---- Shared strings ----

TEST(XlxSaveParts, SharedStringsCopyOldItemsAndEscapeNewOnes) {
    // The second item is made of runs, with bold text and a phonetic note. Its plain text is "bold
    // rest": the runs joined, without the phonetic part. The model's text alone could not bring
    // that markup back.
    const std::string sst =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"3\" "
        "uniqueCount=\"2\"><si><t>plain</t></si><si><r><rPr><b/></rPr><t>bold</t></r>"
        "<r><t xml:space=\"preserve\"> rest</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></si>"
        "</sst>";
    Opened book(Book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>", sst));
    ASSERT_EQ(kResultOk, book.rc);
    WriterRun run(book.wb, book.package());
    // No cell uses this string, yet it is written, which keeps the items after it at their places.
    // It adds 0 to the count attribute.
    run.AddString(u"plain", 0, 0);
    // The old index leads the writer to the second old item, whose markup is copied whole, with
    // its bold run and the phonetic part.
    run.AddString(u"bold rest", 1, 2);
    run.AddString(u"a&b<c>", -1, 1);
    // Three rules in one string: the leading space asks for xml:space="preserve", the control
    // character becomes _x0001_, and the literal text _x0041_ has its first underscore written as
    // _x005F_, since a reader would otherwise turn it into "A".
    run.AddString(u" edge\u0001_x0041_", -1, 3);
    // An empty string is still an item of its own; leaving it out would shift the index of
    // whatever follows.
    run.AddString(u"", -1, 1);
    const std::string written =
        run.Write(gdw_xlx_write_shared_strings, book.package(), "xl/sharedStrings.xml");
    // The count is the sum of the references, 0 + 2 + 1 + 3 + 1 = 7, and uniqueCount is the number
    // of records, 5.
    EXPECT_EQ(kGdwXlxDeclaration +
                  std::string("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                              "2006/main\" count=\"7\" uniqueCount=\"5\"><si><t>plain</t></si>"
                              "<si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\">"
                              " rest</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></si>"
                              "<si><t>a&amp;b&lt;c&gt;</t></si><si><t xml:space=\"preserve\"> "
                              "edge_x0001__x005F_x0041_</t></si><si><t></t></si></sst>"),
              written);

    // Without the old part every string is written from its text.
    WriterRun fresh(book.wb, nullptr);
    // Has an old index, but there is no old part to copy from. The writer must fall back to the
    // text, and the bold run is lost.
    fresh.AddString(u"bold rest", 1, 1);
    EXPECT_NE(std::string::npos,
              fresh.Write(gdw_xlx_write_shared_strings, nullptr, "xl/sharedStrings.xml")
                  .find("<si><t>bold rest</t></si></sst>"));
}

// ---- Whole saves ----

// A file the saved package goes to; it outlives the workbook, which reads from it after a save.
struct SaveTarget {
    // Declared before the path, which is built from it, and before the file, so the folder is
    // removed only after the file object is gone.
    testsupport::ScopedDir dir;
    std::string path;
    VFile file;
    // Wraps the file member of this same object, so a SaveTarget cannot be copied or moved while a
    // workbook holds the io.
    zuv_io io{};
    // The checks only record a failure, since ASSERT cannot be used in a constructor; a save to a
    // file that did not open would then fail in the test itself.
    SaveTarget() : path(dir.str() + "/saved.xlsx") {
        EXPECT_EQ(kResultOk, file.Init(path.c_str()));
        EXPECT_EQ(kResultOk, file.Create());
        // Opened for reading too, because the workbook takes its parts from this file once the
        // save is done.
        EXPECT_EQ(kResultOk, file.Open(VFile::kReadWrite));
        zuv_io_get_from_vfile(&file, &io);
    }
    ~SaveTarget() { (void)file.Close(); }
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // Every entry of the saved archive, in archive order.
    std::vector<std::pair<std::string, std::string>> Entries() {
        (void)file.FlushBuffer();
        std::vector<std::pair<std::string, std::string>> out;
        ZipIoCallbacks callbacks{};
        fill_fopen_filefunc(&callbacks);
        // Opens the path separately from the VFile, which is why the buffer had to be flushed
        // first: bytes still held there would be missing from the file and the archive directory
        // could not be found.
        UnzipArchive* unzip = unzOpen2(path.c_str(), &callbacks);
        EXPECT_NE(nullptr, unzip);
        if (!unzip)
            return out;
        // The loop ends with the first code that is not ZipOk, which is what the reader gives
        // after the last entry.
        for (int rc = unzGoToFirstFile(unzip); rc == ZipOk; rc = unzGoToNextFile(unzip)) {
            char name[512];
            ZipEntryInfo info{};
            EXPECT_EQ(ZipOk, unzGetCurrentFileInfo(unzip, &info, name, sizeof name, nullptr, 0,
                                                   nullptr, 0));
            std::string data;
            EXPECT_EQ(ZipOk, unzOpenCurrentFile(unzip));
            char buffer[4096];
            for (int n; (n = unzReadCurrentFile(unzip, buffer, sizeof buffer)) > 0;)
                data.append(buffer, size_t(n));
            EXPECT_EQ(ZipOk, unzCloseCurrentFile(unzip));
            out.emplace_back(name, data);
        }
        unzClose(unzip);
        return out;
    }
    // The same entries by name, in the form that Opened takes, so a saved package can be looked
    // into and opened again as a new one. The archive order is lost, and of two entries with one
    // name the later wins.
    Parts AsParts() {
        Parts parts;
        for (auto& [name, data] : Entries())
            parts[name] = data;
        return parts;
    }
};

// Puts a string into a cell by column and row, both counted from 0, so (1, 0) is B1. The value
// owns a heap copy of the text, which is freed here after the write, so the cell must not depend
// on it.
void TypeText(xls_sheet_t* sheet, uint32_t col, uint32_t row, const char* utf8) {
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_string(&info.value, dup2ucs2(utf8));
    ASSERT_EQ(kResultOk, gdw_write_cell(sheet, col, row, &info, nullptr));
    xls_free_value(&info.value);
}

// Reads a cell as text whatever its type is: the number 7 gives "7". An empty cell has no value
// and leaves the pointer null. The text from the conversion belongs to the caller and is freed
// after it has been turned into UTF-8.
std::string CellText(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    xls_read_cell_info info(XLS_READ_VALUE);
    EXPECT_EQ(kResultOk, gdw_read_cell(sheet, col, row, &info, nullptr));
    uint16_t* text = info.value.value() ? xls_value_tostring(info.value.value(), nullptr) : nullptr;
    const std::string out = xlxtest::Utf8(text);
    std::free(text);
    return out;
}

// A typed string is looked up among the old items by its text. A hit takes over the old index, and
// a text that is not there is added once, behind the old items, however many cells hold it.
TEST(XlxSaveWhole, TypedStringsReuseOldIndexesAndNewOnesFollow) {
    const std::string sst =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"1\" "
        "uniqueCount=\"2\"><si><t>alpha</t></si><si><r><rPr><i/></rPr><t>beta</t></r></si></sst>";
    // Declared before the book so that it is destroyed after it: from the save on, the workbook
    // reads from this file.
    SaveTarget target;
    Opened book(Book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", sst));
    ASSERT_EQ(kResultOk, book.rc);
    xls_sheet_t* sheet = gdw_sheet_handle(book.wb, 0);
    // B1 gets the text of the second old item. It is matched although that item is set in italics,
    // and the saved part keeps the italic run.
    TypeText(sheet, 1, 0, "beta");
    // C1 and D1 get the same new text, which must lead to one item and two references to it.
    TypeText(sheet, 2, 0, " x&y ");
    TypeText(sheet, 3, 0, " x&y ");
    ASSERT_EQ(kResultOk, gdw_save_as(book.wb, &target.io));
    Parts saved = target.AsParts();
    // Four cells refer to three items: A1 to alpha, B1 to beta, and C1 and D1 to the new string.
    // The old count of 1 is worked out anew and not copied.
    EXPECT_EQ(kGdwXlxDeclaration +
                  std::string("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                              "2006/main\" count=\"4\" uniqueCount=\"3\"><si><t>alpha</t></si>"
                              "<si><r><rPr><i/></rPr><t>beta</t></r></si><si><t "
                              "xml:space=\"preserve\"> x&amp;y </t></si></sst>"),
              saved["xl/sharedStrings.xml"]);
    // Opens the saved parts as a package of their own, so the cells below are read through the
    // indexes in the file and not from the model that was saved.
    Opened again(saved);
    ASSERT_EQ(kResultOk, again.rc);
    xls_sheet_t* read = gdw_sheet_handle(again.wb, 0);
    EXPECT_EQ("alpha", CellText(read, 0, 0));
    EXPECT_EQ("beta", CellText(read, 1, 0));
    EXPECT_EQ(" x&y ", CellText(read, 2, 0));
    EXPECT_EQ(" x&y ", CellText(read, 3, 0));
}

// Runs a whole save, where the earlier tests ran one writer on a plan made by hand. It shows that
// the plan a save builds for itself keeps, rewrites and drops the right parts, and that the parts
// agree with each other.
TEST(XlxSaveWhole, PackageLevelPartsOfASavedBook) {
    Parts parts = Book();
    const std::string ns = xlxtest::kRelNs;
    parts["[Content_Types].xml"] =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-"
        "officedocument.spreadsheetml.printerSettings\"/>" +
        xlxtest::Override("/xl/workbook.xml", "spreadsheetml.sheet.main+xml") +
        xlxtest::Override("/xl/styles.xml", "spreadsheetml.styles+xml") +
        xlxtest::Override("/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml") +
        xlxtest::Override("/xl/worksheets/sheet2.xml", "spreadsheetml.worksheet+xml") +
        xlxtest::Override("/xl/theme/theme1.xml", "theme+xml") +
        xlxtest::Override("/xl/calcChain.xml", "spreadsheetml.calcChain+xml") + "</Types>";
    // As in the test of the workbook writer, two names share a text and stand in the reverse order
    // of their sheets, so a mix-up of their scopes would be seen after reading back.
    parts["xl/workbook.xml"] = xlxtest::WorkbookXml(
        "<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
        "<sheet name=\"Two\" sheetId=\"2\" state=\"veryHidden\" r:id=\"rId2\"/>",
        "<bookViews><workbookView activeTab=\"0\" windowWidth=\"100\"/></bookViews>",
        "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">"
        "Two!$A$1:$A$2</definedName><definedName name=\"_xlnm.Print_Area\" "
        "localSheetId=\"0\">One!$B$1:$B$2</definedName></definedNames>");
    parts["xl/_rels/workbook.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                      xlxtest::Rel("rId2", "worksheet", "worksheets/sheet2.xml") +
                      xlxtest::Rel("rId3", "styles", "styles.xml") +
                      xlxtest::Rel("rId4", "theme", "theme/theme1.xml") +
                      xlxtest::Rel("rId5", "calcChain", "calcChain.xml") +
                      xlxtest::Rel("rId6", "customXml", "../customXml/item1.xml"));
    // The second sheet is not touched by the test; its cell is there to show after the save that a
    // hidden, unedited sheet kept its content.
    parts["xl/worksheets/sheet2.xml"] =
        xlxtest::Worksheet("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>");
    parts["xl/worksheets/_rels/sheet1.xml.rels"] = xlxtest::Rels(
        "<Relationship Id=\"rId1\" Type=\"" + ns +
        "/hyperlink\" Target=\"https://example.com/\" "
        "TargetMode=\"External\"/>" +
        xlxtest::Rel("rId2", "printerSettings", "../printerSettings/printerSettings1.bin"));
    // The length is given because the data holds a zero byte at which a plain C string would end:
    // three bytes and the seven letters of "printer" make 10. It shows that binary parts are
    // copied by size.
    parts["xl/printerSettings/printerSettings1.bin"] = std::string("\x01\x00\xFFprinter", 10);
    // The XML comment and the escaped ampersand would be lost or changed if the theme were parsed
    // and written again, so they prove a plain copy.
    parts["xl/theme/theme1.xml"] =
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/"
        "drawingml/2006/main\" name=\"T &amp; t\"><!-- kept --></a:theme>";
    parts["xl/calcChain.xml"] = "<calcChain xmlns=\"http://schemas.openxmlformats.org/"
                                "spreadsheetml/2006/main\"><c r=\"A1\" i=\"1\"/></calcChain>";
    parts["customXml/item1.xml"] = "<root/>";
    // Comes before the book so that it is destroyed after it, as the workbook reads from this file
    // once it is saved.
    SaveTarget target;
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    const std::u16string name = U16("R&D");
    ASSERT_EQ(kResultOk, gdw_sheet_setname(gdw_sheet_handle(book.wb, 0),
                                           reinterpret_cast<const uint16_t*>(name.c_str())));
    ASSERT_EQ(kResultOk, gdw_save_as(book.wb, &target.io));
    Parts saved = target.AsParts();

    // The last field says whether the text must be there or must be gone. The calculation chain
    // has to vanish from the content types and from the relationships; an entry left in either
    // would name a part that the package no longer has.
    const struct {
        const char* part;
        std::string text;
        bool present;
    } cases[] = {
        {"[Content_Types].xml", "calcChain", false},
        {"[Content_Types].xml", "<Default Extension=\"bin\"", true},
        {"[Content_Types].xml", "<Override PartName=\"/xl/worksheets/sheet2.xml\"", true},
        {"xl/_rels/workbook.xml.rels", "calcChain", false},
        {"xl/_rels/workbook.xml.rels", xlxtest::Rel("rId6", "customXml", "../customXml/item1.xml"),
         true},
        {"xl/_rels/workbook.xml.rels", xlxtest::Rel("rId4", "theme", "theme/theme1.xml"), true},
        {"xl/_rels/workbook.xml.rels", xlxtest::Rel("rId2", "worksheet", "worksheets/sheet2.xml"),
         true},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         "Target=\"https://example.com/\" TargetMode=\"External\"", true},
        {"xl/workbook.xml", "<workbookView windowWidth=\"100\"/>", true},
        {"xl/workbook.xml", "<sheet name=\"R&amp;D\" sheetId=\"1\" r:id=\"rId1\"/>", true},
        {"xl/workbook.xml",
         "<sheet name=\"Two\" sheetId=\"2\" state=\"veryHidden\" r:id=\"rId2\"/>", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.present, saved[c.part].find(c.text) != std::string::npos)
            << c.part << ": " << c.text << "\n"
            << saved[c.part];
    // Asked with count, because the [] operator used around here adds an empty entry for a name
    // that is missing. The chain has not been looked up that way before this line.
    EXPECT_EQ(0u, saved.count("xl/calcChain.xml"));
    // These parts must be the same byte for byte. If one were missing from the saved package, the
    // lookup would give an empty text and the comparison would fail.
    for (const char* kept : {"xl/theme/theme1.xml", "xl/printerSettings/printerSettings1.bin",
                             "customXml/item1.xml", "_rels/.rels"})
        EXPECT_EQ(parts[kept], saved[kept]) << kept;

    // Read back: the very hidden sheet with its cell, the names with their own scopes.
    Opened again(saved);
    ASSERT_EQ(kResultOk, again.rc);
    ASSERT_EQ(2u, gdw_sheet_count(again.wb));
    // 2 is very hidden. The state has to survive even though the sheets element is written anew.
    EXPECT_EQ(2u, gdw_sheet_get_state(gdw_sheet_handle(again.wb, 1)));
    EXPECT_EQ("7", CellText(gdw_sheet_handle(again.wb, 1), 0, 0));
    xls_array* names = gdw_cache_named_exprs(again.wb);
    ASSERT_EQ(2u, names->count);
    // The names keep the order of the file: the first had localSheetId 1, which is scope 2, and
    // the second had 0, which is scope 1.
    EXPECT_EQ(2u, At<gdw_named_expr_t>(names, 0)->scope);
    EXPECT_EQ(1u, At<gdw_named_expr_t>(names, 1)->scope);
}

// A save with no package behind it: the parts have to be made from the model, and the result has
// to open like a file from elsewhere.
TEST(XlxSaveWhole, NewWorkbookSavesAndReopens) {
    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    SaveTarget target;
    xls_file* wb = nullptr;
    ASSERT_EQ(kResultOk, gdw_xlx_create(&pool, nullptr, &wb));
    // Typed into the second sheet, so the check after reopening also shows that sheets and their
    // parts are not mixed up.
    TypeText(gdw_sheet_handle(wb, 1), 0, 0, "text");
    ASSERT_EQ(kResultOk, gdw_save_as(wb, &target.io));
    // Closed before the archive is read and before the target goes away, because the workbook
    // reads from the target after the save.
    gdw_xlx_close(&wb);
    Parts saved = target.AsParts();
    EXPECT_NE(std::string::npos, saved["xl/workbook.xml"].find("<bookViews><workbookView/>"
                                                               "</bookViews>"));
    EXPECT_NE(std::string::npos,
              saved["xl/sharedStrings.xml"].find("count=\"1\" uniqueCount=\"1\"><si><t>text"));
    Opened again(saved);
    ASSERT_EQ(kResultOk, again.rc);
    EXPECT_EQ(3u, gdw_sheet_count(again.wb));
    EXPECT_EQ("text", CellText(gdw_sheet_handle(again.wb, 1), 0, 0));
}

// ---- Corpus ----

// A package opened from a file.
struct OpenedFile {
    // The workbook reads from this file as long as it is open, so the file must be closed last;
    // the destructor does so.
    VFile file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    // Starts as a failure and ends as the code of the first step that failed, or of the open
    // itself. Callers must look at it before they use wb, which stays null when the file could not
    // be opened.
    ResultCode rc = kErrFailed;
    explicit OpenedFile(const std::string& path) {
        rc = file.Init(path.c_str());
        if (rc == kResultOk)
            rc = file.Open(VFile::kRead);
        if (rc != kResultOk)
            return;
        EXPECT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
        // The pool's io refers to the file member of this object, so the object must not move;
        // copying is deleted for that reason.
        zuv_io_get_from_vfile(&file, &pool.io);
        rc = gdw_xlx_open(&pool, nullptr, &wb);
    }
    ~OpenedFile() {
        // Before the file is closed, since the workbook may still hold on to it through the pool.
        gdw_xlx_close(&wb);
        (void)file.Close();
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
};

TEST(XlxSaveWhole, ChartsTheModelCannotReadAreKeptWithTheDrawingsThatNameThem) {
    // Writers that put DrawingML under the default namespace (as python's openpyxl does) give
    // charts the reader does not take into the model: a chart sheet's drawing and an embedded
    // chart's chartSpace. Their drawings are copied, so the charts must be too; they were once
    // left out, leaving relationships to missing parts that other readers refuse.
    const std::string chartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
    const std::string drawingNs =
        "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
    // The chartSpace sits in the default namespace and has no prefix, which is the form the reader
    // passes over. Both packages below use this same part.
    const std::string chart = "<chartSpace xmlns=\"" + chartNs +
                              "\"><chart><plotArea><barChart><barDir val=\"col\"/></barChart>"
                              "</plotArea></chart></chartSpace>";
    // The frame inside the chart sheet's drawing. Its r:id is the link that must still lead to the
    // chart after the save, through the drawing's relationships.
    const std::string frame =
        "<graphicFrame><nvGraphicFramePr><cNvPr id=\"1\" name=\"Chart 1\"/>"
        "<cNvGraphicFramePr/></nvGraphicFramePr><xfrm/><a:graphic xmlns:a=\"http://"
        "schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData uri=\"" +
        chartNs + "\"><c:chart xmlns:c=\"" + chartNs + "\" xmlns:r=\"" + xlxtest::kRelNs +
        "\" r:id=\"rId1\"/></a:graphicData></a:graphic></graphicFrame><clientData/>";
    const std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>" +
        xlxtest::Override("/xl/workbook.xml", "spreadsheetml.sheet.main+xml") +
        xlxtest::Override("/xl/styles.xml", "spreadsheetml.styles+xml") +
        xlxtest::Override("/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml") +
        xlxtest::Override("/xl/chartsheets/sheet1.xml", "spreadsheetml.chartsheet+xml") +
        xlxtest::Override("/xl/drawings/drawing1.xml", "drawing+xml") +
        xlxtest::Override("/xl/charts/chart1.xml", "drawingml.chart+xml") + "</Types>";
    // The last link of the chain from sheet to drawing to chart. Both packages share it, so in
    // both the drawing's rId1 has to go on pointing at chart1.xml.
    const std::string drawingRels =
        xlxtest::Rels(xlxtest::Rel("rId1", "chart", "../charts/chart1.xml"));

    // A chart sheet whose drawing's absoluteAnchor has no prefix.
    Parts chartSheet = Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    chartSheet["[Content_Types].xml"] = types;
    chartSheet["xl/workbook.xml"] =
        xlxtest::WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                             "<sheet name=\"Graph\" sheetId=\"2\" r:id=\"rId2\"/>");
    chartSheet["xl/_rels/workbook.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                      xlxtest::Rel("rId2", "chartsheet", "chartsheets/sheet1.xml"));
    chartSheet["xl/chartsheets/sheet1.xml"] =
        std::string("<chartsheet xmlns=\"") + xlxtest::kMainNs + "\"><sheetViews><sheetView "
        "workbookViewId=\"0\"/></sheetViews><drawing xmlns:r=\"" + xlxtest::kRelNs +
        "\" r:id=\"rId1\"/></chartsheet>";
    chartSheet["xl/chartsheets/_rels/sheet1.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "drawing", "../drawings/drawing1.xml"));
    // Here the drawing itself has no prefix either, so the model learns of neither the anchor nor
    // the chart.
    chartSheet["xl/drawings/drawing1.xml"] = "<wsDr xmlns=\"" + drawingNs +
                                             "\"><absoluteAnchor><pos x=\"0\" y=\"0\"/>"
                                             "<ext cx=\"0\" cy=\"0\"/>" +
                                             frame + "</absoluteAnchor></wsDr>";
    chartSheet["xl/drawings/_rels/drawing1.xml.rels"] = drawingRels;
    chartSheet["xl/charts/chart1.xml"] = chart;

    // A worksheet's embedded chart: the anchor is read, the chartSpace without prefix is not.
    Parts embedded = Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    embedded["[Content_Types].xml"] = types;
    embedded["xl/worksheets/sheet1.xml"] = xlxtest::Worksheet(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", "<drawing r:id=\"rId1\"/>");
    embedded["xl/worksheets/_rels/sheet1.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "drawing", "../drawings/drawing1.xml"));
    // In contrast to the chart sheet, this drawing uses the xdr prefix, so its anchor is read and
    // the model knows of the drawing, but not of the chart it names.
    embedded["xl/drawings/drawing1.xml"] =
        "<xdr:wsDr xmlns:xdr=\"" + drawingNs +
        "\"><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>"
        "<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>5</xdr:col>"
        "<xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
        "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"C\"/>"
        "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData uri=\"" +
        chartNs + "\"><c:chart xmlns:c=\"" + chartNs + "\" xmlns:r=\"" + xlxtest::kRelNs +
        "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>"
        "</xdr:twoCellAnchor></xdr:wsDr>";
    embedded["xl/drawings/_rels/drawing1.xml.rels"] = drawingRels;
    embedded["xl/charts/chart1.xml"] = chart;

    // Goes by pointer so that the packages are not copied and the trace can tell them apart by
    // address.
    for (const Parts* parts : {&chartSheet, &embedded}) {
        SCOPED_TRACE(parts == &chartSheet ? "chart sheet" : "embedded chart");
        SaveTarget target;
        Opened book(*parts);
        ASSERT_EQ(kResultOk, book.rc);
        // Edits A2 of the worksheet, so the save has a changed sheet to write while the drawing
        // and the chart have to be carried over.
        TypeText(gdw_sheet_handle(book.wb, 0), 0, 1, "edited");
        ASSERT_EQ(kResultOk, gdw_save_as(book.wb, &target.io));
        Parts saved = target.AsParts();
        for (const char* part : {"xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels",
                                 "xl/charts/chart1.xml"}) {
            ASSERT_EQ(1u, saved.count(part)) << part;
            // Presence is not enough: drawing, relationships and chart must be unchanged, because
            // the ids in one refer to the next.
            EXPECT_EQ(parts->at(part), saved[part]) << part;
        }
        // The chart also needs its content type; a reader may refuse a part that the list does not
        // describe.
        EXPECT_NE(std::string::npos, saved["[Content_Types].xml"].find("/xl/charts/chart1.xml"));
        // Reads from the workbook that was saved and not from a new one, which shows that the
        // model is still usable after the save.
        EXPECT_EQ("edited", CellText(gdw_sheet_handle(book.wb, 0), 0, 1));
    }
}

// Gives the text of a defined name in a form that can be compared across two workbooks. A parsed
// name is rendered as it would be typed, with the first cell of the first sheet as its base, so
// relative references come out alike in both. For an unparsed name the kept text is used.
std::string NameText(xls_file* wb, const gdw_named_expr_t* n) {
    uint16_t* text = nullptr;
    if (n->parsed) {
        EXPECT_EQ(kResultOk,
                  xls_expr_to_input_str(gdw_sheet_handle(wb, 0), 0, 0, &n->expr, &text, nullptr));
    }
    const std::string out = text ? xlxtest::Utf8(text) : xlxtest::Utf8(n->expr.text);
    // Belongs to this function when the expression was rendered; otherwise it is still null, which
    // free accepts.
    std::free(text);
    return out;
}

// Every corpus package that opens is saved unedited and read again: the style lists, the
// sheets (names, order, states) and the defined names (text, scope) are what they were.
TEST(XlxSavePartsCorpus, StylesSheetsAndNamesSurviveASave) {
    namespace fs = std::filesystem;
    // Counts the packages that were saved and opened again, not the files found.
    uint32_t saved = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        // Compared as it is spelled, so an extension in capitals is passed over.
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".xlsx" && ext != ".xlsm"))
            continue;
        SCOPED_TRACE(entry.path().string());
        // A new target for each package, declared before the workbook that will read from it after
        // the save.
        SaveTarget target;
        OpenedFile before(entry.path().string());
        // A package that cannot be opened at all says nothing about saving and is skipped without
        // a failure; the count at the end keeps this from hiding too much.
        if (before.rc != kResultOk)
            continue;
        const ResultCode rc = gdw_save_as(before.wb, &target.io);
        EXPECT_EQ(kResultOk, rc);
        // The failure has been recorded, so the loop goes on to the next package and one bad file
        // does not hide the others.
        if (rc != kResultOk)
            continue;
        (void)target.file.FlushBuffer();
        // Opened through a second handle while the first workbook is still open on the target, so
        // both models are there to be compared. The flush before it makes sure that the file on
        // disk is complete.
        OpenedFile after(target.path);
        ASSERT_EQ(kResultOk, after.rc);
        saved++;
        ExpectSameStyles(before.wb, after.wb);
        ASSERT_EQ(gdw_sheet_count(before.wb), gdw_sheet_count(after.wb));
        for (uint32_t i = 0; i < gdw_sheet_count(before.wb); i++) {
            xls_sheet_t* a = gdw_sheet_handle(before.wb, i);
            xls_sheet_t* b = gdw_sheet_handle(after.wb, i);
            EXPECT_EQ(xlxtest::Utf8(gdw_sheet_name(a)), xlxtest::Utf8(gdw_sheet_name(b)));
            EXPECT_EQ(gdw_sheet_get_state(a), gdw_sheet_get_state(b));
            EXPECT_EQ(gdw_sheet_type(a), gdw_sheet_type(b));
        }
        // Handles belong to one workbook and cannot be compared across two, so the active sheets
        // are compared by position.
        EXPECT_EQ(gdw_sheet_index(gdw_get_active_sheet(before.wb)),
                  gdw_sheet_index(gdw_get_active_sheet(after.wb)));
        xls_array* x = gdw_cache_named_exprs(before.wb);
        xls_array* y = gdw_cache_named_exprs(after.wb);
        // Each name is turned into one string of name, scope and text, such as "Total@0=" followed
        // by its formula. Comparing the two lists then checks number, order and content in one
        // step and prints both when they differ.
        std::vector<std::string> was, is;
        for (uint32_t i = 0; i < x->count; i++) {
            auto* n = At<gdw_named_expr_t>(x, i);
            // A name marked as deleted stays in the model's list, but a save must not write it. It
            // is left out on this side only; in the saved package it would show up as an extra
            // name.
            if (!n->deleted)
                was.push_back(xlxtest::Utf8(n->name) + "@" + std::to_string(n->scope) + "=" +
                              NameText(before.wb, n));
        }
        for (uint32_t i = 0; i < y->count; i++) {
            auto* n = At<gdw_named_expr_t>(y, i);
            is.push_back(xlxtest::Utf8(n->name) + "@" + std::to_string(n->scope) + "=" +
                         NameText(after.wb, n));
        }
        EXPECT_EQ(was, is);
    }
    // Keeps the test from passing on an empty or mostly unreadable corpus, where the loop would
    // compare next to nothing.
    EXPECT_GT(saved, 100u);
}

} // namespace xlx_parts_test

} // namespace test_xlx_save_parts
