// The slide renderer's walk over a slide and its master, the master-background cache as the
// renderer uses it, and placeholders.
#include <gtest/gtest.h>

#include "slide_rendering_fakes.h"

namespace slide_rendering_slides_test {

namespace bos = Brommel_Ostrane_Stagewell;
using slide_rendering_fakes::MakeShape;
using slide_rendering_fakes::Rig;
using slide_rendering_fakes::ScriptedShape;
using slide_rendering_fakes::SetProp;
using slide_rendering_fakes::SlideScript;
using testsupport::CanvasCall;

// The placeholder table further down also draws a slide under this very id and expects no fill
// where id 256 gets one, so the value has to stay one that the renderer takes for a master's id.
constexpr uint32_t kMasterId = 0x80000001;

/// A background shape without an anchor, filled with a plain colour.
bos::ShapeRenderData Background(uint32_t colour, uint32_t id) {
    bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 0, 0, 0, 0);
    // With the anchor flag cleared the shape has no rectangle of its own, so its fill has to come
    // from its role as background rather than from the zero coordinates above.
    s.recordFlags &= uint16_t(~bos::kPptShapeAnchorRead);
    s.shapeFlags = bos::kPptShapeFlagBackground;
    s.shapeId = id;
    // Shape colours carry red in the lowest byte: 0x000000FF comes out red on the canvas and
    // 0x00FF0000 blue.
    SetProp(&s, bos::kPptSlotFillColor, colour);
    SetProp(&s, bos::kPptSlotFillBooleans, 0x10);
    return s;
}

// Makes a square nine units on edge. The pixel checks rely on that size: a square at 100, 100
// covers 105, 105 but leaves 5, 5 to the background.
bos::ShapeRenderData Filled(int16_t left, int16_t top, uint32_t colour) {
    bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, left, top, left + 9, top + 9);
    SetProp(&s, bos::kPptSlotFillColor, colour);
    SetProp(&s, bos::kPptSlotFillBooleans, 0x100010);
    return s;
}

/// A rig whose slide sits on a master with a red background and a blue square.
struct MasterRig : Rig {
    SlideScript master;
    // The master copies the slide's size here, so a later change to the slide's width or height
    // leaves the master as it was. The model keeps the address of the member, so a copied rig
    // would still refer to the first rig's master.
    MasterRig() {
        master.id = kMasterId;
        master.width = slide.width;
        master.height = slide.height;
        master.background = {ScriptedShape{Background(0x000000FF, 5)}};
        master.shapes = {ScriptedShape{Filled(100, 100, 0x00FF0000)}};
        model.slides[master.id] = &master;
        slide.masterId = kMasterId;
        slide.usesMasterBackground = true;
        slide.shapes = {ScriptedShape{Filled(300, 300, 0x0000FF00)}};
    }
    /// The pixel's colour as red, green, blue.
    DRGBValue Pixel(int x, int y) {
        // If the canvas gives no data, the result is all zeros, so a test that expects 255 in a
        // channel fails instead of reading through a null pointer.
        void* data = nullptr;
        unsigned rowBytes = 0;
        if (canvas->GetCanvasData(&data, &rowBytes) != kResultOk || !data)
            return DRGBValue{};
        // Rows are found by the canvas's own stride, at four bytes to the pixel: with 2560 bytes
        // to the row, pixel 5, 5 is entry 5 * 2560 / 4 + 5 = 3205. Red sits in bits 16 to 23 here,
        // the reverse of the order in shape colours.
        const uint32_t p = static_cast<const uint32_t*>(data)[size_t(y) * rowBytes / 4 + size_t(x)];
        return DRGBValue{0, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    }
};

TEST(SlideRenderingWalk, SlideWithoutMasterDrawsItsOwnBackgroundAndObjects) {
    Rig rig;
    rig.slide.background = {ScriptedShape{Background(0x000000FF, 9)}};
    rig.slide.shapes = {ScriptedShape{Filled(10, 10, 0x00FF0000)}};
    ASSERT_EQ(kResultOk, rig.Draw());
    EXPECT_EQ(1, rig.slide.backgroundCalls);
    EXPECT_EQ(1, rig.slide.objectCalls);
    const auto fills = rig.canvas->Calls(CanvasCall::FillRect);
    // The order of the two fills matters: a background painted second would cover the square.
    ASSERT_EQ(2u, fills.size());
    EXPECT_EQ(255, fills[0].colour.red);
    EXPECT_EQ(255, fills[1].colour.blue);
    // The marker is the id that the background shape was given above.
    EXPECT_EQ(9u, rig.renderer->GetBackgroundMarker());
}

// The first draw walks the master in full and saves the pixels; the second must not touch the
// master at all. The call counters show which path ran, and the pixels show that both paths give
// the same picture.
TEST(SlideRenderingWalk, MasterBackgroundIsKeptPerSizeOnACanvasThatSaves) {
    MasterRig rig;
    rig.canvas->canSave = true;
    ASSERT_EQ(kResultOk, rig.Draw());
    EXPECT_EQ(1, rig.master.backgroundCalls);
    EXPECT_EQ(1, rig.master.objectCalls);
    EXPECT_EQ(0, rig.master.quietObjectCalls);
    EXPECT_EQ(0, rig.slide.backgroundCalls);
    EXPECT_EQ(1, rig.slide.objectCalls);
    EXPECT_EQ(1, rig.canvas->saves);
    EXPECT_EQ(1u, rig.cache->GetCount());

    // The next slide on the master loads the pixels back instead of drawing the master.
    ASSERT_EQ(kResultOk, rig.canvas->Clear(DRGBValue{0, 255, 255, 255}));
    // The canvas has just been cleared to white, so the red and blue found below can only have
    // come from the saved pixels.
    ASSERT_EQ(kResultOk, rig.Draw());
    EXPECT_EQ(1, rig.master.backgroundCalls);
    EXPECT_EQ(1, rig.master.objectCalls);
    EXPECT_EQ(1, rig.canvas->loads);
    // After a load the marker is 1, not 5, the id of the master's background shape.
    EXPECT_EQ(1u, rig.renderer->GetBackgroundMarker());
    EXPECT_EQ(2, rig.slide.objectCalls);
    EXPECT_EQ(255, rig.Pixel(5, 5).red);      // the master's background
    EXPECT_EQ(255, rig.Pixel(105, 105).blue); // the master's square
    EXPECT_EQ(255, rig.Pixel(305, 305).green);

    // Another size misses and draws the master again.
    ASSERT_EQ(kResultOk, rig.renderer->SetTarget(rig.canvas, 320, 240));
    ASSERT_EQ(kResultOk, rig.Draw());
    EXPECT_EQ(2, rig.master.backgroundCalls);
    EXPECT_EQ(2, rig.canvas->saves);
}

// With nothing saved there is nothing to load, so after draw number i the master's counters stand
// at i and the cache stays empty.
TEST(SlideRenderingWalk, CanvasThatCannotSaveDrawsTheMasterEveryTime) {
    MasterRig rig;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(kResultOk, rig.Draw());
        EXPECT_EQ(i, rig.master.backgroundCalls);
        EXPECT_EQ(i, rig.master.objectCalls);
    }
    EXPECT_EQ(0u, rig.cache->GetCount());
    EXPECT_EQ(255, rig.Pixel(5, 5).red);
    EXPECT_EQ(0, rig.slide.backgroundCalls);
}

