// Text bodies of slide parts: the text cache with its paragraph and run records, formats found
// through their offsets, master styles and default numbering, shapes with text, and the
// outline and notes flattener.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_slide_test_support.h"
#include "pptx_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-text-flattener.h"

namespace pptx_slide_text_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DXmlShape;
using bos::DXmlSlidePart;
using bos::kXmlUnset;
using pptx_slide_test_support::MemoryPart;
using pptx_slide_test_support::Sld;

/// A shape with a text body of `paragraphs`; a body placeholder when `ph` is given.
std::string Shape(const std::string& paragraphs, const char* ph = nullptr, unsigned id = 2) {
    // The id doubles as the placeholder's idx, so shapes built with different ids also differ in
    // idx. A null ph leaves out the p:ph element, which makes an ordinary shape: Parse reads its
    // text at once, while a placeholder's text waits for the first request.
    std::string nv =
        "<p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>";
    if (ph)
        nv += std::string("<p:ph type=\"") + ph + "\" idx=\"" + std::to_string(id) + "\"/>";
    nv += "</p:nvPr></p:nvSpPr>";
    // The paragraphs go in unescaped, which lets the tests pass character references and bad bytes
    // straight through to the reader.
    return "<p:sp>" + nv + "<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle></a:lstStyle>" + paragraphs +
           "</p:txBody></p:sp>";
}

std::u16string Text(const DXmlShape& shape) {
    return std::u16string(shape.text.begin(), shape.text.begin() + shape.textLength);
}

