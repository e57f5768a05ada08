// The outline and notes of corpus decks laid out by a block tree on real bitmap canvases, one for
// the screen and one for the off-screen copy, then scrolled, paged, jumped and edited through the
// model at random (the flattener brought up to date from the model's data-change messages, as
// the views do). After every step the screen must equal, pixel for pixel, a fresh layout drawn
// from scratch at the same top.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/vfile.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/selection.h"
#include "slides/binary/view-messages.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/render-canvas-manager.h"
#include "slides/engine/render-domain.h"
#include "slides/engine/render-engine.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/text-block.h"
#include "slides/engine/view-block-manager.h"
#include "slides/engine/view-lines.h"
#include "testsupport/pixels.h"
#include "testsupport/scoped-dir.h"

namespace block_layout_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

/// A bitmap canvas with its canvas manager, both released with the holder.
struct Surface {
    // Held by a bare pointer and given up through ReleaseCanvas in the destructor, never by
    // delete.
    DCanvasQuartzBitmap* canvas = new DCanvasQuartzBitmap;
    bos::DResourceManagerCocoaTouch resources;
    bos::DCanvasManagerCocoaTouch manager;
    // Takes the address of manager, so it stays declared after it: members are built in
    // declaration order and destroyed in reverse.
    bos::DCanvasRenderCanvas layout{&manager};
    int width, height;

    // The font manager is borrowed and must outlive the surface. Failures are recorded with EXPECT
    // because a constructor cannot use the ASSERT forms, so the later calls still run after an
    // earlier one has failed.
    Surface(DFontManagerQuartz* fonts, int w, int h) : width(w), height(h) {
        DRect rect{0, 0, w, h};
        EXPECT_EQ(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts), kResultOk);
        EXPECT_EQ(manager.Init(&resources, canvas, fonts, rect, rect), kResultOk);
        EXPECT_EQ(manager.SetDpi(72), kResultOk);
        EXPECT_EQ(manager.LoadDisplayOptions(w, h), kResultOk);
        // Every surface starts from the same fill, so pixels that neither layout draws compare
        // equal.
        EXPECT_EQ(canvas->Clear(DRGBValue{0, 255, 255, 255}), kResultOk);
    }
    // The manager lets go of its canvas objects while the canvas it was initialised with still
    // exists. The members themselves are destroyed only after this body, when the canvas has
    // already been released.
    ~Surface() {
        manager.ReleaseCanvasObjects();
        (void)canvas->ReleaseCanvas();
    }
    // A copy would release the same canvas a second time, and its layout would still point at the
    // first holder's manager.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    testsupport::PixelView View() {
        // The row length comes back in bytes and is divided by the 4 bytes of a 32-bit pixel: 1920
        // bytes give a stride of 480 pixels. It is passed apart from the width, so rows may be
        // longer than what they show.
        int rowBytes = 0;
        const auto* pixels = static_cast<const uint32_t*>(canvas->GetPixels32(&rowBytes));
        return testsupport::PixelView(pixels, width, height, size_t(rowBytes) / 4);
    }
};

/// The layout's two windows on two bitmap canvases: what is drawn in a window goes to its own
/// canvas, and copies between windows go from canvas to canvas.
class TwoBitmaps : public bos::IRenderCanvas {
public:
    // The order matters: index 0 is the screen and index 1 the off-screen copy, the same numbering
    // as the layout's windows. Both surfaces are borrowed and must outlive this object.
    TwoBitmaps(Surface* screen, Surface* offscreen) : m_surfaces{screen, offscreen} {}

