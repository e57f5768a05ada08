/*
 * Keeps a column of child view blocks, ordered by character offset, that together fill one area on
 * screen and its off-screen counterpart. Children join m_children as a border grows over them and
 * leave as it shrinks past them. Scroll and Page first ask PrepareForExpansion how far a move can
 * go; ScrollWithinSelf then copies the pixels that stay and shifts the borders so that uncovered
 * rows are laid out. Blocks measured in preparation wait in m_prepared for that expansion. An edit
 * goes to the child holding it, and SettleAfterEdit trims or refills the area; a jump lays
 * everything out anew.
 */
#include "slides/engine/view-block-manager.h"

#include <algorithm>
#include <memory>

#include "slides/engine/line-manager.h"
#include "slides/engine/render-canvas.h"

namespace Brommel_Ostrane_Stagewell {

namespace view_block_manager {

// The unknown marker in signed form, for the pixel fields. Summed heights count as real only while
// they are below it, so it has to stay above every height a document can have.
constexpr int32_t kUnknown = int32_t(kViewUnknown);

} // namespace view_block_manager

ResultCode DViewBlockManager::Init(uint32_t start, uint32_t end, int32_t width,
                                   int32_t documentHeight, uint32_t flags, ViewHelpers* helpers,
                                   IRenderCanvas* canvas, IMidBlockShifter* parent,
                                   DPowerPointFlattener* flattener, IParentWindow* window) {
    OSTX_TRY(DViewBlock::Init(start, end, width, documentHeight, flags, helpers, canvas, parent,
                              flattener, window));
    // m_children holds the blocks laid out in the area, in character order and without gaps
    // between their ranges; m_prepared holds blocks made and measured ahead of a move that have no
    // place in the area yet.
    OSTX_TRY(m_children.Init(1));
    return m_prepared.Init(1);
}

ResultCode DViewBlockManager::SetLocation(const BlockLocation& onscreen,
                                          const BlockLocation& offscreen) {
    // Children are placed relative to the old location, and prepared ones were measured for it.
    // With both lists empty, the next bottom expansion starts from the new location's top.
    m_children.Clear();
    m_prepared.Clear();
    return DViewBlock::SetLocation(onscreen, offscreen);
}

ResultCode DViewBlockManager::UpdateAfterShift(uint32_t window, uint32_t axis, int32_t amount) {
    OSTX_TRY(DViewBlock::UpdateAfterShift(window, axis, amount));
    DViewBlock* child = nullptr;
    // Walking past the last index makes GetBlockFromIndex fail, which ends the loop; the other
    // loops over the children rely on this too.
    for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i)
        OSTX_TRY(child->UpdateAfterShift(window, axis, amount));
    return kResultOk;
}

// Gives a child its place before any of its rows are laid out. Its top is stated either as a depth
// in pixels or as a character with hidden line pixels, whichever this block itself can vouch for.
// ExpandTopOnscreenBorder passes all three as unknown, since such a child grows upwards from its
// end.
ResultCode DViewBlockManager::SetViewBlockLocation(DViewBlock* child, int32_t y,
                                                   int32_t pixelsAbove, uint32_t topOffset,
                                                   int32_t topLinePixels) {
    using view_block_manager::kUnknown;
    // A depth of 0 is first rewritten as "starts at its own first character". That form holds even
    // when this block does not know its own depth, and the next step turns it back into a depth
    // where it does.
    if (pixelsAbove == 0) {
        topOffset = child->GetStart();
        topLinePixels = 0;
        pixelsAbove = kUnknown;
    }
    // Where this block knows its depth, a child laid out from its start knows its own.
    if (m_onscreen.pixelsAbove != kUnknown && pixelsAbove == kUnknown &&
        topOffset == child->GetStart() && topLinePixels == 0) {
        // Keeping the depth in the child matters later: the whole document height can be summed
        // from the children only if the first one knows its depth.
        pixelsAbove = 0;
        topOffset = kViewUnknown;
        topLinePixels = kUnknown;
    }
    // The height starts at 0; the child gains rows only when its borders are shifted afterwards.
    const BlockLocation on{m_onscreen.x,         y,           m_onscreen.width, 0,
                           m_onscreen.documentX, pixelsAbove, topOffset,        topLinePixels};
    const BlockLocation off{m_offscreen.x,
                            y + OffscreenShift(),
                            m_onscreen.width,
                            0,
                            m_onscreen.documentX,
                            pixelsAbove,
                            topOffset,
                            topLinePixels};
    return child->SetLocation(on, off);
}

// Distance from an on-screen row to the same row off screen. Example: on screen y 100 and height
// 50, off screen 500 and 50. If the off-screen top has already grown by 20 it is 480 and 70, so
// the bottoms give 550 - 150 = 400, still right, while the tops would give 380.
int32_t DViewBlockManager::OffscreenShift() const {
    // While the top border grows the off-screen border has moved already (it moves first):
    // the bottom edges still stand for each other. Otherwise the top edges do.
    if (m_growingTop)
        return m_offscreen.y + m_offscreen.height - (m_onscreen.y + m_onscreen.height);
    return m_offscreen.y - m_onscreen.y;
}

// Where the text ends, measured from the area's top, and 0 without children. A result below
// m_onscreen.height means that the rows in between are blank.
int32_t DViewBlockManager::ChildrenBottom() const {
    const DViewBlock* back = m_children.GetBack();
    return back ? back->GetOnscreen().y + back->GetOnscreen().height - m_onscreen.y : 0;
}

void DViewBlockManager::UpdateVerticalScrollLocation() {
    // Without children the top is reported as m_end, that is, past the text. Otherwise the first
    // child's answer is copied to both locations so that they stay in step.
    uint32_t top = m_end;
    int32_t hidden = 0;
    if (const DViewBlock* front = m_children.GetFront())
        front->GetVerticalScrollLocation(&top, &hidden);
    for (BlockLocation* l : {&m_onscreen, &m_offscreen}) {
        l->topOffset = top;
        l->topLinePixels = hidden;
    }
}

