// Text editing of slide parts in place: typed characters, paragraph ends and line breaks,
// removals and merges, levels with numbering, escaping; every edit undone and redone through
// the part's change file; the animation targets kept in step; random edits against a plain
// string model. Each edited part is read by python's XML parser once for the whole list.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_slide_test_support.h"
#include "pptx_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-slide-part.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_slide_edit_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DXmlShape;
using bos::DXmlSlidePart;
using bos::kXmlUnset;
using pptx_slide_test_support::MemoryPart;
using pptx_slide_test_support::Sld;
using pptx_slide_test_support::TrackedPart;

// Wraps ready-made "a:p" elements in a body placeholder. The paragraphs go in as they are, so a
// case must pass well-formed XML with its markup already escaped. The id matters to the timing
// tests, whose animation targets name a shape by this number.
std::string Shape(const std::string& paragraphs, unsigned id = 2) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"s\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr>"
           "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>" +
           paragraphs + "</p:txBody></p:sp>";
}

// The buffer may be longer than the text, so the copy stops at textLength. A dropped cache gives a
// marker no case expects, so a comparison fails with a readable word instead of reading stale
// characters. The text counts the closing \r of the last paragraph: one paragraph "ab" reads as
// "ab\r".
std::u16string Text(const DXmlShape& shape) {
    if (!shape.HasTextCache())
        return u"<unset>";
    return std::u16string(shape.text.begin(), shape.text.begin() + shape.textLength);
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c == 13)
            out += "\\r";
        else if (c == 11)
            out += "\\v";
        else if (c < 0x80)
            out += char(c);
        else
            out += "\\u" + std::to_string(unsigned(c));
    }
    return out;
}

/// A fresh parse of `xml` gives the first shape's cache as `shape` holds it (patched or not).
void ExpectFreshParseEquals(const std::string& xml, const DXmlShape& shape, size_t index = 0) {
    // The bytes are parsed by a second, independent part, so nothing the edit left in memory can
    // help the comparison. GetShapeText is called with a null buffer for its side effect, the
    // filled cache; the length it returns is not used.
    MemoryPart fresh(xml);
    ASSERT_EQ(fresh.Parse(), kResultOk);
    DXmlShape* again = fresh.part.GetShape(uint32_t(index));
    ASSERT_NE(again, nullptr);
    uint32_t length = 0;
    ASSERT_EQ(fresh.part.GetShapeText(again, nullptr, &length), kResultOk);
    EXPECT_EQ(Utf8(Text(*again)), Utf8(Text(shape)));
    // Offsets are byte positions in the XML. After an edit the patched ones must equal what a
    // parse of the new bytes finds, or a later edit through the same shape would work at the wrong
    // place.
    EXPECT_EQ(again->textBodyOffset, shape.textBodyOffset);
    // The sizes are asserted before the loop because both lists are indexed by the same i. A
    // failed ASSERT leaves this helper but not the calling test, which goes on unless it asks
    // HasFatalFailure.
    ASSERT_EQ(again->paragraphs.size(), shape.paragraphs.size());
    for (size_t i = 0; i < shape.paragraphs.size(); ++i) {
        EXPECT_EQ(again->paragraphs[i].start, shape.paragraphs[i].start) << i;
        EXPECT_EQ(again->paragraphs[i].level, shape.paragraphs[i].level) << i;
        EXPECT_EQ(again->paragraphs[i].offset, shape.paragraphs[i].offset) << i;
    }
    ASSERT_EQ(again->runs.size(), shape.runs.size());
    for (size_t i = 0; i < shape.runs.size(); ++i) {
        EXPECT_EQ(again->runs[i].start, shape.runs[i].start) << i;
        EXPECT_EQ(again->runs[i].offset, shape.runs[i].offset) << i;
    }
}

