// The drawing-record readers over hand-built OfficeArtContent: finding shapes by id, the kinds
// the shape manager reports, pictures and their offsets, dimensions, and damaged or hostile
// records (past the end, nested without end, property tables longer than their record).
#include <gtest/gtest.h>

#include <memory>

#include "drawing-fixture.h"
#include "wordproc/store/drawing-records.h"
#include "wordproc/store/stream-buffer.h"

namespace test_drawing_records {

using namespace drawtest;

namespace {

/// The layer read over `content`, as the shape manager lays it over the table stream.
struct Layer {
    explicit Layer(Bytes content) : stream(std::move(content)) {
        EXPECT_EQ(buffer.Load(&stream, nullptr, 93, 0, unsigned(stream.bytes().size())), kResultOk);
        loadResult = layer.Load(&buffer, unsigned(stream.bytes().size()));
    }
    DShapeType Kind(uint32_t spid, bool* reported = nullptr) {
        DShapeType kind = DShapeType::kOther;
        bool report = false;
        EXPECT_EQ(layer.GetShapeKind(spid, &kind, &report), kResultOk);
        if (reported)
            *reported = report;
        return kind;
    }
    DCommonContainer* Find(uint32_t spid) {
        DCommonContainer* c = nullptr;
        EXPECT_EQ(layer.GetContainerById(spid, &c), kResultOk);
        return c;
    }