// Hands over the block containing offset, and with it the ownership: a prepared block is detached
// from its list so that its measuring is not repeated, otherwise a new one is made. Callers hold
// the result in a unique_ptr until m_children has accepted it.
ResultCode DViewBlockManager::TakeChild(uint32_t offset, DViewBlock** out) {
    *out = nullptr;
    DViewBlock* block = nullptr;
    uint32_t index = 0;
    if (m_prepared.GetBlockFromCharOffset(offset, &block, &index) == kResultOk)
        return m_prepared.DetachBlock(index, out);
    OSTX_TRY(CreateViewBlock(offset, &block));
    // Ranges are half-open, so the block has to start at or before offset and end after it.
    // Anything else would break the chain of adjoining children.
    if (!block || block->GetStart() > offset || block->GetEnd() <= offset) {
        delete block;
        return kErrSlideViewNoBlock;
    }
    *out = block;
    return kResultOk;
}

// Finds or makes the block at offset and measures it in full. The block stays owned by m_prepared;
// the pointer given out is borrowed and ends with the next Clear of that list.
ResultCode DViewBlockManager::PrepareChild(uint32_t offset, bool atFront, uint32_t* height,
                                           DViewBlock** out) {
    DViewBlock* block = nullptr;
    uint32_t index = 0;
    if (m_prepared.GetBlockFromCharOffset(offset, &block, &index) != kResultOk) {
        OSTX_TRY(CreateViewBlock(offset, &block));
        // Owns the new block until the list has taken it, so a failed check or push does not leak
        // it.
        std::unique_ptr<DViewBlock> made(block);
        if (!block || block->GetStart() > offset || block->GetEnd() <= offset)
            return kErrSlideViewNoBlock;
        // Blocks above the area are met from the bottom upwards, so each goes to the front; blocks
        // below go to the back. Both keep the list in character order.
        OSTX_TRY(atFront ? m_prepared.PushFront(block) : m_prepared.PushBack(block));
        made.release();
    }
    OSTX_TRY(block->CalculateDocHeight(height, kViewUnknown));
    *out = block;
    return kResultOk;
}

// Adds up to pixels rows at the bottom. It first settles the character to start from, then lets
// one child after another grow until the rows are filled or the text ends. added may come out
// smaller than pixels; callers that must fill the area erase the rest.
ResultCode DViewBlockManager::ExpandBottomOnscreenBorder(int32_t pixels, int32_t* added) {
    using view_block_manager::kUnknown;
    *added = 0;
    uint32_t offset = m_end;
    // Where the first child is placed when there is none yet.
    int32_t firstAbove = 0;
    uint32_t firstTop = kViewUnknown;
    int32_t firstHidden = kUnknown;
    if (const DViewBlock* back = m_children.GetBack()) {
        // Starts at the last child's first character, not at its end: the bottom edge may have cut
        // that child, and its remaining rows come before any new block.
        offset = back->GetStart();
    } else if (m_documentHeight != kUnknown && m_onscreen.pixelsAbove != kUnknown &&
               m_onscreen.pixelsAbove >= m_documentHeight) {
        // The top lies at or past the end of the text, so the loop below does not run and no rows
        // are added.
        offset = m_end;
    } else if (m_onscreen.topOffset != kViewUnknown && m_onscreen.topOffset < m_end) {
        // The character is held within the range, and the first child is placed by it. Hidden
        // pixels that are unknown count as 0, which shows the line from its upper edge.
        offset = std::max(m_onscreen.topOffset, m_start);
        firstAbove = kUnknown;
        firstTop = offset;
        firstHidden = m_onscreen.topLinePixels == kUnknown ? 0 : m_onscreen.topLinePixels;
    } else if (m_onscreen.pixelsAbove == 0) {
        offset = m_start;
    } else if (m_onscreen.pixelsAbove != kUnknown) {
        // The child at that depth, found by measuring from the start.
        int64_t depth = 0;
        // Only heights are needed here, so each block is made, measured and thrown away.
        offset = m_start;
        while (offset < m_end) {
            uint32_t height = 0;
            DViewBlock* made = nullptr;
            OSTX_TRY(CreateViewBlock(offset, &made));
            std::unique_ptr<DViewBlock> block(made);
            if (!block || block->GetEnd() <= offset)
                return kErrSlideViewNoBlock;
            OSTX_TRY(block->CalculateDocHeight(&height, kViewUnknown));
            // Example: with pixelsAbove 250 and blocks 100 pixels high, depth reaches 200 and 200
            // + 100 > 250, so the third block comes first, with 50 of its pixels above the top
            // edge.
            if (depth + height > m_onscreen.pixelsAbove) {
                firstAbove = int32_t(m_onscreen.pixelsAbove - depth);
                break;
            }
            depth += height;
            offset = block->GetEnd();
        }
        if (offset >= m_end)
            m_documentHeight = int32_t(depth);
    } else {
        return kErrSlideViewNoStart;
    }

    // On the first pass the child may already be in the list; after that, offset is the end of the
    // last child and a new block is needed. Going on from GetEnd keeps the ranges adjoining.
    while (*added < pixels && offset < m_end) {
        DViewBlock* child = nullptr;
        uint32_t index = 0;
        if (m_children.GetBlockFromCharOffset(offset, &child, &index) != kResultOk) {
            // A child measured while preparing the move is taken as it is.
            DViewBlock* made = nullptr;
            OSTX_TRY(TakeChild(offset, &made));
            std::unique_ptr<DViewBlock> block(made);
            const bool first = m_children.GetCount() == 0;
            // The place has to be worked out before the push, because ChildrenBottom reads the
            // last child in the list. Only the very first child can start part way down; later
            // ones begin at their own start, hence a depth of 0.
            OSTX_TRY(SetViewBlockLocation(block.get(), m_onscreen.y + ChildrenBottom(),
                                          first ? firstAbove : 0, first ? firstTop : kViewUnknown,
                                          first ? firstHidden : kUnknown));
            OSTX_TRY(m_children.PushBack(block.get()));
            child = block.release();
        }
        int32_t moved = 0;
        // The child lays out its own rows and reports how many it managed, which may be fewer than
        // asked when its text ends. This block's height follows the reported number.
        OSTX_TRY(child->ShiftBothWindowBorders(kBorderBottom, &moved, pixels - *added));
        m_onscreen.height += moved;
        *added += moved;
        offset = child->GetEnd();
    }
    // A child that took no rows (the area lies past its text) holds nothing on screen.
    if (DViewBlock* back = m_children.GetBack())
        if (back->GetOnscreen().height == 0 && m_children.GetCount() > 1)
            OSTX_TRY(m_children.PopBack());

    // The whole height is known once the children reach the end from a known depth.
    if (m_documentHeight == kUnknown && m_onscreen.pixelsAbove != kUnknown) {
        const DViewBlock* front = m_children.GetFront();
        const DViewBlock* back = m_children.GetBack();
        if (front && back->GetEnd() == m_end && front->GetOnscreen().pixelsAbove != kUnknown) {
            // Area depth minus the first child's depth is where that child starts in the document.
            // Example: 250 - 50 = 200, and children of 100 and 80 make a document of 380. The sum
            // is 64-bit so that it can be checked before it is stored.
            int64_t sum = int64_t(m_onscreen.pixelsAbove) - front->GetOnscreen().pixelsAbove;
            DViewBlock* child = nullptr;
            bool known = true;
            for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i) {
                const int32_t h = child->GetDocHeight();
                known = known && h != kUnknown;
                sum += h;
            }
            if (known && sum < kUnknown)
                m_documentHeight = int32_t(sum);
        }
    }
    return kResultOk;
}

