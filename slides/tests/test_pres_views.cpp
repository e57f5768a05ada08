// The outline and notes views through the engine's module interface: what they show after a
// draw, a scroll, a turn of the notes or an edit equals a fresh layout of the same top drawn from
// scratch; the notes turn to the neighbouring slide only at the ends of a scroll that did not
// come from a scrollbar; suspend and resume keep the place of the first view activated; and the
// window's scrollbar, clickable area and show-selection messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/scratch.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "ppt_test_deck.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/ppt-messages.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/app-state.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/engine-view.h"
#include "slides/engine/pres-note-view.h"
#include "slides/engine/pres-outline-view.h"
#include "slides/engine/render-canvas-manager.h"
#include "slides/engine/render-domain.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/sgw.h"
#include "slides/engine/view-lines.h"
#include "slides/engine/window.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/pixels.h"
#include "testsupport/scoped-dir.h"
#include "views_script_support.h"

namespace pres_views_test {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr int kW = 400;
constexpr int kH = 300;

std::u16string U(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}
const uint16_t* W(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

/// Seven slides, each titled "Title N" with a body "body N"; no notes yet.
void WriteSevenSlides(const std::string& path) {
    using ppt_test_deck::Atom;
    using ppt_test_deck::Bytes;
    using ppt_test_deck::U16;
    using ppt_test_deck::U32;
    auto chars = [](const std::string& text) {
        Bytes data;
        for (char c : text)
            data += U16(uint16_t(c));
        return Atom(4000, data);
    };
    ppt_test_deck::Deck deck;
    deck.slides = 7;
    for (unsigned s = 0; s < deck.slides; ++s)
        deck.listText.push_back(Atom(3999, U32(0)) + chars("Title " + std::to_string(s)) +
                                Atom(3999, U32(1)) +
                                chars("body " + std::to_string(s) + " with some words"));
    ppt_test_deck::WriteDeck(path, ppt_test_deck::Build(deck));
}

/// A domain that ends where the notes of one slide end, as the notes view shows them.
using RangeDomain = views_script::CutDomain;

/// Keeps the show-selection messages broadcast on one channel.
class ShowRecorder : public IListener {
public:
    std::vector<int32_t> reasons;
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        if (message && message->GetType() == bos::kPptMsgShowSelection)
            reasons.push_back(static_cast<bos::DShowSelectionMessage*>(message)->placement);
        return kResultOk;
    }
};

/// A scrollbar manager that only remembers what it was told.
class FakeScrollbars : public bos::IScrollbarManager {
public:
    int created = 0, destroyed = 0;
    DRect rect{0, 0, 0, 0};
    int32_t position = -1;
    int32_t GetScrollbarWidth() override { return 16; }
    bool AreScrollbarsOnLeft() override { return false; }
    int32_t GetThumbSize() override { return 100; }
    ResultCode CreateScrollbar(uint32_t, const DRect& r, uint32_t* id) override {
        ++created;
        rect = r;
        *id = 7;
        return kResultOk;
    }
    ResultCode DestroyScrollbar(uint32_t) override {
        ++destroyed;
        return kResultOk;
    }
    ResultCode GetScrollbarRect(uint32_t, DRect* r) override {
        *r = rect;
        return kResultOk;
    }
    ResultCode MoveScrollbar(uint32_t, const DRect& r) override {
        rect = r;
        return kResultOk;
    }
    ResultCode SetScrollbarPosition(uint32_t, int32_t p, int32_t) override {
        position = p;
        return kResultOk;
    }
    ResultCode RedrawScrollbar(uint32_t, const DRect&) override { return kResultOk; }
};

class PresViews : public testing::Test {
protected:
    void SetUp() override {
        ScratchSetRoot((dir / "root").c_str());
        deck = dir / "deck.ppt";
        WriteSevenSlides(deck);
        fonts = new DFontManagerQuartz;
        ASSERT_EQ(fonts->Init(), kResultOk);
        for (DCanvasQuartzBitmap*& canvas : canvases) {
            canvas = new DCanvasQuartzBitmap;
            DRect rect{0, 0, kW, kH};
            ASSERT_EQ(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts), kResultOk);
        }
    }
    void TearDown() override {
        Close();
        for (DCanvasQuartzBitmap* canvas : canvases)
            (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
        ScratchSetRoot(nullptr);
    }
    void Close() {
        if (!f)
            return;
        (void)sgw_file_set_canvas_buffer(f, bos::kSgwViewOutline, nullptr, 0, 0);
        (void)sgw_file_set_canvas_buffer(f, bos::kSgwViewNotes, nullptr, 0, 0);
        sgw_release_file_instance(&f);
    }
    DCanvasQuartzBitmap* Canvas(sgw_view_mode mode) {
        return canvases[mode == bos::kSgwViewNotes ? 1 : 0];
    }
    void Instance(const std::string& folder) {
        const std::u16string wide = U(folder);
        ASSERT_EQ(sgw_get_file_instance(nullptr, folder.empty() ? nullptr : W(wide), &f), 0u);
    }
    void Attach(sgw_view_mode mode) {
        ASSERT_EQ(sgw_file_set_canvas_buffer(f, mode, Canvas(mode), kW, kH), 0u);
    }
    /// Opens the deck with both views attached, editing allowed, and notes typed on slides 2
    /// (one line), 4 (long enough to scroll) and 5 and 6 (short).
    void Open(const std::string& folder = std::string()) {
        Instance(folder);
        ASSERT_EQ(sgw_file_open_file(f, W(U(deck)), nullptr, nullptr, nullptr), 0u);
        Attach(bos::kSgwViewOutline);
        Attach(bos::kSgwViewNotes);
        SgwEngineOf(f)->GetAppState()->SetAppEditMode(bos::kAppEditModeEdit);
        std::string longNotes;
        for (int i = 0; i < 120; ++i)
            longNotes += "word" + std::to_string(i) + " of the fourth slide's notes ";
        TypeNotes(4, longNotes);
        TypeNotes(5, "Fifth notes");
        TypeNotes(6, "Sixth notes");
    }
    void TypeNotes(int slide, const std::string& text) {
        const uint32_t at = Start(bos::kSgwViewNotes, slide);
        ASSERT_EQ(sgw_file_set_selection(f, bos::kSgwViewNotes, at, at), 0u);
        ASSERT_EQ(sgw_file_enter_text(f, W(U(text))), 0u);
    }
    uint32_t Start(sgw_view_mode mode, int slide) {
        uint32_t start = 0, end = 0;
        EXPECT_EQ(sgw_file_get_slide_character_range(f, mode, slide, &start, &end), 0u);
        return start;
    }
    uint32_t Top(sgw_view_mode mode) {
        uint32_t offset = 0;
        EXPECT_EQ(sgw_file_get_top_left_character(f, mode, &offset), 0u);
        return offset;
    }
    bos::DEngineView* View(sgw_view_mode mode) {
        return SgwEngineOf(f)->GetActionManager()->GetView(uint32_t(mode));
    }
    bos::DPresTextView* TextView(sgw_view_mode mode) {
        bos::DEngineView* view = View(mode);
        return view ? dynamic_cast<bos::DPresTextView*>(view->GetView()) : nullptr;
    }
    unsigned NotesSlide() { return View(bos::kSgwViewNotes)->GetCurrentSlideIndex(); }
    void Paint(sgw_view_mode mode) { ASSERT_EQ(sgw_update_view(f, mode, 0, 0, kW, kH), 0u); }
    static std::vector<uint32_t> PixelsOf(DCanvasQuartzBitmap* canvas) {
        int rowBytes = 0;
        const auto* data = static_cast<const uint8_t*>(canvas->GetPixels32(&rowBytes));
        std::vector<uint32_t> out(size_t(kW) * size_t(kH));
        uint32_t* to = out.data();
        for (int y = 0; y < kH; ++y) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(rowBytes));
            for (int x = 0; x < kW; ++x)
                *to++ = row[x] & 0xFFFFFF;
        }
        return out;
    }
    std::vector<uint32_t> Pixels(sgw_view_mode mode) {
        Paint(mode);
        return PixelsOf(Canvas(mode));
    }
    /// The view's screen drawn from scratch at its current top and line pixels.
    std::vector<uint32_t> Fresh(sgw_view_mode mode) {
        bos::DPresTextView* view = TextView(mode);
        EXPECT_NE(view, nullptr);
        if (!view || !view->GetWindow() || !view->GetWindow()->GetRoot())
            return {};
        uint32_t top = 0;
        int32_t hidden = 0;
        EXPECT_EQ(view->GetWindow()->GetJumpCharacterOffset(&top, &hidden), kResultOk);
        uint32_t dpi = 72;
        EXPECT_EQ(view->GetCanvasManager()->GetDpi(&dpi), kResultOk);
        auto* canvas = new DCanvasQuartzBitmap;
        DRect rect{0, 0, kW, kH};
        EXPECT_EQ(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts), kResultOk);
        RangeDomain domain(view->GetDomain(), view->GetWindow()->GetRoot()->GetEnd());
        {
            bos::DResourceManagerCocoaTouch resources;
            bos::DCanvasManagerCocoaTouch manager;
            EXPECT_EQ(manager.Init(&resources, canvas, fonts, rect, rect), kResultOk);
            EXPECT_EQ(manager.SetDpi(dpi), kResultOk);
            EXPECT_EQ(manager.LoadDisplayOptions(kW, kH), kResultOk);
            bos::DCanvasRenderCanvas layout(&manager);
            EXPECT_EQ(bos::DrawViewScreen(&domain, &layout, rect, manager.GetMetrics().margin, top,
                                          hidden, true, nullptr),
                      kResultOk);
        }
        std::vector<uint32_t> out = PixelsOf(canvas);
        (void)canvas->ReleaseCanvas();
        return out;
    }
    /// Where the two pictures first differ, for the failure message.
    static std::string FirstDifference(const std::vector<uint32_t>& a,
                                       const std::vector<uint32_t>& b) {
        if (a.size() != b.size())
            return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return "first at " + std::to_string(i % kW) + "," + std::to_string(i / kW);
        return "none";
    }
    void ExpectFresh(sgw_view_mode mode, const std::string& what) {
        const std::vector<uint32_t> shown = Pixels(mode);
        const std::vector<uint32_t> fresh = Fresh(mode);
        EXPECT_TRUE(shown == fresh) << what << ": " << FirstDifference(shown, fresh);
    }
    bool InkInRows(sgw_view_mode mode, int from, int to) {
        const std::vector<uint32_t> pixels = Pixels(mode);
        const testsupport::PixelView band(pixels.data() + size_t(from) * kW, kW, to - from);
        return testsupport::FindInk(band).any;
    }

    testsupport::ScopedDir dir;
    std::string deck;
    sgw_file* f = nullptr;
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvases[2] = {nullptr, nullptr};
};

