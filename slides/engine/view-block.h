// The blocks the outline and notes views are cut into: each owns a range of the view's
// flattened text and knows where it stands on screen and in the off-screen copy. Only blocks
// that touch the visible area exist; the block managers make and delete them as the view
// scrolls. DViewBlockList is the owning array a manager keeps its children in.
#pragma once

#include <cstdint>

#include "core/messages.h"
#include "core/rect.h"
#include "core/result.h"
#include "slides/engine/engine-view.h"
#include "slides/engine/pres-edit-view.h"
#include "slides/engine/view-utils.h"

namespace Brommel_Ostrane_Stagewell {

class IRenderCanvas;
class DPowerPointFlattener;
class IMidBlockShifter;
class IParentWindow;

constexpr ResultCode kErrSlideViewNoBlock = 0x07372A04;
/// A missing out pointer for a scroll location.
constexpr ResultCode kErrSlideViewNoOutput = 0x07370902;
/// An edit left none of a text block on screen.
constexpr ResultCode kErrSlideViewBlockGone = 0x07372A08;

/// A press or drag that hit no character.
constexpr ResultCode kErrSlideViewNoHit = 0x07372A09;

/// What the blocks of one view remember between pointer and key events (the last pointer of
/// ViewHelpers): the column a run of vertical moves keeps, whether the caret stands at the end
/// of its line rather than the start of the next, and what the current drag extends by.
struct ViewGestureRecord {
    int32_t desiredX = 0x7FFF7FFF;
    bool caretAtLineEnd = false;
    uint32_t dragUnit = 0;            ///< 0 character, 1 word, 2 whole block
    uint32_t dragAnchor = 0x7FFF7FFF; ///< flat offset where the drag started
    bool tapPending = false;          ///< a press hit a slide box or note icon
    uint32_t tappedLine = 0x7FFF7FFF; ///< start of the line that press hit
    DPoint mouseDown{0, 0};

    void Reset() { *this = ViewGestureRecord{}; }
};

/// Arrow keys and the flags they carry.
constexpr uint32_t kMoveUp = 0;
constexpr uint32_t kMoveDown = 1;
constexpr uint32_t kMoveLeft = 2;
constexpr uint32_t kMoveRight = 3;
constexpr uint32_t kMoveExtend = 1; ///< the start stays, the end moves
constexpr uint32_t kMoveByWord = 2; ///< by word (left, right) or to the block's edge (up, down)
/// The release that a real pointer sends; without it a slide-box or note-icon tap switches
/// the view.
constexpr uint32_t kMouseFromPointer = 4;

/// Channel and messages that blocks send; nothing listens.
constexpr unsigned kViewBlockChannel = 2003;
constexpr uint32_t kPptMsgSwitchView = 7;
constexpr uint32_t kPptMsgDragScroll = 17;

class DDragScrollMessage : public DMessage {
public:
    DDragScrollMessage(uint32_t dir, int32_t pixels)
        : DMessage(kPptMsgDragScroll), direction(dir), amount(pixels) {}
    uint32_t direction; ///< 0 up, 1 down, 2 left, 3 right
    int32_t amount;

protected:
    ~DDragScrollMessage() override = default;
};

class DSwitchViewMessage : public DMessage {
public:
    DSwitchViewMessage() : DMessage(kPptMsgSwitchView) {}
    uint32_t viewMode = 0;
    uint16_t hundred = 100;
    uint16_t slide = 0;

protected:
    ~DSwitchViewMessage() override = default;
};

class DViewBlock {
public:
    struct BlockLocation {
        int32_t x, y, width, height;
        int32_t documentX;
        int32_t pixelsAbove;   ///< 0x7FFF7FFF when unknown
        uint32_t topOffset;    ///< 0x7FFF7FFF when unknown
        int32_t topLinePixels; ///< 0x7FFF7FFF when unknown
    };
    enum BorderType : uint32_t { kBorderTop = 0, kBorderBottom = 1 };
    /// Whether a selection needs moving into view: 0 no, 1 show it whole, 2 not visible.
    enum SelectionVisibility : uint32_t {
        kSelectionShown = 0,
        kSelectionShowWhole = 1,
        kSelectionNotVisible = 2
    };
    /// A locate request on its way down the tree and its answer on the way back.
    struct LocateSelectionVertParams {
        uint32_t direction;     ///< 0 not known, 1 the selection lies below, 2 above
        int32_t pixels;         ///< the visible height - 1 (0 for an area of height 0)
        int32_t scrollResult;   ///< pixels to scroll; 0x7FFF7FFF: jump instead
        int32_t height;         ///< the visible height
        uint8_t flag;           ///< the scroll is limited to `pixels`
        uint32_t jumpOffset;    ///< top offset for a jump
        int32_t jumpLinePixels; ///< top line pixels for a jump
        int32_t jumpHeight;     ///< pixels still to fill above the selection for a jump
    };

