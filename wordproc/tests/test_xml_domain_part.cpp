// The story parts of a .docx package: WordprocessingML into the engine's characters, the first
// pass's paragraph entries and byte offsets, byte locations and element stacks, the text
// window, field instructions, pictures, and the notes part put in reference order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vstring.h"
#include "story-fixture.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/ooxml/xml-property-reader.h"

namespace test_xml_domain_part {

namespace {

using storytest::Document;
using storytest::StoryRig;

// The helpers add no blanks between tags, so byte offsets can be worked out by counting. In the
// text the engine yields, a paragraph built here contributes its content followed by one \r for
// the end tag.
std::string P(const std::string& runs) {
    return "<w:p>" + runs + "</w:p>";
}
std::string R(const std::string& content) {
    return "<w:r>" + content + "</w:r>";
}

// One row of the conversion table: a fragment of body XML and the characters the main story must
// hold after the open. The name appears only in the failure trace.
struct TextCase {
    const char* name;
    std::string body;
    // The complete story text, with paragraph marks and field characters included, since the
    // comparison is for equality.
    std::u16string text;
};

// Opens each fragment as a whole document and compares the entire story. An element that should
// give nothing therefore fails the case as soon as it leaves a stray character.
TEST(XmlParagraphParser, XmlBecomesTheEngineCharacters) {
    // Fields become 0x13, instruction, 0x14, result, 0x15; hyperlinks and simple fields give the
    // same frame with no instruction text. The bytes EF 82 A7 are U+F0A7, which comes out as
    // U+00A7. A drawing with one blip, or a pict with imagedata, gives 0x01, while a chart or a
    // drawing with two blips gives 0x0F. Some expected literals are split because a hex escape
    // takes in each hex digit that follows: \x14 directly before "ab" would be read as one escape.
    const std::vector<TextCase> cases = {
        {"blanks dropped at the ends of a text", P(R("<w:t>  a  b  </w:t>")), u"a  b\r"},
        {"preserved blanks kept", P(R("<w:t xml:space=\"preserve\">  a  b  </w:t>")),
         u"  a  b  \r"},
        {"tab, line feed, carriage return", P(R("<w:t>a\tb\nc\rd</w:t>")), u"a b cd\r"},
        {"preserved tab", P(R("<w:t xml:space=\"preserve\">a\tb</w:t>")), u"a\tb\r"},
        {"symbol-font private use", P(R("<w:t>\xEF\x82\xA7</w:t>")), u"\u00A7\r"},
        {"entities", P(R("<w:t>a&amp;b&lt;&#233;</w:t>")), u"a&b<\u00E9\r"},
        {"breaks",
         P(R("<w:br/><w:br w:type=\"page\"/><w:br w:type=\"column\"/>"
             "<w:br w:type=\"textWrapping\"/><w:cr/>")),
         u"\x0B\x0C\x0C\x0B\x0B\r"},
        {"hyperlink", P("<w:hyperlink w:anchor=\"x\">" + R("<w:t>ab</w:t>") + "</w:hyperlink>"),
         u"\x13\x14"
         u"ab\x15\r"},
        {"simple field", P("<w:fldSimple w:instr=\"PAGE\">" + R("<w:t>1</w:t>") + "</w:fldSimple>"),
         u"\x13\x14"
         u"1\x15\r"},
        {"complex field, type missing produces nothing",
         P(R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:instrText> PAGE </w:instrText>") +
           R("<w:fldChar/><w:fldChar w:fldCharType=\"separate\"/>") + R("<w:t>3</w:t>") +
           R("<w:fldChar w:fldCharType=\"end\"></w:fldChar>")),
         u"\x13PAGE\x14"
         u"3\x15\r"},
        {"empty paragraph", "<w:p/>", u"\r"},
        {"run elements",
         P(R("<w:tab/><w:ptab w:alignment=\"right\"/><w:sym w:char=\"F0E0\"/>"
             "<w:noBreakHyphen/><w:softHyphen/><w:pgNum/>")),
         u"\t\x19\x18\x1E\x1F\x0F\r"},
        {"tab as a start and end tag gives nothing", P(R("<w:tab></w:tab><w:t>x</w:t>")), u"x\r"},
        {"unknown run content skipped whole", P(R("<w:foo><w:t>hidden</w:t></w:foo><w:t>y</w:t>")),
         u"y\r"},
        {"smart tag is transparent",
         P("<w:smartTag w:element=\"x\">" + R("<w:t>s</w:t>") + "</w:smartTag>"), u"s\r"},
        {"pictures and text boxes",
         P(R("<w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
             "<a:blip r:embed=\"rId5\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
             "</wp:inline></w:drawing>") +
           R("<w:drawing><c:chart r:id=\"rId6\"/></w:drawing>") +
           R("<w:pict><v:shape><v:imagedata r:id=\"rId7\"/></v:shape></w:pict>") +
           R("<w:drawing><a:blip r:embed=\"a\"/><a:blip r:embed=\"b\"/></w:drawing>")),
         u"\x01\x0F\x01\x0F\r"},
        {"trailing blanks withdrawn per text item", P(R("<w:t>a </w:t><w:t> b</w:t>")), u"ab\r"},
        // Outside the Basic Multilingual Plane: a surrogate pair, two positions.
        {"emoji", P(R("<w:t>a\xF0\x9F\x98\x80z</w:t>")), u"a\U0001F600z\r"},
        {"emoji by reference", P(R("<w:t>&#x1F600;</w:t>")), u"\U0001F600\r"},
        {"deleted and instruction text count",
         P("<w:del>" + R("<w:delText>gone</w:delText>") + "</w:del>"), u"gone\r"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case keeps story positions and the range tables from carrying over. The
        // ASSERT below leaves the whole test, so a failed open also ends the cases after it.
        StoryRig rig;
        ASSERT_EQ(rig.OpenMain(Document(c.body)), 0u);
        EXPECT_EQ(rig.MainText(), c.text);
    }
}

// Places each bad sequence behind a good "a" and in front of the w:t end tag, so decoding has
// already begun when the error is met. The open as a whole must fail instead of substituting a
// character.
TEST(XmlParagraphParser, MalformedUtf8FailsTheOpenAsACorruptPackage) {
    // The last entry is the smallest value out of range: F4 90 80 80 decodes to 0x110000, one more
    // than 0x10FFFF.
    const std::vector<std::string> bad = {
        "\x80",             // continuation where a character starts
        "\xE2\x82",         // sequence cut short by the end of the text
        "\xFF",             // never a UTF-8 byte
        "\xC3\x41",         // continuation missing
        "\xF4\x90\x80\x80", // past U+10FFFF
    };
    for (const std::string& b : bad) {
        // The raw bytes are not printable text, so the trace shows them in escaped form.
        SCOPED_TRACE(testing::PrintToString(b));
        StoryRig rig;
        // The same result code is expected further down for tables nested too deeply and for a
        // reference without its note, so it tells of a corrupt package but not of the cause.
        EXPECT_EQ(rig.OpenMain(Document(P(R("<w:t>a" + b + "</w:t>")))), 0x07370334u);
    }
}

// A cell has no character of its own: its end is a flag on the cell's last paragraph. A row adds
// one character, 7, with its own paragraph entry. Two cells and a closing paragraph thus give four
// entries over four characters.
TEST(XmlDomainPart, TableRowsGiveCellEndsAndRowMarks) {
    // The revision inside w:trPr is there to show that row properties add neither text nor a
    // paragraph entry.
    const std::string row = "<w:tr><w:trPr><w:ins w:id=\"1\" w:author=\"A\"/></w:trPr>"
                            "<w:tc><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr>";
    const std::string xml = Document("<w:tbl>" + row + "</w:tbl><w:p/>");
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(xml), 0u);
    EXPECT_EQ(rig.MainText(), u"\r\r\x07\r");
    const auto paras = rig.Paragraphs();
    ASSERT_EQ(paras.size(), 4u);
    // The row mark still counts as inside the table at depth 1; the paragraph after the table is
    // back at 0.
    const uint8_t depth[] = {1, 1, 1, 0};
    // 0x08 marks a paragraph that ends a cell and 0x01 marks the row mark, so the two empty cell
    // paragraphs carry 0x08 and the plain last paragraph carries nothing.
    const uint8_t flags[] = {0x08, 0x08, 0x01, 0};
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Each of the four paragraphs is a single character, so paragraph i covers position i
        // alone and its end, which is exclusive, is i + 1.
        EXPECT_EQ(paras[i].first, i);
        EXPECT_EQ(paras[i].end, i + 1);
        EXPECT_EQ(paras[i].entry.depth, depth[i]);
        EXPECT_EQ(paras[i].entry.flags, flags[i]);
    }
    // Byte offsets: each paragraph's w:p, the row mark's w:tr start tag.
    unsigned v = 0;
    ASSERT_EQ(rig.cache.GetEntry(0, &v), 0u);
    EXPECT_EQ(v, xml.find("<w:p/>"));
    ASSERT_EQ(rig.cache.GetEntry(2, &v), 0u);
    EXPECT_EQ(v, xml.find("<w:tr>"));
    ASSERT_EQ(rig.cache.GetEntry(3, &v), 0u);
    EXPECT_EQ(v, xml.rfind("<w:p/>"));
    // The row mark's element stack: character 7 with the w:tr end tag's bytes.
    DXmlElementStack stack;
    // The cached paragraph offset and the character's own offset differ for a row mark: the cache
    // points to where the row starts, the element stack to the end tag that produces the
    // character.
    ASSERT_EQ(rig.main.GetElementStack(2, &stack), 0u);
    EXPECT_TRUE(stack.found);
    EXPECT_EQ(stack.character, 7u);
    EXPECT_EQ(stack.byteOffset, xml.find("</w:tr>"));
}

TEST(XmlDomainPart, FixedBuffersHoldForLongAndDeepDocuments) {
    {
        // More paragraphs than one batch: every entry and offset lands.
        std::string body;
        // The next block treats 1,000 paragraphs as a full batch, so 2,345 means two full batches
        // and a remainder of 345 that has to be written out at the end.
        for (int i = 0; i < 2345; ++i)
            body += P(R("<w:t>p" + std::to_string(i) + "</w:t>"));
        const std::string xml = Document(body);
        StoryRig rig;
        ASSERT_EQ(rig.OpenMain(xml), 0u);
        ASSERT_EQ(rig.lvc.GetCount(), 2345u);
        unsigned first = 0, end = 0, offset = 0;
        ASSERT_EQ(rig.lvc.GetRangeByIndex(2000, &first, &end, nullptr), 0u);
        EXPECT_EQ(end - first, 6u); // "p2000" and the mark
        ASSERT_EQ(rig.cache.GetEntry(2000, &offset), 0u);
        // The 17 bytes are three start tags of 5 bytes each and "p2", which shows that the offset
        // points to the paragraph's start tag and not to its text.
        EXPECT_EQ(xml.compare(offset, 17, "<w:p><w:r><w:t>p2"), 0);
    }
    {
        // A cell end right after a full batch still marks the last paragraph.
        std::string body;
        // 999 plain paragraphs and the one in the cell make 1,000, so entry 999 is the last of the
        // batch. The cell end tag arrives only afterwards and must still set 0x08 on that entry;
        // the row mark then opens the next batch as entry 1000.
        for (int i = 0; i < 999; ++i)
            body += "<w:p/>";
        body += "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>";
        StoryRig rig;
        ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
        const auto paras = rig.Paragraphs();
        ASSERT_EQ(paras.size(), 1001u);
        EXPECT_EQ(paras[999].entry.flags, 0x08);
        EXPECT_EQ(paras[1000].entry.flags, 0x01);
    }
    {
        // Nesting deeper than the row table is refused; a stray end tag does not wrap.
        std::string deep;
        // None of the 60 tables is closed, so the depth only grows until the limit is passed.
        for (int i = 0; i < 60; ++i)
            deep += "<w:tbl><w:tr><w:tc>";
        StoryRig rig;
        EXPECT_EQ(rig.OpenMain(Document(deep + "<w:p/>")), 0x07370334u);
        StoryRig stray;
        ASSERT_EQ(stray.OpenMain(Document("</w:tbl><w:p/>")), 0u);
        // Depth has to stay at zero when an end tag comes without its start; an unsigned count
        // taken below zero would show up here as a large value.
        EXPECT_EQ(stray.Paragraphs()[0].entry.depth, 0u);
    }
}

// Checks that both ways of asking for a character's place in the file, the byte location and the
// element stack, agree for plain text, a surrogate pair, an entity, an element and the paragraph
// mark.
TEST(XmlDomainPart, ByteLocationsAndTheEmojiKeepTheirPlaces) {
    const std::string xml = Document(P(R("<w:t>a\xF0\x9F\x98\x80z&amp;</w:t><w:tab/>")));
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(xml), 0u);
    // The 5 skips the w:t start tag, so t is the byte of "a". The emoji fills t + 1 to t + 4,
    // which puts "z" at t + 5 and the entity at t + 6.
    const size_t t = xml.find("<w:t>") + 5;
    struct Case {
        uint32_t cp;
        size_t offset;
    };
    const Case cases[] = {
        {0, t},                    // a
        {1, t + 1},                // the pair's first half carries the bytes
        {2, t + 5},                // the second half: an empty range at their end
        {3, t + 5},                // z
        {4, t + 6},                // &amp;
        {5, xml.find("<w:tab/>")}, // tab
        {6, xml.find("</w:p>")},   // mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        uint32_t offset = 0;
        ASSERT_EQ(rig.main.GetCharacterByteLocation(c.cp, &offset), 0u);
        EXPECT_EQ(offset, c.offset);
        DXmlElementStack stack;
        ASSERT_EQ(rig.main.GetElementStack(c.cp, &stack), 0u);
        EXPECT_EQ(stack.byteOffset, c.offset);
    }
    DXmlElementStack stack;
    ASSERT_EQ(rig.main.GetElementStack(2, &stack), 0u);
    // The four bytes belong to the first half of the pair, so the second half has length zero and
    // no byte is counted twice.
    EXPECT_EQ(stack.byteLength, 0u);
    // U+1F600 less 0x10000 is 0xF600; its low ten bits are 0x200, and added to 0xDC00 they give
    // the second half, 0xDE00.
    EXPECT_EQ(stack.character, 0xDE00u);
}