/// Every part written here is read by python's XML parser in one run at the end of the test.
class WellFormedCheck {
public:
    // Keeps a copy of the bytes, so the part that produced them may be undone or destroyed before
    // Check runs.
    void Add(const std::string& xml) { m_parts.push_back(xml); }
    // Called once after the last Add. The parts go to numbered files and their paths to a list, so
    // one python start serves them all, however many cases a table has. A failed ASSERT in a
    // test's loop returns before this call, and then python is not started.
    void Check() {
        testsupport::ScopedDir dir;
        std::ofstream list(dir.str() + "/list.txt");
        for (size_t i = 0; i < m_parts.size(); ++i) {
            const std::string path = dir.str() + "/" + std::to_string(i) + ".xml";
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before python opens it. Binary mode keeps the bytes exactly as the part holds them.
            std::ofstream(path, std::ios::binary) << m_parts[i];
            list << path << "\n";
        }
        // The list has to be closed before python starts; paths still in the stream's buffer would
        // be missing and their parts silently not checked.
        list.close();
        // A part that fails to parse is counted and printed, and the loop goes on, so one run
        // names all the bad ones. The paths are split at white space, so the scratch directory's
        // path must hold none.
        const std::string script = "import sys, xml.dom.minidom\n"
                                   "bad = 0\n"
                                   "for p in open(sys.argv[1]).read().split():\n"
                                   "    try:\n"
                                   "        xml.dom.minidom.parse(p)\n"
                                   "    except Exception as e:\n"
                                   "        bad += 1\n"
                                   "        print(p, e)\n"
                                   "print('parsed', bad)\n";
        const testsupport::RunResult r =
            testsupport::Run({"/usr/bin/python3", "-c", script, dir.str() + "/list.txt"}, 120);
        // The script ends with status 0 even when parts are malformed, so the status shows just
        // that python itself ran through. The count is the real check: ten bad parts print "parsed
        // 10", which does not contain "parsed 0".
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("parsed 0"), std::string::npos) << r.out;
    }

private:
    std::vector<std::string> m_parts;
};

// Paragraph properties with automatic numbering but no "lvl" attribute, which means level 0.
// Raising such a paragraph therefore has to add the attribute as well as change the indents and
// the numbering.
const char kNumbered[] = "<a:pPr marL=\"342900\" indent=\"-342900\"><a:buFont "
                         "typeface=\"+mj-lt\"/><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";