    // Metrics and text measurements are asked of the off-screen surface alone. Both surfaces are
    // set up alike and receive the same font settings, so one answer serves for both.
    const bos::RenderMetrics& GetMetrics() const override {
        return m_surfaces[1]->layout.GetMetrics();
    }
    ResultCode SetFontInfo(uint32_t kind, uint32_t charset, uint32_t points,
                           uint32_t attributes) override {
        // The font goes to both surfaces, since the next characters may be drawn in either window,
        // while measuring looks only at the second.
        OSTX_TRY(m_surfaces[0]->layout.SetFontInfo(kind, charset, points, attributes));
        return m_surfaces[1]->layout.SetFontInfo(kind, charset, points, attributes);
    }
    ResultCode GetFontHeight(int32_t* lineHeight, int32_t* descent) override {
        return m_surfaces[1]->layout.GetFontHeight(lineHeight, descent);
    }
    ResultCode GetCharWidth(const uint16_t* chars, uint32_t count, int32_t* width) override {
        return m_surfaces[1]->layout.GetCharWidth(chars, count, width);
    }
    uint32_t GetCharacterSet(uint32_t codePoint) override {
        return m_surfaces[1]->layout.GetCharacterSet(codePoint);
    }
    ResultCode GetIconDimensions(uint32_t icon, int32_t* width, int32_t* height) override {
        return m_surfaces[1]->layout.GetIconDimensions(icon, width, height);
    }
    // Each surface's manager draws only into its off-screen window, which is its canvas.
    ResultCode EraseRect(uint32_t window, const DRect& rect) override {
        return Of(window).EraseRect(bos::kDrawOffscreen, rect);
    }
    ResultCode DrawChars(uint32_t window, const uint16_t* chars, uint32_t count, int32_t x,
                         int32_t y, bool selected) override {
        return Of(window).DrawChars(bos::kDrawOffscreen, chars, count, x, y, selected);
    }
    ResultCode DrawSelectionBackground(uint32_t window, const DRect& rect) override {
        return Of(window).DrawSelectionBackground(bos::kDrawOffscreen, rect);
    }
    ResultCode DrawEmptyRect(uint32_t window, const DRect& rect) override {
        return Of(window).DrawEmptyRect(bos::kDrawOffscreen, rect);
    }
    ResultCode DrawBlackRect(uint32_t window, const DRect& rect) override {
        return Of(window).DrawBlackRect(bos::kDrawOffscreen, rect);
    }
    ResultCode DrawIconImage(uint32_t window, uint32_t icon, DPoint at) override {
        return Of(window).DrawIconImage(bos::kDrawOffscreen, icon, at);
    }
    // Each window has a surface of its own, so the clip set and the previous one handed back
    // belong to that window and leave the other alone.
    ResultCode SetClip(uint32_t window, const DRect& rect, DRect* previous) override {
        return Of(window).SetClip(bos::kDrawOffscreen, rect, previous);
    }
    // Goes straight to the bitmaps, because each layout knows only its own surface. The
    // destination canvas pulls from the source, and both may be the same canvas when a window's
    // pixels move within it. The rectangle is copied first because the canvas takes a pointer to
    // one it may change.
    ResultCode CopyRect(uint32_t from, uint32_t to, const DRect& rect, DPoint at) override {
        DRect r = rect;
        return m_surfaces[to ? 1 : 0]->canvas->CopyRect(m_surfaces[from ? 1 : 0]->canvas, &r, &at);
    }

private:
    bos::DCanvasRenderCanvas& Of(uint32_t window) { return m_surfaces[window ? 1 : 0]->layout; }
    Surface* m_surfaces[2];
};

/// One text block per block of the flattened text.
class Root : public bos::DViewBlockManager {
public:
    Root(bos::IRenderDomain* domain, bos::ViewHelpers* helpers, bos::IRenderCanvas* canvas)
        : m_blockDomain(domain), m_viewHelpers(helpers), m_layoutCanvas(canvas) {}

    /// Lays the area out from the start down to `height` rows, blank where the text ends.
    ResultCode Open(int32_t height) {
        // Init and SetLocation must have run before this: the borders are moved outward from the
        // location set there.
        int32_t moved = 0;
        OSTX_TRY(ShiftBothWindowBorders(kBorderBottom, &moved, height));
        // The height is read after the shift, when it tells how much the text filled. With 360
        // rows wanted and 200 supplied, 160 blank rows are added; a text that fills the area adds
        // 0.
        return ExpandBottomWhiteSpace(height - GetOnscreen().height);
    }

protected:
    // Whatever offset is asked for, the child covers the whole block that contains it and takes
    // the root's current width, so the root needs its location before any child is made.
    ResultCode CreateViewBlock(uint32_t offset, bos::DViewBlock** block) override {
        bos::RenderBlock range{};
        OSTX_TRY(m_blockDomain->GetBlock(offset, &range));
        auto* text = new bos::DTextBlock(m_blockDomain);
        const ResultCode rc = text->Init(range.start, range.end, GetOnscreen().width, 0x7FFF7FFF, 0,
                                         m_viewHelpers, m_layoutCanvas, this, nullptr, nullptr);
        // Until Init succeeds the block belongs to this method, which deletes it on failure and
        // leaves the output untouched. On success the caller receives the pointer.
        if (rc != kResultOk) {
            delete text;
            return rc;
        }
        *block = text;
        return kResultOk;
    }

private:
    bos::IRenderDomain* m_blockDomain;
    bos::ViewHelpers* m_viewHelpers;
    bos::IRenderCanvas* m_layoutCanvas;
};