// The story reads 0x13, 0x14, a, b, 0x15 and the mark at positions 0 to 5, which is where the
// positions 2, 4 and 5 asked for below come from.
TEST(XmlDomainPart, ElementStackOfAHyperlink) {
    const std::string xml =
        Document(P("<w:hyperlink r:id=\"rId1\"><w:ins w:id=\"1\" w:author=\"A\">" +
                   R("<w:t>ab</w:t>") + "</w:ins></w:hyperlink>"));
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(xml), 0u);
    DXmlElementStack stack;
    ASSERT_EQ(rig.main.GetElementStack(2, &stack), 0u); // a
    // The stack runs from the outermost element inwards: paragraph, hyperlink, w:ins, run, text.
    // Five entries must exist before elements 3 and 4 are read.
    ASSERT_GE(stack.GetCount(), 5u);
    EXPECT_EQ(stack.GetElement(0).kind, DXmlElement::kParagraph);
    EXPECT_EQ(stack.GetElement(1).kind, DXmlElement::kOther);
    EXPECT_EQ(stack.GetElement(3).kind, DXmlElement::kRun);
    EXPECT_EQ(stack.GetElement(4).kind, DXmlElement::kText);
    CharInfoCacheItem info;
    stack.GetCharInfo(&info);
    // The flag comes from the w:ins element that lies between the hyperlink and the run.
    EXPECT_TRUE(info.inRevision);
    EXPECT_EQ(info.run.startTagBegin, xml.find("<w:r>"));
    // The field end after "b" comes from the hyperlink's end tag and counts inside it.
    ASSERT_EQ(rig.main.GetElementStack(4, &stack), 0u);
    EXPECT_EQ(stack.character, 21u);
    EXPECT_EQ(stack.byteOffset, xml.find("</w:hyperlink>"));
    ASSERT_GE(stack.GetCount(), 2u);
    EXPECT_EQ(stack.GetElement(1).startTagBegin, xml.find("<w:hyperlink"));
    // The end position is exclusive: the hyperlink covers 0 to 4, including its closing field
    // character, and 5 is the paragraph mark outside it.
    EXPECT_EQ(stack.GetElement(1).endCp, 5u);
    // A paragraph mark: paragraph record, no run or text.
    ASSERT_EQ(rig.main.GetElementStack(5, &stack), 0u);
    stack.GetCharInfo(&info);
    EXPECT_EQ(info.paragraph.kind, DXmlElement::kParagraph);
    // The same info object still held the run of "a" from the earlier call, so GetCharInfo has to
    // clear a record that the new stack does not have.
    EXPECT_EQ(info.run.startTagBegin, 0u);
    EXPECT_EQ(info.byteOffset, xml.find("</w:p>"));
}