// A case goes through parse, edit, comparison with a fresh parse, undo and redo on a part of its
// own, so no case sees the bytes of another. Undo and redo are compared byte for byte, which is
// stricter than comparing the text: lost formatting would show even where the characters agree.
TEST(PptxSlideEditPeer, EditsOfTheCasesUndoAndRedo) {
    struct Case {
        const char* name;
        std::string paragraphs;
        // A half-open range in UTF-16 units of the shape's text, where a paragraph end counts as
        // one unit; equal values are an insertion point. In "ab\rcd\ref\r" the range [1,7) covers
        // "b\rcd\re" and leaves "af\r". An emoji takes two units, so typing after a leading one is
        // at 2.
        uint32_t from, to;
        std::u16string text;
        std::u16string expected;
        const char* xmlHas; // a fragment the edited part holds, or null
        // Where this is false the reparsed flag is not looked at, so such a case claims nothing
        // about how the cache was renewed.
        bool patched;       // the cache was patched, not read again
    };
    // The fragments pin where new text goes and what it inherits. At the border of two runs it
    // joins the earlier one ("abX", then "cd"). In a paragraph without runs the new run copies the
    // properties of "a:endParaRPr", here sz 1200. A return copies "a:pPr" and the run's properties
    // to both sides, and a merge keeps the first paragraph's properties. Deleting [3,5) of
    // "ab\rcd\r" leaves the mark at 5 and so an empty paragraph, while [3,6) of a longer text
    // takes the mark and the paragraph with it.
    const Case cases[] = {
        {"typing at a run's end", "<a:p><a:r><a:rPr lang=\"en\"/><a:t>ab</a:t></a:r></a:p>", 2, 2,
         u"c", u"abc\r", "<a:t>abc</a:t>", true},
        {"typing at a run's start", "<a:p><a:r><a:t>ab</a:t></a:r><a:r><a:t>cd</a:t></a:r></a:p>",
         2, 2, u"X", u"abXcd\r", "<a:t>abX</a:t>", true},
        {"typing into a paragraph without runs",
         "<a:p><a:r><a:t>ab</a:t></a:r></a:p><a:p><a:endParaRPr sz=\"1200\"/></a:p>", 3, 3, u"x",
         u"ab\rx\r", "<a:r><a:rPr sz=\"1200\"/><a:t>x</a:t></a:r><a:endParaRPr", false},
        {"typing into an empty body paragraph", "<a:p></a:p>", 0, 0, u"x", u"x\r",
         "<a:p><a:r><a:t>x</a:t></a:r></a:p>", false},
        {"typing into an empty-element paragraph", "<a:p><a:r><a:t>ab</a:t></a:r></a:p><a:p/>", 3,
         3, u"x", u"ab\rx\r", "</a:p><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>", false},
        {"return before an empty-element paragraph", "<a:p><a:r><a:t>ab</a:t></a:r></a:p><a:p/>", 3,
         3, u"\r", u"ab\r\r\r", nullptr, false},
        {"deleting an empty-element paragraph",
         "<a:p><a:r><a:t>ab</a:t></a:r></a:p><a:p/><a:p><a:r><a:t>c</a:t></a:r></a:p>", 3, 4, u"",
         u"ab\rc\r", nullptr, false},
        {"return inside a run",
         "<a:p><a:pPr algn=\"r\"/><a:r><a:rPr b=\"1\"/><a:t>abcd</a:t></a:r></a:p>", 2, 2, u"\r",
         u"ab\rcd\r",
         "<a:t>ab</a:t></a:r><a:endParaRPr b=\"1\"/></a:p><a:p><a:pPr algn=\"r\"/><a:r><a:rPr "
         "b=\"1\"/><a:t>cd</a:t>",
         false},
        {"return at the end", "<a:p><a:r><a:t>ab</a:t></a:r><a:endParaRPr/></a:p>", 2, 2, u"\r",
         u"ab\r\r", nullptr, false},
        {"line break at 0", "<a:p><a:r><a:rPr i=\"1\"/><a:t>ab</a:t></a:r></a:p>", 0, 0, u"\v",
         u"\vab\r", "<a:p><a:br><a:rPr i=\"1\"/></a:br><a:r>", false},
        {"line break inside a run", "<a:p><a:r><a:t>ab</a:t></a:r></a:p>", 1, 1, u"\v", u"a\vb\r",
         "<a:t>a</a:t></a:r><a:br></a:br><a:r><a:t>b</a:t>", false},
        {"replacing a selection over a paragraph end",
         "<a:p><a:pPr algn=\"ctr\"/><a:r><a:t>ab</a:t></a:r></a:p><a:p><a:pPr algn=\"r\"/><a:r>"
         "<a:t>cd</a:t></a:r></a:p>",
         1, 4, u"X", u"aXd\r", "<a:pPr algn=\"ctr\"/>", false},
        {"deleting a whole paragraph",
         "<a:p><a:r><a:t>ab</a:t></a:r></a:p><a:p><a:r><a:t>cd</a:t></a:r></a:p><a:p><a:r><a:t>ef"
         "</a:t></a:r></a:p>",
         3, 6, u"", u"ab\ref\r", nullptr, false},
        {"deleting a paragraph's text keeps the paragraph",
         "<a:p><a:r><a:t>ab</a:t></a:r></a:p><a:p><a:r><a:t>cd</a:t></a:r></a:p>", 3, 5, u"",
         u"ab\r\r", nullptr, false},
        {"deleting across three paragraphs",
         "<a:p><a:r><a:t>ab</a:t></a:r></a:p><a:p><a:r><a:t>cd</a:t></a:r></a:p><a:p><a:r><a:t>ef"
         "</a:t></a:r></a:p>",
         1, 7, u"", u"af\r", nullptr, false},
        {"deleting within a run", "<a:p><a:r><a:t>abcd</a:t></a:r></a:p>", 1, 3, u"", u"ad\r",
         "<a:t>ad</a:t>", false},
        {"markup typed", "<a:p><a:r><a:t>ab</a:t></a:r></a:p>", 1, 1, u"<&>", u"a<&>b\r",
         "<a:t>a&lt;&amp;&gt;b</a:t>", true},
        {"tab typed", "<a:p><a:r><a:t>ab</a:t></a:r></a:p>", 1, 1, u"\t", u"a\tb\r",
         "<a:t>a\tb</a:t>", true},
        // The cache holds what the part holds.
        {"control typed", "<a:p><a:r><a:t>ab</a:t></a:r></a:p>", 1, 1, std::u16string(1, u'\x01'),
         u"a_b\r", "<a:t>a_b</a:t>", true},
        {"unpaired half typed", "<a:p><a:r><a:t>ab</a:t></a:r></a:p>", 1, 1,
         std::u16string(1, char16_t(0xD83D)), u"a\uFFFDb\r",
         "<a:t>a\xEF\xBF\xBD"
         "b</a:t>",
         true},
        {"emoji typed", "<a:p><a:r><a:t>ab</a:t></a:r></a:p>", 1, 1, u"\U0001F600",
         u"a\U0001F600b\r",
         "<a:t>a\xF0\x9F\x98\x80"
         "b</a:t>",
         true},
        {"typing after an emoji", "<a:p><a:r><a:t>\xF0\x9F\x98\x80</a:t></a:r></a:p>", 2, 2, u"z",
         u"\U0001F600z\r", "<a:t>\xF0\x9F\x98\x80z</a:t>", true},
        {"typing after a reference", "<a:p><a:r><a:t>&amp;b</a:t></a:r></a:p>", 1, 1, u"x",
         u"&xb\r", "<a:t>&amp;xb</a:t>", true},
    };
    WellFormedCheck check;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedPart tp(Sld(Shape(c.paragraphs)));
        ASSERT_EQ(tp.part->Parse(), kResultOk);
        DXmlShape* shape = tp.part->GetShape(0);
        ASSERT_NE(shape, nullptr);
        // Taken after the parse and before Begin, these are the bytes that undo has to restore
        // exactly.
        const std::string before = tp.Bytes();
        // Begin and End enclose the edit as one change, so the single UndoRun below takes back
        // whatever number of writes SetShapeText made.
        ASSERT_EQ(tp.Begin(), kResultOk);
        bool reparsed = false;
        int32_t delta = 0;
        ASSERT_EQ(tp.part->SetShapeText(shape, c.from, c.to,
                                        reinterpret_cast<const uint16_t*>(c.text.data()),
                                        uint32_t(c.text.size()), &reparsed, &delta),
                  kResultOk);
        ASSERT_EQ(tp.End(), kResultOk);
        // An edit that was not patched may leave the shape without a cache. It is read again here,
        // since Text would otherwise return its marker.
        if (!shape->HasTextCache())
            ASSERT_EQ(tp.part->ParseTextBody(shape), kResultOk);
        EXPECT_EQ(Utf8(Text(*shape)), Utf8(c.expected));
        // The delta is the growth of the text in UTF-16 units. Replacing [1,4) by "X" gives 1 - 3
        // = -2, and an emoji typed gives 2. Both lengths are made signed before the subtraction,
        // because an unsigned difference would wrap when text is removed.
        EXPECT_EQ(delta, int32_t(c.text.size()) - int32_t(c.to - c.from));
        if (c.patched)
            EXPECT_FALSE(reparsed);
        const std::string after = tp.Bytes();
        if (c.xmlHas)
            EXPECT_NE(after.find(c.xmlHas), std::string::npos) << after;
        ExpectFreshParseEquals(after, *shape);
        check.Add(after);

        bool changed = false;
        ASSERT_EQ(tp.UndoRun(&changed), kResultOk);
        EXPECT_TRUE(changed);
        EXPECT_EQ(tp.Bytes(), before);
        uint32_t length = 0;
        // The same shape pointer is used after the undo and again after the redo, so both must
        // leave the shape object in place. Asking for the text refills the cache if the undo
        // dropped it.
        ASSERT_EQ(tp.part->GetShapeText(shape, nullptr, &length), kResultOk);
        ExpectFreshParseEquals(before, *shape);
        ASSERT_EQ(tp.RedoRun(), kResultOk);
        EXPECT_EQ(tp.Bytes(), after);
        ASSERT_EQ(tp.part->GetShapeText(shape, nullptr, &length), kResultOk);
        EXPECT_EQ(Utf8(Text(*shape)), Utf8(c.expected));
    }
    check.Check();
}