// Takes pixels as zero or negative and gives up rows from the bottom. Example: height 300 with
// text to 260 and pixels -100: 40 blank rows go, a last child of 50 goes whole, and the one before
// it is cut by 10.
ResultCode DViewBlockManager::ShrinkBottomOnscreenBorder(int32_t pixels, int32_t* moved) {
    int32_t remain = -pixels;
    // Blank rows below the text go first.
    const int32_t blank = std::clamp(m_onscreen.height - ChildrenBottom(), 0, remain);
    m_onscreen.height -= blank;
    remain -= blank;
    while (remain > 0 && m_children.GetCount()) {
        DViewBlock* back = m_children.GetBack();
        const int32_t h = back->GetOnscreen().height;
        // A child that fits wholly into what must go is dropped without asking it to shrink.
        // Unlike at the top, the last remaining child may go as well.
        if (h <= remain) {
            m_onscreen.height -= h;
            remain -= h;
            OSTX_TRY(m_children.PopBack());
            continue;
        }
        int32_t gone = 0;
        OSTX_TRY(back->ShiftBothWindowBorders(kBorderBottom, &gone, -remain));
        m_onscreen.height += gone;
        remain += gone;
        if (gone == 0)
            break;
    }
    // Rows the children did not give up are taken off the height directly, but never below 0, so
    // moved can fall short of pixels.
    const int32_t rest = std::min(remain, m_onscreen.height);
    m_onscreen.height -= rest;
    remain -= rest;
    *moved = pixels + remain;
    return kResultOk;
}

// Takes a negative number of pixels and grows the area upwards, bringing in earlier blocks as
// needed. got counts rows as a positive number, while UpdateBorder and the result use the negative
// sign of an upward move.
ResultCode DViewBlockManager::ExpandTopOnscreenBorder(int32_t pixels, int32_t* added) {
    using view_block_manager::kUnknown;
    const int32_t wanted = -pixels;
    int32_t got = 0;
    // Resets the flag on each way out, early error returns included. Were it left set,
    // OffscreenShift would go on comparing bottom edges after the growth is over.
    struct Growing {
        bool* flag;
        ~Growing() { *flag = false; }
    } growing{&m_growingTop};
    m_growingTop = true;
    // Rows past the end of the text need no blocks: they are blank.
    if (m_documentHeight != kUnknown && m_onscreen.pixelsAbove != kUnknown &&
        m_onscreen.pixelsAbove > m_documentHeight) {
        // Example: a top at depth 700 in a document of 650 has 50 blank rows above it. With wanted
        // 80, those 50 are erased here and 30 come from the text.
        const int32_t blank = std::min(wanted, m_onscreen.pixelsAbove - m_documentHeight);
        UpdateBorder(&m_onscreen, kBorderTop, -blank);
        OSTX_TRY(m_canvas->EraseRect(kDrawOnscreen,
                                     DRect{m_onscreen.x, m_onscreen.y, m_onscreen.width, blank}));
        OSTX_TRY(m_canvas->EraseRect(kDrawOffscreen, DRect{m_offscreen.x,
                                                           m_onscreen.y + OffscreenShift(),
                                                           m_offscreen.width, blank}));
        got += blank;
    }
    while (got < wanted) {
        DViewBlock* front = m_children.GetFront();
        if (!front || front->GetOnscreen().y > m_onscreen.y ||
            (front->GetOnscreen().topOffset == front->GetStart() &&
             front->GetOnscreen().topLinePixels == 0)) {
            // The first child shows its start: the block before it comes in from above.
            const uint32_t above = front ? front->GetStart() : m_end;
            // The character before above would lie outside this block's range, so there is nothing
            // more to bring in.
            if (above <= m_start)
                break;
            DViewBlock* made = nullptr;
            OSTX_TRY(TakeChild(above - 1, &made));
            std::unique_ptr<DViewBlock> block(made);
            // The block found by its last character must end exactly where the present first child
            // begins, or characters would be missing or shown twice.
            if (block->GetEnd() != above)
                return kErrSlideViewNoBlock;
            // The new child starts with no rows at the area's top edge and grows upwards from
            // there, so nothing about its own top can be stated yet.
            OSTX_TRY(
                SetViewBlockLocation(block.get(), m_onscreen.y, kUnknown, kViewUnknown, kUnknown));
            OSTX_TRY(m_children.PushFront(block.get()));
            front = block.release();
        }
        int32_t moved = 0;
        OSTX_TRY(front->ShiftBothWindowBorders(kBorderTop, &moved, -(wanted - got)));
        UpdateBorder(&m_onscreen, kBorderTop, moved);
        got -= moved;
        // A child that gave no rows ends the search only at the start of the range; otherwise the
        // next round looks further up.
        if (moved == 0 && front->GetStart() <= m_start)
            break;
    }
    *added = -got;
    return kResultOk;
}

