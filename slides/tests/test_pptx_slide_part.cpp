// Shape trees of slide, layout, master and notes parts: the shape list (placeholders first),
// non-visual properties, groups, layout references and the master's layout lookup, colour
// maps, offsets through undo and redo, and hostile parts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_slide_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-theme-part.h"
#include "testsupport/scoped-dir.h"

namespace pptx_slide_part_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DXmlShape;
using bos::DXmlSlidePart;
using pptx_slide_test_support::MemoryPart;
using pptx_slide_test_support::MemShiftStreamHolder;
using pptx_slide_test_support::Sld;

// Each row hands Parse a document and the kind of part it is supposed to be. A root that does not
// belong to that kind gives kErrPptxMissingElement, even when the XML itself is well formed, while
// input that stops before its elements are closed gives kErrPptxMalformedXml. Callers can
// therefore tell a wrong part from a broken one.
TEST(PptxSlidePart, RootAndTruncation) {
    struct Case {
        const char* xml;
        uint32_t kind;
        ResultCode expected;
    };
    // The table pairs <p:sld/> with kResultOk, so a slide with no p:cSld is accepted, and
    // <p:sld><p:cSld/></p:sld> read as a layout with a failure, so the requested kind decides and
    // not the content. The last row has an attribute value without quotes, which counts as
    // malformed XML.
    const Case cases[] = {
        {"", DXmlSlidePart::kSlide, bos::kErrPptxMissingElement},
        {"<?xml version=\"1.0\"?><p:sldLayout/>", DXmlSlidePart::kSlide,
         bos::kErrPptxMissingElement},
        {"<p:sld><p:cSld/></p:sld>", DXmlSlidePart::kLayout, bos::kErrPptxMissingElement},
        {"<p:sld/>", DXmlSlidePart::kSlide, kResultOk},
        {"<p:sldMaster><p:cSld><p:spTree></p:spTree></p:cSld></p:sldMaster>",
         DXmlSlidePart::kMaster, kResultOk},
        {"<p:notes><p:cSld><p:spTree></p:spTree></p:cSld></p:notes>", DXmlSlidePart::kNotes,
         kResultOk},
        // Any other kind reads as a slide.
        {"<p:sld></p:sld>", 9, kResultOk},
        // Ends inside the root, a shape, a group or a skipped element.
        {"<p:sld><p:cSld><p:spTree><p:sp><p:nvSpPr>", DXmlSlidePart::kSlide,
         bos::kErrPptxMalformedXml},
        {"<p:sld><p:cSld><p:spTree><p:grpSp>", DXmlSlidePart::kSlide, bos::kErrPptxMalformedXml},
        {"<p:sld><p:extLst><p:ext><x>", DXmlSlidePart::kSlide, bos::kErrPptxMalformedXml},
        {"<p:sld>", DXmlSlidePart::kSlide, bos::kErrPptxMalformedXml},
        {"<p:sld><p:cSld a=b></p:cSld></p:sld>", DXmlSlidePart::kSlide, bos::kErrPptxMalformedXml},
    };
    for (const Case& c : cases) {
        // A fresh part for each row keeps a failed parse from leaving state behind for the next
        // one. The XML in the failure message identifies the row.
        MemoryPart part(c.xml, c.kind);
        EXPECT_EQ(part.Parse(), c.expected) << c.xml;
    }
}

// Parse reorders the shapes: placeholders come first in document order, then the others in
// document order, while the order field keeps the place in the document. Ids 10 to 16 are written
// in sequence and come back as 11, 13, 15, 16, 10, 12, 14 with orders 1, 3, 5, 6, 0, 2, 4. Code
// that needs the document order must go by that field, not by the list index.
TEST(PptxSlidePart, ShapeListPlaceholdersFirst) {
    // The input mixes shape elements with placeholder attributes at the edge of what is readable.
    // "Title" and "Half" still match despite their capitals, a p:ph without a type reads as
    // kPhBody, and the unreadable sz="bogus" and idx="x" become 0 instead of failing the part. The
    // shape with id 99 inside mc:AlternateContent is left out of the list and takes no order
    // number, so 15 and 16 have the neighbouring orders 5 and 6.
    MemoryPart part(Sld(R"(
<p:sp><p:nvSpPr><p:cNvPr id="10" name="a"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>
  <p:spPr/><p:txBody><a:bodyPr/><a:p/></p:txBody></p:sp>
<p:sp><p:nvSpPr><p:cNvPr id="11" name="t"/><p:cNvSpPr/>
  <p:nvPr><p:ph type="Title"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>
<p:pic><p:nvPicPr><p:cNvPr id="12" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr></p:pic>
<p:sp><p:nvSpPr><p:cNvPr id="13" name="b"><a:hlinkClick r:id=""/></p:cNvPr><p:cNvSpPr/>
  <p:nvPr><p:ph sz="Half" idx="4"><p:extLst/></p:ph></p:nvPr></p:nvSpPr></p:sp>
<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="14" name="c"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>
  </p:cxnSp>
<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="15" name="f"/><p:cNvGraphicFramePr/>
  <p:nvPr><p:ph type="tbl" idx="7" sz="quarter"/></p:nvPr></p:nvGraphicFramePr>
  <p:xfrm><a:off x="-100" y="200"/><a:ext cx="1000" cy="2000"/></p:xfrm>
  <a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">
  <a:tbl/></a:graphicData></a:graphic></p:graphicFrame>
<mc:AlternateContent><mc:Choice><p:sp><p:nvSpPr><p:cNvPr id="99"/></p:nvSpPr></p:sp>
  </mc:Choice></mc:AlternateContent>
<p:sp><p:nvSpPr><p:cNvPr id="16" name="d"/><p:cNvSpPr txBox="true"/>
  <p:nvPr><p:ph type="dt" sz="bogus" idx="x"/></p:nvPr></p:nvSpPr></p:sp>)"));
    ASSERT_EQ(part.Parse(), kResultOk);
    struct Expected {
        // The kind follows the element: 1 for p:sp, 2 for p:cxnSp, 3 for p:pic and 4 for
        // p:graphicFrame. Flag 0x1 marks a text box and 0x2 a placeholder; id 16 is both and so
        // has 0x3.
        uint32_t id, kind, flags, order, phIndex, phType, phSize;
    };
    const Expected expected[] = {
        {11, 1, 0x2, 1, 0, bos::kPhTitle, 0}, {13, 1, 0x2, 3, 4, bos::kPhBody, 1},
        {15, 4, 0x2, 5, 7, bos::kPhTbl, 2},   {16, 1, 0x3, 6, 0, bos::kPhDt, 0},
        {10, 1, 0x1, 0, 0, bos::kPhUnset, 0}, {12, 3, 0x0, 2, 0, bos::kPhUnset, 0},
        {14, 2, 0x0, 4, 0, bos::kPhUnset, 0},
    };
    // A wrong count has to stop the test here, because the loop runs to GetShapeCount and would
    // index past the end of expected if the part returned more shapes than the table holds.
    ASSERT_EQ(part.part.GetShapeCount(), std::size(expected));
    for (uint32_t i = 0; i < part.part.GetShapeCount(); ++i) {
        const DXmlShape* s = part.part.GetShape(i);
        const Expected& e = expected[i];
        EXPECT_EQ(s->id, e.id) << i;
        EXPECT_EQ(s->kind, e.kind) << i;
        EXPECT_EQ(s->flags, e.flags) << i;
        EXPECT_EQ(s->order, e.order) << i;
        EXPECT_EQ(s->placeholderIndex, e.phIndex) << i;
        EXPECT_EQ(uint32_t(s->placeholderType), e.phType) << i;
        EXPECT_EQ(s->placeholderSize, e.phSize) << i;
        // A shape directly in the tree belongs to no group, which is stored as kXmlUnset and not
        // as 0.
        EXPECT_EQ(s->parentGroup, bos::kXmlUnset) << i;
        // Offsets point at the shape's own tag and its text body.
        const std::string& xml = part.xml;
        EXPECT_EQ(xml.compare(s->startOffset, 3, "<p:"), 0) << i;
        // Id 10 is the one shape here with a p:txBody. The rest must report kXmlUnset, since 0
        // would be a valid position in the stream.
        if (s->id == 10)
            EXPECT_EQ(xml.compare(s->textBodyOffset, 10, "<p:txBody>"), 0);
        else
            EXPECT_EQ(s->textBodyOffset, bos::kXmlUnset);
    }
    // The frame keeps its rectangle in EMU, negative offsets included.
    const DXmlShape* frame = part.part.GetShape(2);
    // The right and bottom edges are sums of offset and extent: -100 + 1000 = 900 and 200 + 2000 =
    // 2200. The rectangle is not converted to master units, unlike the anchor that
    // GetShapeProperties fills.
    EXPECT_EQ(frame->frameRect.left, -100);
    EXPECT_EQ(frame->frameRect.top, 200);
    EXPECT_EQ(frame->frameRect.right, 900);
    EXPECT_EQ(frame->frameRect.bottom, 2200);

    DXmlShape* found = nullptr;
    // The index decides the lookup, not the type: index 4 returns id 13 although the caller asks
    // for a title and that shape reads as a body.
    EXPECT_EQ(part.part.GetPlaceholderShape(4, bos::kPhTitle, &found), kResultOk);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, 13u);
    // The reverse case asks for a body with an index that no shape has. The body placeholder with
    // index 4 is not offered instead, and the output pointer, which still held id 13 from the call
    // above, is reset to null along with the error.
    EXPECT_EQ(part.part.GetPlaceholderShape(5, bos::kPhBody, &found), bos::kErrPptxNoPlaceholder);
    EXPECT_EQ(found, nullptr);
}