// Characters that have no place inside "a:t" become one underscore per unit: "\t\r\v\n" keeps the
// tab and gives "\t___". Paragraph ends and line breaks are elements in a slide, so SetShapeText
// has to split the text at them before its pieces are escaped. An unpaired half takes no neighbour
// with it: 0xD83D followed by "x" gives the three bytes EF BF BD and then "x".
TEST(PptxSlideEdit, EscapedText) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"a<b>&c", "a&lt;b&gt;&amp;c"},
        {u"\t\r\v\n", "\t___"},
        {u"\u00E9\u65E5", "\xC3\xA9\xE6\x97\xA5"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        // Unpaired halves are no characters: the replacement character stands in.
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(DXmlSlidePart::EscapeText(reinterpret_cast<const uint16_t*>(c.in.data()),
                                            uint32_t(c.in.size()), &out),
                  kResultOk);
        EXPECT_EQ(out, c.out);
    }
}

TEST(PptxSlideEdit, LevelsWithAndWithoutNumbering) {
    // The text is "one\rsub\rtwo\rplain\rdeep\r", so the paragraphs start at 0, 4, 8, 12 and 18. A
    // level change moves no characters, which is why the ranges of the three calls below can all
    // be counted on this first text. Their last argument is a step relative to the paragraph's own
    // level.
    const std::string paragraphs =
        std::string("<a:p>") + kNumbered +
        "<a:r><a:t>one</a:t></a:r></a:p><a:p><a:pPr lvl=\"1\" marL=\"1\" "
        "indent=\"2\"><a:buAutoNum type=\"alphaUcPeriod\" "
        "startAt=\"3\"/></a:pPr><a:r><a:t>sub</a:t></a:r></a:p><a:p>" +
        kNumbered +
        "<a:r><a:t>two</a:t></a:r></a:p><a:p><a:r><a:t>plain"
        "</a:t></a:r></a:p><a:p><a:pPr lvl=\"8\"/><a:r><a:t>deep</a:t>"
        "</a:r></a:p>";
    TrackedPart tp(Sld(Shape(paragraphs)));
    ASSERT_EQ(tp.part->Parse(), kResultOk);
    DXmlShape* shape = tp.part->GetShape(0);
    uint32_t length = 0;
    // Fills the shape's paragraph list before the level calls, which address paragraphs by
    // character range.
    ASSERT_EQ(tp.part->GetShapeText(shape, nullptr, &length), kResultOk);
    const std::string before = tp.Bytes();
    ASSERT_EQ(tp.Begin(), kResultOk);
    // "two" (paragraph 2) takes the numbering of "sub", the nearest earlier paragraph at level 1.
    ASSERT_EQ(tp.part->SetShapeIndentLevel(shape, 8, 9, 1), kResultOk);
    // "plain" has no numbering and no properties: a new "a:pPr" with its level.
    ASSERT_EQ(tp.part->SetShapeIndentLevel(shape, 12, 13, 1), kResultOk);
    // Level 8 goes no deeper.
    ASSERT_EQ(tp.part->SetShapeIndentLevel(shape, 18, 19, 1), kResultOk);
    ASSERT_EQ(tp.End(), kResultOk);
    const std::string after = tp.Bytes();
    // "two" takes both indents and the whole numbering element of "sub", startAt included, but
    // keeps its own "a:buFont". The new "lvl" is put after the existing attributes.
    EXPECT_NE(
        after.find("<a:pPr marL=\"1\" indent=\"2\" lvl=\"1\"><a:buFont typeface=\"+mj-lt\"/>"
                   "<a:buAutoNum type=\"alphaUcPeriod\" startAt=\"3\" /></a:pPr><a:r><a:t>two"),
        std::string::npos)
        << after;
    // A tag written by the edit has a space before its slash, while the tag of "deep" on the next
    // line still has none. That shows a paragraph already at the deepest level was not rewritten.
    EXPECT_NE(after.find("<a:p><a:pPr lvl=\"1\" /><a:r><a:t>plain"), std::string::npos) << after;
    EXPECT_NE(after.find("<a:pPr lvl=\"8\"/><a:r><a:t>deep"), std::string::npos) << after;
    ASSERT_EQ(shape->paragraphs.size(), 5u);
    EXPECT_EQ(shape->paragraphs[2].level, 1);
    EXPECT_EQ(shape->paragraphs[3].level, 1);
    EXPECT_EQ(shape->paragraphs[4].level, 8);
    ExpectFreshParseEquals(after, *shape);
    // A level raised with no numbered neighbour at the new level takes the default numbering.
    ASSERT_EQ(tp.log.BreakChangesRun(), kResultOk);
    ASSERT_EQ(tp.Begin(), kResultOk);
    // "one" goes from level 0 to 2. The other paragraphs are now at 1, 1, 1 and 8, so there is no
    // numbering at level 2 to copy.
    ASSERT_EQ(tp.part->SetShapeIndentLevel(shape, 0, 1, 2), kResultOk);
    ASSERT_EQ(tp.End(), kResultOk);
    const std::string deeper = tp.Bytes();
    EXPECT_NE(deeper.find("<a:pPr marL=\"1314450\" indent=\"-514350\" lvl=\"2\"><a:buFont "
                          "typeface=\"+mj-lt\"/><a:buAutoNum type=\"romanLcPeriod\" /></a:pPr>"),
              std::string::npos)
        << deeper;
    bool changed = false;
    // The break made before the second edit keeps the two apart: the first undo returns to the
    // state after the three level changes, and the second takes those three back together.
    ASSERT_EQ(tp.UndoRun(&changed), kResultOk);
    EXPECT_EQ(tp.Bytes(), after);
    ASSERT_EQ(tp.UndoRun(&changed), kResultOk);
    EXPECT_EQ(tp.Bytes(), before);
}

