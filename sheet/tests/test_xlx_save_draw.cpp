// Comments, note shapes, drawings and charts written into a saved package: each writer on its
// own, new and merged with an old part held in memory. Old parts keep what the model does not
// hold (rich text runs, authors, foreign shapes, run formatting of titles, series formats);
// what the model changed (positions, texts, series, plot element) shows in the new part.
#include "package-book.h"
#include "xlx-fixture.h"
#include "xlx-save-fixture.h"

#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/engine/chart-build.h"
#include "sheet/engine/sheet-charts.h"
#include "sheet/formats/xlx-read-chart.h"
#include "sheet/formats/xlx-write-chart.h"
#include "sheet/formats/xlx-write-notes.h"
#include "sheet/formats/xlx-xml.h"

#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace test_xlx_save_draw {

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;
using packagetest::W;

/// A tokenizer over a text held in memory.
struct MemoryPart {
    // The tokenizer reads from this copy through Read, so the text stays here for as long as the
    // tokenizer is in use.
    std::string text;
    // Offset of the next byte to hand out. It grows by exactly what Read copies and so stays
    // within 0 and text.size(), which keeps the subtraction in Read from wrapping around.
    size_t at = 0;
    DXMLTokenizer tokenizer;

    // Registers this object as the read context, so a MemoryPart must stay where it was built: a
    // moved or copied one would leave its tokenizer reading through the old address. A part can be
    // read once, as nothing sets the offset back; tests that merge the same text twice build a new
    // MemoryPart for each pass.
    explicit MemoryPart(std::string xml) : text(std::move(xml)) {
        EXPECT_EQ(kXMLOk, tokenizer.Initialize(&Read, this));
    }
    // Callback with which the tokenizer pulls its input. The number of bytes goes out through
    // delivered and the return value is 0 in each case; the end of the text shows as a delivery of
    // 0 bytes, not as an error.
    static unsigned Read(void* context, unsigned max, char* buffer, unsigned* delivered) {
        auto* self = static_cast<MemoryPart*>(context);
        // A text of 10 bytes read with max 4 is delivered as 4, 4, 2 and then 0 bytes.
        const size_t n = std::min<size_t>(max, self->text.size() - self->at);
        std::memcpy(buffer, self->text.data() + self->at, n);
        self->at += n;
        *delivered = unsigned(n);
        return 0;
    }
};

/// A writer's output gathered in memory.
struct Output {
    // out holds the address of this buffer and the destructor frees it. An Output is therefore
    // used in place and passed as &o.out; a copy would write into the buffer of the first one and
    // free the same memory again.
    string_builder_t buffer{};
    gdw_xlx_part_out_t out{&buffer, nullptr};
    ~Output() { sb_free(&buffer); }
    // A writer that wrote nothing leaves data null, from which a std::string may not be built, so
    // that case gives the empty string. The length is passed explicitly because the buffer is
    // counted, not read up to a terminator.
    std::string str() const { return buffer.data ? std::string(buffer.data, buffer.length) : ""; }
};

// Counts occurrences and moves on by one character after each hit, so overlapping hits count too:
// "aa" occurs twice in "aaa". The tags counted in these tests cannot overlap themselves, so for
// them the result is the plain number of elements.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

/// Comment records as the sheet keeps them; texts owned by the test.
struct Notes {
    // The comment records point into these strings. A deque does not move its elements on
    // push_back; in a vector a short string, stored inside the string object itself, would change
    // its address when the vector grows.
    std::deque<std::u16string> texts; // stable addresses
    xls_array list{};
    zuv_mem mem{};

    // The list allocates through mem, so mem is fetched first and list keeps its address; that
    // ties a Notes object to its place just like MemoryPart. The element size must match the
    // record that Add inserts, since the array handles its elements as untyped bytes.
    Notes() {
        EXPECT_EQ(kResultOk, gdw_os_get_mem(&mem));
        list.mem = &mem;
        list.element_size = sizeof(gdw_cache_comment_t);
        list.step = 4;
    }
    ~Notes() { xls_array_free(&list); }
    /// A comment now at (col, row), saved at (col2, row2), changed or not.
    void Add(uint32_t col, uint32_t row, std::u16string text, uint32_t col2, uint32_t row2,
             uint32_t changed) {
        // The text is stored before the record is built, because the record takes the address of
        // the stored copy and not of the argument, which is gone when Add returns. The first pair
        // of coordinates is where the comment is now, the second where the last save put it; the
        // merge finds old entries by the second pair.
        texts.push_back(std::move(text));
        gdw_cache_comment_t c{col,  row,  const_cast<uint16_t*>(W(texts.back().c_str())),
                              col2, row2, changed};
        // Inserting at list.count appends, so the list keeps the order of the Add calls, which the
        // order checks of the tests build on. A failed ASSERT leaves Add but not the calling test.
        ASSERT_EQ(kResultOk, xls_array_insert(&list, list.count, &c));
    }
    gdw_cache_comment_t* at(uint32_t i) {
        return static_cast<gdw_cache_comment_t*>(xls_array_access(&list, i));
    }
};

// The line break after the declaration is part of what is compared: tests look for this text plus
// the root element at position 0, so a writer that ends the declaration differently fails them.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

} // namespace

// ---- Comments ----

