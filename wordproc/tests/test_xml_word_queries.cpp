// The .docx model's reading queries on small packages: text cut at a story's end, character
// types, displayable and editable ranges, the elements around a character, paragraph, cell and
// row bounds, and the conversion between story and document positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vstring.h"
#include "docx-package-fixture.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace test_xml_word_queries {

namespace {

using namespace docxfixture;

/// A hyperlink, a tab, a page break; a complex field with hidden text, a hidden comment
/// reference and a tracked deletion; a table of two cells; then a footnote.
const std::string kBody =
    P("<w:hyperlink r:id=\"rId9\">" + T("ab") + "</w:hyperlink><w:r><w:tab/></w:r>" + T(" c") +
      "<w:r><w:br w:type=\"page\"/></w:r>") +
    P("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> "
      "PAGEREF _Ref12 </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
      T("7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
      "<w:r><w:rPr><w:vanish/></w:rPr><w:t>hid</w:t></w:r>"
      "<w:r><w:rPr><w:vanish/></w:rPr><w:commentReference w:id=\"0\"/></w:r>"
      "<w:del w:id=\"1\" w:author=\"A\"><w:r><w:delText>gone</w:delText></w:r></w:del>") +
    "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr>"
    "<w:tc>" +
    P(T("x")) + "</w:tc><w:tc>" + P(T("y")) + P(T("z")) + "</w:tc></w:tr></w:tbl>" +
    P(T("end") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>");

// The ids must agree with those in kBody: rId9 for the hyperlink, comment 0 and footnote 1 for the
// two reference marks. ElementStacks also calls this to rebuild the XML it measures byte offsets
// in.
Parts QueryParts() {
    Parts parts;
    parts.body = kBody;
    parts.relationships = Rel("rId9", "hyperlink", "http://x.test/", true);
    parts.comments = "<w:comment w:id=\"0\" w:author=\"Ann Bee\" w:initials=\"AB\">" +
                     P(T("note")) + "</w:comment>";
    parts.footnotes = "<w:footnote w:id=\"1\">" + P(T("foot")) + "</w:footnote>";
    return parts;
}

// Opens the package and keeps the main story's text before the test body runs, so expected CPs can
// be looked up in that text. The literal CPs 0 to 10 used in the tests depend on the first
// paragraph of kBody staying as it is.
class XmlWordQueries : public DocxPackageTest {
protected:
    void SetUp() override {
        DocxPackageTest::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with
        // an empty `main`.
        ASSERT_EQ(Open(QueryParts()), kResultOk);
        main = Text(kDomainMain);
    }
    /// The CP of the `nth` occurrence of `unit` in the main text.
    uint32_t At(char16_t unit, unsigned nth = 0) const {
        // `nth` counts from 0. At(u'\x13', 1) passes over the hyperlink's field begin at CP 0 and
        // finds the one of the PAGEREF field.
        size_t at = main.find(unit);
        for (unsigned i = 0; i < nth && at != std::u16string::npos; ++i)
            at = main.find(unit, at + 1);
        // An ASSERT cannot be used in a function that returns a value. After a miss the test goes
        // on with npos cut to 0xFFFFFFFF, a CP far outside the text.
        EXPECT_NE(at, std::u16string::npos) << int(unit);
        return uint32_t(at);
    }
    std::u16string main;
};

TEST_F(XmlWordQueries, TextStopsAtTheStoryEnd) {
    // The hyperlink reads as a field: begin and separator before its text, end after it. That puts
    // "a" at CP 2, the tab at 5 and the paragraph mark at 9. The literal is split before "ab"
    // because a and b are hex digits and would otherwise be read into the \x14 escape.
    EXPECT_EQ(main.substr(0, 10), u"\x13\x14"
                                  u"ab\x15\t c\f\r");
    const uint32_t size = uint32_t(main.size());
    // The main text ends with the footnote mark and a paragraph mark, so asking for 10 characters
    // at size - 2 gives just those two.
    struct Case {
        uint32_t cp, count;
        std::u16string text;
    } cases[] = {
        {size, 10, u""},                       // at the end: nothing of the next story
        {size + 5, 1, u""},                    // past it
        {size - 2, 10, main.substr(size - 2)}, // cut at the end
        {2, 2, u"ab"},
        {0, 0, u""},
    };
    for (const Case& c : cases) {
        VString text;
        // Asking at or past the end of the story is still a success, with less text or none; it is
        // not an error.
        ASSERT_EQ(model.GetText(kDomainMain, c.cp, c.count, &text), kResultOk) << c.cp;
        std::u16string got;
        for (unsigned i = 0; i < text.GetNumChars(); ++i)
            got.push_back(char16_t(text.GetUCharAt(i)));
        EXPECT_EQ(got, c.text) << c.cp;
    }
    // The footnote story counts from 0 again.
    EXPECT_EQ(Text(kDomainFootnotes).substr(0, 5), u"foot\r");
    VString text;
    ASSERT_EQ(model.GetText(kDomainFootnotes, 0, 4, &text), kResultOk);
    EXPECT_EQ(text.GetUCharAt(0), u'f');
    uint16_t peeked = 0;
    // PeekText is given no story, so the footnote reads above have to come first: CP 1 is expected
    // to be the "o" of "foot", where the main text has a field separator.
    ASSERT_EQ(model.PeekText(1, &peeked, false), kResultOk);
    EXPECT_EQ(peeked, u'o');
}

TEST_F(XmlWordQueries, CharacterTypesAndBreakClasses) {
    // The positions come from the first occurrence of each character, so the paragraph mark asked
    // is CP 9 and the row mark is the table's single \x07.
    struct Case {
        uint32_t cp;
        IDataProvider::DCharType type;
        uint32_t breakClass;
    } cases[] = {
        {0, IDataProvider::ctFieldBegin, 0},
        {1, IDataProvider::ctFieldSeparator, 0},
        {2, IDataProvider::ctNormal, 0},
        {4, IDataProvider::ctFieldEnd, 0},
        {At(u'\t'), IDataProvider::ctTab, 2},
        {At(u' '), IDataProvider::ctSpace, 2},
        {At(u'\f'), IDataProvider::ctPageBreak, 4},
        {At(u'\r'), IDataProvider::ctParagraphEnd, 3},
        {At(u'\x12'), IDataProvider::ctAnnotationReference, 0},
        {At(u'\x07'), IDataProvider::ctCellEnd, 3},
        {At(u'\x10'), IDataProvider::ctFootnoteReference, 0},
    };
    for (const Case& c : cases) {
        IDataProvider::DCharType type = IDataProvider::ctNone;
        // 99 and ctNone are not among the expected answers, so a call that succeeds without
        // writing its outputs fails the comparison.
        uint32_t breakClass = 99;
        ASSERT_EQ(model.GetCharType(kDomainMain, c.cp, &type, &breakClass), kResultOk) << c.cp;
        EXPECT_EQ(type, c.type) << c.cp;
        EXPECT_EQ(breakClass, c.breakClass) << c.cp;
    }
}

TEST_F(XmlWordQueries, DisplayableRanges) {
    // Each letter is chosen because its first occurrence in the main text is the spot meant: "P"
    // in PAGEREF, "h" in "hid", "g" in "gone". Text added earlier in kBody with one of these
    // letters would move the position without any error.
    const uint32_t instruction = At(u'P');
    const uint32_t result = At(u'7');
    const uint32_t hidden = At(u'h');
    const uint32_t reference = At(u'\x12');
    const uint32_t deleted = At(u'g');
    struct Case {
        const char* what;
        uint32_t cp;
        bool shown;
        // The reasons are bits: 1 for a field's code, 2 for its result, 4 for a tracked deletion,
        // 8 for hidden text. A set bit need not hide the character, as the result is shown with 2
        // set. The comment mark is shown with no bit although its run is marked w:vanish.
        uint32_t reasons;
    } cases[] = {
        {"field begin", At(u'\x13', 1), false, 1},
        {"instruction", instruction, false, 1},
        {"result", result, true, 2},
        {"hidden text", hidden, false, 8},
        {"hidden comment reference", reference, true, 0},
        {"tracked deletion", deleted, false, 4},
        {"plain text", At(u'c'), true, 0},
    };
    for (const Case& c : cases) {
        uint32_t start = 0, end = 0, reasons = 0;
        uint8_t shown = 2;
        ASSERT_EQ(model.GetDisplayableRange(kDomainMain, c.cp, &start, &end, &shown, &reasons),
                  kResultOk)
            << c.what;
        EXPECT_EQ(shown != 0, c.shown) << c.what;
        // The four low bits are compared; higher ones may be set without failing the test.
        EXPECT_EQ(reasons & 0xF, c.reasons) << c.what;
        EXPECT_LE(start, c.cp) << c.what;
        EXPECT_GT(end, c.cp) << c.what;
    }
    // The hidden word is one stretch; a deletion is shown when deletions are.
    uint32_t start = 0, end = 0;
    // Asked from the second letter, so the start has to be found backwards. The stretch stops
    // after three letters because the comment mark behind it, though in a hidden run too, is
    // shown. Null is passed for the outputs not wanted.
    ASSERT_EQ(model.GetDisplayableRange(kDomainMain, hidden + 1, &start, &end, nullptr, nullptr),
              kResultOk);
    EXPECT_EQ(start, hidden);
    EXPECT_EQ(end, hidden + 3);
    // This has to come after the table above, which expects the deletion to be hidden.
    ASSERT_EQ(model.SetShowTrackDeletions(true), kResultOk);
    uint8_t shown = 0;
    ASSERT_EQ(model.GetDisplayableRange(kDomainMain, deleted, &start, &end, &shown, nullptr),
              kResultOk);
    EXPECT_EQ(shown, 1);
    DRange run{};
    // `start` and `end` still hold the displayable stretch of "gone" from the call above; the
    // character run at the same position must have the same limits.
    ASSERT_EQ(model.GetCharacterRun(kDomainMain, deleted, &run), kResultOk);
    EXPECT_EQ(run.start, start);
    EXPECT_EQ(run.end, end);
}

TEST_F(XmlWordQueries, EditableRanges) {
    uint32_t start = 0, end = 0;
    uint8_t editable = 2;
    // The hyperlink is taken whole; plain text per displayable stretch; the end past the text.
    ASSERT_EQ(model.GetEditableRange(kDomainMain, 2, &start, &end, &editable), kResultOk);
    EXPECT_EQ(editable, 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);
    ASSERT_EQ(model.GetEditableRange(kDomainMain, At(u'c'), &start, &end, &editable), kResultOk);
    EXPECT_EQ(editable, 1);
    EXPECT_LE(start, At(u'c'));
    EXPECT_GT(end, At(u'c'));
    // Hidden text is not edited.
    ASSERT_EQ(model.GetEditableRange(kDomainMain, At(u'h'), &start, &end, &editable), kResultOk);
    EXPECT_EQ(editable, 0);
    EXPECT_EQ(start, At(u'h'));
    EXPECT_EQ(end, At(u'h') + 3);
    const uint32_t size = uint32_t(main.size());
    // The position just behind the last paragraph mark is still answered with success: a range one
    // wide, from size to size + 1, that cannot be edited.
    ASSERT_EQ(model.GetEditableRange(kDomainMain, size, &start, &end, &editable), kResultOk);
    EXPECT_EQ(start, size);
    EXPECT_EQ(end, size + 1);
    EXPECT_EQ(editable, 0);
}

TEST_F(XmlWordQueries, ElementStacks) {
    DXmlDomainPart* part = model.GetDomainPart(kDomainMain);
    struct Case {
        const char* what;
        uint32_t cp;
        // Kinds are listed from the outermost element inward. The "a" lies in a paragraph (1), a
        // hyperlink (0), a run (2) and a text element (3), while the tab after the link has just
        // paragraph and run. The document and body elements do not appear.
        std::vector<uint8_t> kinds;
    } cases[] = {
        {"hyperlink text", 2, {1, 0, 2, 3}},
        {"hyperlink end", 4, {1, 0}},
        {"tab", 5, {1, 2}},
    };
    for (const Case& c : cases) {
        DXmlElementStack stack;
        ASSERT_EQ(part->GetElementStack(c.cp, &stack), kResultOk) << c.what;
        EXPECT_TRUE(stack.found) << c.what;
        std::vector<uint8_t> kinds;
        for (uint32_t i = 0; i < stack.GetCount(); ++i)
            kinds.push_back(stack.GetElement(i).kind);
        EXPECT_EQ(kinds, c.kinds) << c.what;
    }
    // The field end made by the hyperlink's end tag counts inside the hyperlink.
    DXmlElementStack stack;
    ASSERT_EQ(part->GetElementStack(4, &stack), kResultOk);
    // Element 1 is the hyperlink, one step inside the paragraph. Its CPs run from the field begin
    // at 0 to 5, one past the field end at 4.
    EXPECT_EQ(stack.GetElement(1).firstCp, 0u);
    EXPECT_EQ(stack.GetElement(1).endCp, 5u);

    // A paragraph mark: its paragraph only, its bytes the w:p end tag.
    std::string xml;
    {
        Parts parts = QueryParts();
        // Byte offsets are compared with positions in this string, so the opening must match what
        // the fixture writes before the body, byte for byte. The closing tags can be left out
        // because they come after the places searched for.
        xml = std::string("<w:document ") + kNamespaces + "><w:body>" + parts.body;
    }
    CharInfoCacheItem info;
    // The first paragraph mark in the text pairs with the first </w:p> in the XML, which is what
    // find returns below.
    ASSERT_EQ(part->GetCharacterInfo(At(u'\r'), &info), kResultOk);
    EXPECT_EQ(info.charType, uint32_t(IDataProvider::ctParagraphEnd));
    EXPECT_NE(info.paragraph.startTagEnd, 0u);
    // A zero tag position says that no such element surrounds the character: the mark comes from
    // the end of the paragraph and lies in no run or text element.
    EXPECT_EQ(info.run.startTagBegin, 0u);
    EXPECT_EQ(info.text.startTagBegin, 0u);
    EXPECT_EQ(info.byteOffset, xml.find("</w:p>"));
    EXPECT_EQ(info.byteLength, 6u);
    // A row mark: type 5, its bytes the w:tr end tag.
    ASSERT_EQ(part->GetCharacterInfo(At(u'\x07'), &info), kResultOk);
    EXPECT_EQ(info.charType, uint32_t(IDataProvider::ctCellEnd));
    EXPECT_EQ(info.byteOffset, xml.find("</w:tr>"));
    EXPECT_EQ(info.byteLength, 7u);
    // Deleted text is in a revision.
    ASSERT_EQ(part->GetCharacterInfo(At(u'g'), &info), kResultOk);
    EXPECT_TRUE(info.inRevision);
}

TEST_F(XmlWordQueries, ParagraphCellAndRowBounds) {
    const uint32_t x = At(u'x');
    const uint32_t y = At(u'y');
    const uint32_t z = At(u'z');
    const uint32_t row = At(u'\x07');
    struct Case {
        // A cell ends with the mark of its last paragraph and has no character of its own for its
        // end, so the table reads x, \r, y, \r, z, \r, \x07. The first cell is x to x + 2. The
        // second holds two paragraphs and is y to z + 2, also when asked from its last mark at z +
        // 1.
        uint32_t cp, start, end;
    } cells[] = {{x, x, x + 2}, {y, y, z + 2}, {z + 1, y, z + 2}};
    for (const Case& c : cells) {
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model.GetCellRange(kDomainMain, c.cp, 1, &start, &end), kResultOk) << c.cp;
        EXPECT_EQ(start, c.start) << c.cp;
        EXPECT_EQ(end, c.end) << c.cp;
    }
    struct EndCase {
        uint32_t cp;
        // The mark at y + 1 ends a paragraph but not the cell, since "z" follows in the same cell.
        bool end;
    } ends[] = {{x + 1, true}, {y + 1, false}, {z + 1, true}, {x, false}};
    for (const EndCase& c : ends) {
        // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails.
        bool end = !c.end;
        ASSERT_EQ(model.IsEndOfCell(c.cp, &end), kResultOk) << c.cp;
        EXPECT_EQ(end, c.end) << c.cp;
    }
    uint32_t index = 9;
    // Cells count from 0, so "z" in the second cell gives 1.
    ASSERT_EQ(model.GetCellIndex(kDomainMain, z, 1, &index), kResultOk);
    EXPECT_EQ(index, 1u);
    uint32_t start = 0, end = 0;
    // The position given is "x", in the first cell, yet the range returned is the second cell's:
    // the position picks the row and the index picks the cell.
    ASSERT_EQ(model.GetCellRangeFromCellIndex(kDomainMain, 1, 1, x, &start, &end), kResultOk);
    EXPECT_EQ(start, y);
    EXPECT_EQ(end, z + 2);

    wdSmallTAP tap;
    ASSERT_EQ(model.GetRowFormat(kDomainMain, y, 1, &start, &end, &tap), kResultOk);
    EXPECT_EQ(start, x);
    EXPECT_EQ(end, row + 1);
    EXPECT_EQ(tap.itcMac, 2);
    // The array holds cell edges, not widths, so two cells have three entries. The grid widths
    // 2000 and 3000 add up from 0 to 2000 and then 5000.
    EXPECT_EQ(tap.rgdxaCenter[0], 0);
    EXPECT_EQ(tap.rgdxaCenter[1], 2000);
    EXPECT_EQ(tap.rgdxaCenter[2], 5000);

    IDataProvider::DDataType type = IDataProvider::dtText;
    start = 0x7FFE7FFE;
    end = 0x7FFE7FFE;
    // The range covers the whole table, which here equals the row from "x" through the row mark
    // because the table has one row. `type` starts as dtText, so dtTable has to come from the
    // call.
    ASSERT_EQ(model.GetDataRange(kDomainMain, y, 0, &start, &end, &type), kResultOk);
    EXPECT_EQ(type, IDataProvider::dtTable);
    EXPECT_EQ(start, x);
    EXPECT_EQ(end, row + 1);
    bool hasTable = false;
    ASSERT_EQ(model.ScanForTable(&hasTable), kResultOk);
    EXPECT_TRUE(hasTable);

    wdSmallPAP pap;
    ASSERT_EQ(model.GetParagraphFormat(kDomainMain, 3, &start, &end, &pap), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, At(u'\r') + 1);
}

TEST_F(XmlWordQueries, StoryPositionsConvertBothWays) {
    // The footnote's text through the footnote story: its own CPs in, its own CPs out.
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model.GetDomainRange(kDomainFootnotes, &start, &end), kResultOk);
    EXPECT_EQ(start, 0u);
    wdSmallPAP pap;
    // The footnote is "foot" and its mark, so the paragraph ends at 5. The character run asked for
    // below ends at 4, before the mark.
    ASSERT_EQ(model.GetParagraphFormat(kDomainFootnotes, 2, &start, &end, &pap), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);
    wdSmallCHP chp;
    ASSERT_EQ(model.GetCharacterFormat(kDomainFootnotes, 1, &start, &end, &chp), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4u);
    ASSERT_EQ(model.GetCharacterFormat(kDomainMain, At(u'h'), &start, &end, &chp), kResultOk);
    EXPECT_EQ(start, At(u'h'));
    EXPECT_EQ(end, At(u'h') + 3);
    EXPECT_NE(chp.flags & ChpFlags::kVanish, 0u);
    wdSmallSEP sep;
    // kBody holds no section break, so one section spans the main text from 0 to its end and does
    // not reach into the notes.
    ASSERT_EQ(model.GetSectionProperties(kDomainMain, 3, &start, &end, &sep), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, uint32_t(main.size()));
    uint32_t total = 0;
    // The total counts the other stories too, so the footnote and comment texts make it larger
    // than the main text.
    ASSERT_EQ(model.GetTotalNumChars(&total), kResultOk);
    EXPECT_GT(total, uint32_t(main.size()));
}

TEST_F(XmlWordQueries, SelectionsBelongToTheStoryCurrentWhenSet) {
    // SetSelectionInternal takes no story, so the current one has to be set first.
    model.SetDataDomain(kDomainFootnotes);
    const DSelection ranges[] = {{1, 2}, {3, 3}};
    ASSERT_EQ(model.SetSelectionInternal(2, ranges, false), kResultOk);
    // Setting a selection forgets the formatting kept for typing.
    EXPECT_EQ(model.GetInsertionPointCp(), 0x7FFF7FFFu);
    DomainType domain = kDomainMain;
    ASSERT_EQ(model.GetSelectionDomain(&domain), kResultOk);
    EXPECT_EQ(domain, kDomainFootnotes);
    uint32_t count = 0;
    DSelection* got = nullptr;
    ASSERT_EQ(model.GetSelection(kDomainFootnotes, &count, &got), kResultOk);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(got[1].start, 3u);
    EXPECT_EQ(got[1].end, 3u);
    // Another story has no selection.
    ASSERT_EQ(model.GetSelection(kDomainMain, &count, &got), kResultOk);
    // `count` and `got` still hold the footnote answer, 2 and a pointer, so the call has to reset
    // both for a story without a selection.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(got, nullptr);
}

// Opens no package of its own; the test builds a smaller one.
class XmlWordVisibleBounds : public DocxPackageTest {};

TEST_F(XmlWordVisibleBounds, HiddenMarksJoinParagraphsAndWordsEndAtSpaces) {
    Parts parts;
    // The first paragraph's mark is hidden: it runs on into the second on screen.
    parts.body =
        P("<w:pPr><w:rPr><w:vanish/></w:rPr></w:pPr>" + T("aa bb")) + P(T("cc dd")) + P(T("ee"));
    ASSERT_EQ(Open(parts), kResultOk);
    // The hidden mark stays in the story's text at CP 5. Hiding it changes what the visible bounds
    // answer, not the positions.
    ASSERT_EQ(Text(kDomainMain), u"aa bb\rcc dd\ree\r");
    struct Case {
        // The first two paragraphs act as one, from 0 through the shown mark at 11, so CPs 1 and 8
        // both give 0 to 12. The third is 12 to 15.
        uint32_t cp, start, end;
    } paragraphs[] = {{1, 0, 12}, {8, 0, 12}, {13, 12, 15}};
    for (const Case& c : paragraphs) {
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model.GetVisibleParagraphBounds(kDomainMain, c.cp, &start, &end), kResultOk);
        EXPECT_EQ(start, c.start) << c.cp;
        EXPECT_EQ(end, c.end) << c.cp;
    }
    // The hidden mark ends no word: "bb" runs on into "cc" as the screen shows them.
    struct WordCase {
        uint32_t cp;
        // With `trailing` the space after the word belongs to it: "aa" gives 0 to 3. Without it
        // "dd" is 9 to 11, and "ee" ends at 14, before its paragraph mark.
        bool trailing;
        uint32_t start, end;
    } words[] = {{4, false, 3, 8}, {0, true, 0, 3}, {9, false, 9, 11}, {13, false, 12, 14}};
    for (const WordCase& c : words) {
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model.GetVisibleWordBounds(kDomainMain, c.cp, c.trailing, &start, &end),
                  kResultOk);
        EXPECT_EQ(start, c.start) << c.cp;
        EXPECT_EQ(end, c.end) << c.cp;
    }
}

} // namespace

} // namespace test_xml_word_queries