/// Brings the flattener up to date from each data-change message, as a view does, and keeps
/// the changes for the layout.
class DataChanges : public IListener {
public:
    DataChanges(bos::IDataProvider* model, bos::DCharacterBlockFlattener* flattener,
                bos::FlattenerRenderDomain* domain)
        : m_model(model), m_flattener(flattener), m_domain(domain) {}
    // In the order the messages came. The test empties the list before each edit and feeds it to
    // the root afterwards.
    std::vector<bos::FlattenedDataChange> changes;
    bool redraw = false;
    // Runs while the model is still inside its edit, so it only updates the flattener and takes
    // notes; the layout is changed later by the test. The cast is unchecked, so everything sent on
    // this channel has to be a DMessage.
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        auto* m = static_cast<DMessage*>(message);
        if (m->GetType() == bos::kPptMsgRedraw) {
            redraw = true;
            return kResultOk;
        }
        if (m->GetType() != bos::kPptMsgDataChange)
            return kResultOk;
        bos::FlattenedDataChange change{};
        // The flattener is updated first, then the domain that reads through it is invalidated,
        // and only then is the change kept. By the time the root sees the change, the domain
        // already answers with the new text.
        OSTX_TRY(bos::UpdateFlattenerAndCreateFlattenedDataChange(
            m_model, m_flattener, static_cast<bos::DPowerPointDataChangeMessage*>(m), &change));
        m_domain->Invalidate();
        changes.push_back(change);
        return kResultOk;
    }

private:
    bos::IDataProvider* m_model;
    bos::DCharacterBlockFlattener* m_flattener;
    bos::FlattenerRenderDomain* m_domain;
};

// One run: a deck's path below the corpus directory, whether its notes or its outline are laid
// out, the size of the area in pixels, and the seed that fixes its moves.
struct Case {
    const char* deck;
    bool notes;
    int width, height;
    unsigned seed;
};

class BlockLayoutCorpus : public testing::TestWithParam<Case> {};

