/*
 * Hosts one scrolling text view: it owns a root block that lays out and draws the text, and a
 * vertical scrollbar beside it. Init stores the shared objects, SetCharacterRange builds the root
 * for a text range, and SetLocation places both on screen. Scrolling, edits and selection requests
 * go to the root, after which the scrollbar is usually recomputed from the root's top offset.
 * Pointer input is gated by a press state kept between down, move and up. Edits and caret moves
 * end in a broadcast asking for the selection to be shown.
 */
#include "slides/engine/window.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "slides/binary/flatteners.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/engine/app-state.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/note-block.h"
#include "slides/engine/outline-block.h"
#include "slides/engine/render-canvas.h"
#include "slides/engine/render-engine.h"
#include "slides/engine/window-root.h"

namespace Brommel_Ostrane_Stagewell {

namespace window_impl {

// The same unknown marker in signed form, for comparing with pixel values.
constexpr int32_t kUnknown = int32_t(kViewUnknown);
constexpr uint32_t kNotesKind = 2;
/// Bounds the self-test's walks over a long text.
constexpr int kMaxScrollSteps = 100000;

} // namespace window_impl

// The root was given a pointer to this window, so it goes first, while the window's members are
// still intact. The helpers, canvas, domain, flattener and managers are borrowed and are not
// deleted. A destructor has no way to report a failure, so the scrollbar's result is dropped.
DWindow::~DWindow() {
    delete m_root;
    if (m_scrollbars && m_scrollbar)
        (void)m_scrollbars->DestroyScrollbar(m_scrollbar);
    m_helpers = nullptr;
}

// Keeps the pointers without taking ownership, so they must outlive the window. The scrollbar
// manager may be null; the view then runs without a scrollbar and uses its whole width for text.
// No root is made here: until SetCharacterRange succeeds on a text that is not empty, most
// operations return an error.
ResultCode DWindow::Init(ViewHelpers* helpers, IScrollbarManager* scrollbars,
                         DCharacterBlockFlattener* flattener, IRenderDomain* domain,
                         IRenderCanvas* canvas, DCanvasManager* manager, bool noteIcons,
                         unsigned channel) {
    if (!AreViewHelpersValid(helpers) || !manager || !flattener || !domain || !canvas)
        return kErrSlideViewBadArgument;
    m_helpers = helpers;
    m_scrollbars = scrollbars;
    m_flattener = flattener;
    m_domain = domain;
    m_canvas = canvas;
    m_manager = manager;
    m_noteIcons = noteIcons;
    m_channel = channel;
    return kResultOk;
}

// Gives 0 without a manager and turns a negative width into 0, so callers can subtract the result
// without a check.
int32_t DWindow::ScrollbarWidth() const {
    return m_scrollbars ? std::max(0, m_scrollbars->GetScrollbarWidth()) : 0;
}

// Replaces the root instead of changing it, so scroll position and placement are lost unless the
// caller saved them. The width is that of the whole window; the scrollbar's share is taken off
// before the root sees it, so 300 with a 16 pixel bar lays the text out at 284.
ResultCode DWindow::SetCharacterRange(uint32_t start, uint32_t end, int32_t width) {
    if (!m_helpers)
        return kErrSlideViewBadArgument;
    delete m_root;
    m_root = nullptr;
    // An empty text (a presentation without slides) has no blocks; the view stays blank.
    if (start >= end)
        return kResultOk;
    DViewBlockManager* root = nullptr;
    if (m_flattener->GetKind() == window_impl::kNotesKind)
        root = new (std::nothrow) DNoteBlock(m_domain);
    else
        root = new (std::nothrow) DOutlineBlock(m_domain);
    if (!root)
        return kErrSlideViewNoMemory;
    // Owned by the window from here on, so the destructor frees it even if Init fails.
    m_root = root;
    return m_root->Init(start, end, width - ScrollbarWidth(), int32_t(kViewUnknown), 0, m_helpers,
                        m_canvas, nullptr, m_flattener, this);
}

DRect DWindow::AdjustViewBlockManagerArea(const DRect& rect) const {
    DRect area = rect;
    const int32_t bar = ScrollbarWidth();
    // For a rectangle at x 100, width 300 and a 16 pixel bar, the text gets width 284, at x 116
    // with the bar on the left or at x 100 with it on the right.
    area.width -= bar;
    if (bar && m_scrollbars->AreScrollbarsOnLeft())
        area.x += bar;
    return area;
}

ResultCode DWindow::GetScrollbarLocation(DRect* rect) const {
    if (!rect)
        return kErrSlideViewBadArgument;
    const int32_t bar = ScrollbarWidth();
    const bool left = m_scrollbars && m_scrollbars->AreScrollbarsOnLeft();
    *rect = DRect{left ? m_rect.x : m_rect.x + m_rect.width - bar, m_rect.y, bar, m_rect.height};
    // The hide-toolbar button sits over the view's corner: the scrollbar stops above it.
    const DRect& button = m_hideToolbar;
    // Strict comparisons mean a button that only touches the bar's edge does not shorten it. A bar
    // from y 0 with height 600 and an overlapping button at y 580 ends up 580 high.
    if (button.width > 0 && button.height > 0 && button.x < rect->x + rect->width &&
        button.x + button.width > rect->x && button.y < rect->y + rect->height &&
        button.y + button.height > rect->y)
        rect->height = std::max(0, button.y - rect->y);
    return kResultOk;
}

ResultCode DWindow::SetLocation(const DViewBlock::BlockLocation& location,
                                const DPoint& offscreenOrigin) {
    if (location.width <= 0 || location.height <= 0)
        return kErrSlideViewBadArgument;
    // Stored before anything else, because the scrollbar location and the text area are both
    // computed from this rectangle.
    m_rect = DRect{location.x, location.y, location.width, location.height};
    m_offscreenOrigin = offscreenOrigin;
    if (m_canvas)
        OSTX_TRY(m_canvas->EraseRect(kDrawOnscreen, m_rect));
    if (m_scrollbars) {
        DRect bar{};
        OSTX_TRY(GetScrollbarLocation(&bar));
        // The scrollbar is created on the first placement and only moved after that.
        if (m_scrollbar)
            OSTX_TRY(m_scrollbars->MoveScrollbar(m_scrollbar, bar));
        else
            OSTX_TRY(m_scrollbars->CreateScrollbar(kScrollbarVertical, bar, &m_scrollbar));
    }
    // The render engine is shared through the helpers, so state from an earlier layout is dropped
    // before the root composes lines at the new place.
    if (m_helpers && m_helpers->renderEngine)
        m_helpers->renderEngine->ResetMemberVars();
    // An empty text still gets its erased area and scrollbar, but there is nothing to lay out or
    // measure.
    if (!m_root)
        return kResultOk;
    OSTX_TRY(SetViewBlockManagerLocation(location, offscreenOrigin));
    // The thumb is computed from the root's top offset, so this has to follow the root's
    // placement.
    return UpdateScrollbar(kScrollbarVertical, kFromTopOffset);
}

ResultCode DWindow::SetViewBlockManagerLocation(const DViewBlock::BlockLocation& location,
                                                const DPoint& offscreenOrigin) {
    using window_impl::kUnknown;
    if (!m_root)
        return kErrSlideViewBadArgument;
    // Uses the stored window rectangle, not the size in the location argument, so SetLocation must
    // have set it.
    const DRect area = AdjustViewBlockManagerArea(m_rect);
    if (area.width <= 0)
        return kErrSlideViewBadArgument;
    int32_t documentX = location.documentX;
    // An unknown top offset means the start of the text.
    uint32_t top = location.topOffset == kViewUnknown ? m_root->GetStart() : location.topOffset;
    int32_t hidden = location.topLinePixels;
    if (m_root->GetOnscreen().width > 0) {
        // Placed before: the view keeps showing what it showed.
        m_root->GetVerticalScrollLocation(&top, &hidden);
        documentX = 0;
        // The root's layout width is fixed when it is built, so a changed width needs a new root.
        // The top offset and hidden pixels were read from the old root just before, since it is
        // deleted here.
        if (m_root->GetOnscreen().width != area.width)
            OSTX_TRY(SetCharacterRange(m_root->GetStart(), m_root->GetEnd(), m_rect.width));
    }
    // An offset outside the text falls back to its start; the end itself is outside, as no line
    // begins there.
    if (top < m_root->GetStart() || top >= m_root->GetEnd())
        top = m_root->GetStart();
    // Only at the very start, with no pixels cut off, is the height above the top known to be 0;
    // elsewhere it is passed as unknown.
    const bool atStart = top == m_root->GetStart() && (hidden == 0 || hidden == kUnknown);
    const int32_t above = atStart ? 0 : kUnknown;
    // The root is given the whole height at once and lays itself out over it; what the text
    // cannot fill is erased below it.
    const DViewBlock::BlockLocation on{area.x,    area.y, area.width, area.height,
                                       documentX, above,  top,        hidden};
    // The off-screen origin stands for the window's corner, so the text area is shifted by the
    // same distance as on screen, such as 16 pixels for a bar of that width on the left.
    const DViewBlock::BlockLocation off{offscreenOrigin.x + (area.x - m_rect.x),
                                        offscreenOrigin.y + (area.y - m_rect.y),
                                        area.width,
                                        area.height,
                                        documentX,
                                        above,
                                        top,
                                        hidden};
    OSTX_TRY(m_root->SetLocation(on, off));
    return m_root->RedrawDocument();
}

// Positions run from 0 to 1000 less the thumb size. The method selects the bottom, a value derived
// from the root's top offset, or 0 for the rest. Without a scrollbar or a root the call succeeds
// and does nothing.
ResultCode DWindow::UpdateScrollbar(uint32_t orientation, uint32_t method) {
    if (orientation != kScrollbarVertical || !m_scrollbars || !m_scrollbar || !m_root)
        return kResultOk;
    const int32_t thumb = std::clamp(m_scrollbars->GetThumbSize(), 0, 1000);
    int32_t position = 0;
    if (method == kAtBottom) {
        position = 1000 - thumb;
    } else if (method == kFromTopOffset) {
        uint32_t top = m_root->GetStart();
        int32_t hidden = 0;
        m_root->GetVerticalScrollLocation(&top, &hidden);
        const uint32_t start = m_root->GetStart();
        const uint32_t span = m_root->GetEnd() - start;
        const uint32_t from = top >= start && top != kViewUnknown ? top - start : 0;
        // With a span of 5000, a top 1000 characters in and a thumb of 200, this gives 800 * 1000
        // / 5000 = 160. The position follows characters, not pixels, so no total height is needed.
        // An empty span gives 0.
        position = int32_t(ConvertFraction(std::min(from, span), span, uint32_t(1000 - thumb)));
        // Anything but the very top keeps the thumb off 0.
        if (position == 0 && (from > 0 || (hidden > 0 && hidden != window_impl::kUnknown)))
            position = 1;
    }
    return m_scrollbars->SetScrollbarPosition(m_scrollbar, position, thumb);
}

// Direction 0 moves up and 1 down, while the amounts reported back are never signed. Both output
// pointers may be null.
ResultCode DWindow::Scroll(uint32_t direction, int32_t pixels, bool* scrolled,
                           int32_t* pixelsScrolled) {
    if (direction > 1 || !m_root)
        return kErrSlideViewBadArgument;
    int32_t amount = direction == 0 ? -pixels : pixels;
    // The amount goes in as the request and comes back as the distance moved: asked for -30 near
    // the top, the root may return -12, reported as 12.
    OSTX_TRY(m_root->Scroll(0, &amount));
    amount = amount < 0 ? -amount : amount;
    if (pixelsScrolled)
        *pixelsScrolled = amount;
    if (scrolled)
        *scrolled = amount != 0;
    // When nothing moved, the view is taken to be at the end it was heading for, and the thumb is
    // put exactly there instead of at a rounded position.
    return UpdateScrollbar(kScrollbarVertical,
                           amount ? kFromTopOffset : (direction == 0 ? kAtTop : kAtBottom));
}

// Like Scroll, but the root decides how far a page is and only reports the distance.
ResultCode DWindow::PageScroll(uint32_t direction, bool* moved) {
    if (direction > 1 || !m_root)
        return kErrSlideViewBadArgument;
    int32_t amount = 0;
    OSTX_TRY(m_root->Page(0, direction == 1, &amount));
    if (moved)
        *moved = amount != 0;
    return UpdateScrollbar(kScrollbarVertical,
                           amount ? kFromTopOffset : (direction == 0 ? kAtTop : kAtBottom));
}

// Turns a scrollbar position of 0 to 1000 into a character offset; larger positions count as 1000.
// For a text from 0 to 5000, position 250 jumps to 1250. The scrollbar itself is not updated here,
// unlike in JumpToCharacterOffset.
ResultCode DWindow::JumpScroll(uint32_t position) {
    if (!m_root)
        return kErrSlideViewBadArgument;
    const uint32_t start = m_root->GetStart();
    const uint32_t end = m_root->GetEnd();
    uint32_t target = start + ConvertFraction(std::min(position, 1000u), 1000, end - start);
    // Position 1000 maps to the end of the text, where no character stands, so the last one is
    // used.
    if (target >= end && end > start)
        target = end - 1;
    return m_root->JumpVertically(target, 0);
}

ResultCode DWindow::JumpToCharacterOffset(uint32_t offset, int32_t linePixels) {
    if (!m_root)
        return kErrSlideViewBadArgument;
    OSTX_TRY(m_root->JumpVertically(offset, linePixels));
    return UpdateScrollbar(kScrollbarVertical, kFromTopOffset);
}

ResultCode DWindow::ShowSelection(const ShowSelectionParams& params) {
    if (!m_root)
        return kErrSlideViewBadArgument;
    OSTX_TRY(window_root::ShowSelection(m_root, params));
    // Showing the selection can scroll the root, so the thumb is brought back in line.
    return UpdateScrollbar(kScrollbarVertical, kFromTopOffset);
}

ResultCode DWindow::ShowCharOffsetSelection(PptCharOffsetSelection selection,
                                            const ShowSelectionParams& params) {
    if (!m_root)
        return kErrSlideViewBadArgument;
    OSTX_TRY(window_root::ShowCharOffsetSelection(m_root, selection, params));
    return UpdateScrollbar(kScrollbarVertical, kFromTopOffset);
}

namespace window_impl {

/// Hands a region over as a malloc'd array, as the engine's callers free it.
ResultCode HandOver(DRect* region, uint32_t count, DRect** rects, unsigned* out) {
    *rects = nullptr;
    *out = 0;
    // An empty region comes back as a null array with count 0, with nothing for the caller to
    // free.
    if (count) {
        *rects = static_cast<DRect*>(std::malloc(sizeof(DRect) * count));
        if (!*rects) {
            // The region is consumed on this path too, so callers must not use or delete it after
            // HandOver.
            delete[] region;
            return kErrSlideViewNoMemory;
        }
        std::copy(region, region + count, *rects);
    }
    delete[] region;
    *out = count;
    return kResultOk;
}

} // namespace window_impl

ResultCode DWindow::GetSelectionRegion(DRect** rects, unsigned* count) {
    if (!rects || !count || !m_root)
        return kErrSlideViewBadArgument;
    DRect* region = nullptr;
    uint32_t n = 0;
    const ResultCode rc = window_root::GetSelectionRegion(m_root, &region, &n);
    if (rc != kResultOk) {
        // The root may have allocated before it failed, and HandOver, which would free the array,
        // is not reached.
        delete[] region;
        return rc;
    }
    return window_impl::HandOver(region, n, rects, count);
}

ResultCode DWindow::GetCharOffsetSelectionRegion(PptCharOffsetSelection selection, DRect** rects,
                                                 unsigned* count) {
    if (!rects || !count || !m_root)
        return kErrSlideViewBadArgument;
    // A selection made backwards arrives with its start after its end, but the root is asked for
    // an ascending range.
    if (selection.start > selection.end)
        std::swap(selection.start, selection.end);
    DRect* region = nullptr;
    uint32_t n = 0;
    // The root can fill in both edges, but they are not passed on to the caller.
    int32_t left = window_impl::kUnknown;
    int32_t right = window_impl::kUnknown;
    const ResultCode rc = window_root::GetRegionForCharacterRange(
        m_root, selection.start, selection.end, &region, &n, &left, &right);
    if (rc != kResultOk) {
        delete[] region;
        return rc;
    }
    return window_impl::HandOver(region, n, rects, count);
}

// Without a root both offsets stay kViewUnknown and the call still succeeds, so callers must test
// the values as well as the result.
ResultCode DWindow::GetCharacterRange(uint32_t* first, uint32_t* last) {
    if (!first || !last)
        return kErrSlideViewBadArgument;
    *first = kViewUnknown;
    *last = kViewUnknown;
    if (!m_root)
        return kResultOk;
    int32_t hidden = 0;
    m_root->GetVerticalScrollLocation(first, &hidden);
    return m_root->GetBottomVerticalScrollLocation(last);
}

ResultCode DWindow::GetJumpCharacterOffset(uint32_t* offset, int32_t* linePixels) {
    if (!offset || !linePixels || !m_root)
        return kErrSlideViewBadArgument;
    m_root->GetVerticalScrollLocation(offset, linePixels);
    // Unknown hidden pixels are given as 0, so the pair can be passed straight to
    // JumpToCharacterOffset.
    if (*linePixels == window_impl::kUnknown)
        *linePixels = 0;
    return kResultOk;
}

// Passes an edit to the root and then realigns the thumb. The change must already be in flat
// offsets, with the flattener updated. With replace set, no request to show the selection is sent.
ResultCode DWindow::UpdateAfterDataChange(const FlattenedDataChange& change, bool replace) {
    if (!m_root)
        return kErrSlideViewBadArgument;
    // The end is included so that text appended after the last character still reaches the root.
    if (change.oldStart >= m_root->GetStart() && change.oldStart <= m_root->GetEnd()) {
        const ResultCode rc = m_root->UpdateAfterDataChange(change);
        // The edit took the changed block's text off the screen: the screen is laid out again
        // at the root's (already updated) top.
        if (rc == kErrSlideViewBlockGone)
            OSTX_TRY(m_root->RedrawDocument());
        else
            OSTX_TRY(rc);
    }
    OSTX_TRY(UpdateScrollbar(kScrollbarVertical, kFromTopOffset));
    if (replace)
        return kResultOk;
    return SendMessageToShowSelection(kShowAfterDataChange);
}

ResultCode DWindow::RedrawDocumentAfterDataChange(uint32_t start, uint32_t end) {
    // An empty range removes the root and leaves it null, so the erase branch below runs; a range
    // that is not empty gets a fresh root placed from the start of the text.
    if (!m_root || start >= end) {
        // The text appeared or went: the root is made anew over the whole area.
        OSTX_TRY(SetCharacterRange(start, end, m_rect.width));
        if (m_root && m_rect.width > 0 && m_rect.height > 0) {
            const DViewBlock::BlockLocation at{m_rect.x,      m_rect.y, m_rect.width,
                                               m_rect.height, 0,        int32_t(kViewUnknown),
                                               kViewUnknown,  0};
            OSTX_TRY(SetViewBlockManagerLocation(at, m_offscreenOrigin));
        } else if (m_canvas && m_rect.width > 0 && m_rect.height > 0) {
            // With no root left to paint over it, the old text has to be erased here.
            OSTX_TRY(m_canvas->EraseRect(kDrawOffscreen, m_rect));
        }
    } else {
        OSTX_TRY(m_root->RedrawDocumentAfterDataChange(start, end));
    }
    OSTX_TRY(UpdateScrollbar(kScrollbarVertical, kFromTopOffset));
    return SendMessageToShowSelection(kShowAfterDataChange);
}

ResultCode DWindow::UpdateAfterSelectionChange(uint32_t start, uint32_t end) {
    if (!m_root)
        return kErrSlideViewBadArgument;
    return window_root::UpdateAfterSelectionChange(m_root, start, end);
}

ResultCode DWindow::UpdateAfterCursorChange(uint32_t offset) {
    if (!m_root)
        return kErrSlideViewBadArgument;
    return window_root::UpdateAfterCursorChange(m_root, offset);
}

ResultCode DWindow::MoveInsertionPoint(uint32_t direction, uint32_t flags, bool* moved) {
    if (!m_root)
        return kErrSlideViewBadArgument;
    bool done = false;
    OSTX_TRY(window_root::MoveInsertionPoint(m_root, direction, flags, &done));
    if (moved)
        *moved = done;
    // Sent whether or not the caret moved, so a caret that was scrolled out of sight can still be
    // brought back.
    return SendMessageToShowSelection(kShowAfterCaretMove);
}

ResultCode DWindow::IsPointInClickableAreaOfWindow(const DPoint& point, bool* inside) {
    if (!inside)
        return kErrSlideViewBadArgument;
    // Right and bottom edges are exclusive: a rectangle at x 10 with width 5 covers 10 to 14.
    const auto in = [&](const DRect& r) {
        return point.x >= r.x && point.x < r.x + r.width && point.y >= r.y &&
               point.y < r.y + r.height;
    };
    *inside = in(m_rect);
    if (*inside && m_scrollbars && m_scrollbar) {
        DRect bar{};
        OSTX_TRY(GetScrollbarLocation(&bar));
        *inside = !in(bar);
    }
    return kResultOk;
}

// Starts a press and records two facts for the events that follow: whether it began in the
// clickable area, and whether the root took it. Other buttons are left unhandled.
ResultCode DWindow::MouseDown(uint32_t button, uint32_t taps, uint32_t flags, const DPoint& point,
                              bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    if (button != 0)
        return kResultOk;
    bool inside = false;
    OSTX_TRY(IsPointInClickableAreaOfWindow(point, &inside));
    // Both flags are set anew before the root is called, so a failure there cannot leave an
    // earlier press's answer behind.
    m_pressed = inside;
    m_pressTaken = false;
    if (inside && m_root) {
        bool taken = false;
        OSTX_TRY(window_root::MouseDown(m_root, button, taps, flags, point, &taken));
        m_pressTaken = taken;
    }
    // A press on the scrollbar or outside the window also ends as handled, but with m_pressed
    // false, so its moves and release are ignored.
    m_lastPointer = point;
    *handled = true;
    return kResultOk;
}

ResultCode DWindow::MouseMove(uint32_t button, uint32_t taps, uint32_t flags, const DPoint& point,
                              bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    // Moves count only after a press inside the clickable area; the pointer itself may have left
    // it since, which keeps a drag going.
    if (button != 0 || !m_pressed)
        return kResultOk;
    // If the root declined the press it is not told of the drag, though the move still counts as
    // handled.
    if (m_pressTaken && m_root) {
        bool taken = false;
        OSTX_TRY(window_root::MouseMove(m_root, button, taps, flags, point, &taken));
    }
    m_lastPointer = point;
    *handled = true;
    return kResultOk;
}

ResultCode DWindow::MouseUp(uint32_t button, uint32_t taps, uint32_t flags, const DPoint& point,
                            bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    if (button != 0 || !m_pressed)
        return kResultOk;
    // The press state is copied and cleared before the root runs, so the press is over even if the
    // root's call fails.
    const bool taken = m_pressTaken;
    m_pressed = false;
    m_pressTaken = false;
    *handled = true;
    if (taken && m_root) {
        bool done = false;
        OSTX_TRY(window_root::MouseUp(m_root, button, taps, flags, point, &done));
        // Runs after the root has dealt with the release, so the model is asked for the selection
        // as it stands then.
        OSTX_TRY(ConditionallySendMessageToShowCursor());
    }
    return kResultOk;
}

ResultCode DWindow::MouseOver(const DPoint& point) {
    if (!m_root)
        return kResultOk;
    const DViewBlock::BlockLocation& at = m_root->GetOnscreen();
    // Tests against the root's own area, which leaves out the scrollbar; points outside it are
    // ignored without an error.
    if (point.x < at.x || point.x >= at.x + at.width || point.y < at.y ||
        point.y >= at.y + at.height)
        return kResultOk;
    return window_root::MouseOver(m_root, point);
}

ResultCode DWindow::RefreshArea(const DRect& area) {
    if (m_root) {
        const DViewBlock::BlockLocation& at = m_root->GetOnscreen();
        // The request is clipped to the root's area: x 0 to 50 against a root starting at x 16
        // refreshes 16 to 50. No overlap means no call.
        const int32_t x0 = std::max(area.x, at.x);
        const int32_t y0 = std::max(area.y, at.y);
        const int32_t x1 = std::min(area.x + area.width, at.x + at.width);
        const int32_t y1 = std::min(area.y + area.height, at.y + at.height);
        if (x1 > x0 && y1 > y0)
            OSTX_TRY(m_root->RefreshOnscreenRect(DRect{x0, y0, x1 - x0, y1 - y0}));
    }
    // The scrollbar gets the unclipped area and works out its own part.
    if (m_scrollbars && m_scrollbar)
        OSTX_TRY(m_scrollbars->RedrawScrollbar(m_scrollbar, area));
    return kResultOk;
}

// Broadcasts on the channel given to Init and passes the reason along; the window does not scroll
// to the selection itself here.
ResultCode DWindow::SendMessageToShowSelection(int32_t reason) {
    DListenerManager* listeners =
        m_helpers && m_helpers->extender ? m_helpers->extender->GetListenerManager() : nullptr;
    if (!listeners)
        return kErrSlideViewBadArgument;
    auto* message = new (std::nothrow) DShowSelectionMessage(reason);
    if (!message)
        return kErrSlideViewNoMemory;
    const ResultCode rc = listeners->BroadcastMessage(m_channel, message);
    // The window gives up its own reference whether or not the broadcast succeeded, which is why
    // the result is kept first.
    message->Release();
    return rc;
}

// Sends the request only for a plain caret in edit mode. After a drag that selected text, start
// and end differ and the view stays where the user left it.
ResultCode DWindow::ConditionallySendMessageToShowCursor() {
    if (!m_helpers || !m_helpers->appState || !m_helpers->model)
        return kResultOk;
    if (m_helpers->appState->GetAppEditMode() != kAppEditModeEdit)
        return kResultOk;
    PptSelection selection{};
    OSTX_TRY(m_helpers->model->GetSelection(&selection));
    // Offsets alone are not enough: offset 3 in two different blocks would look like a caret, so
    // slide and block are compared too.
    if (!IsValidSelection(selection) || selection.start.slide != selection.end.slide ||
        selection.start.block != selection.end.block ||
        selection.start.offset != selection.end.offset)
        return kResultOk;
    return SendMessageToShowSelection(kShowAfterPointerRelease);
}

// The flag has no effect, and the root's check returns nothing to this method, so the result is
// kResultOk either way.
ResultCode DWindow::VerifyScreenIntegrity(bool) {
    if (m_root)
        m_root->VerifyScreenIntegrity();
    return kResultOk;
}

// Scrolls down by the view's height less one line and sets passed when the root moved less than
// that. With height 400 and lines of 20 it asks for 380: a move of 380 gives false, 120 gives
// true.
ResultCode DWindow::RunPageDownTest(bool* passed) {
    if (!passed || !m_root)
        return kErrSlideViewBadArgument;
    const int32_t amount = m_root->GetOnscreen().height - m_canvas->GetMetrics().lineHeight;
    int32_t moved = amount;
    OSTX_TRY(m_root->Scroll(0, &moved));
    *passed = moved < amount;
    return UpdateScrollbar(kScrollbarVertical, kFromTopOffset);
}

// Walks the text down to its end and back up, checking the screen after every step, then realigns
// the thumb. The view is not returned to where it stood before.
ResultCode DWindow::RunScrollTest() {
    if (!m_root)
        return kErrSlideViewBadArgument;
    int32_t amount = m_root->GetOnscreen().height - m_canvas->GetMetrics().lineHeight;
    // An odd step, such as 379 instead of 380, keeps stops from falling on the same pixel rows of
    // even-height lines each time.
    if (amount % 2 == 0)
        amount -= 1;
    // A view no taller than about one line leaves no step to take.
    if (amount <= 0)
        return kResultOk;
    for (int32_t sign : {1, -1}) {
        for (int step = 0; step < window_impl::kMaxScrollSteps; ++step) {
            int32_t moved = sign * amount;
            OSTX_TRY(m_root->Scroll(0, &moved));
            OSTX_TRY(VerifyScreenIntegrity(true));
            // Multiplying by the sign makes both directions comparable; a short move means the end
            // in that direction was reached.
            if (moved * sign < amount)
                break;
        }
    }
    return UpdateScrollbar(kScrollbarVertical, kFromTopOffset);
}

} // namespace Brommel_Ostrane_Stagewell
