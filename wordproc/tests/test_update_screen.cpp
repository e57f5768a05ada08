// A screen that keeps its pixels between edits and follows only the update commands must show
// what a fresh render of the edited document shows, pixel for pixel: once invalidating what the
// commands name and drawing that again, once moving the shifted pixels and drawing only the
// redraw rectangles. Real fonts (pinned by the test set-up) on the bitmap canvas.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "update-commands-fixture.h"
#include "wordproc/layout/canvas-manager-cocoa-touch.h"
#include "wordproc/layout/class-factory-cocoa-touch.h"

namespace test_update_screen {

namespace {

using namespace updatetest;

constexpr int kWidth = 240;
constexpr int kHeight = 400;

/// The engine's drawing stack over the platform canvas: fonts, the measuring canvas, the class
/// factory and a canvas manager.
struct RasterStack {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartz* measuring = new DCanvasQuartz;
    DClassFactoryCocoaTouch factory;
    DCanvasManager* manager = nullptr;
    ResultCode initResult = 0;

    RasterStack() {
        initResult = fonts->Init();
        if (initResult == 0)
            initResult = measuring->InitAsOnscreenCanvas(DRect{0, 0, 1, 1}, fonts);
        if (initResult == 0)
            initResult = measuring->SetTextAnchorPoint(kAnchorTop);
        if (initResult == 0)
            initResult = factory.Init(fonts);
        if (initResult == 0)
            initResult = DCanvasManagerCocoaTouch::Create(measuring, &factory, &manager);
    }
    ~RasterStack() {
        if (manager)
            (void)manager->Release();
        (void)measuring->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    RasterStack(const RasterStack&) = delete;
    RasterStack& operator=(const RasterStack&) = delete;
};

/// A screen-sized bitmap showing the top of the main view.
class Screen {
public:
    explicit Screen(DFontManagerQuartz* fonts) {
        DRect r{0, 0, kWidth, kHeight};
        EXPECT_EQ(m_canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), 0u);
    }
    ~Screen() { (void)m_canvas->ReleaseCanvas(); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    /// Draws rows [top, bottom) of the view (clipped to the screen) through the manager, as the
    /// engine's view is asked to.
    void Render(DCanvasManager* manager, DPGWView* view, DPagination* pagination, int32_t top,
                int32_t bottom) {
        top = std::max(top, 0);
        bottom = std::min(bottom, kHeight);
        if (bottom <= top)
            return;
        ASSERT_EQ(manager->InitRenderCanvas(m_canvas), 0u);
        const ost_rect clip{0, top, kWidth, bottom - top};
        EXPECT_EQ(view->Render(pagination, kPgwViewMain, 0, 0, &clip), 0u);
        (void)manager->UnInitRenderCanvas();
    }

    uint32_t* Row(int32_t y) {
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        EXPECT_EQ(m_canvas->GetCanvasData(&pixels, &rowBytes), 0u);
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * rowBytes);
    }

    /// Moves rows [top, top + height) by `distance` (rows leaving the screen are lost) and
    /// paints the rows the move uncovers white, as an empty view is.
    void MoveRows(int32_t top, int32_t height, int32_t distance) {
        std::vector<std::vector<uint32_t>> saved;
        for (int32_t y = top; y < top + height; ++y)
            saved.emplace_back(y >= 0 && y < kHeight
                                   ? std::vector<uint32_t>(Row(y), Row(y) + kWidth)
                                   : std::vector<uint32_t>(kWidth, 0xFFFFFFFFu));
        Clear(top, top + height);
        for (int32_t i = 0; i < height; ++i) {
            const int32_t y = top + i + distance;
            if (y >= 0 && y < kHeight)
                std::memcpy(Row(y), saved[size_t(i)].data(), kWidth * sizeof(uint32_t));
        }
    }