// Each step moves the root or edits the model, then compares the screen with a fresh drawing. An
// edit travels from the model through the listener, which updates the flattener, to the root as a
// list of changes. Steps that leave early by continue are not compared.
TEST_P(BlockLayoutCorpus, RandomMovesAndEditsKeepTheScreenPixelExact) {
    const Case& c = GetParam();
    testsupport::ScopedDir dir;
    bos::DPresPlatformServices services;
    ASSERT_EQ(services.Init(dir.str()), kResultOk);
    auto* model = new bos::DPowerPointFile();
    // Released on every path, failed assertions included.
    struct ModelRef {
        bos::DPowerPointFile* model;
        // Locals are destroyed in reverse order, so this runs after the listener has been
        // unregistered and the layout is gone.
        ~ModelRef() {
            (void)model->CloseFile();
            model->Release();
        }
    } modelRef{model};
    VFile file;
    ASSERT_EQ(file.Init((std::string(OSTX_CORPUS_DIR) + "/" + c.deck).c_str()), kResultOk);
    ASSERT_EQ(model->OpenFile(&file, services.GetExtender(), nullptr, nullptr), kResultOk);
    // The cast gives null for a flattener of another class, which the next check catches. The
    // flattener comes from the model and is not released here.
    auto* flattener = dynamic_cast<bos::DCharacterBlockFlattener*>(
        c.notes ? model->GetNotesViewFlattener() : model->GetOutlineViewFlattener());
    ASSERT_NE(flattener, nullptr);
    bos::FlattenerRenderDomain domain(model, flattener);
    DataChanges listener(model, flattener, &domain);
    ASSERT_EQ(services.GetListenerManager().RegisterListener(bos::kPptDataChannel, &listener),
              kResultOk);
    // Unregisters the listener before the listener itself is destroyed and before the model is
    // closed, so no message can reach a dead object.
    struct Registration {
        DListenerManager& listeners;
        IListener* listener;
        ~Registration() { (void)listeners.UnregisterListener(bos::kPptDataChannel, listener); }
    } registration{services.GetListenerManager(), &listener};

    auto* fonts = new DFontManagerQuartz;
    // Created before Init is checked, so a failure there still releases the fonts. The surfaces
    // live in the inner block below and are therefore gone before this runs.
    struct FontsRef {
        DFontManagerQuartz* fonts;
        ~FontsRef() { (void)fonts->ReleaseFontManager(); }
    } fontsRef{fonts};
    ASSERT_EQ(fonts->Init(), kResultOk);
    {
        // All three have the same size and setup, which the pixel comparison depends on.
        Surface screen(fonts, c.width, c.height), offscreen(fonts, c.width, c.height);
        Surface fresh(fonts, c.width, c.height);
        TwoBitmaps canvas(&screen, &offscreen);
        bos::DRenderEngine engine;
        ASSERT_EQ(engine.Init(&canvas), kResultOk);
        bos::ViewHelpers helpers{};
        helpers.extender = services.GetExtender();
        helpers.model = model;
        helpers.renderEngine = &engine;
        const DRect area{0, 0, c.width, c.height};
        const int32_t margin = canvas.GetMetrics().margin;

        uint32_t end = 0;
        ASSERT_EQ(domain.GetEnd(&end), kResultOk);
        ASSERT_GT(end, 0u);
        Root root(&domain, &helpers, &canvas);
        ASSERT_EQ(root.Init(0, end, c.width, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr, nullptr,
                            nullptr),
                  kResultOk);
        // The depth of 0 pixels says to start at the top of the text. The top's offset and hidden
        // rows are left unknown for the layout to find; with the depth unknown as well it would
        // have nowhere to start.
        const bos::DViewBlock::BlockLocation at{
            0, 0, c.width, 0, 0, 0, bos::kViewUnknown, int32_t(bos::kViewUnknown)};
        ASSERT_EQ(root.SetLocation(at, at), kResultOk);
        ASSERT_EQ(root.Open(c.height), kResultOk);
        int32_t moved = 0;

        // The generator's sequence is fixed by the C++ standard and is used through plain
        // remainders, so a failing step comes back with the same seed.
        std::mt19937 rng(c.seed);
        int edits = 0, steps = 0;
        for (int step = 0; step < 60; ++step, ++steps) {
            std::string what = "step " + std::to_string(step);
            // Taken before the move, so a failure message can name both the top it started from
            // and the one it reached.
            const std::string before = "from top " + std::to_string(root.GetOnscreen().topOffset) +
                                       " +" + std::to_string(root.GetOnscreen().topLinePixels);
            // Values 3 and 4 both lead to an edit, so about two steps in five try one.
            const int kind = int(rng() % 5);
            if (kind == 0) {
                // For a height of 360 this gives -360 to 359. The remainder is made signed before
                // the subtraction, which would otherwise wrap round.
                moved = int32_t(rng() % uint32_t(2 * c.height)) - c.height;
                what += " scroll " + std::to_string(moved);
                ASSERT_EQ(root.Scroll(0, &moved), kResultOk) << what;
            } else if (kind == 1) {
                what += " page";
                // Pages down about twice as often as up, so the run works its way into the text.
                ASSERT_EQ(root.Page(0, rng() % 3 != 0, &moved), kResultOk) << what;
            } else if (kind == 2) {
                // A distance of 1 to 4000 pixels above the end of the text, turned into a line's
                // offset and the rows hidden of it. It is never 0, as a jump to the end offset
                // itself is refused.
                int32_t pixels = int32_t(rng() % 4000) + 1, linePixels = 0;
                uint32_t offset = 0;
                ASSERT_EQ(root.ProjectJumpOffsetsFromBottom(&pixels, &offset, &linePixels),
                          kResultOk);
                what += " jump " + std::to_string(offset);
                ASSERT_EQ(root.JumpVertically(offset, linePixels), kResultOk) << what;
            } else {
                // An edit at a character near the top of the screen, through the model.
                ASSERT_EQ(domain.GetEnd(&end), kResultOk);
                const uint32_t top = root.GetOnscreen().topOffset;
                // The end is exclusive, so the last usable character is end - 1: with the top at
                // 90 and the end at 100, every draw from 9 up gives 99.
                const uint32_t flat = std::min(end - 1, top + uint32_t(rng() % 400));
                bos::RenderBlock block{};
                ASSERT_EQ(domain.GetBlock(flat, &block), kResultOk);
                if (block.block == bos::kPptEmptyTitleBlock)
                    continue;
                // The model counts from the block's start: flat offset 130 in a block that starts
                // at 100 is 30. Both ends of the selection are the same, which makes it an
                // insertion point.
                const uint32_t offset = flat - block.start;
                const bos::PptSelection sel{{block.slide, block.block, offset},
                                            {block.slide, block.block, offset}};
                if (model->SetSelection(&sel) != kResultOk)
                    continue;
                static const char16_t* const kTyped[] = {
                    u"x", u"\r", u" words enough to wrap a narrow view's line once or twice "};
                // 0 to 2 pick the text to type from the table; 3 deletes one character.
                const int choice = int(rng() % 4);
                // Must come before SetText, which sends the messages, so that the list holds this
                // edit's changes alone.
                listener.changes.clear();
                listener.redraw = false;
                ResultCode rc = kResultOk;
                if (choice < 3) {
                    const std::u16string typed = kTyped[choice];
                    what += " type " + std::to_string(typed.size()) + " at " + std::to_string(flat);
                    rc = model->SetText(reinterpret_cast<const uint16_t*>(typed.data()),
                                        uint32_t(typed.size()), 0);
                } else {
                    what += " delete at " + std::to_string(flat);
                    // In a block from 100 to 110, offset 9 is the closing mark and is skipped,
                    // while offset 8 can still be deleted.
                    if (offset + 1 >= block.end - block.start)
                        continue; // the block's closing mark is not text
                    rc = model->SetText(nullptr, 0, 1);
                }
                if (rc != kResultOk)
                    continue; // refused by the model: nothing changed
                ++edits;
                // Read again because the edit changed the length; the redraw and the check of the
                // root's end below both use it.
                ASSERT_EQ(domain.GetEnd(&end), kResultOk);
                // One edit may have brought several changes or none. They are applied in the order
                // they came, and a requested full redraw follows them.
                for (const bos::FlattenedDataChange& change : listener.changes) {
                    const ResultCode updated = root.UpdateAfterDataChange(change);
                    if (updated == bos::kErrSlideViewBlockGone) {
                        // The view's error policy answers it with a redraw.
                        ASSERT_EQ(root.RedrawDocument(), kResultOk) << what;
                    } else {
                        ASSERT_EQ(updated, kResultOk) << what;
                    }
                }
                if (listener.redraw)
                    ASSERT_EQ(root.RedrawDocumentAfterDataChange(0, end), kResultOk) << what;
                // Catches a change whose length was applied wrongly even where the screen happens
                // to look right.
                ASSERT_EQ(root.GetEnd(), end) << what;
            }
            // The screen against a fresh layout at the same top.
            const auto& top = root.GetOnscreen();
            ASSERT_EQ(top.height, c.height) << what;
            // The fresh surface is not cleared between steps, so this drawing has to cover the
            // whole area; otherwise leftovers of an earlier step would count as differences.
            ASSERT_EQ(bos::DrawViewScreen(&domain, &fresh.layout, area, margin, top.topOffset,
                                          top.topLinePixels, true, nullptr),
                      kResultOk)
                << what;
            int x = 0, y = 0;
            // Only the screen is compared. An error in the off-screen copy shows up once a later
            // step copies it to the screen.
            const int differ = testsupport::CountDifferences(screen.View(), fresh.View(), &x, &y);
            ASSERT_EQ(differ, 0) << what << " " << before << ": first at " << x << "," << y << "; top "
                                 << top.topOffset << " +" << top.topLinePixels;
        }
        // Edits that were skipped or refused are not counted, so a run needs at least 4 accepted
        // ones to pass as a test of editing.
        EXPECT_GT(edits, 3) << "the run edited the text";
    }
}

INSTANTIATE_TEST_SUITE_P(Decks, BlockLayoutCorpus,
                         testing::Values(Case{"poi/slideshow/37625.ppt", false, 480, 360, 1},
                                         Case{"poi/slideshow/37625.ppt", true, 320, 480, 2},
                                         Case{"poi/slideshow/41246-2.ppt", false, 320, 480, 3},
                                         Case{"poi/slideshow/41246-2.ppt", true, 480, 360, 4}),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Test names must be unique, and each deck appears with both views,
                             // so the index is added: Outline0, Notes1, Outline2, Notes3.
                             return std::string(info.param.notes ? "Notes" : "Outline") +
                                    std::to_string(info.index);
                         });

} // namespace block_layout_corpus_test