// The engine makes the real views for the outline and notes modes.
TEST_F(PresViews, EngineMakesTheOutlineAndNotesViews) {
    Open();
    EXPECT_NE(dynamic_cast<bos::DPresOutlineView*>(View(bos::kSgwViewOutline)->GetView()), nullptr);
    EXPECT_NE(dynamic_cast<bos::DPresNoteView*>(View(bos::kSgwViewNotes)->GetView()), nullptr);
    EXPECT_TRUE(InkInRows(bos::kSgwViewOutline, 0, 20));
}

struct Golden {
    const char* name;
    sgw_view_mode mode;
    int slide;
    int from, to; // the selection, from the slide's start in the view
};

// Fixture screens with a selection, drawn through the interface and kept as golden pictures
// (the project's pinned fonts); each is checked against the lines the layout composes (ink in
// the band of every line that shows something), against a fresh layout, and for the selection
// highlight in every rectangle of the selection's region.
TEST_F(PresViews, GoldenScreensWithASelection) {
    Open();
    const Golden cases[] = {
        {"views_outline_title", bos::kSgwViewOutline, 1, 2, 6},
        {"views_notes_three_lines", bos::kSgwViewNotes, 4, 10, 150},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(View(c.mode)->Draw(unsigned(c.slide)), kResultOk);
        const uint32_t start = Start(c.mode, c.slide);
        ASSERT_EQ(sgw_file_set_selection(f, c.mode, start + c.from, start + c.to), 0u);
        const std::vector<uint32_t> shown = Pixels(c.mode);
        ExpectFresh(c.mode, c.name);

        // Ink in every composed line's band from the top down.
        bos::DPresTextView* view = TextView(c.mode);
        std::vector<bos::ComposedLine> lines;
        {
            RangeDomain domain(view->GetDomain(), view->GetWindow()->GetRoot()->GetEnd());
            bos::DCanvasRenderCanvas layout(view->GetCanvasManager());
            ASSERT_EQ(
                bos::ComposeViewLines(&domain, &layout, kW, layout.GetMetrics().margin, &lines),
                kResultOk);
        }
        int y = 0;
        for (const bos::ComposedLine& line : lines) {
            if (line.end <= Top(c.mode))
                continue;
            const int bottom = std::min(y + line.height, kH);
            if (bottom - y > 4 && line.end - line.start > 1) {
                const testsupport::PixelView band(shown.data() + size_t(y) * kW, kW, bottom - y);
                EXPECT_TRUE(testsupport::FindInk(band).any) << "no ink at row " << y;
            }
            y = bottom;
            if (y >= kH)
                break;
        }
        // The selection's colour inside each of its rectangles.
        ost_rect rects[64] = {};
        uint32_t count = 64;
        ASSERT_EQ(sgw_file_get_selection_region(f, rects, &count), 0u) << count;
        ASSERT_GT(count, 0u);
        // Every rectangle holds some of the highlight (or the text over it).
        for (uint32_t i = 0; i < count; ++i) {
            const ost_rect& r = rects[i];
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 0);
            ASSERT_LE(r.x + r.width, kW);
            ASSERT_LE(r.y + r.height, kH);
            const testsupport::PixelView inside(shown.data() + size_t(r.y) * kW + size_t(r.x),
                                                r.width, r.height, kW);
            EXPECT_LT(testsupport::CountColour(inside, 0xFFFFFF), r.width * r.height)
                << "rectangle " << i;
        }
        if (c.mode == bos::kSgwViewNotes)
            EXPECT_GE(count, 2u); // a selection over three lines
        const std::string golden =
            std::string(OSTX_SOURCE_DIR) + "/slides/tests/data/view-golden/" + c.name + ".png";
        const std::string out = (std::filesystem::current_path() / "view-golden-out").string();
        const testsupport::GoldenResult r =
            testsupport::CompareWithGolden(Canvas(c.mode), golden, out);
        EXPECT_TRUE(r.found) << golden;
        EXPECT_TRUE(r.sameSize) << golden;
        EXPECT_EQ(r.differences, 0)
            << "first at " << r.firstX << "," << r.firstY << "; drawn: " << r.written;
    }
}