    DViewBlock() = default;
    virtual ~DViewBlock() = default;
    DViewBlock(const DViewBlock&) = delete;
    DViewBlock& operator=(const DViewBlock&) = delete;

    OSTX_NODISCARD virtual ResultCode Init(uint32_t start, uint32_t end, int32_t width,
                                           int32_t documentHeight, uint32_t flags,
                                           ViewHelpers* helpers, IRenderCanvas* canvas,
                                           IMidBlockShifter* parent,
                                           DPowerPointFlattener* flattener, IParentWindow* window);
    OSTX_NODISCARD virtual ResultCode SetLocation(const BlockLocation& onscreen,
                                                  const BlockLocation& offscreen);
    /// Moves the y of one location (window 0 on screen, 1 off screen); vertical axis only.
    OSTX_NODISCARD virtual ResultCode UpdateAfterShift(uint32_t window, uint32_t axis,
                                                       int32_t amount);
    /// Moves a border of both locations; `amount` gives back how far the on-screen one moved.
    OSTX_NODISCARD virtual ResultCode ShiftBothWindowBorders(uint32_t border, int32_t* amount,
                                                             int32_t requested);
    OSTX_NODISCARD virtual ResultCode ShiftOnscreenBorder(uint32_t border, int32_t* amount) = 0;
    OSTX_NODISCARD virtual ResultCode ShiftOffscreenBorder(uint32_t border, int32_t amount);
    virtual void GetVerticalScrollLocation(uint32_t* topOffset, int32_t* topLinePixels) const;
    virtual int32_t GetDocHeight() const { return m_documentHeight; }
    virtual void ShiftCharacterRange(int32_t delta);
    virtual void VerifyScreenIntegrity() {}

    // Selection, caret and pointer: text blocks answer for their lines, managers pass on to
    // the child concerned. The base answers kErrSlideViewBadArgument (nothing to show, move or
    // hit).
    OSTX_NODISCARD virtual ResultCode
    DetermineSelectionVisibility(PptCharOffsetSelection selection,
                                 const ShowSelectionParams& params, int32_t top, int32_t height,
                                 SelectionVisibility* visibility);
    OSTX_NODISCARD virtual ResultCode LocateSelectionVertically(PptCharOffsetSelection selection,
                                                                const ShowSelectionParams& params,
                                                                LocateSelectionVertParams* record);
    OSTX_NODISCARD virtual ResultCode GetRegionForCharacterRange(uint32_t start, uint32_t end,
                                                                 DRect** region, uint32_t* count,
                                                                 int32_t* left, int32_t* right);
    OSTX_NODISCARD virtual ResultCode MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                                const DPoint& point, bool* handled);
    OSTX_NODISCARD virtual ResultCode MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                              const DPoint& point, bool* handled);
    OSTX_NODISCARD virtual ResultCode MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                                const DPoint& point, bool* handled);
    OSTX_NODISCARD virtual ResultCode MouseOver(const DPoint& point);
    /// Direction 0 up, 1 down, 2 left, 3 right; `moved` false when the caret would leave the
    /// block (the caller goes on in the neighbour).
    OSTX_NODISCARD virtual ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags,
                                                         bool* moved);
    OSTX_NODISCARD virtual ResultCode UpdateAfterSelectionChange(uint32_t start, uint32_t end);
    OSTX_NODISCARD virtual ResultCode UpdateAfterCursorChange(uint32_t offset);
    /// Pixels of the block's content above its top edge, or below its bottom edge (the whole
    /// content for a block not yet visible); kViewUnknown once they pass `limit`.
    OSTX_NODISCARD virtual ResultCode MeasureContentAboveTop(uint32_t limit, uint32_t* pixels);
    OSTX_NODISCARD virtual ResultCode MeasureContentBelowBottom(uint32_t limit, uint32_t* pixels);
    /// Copies the selection, ordered when `order` is set.
    static void GetDesiredSelection(PptCharOffsetSelection source, bool order,
                                    PptCharOffsetSelection* destination);

    // Layout operations a block manager asks of any child. A block that cannot answer says
    // so with kErrSlideViewBadArgument.
    /// How many of `pixels` the content lets a scroll (0), page (1) or locate (2) move.
    OSTX_NODISCARD virtual ResultCode PrepareForExpansion(uint32_t type, uint32_t axis,
                                                          int32_t pixels, int32_t* possible,
                                                          bool* found);
    /// Full content height (measured from the start when `limit` is at or above 0).
    OSTX_NODISCARD virtual ResultCode CalculateDocHeight(uint32_t* height, uint32_t limit);
    OSTX_NODISCARD virtual ResultCode
    ProjectJumpOffsetsFromBottom(int32_t* pixels, uint32_t* offset, int32_t* linePixels);
    OSTX_NODISCARD virtual ResultCode GetBottomVerticalScrollLocation(uint32_t* offset);
    /// The text changed inside the block's range (offsets before the change; the block's
    /// range has not moved yet). kErrSlideViewBlockGone when none of the block's text is left
    /// on screen.
    OSTX_NODISCARD virtual ResultCode UpdateAfterDataChange(const FlattenedDataChange& change);
    /// Redraws the part of `rect` (on screen) the block covers.
    OSTX_NODISCARD virtual ResultCode RefreshOnscreenRect(const DRect& rect);

    bool ShouldPointTriggerDragScroll(const DPoint& point) const;
    /// A drag-scroll message per side the point lies beyond; 0x7FFF7FFF amounts stand for the
    /// default font's line height.
    OSTX_NODISCARD ResultCode SendDragScrollMessages(const DPoint& point, int32_t horizontal,
                                                     int32_t vertical);
    /// Clamps the point into `block`'s on-screen rectangle (see the clip block's rules).
    OSTX_NODISCARD static ResultCode
    RestrictPointToViewBlock(DPoint* point, const DViewBlock* block, const DViewBlock* clip);
    OSTX_NODISCARD static ResultCode ConvertSelectionLeftToRight(PptCharOffsetSelection* sel);
    static bool GetNormalizedSelectionEnd(uint32_t end, const PptCharOffsetSelection& sel);

    /// Moving the top border down by d: y and the pixels above grow, the height shrinks; the
    /// bottom border down by d: the height grows.
    static void UpdateBorder(BlockLocation* location, uint32_t border, int32_t amount);

    const BlockLocation& GetOnscreen() const { return m_onscreen; }
    const BlockLocation& GetOffscreen() const { return m_offscreen; }
    uint32_t GetStart() const { return m_start; }
    uint32_t GetEnd() const { return m_end; }