// Both attributes are read as xsd:boolean, so "1", "true", "0" and "false" count, also with spaces
// around them. Any other spelling in the table leaves the attribute's default in place and does
// not fail the parse.
TEST(PptxSlidePart, XsdBooleans) {
    struct Case {
        const char* value;
        int32_t showMaster;
        bool textBox;
    };
    // "true" used to read as the number 0 and hide the master's shapes; only "1" made a text
    // box.
    const Case cases[] = {
        {"1", 1, true},      {"true", 1, true}, {"0", 0, false},    {"false", 0, false},
        {" true ", 1, true}, {"yes", 1, false}, {"TRUE", 1, false}, {"", 1, false},
    };
    for (const Case& c : cases) {
        const std::string v = c.value;
        // The same value goes into two attributes whose defaults differ. For "yes" or "TRUE" the
        // master's shapes stay shown (1) while the text box stays off (false), which shows that an
        // unreadable value falls back to the default and is not simply taken as true or false.
        MemoryPart part("<p:sld showMasterSp=\"" + v +
                            "\"><p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"2\"/>"
                            "<p:cNvSpPr txBox=\"" +
                            v + "\"/></p:nvSpPr></p:sp></p:spTree></p:cSld></p:sld>",
                        DXmlSlidePart::kSlide);
        ASSERT_EQ(part.Parse(), kResultOk) << v;
        EXPECT_EQ(part.part.GetShowMasterShapes(), c.showMaster) << v;
        ASSERT_EQ(part.part.GetShapeCount(), 1u);
        // Only the text box bit is compared, so other flags of the shape do not affect the result.
        EXPECT_EQ((part.part.GetShape(0)->flags & bos::kXmlShapeTextBox) != 0, c.textBox) << v;
    }
}

