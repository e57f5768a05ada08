// An open presentation driven through the engine's module interface with bitmap canvases on
// its outline and notes views, random edit, pointer, key and scroll steps, and a fresh
// drawing of a view's screen from scratch at the top the view shows, to compare pixels with.
// Shared by the random-script check, the thread test, the fuzz target and the benchmark.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/app-state.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/engine-view.h"
#include "slides/engine/pres-text-view.h"
#include "slides/engine/render-canvas-manager.h"
#include "slides/engine/render-domain.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/sgw.h"
#include "slides/engine/view-lines.h"
#include "slides/engine/window.h"

namespace views_script {

namespace bos = Brommel_Ostrane_Stagewell;

// The result points into the string's own buffer, so the string must outlive its use. Callers
// therefore keep it in a named variable.
inline const uint16_t* W16(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}
// Each char becomes one unit with no UTF-8 decoding, so this suits ASCII only. Step builds its
// emoji separately for that reason.
inline std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

/// A view's domain cut at the root's end, as the notes view shows one slide's notes.
class CutDomain : public bos::IRenderDomain {
public:
    // The inner domain is borrowed and must outlive this object. The end is fixed here, so Fresh
    // builds a new one for each drawing.
    CutDomain(bos::IRenderDomain* inner, uint32_t end) : m_inner(inner), m_end(end) {}
    uint32_t GetKind() const override { return m_inner->GetKind(); }
    ResultCode GetEnd(uint32_t* end) override {
        *end = m_end;
        return kResultOk;
    }
    // Offsets and blocks pass through unclipped: a block that reaches past the cut comes back
    // whole, and only GetEnd tells the caller where to stop.
    ResultCode GetBlock(uint32_t offset, bos::RenderBlock* block) override {
        return m_inner->GetBlock(offset, block);
    }
    ResultCode GetText(uint32_t offset, uint32_t count, uint16_t* text) override {
        return m_inner->GetText(offset, count, text);
    }
    ResultCode GetIndentLevel(const bos::RenderBlock& block, uint32_t offset,
                              uint32_t* level) override {
        return m_inner->GetIndentLevel(block, offset, level);
    }
    ResultCode GetBullet(const bos::RenderBlock& block, uint32_t offset, std::u16string* text,
                         bool* symbol) override {
        return m_inner->GetBullet(block, offset, text, symbol);
    }
    ResultCode HasNote(uint16_t slide, bool* has) override { return m_inner->HasNote(slide, has); }
    ResultCode GetSelection(uint32_t* start, uint32_t* end) override {
        return m_inner->GetSelection(start, end);
    }
    ResultCode GetSafeStart(uint32_t offset, uint32_t* start) override {
        return m_inner->GetSafeStart(offset, start);
    }

private:
    bos::IRenderDomain* m_inner;
    uint32_t m_end;
};

/// One engine instance with a document open and both text views on canvases of w x h.
class Session {
public:
    // Nothing is created until Open. The font manager is borrowed: Open and Fresh pass it to their
    // canvases, and the session does not release it.
    Session(DFontManagerQuartz* fonts, int width, int height)
        : m_fonts(fonts), m_width(width), m_height(height) {}
    ~Session() { Close(); }
    // The destructor releases the file and the canvases, so a copy would release them a second
    // time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// 0 on success, else the first failure's code.
    ResultCode Open(const std::string& path) {
        for (DCanvasQuartzBitmap*& canvas : m_canvases) {
            // The canvas is stored before Init runs, so Close can release it even when Open fails
            // here. Open does not release earlier canvases, so call it once per session.
            canvas = new DCanvasQuartzBitmap;
            DRect rect{0, 0, m_width, m_height};
            OSTX_TRY(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, m_fonts));
        }
        OSTX_TRY(sgw_get_file_instance(nullptr, nullptr, &m_file));
        // Kept in a variable because W16 only borrows its buffer for the call below.
        const std::u16string wide = Wide(path);
        OSTX_TRY(sgw_file_open_file(m_file, W16(wide), nullptr, nullptr, nullptr));
        OSTX_TRY(sgw_file_set_canvas_buffer(m_file, bos::kSgwViewOutline, m_canvases[0], m_width,
                                            m_height));
        OSTX_TRY(sgw_file_set_canvas_buffer(m_file, bos::kSgwViewNotes, m_canvases[1], m_width,
                                            m_height));
        // Most steps edit the text, so editing is switched on before the script starts. The empty
        // selection at 0 then gives the first typing step a place in the outline.
        SgwEngineOf(m_file)->GetAppState()->SetAppEditMode(bos::kAppEditModeEdit);
        return sgw_file_set_selection(m_file, bos::kSgwViewOutline, 0, 0);
    }
    void Close() {
        // The order matters: the engine first lets go of the canvases, then the file is released,
        // and only then the canvases themselves, so no view is left with a canvas that is gone.
        if (m_file) {
            (void)sgw_file_set_canvas_buffer(m_file, bos::kSgwViewOutline, nullptr, 0, 0);
            (void)sgw_file_set_canvas_buffer(m_file, bos::kSgwViewNotes, nullptr, 0, 0);
            sgw_release_file_instance(&m_file);
        }
        for (DCanvasQuartzBitmap*& canvas : m_canvases) {
            if (canvas)
                (void)canvas->ReleaseCanvas();
            canvas = nullptr;
        }
    }
    sgw_file* File() { return m_file; }
    // Any mode other than notes gives the outline's canvas.
    DCanvasQuartzBitmap* Canvas(sgw_view_mode mode) {
        return m_canvases[mode == bos::kSgwViewNotes ? 1 : 0];
    }
    // Null when the mode has no view or its view is not a text view. The view belongs to the
    // engine, so it is looked up anew rather than kept across steps.
    bos::DPresTextView* TextView(sgw_view_mode mode) {
        bos::DEngineView* view = SgwEngineOf(m_file)->GetActionManager()->GetView(uint32_t(mode));
        return view ? dynamic_cast<bos::DPresTextView*>(view->GetView()) : nullptr;
    }