// Drawn at slide 3, the outline starts with that slide's title; scrolling up reveals the slides
// before it, each step showing what a fresh layout of the same top shows.
TEST_F(PresViews, OutlineAtSlideThreeScrollsUpToTheSlidesBefore) {
    Open();
    ASSERT_EQ(View(bos::kSgwViewOutline)->Draw(3), kResultOk);
    EXPECT_EQ(Top(bos::kSgwViewOutline), Start(bos::kSgwViewOutline, 3));
    EXPECT_TRUE(InkInRows(bos::kSgwViewOutline, 0, 14));
    ExpectFresh(bos::kSgwViewOutline, "slide 3 drawn");
    int scrolled = 0;
    ASSERT_EQ(sgw_file_scroll_up(f, bos::kSgwViewOutline, 9, &scrolled), 0u);
    EXPECT_EQ(scrolled, 9);
    EXPECT_LT(Top(bos::kSgwViewOutline), Start(bos::kSgwViewOutline, 3));
    ExpectFresh(bos::kSgwViewOutline, "up 9");
    ASSERT_EQ(sgw_file_scroll_up(f, bos::kSgwViewOutline, 2000, &scrolled), 0u);
    EXPECT_GT(scrolled, 0);
    EXPECT_EQ(Top(bos::kSgwViewOutline), 0u);
    ExpectFresh(bos::kSgwViewOutline, "up to the top");
    // At the top nothing more moves.
    ASSERT_EQ(sgw_file_scroll_up(f, bos::kSgwViewOutline, 50, &scrolled), 0u);
    EXPECT_EQ(scrolled, 0);
    ASSERT_EQ(sgw_file_scroll_down(f, bos::kSgwViewOutline, 33, &scrolled), 0u);
    EXPECT_EQ(scrolled, 33);
    ExpectFresh(bos::kSgwViewOutline, "down 33");
}

