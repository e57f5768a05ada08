// An inner node of the outline and notes views' block tree: it keeps the children that touch
// its visible area stacked from its top edge down, makes the ones that scroll into view and
// deletes the ones that leave it, moving the pixels that stay visible instead of redrawing them.
// Subclasses say only which child covers an offset (CreateViewBlock).
#pragma once

#include <cstdint>
#include <memory>

#include "slides/engine/view-block.h"

namespace Brommel_Ostrane_Stagewell {

/// No usable vertical position to start laying out from.
constexpr ResultCode kErrSlideViewNoStart = 0x07372AFF;

/// What a text block asks of its parent when one of its lines changes height.
class IMidBlockShifter {
public:
    virtual ~IMidBlockShifter() = default;
    /// How many pixels lie between the line's bottom (on screen) and the area's bottom.
    OSTX_NODISCARD virtual ResultCode GetNumPixelsAvailableBelowLine(int32_t lineY,
                                                                     int32_t* pixels) = 0;
    /// Moves the pixels below the line by `amount` (down when positive); `*lost` gives the
    /// pixels pushed out below the area.
    OSTX_NODISCARD virtual ResultCode ShiftPixelsBelowLine(int32_t lineY, int32_t amount,
                                                           int32_t* lost, DViewBlock* child) = 0;
};

class DViewBlockManager : public DViewBlock, public IMidBlockShifter {
public:
    enum ExpansionType : uint32_t { kExpandScroll = 0, kExpandPage = 1, kExpandLocate = 2 };

    DViewBlockManager() = default;
    ~DViewBlockManager() override = default;

    OSTX_NODISCARD ResultCode Init(uint32_t start, uint32_t end, int32_t width,
                                   int32_t documentHeight, uint32_t flags, ViewHelpers* helpers,
                                   IRenderCanvas* canvas, IMidBlockShifter* parent,
                                   DPowerPointFlattener* flattener, IParentWindow* window) override;
    /// Deletes the children and takes the new place; the area starts with no visible height.
    OSTX_NODISCARD ResultCode SetLocation(const BlockLocation& onscreen,
                                          const BlockLocation& offscreen) override;
    /// Moves this block and every child in one window.
    OSTX_NODISCARD ResultCode UpdateAfterShift(uint32_t window, uint32_t axis,
                                               int32_t amount) override;
    OSTX_NODISCARD ResultCode ShiftOnscreenBorder(uint32_t border, int32_t* amount) override;

    /// Positive pixels move the content up (towards the end of the text). Gives back how far
    /// the content moved.
    OSTX_NODISCARD ResultCode Scroll(uint32_t axis, int32_t* pixels);
    /// A page is the area's height less one line; gives back how far the content moved.
    OSTX_NODISCARD ResultCode Page(uint32_t axis, bool towardsEnd, int32_t* pixels);
    /// Shows the area from `topOffset` with `topLinePixels` of its line hidden above.
    OSTX_NODISCARD ResultCode JumpVertically(uint32_t topOffset, int32_t topLinePixels);
    /// Lays the visible area out again at the current top.
    OSTX_NODISCARD ResultCode RedrawDocument();
    /// The range became [start, end): a top past either end is brought inside, then redraw.
    OSTX_NODISCARD ResultCode RedrawDocumentAfterDataChange(uint32_t start, uint32_t end);
    /// `delta` characters typed (positive) or taken out (negative) at `changeStart`: the
    /// change below, with the ranges that follow from it.
    OSTX_NODISCARD ResultCode UpdateAfterDataChange(uint32_t changeStart, int32_t delta);
    /// The child holding the change lays its lines out again and the pixels below move with
    /// what changed height; later children only have their ranges moved. A child whose text
    /// left the screen gives kErrSlideViewBlockGone, passed up unchanged.
    OSTX_NODISCARD ResultCode UpdateAfterDataChange(const FlattenedDataChange& change) override;

    OSTX_NODISCARD ResultCode PrepareForExpansion(uint32_t type, uint32_t axis, int32_t pixels,
                                                  int32_t* possible, bool* found) override;
    OSTX_NODISCARD ResultCode CalculateDocHeight(uint32_t* height, uint32_t limit) override;
    /// The top offset and line pixels that show `*pixels` above the end of the range.
    OSTX_NODISCARD ResultCode ProjectJumpOffsetsFromBottom(int32_t* pixels, uint32_t* offset,
                                                           int32_t* linePixels) override;
    OSTX_NODISCARD ResultCode GetBottomVerticalScrollLocation(uint32_t* offset) override;
    OSTX_NODISCARD ResultCode RefreshOnscreenRect(const DRect& rect) override;
    void ShiftCharacterRange(int32_t delta) override;

    // IMidBlockShifter
    OSTX_NODISCARD ResultCode GetNumPixelsAvailableBelowLine(int32_t lineY,
                                                             int32_t* pixels) override;
    OSTX_NODISCARD ResultCode ShiftPixelsBelowLine(int32_t lineY, int32_t amount, int32_t* lost,
                                                   DViewBlock* child) override;

    /// Children made and measured while preparing a move, waiting above or below the area.
    const DViewBlockList& GetPrepared() const { return m_prepared; }
    const DViewBlockList& GetChildren() const { return m_children; }

