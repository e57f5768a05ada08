// The numbering part and the .docx list formats: level texts, resolving levels (overrides,
// numbering-style links, the cache), damaged references, the empty part, writing definitions
// (new and copied) with undo, and the list formats' presets, previews and equality.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-list-format.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/auto-number.h"
#include "xml-part-fixture.h"

namespace test_xml_numbers_part {

namespace {

// Builds small numbering parts from strings and checks what the part resolves, caches, refuses and
// writes. A test joins kHead, abstract definitions, Num instances and kTail; NumbersDriver puts
// that text in a stream and loads the part over it. Get resolves one level of one instance, while
// Text flushes the part and returns the stream's content, so edits and undo can be compared byte
// for byte. Format holds a list format over the same part, which supplies the levels when a
// definition is written and receives them when an existing list is loaded.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
constexpr const char* kTail = "</w:numbering>";

// Each level covers other cases: level 0 states format, suffix, alignment, indents and bold; level
// 1 is a bullet with restart 0; level 2 has no number format and a restart above its own level.
// Levels 3 to 8 are absent, so reading them yields defaults. CopiesAnExistingDefinition cuts off
// the opening tag by its length, so a change to that tag must be made there too.
constexpr const char* kAbstract0 =
    "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>"
    "<w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/><w:numFmt w:val=\"lowerRoman\"/>"
    "<w:suff w:val=\"space\"/><w:lvlText w:val=\"%1.\"/><w:lvlJc w:val=\"right\"/>"
    "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:rPr><w:b/></w:rPr></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/>"
    "<w:lvlText w:val=\"\xEF\x82\xB7\"/><w:lvlRestart w:val=\"0\"/></w:lvl>"
    "<w:lvl w:ilvl=\"2\"><w:start w:val=\"1\"/><w:lvlText w:val=\"Step %2:\"/>"
    "<w:lvlRestart w:val=\"5\"/></w:lvl></w:abstractNum>";

// `inner` lands after the abstractNumId element, which is where the schema wants level overrides.
std::string Num(int numId, int abstractId, const std::string& inner = "") {
    return "<w:num w:numId=\"" + std::to_string(numId) + "\"><w:abstractNumId w:val=\"" +
           std::to_string(abstractId) + "\"/>" + inner + "</w:num>";
}

// Builds the expected UTF-16 units of a level text. The values 0 to 8 are the decoded placeholders
// %1 to %9, and a character beyond the 16-bit range is passed as its two surrogates.
std::vector<uint16_t> Units(std::initializer_list<int> values) {
    std::vector<uint16_t> v;
    for (int x : values)
        v.push_back(uint16_t(x));
    return v;
}

// Loads a numbering part, and a styles part before it when `stylesXml` is given, because the
// numbering part receives the styles at its own load. Without styles text it receives null.
struct NumbersDriver {
    explicit NumbersDriver(const std::string& xml, const std::string& stylesXml = "") {
        if (!stylesXml.empty()) {
            stylesStream = files.MakeStream("XMLstyles.zuv", stylesXml);
            XmlDataLoadParams sp = files.Params(stylesStream, 0, true);
            EXPECT_EQ(styles.Load(&sp, nullptr), 0u);
        }
        stream = files.MakeStream("XMLnums.zuv", xml);
        XmlDataLoadParams params = files.Params(stream, 0, true);
        // gtest's fatal assertions cannot be used in a constructor, so the result is kept for the
        // test to check before it relies on the part.
        loaded = part.Load(&params, stylesXml.empty() ? nullptr : &styles, nullptr);
    }
    // Edits reach the stream through Flush, so reading the stream without it could show older
    // content.
    std::string Text() {
        EXPECT_EQ(part.Flush(), 0u);
        return xmltest::Contents(stream);
    }
    struct Level {
        ResultCode rc = 0;
        std::vector<uint16_t> text;
        wdLVLF lvlf;
        bool overridden = false;
    };
    // Copies the units out of the part's own storage, so a result stays usable after later calls.
    // When the lookup fails and sets no text, the copy is empty and `rc` tells why.
    Level Get(unsigned numId, unsigned level) {
        Level l;
        const uint16_t* text = nullptr;
        uint16_t length = 0;
        l.rc = part.GetNumberDefinition(numId, level, &text, &length, &l.lvlf, &l.overridden);
        if (text)
            l.text.assign(text, text + length);
        return l;
    }

