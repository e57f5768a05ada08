// Notes, comments and text boxes of the .docx model: note marks in the settings' number format
// from their starting number, comment marks from the author's initials, and the way between a
// reference in the main text and its note's text.
#include <gtest/gtest.h>

#include <string>

#include "core/vstring.h"
#include "docx-package-fixture.h"

namespace test_xml_word_notes {

namespace {

using namespace docxfixture;

// Copies unit by unit into a type that compares directly with u"" literals. The cast narrows to 16
// bits, which is enough for the marks and texts used here.
std::u16string Str(const VString& text) {
    std::u16string out;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        out.push_back(char16_t(text.GetUCharAt(i)));
    return out;
}

std::string FootnoteRef(int id) {
    return "<w:r><w:footnoteReference w:id=\"" + std::to_string(id) + "\"/></w:r>";
}

/// Three footnotes numbered from 5 in capitals, two endnotes in lower Roman (the default),
/// two comments, one of them without initials.
Parts NoteParts() {
    // The tests below depend on this order. The first paragraph has the three footnote references,
    // the second both endnote references and then the two comment references.
    Parts parts;
    parts.body = P(T("a") + FootnoteRef(1) + T("b") + FootnoteRef(2) + T("c") + FootnoteRef(3)) +
                 P(T("d") + "<w:r><w:endnoteReference w:id=\"1\"/></w:r>" +
                   "<w:r><w:endnoteReference w:id=\"2\"/></w:r>" +
                   "<w:r><w:commentReference w:id=\"7\"/></w:r>" + T("e") +
                   "<w:r><w:commentReference w:id=\"8\"/></w:r>");
    // A separator is stored as a footnote but is no note of the text: the footnote story is
    // expected to start with "note1".
    parts.footnotes = "<w:footnote w:type=\"separator\" w:id=\"-1\">" +
                      P("<w:r><w:separator/></w:r>") + "</w:footnote>";
    for (int id = 1; id <= 3; ++id)
        parts.footnotes += "<w:footnote w:id=\"" + std::to_string(id) + "\">" +
                           P(T("note" + std::to_string(id))) + "</w:footnote>";
    parts.endnotes = "<w:endnote w:id=\"1\">" + P(T("en1")) + "</w:endnote><w:endnote w:id=\"2\">" +
                     P(T("en2")) + "</w:endnote>";
    // The second comment has an author but no initials, which must give an empty mark rather than
    // one made from the author's name.
    parts.comments = "<w:comment w:id=\"7\" w:author=\"Ann Bee\" w:initials=\"AB\">" +
                     P(T("first")) + "</w:comment><w:comment w:id=\"8\" w:author=\"X\">" +
                     P(T("second")) + "</w:comment>";
    parts.settings = "<w:footnotePr><w:numFmt w:val=\"upperLetter\"/><w:numStart w:val=\"5\"/>"
                     "</w:footnotePr>";
    return parts;
}

class XmlWordNotes : public DocxPackageTest {
protected:
    void SetUp() override {
        // The base must be set up first, as Open relies on it. The main text is then read once and
        // kept, since the tests take their reference positions from it.
        DocxPackageTest::SetUp();
        ASSERT_EQ(Open(NoteParts()), kResultOk);
        main = Text(kDomainMain);
    }
    // Offset of an occurrence counted from 0: in "a#b#" with "#" as the unit, 1 gives 3. The unit
    // must occur at least nth + 1 times, or the result is no position at all.
    uint32_t Nth(char16_t unit, unsigned nth) const {
        size_t at = main.find(unit);
        for (unsigned i = 0; i < nth; ++i)
            at = main.find(unit, at + 1);
        return uint32_t(at);
    }
    std::u16string main;
};

TEST_F(XmlWordNotes, FootnoteMarksFollowTheSettings) {
    ASSERT_EQ(Text(kDomainFootnotes), u"note1\rnote2\rnote3\r");
    // Numbering starts at 5 and the fifth letter is E, then F and G. Each note is five letters and
    // a paragraph mark, 6 units, so the texts start at 0, 6 and 12.
    struct Case {
        unsigned nth;
        std::u16string mark;
        uint32_t textStart;
    } cases[] = {{0, u"E", 0}, {1, u"F", 6}, {2, u"G", 12}};
    for (const Case& c : cases) {
        const uint32_t reference = Nth(u'\x10', c.nth);
        VString mark;
        ASSERT_EQ(model.GetFootnoteReferenceText(kDomainMain, reference, &mark), kResultOk);
        EXPECT_EQ(Str(mark), c.mark) << c.nth;
        // The note's text from its reference, and back.
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model.GetFootnoteRange(kDomainMain, reference, &start, &end), kResultOk);
        EXPECT_EQ(start, c.textStart);
        // The end is exclusive and takes in the paragraph mark: the first note covers 0 to 6.
        EXPECT_EQ(end, c.textStart + 6);
        uint32_t back = 0;
        // Asks from the middle of the note, so that a position anywhere inside is shown to lead
        // back, not just its start.
        ASSERT_EQ(model.GetFootnoteReferenceOffset(kDomainFootnotes, start + 2, &back), kResultOk);
        EXPECT_EQ(back, reference);
        // In the note's own story the mark comes from the text the position is in.
        ASSERT_EQ(model.GetFootnoteReferenceText(kDomainFootnotes, start + 1, &mark), kResultOk);
        EXPECT_EQ(Str(mark), c.mark) << c.nth;
    }
    // A position that holds no reference is no note.
    uint32_t start = 0, end = 0;
    // Offset 0 holds the letter "a".
    EXPECT_NE(model.GetFootnoteRange(kDomainMain, 0, &start, &end), kResultOk);
}

TEST_F(XmlWordNotes, EndnoteMarksDefaultToLowerRoman) {
    // The footnotes' format and starting number do not carry over: endnotes count from 1, in lower
    // Roman.
    struct Case {
        unsigned nth;
        std::u16string mark;
    } cases[] = {{0, u"i"}, {1, u"ii"}};
    for (const Case& c : cases) {
        VString mark;
        ASSERT_EQ(model.GetEndnoteReferenceText(kDomainMain, Nth(u'\x11', c.nth), &mark),
                  kResultOk);
        EXPECT_EQ(Str(mark), c.mark);
    }
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model.GetEndnoteRange(kDomainMain, Nth(u'\x11', 1), &start, &end), kResultOk);
    // "en1" and its paragraph mark take 4 units, so the second endnote covers 4 to 8.
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 8u);
}