// Takes rows off the top, whole children first and then part of the one crossing the new edge.
// pixels is zero or positive here.
ResultCode DViewBlockManager::ShrinkTopOnscreenBorder(int32_t pixels, int32_t* moved) {
    int32_t remain = pixels;
    while (remain > 0 && m_children.GetCount()) {
        DViewBlock* front = m_children.GetFront();
        const int32_t h = front->GetOnscreen().height;
        // The last child stays even when it has no rows left. It still tells
        // UpdateVerticalScrollLocation where the top is, and a later bottom expansion goes on from
        // it; with an empty list the top would be reported as m_end.
        if (h <= remain && m_children.GetCount() > 1) {
            UpdateBorder(&m_onscreen, kBorderTop, h);
            remain -= h;
            OSTX_TRY(m_children.PopFront());
            continue;
        }
        int32_t gone = 0;
        OSTX_TRY(front->ShiftBothWindowBorders(kBorderTop, &gone, std::min(remain, h)));
        UpdateBorder(&m_onscreen, kBorderTop, gone);
        remain -= gone;
        if (front->GetOnscreen().height == 0 && m_children.GetCount() > 1)
            OSTX_TRY(m_children.PopFront());
        if (gone == 0)
            break;
    }
    // Blank rows below the text belong to no child and are taken last, up to the whole height.
    const int32_t rest = std::min(remain, m_onscreen.height);
    UpdateBorder(&m_onscreen, kBorderTop, rest);
    remain -= rest;
    *moved = pixels - remain;
    return kResultOk;
}

// Sorts a border move by its sign: a negative amount grows the top and shrinks the bottom, a
// positive one does the reverse. On return, amount holds the rows really moved, with the same
// sign.
ResultCode DViewBlockManager::ShiftOnscreenBorder(uint32_t border, int32_t* amount) {
    if (!amount)
        return kErrSlideViewBadArgument;
    int32_t moved = 0;
    const bool laidOut = m_children.GetCount() != 0;
    if (border == kBorderTop) {
        if (*amount < 0)
            OSTX_TRY(ExpandTopOnscreenBorder(*amount, &moved));
        else
            OSTX_TRY(ShrinkTopOnscreenBorder(*amount, &moved));
    } else if (border == kBorderBottom) {
        if (*amount > 0)
            OSTX_TRY(ExpandBottomOnscreenBorder(*amount, &moved));
        else
            OSTX_TRY(ShrinkBottomOnscreenBorder(*amount, &moved));
    } else {
        return kErrSlideViewBadArgument;
    }
    *amount = moved;
    // A top given as any character names the start of its line once the first child is
    // laid out from it.
    if (border == kBorderTop || m_onscreen.topOffset == kViewUnknown ||
        (!laidOut && m_children.GetCount() != 0))
        UpdateVerticalScrollLocation();
    return kResultOk;
}

// Erases rows under the area in both windows and adds them to both heights. No child owns them,
// which is why ChildrenBottom can be smaller than the height.
ResultCode DViewBlockManager::ExpandBottomWhiteSpace(int32_t pixels) {
    if (pixels <= 0)
        return kResultOk;
    OSTX_TRY(
        m_canvas->EraseRect(kDrawOnscreen, DRect{m_onscreen.x, m_onscreen.y + m_onscreen.height,
                                                 m_onscreen.width, pixels}));
    OSTX_TRY(
        m_canvas->EraseRect(kDrawOffscreen, DRect{m_offscreen.x, m_offscreen.y + m_onscreen.height,
                                                  m_offscreen.width, pixels}));
    m_onscreen.height += pixels;
    m_offscreen.height = m_onscreen.height;
    return kResultOk;
}

// Moves the rows that stay visible within one window. Example with height 100: for pixels 30, rows
// 30 to 99 go to 0 to 69; for -30, rows 0 to 69 go to 30 to 99. When no row would stay, nothing is
// copied.
ResultCode DViewBlockManager::CopyScrollRect(uint32_t window, int32_t pixels) {
    const BlockLocation& l = window == kDrawOffscreen ? m_offscreen : m_onscreen;
    const int32_t height = m_onscreen.height - std::abs(pixels);
    if (height <= 0)
        return kResultOk;
    const DRect from{l.x, pixels > 0 ? l.y + pixels : l.y, l.width, height};
    return m_canvas->CopyRect(window, window, from, DPoint{l.x, pixels > 0 ? l.y : l.y - pixels});
}