// Compares one long read, sequential reads and scattered reads of the same story, and uses the
// parse counter to show that sequential reading does not go over paragraphs again.
TEST(XmlDomainPart, TextWindowServesLongRequestsInPieces) {
    std::string body;
    std::u16string expected;
    // A paragraph is 11, 12 or 13 characters long with its mark, depending on the digits in its
    // number: 10 × 11 + 90 × 12 + 300 × 13 = 5,090 characters in all.
    for (int i = 0; i < 400; ++i) {
        const std::string word = "para" + std::to_string(i) + " text";
        body += P(R("<w:t>" + word + "</w:t>"));
        expected += std::u16string(word.begin(), word.end()) + u"\r";
    }
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
    ASSERT_EQ(rig.MainCount(), expected.size());
    // One request of the whole story (several windows long).
    EXPECT_EQ(rig.MainText(), expected);
    // Sequential 1,000-character requests parse each paragraph about once.
    rig.main.ClearCache();
    // The open and the full read above have already raised the counter, so only the difference
    // counts. The cache is cleared first so that text left from those reads cannot answer the
    // requests.
    const uint64_t before = rig.main.GetWindowParses();
    std::u16string read;
    for (uint32_t cp = 0; cp < expected.size(); cp += 1000) {
        // The last request is cut to what remains: at 5,000 that is 90 characters, because a
        // request beyond the story's end returns an error.
        const uint32_t n = std::min<uint32_t>(1000, uint32_t(expected.size()) - cp);
        VString s;
        ASSERT_EQ(rig.main.GetText(cp, n, &s), 0u);
        read.append(reinterpret_cast<const char16_t*>(s.GetWideStringPointer()), s.GetNumChars());
    }
    EXPECT_EQ(read, expected);
    // The window runs on to the end of the paragraph it reaches into, so the next request
    // finds that paragraph's rest instead of parsing it again.
    EXPECT_EQ(rig.main.GetWindowParses() - before, 400u);
    // Backwards and random requests still answer right.
    for (uint32_t cp : {4000u, 17u, 3000u, 2999u, 0u}) {
        // 4,000 to 17 jumps back, 3,000 to 2,999 steps back by one character, and 0 returns to the
        // start, so the window has to move against the reading direction as well.
        std::vector<uint16_t> units;
        ASSERT_EQ(rig.main.GetTextUnits(cp, 10, &units), 0u);
        EXPECT_EQ(std::u16string(units.begin(), units.end()), expected.substr(cp, 10)) << cp;
    }
    // Past the end of the story.
    std::vector<uint16_t> units;
    // Only 2 characters are left at this position, so a request for 10 must fail.
    EXPECT_NE(rig.main.GetTextUnits(uint32_t(expected.size()) - 2, 10, &units), 0u);
}