TEST(XlxSaveComments, CommentElementEscapesItsTextOnceAndCompletely) {
    // head and tail are what surrounds the text in a written comment. Comparing the whole string,
    // and not searching in it, also shows that nothing else is written before, between or after.
    const std::string head = "<comment ref=\"B2\" authorId=\"0\"><text><r><rPr><sz val=\"8\"/>"
                             "<color indexed=\"81\"/><rFont val=\"Tahoma\"/><charset "
                             "val=\"1\"/></rPr><t xml:space=\"preserve\">";
    const std::string tail = "</t></r></text></comment>";
    // One case for each rule of the text: markup characters become entities; spaces and line
    // breaks stay; U+0007, which XML 1.0 cannot hold, becomes _x0007_; a typed _x0041_ gets its
    // underscore written as _x005F_, or a reader would turn it into "A"; and a character stored as
    // two UTF-16 units comes out as one UTF-8 sequence of four bytes, not as two of three.
    struct Case {
        std::u16string text;
        std::string written;
    } cases[] = {
        {u"Note", "Note"},
        {u"Fish & Chips <hot>", "Fish &amp; Chips &lt;hot&gt;"},
        {u" two lines\nkept ", " two lines\nkept "},
        {u"bell\x0007", "bell_x0007_"},
        {u"_x0041_ as typed", "_x005F_x0041_ as typed"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        Notes notes;
        notes.Add(1, 1, c.text, 1, 1, 1);
        string_builder_t b{};
        ASSERT_EQ(kResultOk, gdw_xlx_write_comment(&b, notes.at(0)));
        EXPECT_EQ(head + c.written + tail, std::string(b.data, b.length));
        sb_free(&b);
    }
}

// A null tokenizer means that there is no old part, so the writer makes the declaration, one empty
// author and the list itself. Columns and rows of the records count from zero: (1, 1) is B2 and
// (0, 9) is A10. B2 has to come first, as in the list; sorting by the text of the reference would
// put A10 before it.
TEST(XlxSaveComments, NewPartListsEveryCommentWithTextInOrder) {
    Notes notes;
    notes.Add(1, 1, u"first", 1, 1, 1);
    notes.Add(0, 9, u"second", 0, 9, 1);
    Output o;
    ASSERT_EQ(kResultOk, gdw_xlx_write_comments_part(&o.out, nullptr, &notes.list));
    const std::string xml = o.str();
    EXPECT_EQ(0u, xml.find(std::string(kDeclaration) +
                           "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                           "main\"><authors><author></author></authors><commentList>"));
    EXPECT_LT(xml.find("ref=\"B2\""), xml.find("ref=\"A10\""));
    EXPECT_NE(std::string::npos, xml.find("</commentList></comments>"));
    EXPECT_EQ(2u, Count(xml, "<comment "));
}

// The merge pairs the old entries with the records by saved position. The old part has A2, C3 and
// E5. A2 meets a record now at A3 and keeps its runs under a new ref; E5 meets a changed record
// and is rewritten; C3 meets none and is dropped; the record saved at D9 has no old entry and is
// added.
TEST(XlxSaveComments, MergeKeepsRichTextMovesDeletesRewritesAndAdds) {
    const std::string old =
        std::string(kDeclaration) +
        "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<authors><author>Ann &amp; Bob</author></authors><commentList>"
        "<comment ref=\"A2\" authorId=\"0\"><text><r><rPr><b/></rPr><t>Ann:</t></r>"
        "<r><t xml:space=\"preserve\"> bold</t></r></text></comment>"
        "<comment ref=\"C3\" authorId=\"0\"><text><t>gone</t></text></comment>"
        "<comment ref=\"E5\" authorId=\"0\"><text><t>old text</t></text></comment>"
        "</commentList></comments>";
    Notes notes;
    // Now at (0, 2), saved at (0, 1), not changed: the entry for A2 is copied with its two runs
    // and only its ref becomes A3. The plain text given here must not replace them, which is what
    // the bold run looked for below proves.
    notes.Add(0, 2, u"Ann: bold", 0, 1, 0);  // a row inserted above it
    notes.Add(4, 4, u"new & text", 4, 4, 1); // edited
    notes.Add(3, 8, u"added", 3, 8, 1);      // new since the last save
    MemoryPart part(old);
    Output o;
    ASSERT_EQ(kResultOk, gdw_xlx_write_comments_part(&o.out, &part.tokenizer, &notes.list));
    const std::string xml = o.str();
    // The declaration of the old part comes through once at the very start; the line break behind
    // it is left out of this comparison.
    EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    EXPECT_NE(std::string::npos, xml.find("<authors><author>Ann &amp; Bob</author></authors>"));
    EXPECT_NE(std::string::npos,
              xml.find("<comment ref=\"A3\" authorId=\"0\"><text><r><rPr><b/></rPr><t>Ann:</t>"
                       "</r><r><t xml:space=\"preserve\"> bold</t></r></text></comment>"));
    EXPECT_EQ(std::string::npos, xml.find("gone"));
    EXPECT_EQ(std::string::npos, xml.find("old text"));
    EXPECT_NE(std::string::npos, xml.find("new &amp; text"));
    // Old entries keep their old order and the new one follows them, still inside the list: A3,
    // E5, D9, end of list. D9 is checked for presence first, because npos is the largest size_t
    // and would satisfy the "less than" comparison after it.
    const size_t a3 = xml.find("ref=\"A3\""), e5 = xml.find("ref=\"E5\""),
                 d9 = xml.find("ref=\"D9\"");
    ASSERT_NE(std::string::npos, d9);
    EXPECT_LT(a3, e5);
    EXPECT_LT(e5, d9);
    EXPECT_LT(d9, xml.find("</commentList></comments>"));
    // Three entries are left from three old ones, minus C3, plus D9. A merge that copied E5 and
    // also wrote it anew would give four.
    EXPECT_EQ(3u, Count(xml, "<comment "));
}

// An old part may have an empty, self-closed list or none. In both cases the new comment has to
// end up in one open list directly behind the authors. The searched text joins the three tags
// without a gap, so a leftover self-closed list between them would be noticed.
TEST(XlxSaveComments, AnOldPartWithoutAListStillTakesTheNewComments) {
    for (const char* list : {"<commentList/>", ""}) {
        const std::string old =
            std::string("<comments xmlns=\"x\"><authors><author>A</author></authors>") + list +
            "</comments>";
        Notes notes;
        notes.Add(1, 1, u"new", 1, 1, 1);
        MemoryPart part(old);
        Output o;
        ASSERT_EQ(kResultOk, gdw_xlx_write_comments_part(&o.out, &part.tokenizer, &notes.list));
        EXPECT_NE(std::string::npos, o.str().find("</authors><commentList><comment ref=\"B2\""))
            << list;
        EXPECT_EQ(1u, Count(o.str(), "<commentList>")) << list;
    }
}

// ---- Note shapes ----

TEST(XlxSaveNotes, NewVmlPartShowsEachCommentAsAHiddenNote) {
    // With a null tokenizer the writer builds the whole VML part for sheet id 1. The sheet id
    // gives the idmap value, and the first shape gets number 1024. The shape is hidden and names
    // its cell in Row and Column, both counted from zero.
    Notes notes;
    notes.Add(1, 1, u"B2 note", 1, 1, 1);
    Output o;
    ASSERT_EQ(kResultOk, gdw_xlx_write_vml_part(&o.out, nullptr, 1, &notes.list));
    const std::string xml = o.str();
    EXPECT_EQ(
        0u, xml.find(std::string(kDeclaration) + "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\""));
    EXPECT_NE(std::string::npos, xml.find("<o:idmap v:ext=\"edit\" data=\"1\"/>"));
    EXPECT_NE(std::string::npos, xml.find("<v:shape id=\"_x0000_s1024\" type=\"#_x0000_t202\""));
    EXPECT_NE(std::string::npos, xml.find("z-index:1;visibility:hidden"));
    // An anchor holds left column and offset, top row and offset, right column and offset, bottom
    // row and offset. The box starts in the cell of the note and ends four columns and four rows
    // further on: for B2, 1 + 4 = 5 both ways.
    EXPECT_NE(std::string::npos, xml.find("<x:Anchor>1, 10, 1, 10, 5, 4, 5, 4</x:Anchor>"));
    EXPECT_NE(std::string::npos, xml.find("<x:Row>1</x:Row><x:Column>1</x:Column>"));
    // The closing tag has 6 characters, so finding its last occurrence at size - 6 means that
    // nothing follows it.
    EXPECT_EQ(xml.size() - 6, xml.rfind("</xml>"));
}

// The id has the sheet id less one, in decimal and padded to four digits, and then the number
// passed as first: sheet 12 gives 0011, where hexadecimal would give 000b. The last case shows the
// limit of the anchor: 16382 + 4 and 1048574 + 4 lie beyond the sheet, so the far corner stops at
// the last column 16383 and the last row 1048575.
TEST(XlxSaveNotes, ShapeIdsAndAnchorsFollowSheetAndCell) {
    struct Case {
        uint32_t sheet_id, col, row, first;
        const char* id;
        const char* anchor;
    } cases[] = {
        {1, 0, 0, 1024, "_x0000_s1024", "0, 10, 0, 10, 4, 4, 4, 4"},
        {3, 2, 7, 1024, "_x0002_s1024", "2, 10, 7, 10, 6, 4, 11, 4"},
        {12, 0, 0, 2049, "_x0011_s2049", "0, 10, 0, 10, 4, 4, 4, 4"},
        {1, 16382, 1048574, 1024, "_x0000_s1024", "16382, 10, 1048574, 10, 16383, 4, 1048575, 4"},
    };
    for (const Case& c : cases) {
        Notes notes;
        notes.Add(c.col, c.row, u"x", c.col, c.row, 1);
        // The shape writer takes an array of pointers to records and not the list itself, so a
        // caller can pass just some of the comments.
        const gdw_cache_comment_t* list[] = {notes.at(0)};
        string_builder_t b{};
        ASSERT_EQ(kResultOk, gdw_xlx_write_note_shapes(&b, c.sheet_id, list, 1, false, c.first));
        const std::string xml(b.data, b.length);
        EXPECT_NE(std::string::npos, xml.find(std::string("id=\"") + c.id + "\"")) << c.id;
        EXPECT_NE(std::string::npos, xml.find(std::string("<x:Anchor>") + c.anchor)) << c.id;
        // This call gives the shapes alone. The shape layout belongs to the part as a whole, and a
        // merge that wrote it along with the added shapes would have it twice.
        EXPECT_EQ(std::string::npos, xml.find("o:shapelayout"));
        sb_free(&b);
    }
}

// The old part has notes 1025 for A1 and 1026 for C4 and a button 1030. The records say that A1 is
// now A2 and that F6 is new. So 1025 gets a new row, 1026 goes for want of a record, the button
// stays as it is no note, and the new note takes 1031, one above the highest number in the part
// even though that is the button's.
TEST(XlxSaveNotes, MergedVmlMovesNotesDropsDeletedOnesAndNumbersNewOnesOn) {
    const std::string note = "<v:shape id=\"_x0000_s%ID%\" type=\"#_x0000_t202\" "
                             "style='position:absolute;visibility:hidden' fillcolor=\"#ffffe1\">"
                             "<v:fill color2=\"#ffffe1\"/><v:textbox><div "
                             "style='text-align:left'></div></v:textbox>"
                             "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/>"
                             "<x:Anchor>%ANCHOR%</x:Anchor><x:AutoFill>False</x:AutoFill>"
                             "<x:Row>%ROW%</x:Row><x:Column>%COL%</x:Column></x:ClientData>"
                             "</v:shape>";
    // Fills the template for one old note. Each placeholder occurs once, so replacing the first
    // hit is enough. The first pair is spelled out with its type because the brace list takes its
    // element type from it; the other pairs convert to that type.
    auto shape = [&](const char* id, const char* anchor, const char* row, const char* col) {
        std::string s = note;
        for (auto [key, value] : {std::pair<std::string, std::string>{"%ID%", id},
                                  {"%ANCHOR%", anchor},
                                  {"%ROW%", row},
                                  {"%COL%", col}})
            s.replace(s.find(key), key.size(), value);
        return s;
    };
    const std::string old =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:"
        "office:office\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
        "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>" +
        shape("1025", "1, 15, 0, 2, 3, 15, 4, 16", "0", "0") +
        shape("1026", "3, 15, 2, 2, 5, 15, 6, 16", "3", "2") +
        "<v:shape id=\"_x0000_s1030\" type=\"#_x0000_t201\"><x:ClientData ObjectType=\"Button\">"
        "<x:Anchor>7, 0, 7, 0, 8, 0, 8, 0</x:Anchor></x:ClientData></v:shape></xml>";
    Notes notes;
    // Now at row 1, saved at row 0 and unchanged. The merge must look for row 0 in the old shape
    // and write row 1, but leave the anchor alone, since the user may have sized that box.
    notes.Add(0, 1, u"moved down", 0, 0, 0);
    notes.Add(5, 5, u"new", 5, 5, 1);
    MemoryPart part(old);
    Output o;
    ASSERT_EQ(kResultOk, gdw_xlx_write_vml_part(&o.out, &part.tokenizer, 1, &notes.list));
    const std::string xml = o.str();
    // The moved note keeps its own box and takes its new cell.
    EXPECT_NE(std::string::npos,
              xml.find("<x:Anchor>1, 15, 0, 2, 3, 15, 4, 16</x:Anchor><x:AutoFill>False"
                       "</x:AutoFill><x:Row>1</x:Row><x:Column>0</x:Column></x:ClientData>"));
    // The dropped note is looked for by its id and by its row. The row also tells that its client
    // data did not end up in another shape.
    EXPECT_EQ(std::string::npos, xml.find("_x0000_s1026"));
    EXPECT_EQ(std::string::npos, xml.find("<x:Row>3</x:Row>"));
    EXPECT_NE(std::string::npos, xml.find("ObjectType=\"Button\""));
    // Single-quoted VML attributes come back in double quotes.
    EXPECT_NE(std::string::npos, xml.find("style=\"position:absolute;visibility:hidden\""));
    // The added shape comes after the old ones, right to the end of the part. Its position is also
    // used below to check that the shape type is defined before the shape that refers to it.
    const size_t added = xml.find("id=\"_x0000_s1031\"");
    ASSERT_NE(std::string::npos, added);
    EXPECT_LT(xml.find("ObjectType=\"Button\""), added);
    EXPECT_NE(std::string::npos, xml.find("<x:Row>5</x:Row><x:Column>5</x:Column>"));
    EXPECT_EQ(1u, Count(xml, "o:shapelayout v:ext"));
    // The moved note, the button and the new note. The trailing space in the searched text keeps
    // v:shapetype out of the count.
    EXPECT_EQ(3u, Count(xml, "<v:shape "));
    // The part had no note shape type: the new note's type comes with it, before it.
    EXPECT_EQ(1u, Count(xml, "<v:shapetype id=\"_x0000_t202\""));
    EXPECT_LT(xml.find("<v:shapetype id=\"_x0000_t202\""), added);
    EXPECT_EQ(xml.size() - 6, xml.rfind("</xml>"));
}

// A part whose root is not the VML xml element is passed through byte for byte. The record matches
// the row of the shape inside, so this also shows that the root alone decides and that the writer
// does not look for notes deeper down.
TEST(XlxSaveNotes, AnotherRootIsCopiedWhole) {
    const std::string old = "<xdr:wsDr xmlns:xdr=\"d\"><v:shape id=\"s1\"><x:Row>0</x:Row>"
                            "</v:shape></xdr:wsDr>";
    Notes notes;
    notes.Add(0, 0, u"x", 0, 0, 0);
    MemoryPart part(old);
    Output o;
    ASSERT_EQ(kResultOk, gdw_xlx_write_vml_part(&o.out, &part.tokenizer, 1, &notes.list));
    EXPECT_EQ(old, o.str());
}

// ---- Drawings ----

TEST(XlxSaveDrawings, ChartSheetAndWorksheetDrawingsAnchorChartRelationshipOne) {
    // The drawing of a chart sheet takes no placement: the writer uses one fixed position and
    // size. It refers to the chart as rId1, so the relationship part saved next to it has to give
    // the chart that id.
    Output sheet;
    ASSERT_EQ(kResultOk, gdw_xlx_write_chartsheet_drawing(&sheet.out));
    EXPECT_NE(std::string::npos,
              sheet.str().find("<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/> <xdr:ext "
                               "cx=\"9305925\" cy=\"6076950\"/>"));
    EXPECT_NE(std::string::npos, sheet.str().find("r:id=\"rId1\"/> </a:graphicData>"));

    // placement[0] picks the anchor and with it the meaning of the rest. 3 is two cells: column,
    // offset, row, offset for each corner. 2 is one such corner and then width and height. 1 is x,
    // y, width and height, so {1, 7, 8, 900, 800} gives pos 7, 8 and ext 900, 800. 0 means no
    // placement and gives a two-cell anchor that starts in column 1, not one made of the zeros.
    struct Case {
        uint32_t placement[9];
        const char* expected;
    } cases[] = {
        {{3, 2, 10, 4, 20, 9, 0, 18, 5},
         "<xdr:twoCellAnchor><xdr:from><xdr:col>2</xdr:col><xdr:colOff>10</xdr:colOff><xdr:row>4"
         "</xdr:row><xdr:rowOff>20</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col>"
         "<xdr:colOff>0</xdr:colOff><xdr:row>18</xdr:row><xdr:rowOff>5</xdr:rowOff></xdr:to>"},
        {{2, 1, 0, 1, 0, 5000, 6000, 0, 0},
         "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1"
         "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"5000\" cy=\"6000\"/>"},
        {{1, 7, 8, 900, 800, 0, 0, 0, 0},
         "<xdr:absoluteAnchor><xdr:pos x=\"7\" y=\"8\"/><xdr:ext cx=\"900\" cy=\"800\"/>"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0},
         "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>"},
    };
    for (const Case& c : cases) {
        Output o;
        ASSERT_EQ(kResultOk, gdw_xlx_write_chart_drawing(&o.out, c.placement));
        const std::string xml = o.str();
        EXPECT_NE(std::string::npos, xml.find(c.expected)) << xml;
        EXPECT_NE(std::string::npos, xml.find("r:id=\"rId1\""));
        // The closing tag has 11 characters, so it is the last thing in the part.
        EXPECT_EQ(xml.size() - 11, xml.rfind("</xdr:wsDr>"));
    }
}

