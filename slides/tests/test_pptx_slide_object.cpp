// The package slide object over parts in memory: text blocks and their types, formats resolved
// along master, layout and slide, bullets and auto-numbers, and the rules of text edits.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vstring.h"
#include "pptx_slide_test_support.h"
#include "slides/binary/selection.h"
#include "slides/ooxml/xml-powerpoint-slide.h"

namespace pptx_slide_object_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DXmlPowerPointSlide;
using bos::DXmlSlidePart;
using pptx_slide_test_support::Sld;
using pptx_slide_test_support::TrackedPart;
using pptx_test_support::MemShiftStream;

/// A shape with a text body; a placeholder of `ph` (with index `idx`) when given.
std::string Sp(const std::string& paragraphs, const char* ph = nullptr, unsigned idx = 1,
               const std::string& listStyle = "") {
    // The shape id is the index plus one, so index 0 becomes id 1. Two shapes made with the same
    // index share an id; shapes written out by hand in the tests use 9 and 20 to keep clear of
    // these.
    std::string nv = "<p:nvSpPr><p:cNvPr id=\"" + std::to_string(idx + 1) +
                     "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>";
    // Without a placeholder type the nvPr element stays empty, and the index then shows up in the
    // shape id alone.
    if (ph)
        nv += std::string("<p:ph type=\"") + ph + "\" idx=\"" + std::to_string(idx) + "\"/>";
    nv += "</p:nvPr></p:nvSpPr>";
    // The list style element is written even when nothing is passed for it, so a shape without
    // overrides carries an empty one.
    return "<p:sp>" + nv + "<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle>" + listStyle +
           "</a:lstStyle>" + paragraphs + "</p:txBody></p:sp>";
}

// Replaces the first match and leaves later ones alone. A text without a match comes back
// unchanged and with no error, so the pattern has to follow the exact wording that Sp writes:
// idx="2" is found there and gains sz="half".
std::string Swap(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// An empty text gives a paragraph without a run, which is how the tests make an empty paragraph.
// The properties must stand before the run, as the schema orders them. The text goes in as it is,
// so a caller must escape markup characters itself.
std::string Para(const std::string& text, const std::string& pPr = "") {
    return "<a:p>" + pPr + (text.empty() ? "" : "<a:r><a:t>" + text + "</a:t></a:r>") + "</a:p>";
}

// The body style is passed in as level elements and lands in the text styles, outside the shape
// tree. A level can therefore get its format here without any shape of the master mentioning it.
// The title style stays empty.
std::string Master(const std::string& shapes, const std::string& bodyStyle) {
    return "<p:sldMaster xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld><p:txStyles><p:titleStyle/><p:bodyStyle>" + bodyStyle +
           "</p:bodyStyle></p:txStyles></p:sldMaster>";
}

// A layout has no text styles of its own here, so whatever it adds to the formats must sit in the
// list style of one of its shapes.
std::string Layout(const std::string& shapes) {
    return "<p:sldLayout xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld></p:sldLayout>";
}

/// Slide objects over parts in memory, released in reverse order of making.
class Chain {
public:
    // The body runs before the members are destroyed, so the objects let go while the streams,
    // fonts and pictures they were loaded with still exist. A parent has to exist before its child
    // can name it, so reverse order releases slide, then layout, then master.
    ~Chain() {
        for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
            (*it)->Release();
    }
    // Takes a part through load, parse and attach, in that order. The checks are EXPECTs, so a
    // failed step marks the test and still returns an object; a caller sees the failure in the
    // report, not in the pointer.
    DXmlPowerPointSlide* Add(const std::string& xml, uint32_t kind, DXmlPowerPointSlide* parent) {
        auto stream = std::make_unique<MemShiftStream>();
        stream->bytes = xml;
        auto part = std::make_unique<DXmlSlidePart>();
        bos::XmlDataLoadParams params;
        params.base.stream = stream.get();
        // Masters and layouts get this slide name too. What the part is comes from the kind
        // argument, which goes to Load here and again to Attach.
        params.partName = "ppt/slides/slide1.xml";
        EXPECT_EQ(part->Load(&params, nullptr, &m_fonts, &m_pictures, kind), kResultOk);
        EXPECT_EQ(part->Parse(), kResultOk);
        // Moving the unique_ptr leaves the stream at the same address, so the raw pointer handed
        // to Load stays good, and the Chain now keeps the stream alive for as long as the object.
        m_streams.push_back(std::move(stream));
        return Attach(std::move(part), kind, parent);
    }
    // Split from Add so that a test can bring a part it loaded and parsed itself, as the edit test
    // does with a part that has a change log. The object takes over the part; the parent is null
    // for an object that inherits from nothing.
    DXmlPowerPointSlide* Attach(std::unique_ptr<DXmlSlidePart> part, uint32_t kind,
                                DXmlPowerPointSlide* parent) {
        auto* object = new DXmlPowerPointSlide;
        // Recorded before Attach is called, so the destructor releases the object even when
        // attaching fails.
        m_objects.push_back(object);
        EXPECT_EQ(object->Attach(std::move(part), parent, nullptr, nullptr, 256, kind), kResultOk);
        return object;
    }

private:
    // Declared first and so destroyed last: members go in reverse order of declaration, which
    // keeps the streams alive past the tables.
    std::vector<std::unique_ptr<MemShiftStream>> m_streams;
    bos::DXmlFontTable m_fonts;
    bos::DXmlPicTable m_pictures;
    // Plain pointers to objects that are counted by reference. The reference from new is the one
    // the destructor gives back through Release; tests must not release what Add and Attach
    // return.
    std::vector<DXmlPowerPointSlide*> m_objects;
};

// Returns the block's text without its final paragraph mark; inner marks appear as a carriage
// return. The length counts UTF-16 units, so a character outside the basic plane counts as two.
std::u16string BlockText(DXmlPowerPointSlide* slide, uint32_t block) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(slide->GetTextBlockText(block, &text, &length), kResultOk);
    // Copied as a range because the units are uint16_t, not char16_t: each one is converted on the
    // way. A null text becomes an empty string, and delete[] on null does nothing.
    std::u16string out = text ? std::u16string(text, text + length) : std::u16string();
    delete[] text;
    return out;
}