    MemoryStream stream;
    DStreamBuffer buffer;
    DEscherLayer layer;
    ResultCode loadResult = kResultOk;
};

// A typical document: drawing group with three pictures, then the main drawing after its label
// byte, then the header drawing after its label.
Bytes TypicalContent() {
    return Cat({DrawingGroup({0x1000, 0x2000, 0x3000}), Bytes{0x00},
                Drawing(1024, {Shape({1025, 2, false, true, {10, 20, 300, 400}}),
                               Shape({1026, kDrawingNone, true}),
                               Group(1027, {Shape({1028, kDrawingNone, true}),
                                            Shape({1029, 1, false, true, {5, 6, 70, 80}})}),
                               Group(1030, {Shape({1031, kDrawingNone, true}),
                                            Shape({1032, kDrawingNone, true})}),
                               Shape({1033})}),
                Bytes{0x01}, Drawing(2048, {Shape({2049, 3})})});
}

TEST(DrawingRecords, ShapeKindsOfATypicalDrawing) {
    Layer l(TypicalContent());
    ASSERT_EQ(l.loadResult, kResultOk);
    struct Case {
        uint32_t spid;
        DShapeType kind;
        bool reported;
    } cases[] = {
        {1025, DShapeType::kPicture, true},
        {1026, DShapeType::kTextbox, true},
        // The group's own shape stands for the group, which holds one text box.
        {1027, DShapeType::kGroupWithTextbox, true},
        {1028, DShapeType::kTextbox, true},
        {1029, DShapeType::kPicture, true},
        // Two text boxes: no single text box, and no picture.
        {1030, DShapeType::kOther, false},
        {1033, DShapeType::kOther, false},
        // The header drawing, after its label.
        {2049, DShapeType::kPicture, true},
        {4242, DShapeType::kOther, false},
    };
    for (const Case& c : cases) {
        bool reported = false;
        EXPECT_EQ(l.Kind(c.spid, &reported), c.kind) << c.spid;
        EXPECT_EQ(reported, c.reported) << c.spid;
    }
}

TEST(DrawingRecords, PictureIndexesAndOffsets) {
    Layer l(TypicalContent());
    ASSERT_EQ(l.loadResult, kResultOk);
    struct Case {
        uint32_t spid;
        uint32_t index;
        uint32_t offset;
    } cases[] = {
        {1025, 2, 0x2000},
        {1029, 1, 0x1000}, // pib counts from 1
        {1027, 1, 0x1000}, // a group shows its first picture
        {2049, 3, 0x3000},
        {1026, kDrawingNone, kDrawingNone},
        {9999, kDrawingNone, kDrawingNone},
    };
    for (const Case& c : cases) {
        uint32_t index = 0, offset = 0;
        ASSERT_EQ(l.layer.GetAPOGraphicIndex(c.spid, &index), kResultOk);
        EXPECT_EQ(index, c.index) << c.spid;
        ASSERT_EQ(l.layer.GetAPOGraphicOffset(index, &offset), kResultOk);
        EXPECT_EQ(offset, c.offset) << c.spid;
    }
    uint32_t offset = 0;
    ASSERT_EQ(l.layer.GetAPOGraphicOffset(0, &offset), kResultOk);
    EXPECT_EQ(offset, kDrawingNone);
    ASSERT_EQ(l.layer.GetAPOGraphicOffset(4, &offset), kResultOk);
    EXPECT_EQ(offset, kDrawingNone);
}

TEST(DrawingRecords, DimensionsOfGroupsAndAnchors) {
    Layer l(TypicalContent());
    ASSERT_EQ(l.loadResult, kResultOk);
    struct Case {
        int32_t lid;
        DRect expected;
    } cases[] = {
        // A group: its first picture's child anchor.
        {1027, {5, 6, 70, 80}},
        // Not a group: the anchor's own rectangle, whatever the shape holds.
        {1025, {100, 200, 50, 25}},
        {7777, {100, 200, 50, 25}},
    };
    for (const Case& c : cases) {
        wdSPA spa;
        spa.lid = c.lid;
        spa.xaLeft = 100;
        spa.yaTop = 200;
        spa.xaRight = 150;
        spa.yaBottom = 225;
        DRect r{-1, -1, -1, -1};
        ASSERT_EQ(l.layer.GetAPOGraphicDimensions(spa, &r), kResultOk);
        EXPECT_EQ(r.x, c.expected.x) << c.lid;
        EXPECT_EQ(r.y, c.expected.y) << c.lid;
        EXPECT_EQ(r.width, c.expected.width) << c.lid;
        EXPECT_EQ(r.height, c.expected.height) << c.lid;
    }
}

TEST(DrawingRecords, TextboxIdsOfGroups) {
    Layer l(TypicalContent());
    ASSERT_EQ(l.loadResult, kResultOk);
    uint32_t id = 0;
    ASSERT_EQ(l.Find(1027)->GetTextboxId(&id), kResultOk);
    EXPECT_EQ(id, 1028u);
    ASSERT_EQ(l.Find(1030)->GetTextboxId(&id), kResultOk);
    EXPECT_EQ(id, 1032u); // the last of several
    ASSERT_EQ(l.Find(1026)->GetTextboxId(&id), kResultOk);
    EXPECT_EQ(id, 1026u);
}

// The index by spid must answer what a walk of the drawings in order answers, duplicates and
// group shapes included.
TEST(DrawingRecords, IndexAnswersAsTheWalk) {
    Bytes content = Cat({Bytes{0x00},
                         Drawing(10, {Shape({11}), Group(12, {Shape({11}), Shape({13})}),
                                      Shape({12}), Shape({13})}),
                         Bytes{0x01}, Drawing(20, {Shape({11}), Shape({21})})});
    Layer l(content);
    ASSERT_EQ(l.loadResult, kResultOk);
    for (uint32_t spid : {10u, 11u, 12u, 13u, 20u, 21u, 22u}) {
        DCommonContainer* walked = nullptr;
        for (unsigned i = 0; i < l.layer.GetChildCount() && !walked; ++i) {
            DShape* child = l.layer.GetChild(i);
            if (child->GetShapeType() == kDrawingDgContainer) {
                ASSERT_EQ(static_cast<DDgContainer*>(child)->GetContainerById(spid, &walked),
                          kResultOk);
            }
        }
        EXPECT_EQ(l.Find(spid), walked) << spid;
    }
    // Spid 12 is first met as the group's own shape.
    ASSERT_NE(l.Find(12), nullptr);
    EXPECT_EQ(l.Find(12)->GetShapeType(), unsigned(kDrawingSpgrContainer));
}

TEST(DrawingRecords, StrayBytesAreSteppedOver) {
    // Labels and junk of every length below a header between and before the drawings.
    for (size_t junk = 0; junk < 9; ++junk) {
        Bytes stray(junk, 0x11);
        Layer l(Cat({stray, DrawingGroup({0x500}), stray, Drawing(1, {Shape({2, 1})}), stray}));
        ASSERT_EQ(l.loadResult, kResultOk) << junk;
        uint32_t index = 0, offset = 0;
        ASSERT_EQ(l.layer.GetAPOGraphicIndex(2, &index), kResultOk);
        ASSERT_EQ(l.layer.GetAPOGraphicOffset(index, &offset), kResultOk);
        EXPECT_EQ(offset, 0x500u) << junk;
    }
}

TEST(DrawingRecords, ContainersDeeperThanAllowedAreSkipped) {
    // Group at depth 2 (inside the patriarch) holds a group at depth 3: skipped with its shapes.
    Bytes deepGroup = Group(30, {Shape({31, kDrawingNone, true})});
    Bytes content = Drawing(1, {Group(20, {Shape({21}), deepGroup})});
    Layer l(content);
    ASSERT_EQ(l.loadResult, kResultOk);
    EXPECT_NE(l.Find(21), nullptr);
    EXPECT_EQ(l.Find(30), nullptr);
    EXPECT_EQ(l.Find(31), nullptr);

    // A drawing container inside a drawing container is not read.
    Layer nested(Rec(kDrawingDgContainer, 0, Drawing(1, {Shape({5})}), 0xF));
    ASSERT_EQ(nested.loadResult, kResultOk);
    EXPECT_EQ(nested.Find(5), nullptr);
}

TEST(DrawingRecords, RecordsPastTheEndAreRefusedKeepingWhatWasRead) {
    Bytes good = Drawing(1, {Shape({2})});
    struct Case {
        const char* name;
        Bytes tail;
        uint32_t extra; // added to the last record's length
    } cases[] = {
        {"container longer than the bytes", Rec(kDrawingDgContainer, 0, Bytes(4), 0xF), 100},
        {"skipped record longer than the bytes", Rec(0xF006, 0, Bytes(4)), 1},
        {"property table longer than the bytes", Rec(kDrawingFOPT, 1, Bytes(6)), 1},
        {"length near 4 GB", Cat({U32(0xF00B0000), U32(0xFFFFFFF8)}), 0},
    };
    for (Case& c : cases) {
        Bytes content = Cat({good, c.tail});
        put_le32(get_ule32(content.data() + good.size() + 4) + c.extra,
                 content.data() + good.size() + 4);
        Layer l(content);
        EXPECT_EQ(l.loadResult, kErrDrawingRecordPastEnd) << c.name;
        EXPECT_NE(l.Find(2), nullptr) << c.name;
    }
}

TEST(DrawingRecords, NestedPictureStoresDoNotRecurse) {
    // Picture stores nested 20,000 deep: read level by level this would exhaust the stack.
    constexpr unsigned kLevels = 20000;
    const Bytes entry = Fbse(0x700);
    Bytes inner(8 * kLevels);
    for (unsigned i = 0; i < kLevels; ++i) {
        const uint32_t length = uint32_t(entry.size() + 8 * (kLevels - 1 - i));
        const wdMSOFBH h = wdMSOFBH::Make(kDrawingBStoreContainer, 1, length, 0xF);
        put_le32(h.first, inner.data() + 8 * i);
        put_le32(h.recLen, inner.data() + 8 * i + 4);
    }
    inner.insert(inner.end(), entry.begin(), entry.end());
    Layer l(Container(kDrawingDggContainer, {inner}));
    EXPECT_EQ(l.loadResult, kResultOk);
    uint32_t offset = 0;
    ASSERT_EQ(l.layer.GetAPOGraphicOffset(1, &offset), kResultOk);
    EXPECT_EQ(offset, kDrawingNone); // the entry lies in a store nested in a store
}

TEST(DrawingRecords, PropertyTablesStayInsideTheirRecord) {
    // The table claims three properties but its record holds one; the pib entry that follows
    // (in the next record's bytes) must not be read as the table's.
    Bytes opt = Opt({{0x0080, 7}});
    const wdMSOFBH h = wdMSOFBH::Make(kDrawingFOPT, 3, 6, 3);
    put_le32(h.first, opt.data());
    Bytes follower = Rec(0xF122, 0, Cat({Bytes{0x04, 0x41}, U32(1), Bytes(6)}));
    Bytes shape = Rec(kDrawingSpContainer, 0, Cat({Fsp(9), opt, follower}), 0xF);
    Layer l(Cat({DrawingGroup({0x900}), Drawing(1, {shape})}));
    ASSERT_EQ(l.loadResult, kResultOk);
    uint32_t index = 0;
    ASSERT_EQ(l.layer.GetAPOGraphicIndex(9, &index), kResultOk);
    EXPECT_EQ(index, kDrawingNone);
}

TEST(DrawingRecords, ShortFixedRecordsAnswerNothing) {
    // An FSP too short for a spid, an anchor too short for a rectangle, a store entry too short
    // for its fixed bytes.
    Bytes shape = Rec(kDrawingSpContainer, 0,
                      Cat({Rec(kDrawingFSP, 0, Bytes{1, 2}), Rec(kDrawingChildAnchor, 0, Bytes(8)),
                           Opt({{0x4104, 1}})}),
                      0xF);
    Bytes store =
        Container(kDrawingDggContainer,
                  {Rec(kDrawingBStoreContainer, 1, Rec(kDrawingFBSE, 0, Bytes(20)), 0xF)});
    Layer l(Cat({store, Drawing(1, {shape})}));
    ASSERT_EQ(l.loadResult, kResultOk);
    auto* group = l.Find(1);
    ASSERT_NE(group, nullptr);
    auto* sp = static_cast<DSpContainer*>(static_cast<DContainer*>(group)->GetChild(1));
    ASSERT_NE(sp, nullptr);
    uint32_t spid = 0;
    ASSERT_EQ(sp->GetSpid(&spid), kResultOk);
    EXPECT_EQ(spid, kDrawingNone);
    DRect r{1, 1, 1, 1};
    ASSERT_EQ(sp->GetAPOGraphicDimensions(&r), kResultOk);
    EXPECT_EQ(r.width, 0);
    uint32_t offset = 0;
    EXPECT_EQ(l.layer.GetAPOGraphicOffset(1, &offset), kErrDrawingRecordPastEnd);
}

TEST(DrawingRecords, BlipHeaderFollowsAPictureOfTheLayer) {
    // A shape container at the top level that shows a picture, then a store entry.
    Layer l(Cat({Shape({3, 1}), Fbse(0x40, 0xF01DABCD)}));
    ASSERT_EQ(l.loadResult, kResultOk);
    uint32_t word = 1;
    ASSERT_EQ(l.layer.GetBlipHeader(&word), kResultOk);
    EXPECT_EQ(word, 0xF01DABCDu);

    Layer none(Cat({Shape({3}), Fbse(0x40, 0xF01DABCD)}));
    ASSERT_EQ(none.layer.GetBlipHeader(&word), kResultOk);
    EXPECT_EQ(word, 0u);
}

TEST(DrawingRecords, SpaRoundTrip) {
    wdSPA spa{1025, -10, 20, 3000, 4000, 0x4801, 2};
    uint8_t raw[wdSPA::kSize];
    spa.Store(raw);
    wdSPA back;
    ASSERT_TRUE(wdSPA::Parse(raw, sizeof raw, &back));
    EXPECT_EQ(back.lid, 1025);
    EXPECT_EQ(back.xaLeft, -10);
    EXPECT_EQ(back.flags, 0x4801);
    EXPECT_EQ(back.cTxbx, 2);
    EXPECT_FALSE(wdSPA::Parse(raw, wdSPA::kSize - 1, &back));
}

} // namespace

} // namespace test_drawing_records