struct Turn {
    const char* name;
    int from;
    bool atEnd;         // scrolled to the end of the slide's notes first
    uint32_t direction; // 0 up, 1 down
    int kind;           // 0 pixels, 1 a line, 2 a page
    uint32_t scrollbar;
    int expected;
};

// The notes turn to the neighbouring slide, from its first line, when a scroll that did not
// come from a scrollbar moves nothing; never past the first or the last slide.
TEST_F(PresViews, NotesTurnOnlyAtTheEndsOfAScroll) {
    Open();
    const Turn cases[] = {
        {"pixels down at the end of 4", 4, true, 1, 0, bos::kNoScrollbar, 5},
        {"a line down at the end of 4", 4, true, 1, 1, bos::kNoScrollbar, 5},
        {"a page down at the end of 4", 4, true, 1, 2, bos::kNoScrollbar, 5},
        {"from a scrollbar at the end of 4", 4, true, 1, 0, 9, 4},
        {"a page from a scrollbar", 4, true, 1, 2, 9, 4},
        {"down inside 4's notes", 4, false, 1, 0, bos::kNoScrollbar, 4},
        {"down at the last slide", 6, true, 1, 0, bos::kNoScrollbar, 6},
        {"up at the top of slide 0", 0, false, 0, 0, bos::kNoScrollbar, 0},
        {"up at the top of slide 5", 5, false, 0, 1, bos::kNoScrollbar, 4},
        {"direction 2 does nothing", 5, false, 2, 0, bos::kNoScrollbar, 5},
    };
    for (const Turn& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(View(bos::kSgwViewNotes)->Draw(unsigned(c.from)), kResultOk);
        bos::IPresEditView* view = View(bos::kSgwViewNotes)->GetView();
        int32_t moved = 1;
        for (int i = 0; c.atEnd && moved && i < 100; ++i)
            ASSERT_EQ(view->PixelScroll(1, 100, 9, &moved), kResultOk);
        ASSERT_EQ(moved, c.atEnd ? 0 : 1);
        const uint32_t before = Top(bos::kSgwViewNotes);
        if (c.kind == 0) {
            int32_t n = 0;
            ASSERT_EQ(view->PixelScroll(c.direction, 30, c.scrollbar, &n), kResultOk);
        } else if (c.kind == 1) {
            ASSERT_EQ(view->LineScroll(c.direction, c.scrollbar), kResultOk);
        } else {
            ASSERT_EQ(view->PageScroll(c.direction, c.scrollbar), kResultOk);
        }
        EXPECT_EQ(NotesSlide(), unsigned(c.expected));
        if (c.expected != c.from)
            EXPECT_EQ(Top(bos::kSgwViewNotes), Start(bos::kSgwViewNotes, c.expected));
        else if (c.atEnd || c.direction > 1 || c.from == 0)
            EXPECT_EQ(Top(bos::kSgwViewNotes), before);
        ExpectFresh(bos::kSgwViewNotes, c.name);
    }
}