// Reads the same story with several request sizes, so that request borders fall inside, at the end
// of and across paragraphs of very different lengths.
TEST(XmlDomainPart, SequentialRequestsAcrossParagraphsLongerThanTheWindow) {
    // Paragraphs shorter than, near and longer than a request and than the whole buffer.
    const int lengths[] = {10, 1500, 999, 1, 2500, 4100, 1000, 7};
    std::string body;
    std::u16string expected;
    for (int length : lengths) {
        std::string text;
        // Stepping by 7 goes through all 26 letters before repeating, and the length shifts the
        // start, so text taken from a wrong place is likely to differ. Length 10 begins with "k",
        // then "r".
        for (int i = 0; i < length; ++i)
            text += char('a' + (i * 7 + length) % 26);
        body += P(R("<w:t>" + text + "</w:t>"));
        expected += std::u16string(text.begin(), text.end()) + u"\r";
    }
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
    ASSERT_EQ(rig.MainCount(), expected.size());
    for (uint32_t step : {1000u, 333u, 999u, 1u, 700u}) {
        SCOPED_TRACE(step);
        // Clearing the cache makes each step size start without a window, so text read for the
        // previous size cannot hide an error.
        rig.main.ClearCache();
        std::u16string read;
        for (uint32_t cp = 0; cp < expected.size(); cp += step) {
            const uint32_t n = std::min<uint32_t>(step, uint32_t(expected.size()) - cp);
            std::vector<uint16_t> units;
            ASSERT_EQ(rig.main.GetTextUnits(cp, n, &units), 0u) << cp;
            read.append(units.begin(), units.end());
        }
        EXPECT_EQ(read, expected);
    }
}