// The slide paints its own background, so the master's background is not asked for, while the
// master's objects are still walked once, through the quiet call.
TEST(SlideRenderingWalk, OwnBackgroundReadsTheMasterQuietly) {
    MasterRig rig;
    rig.slide.usesMasterBackground = false;
    rig.slide.background = {ScriptedShape{Background(0x0000FF00, 7)}};
    ASSERT_EQ(kResultOk, rig.Draw());
    EXPECT_EQ(0, rig.master.backgroundCalls);
    EXPECT_EQ(1, rig.master.quietObjectCalls);
    EXPECT_EQ(1, rig.slide.backgroundCalls);
    EXPECT_EQ(1, rig.slide.objectCalls);
    // The slide's square is green as well, but it starts at 300, 300, so green at 5, 5 proves the
    // background.
    EXPECT_EQ(255, rig.Pixel(5, 5).green);
}

TEST(SlideRenderingWalk, SlideWithoutExtentDrawsNothing) {
    const uint32_t sizes[][2] = {{0, 480}, {640, 0}, {0, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        MasterRig rig;
        // Only the slide loses its extent; the master took its size in the rig's constructor and
        // still has one. A zero in either direction is enough to stop the draw, and it counts as
        // success.
        rig.slide.width = size[0];
        rig.slide.height = size[1];
        ASSERT_EQ(kResultOk, rig.Draw());
        EXPECT_EQ(0u, rig.canvas->calls.size());
        EXPECT_EQ(0, rig.slide.objectCalls);
        EXPECT_EQ(0, rig.master.backgroundCalls);
    }
}

// The slide still says that it uses its master's background. As the id leads back to the slide
// itself, its own background is drawn instead, and its objects are walked once, not a second time
// as their own master.
TEST(SlideRenderingWalk, OwnIdAsMasterIsNoMaster) {
    MasterRig rig;
    rig.slide.masterId = rig.slide.id;
    rig.slide.background = {ScriptedShape{Background(0x0000FF00, 7)}};
    ASSERT_EQ(kResultOk, rig.Draw());
    EXPECT_EQ(0, rig.master.backgroundCalls + rig.master.objectCalls);
    EXPECT_EQ(1, rig.slide.backgroundCalls);
    EXPECT_EQ(1, rig.slide.objectCalls);
}

// Slide and master name each other, so following the ids without a stop would not end.
TEST(SlideRenderingWalk, MasterChainedBackToTheSlideEnds) {
    MasterRig rig;
    rig.master.masterId = rig.slide.id;
    rig.master.usesMasterBackground = true;
    ASSERT_EQ(kResultOk, rig.Draw());
    EXPECT_EQ(1, rig.master.backgroundCalls);
    EXPECT_EQ(1, rig.master.objectCalls);
    // One walk is for the slide itself, the other for its turn as its master's master.
    EXPECT_EQ(2, rig.slide.objectCalls);
}

// --- Placeholders --------------------------------------------------------------------------

TEST(SlideRenderingPlaceholders, FillForTextTypesAndIndexChecks) {
    // The wanted code is the reason noted for the shape that was left out, not the result of the
    // draw, which is success in each case.
    struct Case {
        const char* name;
        uint32_t slideId;
        bool anchor;
        uint8_t type;
        bool fillType;
        uint32_t position, textBlock;
        ResultCode want;
        size_t fills;
    };
    constexpr uint32_t kNone = 0xFFFFFFFF;
    // The slide has two text blocks, so 0 and 1 are valid. The position is tried first and the
    // block index second: position 5 with block 1 still fills, while kNone with block 2 leaves no
    // valid index and gives kErrBadArgument.
    const Case cases[] = {
        {"title with a fill", 256, true, 13, true, 0, 0, kResultOk, 1},
        {"master title", 256, true, 1, true, 0, 0, kResultOk, 1},
        {"subtitle", 256, true, 16, true, 1, 0, kResultOk, 1},
        {"object", 256, true, 19, true, 0, 0, kResultOk, 1},
        {"fill colour without a fill type", 256, true, 13, false, 0, 0, kResultOk, 0},
        {"other types draw nothing", 256, true, 7, true, 0, 0, kResultOk, 0},
        {"on a master nothing", kMasterId, true, 13, true, 0, 0, kResultOk, 0},
        {"no anchor nothing", 256, false, 13, true, 0, 0, kResultOk, 0},
        {"no type nothing", 256, true, 0, true, 0, 0, kResultOk, 0},
        {"position past the blocks, block index used", 256, true, 13, true, 5, 1, kResultOk, 1},
        {"both past the blocks", 256, true, 13, true, kNone, 2, kErrBadArgument, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.slide.id = c.slideId;
        // The model finds slides by id, so the slide must be entered again under the id of the
        // case.
        rig.model.slides.clear();
        rig.model.slides[c.slideId] = &rig.slide;
        rig.slide.textBlocks = 2;
        bos::ShapeRenderData s = Filled(10, 10, 0x000000FF);
        if (!c.anchor)
            s.recordFlags &= uint16_t(~bos::kPptShapeAnchorRead);
        s.recordFlags |= bos::kPptShapePlaceholder;
        s.placeholderType = c.type;
        s.placeholderPosition = c.position;
        s.textBlock = c.textBlock;
        // A fill type of 0 is not the same as none: the row without it has the same colour and yet
        // draws no fill.
        if (c.fillType)
            SetProp(&s, bos::kPptSlotFillType, 0);
        rig.slide.shapes = {ScriptedShape{s, true}};
        ASSERT_EQ(kResultOk, rig.Draw(c.slideId));
        ASSERT_EQ(1u, rig.slide.shapeResults.size());
        // A failure costs the shape alone: the callback answers success and names it.
        EXPECT_EQ(kResultOk, rig.slide.shapeResults[0]);
        const auto& leftOut = rig.renderer->GetShapesLeftOut();
        // An empty list stands for success, which lets one column cover both outcomes.
        EXPECT_EQ(leftOut.empty() ? kResultOk : leftOut[0].reason, c.want);
        EXPECT_EQ(c.fills, rig.canvas->Count(CanvasCall::FillRect));
    }
}

// The placeholder is filled red on a canvas whose foreground is green. The single fill counted
// proves that the colour was really needed in between, so finding green afterwards means it was
// put back.
TEST(SlideRenderingPlaceholders, ForegroundColourIsRestored) {
    Rig rig;
    rig.slide.textBlocks = 1;
    bos::ShapeRenderData s = Filled(10, 10, 0x000000FF);
    s.recordFlags |= bos::kPptShapePlaceholder;
    s.placeholderType = 14;
    s.placeholderPosition = 0;
    SetProp(&s, bos::kPptSlotFillType, 0);
    rig.slide.shapes = {ScriptedShape{s, true}};
    DRGBValue green{0, 0, 255, 0};
    ASSERT_EQ(kResultOk, rig.canvas->SetForegroundColor(&green));
    ASSERT_EQ(kResultOk, rig.Draw());
    EXPECT_EQ(1u, rig.canvas->Count(CanvasCall::FillRect));
    DRGBValue now{};
    ASSERT_EQ(kResultOk, rig.canvas->GetForegroundColor(&now));
    EXPECT_EQ(0, now.red);
    EXPECT_EQ(255, now.green);
}

} // namespace slide_rendering_slides_test