// Moves the content by pixels, positive towards the end of the text, and leaves the area's height
// as it was. It does not test how far the text reaches; Scroll and Page do that beforehand.
ResultCode DViewBlockManager::ScrollWithinSelf(int32_t pixels) {
    // A move of the whole height or more keeps nothing: it goes in steps that each keep a row.
    const int32_t step = std::max(1, m_onscreen.height - 1);
    while (pixels != 0) {
        // Example: height 100 gives a step of 99, so a move of 250 is done as 99, 99 and 52.
        const int32_t p = std::clamp(pixels, -step, step);
        pixels -= p;
        const int32_t height = m_onscreen.height;
        for (uint32_t window : {kDrawOffscreen, kDrawOnscreen}) {
            OSTX_TRY(CopyScrollRect(window, p));
            // The recorded places must follow the copied pixels before any border moves, since the
            // border code works out from them what is already drawn.
            OSTX_TRY(UpdateAfterShift(window, 0, -p));
        }
        int32_t moved = 0;
        if (p > 0) {
            // Moving the top by p drops the rows that scrolled out. The height is then short by
            // that many rows, and the bottom is asked to lay out just this difference.
            OSTX_TRY(ShiftBothWindowBorders(kBorderTop, &moved, p));
            OSTX_TRY(ShiftBothWindowBorders(kBorderBottom, &moved, height - m_onscreen.height));
            // What the text could not fill is blank.
            OSTX_TRY(ExpandBottomWhiteSpace(height - m_onscreen.height));
        } else {
            // The order is turned round for a move towards the start: rows pushed out at the
            // bottom go first, then the top grows by the same number.
            OSTX_TRY(ShiftBothWindowBorders(kBorderBottom, &moved, p));
            OSTX_TRY(ShiftBothWindowBorders(kBorderTop, &moved, p));
            const int32_t missing = height - m_onscreen.height;
            if (missing > 0) {
                // Nothing lies above the start: the strip is blank.
                UpdateBorder(&m_onscreen, kBorderTop, -missing);
                UpdateBorder(&m_offscreen, kBorderTop, -missing);
                OSTX_TRY(m_canvas->EraseRect(
                    kDrawOnscreen, DRect{m_onscreen.x, m_onscreen.y, m_onscreen.width, missing}));
                OSTX_TRY(m_canvas->EraseRect(
                    kDrawOffscreen,
                    DRect{m_offscreen.x, m_offscreen.y, m_offscreen.width, missing}));
            }
        }
    }
    return kResultOk;
}

// Answers how much of a move by pixels the content allows, with the same sign as pixels. type
// chooses how exact the answer is, and found, where given, is set for some kinds only. Blocks
// measured on the way stay in m_prepared, so the expansion should follow before anything clears
// that list.
ResultCode DViewBlockManager::PrepareForExpansion(uint32_t type, uint32_t axis, int32_t pixels,
                                                  int32_t* possible, bool* found) {
    using view_block_manager::kUnknown;
    if (axis != 0 || !possible)
        return kErrSlideViewBadArgument;
    *possible = 0;
    if (found)
        *found = false;
    // Children measured for an earlier move may no longer lie next to the area.
    m_prepared.Clear();
    if (pixels < 0) {
        const int32_t wanted = -pixels;
        // With a known depth the answer needs no measuring: one cannot go up further than the
        // pixels above the top. A page move still measures, because the children take part in
        // choosing its length.
        if (m_onscreen.pixelsAbove != kUnknown && type != kExpandPage) {
            *possible = -std::min(wanted, m_onscreen.pixelsAbove);
            return kResultOk;
        }
        int32_t got = 0;
        if (m_documentHeight != kUnknown && m_onscreen.pixelsAbove != kUnknown &&
            m_onscreen.pixelsAbove > m_documentHeight)
            got = std::min(wanted, m_onscreen.pixelsAbove - m_documentHeight);
        DViewBlock* front = m_children.GetFront();
        uint32_t above = front ? front->GetStart() : m_end;
        if (front && got < wanted) {
            int32_t part = 0;
            bool whole = false;
            OSTX_TRY(front->PrepareForExpansion(type, axis, -(wanted - got), &part, &whole));
            got -= part;
        }
        // The children above are made and measured once: the expansion takes them as they are.
        while (got < wanted && above > m_start) {
            uint32_t height = 0;
            DViewBlock* block = nullptr;
            OSTX_TRY(PrepareChild(above - 1, true, &height, &block));
            above = block->GetStart();
            // Capped to what is still wanted before the cast, so a very tall block cannot overflow
            // the signed count.
            got += int32_t(std::min<uint32_t>(height, uint32_t(wanted - got)));
        }
        *possible = -std::min(got, wanted);
        if (found)
            *found = got >= wanted;
        return kResultOk;
    }
    if (pixels == 0)
        return kResultOk;
    DViewBlock* back = m_children.GetBack();
    if (!back)
        return kResultOk;
    if (type == kExpandScroll) {
        // More blocks follow the last child, so the whole move is allowed without measuring them.
        if (back->GetEnd() < m_end) {
            *possible = pixels;
            return kResultOk;
        }
        // Rows of the area above the last child. They can all scroll away, and the last child adds
        // what it allows itself.
        const int32_t rel = back->GetOnscreen().y - m_onscreen.y;
        int32_t part = 0;
        bool whole = false;
        OSTX_TRY(back->PrepareForExpansion(type, axis, pixels, &part, &whole));
        *possible = std::max(0, std::min<int32_t>(pixels, rel + part));
        return kResultOk;
    }
    if (type == kExpandPage) {
        DViewBlock* child = nullptr;
        for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i) {
            // Looks for the child in which the page move lands and asks it for the exact length.
            // Example: children of 200 and 300 rows and pixels 450: the first is passed, the
            // second is asked for 250, and if it allows 240 the answer is 440.
            const int32_t rel = child->GetOnscreen().y - m_onscreen.y;
            const bool last = i + 1 == m_children.GetCount();
            if (pixels >= rel + child->GetOnscreen().height && !last)
                continue;
            // The move goes past the last child laid out while text still follows, so it is
            // granted in full.
            if (last && pixels >= rel + child->GetOnscreen().height && child->GetEnd() < m_end) {
                *possible = pixels;
                if (found)
                    *found = true;
                return kResultOk;
            }
            int32_t part = 0;
            bool whole = false;
            OSTX_TRY(child->PrepareForExpansion(type, axis, pixels - rel, &part, &whole));
            *possible = std::max(0, rel + part);
            if (found)
                *found = whole;
            return kResultOk;
        }
        return kResultOk;
    }
    if (type == kExpandLocate) {
        // What the last child holds below the bottom edge, then children made and measured
        // below it, kept for the expansion.
        int32_t part = 0;
        bool whole = false;
        OSTX_TRY(back->PrepareForExpansion(type, axis, pixels, &part, &whole));
        int64_t got = std::max(0, part);
        for (uint32_t next = back->GetEnd(); got < pixels && next < m_end;) {
            uint32_t height = 0;
            DViewBlock* block = nullptr;
            OSTX_TRY(PrepareChild(next, false, &height, &block));
            // Whole heights are added without a cap, hence the 64-bit count; the result is cut to
            // pixels at the end.
            got += height;
            next = block->GetEnd();
        }
        *possible = int32_t(std::min<int64_t>(got, pixels));
    }
    return kResultOk;
}