// ---- Charts ----

namespace {

/// A package workbook whose first sheet holds two labelled columns of numbers (A1:B4) and a
/// third column (C2:C4) for added series.
struct ChartBook {
    // The cells live as long as the ChartBook, because charts built or read from it take their
    // formulas, values and pool from this book.
    PackageBook book{CellStore::Plain};
    std::string sheetName;

    ChartBook() {
        // The contents go in as text the way a user types them, and "1" becomes a number: the
        // tests read 1, 2, 3 back as doubles. Columns A, B and C have different values so that a
        // series which takes the wrong column is noticed.
        for (auto [at, text] : std::vector<std::pair<const char*, std::u16string>>{{"A1", u"Alpha"},
                                                                                   {"B1", u"Beta"},
                                                                                   {"A2", u"1"},
                                                                                   {"A3", u"2"},
                                                                                   {"A4", u"3"},
                                                                                   {"B2", u"4"},
                                                                                   {"B3", u"5"},
                                                                                   {"B4", u"6"},
                                                                                   {"C2", u"7"},
                                                                                   {"C3", u"8"},
                                                                                   {"C4", u"9"}})
            EXPECT_EQ(kResultOk, book.Put(at, text));
        // Copies the name unit by unit into a narrow string, which is right for an ASCII name. The
        // expected formulas are built from this copy, so the tests do not depend on how a new
        // workbook names its sheet.
        const uint16_t* name = gdw_sheet_name(book.sheet());
        while (name && *name)
            sheetName.push_back(char(*name++));
    }

    /// The chart part's XML with the sheet's name in its formulas.
    std::string Named(std::string xml) const {
        // The search goes on at the place of the replacement, so the sheet name itself must not
        // contain "%S"; the loop would then find it again without end.
        for (size_t at = xml.find("%S"); at != std::string::npos; at = xml.find("%S", at))
            xml.replace(at, 2, sheetName);
        return xml;
    }
};

/// A chart model read from a part, freed with the test.
struct ReadChart {
    // The model is a member, so the destructor releases what it owns and not the struct itself.
    // Charts from gdw_chart_build_from_write_data are allocated as a whole and need std::free
    // after xls_free_chart.
    gdw_chart_t chart{};
    explicit ReadChart(PackageBook& book, const std::string& xml) {
        // The model has to be initialised with the pool of the book before the reader fills it.
        // The tokenizer over the part lives just until the constructor ends; later steps work with
        // the model, and a merge opens the old text again.
        gdw_chart_init(&chart, &book.pool);
        MemoryPart part(xml);
        EXPECT_EQ(kResultOk,
                  gdw_xlx_read_chart(&part.tokenizer, book.sheet(), &book.pool, nullptr, &chart));
    }
    ~ReadChart() { xls_free_chart(&chart); }
    // The pointer goes into the series array, so removing a series shifts what an index refers to;
    // the tests fetch it again after such a change.
    gdw_chart_series_t* series(uint32_t i) {
        return static_cast<gdw_chart_series_t*>(xls_array_access(&chart.series, i));
    }
};

// One series of an old bar chart. Its caches are wrong on purpose: -1, -2, -3 and "old name" are
// not what the cells hold, so a test can tell a refreshed cache from a copied one. The colour
// serves as a mark by which a test sees whether the formatting of this series survived. "%S" is
// the place for the sheet name, which ChartBook::Named fills in.
std::string OldSeries(int idx, const char* column, const char* colour) {
    const std::string c(column);
    return "<c:ser><c:idx val=\"" + std::to_string(idx) + "\"/><c:order val=\"" +
           std::to_string(idx) + "\"/><c:tx><c:strRef><c:f>%S!$" + c +
           "$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>old name</c:v></c:pt>"
           "</c:strCache></c:strRef></c:tx><c:spPr><a:solidFill><a:srgbClr val=\"" +
           colour +
           "\"/></a:solidFill></c:spPr><c:invertIfNegative val=\"0\"/><c:val><c:numRef><c:f>%S!$" +
           c + "$2:$" + c +
           "$4</c:f><c:numCache><c:formatCode>0.0</c:formatCode><c:ptCount val=\"3\"/>"
           "<c:pt idx=\"0\"><c:v>-1</c:v></c:pt><c:pt idx=\"1\"><c:v>-2</c:v></c:pt>"
           "<c:pt idx=\"2\"><c:v>-3</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>";
}

// Two runs with different properties. Copied as they are, both come back; rewritten from the plain
// text of the model, one run is left, and the properties on it show which of the two was taken.
const std::string kOldTitle =
    "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"1400\" "
    "b=\"1\"/><a:t>Old</a:t></a:r><a:r><a:rPr lang=\"en-US\" i=\"1\"/><a:t> title</a:t></a:r>"
    "</a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";

/// An old clustered column chart of series A and B, with a rich two-run title.
std::string OldColumnChart(const std::string& plotElement = "c:barChart",
                           const std::string& extra = "") {
    // The axis ids 5001 and 5002 differ from the 1 and 2 that the writer gives to a new chart, so
    // they show that the old axes were kept. plotElement puts the same series into another kind of
    // plot, and extra goes between the series and the gap width for settings of that kind.
    return std::string(kDeclaration) +
           "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:date1904 "
           "val=\"0\"/><c:roundedCorners val=\"0\"/><c:chart>" +
           kOldTitle + "<c:autoTitleDeleted val=\"0\"/><c:plotArea><c:layout/><" + plotElement +
           "><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>" +
           OldSeries(0, "A", "FF0000") + OldSeries(1, "B", "00FF00") + extra +
           "<c:gapWidth val=\"150\"/><c:axId val=\"5001\"/><c:axId val=\"5002\"/></" + plotElement +
           "><c:catAx><c:axId val=\"5001\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
           "<c:delete val=\"0\"/><c:axPos val=\"b\"/><c:crossAx val=\"5002\"/></c:catAx>"
           "<c:valAx><c:axId val=\"5002\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
           "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:crossAx val=\"5001\"/></c:valAx>"
           "</c:plotArea><c:legend><c:legendPos val=\"r\"/></c:legend><c:plotVisOnly val=\"1\"/>"
           "</c:chart><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"900\"/></a:pPr>"
           "<a:endParaRPr lang=\"en-US\"/></a:p></c:txPr></c:chartSpace>";
}

// Runs the merge over a fresh tokenizer, so the same old text can be merged more than once. With
// changed false the old part is kept and its cached values and names are brought up to date; with
// changed true the plot is written from the model, with the old part supplying what the model does
// not hold.
std::string Merged(ChartBook& cb, gdw_chart_t* chart, const std::string& old, bool changed) {
    MemoryPart part(old);
    Output o;
    EXPECT_EQ(kResultOk,
              gdw_xlx_merge_chart(&o.out, &part.tokenizer, chart, cb.book.sheet(), changed));
    return o.str();
}

/// The series of a part read back: index, title and values.
struct SeriesSeen {
    // Holds copies and not pointers, since the chart they come from is freed when ReadBack
    // returns.
    uint32_t index;
    std::u16string title;
    std::vector<double> values;
};
// Reads a written part with the normal reader, so a test compares what a later open would see and
// not just the text of the XML. The family goes out through kind. Callers set kind to 99 first,
// which is none of the families they compare with, so a value left untouched cannot pass.
std::vector<SeriesSeen> ReadBack(PackageBook& book, const std::string& xml, uint32_t* kind) {
    ReadChart back(book, xml);
    *kind = back.chart.kind;
    std::vector<SeriesSeen> out;
    for (uint32_t i = 0; i < back.chart.series.count; ++i) {
        gdw_chart_series_t* s = back.series(i);
        SeriesSeen seen{s->index, {}, {}};
        // Copies up to the terminating zero; a series without a title gives an empty string.
        for (const uint16_t* t = s->title.text; t && *t; ++t)
            seen.title.push_back(char16_t(*t));
        // A series without value data keeps an empty vector, which differs from every list the
        // tests expect.
        if (gdw_chart_data_t* d = find_data_from_role(s, GDW_CHART_ROLE_VALUES))
            for (uint32_t k = 0; k < d->values.count; ++k) {
                auto* v = static_cast<xls_basic_value_t*>(xls_array_access(&d->values, k));
                // -999 stands for a cached point that is not a number, such as a text or an error.
                // No cell in these tests holds it, so it cannot be taken for a value.
                seen.values.push_back(v->kind == XLS_BASIC_DOUBLE ? v->number : -999);
            }
        out.push_back(seen);
    }
    return out;
}

} // namespace

// Goes from a request through the chart builder to the new part and back through the reader. The
// text checks cover what a reader of its own making would forgive, such as the order of elements;
// the read back covers the values that the series really took from the cells.
TEST(XlxSaveCharts, NewClusteredColumnChartFollowsTheSchemaAndReadsBack) {
    ChartBook cb;
    gdw_xls_write_chart_data_t request{};
    request.family = GDW_CHART_FAMILY_BAR;
    // A corner is sheet, row, column, counted from zero: rows 1 to 3 and columns 0 to 1 are A2:B4.
    // The header row is left out, so row 1 of the sheet does not become a point.
    request.range.first = {cb.book.sheet(), 1, 0, 0, 0};
    request.range.last = {cb.book.sheet(), 3, 1, 0, 0};
    request.series_in_columns = 1;
    request.series_count = 2;
    request.chart_title = W(u"Sales & costs");
    gdw_chart_t* chart = nullptr;
    const gdw_chart_callbacks callbacks = gdw_chart_workbook_callbacks(cb.book.wb);
    ASSERT_EQ(kResultOk,
              gdw_chart_build_from_write_data(cb.book.wb, cb.book.sheet(), &request, nullptr,
                                              &chart, &cb.book.pool, &callbacks));
    Output o;
    ASSERT_EQ(kResultOk, gdw_xlx_write_new_chart(&o.out, chart, cb.book.sheet(), false));
    const std::string xml = o.str();
    EXPECT_EQ(0u, xml.find(std::string(kDeclaration) + "<c:chartSpace xmlns:c="));
    EXPECT_NE(std::string::npos, xml.find("<c:date1904 val=\"0\"/><c:lang val=\"en-US\"/>"));
    EXPECT_NE(std::string::npos, xml.find("<a:t>Sales &amp; costs</a:t>"));
    EXPECT_NE(std::string::npos,
              xml.find("<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"));
    EXPECT_NE(std::string::npos, xml.find("<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"));
    EXPECT_EQ(2u, Count(xml, "<c:ser>"));
    // Category axis crossing the value axis and back.
    const size_t cat = xml.find("<c:catAx>"), val = xml.find("<c:valAx>");
    ASSERT_NE(std::string::npos, cat);
    ASSERT_NE(std::string::npos, val);
    EXPECT_NE(std::string::npos, xml.find("<c:crossAx val=\"2\"/>", cat));
    EXPECT_LT(xml.find("<c:crossAx val=\"2\"/>", cat), val);
    EXPECT_NE(std::string::npos, xml.find("<c:crossAx val=\"1\"/>", val));
    // Schema order inside an axis: id, scaling, position, then the crossing.
    EXPECT_LT(xml.find("<c:axId val=\"1\"/>", cat), xml.find("<c:scaling>", cat));
    EXPECT_LT(xml.find("<c:axPos", cat), xml.find("<c:majorTickMark", cat));
    uint32_t kind = 99;
    const std::vector<SeriesSeen> back = ReadBack(cb.book, xml, &kind);
    EXPECT_EQ(GDW_CHART_FAMILY_BAR, kind);
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ((std::vector<double>{1, 2, 3}), back[0].values);
    EXPECT_EQ((std::vector<double>{4, 5, 6}), back[1].values);
    // The builder allocated the chart: first what it owns is released, then the block itself.
    xls_free_chart(chart);
    std::free(chart);
}