TEST(PptxSlideEdit, RandomEditsAgreeWithAStringModel) {
    // The fixed seed and plain remainders, rather than a library distribution, give the same edits
    // on every platform, so the round and step in a failure message can be reproduced.
    std::mt19937 random(76);
    // The emoji fills the last two of 13 units, its high half at index 11 and its low half at 12.
    // Everything here survives escaping, so the model needs no replacements of its own.
    const std::u16string alphabet = u"abcXYZ <&\r\v\U0001F600";
    for (int round = 0; round < 6; ++round) {
        TrackedPart tp(Sld(Shape("<a:p><a:pPr lvl=\"1\"/><a:r><a:rPr b=\"1\"/><a:t>Hello</a:t>"
                                 "</a:r><a:r><a:t> world</a:t></a:r><a:endParaRPr/></a:p>"
                                 "<a:p><a:r><a:t>second</a:t></a:r></a:p>")));
        ASSERT_EQ(tp.part->Parse(), kResultOk);
        DXmlShape* shape = tp.part->GetShape(0);
        uint32_t length = 0;
        ASSERT_EQ(tp.part->GetShapeText(shape, nullptr, &length), kResultOk);
        // The edits of a round pile up on one part without undo, so an offset patched wrongly in
        // one step is likely to show in a later one.
        std::u16string model = Text(*shape);
        for (int step = 0; step < 25; ++step) {
            // Positions stay off the final paragraph mark and off the middle of a pair.
            auto position = [&](uint32_t limit) {
                uint32_t p = limit ? random() % (limit + 1) : 0;
                // Masking with 0xFC00 leaves 0xDC00 for any low half (0xDE00 does), and stepping
                // back puts the position before the whole pair. An edit between the halves would
                // leave both unpaired.
                while (p > 0 && p < model.size() && (model[p] & 0xFC00) == 0xDC00)
                    --p;
                return p;
            };
            // The index of the closing \r. It is a valid insertion point and a valid exclusive
            // end, so the mark itself is not removed and the model cannot become empty.
            const auto last = uint32_t(model.size() - 1);
            uint32_t from = position(last);
            // About one step in three gets a second position and may remove text; the others
            // insert at one point. With no characters drawn, such a step is an empty edit, which
            // must succeed too.
            uint32_t to = random() % 3 == 0 ? position(last) : from;
            if (to < from)
                std::swap(from, to);
            std::u16string text;
            const int n = int(random() % 4);
            for (int i = 0; i < n; ++i) {
                const size_t k = random() % alphabet.size();
                // A low half drawn by itself is dropped and a high half brings its partner along,
                // so the text holds whole pairs. Three draws give between 0 and 6 units.
                if ((alphabet[k] & 0xFC00) == 0xDC00)
                    continue;
                text += alphabet[k];
                if ((alphabet[k] & 0xFC00) == 0xD800)
                    text += alphabet[k + 1];
            }
            SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step) + " [" +
                         std::to_string(from) + "," + std::to_string(to) + ") \"" + Utf8(text) +
                         "\" into \"" + Utf8(model) + "\"");
            ASSERT_EQ(tp.Begin(), kResultOk);
            bool reparsed = false;
            int32_t delta = 0;
            ASSERT_EQ(tp.part->SetShapeText(shape, from, to,
                                            reinterpret_cast<const uint16_t*>(text.data()),
                                            uint32_t(text.size()), &reparsed, &delta),
                      kResultOk);
            ASSERT_EQ(tp.End(), kResultOk);
            model = model.substr(0, from) + text + model.substr(to);
            ASSERT_EQ(tp.part->GetShapeText(shape, nullptr, &length), kResultOk);
            ASSERT_EQ(Utf8(Text(*shape)), Utf8(model));
            ExpectFreshParseEquals(tp.Bytes(), *shape);
            // A failed ASSERT inside the helper returns from the helper alone. Without this check
            // the later steps would go on from a broken state and bury the first failure.
            if (HasFatalFailure())
                return;
        }
    }
}

