// The shape manager over a small document: anchors in the main text and the headers, text box
// stories, and the drawing records they name. Kinds, pictures, text box lookups, linked text
// boxes, and the deletion of text box anchors queueing their stories.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "drawing-fixture.h"
#include "plex-fixture.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/shape-manager.h"

namespace test_shape_manager {

using namespace drawtest;
using storetest::StoreRig;

namespace {

// Lays out a plex as the CPs followed by the packed anchor entries. The caller passes one more CP
// than entries, the last CP being the plex's end; the function itself doesn't check this.
Bytes SpaPlc(const std::vector<uint32_t>& cps, const std::vector<wdSPA>& spas) {
    Bytes out(cps.size() * 4);
    for (size_t i = 0; i < cps.size(); ++i)
        put_le32(cps[i], &out[i * 4]);
    for (const wdSPA& s : spas) {
        uint8_t raw[wdSPA::kSize];
        s.Store(raw);
        out.insert(out.end(), raw, raw + sizeof raw);
    }
    return out;
}

struct Story {
    int32_t cTxbx;
    uint16_t fReusable;
    int32_t lid;
};

// The same layout with 22-byte story entries: cTxbx at byte 0, fReusable at 8 and lid at 14. The
// remaining bytes stay zero.
Bytes StoryPlc(const std::vector<uint32_t>& cps, const std::vector<Story>& stories) {
    Bytes out(cps.size() * 4);
    for (size_t i = 0; i < cps.size(); ++i)
        put_le32(cps[i], &out[i * 4]);
    for (const Story& s : stories) {
        uint8_t raw[22] = {};
        put_le32(uint32_t(s.cTxbx), raw);
        put_le16(s.fReusable, raw + 8);
        put_le32(uint32_t(s.lid), raw + 14);
        out.insert(out.end(), raw, raw + sizeof raw);
    }
    return out;
}

// The default rectangle is 1440 by 720, so a test needs to give sides only where the size matters.
wdSPA Anchor(int32_t lid, int32_t l = 0, int32_t t = 0, int32_t r = 1440, int32_t b = 720) {
    wdSPA s;
    s.lid = lid;
    s.xaLeft = l;
    s.yaTop = t;
    s.xaRight = r;
    s.yaBottom = b;
    return s;
}

Bytes Content() {
    // The byte in front of each drawing tells its place, 0 for the main text and 1 for the
    // headers. Picture numbers count from 1 into the group's list: shape 1025 uses number 2,
    // offset 0x2000, and shape 1029 uses number 1, offset 0x1000. Group 1027 holds both a text
    // box, 1028, and that second picture.
    return Cat({DrawingGroup({0x1000, 0x2000}), Bytes{0},
                Drawing(1024, {Shape({1025, 2}), Shape({1026, kDrawingNone, true}),
                               Group(1027, {Shape({1028, kDrawingNone, true}),
                                            Shape({1029, 1, false, true, {0, 0, 300, 200}})}),
                               Shape({1030})}),
                Bytes{1}, Drawing(2048, {Shape({2049, kDrawingNone, true})})});
}

/// Main text of 40 characters with anchors at 5 (picture), 9 (text box), 12 (group with a text
/// box), 20 (plain shape), 30 (an id no shape has); one header anchor at 3 (a text box); the
/// main text box stories of 1026 and 1028.
struct ShapeDoc {
    // Passing false leaves the drawing records out while the anchors and stories stay. The second
    // story can be swapped to test entries with other link, reuse or shape values.
    explicit ShapeDoc(bool withDrawing = true, Story second = {1, 0, 1028}) {
        rig.SetCounts({40, 0, 10, 0, 0, 0, 22, 6});
        rig.AddStructure(40,
                         SpaPlc({5, 9, 12, 20, 30, 42},
                                {Anchor(1025, 100, 100, 500, 300), Anchor(1026, 0, 0, -720, 360),
                                 Anchor(1027), Anchor(1030), Anchor(4000)}));
        rig.AddStructure(41, SpaPlc({3, 12}, {Anchor(2049)}));
        rig.AddStructure(56, StoryPlc({0, 10, 20, 22}, {{1, 0, 1026}, second, {0, 1, 0}}));
        if (withDrawing)
            rig.AddStructure(50, Content());
        EXPECT_EQ(rig.Build(), kResultOk);
        rig.params.listenerManager = &listeners;
        EXPECT_EQ(listeners.RegisterListener(2001, &queue), kResultOk);
        // The result is kept because a constructor can't use ASSERT; each test checks it before
        // going on.
        loaded = mgr.Load(&rig.params);
    }
    ~ShapeDoc() { (void)mgr.UnLoad(true); } // the rig's folder goes with it