// The point count is the number of cells in the range and not of the filled ones. With D2 empty
// the count is 3 but there are just points 0 and 2, so the third value keeps its place and does
// not slide to the second. The other case pins the number format: 0.1 without a tail of digits and
// 1e+20 for a large value.
TEST(XlxSaveCharts, ValueCachesCountEveryCellAndWriteTheFilledOnes) {
    struct Case {
        std::u16string top, middle, bottom;
        std::string points;
    } cases[] = {
        {u"1", u"", u"3",
         "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"2\"><c:v>3</c:v>"
         "</c:pt></c:numCache>"},
        {u"0.1", u"2.5", u"100000000000000000000",
         "<c:pt idx=\"0\"><c:v>0.1</c:v></c:pt><c:pt idx=\"1\"><c:v>2.5</c:v></c:pt><c:pt "
         "idx=\"2\"><c:v>1e+20</c:v></c:pt>"},
    };
    for (const Case& c : cases) {
        PackageBook book;
        ASSERT_EQ(kResultOk, book.Put("D1", c.top));
        // An empty middle text means that D2 is not touched at all, so the cell is truly empty and
        // not one that holds an empty string.
        if (!c.middle.empty()) {
            ASSERT_EQ(kResultOk, book.Put("D2", c.middle));
        }
        ASSERT_EQ(kResultOk, book.Put("D3", c.bottom));
        gdw_xls_write_chart_data_t request{};
        request.family = GDW_CHART_FAMILY_LINE;
        // Rows 0 to 2 of column 3, that is D1:D3, in one series.
        request.range.first = {book.sheet(), 0, 3, 0, 0};
        request.range.last = {book.sheet(), 2, 3, 0, 0};
        request.series_in_columns = 1;
        request.series_count = 1;
        gdw_chart_t* chart = nullptr;
        const gdw_chart_callbacks callbacks = gdw_chart_workbook_callbacks(book.wb);
        ASSERT_EQ(kResultOk,
                  gdw_chart_build_from_write_data(book.wb, book.sheet(), &request, nullptr, &chart,
                                                  &book.pool, &callbacks));
        Output o;
        ASSERT_EQ(kResultOk, gdw_xlx_write_new_chart(&o.out, chart, book.sheet(), false));
        EXPECT_NE(std::string::npos, o.str().find(c.points)) << o.str();
        EXPECT_NE(std::string::npos, o.str().find("<c:lineChart><c:grouping val=\"standard\"/>"));
        xls_free_chart(chart);
        std::free(chart);
    }
}

// The order matters: the chart is read, then A3 becomes 20, then the refresh takes the values of
// the cells into the model, and the merge writes them into the old part. Without the refresh the
// model would not know of the 20.
TEST(XlxSaveCharts, UnchangedChartKeepsEverythingButItsValues) {
    ChartBook cb;
    const std::string old = cb.Named(OldColumnChart());
    ReadChart read(cb.book, old);
    ASSERT_EQ(kResultOk, cb.book.Put("A3", u"20"));
    ASSERT_EQ(kResultOk, gdw_xlx_refresh_chart_values(cb.book.sheet(), &read.chart));
    const std::string xml = Merged(cb, &read.chart, old, false);
    EXPECT_NE(std::string::npos, xml.find(kOldTitle));
    EXPECT_NE(std::string::npos, xml.find("<a:srgbClr val=\"FF0000\"/>"));
    // The format code 0.0 of the cache stays while its points change from -1, -2 to 1, 20: the
    // points are replaced inside the old cache and the cache is not written anew.
    EXPECT_NE(std::string::npos, xml.find("<c:formatCode>0.0</c:formatCode><c:ptCount val=\"3\"/>"
                                          "<c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\">"
                                          "<c:v>20</c:v></c:pt>"));
    // Series names stay linked to their cells and show what the cells hold now.
    EXPECT_EQ(std::string::npos, xml.find("old name"));
    // The formula comes back with the sheet name in quotes, although the old part had it without:
    // it is written from the parsed reference and not copied. The shape properties still follow
    // directly behind the name, as in the old series.
    EXPECT_NE(std::string::npos,
              xml.find("<c:tx><c:strRef><c:f>" + cb.Named("'%S'!$A$1") +
                       "</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Alpha</c:v>"
                       "</c:pt></c:strCache></c:strRef></c:tx><c:spPr>"));
    // Axis ids of the old part and not the 1 and 2 of a new chart.
    EXPECT_NE(std::string::npos, xml.find("<c:axId val=\"5001\"/><c:axId val=\"5002\"/>"));
    EXPECT_NE(std::string::npos, xml.find("<a:defRPr sz=\"900\"/>"));
    uint32_t kind = 99;
    const std::vector<SeriesSeen> back = ReadBack(cb.book, xml, &kind);
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ((std::vector<double>{1, 20, 3}), back[0].values);
    EXPECT_EQ(u"Beta", back[1].title);
}

// A changed title is one plain text in the model, while the old one had two formatted runs. The
// merge puts the new text into one run with the properties of the first old run and drops the
// second; what surrounds the text, such as the overlay setting, stays.
TEST(XlxSaveCharts, RetitledChartKeepsTheOldRunFormatting) {
    ChartBook cb;
    const std::string old = cb.Named(OldColumnChart());
    ReadChart read(cb.book, old);
    gdw_chart_free_text(&read.chart.title);
    // The model owns its title and frees it in the end, so it gets a copy on the heap and not the
    // literal itself. The old text is released before that, as the assignment would lose it.
    read.chart.title.text = ucs2_dup(W(u"New <title>"));
    const std::string xml = Merged(cb, &read.chart, old, true);
    EXPECT_NE(std::string::npos,
              xml.find("<a:r><a:rPr lang=\"en-US\" sz=\"1400\" b=\"1\"/><a:t>New &lt;title&gt;"
                       "</a:t></a:r></a:p>"));
    EXPECT_EQ(std::string::npos, xml.find("Old"));
    // Settings which both the model and the old part have must come out once, from one of the two.
    EXPECT_EQ(1u, Count(xml, "<c:barDir "));
    EXPECT_EQ(1u, Count(xml, "<c:grouping "));
    EXPECT_NE(std::string::npos, xml.find("<c:overlay val=\"0\"/></c:title>"));
}

// Takes one series out, adds one and merges. Series are paired with the old ones by index: A has
// index 0 and is gone from the model, B has 1 and keeps its old formatting, and the added one ends
// up with index 2.
TEST(XlxSaveCharts, DeletedSeriesGoesAndAnAddedOneFollowsTheOldOnes) {
    ChartBook cb;
    const std::string old = cb.Named(OldColumnChart());
    ReadChart read(cb.book, old);
    // Series A deleted.
    free_chart_series(read.series(0));
    xls_array_remove(&read.chart.series, 0);
    // Series over C2:C4 added.
    gdw_chart_series_t added;
    init_chart_series(&added, &cb.book.pool);
    // The clash with B is made on purpose. Were the number used as it is, the merge would take the
    // new series for an old one or write two series with the same idx.
    added.index = 1; // taken by B: the new one must get another number
    uint8_t* present = nullptr;
    // Gives the place for the formula of this role and, through present, the flag that says it is
    // set. Both have to be filled in, or the formula does not count as there.
    xls_packed_expr_t* slot = gdw_chart_series_expr_slot(&added, GDW_CHART_ROLE_VALUES, &present);
    ASSERT_NE(nullptr, slot);
    *slot = cb.book.Parse(u"$C$2:$C$4", packagetest::At("A1"));
    *present = 1;
    // The model takes the series over together with its formula: added is not freed here, since
    // the chart frees its series at the end.
    ASSERT_EQ(kResultOk, xls_array_insert(&read.chart.series, read.chart.series.count, &added));
    // The added series has just a formula so far. The refresh evaluates C2:C4, which gives the 7,
    // 8, 9 read back below.
    ASSERT_EQ(kResultOk, gdw_xlx_refresh_chart_values(cb.book.sheet(), &read.chart));
    const std::string xml = Merged(cb, &read.chart, old, true);
    // The colour of series A: its formatting must go with it and not pass to a series that moves
    // up into its place.
    EXPECT_EQ(std::string::npos, xml.find("FF0000"));
    EXPECT_NE(std::string::npos, xml.find("00FF00"));
    // The number of the deleted series is not given out again; the new one counts on from the
    // highest number in use, 1 + 1 = 2, for idx as well as for order.
    EXPECT_EQ(std::string::npos, xml.find("<c:idx val=\"0\"/>"));
    const size_t oldB = xml.find("<c:idx val=\"1\"/>"), newC = xml.find("<c:idx val=\"2\"/>");
    ASSERT_NE(std::string::npos, oldB);
    ASSERT_NE(std::string::npos, newC);
    EXPECT_LT(oldB, newC);
    // The schema wants the series in front of the gap width and the axis ids, so the new one has
    // to go in behind the last old series and not at the end of the plot element.
    EXPECT_LT(newC, xml.find("<c:gapWidth"));
    EXPECT_LT(newC, xml.find("<c:axId val=\"5001\"/>"));
    EXPECT_NE(std::string::npos, xml.find("<c:idx val=\"2\"/><c:order val=\"2\"/>"));
    // The title the edit left alone keeps both of its runs.
    EXPECT_NE(std::string::npos, xml.find(kOldTitle));
    // The axes too.
    EXPECT_NE(std::string::npos, xml.find("<c:catAx><c:axId val=\"5001\"/><c:scaling>"));
    uint32_t kind = 99;
    const std::vector<SeriesSeen> back = ReadBack(cb.book, xml, &kind);
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ((std::vector<double>{4, 5, 6}), back[0].values);
    EXPECT_EQ((std::vector<double>{7, 8, 9}), back[1].values);
}

// The name of the old plot element is kept when it fits the family and flags of the model, since
// it can say more than they do: a doughnut has the family pie, and a line chart may carry the
// stock flag without being a stockChart. If the family differs, as with a bar chart turned into a
// line chart, or the 3-D flag does, as with barChart to bar3DChart, the model decides.
TEST(XlxSaveCharts, ChangedChartKeepsItsPlotElementWhileItsFamilyStays) {
    struct Case {
        const char* old;
        uint32_t kind;
        uint8_t flags;
        const char* written;
    } cases[] = {
        {"c:doughnutChart", GDW_CHART_FAMILY_PIE, 0, "c:doughnutChart"},
        {"c:pieChart", GDW_CHART_FAMILY_PIE, 0, "c:pieChart"},
        {"c:areaChart", GDW_CHART_FAMILY_AREA, 0, "c:areaChart"},
        {"c:area3DChart", GDW_CHART_FAMILY_AREA, GDW_CHART_3D, "c:area3DChart"},
        {"c:lineChart", GDW_CHART_FAMILY_LINE, GDW_CHART_STOCK, "c:lineChart"},
        {"c:stockChart", GDW_CHART_FAMILY_LINE, GDW_CHART_STOCK, "c:stockChart"},
        {"c:barChart", GDW_CHART_FAMILY_LINE, 0, "c:lineChart"},
        {"c:barChart", GDW_CHART_FAMILY_BAR, GDW_CHART_3D, "c:bar3DChart"},
        {"c:lineChart", GDW_CHART_FAMILY_AREA, 0, "c:areaChart"},
        {"c:radarChart", GDW_CHART_FAMILY_PIE, 0, "c:pieChart"},
        {"c:radarChart", GDW_CHART_FAMILY_RADAR, 0, "c:radarChart"},
        {"c:surface3DChart", GDW_CHART_FAMILY_SURFACE, GDW_CHART_3D, "c:surface3DChart"},
        {"c:surfaceChart", GDW_CHART_FAMILY_SURFACE, 0, "c:surfaceChart"},
    };
    for (const Case& c : cases) {
        // The choice rests on family and flags alone, so a zeroed chart with these two set is
        // enough and nothing has to be freed.
        gdw_chart_t chart{};
        chart.kind = c.kind;
        chart.flags = c.flags;
        EXPECT_STREQ(c.written, gdw_xlx_merged_plot_element(&chart, c.old)) << c.old;
    }
}