// Groups are flattened into the same shape list, with parentGroup as the only trace of the
// nesting. The test covers that link, the limit on depth, and the separate treatment of elements
// that are merely skipped.
TEST(PptxSlidePart, GroupsNestAndAreBounded) {
    MemoryPart part(Sld(R"(
<p:grpSp><p:nvGrpSpPr><p:cNvPr id="2"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>
  <p:sp><p:nvSpPr><p:cNvPr id="3"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr></p:sp>
  <p:grpSp><p:nvGrpSpPr><p:cNvPr id="4"/></p:nvGrpSpPr>
    <p:sp><p:nvSpPr><p:cNvPr id="5"/><p:cNvSpPr/><p:nvPr><p:ph idx="1"/></p:nvPr></p:nvSpPr>
    </p:sp></p:grpSp>
  <p:cxnSp><p:nvCxnSpPr><p:cNvPr id="6"/></p:nvCxnSpPr></p:cxnSp>
</p:grpSp>
<p:sp><p:nvSpPr><p:cNvPr id="7"/></p:nvSpPr></p:sp>)"));
    ASSERT_EQ(part.Parse(), kResultOk);
    // {id, kind, parent, order}: a placeholder inside a group still leads the list; a group is
    // counted when it starts, so it precedes its members.
    const uint32_t expected[][4] = {{5, 1, 4, 3}, {2, 5, bos::kXmlUnset, 0},
                                    {3, 1, 2, 1}, {4, 5, 2, 2},
                                    {6, 2, 2, 4}, {7, 1, bos::kXmlUnset, 5}};
    // As above, the count must match before the loop may index the expected rows.
    ASSERT_EQ(part.part.GetShapeCount(), std::size(expected));
    for (uint32_t i = 0; i < part.part.GetShapeCount(); ++i) {
        const DXmlShape* s = part.part.GetShape(i);
        EXPECT_EQ(s->id, expected[i][0]) << i;
        EXPECT_EQ(s->kind, expected[i][1]) << i;
        // parentGroup holds the id of the enclosing group and not its index in the list. Id 5
        // reports 4, yet group 4 stands at index 3. An inner group points only to its direct
        // parent, so finding the outermost one means following the ids step by step.
        EXPECT_EQ(s->parentGroup, expected[i][2]) << i;
        // Members take their numbers from the same counter as top-level shapes: the outer group is
        // 0, its members run from 1 to 4, and the shape after the group continues with 5.
        EXPECT_EQ(s->order, expected[i][3]) << i;
    }

    // Groups within groups are read by recursion: a hostile depth is refused, not followed.
    const auto nested = [](unsigned depth) {
        std::string body;
        // Ids start at 1 on the outermost group and rise inwards, so the group at list index i has
        // the id i + 1 and its expected parent can be computed.
        for (unsigned i = 0; i < depth; ++i)
            body += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(i + 1) +
                    "\"/></p:nvGrpSpPr>";
        for (unsigned i = 0; i < depth; ++i)
            body += "</p:grpSp>";
        return Sld(body);
    };
    // The limit is inclusive: exactly kMaxGroupDepth nested groups still parse, and each of them
    // is in the list.
    MemoryPart deepest(nested(bos::kMaxGroupDepth), DXmlSlidePart::kSlide);
    ASSERT_EQ(deepest.Parse(), kResultOk);
    EXPECT_EQ(deepest.part.GetShapeCount(), bos::kMaxGroupDepth);
    // The innermost group is at index kMaxGroupDepth - 1 and has the id kMaxGroupDepth, so its
    // parent's id is kMaxGroupDepth - 1. The two equal numbers on this line mean different things,
    // an index and an id.
    EXPECT_EQ(deepest.part.GetShape(bos::kMaxGroupDepth - 1)->parentGroup, bos::kMaxGroupDepth - 1);
    // One level more fails the whole part; the groups above the limit are not returned as a
    // partial success.
    MemoryPart deeper(nested(bos::kMaxGroupDepth + 1), DXmlSlidePart::kSlide);
    EXPECT_EQ(deeper.Parse(), bos::kErrPptxMalformedXml);
    // Skipped elements nest without limit (the tokenizer walks them without recursion).
    std::string skipped = "<p:sld><p:extLst>";
    // At 200,000 levels, a reader that used a stack frame for each one could be expected to run
    // out of stack. The p:extLst also stands before p:cSld, so the parser has to come back out of
    // all those levels and then continue with the root's other children.
    for (int i = 0; i < 200000; ++i)
        skipped += "<x>";
    for (int i = 0; i < 200000; ++i)
        skipped += "</x>";
    MemoryPart deepSkip(skipped +
                            "</p:extLst><p:cSld><p:spTree><p:sp/></p:spTree></p:cSld></p:sld>",
                        DXmlSlidePart::kSlide);
    EXPECT_EQ(deepSkip.Parse(), kResultOk);
}

// What a part keeps besides its shapes: root attributes, the places of the text styles, layout
// references and the colour map. Some of it depends on the kind of part, so the master comes first
// and slides with an override follow.
TEST(PptxSlidePart, RootAttributesStylesAndColourMaps) {
    MemoryPart master(R"(<p:sldMaster type="obj" showMasterSp="0">
<p:cSld><p:spTree/></p:cSld>
<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent2" hlink="folHlink"
  folHlink="hlink" bogus="accent6" xmlns:p="x"/>
<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/>
  <p:sldLayoutId r:id="rId2"><p:extLst/></p:sldLayoutId><p:sldLayoutId r:id="rId3"/>
</p:sldLayoutIdLst>
<p:transition advTm="2500"/>
<p:timing><p:tnLst/></p:timing>
<p:txStyles><p:titleStyle><a:lvl1pPr/></p:titleStyle><p:bodyStyle/><p:otherStyle></p:otherStyle>
</p:txStyles></p:sldMaster>)",
                      DXmlSlidePart::kMaster);
    ASSERT_EQ(master.Parse(), kResultOk);
    EXPECT_EQ(master.part.GetLayoutType(), bos::kLayoutObj);
    EXPECT_EQ(master.part.GetShowMasterShapes(), 0);
    EXPECT_EQ(master.part.GetAdvanceTime(), 2500u);
    // The timing offset is a slide's only.
    EXPECT_EQ(master.part.GetTimingOffset(), bos::kXmlUnset);
    // The styles are kept as offsets into the stream, not as parsed content. Comparing the bytes
    // at the offset proves that it points to the opening tag itself and not to what follows it.
    EXPECT_EQ(master.xml.compare(master.part.GetTitleStyleOffset(), 14, "<p:titleStyle>"), 0);
    EXPECT_EQ(master.part.GetBodyStyleOffset(), bos::kXmlUnset); // empty: nothing to read
    // The self-closed p:bodyStyle has no offset, but p:otherStyle with separate start and end tags
    // does, although it is just as empty. A reader of these offsets must therefore cope with a
    // style that has no levels.
    EXPECT_EQ(master.xml.compare(master.part.GetOtherStyleOffset(), 14, "<p:otherStyle>"), 0);
    // References without an id are kept and given one. The second and third entries get 0xC0000001
    // and 0xC0000002, while the first keeps its written 2147483649 (0x80000001), so the three stay
    // distinct. The relationship id is stored as written.
    ASSERT_EQ(master.part.GetLayoutReferenceCount(), 3u);
    EXPECT_EQ(master.part.GetLayoutReference(0).id, 2147483649u);
    EXPECT_EQ(master.part.GetLayoutReference(1).id, 0xC0000001u);
    EXPECT_EQ(master.part.GetLayoutReference(2).id, 0xC0000002u);
    EXPECT_STREQ(master.part.GetLayoutReference(2).relationshipId.get(), "rId3");
    // bg1 (7) -> lt1 (13), tx1 (11) -> dk1 (16), accent1 -> accent2; an unknown attribute name
    // reads as accent1 and the last one written wins; the namespace declaration is no mapping.
    const int32_t* map = master.part.GetColorMap();
    // The index is the slot being mapped and the value is the theme colour it resolves to. Slot 1
    // is first set by accent1 and then overwritten by the unknown attribute, so it ends as 6 for
    // accent6. Slots 10 and 9 come out exchanged because hlink and folHlink refer to each other.
    // Slot 0 belongs to no mapping and stays 0.
    EXPECT_EQ(map[7], 13);
    EXPECT_EQ(map[11], 16);
    EXPECT_EQ(map[8], 14);
    EXPECT_EQ(map[12], 17);
    EXPECT_EQ(map[1], 6);
    EXPECT_EQ(map[10], 9);
    EXPECT_EQ(map[9], 10);
    EXPECT_EQ(map[0], 0);

    // A slide's override replaces entries; the master mapping only sets the flag.
    MemoryPart slide(R"(<p:sld><p:cSld/><p:clrMapOvr><a:overrideClrMapping bg1="dk1" tx1="lt1"/>
<a:masterClrMapping/></p:clrMapOvr><p:timing><p:tnLst/></p:timing></p:sld>)",
                     DXmlSlidePart::kSlide);
    ASSERT_EQ(slide.Parse(), kResultOk);
    // The override puts dk1 (16) under bg1 and lt1 (13) under tx1, the reverse of the master
    // above.
    EXPECT_EQ(slide.part.GetColorMap()[7], 16);
    EXPECT_EQ(slide.part.GetColorMap()[11], 13);
    // An a:masterClrMapping does follow the override, but as the second child of p:clrMapOvr it
    // does not turn the flag on.
    EXPECT_FALSE(slide.part.GetUseMasterClrMap());
    EXPECT_EQ(slide.xml.compare(slide.part.GetTimingOffset(), 10, "<p:timing>"), 0);
    // Here the first child of p:clrMapOvr is the mc:AlternateContent wrapper. The mapping inside
    // it is not looked for, so this slide does not report that it uses the master's map.
    MemoryPart follows(R"(<p:sld><p:clrMapOvr><mc:AlternateContent><a:masterClrMapping/>
</mc:AlternateContent></p:clrMapOvr></p:sld>)",
                       DXmlSlidePart::kSlide);
    ASSERT_EQ(follows.Parse(), kResultOk);
    EXPECT_FALSE(follows.part.GetUseMasterClrMap()); // only the first child counts
    // The counterpart with the mapping as the direct first child, the one form of the three in
    // which the flag becomes true.
    MemoryPart master2(R"(<p:sld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>)",
                       DXmlSlidePart::kSlide);
    ASSERT_EQ(master2.Parse(), kResultOk);
    EXPECT_TRUE(master2.part.GetUseMasterClrMap());

    // SetColorMap copies entries 1 to 12 only.
    int32_t given[13];
    // Each entry gets its own number, so a shifted or incomplete copy would show up: slot 12 must
    // read 112, and slot 0 must remain 0 and not become 100.
    for (int i = 0; i < 13; ++i)
        given[i] = 100 + i;
    slide.part.SetColorMap(given);
    EXPECT_EQ(slide.part.GetColorMap()[0], 0);
    EXPECT_EQ(slide.part.GetColorMap()[12], 112);
    // A null map is ignored and does not clear the existing one, so slot 1 still holds the 101
    // from the call before.
    slide.part.SetColorMap(nullptr);
    EXPECT_EQ(slide.part.GetColorMap()[1], 101);
}

