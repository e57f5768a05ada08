// The leaf of the outline and notes views' block tree: one text block of a slide, or a slide's
// notes. It keeps a window of its lines in a line store, composed on demand from safe starts
// (paragraph starts) by the view's render engine, and answers heights from them.
#pragma once

#include <cstdint>

#include "slides/engine/cursor.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/render-engine.h"
#include "slides/engine/view-block.h"

namespace Brommel_Ostrane_Stagewell {

/// How far from the stored lines a request may lie and still be composed onto them; beyond it
/// the store starts again from the request's safe start.
constexpr uint32_t kLineStoreReach = 1500;

class DTextBlock : public DViewBlock, public ICursorHelper {
public:
    /// `domain` is the text the view's flattener lays out.
    explicit DTextBlock(IRenderDomain* domain) : m_domain(domain) {}
    ~DTextBlock() override;

    OSTX_NODISCARD ResultCode Init(uint32_t start, uint32_t end, int32_t width,
                                   int32_t documentHeight, uint32_t flags, ViewHelpers* helpers,
                                   IRenderCanvas* canvas, IMidBlockShifter* parent,
                                   DPowerPointFlattener* flattener, IParentWindow* window) override;
    /// Places the block and finds its top line: its start (pixels above 0), its last line
    /// hidden above (entered from below: top offset and pixels above unknown), the line at the
    /// pixels above, or the given top offset (its hidden pixels kept inside the line).
    OSTX_NODISCARD ResultCode SetLocation(const BlockLocation& onscreen,
                                          const BlockLocation& offscreen) override;
    /// Draws the block's lines from its top line down through its visible height, through the
    /// off-screen band to the screen, and records the lines on screen.
    OSTX_NODISCARD ResultCode DrawVisibleLines();
    /// How many of `pixels` the block's content lets a scroll (type 0) or a page (type 1) move
    /// (negative upwards), and for a page whether the move is whole.
    OSTX_NODISCARD ResultCode PrepareForExpansion(uint32_t type, uint32_t axis, int32_t pixels,
                                                  int32_t* possible, bool* found) override;
    /// For a jump to the end: walks back from the last line until `*pixels` are covered and
    /// gives the line reached and how much of it lies above them; `*pixels` becomes what the
    /// block leaves uncovered.
    OSTX_NODISCARD ResultCode ProjectJumpOffsetsFromBottom(int32_t* pixels, uint32_t* offset,
                                                           int32_t* linePixels) override;
    /// The end of the last line on screen.
    OSTX_NODISCARD ResultCode GetBottomVerticalScrollLocation(uint32_t* offset) override;
    /// Adds the rectangles of [start, end) on screen to a region (AddRectangleToRegion): lines
    /// the range enters from above start at `*left`, lines it leaves below end at `*right`,
    /// and the region is padded out to both. An empty range on screen gives a rectangle of no
    /// width; a range wholly off screen gives none.
    OSTX_NODISCARD ResultCode GetRegionForCharacterRange(uint32_t start, uint32_t end,
                                                         DRect** region, uint32_t* count,
                                                         int32_t* left, int32_t* right) override;
    /// Composes the lines again from the first one the edit can reach (walking back while a
    /// word could move to the previous line), draws them, and has the parent move the pixels
    /// below by the change in height, from the first unchanged line on. A block cut by the
    /// area's bottom that shrank grows into the rows it freed.
    OSTX_NODISCARD ResultCode UpdateAfterDataChange(const FlattenedDataChange& change) override;
    /// Redraws the lines on screen that [start, end] touches, as one band.
    OSTX_NODISCARD ResultCode UpdateAfterSelectionChange(uint32_t start, uint32_t end) override;
    /// Sets the caret up at the offset when its line is on screen and switches it on: 2 units
    /// wide, 1 unit left of the character's edge, never left of the block or past its right
    /// edge. With `atLineEnd` the caret stands behind the character before the offset.
    OSTX_NODISCARD ResultCode EnableCursorAtOffset(uint32_t offset, bool atLineEnd);
    /// Moves the on-screen border as far as the block allows (top down at most the height, up
    /// at most the pixels above; bottom up at most the height).
    OSTX_NODISCARD ResultCode ShiftOnscreenBorder(uint32_t border, int32_t* amount) override;
    void ShiftCharacterRange(int32_t delta) override;
    int32_t GetDocHeight() const override {
        return m_heightKnown ? m_documentHeight : int32_t(kViewUnknown);
    }

    /// The line holding `offset` (with `atEnd`, the block's end stands for its last
    /// character), composing and storing lines as needed; kErrSlideViewNoSuchLine outside the
    /// block.
    OSTX_NODISCARD ResultCode PrepareLineManager(uint32_t offset, bool atEnd, DLineInfo* line);
    OSTX_NODISCARD ResultCode ForceGetPrevLineInfo(DLineInfo* line);
    OSTX_NODISCARD ResultCode ForceGetNextLineInfo(DLineInfo* line);
    /// Heights of the lines from the one holding `from` through the one holding to - 1; with a
    /// limit other than kViewUnknown, kViewUnknown as soon as the sum passes it.
    OSTX_NODISCARD ResultCode CalculateHeightFromCharOffsets(uint32_t from, uint32_t to,
                                                             uint32_t limit, uint32_t* height);
    OSTX_NODISCARD ResultCode CalculateDocHeight(uint32_t* height, uint32_t limit) override;
    /// Whether document y lies inside the block's content.
    OSTX_NODISCARD ResultCode PrepareBlockAtVerticalLocation(int32_t y, bool* found);

