// The window of the outline and notes views: it owns the root of the view's block tree, places
// it on screen and in the off-screen copy, turns scroll, page, jump, pointer and caret requests
// into operations on the root, keeps an optional vertical scrollbar in step, and after moves and
// edits asks for the selection to be shown through a message on the view's own queue channel,
// so that it is handled once the current view operation has ended.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/pres-edit-view.h"
#include "slides/engine/view-block-manager.h"
#include "slides/engine/view-utils.h"

namespace Brommel_Ostrane_Stagewell {

class DCanvasManager;
class DCharacterBlockFlattener;
class IRenderDomain;
class IRenderCanvas;

/// What a text block asks of the window it is drawn in.
class IParentWindow {
public:
    /// Whether title lines carry a notes icon for slides that have notes.
    virtual bool DoIDisplayNoteIcons() = 0;

protected:
    virtual ~IParentWindow() = default;
};

/// The record the blocks of one view share for pointer and arrow-key gestures (the sixth
/// pointer of ViewHelpers).
using ViewTapRecord = ViewGestureRecord;

/// A platform's scrollbars as the window drives them. None exists on this platform; tests
/// hand the window a fake.
class IScrollbarManager {
public:
    virtual ~IScrollbarManager() = default;
    virtual int32_t GetScrollbarWidth() = 0;
    /// Whether scrollbars stand at the left edge of a view.
    virtual bool AreScrollbarsOnLeft() = 0;
    virtual int32_t GetThumbSize() = 0;
    OSTX_NODISCARD virtual ResultCode CreateScrollbar(uint32_t orientation, const DRect& rect,
                                                      uint32_t* id) = 0;
    OSTX_NODISCARD virtual ResultCode DestroyScrollbar(uint32_t id) = 0;
    OSTX_NODISCARD virtual ResultCode GetScrollbarRect(uint32_t id, DRect* rect) = 0;
    OSTX_NODISCARD virtual ResultCode MoveScrollbar(uint32_t id, const DRect& rect) = 0;
    /// Position 0 (top) to 1,000 less the thumb size.
    OSTX_NODISCARD virtual ResultCode SetScrollbarPosition(uint32_t id, int32_t position,
                                                           int32_t thumb) = 0;
    OSTX_NODISCARD virtual ResultCode RedrawScrollbar(uint32_t id, const DRect& area) = 0;
};

constexpr uint32_t kScrollbarVertical = 1;
/// A scroll that did not come from a scrollbar.
constexpr uint32_t kNoScrollbar = 0x7FFF7FFF;
/// Reasons of the window's show-selection messages.
constexpr int32_t kShowAfterDataChange = 1;
constexpr int32_t kShowAfterPointerRelease = 3;
constexpr int32_t kShowAfterCaretMove = 4;

class DWindow : public IParentWindow {
public:
    enum ScrollbarUpdateMethod : uint32_t { kFromTopOffset = 0, kAtTop = 1, kAtBottom = 2 };

    DWindow() = default;
    ~DWindow() override;
    DWindow(const DWindow&) = delete;
    DWindow& operator=(const DWindow&) = delete;