// Deleting the last slide while its notes are shown shows the notes of the new last slide.
TEST_F(PresViews, DeletingTheShownLastSlideShowsTheNewLastSlidesNotes) {
    Open();
    const uint32_t at = Start(bos::kSgwViewNotes, 6);
    ASSERT_EQ(sgw_file_set_selection(f, bos::kSgwViewNotes, at, at), 0u);
    ASSERT_EQ(View(bos::kSgwViewNotes)->Draw(6), kResultOk);
    ASSERT_EQ(sgw_file_delete_slide(f, 6), 0u);
    int count = 0;
    ASSERT_EQ(sgw_get_slide_count(f, &count), 0u);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(NotesSlide(), 5u);
    EXPECT_EQ(Top(bos::kSgwViewNotes), Start(bos::kSgwViewNotes, 5));
    EXPECT_TRUE(InkInRows(bos::kSgwViewNotes, 0, 14));
    ExpectFresh(bos::kSgwViewNotes, "after the delete");
}

// A selection made in the outline's text leaves the notes view as it was.
TEST_F(PresViews, OutlineSelectionLeavesTheNotesAlone) {
    Open();
    ASSERT_EQ(View(bos::kSgwViewNotes)->Draw(4), kResultOk);
    int scrolled = 0;
    ASSERT_EQ(sgw_file_scroll_down(f, bos::kSgwViewNotes, 25, &scrolled), 0u);
    ASSERT_EQ(scrolled, 25);
    const uint32_t top = Top(bos::kSgwViewNotes);
    const std::vector<uint32_t> before = Pixels(bos::kSgwViewNotes);
    const uint32_t title = Start(bos::kSgwViewOutline, 1);
    ASSERT_EQ(sgw_file_set_selection(f, bos::kSgwViewOutline, title, title + 4), 0u);
    EXPECT_EQ(NotesSlide(), 4u);
    EXPECT_EQ(Top(bos::kSgwViewNotes), top);
    EXPECT_TRUE(Pixels(bos::kSgwViewNotes) == before);
}

// Edits redraw what they touched: typing in a title on screen, and notes appearing on a slide
// whose outline entry then carries a notes icon; the notes of another slide than the one shown
// leave the notes view's place alone.
TEST_F(PresViews, EditsShowWhatAFreshLayoutShows) {
    Open();
    ASSERT_EQ(View(bos::kSgwViewOutline)->Draw(1), kResultOk);
    ASSERT_EQ(View(bos::kSgwViewNotes)->Draw(4), kResultOk);
    const std::vector<uint32_t> outlineBefore = Pixels(bos::kSgwViewOutline);
    const uint32_t title = Start(bos::kSgwViewOutline, 1) + 2;
    ASSERT_EQ(sgw_file_set_selection(f, bos::kSgwViewOutline, title, title), 0u);
    ASSERT_EQ(sgw_file_enter_text(f, W(u"WIDE WORDS ")), 0u);
    ExpectFresh(bos::kSgwViewOutline, "typed in the title");
    EXPECT_FALSE(Pixels(bos::kSgwViewOutline) == outlineBefore);
    // Slide 1 had no notes: typing its first notes gives its outline entry the icon, through
    // the rebuild flag the model sets on that notes change.
    const std::vector<uint32_t> withoutIcon = Pixels(bos::kSgwViewOutline);
    TypeNotes(1, "now there are notes");
    // The title's line (the first 18 rows) is drawn again with the icon.
    ExpectFresh(bos::kSgwViewOutline, "notes of slide 1 typed");
    const std::vector<uint32_t> shown = Pixels(bos::kSgwViewOutline);
    EXPECT_FALSE(std::equal(shown.begin(), shown.begin() + 18 * kW, withoutIcon.begin()));
    EXPECT_EQ(NotesSlide(), 1u); // the typing showed that slide's notes
    ExpectFresh(bos::kSgwViewNotes, "notes of slide 1 typed");
    // Taking all of them out again redraws the entry as a fresh layout has it (the slide
    // keeps its notes page, and with it the icon).
    uint32_t start = 0, end = 0;
    ASSERT_EQ(sgw_file_get_slide_character_range(f, bos::kSgwViewNotes, 1, &start, &end), 0u);
    ASSERT_EQ(sgw_file_set_selection(f, bos::kSgwViewNotes, start, end - 1), 0u);
    ASSERT_EQ(sgw_file_enter_control_character(f, kSgwCharBackspace, false), 0u);
    ExpectFresh(bos::kSgwViewOutline, "notes of slide 1 taken out");
    ExpectFresh(bos::kSgwViewNotes, "notes of slide 1 taken out");
}