// ---- Timing ----

std::string Effect(unsigned id, const char* type, unsigned spid, unsigned st, unsigned end) {
    // The ids of the inner time nodes are offset by 100 here and by 50 in Group, which keeps them
    // unique for the small numbers the tables use. st and end are zero-based paragraph indexes,
    // both included.
    return "<p:par><p:cTn id=\"" + std::to_string(id) +
           "\" presetID=\"1\" presetClass=\"entr\" fill=\"hold\" nodeType=\"" + type +
           "\"><p:stCondLst><p:cond delay=\"0\"/></p:stCondLst><p:childTnLst><p:set><p:cBhvr>"
           "<p:cTn id=\"" +
           std::to_string(id + 100) + "\" dur=\"1\"/><p:tgtEl><p:spTgt spid=\"" +
           std::to_string(spid) + "\"><p:txEl><p:pRg st=\"" + std::to_string(st) + "\" end=\"" +
           std::to_string(end) +
           "\"/></p:txEl></p:spTgt></p:tgtEl><p:attrNameLst><p:attrName>style.visibility"
           "</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val=\"visible\"/></p:to>"
           "</p:set></p:childTnLst></p:cTn></p:par>";
}

// One click step: the outer node waits for the click and an inner one holds the effects. The id
// that Targets prints is the outer one.
std::string Group(unsigned id, const std::string& effects) {
    return "<p:par><p:cTn id=\"" + std::to_string(id) +
           "\" fill=\"hold\"><p:stCondLst><p:cond delay=\"indefinite\"/></p:stCondLst>"
           "<p:childTnLst><p:par><p:cTn id=\"" +
           std::to_string(id + 50) + "\" fill=\"hold\"><p:childTnLst>" + effects +
           "</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>";
}