// Records only begin and end characters here, as neither field has a separator. The instruction
// letter A takes position 1, which is why the inner field begins at 2.
TEST(XmlDomainPart, FieldsAreRecordedWithTheirNesting) {
    const std::string body =
        P(R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:instrText>A</w:instrText>") +
          R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:fldChar w:fldCharType=\"end\"/>") +
          R("<w:fldChar w:fldCharType=\"end\"/>"));
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
    ASSERT_EQ(rig.fields.GetCount(), 4u);
    const uint8_t ch[] = {19, 19, 21, 21};
    // Both begins carry 0x01. The end of the inner field is marked 0x40 as lying within another
    // field, while the outer end has no flag.
    const uint8_t fl[] = {0x01, 0x01, 0x40, 0x00};
    const unsigned cps[] = {0, 2, 3, 4};
    for (unsigned i = 0; i < 4; ++i) {
        unsigned cp = 0;
        wdFLD rec{};
        ASSERT_EQ(rig.fields.GetPointByIndex(i, &cp, &rec), 0u);
        EXPECT_EQ(cp, cps[i]);
        EXPECT_EQ(rec.ch, ch[i]);
        EXPECT_EQ(rec.typeOrFlags, fl[i]);
    }
}

// Splits an instruction into a type number and a target: 0 for HYPERLINK, 1 for HYPERLINK with \l,
// 2 for PAGEREF, 3 for TOC and 4 for the rest, the empty instruction included.
TEST(XmlDomainPart, FieldInstructions) {
    struct Case {
        std::string instruction;
        uint32_t type;
        std::string target;
    };
    // The TOC case shows that a switch's argument, "1-3", is not reported as a target. An empty
    // quoted argument is passed over, so the one after it, "y", is taken.
    const Case cases[] = {
        {" HYPERLINK \\l \"_Toc1\" ", 1, "_Toc1"},
        {" HYPERLINK \"x\" \\o \"tip\" ", 0, "x"},
        {"PAGEREF _Ref12", 2, "_Ref12"},
        {" TOC \\o \"1-3\" \\h ", 3, ""},
        {" DATE ", 4, ""},
        {" HYPERLINK ", 0, ""},
        {" HYPERLINK \"\" \"y\"", 0, "y"},
        {"", 4, ""},
    };
    for (const Case& c : cases) {
        // No case expects 99 or "old", so both outputs must be written even where the instruction
        // names no target.
        uint32_t type = 99;
        std::string target = "old";
        DXmlDomainPart::ParseInstrText(c.instruction, &type, &target);
        EXPECT_EQ(type, c.type) << c.instruction;
        EXPECT_EQ(target, c.target) << c.instruction;
    }
}

// Reads field information from the file itself, for the three ways of writing a field. The complex
// one spreads its keyword over two runs, which must be joined before " HYPER" and "LINK" can be
// recognised, and has a nested field ahead of its separator.
TEST(XmlDomainPart, FieldInformationReadsSplitInstructionsAndResolvesEntities) {
    const std::string body =
        P(R("<w:fldChar w:fldCharType=\"begin\"/>") +
          R("<w:instrText xml:space=\"preserve\"> HYPER</w:instrText>") +
          R("<w:instrText>LINK \"a&amp;b\" </w:instrText>") +
          R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:instrText>PAGE</w:instrText>") +
          R("<w:fldChar w:fldCharType=\"end\"/>") + R("<w:fldChar w:fldCharType=\"separate\"/>") +
          R("<w:t>x</w:t>") + R("<w:fldChar w:fldCharType=\"end\"/>")) +
        P("<w:fldSimple w:instr=\"PAGEREF &quot;r1&quot;\"/>") +
        P("<w:hyperlink w:anchor=\"b&amp;m\" r:id=\"rId9\"/>");
    const std::string xml = Document(body);
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(xml), 0u);
    struct Case {
        size_t at;
        uint32_t type;
        const char* target;
    };
    // For the hyperlink element the anchor gives type 1 and the target, although a relationship id
    // is present too. Entities are resolved in element text and in attributes alike.
    const Case cases[] = {
        {xml.find("<w:fldChar"), 0, "a&b"},
        {xml.find("<w:fldSimple"), 2, "r1"},
        {xml.find("<w:hyperlink"), 1, "b&m"},
    };
    for (const Case& c : cases) {
        // ParseField works from an item already read: the tokenizer is set to the field's byte
        // offset, one item is taken, and parsing goes on from there. For the complex field that
        // means reading on through the runs that follow.
        ASSERT_EQ(rig.main.RestartTokenizer(uint32_t(c.at)), 0u);
        DXMLTokenizerItem item{};
        ASSERT_EQ(rig.main.GetTokenizer()->ParseItem(&item), 0u);
        uint32_t type = 99;
        std::string target;
        ASSERT_EQ(rig.main.ParseField(&item, &type, &target), 0u);
        EXPECT_EQ(type, c.type) << c.target;
        EXPECT_EQ(target, c.target);
    }
}