TEST_F(XmlWordNotes, CommentMarksCarryTheInitials) {
    struct Case {
        unsigned nth;
        std::u16string mark;
    } cases[] = {{0, u"[AB]"}, {1, u"[]"}};
    for (const Case& c : cases) {
        const uint32_t reference = Nth(u'\x12', c.nth);
        VString mark;
        ASSERT_EQ(model.GetAnnotationReferenceText(kDomainMain, reference, &mark), kResultOk);
        EXPECT_EQ(Str(mark), c.mark);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model.GetAnnotationRange(kDomainMain, reference, &start, &end), kResultOk);
        ASSERT_EQ(model.GetAnnotationReferenceText(kDomainComments, start, &mark), kResultOk);
        EXPECT_EQ(Str(mark), c.mark);
        uint32_t back = 0;
        // The last position inside the range, as the end is exclusive; it still belongs to this
        // comment and not to the next.
        ASSERT_EQ(model.GetAnnotationReferenceOffset(kDomainComments, end - 1, &back), kResultOk);
        EXPECT_EQ(back, reference);
    }
}

TEST_F(XmlWordNotes, StoryEntriesOfTheCurrentStory) {
    uint32_t start = 9, end = 9;
    // GetSubdocEntryRange takes no story as an argument but works on the current one, so this call
    // decides its answer. Position 7 lies in the second note, 6 to 12.
    model.SetDataDomain(kDomainFootnotes);
    ASSERT_EQ(model.GetSubdocEntryRange(7, &start, &end), kResultOk);
    EXPECT_EQ(start, 6u);
    EXPECT_EQ(end, 12u);
    model.SetDataDomain(kDomainMain);
    // The main text counts as a single entry, so a position anywhere in it gives the whole length.
    ASSERT_EQ(model.GetSubdocEntryRange(3, &start, &end), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, uint32_t(main.size()));
    // No text boxes: none is found by id.
    bool exists = true;
    // Having no such box is a successful answer. `exists` starts as true so that the false must
    // have been written.
    ASSERT_EQ(model.DoesTextboxExist(kDomainMain, 0, &exists), kResultOk);
    EXPECT_FALSE(exists);
}