// One bad entry in p:sldLayoutIdLst fails the parse of the master with kErrPptxBadReference; it is
// not dropped from the list. A missing id is filled in, as the test above shows, but an id that is
// present must be in range, and the relationship id is required.
TEST(PptxSlidePart, LayoutReferencesRefused) {
    const char* cases[] = {
        R"(<p:sldLayoutId id="5" r:id="rId1"/>)",
        R"(<p:sldLayoutId id="2147483649"/>)",
        R"(<p:sldLayoutId id="2147483649" r:id=""/>)",
        R"(<p:sldLayoutId id="-2147483649" r:id="rId1"/>)",
    };
    // Every entry is tried in a master and again in a layout. The second run shows that the
    // refusal depends on the kind of part: a layout parses and reports no references, however bad
    // the entry is.
    for (const char* c : cases) {
        MemoryPart master(std::string("<p:sldMaster><p:sldLayoutIdLst>") + c +
                              "</p:sldLayoutIdLst></p:sldMaster>",
                          DXmlSlidePart::kMaster);
        EXPECT_EQ(master.Parse(), bos::kErrPptxBadReference) << c;
        // Elsewhere the list is not read.
        MemoryPart layout(std::string("<p:sldLayout><p:sldLayoutIdLst>") + c +
                              "</p:sldLayoutIdLst></p:sldLayout>",
                          DXmlSlidePart::kLayout);
        EXPECT_EQ(layout.Parse(), kResultOk) << c;
        EXPECT_EQ(layout.part.GetLayoutReferenceCount(), 0u);
    }
}

// FindTitleContentLayout is tested together with the calls that turn a layout's part name into its
// id and type. These need a whole package on disk, because the layout types are stored in the
// layout parts and not in the master.
TEST(PptxSlidePart, TitleContentLayout) {
    using pptx_slide_test_support::MasterPackage;
    struct Case {
        std::vector<const char*> types; // of layouts 1..n in list order; null: no type
        const char* expected;           // part name, or null for kErrPptxNoLayouts
    };
    // The choice falls in three steps: the first layout of type obj in list order, otherwise the
    // second layout, otherwise the only one. With title, secHead, obj, obj the third is chosen and
    // not the fourth; with title, secHead, blank it is the second; with twoObj alone it is the
    // first. A layout without a type is passed over like any other that is not obj.
    const Case cases[] = {
        {{"title", "secHead", "obj", "obj"}, "ppt/slideLayouts/slideLayout3.xml"},
        {{"title", "secHead", "blank"}, "ppt/slideLayouts/slideLayout2.xml"},
        {{"twoObj"}, "ppt/slideLayouts/slideLayout1.xml"},
        {{nullptr, "obj"}, "ppt/slideLayouts/slideLayout2.xml"},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        // The directory is declared before the package so that it is destroyed after it, and each
        // case gets one of its own.
        testsupport::ScopedDir dir;
        MasterPackage package(dir.str(), c.types);
        ASSERT_EQ(package.Parse(), kResultOk);
        char* path = nullptr;
        const ResultCode rc = package.master.FindTitleContentLayout(&path);
        // With no layouts the output pointer stays null, so leaving the loop early has nothing to
        // release.
        if (!c.expected) {
            EXPECT_EQ(rc, bos::kErrPptxNoLayouts);
            EXPECT_EQ(path, nullptr);
            continue;
        }
        ASSERT_EQ(rc, kResultOk);
        EXPECT_STREQ(path, c.expected);
        // On success the returned name belongs to the caller and has to be released with free, not
        // delete.
        std::free(path);
        if (!c.types.empty()) {
            uint32_t id = 0;
            EXPECT_EQ(package.master.GetLayoutId("ppt/slideLayouts/slideLayout1.xml", &id),
                      kResultOk);
            EXPECT_EQ(id, 2147483649u);
            bos::XmlLayoutType type = bos::kXmlUnset;
            EXPECT_EQ(
                package.master.DetermineChildLayoutType("ppt/slideLayouts/slideLayout1.xml", &type),
                kResultOk);
            // Starting from kXmlUnset gives the right expectation for a layout without a type
            // attribute. The check on types[0] also keeps a null name away from
            // XmlLayoutTypeFromName.
            bos::XmlLayoutType expected = bos::kXmlUnset;
            if (c.types[0])
                ASSERT_TRUE(bos::XmlLayoutTypeFromName(c.types[0], &expected));
            EXPECT_EQ(type, expected);
        }
    }
    // A layout that is no layout part, and one missing from the package.
    testsupport::ScopedDir dir;
    MasterPackage package(dir.str(), {"obj"});
    ASSERT_EQ(package.Parse(), kResultOk);
    bos::XmlLayoutType type = bos::kXmlUnset;
    // The master's own part exists but has the wrong root for a layout, which gives the same error
    // as the mismatched roots in RootAndTruncation.
    EXPECT_EQ(package.master.DetermineChildLayoutType("ppt/slideMasters/slideMaster1.xml", &type),
              bos::kErrPptxMissingElement);
    // Only failure is required here, not a particular code, since the part cannot even be opened
    // for reading.
    EXPECT_NE(package.master.DetermineChildLayoutType("ppt/slideLayouts/nothere.xml", &type),
              kResultOk);
    uint32_t id = 0;
    // The two errors separate different situations: the theme is a real part of the package but is
    // not in the layout list, while slideLayout9 cannot be found at all.
    EXPECT_EQ(package.master.GetLayoutId("ppt/theme/theme1.xml", &id),
              bos::kErrPptxLayoutNotListed);
    EXPECT_EQ(package.master.GetLayoutId("ppt/slideLayouts/slideLayout9.xml", &id),
              bos::kErrPptxNotFound);
}