// Suspend and resume: the first view activated afterwards gets back its top offset, line
// pixels and resolution, and the model its selection; the view activated next starts afresh.
TEST_F(PresViews, ResumeRestoresOnlyTheFirstViewActivated) {
    const std::string folder = dir / "work";
    Open(folder);
    ASSERT_EQ(sgw_file_set_dpi(f, bos::kSgwViewOutline, 96), 0u);
    const uint32_t selected = Start(bos::kSgwViewOutline, 2) + 1;
    ASSERT_EQ(sgw_file_set_selection(f, bos::kSgwViewOutline, selected, selected + 3), 0u);
    ASSERT_EQ(View(bos::kSgwViewOutline)->Draw(2), kResultOk);
    int scrolled = 0;
    ASSERT_EQ(sgw_file_scroll_down(f, bos::kSgwViewOutline, 23, &scrolled), 0u);
    ASSERT_EQ(scrolled, 23);
    ASSERT_EQ(View(bos::kSgwViewNotes)->Draw(4), kResultOk);
    ASSERT_EQ(sgw_file_scroll_down(f, bos::kSgwViewNotes, 20, &scrolled), 0u);
    uint32_t top = 0;
    int32_t hidden = 0;
    ASSERT_EQ(TextView(bos::kSgwViewOutline)->GetWindow()->GetJumpCharacterOffset(&top, &hidden),
              kResultOk);
    ASSERT_GT(hidden, 0);
    const std::vector<uint32_t> outlineBefore = Pixels(bos::kSgwViewOutline);
    const bos::FileSignature signature = SgwEngineOf(f)->GetSignature();
    ASSERT_EQ(sgw_file_suspend_file(f), 0u);
    sgw_release_file_instance(&f);

    Instance(folder);
    sgw_file_signature sig{signature.uniqueId, signature.checksum};
    ASSERT_EQ(sgw_file_unsuspend_file(f, W(U(deck)), nullptr, &sig), 0u);
    Attach(bos::kSgwViewOutline);
    uint32_t topAfter = 0;
    int32_t hiddenAfter = 0;
    ASSERT_EQ(TextView(bos::kSgwViewOutline)
                  ->GetWindow()
                  ->GetJumpCharacterOffset(&topAfter, &hiddenAfter),
              kResultOk);
    EXPECT_EQ(topAfter, top);
    EXPECT_EQ(hiddenAfter, hidden);
    uint32_t dpi = 0;
    ASSERT_EQ(TextView(bos::kSgwViewOutline)->GetCanvasManager()->GetDpi(&dpi), kResultOk);
    EXPECT_EQ(dpi, 96u);
    sgw_view_mode mode = bos::kSgwViewNotes;
    int slide = -1;
    uint32_t start = 0, end = 0;
    ASSERT_EQ(sgw_file_get_selection(f, &mode, &slide, &start, &end), 0u);
    EXPECT_EQ(mode, bos::kSgwViewOutline);
    EXPECT_EQ(start, selected);
    EXPECT_EQ(end, selected + 3);
    EXPECT_TRUE(Pixels(bos::kSgwViewOutline) == outlineBefore);
    // The notes come second: drawn from the start of their slide, nothing restored.
    Attach(bos::kSgwViewNotes);
    EXPECT_EQ(Top(bos::kSgwViewNotes), Start(bos::kSgwViewNotes, 0));
    ASSERT_EQ(TextView(bos::kSgwViewNotes)->GetCanvasManager()->GetDpi(&dpi), kResultOk);
    EXPECT_EQ(dpi, 72u);
}

// The scrolling self-tests: a page down on notes longer than the view moves the whole page;
// scrolling down to the end and back up comes back to the notes' first line.
TEST_F(PresViews, ScrollSelfTests) {
    Open();
    ASSERT_EQ(View(bos::kSgwViewNotes)->Draw(4), kResultOk);
    bos::IPresEditView* notes = View(bos::kSgwViewNotes)->GetView();
    bool passed = true;
    ASSERT_EQ(notes->RunPageDownTest(&passed), kResultOk);
    EXPECT_FALSE(passed);
    EXPECT_GT(Top(bos::kSgwViewNotes), Start(bos::kSgwViewNotes, 4));
    ExpectFresh(bos::kSgwViewNotes, "page down");
    ASSERT_EQ(notes->RunScrollTest(), kResultOk);
    EXPECT_EQ(Top(bos::kSgwViewNotes), Start(bos::kSgwViewNotes, 4));
    EXPECT_TRUE(InkInRows(bos::kSgwViewNotes, 0, 14));
    // Slide 5's notes fit: a page down moves less than a page.
    ASSERT_EQ(View(bos::kSgwViewNotes)->Draw(5), kResultOk);
    ASSERT_EQ(notes->RunPageDownTest(&passed), kResultOk);
    EXPECT_TRUE(passed);
}