// The six objects take one position each, 0 to 5, in the order of the body, so the lookups below
// need no text search.
TEST(XmlDomainPart, SymbolsTabsAndPictureSizes) {
    const std::string body =
        P(R("<w:sym w:font=\"Wingdings\" w:char=\"F0E0\"/><w:ptab w:alignment=\"center\" "
            "w:leader=\"middleDot\"/>") +
          R("<w:pict><v:shape style=\"width:72pt;height:1in\"><v:imagedata r:id=\"r\"/>"
            "</v:shape></w:pict>") +
          R("<w:pict><v:shape style=\"width:96px;height:10pt\"><v:imagedata/></v:shape></w:pict>") +
          R("<w:drawing><wp:extent/><a:ext cx=\"914400\" cy=\"99999999999999999999\"/>"
            "<a:blip/></w:drawing>") +
          R("<w:drawing><a:ext cx=\"-5\" cy=\"x\"/><a:blip/></w:drawing>"));
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
    uint16_t ch = 0;
    uint32_t font = 77;
    ASSERT_EQ(rig.main.GetSymbolInfo(0, &ch, &font), 0u);
    // The character code F0E0 lies in the private use range of symbol fonts and is returned
    // without its 0xF000 part.
    EXPECT_EQ(ch, 0xE0u);
    uint32_t alignment = 9, leader = 9;
    ASSERT_EQ(rig.main.GetAbsolutelyPositionedTabInfo(1, &alignment, &leader), 0u);
    EXPECT_EQ(alignment, 1u);
    EXPECT_EQ(leader, 5u);
    struct Case {
        uint32_t cp;
        int32_t width, height;
    };
    // Sizes are in twentieths of a point: 72pt and 1in are both 1,440, and 10pt is 200. A width in
    // px gives 0 here. Drawing sizes are divided by 635, so 914,400 is again 1,440. The oversized
    // height is held at 2^40 before the division, which yields 1,731,514,374 and still fits 32
    // bits. Negative and non-numeric values give 0.
    const Case cases[] = {
        {2, 1440, 1440},
        {3, 0, 200},
        {4, 1440, int32_t((int64_t(1) << 40) / 635)}, // clamped, not overflowed
        {5, 0, 0},
    };
    for (const Case& c : cases) {
        GraphicType g{};
        ASSERT_EQ(rig.main.GetGraphic(c.cp, &g, nullptr), 0u) << c.cp;
        EXPECT_EQ(g.graphicKind, 8u) << c.cp;
        EXPECT_EQ(g.width, c.width) << c.cp;
        EXPECT_EQ(g.height, c.height) << c.cp;
    }
}

// Works on the tokenizer alone, without a first pass, so the part needs no document element. The
// w:del inside w:cnfStyle must not be taken for the row's own deletion.
TEST(XmlDomainPart, RowPropertiesForTrackedChangesSkipElementsWithContent) {
    const std::string xml = "<w:trPr><w:ins w:id=\"3\" w:author=\"Ann\" "
                            "w:date=\"2020-05-06T07:08:00Z\"/><w:cnfStyle><w:del w:id=\"9\" "
                            "w:author=\"X\"/></w:cnfStyle><w:del w:id=\"4\" w:author=\"Bo\"/>"
                            "</w:trPr><w:p/>";
    StoryRig rig;
    ASSERT_EQ(rig.LoadPart(&rig.main, "XMLMainDocPart.zuv", xml, DXmlDataObject::kMainDocument),
              0u);
    ASSERT_EQ(rig.main.RestartTokenizer(0), 0u);
    DXMLTokenizerItem item{};
    // The start tag of w:trPr has to be consumed first; the row property parser begins with what
    // is inside it.
    ASSERT_EQ(rig.main.GetTokenizer()->ParseItem(&item), 0u);
    TrackedElement ins, del;
    ASSERT_EQ(rig.main.ParseRowPropertiesForTrackedChanges(&ins, &del), 0u);
    EXPECT_STREQ(ins.author, "Ann");
    EXPECT_EQ(ins.date, ParseDateTime("2020-05-06T07:08:00Z", 20));
    // Id 4 is the direct child; 9 would mean that the nested element had been read.
    EXPECT_STREQ(del.id, "4");
    EXPECT_STREQ(del.author, "Bo");
    ASSERT_EQ(rig.main.GetTokenizer()->ParseItem(&item), 0u);
    // The parser has to consume the w:trPr end tag too, so that the caller's next item is the
    // element after it.
    EXPECT_STREQ(item.name, "w:p");
}