// Each case gives the exact layout of the cache. Every paragraph adds one carriage return, and a
// line break adds a vertical tab as a run of its own. A paragraph without runs still gets one run
// record, at its mark: "empty first paragraph" reads as CR, b, CR, so paragraphs and runs both
// start at 0 and 1.
TEST(PptxSlideText, TextBodiesReadIntoTheCache) {
    struct Case {
        const char* name;
        std::string paragraphs;
        std::u16string text;
        std::vector<uint32_t> paragraphStarts;
        // Starts are UTF-16 positions in the whole text, not within the paragraph. The mark after
        // a run's text belongs to that run: a, CR, b, CR gives runs at 0 and 2, with none at 1 or
        // 3.
        std::vector<uint32_t> runStarts;
        // For each run, whether it has a property element ("a:rPr" or a break's).
        std::vector<bool> runFormatted;
    };
    const Case cases[] = {
        {"five letters",
         "<a:p><a:pPr lvl=\"2\"/><a:r><a:rPr b=\"1\"/><a:t>Hello</a:t></a:r></a:p>",
         u"Hello\r",
         {0},
         {0},
         {true}},
        {"two one-letter paragraphs",
         "<a:p><a:r><a:rPr/><a:t>a</a:t></a:r></a:p><a:p><a:r><a:rPr/><a:t>b</a:t></a:r></a:p>",
         u"a\rb\r",
         {0, 2},
         {0, 2},
         {true, true}},
        {"empty first paragraph",
         "<a:p></a:p><a:p><a:r><a:rPr/><a:t>b</a:t></a:r></a:p>",
         u"\rb\r",
         {0, 1},
         {0, 1},
         {false, true}},
        {"empty-element paragraphs",
         "<a:p/><a:p></a:p><a:p><a:r><a:rPr/><a:t>b</a:t></a:r></a:p><a:p/>",
         u"\r\rb\r\r",
         {0, 1, 2, 4},
         {0, 1, 2, 4},
         {false, false, true, false}},
        {"line break",
         "<a:p><a:r><a:t>a</a:t></a:r><a:br><a:rPr sz=\"900\"/></a:br><a:r><a:t>b</a:t></a:r>"
         "</a:p>",
         u"a\vb\r",
         {0},
         {0, 1, 2},
         {false, true, false}},
        {"field and empty run add nothing",
         "<a:p><a:fld id=\"x\" type=\"slidenum\"><a:t>7</a:t></a:fld><a:r><a:t></a:t></a:r>"
         "<a:r><a:t/></a:r><a:r><a:t>x</a:t></a:r></a:p>",
         u"x\r",
         {0},
         {0},
         {false}},
        {"references",
         "<a:p><a:r><a:t>&lt;&amp;&#65;&#x1F600;</a:t></a:r></a:p>",
         u"<&A\U0001F600\r",
         {0},
         {0},
         {false}},
        // Beyond U+FFFF as a pair, two positions of the text.
        {"four-byte UTF-8",
         "<a:p><a:r><a:t>a\xF0\x9F\x98\x80z</a:t></a:r></a:p>",
         u"a\U0001F600z\r",
         {0},
         {0},
         {false}},
        {"two-byte and three-byte UTF-8",
         "<a:p><a:r><a:t>\xC3\xA9\xE6\x97\xA5</a:t></a:r></a:p>",
         u"\u00E9\u65E5\r",
         {0},
         {0},
         {false}},
        {"no paragraphs", "", u"", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPart part(Sld(Shape(c.paragraphs, "body")));
        ASSERT_EQ(part.Parse(), kResultOk);
        DXmlShape* shape = part.part.GetShape(0);
        ASSERT_NE(shape, nullptr);
        // Placeholders are read on first request only.
        EXPECT_FALSE(shape->HasTextCache());
        // GetShapeText allocates the copy and the caller releases it with free. The comparison
        // below also accepts a null copy, taking it as empty text.
        uint16_t* copy = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(part.part.GetShapeText(shape, &copy, &length), kResultOk);
        EXPECT_EQ(std::u16string(copy ? reinterpret_cast<char16_t*>(copy) : u"", length), c.text);
        std::free(copy);
        // Sizes are asserted before the loops, because a missing record would otherwise be read
        // past the end of the vector.
        ASSERT_EQ(shape->paragraphs.size(), c.paragraphStarts.size());
        for (size_t i = 0; i < c.paragraphStarts.size(); ++i)
            EXPECT_EQ(shape->paragraphs[i].start, c.paragraphStarts[i]) << i;
        ASSERT_EQ(shape->runs.size(), c.runStarts.size());
        for (size_t i = 0; i < c.runStarts.size(); ++i) {
            EXPECT_EQ(shape->runs[i].start, c.runStarts[i]) << i;
            // A run refers to its format by the byte offset of the property element in the part's
            // XML, or holds kXmlUnset when it has none. Comparing the XML at that place proves
            // that the offset lands on the element's opening bracket and not somewhere inside it.
            const uint32_t offset = shape->runs[i].offset;
            EXPECT_EQ(offset != kXmlUnset, c.runFormatted[i]) << i;
            if (offset != kXmlUnset)
                EXPECT_EQ(part.xml.compare(offset, 6, "<a:rPr"), 0) << i;
        }
        for (const bos::XmlParagraphRecord& p : shape->paragraphs)
            if (p.offset != kXmlUnset)
                EXPECT_EQ(part.xml.compare(p.offset, 6, "<a:pPr"), 0);
        // Shape writes a list style into every body, so this offset has to be set even in the case
        // without paragraphs.
        EXPECT_EQ(part.xml.compare(shape->listStyleOffset, 11, "<a:lstStyle"), 0);
    }
}

TEST(PptxSlideText, LevelsAndFormatsComeFromTheirOffsets) {
    MemoryPart part(
        Sld(Shape("<a:p><a:pPr lvl=\"3\" algn=\"ctr\"/><a:r><a:rPr b=\"1\" sz=\"2400\"/>"
                  "<a:t>ab</a:t></a:r><a:r><a:t>c</a:t></a:r></a:p>",
                  "body")));
    ASSERT_EQ(part.Parse(), kResultOk);
    DXmlShape* shape = part.part.GetShape(0);
    // Starting from 99 makes the expected start of 0 proof that the call wrote it. The paragraph
    // covers a, b, c and its mark, so its end is 4, one past the last position.
    uint32_t level = 99, start = 99, end = 99;
    ASSERT_EQ(part.part.GetShapeParaRun(shape, 0u, &level, &start, &end), kResultOk);
    EXPECT_EQ(level, 3u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4u);
    uint32_t index = 0;
    // 9 lies beyond both the single paragraph and the four positions of the text, so the lookup
    // fails with its own error code.
    EXPECT_EQ(part.part.GetShapeParaRun(shape, 9u, &index), bos::kErrPptxNoParagraph);
    bos::PowerPointCharFormat bold{};
    ASSERT_EQ(part.part.GetShapeCharFormat(shape, 0, &bold), kResultOk);
    // The sz attribute counts hundredths of a point, so 2400 comes back as 24. Bit 0 of style
    // carries the b attribute.
    EXPECT_EQ(bold.size, 24);
    EXPECT_TRUE(bold.style & 1);
    // A run without properties fills nothing: the caller's defaults stand.
    bos::PowerPointCharFormat plain{};
    plain.size = 77;
    ASSERT_EQ(part.part.GetShapeCharFormat(shape, 1, &plain), kResultOk);
    EXPECT_EQ(plain.size, 77);
    bos::PowerPointParaFormat para{};
    bos::PowerPointCharFormat chars{};
    ASSERT_EQ(part.part.GetShapeParaFormat(shape, 0, &para, &chars), kResultOk);
    // The mask tells which properties the XML supplied; here algn sets the alignment bit.
    EXPECT_TRUE(para.mask & bos::kPptParaAlignment);
}

TEST(PptxSlideText, CachedTextInParts) {
    DXmlShape shape;
    // This shape belongs to no part, so the test fills the cache by hand: a reset first, then six
    // units, the paragraph mark included.
    shape.ResetTextCache();
    const std::u16string text = u"abcde\r";
    ASSERT_EQ(shape.CacheText(reinterpret_cast<const uint16_t*>(text.data()), 6), kResultOk);
    uint16_t buffer[10] = {};
    uint32_t copied = 0;
    // From position 4 there remain e and the mark, and the count also includes a closing zero: 2 +
    // 1 = 3. A caller that wants the number of characters has to subtract one.
    shape.GetCachedTextInParts(4, buffer, 10, &copied);
    EXPECT_EQ(copied, 3u);
    EXPECT_EQ(buffer[0], 'e');
    EXPECT_EQ(buffer[1], 13);
    EXPECT_EQ(buffer[2], 0);
    // A start past the end of the six units is no error. It copies nothing, not even the closing
    // zero, so the count is 0 and not 1.
    shape.GetCachedTextInParts(9, buffer, 10, &copied);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(shape.UpdateCachedCharacters(0, buffer, -1, false), ResultCode(-1));
}

TEST(PptxSlideText, BadTextBodies) {
    struct Case {
        const char* name;
        std::string paragraphs;
        ResultCode expected;
    };
    // The second case has a lead byte for three bytes but only one continuation before the tag.
    // Six-byte forms are not part of UTF-8. The last case decodes to U+110000, one past the
    // highest code point, although its bytes have the shape of a normal four-byte sequence.
    const Case cases[] = {
        {"stray continuation byte", "<a:p><a:r><a:t>a\x80</a:t></a:r></a:p>", bos::kErrPptxBadUtf8},
        {"cut sequence", "<a:p><a:r><a:t>\xE6\x97</a:t></a:r></a:p>", bos::kErrPptxBadUtf8},
        {"six-byte lead", "<a:p><a:r><a:t>\xFC\x80\x80\x80\x80\x80</a:t></a:r></a:p>",
         bos::kErrPptxBadUtf8},
        {"past U+10FFFF", "<a:p><a:r><a:t>\xF4\x90\x80\x80</a:t></a:r></a:p>",
         bos::kErrPptxBadUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPart part(Sld(Shape(c.paragraphs, "body")));
        // Parsing succeeds in spite of the bad bytes, because a placeholder's text is not decoded
        // here. The error appears only when GetShapeText asks for it, even with a null buffer that
        // requests just the length.
        ASSERT_EQ(part.Parse(), kResultOk);
        uint32_t length = 0;
        EXPECT_EQ(part.part.GetShapeText(part.part.GetShape(0), nullptr, &length), c.expected);
    }
    // An ordinary shape's text is read while parsing, so its failure is the parse's.
    MemoryPart ordinary(Sld(Shape("<a:p><a:r><a:t>\xC3</a:t></a:r></a:p>")));
    EXPECT_EQ(ordinary.Parse(), bos::kErrPptxBadUtf8);
    // A text body cut short.
    MemoryPart cut("<p:sld><p:cSld><p:spTree>" + Shape("<a:p><a:r><a:t>ab").substr(0, 150));
    // The 150 characters end inside the opening a:t tag, before any text. The test asks for a
    // failure but does not fix which code reports it.
    EXPECT_NE(cut.Parse(), kResultOk);
}

TEST(PptxSlideText, OrdinaryShapesWithText) {
    // The title comes last in the XML but is expected at index 0, so an index into the shape list
    // is not a position in the shape tree.
    MemoryPart part(Sld(Shape("<a:p><a:endParaRPr/></a:p>", nullptr, 2) +
                        Shape("<a:p><a:r><a:t>x</a:t></a:r></a:p>", nullptr, 3) +
                        Shape("<a:p><a:r><a:t>x</a:t></a:r></a:p>", "title", 4)));
    ASSERT_EQ(part.Parse(), kResultOk);
    ASSERT_EQ(part.part.GetShapeCount(), 3u);
    // The placeholder leads the list and is not read; the two ordinary shapes are.
    EXPECT_FALSE(part.part.GetShape(0)->HasTextCache());
    // Before the text is read this flag says nothing about it: the title does contain an x.
    EXPECT_FALSE(part.part.GetShape(0)->flags & bos::kXmlShapeHasText);
    // An empty paragraph still counts its mark, so length 1 means no visible text and the flag
    // stays clear. It is set for the next shape, whose x and mark make 2.
    EXPECT_EQ(part.part.GetShape(1)->textLength, 1u);
    EXPECT_FALSE(part.part.GetShape(1)->flags & bos::kXmlShapeHasText);
    EXPECT_EQ(part.part.GetShape(2)->textLength, 2u);
    EXPECT_TRUE(part.part.GetShape(2)->flags & bos::kXmlShapeHasText);
}

TEST(PptxSlideText, MasterPlaceholdersKeepOnlyTheirListStyle) {
    const std::string xml =
        "<p:sldMaster><p:cSld><p:spTree>" +
        Shape("<a:p><a:r><a:t>Click to edit</a:t></a:r></a:p>", "body") +
        "</p:spTree></p:cSld><p:txStyles><p:titleStyle><a:lvl1pPr algn=\"ctr\"><a:defRPr "
        "sz=\"4400\"/></a:lvl1pPr></p:titleStyle><p:bodyStyle><a:lvl2pPr><a:defRPr "
        "sz=\"2800\"/></a:lvl2pPr></p:bodyStyle></p:txStyles></p:sldMaster>";
    MemoryPart part(xml, DXmlSlidePart::kMaster);
    ASSERT_EQ(part.Parse(), kResultOk);
    DXmlShape* shape = part.part.GetShape(0);
    // 99 shows that the call really writes the 0. The prompt text in a master's placeholder is
    // dropped, while the offset of its list style is kept for formatting.
    uint32_t length = 99;
    ASSERT_EQ(part.part.GetShapeText(shape, nullptr, &length), kResultOk);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(shape->paragraphs.empty());
    EXPECT_NE(shape->listStyleOffset, kXmlUnset);

    bos::PowerPointParaFormat para{};
    bos::PowerPointCharFormat chars{};
    // Levels count from 0 but the element names count from 1: level 0 reads lvl1pPr with 4400,
    // giving 44, and level 1 reads lvl2pPr with 2800, giving 28.
    ASSERT_EQ(part.part.GetTitleMasterStyle(0, &para, &chars), kResultOk);
    EXPECT_EQ(chars.size, 44);
    ASSERT_EQ(part.part.GetBodyMasterStyle(1, &para, &chars), kResultOk);
    EXPECT_EQ(chars.size, 28);
    // Parsed once: the cached level answers again after the bytes are gone from view.
    ASSERT_EQ(part.part.GetBodyMasterStyle(1, &para, nullptr), kResultOk);
    // A master has levels 0 to 8, so 9 is refused.
    EXPECT_EQ(part.part.GetBodyMasterStyle(9, &para, &chars), bos::kErrPptxStyleLevel);

    MemoryPart slide(Sld(""));
    ASSERT_EQ(slide.Parse(), kResultOk);
    chars.size = 5;
    // A part that is not a master has no such styles. The same level 9 then succeeds and leaves
    // the caller's values as they were.
    EXPECT_EQ(slide.part.GetBodyMasterStyle(9, &para, &chars), kResultOk);
    EXPECT_EQ(chars.size, 5);
}

TEST(PptxSlideText, DefaultNumbering) {
    struct Case {
        uint32_t level, scheme;
        int32_t margin;
    };
    // Level 9 is past the last real level. It does not fail but falls back to scheme 0 and margin
    // 0, with the same hanging indent as the others.
    const Case cases[] = {{0, 3, 514350},  {1, 0, 914400},  {2, 6, 1314450},
                          {5, 5, 2686050}, {8, 4, 4057650}, {9, 0, 0}};
    for (const Case& c : cases) {
        bos::PowerPointParaFormat f{};
        // The mask starts full, so that the expected 0 proves the function clears it.
        f.mask = 0xFFFF;
        ASSERT_EQ(DXmlSlidePart::CreateDefaultNumberFormat(c.level, &f), kResultOk);
        EXPECT_EQ(f.mask, 0u) << c.level;
        // Bit 0 switches numbering on and the scheme sits from bit 8 upwards: scheme 3 at level 0
        // gives 0x301.
        EXPECT_EQ(f.autoNumbering, 1u | (c.scheme << 8)) << c.level;
        EXPECT_EQ(f.leftMarginEmu, c.margin) << c.level;
        EXPECT_EQ(f.indentEmu, -514350) << c.level;
    }
}

TEST(PptxSlideText, NumberingOfALevelComesFromItsNeighbours) {
    const std::string numbered =
        "<a:buFont typeface=\"+mj-lt\"/><a:buAutoNum type=\"romanUcPeriod\"/>";
    // Paragraph 0 is numbered at level 1, paragraph 1 is numbered at level 0 because it has no lvl
    // attribute, and paragraph 2 turns bullets off.
    MemoryPart part(
        Sld(Shape("<a:p><a:pPr lvl=\"1\">" + numbered +
                      "</a:pPr><a:r><a:t>a</a:t></a:r></a:p>"
                      "<a:p><a:pPr>" +
                      numbered +
                      "</a:pPr><a:r><a:t>b</a:t></a:r></a:p>"
                      "<a:p><a:pPr lvl=\"0\"><a:buNone/></a:pPr><a:r><a:t>c</a:t></a:r></a:p>",
                  "body")));
    ASSERT_EQ(part.Parse(), kResultOk);
    DXmlShape* shape = part.part.GetShape(0);
    bos::PowerPointParaFormat* f = nullptr;
    // Paragraph 1 raised to level 1 takes paragraph 0's numbering (roman, upper case).
    ASSERT_EQ(part.part.FindBaseNumberFormat(shape, 1, 1, 1, 1, &f), kResultOk);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->autoNumbering & 1);
    EXPECT_STREQ(DXmlSlidePart::GetNumberType(f), "romanUcPeriod");
    // The format found is a new object that the caller must delete. Resetting the pointer lets the
    // next check tell a fresh result from the old one.
    delete f;
    f = nullptr;
    // At level 2 nothing near is at that level: the default of level 2.
    ASSERT_EQ(part.part.FindBaseNumberFormat(shape, 1, 1, 1, 2, &f), kResultOk);
    ASSERT_NE(f, nullptr);
    // This is the same margin that DefaultNumbering expects for level 2, which shows that the
    // fallback was used.
    EXPECT_EQ(f->leftMarginEmu, 1314450);
    delete f;
    f = nullptr;
    // A paragraph that is not numbered gets none.
    ASSERT_EQ(part.part.FindBaseNumberFormat(shape, 2, 2, 2, 1, &f), kResultOk);
    // Finding no numbering is a success with a null result, so callers have to test the pointer as
    // well as the code.
    EXPECT_EQ(f, nullptr);
}

// ---- The flattener ----

struct TitleCache : bos::IXmlTitleCache {
    std::vector<std::pair<uint32_t, std::u16string>> titles;
    ResultCode CacheTitle(uint32_t slideId, std::vector<uint16_t>* text) override {
        // The text arrives with one unit more than the title and its paragraph mark, and that last
        // unit is cut off here. This relies on the vector never being empty. The cache may take
        // the contents, so it leaves the vector cleared.
        titles.emplace_back(slideId, std::u16string(text->begin(), text->end() - 1));
        text->clear();
        return kResultOk;
    }
};

struct Flattened {
    ResultCode rc = kResultOk;
    std::vector<bos::CharacterBlock> blocks;
    std::vector<std::vector<uint16_t>> texts;
};

Flattened Flatten(const std::string& xml, uint32_t mode, TitleCache* cache = nullptr) {
    pptx_test_support::MemShiftStream stream;
    stream.bytes = xml;
    bos::DXmlTextFlattener flattener;
    Flattened out;
    // The sink has to outlive the flattening, which holds because out is declared in the same
    // function and is returned only afterwards.
    flattener.SetTextSink(&out.texts);
    // 256 and 3 are the slide id and slide number that every resulting block must carry.
    // FlattenText runs only after a successful load, so rc holds the first error of the two steps.
    out.rc = flattener.Load(256, 3, &stream, cache, mode);
    if (out.rc == kResultOk)
        out.rc = flattener.FlattenText(&out.blocks);
    return out;
}

std::string P(const char* text) {
    return std::string("<a:p><a:r><a:t>") + text + "</a:t></a:r></a:p>";
}

// Blocks come out with the title first, whatever the order in the tree, while the block field
// keeps the placeholder's place in it: a body ahead of the title gives 1 for the title and then 0
// for the body. Lengths include the paragraph mark, so "Title" counts 6.
TEST(PptxTextFlattener, SlideBlocks) {
    struct Block {
        uint16_t block;
        uint32_t number, length;
    };
    struct Case {
        const char* name;
        std::string shapes;
        std::vector<Block> blocks;
    };
    // Bodies are numbered only when there are several. A single body, like a title, carries this
    // value instead. Without a title at the top level of the tree, a block of 0x4000 with length 1
    // takes its place at the front.
    const uint32_t kUnknown = 0x7FFF7FFF;
    const Case cases[] = {
        {"title and two bodies",
         Shape(P("Title"), "title", 2) + Shape(P("one"), "body", 3) + Shape(P("two"), "body", 4),
         {{0, kUnknown, 6}, {1, 1, 4}, {2, 2, 4}}},
        {"title and one body",
         Shape(P("T"), "ctrTitle", 2) + Shape(P("body"), "body", 3),
         {{0, kUnknown, 2}, {1, kUnknown, 5}}},
        {"body before the title in the tree",
         Shape(P("body"), "body", 3) + Shape(P("T"), "title", 2),
         {{1, kUnknown, 2}, {0, kUnknown, 5}}},
        {"no title", Shape(P("body"), "body", 3), {{0x4000, kUnknown, 1}, {0, kUnknown, 5}}},
        {"subtitle counts, date, footer and number do not",
         Shape(P("T"), "title", 2) + Shape(P("sub"), "subTitle", 3) + Shape(P("d"), "dt", 4) +
             Shape(P("f"), "ftr", 5) + Shape(P("1"), "sldNum", 6),
         {{0, kUnknown, 2}, {1, kUnknown, 4}}},
        {"placeholder in a group is not seen",
         "<p:grpSp><p:nvGrpSpPr/>" + Shape(P("T"), "title", 2) + "</p:grpSp>" + Shape(P("x")),
         {{0x4000, kUnknown, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flattened f = Flatten(Sld(c.shapes), bos::DXmlTextFlattener::kModeSlide);
        ASSERT_EQ(f.rc, kResultOk);
        ASSERT_EQ(f.blocks.size(), c.blocks.size());
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            EXPECT_EQ(f.blocks[i].slideId, 256u);
            EXPECT_EQ(f.blocks[i].slide, 3);
            EXPECT_EQ(f.blocks[i].block, c.blocks[i].block) << i;
            EXPECT_EQ(f.blocks[i].number, c.blocks[i].number) << i;
            EXPECT_EQ(f.blocks[i].length, c.blocks[i].length) << i;
        }
    }
}

TEST(PptxTextFlattener, AtMostEightTargets) {
    std::string shapes = Shape(P("T"), "title", 2);
    for (unsigned i = 0; i < 10; ++i)
        shapes += Shape(P("b"), "body", 10 + i);
    const Flattened f = Flatten(Sld(shapes), bos::DXmlTextFlattener::kModeSlide);
    ASSERT_EQ(f.rc, kResultOk);
    // Eleven placeholders go in and eight blocks come out. The title uses one of the places, so
    // the last body kept is number 7.
    ASSERT_EQ(f.blocks.size(), 8u);
    EXPECT_EQ(f.blocks.back().number, 7u);
}

TEST(PptxTextFlattener, NotesAndTitles) {
    // The slide image placeholder has text too, but only the body yields a block: "hello" and its
    // mark make 6.
    const std::string notes = "<p:notes><p:cSld><p:spTree>" + Shape(P("x"), "sldImg", 2) +
                              Shape(P("hello"), "body", 3) + "</p:spTree></p:cSld></p:notes>";
    Flattened f = Flatten(notes, bos::DXmlTextFlattener::kModeNotes);
    ASSERT_EQ(f.rc, kResultOk);
    ASSERT_EQ(f.blocks.size(), 1u);
    EXPECT_EQ(f.blocks[0].block, 0x8000);
    EXPECT_EQ(f.blocks[0].length, 6u);

    bos::DXmlTextFlattener flattener;
    std::vector<bos::CharacterBlock> blocks;
    // An empty note needs neither a loaded stream nor a sink. It produces the same block value as
    // a real note, with the length of a lone paragraph mark.
    ASSERT_EQ(flattener.FlattenEmptyNote(&blocks), kResultOk);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].block, 0x8000);
    EXPECT_EQ(blocks[0].length, 1u);

    TitleCache cache;
    // The same cache serves the next flattening as well, so a count that stays at 1 shows that the
    // empty title added nothing.
    f = Flatten(Sld(Shape(P("Agenda"), "title", 2)), bos::DXmlTextFlattener::kModeSlide, &cache);
    ASSERT_EQ(f.rc, kResultOk);
    ASSERT_EQ(cache.titles.size(), 1u);
    EXPECT_EQ(cache.titles[0].first, 256u);
    EXPECT_EQ(cache.titles[0].second, u"Agenda\r");
    // An empty title (its paragraph mark alone) is not handed over.
    f = Flatten(Sld(Shape("<a:p></a:p>", "title", 2)), bos::DXmlTextFlattener::kModeSlide, &cache);
    ASSERT_EQ(f.rc, kResultOk);
    EXPECT_EQ(f.blocks[0].length, 1u);
    EXPECT_EQ(cache.titles.size(), 1u);

    // The mode has to fit the part: a bare notes root read in slide mode is reported as a missing
    // element, not as an empty result.
    EXPECT_EQ(Flatten("<p:notes/>", bos::DXmlTextFlattener::kModeSlide).rc,
              bos::kErrPptxMissingElement);
    // The byte 0xFF cannot occur in UTF-8. The body's decoding error has to come out of the
    // flattener unchanged.
    EXPECT_EQ(Flatten(Sld(Shape("<a:p><a:r><a:t>\xFF</a:t></a:r></a:p>", "body")),
                      bos::DXmlTextFlattener::kModeSlide)
                  .rc,
              bos::kErrPptxBadUtf8);
}

} // namespace pptx_slide_text_test
