// The editing rules of a .docx, each case run through the model's interface as the editor runs
// it, then undone and redone: undoing everything gives every part back byte for byte, redoing
// everything the bytes the edit made.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/vstring.h"
#include "docx-model-fixture.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/word-state.h"

namespace test_docx_editing {

namespace {

using docxmodel::DocxModelTest;
using docxmodel::PartBytes;
using docxfixture::P;
using docxfixture::Parts;
using docxfixture::T;

// The length passed is in UTF-16 code units, so a character outside the basic plane counts as two.
// A failed conversion is recorded with EXPECT because ASSERT needs a function that returns void;
// the caller then still gets the string and the test goes on.
VString Wide(const std::u16string& text) {
    VString v;
    EXPECT_EQ(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                          VString::kEncodeUTF16LE),
              kResultOk);
    return v;
}

// Reads the parts anew at each call, so a string taken before an edit does not follow it; call
// again after the edit.
std::string MainXml(DocxModelTest& t) {
    return docxmodel::ReadParts(t.Model())[DXmlWordModel::kMainDocPart];
}

// Moves on by one character after a hit, not by the length of `what`, so overlapping hits count
// too: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

/// The whole tag that holds `needle` ("" when none does).
std::string TagWith(const std::string& xml, const std::string& needle) {
    const size_t at = xml.find(needle);
    if (at == std::string::npos)
        return "";
    // Searches back from the needle for '<' and forward for '>', both included, so the place of
    // the attribute in its tag does not matter. The needle has to lie inside a tag: in running
    // text the result would reach from the tag before it to the end of the tag after it. The first
    // occurrence decides.
    const size_t start = xml.rfind('<', at);
    return xml.substr(start, xml.find('>', at) + 1 - start);
}

// In the story the text is followed by the paragraph mark, which takes one position: "Hello" is 0
// to 5 and its mark stands at 5, so a caret at 5 is the end of the text.
Parts OneParagraph(const std::string& text) {
    Parts parts;
    parts.body = P(T(text));
    return parts;
}

// Only the heading has a style reference and a direct centring, so finding these after a merge
// tells whose paragraph properties were kept. The story is "Heading\rBody\r": the heading's mark
// is at 7 and the body text starts at 8.
Parts HeadingThenBody() {
    Parts parts;
    parts.styles = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                   "<w:name w:val=\"Normal\"/></w:style>"
                   "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name "
                   "w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing "
                   "w:before=\"240\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>";
    parts.body = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"center\"/></w:pPr>" +
                 T("Heading") + "</w:p>" + P(T("Body"));
    return parts;
}

// The shared id 1 ties the reference to its note. In the main story the reference is a single
// character at 1, between "A" at 0 and "B" at 2.
Parts FootnoteReference() {
    Parts parts;
    parts.footnotes = "<w:footnote w:id=\"1\"><w:p>" + T("Note text") + "</w:p></w:footnote>";
    parts.body = P(T("A") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>" + T("B"));
    return parts;
}

// Each character of `ids` becomes one bookmark, so an id here has one digit: "59" gives id 5 named
// m5 and id 9 named m9. Start and end stand next to each other, before the text, which makes the
// bookmarks empty.
Parts Bookmarks(const std::string& ids) {
    Parts parts;
    std::string marks;
    for (char id : ids)
        marks += std::string("<w:bookmarkStart w:id=\"") + id + "\" w:name=\"m" + id +
                 "\"/><w:bookmarkEnd w:id=\"" + id + "\"/>";
    parts.body = P(marks + T("Marked text"));
    return parts;
}

// The first paragraph takes positions 0 to 7, its mark included, so a caret at 2 is outside the
// table.
Parts WithTable() {
    Parts parts;
    parts.body = P(T("Before")) +
                 "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc><w:tcPr>"
                 "<w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" +
                 P(T("Cell")) + "</w:tc></w:tr></w:tbl>" + P(T("After"));
    return parts;
}

/// One editing rule: the document, the edit (with its own checks), and the undo steps it takes
/// (0: not counted).
struct RuleCase {
    const char* name;
    // A function and not a built document: the parts are put together when the case runs. The
    // lambdas in the table capture nothing, which is what lets them convert to this pointer.
    Parts (*document)();
    // Receives the running test itself, for its selection and typing helpers and its model. An
    // ASSERT in here leaves just the edit, so the caller has to look for a fatal failure
    // afterwards.
    std::function<void(DocxModelTest&)> edit;
    unsigned undoSteps;
};

const RuleCase kRuleCases[] = {
    {"ThreeTypedCharactersAreOneUndoStep", [] { return OneParagraph("Hello"); },
     [](DocxModelTest& t) {
         ASSERT_EQ(t.Select(5, 5), kResultOk);
         // The selection is not set again between the characters; that is the difference from the
         // next case, where a new caret position splits the typing into two steps.
         for (const char16_t* c : {u"a", u"b", u"c"})
             ASSERT_EQ(t.Type(c), kResultOk);
         EXPECT_EQ(docxmodel::StoryText(t.Model(), kDomainMain), u"Helloabc\r");
     },
     1},
    {"TypingElsewhereStartsAnotherStep", [] { return OneParagraph("Hello"); },
     [](DocxModelTest& t) {
         ASSERT_EQ(t.Select(5, 5), kResultOk);
         ASSERT_EQ(t.Type(u"x"), kResultOk);
         ASSERT_EQ(t.Select(0, 0), kResultOk);
         ASSERT_EQ(t.Type(u"y"), kResultOk);
         EXPECT_EQ(docxmodel::StoryText(t.Model(), kDomainMain), u"yHellox\r");
     },
     2},
    {"HeadingMergedIntoBodyKeepsItsProperties", HeadingThenBody,
     [](DocxModelTest& t) {
         // "Hea|ding\r" .. "Bo|dy\r": the join keeps the heading's style and centring.
         ASSERT_EQ(t.Select(3, 10), kResultOk);
         // Removes seven characters, "ding", the mark and "Bo", so what is left is "Hea" and "dy"
         // in one paragraph.
         ASSERT_EQ(t.Delete(), kResultOk);
         EXPECT_EQ(docxmodel::StoryText(t.Model(), kDomainMain), u"Heady\r");
         const std::string xml = MainXml(t);
         EXPECT_EQ(Count(xml, "<w:pStyle w:val=\"Heading1\"/>"), 1u) << xml;
         EXPECT_EQ(Count(xml, "<w:jc w:val=\"center\"/>"), 1u) << xml;
         // One closing tag shows that the second paragraph element is gone, and not merely
         // emptied. The bytes are checked along with the text because an empty paragraph or a
         // doubled property could hide in the XML.
         EXPECT_EQ(Count(xml, "</w:p>"), 1u) << xml;
         wdSmallPAP pap;
         uint32_t s = 0, e = 0;
         ASSERT_EQ(t.Model().GetParagraphFormat(kDomainMain, 0, &s, &e, &pap), kResultOk);
         // The format the model answers with has to agree with the centring found in the XML
         // above.
         EXPECT_EQ(pap.jc, 1);
     },
     0},
    {"DeletedFootnoteReferenceTakesItsText", FootnoteReference,
     [](DocxModelTest& t) {
         ASSERT_EQ(t.Select(1, 2), kResultOk);
         ASSERT_EQ(t.Delete(), kResultOk);
         EXPECT_EQ(docxmodel::StoryText(t.Model(), kDomainMain), u"AB\r");
         const std::u16string notes = docxmodel::StoryText(t.Model(), kDomainFootnotes);
         // The main text would look right even if the note's story kept its text, so that story is
         // looked at on its own. The single undo step expected covers both removals.
         EXPECT_EQ(notes.find(u"Note text"), std::u16string::npos);
     },
     1},
    {"HyperlinkUnderlinedAndBlueThenBack", [] { return OneParagraph("see here now"); },
     [](DocxModelTest& t) {
         ASSERT_EQ(t.Select(4, 8), kResultOk);
         const VString target = Wide(u"http://example.com/");
         const VString shown = Wide(u"here");
         // The shown text equals the selected text, so the visible words stay the same and what
         // changes is the field around them and the format.
         ASSERT_EQ(t.Model().SetHyperlink(&target, &shown), kResultOk);
         const std::u16string text = docxmodel::StoryText(t.Model(), kDomainMain);
         // The field's instruction comes before its result in the story, so this finds the shown
         // word only because the target address does not contain "here". Keep that in mind when
         // changing either string.
         const size_t result = text.find(u"here");
         ASSERT_NE(result, std::u16string::npos);
         EXPECT_NE(text.find(u"HYPERLINK"), std::u16string::npos);
         DCharFormat linked = t.CharFormatAt(uint32_t(result));
         EXPECT_EQ(linked.m_underline, 1);
         EXPECT_EQ(linked.m_color, 255u);
         // The field selected whole, as the link's insertion leaves it.
         ASSERT_EQ(t.Select(4, uint32_t(text.find(u'\x15')) + 1), kResultOk);
         // Starts as the opposite of the expected answer, so a call that leaves it untouched fails
         // the check.
         bool removable = false;
         ASSERT_EQ(t.Model().IsEditTypePossible(pgw_conditional_edit_type(8), &removable),
                   kResultOk);
         EXPECT_TRUE(removable);
         DFieldInfo info;
         ASSERT_EQ(t.Model().GetFieldInformation(kDomainMain, 4, &info), kResultOk);
         EXPECT_EQ(info.m_type, DFieldInfo::kExternalHyperlink);
         ASSERT_EQ(t.Model().RemoveHyperlink(), kResultOk);
         EXPECT_EQ(docxmodel::StoryText(t.Model(), kDomainMain), u"see here now\r");
         // After the removal "here" is back at 4, where the field began, and the underline and
         // colour that came with the link must have gone with it.
         DCharFormat plain = t.CharFormatAt(4);
         EXPECT_EQ(plain.m_underline, 0);
         EXPECT_EQ(plain.m_color, 0u);
     },
     0},
    {"NewBookmarkIdIsOneAboveTheLargest", [] { return Bookmarks("59"); },
     [](DocxModelTest& t) {
         ASSERT_EQ(t.Select(0, 6), kResultOk);
         const VString name = Wide(u"fresh");
         ASSERT_EQ(t.Model().AddBookmark(&name), kResultOk);
         const std::string xml = MainXml(t);
         // With ids 5 and 9 present, 10 tells the largest plus one apart from the first gap, the
         // number of bookmarks, and a comparison of the ids as text or single digits.
         EXPECT_NE(TagWith(xml, "w:name=\"fresh\"").find("w:id=\"10\""), std::string::npos)
             << xml;
     },
     1},
    {"FirstBookmarkIdIsZero", [] { return OneParagraph("Marked"); },
     [](DocxModelTest& t) {
         ASSERT_EQ(t.Select(0, 3), kResultOk);
         const VString name = Wide(u"first");
         ASSERT_EQ(t.Model().AddBookmark(&name), kResultOk);
         const std::string xml = MainXml(t);
         EXPECT_NE(TagWith(xml, "w:name=\"first\"").find("w:id=\"0\""), std::string::npos)
             << xml;
     },
     1},
    {"TableInsertionIsRefused", WithTable,
     [](DocxModelTest& t) {
         const PartBytes before = docxmodel::ReadParts(t.Model());
         ASSERT_EQ(t.Select(2, 2), kResultOk);
         bool possible = true;
         ASSERT_EQ(t.Model().IsEditTypePossible(pgw_conditional_edit_type(2), &possible),
                   kResultOk);
         EXPECT_FALSE(possible);
         // The refusal does not show in the result codes: these calls report success and must
         // change nothing. The comparison of the parts and the change number below are what prove
         // it.
         EXPECT_EQ(t.Model().InsertTable(2, 2), kResultOk);
         EXPECT_EQ(t.Model().InsertRows(pgw_insertion_location_type(0)), kResultOk);
         EXPECT_EQ(t.Model().InsertColumns(pgw_insertion_location_type(0)), kResultOk);
         EXPECT_EQ(t.Model().DeleteColumns(), kResultOk);
         EXPECT_EQ(docxmodel::ReadParts(t.Model()), before);
         // Nothing was recorded since the document was opened. The step count of this case cannot
         // say so, since 0 there means that steps are not counted.
         EXPECT_EQ(t.Model().GetWordStatePointer()->GetLastChangeNumber(), 0u);
     },
     0},
    {"EmojiTypedThenDeletedByOneBackspace", [] { return OneParagraph("Hello"); },
     [](DocxModelTest& t) {
         // The emoji is a surrogate pair and takes positions 5 and 6, although it is one character
         // to the user; one backspace has to remove both units.
         ASSERT_EQ(t.Select(5, 5), kResultOk);
         ASSERT_EQ(t.Type(u"\U0001F600"), kResultOk);
         EXPECT_EQ(docxmodel::StoryText(t.Model(), kDomainMain), u"Hello\U0001F600\r");
         // One 4-byte UTF-8 sequence, not two encoded halves.
         EXPECT_NE(MainXml(t).find("Hello\xF0\x9F\x98\x80"), std::string::npos);
         ASSERT_EQ(t.Backspace(), kResultOk);
         EXPECT_EQ(docxmodel::StoryText(t.Model(), kDomainMain), u"Hello\r");
     },
     0},
    {"RemovalSplittingAPairIsRefused", [] { return OneParagraph("Hello"); },
     [](DocxModelTest& t) {
         ASSERT_EQ(t.Select(5, 5), kResultOk);
         ASSERT_EQ(t.Type(u"\U0001F600!"), kResultOk);
         // Taken after the typing, so that the comparison below covers the refused edits alone.
         const PartBytes typed = docxmodel::ReadParts(t.Model());
         const unsigned changes = t.Model().GetWordStatePointer()->GetLastChangeNumber();
         // The story is "Hello" at 0 to 5, the pair at 5 and 6, "!" at 7. Range 6-7 would remove
         // the second half, 4-6 the "o" and the first half, and 6-6 is a caret between the halves,
         // where typed text would part them.
         for (auto [start, end] : {std::pair{6u, 7u}, {4u, 6u}, {6u, 6u}}) {
             ASSERT_EQ(t.Select(start, end), kResultOk);
             EXPECT_EQ(t.Delete(), ResultCode(0x07370004)) << start << "-" << end;
             EXPECT_EQ(t.Type(u"x"), ResultCode(0x07370004)) << start << "-" << end;
         }
         EXPECT_EQ(docxmodel::ReadParts(t.Model()), typed);
         // The refused edits must leave no entry in the change count either, besides leaving the
         // bytes alone.
         EXPECT_EQ(t.Model().GetWordStatePointer()->GetLastChangeNumber(), changes);
         EXPECT_EQ(docxmodel::StoryText(t.Model(), kDomainMain), u"Hello\U0001F600!\r");
     },
     0},
    // A link's marks are left out of what find reads, so "wor" in the link's text and the "d"
    // after its end read as "word": replacing that would cut the field, so it is no hit.
    {"ReplaceAllSkipsAMatchJoinedAcrossALinkEnd",
     [] { return OneParagraph("one word two word three"); },
     [](DocxModelTest& t) {
         // "wor" is 4 to 7; the "d" at 7 stays outside the link and directly follows its end mark.
         ASSERT_EQ(t.Select(4, 7), kResultOk);
         const VString target = Wide(u"http://example.com/");
         const VString shown = Wide(u"wor");
         ASSERT_EQ(t.Model().SetHyperlink(&target, &shown), kResultOk);
         ASSERT_EQ(t.Model().ConditionallyEndLinkedChange(), kResultOk);
         ASSERT_EQ(t.Select(0, 0), kResultOk);
         ASSERT_EQ(t.Model().InitializeFindReplace(3, 0), kResultOk);
         const VString find = Wide(u"word"), by = Wide(u"E");
         ASSERT_EQ(t.Model().SetFindReplaceParameters(&find, &by, 17), kResultOk);
         uint32_t count = 0;
         // The number of rounds is bounded, so a search that never reports its end fails the test
         // and does not hang it.
         for (int round = 0; round < 8; ++round) {
             pgw_find_status status{};
             ASSERT_EQ(t.Model().ReplaceAll(&status, &count), kResultOk);
             if (status == kPgwFindAllSearched)
                 break;
         }
         ASSERT_EQ(t.Model().EndFindReplace(), kResultOk);
         // The text reads as two "word", but the first runs over the link's end, so just the
         // second is replaced.
         EXPECT_EQ(count, 1u);
         const std::u16string text = docxmodel::StoryText(t.Model(), kDomainMain);
         const size_t end = text.find(u'\x15');
         ASSERT_NE(end, std::u16string::npos);
         // Three characters before the end mark is where the link's "wor" begins. The literal is
         // in two pieces because "d" is a hexadecimal digit and would otherwise be taken into the
         // \x15 escape.
         EXPECT_EQ(text.substr(end - 3), u"wor\x15" u"d two E three\r");
     },
     0},
};

class DocxEditRuleTest : public DocxModelTest, public ::testing::WithParamInterface<RuleCase> {};

// Takes a snapshot of text and parts before and after the edit, then undoes everything and
// compares with the first, and redoes everything and compares with the second. Cases need no undo
// checks of their own.
TEST_P(DocxEditRuleTest, EditsUndoesAndRedoesByteForByte) {
    const RuleCase& c = GetParam();
    ASSERT_EQ(OpenParts(c.document()), kResultOk);
    const PartBytes original = docxmodel::ReadParts(model);
    const std::u16string originalText = docxmodel::StoryText(model, kDomainMain);
    c.edit(*this);
    // A fatal failure inside the edit has returned from the edit only; without this check the undo
    // and redo would run on a half-made edit and report misleading differences.
    if (HasFatalFailure())
        return;
    const PartBytes edited = docxmodel::ReadParts(model);
    const std::u16string editedText = docxmodel::StoryText(model, kDomainMain);
    ASSERT_EQ(model.ConditionallyEndLinkedChange(), kResultOk);
    const unsigned steps = UndoAll();
    if (c.undoSteps != 0) {
        EXPECT_EQ(steps, c.undoSteps);
    }
    EXPECT_EQ(docxmodel::StoryText(model, kDomainMain), originalText);
    const PartBytes undone = docxmodel::ReadParts(model);
    // Goes through the slots of the first snapshot, so a part missing after the undo also fails,
    // as at() throws for it.
    for (const auto& [slot, bytes] : original)
        EXPECT_EQ(undone.at(slot), bytes) << "part " << slot << " after undo";
    RedoAll();
    EXPECT_EQ(docxmodel::StoryText(model, kDomainMain), editedText);
    const PartBytes redone = docxmodel::ReadParts(model);
    // Compared with the bytes of the first edit, so a redo that produced equal text with other ids
    // or other runs would fail.
    for (const auto& [slot, bytes] : edited)
        EXPECT_EQ(redone.at(slot), bytes) << "part " << slot << " after redo";
}

INSTANTIATE_TEST_SUITE_P(Rules, DocxEditRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             // The case name becomes part of the test's name, so it must be unique
                             // in the table and made of letters and digits; googletest accepts no
                             // spaces or dashes there.
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

class DocxBookmarkEdges : public docxmodel::DocxModelTest {};

TEST_F(DocxBookmarkEdges, TextAtAnEndStaysOutside) {
    ASSERT_EQ(OpenParts(OneParagraph("Alpha beta")), kResultOk);
    // Covers "ph" of "Alpha". Position 4 is both the bookmark's end and the place where the text
    // below goes in.
    ASSERT_EQ(Select(2, 4), kResultOk);
    const VString name = Wide(u"edge");
    ASSERT_EQ(model.AddBookmark(&name), kResultOk);
    // Both rounds insert at 4: first "x", then a Return in front of it, which splits the paragraph
    // exactly at the bookmark's end. The range has to stay 2 to 4, neither growing over the "x"
    // nor moving into the new paragraph.
    for (const char16_t* text : {u"x", u"\r"}) {
        ASSERT_EQ(Select(4, 4), kResultOk);
        ASSERT_EQ(Type(text), kResultOk);
        DomainType domain = kDomainMain;
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model.GetBookmarkRange(0, &domain, &start, &end), kResultOk);
        EXPECT_EQ(start, 2u);
        EXPECT_EQ(end, 4u);
    }
    // At the paragraph's end too.
    const uint32_t last = uint32_t(docxmodel::StoryText(model, kDomainMain).size()) - 1;
    // The story is now "Alph\rxa beta\r", 13 characters, so `last` is 12, the final mark, and the
    // second bookmark covers "ta" at 10 to 12. `last` is not computed again in the loop, since the
    // insertions go in at the bookmark's end and must not move it.
    ASSERT_EQ(Select(last - 2, last), kResultOk);
    const VString second = Wide(u"tail");
    ASSERT_EQ(model.AddBookmark(&second), kResultOk);
    for (const char16_t* text : {u"x", u"\r"}) {
        ASSERT_EQ(Select(last, last), kResultOk);
        ASSERT_EQ(Type(text), kResultOk);
        DomainType domain = kDomainMain;
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model.GetBookmarkRange(1, &domain, &start, &end), kResultOk);
        EXPECT_EQ(start, last - 2) << "after typing " << (text[0] == 'x' ? "x" : "Return");
        EXPECT_EQ(end, last) << "after typing " << (text[0] == 'x' ? "x" : "Return");
    }
    // The markers in the XML say the same.
    const std::string tables = docxmodel::DescribeTables(model);
    WithSavedCopy("edges", [&](DXmlWordModel& fresh) {
        EXPECT_EQ(docxmodel::DescribeTables(fresh), tables) << MainXml(*this);
    });
}

} // namespace