// Scrolls by up to pixels and writes back the distance really moved, which is 0 at the end that
// blocks the move.
ResultCode DViewBlockManager::Scroll(uint32_t axis, int32_t* pixels) {
    if (!pixels || axis != 0)
        return kErrSlideViewBadArgument;
    int32_t p = *pixels;
    // Downwards, at least one row of the present content stays in view. An area of one row
    // therefore does not scroll down at all.
    if (p > 0)
        p = std::min(p, std::max(0, m_onscreen.height - 1));
    int32_t possible = 0;
    bool found = false;
    OSTX_TRY(PrepareForExpansion(kExpandScroll, axis, p, &possible, &found));
    OSTX_TRY(ScrollWithinSelf(possible));
    *pixels = possible;
    return kResultOk;
}

// Moves by one area less one line, so a line of the old content stays as context: height 600 and
// line height 20 ask for 580. An area no taller than a line moves by its full height.
// PrepareForExpansion may shorten the step.
ResultCode DViewBlockManager::Page(uint32_t axis, bool towardsEnd, int32_t* pixels) {
    if (!pixels || axis != 0)
        return kErrSlideViewBadArgument;
    const int32_t line = m_canvas->GetMetrics().lineHeight;
    int32_t page = m_onscreen.height > line ? m_onscreen.height - line : m_onscreen.height;
    if (!towardsEnd)
        page = -page;
    int32_t possible = 0;
    bool found = false;
    OSTX_TRY(PrepareForExpansion(kExpandPage, axis, page, &possible, &found));
    OSTX_TRY(ScrollWithinSelf(possible));
    *pixels = possible;
    return kResultOk;
}

// Puts the given character at the top by rewriting both locations and laying the area out from
// scratch. Offsets outside the range are refused before anything changes.
ResultCode DViewBlockManager::JumpVertically(uint32_t topOffset, int32_t topLinePixels) {
    using view_block_manager::kUnknown;
    if (topOffset < m_start || topOffset >= m_end)
        return kErrSlideViewBadArgument;
    for (BlockLocation* l : {&m_onscreen, &m_offscreen}) {
        l->topOffset = topOffset;
        l->topLinePixels = topLinePixels;
        // The depth of the new top is known only at the very start.
        l->pixelsAbove = topOffset == m_start && topLinePixels == 0 ? 0 : kUnknown;
    }
    return RedrawDocument();
}

// Drops the children and grows the area again from height 0, starting at the top recorded in
// m_onscreen, which must therefore be set beforehand. Example: if an area of 500 gets 320 rows of
// text, the other 180 are erased as blank.
ResultCode DViewBlockManager::RedrawDocument() {
    m_children.Clear();
    m_prepared.Clear();
    const int32_t height = m_onscreen.height;
    m_onscreen.height = 0;
    int32_t added = height;
    if (height > 0)
        OSTX_TRY(ShiftOnscreenBorder(kBorderBottom, &added));
    else
        added = 0;
    m_offscreen.height = m_onscreen.height;
    // The top named a character; it now names the start of that character's line.
    if (m_children.GetCount())
        UpdateVerticalScrollLocation();
    return ExpandBottomWhiteSpace(height - added);
}

// Takes over a new range and redraws, for changes where the old children are no longer of use. The
// top character is first pulled into the new range.
ResultCode DViewBlockManager::RedrawDocumentAfterDataChange(uint32_t start, uint32_t end) {
    m_start = start;
    m_end = end;
    // An empty range has no last character, and end - 1 below would name one outside it.
    if (start >= end)
        return kResultOk;
    for (BlockLocation* l : {&m_onscreen, &m_offscreen}) {
        if (l->topOffset != kViewUnknown && l->topOffset < start)
            l->topOffset = start;
        else if (l->topOffset != kViewUnknown && l->topOffset >= end)
            l->topOffset = end - 1;
        l->topLinePixels = 0;
        // The text above the top may have changed, and the top moved to its line's start:
        // its depth is known again only at the very start.
        l->pixelsAbove = l->topOffset == start ? 0 : view_block_manager::kUnknown;
    }
    m_documentHeight = view_block_manager::kUnknown;
    return RedrawDocument();
}

// Turns a position and a length difference into a full change record. Example at 10: delta 3 gives
// an old end of 10 and a new end of 13; delta -4 gives 14 and 10.
ResultCode DViewBlockManager::UpdateAfterDataChange(uint32_t changeStart, int32_t delta) {
    FlattenedDataChange change{};
    change.oldStart = change.newStart = changeStart;
    change.oldEnd = changeStart + uint32_t(std::max(0, -delta));
    change.newEnd = changeStart + uint32_t(std::max(0, delta));
    change.delta = delta;
    return UpdateAfterDataChange(change);
}

