// The styles part: document defaults, the default paragraph style, chain resolution (with
// cycles, deep chains and the ten-entry cache), follow styles, the user interface's style list
// (built-in entries, priorities, hidden and linked styles, UTF-8 names) and adding built-in
// styles with undo and redo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/pgw-locale.h"
#include "xml-part-fixture.h"

namespace test_xml_styles_part {

namespace {

// Both constants carry only the root element, so each test's body is the whole content of
// w:styles. The test that adds Heading1 also searches for kTail to find where new styles must
// land, so it has to match the end of the loaded text exactly.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
constexpr const char* kTail = "</w:styles>";

// The id doubles as the name. The attrs text goes in directly after the type attribute and so must
// begin with a space. The inner text follows w:name unchanged, which leaves the order of child
// elements to the caller, and nothing is escaped.
std::string Para(const std::string& id, const std::string& inner, const std::string& attrs = "") {
    return "<w:style w:type=\"paragraph\"" + attrs + " w:styleId=\"" + id + "\"><w:name w:val=\"" +
           id + "\"/>" + inner + "</w:style>";
}

// The load result is stored instead of asserted, because the fatal gtest macros cannot be used in
// a constructor; tests assert on loaded themselves. Members are destroyed in reverse order, so the
// part goes before the files that made its stream.
struct StylesDriver {
    explicit StylesDriver(const std::string& body, const PGWLocale* locale = nullptr) {
        stream = files.MakeStream("XMLstyles.zuv", std::string(kHead) + body + kTail);
        XmlDataLoadParams params = files.Params(stream, 0, true);
        // With no locale this is null, and the style list then has no localized names to draw on.
        // Tests that look at display names pass a locale which they declare before the driver, so
        // it outlives the part.
        params.base.styleDefaults = locale;
        loaded = part.Load(&params, nullptr);
    }
    std::string Text() {
        // The text is read from the stream and not from the part, so pending changes have to be
        // flushed first.
        EXPECT_EQ(part.Flush(), 0u);
        return xmltest::Contents(stream);
    }
    /// Resolved over empty records.
    void Resolve(const char* id, wdSmallPAP* pap, wdSmallCHP* chp) {
        // Either record may be null when a test needs only the other. An unknown id maps to index
        // 0, so a misspelt id here would quietly resolve the first style. A failed ASSERT leaves
        // only this helper, and the calling test carries on.
        ASSERT_EQ(part.ApplyStyle(part.GetIndexFromId(id), pap, chp), 0u);
    }
    // Returns a position in the user interface's list, which is not the style's index in the part.
    // Callers cast the result to unsigned, so a missing id would turn into a very large index.
    int ListIndexOf(const std::string& id) const {
        for (unsigned i = 0; i < part.GetStyleListCount(); ++i)
            if (part.GetStyleListEntry(i)->styleId == id)
                return int(i);
        return -1;
    }