// A scroll id that is not the outline window's is refused there; the notes take any.
TEST_F(PresViews, ForeignScrollbarIdsAreRefusedByTheOutline) {
    Open();
    int32_t n = 0;
    EXPECT_EQ(View(bos::kSgwViewOutline)->GetView()->PixelScroll(1, 10, 5, &n), kErrBadArgument);
    EXPECT_EQ(View(bos::kSgwViewOutline)->GetView()->PageScroll(1, 5), kErrBadArgument);
    EXPECT_EQ(View(bos::kSgwViewOutline)->GetView()->PixelScroll(1, 10, bos::kNoScrollbar, &n),
              kResultOk);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(View(bos::kSgwViewNotes)->GetView()->PixelScroll(1, 10, 5, &n), kResultOk);
}

class WindowOfOutline : public PresViews {
protected:
    /// A window over the outline view's objects with a scrollbar and a hide-toolbar button
    /// (40 x 30 in the bottom right corner).
    void Make() {
        Open();
        bos::DPresTextView* view = TextView(bos::kSgwViewOutline);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(window->Init(view->GetHelpers(), &bars, view->GetFlattener(), view->GetDomain(),
                               view->GetRenderCanvas(), view->GetCanvasManager(), true,
                               bos::kOutlineQueueChannel),
                  kResultOk);
        ASSERT_EQ(view->GetFlattener()->GetEndCharOffset(&end), kResultOk);
        ASSERT_EQ(window->SetCharacterRange(0, end, kW), kResultOk);
        window->SetHideToolbarButtonLocation(DRect{kW - 40, kH - 30, 40, 30});
        const bos::DViewBlock::BlockLocation at{
            0, 0, kW, kH, 0, int32_t(bos::kViewUnknown), 0, int32_t(bos::kViewUnknown)};
        ASSERT_EQ(window->SetLocation(at, DPoint{0, 0}), kResultOk);
        listeners = view->GetHelpers()->extender->GetListenerManager();
        ASSERT_EQ(listeners->RegisterListener(bos::kOutlineQueueChannel, &recorder), kResultOk);
    }
    void TearDown() override {
        if (listeners)
            (void)listeners->UnregisterListener(bos::kOutlineQueueChannel, &recorder);
        window.reset(); // its blocks hold the view's objects
        PresViews::TearDown();
    }

    FakeScrollbars bars;
    std::unique_ptr<bos::DWindow> window = std::make_unique<bos::DWindow>();
    uint32_t end = 0;
    ShowRecorder recorder;
    DListenerManager* listeners = nullptr;
};

// The scrollbar stands at the right edge, stops above the hide-toolbar button, and follows the
// top: 0 at the start, 1,000 less the thumb when nothing more moves down, never 0 away from the
// start; the blocks are laid out beside it.
TEST_F(WindowOfOutline, ScrollbarFollowsTheTop) {
    Make();
    EXPECT_EQ(bars.created, 1);
    EXPECT_EQ(bars.rect.x, kW - 16);
    EXPECT_EQ(bars.rect.width, 16);
    EXPECT_EQ(bars.rect.height, kH - 30);
    EXPECT_EQ(window->GetRoot()->GetOnscreen().width, kW - 16);
    EXPECT_EQ(bars.position, 0);
    bool scrolled = true;
    int32_t pixels = -1;
    ASSERT_EQ(window->Scroll(0, 40, &scrolled, &pixels), kResultOk);
    EXPECT_FALSE(scrolled);
    EXPECT_EQ(pixels, 0);
    EXPECT_EQ(bars.position, 0);
    ASSERT_EQ(window->Scroll(1, 3, &scrolled, &pixels), kResultOk);
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(bars.position, 1); // a few pixels off the top
    for (int i = 0; i < 100 && scrolled; ++i)
        ASSERT_EQ(window->Scroll(1, 200, &scrolled, &pixels), kResultOk);
    EXPECT_FALSE(scrolled);
    EXPECT_EQ(bars.position, 900);
    EXPECT_EQ(window->Scroll(2, 10, &scrolled, &pixels), bos::kErrSlideViewBadArgument);
    // The last position jumps to the last character, not past the end.
    ASSERT_EQ(window->JumpScroll(1000), kResultOk);
    uint32_t first = 0, last = 0;
    ASSERT_EQ(window->GetCharacterRange(&first, &last), kResultOk);
    EXPECT_LT(first, end);
    EXPECT_LE(last, end);
    ASSERT_EQ(window->JumpScroll(0), kResultOk);
    ASSERT_EQ(window->GetCharacterRange(&first, &last), kResultOk);
    EXPECT_EQ(first, 0u);
    EXPECT_TRUE(window->IsScrollbarIDInWindow(7));
    EXPECT_FALSE(window->IsScrollbarIDInWindow(8));
}