// Applies an edit without a full redraw: ranges and the top are moved to the new numbering, then
// the child holding the change updates itself and the area is settled around it.
ResultCode DViewBlockManager::UpdateAfterDataChange(const FlattenedDataChange& change) {
    using view_block_manager::kUnknown;
    const uint32_t changeStart = change.oldStart;
    const int32_t delta = change.delta;
    const uint32_t oldEnd = m_end;
    // Refuses a change outside the range, and one that would leave this block without characters;
    // the code below relies on m_end - 1 being a valid character.
    if (int64_t(oldEnd) + delta <= int64_t(m_start) || changeStart < m_start ||
        changeStart > oldEnd)
        return kErrSlideViewBadArgument;
    // Text added at the very end belongs to no present character, so it is credited to the block
    // holding the last one.
    const uint32_t at = std::min(changeStart, oldEnd - 1);
    const uint32_t removedEnd = std::max(change.oldEnd, changeStart);
    // The child holding the change, looked up before any range moves.
    DViewBlock* changed = nullptr;
    uint32_t changedIndex = 0;
    const DViewBlock* front = m_children.GetFront();
    const bool beforeChildren = front && at < front->GetStart();
    if (front && !beforeChildren &&
        m_children.GetBlockFromCharOffset(at, &changed, &changedIndex) != kResultOk)
        changed = nullptr;

    m_end = uint32_t(int64_t(m_end) + delta);
    m_documentHeight = kUnknown;
    m_prepared.Clear();
    // The old top is kept because the loop below moves it, while the test on the depth has to
    // compare offsets in the old numbering. Example for the loop: with 10 to 14 removed, a top at
    // 12 becomes 10 and a top at 20 becomes 16.
    const uint32_t oldTop = m_onscreen.topOffset;
    for (BlockLocation* l : {&m_onscreen, &m_offscreen}) {
        if (l->topOffset == kViewUnknown)
            continue;
        // The top stays on the same character; one that was removed gives way to the change.
        if (changeStart < l->topOffset)
            l->topOffset =
                removedEnd > l->topOffset ? changeStart : uint32_t(int64_t(l->topOffset) + delta);
        if (l->topOffset >= m_end)
            l->topOffset = m_end - 1;
    }
    // Heights above the top edge may have changed: its depth is no longer known.
    if (oldTop == kViewUnknown || at < oldTop)
        m_onscreen.pixelsAbove = m_offscreen.pixelsAbove = kUnknown;
    if (!front)
        return kResultOk;
    // Later blocks keep their pixels; only their ranges move.
    DViewBlock* child = nullptr;
    // An edit above the first child moves all of them; one inside a child moves only those after
    // it; one below the last child moves none.
    for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i)
        if (beforeChildren || (changed && i > changedIndex))
            child->ShiftCharacterRange(delta);
    if (!changed) {
        UpdateVerticalScrollLocation();
        return kResultOk; // above or below what is laid out
    }
    // The later children have already taken their new offsets here, so the changed child updates
    // itself among neighbours with current ranges.
    const ResultCode rc = changed->UpdateAfterDataChange(change);
    if (rc != kResultOk)
        return rc; // kErrSlideViewBlockGone: the view's redraw answers it
    OSTX_TRY(SettleAfterEdit());
    UpdateVerticalScrollLocation();
    return kResultOk;
}

// Brings the children back into agreement with the area, whose height does not change through an
// edit: first what hangs over the bottom is cut, then what is missing is filled.
ResultCode DViewBlockManager::SettleAfterEdit() {
    const int32_t height = m_onscreen.height;
    // Children pushed out below the area go; the one across its bottom is cut there.
    while (m_children.GetCount() > 1 &&
           m_children.GetBack()->GetOnscreen().y >= m_onscreen.y + height)
        OSTX_TRY(m_children.PopBack());
    if (DViewBlock* back = m_children.GetBack()) {
        const int32_t over = ChildrenBottom() - height;
        if (over > 0) {
            int32_t moved = 0;
            OSTX_TRY(back->ShiftBothWindowBorders(kBorderBottom, &moved, -over));
        }
    }
    // Rows the text left uncovered are laid out again from the last child on.
    const int32_t covered = std::max(0, ChildrenBottom());
    if (covered < height) {
        // Both heights are set back to the covered rows so that the border shift starts there.
        // Example: in an area of 400 with 340 covered, 60 rows are asked for, and those the text
        // cannot supply are erased.
        m_onscreen.height = m_offscreen.height = covered;
        int32_t added = 0;
        OSTX_TRY(ShiftBothWindowBorders(kBorderBottom, &added, height - covered));
        OSTX_TRY(ExpandBottomWhiteSpace(height - m_onscreen.height));
    }
    return kResultOk;
}

// Gives the height of the whole text, from m_documentHeight when it is known. Otherwise temporary
// blocks are made and measured one after another, and the result is stored until a change of the
// text resets it. The laid-out children are left alone.
ResultCode DViewBlockManager::CalculateDocHeight(uint32_t* height, uint32_t limit) {
    (void)limit;
    if (!height)
        return kErrSlideViewBadArgument;
    if (m_documentHeight != view_block_manager::kUnknown) {
        *height = uint32_t(m_documentHeight);
        return kResultOk;
    }
    uint64_t sum = 0;
    for (uint32_t offset = m_start; offset < m_end;) {
        DViewBlock* made = nullptr;
        OSTX_TRY(CreateViewBlock(offset, &made));
        std::unique_ptr<DViewBlock> block(made);
        if (!block || block->GetEnd() <= offset)
            return kErrSlideViewNoBlock;
        uint32_t h = 0;
        OSTX_TRY(block->CalculateDocHeight(&h, kViewUnknown));
        sum += h;
        offset = block->GetEnd();
    }
    // The sum is 64-bit, so a total that would reach the unknown marker is refused instead of
    // being stored as that marker.
    if (sum >= kViewUnknown)
        return kErrSlideViewBadArgument;
    m_documentHeight = int32_t(sum);
    *height = uint32_t(sum);
    return kResultOk;
}