    xmltest::PartFiles files;
    DStream* stream = nullptr;
    DXmlStylesPart part;
    ResultCode loaded = 0;
};

std::u16string Wide(const VString& s) {
    // Copying unit by unit turns uint16_t data into char16_t, which gtest can compare with u""
    // literals. An empty string gives an empty result without touching its pointer, and the copy
    // ends at the first zero unit.
    const uint16_t* w = s.IsEmpty() ? nullptr : s.GetWideStringPointer();
    std::u16string out;
    for (; w && *w; ++w)
        out.push_back(char16_t(*w));
    return out;
}

// Absent w:docDefaults and present but empty ones are different cases with different results. Font
// sizes count half-points, so 22 is 11 points and 20 is 10. Line spacing counts 240 to a single
// line, so 276 is 1.15 lines and 360 is one and a half.
TEST(XmlStylesPart, DocumentDefaults) {
    const struct {
        const char* name;
        std::string body;
        int line, after, size, left;
    } cases[] = {
        {"none: the newer defaults", Para("Normal", ""), 276, 200, 22, 0},
        {"empty defaults: the older ones",
         "<w:docDefaults><w:rPrDefault/><w:pPrDefault/></w:docDefaults>", 240, 0, 20, 0},
        {"stated values",
         "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"28\"/></w:rPr></w:rPrDefault>"
         "<w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"360\"/><w:ind "
         "w:left=\"100\"/></w:pPr></w:pPrDefault></w:docDefaults>",
         360, 120, 28, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StylesDriver d(c.body);
        ASSERT_EQ(d.loaded, 0u);
        EXPECT_EQ(d.part.GetDefaultPap().dyaLine, c.line);
        EXPECT_EQ(int(d.part.GetDefaultPap().dyaAfter), c.after);
        EXPECT_EQ(d.part.GetDefaultPap().dxaLeft, c.left);
        EXPECT_EQ(d.part.GetDefaultChp().hps, c.size);
        // 12240 by 15840 twips is 8.5 by 11 inches at 1440 twips to the inch. No case states a
        // page size, so the values must be the same for each.
        EXPECT_EQ(d.part.GetDefaultPageWidth(), 12240);
        EXPECT_EQ(d.part.GetDefaultPageHeight(), 15840);
    }
}

TEST(XmlStylesPart, IdsIndexesAndTheDefaultParagraphStyle) {
    StylesDriver marked(Para("Normal", "") + "<w:style w:type=\"table\" w:styleId=\"Grid\"/>" +
                        Para("Body", "", " w:default=\"1\""));
    ASSERT_EQ(marked.loaded, 0u);
    // Indexes are positions in document order counted from 0, with the table style taking number 1
    // between the two paragraph styles.
    EXPECT_EQ(marked.part.GetStyleCount(), 3u);
    EXPECT_EQ(marked.part.GetIndexFromId("Grid"), 1u); // table styles count as styles too
    EXPECT_EQ(marked.part.GetIndexFromId("Body"), 2u);
    // An unknown id gives 0, the same answer as for the first style, so the result alone cannot
    // tell a caller that the id is absent.
    EXPECT_EQ(marked.part.GetIndexFromId("Missing"), 0u);
    // The w:default mark on Body decides, although a style called Normal stands before it.
    EXPECT_EQ(marked.part.GetDefaultParagraphStyle(), 2u);
    const char* id = nullptr;
    ASSERT_EQ(marked.part.GetIdFromIndex(2, &id), 0u);
    EXPECT_STREQ(id, "Body");

    StylesDriver unmarked(Para("Body", "") + Para("Normal", ""));
    // With no style marked as default, Normal is chosen even though it comes second; the first
    // style in the part is not the fallback here.
    EXPECT_EQ(unmarked.part.GetDefaultParagraphStyle(), 1u);
    EXPECT_TRUE(unmarked.part.HasNormal());
    EXPECT_FALSE(unmarked.part.HasDefaultParagraphFont());
}

TEST(XmlStylesPart, ChainsResolveBasesFirst) {
    const std::string body =
        Para("Base", "<w:rPr><w:b/><w:sz w:val=\"30\"/></w:rPr>") +
        Para("Child", "<w:basedOn w:val=\"Base\"/><w:rPr><w:i/></w:rPr>") +
        Para("Plain", "<w:basedOn w:val=\"Base\"/><w:rPr><w:b w:val=\"0\"/></w:rPr>") +
        // Its own properties stand before the base in the element: they still win.
        Para("Early", "<w:pPr><w:jc w:val=\"center\"/></w:pPr><w:basedOn w:val=\"Right\"/>") +
        Para("Right", "<w:pPr><w:jc w:val=\"right\"/><w:ind w:left=\"720\"/></w:pPr>");
    StylesDriver d(body);
    ASSERT_EQ(d.loaded, 0u);
    wdSmallPAP pap;
    wdSmallCHP chp;
    d.Resolve("Child", &pap, &chp);
    // Bold comes from Base and italic from Child itself. Masking with both bits and comparing with
    // both makes the check fail if either is lost.
    EXPECT_EQ(chp.flags & (ChpFlags::kBold | ChpFlags::kItalic),
              ChpFlags::kBold | ChpFlags::kItalic);
    EXPECT_EQ(chp.hps, 30);
    wdSmallCHP plain;
    d.Resolve("Plain", nullptr, &plain);
    // An explicit w:val of 0 must switch off the inherited bold, which is different from not
    // mentioning bold at all. The size of 30 still comes through from Base.
    EXPECT_EQ(plain.flags & ChpFlags::kBold, 0);
    EXPECT_EQ(plain.hps, 30);
    wdSmallPAP early;
    d.Resolve("Early", &early, nullptr);
    // Early names a base that is defined after it, so bases have to be found whatever their order
    // in the file. Its own centring (1) beats the base's right alignment, while the indent of 720
    // twips, half an inch, is inherited.
    EXPECT_EQ(early.jc, 1);
    EXPECT_EQ(early.dxaLeft, 720);
    // Out of range: nothing happens.
    wdSmallCHP untouched;
    // The part holds five styles, so index 99 is out of range. The call still reports success, and
    // the record must keep the values its constructor gave it.
    EXPECT_EQ(d.part.ApplyStyle(99, nullptr, &untouched), 0u);
    EXPECT_EQ(untouched.hps, wdSmallCHP().hps);
}

TEST(XmlStylesPart, CyclicAndDeepChainsEnd) {
    // A -> B -> A, a style based on itself, and one based on an id the part lacks (style 0,
    // which is A: a cycle through the missing id).
    StylesDriver cyclic(Para("A", "<w:basedOn w:val=\"B\"/><w:rPr><w:b/></w:rPr>") +
                        Para("B", "<w:basedOn w:val=\"A\"/><w:rPr><w:i/></w:rPr>") +
                        Para("Self", "<w:basedOn w:val=\"Self\"/><w:rPr><w:caps/></w:rPr>") +
                        Para("Lost", "<w:basedOn w:val=\"Nowhere\"/>"));
    ASSERT_EQ(cyclic.loaded, 0u);
    wdSmallCHP a, self, lost;
    cyclic.Resolve("A", nullptr, &a);
    // Starting at A, the walk takes in B and must stop on meeting A again. Both flags set shows
    // that each style of the loop contributed before the walk ended.
    EXPECT_EQ(a.flags & (ChpFlags::kBold | ChpFlags::kItalic), ChpFlags::kBold | ChpFlags::kItalic);
    cyclic.Resolve("Self", nullptr, &self);
    EXPECT_NE(self.flags & ChpFlags::kCaps, 0);
    cyclic.Resolve("Lost", nullptr, &lost);
    // Lost has no bold of its own. The unknown base id resolves to index 0, which is A, and the
    // bold arrives from there.
    EXPECT_NE(lost.flags & ChpFlags::kBold, 0);

    // 10,000 styles, each based on the one before: the walk stops at its depth bound.
    std::string deep = Para("S0", "<w:rPr><w:b/></w:rPr>");
    // Each style sets its own size, and S0 alone sets bold. The size therefore shows that the near
    // end of the chain was applied, and the bold flag shows whether the walk got as far as S0.
    for (int i = 1; i < 10000; ++i)
        deep += Para("S" + std::to_string(i), "<w:basedOn w:val=\"S" + std::to_string(i - 1) +
                                                  "\"/><w:rPr><w:sz w:val=\"" +
                                                  std::to_string(10 + i % 50) + "\"/></w:rPr>");
    StylesDriver d(deep);
    ASSERT_EQ(d.loaded, 0u);
    EXPECT_EQ(d.part.GetStyleCount(), 10000u);
    wdSmallCHP last;
    d.Resolve("S9999", nullptr, &last);
    // 9999 % 50 is 49, so the expected size is 59, the value from S9999 itself. Stopping at the
    // depth bound must not cost the style its own properties.
    EXPECT_EQ(last.hps, 10 + 9999 % 50);
    EXPECT_EQ(last.flags & ChpFlags::kBold, 0); // S0 lies beyond the bound
    wdSmallCHP shallow;
    d.Resolve("S5", nullptr, &shallow);
    // S5 is only five steps from S0, so bold does arrive. This control shows that its absence
    // above is due to the depth and not to broken inheritance.
    EXPECT_NE(shallow.flags & ChpFlags::kBold, 0);
}

TEST(XmlStylesPart, TheCacheKeepsTheTenUsedLast) {
    std::string body;
    for (int i = 0; i < 11; ++i)
        body += Para("S" + std::to_string(i),
                     "<w:rPr><w:sz w:val=\"" + std::to_string(20 + i) + "\"/></w:rPr>");
    StylesDriver d(body);
    // Both records are null, yet each call still resolves its style and fills a cache slot; the
    // count of ten below depends on that.
    for (unsigned i = 0; i < 10; ++i)
        ASSERT_EQ(d.part.ApplyStyle(i, nullptr, nullptr), 0u);
    EXPECT_EQ(d.part.GetCacheCount(), 10u);
    // Slot 0 holds the newest entry and the last slot the oldest: after styles 0 to 9 went in,
    // style 0 sits in slot 9.
    EXPECT_EQ(d.part.GetCachedStyle(9), 0u);
    // A hit does not move the entry.
    ASSERT_EQ(d.part.ApplyStyle(5, nullptr, nullptr), 0u);
    // Style 9 is still in front after the hit on style 5, so slot order follows the time of entry
    // and not the latest use.
    EXPECT_EQ(d.part.GetCachedStyle(0), 9u);
    ASSERT_EQ(d.part.ApplyStyle(10, nullptr, nullptr), 0u);
    EXPECT_EQ(d.part.GetCacheCount(), 10u);
    // The eleventh style enters at the front of a full cache, and the entry in the last slot makes
    // room for it.
    EXPECT_EQ(d.part.GetCachedStyle(0), 10u);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_NE(d.part.GetCachedStyle(i), 0u) << i; // style 0, used longest ago, is gone
    // Served from the cache after the drop, values intact.
    wdSmallCHP chp;
    ASSERT_EQ(d.part.ApplyStyle(3, nullptr, &chp), 0u);
    // Style 3 was written with size 20 + 3, so 23 proves that the entry still belongs to the right
    // style after the others shifted.
    EXPECT_EQ(chp.hps, 23);
}

TEST(XmlStylesPart, FollowStyles) {
    const std::string longId(120, 'x');
    StylesDriver d(
        Para("Normal", "") +
        Para("Heading1", "<w:pPr><w:jc w:val=\"left\"/></w:pPr><w:next w:val=\"Body\"/>") +
        Para("Body", "") + Para("Long", "<w:next w:val=\"" + longId + "\"/>") + Para(longId, ""));
    // The odd starting value makes a call that succeeds without writing its result show up in the
    // checks below.
    unsigned follow = 99;
    ASSERT_EQ(d.part.GetFollowStyle(1, &follow), 0u);
    EXPECT_EQ(follow, 2u);
    ASSERT_EQ(d.part.GetFollowStyle(2, &follow), 0u);
    EXPECT_EQ(follow, 2u); // none: itself
    ASSERT_EQ(d.part.GetFollowStyle(3, &follow), 0u);
    // A style with the 120-character id does exist, at index 4. Getting 3 therefore proves that
    // the length limit applied, and not that the target was missing.
    EXPECT_EQ(follow, 3u); // an id too long to look up: itself
    ASSERT_EQ(d.part.GetFollowStyle(77, &follow), 0u);
    // An index past the end is handed back unchanged with success, so a caller cannot use this
    // method to check an index.
    EXPECT_EQ(follow, 77u);
    EXPECT_EQ(d.part.GetFollowStyle(1, nullptr), kErrBadArgument);
}

TEST(XmlStylesPart, TheStyleListOffersDocumentAndBuiltInStyles) {
    PGWLocale locale;
    ASSERT_EQ(locale.SetStyleName(1, "Heading 1"), 0u);
    ASSERT_EQ(locale.SetStyleName(62, "Title"), 0u);
    {
        StylesDriver empty("", &locale);
        ASSERT_EQ(empty.loaded, 0u);
        // Sixteen rows come from the built-in table alone, since the document holds no styles.
        // Later counts in this test start from this number.
        EXPECT_EQ(empty.part.GetStyleListCount(), 16u);
        const int h = empty.ListIndexOf("Heading1");
        ASSERT_GE(h, 0);
        const auto* e = empty.part.GetStyleListEntry(unsigned(h));
        EXPECT_FALSE(e->present);
        EXPECT_TRUE(e->linked);
        EXPECT_EQ(e->builtInId, 1u);
        EXPECT_EQ(Wide(e->displayName), u"Heading 1");
        VString name;
        pgw_style_type type{};
        ASSERT_EQ(empty.part.GetStyleInformation(unsigned(h), &name, &type), 0u);
        EXPECT_EQ(type, kStyleLinkedParagraph);
        // Valid positions run from 0 to 15, so 16 is the first one refused.
        EXPECT_EQ(empty.part.GetStyleInformation(16, &name, &type), kErrIndexPastEnd);
    }
    // A document Heading1 with a priority takes over the built-in entry and moves up among the
    // entries with priorities; the character half of a linked pair is not offered; a custom
    // style keeps its own UTF-8 name with its references resolved.
    StylesDriver d(
        Para("Normal", "<w:uiPriority w:val=\"0\"/>") +
            Para("Heading1", "<w:link w:val=\"Heading1Char\"/><w:uiPriority w:val=\"9\"/>") +
            "<w:style w:type=\"character\" w:customStyle=\"1\" "
            "w:styleId=\"Heading1Char\"><w:name w:val=\"Heading 1 Char\"/><w:link "
            "w:val=\"Heading1\"/></w:style>" +
            "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Mine\">"
            "<w:name w:val=\"Caf\xC3\xA9 &amp; &#x65E5;&#x1F600;\"/><w:uiPriority "
            "w:val=\"5\"/></w:style>",
        &locale);
    ASSERT_EQ(d.loaded, 0u);
    // Normal and Heading1 replace their built-in rows instead of adding to them, so only Mine
    // raises the count: 16 + 1 = 17.
    EXPECT_EQ(d.part.GetStyleListCount(), 17u); // 16 built-in rows + Mine
    EXPECT_EQ(d.ListIndexOf("Heading1Char"), -1);
    // The order follows the priorities 0, 5 and 9, not the document order, in which Heading1 comes
    // before Mine.
    const std::vector<std::string> head = {"Normal", "Mine", "Heading1"};
    for (unsigned i = 0; i < head.size(); ++i)
        EXPECT_EQ(d.part.GetStyleListEntry(i)->styleId, head[i]) << i;
    const auto* h = d.part.GetStyleListEntry(2);
    EXPECT_TRUE(h->present);
    EXPECT_EQ(h->priority, 9u);
    // Two numberings meet here. Heading1 is style 1 in the part, its position in the document, but
    // entry 2 in the sorted list.
    EXPECT_EQ(h->styleIndex, 1u);
    EXPECT_EQ(h->builtInId, 1u);
    const auto* mine = d.part.GetStyleListEntry(1);
    EXPECT_EQ(mine->builtInId, DXmlStylesPart::kCustomStyleId);
    // The name mixes raw UTF-8, a named reference and two numeric ones, and all must end up as
    // UTF-16. U+1F600 lies outside the basic plane, so it takes a surrogate pair.
    EXPECT_EQ(Wide(mine->displayName), u"Caf\u00E9 & \u65E5\U0001F600");
    // The rest, without priorities, by name.
    for (unsigned i = 4; i < d.part.GetStyleListCount(); ++i)
        EXPECT_LE(CompareStyleInfoByPriorityAndName(*d.part.GetStyleListEntry(i - 1),
                                                    *d.part.GetStyleListEntry(i)),
                  0)
            << i;
    unsigned listIndex = 0;
    EXPECT_TRUE(d.part.GetStyleIndexFromIstd(1, &listIndex));
    // Both lookups must return the list position, 2, and not the part's own style index, which is
    // 1.
    EXPECT_EQ(listIndex, 2u);
    EXPECT_TRUE(d.part.GetStyleIndexFromLocaleStyleId(PGWLocale::kHeading1, &listIndex));
    EXPECT_EQ(listIndex, 2u);

    // A hidden Heading1 takes the built-in entry away.
    StylesDriver hidden(Para("Heading1", "<w:semiHidden/>"), &locale);
    // One row fewer than the sixteen of an empty document: the hidden style claims the built-in
    // row and is then left out itself.
    EXPECT_EQ(hidden.part.GetStyleListCount(), 15u);
    EXPECT_EQ(hidden.ListIndexOf("Heading1"), -1);
    // ... but not when its hidden mark is switched off.
    StylesDriver shown(Para("Heading1", "<w:hidden w:val=\"false\"/>"), &locale);
    EXPECT_EQ(shown.part.GetStyleListCount(), 16u);
}

TEST(XmlStylesPart, LatentStylesGivePriorities) {
    PGWLocale locale;
    ASSERT_EQ(locale.SetStyleName(62, "Title"), 0u);
    StylesDriver d("<w:latentStyles w:defUIPriority=\"99\"><w:lsdException w:name=\"Title\" "
                   "w:uiPriority=\"10\"/><w:lsdException w:name=\"Caf&#233;\" "
                   "w:uiPriority=\"3\"/></w:latentStyles>" +
                       std::string("<w:style w:type=\"paragraph\" w:customStyle=\"1\" "
                                   "w:styleId=\"X\"><w:name w:val=\"Caf\xC3\xA9\"/></w:style>"),
                   &locale);
    ASSERT_EQ(d.loaded, 0u);
    // The style has no priority of its own and takes 3 from the latent entry of the same name. One
    // side spells the accented letter as a character reference and the other as UTF-8 bytes, so
    // they match only after decoding.
    EXPECT_EQ(d.part.GetStyleListEntry(0)->styleId, "X"); // the latent name, decoded, matched
    EXPECT_EQ(d.part.GetStyleListEntry(0)->priority, 3u);
    EXPECT_EQ(d.part.GetStyleListEntry(1)->styleId, "Title");
    EXPECT_EQ(d.part.GetStyleListEntry(1)->priority, 10u);
    // Rows that no exception names fall back to w:defUIPriority.
    for (unsigned i = 2; i < d.part.GetStyleListCount(); ++i)
        EXPECT_EQ(d.part.GetStyleListEntry(i)->priority, 99u) << i;
}

TEST(XmlStylesPart, StyleIdTableLookups) {
    int position = -1;
    EXPECT_TRUE(DXmlStylesPart::GetStyleIdPosition("Heading1", &position));
    const int exact = position;
    EXPECT_EQ(DXmlStylesPart::mXMLStyleNamesByStyleId[exact].builtInId, 1u);
    // Case matters for a match, but not for the order of the table: the failed search still ends
    // at the row of Heading1.
    EXPECT_FALSE(DXmlStylesPart::GetStyleIdPosition("heading1", &position));
    EXPECT_EQ(position, exact);
    EXPECT_TRUE(DXmlStylesPart::GetStyleIdPosition("z-TopofForm", &position));
    EXPECT_EQ(DXmlStylesPart::mXMLStyleNamesByStyleId[position].builtInId, 92u);
    EXPECT_FALSE(DXmlStylesPart::GetStyleIdPosition("Zzz", &position));
    // When nothing sorts at or after the id, the position equals the row count. After a false
    // result it must not be used as a row index without a check.
    EXPECT_EQ(position, int(DXmlStylesPart::kStyleNameRows));
}

TEST(XmlStylesPart, AddingHeading1BringsItsDependenciesAndUndoes) {
    StylesDriver d(Para("Body", "<w:rPr><w:i/></w:rPr>"));
    ASSERT_EQ(d.loaded, 0u);
    const std::string before = d.Text();
    const int h = d.ListIndexOf("Heading1");
    ASSERT_GE(h, 0);
    const char* xml = nullptr;
    unsigned char deps = 0;
    ASSERT_EQ(d.part.GetXmlDataFromStyleIndex(unsigned(h), &xml, &deps), 0u);
    // The flags tell AddStyle what else to bring in. This document has only Body, so both
    // dependencies are missing and both will be added.
    EXPECT_EQ(deps, DXmlStylesPart::kNeedsNormal | DXmlStylesPart::kNeedsDefaultParagraphFont);
    const std::string heading = xml;

    // Three styles go in between StartChange and EndChange, and the single Undo further down takes
    // them all out, so the pair makes one undo step.
    ASSERT_EQ(d.part.StartChange(), 0u);
    ASSERT_EQ(d.part.AddStyle(unsigned(h)), 0u);
    ASSERT_EQ(d.part.EndChange(), 0u);
    const std::string normal = DXmlStylesPart::mDefaultStyles[9].xml;
    // Row 9 is a fixed index into the built-in table. Should the rows be reordered, this stops the
    // test before it compares against the wrong style.
    ASSERT_STREQ(DXmlStylesPart::mDefaultStyles[9].styleId, "Normal");
    // New styles belong just before the closing tag. Dependencies come first: the default
    // paragraph font, then Normal, then the heading that relies on them.
    const size_t end = before.rfind(kTail);
    const std::string expected =
        before.substr(0, end) + DXmlStylesPart::kDefaultParagraphFontXml + normal + heading + kTail;
    EXPECT_EQ(d.Text(), expected);
    EXPECT_TRUE(d.part.HasNormal());
    EXPECT_TRUE(d.part.HasDefaultParagraphFont());
    EXPECT_EQ(d.part.GetStyleCount(), 4u);
    // Body keeps index 0, the default paragraph font and Normal take 1 and 2, and Heading1 follows
    // with 3. Existing indexes do not shift when styles are added.
    EXPECT_EQ(d.part.GetIndexFromId("Heading1"), 3u);
    EXPECT_TRUE(d.part.GetStyleListEntry(unsigned(d.ListIndexOf("Heading1")))->present);
    // The added style resolves through Normal.
    wdSmallPAP pap;
    d.Resolve("Heading1", &pap, nullptr);
    EXPECT_EQ(pap.dyaBefore, 480u);

    // The text has already been flushed to the stream by now, so undo must work across a flush and
    // bring back the earlier text exactly.
    ASSERT_EQ(d.part.Undo(), 0u);
    EXPECT_EQ(d.Text(), before);
    EXPECT_EQ(d.part.GetStyleCount(), 1u);
    EXPECT_FALSE(d.part.HasNormal());
    // The entry stays in the list after the undo and only loses its present mark, so the style can
    // be offered again.
    EXPECT_FALSE(d.part.GetStyleListEntry(unsigned(d.ListIndexOf("Heading1")))->present);
    ASSERT_EQ(d.part.Redo(), 0u);
    EXPECT_EQ(d.Text(), expected);
    // Parsed again: the linked character half now counts as a style of its own.
    EXPECT_EQ(d.part.GetStyleCount(), 5u);
    EXPECT_EQ(d.part.GetIndexFromId("Heading1Char"), 4u);
}

TEST(XmlStylesPart, AddStyleRefusesWhatItCannotAdd) {
    StylesDriver d(Para("Normal", "") +
                   "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Mine\">"
                   "<w:name w:val=\"Mine\"/></w:style>");
    const std::string before = d.Text();
    const int mine = d.ListIndexOf("Mine");
    ASSERT_GE(mine, 0);
    // A custom style has no built-in XML to insert, so it is refused even though its list position
    // is valid. A position past the end gets a different error.
    EXPECT_EQ(d.part.AddStyle(unsigned(mine)), kErrBadArgument);
    EXPECT_EQ(d.part.AddStyle(1000), kErrIndexPastEnd);
    // Normal is there: adding it again changes nothing.
    EXPECT_EQ(d.part.AddStyle(unsigned(d.ListIndexOf("Normal"))), 0u);
    EXPECT_EQ(d.Text(), before);
    // NoSpacing needs nothing else.
    ASSERT_EQ(d.part.AddStyle(unsigned(d.ListIndexOf("NoSpacing"))), 0u);
    // Dependencies are added on demand: NoSpacing asks for none, so the default paragraph font
    // stays absent. The count is Normal, Mine and NoSpacing.
    EXPECT_FALSE(d.part.HasDefaultParagraphFont());
    EXPECT_EQ(d.part.GetStyleCount(), 3u);
}

} // namespace

} // namespace test_xml_styles_part