class XmlWordTextBoxes : public DocxPackageTest {};

TEST_F(XmlWordTextBoxes, ByAnchorOffsetAndId) {
    const std::string box =
        "<w:r><w:pict><v:shape style=\"width:72pt;height:1in\"><v:textbox><w:txbxContent>" +
        P(T("in box")) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    Parts parts;
    // The same box twice, once between letters and once alone in a paragraph, so the two can be
    // told apart only by position and id.
    parts.body = P(T("x") + box + T("y")) + P(box);
    ASSERT_EQ(Open(parts), kResultOk);
    const std::u16string main = Text(kDomainMain);
    // Each box leaves one anchor unit in the main text, at offsets 1 and 4, while its words go to
    // a story of their own.
    ASSERT_EQ(main, u"x\x08y\r\x08\r");
    ASSERT_EQ(Text(kDomainTextBoxes).substr(0, 14), u"in box\rin box\r");
    struct Case {
        // "in box" and its paragraph mark are 7 units, hence 0 to 7 and 7 to 14. Ids count from 0
        // in the order of the anchors.
        uint32_t anchor, start, end, id;
    } cases[] = {{1, 0, 7, 0}, {4, 7, 14, 1}};
    for (const Case& c : cases) {
        // Starts at 9, which is neither of the expected ids.
        uint32_t start = 0, end = 0, id = 9;
        ASSERT_EQ(model.GetTextboxRange(kDomainMain, c.anchor, &start, &end), kResultOk);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        ASSERT_EQ(model.GetTextboxRangeByOffset(kDomainTextBoxes, c.start + 2, &start, &end),
                  kResultOk);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        ASSERT_EQ(model.GetTextboxIDByOffset(kDomainTextBoxes, c.start + 2, &id), kResultOk);
        EXPECT_EQ(id, c.id);
        ASSERT_EQ(model.GetTextboxRangeByID(kDomainTextBoxes, c.id, &start, &end), kResultOk);
        EXPECT_EQ(start, c.start);
        bool exists = false;
        ASSERT_EQ(model.DoesTextboxExist(kDomainTextBoxes, c.id, &exists), kResultOk);
        EXPECT_TRUE(exists);
    }
    uint32_t start = 5, end = 5;
    // An unknown id is no error: the call succeeds with the empty range 0 to 0, overwriting the
    // 5s. A caller has to check the range or ask DoesTextboxExist.
    ASSERT_EQ(model.GetTextboxRangeByID(kDomainTextBoxes, 7, &start, &end), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    // Starts as another type, so the check passes only if the call sets it.
    DShapeType shape = DShapeType::kPicture;
    // The anchor of a text box answers as one, so that a tap on it shows the box.
    ASSERT_EQ(model.GetShapeInformation(kDomainMain, 1, &shape), kResultOk);
    EXPECT_EQ(shape, DShapeType::kTextbox);
}

} // namespace

} // namespace test_xml_word_notes