// Folds the two results into one string so that a table can hold both kinds: a number comes back
// as "3.", a bullet character as "char:-", and no bullet as an empty string. The offset is a
// character position in the block, not a paragraph number.
std::string AutoNumber(DXmlPowerPointSlide* slide, uint32_t block, uint32_t offset) {
    // isChar starts out true, so a call that forgot to clear it for a number would give "char:3."
    // and fail the comparison.
    VString text;
    bool isChar = true;
    EXPECT_EQ(slide->GetTextBlockAutoNumber(block, 1, offset, &text, &isChar), kResultOk);
    if (text.IsEmpty())
        return "";
    char buffer[32] = {};
    EXPECT_EQ(text.GetString(buffer, sizeof buffer, VString::kEncodeUTF8), kResultOk);
    return isChar ? std::string("char:") + buffer : std::string(buffer);
}

// Blocks are numbered in the order of the shape tree. The empty title placeholder comes first on
// purpose: if it counted, there would be five blocks and each expected type would be off by one.
TEST(PptxSlideObject, BlocksAreTheTextBearingShapesWithTheirTypes) {
    Chain chain;
    // An empty title placeholder without a text body is no block; a picture placeholder
    // neither; a text box is "other" and flagged as such.
    DXmlPowerPointSlide* slide = chain.Add(
        Sld("<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"t\"/><p:cNvSpPr/><p:nvPr><p:ph "
            "type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>" +
            Sp(Para("Title"), "ctrTitle", 0) + Sp(Para("Sub"), "subTitle", 1) +
            Swap(Sp(Para("Half"), "body", 2), "idx=\"2\"", "idx=\"2\" sz=\"half\"") +
            "<p:sp><p:nvSpPr><p:cNvPr id=\"20\" name=\"b\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
            "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>" +
            Para("Box") + "</p:txBody></p:sp>"),
        DXmlSlidePart::kSlide, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(slide->GetTextBlockCount(&count), kResultOk);
    ASSERT_EQ(count, 4u);
    // Indexed by block. The same body placeholder type yields a half body once its size attribute
    // says half, which is why the third shape goes through Swap.
    const uint32_t types[] = {bos::kPptTextCenterTitle, bos::kPptTextCenterBody,
                              bos::kPptTextHalfBody, bos::kPptTextOther};
    const uint32_t flags[] = {0, 0, 0, bos::kPptBlockShownAsOther};
    for (uint32_t b = 0; b < count; ++b) {
        // 99 is none of the expected values, so a getter that reports success without writing its
        // result is caught.
        uint32_t type = 99, f = 99;
        EXPECT_EQ(slide->GetTextBlockType(b, &type), kResultOk);
        EXPECT_EQ(type, types[b]) << b;
        EXPECT_EQ(slide->GetTextBlockFlags(b, &f), kResultOk);
        EXPECT_EQ(f, flags[b]) << b;
    }
    uint32_t title = 99, f = 99;
    EXPECT_EQ(slide->GetTitleTextBlock(&title), kResultOk);
    // The first title placeholder in the tree has no text body, so the title is found among the
    // blocks: the centred title, block 0.
    EXPECT_EQ(title, 0u);
    EXPECT_EQ(BlockText(slide, 0), u"Title");
    // With four blocks, 4 is the first index out of range. The output must be cleared as well: it
    // held 99 before the call and has to read 0 after the error.
    EXPECT_EQ(slide->GetTextBlockFlags(4, &f), bos::kErrPptxNoTextBlock);
    EXPECT_EQ(f, 0u);

    DXmlPowerPointSlide* untitled =
        chain.Add(Sld(Sp(Para("Body"), "body", 1)), DXmlSlidePart::kSlide, nullptr);
    // The title variable still holds 0 from the first slide, a valid block number. Reading all
    // ones afterwards proves that the failing call overwrote it.
    EXPECT_EQ(untitled->GetTitleTextBlock(&title), bos::kErrPptxNoTitleBlock);
    EXPECT_EQ(title, 0xFFFFFFFFu);
}

// Each object is attached to its parent, so a format missing on the slide is looked for on the
// layout and then on the master. The three paragraphs stop at different places: level 0 finds 32
// on the master, level 1 finds 20 and bold on the layout, which wins over the master's 28, and
// level 2 finds nothing and ends at the default of 18.
TEST(PptxSlideObject, BodyFormatsComeDownFromMasterAndLayout) {
    Chain chain;
    // The master sets the body's size at level 1 and no indents; the layout's list style
    // overrides the size at level 2 only.
    DXmlPowerPointSlide* master =
        chain.Add(Master(Sp("", "body", 1), "<a:lvl1pPr><a:defRPr sz=\"3200\"/></a:lvl1pPr>"
                                            "<a:lvl2pPr><a:defRPr sz=\"2800\"/></a:lvl2pPr>"),
                  DXmlSlidePart::kMaster, nullptr);
    DXmlPowerPointSlide* layout = chain.Add(
        Layout(Sp("", "body", 1, "<a:lvl2pPr><a:defRPr sz=\"2000\" b=\"1\"/></a:lvl2pPr>")),
        DXmlSlidePart::kLayout, master);
    DXmlPowerPointSlide* slide = chain.Add(Sld(Sp(Para("one") + Para("two", "<a:pPr lvl=\"1\"/>") +
                                                      Para("three", "<a:pPr lvl=\"2\"/>"),
                                                  "body", 1)),
                                           DXmlSlidePart::kSlide, layout);

    struct Case {
        uint16_t paragraph;
        uint16_t level;
        uint16_t size;
        bool bold;
        int16_t textIndent;
        uint16_t bulletIndent;
        uint32_t length;
    };
    // Sizes in the XML are hundredths of a point, so 3200 reads as 32. The default indents grow by
    // 216 a level: text at 216 times level plus one, bullet at 216 times level, so level 2 gives
    // 648 and 432. "one" has length 4 because its paragraph mark counts.
    const Case cases[] = {
        {0, 0, 32, false, 216, 0, 4},
        {1, 1, 20, true, 432, 216, 4},
        {2, 2, 18, false, 648, 432, 5}, // the last paragraph's length leaves out its mark
    };
    for (const Case& c : cases) {
        bos::PowerPointParaFormat para{};
        uint32_t length = 0;
        uint16_t level = 99;
        ASSERT_EQ(slide->GetTextBlockParaFmtRun(0, 1, c.paragraph, &length, &level, &para),
                  kResultOk);
        EXPECT_EQ(level, c.level) << c.paragraph;
        EXPECT_EQ(length, c.length) << c.paragraph;
        EXPECT_EQ(para.leftMargin, c.textIndent) << c.paragraph;
        EXPECT_EQ(para.indent, c.bulletIndent) << c.paragraph;
        // Neither master, layout nor slide names a bullet character, line spacing or tab width, so
        // this value and the next two are the defaults for a body at each level.
        EXPECT_EQ(para.bulletChar, 0x2022) << c.paragraph;
        EXPECT_EQ(para.lineSpacing, 100) << c.paragraph;
        EXPECT_EQ(para.defaultTab, 576) << c.paragraph;

        bos::PowerPointCharFormat chars{};
        // Each paragraph holds a single run, so the paragraph number also serves as the number of
        // the character run.
        ASSERT_EQ(slide->GetTextBlockCharFmtRun(0, 1, c.paragraph, &length, &chars), kResultOk);
        EXPECT_EQ(chars.size, c.size) << c.paragraph;
        EXPECT_EQ((chars.style & 1) != 0, c.bold) << c.paragraph;
    }
}

// The slide keeps ten resolved paragraph formats. The test can tell a cached answer from a fresh
// one by changing the shape's paragraphs directly, which the cache does not notice.
TEST(PptxSlideObject, TheEleventhParagraphAskedForEvictsTheFirst) {
    Chain chain;
    std::string paragraphs;
    for (int i = 0; i < 11; ++i)
        paragraphs += Para("p" + std::to_string(i));
    DXmlPowerPointSlide* slide =
        chain.Add(Sld(Sp(paragraphs, "body", 1)), DXmlSlidePart::kSlide, nullptr);
    // The text indent stands in for the level the format was resolved at: 216 for level 0 and 432
    // for level 1.
    const auto textIndent = [&](uint16_t paragraph) {
        bos::PowerPointParaFormat para{};
        uint32_t length = 0;
        uint16_t level = 0;
        EXPECT_EQ(slide->GetTextBlockParaFmtRun(0, 1, paragraph, &length, &level, &para),
                  kResultOk);
        return para.leftMargin;
    };
    for (uint16_t p = 0; p < 11; ++p)
        EXPECT_EQ(textIndent(p), 216) << p;
    // Behind the cache's back the first two paragraphs move a level in: the evicted first one
    // is resolved again, the second still answers from the cache.
    bos::DXmlShape* shape = slide->GetTextBlockShape(0);
    ASSERT_NE(shape, nullptr);
    shape->paragraphs[0].level = 1;
    shape->paragraphs[1].level = 1;
    // Must be asked before paragraph 0. Resolving paragraph 0 again takes a place in the full
    // cache and pushes another entry out, which could be this one.
    EXPECT_EQ(textIndent(1), 216);
    EXPECT_EQ(textIndent(0), 432);
    // Code that changes paragraphs directly has to clear the cache like this; until then paragraph
    // 1 goes on reporting its old indent.
    slide->ClearCachedFormats(bos::kXmlAllBlocks);
    EXPECT_EQ(textIndent(1), 432);
}

// A number is the list's start value plus the count of earlier items in the same list at the same
// level. In block 0 the first item is 3 and the next one with text is 3 + 1 = 4.
TEST(PptxSlideObject, AutoNumbersCountTheirListAtOneLevel) {
    Chain chain;
    const std::string num3 = "<a:pPr><a:buAutoNum type=\"arabicPeriod\" startAt=\"3\"/></a:pPr>";
    const std::string num3Deep =
        "<a:pPr lvl=\"1\"><a:buAutoNum type=\"arabicPeriod\" startAt=\"3\"/></a:pPr>";
    // No start value is given, so this list begins at 1.
    const std::string num1 = "<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
    // Block 0: 3., empty (not counted), 4. Block 1: a deeper paragraph in between keeps the
    // outer count. Block 2: a shallower paragraph restarts the deeper list.
    DXmlPowerPointSlide* slide = chain.Add(
        Sld(Sp(Para("a", num3) + Para("", num3) + Para("b", num3), "body", 1) +
            Sp(Para("a", num3) + Para("x", num3Deep) + Para("b", num3), "body", 2) +
            Sp(Para("a", num3Deep) + Para("x", num1) + Para("b", num3Deep), "body", 3) +
            Sp(Para("plain") + Para("dot", "<a:pPr><a:buChar char=\"-\"/></a:pPr>"), "body", 4)),
        DXmlSlidePart::kSlide, nullptr);
    struct Case {
        uint32_t block, offset;
        const char* text;
    };
    // Offsets count paragraph marks. In block 0, "a" and its mark take 0 and 1, the empty
    // paragraph's mark takes 2, and "b" stands at 3. In block 3, "plain" and its mark take 0 to 5,
    // so the dash paragraph begins at 6.
    const Case cases[] = {
        {0, 0, "3."},     {0, 3, "4."}, {1, 0, "3."}, {1, 2, "3."}, {1, 4, "4."},
        {2, 0, "3."},     {2, 2, "1."}, {2, 4, "3."}, {3, 0, ""}, // no bullet switched on
        {3, 6, "char:-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoNumber(slide, c.block, c.offset), c.text) << c.block << "@" << c.offset;
    EXPECT_TRUE(slide->IsAutoNumber(0, 0));
    EXPECT_FALSE(slide->IsAutoNumber(3, 0));
}

TEST(PptxSlideObject, TableCellTakesItsCellsColourAndWeight) {
    Chain chain;
    // Not through a table here: a cell's record on a text box is what the formats consult.
    DXmlPowerPointSlide* slide = chain.Add(
        Sld("<p:sp><p:nvSpPr><p:cNvPr id=\"20\" name=\"b\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
            "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>" +
            Para("cell") + "</p:txBody></p:sp>"),
        DXmlSlidePart::kSlide, nullptr);
    bos::DXmlShape* shape = slide->GetTextBlockShape(0);
    ASSERT_NE(shape, nullptr);
    // The parsed text box is turned into a cell by hand, before the first format request, so no
    // format resolved for the plain box can be in the cache.
    shape->kind = bos::kXmlShapeTableCell;
    shape->tableCell = std::make_unique<bos::PowerPointTableCell>();
    // A cell colour needs its presence mark beside the value. Both are set here, together with a
    // colour kind that says the value is plain RGB.
    shape->tableCell->textColorPresent = 1;
    shape->tableCell->textColor.kind = bos::kXmlColorRgb;
    shape->tableCell->textColor.value = 0x00332211;
    shape->tableCell->bold = 1;
    shape->tableCell->italic = 1;
    bos::PowerPointCharFormat chars{};
    uint32_t length = 0;
    ASSERT_EQ(slide->GetTextBlockCharFmtRun(0, 4, 0, &length, &chars), kResultOk);
    EXPECT_EQ(chars.colour, 0x00332211u);
    // Bit 0 of the style is bold and bit 1 italic. The size on the next line is still the default
    // 18, since the cell record sets none.
    EXPECT_EQ(chars.style & 3, 3);
    EXPECT_EQ(chars.size, 18);
}

// Positions in the start text: a is 0, the pair 1 and 2, b 3, the mark 4, c 5 and the final mark
// 6, seven units in all. An edit that has nothing to do or is refused still returns success; the
// unchanged text and a change of 0 are what show it.
TEST(PptxSlideObject, EditsFollowTheSelectionRules) {
    // "a", U+1F600 as a pair, "b", a paragraph mark, "c", the final mark.
    const std::u16string start = u"a\U0001F600b\rc\r";
    struct Case {
        const char* name;
        uint32_t from, to;
        std::u16string text;
        uint32_t flags;
        std::u16string after;
    };
    // With an empty selection the flag picks the side to delete, and a pair goes as one character:
    // backspace at 3 and delete at 1 both remove units 1 and 2. Typing over 3 to 5 covers b and
    // the mark, but the mark stays, so the paragraphs do not join. The refused bell also leaves
    // the selected a in place.
    const Case cases[] = {
        {"backspace after the pair", 3, 3, u"", bos::kXmlEditBackwardDelete, u"ab\rc"},
        {"delete before the pair", 1, 1, u"", bos::kXmlEditForwardDelete, u"ab\rc"},
        {"backspace at 0", 0, 0, u"", bos::kXmlEditBackwardDelete, u"a\U0001F600b\rc"},
        {"delete at the end keeps the final mark", 6, 6, u"", bos::kXmlEditForwardDelete,
         u"a\U0001F600b\rc"},
        {"typing over a paragraph's end keeps its mark", 3, 5, u"X", 0, u"a\U0001F600X\rc"},
        {"a bell is refused", 0, 1, u"\a", 0, u"a\U0001F600b\rc"},
    };
    for (const Case& c : cases) {
        // The literal is split before the b because a hex escape takes in as many hex digits as
        // follow; joined, the last byte would run on into the letter.
        TrackedPart tp(Sld(Sp(Para("a\xF0\x9F\x98\x80"
                                   "b") +
                                  Para("c"),
                              "body", 1)));
        ASSERT_EQ(tp.part->Parse(), kResultOk) << c.name;
        // Declared after the tracked part, so destroyed before it: the slide is released while the
        // change log it writes to still exists.
        Chain chain;
        DXmlPowerPointSlide* slide =
            chain.Attach(std::move(tp.part), DXmlSlidePart::kSlide, nullptr);
        ASSERT_EQ(BlockText(slide, 0) + u"\r", start) << c.name;
        bos::PptSelection selection{{0, 0, c.from}, {0, 0, c.to}};
        int32_t change = 99;
        bool isTitle = true;
        // The kind of change is set on the log first, then the part opens the change, and the edit
        // runs inside it until EndChange.
        ASSERT_EQ(tp.log.SetupChange(bos::DXmlGenericChange::kTextEdit), kResultOk);
        ASSERT_EQ(slide->GetPart()->StartChange(), kResultOk);
        ASSERT_EQ(slide->SetTextBlockText(&selection,
                                          reinterpret_cast<const uint16_t*>(c.text.data()),
                                          uint32_t(c.text.size()), c.flags, &change, &isTitle),
                  kResultOk)
            << c.name;
        ASSERT_EQ(slide->GetPart()->EndChange(), kResultOk);
        EXPECT_EQ(BlockText(slide, 0), c.after) << c.name;
        // The reported change counts the final mark on both sides, which the expected text leaves
        // out, hence the plus one. Removing the pair gives 4 + 1 - 7 = -2; typing X over b gives 6
        // + 1 - 7 = 0.
        EXPECT_EQ(change, int32_t(c.after.size() + 1) - int32_t(start.size())) << c.name;
        EXPECT_FALSE(isTitle) << c.name;
    }
}

// Red is the lowest byte, then green, then blue; the top byte is the flag. The flag is not simply
// passed on: 0x10 comes through, 0xFE and 0x08 come back as 0, and 0x05 survives with a low byte
// of 1 but not with 0.
TEST(PptxSlideObject, ColourValuesSplitIntoTheirBytes) {
    struct Case {
        uint32_t colour;
        uint8_t flag, red, green, blue;
    };
    const Case cases[] = {
        {0x00332211, 0, 0x11, 0x22, 0x33}, {0xFE000000, 0, 0, 0, 0},
        {0x08000003, 0, 3, 0, 0},          {0x05000000, 0, 0, 0, 0},
        {0x05000001, 5, 1, 0, 0},          {0x10AABBCC, 0x10, 0xCC, 0xBB, 0xAA},
    };
    Chain chain;
    DXmlPowerPointSlide* slide = chain.Add(Sld(""), DXmlSlidePart::kSlide, nullptr);
    for (const Case& c : cases) {
        // 9 occurs in none of the expected results, so each output has to be written, the zeros
        // included.
        uint8_t f = 9, r = 9, g = 9, b = 9;
        ASSERT_EQ(slide->GetRGB(c.colour, &f, &r, &g, &b), kResultOk);
        EXPECT_EQ(f, c.flag) << std::hex << c.colour;
        EXPECT_EQ(r, c.red) << std::hex << c.colour;
        EXPECT_EQ(g, c.green) << std::hex << c.colour;
        EXPECT_EQ(b, c.blue) << std::hex << c.colour;
    }
}

} // namespace pptx_slide_object_test