TEST(XmlDomainPart, FinalSectionOfTheStoryAndSectionBreaks) {
    // The first section's page is 11906 by 16838 and the final one has the two swapped, so taking
    // the wrong w:sectPr shows in the sizes.
    const std::string body =
        P(R("<w:t>a</w:t>")) +
        "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr></w:p>" +
        "<w:p><w:pPr><w:sectPr><w:cols/></w:sectPr></w:pPr></w:p>" +
        "<w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\"/></w:sectPr>";
    StoryRig rig;
    DRangePlex sections;
    DataLoadParams p = rig.Params();
    ASSERT_EQ(sections.Load(&p, 119), 0u);
    // The plex must be loaded and attached before the open, because the first pass fills it while
    // it reads the paragraphs.
    rig.objects.sections = &sections;
    ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
    wdSmallSEP sep;
    ASSERT_EQ(rig.main.GetDocumentFinalSectionProperties(&sep), 0u);
    EXPECT_EQ(sep.xaPage, 16838);
    EXPECT_EQ(sep.yaPage, 11906);
    // Only the paragraph whose section has a page size breaks the section.
    ASSERT_EQ(sections.GetCount(), 1u);
    unsigned first = 0, end = 0;
    ASSERT_EQ(sections.GetRangeByIndex(0, &first, &end, nullptr), 0u);
    EXPECT_EQ(first, 0u);
    // "a" and its mark take positions 0 and 1 and the empty paragraph with the page size takes 2,
    // so the section ends at 3. The third paragraph's w:sectPr holds only columns and adds no
    // range.
    EXPECT_EQ(end, 3u);
}

// The notes part lists note 2 before note 1 while the body refers to 1 first. The main part must
// be opened beforehand, as its pass collects the reference ids that set the order.
TEST(XmlRefDocPart, NotesAreParsedInReferenceOrder) {
    const std::string notes =
        "<?xml version=\"1.0\"?><w:footnotes>"
        "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p>" +
        R("<w:separator/>") +
        "</w:p></w:footnote>"
        "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p/></w:footnote>"
        "<w:footnote w:id=\"2\"><w:p>" +
        R("<w:t>second</w:t>") +
        "</w:p></w:footnote>"
        "<w:footnote w:id=\"1\"><w:p>" +
        R("<w:footnoteRef/><w:t>first</w:t>") + "</w:p></w:footnote></w:footnotes>";
    const std::string body = P(R("<w:t>x</w:t>") + R("<w:footnoteReference w:id=\"1\"/>") +
                               R("<w:footnoteReference w:id=\"2\"/>"));
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
    ASSERT_EQ(rig.footnoteRefs.GetCount(), 2u);
    EXPECT_EQ(rig.footnoteRefIds, (std::vector<std::string>{"1", "2"}));
    DXmlRefDocPart part;
    ASSERT_EQ(rig.LoadPart(&part, "XMLFootnotes.zuv", notes, DXmlDataObject::kFootnotes), 0u);
    bool reached = false;
    ASSERT_EQ(part.ParseFile(rig.objects, 0, &reached, kDomainFootnotes, true), 0u);
    // Flushing comes before the stream is read back, so that the reordered bytes can be compared.
    ASSERT_EQ(part.Flush(), 0u);
    // Separators stay first; the entries now stand in reference order.
    const std::string sorted = xmltest::Contents(rig.lastStream);
    // Sorting only moves whole entries, so the length of the part must not change.
    EXPECT_EQ(sorted.size(), notes.size());
    EXPECT_LT(sorted.find("w:id=\"1\""), sorted.find("w:id=\"2\""));
    EXPECT_LT(sorted.find("continuationSeparator"), sorted.find("w:id=\"1\""));
    // The table holds one entry more than there are notes; separators get no entry, and the first
    // range belongs to note 1.
    ASSERT_EQ(rig.footnoteTexts.GetCount(), 3u);
    unsigned first = 0, end = 0;
    ASSERT_EQ(rig.footnoteTexts.GetRangeByIndex(0, &first, &end, nullptr), 0u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 7u); // note 1: its mark, "first" and the paragraph mark
    std::vector<uint16_t> units;
    uint32_t base = 0;
    // GetTextUnits takes document positions, so the footnote domain is selected and its position 0
    // converted before the text is requested. The 14 characters are the 7 of note 1 and the 7 of
    // "second" with its mark.
    rig.domains->SetCurrentDomain(kDomainFootnotes, nullptr);
    rig.domains->DomainCP2DocumentCP(0, &base);
    ASSERT_EQ(part.GetTextUnits(base, 14, &units), 0u);
    EXPECT_EQ(std::u16string(units.begin(), units.end()), u"\x10"
                                                          u"first\rsecond\r");
}