    // Selection, caret and pointer (view-block-manager-selection.cpp).
    /// Brings the model's selection into view the way `params` asks, scrolling or jumping.
    OSTX_NODISCARD ResultCode ShowSelection(const ShowSelectionParams& params);
    OSTX_NODISCARD ResultCode GetSelectionToShow(const ShowSelectionParams& params,
                                                 PptCharOffsetSelection* selection, bool* mustShow);
    OSTX_NODISCARD ResultCode ShowCharOffsetSelection(PptCharOffsetSelection selection,
                                                      const ShowSelectionParams& params);
    OSTX_NODISCARD ResultCode DetermineSelectionVisibility(
        PptCharOffsetSelection selection, const ShowSelectionParams& params, int32_t top,
        int32_t height, SelectionVisibility* visibility) override;
    OSTX_NODISCARD ResultCode LocateSelectionVertically(PptCharOffsetSelection selection,
                                                        const ShowSelectionParams& params,
                                                        LocateSelectionVertParams* record) override;
    OSTX_NODISCARD ResultCode LocateSelectionAboveScreen(PptCharOffsetSelection selection,
                                                         const ShowSelectionParams& params,
                                                         LocateSelectionVertParams* record);
    OSTX_NODISCARD ResultCode LocateSelectionBelowScreen(PptCharOffsetSelection selection,
                                                         const ShowSelectionParams& params,
                                                         LocateSelectionVertParams* record);
    /// The rectangles (screen coordinates, a new[] array) covering the model's selection.
    OSTX_NODISCARD ResultCode GetSelectionRegion(DRect** region, uint32_t* count);
    OSTX_NODISCARD ResultCode GetRegionForCharacterRange(uint32_t start, uint32_t end,
                                                         DRect** region, uint32_t* count,
                                                         int32_t* left, int32_t* right) override;
    /// Directions 0, 2, 4 search backwards, 1, 3, 5 forwards, across blocks; others move
    /// nothing. Nothing is scrolled here.
    OSTX_NODISCARD ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags,
                                                 bool* moved) override;
    OSTX_NODISCARD ResultCode MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                      const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseOver(const DPoint& point) override;
    OSTX_NODISCARD ResultCode UpdateAfterSelectionChange(uint32_t start, uint32_t end) override;
    OSTX_NODISCARD ResultCode UpdateAfterCursorChange(uint32_t offset) override;
    OSTX_NODISCARD ResultCode MeasureContentAboveTop(uint32_t limit, uint32_t* pixels) override;
    OSTX_NODISCARD ResultCode MeasureContentBelowBottom(uint32_t limit, uint32_t* pixels) override;
    /// The model's selection in this view's flattened offsets (not ordered).
    OSTX_NODISCARD ResultCode GetCharOffsetSelection(PptCharOffsetSelection* selection);
    static uint32_t GetImportantSelectionOffset(PptCharOffsetSelection selection,
                                                const ShowSelectionParams& params);

protected:
    /// Moves the content by `pixels` (positive: up), copying what stays visible and laying
    /// out the strip that comes in; a move prepared beforehand takes the prepared children.
    OSTX_NODISCARD ResultCode ScrollWithinSelf(int32_t pixels);
    /// Erases `pixels` rows directly below the area and takes them into it.
    OSTX_NODISCARD ResultCode ExpandBottomWhiteSpace(int32_t pixels);
    /// A new, initialised child covering `offset` (not yet placed).
    OSTX_NODISCARD virtual ResultCode CreateViewBlock(uint32_t offset, DViewBlock** block) = 0;

    /// Places a child at on-screen `y` with height 0 (see the rewriting of the start position).
    OSTX_NODISCARD ResultCode SetViewBlockLocation(DViewBlock* child, int32_t y,
                                                   int32_t pixelsAbove, uint32_t topOffset,
                                                   int32_t topLinePixels);

    /// The child under the point, or a block made and placed for it (`created`: the caller
    /// deletes it).
    OSTX_NODISCARD ResultCode GetClosestBlockToLocation(const DPoint& point, DViewBlock** block,
                                                        bool* created);
    OSTX_NODISCARD ResultCode MoveInsertionPointUp(uint32_t direction, uint32_t flags, bool* moved);
    OSTX_NODISCARD ResultCode MoveInsertionPointDown(uint32_t direction, uint32_t flags,
                                                     bool* moved);
    /// The laid-out child holding `offset`, or a block made for it (`temporary` owns it).
    OSTX_NODISCARD ResultCode ChildOrTemporary(uint32_t offset, DViewBlock** block,
                                               std::unique_ptr<DViewBlock>* temporary);

private:
    OSTX_NODISCARD ResultCode ExpandBottomOnscreenBorder(int32_t pixels, int32_t* added);
    OSTX_NODISCARD ResultCode ShrinkBottomOnscreenBorder(int32_t pixels, int32_t* moved);
    OSTX_NODISCARD ResultCode ExpandTopOnscreenBorder(int32_t pixels, int32_t* added);
    OSTX_NODISCARD ResultCode ShrinkTopOnscreenBorder(int32_t pixels, int32_t* moved);
    /// After a child's edit moved the pixels below it: children pushed out go, the rows left
    /// uncovered are laid out again.
    OSTX_NODISCARD ResultCode SettleAfterEdit();
    OSTX_NODISCARD ResultCode CopyScrollRect(uint32_t window, int32_t pixels);
    /// Rows from the top edge covered by children.
    int32_t ChildrenBottom() const;
    /// Off-screen y less on-screen y for a child placed now.
    int32_t OffscreenShift() const;
    void UpdateVerticalScrollLocation();
    /// The child holding `offset`, taken from the prepared children or made; the caller owns it.
    OSTX_NODISCARD ResultCode TakeChild(uint32_t offset, DViewBlock** block);
    /// The child holding `offset` made and measured into the prepared list (at its front or
    /// back) unless it is there already; it stays owned by the list.
    OSTX_NODISCARD ResultCode PrepareChild(uint32_t offset, bool atFront, uint32_t* height,
                                           DViewBlock** block);

    DViewBlockList m_children;
    DViewBlockList m_prepared;
    bool m_growingTop = false; // inside ExpandTopOnscreenBorder
};

} // namespace Brommel_Ostrane_Stagewell