    /// Copies the block's part of `rect` from the off-screen copy to the screen.
    OSTX_NODISCARD ResultCode RefreshOnscreenRect(const DRect& rect) override;

    // ICursorHelper
    OSTX_NODISCARD ResultCode EraseCursor(const DRect& rect) override;
    void GetBoundingRect(DRect* rect) override;

    // Pointer, keys and locating (text-block-input.cpp).
    OSTX_NODISCARD ResultCode MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                      const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseOver(const DPoint& point) override;
    OSTX_NODISCARD ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags,
                                                 bool* moved) override;
    /// The visible word around a flat offset, clamped to the block.
    OSTX_NODISCARD ResultCode GetVisibleWordBounds(uint32_t offset, uint32_t* start, uint32_t* end);
    /// Broadcasts the switch to the slide view (kind 1) or the notes view (kind 2) for the
    /// slide of `lineStart`.
    OSTX_NODISCARD ResultCode ActivateTapChar(uint32_t kind, uint32_t lineStart);
    OSTX_NODISCARD ResultCode DetermineSelectionVisibility(
        PptCharOffsetSelection selection, const ShowSelectionParams& params, int32_t top,
        int32_t height, SelectionVisibility* visibility) override;
    OSTX_NODISCARD ResultCode LocateSelectionVertically(PptCharOffsetSelection selection,
                                                        const ShowSelectionParams& params,
                                                        LocateSelectionVertParams* record) override;
    OSTX_NODISCARD ResultCode JumpToSelectionVertically(bool upwards, bool nearEnd,
                                                        PptCharOffsetSelection selection,
                                                        const ShowSelectionParams& params,
                                                        LocateSelectionVertParams* record);
    OSTX_NODISCARD ResultCode UpdateAfterCursorChange(uint32_t offset) override;
    OSTX_NODISCARD ResultCode MeasureContentAboveTop(uint32_t limit, uint32_t* pixels) override;
    OSTX_NODISCARD ResultCode MeasureContentBelowBottom(uint32_t limit, uint32_t* pixels) override;
    /// The character under a point on screen: its offset (kViewUnknown outside the block's
    /// lines), the line's start, the tap kind and whether it stands at the line's end.
    OSTX_NODISCARD ResultCode GetCharacterAtPosition(const DPoint& point, bool snap,
                                                     uint32_t* offset, uint32_t* lineStart,
                                                     uint32_t* tapKind, bool* atLineEnd);

    DLineManager* GetLineStore() { return m_lines; }
    bool IsHeightKnown() const { return m_heightKnown; }

private:
    RenderSettings Settings(uint32_t start) const;
    /// Draws the rows [from, to) of the block's visible content (rows count from its top edge)
    /// and gives the row at which the content ended, at most `to`. `offscreenTop` is the
    /// off-screen y of the top edge when the two locations are not in step (while the top
    /// border grows); kViewUnknown takes the off-screen location's.
    OSTX_NODISCARD ResultCode DrawBand(int32_t from, int32_t to, int32_t* reached,
                                       int32_t offscreenTop = int32_t(kViewUnknown));
    /// The top line after the top edge moved down by `pixels` inside the content.
    OSTX_NODISCARD ResultCode MoveTopDown(int32_t pixels);
    /// Walks up from the top line by at most `pixels`; gives what exists above.
    OSTX_NODISCARD ResultCode MoveTopUp(int32_t pixels, int32_t* moved);
    void SetTop(uint32_t top, int32_t hidden);
    /// The first stored line an edit at `at` can change, and its y from the block's top edge.
    OSTX_NODISCARD ResultCode FindFirstAffectedLine(uint32_t at, uint32_t* index, uint32_t* start,
                                                     int32_t* y);
    /// Composes from `from` and stores lines until the one holding `target` (or the block's
    /// end) is stored.
    OSTX_NODISCARD ResultCode ComposeInto(DLineManager* store, uint32_t from, uint32_t target);

    ViewGestureRecord* Gesture();
    /// Sets the model's selection from flat offsets inside this block.
    OSTX_NODISCARD ResultCode SetModelSelection(uint32_t start, uint32_t end);
    OSTX_NODISCARD ResultCode ModelSelection(PptCharOffsetSelection* selection);
    OSTX_NODISCARD ResultCode MoveInsertionPointLeft(uint32_t flags, PptCharOffsetSelection* sel,
                                                     bool* moved);
    OSTX_NODISCARD ResultCode MoveInsertionPointRight(uint32_t flags, PptCharOffsetSelection* sel,
                                                      bool* moved);
    OSTX_NODISCARD ResultCode MoveInsertionPointVertically(bool down, uint32_t flags,
                                                           PptCharOffsetSelection* sel,
                                                           bool* moved);
    OSTX_NODISCARD ResultCode DoDragScroll(const DPoint& point);
    /// Heights of the lines from the one holding `from` through the one holding to - 1, without
    /// letting a far request empty the lines kept for the screen.
    OSTX_NODISCARD ResultCode MeasureBetween(uint32_t from, uint32_t to, uint32_t limit,
                                             uint32_t* height);
    /// The line holding `offset` (the block's end standing for its last character), likewise.
    OSTX_NODISCARD ResultCode LineAt(uint32_t offset, DLineInfo* line);

    IRenderDomain* m_domain;
    DLineManager* m_lines = nullptr;
    /// Used when the view gives no shared gesture record.
    ViewGestureRecord m_ownGesture{};
    DRect m_band{0, 0, 0, 0};
    bool m_heightKnown = false;
};

} // namespace Brommel_Ostrane_Stagewell