// The model says pie for a doughnut, so a changed chart written from the model alone would lose
// its shape. The old part supplies the element name and the hole size.
TEST(XlxSaveCharts, ChangedDoughnutStaysADoughnutWithItsHole) {
    ChartBook cb;
    const std::string old = cb.Named(OldColumnChart("c:doughnutChart", "<c:holeSize val=\"50\"/>"));
    ReadChart read(cb.book, old);
    ASSERT_EQ(GDW_CHART_FAMILY_PIE, read.chart.kind);
    const std::string xml = Merged(cb, &read.chart, old, true);
    EXPECT_NE(std::string::npos, xml.find("<c:doughnutChart>"));
    EXPECT_NE(std::string::npos, xml.find("<c:holeSize val=\"50\"/>"));
    EXPECT_EQ(std::string::npos, xml.find("c:pieChart"));
    // A pie takes no axis ids (CT_DoughnutChart).
    const size_t end = xml.find("</c:doughnutChart>");
    EXPECT_EQ(std::string::npos, xml.rfind("<c:axId", end));
}

// A radar or surface chart over columns A and B, each series as CT_RadarSer and CT_SurfaceSer
// allow (no invertIfNegative, marker or smooth).
std::string OldSpreadChart(const std::string& element, const std::string& lead,
                           const std::string& tail) {
    // The series have no cached name, and their value cache has one of three points, with the
    // wrong value -1. The 1, 20, 3 and 4, 5, 6 read back in the test can therefore come only from
    // the cells.
    std::string series;
    for (const char* c : {"A", "B"}) {
        const std::string col(c);
        series += "<c:ser><c:idx val=\"" + std::to_string(col == "A" ? 0 : 1) +
                  "\"/><c:order val=\"" + std::to_string(col == "A" ? 0 : 1) +
                  "\"/><c:tx><c:strRef><c:f>%S!$" + col +
                  "$1</c:f></c:strRef></c:tx><c:val>"
                  "<c:numRef><c:f>%S!$" +
                  col + "$2:$" + col +
                  "$4</c:f><c:numCache>"
                  "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>-1</c:v></c:pt></c:numCache>"
                  "</c:numRef></c:val></c:ser>";
    }
    return std::string(kDeclaration) +
           "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>" +
           kOldTitle + "<c:plotArea><c:layout/><" + element + ">" + lead + series + tail +
           "<c:axId val=\"5001\"/><c:axId val=\"5002\"/></" + element +
           "><c:catAx><c:axId val=\"5001\"/><c:scaling><c:orientation val=\"minMax\"/>"
           "</c:scaling><c:delete val=\"0\"/><c:axPos val=\"b\"/><c:crossAx val=\"5002\"/>"
           "</c:catAx><c:valAx><c:axId val=\"5002\"/><c:scaling><c:orientation "
           "val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"l\"/><c:crossAx "
           "val=\"5001\"/></c:valAx></c:plotArea><c:plotVisOnly val=\"1\"/></c:chart>"
           "</c:chartSpace>";
}

// Radar and surface charts have settings of their own and do not allow those of bar and line
// charts. Both ways of saving have to keep to that: the one that keeps the old part and refreshes
// its values, and the one that writes the plot from the model.
TEST(XlxSaveCharts, RadarAndSurfaceChartsKeepTheirTypeThroughASave) {
    struct Case {
        const char* element;
        const char* lead; // the type's own settings before the series
        const char* tail; // and after them
        uint32_t kind;
    } cases[] = {
        {"c:radarChart", "<c:radarStyle val=\"filled\"/>", "", GDW_CHART_FAMILY_RADAR},
        {"c:surfaceChart", "<c:wireframe val=\"1\"/>", "<c:bandFmts/>", GDW_CHART_FAMILY_SURFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        ChartBook cb;
        const std::string old = cb.Named(OldSpreadChart(c.element, c.lead, c.tail));
        ReadChart read(cb.book, old);
        ASSERT_EQ(c.kind, read.chart.kind);
        ASSERT_EQ(kResultOk, cb.book.Put("A3", u"20"));
        // One refresh serves both rounds of the loop below, since they merge the same model into
        // the same old text.
        ASSERT_EQ(kResultOk, gdw_xlx_refresh_chart_values(cb.book.sheet(), &read.chart));
        // Unchanged (values refreshed) and changed (rewritten from the model) alike.
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(changed ? "changed" : "refreshed");
            const std::string xml = Merged(cb, &read.chart, old, changed);
            EXPECT_EQ(1u, Count(xml, "<" + std::string(c.element) + ">"));
            // In the schema's order: the type's settings, the series, what follows them.
            EXPECT_EQ(1u, Count(xml, c.lead)) << xml;
            // lead must come before the first series and tail after the last; counting them first
            // makes sure that the positions compared are real ones.
            EXPECT_LT(xml.find(c.lead), xml.find("<c:ser>")) << xml;
            if (c.tail[0]) {
                EXPECT_EQ(1u, Count(xml, c.tail)) << xml;
                EXPECT_GT(xml.find(c.tail), xml.rfind("</c:ser>")) << xml;
            }
            // Elements of other plot types. They would get in if the series or the plot were
            // written as for a bar, line or pie chart, and the schema does not allow them here.
            for (const char* foreign : {"c:barDir", "c:grouping", "c:invertIfNegative", "c:smooth",
                                        "c:gapWidth", "c:pieChart"})
                EXPECT_EQ(std::string::npos, xml.find(foreign)) << foreign << "\n" << xml;
            uint32_t kind = 99;
            const std::vector<SeriesSeen> back = ReadBack(cb.book, xml, &kind);
            EXPECT_EQ(c.kind, kind);
            ASSERT_EQ(2u, back.size());
            EXPECT_EQ((std::vector<double>{1, 20, 3}), back[0].values);
            EXPECT_EQ((std::vector<double>{4, 5, 6}), back[1].values);
        }
    }
}

TEST(XlxSaveCharts, MarkerNamesAreTheOnesTheReaderReads) {
    // 0 to 9 have names of their own; 42 and -1 stand for types outside that range, which have to
    // fall back to "auto" and not read beyond a table of names.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "none"}, {1, "square"}, {2, "diamond"}, {3, "triangle"}, {4, "x"},     {5, "star"},
        {6, "dot"},  {7, "dash"},   {8, "circle"},  {9, "plus"},     {42, "auto"}, {-1, "auto"}};
    for (auto [type, name] : cases)
        EXPECT_STREQ(name, gdw_xlx_marker_symbol(type)) << type;
}

// ---- Through the whole save ----

namespace {

using xlxsavetest::Find;
using xlxsavetest::SavedFile;

/// One worksheet with two comments (A2 in rich text, C3) and their note shapes.
xlxtest::Parts CommentedBook() {
    using namespace xlxtest;
    // The legacyDrawing element names rId2, which the relationships below give to the VML part.
    // The comments part needs no element in the sheet; its relationship type is enough to find it.
    Parts p = BookSheet("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>", "",
                        "<legacyDrawing r:id=\"rId2\"/>");
    // The new entries go in before the closing tag of the content types that BookSheet wrote. The
    // VML part is declared by its extension, the comments part by its own name.
    std::string& types = p["[Content_Types].xml"];
    types.insert(types.find("</Types>"),
                 "<Default Extension=\"vml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>" +
                     Override("/xl/comments1.xml", "spreadsheetml.comments+xml"));
    p["xl/worksheets/_rels/sheet1.xml.rels"] =
        Rels(Rel("rId1", "comments", "../comments1.xml") +
             Rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml"));
    p["xl/comments1.xml"] =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<comments "
                    "xmlns=\"") +
        kMainNs +
        "\"><authors><author>Ann</author></authors><commentList>"
        "<comment ref=\"A2\" authorId=\"0\"><text><r><rPr><b/><sz val=\"9\"/></rPr><t>Ann:</t>"
        "</r><r><rPr><sz val=\"9\"/></rPr><t xml:space=\"preserve\"> keep me</t></r></text>"
        "</comment><comment ref=\"C3\" authorId=\"0\"><text><t>drop me</t></text></comment>"
        "</commentList></comments>";
    // Both notes share the same box; Row and Column, counted from zero, tell which cell a note
    // belongs to. They have to match the refs in the comments part: (1, 0) is A2 and (2, 2) is C3.
    auto note = [](const char* id, int row, int col) {
        return std::string("<v:shape id=\"") + id +
               "\" type=\"#_x0000_t202\" style='position:absolute;visibility:hidden'>"
               "<x:ClientData ObjectType=\"Note\"><x:Anchor>1, 15, 0, 2, 3, 15, 4, 16</x:Anchor>"
               "<x:Row>" +
               std::to_string(row) + "</x:Row><x:Column>" + std::to_string(col) +
               "</x:Column></x:ClientData></v:shape>";
    };
    // Unlike the part in the merge test above, this one already defines the note shape type, so a
    // save that adds a note must not define it a second time.
    p["xl/drawings/vmlDrawing1.vml"] =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:"
        "office\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout "
        "v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout><v:shapetype "
        "id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,"
        "xe\"/>" +
        note("_x0000_s1025", 1, 0) + note("_x0000_s1026", 2, 2) + "</xml>";
    return p;
}

/// (cell, text) of each comment of the first sheet.
std::vector<std::pair<std::string, std::string>> CommentsOf(xls_file* wb) {
    // A sheet without comments may have no list, which gives an empty result. The pairs are sorted
    // so that a comparison does not hang on the order in which the sheet keeps its records.
    std::vector<std::pair<std::string, std::string>> out;
    xls_array* list = gdw_cache_comments(gdw_sheet_handle(wb, 0));
    for (uint32_t i = 0; list && i < list->count; ++i) {
        auto* c = static_cast<gdw_cache_comment_t*>(xls_array_access(list, i));
        char cell[kGdwXlxRefBufferSize];
        out.emplace_back(gdw_xlx_format_cell_ref(cell, c->col, c->row), xlxtest::Utf8(c->text));
    }
    std::sort(out.begin(), out.end());
    return out;
}

/// What openpyxl reads of a saved file, as the script prints it.
std::string OpenpyxlSays(const std::string& path, const std::string& script) {
    // The script goes to the shell in single quotes, so it must not contain any; the scripts here
    // use double quotes throughout. Error output is joined to the normal output, so a script that
    // fails shows its traceback in the failed comparison and does not pass as an empty answer.
    const std::string command =
        "/usr/bin/python3 -W ignore -c '" + script + "' '" + path + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Prints one "cell=text" line per comment. The lines are sorted, so the expected text does not
// depend on the order of sheets or rows.
const std::string kPrintComments =
    "import sys, openpyxl\n"
    "wb = openpyxl.load_workbook(sys.argv[1])\n"
    "seen = [c.coordinate + \"=\" + c.comment.text for ws in wb.worksheets\n"
    "        for row in ws.iter_rows() for c in row if c.comment]\n"
    "print(\"\\n\".join(sorted(seen)))\n";

} // namespace

// Runs the comment and note merges through a real save. The sheet starts with A2 and C3, a row
// goes in above both, B2 gets a comment and the moved C3 loses its own. The saved package, a
// reopened copy of it and a second save have to agree on the result.
TEST(XlxSaveDrawBook, RowInsertedCommentsAddedAndDeletedKeepRichTextAndNotes) {
    xlxtest::Opened book(CommentedBook());
    ASSERT_EQ(kResultOk, book.rc);
    xls_sheet_t* sheet = gdw_sheet_handle(book.wb, 0);
    ASSERT_EQ(kResultOk, gdw_sheet_insertrows(sheet, 1, 1, nullptr)); // A2 -> A3, C3 -> C4
    // Column first, then row, from zero: (1, 1) is B2, and (2, 3) in the next call is C4, where
    // the inserted row has moved the comment from C3.
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(sheet, 1, 1, W(u"Fish & Chips")));
    ASSERT_EQ(kResultOk, gdw_delete_cell_comment(sheet, 2, 3));
    SavedFile saved(book.wb);
    ASSERT_EQ(kResultOk, saved.rc);
    const auto parts = saved.Parts();
    const std::string* comments = Find(parts, "xl/comments1.xml");
    const std::string* vml = Find(parts, "xl/drawings/vmlDrawing1.vml");
    ASSERT_NE(nullptr, comments);
    ASSERT_NE(nullptr, vml);
    EXPECT_NE(std::string::npos,
              comments->find("<comment ref=\"A3\" authorId=\"0\"><text><r><rPr><b/><sz val=\"9\"/>"
                             "</rPr><t>Ann:</t></r><r><rPr><sz val=\"9\"/></rPr><t "
                             "xml:space=\"preserve\"> keep me</t></r></text></comment>"));
    EXPECT_NE(std::string::npos, comments->find("<comment ref=\"B2\""));
    EXPECT_NE(std::string::npos, comments->find("Fish &amp; Chips"));
    EXPECT_EQ(std::string::npos, comments->find("drop me"));
    EXPECT_NE(std::string::npos, comments->find("<authors><author>Ann</author></authors>"));
    // The note of A2 now says row 2, that is A3. Its old row and the changed one differ by the one
    // inserted row.
    EXPECT_NE(std::string::npos, vml->find("<x:Row>2</x:Row><x:Column>0</x:Column>"));
    EXPECT_EQ(std::string::npos, vml->find("_x0000_s1026"));
    // 1026 was the deleted note, yet the new one takes 1027: the number counts on from the highest
    // in the old part, dropped shapes included.
    EXPECT_NE(std::string::npos, vml->find("id=\"_x0000_s1027\""));
    EXPECT_NE(std::string::npos, vml->find("<x:Row>1</x:Row><x:Column>1</x:Column>"));
    EXPECT_EQ(1u, Count(*vml, "<v:shapetype id=\"_x0000_t202\""));
    // Opened again, the comments are where the edits put them.
    xlxtest::Parts again(parts.begin(), parts.end());
    xlxtest::Opened reopened(again);
    ASSERT_EQ(kResultOk, reopened.rc);
    const std::vector<std::pair<std::string, std::string>> expected = {{"A3", "Ann: keep me"},
                                                                       {"B2", "Fish & Chips"}};
    EXPECT_EQ(expected, CommentsOf(reopened.wb));
    // A second save finds every comment at its saved place.
    SavedFile second(book.wb, "second.xlsx");
    ASSERT_EQ(kResultOk, second.rc);
    const auto parts2 = second.Parts();
    const std::string* comments2 = Find(parts2, "xl/comments1.xml");
    ASSERT_NE(nullptr, comments2);
    EXPECT_EQ(1u, Count(*comments2, "ref=\"B2\""));
    EXPECT_NE(std::string::npos, comments2->find("<t>Ann:</t>"));
}