// Points on the scrollbar are outside the clickable area; a press there is reported handled
// but not kept, so its release is not handled; a release without a press is not handled.
TEST_F(WindowOfOutline, PressesOutsideTheClickableAreaAreNotKept) {
    Make();
    struct Point {
        DPoint at;
        bool inside;
    };
    for (const Point& p :
         {Point{{10, 10}, true}, Point{{kW - 5, 10}, false}, Point{{kW - 17, 10}, true},
          Point{{10, kH}, false}, Point{{-1, 10}, false}}) {
        bool inside = !p.inside;
        ASSERT_EQ(window->IsPointInClickableAreaOfWindow(p.at, &inside), kResultOk);
        EXPECT_EQ(inside, p.inside) << p.at.x << "," << p.at.y;
    }
    bool handled = true;
    ASSERT_EQ(window->MouseUp(0, 1, 4, DPoint{10, 10}, &handled), kResultOk);
    EXPECT_FALSE(handled);
    ASSERT_EQ(window->MouseDown(0, 1, 4, DPoint{kW - 5, 10}, &handled), kResultOk);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(window->IsPressed());
    ASSERT_EQ(window->MouseUp(0, 1, 4, DPoint{kW - 5, 10}, &handled), kResultOk);
    EXPECT_FALSE(handled);
    ASSERT_EQ(window->MouseDown(1, 1, 4, DPoint{10, 10}, &handled), kResultOk);
    EXPECT_FALSE(handled);
    ASSERT_EQ(window->MouseDown(0, 1, 4, DPoint{10, 10}, &handled), kResultOk);
    EXPECT_TRUE(window->IsPressed());
    ASSERT_EQ(window->MouseMove(0, 1, 4, DPoint{12, 10}, &handled), kResultOk);
    EXPECT_TRUE(handled);
    ASSERT_EQ(window->MouseUp(0, 1, 4, DPoint{12, 10}, &handled), kResultOk);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(window->IsPressed());
}

// Edits ask for the selection to be shown (reason 1) unless find and replace made them; a caret
// move always asks (reason 4); the messages go out on the view's queue channel.
TEST_F(WindowOfOutline, ShowSelectionMessagesOnTheQueueChannel) {
    Make();
    bos::FlattenedDataChange change{end, end, end, end, 0, 0};
    ASSERT_EQ(window->UpdateAfterDataChange(change, false), kResultOk);
    EXPECT_EQ(recorder.reasons, std::vector<int32_t>{bos::kShowAfterDataChange});
    recorder.reasons.clear();
    ASSERT_EQ(window->UpdateAfterDataChange(change, true), kResultOk);
    EXPECT_TRUE(recorder.reasons.empty());
    bool moved = true;
    ASSERT_EQ(window->MoveInsertionPoint(4, 0, &moved), kResultOk);
    EXPECT_FALSE(moved);
    EXPECT_EQ(recorder.reasons, std::vector<int32_t>{bos::kShowAfterCaretMove});
    recorder.reasons.clear();
    ASSERT_EQ(window->RedrawDocumentAfterDataChange(0, end), kResultOk);
    EXPECT_EQ(recorder.reasons, std::vector<int32_t>{bos::kShowAfterDataChange});
}

// The window's scrollbar goes with it.
TEST_F(WindowOfOutline, ScrollbarDestroyedWithTheWindow) {
    Make();
    FakeScrollbars own;
    {
        bos::DWindow other;
        bos::DPresTextView* view = TextView(bos::kSgwViewOutline);
        ASSERT_EQ(other.Init(view->GetHelpers(), &own, view->GetFlattener(), view->GetDomain(),
                             view->GetRenderCanvas(), view->GetCanvasManager(), true,
                             bos::kOutlineQueueChannel),
                  kResultOk);
        ASSERT_EQ(other.SetCharacterRange(0, end, kW), kResultOk);
        const bos::DViewBlock::BlockLocation at{
            0, 0, kW, kH, 0, int32_t(bos::kViewUnknown), 0, int32_t(bos::kViewUnknown)};
        ASSERT_EQ(other.SetLocation(at, DPoint{0, 0}), kResultOk);
        ASSERT_EQ(other.SetLocation(at, DPoint{0, 0}), kResultOk);
        EXPECT_EQ(own.created, 1);
        EXPECT_EQ(other.SetLocation(bos::DViewBlock::BlockLocation{0, 0, 0, kH, 0, 0, 0, 0},
                                    DPoint{0, 0}),
                  bos::kErrSlideViewBadArgument);
    }
    EXPECT_EQ(own.destroyed, 1);
}

} // namespace pres_views_test