// After an edit the stored offsets are moved in place and the part is not parsed again. The same
// DXmlShape pointers are read before the edit, after it, after the undo and after the redo, so a
// change that rebuilt the list on the way would leave them dangling.
TEST(PptxSlidePart, OffsetsFollowUndoAndRedo) {
    const std::string xml = Sld(R"(<p:sp><p:nvSpPr><p:cNvPr id="2"/></p:nvSpPr>
<p:txBody><a:p><a:r><a:t>one</a:t></a:r></a:p></p:txBody></p:sp>
<p:sp><p:nvSpPr><p:cNvPr id="3"/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr>
<p:txBody><a:p/></p:txBody></p:sp>)");
    pptx_slide_test_support::TrackedPart m(xml);
    ASSERT_EQ(m.part->Parse(), kResultOk);
    ASSERT_EQ(m.part->GetShapeCount(), 2u);
    // Placeholders lead the list, so index 0 is the title although it comes second in the stream.
    // This matters for the shift: the title lies behind the edit and the shape at index 1 contains
    // it.
    const DXmlShape* title = m.part->GetShape(0);
    const DXmlShape* first = m.part->GetShape(1);
    const uint32_t titleAt = title->startOffset;
    const uint32_t titleText = title->textBodyOffset;
    const uint32_t firstAt = first->startOffset;

    // An edit inside the first shape's text moves what lies behind it (as the editor does).
    const unsigned at = unsigned(xml.find("one") + 3);
    // Eight bytes go in directly behind "one", inside the first shape's text and before the title
    // starts.
    const std::string typed = " and two";
    ASSERT_EQ(m.Begin(), kResultOk);
    ASSERT_EQ(m.Insert(at, typed), kResultOk);
    ASSERT_EQ(m.End(), kResultOk);
    // A new edit changes only the bytes, and the caller reports the position and the signed length
    // to the part. The undo and redo below need no such call, because their runs move the offsets
    // themselves.
    ASSERT_EQ(m.part->ApplyUndoRedoShift(at, int(typed.size())), kResultOk);
    // The title moves by 8. The first shape starts before the edit and must keep its offset, even
    // though the edit lies within it.
    EXPECT_EQ(title->startOffset, titleAt + typed.size());
    EXPECT_EQ(first->startOffset, firstAt);

    bool changed = false;
    ASSERT_EQ(m.UndoRun(&changed), kResultOk);
    EXPECT_TRUE(changed);
    EXPECT_EQ(title->startOffset, titleAt);
    EXPECT_EQ(title->textBodyOffset, titleText);
    EXPECT_EQ(first->startOffset, firstAt);
    // The bytes are compared as well as the offsets, since correct numbers over a stream that was
    // not restored would still be wrong.
    EXPECT_EQ(m.Bytes(), xml);
    EXPECT_EQ(title->textLength, bos::kXmlUnset);

    ASSERT_EQ(m.RedoRun(), kResultOk);
    EXPECT_EQ(title->startOffset, titleAt + typed.size());
    // After the redo, the offsets are checked against the new bytes. This catches a shift that is
    // consistent in itself but no longer lands on the tags.
    const std::string redone = m.Bytes();
    EXPECT_EQ(redone.compare(title->startOffset, 6, "<p:sp>"), 0);
    EXPECT_EQ(redone.compare(title->textBodyOffset, 10, "<p:txBody>"), 0);
}

/// A render record as the renderer hands it over: zeroed, the preset slots set.
bos::ShapeRenderData Fresh() {
    // Zeroing comes first, then the presets. Tests rely on both: a slot with flags of 0 means that
    // nothing was read into it, and slots that were not touched keep their preset value, such as
    // 0xFFFFFF for the fill colour in props[5].
    bos::ShapeRenderData data{};
    bos::InitializePropSet(data.props);
    return data;
}