// A workbook without any comments parts: one new comment has to bring the comments part, the VML
// part and the links between them. The reopened copy finds the comment only if those links are
// right.
TEST(XlxSaveDrawBook, NewWorkbookCommentGetsItsPartsAndNote) {
    PackageBook book;
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(book.sheet(), 1, 1, W(u"first <note>")));
    SavedFile saved(book.wb);
    ASSERT_EQ(kResultOk, saved.rc);
    const auto parts = saved.Parts();
    // The names are picked from the archive by what they contain, so the VML part is found
    // whatever number it gets; the name of the comments part is then compared exactly.
    std::string commentsName, vmlName;
    for (const auto& [name, data] : parts) {
        if (name.find("comments") != std::string::npos)
            commentsName = name;
        if (name.find(".vml") != std::string::npos)
            vmlName = name;
    }
    EXPECT_EQ("xl/comments2.xml", commentsName);
    ASSERT_FALSE(vmlName.empty());
    const std::string* vml = Find(parts, vmlName);
    ASSERT_NE(nullptr, vml);
    // First shape of the first sheet, with the box computed from the cell B2 as there is no old
    // anchor to keep.
    EXPECT_NE(std::string::npos, vml->find("id=\"_x0000_s1024\""));
    EXPECT_NE(std::string::npos, vml->find("<x:Anchor>1, 10, 1, 10, 5, 4, 5, 4</x:Anchor>"));
    const std::string* comments = Find(parts, commentsName);
    ASSERT_NE(nullptr, comments);
    EXPECT_NE(std::string::npos, comments->find("first &lt;note&gt;"));
    xlxtest::Parts again(parts.begin(), parts.end());
    xlxtest::Opened reopened(again);
    ASSERT_EQ(kResultOk, reopened.rc);
    const std::vector<std::pair<std::string, std::string>> expected = {{"B2", "first <note>"}};
    EXPECT_EQ(expected, CommentsOf(reopened.wb));
}

// Here gdw_write_chart is called without a placement, and the chart lands on a sheet of its own.
// The absolute anchor in its drawing shows that, and so does the search over all the sheets after
// the package is opened again.
TEST(XlxSaveDrawBook, NewChartSheetSavesItsChartAndReadsBack) {
    ChartBook cb;
    gdw_xls_write_chart_data_t request{};
    request.family = GDW_CHART_FAMILY_BAR;
    request.range.first = {cb.book.sheet(), 1, 0, 0, 0};
    request.range.last = {cb.book.sheet(), 3, 1, 0, 0};
    request.series_in_columns = 1;
    request.series_count = 2;
    request.chart_title = W(u"Totals");
    ASSERT_EQ(kResultOk, gdw_write_chart(cb.book.wb, &request, nullptr));
    SavedFile saved(cb.book.wb);
    ASSERT_EQ(kResultOk, saved.rc);
    const auto parts = saved.Parts();
    std::string chartName, drawingName;
    for (const auto& [name, data] : parts) {
        // rfind with position 0 tests for a prefix. It leaves out the relationship parts, which
        // lie in a _rels folder below and would otherwise match on the same words.
        if (name.rfind("xl/charts/chart", 0) == 0)
            chartName = name;
        if (name.rfind("xl/drawings/drawing", 0) == 0)
            drawingName = name;
    }
    ASSERT_FALSE(chartName.empty());
    ASSERT_FALSE(drawingName.empty());
    EXPECT_NE(std::string::npos, Find(parts, drawingName)->find("<xdr:absoluteAnchor>"));
    EXPECT_NE(std::string::npos, Find(parts, chartName)->find("<c:barDir val=\"col\"/>"));
    xlxtest::Parts again(parts.begin(), parts.end());
    xlxtest::Opened reopened(again);
    ASSERT_EQ(kResultOk, reopened.rc);
    gdw_chart_t* chart = nullptr;
    // Goes through the sheets until one has a chart, so the test does not rely on where the chart
    // sheet was put.
    for (uint32_t i = 0; i < gdw_sheet_count(reopened.wb) && !chart; ++i) {
        xls_sheet_t* sheet = gdw_sheet_handle(reopened.wb, i);
        xls_array* charts = gdw_cache_charts(sheet);
        if (charts && charts->count) {
            // The list holds records; the model behind a record is fetched with this call, which
            // reads the part where that has not been done yet.
            ASSERT_EQ(
                kResultOk,
                gdw_cache_chart_ptr(
                    sheet, static_cast<gdw_cache_chart_t*>(xls_array_access(charts, 0)), &chart));
        }
    }
    ASSERT_NE(nullptr, chart);
    EXPECT_EQ(GDW_CHART_FAMILY_BAR, chart->kind);
    EXPECT_EQ(2u, chart->series.count);
    EXPECT_EQ("Totals", xlxtest::Utf8(chart->title.text));
}

// Gives the saved files to a reader that shares no code with the writer, so an error which the own
// reader makes in the same way comes to light. Nothing is deleted here, so the comment of C3
// appears as C4.
TEST(XlxSaveDrawBookPeer, OpenpyxlReadsSavedCommentsAndChartSeries) {
    xlxtest::Opened book(CommentedBook());
    ASSERT_EQ(kResultOk, book.rc);
    xls_sheet_t* sheet = gdw_sheet_handle(book.wb, 0);
    ASSERT_EQ(kResultOk, gdw_sheet_insertrows(sheet, 1, 1, nullptr));
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(sheet, 1, 1, W(u"Fish & Chips")));
    SavedFile saved(book.wb);
    ASSERT_EQ(kResultOk, saved.rc);
    EXPECT_EQ("A3=Ann: keep me\nB2=Fish & Chips\nC4=drop me\n",
              OpenpyxlSays(saved.path, kPrintComments));

    ChartBook cb;
    gdw_xls_write_chart_data_t request{};
    request.family = GDW_CHART_FAMILY_BAR;
    request.range.first = {cb.book.sheet(), 1, 0, 0, 0};
    request.range.last = {cb.book.sheet(), 3, 1, 0, 0};
    request.series_in_columns = 1;
    request.series_count = 2;
    ASSERT_EQ(kResultOk, gdw_write_chart(cb.book.wb, &request, nullptr));
    SavedFile charted(cb.book.wb);
    ASSERT_EQ(kResultOk, charted.rc);
    // Prints class, number of series and value formulas per chart. Chart sheets are searched as
    // well as worksheets, since the chart written above sits on one of the former.
    const std::string series =
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "for ws in wb.chartsheets + wb.worksheets:\n"
        "    for ch in ws._charts:\n"
        "        print(type(ch).__name__, len(ch.series), \" \".join(s.val.numRef.f for s in "
        "ch.series))\n";
    const std::string name = cb.sheetName;
    EXPECT_EQ("BarChart 2 '" + name + "'!$A$2:$A$4 '" + name + "'!$B$2:$B$4\n",
              OpenpyxlSays(charted.path, series));
}

// ---- Over the corpus ----

namespace {

struct DrawnState {
    std::vector<std::pair<std::string, std::string>> comments;
    std::vector<std::string> charts; ///< per chart: its family and series count, or "unread"
};

/// Comments of every sheet and the charts the engine reads; with `change`, every chart read is
/// marked changed, so that the save merges it in full.
DrawnState Drawn(xls_file* wb, bool change) {
    // Called before a save with change set and on the reopened file without it; the two results
    // have to be equal. A comment is keyed by sheet index and cell, such as "0!A3", so one that
    // lands on the wrong sheet is noticed.
    DrawnState state;
    for (uint32_t i = 0; i < gdw_sheet_count(wb); ++i) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        xls_array* list = gdw_cache_comments(sheet);
        for (uint32_t k = 0; list && k < list->count; ++k) {
            auto* c = static_cast<gdw_cache_comment_t*>(xls_array_access(list, k));
            char cell[kGdwXlxRefBufferSize];
            state.comments.emplace_back(std::to_string(i) + "!" +
                                            gdw_xlx_format_cell_ref(cell, c->col, c->row),
                                        xlxtest::Utf8(c->text));
        }
        xls_array* charts = gdw_cache_charts(sheet);
        for (uint32_t k = 0; charts && k < charts->count; ++k) {
            auto* record = static_cast<gdw_cache_chart_t*>(xls_array_access(charts, k));
            gdw_chart_t* chart = nullptr;
            // A chart the engine cannot read still takes a place in the list. The save must then
            // hand it on as it was, and the comparison afterwards finds "unread" at the same
            // position.
            if (record->unreadable || gdw_cache_chart_ptr(sheet, record, &chart) != kResultOk ||
                !chart) {
                state.charts.push_back("unread");
                continue;
            }
            // State 0 is a chart that agrees with its part, 1 a changed one and 2 a new one. Just
            // 0 is raised: setting a new chart to 1 would ask for a merge with an old part it does
            // not have.
            if (change && record->state == 0)
                record->state = 1;
            state.charts.push_back(std::to_string(chart->kind) + "/" +
                                   std::to_string(chart->series.count));
        }
    }
    // Comments are put in order for the comparison; charts are left as they come, so the save has
    // to keep their order on each sheet too.
    std::sort(state.comments.begin(), state.comments.end());
    return state;
}