std::string Timing(const std::string& groups) {
    return "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" restart=\"never\" "
           "nodeType=\"tmRoot\"><p:childTnLst><p:seq concurrent=\"1\" nextAc=\"seek\"><p:cTn "
           "id=\"2\" dur=\"indefinite\" nodeType=\"mainSeq\"><p:childTnLst>" +
           groups +
           "</p:childTnLst></p:cTn><p:prevCondLst/><p:nextCondLst/></p:seq></p:childTnLst>"
           "</p:cTn></p:par></p:tnLst><p:bldLst><p:bldP spid=\"2\" grpId=\"0\" build=\"p\"/>"
           "</p:bldLst></p:timing>";
}

std::string SlideWithTiming(const std::string& groups) {
    std::string paragraphs;
    // Both shapes get the same eight one-letter paragraphs, so an edit of shape 2 that wrongly
    // moved the targets of shape 3 would give plausible numbers there and be caught by the
    // comparison.
    for (char c = 'a'; c <= 'h'; ++c)
        paragraphs += std::string("<a:p><a:r><a:t>") + c + "</a:t></a:r></a:p>";
    return "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" +
           Shape(paragraphs, 2) + Shape(paragraphs, 3) + "</p:spTree></p:cSld>" + Timing(groups) +
           "</p:sld>";
}

/// The targets as "group/effect: spid st-end" lines.
std::string Targets(const DXmlSlidePart& part) {
    // An effect without a paragraph range adds no line, so an animation of the whole shape gives
    // an empty string, just as a slide without effects does.
    std::string out;
    const auto& groups = part.GetTimingGroups();
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t e = 0; e < groups[g].effects.size(); ++e)
            for (const bos::XmlTimingTarget& t : groups[g].effects[e].targets)
                out += std::to_string(groups[g].id) + "/" +
                       std::to_string(groups[g].effects[e].id) + ": " + std::to_string(t.shapeId) +
                       " " + std::to_string(t.first) + "-" + std::to_string(t.last) + "\n";
    return out;
}