// A plain aggregate lets the tables write expected rectangles as four numbers in the order left,
// top, right, bottom.
struct Anchor {
    int16_t left, top, right, bottom;
};
// The operands have different types, so the Anchor goes on the left in each EXPECT_EQ. GoogleTest
// finds this operator through the namespace of Anchor.
bool operator==(const Anchor& a, const bos::PptRect16& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Used in failure messages, where GoogleTest would print a type it does not know as raw bytes.
std::string Text(const bos::PptRect16& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// A group's scale is its extent divided by its child extent. Once this passes 100, the members'
// coordinates stay in EMU, and the kXmlShapeUnconverted flag on both group and member says so.
// Code that reads an anchor inside a group must check this flag to know the unit.
TEST(PptxSlidePart, GroupScaledBeyondAHundredKeepsUnits) {
    // A member of 15,875 EMU squares (10 master units); the group's child extent is 15,875.
    struct Case {
        unsigned ratio;
        bool unconverted;
        Anchor member;
        Anchor groupRect;
    };
    // The same member gives {15875, 15875, 31750, 31750} at 101 and, at 10 units per 15,875 EMU,
    // {10, 10, 20, 20} at 100. The limit itself still converts. The group's rectangle uses the
    // same unit as its members, so positions relative to it hold either way.
    const Case cases[] = {
        {101, true, {15875, 15875, 31750, 31750}, {0, 0, 15875, 15875}},
        {100, false, {10, 10, 20, 20}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        // Only the width is scaled, while the height keeps a ratio of 1. One axis beyond the limit
        // is enough to leave both in EMU.
        const std::string ext = std::to_string(15875u * c.ratio);
        MemoryPart part(Sld(R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="2"/></p:nvGrpSpPr>
<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx=")" +
                            ext + R"(" cy="15875"/>
<a:chOff x="0" y="0"/><a:chExt cx="15875" cy="15875"/></a:xfrm></p:grpSpPr>
<p:sp><p:nvSpPr><p:cNvPr id="3"/></p:nvSpPr><p:spPr><a:xfrm><a:off x="15875" y="15875"/>
<a:ext cx="15875" cy="15875"/></a:xfrm><a:prstGeom prst="rect"/></p:spPr></p:sp></p:grpSp>)"));
        ASSERT_EQ(part.Parse(), kResultOk);
        ASSERT_EQ(part.part.GetShapeCount(), 2u);
        // Without placeholders the list follows the document, and a group precedes its members.
        DXmlShape* group = part.part.GetShape(0);
        DXmlShape* member = part.part.GetShape(1);
        bos::ShapeRenderData g = Fresh(), m = Fresh();
        ASSERT_EQ(part.part.GetShapeProperties(group, &g), kResultOk);
        ASSERT_EQ(part.part.GetShapeProperties(member, &m), kResultOk);
        EXPECT_EQ((group->flags & bos::kXmlShapeUnconverted) != 0, c.unconverted) << c.ratio;
        EXPECT_EQ((member->flags & bos::kXmlShapeUnconverted) != 0, c.unconverted) << c.ratio;
        EXPECT_EQ(c.member, m.anchor) << c.ratio << ": " << Text(m.anchor);
        EXPECT_EQ(c.groupRect, g.groupRect) << c.ratio << ": " << Text(g.groupRect);
        // The group's own anchor is in master units either way.
        EXPECT_EQ(g.anchor.right, int16_t(15875 * 10 * int(c.ratio) / 15875)) << c.ratio;
        // A group is marked by bit 0x1, and its record reports two rectangles: its own anchor,
        // 1010 units wide at a ratio of 101, and the child rectangle checked above.
        EXPECT_EQ(g.shapeFlags & 0x1, 0x1u);
        EXPECT_EQ(g.recordFlags & (bos::kPptShapeAnchorRead | bos::kPptShapeGroupRect),
                  bos::kPptShapeAnchorRead | bos::kPptShapeGroupRect);
        EXPECT_EQ(m.shapeType, bos::kPptShapeRectangle);
    }
}

// Rotation is worked into the anchor only for straight lines; other shapes keep the rectangle as
// it was before turning. A line of 100 units along the top edge has its centre at (50, 0), so a
// turn of 90 degrees puts its ends at (50, -50) and (50, 50). A turn of -180 degrees swaps them to
// (100, 0) and (0, 0), which is why left may be greater than right.
TEST(PptxSlidePart, TransformCases) {
    struct Case {
        const char* xfrm;
        const char* geometry;
        // line and straightConnector1 both give type 20, rect and roundRect both give 1, and
        // ellipse gives 0 in this table.
        uint16_t shapeType;
        Anchor anchor;
        uint32_t flips;
    };
    // 100 master units wide along the top edge; rot 5400000 is 90 degrees.
    const Case cases[] = {
        {R"(<a:xfrm rot="5400000"><a:off x="0" y="0"/><a:ext cx="158750" cy="0"/></a:xfrm>)",
         "line",
         20,
         {50, -50, 50, 50},
         0},
        {R"(<a:xfrm rot="5400000"><a:off x="0" y="0"/><a:ext cx="158750" cy="0"/></a:xfrm>)",
         "rect",
         1,
         {0, 0, 100, 0},
         0},
        {R"(<a:xfrm rot="-10800000"><a:off x="0" y="0"/><a:ext cx="158750" cy="0"/></a:xfrm>)",
         "straightConnector1",
         20,
         {100, 0, 0, 0},
         0},
        {R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="158750" cy="0"/></a:xfrm>)",
         "line",
         20,
         {0, 0, 100, 0},
         0},
        // Negative offsets truncate toward zero; xsd:boolean flips.
        {R"(<a:xfrm flipH="true" flipV="1"><a:off x="-15876" y="-31750"/>
<a:ext cx="31751" cy="0"/></a:xfrm>)",
         "roundRect",
         1,
         {-10, -20, 10, -20},
         0xC0},
        {R"(<a:xfrm flipH="false" flipV="0"><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>)",
         "ellipse",
         0,
         {0, 0, 0, 0},
         0},
    };
    for (const Case& c : cases) {
        // Every case is wrapped in a p:cxnSp, even rect and ellipse, so the type must come from
        // the preset geometry and not from the element's name.
        MemoryPart part(Sld(std::string(R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="4"/></p:nvCxnSpPr>
<p:spPr>)") + c.xfrm + "<a:prstGeom prst=\"" +
                            c.geometry + "\"><a:avLst/></a:prstGeom></p:spPr></p:cxnSp>"));
        ASSERT_EQ(part.Parse(), kResultOk);
        bos::ShapeRenderData data = Fresh();
        ASSERT_EQ(part.part.GetShapeProperties(part.part.GetShape(0), &data), kResultOk);
        EXPECT_EQ(data.shapeType, c.shapeType) << c.xfrm << c.geometry;
        // For the flipped case the left edge is -15876 * 10 / 15875, just past -10 and cut to -10,
        // and the right edge is (-15876 + 31751) * 10 / 15875 = 10. The flips do not change the
        // anchor; they show up only as the two bits 0xC0.
        EXPECT_EQ(c.anchor, data.anchor) << c.xfrm << c.geometry << ": " << Text(data.anchor);
        EXPECT_EQ(data.shapeFlags & 0xC0, c.flips) << c.xfrm;
        EXPECT_EQ(data.recordFlags & bos::kPptShapeRecordRead, bos::kPptShapeRecordRead);
    }
}

// EMU to master units truncates toward zero as emu * 10 / 15875 would, with no overflow on the
// way and the result held within 32 bits.
static_assert(bos::XmlEmuToMaster(15875) == 10 && bos::XmlEmuToMaster(-15875) == -10);
// One unit is 1587.5 EMU, so the step falls between 1587 and 1588 on both sides of zero. Rounding
// down instead of toward zero would turn -1587 into -1.
static_assert(bos::XmlEmuToMaster(1587) == 0 && bos::XmlEmuToMaster(-1588) == -1);
static_assert(bos::XmlEmuToMaster(-1587) == 0 && bos::XmlEmuToMaster(1588) == 1);
// Multiplying either 64-bit limit by 10 would overflow, and signed overflow is not allowed in a
// constant expression. These two checks would then fail to compile, whatever the result.
static_assert(bos::XmlEmuToMaster(INT64_MAX) == INT32_MAX);
static_assert(bos::XmlEmuToMaster(INT64_MIN) == INT32_MIN);
// 2^31 units are 3,409,130,291,200 EMU. One EMU less truncates to INT32_MAX without being held, so
// this line and the next cover both sides of the limit.
static_assert(bos::XmlEmuToMaster(3409130291199) == INT32_MAX);
static_assert(bos::XmlEmuToMaster(3409130291200) == INT32_MAX); // 2^31 units, held
static_assert(bos::XmlEmuToMaster(-3409130292788) == INT32_MIN); // -2^31 - 1 units, held

TEST(PptxSlidePart, EmuToMasterMatchesTheWideFormula) {
    // The fixed seed makes every run test the same 20,000 values, so a failure can be repeated.
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps by definition, which this generator depends on. The value
        // below is taken from the upper bits, since the low bits of such a sequence repeat after
        // short periods.
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // Within +-2^42 EMU: emu * 10 fits, and about a fifth of the values is past 32 bits.
        const int64_t emu = int64_t(seed >> 21) - (int64_t(1) << 42);
        // 2^42 EMU is about 2.77 billion units, more than an int32_t holds, so the reference
        // formula has to be clamped in the same way as the function under test.
        const int64_t wide = std::clamp<int64_t>(emu * 10 / 15875, INT32_MIN, INT32_MAX);
        EXPECT_EQ(bos::XmlEmuToMaster(emu), wide) << emu;
    }
}

TEST(PptxSlidePart, OffsetsAndExtentsAtTheLimitsOfSixtyFourBits) {
    // Values beyond ST_Coordinate's range (about 2.7e13 EMU) are held at its limits, and master
    // units beyond the record's 16 bits at those: a shape far off the slide stays off it rather
    // than wrapping onto it. Run under UBSan, no sum or product overflows on the way.
    struct Case {
        // Offsets and extents are strings because some of them do not fit into 64 bits and could
        // not be written as integer literals.
        const char* offset;
        const char* extent;
        int16_t low, high; // left (top) and right (bottom)
    };
    // Holding happens twice, first in EMU and then in 16 bits. In the third row the offset is held
    // at the lower limit and the extent at the upper; their sum of -12,700 EMU is -8 units, so
    // right is an ordinary number while left is held at -32768. In the last row 51206400 * 10 /
    // 15875 = 32256 still fits without being held.
    const Case cases[] = {
        {"9223372036854775807", "9223372036854775807", 32767, 32767},
        {"8229600666667123866", "0", 32767, 32767},
        {"-9223372036854775808", "9223372036854775807", -32768, -8}, // the limits sum to -12,700
        {"99999999999999999999", "-99999999999999999999", 32767, -8},
        {"1587500", "9223372036854775807", 1000, 32767},
        {"-1587500", "-9223372036854775808", -1000, -32768},
        {"27273042316900", "27273042316900", 32767, 32767},
        {"51206400", "-51206400", 32256, 0}, // the largest slide, 56 inches
    };
    for (const Case& c : cases) {
        // One offset serves as x and y and one extent as cx and cy, so two expected numbers
        // describe all four edges.
        const std::string x = c.offset, cx = c.extent;
        // The same coordinates are used twice, in a shape and in the frame of a table. The table
        // adds a column width of 2^64 - 1 and a row height of 2^32 - 1, which the parse must also
        // get through.
        MemoryPart part(Sld(R"(<p:sp><p:nvSpPr><p:cNvPr id="4"/></p:nvSpPr><p:spPr><a:xfrm>
<a:off x=")" + x + "\" y=\"" + x + "\"/><a:ext cx=\"" + cx + "\" cy=\"" + cx +
                            R"("/></a:xfrm><a:prstGeom prst="rect"/></p:spPr></p:sp>
<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="5"/><p:cNvGraphicFramePr/><p:nvPr/>
</p:nvGraphicFramePr><p:xfrm><a:off x=")" + x + "\" y=\"" + x + "\"/><a:ext cx=\"" + cx +
                            "\" cy=\"" + cx + R"("/></p:xfrm><a:graphic>
<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblGrid>
<a:gridCol w="18446744073709551615"/></a:tblGrid><a:tr h="4294967295"><a:tc><a:txBody>
<a:bodyPr/><a:p/></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic>
</p:graphicFrame>)"));
        ASSERT_EQ(part.Parse(), kResultOk) << x << " " << cx;
        ASSERT_EQ(part.part.GetShapeCount(), 2u);
        EXPECT_EQ(part.part.GetTableCount(), 1u);
        bos::ShapeRenderData data = Fresh();
        ASSERT_EQ(part.part.GetShapeProperties(part.part.GetShape(0), &data), kResultOk);
        // The cast-like Anchor builds the expected rectangle in place, with low for left and top
        // and high for right and bottom.
        EXPECT_EQ(Anchor({c.low, c.low, c.high, c.high}), data.anchor)
            << x << " " << cx << ": " << Text(data.anchor);
        const DXmlShape* frame = part.part.GetShape(1);
        // The frame's rectangle stays in EMU and is not cut to 16 bits. Its right edge is the sum
        // of a held offset and a held extent, so it may reach twice the coordinate limit but no
        // further.
        EXPECT_GE(frame->frameRect.left, bos::kXmlCoordinateMin) << x;
        EXPECT_LE(frame->frameRect.right, 2 * bos::kXmlCoordinateMax) << x;
    }
}

// The vertical anchor and its centring are combined into a single number: t, ctr and b are 0, 1
// and 2, and a true anchorCtr adds 3. Thus b with centring gives 2 + 3 = 5 and t with centring
// gives 3, while anchorCtr="false" leaves b at 2.
TEST(PptxSlidePart, TextBodyProperties) {
    struct Case {
        const char* bodyPr;
        uint32_t anchorText; // 0xFF: not set
    };
    const Case cases[] = {
        {R"(<a:bodyPr anchor="t"/>)", 0},
        {R"(<a:bodyPr anchor="ctr"/>)", 1},
        {R"(<a:bodyPr anchor="b" anchorCtr="true"/>)", 5},
        {R"(<a:bodyPr anchor="t" anchorCtr="1"/>)", 3},
        {R"(<a:bodyPr anchor="ctr" anchorCtr="true"></a:bodyPr>)", 4},
        {R"(<a:bodyPr anchor="b" anchorCtr="false"/>)", 2},
        {R"(<a:bodyPr lIns="-91440" tIns="45720"/>)", 0xFF},
    };
    for (const Case& c : cases) {
        MemoryPart part(Sld(std::string("<p:sp><p:nvSpPr><p:cNvPr id=\"4\"/></p:nvSpPr>"
                                        "<p:spPr/><p:txBody>") +
                            c.bodyPr + "<a:p/></p:txBody></p:sp>"));
        ASSERT_EQ(part.Parse(), kResultOk);
        bos::ShapeRenderData data = Fresh();
        ASSERT_EQ(part.part.GetShapeProperties(part.part.GetShape(0), &data), kResultOk);
        // The bit is set for a shape with a text body even when its a:bodyPr names no anchor.
        EXPECT_EQ(data.shapeFlags & 0x20000000, 0x20000000u) << c.bodyPr;
        // Without an anchor attribute the slot is left alone, so a value of t (0) can still be
        // told from no value by the flags. The insets of this row land in slots 31 and 32 in EMU.
        // The left one is negative, hence the signed cast, and the inset that is not written
        // leaves slot 33 unset.
        if (c.anchorText == 0xFF) {
            EXPECT_EQ(data.props[35].flags, 0) << c.bodyPr;
            EXPECT_EQ(int32_t(data.props[31].value), -91440);
            EXPECT_EQ(data.props[32].value, 45720u);
            EXPECT_EQ(data.props[33].flags, 0);
        } else {
            EXPECT_EQ(data.props[35].flags & bos::kPptPropSet, bos::kPptPropSet) << c.bodyPr;
            EXPECT_EQ(data.props[35].value, c.anchorText) << c.bodyPr;
        }
    }
}

TEST(PptxSlidePart, FillsLinesAndPictures) {
    // A theme whose second line style is 25,400 EMU wide.
    MemShiftStreamHolder themeBytes(R"(<a:theme><a:themeElements><a:clrScheme name="x">
<a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>
<a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2>
<a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/></a:accent4>
<a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6><a:srgbClr val="F79646"/></a:accent6>
<a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink>
</a:clrScheme><a:fmtScheme><a:fillStyleLst/><a:lnStyleLst><a:ln w="9525"/><a:ln w="25400"/>
</a:lnStyleLst></a:fmtScheme></a:themeElements></a:theme>)");
    // The tables are declared before the theme, which is given their addresses in Load, so they
    // are destroyed after it.
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlThemePart theme;
    ASSERT_EQ(theme.Load(&themeBytes.params, &fonts, &pictures), kResultOk);
    ASSERT_EQ(theme.Parse(), kResultOk);
    MemShiftStreamHolder relsBytes(R"(<Relationships>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image7.png"/>
</Relationships>)");
    bos::DXmlRelationshipPart rels;
    // The base folder is needed because targets are relative to the slide: "../media/image7.png"
    // from "ppt/slides/" becomes the "ppt/media/image7.png" expected further down.
    ASSERT_EQ(rels.Load(&relsBytes.params, "ppt/slides/"), kResultOk);

    struct Case {
        const char* spPr;
        uint32_t lineWidth; // 0: no line width set
        uint32_t fillColor; // 0xFFFFFFFF: the preset default
    };
    // A style's lnRef index counts from 1: idx 2 takes the theme's second line, 25,400 EMU, and
    // idx 0 means no line. The first row has both kinds, and the shape's own 12700 wins. Colours
    // are stored with red in the lowest byte, so FF0000 becomes 0x000000FF.
    const Case cases[] = {
        // The shape's own line applies after its style's, wherever it stands.
        {R"(<p:spPr><a:ln w="12700"/></p:spPr><p:style><a:lnRef idx="2"/></p:style>)", 12700,
         0xFFFFFFFF},
        {R"(<p:spPr/><p:style><a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef></p:style>)",
         25400, 0xFFFFFFFF},
        {R"(<p:spPr/><p:style><a:lnRef idx="0"/></p:style>)", 0, 0xFFFFFFFF},
        {R"(<p:spPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></p:spPr>)", 0, 0x000000FF},
        {R"(<p:spPr><a:solidFill><a:schemeClr val="tx2"/></a:solidFill></p:spPr>)", 0, 0x007D491F},
    };
    for (const Case& c : cases) {
        MemoryPart part(
            Sld(std::string("<p:sp><p:nvSpPr><p:cNvPr id=\"4\"/></p:nvSpPr>") + c.spPr + "</p:sp>"),
            DXmlSlidePart::kSlide, &rels);
        ASSERT_EQ(part.Parse(), kResultOk);
        // The theme and the colour map are set after Parse but before GetShapeProperties, which is
        // where style references and scheme colours are resolved.
        part.part.SetTheme(&theme);
        // tx2 is slot 12 and maps to 17, the theme's dk2. Its 1F497D gives the expected
        // 0x007D491F. Slots that the checked colours do not use are left at 0.
        const int32_t map[13] = {0, 0, 0, 0, 0, 0, 0, 13, 14, 0, 0, 16, 17};
        part.part.SetColorMap(map);
        bos::ShapeRenderData data = Fresh();
        ASSERT_EQ(part.part.GetShapeProperties(part.part.GetShape(0), &data), kResultOk) << c.spPr;
        if (c.lineWidth)
            EXPECT_EQ(data.props[16].value, c.lineWidth) << c.spPr;
        else
            EXPECT_EQ(data.props[16].flags, 0) << c.spPr;
        // 0xFFFFFFFF in the table stands for no fill. The slot then still holds the preset
        // 0xFFFFFF, which by itself looks like a white fill, so reserved1 is what shows whether a
        // fill was read.
        EXPECT_EQ(data.props[5].value, c.fillColor == 0xFFFFFFFF ? 0xFFFFFFu : c.fillColor)
            << c.spPr;
        EXPECT_EQ(data.reserved1, c.fillColor == 0xFFFFFFFF ? 0u : 1u) << c.spPr;
    }

    // A picture and a picture fill through the relationships into the picture table.
    MemoryPart pic(Sld(R"(<p:pic><p:nvPicPr><p:cNvPr id="5"/></p:nvPicPr>
<p:blipFill><a:blip r:embed="rId2"><a:extLst/></a:blip><a:srcRect l="50000" t="-25000"/>
</p:blipFill><p:spPr><a:blipFill><a:blip r:embed="rId2"/></a:blipFill></p:spPr></p:pic>
<p:pic><p:nvPicPr><p:cNvPr id="6"/></p:nvPicPr><p:blipFill><a:blip r:embed="rId9"/>
</p:blipFill></p:pic>)"),
                   DXmlSlidePart::kSlide, &rels);
    ASSERT_EQ(pic.Parse(), kResultOk);
    bos::ShapeRenderData data = Fresh();
    ASSERT_EQ(pic.part.GetShapeProperties(pic.part.GetShape(0), &data), kResultOk);
    // Both references of the first picture name rId2, yet the table gets one entry, so a repeated
    // image is not stored twice.
    ASSERT_EQ(pic.pictures.GetCount(), 1u);
    const char* path = nullptr;
    ASSERT_EQ(pic.pictures.GetPic(0, &path), kResultOk);
    EXPECT_STREQ(path, "ppt/media/image7.png");
    EXPECT_EQ(data.props[bos::kPptSlotPib].flags & bos::kPptPropSet, bos::kPptPropSet);
    // The slot holds the index into the picture table. Index 0 is valid, which is why the flag has
    // to be checked as well.
    EXPECT_EQ(data.props[bos::kPptSlotPib].value, 0u);
    EXPECT_EQ(data.props[4].value, 3u); // picture fill
    // The crop arrives in thousandths of a percent and is stored in units of 1/65536: 50000 is one
    // half, or 32768, and -25000 is minus a quarter, or -16384.
    EXPECT_EQ(data.props[39].value, 32768u);
    EXPECT_EQ(int32_t(data.props[37].value), -16384);
    // An unknown relationship names no picture: nothing is set, and nothing fails.
    bos::ShapeRenderData none = Fresh();
    ASSERT_EQ(pic.part.GetShapeProperties(pic.part.GetShape(1), &none), kResultOk);
    EXPECT_EQ(none.props[bos::kPptSlotPib].flags, 0);
}

// FillBackgroundShapeData turns p:bg into a render record and reports through its second argument
// whether there is anything to draw. Parse stores only where the background is, and the fill is
// read on this later call.
TEST(PptxSlidePart, Backgrounds) {
    struct Case {
        const char* bg;
        bool filled;
        uint32_t fillColor;
        uint8_t booleanFlags;
    };
    // The colours are again stored with red lowest: the pattern's 0000FF becomes 0x00FF0000, and
    // 123456 becomes 0x00563412. With a:noFill the call succeeds and filled stays false, so
    // success alone does not mean that the record can be drawn.
    const Case cases[] = {
        // A pattern draws in its background colour.
        {R"(<a:pattFill prst="pct5"><a:fgClr><a:srgbClr val="FF0000"/></a:fgClr>
<a:bgClr><a:srgbClr val="0000FF"/></a:bgClr></a:pattFill>)",
         true, 0x00FF0000, 0x1},
        {R"(<a:solidFill><a:srgbClr val="123456"/></a:solidFill>)", true, 0x00563412, 0x1},
        {R"(<a:noFill/>)", false, 0, 0},
    };
    for (const Case& c : cases) {
        MemoryPart part(std::string("<p:sld><p:cSld><p:bg><p:bgPr>") + c.bg +
                        "<a:effectLst/></p:bgPr></p:bg><p:spTree/></p:cSld></p:sld>");
        ASSERT_EQ(part.Parse(), kResultOk);
        ASSERT_NE(part.part.GetBackground(), nullptr);
        EXPECT_EQ(part.xml.compare(part.part.GetBackground()->offset, 6, "<p:bg>"), 0);
        bos::ShapeRenderData data = Fresh();
        bool filled = false;
        ASSERT_EQ(part.part.FillBackgroundShapeData(&data, filled), kResultOk);
        EXPECT_EQ(filled, c.filled) << c.bg;
        // Without a fill the record has no promised content, so nothing more is compared.
        if (!c.filled)
            continue;
        EXPECT_EQ(data.props[5].value, c.fillColor) << c.bg;
        // The background is presented as an ordinary rectangle with a fixed shape id, so it can go
        // the same way as other shape records.
        EXPECT_EQ(data.shapeType, bos::kPptShapeRectangle);
        EXPECT_EQ(data.shapeId, 2049u);
        EXPECT_EQ(data.shapeFlags, 0xC00u);
        EXPECT_EQ(data.props[30].flags, c.booleanFlags);
        EXPECT_EQ(data.props[30].value, 0x00010001u);
        EXPECT_EQ(data.props[30].mask, 0xFFFF0001u);
    }
    // A theme's background reference makes no record fill; without p:bg there is none.
    MemoryPart reference(R"(<p:sld><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/>
</p:bgRef></p:bg></p:cSld></p:sld>)");
    ASSERT_EQ(reference.Parse(), kResultOk);
    bos::ShapeRenderData data = Fresh();
    bool filled = false;
    // Here p:bg exists, so the call has a background to look at, but the reference yields no fill
    // of its own and still counts as success.
    ASSERT_EQ(reference.part.FillBackgroundShapeData(&data, filled), kResultOk);
    EXPECT_FALSE(filled);
    MemoryPart without(Sld(""));
    ASSERT_EQ(without.Parse(), kResultOk);
    EXPECT_EQ(without.part.GetBackground(), nullptr);
    // Set to true on purpose: without p:bg the call returns kResultOk and leaves the argument as
    // it was. A caller must set it to false beforehand, or an old value would pass for a
    // background.
    filled = true;
    ASSERT_EQ(without.part.FillBackgroundShapeData(&data, filled), kResultOk);
    EXPECT_TRUE(filled); // untouched
}

} // namespace pptx_slide_part_test