    // The canvas must have the session's width and height, for those bound the loops.
    std::vector<uint32_t> PixelsOf(DCanvasQuartzBitmap* canvas) const {
        int rowBytes = 0;
        const auto* data = static_cast<const uint8_t*>(canvas->GetPixels32(&rowBytes));
        // Filled through a plain pointer: the test code is unoptimised, and a push_back per
        // pixel made this copy most of a script's run.
        std::vector<uint32_t> out(size_t(m_width) * size_t(m_height));
        uint32_t* to = out.data();
        // Rows are found by the canvas's own row size, which need not equal width * 4. The mask
        // drops the top byte of each pixel, so pictures that differ only there count as equal.
        for (int y = 0; y < m_height; ++y) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(rowBytes));
            for (int x = 0; x < m_width; ++x)
                *to++ = row[x] & 0xFFFFFF;
        }
        return out;
    }
    /// What the view's canvas holds now, as the engine's own redraws left it.
    std::vector<uint32_t> Shown(sgw_view_mode mode) { return PixelsOf(Canvas(mode)); }

    /// The view's screen drawn from scratch at its current top and line pixels; empty when
    /// the view has no window.
    std::vector<uint32_t> Fresh(sgw_view_mode mode) {
        bos::DPresTextView* view = TextView(mode);
        // Each failure in this method gives an empty result, which the random test reports as a
        // view that has gone.
        if (!view || !view->GetWindow() || !view->GetWindow()->GetRoot())
            return {};
        uint32_t top = 0;
        int32_t hidden = 0;
        if (view->GetWindow()->GetJumpCharacterOffset(&top, &hidden) != kResultOk)
            return {};
        // The fresh canvas takes the view's own resolution, since a different one would lay the
        // text out differently and the pictures could not match.
        uint32_t dpi = 72;
        if (view->GetCanvasManager()->GetDpi(&dpi) != kResultOk)
            return {};
        auto* canvas = new DCanvasQuartzBitmap;
        DRect rect{0, 0, m_width, m_height};
        std::vector<uint32_t> out;
        // The helpers live inside this block so that they are destroyed before the canvas they
        // draw on is released. The pixels are copied out before that too.
        if (canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, m_fonts) == kResultOk) {
            // Cut at the root's end so that the drawing stops where the view's own lines stop,
            // even if the domain goes on.
            CutDomain domain(view->GetDomain(), view->GetWindow()->GetRoot()->GetEnd());
            bos::DResourceManagerCocoaTouch resources;
            bos::DCanvasManagerCocoaTouch manager;
            if (manager.Init(&resources, canvas, m_fonts, rect, rect) == kResultOk &&
                manager.SetDpi(dpi) == kResultOk &&
                manager.LoadDisplayOptions(m_width, m_height) == kResultOk) {
                bos::DCanvasRenderCanvas layout(&manager);
                if (bos::DrawViewScreen(&domain, &layout, rect, manager.GetMetrics().margin, top,
                                        hidden, true, nullptr) == kResultOk)
                    out = PixelsOf(canvas);
            }
        }
        (void)canvas->ReleaseCanvas();
        return out;
    }

    /// One random step; `what` names it. Results of the step are not judged here: an edit
    /// the model refuses is part of the game.
    /// Kinds of step, as bits of the mask Step draws from.
    enum StepKind : uint32_t {
        kStepType = 1,
        kStepReturn = 2,
        kStepBackspace = 4,
        kStepIndent = 8,
        kStepUndo = 16,
        kStepTap = 32,
        kStepDrag = 64,
        kStepMove = 128,
        kStepScroll = 256,
        // All nine bits together: 1 + 2 + 4 + ... + 256 = 511.
        kStepAll = 511,
    };
    template <class Random>
    ResultCode Step(Random& random, std::string* what, uint32_t mask = kStepAll) {
        // The position in this table is the case number in the switch below, so the two must
        // change together. Kinds listed twice are drawn twice as often, and where the cases
        // differ, one bit covers both: 4 and 5 are promote and demote, 6 and 7 undo and redo.
        static const uint32_t kKinds[14] = {kStepType,   kStepType,   kStepReturn, kStepBackspace,
                                            kStepIndent, kStepIndent, kStepUndo,   kStepUndo,
                                            kStepTap,    kStepDrag,   kStepMove,   kStepMove,
                                            kStepScroll, kStepScroll};
        uint32_t pick = 0;
        // Draws are repeated until the mask allows one. With a kind that has a single entry, such
        // as return, all 64 tries miss about once in 115 times.
        for (int tries = 0; tries < 64; ++tries) {
            pick = random() % 14;
            if (kKinds[pick] & mask)
                break;
        }
        // Reached with an empty mask or after 64 misses: no step is made and `what` keeps its old
        // text.
        if (!(kKinds[pick] & mask))
            return kResultOk;
        static const char* const kWords[] = {"a", "word ", "don't ", "x", "\xF0\x9F\x98\x80"};
        sgw_file* f = m_file;
        const sgw_view_mode view = m_stepView;
        // The point is drawn for every kind, even those that do not use it. Moving these draws
        // would change the script that a given seed produces.
        const int x = int(random() % uint32_t(m_width));
        const int y = int(random() % uint32_t(m_height));
        bool handled = false;
        int scrolled = 0;
        switch (pick) {
        case 0:
        case 1: {
            const char* word = kWords[random() % 5];
            *what = std::string("type ") + word;
            std::u16string text;
            // The emoji is the one word with this first byte. It must go in as a surrogate pair,
            // which Wide would not produce from its four bytes.
            if (word[0] == '\xF0')
                text = u"\U0001F600";
            else
                text = Wide(word);
            return sgw_file_enter_text(f, W16(text));
        }
        case 2:
            *what = "return";
            return sgw_file_enter_control_character(f, kSgwCharReturn, false);
        case 3:
            *what = "backspace";
            return sgw_file_enter_control_character(f, kSgwCharBackspace, false);
        case 4:
            *what = "promote";
            return sgw_file_promote(f);
        case 5:
            *what = "demote";
            return sgw_file_demote(f);
        case 6:
            *what = "undo";
            return sgw_file_undo(f);
        case 7:
            *what = "redo";
            return sgw_file_redo(f);
        case 8: {
            // This gives 1, 2 or 4, a single flag bit each time, so the number in the log is the
            // flag's value and not a count.
            const uint32_t taps = 1u << (random() % 3);
            *what = "tap " + std::to_string(taps) + " at " + std::to_string(x) + "," +
                    std::to_string(y);
            // If the press fails the step ends here, without a release.
            OSTX_TRY(sgw_file_mouse_down(f, view, sgw_mouse_flags(taps), x, y, &handled));
            return sgw_file_mouse_up(f, view, x, y, &handled);
        }
        case 9: {
            const int x2 = int(random() % uint32_t(m_width));
            // The end runs from -20 to height + 19, so a drag can leave the view by its top or
            // bottom: -20 to 259 for a height of 240.
            const int y2 = int(random() % uint32_t(m_height + 40)) - 20;
            *what = "drag " + std::to_string(x) + "," + std::to_string(y) + " to " +
                    std::to_string(x2) + "," + std::to_string(y2);
            OSTX_TRY(sgw_file_mouse_down(f, view, kSgwMouseSingleTap, x, y, &handled));
            OSTX_TRY(sgw_file_mouse_move(f, view, x2, y2, &handled));
            return sgw_file_mouse_up(f, view, x2, y2, &handled);
        }
        case 10:
        case 11: {
            // The direction is drawn first, from 0 to 5, then the flags from 0 to 3, which covers
            // every mix of the two low bits.
            const uint32_t direction = random() % 6, flags = random() % 4;
            *what = "move " + std::to_string(direction) + " flags " + std::to_string(flags);
            return sgw_file_move_insertion_point(f, sgw_move_direction_type(direction),
                                                 sgw_navigation_flags(flags));
        }
        default: {
            // From one pixel up to two screens: 1 to 480 for a height of 240.
            const int pixels = 1 + int(random() % uint32_t(m_height * 2));
            const bool up = random() % 2;
            *what = std::string(up ? "scroll up " : "scroll down ") + std::to_string(pixels);
            return up ? sgw_file_scroll_up(f, view, pixels, &scrolled)
                      : sgw_file_scroll_down(f, view, pixels, &scrolled);
        }
        }
    }

    /// The view that pointer and scroll steps go to.
    void SetStepView(sgw_view_mode mode) { m_stepView = mode; }

private:
    // Only taps, drags and scrolls use this; typing, undo and caret moves go to the file without
    // naming a view.
    sgw_view_mode m_stepView = bos::kSgwViewOutline;
    DFontManagerQuartz* m_fonts;
    int m_width, m_height;
    sgw_file* m_file = nullptr;
    // Entry 0 is the outline's canvas and entry 1 the notes', the order that Open and Canvas rely
    // on.
    DCanvasQuartzBitmap* m_canvases[2] = {nullptr, nullptr};
};

} // namespace views_script
