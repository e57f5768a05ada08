/*
 * Keeps a block's text range and its two rectangles, on screen and off screen, in step while
 * borders move, content shifts or text grows, and supplies the owning pointer array that holds
 * child blocks. Init must succeed before a block has a range and helpers, and SetLocation then
 * gives it both rectangles. Border moves pass through ShiftBothWindowBorders, which relies on the
 * subclass's ShiftOnscreenBorder to say how far the screen really moved. Operations that need real
 * content refuse by default, so a subclass overrides those it can answer. The list deletes the
 * blocks it drops, while joining two lists moves ownership without deleting anything.
 */
#include "slides/engine/view-block.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "slides/binary/platform-extender.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/render-canvas.h"

namespace Brommel_Ostrane_Stagewell {

namespace view_block {

// Stands for an unknown pixelsAbove, which border moves must not do arithmetic on, and for a
// drag-scroll amount left to the default.
constexpr int32_t kUnknownPixels = 0x7FFF7FFF;

} // namespace view_block

// Arguments are checked before any field is written, so a refused call leaves the block as it was.
// Parent, flattener and window are stored unchecked and may be null, so code using them has to
// allow for that.
ResultCode DViewBlock::Init(uint32_t start, uint32_t end, int32_t width, int32_t documentHeight,
                            uint32_t flags, ViewHelpers* helpers, IRenderCanvas* canvas,
                            IMidBlockShifter* parent, DPowerPointFlattener* flattener,
                            IParentWindow* window) {
    if (start >= end || width < 1 || documentHeight < 1 || !AreViewHelpersValid(helpers) || !canvas)
        return kErrSlideViewBadArgument;
    m_start = start;
    m_end = end;
    m_width = width;
    m_documentHeight = documentHeight;
    m_flags = flags;
    m_helpers = helpers;
    m_canvas = canvas;
    m_parent = parent;
    m_flattener = flattener;
    m_window = window;
    return kResultOk;
}

ResultCode DViewBlock::SetLocation(const BlockLocation& onscreen, const BlockLocation& offscreen) {
    m_onscreen = onscreen;
    m_offscreen = offscreen;
    return kResultOk;
}

// Only the position changes; height and pixelsAbove stay, since the block moves as a whole. Any
// window value other than kDrawOffscreen selects the on-screen location.
ResultCode DViewBlock::UpdateAfterShift(uint32_t window, uint32_t axis, int32_t amount) {
    if (axis != 0)
        return kErrSlideViewBadArgument;
    (window == kDrawOffscreen ? m_offscreen : m_onscreen).y += amount;
    return kResultOk;
}

// A top move leaves the bottom edge where it was, because y and height change by opposite amounts.
// With y 100, height 50 and pixelsAbove 200, an amount of -10 gives 90, 60 and 190, and the bottom
// stays at 150.
void DViewBlock::UpdateBorder(BlockLocation* location, uint32_t border, int32_t amount) {
    if (border == kBorderTop) {
        location->y += amount;
        if (location->pixelsAbove != view_block::kUnknownPixels)
            location->pixelsAbove += amount;
        location->height -= amount;
    } else {
        location->height += amount;
    }
}

ResultCode DViewBlock::ShiftOffscreenBorder(uint32_t border, int32_t amount) {
    if (border != kBorderTop && border != kBorderBottom)
        return kErrSlideViewBadArgument;
    UpdateBorder(&m_offscreen, border, amount);
    return kResultOk;
}

ResultCode DViewBlock::ShiftBothWindowBorders(uint32_t border, int32_t* amount, int32_t requested) {
    if ((border != kBorderTop && border != kBorderBottom) || !amount)
        return kErrSlideViewBadArgument;
    // Growing means outwards: down for the bottom border, up (negative) for the top one.
    const bool grows = border == kBorderBottom ? requested > 0 : requested < 0;
    int32_t moved = requested;
    if (grows) {
        // The off-screen band is made ready first, then put right by what the screen took.
        OSTX_TRY(ShiftOffscreenBorder(border, requested));
        OSTX_TRY(ShiftOnscreenBorder(border, &moved));
        // If 30 rows were requested and the screen took 20, this moves the off-screen border by
        // -10, leaving both 20 further on.
        if (moved != requested)
            OSTX_TRY(ShiftOffscreenBorder(border, moved - requested));
    } else {
        // When shrinking, the screen goes first and the off-screen border follows by the distance
        // actually moved, so no correction is needed.
        OSTX_TRY(ShiftOnscreenBorder(border, &moved));
        OSTX_TRY(ShiftOffscreenBorder(border, moved));
    }
    *amount = moved;
    VerifyScreenIntegrity();
    return kResultOk;
}

void DViewBlock::GetVerticalScrollLocation(uint32_t* topOffset, int32_t* topLinePixels) const {
    if (topOffset)
        *topOffset = m_onscreen.topOffset;
    if (topLinePixels)
        *topLinePixels = m_onscreen.topLinePixels;
}

void DViewBlock::ShiftCharacterRange(int32_t delta) {
    // A negative delta converts to a large unsigned value and the addition wraps, which subtracts:
    // start 10 with delta -3 becomes 7.
    m_start += uint32_t(delta);
    m_end += uint32_t(delta);
    // Top offsets are positions in the same text, so they move with the range; the unknown marker
    // must stay intact to be recognised later.
    for (BlockLocation* l : {&m_onscreen, &m_offscreen})
        if (l->topOffset != kViewUnknown)
            l->topOffset += uint32_t(delta);
}

ResultCode DViewBlock::UpdateAfterDataChange(const FlattenedDataChange&) {
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::PrepareForExpansion(uint32_t, uint32_t, int32_t, int32_t* possible, bool*) {
    // The caller gets a definite 0 even though the call is refused.
    if (possible)
        *possible = 0;
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::CalculateDocHeight(uint32_t*, uint32_t) {
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::ProjectJumpOffsetsFromBottom(int32_t*, uint32_t*, int32_t*) {
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::GetBottomVerticalScrollLocation(uint32_t* offset) {
    if (!offset)
        return kErrSlideViewNoOutput;
    *offset = m_end;
    return kResultOk;
}

ResultCode DViewBlock::RefreshOnscreenRect(const DRect&) {
    return kResultOk;
}

bool DViewBlock::ShouldPointTriggerDragScroll(const DPoint& p) const {
    const BlockLocation& l = m_onscreen;
    if (p.x < l.x || p.x >= l.x + l.width || p.y < l.y)
        return true;
    // The bottom edge is exclusive, so with height 0 the normal test would count the point exactly
    // at y as outside; the special case lets that row pass.
    return l.height == 0 ? p.y > l.y : p.y >= l.y + l.height;
}

ResultCode DViewBlock::SendDragScrollMessages(const DPoint& p, int32_t horizontal,
                                              int32_t vertical) {
    if (!AreViewHelpersValid(m_helpers))
        return kErrSlideViewBadArgument;
    DListenerManager* listeners = m_helpers->extender->GetListenerManager();
    // Without a canvas the default amount comes out as 0, and the messages are still sent.
    const int32_t line = m_canvas ? m_canvas->GetMetrics().lineHeight : 0;
    if (horizontal == view_block::kUnknownPixels)
        horizontal = line;
    if (vertical == view_block::kUnknownPixels)
        vertical = line;
    const BlockLocation& l = m_onscreen;
    const auto send = [&](uint32_t direction, int32_t amount) -> ResultCode {
        auto* message = new (std::nothrow) DDragScrollMessage(direction, amount);
        if (!message)
            return kErrSlideViewNoMemory;
        // The result is kept so that the message is released whether or not the broadcast
        // succeeds.
        const ResultCode rc = listeners->BroadcastMessage(kViewBlockChannel, message);
        message->Release();
        return rc;
    };
    // The two axes are tested separately, so a point beyond a corner sends two messages, the
    // horizontal one first; if that fails, the vertical one is not sent.
    if (p.x < l.x)
        OSTX_TRY(send(2, horizontal));
    else if (p.x >= l.x + l.width)
        OSTX_TRY(send(3, horizontal));
    if (p.y < l.y)
        OSTX_TRY(send(0, vertical));
    else if (l.height == 0 ? p.y > l.y : p.y >= l.y + l.height)
        OSTX_TRY(send(1, vertical));
    return kResultOk;
}

ResultCode DViewBlock::RestrictPointToViewBlock(DPoint* p, const DViewBlock* block,
                                                const DViewBlock* clip) {
    if (!p || !block)
        return kErrSlideViewBadArgument;
    const BlockLocation& l = block->m_onscreen;
    bool clampX = true, clampY = true;
    // Without a clip block both axes are clamped. With one, a point above or below the clip is
    // left alone, and a point beside it has only its y clamped.
    if (clip) {
        const BlockLocation& c = clip->m_onscreen;
        clampX = p->x >= c.x && p->x < c.x + c.width;
        if (p->y < c.y || p->y >= c.y + c.height)
            clampX = clampY = false;
    }
    // std::clamp needs an upper bound no lower than the lower one, and the max ensures that for an
    // empty block. With x 10, width 100 allows 10 to 109 and width 0 allows just 10.
    if (clampX)
        p->x = std::clamp(p->x, l.x, std::max(l.x, l.x + l.width - 1));
    if (clampY)
        p->y = std::clamp(p->y, l.y, std::max(l.y, l.y + l.height - 1));
    return kResultOk;
}

ResultCode DViewBlock::ConvertSelectionLeftToRight(PptCharOffsetSelection* sel) {
    if (!sel)
        return kErrSlideViewBadArgument;
    if (sel->end < sel->start)
        std::swap(sel->start, sel->end);
    return kResultOk;
}

// An end value of 1 always gives true, 2 gives true when the selection runs forwards or is a bare
// caret, and other values give false.
bool DViewBlock::GetNormalizedSelectionEnd(uint32_t end, const PptCharOffsetSelection& sel) {
    if (end == 1)
        return true;
    return end == 2 && sel.end >= sel.start;
}

// ---- DViewBlockList

DViewBlockList::~DViewBlockList() {
    Clear();
    delete[] m_blocks;
}

ResultCode DViewBlockList::Init(uint32_t capacity) {
    capacity = std::max<uint32_t>(capacity, 1);
    // The new array is obtained before the old blocks are deleted, so a failed allocation leaves
    // the list unchanged.
    auto* blocks = new (std::nothrow) DViewBlock*[capacity]();
    if (!blocks)
        return kErrSlideViewNoMemory;
    Clear();
    delete[] m_blocks;
    m_blocks = blocks;
    m_capacity = capacity;
    return kResultOk;
}

ResultCode DViewBlockList::DoubleListSize() {
    // Refusing here keeps the doubling far from 32-bit overflow.
    if (m_capacity > 0x10000000)
        return kErrSlideViewNoMemory;
    // The max lets a list that was never initialised grow from 0 to 1.
    const uint32_t capacity = std::max<uint32_t>(1, m_capacity * 2);
    auto* blocks = new (std::nothrow) DViewBlock*[capacity]();
    if (!blocks)
        return kErrSlideViewNoMemory;
    if (m_count)
        std::memcpy(blocks, m_blocks, sizeof(DViewBlock*) * m_count);
    delete[] m_blocks;
    m_blocks = blocks;
    m_capacity = capacity;
    return kResultOk;
}

ResultCode DViewBlockList::Reserve(uint32_t needed) {
    while (m_capacity < needed)
        OSTX_TRY(DoubleListSize());
    return kResultOk;
}

// The list owns the block only on success; after an error the caller still does.
ResultCode DViewBlockList::PushBack(DViewBlock* block) {
    if (!block)
        return kErrSlideViewBadArgument;
    OSTX_TRY(Reserve(m_count + 1));
    m_blocks[m_count++] = block;
    return kResultOk;
}

ResultCode DViewBlockList::PushFront(DViewBlock* block) {
    if (!block)
        return kErrSlideViewBadArgument;
    OSTX_TRY(Reserve(m_count + 1));
    if (m_count)
        std::memmove(m_blocks + 1, m_blocks, sizeof(DViewBlock*) * m_count);
    m_blocks[0] = block;
    ++m_count;
    return kResultOk;
}

ResultCode DViewBlockList::PopBack() {
    if (!m_count)
        return kErrSlideViewNoBlock;
    delete m_blocks[--m_count];
    m_blocks[m_count] = nullptr;
    return kResultOk;
}

ResultCode DViewBlockList::PopFront() {
    if (!m_count)
        return kErrSlideViewNoBlock;
    delete m_blocks[0];
    if (m_count > 1)
        std::memmove(m_blocks, m_blocks + 1, sizeof(DViewBlock*) * (m_count - 1));
    // Clears the slot left over at the end after the shift, which would otherwise repeat the last
    // pointer.
    m_blocks[--m_count] = nullptr;
    return kResultOk;
}

ResultCode DViewBlockList::GetBlockFromIndex(uint32_t index, DViewBlock** block) const {
    if (!block)
        return kErrSlideViewBadArgument;
    if (index >= m_count)
        return kErrSlideViewNoBlock;
    *block = m_blocks[index];
    return kResultOk;
}

ResultCode DViewBlockList::GetBlockFromCharOffset(uint32_t offset, DViewBlock** block,
                                                  uint32_t* index) const {
    for (uint32_t i = 0; i < m_count; ++i) {
        // Ranges are half-open: with blocks [0, 5) and [5, 9), offset 5 finds the second. On a
        // miss `block` is not written.
        if (offset >= m_blocks[i]->GetStart() && offset < m_blocks[i]->GetEnd()) {
            if (block)
                *block = m_blocks[i];
            if (index)
                *index = i;
            return kResultOk;
        }
    }
    if (index)
        *index = kViewUnknown;
    return kErrSlideViewNoBlock;
}

ResultCode DViewBlockList::AppendList(DViewBlockList* other) {
    if (!other || other == this)
        return kErrSlideViewBadArgument;
    if (!other->m_count)
        return kResultOk;
    // Space is reserved before any pointer moves, so on failure both lists keep their blocks.
    OSTX_TRY(Reserve(m_count + other->m_count));
    if (other->m_count)
        std::memcpy(m_blocks + m_count, other->m_blocks, sizeof(DViewBlock*) * other->m_count);
    m_count += other->m_count;
    // Zeroing the count gives up ownership; otherwise both lists would delete the same blocks.
    other->m_count = 0;
    return kResultOk;
}

ResultCode DViewBlockList::PrependList(DViewBlockList* other) {
    if (!other || other == this)
        return kErrSlideViewBadArgument;
    if (!other->m_count)
        return kResultOk;
    OSTX_TRY(Reserve(m_count + other->m_count));
    // Own blocks move up first to open the gap: with three here and two coming in, they go to
    // slots 2 to 4. The regions can overlap, hence memmove.
    if (m_count)
        std::memmove(m_blocks + other->m_count, m_blocks, sizeof(DViewBlock*) * m_count);
    if (other->m_count)
        std::memcpy(m_blocks, other->m_blocks, sizeof(DViewBlock*) * other->m_count);
    m_count += other->m_count;
    other->m_count = 0;
    return kResultOk;
}

// The array and its capacity remain for reuse; only the blocks are deleted.
void DViewBlockList::Clear() {
    for (uint32_t i = 0; i < m_count; ++i) {
        delete m_blocks[i];
        m_blocks[i] = nullptr;
    }
    m_count = 0;
}

} // namespace Brommel_Ostrane_Stagewell
