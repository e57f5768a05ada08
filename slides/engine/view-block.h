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