protected:
    /// The model's selection in this view's flattened offsets, not reordered;
    /// kErrSlideViewBadArgument when it is invalid or lies outside the view's text.
    OSTX_NODISCARD ResultCode GetModelCharOffsetSelection(PptCharOffsetSelection* selection);

    BlockLocation m_onscreen{};
    BlockLocation m_offscreen{};
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    int32_t m_width = 1;
    int32_t m_documentHeight = 0x7FFF7FFF;
    uint32_t m_flags = 0;
    ViewHelpers* m_helpers = nullptr;
    IRenderCanvas* m_canvas = nullptr;
    IMidBlockShifter* m_parent = nullptr;
    DPowerPointFlattener* m_flattener = nullptr;
    IParentWindow* m_window = nullptr;
};

/// The blocks of a manager in document order, owned.
class DViewBlockList {
public:
    DViewBlockList() = default;
    ~DViewBlockList();
    DViewBlockList(const DViewBlockList&) = delete;
    DViewBlockList& operator=(const DViewBlockList&) = delete;

    OSTX_NODISCARD ResultCode Init(uint32_t capacity);
    OSTX_NODISCARD ResultCode PushBack(DViewBlock* block);
    OSTX_NODISCARD ResultCode PushFront(DViewBlock* block);
    /// Delete the block at that end; kErrSlideViewNoBlock when empty.
    OSTX_NODISCARD ResultCode PopBack();
    OSTX_NODISCARD ResultCode PopFront();
    DViewBlock* GetFront() const { return m_count ? m_blocks[0] : nullptr; }
    DViewBlock* GetBack() const { return m_count ? m_blocks[m_count - 1] : nullptr; }
    OSTX_NODISCARD ResultCode GetBlockFromIndex(uint32_t index, DViewBlock** block) const;
    /// Takes the block at `index` out of the list without deleting it; the caller owns it.
    OSTX_NODISCARD ResultCode DetachBlock(uint32_t index, DViewBlock** block);
    /// The first block whose range holds the offset; kErrSlideViewNoBlock and index 0x7FFF7FFF when
    /// none does.
    OSTX_NODISCARD ResultCode GetBlockFromCharOffset(uint32_t offset, DViewBlock** block,
                                                     uint32_t* index) const;
    /// Move every block of `other` to this list's end or front; `other` is left empty.
    OSTX_NODISCARD ResultCode AppendList(DViewBlockList* other);
    OSTX_NODISCARD ResultCode PrependList(DViewBlockList* other);
    void Clear();
    OSTX_NODISCARD ResultCode DoubleListSize();
    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }

private:
    OSTX_NODISCARD ResultCode Reserve(uint32_t needed);

    DViewBlock** m_blocks = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

} // namespace Brommel_Ostrane_Stagewell