// The main part opens without error even though note 7 does not exist; the mismatch comes up only
// when the notes part is parsed against the collected ids.
TEST(XmlRefDocPart, AReferenceWithoutItsNoteFailsTheOpen) {
    const std::string notes = "<w:footnotes><w:footnote w:id=\"1\"><w:p/></w:footnote>"
                              "</w:footnotes>";
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(P(R("<w:footnoteReference w:id=\"7\"/>")))), 0u);
    DXmlRefDocPart part;
    ASSERT_EQ(rig.LoadPart(&part, "XMLFootnotes.zuv", notes, DXmlDataObject::kFootnotes), 0u);
    bool reached = false;
    EXPECT_EQ(part.ParseFile(rig.objects, 0, &reached, kDomainFootnotes, true), 0x07370334u);
    // A document without references parses none of the entries.
    StoryRig none;
    ASSERT_EQ(none.OpenMain(Document("<w:p/>")), 0u);
    DXmlRefDocPart empty;
    ASSERT_EQ(none.LoadPart(&empty, "XMLFootnotes.zuv", notes, DXmlDataObject::kFootnotes), 0u);
    EXPECT_EQ(empty.ParseFile(none.objects, 0, &reached, kDomainFootnotes, true), 0u);
    // With no notes taken in, only the one extra entry remains.
    EXPECT_EQ(none.footnoteTexts.GetCount(), 1u);
}

// The body pass leaves the anchor character 8 in place of the box and records the anchor. A second
// ParseFile on the same part, for the text box domain, then reads the box's content, so it has to
// follow the open.
TEST(XmlMainDocPart, TextBoxesAreParsedAfterTheBody) {
    const std::string body =
        P(R("<w:t>a</w:t>") +
          R("<w:pict><v:shape><v:textbox><w:txbxContent><w:p>" + R("<w:t>box</w:t>") +
            "</w:p></w:txbxContent></v:textbox></v:shape></w:pict>") +
          R("<w:t>b</w:t>"));
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
    EXPECT_EQ(rig.MainText(), u"a\x08"
                              u"b\r");
    ASSERT_EQ(rig.textBoxAnchors.GetCount(), 1u);
    bool reached = false;
    ASSERT_EQ(rig.main.ParseFile(rig.objects, 0, &reached, kDomainTextBoxes), 0u);
    // One box gives two entries, the box itself and the extra one at the end, as with the notes.
    ASSERT_EQ(rig.textBoxTexts.GetCount(), 2u);
    unsigned first = 0, end = 0;
    ASSERT_EQ(rig.textBoxTexts.GetRangeByIndex(0, &first, &end, nullptr), 0u);
    EXPECT_EQ(end - first, 4u);
    std::vector<uint16_t> units;
    // The body takes positions 0 to 3, so the box text starts at 4: "box" and its mark.
    ASSERT_EQ(rig.main.GetTextUnits(4, 4, &units), 0u);
    EXPECT_EQ(std::u16string(units.begin(), units.end()), u"box\r");
    // Without a document element the part is no word-processing document.
    StoryRig bad;
    // This code differs from the corrupt-package one, so callers can tell a foreign document from
    // a damaged one.
    EXPECT_EQ(bad.OpenMain("<w:other/>"), 0x07370301u);
}

} // namespace

namespace {

// Loads the part without opening it, so that the test can give ParseFile its own byte budget and
// compare a partial pass with a full one.
TEST(XmlDomainPart, ByteBudgetStopsBeforeAParagraphAtDepthZero) {
    std::string body;
    // A paragraph is 43 bytes long: 15 for start tags, 10 for text and 18 for end tags. A budget
    // of 100 therefore runs out within the third.
    for (int i = 0; i < 10; ++i)
        body += P(R("<w:t>0123456789</w:t>"));
    const std::string xml = Document(body);
    storytest::StoryRig rig;
    ASSERT_EQ(rig.LoadPart(&rig.main, "XMLMainDocPart.zuv", xml, DXmlDataObject::kMainDocument),
              0u);
    // Starts as true so that the false expected after the partial pass must have been written by
    // ParseFile.
    bool reached = true;
    // The budget counts from the first item after w:body; a whole budget reads everything.
    ASSERT_EQ(rig.main.ParseFile(rig.objects, 100, &reached, kDomainMain), 0u);
    EXPECT_FALSE(reached);
    const unsigned parsed = rig.lvc.GetCount();
    EXPECT_GT(parsed, 0u);
    // The bounds require some but not all of the ten paragraphs and leave the exact stopping point
    // open.
    EXPECT_LT(parsed, 10u);
    storytest::StoryRig all;
    ASSERT_EQ(all.LoadPart(&all.main, "XMLMainDocPart.zuv", xml, DXmlDataObject::kMainDocument),
              0u);
    // A second rig keeps the paragraphs of the partial pass out of this count. The flag still
    // holds false from before, so true must come from this call.
    ASSERT_EQ(all.main.ParseFile(all.objects, 0xFFFFFFFF, &reached, kDomainMain), 0u);
    EXPECT_TRUE(reached);
    EXPECT_EQ(all.lvc.GetCount(), 10u);
}

} // namespace

} // namespace test_xml_domain_part