// The kinds of parts this file is about. The script in Unparsed makes the same choice in Python,
// so a change here belongs there as well.
bool DrawingPart(const std::string& name) {
    return name.find("comments") != std::string::npos || name.find(".vml") != std::string::npos ||
           name.rfind("xl/charts/chart", 0) == 0 || name.rfind("xl/drawings/drawing", 0) == 0;
}

/// Whether the archive names a comments, VML, chart or drawing part.
bool HasDrawingParts(const std::string& path) {
    // Reads the directory of the archive alone, which is far cheaper than opening the workbook,
    // and stops at the first hit. An archive that does not open counts as one without drawing
    // parts.
    UnzipArchive* zip = unzOpen2(path.c_str(), nullptr);
    if (!zip)
        return false;
    bool found = false;
    for (int err = unzGoToFirstFile(zip); err == ZipOk && !found; err = unzGoToNextFile(zip)) {
        char name[512];
        ZipEntryInfo info{};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != ZipOk)
            break;
        found = DrawingPart(name);
    }
    unzClose(zip);
    return found;
}

/// A package file of the corpus opened where it lies.
struct OpenedFile {
    // The workbook reads from this file through the io in the pool, so the file stays open and in
    // place for as long as the workbook is there.
    VFile file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    // Starts as a failure, so each early return of the constructor leaves an object that the
    // caller skips.
    ResultCode rc = kErrFailed;
    explicit OpenedFile(const std::string& path) {
        if (file.Init(path.c_str()) != kResultOk || file.Open(VFile::kRead) != kResultOk ||
            gdw_os_get_mem(&pool.mem) != kResultOk)
            return;
        zuv_io_get_from_vfile(&file, &pool.io);
        rc = gdw_xlx_open(&pool, nullptr, &wb);
    }
    ~OpenedFile() {
        // The workbook goes first, since it still refers to the file through the pool.
        gdw_xlx_close(&wb);
        (void)file.Close();
    }
};

/// The drawing parts of a package that Python's XML parser refuses, one name a line.
std::string Unparsed(const std::string& path) {
    // An empty result means that each drawing part is well-formed XML. The script does not need
    // openpyxl; the function is used just for its way of running Python.
    const std::string script =
        "import sys, zipfile, xml.dom.minidom as m\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for n in z.namelist():\n"
        "    if \"comments\" in n or n.endswith(\".vml\") or n.startswith(\"xl/charts/chart\") or "
        "n.startswith(\"xl/drawings/drawing\"):\n"
        "        try: m.parseString(z.read(n))\n"
        "        except Exception: print(n)\n";
    return OpenpyxlSays(path, script);
}

} // namespace

// The corpus's packages in two shards (every other one by name), which CTest runs side by side:
// the whole took over a minute on two cores.
constexpr unsigned kDrawShards = 2;
// The parameter is the number of the shard, which is also the index of the first file it takes.
class XlxSaveDrawCorpusPeer : public testing::TestWithParam<unsigned> {};

TEST_P(XlxSaveDrawCorpusPeer, CommentsNotesAndChangedChartsSurviveASave) {
    namespace fs = std::filesystem;
    // The order in which a directory is walked is not defined. The shards run as separate
    // processes, so the list is sorted to give both the same one; otherwise a file could be taken
    // twice or not at all.
    std::vector<std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm"))
            all.push_back(entry.path().string());
    }
    std::sort(all.begin(), all.end());
    size_t saved_books = 0;
    // With two shards, 0 takes the files 0, 2, 4 and so on and 1 takes 1, 3, 5, so together they
    // cover the list once.
    for (size_t i = GetParam(); i < all.size(); i += kDrawShards) {
        const std::string& path = all[i];
        if (!HasDrawingParts(path))
            continue;
        OpenedFile book(path);
        if (book.rc != kResultOk)
            continue; // what does not open is not saved
        // The state is noted before the save and the charts are marked as changed in the same
        // pass, which sends them through the full merge and not through plain copying.
        const DrawnState before = Drawn(book.wb, true);
        SavedFile saved(book.wb);
        ASSERT_EQ(kResultOk, saved.rc) << path;
        ++saved_books;
        // Some packages hold VML that a strict XML parser refuses from the start. The names
        // refused in the source file are the measure, and the save may not add to them.
        const std::string refusedBefore = Unparsed(path);
        const std::string refusedAfter = Unparsed(saved.path);
        // A part the parser took before it takes after the merge.
        std::istringstream lines(refusedAfter);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(std::string::npos, refusedBefore.find(line)) << path << ": " << line;
        const auto savedParts = saved.Parts();
        xlxtest::Parts again(savedParts.begin(), savedParts.end());
        xlxtest::Opened reopened(again);
        ASSERT_EQ(kResultOk, reopened.rc) << path;
        // Without marking this time: the reopened book is only looked at. Equal lists mean that
        // comments kept cell and text and that charts kept family and number of series.
        const DrawnState after = Drawn(reopened.wb, false);
        EXPECT_EQ(before.comments, after.comments) << path;
        EXPECT_EQ(before.charts, after.charts) << path;
    }
    // Over ten in all; a shard holds about its share of them.
    EXPECT_GT(saved_books * kDrawShards, 10u);
}
// Range leaves out its end, so this gives the shards 0 and 1 and follows kDrawShards if that
// number changes.
INSTANTIATE_TEST_SUITE_P(Shards, XlxSaveDrawCorpusPeer, testing::Range(0u, kDrawShards));

namespace {

/// One worksheet "One" with A1:C4 filled and the old column chart anchored on it.
xlxtest::Parts ChartedBook() {
    using namespace xlxtest;
    // A and B hold the same labels and numbers as in ChartBook, written straight into the sheet
    // XML, so that the formulas of the old chart find their cells.
    Parts p = BookSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Alpha</t></is></c>"
                        "<c r=\"B1\" t=\"inlineStr\"><is><t>Beta</t></is></c></row>"
                        "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>4</v></c></row>"
                        "<row r=\"3\"><c r=\"A3\"><v>2</v></c><c r=\"B3\"><v>5</v></c></row>"
                        "<row r=\"4\"><c r=\"A4\"><v>3</v></c><c r=\"B4\"><v>6</v></c></row>",
                        "", "<drawing r:id=\"rId1\"/>");
    std::string& types = p["[Content_Types].xml"];
    types.insert(types.find("</Types>"),
                 Override("/xl/drawings/drawing1.xml", "drawing+xml") +
                     Override("/xl/charts/chart1.xml", "drawingml.chart+xml"));
    // The chart is reached in two steps, each with its own rId1: the sheet names the drawing and
    // the drawing names the chart. Ids count per part, so the two do not clash.
    p["xl/worksheets/_rels/sheet1.xml.rels"] =
        Rels(Rel("rId1", "drawing", "../drawings/drawing1.xml"));
    p["xl/drawings/drawing1.xml"] =
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
        "spreadsheetDrawing\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
        "<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1"
        "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col><xdr:colOff>0"
        "</xdr:colOff><xdr:row>15</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame "
        "macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
        "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:r=\"" +
        std::string(kRelNs) +
        "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>"
        "</xdr:twoCellAnchor></xdr:wsDr>";
    p["xl/drawings/_rels/drawing1.xml.rels"] = Rels(Rel("rId1", "chart", "../charts/chart1.xml"));
    // The same old chart as in the merge tests, here with the name of this sheet in place of "%S".
    std::string chart = OldColumnChart();
    for (size_t at = chart.find("%S"); at != std::string::npos; at = chart.find("%S", at))
        chart.replace(at, 2, "One");
    p["xl/charts/chart1.xml"] = chart;
    return p;
}

// Gives the record and, through model, the chart behind it; null when the sheet has no chart. The
// two are needed together, because an edit goes to the model while the record says whether the
// save should merge it.
gdw_cache_chart_t* FirstChart(xls_file* wb, gdw_chart_t** model) {
    xls_sheet_t* sheet = gdw_sheet_handle(wb, 0);
    xls_array* charts = gdw_cache_charts(sheet);
    if (!charts || !charts->count)
        return nullptr;
    auto* record = static_cast<gdw_cache_chart_t*>(xls_array_access(charts, 0));
    EXPECT_EQ(kResultOk, gdw_cache_chart_ptr(sheet, record, model));
    return record;
}

} // namespace

TEST(XlxSaveDrawBook, EmbeddedChartIsCopiedUnchangedAndMergedWhenEdited) {
    const xlxtest::Parts original = ChartedBook();
    xlxtest::Opened book(original);
    ASSERT_EQ(kResultOk, book.rc);
    gdw_chart_t* chart = nullptr;
    gdw_cache_chart_t* record = FirstChart(book.wb, &chart);
    ASSERT_NE(nullptr, record);
    ASSERT_NE(nullptr, chart);
    // The package reads on from the saved file: it lives as long as the workbook.
    SavedFile first(book.wb);
    ASSERT_EQ(kResultOk, first.rc);
    const auto firstParts = first.Parts();
    const std::string* copied = Find(firstParts, "xl/charts/chart1.xml");
    ASSERT_NE(nullptr, copied);
    // The old caches hold -1, -2, -3 while the cells hold 1, 2, 3, so equal bytes show that the
    // part was copied and not merged. Fetching the model alone does not count as a change.
    EXPECT_EQ(original.at("xl/charts/chart1.xml"), *copied);
    // Retitled, its first series deleted.
    gdw_chart_free_text(&chart->title);
    chart->title.text = ucs2_dup(W(u"Edited"));
    free_chart_series(static_cast<gdw_chart_series_t*>(xls_array_access(&chart->series, 0)));
    xls_array_remove(&chart->series, 0);
    // The edits above go straight into the model, so the record has to be marked by hand. With
    // state 0 the save would copy the old part and the edits would not be written.
    record->state = 1;
    // The second name keeps this save from overwriting the first file, from which the open package
    // still reads.
    SavedFile saved(book.wb, "edited.xlsx");
    ASSERT_EQ(kResultOk, saved.rc);
    // After a successful save the model and the part agree again, so the next save can go back to
    // copying.
    EXPECT_EQ(0u, record->state);
    const auto parts = saved.Parts();
    const std::string* part = Find(parts, "xl/charts/chart1.xml");
    ASSERT_NE(nullptr, part);
    EXPECT_NE(std::string::npos,
              part->find("<a:rPr lang=\"en-US\" sz=\"1400\" b=\"1\"/><a:t>Edited</a:t>"));
    EXPECT_EQ(std::string::npos, part->find("FF0000"));
    EXPECT_NE(std::string::npos, part->find("00FF00"));
    xlxtest::Parts again(parts.begin(), parts.end());
    xlxtest::Opened reopened(again);
    ASSERT_EQ(kResultOk, reopened.rc);
    gdw_chart_t* back = nullptr;
    ASSERT_NE(nullptr, FirstChart(reopened.wb, &back));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1u, back->series.count);
    EXPECT_EQ("Edited", xlxtest::Utf8(back->title.text));
}