    void Clear(int32_t top, int32_t bottom) {
        for (int32_t y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
            std::fill(Row(y), Row(y) + kWidth, White());
    }

    /// The value of a white pixel on this canvas.
    uint32_t White() {
        if (!m_whiteKnown) {
            DRGBValue white{0, 255, 255, 255};
            DRGBValue previous{};
            EXPECT_EQ(m_canvas->GetForegroundColor(&previous), 0u);
            EXPECT_EQ(m_canvas->SetForegroundColor(&white), 0u);
            DRect r{0, kHeight - 1, 1, 1};
            const uint32_t keep = Row(kHeight - 1)[0];
            EXPECT_EQ(m_canvas->FillRect(&r, 0), 0u);
            m_white = Row(kHeight - 1)[0];
            Row(kHeight - 1)[0] = keep;
            EXPECT_EQ(m_canvas->SetForegroundColor(&previous), 0u);
            m_whiteKnown = true;
        }
        return m_white;
    }

    /// The first row where the two screens differ, or -1.
    int32_t FirstDifferentRow(Screen& other) {
        for (int32_t y = 0; y < kHeight; ++y)
            if (std::memcmp(Row(y), other.Row(y), kWidth * sizeof(uint32_t)) != 0)
                return y;
        return -1;
    }

    /// Rows with anything not white: the test's own check that the text is drawn at all.
    int32_t InkedRows() {
        int32_t rows = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                if (Row(y)[x] != White()) {
                    ++rows;
                    break;
                }
        return rows;
    }

private:
    DCanvasQuartzBitmap* m_canvas = new DCanvasQuartzBitmap;
    uint32_t m_white = 0;
    bool m_whiteKnown = false;
};

enum class Follow { kInvalidate, kMovePixels };

/// Applies the commands to the screen as the screen does.
void FollowCommands(Screen& screen, const std::vector<Command>& commands, Follow how,
                    DCanvasManager* manager, DPGWView* view, DPagination* pagination) {
    if (how == Follow::kInvalidate) {
        std::vector<bool> invalid(kHeight, false);
        auto mark = [&](int32_t top, int32_t bottom) {
            for (int32_t y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
                invalid[size_t(y)] = true;
        };
        for (const Command& c : commands) {
            if (c.type == kPgwUpdateRedraw)
                mark(c.rect.y, c.rect.y + c.rect.height);
            else // everything from where the moved pixels start or land, down
                mark(std::min(c.rect.y, c.rect.y + c.param), kHeight);
        }
        for (int32_t y = 0; y < kHeight;) {
            if (!invalid[size_t(y)]) {
                ++y;
                continue;
            }
            int32_t end = y;
            while (end < kHeight && invalid[size_t(end)])
                ++end;
            screen.Render(manager, view, pagination, y, end);
            y = end;
        }
        return;
    }
    for (const Command& c : commands)
        if (c.type == kPgwUpdateShift)
            screen.MoveRows(c.rect.y, c.rect.height, c.param);
    for (const Command& c : commands)
        if (c.type == kPgwUpdateRedraw)
            screen.Render(manager, view, pagination, c.rect.y, c.rect.y + c.rect.height);
}

struct ScreenCase {
    const char* name;
    std::function<ResultCode(EditingProvider&)> edit;
    /// Whether the edit moves what lies below it, so that the case shows what its name says.
    bool shifts;
};

void Document(EditingProvider& doc) {
    doc.Text(u"The first paragraph wraps over a few lines of text at this width.\r");
    doc.Text(u"Short.\r");
    doc.Row(1, {u"one cell", u"another cell with more words in it"}, {0, 1600, 3600});
    doc.Text(u"A paragraph after the table, also long enough to wrap once or twice.\r");
    doc.Text(u"Last.\r");
}

TEST(UpdateScreen, AScreenFollowingTheCommandsShowsWhatAFreshRenderShows) {
    const ScreenCase cases[] = {
        {"a letter inside a word", [](EditingProvider& d) { return d.Insert(5, u"x"); }, false},
        {"words that wrap onto more lines",
         [](EditingProvider& d) {
             return d.Insert(10, u"and some more words, enough of them to need a new line ");
         },
         true},
        {"a deletion of whole lines", [](EditingProvider& d) { return d.Delete(4, 50); }, true},
        {"paragraphs joined", [](EditingProvider& d) { return d.Delete(60, 70); }, true},
        {"a paragraph split", [](EditingProvider& d) { return d.Insert(5, u"\r"); }, true},
        {"a letter in a cell", [](EditingProvider& d) { return d.Insert(75, u"wide "); }, false},
        {"a deletion over a paragraph and the row",
         [](EditingProvider& d) { return d.Delete(66, 120); }, true},
        {"a renumbering change",
         [](EditingProvider& d) {
             return d.Insert(3, u"y", {0, 0, 1});
         },
         false},
        {"several changes in one message",
         [](EditingProvider& d) {
             return d.ApplyEdits(kDomainMain, {{2, 3, u"XYZ"}, {68, 70, u""}}, {});
         },
         false},
        {"a formatting change",
         [](EditingProvider& d) {
             wdSmallCHP big{};
             big.hps = 40;
             return d.FormatCharacters(4, 15, big);
         },
         true},
    };
    RasterStack stack;
    ASSERT_EQ(stack.initResult, 0u);
    for (Follow how : {Follow::kInvalidate, Follow::kMovePixels}) {
        for (const ScreenCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (how == Follow::kInvalidate ? " (invalidating)" : " (moving pixels)"));
            ViewFixture f;
            f.manager = stack.manager;
            Document(f.doc);
            f.Open(f.doc.text);
            DPagination* kept = f.AddPagination(kWidth, kWidth, kHeight, 1, true, 1000, 5, 96);
            ASSERT_NE(kept, nullptr);
            Screen screen(stack.fonts);
            screen.Render(stack.manager, &f.view, kept, 0, kHeight);
            ASSERT_GT(screen.InkedRows(), 40) << "the document is drawn";
            ASSERT_LT(f.Height(), kHeight) << "the document fits the screen";
            f.Clear();

            ASSERT_EQ(c.edit(f.doc), 0u);
            const std::vector<Command> commands = f.Commands();
            ASSERT_FALSE(commands.empty());
            bool shifted = false;
            for (const Command& command : commands)
                shifted = shifted || command.type == kPgwUpdateShift;
            EXPECT_EQ(shifted, c.shifts);

            FollowCommands(screen, commands, how, stack.manager, &f.view, kept);
            // Past the view's end a screen shows nothing; a view that got shorter leaves its
            // old bottom there.
            screen.Clear(f.Height(), kHeight);

            DPagination* fresh = f.AddPagination(kWidth, kWidth, kHeight, 1, false, 1000, 5, 96);
            ASSERT_NE(fresh, nullptr);
            Screen expected(stack.fonts);
            expected.Render(stack.manager, &f.view, fresh, 0, kHeight);
            EXPECT_EQ(screen.FirstDifferentRow(expected), -1);
        }
    }
}

} // namespace

} // namespace test_update_screen