    StoreRig rig;
    DListenerManager listeners;
    DDeleteQueue queue;
    DShapeMgr mgr;
    ResultCode loaded = kResultOk;
};

TEST(ShapeManager, KindsAndPicturesByAnchor) {
    ShapeDoc doc;
    ASSERT_EQ(doc.loaded, kResultOk);
    struct Case {
        DomainType domain;
        unsigned cp;
        // For the group at 12 the reported id is the group's own, 1027, not that of its text box
        // member, while the picture offset comes from the member 1029.
        DShapeType kind;
        uint32_t spid;   // reported, or 0
        uint32_t offset; // of its picture
    } cases[] = {
        {kDomainMain, 5, DShapeType::kPicture, 1025, 0x2000},
        {kDomainMain, 9, DShapeType::kTextbox, 1026, kDrawingNone},
        {kDomainMain, 12, DShapeType::kGroupWithTextbox, 1027, 0x1000},
        {kDomainMain, 20, DShapeType::kOther, 0, kDrawingNone},
        {kDomainMain, 30, DShapeType::kOther, 0, kDrawingNone}, // names no shape
        {kDomainMain, 6, DShapeType::kOther, 0, kDrawingNone},  // no anchor there
        {kDomainMain, 1000, DShapeType::kOther, 0, kDrawingNone},
        {kDomainHeaders, 3, DShapeType::kTextbox, 2049, kDrawingNone},
        {kDomainHeaders, 5, DShapeType::kOther, 0, kDrawingNone},
        // Notes and comments have no shapes, whatever lies at that CP in the main text.
        {kDomainFootnotes, 5, DShapeType::kOther, 0, kDrawingNone},
        {kDomainComments, 9, DShapeType::kOther, 0, kDrawingNone},
        {kDomainEndnotes, 12, DShapeType::kOther, 0, kDrawingNone},
    };
    for (const Case& c : cases) {
        // These start values differ from what a CP without a shape must give, so kOther and
        // kDrawingNone have to be written by the calls and can't be left over.
        DShapeType kind = DShapeType::kTextbox;
        uint32_t spid = 0;
        ASSERT_EQ(doc.mgr.GetShapeType(c.domain, c.cp, &kind, &spid), kResultOk) << c.cp;
        EXPECT_EQ(kind, c.kind) << c.domain << "/" << c.cp;
        EXPECT_EQ(spid, c.spid) << c.domain << "/" << c.cp;
        uint32_t offset = 0;
        ASSERT_EQ(doc.mgr.GetAPOGraphicOffset(c.domain, c.cp, &offset), kResultOk);
        EXPECT_EQ(offset, c.offset) << c.domain << "/" << c.cp;
        bool there = false;
        // Here only the result code counts: asking about a CP without an anchor, or in a domain
        // without shapes, is no error.
        ASSERT_EQ(doc.mgr.CheckForShape(c.domain, c.cp, &there), kResultOk);
    }
}

TEST(ShapeManager, DimensionsOfPicturesAndOtherShapes) {
    ShapeDoc doc;
    ASSERT_EQ(doc.loaded, kResultOk);
    struct Case {
        unsigned cp;
        // The sizes come from the anchors. At 5 that is 500 - 100 by 300 - 100. At 9 the right
        // side is -720, so the width is taken as 720. At 12 the group's anchor gives 1440 by 720,
        // not the 300 by 200 of the picture inside it.
        int32_t width, height;
    } cases[] = {
        {5, 400, 200},   // a picture that is no group: the anchor's rectangle
        {9, 720, 360},   // an anchor drawn right to left: absolute values
        {12, 1440, 720}, // a group with a text box is no picture
        {20, 1440, 720},
    };
    for (const Case& c : cases) {
        int32_t w = -1, h = -1;
        ASSERT_EQ(doc.mgr.GetShapeDimensions(kDomainMain, c.cp, &w, &h), kResultOk);
        EXPECT_EQ(w, c.width) << c.cp;
        EXPECT_EQ(h, c.height) << c.cp;
    }
}

TEST(ShapeManager, NoDrawingRecordsMeansNoKnownShapes) {
    // Without drawing records the anchors still load, but their ids lead to no shape, so former
    // pictures, text boxes and groups are all reported as kOther.
    ShapeDoc doc(false);
    ASSERT_EQ(doc.loaded, kResultOk);
    EXPECT_EQ(doc.mgr.GetLayer(), nullptr);
    for (unsigned cp : {5u, 9u, 12u}) {
        DShapeType kind = DShapeType::kPicture;
        ASSERT_EQ(doc.mgr.GetShapeType(kDomainMain, cp, &kind), kResultOk);
        EXPECT_EQ(kind, DShapeType::kOther) << cp;
    }
}

TEST(ShapeManager, TextboxStories) {
    ShapeDoc doc;
    ASSERT_EQ(doc.loaded, kResultOk);
    unsigned start = 9, end = 9;
    // The story of 1026 covers CPs 0 to 10, and the reported end leaves out its last character.
    ASSERT_EQ(doc.mgr.GetTextboxRangeByID(kDomainMain, 1026, &start, &end), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 9u); // without the final mark
    // The group's text box id is its text box member's.
    ASSERT_EQ(doc.mgr.GetTextboxRangeByMarker(kDomainMain, 12, &start, &end), kResultOk);
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(end, 19u);
    // A shape without a story isn't an error; the range is set to empty, which replaces the 19
    // left by the call above.
    ASSERT_EQ(doc.mgr.GetTextboxRangeByID(kDomainMain, 1025, &start, &end), kResultOk);
    EXPECT_EQ(end, 0u); // a picture has no story
    uint32_t id = 0;
    // Offset 15 lies in the story from 10 to 20, so the answer is the shape that story names,
    // 1028.
    ASSERT_EQ(doc.mgr.GetTextboxIDByOffset(kDomainTextBoxes, 15, &id), kResultOk);
    EXPECT_EQ(id, 1028u);
    // The caller may pass null for an end it doesn't need.
    ASSERT_EQ(doc.mgr.GetTextboxRangeByOffset(kDomainTextBoxes, 15, &start, nullptr), kResultOk);
    EXPECT_EQ(start, 10u);
    // Footnotes aren't a text box domain, so this lookup is refused instead of searching the main
    // stories.
    EXPECT_NE(doc.mgr.GetTextboxRangeByOffset(kDomainFootnotes, 15, &start, &end), kResultOk);
}

TEST(ShapeManager, LinkedTextboxes) {
    struct Case {
        Story second;
        // A link needs three things at once: a count above 1, an entry that isn't reusable, and a
        // positive shape id. The last two cases have counts of 2 and 5 and fail on the ids 0 and
        // -3.
        bool linked;
    } cases[] = {
        {{1, 0, 1028}, false}, {{2, 0, 1028}, true},
        {{2, 1, 1028}, false}, // reusable: cTxbx is iNextReuse
        {{2, 0, 0}, false},    // no shape
        {{5, 0, -3}, false},
    };
    for (const Case& c : cases) {
        ShapeDoc doc(true, c.second);
        ASSERT_EQ(doc.loaded, kResultOk);
        bool linked = !c.linked;
        ASSERT_EQ(doc.mgr.SearchForTextboxLinks(&linked), kResultOk);
        EXPECT_EQ(linked, c.linked) << c.second.cTxbx << "/" << c.second.fReusable;
    }
}

TEST(ShapeManager, DeletingTextboxAnchorsQueuesOneMessageWithTheirIds) {
    ShapeDoc doc;
    ASSERT_EQ(doc.loaded, kResultOk);
    // The manager has to be in its slot for the driver's Undo to restore the anchors.
    doc.rig.cm.slots[DataSlot::kShapes] = &doc.mgr;
    // Removing [4, 13) takes the picture, the text box and the group with a text box.
    ASSERT_EQ(doc.rig.Change([&] { return doc.mgr.RemoveText(4, 13); }), kResultOk);
    ASSERT_EQ(doc.queue.GetCount(), 1u);
    unsigned channel = 0;
    IMessage* queued = nullptr;
    ASSERT_EQ(doc.queue.PopFront(&channel, &queued), kResultOk);
    // A failing ASSERT returns from the test at once, so the message is released by a destructor
    // and not by a call at the end.
    struct Releaser {
        IMessage* m;
        ~Releaser() { m->Release(); }
    } releaser{queued};
    auto* message = static_cast<DDeleteTxbxMessage*>(queued);
    ASSERT_EQ(message->GetType(), WordMessage::kDeleteTxbx);
    EXPECT_EQ(message->GetDomain(), kDomainTextBoxes);
    std::vector<uint32_t> ids;
    for (unsigned i = 0; i < message->GetTextBoxIds().GetCount(); ++i) {
        uint32_t id = 0;
        ASSERT_EQ(message->GetTextBoxIds().GetItem(i, &id), kResultOk);
        ids.push_back(id);
    }
    // The test doesn't rely on the order of the ids in the message, so they are sorted before
    // comparing.
    std::sort(ids.begin(), ids.end());
    // The picture 1025 has no story and is left out. The group is listed under its own id, 1027,
    // not its member's 1028.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1026, 1027}));
    EXPECT_EQ(doc.mgr.GetAnchors(false)->GetCount(), 2u);
    DShapeType kind;
    // Nine characters went, from 4 to 13, so the plain shape's anchor drops from 20 to 11.
    ASSERT_EQ(doc.mgr.GetShapeType(kDomainMain, 11, &kind), kResultOk); // 20 moved to 11
    EXPECT_EQ(kind, DShapeType::kOther);
    bool there = false;
    ASSERT_EQ(doc.mgr.CheckForShape(kDomainMain, 11, &there), kResultOk);
    // kOther alone doesn't tell a plain shape from no shape at all; CheckForShape makes that
    // difference.
    EXPECT_TRUE(there);

    ASSERT_EQ(doc.rig.cm.driver->Undo(), kResultOk);
    // One undo brings back the three removed anchors and moves the other two to their old CPs, so
    // 12 is the group again.
    EXPECT_EQ(doc.mgr.GetAnchors(false)->GetCount(), 5u);
    uint32_t spid = 0;
    ASSERT_EQ(doc.mgr.GetShapeType(kDomainMain, 12, &kind, &spid), kResultOk);
    EXPECT_EQ(kind, DShapeType::kGroupWithTextbox);
    EXPECT_EQ(spid, 1027u);
    // The manager is destroyed before the rig, so the slot must not go on pointing at it.
    doc.rig.cm.slots[DataSlot::kShapes] = nullptr;
}

TEST(ShapeManager, EmptiedTextboxStoryBecomesReusable) {
    ShapeDoc doc;
    ASSERT_EQ(doc.loaded, kResultOk);
    bool changed = false;
    // The CPs given to RemoveText count within the current domain, so text boxes must be current
    // first; otherwise 10 to 19 would mean main text and hit the anchor at 12.
    doc.rig.domains->SetCurrentDomain(kDomainTextBoxes, &changed);
    ASSERT_EQ(doc.rig.Change([&] { return doc.mgr.RemoveText(10, 19); }), kResultOk);
    DRangePlex* stories = doc.mgr.GetStories(false);
    unsigned start = 0, end = 0;
    wdFTXBXS entry{};
    ASSERT_EQ(stories->GetRangeByIndex(1, &start, &end, &entry), kResultOk);
    // Nine of the story's ten characters are removed and its final mark stays, so the entry
    // remains in the plex with length 1.
    EXPECT_EQ(end - start, 1u);
    EXPECT_EQ(entry.fReusable, 1);
    // A reusable entry names no shape, so lid is cleared, and cTxbx now holds the next entry to
    // reuse, here -1.
    EXPECT_EQ(entry.cTxbx, -1);
    EXPECT_EQ(entry.lid, 0);
    EXPECT_EQ(entry.reserved, 0xFFFFFFFFu);
    // The manager remembers that the main stories were altered.
    EXPECT_TRUE(doc.mgr.MainStoriesChanged());
    // The other story is untouched.
    ASSERT_EQ(stories->GetRangeByIndex(0, &start, &end, &entry), kResultOk);
    EXPECT_EQ(entry.lid, 1026);
}

} // namespace

namespace {

TEST(ShapeManager, TypingInAHeaderMovesHeaderAnchorsAndTheMainAnchorsEnd) {
    ShapeDoc doc;
    ASSERT_EQ(doc.loaded, kResultOk);
    bool changed = false;
    doc.rig.domains->SetCurrentDomain(kDomainHeaders, &changed);
    // Four characters go in at header CP 2, ahead of the anchor at 3, so that anchor and the
    // header plex's end move up by 4.
    ASSERT_EQ(doc.mgr.AddText(2, 4), kResultOk);
    std::vector<uint32_t> header, main;
    doc.mgr.GetAnchors(true)->Snapshot(&header, nullptr);
    doc.mgr.GetAnchors(false)->Snapshot(&main, nullptr);
    EXPECT_EQ(header, (std::vector<uint32_t>{7, 16}));
    // The five main anchors keep their CPs, because the text went into another domain; just the
    // closing CP grows, from 42 to 46.
    EXPECT_EQ(main, (std::vector<uint32_t>{5, 9, 12, 20, 30, 46}));
    DShapeType kind = DShapeType::kOther;
    uint32_t spid = 0;
    // Looking up the moved CP shows that the entry travelled with its anchor and still names shape
    // 2049.
    ASSERT_EQ(doc.mgr.GetShapeType(kDomainHeaders, 7, &kind, &spid), kResultOk);
    EXPECT_EQ(kind, DShapeType::kTextbox);
    EXPECT_EQ(spid, 2049u);
}

} // namespace

} // namespace test_shape_manager