namespace {

/// A growable store in memory whose writes fail from the Nth on (0: never).
struct FailingStore {
    std::vector<uint8_t> bytes;
    // Counted from 1: with 3 the first two writes succeed, and the third and all later ones fail.
    uint32_t failAt = 0;
    uint32_t writes = 0;
    zuv_io io{};
    FailingStore() {
        // Delivers what there is from offset on. A read that goes past the end returns the shorter
        // length together with kErrFileEnd, and one that starts past the end returns 0: with 10
        // bytes stored, 8 bytes from offset 6 give 4 and the error.
        io.read = [](void* ctx, void* buffer, uint32_t length, uint32_t offset,
                     ResultCode* error) -> uint32_t {
            const auto& v = static_cast<FailingStore*>(ctx)->bytes;
            const uint32_t n =
                offset >= v.size() ? 0 : uint32_t(std::min<size_t>(length, v.size() - offset));
            if (n)
                std::memcpy(buffer, v.data() + offset, n);
            if (n < length)
                *error = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t length, uint32_t offset,
                      ResultCode* error) -> uint32_t {
            auto* self = static_cast<FailingStore*>(ctx);
            // Once the limit is reached the counter stays above it, so the store behaves like a
            // full disk and not like one with a single bad write. With failAt 0 the count is not
            // kept at all.
            if (self->failAt && ++self->writes >= self->failAt) {
                *error = kErrFileDiskFull;
                return 0;
            }
            // Grows to the end of the written range; a write beyond the current end leaves zeros
            // in the gap. Writes inside the store overwrite and do not shorten it.
            if (self->bytes.size() < size_t(offset) + length)
                self->bytes.resize(size_t(offset) + length);
            std::memcpy(self->bytes.data() + offset, data, length);
            return length;
        };
        io.get_size = [](void* ctx) {
            return uint32_t(static_cast<FailingStore*>(ctx)->bytes.size());
        };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<FailingStore*>(ctx)->bytes.resize(size);
            return kResultOk;
        };
        // The callbacks get the object back through this pointer, so it must not move. That is why
        // copying is deleted below and why the test keeps its stores behind unique_ptr.
        io.ctx = this;
    }
    FailingStore(const FailingStore&) = delete;
    FailingStore& operator=(const FailingStore&) = delete;
};

} // namespace

// A save may clear the "changed" marks only when it has succeeded as a whole. Were they cleared
// while parts are written, a failure later on would leave the next save with nothing to write, and
// the new chart and comment would be lost.
TEST(XlxSaveDrawBook, AFailedSaveLeavesNewChartsAndCommentsToTheNextSave) {
    ChartBook cb;
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(cb.book.sheet(), 1, 1, W(u"kept for later")));
    gdw_xls_write_chart_data_t request{};
    request.family = GDW_CHART_FAMILY_BAR;
    request.range.first = {cb.book.sheet(), 1, 0, 0, 0};
    request.range.last = {cb.book.sheet(), 3, 1, 0, 0};
    request.series_in_columns = 1;
    request.series_count = 2;
    ASSERT_EQ(kResultOk, gdw_write_chart(cb.book.wb, &request, nullptr));
    // Both records are fetched once and watched over all the saves, so the marks compared are
    // those of the same comment and the same chart.
    auto* comment =
        static_cast<gdw_cache_comment_t*>(xls_array_access(gdw_cache_comments(cb.book.sheet()), 0));
    gdw_cache_chart_t* record = nullptr;
    for (uint32_t i = 0; i < gdw_sheet_count(cb.book.wb) && !record; ++i) {
        xls_array* charts = gdw_cache_charts(gdw_sheet_handle(cb.book.wb, i));
        if (charts && charts->count)
            record = static_cast<gdw_cache_chart_t*>(xls_array_access(charts, 0));
    }
    ASSERT_NE(nullptr, record);
    // 2 marks a chart that has no part yet.
    ASSERT_EQ(2u, record->state);
    // Every write of the save fails in turn; each failed save leaves the edits marked. The
    // package reads on from the store a save succeeded into: stores live with the test.
    std::vector<std::unique_ptr<FailingStore>> stores;
    ResultCode rc = kErrFailed;
    // Each round lets one more write through than the one before, so the failure moves step by
    // step through the whole save. The first round whose limit lies beyond the last write succeeds
    // and ends the loop; 400 keeps it from running on if no save ever does.
    for (uint32_t failAt = 1; failAt < 400 && rc != kResultOk; ++failAt) {
        stores.push_back(std::make_unique<FailingStore>());
        stores.back()->failAt = failAt;
        rc = gdw_save_as(cb.book.wb, &stores.back()->io);
        if (rc == kResultOk)
            break;
        ASSERT_EQ(2u, record->state) << failAt;
        ASSERT_EQ(1u, comment->state) << failAt;
    }
    ASSERT_EQ(kResultOk, rc);
    // Six or more stores mean that at least five saves failed before one succeeded, so the checks
    // in the loop have really run.
    EXPECT_GT(stores.size(), 5u);
    EXPECT_EQ(0u, record->state);
    EXPECT_EQ(0u, comment->state);
    const FailingStore& last = *stores.back();
    const std::string path = cb.book.dir.str() + "/last.xlsx";
    // The package goes to a file because ReadZip takes a path.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(last.bytes.data(), 1, last.bytes.size(), f);
    std::fclose(f);
    size_t charts = 0, comments = 0;
    for (const auto& [name, data] : xlxsavetest::ReadZip(path)) {
        // One part of each kind in the end: the failed attempts before must not leave further
        // charts or comments in the workbook that a later save would write too.
        charts += name.rfind("xl/charts/chart", 0) == 0;
        comments += name.rfind("xl/comments", 0) == 0;
        if (name.rfind("xl/comments", 0) == 0) {
            EXPECT_NE(std::string::npos, data.find("kept for later"));
        }
    }
    EXPECT_EQ(1u, charts);
    EXPECT_EQ(1u, comments);
}

TEST(XlxSaveCharts, EachTypeWritesItsChildrenInSchemaOrder) {
    // Each case is a request and the text it must lead to. The strings in inOrder often join
    // neighbouring tags, which checks that nothing stands between them; separate strings leave
    // room for other elements.
    struct Case {
        const char* name;
        int32_t family;
        // The bits can be combined: 2 | 4 is a horizontal chart in percent. A horizontal chart has
        // its value axis at the bottom, which is why that case looks for position "b" after the
        // value axis.
        uint8_t options; // bit 0 stacked, 1 horizontal, 2 100 percent, 3 3-D
        // 1 is high-low-close with three columns and 2 is open-high-low-close with four; the
        // second brings up and down bars as well. Both are asked for with the family line and come
        // out as a stockChart.
        uint8_t stock;
        uint16_t columns;
        std::vector<std::string> inOrder; ///< texts that must appear, in this order
        std::vector<std::string> absent;
    } cases[] = {
        {"stacked column",
         GDW_CHART_FAMILY_BAR,
         1,
         0,
         2,
         {"<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"stacked\"/>", "</c:ser>",
          "<c:overlap val=\"100\"/><c:axId val=\"1\"/>"},
         {"<c:varyColors"}},
        {"100% bar",
         GDW_CHART_FAMILY_BAR,
         2 | 4,
         0,
         2,
         {"<c:barDir val=\"bar\"/><c:grouping val=\"percentStacked\"/>", "<c:valAx>",
          "<c:axPos val=\"b\"/>"},
         {}},
        {"3-D column",
         GDW_CHART_FAMILY_BAR,
         8,
         0,
         2,
         {"<c:view3D><c:rAngAx val=\"1\"/></c:view3D>", "<c:bar3DChart>",
          "<c:axId val=\"0\"/></c:bar3DChart>"},
         {"<c:overlap"}},
        {"pie",
         GDW_CHART_FAMILY_PIE,
         0,
         0,
         1,
         {"<c:pieChart>", "</c:ser><c:firstSliceAng val=\"0\"/></c:pieChart>"},
         {"<c:axId", "<c:catAx>"}},
        {"3-D pie",
         GDW_CHART_FAMILY_PIE,
         8,
         0,
         1,
         {"<c:view3D><c:rotX val=\"30\"/><c:perspective val=\"30\"/></c:view3D>", "<c:pie3DChart>",
          "</c:ser></c:pie3DChart>"},
         {"<c:firstSliceAng", "<c:axId"}},
        {"scatter",
         GDW_CHART_FAMILY_SCATTER,
         0,
         0,
         2,
         {"<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>", "<c:xVal>", "<c:yVal>",
          "<c:valAx>", "<c:valAx>"},
         {"<c:catAx>", "<c:grouping"}},
        {"high-low-close",
         GDW_CHART_FAMILY_LINE,
         0,
         1,
         3,
         {"<c:stockChart><c:ser>", "</c:ser><c:hiLowLines/><c:axId"},
         {"<c:grouping", "<c:upDownBars"}},
        {"open-high-low-close",
         GDW_CHART_FAMILY_LINE,
         0,
         2,
         4,
         {"<c:stockChart><c:ser>", "<c:hiLowLines/><c:upDownBars><c:gapWidth val=",
          "\"/><c:upBars/><c:downBars/></c:upDownBars><c:axId"},
         {"<c:grouping"}},
    };
    for (const Case& c : cases) {
        ChartBook cb;
        gdw_xls_write_chart_data_t request{};
        request.family = c.family;
        request.options = c.options;
        request.stock = c.stock;
        request.range.first = {cb.book.sheet(), 1, 0, 0, 0};
        // The range is as wide as the number of columns, from column 0 on: 3 columns end at column
        // 2. Rows 1 to 3 leave the header out.
        request.range.last = {cb.book.sheet(), 3, int32_t(c.columns) - 1, 0, 0};
        request.series_in_columns = 1;
        request.series_count = c.columns;
        gdw_chart_t* chart = nullptr;
        const gdw_chart_callbacks callbacks = gdw_chart_workbook_callbacks(cb.book.wb);
        ASSERT_EQ(kResultOk,
                  gdw_chart_build_from_write_data(cb.book.wb, cb.book.sheet(), &request, nullptr,
                                                  &chart, &cb.book.pool, &callbacks))
            << c.name;
        Output o;
        ASSERT_EQ(kResultOk, gdw_xlx_write_new_chart(&o.out, chart, cb.book.sheet(), false));
        const std::string xml = o.str();
        // The search for each text starts behind the one before, so order counts and a text listed
        // twice, like the value axis of the scatter chart, has to occur twice. A missing text
        // leaves the position alone, so the ones after it are still checked.
        size_t at = 0;
        for (const std::string& text : c.inOrder) {
            const size_t found = xml.find(text, at);
            EXPECT_NE(std::string::npos, found) << c.name << ": " << text << "\n" << xml;
            if (found != std::string::npos)
                at = found + text.size();
        }
        for (const std::string& text : c.absent)
            EXPECT_EQ(std::string::npos, xml.find(text)) << c.name << ": " << text;
        // Series titles come before shape properties, categories before values.
        for (size_t s = xml.find("<c:ser>"); s != std::string::npos;
             s = xml.find("<c:ser>", s + 1)) {
            // Cuts out one series, so the order inside it is not judged by elements of the next
            // one. Each check first asks whether both elements are there, as not every chart type
            // writes them.
            const size_t end = xml.find("</c:ser>", s);
            const std::string ser = xml.substr(s, end - s);
            if (ser.find("<c:tx>") != std::string::npos &&
                ser.find("<c:spPr>") != std::string::npos) {
                EXPECT_LT(ser.find("<c:tx>"), ser.find("<c:spPr>")) << c.name;
            }
            if (ser.find("<c:cat>") != std::string::npos) {
                EXPECT_LT(ser.find("<c:cat>"), ser.find("<c:val>")) << c.name;
            }
        }
        xls_free_chart(chart);
        std::free(chart);
    }
}

} // namespace test_xlx_save_draw