// Walks up from the end of the text to find the top character for an area whose bottom is the
// text's end. Temporary blocks are asked in turn, and each gets the same counters, so the next one
// goes on where the last stopped.
ResultCode DViewBlockManager::ProjectJumpOffsetsFromBottom(int32_t* pixels, uint32_t* offset,
                                                           int32_t* linePixels) {
    if (!pixels || !offset || !linePixels)
        return kErrSlideViewBadArgument;
    *offset = m_end - 1;
    *linePixels = 0;
    if (*pixels <= 0) {
        *pixels = 0;
        return kResultOk;
    }
    uint32_t before = m_end;
    while (*pixels > 0 && before > m_start) {
        DViewBlock* made = nullptr;
        OSTX_TRY(CreateViewBlock(before - 1, &made));
        std::unique_ptr<DViewBlock> block(made);
        // Each block must end where the one below it began, or pixels would be counted twice or
        // left out.
        if (!block || block->GetEnd() != before)
            return kErrSlideViewNoBlock;
        OSTX_TRY(block->ProjectJumpOffsetsFromBottom(pixels, offset, linePixels));
        before = block->GetStart();
    }
    return kResultOk;
}

// Asks the last child, which lies at the area's bottom edge; without children the end of the range
// stands for the bottom.
ResultCode DViewBlockManager::GetBottomVerticalScrollLocation(uint32_t* offset) {
    if (!offset)
        return kErrSlideViewNoOutput;
    if (DViewBlock* back = m_children.GetBack())
        return back->GetBottomVerticalScrollLocation(offset);
    *offset = m_end;
    return kResultOk;
}

// Cuts the rectangle to each child's rows and passes on only that part. Example: rows 10 to 60
// against a child at 40 to 90 give it a rectangle at 40 with 20 rows. A child outside the
// rectangle is not called.
ResultCode DViewBlockManager::RefreshOnscreenRect(const DRect& rect) {
    DViewBlock* child = nullptr;
    for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i) {
        const BlockLocation& c = child->GetOnscreen();
        const int32_t top = std::max(rect.y, c.y);
        const int32_t bottom = std::min(rect.y + rect.height, c.y + c.height);
        if (bottom > top)
            OSTX_TRY(child->RefreshOnscreenRect(DRect{rect.x, top, rect.width, bottom - top}));
    }
    // Rows below the text are blank.
    const int32_t below = std::max(rect.y, m_onscreen.y + ChildrenBottom());
    const int32_t bottom = std::min(rect.y + rect.height, m_onscreen.y + m_onscreen.height);
    if (bottom > below)
        OSTX_TRY(
            m_canvas->EraseRect(kDrawOnscreen, DRect{rect.x, below, rect.width, bottom - below}));
    return kResultOk;
}

void DViewBlockManager::ShiftCharacterRange(int32_t delta) {
    DViewBlock::ShiftCharacterRange(delta);
    // Prepared blocks were made for the old offsets, so a lookup by character would find the wrong
    // one; they are made again when needed.
    m_prepared.Clear();
    DViewBlock* child = nullptr;
    for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i)
        child->ShiftCharacterRange(delta);
}

// Only the outermost block knows where the area really ends, so the question goes up through the
// parents. A line below the bottom edge gives 0.
ResultCode DViewBlockManager::GetNumPixelsAvailableBelowLine(int32_t lineY, int32_t* pixels) {
    if (!pixels)
        return kErrSlideViewBadArgument;
    if (m_parent)
        return m_parent->GetNumPixelsAvailableBelowLine(lineY, pixels);
    *pixels = std::max(0, m_onscreen.y + m_onscreen.height - lineY);
    return kResultOk;
}

// Makes room below a line (positive amount) or closes it up (negative) after the content of child
// changed height. With a parent, the pixels are moved further up the chain and each level adjusts
// its own height; without one, they are moved here and the area's height stays.
ResultCode DViewBlockManager::ShiftPixelsBelowLine(int32_t lineY, int32_t amount, int32_t* lost,
                                                   DViewBlock* child) {
    if (!lost)
        return kErrSlideViewBadArgument;
    *lost = 0;
    if (amount == 0)
        return kResultOk;
    if (m_parent) {
        // The pixels are moved where the area ends; this block's content grows or shrinks.
        OSTX_TRY(m_parent->ShiftPixelsBelowLine(lineY, amount, lost, this));
        m_onscreen.height = std::max(0, m_onscreen.height + amount);
        m_offscreen.height = m_onscreen.height;
    } else {
        const int32_t top = m_onscreen.y;
        const int32_t bottom = m_onscreen.y + m_onscreen.height;
        // Below the bottom edge there is nothing to move, neither pixels nor children.
        if (lineY >= bottom)
            return kResultOk;
        // What lands above the area's top is not kept.
        int32_t from = std::max(lineY, top);
        int32_t to = from + amount;
        if (to < top) {
            from += top - to;
            to = top;
        }
        const int32_t rows = bottom - std::max(from, to);
        if (rows > 0) {
            // Off-screen first, then the screen, as every move of drawn pixels goes.
            const int32_t shift = m_offscreen.y - m_onscreen.y;
            OSTX_TRY(m_canvas->CopyRect(kDrawOffscreen, kDrawOffscreen,
                                        DRect{m_offscreen.x, from + shift, m_offscreen.width, rows},
                                        DPoint{m_offscreen.x, to + shift}));
            OSTX_TRY(m_canvas->CopyRect(kDrawOnscreen, kDrawOnscreen,
                                        DRect{m_onscreen.x, from, m_onscreen.width, rows},
                                        DPoint{m_onscreen.x, to}));
        }
        *lost = std::max(0, std::min(amount, bottom - lineY));
    }
    // The children after the changed one move with their pixels.
    DViewBlock* next = nullptr;
    // Set only after the changed child has been passed, so that child itself is not moved. With a
    // null child no block is moved.
    bool after = false;
    for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &next) == kResultOk; ++i) {
        if (after) {
            OSTX_TRY(next->UpdateAfterShift(kDrawOnscreen, 0, amount));
            OSTX_TRY(next->UpdateAfterShift(kDrawOffscreen, 0, amount));
        }
        after = after || next == child;
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