    /// kErrSlideViewBadArgument for invalid shared objects or a missing flattener, domain,
    /// canvas or canvas manager. `channel` is the view's queue channel (2004 outline, 2006
    /// notes).
    OSTX_NODISCARD ResultCode Init(ViewHelpers* helpers, IScrollbarManager* scrollbars,
                                   DCharacterBlockFlattener* flattener, IRenderDomain* domain,
                                   IRenderCanvas* canvas, DCanvasManager* manager, bool noteIcons,
                                   unsigned channel);
    /// Replaces the root: a notes root for the notes flattener, else an outline root.
    OSTX_NODISCARD ResultCode SetCharacterRange(uint32_t start, uint32_t end, int32_t width);
    /// Places the view and lays the root out over its height from the location's top offset
    /// (the root's start when unknown). A root placed before keeps its own top.
    OSTX_NODISCARD ResultCode SetLocation(const DViewBlock::BlockLocation& location,
                                          const DPoint& offscreenOrigin);
    /// Direction 0 towards the start, 1 towards the end.
    OSTX_NODISCARD ResultCode Scroll(uint32_t direction, int32_t pixels, bool* scrolled,
                                     int32_t* pixelsScrolled);
    OSTX_NODISCARD ResultCode PageScroll(uint32_t direction, bool* moved);
    /// Jumps to a scrollbar position, 0 to 1,000.
    OSTX_NODISCARD ResultCode JumpScroll(uint32_t position);
    OSTX_NODISCARD ResultCode JumpToCharacterOffset(uint32_t offset, int32_t linePixels);
    OSTX_NODISCARD ResultCode ShowSelection(const ShowSelectionParams& params);
    OSTX_NODISCARD ResultCode ShowCharOffsetSelection(PptCharOffsetSelection selection,
                                                      const ShowSelectionParams& params);
    /// Rectangles covering the model's selection, allocated with malloc for the caller.
    OSTX_NODISCARD ResultCode GetSelectionRegion(DRect** rects, unsigned* count);
    OSTX_NODISCARD ResultCode GetCharOffsetSelectionRegion(PptCharOffsetSelection selection,
                                                           DRect** rects, unsigned* count);
    /// The first and the last offset shown; kViewUnknown twice without a root.
    OSTX_NODISCARD ResultCode GetCharacterRange(uint32_t* first, uint32_t* last);
    OSTX_NODISCARD ResultCode GetJumpCharacterOffset(uint32_t* offset, int32_t* linePixels);
    /// An edit in the view's flat offsets; `replace` marks one made by find and replace, which
    /// shows its result itself.
    OSTX_NODISCARD ResultCode UpdateAfterDataChange(const FlattenedDataChange& change,
                                                    bool replace);
    OSTX_NODISCARD ResultCode RedrawDocumentAfterDataChange(uint32_t start, uint32_t end);
    OSTX_NODISCARD ResultCode UpdateAfterSelectionChange(uint32_t start, uint32_t end);
    OSTX_NODISCARD ResultCode UpdateAfterCursorChange(uint32_t offset);
    OSTX_NODISCARD ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags, bool* moved);
    OSTX_NODISCARD ResultCode MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled);
    OSTX_NODISCARD ResultCode MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled);
    OSTX_NODISCARD ResultCode MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                      const DPoint& point, bool* handled);
    OSTX_NODISCARD ResultCode MouseOver(const DPoint& point);
    OSTX_NODISCARD ResultCode IsPointInClickableAreaOfWindow(const DPoint& point, bool* inside);
    /// Redraws an area of the view from the blocks' off-screen copy.
    OSTX_NODISCARD ResultCode RefreshArea(const DRect& area);
    void SetHideToolbarButtonLocation(const DRect& location) { m_hideToolbar = location; }
    bool DoIDisplayNoteIcons() override { return m_noteIcons; }
    bool IsScrollbarIDInWindow(uint32_t id) const { return m_scrollbar != 0 && id == m_scrollbar; }
    OSTX_NODISCARD ResultCode SendMessageToShowSelection(int32_t reason);
    /// Reason 3 when editing is allowed and the model's selection is a valid insertion point.
    OSTX_NODISCARD ResultCode ConditionallySendMessageToShowCursor();

    // Self-tests of the scrolling code.
    OSTX_NODISCARD ResultCode VerifyScreenIntegrity(bool full);
    /// Scrolls down by the height less a line; true when less than that could move.
    OSTX_NODISCARD ResultCode RunPageDownTest(bool* passed);
    OSTX_NODISCARD ResultCode RunScrollTest();

    /// The scrollbar's rectangle: the window's height at its right (or left) edge, cut short
    /// above the hide-toolbar button when it would run under it.
    OSTX_NODISCARD ResultCode GetScrollbarLocation(DRect* rect) const;
    OSTX_NODISCARD ResultCode UpdateScrollbar(uint32_t orientation, uint32_t method);

    DViewBlockManager* GetRoot() const { return m_root; }
    const DRect& GetRect() const { return m_rect; }
    uint32_t GetScrollbarId() const { return m_scrollbar; }
    bool IsPressed() const { return m_pressed; }
    bool IsPressTaken() const { return m_pressTaken; }
    /// How far below its on-screen place a block stands in the off-screen window.
    int32_t GetOffscreenOffset() const { return m_offscreenOrigin.y - m_rect.y; }

private:
    OSTX_NODISCARD ResultCode SetViewBlockManagerLocation(const DViewBlock::BlockLocation& location,
                                                          const DPoint& offscreenOrigin);
    /// The area the root gets: the window less the scrollbar.
    DRect AdjustViewBlockManagerArea(const DRect& rect) const;
    int32_t ScrollbarWidth() const;

    DRect m_rect{0, 0, 0, 0};
    ViewHelpers* m_helpers = nullptr;
    IScrollbarManager* m_scrollbars = nullptr;
    DViewBlockManager* m_root = nullptr;
    uint32_t m_scrollbar = 0;
    DCharacterBlockFlattener* m_flattener = nullptr;
    bool m_noteIcons = false;
    bool m_pressed = false;
    bool m_pressTaken = false;
    DPoint m_lastPointer{0, 0};
    DRect m_hideToolbar{0, 0, 0, 0};
    DCanvasManager* m_manager = nullptr;
    unsigned m_channel = 2003;
    IRenderDomain* m_domain = nullptr;
    IRenderCanvas* m_canvas = nullptr;
    DPoint m_offscreenOrigin{0, 0};
};

} // namespace Brommel_Ostrane_Stagewell
