// Inserting into the stories of a .docx: the tracked byte edits and the paragraph offsets they
// move, typed text by the kind of character before it, paragraph splits and run splits, each
// checked byte for byte and undone and redone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "docx-edit-fixture.h"
#include "docx-package-fixture.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-main-doc-part.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/word-state.h"

namespace test_docx_insert {

namespace {

using docxedit::Capture;
using docxedit::Describe;
using docxedit::State;
using docxfixture::P;
using docxfixture::T;

/// An element of no character: inserting or removing it leaves every story's text alone.
const std::string kMark = "<w:proofErr w:type=\"gramStart\"/>";

std::string TextBox(const std::string& content) {
    return "<w:r><w:pict><v:shape style=\"width:72pt;height:1in\"><v:textbox><w:txbxContent>" +
           content + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
}

/// The n-th (from 0) occurrence of `what` in `text`.
size_t Nth(const std::string& text, const std::string& what, unsigned n) {
    size_t at = text.find(what);
    while (n-- > 0 && at != std::string::npos)
        at = text.find(what, at + 1);
    return at;
}

// A zero-character element inserted through the story part moves exactly the paragraphs that
// start at or after it, in the main text and in the text boxes of the same XML alike; the
// stories read back unchanged, and undo and redo give back each state byte for byte.
TEST(DocxByteEdits, InsertionMovesTheParagraphsAtAndAfterIt) {
    docxfixture::Parts parts;
    parts.body = P(T("one")) + P(T("two") + TextBox(P(T("in box")) + P(T("b2")))) + P(T("three"));
    docxedit::EditSession s;
    ASSERT_EQ(s.Open(parts), kResultOk);
    const State original = s.Capture();
    const std::string& xml = original.parts[DXmlWordModel::kMainDocPart];
    ASSERT_EQ(original.texts[kDomainMain], u"one\rtwo\x08\rthree\r");
    ASSERT_EQ(original.texts[kDomainTextBoxes].substr(0, 10), u"in box\rb2\r");

    struct Case {
        const char* name;
        DomainType domain;
        uint32_t domainCp; // the paragraph the edit is in (kNoCp: none named)
        size_t at;
    } cases[] = {
        {"inside the first paragraph", kDomainMain, 0, Nth(xml, "<w:r>", 0)},
        {"at the third paragraph's start tag", kDomainMain, 9, Nth(xml, "<w:p>", 4)},
        {"inside the second paragraph, before its text box", kDomainMain, 4,
         Nth(xml, "<w:r><w:pict>", 0)},
        {"in the text box's first paragraph", kDomainTextBoxes, 0, Nth(xml, "<w:r>", 3)},
        {"no paragraph named, in the text box's second", kDomainTextBoxes, DXmlDomainPart::kNoCp,
         Nth(xml, "<w:p>", 3) + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.at, std::string::npos);
        s.UseDomain(c.domain);
        DXmlDomainPart* part = s.Part(c.domain);
        const uint32_t cp = c.domainCp == DXmlDomainPart::kNoCp ? c.domainCp : s.Cp(c.domainCp);
        ASSERT_EQ(s.Edit([&] {
            return part->InsertAndTrack(cp, uint32_t(c.at), kMark.data(), uint32_t(kMark.size()));
        }),
                  kResultOk);
        State expected = original;
        expected.parts[DXmlWordModel::kMainDocPart].insert(c.at, kMark);
        for (docxedit::Paragraph& p : expected.paragraphs)
            if (p.offset >= c.at)
                p.offset += unsigned(kMark.size());
        const State inserted = s.Capture();
        EXPECT_TRUE(inserted == expected) << Describe(inserted) << "expected:\n"
                                          << Describe(expected);
        s.ExpectUndoRedo(original, expected);

        ASSERT_EQ(s.Edit([&] {
            return part->RemoveAndTrack(cp, uint32_t(c.at), uint32_t(kMark.size()));
        }),
                  kResultOk);
        const State removed = s.Capture();
        EXPECT_TRUE(removed == original) << Describe(removed);
        s.ExpectUndoRedo(expected, original);
    }
}

// The notes live in their own part: an edit there moves the notes' paragraphs only, though
// the main text's offsets lie numerically behind the edit.
TEST(DocxByteEdits, AnEditOfTheFootnotesLeavesTheMainTextsOffsets) {
    docxfixture::Parts parts;
    parts.body =
        P(T("a") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>") + P(T("bb")) + P(T("ccc"));
    parts.footnotes = "<w:footnote w:id=\"1\">" + P(T("note")) + P(T("more")) + "</w:footnote>";
    docxedit::EditSession s;
    ASSERT_EQ(s.Open(parts), kResultOk);
    const State original = s.Capture();
    const std::string& notes = original.parts[DXmlWordModel::kFootnotesPart];
    const size_t at = Nth(notes, "<w:r>", 0);
    ASSERT_NE(at, std::string::npos);

    s.UseDomain(kDomainFootnotes);
    DXmlDomainPart* part = s.Part(kDomainFootnotes);
    ASSERT_EQ(s.Edit([&] {
        return part->InsertAndTrack(s.Cp(0), uint32_t(at), kMark.data(), uint32_t(kMark.size()));
    }),
              kResultOk);
    State expected = original;
    expected.parts[DXmlWordModel::kFootnotesPart].insert(at, kMark);
    uint32_t first = 0;
    uint32_t end = 0;
    s.model.GetDomainManager()->DomainCP2DocumentCP(0, &first);
    end = first + original.domainSizes[kDomainFootnotes];
    unsigned moved = 0;
    for (docxedit::Paragraph& p : expected.paragraphs)
        if (p.start >= first && p.start < end && p.offset >= at) {
            p.offset += unsigned(kMark.size());
            ++moved;
        }
    EXPECT_EQ(moved, 1u); // the second note paragraph; the first starts before the edit
    const State inserted = s.Capture();
    EXPECT_TRUE(inserted == expected) << Describe(inserted) << "expected:\n" << Describe(expected);
    s.ExpectUndoRedo(original, expected);
}

// A removal reaching past the part's end fails and leaves the bytes, the offsets and the
// change files as they were; an insertion of nothing does nothing.
TEST(DocxByteEdits, AFailedRemovalChangesNothing) {
    docxfixture::Parts parts;
    parts.body = P(T("one")) + P(T("two"));
    docxedit::EditSession s;
    ASSERT_EQ(s.Open(parts), kResultOk);
    const State original = s.Capture();
    const uint32_t size = uint32_t(original.parts[DXmlWordModel::kMainDocPart].size());
    s.UseDomain(kDomainMain);
    DXmlDomainPart* part = s.Part(kDomainMain);
    EXPECT_NE(s.Edit([&] { return part->RemoveAndTrack(s.Cp(0), size - 4, 10); }), kResultOk);
    EXPECT_EQ(s.Edit([&] { return part->InsertAndTrack(s.Cp(0), 10, "", 0); }), kResultOk);
    const State after = s.Capture();
    EXPECT_TRUE(after == original) << Describe(after);
}

} // namespace

namespace {

/// A run of `text` in a w:t without xml:space.
std::string R(const std::string& text) {
    return "<w:r><w:t>" + text + "</w:t></w:r>";
}

constexpr char kPreserve[] = "<w:t xml:space=\"preserve\">";
const std::string kFootnoteRun = "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
                                 "<w:footnoteReference w:id=\"1\"/></w:r>";
const std::string kFootnotes = "<w:footnote w:id=\"1\">" + P(R("nt")) + "</w:footnote>";
const std::string kIns = "<w:ins w:id=\"1\" w:author=\"A\">";
const std::string kTable = "<w:tbl><w:tr><w:tc>" + P(R("a")) + "</w:tc></w:tr></w:tbl>" + P(R("z"));
const std::string kField = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                           "<w:r><w:instrText> PAGE </w:instrText></w:r>"
                           "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
                           R("1") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";

/// Text typed into one story of a small package: the body (for a footnote the footnotes
/// part's content) afterwards byte for byte; empty when the edit is refused.
struct InsertCase {
    const char* name;
    std::string body;
    DomainType domain;
    uint32_t cp; // in the domain
    std::u16string text;
    std::string expected;
    ResultCode rc = kResultOk;
    std::string footnotes = "";
};

/// Types the case's text through AddText inside one linked change, then checks the body, the
/// tables against a fresh open of the result, and undo and redo byte for byte.
void RunInsertCase(const InsertCase& c) {
    SCOPED_TRACE(c.name);
    docxfixture::Parts parts;
    parts.body = c.body;
    parts.footnotes = c.footnotes;
    docxedit::EditSession s;
    ASSERT_EQ(s.Open(parts), kResultOk);
    s.UseDomain(c.domain);
    const State before = s.Capture();
    const uint32_t cp = s.Cp(c.cp);
    const auto* units = reinterpret_cast<const uint16_t*>(c.text.data());
    const uint32_t count = uint32_t(c.text.size());
    const ResultCode rc =
        s.Edit([&] { return s.Part(c.domain)->AddText(cp, units, count); }, cp, count);
    ASSERT_EQ(rc, c.rc);
    const State after = s.Capture();
    if (c.rc != kResultOk) {
        EXPECT_TRUE(after == before) << Describe(after);
        return;
    }
    if (c.domain == kDomainFootnotes)
        EXPECT_EQ(docxedit::Inner(after.parts[DXmlWordModel::kFootnotesPart], "w:footnotes"),
                  c.expected);
    else
        EXPECT_EQ(docxedit::Body(after.parts[DXmlWordModel::kMainDocPart]), c.expected);
    EXPECT_EQ(after.domainSizes[c.domain], before.domainSizes[c.domain] + count);
    docxedit::ExpectAsFreshlyOpened(after, parts);
    s.ExpectUndoRedo(before, after);
}

} // namespace

// Text typed after each kind of character goes where that kind says: inside the text element
// after text, in a new text element after a run element, in a run of its own before the first
// run of a paragraph, after an object's run and after a hyperlink, and between the halves of a
// tracked insertion; special characters become their elements.
TEST(DocxInsertText, ByTheKindOfThePreviousCharacter) {
    const std::string boldRun = "<w:r><w:rPr><w:b/></w:rPr><w:t>abc</w:t></w:r>";
    const std::string centred = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
    const std::string link = "<w:hyperlink w:anchor=\"t\">";
    const InsertCase cases[] = {
        {"a letter inside a text element", P(R("abc")), kDomainMain, 2, u"x", P(R("abxc"))},
        {"a letter at a paragraph's start", "<w:p>" + centred + boldRun + "</w:p>", kDomainMain, 0,
         u"x",
         "<w:p>" + centred + "<w:r><w:rPr><w:b/></w:rPr>" + kPreserve + "x</w:t></w:r>" + boldRun +
             "</w:p>"},
        {"a space after the last letter", P(R("abc")), kDomainMain, 3, u" ",
         P(std::string("<w:r><w:t>abc</w:t>") + kPreserve + " </w:t></w:r>")},
        {"text ending in a space inside the element", P(R("abc")), kDomainMain, 1, u"x ",
         P(R("ax bc"))},
        {"a, a tab and b inside the element", P(R("abc")), kDomainMain, 1, u"a\tb",
         P(std::string("<w:r><w:t>a</w:t>") + kPreserve + "a</w:t><w:tab/>" + kPreserve +
           "b</w:t>" + kPreserve + "bc</w:t></w:r>")},
        {"a tab after the last letter", P(R("abc")), kDomainMain, 3, u"\t",
         P("<w:r><w:t>abc</w:t><w:tab/></w:r>")},
        {"markup and control characters", P(R("ab")), kDomainMain, 1, u"&<>\"'\x01",
         P(R("a&amp;&lt;&gt;\"'_b"))},
        {"a letter after a tab", P("<w:r><w:t>a</w:t><w:tab/></w:r>"), kDomainMain, 2, u"x",
         P(std::string("<w:r><w:t>a</w:t><w:tab/>") + kPreserve + "x</w:t></w:r>")},
        {"a letter after a note reference", P(R("a") + kFootnoteRun), kDomainMain, 2, u"x",
         P(R("a") + kFootnoteRun + "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/>" +
           "</w:rPr>" + kPreserve + "x</w:t></w:r>"),
         kResultOk, kFootnotes},
        {"a letter after a hyperlink", P(link + R("ab") + "</w:hyperlink>"), kDomainMain, 5, u"x",
         P(link + R("ab") + "</w:hyperlink><w:r>" + kPreserve + "x</w:t></w:r>")},
        {"a letter at the start of a hyperlink's text", P(link + R("ab") + "</w:hyperlink>"),
         kDomainMain, 2, u"x",
         P(link + "<w:r>" + kPreserve + "x</w:t></w:r>" + R("ab") + "</w:hyperlink>")},
        {"a letter inside a tracked insertion", P(kIns + R("ab") + "</w:ins>"), kDomainMain, 1,
         u"x",
         P(kIns + R("a") + "</w:ins><w:r>" + kPreserve + "x</w:t></w:r>" + kIns + "<w:r>" +
           kPreserve + "b</w:t></w:r></w:ins>")},
        {"a letter into an empty paragraph element", P(R("a")) + "<w:p/>", kDomainMain, 2, u"x",
         P(R("a")) + "<w:p><w:pPr></w:pPr><w:r>" + kPreserve + "x</w:t></w:r></w:p>"},
        {"a letter after a field's separator", P(R("a") + kField), kDomainMain, 7, u"x",
         P(R("a") +
           "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
           "<w:r>" + kPreserve + "x</w:t></w:r>" + R("1") +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>")},
        {"a letter after a note reference in the same run",
         P("<w:r><w:footnoteReference w:id=\"1\"/><w:t>b</w:t></w:r>"), kDomainMain, 1, u"x",
         P(std::string("<w:r><w:footnoteReference w:id=\"1\"/>") + kPreserve +
           "x</w:t><w:t>b</w:t></w:r>"),
         kResultOk, kFootnotes},
        {"a tab after a space inside the element", P(R("ab cd")), kDomainMain, 3, u"\t",
         P(std::string("<w:r><w:t xml:space=\"preserve\">ab </w:t><w:tab/>") + kPreserve +
           "cd</w:t></w:r>")},
        {"a letter in a table cell", kTable, kDomainMain, 1, u"x",
         "<w:tbl><w:tr><w:tc>" + P(R("ax")) + "</w:tc></w:tr></w:tbl>" + P(R("z"))},
        {"a letter after a table row", kTable, kDomainMain, 3, u"x",
         "<w:tbl><w:tr><w:tc>" + P(R("a")) + "</w:tc></w:tr></w:tbl><w:p><w:pPr></w:pPr><w:r>" +
             kPreserve + "x</w:t></w:r>" + R("z") + "</w:p>"},
        {"a letter at a row's end", kTable, kDomainMain, 2, u"x", "", kErrBadArgument},
        {"a letter where a bookmark starts and another ends",
         P(R("ab") + "<w:bookmarkEnd w:id=\"1\"/><w:bookmarkStart w:id=\"0\" w:name=\"m\"/>" +
           R("cd") + "<w:bookmarkEnd w:id=\"0\"/>"),
         kDomainMain, 2, u"x",
         P(R("ab") + "<w:bookmarkEnd w:id=\"1\"/><w:bookmarkStart w:id=\"0\" w:name=\"m\"/>" +
           "<w:r>" + kPreserve + "x</w:t></w:r>" + R("cd") + "<w:bookmarkEnd w:id=\"0\"/>")},
        {"a letter in a text box", P(R("a") + TextBox(P(R("in")))) + P(R("z")), kDomainTextBoxes, 2,
         u"x", P(R("a") + TextBox(P(R("inx")))) + P(R("z"))},
        {"a letter in a footnote", P(R("a") + kFootnoteRun), kDomainFootnotes, 1, u"x",
         "<w:footnote w:id=\"1\">" + P(R("nxt")) + "</w:footnote>", kResultOk, kFootnotes},
    };
    for (const InsertCase& c : cases)
        RunInsertCase(c);
}

// The first character of a story takes the paragraph-start path though a character of the
// story before precedes it; a long text goes in (and out again) in the change file's pieces.
TEST(DocxInsertText, StoryStartsAndLongText) {
    std::u16string longText;
    std::string longXml;
    for (int i = 0; i < 700; ++i) {
        longText += u"ab\U0001F600";
        longXml += "ab\xF0\x9F\x98\x80";
    }
    const InsertCase cases[] = {
        {"the first character of a footnote", P(R("a") + kFootnoteRun), kDomainFootnotes, 0, u"x",
         "<w:footnote w:id=\"1\"><w:p><w:pPr></w:pPr><w:r>" + std::string(kPreserve) +
             "x</w:t></w:r>" + R("nt") + "</w:p></w:footnote>",
         kResultOk, kFootnotes},
        {"the first character of a text box", P(R("a") + TextBox(P(R("in")))) + P(R("z")),
         kDomainTextBoxes, 0, u"x",
         P(R("a") + TextBox("<w:p><w:pPr></w:pPr><w:r>" + std::string(kPreserve) + "x</w:t></w:r>" +
                            R("in") + "</w:p>")) +
             P(R("z"))},
        {"a long text with pairs", P(R("ab")) + P(R("c")), kDomainMain, 1, longText,
         P(R("a" + longXml + "b")) + P(R("c"))},
    };
    for (const InsertCase& c : cases)
        RunInsertCase(c);
}

// Characters outside the Basic Multilingual Plane are written as one 4-byte sequence and read
// back as the same two positions; an unpaired surrogate and U+FFFF become U+FFFD; nothing is
// put between the halves of a pair, and nothing right after a field's begin character.
TEST(DocxInsertText, SurrogatesAndRefusals) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string replacement = "\xEF\xBF\xBD";
    const InsertCase cases[] = {
        {"an emoji", P(R("ab")), kDomainMain, 1, u"\U0001F600", P(R("a" + emoji + "b"))},
        {"an unpaired surrogate and U+FFFF", P(R("ab")), kDomainMain, 1, u"\xD800\xFFFF",
         P(R("a" + replacement + replacement + "b"))},
        {"a low surrogate first", P(R("ab")), kDomainMain, 1, u"\xDC00x",
         P(R("a" + replacement + "xb"))},
        {"between the halves of a pair", P(R("a" + emoji + "b")), kDomainMain, 2, u"x", "",
         kErrBadArgument},
        {"right after a field's begin character", P(R("a") + kField), kDomainMain, 2, u"x", "",
         kErrBadArgument},
    };
    for (const InsertCase& c : cases)
        RunInsertCase(c);
}

// Return splits the paragraph: the elements open at the point close and the paragraph, its
// runs, text elements and tracked changes reopen; a smart tag stays with the text before; at
// a paragraph's start an empty paragraph with the same properties goes before it. The mark
// that ends the first half takes the run properties of the character before it.
TEST(DocxInsertParagraph, SplitsCloseAndReopenTheOpenElements) {
    const std::string centred = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
    const std::string centredBold = "<w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr>";
    const std::string bold = "<w:rPr><w:b/></w:rPr>";
    const std::string smartTag = "<w:smartTag w:uri=\"u\" w:element=\"e\">";
    const InsertCase cases[] = {
        {"in the middle of a bold run",
         "<w:p>" + centred + "<w:r>" + bold + "<w:t>abcd</w:t>" + "</w:r></w:p>", kDomainMain, 2,
         u"\r",
         "<w:p>" + centredBold + "<w:r>" + bold + kPreserve + "ab</w:t></w:r></w:p><w:p>" +
             centred + "<w:r>" + bold + kPreserve + "cd</w:t></w:r></w:p>"},
        {"at the end of the last paragraph", P(R("ab")), kDomainMain, 2, u"\r",
         P(R("ab")) + "<w:p></w:p>"},
        {"at a paragraph's start",
         P(R("ab")) + "<w:p>" + centred + "<w:r><w:rPr><w:i/></w:rPr><w:t>c</w:t></w:r></w:p>",
         kDomainMain, 3, u"\r",
         P(R("ab")) + "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:i/></w:rPr></w:pPr></w:p>" +
             "<w:p>" + centred + "<w:r><w:rPr><w:i/></w:rPr>" + kPreserve + "c</w:t></w:r></w:p>"},
        {"inside a smart tag", P(smartTag + R("abcd") + "</w:smartTag>"), kDomainMain, 2, u"\r",
         P(smartTag + "<w:r>" + kPreserve + "ab</w:t></w:r></w:smartTag>") + "<w:p><w:r>" +
             kPreserve + "cd</w:t></w:r></w:p>"},
        {"inside a tracked insertion", P(kIns + R("abcd") + "</w:ins>"), kDomainMain, 2, u"\r",
         P(kIns + "<w:r>" + kPreserve + "ab</w:t></w:r></w:ins>") +
             P(kIns + "<w:r>" + kPreserve + "cd</w:t></w:r></w:ins>")},
        {"right before a space", P(R("ab cd")), kDomainMain, 2, u"\r",
         P(std::string("<w:r>") + kPreserve + "ab</w:t></w:r>") +
             P(std::string("<w:r>") + kPreserve + " cd</w:t></w:r>")},
        {"text with a paragraph mark and a cell mark", P(R("xy")), kDomainMain, 1,
         u"a\rb\x07"
         u"c",
         P(std::string("<w:r>") + kPreserve + "xa</w:t></w:r>") + "<w:p><w:pPr></w:pPr><w:r>" +
             kPreserve + "b</w:t></w:r></w:p><w:p><w:pPr></w:pPr><w:r>" + kPreserve +
             "c</w:t></w:r><w:r>" + kPreserve + "y</w:t></w:r></w:p>"},
        {"in a table cell", kTable, kDomainMain, 1, u"\r",
         "<w:tbl><w:tr><w:tc>" + P(R("a")) + "<w:p></w:p></w:tc></w:tr></w:tbl>" + P(R("z"))},
        {"at a row's end", kTable, kDomainMain, 2, u"\r", "", kErrBadArgument},
        {"in a text box", P(R("a") + TextBox(P(R("in")))) + P(R("z")), kDomainTextBoxes, 1, u"\r",
         P(R("a") + TextBox(P(std::string("<w:r>") + kPreserve + "i</w:t></w:r>") +
                            P(std::string("<w:r>") + kPreserve + "n</w:t></w:r>"))) +
             P(R("z"))},
        {"in a footnote", P(R("a") + kFootnoteRun), kDomainFootnotes, 1, u"\r",
         "<w:footnote w:id=\"1\">" + P(std::string("<w:r>") + kPreserve + "n</w:t></w:r>") +
             P(std::string("<w:r>") + kPreserve + "t</w:t></w:r>") + "</w:footnote>",
         kResultOk, kFootnotes},
        // A hyperlink's tags are characters of the story: closing it at the split would move
        // its end before the new mark, so the split is refused and nothing changes.
        {"inside a hyperlink", P("<w:hyperlink w:anchor=\"t\">" + R("abcd") + "</w:hyperlink>"),
         kDomainMain, 4, u"\r", "", kErrBadArgument},
    };
    for (const InsertCase& c : cases)
        RunInsertCase(c);
}

namespace {

/// The story's text through the part's window as it stands (no cache cleared first).
std::u16string WindowText(DXmlDomainPart* part, uint32_t first, uint32_t count) {
    std::vector<uint16_t> units;
    EXPECT_EQ(part->GetTextUnits(first, count, &units), kResultOk);
    return std::u16string(units.begin(), units.end());
}

struct Format {
    uint32_t first = 0, end = 0;
    uint16_t hps = 0;
    bool operator==(const Format& o) const {
        return first == o.first && end == o.end && hps == o.hps;
    }
};

Format FormatAt(DXmlDomainPart* part, uint32_t cp) {
    Format f;
    wdSmallCHP chp;
    EXPECT_EQ(part->GetCharacterFormat(cp, nullptr, &f.first, &f.end, &chp), kResultOk) << cp;
    f.hps = chp.hps;
    return f;
}

} // namespace

// Keystrokes typed one by one into one linked change: after each, the text window and the
// format caches that a keystroke keeps (instead of clearing) answer as a fresh parse does, the
// story reads as a plain model of it; one undo takes all three back, one redo brings them.
TEST(DocxInsertText, KeystrokesKeepTheCachesRightAndUndoAsOne) {
    docxfixture::Parts parts;
    parts.body =
        P("<w:r><w:rPr><w:sz w:val=\"40\"/></w:rPr><w:t>ab</w:t></w:r>" + R("cd")) + P(R("ef gh"));
    docxedit::EditSession s;
    ASSERT_EQ(s.Open(parts), kResultOk);
    s.UseDomain(kDomainMain);
    DXmlDomainPart* part = s.Part(kDomainMain);
    const State original = s.Capture();
    std::u16string plain = original.texts[kDomainMain];
    ASSERT_EQ(plain, u"abcd\ref gh\r");

    struct Key {
        uint32_t cp;
        char16_t ch;
    } keys[] = {{1, u'x'}, {2, u'y'}, {6, u'z'}, {9, u'q'}, {0, u'w'}, {12, u'!'}};
    ASSERT_EQ(s.model.StartLinkedChange(DWordModelBase::kChangeText, true), kResultOk);
    for (size_t k = 0; k < 3; ++k) {
        const Key& key = keys[k];
        SCOPED_TRACE(k);
        // The caches hold the whole story and every run's format before the keystroke.
        (void)WindowText(part, 0, uint32_t(plain.size()));
        for (uint32_t cp = 0; cp < plain.size(); ++cp)
            (void)FormatAt(part, cp);
        const uint16_t unit = key.ch;
        ASSERT_EQ(part->AddText(key.cp, &unit, 1), kResultOk);
        s.model.GetGenericChange()->AddText(-1, key.cp, 1);
        plain.insert(key.cp, 1, key.ch);
        EXPECT_EQ(WindowText(part, 0, uint32_t(plain.size())), plain);
        std::vector<Format> cached;
        for (uint32_t cp = 0; cp < plain.size(); ++cp)
            cached.push_back(FormatAt(part, cp));
        part->ClearCache();
        for (uint32_t cp = 0; cp < plain.size(); ++cp)
            EXPECT_TRUE(FormatAt(part, cp) == cached[cp])
                << "cp " << cp << ": " << FormatAt(part, cp).first << "-" << FormatAt(part, cp).end
                << " " << FormatAt(part, cp).hps << " cached " << cached[cp].first << "-"
                << cached[cp].end << " " << cached[cp].hps;
    }
    ASSERT_EQ(s.model.EndLinkedChange(), kResultOk);
    const State typed = s.Capture();
    EXPECT_EQ(typed.texts[kDomainMain], plain);
    docxedit::ExpectAsFreshlyOpened(typed, parts);
    s.ExpectUndoRedo(original, typed);

    // The rest as separate changes, each undone and redone.
    for (size_t k = 3; k < std::size(keys); ++k) {
        SCOPED_TRACE(k);
        const State before = s.Capture();
        const uint16_t unit = keys[k].ch;
        ASSERT_EQ(s.Edit([&] { return part->AddText(keys[k].cp, &unit, 1); }, keys[k].cp, 1),
                  kResultOk);
        plain.insert(keys[k].cp, 1, keys[k].ch);
        const State after = s.Capture();
        EXPECT_EQ(after.texts[kDomainMain], plain);
        docxedit::ExpectAsFreshlyOpened(after, parts);
        s.ExpectUndoRedo(before, after);
    }
}

// The XML of typed text: bare escaped text inside an existing element when nothing special is
// in it and no wrapping is asked for, whole elements otherwise; the field characters switch
// between instruction and result text.
TEST(DocxEscapeString, TextBecomesElementsWhereItMust) {
    const std::string t = kPreserve;
    struct Case {
        const char* name;
        std::u16string text;
        bool wrap;
        std::string xml;
        bool element;
    } cases[] = {
        {"plain text", u"ab", false, "ab", false},
        {"plain text wrapped", u"ab", true, t + "ab</w:t>", false},
        {"a tab between letters", u"a\tb", false, t + "a</w:t><w:tab/>" + t + "b</w:t>", true},
        {"a tab first", u"\tb", false, "<w:tab/>" + t + "b</w:t>", true},
        {"breaks", u"\v\f", false, "<w:br/><w:br w:type=\"page\"/>", true},
        {"carriage returns dropped", u"\ra\rb\r", false, "ab", false},
        {"only a carriage return", u"\r", true, "", false},
        {"a field",
         u"\x13 PAGE \x14"
         u"1\x15",
         true,
         "<w:fldChar w:fldCharType=\"begin\"/><w:instrText xml:space=\"preserve\"> PAGE "
         "</w:instrText><w:fldChar w:fldCharType=\"separate\"/>" +
             t + "1</w:t><w:fldChar w:fldCharType=\"end\"/>",
         true},
        {"markup, quotes and a control character", u"<&>\"'\x02", false, "&lt;&amp;&gt;\"'_",
         false},
        {"two- and three-byte characters", u"\u00E9\u20AC", false, "\xC3\xA9\xE2\x82\xAC", false},
        {"a surrogate pair", u"\U0001F600", false, "\xF0\x9F\x98\x80", false},
        {"a high surrogate at the end", u"a\xD83D", false, "a\xEF\xBF\xBD", false},
        {"a low surrogate alone",
         u"\xDE00"
         u"a",
         false,
         "\xEF\xBF\xBD"
         "a",
         false},
        {"U+FFFE", u"\xFFFE", false, "\xEF\xBF\xBD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* bytes = nullptr;
        unsigned length = 0;
        bool element = !c.element;
        ASSERT_EQ(DXmlDomainPart::EscapeString(reinterpret_cast<const uint16_t*>(c.text.data()),
                                               uint32_t(c.text.size()), c.wrap, &bytes, &length,
                                               &element),
                  kResultOk);
        EXPECT_EQ(std::string(bytes ? bytes : "", length), c.xml);
        EXPECT_EQ(element, c.element);
        std::free(bytes);
    }
    char* bytes = nullptr;
    unsigned length = 0;
    EXPECT_EQ(DXmlDomainPart::EscapeString(nullptr, 2, false, &bytes, &length, nullptr),
              kErrBadArgument);
}

namespace {

/// An edit of the XML alone (no character added), checked like the insertions: the body
/// afterwards, a fresh open of it, undo and redo.
struct XmlEditCase {
    const char* name;
    std::string body;
    std::function<ResultCode(DXmlDomainPart*, docxedit::EditSession&)> edit;
    std::string expected;
};

void RunXmlEditCase(const XmlEditCase& c) {
    SCOPED_TRACE(c.name);
    docxfixture::Parts parts;
    parts.body = c.body;
    docxedit::EditSession s;
    ASSERT_EQ(s.Open(parts), kResultOk);
    s.UseDomain(kDomainMain);
    const State before = s.Capture();
    DXmlDomainPart* part = s.Part(kDomainMain);
    ASSERT_EQ(s.Edit([&] { return c.edit(part, s); }), kResultOk);
    const State after = s.Capture();
    EXPECT_EQ(docxedit::Body(after.parts[DXmlWordModel::kMainDocPart]), c.expected);
    docxedit::ExpectAsFreshlyOpened(after, parts);
    if (after == before)
        return; // nothing to undo
    s.ExpectUndoRedo(before, after);
}

/// SplitRun at domain CP `cp`, expecting the gap right before `gapText` of the new XML.
std::function<ResultCode(DXmlDomainPart*, docxedit::EditSession&)> Split(uint32_t cp,
                                                                         std::string gapText) {
    return [cp, gapText](DXmlDomainPart* part, docxedit::EditSession& s) -> ResultCode {
        uint32_t gap = 0;
        OSTX_TRY(part->SplitRun(s.Cp(cp), &gap));
        const std::string xml = docxedit::PartBytes(part);
        EXPECT_EQ(xml.compare(gap, gapText.size(), gapText), 0)
            << "gap at " << gap << ": " << xml.substr(gap, 40);
        return kResultOk;
    };
}

} // namespace

// A run split closes the text element and the run at the point and reopens them with the run
// properties of the character after it; inside a hyperlink the hyperlink stays whole; instruction
// text is reopened as instruction text; at a paragraph's start nothing is split.
TEST(DocxSplitRun, ClosesAndReopensTheRun) {
    const std::string big = "<w:rPr><w:sz w:val=\"40\"/></w:rPr>";
    const std::string link = "<w:hyperlink w:anchor=\"t\">";
    const XmlEditCase cases[] = {
        {"between two letters", P("<w:r>" + big + "<w:t>abcd</w:t></w:r>"), Split(2, "<w:r>" + big),
         P("<w:r>" + big + "<w:t>ab</w:t></w:r><w:r>" + big + kPreserve + "cd</w:t></w:r>")},
        {"after a space", P(R("ab cd")), Split(3, "<w:r><w:t"),
         P(std::string("<w:r><w:t xml:space=\"preserve\">ab </w:t></w:r><w:r>") + kPreserve +
           "cd</w:t></w:r>")},
        {"inside a hyperlink", P(link + R("abcd") + "</w:hyperlink>"), Split(4, "<w:r>"),
         P(link + "<w:r><w:t>ab</w:t></w:r><w:r>" + kPreserve + "cd</w:t></w:r></w:hyperlink>")},
        {"inside a field instruction",
         P("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"),
         Split(3, "<w:r><w:instrText xml:space=\"preserve\">"),
         P("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PA</w:instrText>"
           "</w:r><w:r><w:instrText xml:space=\"preserve\">GE</w:instrText></w:r><w:r><w:fldChar "
           "w:fldCharType=\"end\"/></w:r>")},
        {"between two runs", P(R("ab") + R("cd")), Split(2, "<w:r><w:t>cd"), P(R("ab") + R("cd"))},
        {"at a paragraph's start", P(R("ab")) + P(R("cd")), Split(3, "<w:r><w:t>cd"),
         P(R("ab")) + P(R("cd"))},
    };
    for (const XmlEditCase& c : cases)
        RunXmlEditCase(c);
}

// A paragraph is made a tag pair with a w:pPr child (an empty element keeping its attributes);
// a text element gets xml:space="preserve" (added or corrected, never duplicated); where the
// element is already so, or the character has none, nothing changes.
TEST(DocxTagEdits, ParagraphTagsAndPreservingText) {
    auto ensure = [](uint32_t cp) {
        return [cp](DXmlDomainPart* part, docxedit::EditSession& s) {
            return part->EnsureParagraphTagIsSplit(s.Cp(cp));
        };
    };
    auto preserve = [](uint32_t cp) {
        return [cp](DXmlDomainPart* part, docxedit::EditSession& s) {
            return part->SetPreserveSpaceAttr(s.Cp(cp), true);
        };
    };
    const std::string centred = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
    const XmlEditCase cases[] = {
        {"an empty paragraph element", P(R("a")) + "<w:p w:rsidR=\"00AB\"/>" + P(R("b")), ensure(2),
         P(R("a")) + "<w:p w:rsidR=\"00AB\"><w:pPr></w:pPr></w:p>" + P(R("b"))},
        {"a paragraph without properties", P(R("a")) + P(R("b")), ensure(3),
         P(R("a")) + "<w:p><w:pPr></w:pPr>" + R("b") + "</w:p>"},
        {"a paragraph with properties", "<w:p>" + centred + R("a") + "</w:p>", ensure(0),
         "<w:p>" + centred + R("a") + "</w:p>"},
        {"a text element", P(R("ab")), preserve(1),
         P("<w:r><w:t xml:space=\"preserve\">ab</w:t></w:r>")},
        {"a text element with another space value",
         P("<w:r><w:t xml:space=\"default\">ab</w:t></w:r>"), preserve(0),
         P("<w:r><w:t xml:space=\"preserve\">ab</w:t></w:r>")},
        {"instruction text",
         P("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText>"
           "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"),
         preserve(2),
         P("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
           "xml:space=\"preserve\">PAGE</w:instrText></w:r><w:r><w:fldChar "
           "w:fldCharType=\"end\"/></w:r>")},
        {"already preserving", P(std::string("<w:r>") + kPreserve + "ab</w:t></w:r>"), preserve(1),
         P(std::string("<w:r>") + kPreserve + "ab</w:t></w:r>")},
        {"a tab", P("<w:r><w:tab/><w:t>a</w:t></w:r>"), preserve(0),
         P("<w:r><w:tab/><w:t>a</w:t></w:r>")},
    };
    for (const XmlEditCase& c : cases)
        RunXmlEditCase(c);
}

namespace {

/// One random sequence; how many of its edits were refused.
unsigned RandomTyping(uint32_t seed) {
    docxfixture::Parts parts;
    parts.body = std::string("<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/>") +
                 "</w:rPr><w:t>Bold text</w:t></w:r><w:bookmarkStart w:id=\"0\" w:name=\"m\"/>" +
                 R("plain") + "<w:hyperlink w:anchor=\"t\">" + R("link") + "</w:hyperlink></w:p>" +
                 P("<w:smartTag w:uri=\"u\" w:element=\"e\">" + R("smart") + "</w:smartTag>" +
                   kIns + R("inserted") + "</w:ins><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>") +
                 P(R("x") + "<w:bookmarkEnd w:id=\"0\"/>" + kField + R("\xF0\x9F\x98\x80y")) +
                 kTable + P(R("box") + TextBox(P(R("in box")))) + "<w:p/>";
    docxedit::EditSession s;
    if (s.Open(parts) != kResultOk) {
        ADD_FAILURE() << "open";
        return 0;
    }
    s.UseDomain(kDomainMain);
    DXmlDomainPart* part = s.Part(kDomainMain);
    const State original = s.Capture();
    std::u16string plain = original.texts[kDomainMain];
    const std::u16string pieces[] = {u"q",    u"w",          u" ", u"\t",   u"\r",
                                     u"ab c", u"\U0001F600", u"&", u"x\ry", u"  "};
    std::mt19937 rng(seed);
    std::vector<State> states{original};
    unsigned refused = 0;
    for (int step = 0; step < 70; ++step) {
        const uint32_t cp = uint32_t(rng() % plain.size()); // never after the last mark
        const std::u16string& text = pieces[rng() % std::size(pieces)];
        SCOPED_TRACE(testing::Message() << "step " << step << " at " << cp);
        const auto* units = reinterpret_cast<const uint16_t*>(text.data());
        const ResultCode rc =
            s.Edit([&] { return part->AddText(cp, units, uint32_t(text.size())); }, cp,
                   uint32_t(text.size()));
        const State after = s.Capture();
        if (rc == kErrBadArgument) {
            ++refused;
            EXPECT_TRUE(after == states.back()) << Describe(after);
            continue;
        }
        EXPECT_EQ(rc, kResultOk);
        if (rc != kResultOk)
            return refused;
        plain.insert(cp, text);
        EXPECT_EQ(after.texts[kDomainMain], plain);
        if (after.texts[kDomainMain] != plain)
            return refused;
        docxedit::ExpectAsFreshlyOpened(after, parts);
        if (testing::Test::HasFailure())
            return refused;
        states.push_back(after);
    }
    EXPECT_GT(states.size(), 40u);
    // A refused edit's linked change is recorded too (empty): undo and redo walk them all.
    DWordState* state = s.model.GetWordStatePointer();
    while (state->GetCurrentChangeNumber() != 0)
        if (s.model.Undo() != kResultOk) {
            ADD_FAILURE() << "undo";
            return refused;
        }
    {
        const State undone = s.Capture();
        EXPECT_EQ(undone.parts, original.parts);
        EXPECT_TRUE(undone.paragraphs == original.paragraphs);
        EXPECT_EQ(undone.domainSizes, original.domainSizes);
        EXPECT_TRUE(undone.texts == original.texts);
        EXPECT_TRUE(undone == original) << Describe(undone) << "original:\n" << Describe(original);
    }
    while (state->GetCurrentChangeNumber() < state->GetLastChangeNumber())
        if (s.model.Redo() != kResultOk) {
            ADD_FAILURE() << "redo";
            return refused;
        }
    EXPECT_TRUE(s.Capture() == states.back());
    return refused;
}

} // namespace

// Random typing and Return over a document of many structures (formatted runs, a hyperlink, a
// smart tag, a tracked insertion, a bookmark, a field, a tab, a table, a text box, an emoji):
// after every step the story reads as a plain model of it and as a fresh open of the XML; a refused
// edit changes nothing; undoing every step gives back the original bytes, redoing them the last.
// DOCX_INSERT_SEEDS sets how many seeds run (3 by default).
TEST(DocxInsertRandom, TypingAndReturnAgreeWithAFreshOpen) {
    const char* env = std::getenv("DOCX_INSERT_SEEDS");
    const uint32_t seeds = env ? uint32_t(std::atoi(env)) : 3;
    unsigned refused = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(seed);
        refused += RandomTyping(20261214 + seed);
        if (testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(refused, 0u); // the refusals were met too
}

// Empty property elements, as real files carry them, are opened or filled in place, never
// doubled; a paragraph whose only text element drops a trailing blank keeps dropping it when a
// paragraph goes before it; Return right after a bookmark's end leaves the end where it was.
TEST(DocxInsertParagraph, EmptyPropertiesBlanksAndBookmarkEnds) {
    const std::string bold = "<w:rPr><w:b/></w:rPr>";
    const std::string edgeStart = "<w:bookmarkStart w:id=\"0\" w:name=\"edge\"/>";
    const std::string edgeEnd = "<w:bookmarkEnd w:id=\"0\"/>";
    const InsertCase cases[] = {
        {"typing into a paragraph with an empty w:pPr", "<w:p><w:pPr/>" + R("ab") + "</w:p>",
         kDomainMain, 0, u"x",
         "<w:p><w:pPr></w:pPr><w:r>" + std::string(kPreserve) + "x</w:t></w:r>" + R("ab") +
             "</w:p>"},
        {"Return where the mark has an empty w:rPr",
         "<w:p><w:pPr><w:rPr/></w:pPr><w:r>" + bold + "<w:t>abcd</w:t></w:r></w:p>", kDomainMain, 2,
         u"\r",
         "<w:p><w:pPr>" + bold + "</w:pPr><w:r>" + bold + kPreserve +
             "ab</w:t></w:r></w:p><w:p><w:pPr><w:rPr/></w:pPr><w:r>" + bold + kPreserve +
             "cd</w:t></w:r></w:p>"},
        {"Return after bold text of a paragraph without properties",
         P("<w:r>" + bold + "<w:t>ab</w:t></w:r>"), kDomainMain, 2, u"\r",
         "<w:p><w:pPr>" + bold + "</w:pPr><w:r>" + bold + "<w:t>ab</w:t></w:r></w:p><w:p></w:p>"},
        {"Return before text with a dropped trailing blank", P(R("Start ") + R("marked")),
         kDomainMain, 0, u"\r",
         "<w:p></w:p>" + P(std::string("<w:r>") + kPreserve + "Start</w:t></w:r>" + R("marked"))},
        {"Return right after a bookmark's end",
         P(R("Al") + edgeStart + R("ph") + edgeEnd + R("a beta")), kDomainMain, 4, u"\r",
         P(R("Al") + edgeStart + R("ph") + edgeEnd) +
             P(std::string("<w:r>") + kPreserve + "a beta</w:t></w:r>")},
        {"typing right after a bookmark's end",
         P(R("Al") + edgeStart + R("ph") + edgeEnd + R("a beta")), kDomainMain, 4, u"x",
         P(R("Al") + edgeStart + R("ph") + edgeEnd + "<w:r>" + kPreserve + "x</w:t></w:r>" +
           R("a beta"))},
    };
    for (const InsertCase& c : cases)
        RunInsertCase(c);
}

} // namespace test_docx_insert