namespace {

/// Sets up a search from the start of the main story for `find`, replaced by `by`.
void StartSearch(DXmlWordModel& m, const std::u16string& find, const std::u16string& by) {
    // Puts the caret at 0 first, so the search does not depend on where an earlier edit or
    // bookmark selection left it. An ASSERT here ends this helper only; its callers go on.
    DSelection caret{0, 0};
    ISelectionChanger* changer = m.GetSelectionChanger();
    ASSERT_NE(changer, nullptr);
    ASSERT_EQ(changer->SetSelection(kDomainMain, 1, &caret, SelectionSourceType(0), 0x7FFF7FFF,
                                    0x7FFF7FFF),
              kResultOk);
    ASSERT_EQ(m.InitializeFindReplace(3, 0), kResultOk);
    const VString f = Wide(find), b = Wide(by);
    ASSERT_EQ(m.SetFindReplaceParameters(&f, &b, 16), kResultOk);
}

/// Every hit replaced by one replace-all; how many.
uint32_t ReplaceAllIn(DXmlWordModel& m, const std::u16string& find, const std::u16string& by) {
    StartSearch(m, find, by);
    uint32_t count = 0;
    // Bounded like the loop in the link case above, so an unfinished search cannot run forever.
    for (int round = 0; round < 8; ++round) {
        pgw_find_status status{};
        EXPECT_EQ(m.ReplaceAll(&status, &count), kResultOk);
        if (status == kPgwFindAllSearched)
            break;
    }
    // Ends the search on the way out of the loop either way, so that the next one starts from its
    // own parameters.
    EXPECT_EQ(m.EndFindReplace(), kResultOk);
    return count;
}

/// Every hit replaced one at a time, as the find bar's Replace does; how many.
uint32_t ReplaceEachIn(DXmlWordModel& m, const std::u16string& find, const std::u16string& by) {
    StartSearch(m, find, by);
    pgw_find_status status{};
    // Finds the first hit only. From then on the status Replace gives back tells whether there is
    // another one to replace, so the loop needs no further FindNext.
    EXPECT_EQ(m.FindNext(&status), kResultOk);
    uint32_t count = 0;
    // The limit matters when the replacement holds the find text: with "cat" replaced by "cat
    // cat", a search that entered its own replacement would never come to an end.
    while (status == kPgwFindFound && count < 1000) {
        EXPECT_EQ(m.Replace(&status), kResultOk);
        ++count;
    }
    EXPECT_EQ(m.EndFindReplace(), kResultOk);
    return count;
}

Parts MixedParagraphs() {
    Parts parts;
    // Opens a bold run and its text element but does not close them; each use adds the text and
    // both closing tags.
    const std::string bold = "<w:r><w:rPr><w:b/></w:rPr><w:t>";
    // Leaving out the field's instruction, the four paragraphs hold 3, 4, 2 and 2 times "cat",
    // eleven in all.
    parts.body =
        // A hit split over three runs, and one that ends where bold text begins.
        P(T("a c") + bold + "a</w:t></w:r>" + T("t and cat") + bold + "s cat</w:t></w:r>") +
        // Bookmarks around a hit, empty beside one, and over two.
        P(T("one ") + "<w:bookmarkStart w:id=\"1\" w:name=\"a\"/>" + T("cat") +
          "<w:bookmarkEnd w:id=\"1\"/><w:bookmarkStart w:id=\"2\" w:name=\"b\"/>"
          "<w:bookmarkEnd w:id=\"2\"/>" +
          T(" cat ") + "<w:bookmarkStart w:id=\"3\" w:name=\"c\"/>" + T("cat cat") +
          "<w:bookmarkEnd w:id=\"3\"/>" + T(" end")) +
        // A field whose instruction holds the word and whose result holds a hit.
        P(T("see ") +
          "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
          "<w:r><w:instrText xml:space=\"preserve\"> REF cat </w:instrText></w:r>"
          "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
          T("the cat") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" + T(" cat.")) +
        // A smart tag around a hit.
        P("<w:smartTag w:uri=\"urn:x\" w:element=\"animal\">" + T("cat") + "</w:smartTag>" +
          T(" cat"));
    return parts;
}

// Replace-all gives what replacing each hit in turn gives: the same text and the same XML of
// the main part, around runs, bookmarks, a field and a smart tag, for a longer, a shorter, an
// empty replacement and one that holds the find text; its undo gives the original back.
TEST(DocxReplaceAll, AgreesWithReplacingEachHit) {
    const struct {
        const char* name;
        std::u16string find, by;
    } cases[] = {
        {"longer", u"cat", u"tiger"},     {"shorter", u"cat", u"ox"},
        {"empty", u"cat", u""},           {"holds the find text", u"cat", u"cat cat"},
        {"over a space", u"t c", u"T-C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const std::string path = dir / "doc.docx";
        docxfixture::WriteDocx(path, MixedParagraphs());
        // Two models opened from one file, each with its own directory, so the edits of one cannot
        // reach the other and any difference comes from the way of replacing.
        DocxModelTest::Reopened all(dir / "all"), each(dir / "each");
        ASSERT_EQ(all.Open(path), kResultOk);
        ASSERT_EQ(each.Open(path), kResultOk);
        const std::string original = docxmodel::ReadParts(all.model)[DXmlWordModel::kMainDocPart];
        const std::u16string originalText = docxmodel::StoryText(all.model, kDomainMain);
        const uint32_t replaced = ReplaceAllIn(all.model, c.find, c.by);
        EXPECT_EQ(ReplaceEachIn(each.model, c.find, c.by), replaced);
        // Keeps the comparison from passing with nothing replaced. The smallest count comes from
        // "t c": three in the bookmark paragraph and one in the smart tag paragraph, without the
        // one that would run over the field's end.
        EXPECT_GE(replaced, 4u);
        EXPECT_EQ(docxmodel::StoryText(all.model, kDomainMain),
                  docxmodel::StoryText(each.model, kDomainMain));
        EXPECT_EQ(docxmodel::ReadParts(all.model)[DXmlWordModel::kMainDocPart],
                  docxmodel::ReadParts(each.model)[DXmlWordModel::kMainDocPart]);
        EXPECT_EQ(docxmodel::DescribeTables(all.model), docxmodel::DescribeTables(each.model));
        // A single undo, and the whole original is expected back: a replace-all is one step
        // however many hits it had.
        ASSERT_EQ(all.model.Undo(), kResultOk);
        EXPECT_EQ(docxmodel::StoryText(all.model, kDomainMain), originalText);
        EXPECT_EQ(docxmodel::ReadParts(all.model)[DXmlWordModel::kMainDocPart], original);
    }
}

// A part found to hold no bookmark is looked at again once one is added: a replace-all around
// it after a first one (which found none) leaves the same XML as in a document where the
// bookmark was added before any search.
TEST(DocxReplaceAll, SeesABookmarkAddedAfterAnEarlierSearch) {
    // The hits in the first paragraph are at 4 to 7 and 12 to 15. So 4-7 lies exactly on the
    // first, 8-12 is "two " between them, 4-15 runs from the start of one to the end of the other,
    // and 12-12 is empty just before the second.
    const struct {
        const char* name;
        uint32_t start, end; // the bookmark, in "one cat two cat three"
        std::u16string by;
    } cases[] = {
        {"around a hit", 4, 7, u"dog"},
        {"between hits", 8, 12, u""},
        {"over two hits", 4, 15, u"cat cat"},
        {"empty before a hit", 12, 12, u"lion"},
    };
    Parts parts;
    // "far" occurs in the second paragraph alone, which lets the first search run without touching
    // the one that gets the bookmark.
    parts.body = P(T("one cat two cat three")) + P(T("far cat far"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const std::string path = dir / "doc.docx";
        docxfixture::WriteDocx(path, parts);
        // Both documents get the same bookmark and the same replacements; the order is what
        // differs. `late` is searched before it has a bookmark, `early` after.
        DocxModelTest::Reopened late(dir / "late"), early(dir / "early");
        ASSERT_EQ(late.Open(path), kResultOk);
        ASSERT_EQ(early.Open(path), kResultOk);
        auto addBookmark = [&](DXmlWordModel& m) {
            DSelection range{c.start, c.end};
            ASSERT_EQ(m.GetSelectionChanger()->SetSelection(
                          kDomainMain, 1, &range, SelectionSourceType(0), 0x7FFF7FFF, 0x7FFF7FFF),
                      kResultOk);
            const VString name = Wide(u"mark");
            ASSERT_EQ(m.AddBookmark(&name), kResultOk);
        };
        // In the second paragraph only: it does not move the bookmark's place.
        EXPECT_EQ(ReplaceAllIn(late.model, u"far", u"near"), 2u);
        addBookmark(late.model);
        addBookmark(early.model);
        // Brings `early` to the same text as `late`, so that the "cat" replacements below start
        // from equal documents.
        EXPECT_EQ(ReplaceAllIn(early.model, u"far", u"near"), 2u);
        // Three hits: two in the first paragraph and the one in the second, between the two words
        // replaced before.
        EXPECT_EQ(ReplaceAllIn(late.model, u"cat", c.by), 3u);
        EXPECT_EQ(ReplaceAllIn(early.model, u"cat", c.by), 3u);
        EXPECT_EQ(docxmodel::StoryText(late.model, kDomainMain),
                  docxmodel::StoryText(early.model, kDomainMain));
        // Equal text is not enough here: a bookmark overlooked by the later search would show in
        // where its markers stand in the XML, and in the tables compared next.
        EXPECT_EQ(docxmodel::ReadParts(late.model)[DXmlWordModel::kMainDocPart],
                  docxmodel::ReadParts(early.model)[DXmlWordModel::kMainDocPart]);
        EXPECT_EQ(docxmodel::DescribeTables(late.model), docxmodel::DescribeTables(early.model));
    }
}

} // namespace

} // namespace test_docx_editing
