// The slide view driven directly over a model of plain slides, a canvas manager that hands out
// recording canvases of the slide size it is told, and a screen canvas that records where the
// slide is copied: centring in the margin colour, paging and turning, the redraw it skips, and
// the pan reset when the slide shrinks.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/font-manager-quartz.h"
#include "ppt_test_deck.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/shape-render-data.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/pres-slide-view.h"
#include "test_model_base_fake.h"
#include "testsupport/graphics/recording-canvas.h"

namespace slide_view_test {

namespace bos = Brommel_Ostrane_Stagewell;
using testsupport::CanvasCall;
using testsupport::RecordingCanvas;

/// A canvas that also records where rectangles are copied to.
class CopyingCanvas : public RecordingCanvas {
public:
    // One recorded copy: the part of the slide canvas that was taken, and the point on the screen
    // where its top left corner goes.
    struct Copy {
        DRect source;
        DPoint at;
    };
    std::vector<Copy> copies;
    // Records the call and moves no pixels. Both pointers are dereferenced, so the caller must
    // pass a source rectangle and a point. The call is not passed on to RecordingCanvas, so
    // `copies` is where tests look for it.
    ResultCode CopyRect(ICanvas*, DRect* source, DPoint* at) override {
        copies.push_back({*source, *at});
        return kResultOk;
    }
};

/// A slide of a 10 by 7.5 inch page that paints its background as one rectangle.
class PlainSlide final : public bos::ISlide {
public:
    explicit PlainSlide(uint32_t id) : m_id(id) {}
    int32_t AddRef() override { return ++m_refs; }
    // The new count is kept in a local because the members are gone once the object has deleted
    // itself.
    int32_t Release() override {
        const int32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    ResultCode GetSlideID(uint32_t* id) override {
        *id = m_id;
        return kResultOk;
    }
    ResultCode GetMasterSlideID(uint32_t* id) override {
        *id = 0;
        return kResultOk;
    }
    // The page size is in units of 576 to the inch: 10 * 576 = 5760 and 7.5 * 576 = 4320.
    ResultCode GetDimensions(uint32_t* w, uint32_t* h) override {
        *w = 5760;
        *h = 4320;
        return kResultOk;
    }
    ResultCode UsesMasterSlideBackground(bool* uses) override {
        *uses = false;
        return kResultOk;
    }
    ResultCode HasDrawing(bool* has) override {
        *has = true;
        return kResultOk;
    }
    // One FillRect for each background drawn is what the fixture's Renders() counts. The objects
    // of the slide draw nothing, so they add no fills of their own to that count.
    ResultCode RenderSlideBackground(bos::IPowerPointModelDrawCallback* callback) override {
        DRect all{0, 0, 10, 10};
        return callback->GetICanvas()->FillRect(&all, 0);
    }
    ResultCode RenderSlideObjects(bos::IPowerPointModelDrawCallback*, bool) override {
        return kResultOk;
    }
    ResultCode SetBackgroundRenderCache(bos::DPowerPointSlideRenderingCache*) override {
        return kResultOk;
    }
    // With zero blocks no block index is valid, which is why the per-block getters below can
    // simply answer kErrNotImplemented.
    ResultCode GetTextBlockCount(uint32_t* count) override {
        *count = 0;
        return kResultOk;
    }
    ResultCode GetTitleTextBlock(uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetTextBlockType(uint32_t, uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetTextBlockText(uint32_t, uint16_t**, uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockParaFmtRun(uint32_t, uint32_t, uint16_t, uint32_t*, uint16_t*,
                                      bos::PowerPointParaFormat*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockCharFmtRun(uint32_t, uint32_t, uint16_t, uint32_t*,
                                      bos::PowerPointCharFormat*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockAutoNumber(uint32_t, uint32_t, uint32_t, VString*, bool*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockFlags(uint32_t, uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetNoteBlockParagraphBounds(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetSlideLayout(uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetLayoutPlaceholderType(uint32_t, uint32_t*) override { return kErrNotImplemented; }
    ResultCode AddTextboxesAsTextBlocks() override { return kResultOk; }
    ResultCode HasNote(bool* has) override {
        *has = false;
        return kResultOk;
    }
    ResultCode GetNote(uint16_t**, uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetNoteInParts(uint32_t, uint16_t*, uint32_t, uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode LoadMasterTextStyles() override { return kResultOk; }
    ResultCode GetRGB(uint32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockParagraphBoundaries(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }

private:
    // Private, so a slide can't live on the stack or be deleted from outside; it goes when Release
    // drops the last reference, counted from the 1 it is created with.
    ~PlainSlide() override = default;
    uint32_t m_id;
    int32_t m_refs = 1;
};

// Hands out a fresh PlainSlide per request, and the caller owns its one reference. Slide ids start
// at 256, so with three entries in `slides` the ids 256, 257 and 258 are valid and 259 is refused.
// The test for ids below 256 comes first because the unsigned subtraction would otherwise wrap
// round.
class PlainModel : public slides_fake::FakeModel {
public:
    ResultCode GetSlide(uint32_t id, bos::ISlide** slide) override {
        if (id < 256 || id - 256 >= slides.size())
            return bos::kErrPptBadSlideIndex;
        *slide = new PlainSlide(id);
        return kResultOk;
    }
};

/// Slide canvases of the size set in `slideSize`, counted; one screen canvas.
class CountingManager : public bos::DCanvasManagerCocoaTouch {
public:
    // The font manager is borrowed without a reference of its own, so it has to outlive this
    // object.
    explicit CountingManager(DFontManagerQuartz* fonts) : m_fonts(fonts) {}
    // Gives up the manager's own reference to every canvas it made. Until then the canvases stay
    // readable, even when the view has already let go of them.
    ~CountingManager() override {
        for (RecordingCanvas* c : slideCanvases)
            (void)c->ReleaseCanvas();
        if (screen)
            (void)screen->ReleaseCanvas();
    }
    ResultCode GetFontMgrInstance(IZuvFontManager** out) override {
        (void)m_fonts->AddRefFontManager();
        *out = m_fonts;
        return kResultOk;
    }
    // `existing` asks for the screen canvas, which is made on first use and shared afterwards; its
    // 1000 by 1000 size ignores `width` and `height`. Otherwise a new slide canvas of the
    // requested size is made per call, so the length of `slideCanvases` tells how many were
    // created. Either way the caller gets a reference besides the one kept here.
    ResultCode GetCanvasInstance(ICanvas** out, bool existing, int32_t width,
                                 int32_t height) override {
        if (existing) {
            if (!screen) {
                screen = new CopyingCanvas;
                DRect r{0, 0, 1000, 1000};
                OSTX_TRY(screen->Init(&r, DCanvasQuartzBitmap::kDepth32, m_fonts));
            }
            (void)screen->AddRefCanvas();
            *out = screen;
            return kResultOk;
        }
        auto* canvas = new RecordingCanvas;
        DRect r{0, 0, width, height};
        OSTX_TRY(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, m_fonts));
        slideCanvases.push_back(canvas);
        (void)canvas->AddRefCanvas();
        *out = canvas;
        return kResultOk;
    }
    // The view's rectangle is ignored, so a test can make the slide smaller or larger than the
    // view as it likes.
    ResultCode GetSlideSize(const DRect&, int32_t* width, int32_t* height) override {
        *width = slideSize.x;
        *height = slideSize.y;
        return kResultOk;
    }

    // Read afresh on each GetSlideSize call; changing it between two draws is how a test resizes
    // the slide.
    DPoint slideSize{400, 300};
    std::vector<RecordingCanvas*> slideCanvases;
    CopyingCanvas* screen = nullptr;

private:
    DFontManagerQuartz* m_fonts;
};

// Owns the font manager, canvas manager, model and view for one test. The view and the canvas
// manager hold plain pointers into the others, which fixes the order of teardown.
class SlideView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fonts->Init(), 0u);
        manager = std::make_unique<CountingManager>(fonts);
        model.slides.resize(3);
    }
    // The view goes first, since it was given the manager's raw pointer; then the manager releases
    // its canvases, which were set up with the fonts; the fonts go last. A test may end with no
    // view open, hence the null check.
    void TearDown() override {
        if (view)
            view->Release();
        manager.reset();
        (void)fonts->ReleaseFontManager();
    }
    // Creates the view and draws `slide`, a zero-based index. An earlier view must be released
    // first, because the pointer is overwritten. A failed assertion here leaves this helper but
    // does not stop the calling test.
    void Open(DRect rect, unsigned slide = 0) {
        view = static_cast<bos::DPresSlideView*>(bos::CreateSlideView());
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->Init(&model, rect, &platform, manager.get(), nullptr, nullptr, slide), 0u);
        ASSERT_EQ(view->Draw(slide), 0u);
    }
    /// Background rectangles drawn into all slide canvases so far.
    size_t Renders() const {
        // The screen canvas is left out, so margin fills don't count. Slide canvases are kept
        // until teardown, so the sum never falls and two readings can be compared.
        size_t n = 0;
        for (RecordingCanvas* c : manager->slideCanvases)
            n += c->Count(CanvasCall::FillRect);
        return n;
    }

    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    std::unique_ptr<CountingManager> manager;
    PlainModel model;
    ppt_test_deck::TestPlatform platform{"/tmp/"};
    bos::DPresSlideView* view = nullptr;
};

// Half of the spare room goes on either side: (800 - 400) / 2 = 200 across and (400 - 300) / 2 =
// 50 down.
TEST_F(SlideView, NarrowSlideIsCentredInTheMarginColour) {
    Open(DRect{0, 0, 800, 400});
    ASSERT_EQ(view->Update(nullptr), 0u);
    ASSERT_EQ(manager->screen->copies.size(), 1u);
    const auto& copy = manager->screen->copies[0];
    EXPECT_EQ(copy.at.x, 200);
    EXPECT_EQ(copy.at.y, 50);
    EXPECT_EQ(copy.source.width, 400);
    EXPECT_EQ(copy.source.height, 300);
    // Four strips around the slide, each in (155, 154, 179), covering the rest of the view.
    const auto fills = manager->screen->Calls(CanvasCall::FillRect);
    ASSERT_EQ(fills.size(), 4u);
    int64_t area = 0;
    for (const CanvasCall& f : fills) {
        EXPECT_EQ(f.colour.red, 155);
        EXPECT_EQ(f.colour.green, 154);
        EXPECT_EQ(f.colour.blue, 179);
        area += int64_t(f.rect.width) * f.rect.height;
    }
    // The strips must add up to 320000 - 120000 = 200000. Overlapping strips would exceed the sum,
    // and a gap would fall short of it.
    EXPECT_EQ(area, 800 * 400 - 400 * 300);
}

// The first argument of PageScroll is the direction: 1 pages down, 0 pages up.
TEST_F(SlideView, PagingTurnsAtTheEdgesOnly) {
    Open(DRect{0, 0, 800, 600});
    // The slide fits: paging down turns at once.
    ASSERT_EQ(view->PageScroll(1, 0), 0u);
    EXPECT_EQ(view->GetCurrentSlideIndex(), 1u);
    ASSERT_EQ(view->PageScroll(1, 0), 0u);
    EXPECT_EQ(view->GetCurrentSlideIndex(), 2u);
    // Taken on the last slide, so that the refused page down can be shown to draw nothing as well
    // as to keep the index.
    const size_t renders = Renders();
    ASSERT_EQ(view->PageScroll(1, 0), 0u); // the last slide: nothing
    EXPECT_EQ(view->GetCurrentSlideIndex(), 2u);
    EXPECT_EQ(Renders(), renders);
    bool passed = false;
    ASSERT_EQ(view->RunPageDownTest(&passed), 0u);
    EXPECT_TRUE(passed);

    view->Release();
    // Cleared so that TearDown does not release the old view a second time if Open fails before it
    // assigns a new one.
    view = nullptr;
    Open(DRect{0, 0, 800, 600}, 0);
    ASSERT_EQ(view->PageScroll(0, 0), 0u); // the first slide's top: nothing
    EXPECT_EQ(view->GetCurrentSlideIndex(), 0u);
    EXPECT_FALSE(view->CanScroll(0));
    EXPECT_TRUE(view->CanScroll(1));
}

// The pan can go down to 1000 - 400 = 600 and a page is half the view, 400 / 2 = 200. Three steps
// therefore give 200, 400 and 600, and the fourth finds the bottom reached and turns the slide.
TEST_F(SlideView, TallSlidePagesDownBeforeTurning) {
    manager->slideSize = DPoint{400, 1000};
    Open(DRect{0, 0, 400, 400});
    ASSERT_EQ(view->PageScroll(1, 0), 0u);
    EXPECT_EQ(view->GetPanLocation().y, 200); // half the view
    ASSERT_EQ(view->PageScroll(1, 0), 0u);
    ASSERT_EQ(view->PageScroll(1, 0), 0u);
    EXPECT_EQ(view->GetPanLocation().y, 600); // the bottom
    EXPECT_EQ(view->GetCurrentSlideIndex(), 0u);
    ASSERT_EQ(view->PageScroll(1, 0), 0u);
    EXPECT_EQ(view->GetCurrentSlideIndex(), 1u);
    EXPECT_EQ(view->GetPanLocation().y, 0);
    // Up at the top turns back with the pan at the previous slide's bottom.
    ASSERT_EQ(view->PageScroll(0, 0), 0u);
    EXPECT_EQ(view->GetCurrentSlideIndex(), 0u);
    EXPECT_EQ(view->GetPanLocation().y, 600);
}

TEST_F(SlideView, SameSlideAtTheSameSizeIsNotDrawnAgain) {
    Open(DRect{0, 0, 800, 600});
    const size_t canvases = manager->slideCanvases.size();
    const size_t renders = Renders();
    // Without at least one render to begin with, the equal counts below would prove nothing.
    EXPECT_GT(renders, 0u);
    ASSERT_EQ(view->Draw(0), 0u);
    EXPECT_EQ(manager->slideCanvases.size(), canvases);
    EXPECT_EQ(Renders(), renders);
    // A data change forgets the slide: the next draw renders again.
    ASSERT_EQ(view->RedrawDocumentAfterDataChange(), 0u);
    ASSERT_EQ(view->Draw(0), 0u);
    EXPECT_GT(Renders(), renders);
}

// Slide and view differ by 600 both ways, so there is room to drag. The pan moves against the
// pointer: from (300, 300) to (200, 250) it grows by 100 and 50.
TEST_F(SlideView, SmallerSlideResetsThePan) {
    manager->slideSize = DPoint{1000, 1000};
    Open(DRect{0, 0, 400, 400});
    bool handled = false;
    ASSERT_EQ(view->MouseDown(0, 1, 0, DPoint{300, 300}, &handled), 0u);
    EXPECT_TRUE(handled);
    ASSERT_EQ(view->MouseMove(0, 1, 0, DPoint{200, 250}, &handled), 0u);
    ASSERT_EQ(view->MouseUp(0, 1, 0, DPoint{200, 250}, &handled), 0u);
    EXPECT_EQ(view->GetPanLocation().x, 100);
    EXPECT_EQ(view->GetPanLocation().y, 50);
    // A move that would take the pan below 0 is not made.
    ASSERT_EQ(view->MouseDown(0, 1, 0, DPoint{0, 0}, &handled), 0u);
    // Dragging 150 to the right would give 100 - 150 = -50, so the pan stays at 100.
    ASSERT_EQ(view->MouseMove(0, 1, 0, DPoint{150, 0}, &handled), 0u);
    EXPECT_EQ(view->GetPanLocation().x, 100);

    // An 800 wide slide still overhangs the 400 wide view, so a pan of (100, 50) would remain in
    // range. Zero here therefore shows a reset, not a clamp to the new limits.
    manager->slideSize = DPoint{800, 1000};
    ASSERT_EQ(view->Draw(0), 0u); // the size changed: drawn again, smaller
    EXPECT_EQ(view->GetPanLocation().x, 0);
    EXPECT_EQ(view->GetPanLocation().y, 0);
}

TEST_F(SlideView, RefusesWhatItCannotDo) {
    bos::IPresEditView* bare = bos::CreateSlideView();
    // The null model is what gets refused. The view still has to be released after a failed Init.
    EXPECT_EQ(bare->Init(nullptr, DRect{0, 0, 1, 1}, &platform, manager.get(), nullptr, nullptr, 0),
              0x07370003u);
    bare->Release();
    Open(DRect{0, 0, 800, 600});
    // A rectangle of zero width is refused although its height is valid.
    EXPECT_EQ(view->SetOnScreenLocation(DRect{0, 0, 0, 10}), 0x07372A02u);
    EXPECT_EQ(view->JumpScroll(0, 0), 0x073700FEu);
    EXPECT_EQ(view->SuspendView(nullptr), 0x07370003u);
    bos::DPresViewState state;
    // The refused calls before this leave the view usable: it still saves slide 0, the one it was
    // opened on.
    ASSERT_EQ(view->SuspendView(&state), 0u);
    EXPECT_EQ(state.slideIndex, 0u);
}

} // namespace slide_view_test