    // Members are destroyed in reverse order, so being first keeps the streams' owner alive until
    // both parts are gone.
    xmltest::PartFiles files;
    DStream* stylesStream = nullptr;
    DStream* stream = nullptr;
    DXmlStylesPart styles;
    DXmlNumbersPart part;
    ResultCode loaded = 0;
};

/// A list format over the parts, released at the end of the scope.
struct Format {
    explicit Format(DXmlNumbersPart* numbers, DXmlStylesPart* styles = nullptr)
        : f(new DXmlListFormat(styles, nullptr, numbers)) {}
    // Drops the one reference taken by `new`. Declare a Format after its driver, so that it is
    // released before the part it points to, and hand `f.f` to the part instead of copying the
    // Format, since each copy would release again.
    ~Format() { f->Release(); }
    DXmlListFormat* operator->() { return f; }
    DXmlListFormat* f;
};

// Compares decoded units and result codes for well-formed and malformed level texts. The
// stray-byte case is split into two literals because a C++ hex escape takes in all hex digits that
// follow, and the "c" after \x80 is one.
TEST(XmlNumbersPart, LevelTexts) {
    const struct {
        const char* name;
        std::string text;
        // A percent sign with a digit from 1 to 9 becomes that digit minus one; before anything
        // else it stays a character. U+1F600 becomes a pair: less 0x10000 it is 0xF600, whose
        // upper ten bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        std::vector<uint16_t> units;
        // Malformed UTF-8 gives 4, and the units decoded before the bad sequence stay in the
        // output: "ab" survives the stray byte, while a bad first byte leaves nothing.
        unsigned rc;
    } cases[] = {
        {"placeholder", "%1.", Units({0, '.'}), 0},
        {"inside text", "Step %2:", Units({'S', 't', 'e', 'p', ' ', 1, ':'}), 0},
        {"symbol-font bullet", "\xEF\x82\xB7", Units({0xB7}), 0},
        {"two-byte", "\xC3\xA9%9", Units({0xE9, 8}), 0},
        {"entities", "&amp;&quot;%1&lt;", Units({'&', '"', 0, '<'}), 0},
        {"hex reference past the plane", "&#x1F600;", Units({0xD83D, 0xDE00}), 0},
        {"four-byte sequence", "\xF0\x9F\x98\x80.", Units({0xD83D, 0xDE00, '.'}), 0},
        {"% at the end is a character", "100%", Units({'1', '0', '0', '%'}), 0},
        {"% before no level digit", "%0%a", Units({'%', '0', '%', 'a'}), 0},
        {"stray continuation byte",
         "ab\x80"
         "cd",
         Units({'a', 'b'}), 4},
        {"sequence cut at the end", "a\xE2\x82", Units({'a'}), 4},
        {"six-byte lead", "\xFC\x80\x80\x80\x80\x80", Units({}), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> units;
        EXPECT_EQ(DecodeLevelText(c.text.data(), unsigned(c.text.size()), &units), c.rc);
        EXPECT_EQ(units, c.units);
    }
}

// Four instances take different paths: 1 uses the definition as it is, 2 overrides a start value,
// 3 replaces a whole level, and 4 names a definition that is not there.
TEST(XmlNumbersPart, ResolvesLevelsAndOverrides) {
    const std::string xml =
        std::string(kHead) + kAbstract0 + Num(1, 0) +
        Num(2, 0, "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride>") +
        Num(3, 0,
            "<w:lvlOverride w:ilvl=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"9\"/><w:numFmt "
            "w:val=\"upperLetter\"/><w:lvlText w:val=\"(%1)\"/></w:lvl></w:lvlOverride>") +
        Num(4, 7) + kTail;
    NumbersDriver d(xml);
    ASSERT_EQ(d.loaded, 0u);
    // Instance 4 is counted although its definition 7 does not exist; the broken reference shows
    // up when a level is resolved.
    EXPECT_EQ(d.part.GetListCount(), 4u);
    // Starts at a value that is no valid answer here, so the 0 checked below must have been
    // written by the call.
    unsigned abstractId = 99;
    ASSERT_EQ(d.part.GetLstIDFromLfoID(3, &abstractId), 0u);
    EXPECT_EQ(abstractId, 0u);

    auto l0 = d.Get(1, 0);
    ASSERT_EQ(l0.rc, 0u);
    EXPECT_EQ(l0.lvlf.iStartAt, 3);
    EXPECT_EQ(l0.lvlf.nfc, 2);
    EXPECT_EQ(l0.lvlf.flags, 2); // right
    EXPECT_EQ(l0.lvlf.ixchFollow, 1);
    // Level 0 states no restart, and an unstated restart resolves to the level's own index, as
    // level 7 shows further down.
    EXPECT_EQ(l0.lvlf.restartAndGrfhic, 0);
    EXPECT_EQ(l0.text, Units({0, '.'}));
    EXPECT_FALSE(l0.overridden);
    wdSmallPAP pap;
    wdSmallCHP chp;
    ASSERT_EQ(d.part.ApplyNumberParaFormat(1, 0, &pap), 0u);
    ASSERT_EQ(d.part.ApplyNumberCharFormat(1, 0, &chp), 0u);
    EXPECT_EQ(pap.dxaLeft, 720);
    // A hanging indent is held as a negative first-line indent, so w:hanging 360 is read as -360.
    EXPECT_EQ(pap.dxaLeft1, -360);
    EXPECT_NE(chp.flags & ChpFlags::kBold, 0);

    auto l1 = d.Get(1, 1);
    EXPECT_EQ(l1.lvlf.nfc, 23);
    EXPECT_EQ(l1.text, Units({0xB7}));
    EXPECT_EQ(l1.lvlf.restartAndGrfhic, 0); // 0 is at most the level: taken
    auto l2 = d.Get(1, 2);
    EXPECT_EQ(l2.lvlf.restartAndGrfhic, 2); // 5 is above the level: the level itself
    EXPECT_EQ(l2.text, Units({'S', 't', 'e', 'p', ' ', 1, ':'}));
    auto missing = d.Get(1, 7); // a level the definition lacks: defaults
    ASSERT_EQ(missing.rc, 0u);
    EXPECT_EQ(missing.lvlf.restartAndGrfhic, 7);
    EXPECT_TRUE(missing.text.empty());

    // The start override changes the start from 3 to 5 and leaves the number format, lower roman,
    // to the abstract level. It applies to level 0 alone, so level 1 of the same instance is not
    // reported as overridden.
    auto started = d.Get(2, 0);
    EXPECT_EQ(started.lvlf.iStartAt, 5);
    EXPECT_TRUE(started.overridden);
    EXPECT_EQ(started.lvlf.nfc, 2);
    auto untouched = d.Get(2, 1);
    EXPECT_EQ(untouched.lvlf.iStartAt, 1);
    EXPECT_FALSE(untouched.overridden);

    // The replacement level brings its own format, upper letter, and its own text, but the 9 it
    // gives as start is not used.
    auto replaced = d.Get(3, 0);
    EXPECT_EQ(replaced.lvlf.iStartAt, 3); // the abstract level's start stays
    EXPECT_EQ(replaced.lvlf.nfc, 3);
    EXPECT_EQ(replaced.text, Units({'(', 0, ')'}));

    EXPECT_EQ(d.Get(4, 0).rc, kErrXmlListNotFound); // its definition does not exist
    EXPECT_EQ(d.Get(5, 0).rc, kErrXmlListNotFound); // no such instance
    unsigned index = 0;
    EXPECT_EQ(d.part.FindList(5, &index), kErrXmlListNotFound);
}

// Resolving instance 2 takes several steps: its definition 1 holds only a link to the style
// Outline, that style names instance 1, and instance 1 leads to definition 0, whose level 0 starts
// at 3. The styles part must be loaded for the link to be followed.
TEST(XmlNumbersPart, NumberingStyleLinks) {
    const std::string styles =
        std::string("<w:styles xmlns:w=\"x\"><w:style w:type=\"numbering\" w:styleId=\"Outline\">"
                    "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>") +
        "</w:styles>";
    const std::string xml = std::string(kHead) + kAbstract0 +
                            "<w:abstractNum w:abstractNumId=\"1\"><w:numStyleLink "
                            "w:val=\"Outline\"/></w:abstractNum>" +
                            Num(1, 0) + Num(2, 1) + kTail;
    NumbersDriver d(xml, styles);
    ASSERT_EQ(d.loaded, 0u);
    auto linked = d.Get(2, 0);
    ASSERT_EQ(linked.rc, 0u);
    EXPECT_EQ(linked.lvlf.iStartAt, 3);
    EXPECT_EQ(linked.text, Units({0, '.'}));
}

TEST(XmlNumbersPart, TheCacheKeepsTheTenUsedLast) {
    NumbersDriver d(std::string(kHead) + kAbstract0 + Num(1, 0) + Num(2, 0) + kTail);
    // Two lists of five levels fill the ten entries exactly. Entry 0 is the one used last, so the
    // first lookup, list 1 level 0, ends up at index 9.
    for (unsigned numId = 1; numId <= 2; ++numId)
        for (unsigned level = 0; level < 5; ++level)
            ASSERT_EQ(d.Get(numId, level).rc, 0u);
    EXPECT_EQ(d.part.GetCacheCount(), 10u);
    EXPECT_EQ(d.part.GetCacheEntry(9).numId, 1u);
    EXPECT_EQ(d.part.GetCacheEntry(9).level, 0u);
    // An eleventh pair pushes out the oldest entry and the count stays at 10. The definition has
    // no level 8, but its defaults resolve without an error and are cached like other levels.
    ASSERT_EQ(d.Get(2, 8).rc, 0u);
    EXPECT_EQ(d.part.GetCacheCount(), 10u);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_FALSE(d.part.GetCacheEntry(i).numId == 1 && d.part.GetCacheEntry(i).level == 0);
    // A failed resolution leaves the cache as it was.
    EXPECT_EQ(d.Get(9, 0).rc, kErrXmlListNotFound);
    EXPECT_EQ(d.part.GetCacheEntry(0).numId, 2u);
    EXPECT_EQ(d.part.GetCacheEntry(0).level, 8u);
}

// A self-closed root has no inside to insert into, so loading rewrites it as an opening and a
// closing tag, dropping the space before the slash. With no definitions or instances yet, both
// insertion offsets are the position right after the opening tag.
TEST(XmlNumbersPart, AnEmptyPartIsOpenedAtLoad) {
    NumbersDriver d("<?xml version=\"1.0\"?>\n<w:numbering xmlns:w=\"urn:w\" />");
    ASSERT_EQ(d.loaded, 0u);
    const std::string opened = "<?xml version=\"1.0\"?>\n<w:numbering xmlns:w=\"urn:w\">";
    EXPECT_EQ(d.Text(), opened + "</w:numbering>");
    EXPECT_EQ(d.part.GetAbstractInsertionOffset(), opened.size());
    EXPECT_EQ(d.part.GetInstanceInsertionOffset(), opened.size());
    Format f(&d.part);
    ASSERT_EQ(f->CreateNumberedList(0), 0u);
    unsigned short numId = 0;
    ASSERT_EQ(d.part.CreateListDefinition(f.f, &numId), 0u);
    // Numbering of instances starts at 1, since numId 0 in WordprocessingML means that a paragraph
    // has no list.
    EXPECT_EQ(numId, 1u);
    EXPECT_EQ(d.Get(1, 0).rc, 0u);
}

TEST(XmlNumbersPart, WritesNewDefinitionsThatReadBack) {
    // The ids 3 and 7 differ from the number of entries, so the test can tell an id taken from the
    // highest one in use from an id taken from a count.
    const std::string xml =
        std::string(kHead) + "<w:abstractNum w:abstractNumId=\"3\"/>" + Num(7, 3) + kTail;
    NumbersDriver d(xml);
    ASSERT_EQ(d.loaded, 0u);
    const std::string before = d.Text();
    EXPECT_EQ(d.part.GetHighestAbstractNumId(), 3u);
    EXPECT_EQ(d.part.GetHighestNumId(), 7u);
    EXPECT_EQ(d.part.CreateListDefinition(nullptr, nullptr), kErrBadArgument);

    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        Format f(&d.part);
        ASSERT_EQ(kind == 0   ? f->CreateBulletedList(0)
                  : kind == 1 ? f->CreateNumberedList(1)
                              : f->CreateOutlineNumberedList(2),
                  0u);
        // The change bracket makes each definition one undo step, although it adds both an
        // abstract definition and an instance. The three Undo calls at the end rely on this.
        ASSERT_EQ(d.part.StartChange(), 0u);
        unsigned short numId = 0;
        ASSERT_EQ(d.part.CreateListDefinition(f.f, &numId), 0u);
        ASSERT_EQ(d.part.EndChange(), 0u);
        // New ids follow the highest existing ones: instances 8, 9 and 10 after 7, and definitions
        // 4, 5 and 6 after 3.
        EXPECT_EQ(numId, 8 + kind);
        unsigned abstractId = 0;
        ASSERT_EQ(d.part.GetLstIDFromLfoID(numId, &abstractId), 0u);
        EXPECT_EQ(abstractId, unsigned(4 + kind));
        for (unsigned level = 0; level < 9; ++level) {
            const auto l = d.Get(numId, level);
            ASSERT_EQ(l.rc, 0u);
            const auto& written = f->GetLevel(level);
            EXPECT_EQ(uint32_t(l.lvlf.iStartAt), written.start) << level;
            EXPECT_EQ(l.lvlf.nfc, written.numberFormat) << level;
            EXPECT_EQ(l.lvlf.flags, written.justification) << level;
            // Symbol-font bullets come back as the font's own code.
            std::vector<uint16_t> expected;
            for (uint16_t u : written.text)
                expected.push_back(u >= 0xF000 && u <= 0xF0FF ? uint16_t(u & 0xFF) : u);
            EXPECT_EQ(l.text, expected) << level;
            wdSmallPAP pap;
            ASSERT_EQ(d.part.ApplyNumberParaFormat(numId, level, &pap), 0u);
            EXPECT_EQ(pap.dxaLeft, written.paraFormat->m_leftIndent) << level;
        }
    }
    // Undo takes each definition back, byte for byte.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(d.part.Undo(), 0u);
    EXPECT_EQ(d.Text(), before);
    // Undo must also bring the parsed lists back, not just the bytes.
    EXPECT_EQ(d.part.GetListCount(), 1u);
}

TEST(XmlNumbersPart, LevelTextsAreEscapedAsAttributeValues) {
    NumbersDriver d(std::string(kHead) + kTail);
    Format f(&d.part);
    ASSERT_EQ(f->CreateNumberedList(0), 0u);
    // Mixes characters that need escaping in an attribute with a placeholder, a valid surrogate
    // pair and a high surrogate without its partner.
    const std::vector<uint16_t> text = Units({'"', 0, '&', '<', 0xD83D, 0xDE00, 0xD800, '\''});
    f->GetLevel(0).text = text;
    unsigned short numId = 0;
    ASSERT_EQ(d.part.CreateListDefinition(f.f, &numId), 0u);
    const std::string xml = d.Text();
    // The whole part still parses, and the level text comes back (the lone surrogate as
    // U+FFFD).
    XMLMemorySource source{xml.data(), xml.size(), 0};
    DXMLTokenizer t;
    ASSERT_EQ(t.Initialize(XMLMemoryRead, &source), 0u);
    DXMLTokenizerItem item{};
    unsigned rc;
    // Reads items until the tokenizer returns something other than 0. End of input means that the
    // whole part was well formed; an unescaped quote or "<" would stop it earlier with another
    // code.
    while ((rc = t.ParseItem(&item)) == 0) {
    }
    EXPECT_EQ(rc, unsigned(kXMLEndOfInput));
    EXPECT_NE(xml.find("\xF0\x9F\x98\x80"), std::string::npos); // one 4-byte sequence
    const auto l = d.Get(numId, 0);
    EXPECT_EQ(l.text, Units({'"', 0, '&', '<', 0xD83D, 0xDE00, 0xFFFD, '\''}));
}

// A format loaded from a list remembers its number, and writing it copies the source definition's
// XML under a new id instead of composing it from levels.
TEST(XmlNumbersPart, CopiesAnExistingDefinition) {
    const std::string xml = std::string(kHead) + kAbstract0 + Num(1, 0) + kTail;
    NumbersDriver d(xml);
    Format loaded(&d.part);
    ASSERT_EQ(loaded->LoadExistingList(1), 0u);
    EXPECT_EQ(loaded->GetExistingNumId(), 1u);
    unsigned short numId = 0;
    ASSERT_EQ(d.part.CreateListDefinition(loaded.f, &numId), 0u);
    EXPECT_EQ(numId, 2u);
    const std::string text = d.Text();
    // The remainder after the opening tag includes the closing tag, so the search below proves
    // that the copy equals the source in everything but its id.
    const std::string content =
        std::string(kAbstract0).substr(std::string("<w:abstractNum w:abstractNumId=\"0\">").size());
    EXPECT_NE(text.find("<w:abstractNum w:abstractNumId=\"1\">" + content), std::string::npos);
    for (unsigned level = 0; level < 3; ++level) {
        EXPECT_EQ(d.Get(2, level).text, d.Get(1, level).text);
        EXPECT_EQ(d.Get(2, level).lvlf.iStartAt, d.Get(1, level).lvlf.iStartAt);
    }
}

TEST(XmlNumbersPart, ADefinitionNotWhereItsOffsetSaysIsRefused) {
    NumbersDriver d(std::string(kHead) + kAbstract0 + Num(1, 0) + kTail);
    Format loaded(&d.part);
    ASSERT_EQ(loaded->LoadExistingList(1), 0u);
    // The part changes behind the parsed offsets (no re-parse).
    ASSERT_EQ(d.part.GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart, 0), 0u);
    // The empty comment is 7 bytes long and goes in at the very start, so the offsets recorded at
    // load now point 7 bytes before their elements. Creating the copy must notice this rather than
    // copy the wrong bytes.
    ASSERT_EQ(d.part.GetStreamBuffer()->InsertData(7, "<!---->"), 0u);
    const std::string before = d.Text();
    unsigned short numId = 0;
    EXPECT_EQ(d.part.CreateListDefinition(loaded.f, &numId), kErrXmlListNotFound);
    EXPECT_EQ(d.Text(), before);
    // A refused call uses up no id, and the text compared above shows that it writes nothing
    // either.
    EXPECT_EQ(d.part.GetHighestNumId(), 1u);
}

TEST(XmlListFormat, PresetsPreviewsAndEquality) {
    NumbersDriver d(std::string(kHead) + kAbstract0 + Num(1, 0) + Num(2, 0) + kTail);
    Format bullets(&d.part);
    ASSERT_EQ(bullets->CreateBulletedList(0), 0u);
    EXPECT_EQ(bullets->GetListFormatType(), kListBulleted);
    for (unsigned level = 0; level < 9; ++level) {
        uint32_t nfc = 0;
        ASSERT_EQ(bullets->GetNumberFormatType(level, &nfc), 0u);
        EXPECT_EQ(nfc, 23u);
        EXPECT_EQ(bullets->GetLevel(level).start, 1u);
        EXPECT_EQ(bullets->GetLevel(level).restartLevel, level);
    }
    DParaFormat* para = nullptr;
    // Levels run from 0 to 8, so 9 is the first index that the getters have to refuse.
    EXPECT_EQ(bullets->GetParaFormat(9, &para), kErrXmlListLevel);
    DCharFormat* chr = nullptr;
    EXPECT_EQ(bullets->GetCharFormat(9, &chr), kErrXmlListLevel);
    uint32_t nfc = 0;
    EXPECT_EQ(bullets->GetNumberFormatType(9, &nfc), kErrXmlListLevel);

    Format a(&d.part), b(&d.part), other(&d.part);
    ASSERT_EQ(a->LoadExistingList(1), 0u);
    ASSERT_EQ(b->LoadExistingList(1), 0u);
    ASSERT_EQ(other->LoadExistingList(2), 0u);
    EXPECT_TRUE(a.f->operator==(*b.f));
    EXPECT_TRUE(a.f->operator==(*other.f)); // the list number itself is not compared
    // The list has no level 4 in its XML, yet the loaded format holds defaults for it, and a
    // difference there counts in the comparison.
    b->GetLevel(4).start = 2;
    EXPECT_FALSE(a.f->operator==(*b.f));
    EXPECT_FALSE(a.f->operator==(*bullets.f));

    // %1. with start 1, decimal, number 3; and a level whose text uses an upper level.
    Format numbered(&d.part);
    ASSERT_EQ(numbered->CreateNumberedList(0), 0u);
    // Overwrites the preset's first level, so the expected preview does not depend on what the
    // preset contains.
    numbered->GetLevel(0).text = Units({0, '.'});
    numbered->GetLevel(0).numberFormat = 0;
    numbered->GetLevel(0).start = 1;
    VString preview;
    ASSERT_EQ(numbered->GetPreviewString(0, 3, &preview), 0u);
    EXPECT_EQ(preview.GetNumChars(), 2u);
    EXPECT_EQ(preview.GetUCharAt(0), '3');
    EXPECT_EQ(preview.GetUCharAt(1), '.');
    // The loaded list: level 0 lower roman from 3, so item 2 is "iv."
    ASSERT_EQ(a->GetPreviewString(0, 2, &preview), 0u);
    std::string narrow;
    for (unsigned i = 0; i < preview.GetNumChars(); ++i)
        narrow.push_back(char(preview.GetUCharAt(i)));
    EXPECT_EQ(narrow, "iv.");
    // A format that was neither filled by a preset nor loaded from a list has nothing to preview
    // and returns an error.
    Format empty(&d.part);
    EXPECT_EQ(empty->GetPreviewString(0, 1, &preview), kErrWordStoreNoMemory);
}

TEST(XmlListFormat, ALoadedLevelKeepsItsFontName) {
    // A font named in Chinese: the list format's character format carries it as UTF-8.
    const std::string name = "\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91";
    xmltest::PartFiles files;
    DStream* fontsStream =
        files.MakeStream("XMLfonts.zuv", "<w:fonts xmlns:w=\"urn:w\"><w:font w:name=\"" + name +
                                             "\"><w:family w:val=\"swiss\"/></w:font></w:fonts>");
    DStream* numbersStream = files.MakeStream(
        "XMLnums.zuv", std::string(kHead) +
                           "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
                           "w:val=\"1\"/><w:lvlText w:val=\"%1.\"/><w:rPr><w:rFonts w:ascii=\"" +
                           name + "\"/></w:rPr></w:lvl></w:abstractNum>" + Num(1, 0) + kTail);
    XmlDataLoadParams fp = files.Params(fontsStream, 0, true);
    XmlDataLoadParams np = files.Params(numbersStream, 0, true);
    DXmlFontsPart fonts;
    DXmlNumbersPart numbers;
    // The fonts part is loaded first because the numbering part takes it as an argument to its own
    // load.
    ASSERT_EQ(fonts.Load(&fp, nullptr, nullptr), 0u);
    ASSERT_EQ(numbers.Load(&np, nullptr, &fonts), 0u);
    auto* format = new DXmlListFormat(nullptr, &fonts, &numbers);
    ASSERT_EQ(format->LoadExistingList(1), 0u);
    DCharFormat* chr = nullptr;
    ASSERT_EQ(format->GetCharFormat(0, &chr), 0u);
    VString expected;
    ASSERT_EQ(expected.SetString(name.data(), unsigned(name.size()), VString::kEncodeUTF8), 0u);
    EXPECT_TRUE(chr->m_fontName.IsEqual(expected, true));
    // The name is 12 bytes of UTF-8, three for each character, so a count of 4 shows that it was
    // decoded and not copied byte by byte.
    EXPECT_EQ(chr->m_fontName.GetNumChars(), 4u);
    format->Release();
}

TEST(XmlListFormat, TheManagerCreatesAndFillsFormats) {
    NumbersDriver d(std::string(kHead) + kAbstract0 + Num(1, 0) + kTail);
    DXmlListManager manager;
    manager.Init(nullptr, &d.part, nullptr, nullptr);
    // The same object is filled again by each call below, and its type follows the latest one;
    // loading an existing list turns it back to custom.
    IListFormat* format = nullptr;
    ASSERT_EQ(manager.CreateListFormat(&format), 0u);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->GetListFormatType(), kListCustom);
    ASSERT_EQ(manager.CreateOutlineNumberedList(format, 1), 0u);
    EXPECT_EQ(format->GetListFormatType(), kListOutlineNumbered);
    ASSERT_EQ(manager.CreateNumberedList(format, 2), 0u);
    EXPECT_EQ(format->GetListFormatType(), kListNumbered);
    ASSERT_EQ(manager.CreateBulletedList(format, 0), 0u);
    EXPECT_EQ(format->GetListFormatType(), kListBulleted);
    ASSERT_EQ(manager.LoadExistingListFormat(format, 1), 0u);
    EXPECT_EQ(format->GetListFormatType(), kListCustom);
    EXPECT_EQ(manager.LoadExistingListFormat(format, 3), kErrXmlListNotFound);
    EXPECT_EQ(manager.CreateNumberedList(nullptr, 0), kErrBadArgument);
    // Release returns the references that remain: the one from CreateListFormat plus this one make
    // two, so the calls give 1 and then 0. The format must not be used after that.
    format->AddRef();
    EXPECT_EQ(format->Release(), 1u);
    EXPECT_EQ(format->Release(), 0u);
}

} // namespace

} // namespace test_xml_numbers_part