TEST(PptxSlideTiming, TargetsRead) {
    const std::string wholeShape =
        "<p:par><p:cTn id=\"3\" fill=\"hold\"><p:childTnLst><p:par><p:cTn id=\"4\" "
        "nodeType=\"clickEffect\"><p:childTnLst><p:set><p:cBhvr><p:tgtEl><p:spTgt spid=\"2\"/>"
        "</p:tgtEl></p:cBhvr></p:set></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn>"
        "</p:par>";
    struct Case {
        const char* name;
        std::string groups;
        std::string targets;
    };
    const Case cases[] = {
        {"whole shape only", wholeShape, ""},
        {"two steps",
         Group(3, Effect(5, "clickEffect", 2, 1, 2)) +
             Group(6, Effect(7, "withEffect", 3, 0, 0) + Effect(8, "afterEffect", 2, 4, 4)),
         "3/5: 2 1-2\n6/7: 3 0-0\n6/8: 2 4-4\n"},
        {"an unknown node type is passed over", Group(3, Effect(5, "bogus", 2, 1, 2)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPart part(SlideWithTiming(c.groups));
        ASSERT_EQ(part.Parse(), kResultOk);
        EXPECT_EQ(Targets(part.part), c.targets);
        for (const auto& g : part.part.GetTimingGroups()) {
            // The offsets must point at the opening tags themselves: the step's "p:par", which
            // goes when its last effect goes, and the "p:pRg" whose range an edit changes.
            EXPECT_EQ(part.xml.compare(g.offset, 6, "<p:par"), 0);
            for (const auto& e : g.effects)
                for (const auto& t : e.targets)
                    EXPECT_EQ(part.xml.compare(t.offset, 6, "<p:pRg"), 0);
        }
    }
    // A cut timing tree fails the parse.
    std::string cut = SlideWithTiming(Group(3, Effect(5, "clickEffect", 2, 1, 2)));
    // The tree ends before its first "p:set" and the slide is closed right there, leaving the
    // timing elements open. The parse has to report that instead of keeping half a tree.
    cut = cut.substr(0, cut.find("<p:set>")) + "</p:sld>";
    MemoryPart damaged(cut);
    EXPECT_NE(damaged.Parse(), kResultOk);
}

// Paragraph edits renumber the targets. Deleting [4,6) removes "c" and its mark, paragraph 2: a
// target 2-4 shrinks to 2-3, and 5-6 moves to 4-5. Deleting [3,4) takes just the mark of paragraph
// 1, so paragraph 2 is absorbed and an effect aimed at it alone goes. A return typed at 3 splits
// paragraph 1, and 1-2 grows to 1-3.
TEST(PptxSlideTimingPeer, ParagraphEditsMoveTargets) {
    struct Case {
        const char* name;
        std::string groups;
        uint32_t from, to;
        std::u16string text;
        std::string targets;
    };
    // Paragraphs of shape 2: a..h at characters 0, 2, 4, ...
    const Case cases[] = {
        {"paragraph end typed inside paragraph 1", Group(3, Effect(5, "clickEffect", 2, 1, 2)), 3,
         3, u"\r", "3/5: 2 1-3\n"},
        {"paragraph end typed inside paragraph 0", Group(3, Effect(5, "clickEffect", 2, 1, 2)), 1,
         1, u"\r", "3/5: 2 2-3\n"},
        {"another shape's targets stay", Group(3, Effect(5, "clickEffect", 3, 1, 2)), 1, 1, u"\r",
         "3/5: 3 1-2\n"},
        {"deleting paragraph 2 shrinks and moves",
         Group(3, Effect(5, "clickEffect", 2, 2, 4) + Effect(6, "withEffect", 2, 5, 6)), 4, 6, u"",
         "3/5: 2 2-3\n3/6: 2 4-5\n"},
        {"deleting the only paragraph of an effect removes the effect",
         Group(3, Effect(5, "clickEffect", 2, 2, 2) + Effect(6, "withEffect", 2, 5, 6)), 4, 6, u"",
         "3/6: 2 4-5\n"},
        {"... and its step when it was the step's only effect",
         Group(3, Effect(5, "clickEffect", 2, 2, 2)) + Group(9, Effect(10, "clickEffect", 2, 3, 3)),
         4, 6, u"", "9/10: 2 2-2\n"},
        {"merging paragraphs 1 and 2",
         Group(3, Effect(5, "clickEffect", 2, 2, 2)) + Group(9, Effect(10, "clickEffect", 2, 4, 5)),
         3, 4, u"", "9/10: 2 3-4\n"},
    };
    WellFormedCheck check;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedPart tp(SlideWithTiming(c.groups));
        ASSERT_EQ(tp.part->Parse(), kResultOk);
        DXmlShape* shape = tp.part->GetShape(0);
        // The groups aim at shapes by id, so the table holds only if the edited shape is the one
        // with id 2.
        ASSERT_EQ(shape->id, 2u);
        const std::string before = tp.Bytes();
        const std::string targetsBefore = Targets(*tp.part);
        ASSERT_EQ(tp.Begin(), kResultOk);
        bool reparsed = false;
        int32_t delta = 0;
        ASSERT_EQ(tp.part->SetShapeText(shape, c.from, c.to,
                                        reinterpret_cast<const uint16_t*>(c.text.data()),
                                        uint32_t(c.text.size()), &reparsed, &delta),
                  kResultOk);
        ASSERT_EQ(tp.End(), kResultOk);
        // The targets are read from the edited part itself, before anything is parsed again.
        EXPECT_EQ(Targets(*tp.part), c.targets);
        const std::string after = tp.Bytes();
        check.Add(after);
        // The timing read again from the bytes is the patched model, offsets included.
        MemoryPart fresh(after);
        ASSERT_EQ(fresh.Parse(), kResultOk);
        EXPECT_EQ(Targets(fresh.part), c.targets);
        // Asserted before the loop indexes both lists, because an edit can remove a whole step.
        ASSERT_EQ(fresh.part.GetTimingGroups().size(), tp.part->GetTimingGroups().size());
        for (size_t g = 0; g < fresh.part.GetTimingGroups().size(); ++g)
            EXPECT_EQ(fresh.part.GetTimingGroups()[g].offset, tp.part->GetTimingGroups()[g].offset);
        // The timing stands after the shapes, so text that grows or shrinks moves it even when no
        // target changes.
        EXPECT_EQ(fresh.part.GetTimingOffset(), tp.part->GetTimingOffset());
        ExpectFreshParseEquals(after, *shape);
        // Undo reads the timing again.
        bool changed = false;
        ASSERT_EQ(tp.UndoRun(&changed), kResultOk);
        EXPECT_EQ(tp.Bytes(), before);
        EXPECT_EQ(Targets(*tp.part), targetsBefore);
        ASSERT_EQ(tp.RedoRun(), kResultOk);
        EXPECT_EQ(Targets(*tp.part), c.targets);
    }
    check.Check();
}

} // namespace pptx_slide_edit_test
