/*
 * Records how story text is cut into layout blocks and how tall they are, so that character
 * offsets and pixel positions can be turned into block indexes. Blocks are sorted by start and
 * store no end: a block runs to the next one's start, the last to m_endCp. DViewBlockListManager
 * holds one list per level. Level zero is a DVerticalBlockList, which adds a height total and a
 * cached position; deeper levels are plain lists where fillers cover stretches without blocks of
 * their own. Updates lay new blocks over old ones, edits shift starts and forget heights, and the
 * lists can be written to and read from a file.
 */
#include "wordproc/layout/view-blocks.h"

#include <cstdlib>
#include <new>

#include "core/vfile.h"
#include "wordproc/layout/engine-helpers.h"

namespace {
constexpr ResultCode kErrViewBlocksNoMemory = 0x07370901;
constexpr ResultCode kBadLevel = 0x07370902;

// A block whose height is not known yet takes no room in totals and tops, so a sum can be formed
// before everything is laid out.
int64_t KnownBlockHeight(int32_t h) {
    return h == kUnknownHeight ? 0 : h;
}

// Yields null when memory runs out, which callers turn into an error code. The block belongs to
// the caller until a list has accepted it.
DViewBlock* NewViewBlock(ViewBlockType type, uint32_t start, int32_t height, int32_t width) {
    DViewBlock* block = new (std::nothrow) DViewBlock{start, height, width, type};
    return block;
}

// Gives the bytes between the file position and its end, used to test stored counts before
// trusting them with a loop. A position past the end counts as 0 instead of wrapping around in
// unsigned arithmetic.
ResultCode BlocksBytesLeft(VFile* file, uint32_t* left) {
    unsigned size = 0, position = 0;
    OSTX_TRY(file->GetFileSize(&size));
    OSTX_TRY(file->Tell(&position));
    *left = position <= size ? size - position : 0;
    return kResultOk;
}

// Levels of tables nested deeper than this are damage in a stored record.
constexpr uint32_t kMaxStoredLevels = 64;
} // namespace

// Compares instead of subtracting, because the difference of two unsigned offsets does not fit an
// int: 0 and 4000000000 would give a wrong sign.
int DViewBlockCompareStartOffsets(const DViewBlock* a, const DViewBlock* b) {
    return a->start < b->start ? -1 : a->start > b->start ? 1 : 0;
}

// ---- DViewBlockList ----

DViewBlockList::DViewBlockList(IDataProvider* provider) : m_provider(provider) {}

// The list owns its blocks. The call names the class because a derived part no longer exists at
// this point.
DViewBlockList::~DViewBlockList() {
    DViewBlockList::Clear();
}

void DViewBlockList::Clear() {
    for (uint32_t i = 0; i < m_blocks.GetCount(); ++i)
        delete m_blocks.GetData()[i];
    m_blocks.Reset();
    // With the end at 0 every offset lies past it, so a lookup in the cleared list reports it as
    // empty.
    m_endCp = 0;
}

// Gives the end of a block, which is not stored. Removing a block therefore hands its range to the
// one before it, and inserting one shortens its predecessor.
uint32_t DViewBlockList::NextStart(uint32_t index) const {
    return index + 1 < m_blocks.GetCount() ? m_blocks.GetData()[index + 1]->start : m_endCp;
}

// Binary search for the first block in [low, high) that starts at or after cp. With starts 0, 10,
// 20, offset 10 gives index 1 and found, while 15 gives index 2 and not found: the place to insert
// at, one past the block that holds 15.
void DViewBlockList::SearchRange(uint32_t cp, uint32_t low, uint32_t high, uint32_t* index,
                                 bool* found) const {
    DViewBlock* const* blocks = m_blocks.GetData();
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (blocks[mid]->start < cp)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    *found = low < m_blocks.GetCount() && blocks[low]->start == cp;
}

void DViewBlockList::FindViewBlock(uint32_t cp, uint32_t* index, bool* found) {
    SearchRange(cp, 0, m_blocks.GetCount(), index, found);
}

// Lays the block [start, end) over the list. A block with the same start is overwritten, otherwise
// a new one is inserted at its sorted place; later blocks that start before `end` are then
// dropped. DVerticalBlockList keeps its height total right through its own insert, update and
// remove methods, so changes here must go through those calls and not touch m_blocks directly.
ResultCode DViewBlockList::UpdateViewBlock(ViewBlockType type, uint32_t start, uint32_t end,
                                           int32_t height, int32_t width) {
    uint32_t i = 0;
    bool found = false;
    FindViewBlock(start, &i, &found);
    // Done before the list changes, while index i still means the position the cache was built on.
    UpdateCacheForIndex(i, start);
    uint32_t count = m_blocks.GetCount();
    DViewBlock* const* blocks = m_blocks.GetData();
    bool replace = found;
    // A filler must not shorten the list. When it takes the place of the last block, `end` is
    // raised to m_endCp, since the last block's end becomes the list's end further down. A filler
    // 0 to 40 laid on a last filler 0 to 100 stays 0 to 100.
    if (type == kViewBlockFiller) {
        if (found) {
            if (i + 1 == count && end < m_endCp)
                end = m_endCp;
        } else if (i > 0 && blocks[i - 1]->type == kViewBlockFiller) {
            // A filler right after a filler extends it.
            --i;
            // The earlier start is kept so that the merged filler still covers its old front: 60
            // to 80 laid on a last filler 50 to 100 leaves 50 to 100.
            start = blocks[i]->start;
            replace = true;
            if (i + 1 == count && end < m_endCp)
                end = m_endCp;
        }
    }
    if (replace) {
        // Only the front of the filler is being replaced, so its tail needs a block of its own. A
        // paragraph 0 to 30 over a filler 0 to 100 leaves the paragraph at 0 and a filler at 30.
        // Without it the paragraph would run on to 100.
        if (blocks[i]->type == kViewBlockFiller && type != kViewBlockFiller && NextStart(i) > end) {
            DViewBlock* rest = NewViewBlock(kViewBlockFiller, end, kUnknownHeight, kUnknownHeight);
            if (!rest)
                return kErrViewBlocksNoMemory;
            ResultCode rc = InsertViewBlock(i + 1, rest);
            if (rc != kResultOk) {
                // A failed insert has not taken the block over, so it is still ours to delete.
                delete rest;
                return rc;
            }
        }
        OSTX_TRY(UpdateViewBlock(i, type, start, height, width));
    } else {
        DViewBlock* block = NewViewBlock(type, start, height, width);
        if (!block)
            return kErrViewBlocksNoMemory;
        // A block laid inside a filler splits it: filler before, the block, filler after.
        bool split = i > 0 && blocks[i - 1]->type == kViewBlockFiller && NextStart(i - 1) > end &&
                     type != kViewBlockFiller;
        // The tail goes in at i first, and the block inserted at i afterwards pushes it to i + 1.
        // A paragraph 20 to 40 in a filler 0 to 100 gives starts 0, 20 and 40 with the list's end
        // still 100.
        if (split) {
            DViewBlock* rest = NewViewBlock(kViewBlockFiller, end, kUnknownHeight, kUnknownHeight);
            ResultCode rc = rest ? InsertViewBlock(i, rest) : kErrViewBlocksNoMemory;
            if (rc != kResultOk) {
                // May be null here when the allocation failed; deleting null does nothing.
                delete rest;
                delete block;
                return rc;
            }
        }
        ResultCode rc = InsertViewBlock(i, block);
        if (rc != kResultOk) {
            delete block;
            if (split) // nothing half-inserted stays
                (void)RemoveViewBlock(i);
            return rc;
        }
    }
    // Only the last block's end is stored, as the list's end. After a split the tail filler is
    // last, so the end stays where it was.
    if (i + 1 == m_blocks.GetCount())
        m_endCp = end;
    // Removes old blocks that the new one now covers, wholly or from their start. A block starting
    // exactly at `end` stays.
    while (i + 1 < m_blocks.GetCount() && m_blocks.GetData()[i + 1]->start < end)
        OSTX_TRY(RemoveViewBlock(i + 1));
    return kResultOk;
}

// Adjusts the list after `delta` characters were inserted (positive) or deleted (negative) at cp.
// The block holding cp keeps its start and the later ones move. Heights are not touched;
// InvalidateViewBlockHeights is there for that.
ResultCode DViewBlockList::InvalidateViewBlocks(uint32_t cp, int32_t delta) {
    uint32_t i = 0;
    bool found = false;
    SearchRange(cp, 0, m_blocks.GetCount(), &i, &found);
    // The first block after the one holding cp.
    uint32_t first = found ? i + 1 : i;
    // Drops blocks whose start fell inside the deleted text. With starts 0, 10, 20, 30, cp 5 and
    // delta -18, the blocks at 10 and 20 would land at -8 and 2 and go; 30 becomes 12, and the
    // block at 0 now runs up to it. An insertion drops nothing here, as these starts lie after cp.
    while (first < m_blocks.GetCount() &&
           int64_t(m_blocks.GetData()[first]->start) + delta <= int64_t(cp))
        OSTX_TRY(RemoveViewBlock(first));
    ApplyDelta(first, delta);
    // Deleting the last block's whole text leaves it empty: starts 0 and 10 with end 20, cp 10 and
    // delta -10 give end 10, so the block at 10 has to go.
    uint32_t n = m_blocks.GetCount();
    if (n > 0 && m_blocks.GetData()[n - 1]->start >= m_endCp)
        OSTX_TRY(RemoveViewBlock(n - 1));
    // The starts moved without the cached one being told.
    ClearCache();
    return kResultOk;
}

// Shifts starts and the list's end together so that the last block keeps its length. The sums are
// made in 64 bits because a signed delta is added to unsigned offsets.
void DViewBlockList::ApplyDelta(uint32_t first, int32_t delta) {
    DViewBlock* const* blocks = m_blocks.GetData();
    for (uint32_t i = first; i < m_blocks.GetCount(); ++i)
        blocks[i]->start = uint32_t(int64_t(blocks[i]->start) + delta);
    if (m_blocks.GetCount() > 0)
        m_endCp = uint32_t(int64_t(m_endCp) + delta);
}

// Forgets the heights from the block holding `start` up to `end`. `outEnd` receives the start of
// the first block left alone, or the list's end.
ResultCode DViewBlockList::InvalidateViewBlockHeights(uint32_t start, uint32_t end, uint32_t limit,
                                                      uint32_t* outEnd) {
    uint32_t count = m_blocks.GetCount();
    uint32_t i = 0;
    bool found = false;
    SearchRange(start, 0, count, &i, &found);
    // `start` lies inside the previous block, so that one is affected too.
    if (!found && i > 0)
        --i;
    for (; i < count; ++i) {
        uint32_t s = m_blocks.GetData()[i]->start;
        // A block that starts exactly at `end` is included unless `end` has reached `limit`. With
        // starts 0, 10, 20, list end 30 and a change from 12 to 20, limit 30 clears the blocks at
        // 10 and 20 and reports 30; limit 20 clears just the one at 10 and reports 20.
        if (!(s < end || (s == end && end < limit)))
            break;
        OSTX_TRY(SetViewBlockHeight(i, kUnknownHeight));
    }
    if (outEnd)
        *outEnd = i < count ? m_blocks.GetData()[i]->start : m_endCp;
    ClearCache();
    return kResultOk;
}

// Finds the block holding cp. The unnamed flag asks for the cache, which this class does not have.
// An offset at or past the end is an error here, unlike in the cached lookup of
// DVerticalBlockList.
ResultCode DViewBlockList::GetIndexForCharOffset(uint32_t cp, bool, uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    if (cp >= m_endCp)
        return kErrLayoutEmpty;
    uint32_t i = 0;
    bool found = false;
    SearchRange(cp, 0, m_blocks.GetCount(), &i, &found);
    if (!found) {
        // The offset lies before the first block, so nothing holds it.
        if (i == 0)
            return kErrViewIndex;
        --i;
    }
    *index = i;
    return kResultOk;
}

// Any output pointer may be null when the caller does not need that value.
ResultCode DViewBlockList::GetBlockInfoForIndex(uint32_t index, uint32_t* start, uint32_t* end,
                                                int32_t* height, int32_t* width,
                                                ViewBlockType* type) const {
    if (index >= m_blocks.GetCount())
        return kErrViewIndex;
    const DViewBlock* block = m_blocks.GetData()[index];
    if (start)
        *start = block->start;
    if (end)
        *end = NextStart(index);
    if (height)
        *height = block->height;
    if (width)
        *width = block->width;
    if (type)
        *type = block->type;
    return kResultOk;
}

ResultCode DViewBlockList::SetViewBlockHeight(uint32_t index, int32_t height) {
    if (index >= m_blocks.GetCount())
        return kErrViewIndex;
    m_blocks.GetData()[index]->height = height;
    return kResultOk;
}

ResultCode DViewBlockList::UpdateViewBlock(uint32_t index, ViewBlockType type, uint32_t start,
                                           int32_t height, int32_t width) {
    if (index >= m_blocks.GetCount())
        return kErrViewIndex;
    *m_blocks.GetData()[index] = DViewBlock{start, height, width, type};
    return kResultOk;
}

// Frees the block and closes the gap. m_endCp stays, so when the last block goes its predecessor
// reaches to the list's end.
ResultCode DViewBlockList::RemoveViewBlock(uint32_t index) {
    if (index >= m_blocks.GetCount())
        return kErrViewIndex;
    delete m_blocks.GetData()[index];
    return m_blocks.DeleteItem(index);
}

// Ownership passes to the list on success alone; on an error the caller still has to delete the
// block. The caller also picks an index that keeps the starts sorted.
ResultCode DViewBlockList::InsertViewBlock(uint32_t index, DViewBlock* block) {
    if (!block)
        return kErrBadArgument;
    return m_blocks.InsertItem(index, block);
}

ResultCode DViewBlockList::AddViewBlock(DViewBlock* block) {
    return InsertViewBlock(m_blocks.GetCount(), block);
}

// Writes the end and the count (8 bytes), then 16 bytes for each block. The limits checked while
// reading depend on these sizes.
ResultCode DViewBlockList::SerializeOut(VFile* file) const {
    if (!file)
        return kErrBadArgument;
    OSTX_TRY(file->WriteUInt32(m_endCp));
    OSTX_TRY(file->WriteUInt32(m_blocks.GetCount()));
    for (uint32_t i = 0; i < m_blocks.GetCount(); ++i) {
        const DViewBlock* b = m_blocks.GetData()[i];
        OSTX_TRY(file->WriteUInt32(b->start));
        OSTX_TRY(file->WriteInt32(b->height));
        OSTX_TRY(file->WriteInt32(b->width));
        OSTX_TRY(file->WriteUInt32(b->type));
    }
    return kResultOk;
}

// Appends the stored blocks, so the list is expected to be empty. After an error the blocks read
// so far remain, and DViewBlockListManager::SerializeIn then clears everything.
ResultCode DViewBlockList::SerializeIn(VFile* file) {
    if (!file)
        return kErrBadArgument;
    uint32_t end = 0, count = 0, left = 0;
    OSTX_TRY(file->ReadUInt32(&end));
    OSTX_TRY(file->ReadUInt32(&count));
    OSTX_TRY(BlocksBytesLeft(file, &left));
    // A block takes 16 bytes, so 40 bytes left allow at most 2. Dividing the bytes avoids the
    // overflow that multiplying a damaged count could cause.
    if (count > left / 16)
        return kErrLayoutDamagedRecord;
    m_endCp = end;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = 0, type = 0;
        int32_t height = 0, width = 0;
        OSTX_TRY(file->ReadUInt32(&start));
        OSTX_TRY(file->ReadInt32(&height));
        OSTX_TRY(file->ReadInt32(&width));
        OSTX_TRY(file->ReadUInt32(&type));
        uint32_t n = m_blocks.GetCount();
        // Starts must strictly increase, because the binary search relies on it.
        bool ordered = n == 0 || m_blocks.GetData()[n - 1]->start < start;
        if (!ordered || start > end || type < kViewBlockParagraph || type > kViewBlockFiller ||
            height < 0)
            return kErrLayoutDamagedRecord;
        DViewBlock* block = NewViewBlock(ViewBlockType(type), start, height, width);
        if (!block)
            return kErrViewBlocksNoMemory;
        ResultCode rc = AddViewBlock(block);
        if (rc != kResultOk) {
            delete block;
            return rc;
        }
    }
    return kResultOk;
}

// ---- DVerticalBlockList ----

void DVerticalBlockList::AddHeight(int32_t height, int sign) {
    // Keeps m_totalHeight the sum of the known heights. Callers pass sign -1 for a height that
    // goes away and 1 for one that arrives.
    m_totalHeight += sign * KnownBlockHeight(height);
}

void DVerticalBlockList::Clear() {
    DViewBlockList::Clear();
    m_totalHeight = 0;
    ClearCache();
}

// The cache holds an index, the top of that block and its start. Index 0 with top 0 is right for
// any list, since nothing lies above the first block.
void DVerticalBlockList::ClearCache() {
    m_cacheIndex = 0;
    m_cacheTop = 0;
    m_cacheStart = 0;
}

ResultCode DVerticalBlockList::SetViewBlockHeight(uint32_t index, int32_t height) {
    if (index >= m_blocks.GetCount())
        return kErrViewIndex;
    DViewBlock* block = m_blocks.GetData()[index];
    // The old height leaves the total before the new one enters; an unknown height counts as 0
    // both times.
    AddHeight(block->height, -1);
    AddHeight(height, 1);
    block->height = height;
    // A cached top below a block whose height changed is stale.
    if (index < m_cacheIndex)
        ClearCache();
    return kResultOk;
}

ResultCode DVerticalBlockList::UpdateViewBlock(uint32_t index, ViewBlockType type, uint32_t start,
                                               int32_t height, int32_t width) {
    if (index >= m_blocks.GetCount())
        return kErrViewIndex;
    DViewBlock* block = m_blocks.GetData()[index];
    AddHeight(block->height, -1);
    AddHeight(height, 1);
    *block = DViewBlock{start, height, width, type};
    // The cached top is the sum of the heights before the cached block. Changing that block itself
    // leaves its top valid, so just the start needs refreshing.
    if (index < m_cacheIndex)
        ClearCache();
    else if (index == m_cacheIndex)
        m_cacheStart = start;
    return kResultOk;
}

ResultCode DVerticalBlockList::RemoveViewBlock(uint32_t index) {
    if (index >= m_blocks.GetCount())
        return kErrViewIndex;
    // Read before the removal, which frees the block.
    int32_t height = m_blocks.GetData()[index]->height;
    OSTX_TRY(DViewBlockList::RemoveViewBlock(index));
    AddHeight(height, -1);
    // Removing the cached block itself also counts, because another block with a different start
    // moves into its index.
    if (index <= m_cacheIndex)
        ClearCache();
    return kResultOk;
}

ResultCode DVerticalBlockList::InsertViewBlock(uint32_t index, DViewBlock* block) {
    if (!block)
        return kErrBadArgument;
    OSTX_TRY(DViewBlockList::InsertViewBlock(index, block));
    AddHeight(block->height, 1);
    // A block inserted at the cached index takes over the same top, as nothing above it changed.
    if (index < m_cacheIndex)
        ClearCache();
    else if (index == m_cacheIndex)
        m_cacheStart = block->start;
    return kResultOk;
}

ResultCode DVerticalBlockList::AddViewBlock(DViewBlock* block) {
    return InsertViewBlock(m_blocks.GetCount(), block);
}

// Narrows the search to one side of the cached block, which pays off when layout updates
// neighbouring blocks in turn. A cache parked past the last block gives no such hint, so the whole
// list is searched.
void DVerticalBlockList::FindViewBlock(uint32_t cp, uint32_t* index, bool* found) {
    uint32_t count = m_blocks.GetCount();
    if (m_cacheIndex >= count) {
        SearchRange(cp, 0, count, index, found);
        return;
    }
    // The cached start splits the list: smaller offsets belong before the cached index, the others
    // at or after it. The equal case still checks the block, since a cleared cache says start 0
    // whatever the first block's start is.
    if (cp < m_cacheStart) {
        SearchRange(cp, 0, m_cacheIndex, index, found);
    } else if (cp == m_cacheStart && m_blocks.GetData()[m_cacheIndex]->start == cp) {
        *index = m_cacheIndex;
        *found = true;
    } else {
        SearchRange(cp, m_cacheIndex, count, index, found);
    }
}

void DVerticalBlockList::UpdateCacheForIndex(uint32_t index, uint32_t start) {
    if (index < m_cacheIndex)
        ClearCache();
    else if (index == m_cacheIndex)
        m_cacheStart = start;
}

// Walks the cache to `index` one block at a time, adding or subtracting the heights passed. With
// heights 10, unknown and 30, index 2 has top 10 and index 3, one past the end, has top 40.
void DVerticalBlockList::UpdateCacheToIndex(uint32_t index) {
    uint32_t count = m_blocks.GetCount();
    if (m_cacheIndex > count)
        ClearCache();
    DViewBlock* const* blocks = m_blocks.GetData();
    while (m_cacheIndex > index) {
        --m_cacheIndex;
        m_cacheTop -= KnownBlockHeight(blocks[m_cacheIndex]->height);
    }
    while (m_cacheIndex < index && m_cacheIndex < count) {
        m_cacheTop += KnownBlockHeight(blocks[m_cacheIndex]->height);
        ++m_cacheIndex;
    }
    m_cacheStart = m_cacheIndex < count ? blocks[m_cacheIndex]->start : m_endCp;
}

// Finds the block by walking from the last position, so nearby lookups are cheap and the block's
// top becomes known along the way. An offset before the first block yields index 0.
ResultCode DVerticalBlockList::GetIndexForCharOffset(uint32_t cp, bool useCache,
                                                     uint32_t* index) {
    if (!useCache)
        return DViewBlockList::GetIndexForCharOffset(cp, false, index);
    if (!index)
        return kErrBadArgument;
    uint32_t count = m_blocks.GetCount();
    if (count == 0)
        return kErrLayoutEmpty;
    // At or past the end the result is the block count, one past the last index, and not an error.
    // The cache is parked there with the total height as its top.
    if (cp >= m_endCp) {
        m_cacheIndex = count;
        m_cacheTop = m_totalHeight;
        m_cacheStart = m_endCp;
        *index = count;
        return kResultOk;
    }
    if (m_cacheIndex > count)
        ClearCache();
    DViewBlock* const* blocks = m_blocks.GetData();
    // The test against `count` comes first because a parked cache has no block to read at its
    // index.
    while (m_cacheIndex > 0 && (m_cacheIndex == count || cp < blocks[m_cacheIndex]->start)) {
        --m_cacheIndex;
        m_cacheTop -= KnownBlockHeight(blocks[m_cacheIndex]->height);
    }
    while (m_cacheIndex + 1 < count && blocks[m_cacheIndex + 1]->start <= cp) {
        m_cacheTop += KnownBlockHeight(blocks[m_cacheIndex]->height);
        ++m_cacheIndex;
    }
    m_cacheStart = blocks[m_cacheIndex]->start;
    *index = m_cacheIndex;
    return kResultOk;
}

// Finds the block at height y, clamped to the list: a negative y gives the first block and one
// below everything gives the last.
ResultCode DVerticalBlockList::GetIndexForPixelPos(int32_t y, uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    uint32_t count = m_blocks.GetCount();
    if (count == 0)
        return kErrLayoutEmpty;
    if (m_cacheIndex >= count)
        UpdateCacheToIndex(count - 1);
    DViewBlock* const* blocks = m_blocks.GetData();
    while (m_cacheIndex > 0 && y < m_cacheTop) {
        --m_cacheIndex;
        m_cacheTop -= KnownBlockHeight(blocks[m_cacheIndex]->height);
    }
    // Blocks of unknown height are stepped over, as they take no room. With heights 10, unknown
    // and 30, y = 10 passes the first two and gives index 2.
    while (m_cacheIndex + 1 < count && y >= m_cacheTop + KnownBlockHeight(blocks[m_cacheIndex]->height)) {
        m_cacheTop += KnownBlockHeight(blocks[m_cacheIndex]->height);
        ++m_cacheIndex;
    }
    m_cacheStart = blocks[m_cacheIndex]->start;
    *index = m_cacheIndex;
    return kResultOk;
}

// Gives the sum of the known heights above the block. It is kept wider than 32 bits and capped at
// INT32_MAX on the way out.
ResultCode DVerticalBlockList::GetBlockLocationForIndex(uint32_t index, int32_t* top) {
    if (!top)
        return kErrBadArgument;
    if (m_blocks.GetCount() == 0)
        return kErrLayoutEmpty;
    if (index >= m_blocks.GetCount())
        return kErrViewIndex;
    UpdateCacheToIndex(index);
    *top = m_cacheTop > INT32_MAX ? INT32_MAX : int32_t(m_cacheTop);
    return kResultOk;
}

// ---- DViewBlockListManager ----

DViewBlockListManager::~DViewBlockListManager() {
    Clear();
}

// The provider is not owned. Lists receive it when they are created, so this has to come before
// the first one is made.
ResultCode DViewBlockListManager::Init(IDataProvider* provider) {
    if (!provider)
        return kErrBadArgument;
    m_provider = provider;
    return kResultOk;
}

void DViewBlockListManager::Clear() {
    for (uint32_t i = 0; i < m_lists.GetCount(); ++i)
        delete m_lists.GetData()[i];
    m_lists.Reset();
}

DViewBlockList* DViewBlockListManager::GetList(uint32_t level) const {
    return level < m_lists.GetCount() ? m_lists.GetData()[level] : nullptr;
}

// Adds the next level; levels cannot be skipped. Level zero becomes a DVerticalBlockList, which
// the casts in the level-zero methods depend on.
ResultCode DViewBlockListManager::CreateViewBlockList(uint32_t level, bool seed) {
    if (level != m_lists.GetCount())
        return kBadLevel;
    DViewBlockList* list = level == 0 ? new (std::nothrow) DVerticalBlockList(m_provider)
                                      : new (std::nothrow) DViewBlockList(m_provider);
    if (!list)
        return kErrViewBlocksNoMemory;
    // A seeded deeper level begins as one filler as long as the level above, so that later blocks
    // split it and offsets outside them still find a block.
    if (seed && level > 0) {
        DViewBlockList* above = m_lists.GetData()[level - 1];
        if (above->GetNumBlocks() > 0) {
            ResultCode rc = list->UpdateViewBlock(kViewBlockFiller, 0, above->GetEndCp(),
                                                  kUnknownHeight, kUnknownHeight);
            if (rc != kResultOk) {
                delete list;
                return rc;
            }
        }
    }
    ResultCode rc = m_lists.AddItem(list);
    if (rc != kResultOk)
        delete list;
    return rc;
}

// Creates the missing levels up to `level`, then lays the block there.
ResultCode DViewBlockListManager::UpdateViewBlock(uint32_t level, ViewBlockType type,
                                                  uint32_t start, uint32_t end, int32_t height,
                                                  int32_t width) {
    while (m_lists.GetCount() <= level)
        OSTX_TRY(CreateViewBlockList(m_lists.GetCount(), true));
    OSTX_TRY(m_lists.GetData()[level]->UpdateViewBlock(type, start, end, height, width));
    // A paragraph has no deeper structure, so blocks that deeper levels held for the same range
    // are replaced by a filler.
    if (type == kViewBlockParagraph) {
        for (uint32_t deeper = level + 1; deeper < m_lists.GetCount(); ++deeper)
            OSTX_TRY(m_lists.GetData()[deeper]->UpdateViewBlock(kViewBlockFiller, start, end,
                                                                kUnknownHeight, kUnknownHeight));
    }
    return kResultOk;
}

ResultCode DViewBlockListManager::GetBlockInfoForIndex(uint32_t level, uint32_t index,
                                                       uint32_t* start, uint32_t* end,
                                                       int32_t* height, int32_t* width,
                                                       ViewBlockType* type) const {
    DViewBlockList* list = GetList(level);
    if (!list)
        return kErrViewIndex;
    return list->GetBlockInfoForIndex(index, start, end, height, width, type);
}

ResultCode DViewBlockListManager::GetIndexForCharOffset(uint32_t level, uint32_t cp,
                                                        uint32_t* index, bool useCache) {
    DViewBlockList* list = GetList(level);
    if (!list)
        return kErrViewIndex;
    return list->GetIndexForCharOffset(cp, useCache, index);
}

ResultCode DViewBlockListManager::GetNumBlocks(uint32_t level, uint32_t* count) const {
    if (!count)
        return kErrBadArgument;
    DViewBlockList* list = GetList(level);
    if (!list)
        return kErrViewIndex;
    *count = list->GetNumBlocks();
    return kResultOk;
}

ResultCode DViewBlockListManager::GetBlockLocationForIndexAtLevelZero(uint32_t index,
                                                                      int32_t* top) {
    if (m_lists.GetCount() == 0)
        return kErrLayoutEmpty;
    return static_cast<DVerticalBlockList*>(m_lists.GetData()[0])
        ->GetBlockLocationForIndex(index, top);
}

ResultCode DViewBlockListManager::GetIndexForPixelPosAtLevelZero(int32_t y, uint32_t* index) {
    if (m_lists.GetCount() == 0)
        return kErrLayoutEmpty;
    return static_cast<DVerticalBlockList*>(m_lists.GetData()[0])->GetIndexForPixelPos(y, index);
}

ResultCode DViewBlockListManager::GetMaxPixelHeight(int32_t* height) const {
    if (!height)
        return kErrBadArgument;
    if (m_lists.GetCount() == 0)
        return kErrLayoutEmpty;
    *height = static_cast<const DVerticalBlockList*>(m_lists.GetData()[0])->GetTotalHeight();
    return kResultOk;
}

ResultCode DViewBlockListManager::InvalidateViewBlocks(uint32_t cp, int32_t delta) {
    for (uint32_t i = 0; i < m_lists.GetCount(); ++i)
        OSTX_TRY(m_lists.GetData()[i]->InvalidateViewBlocks(cp, delta));
    return kResultOk;
}

// Forgets heights on every level. With `widen` the range first grows to the bounds of the
// paragraphs at its two ends. `outEnd` comes from level zero, whatever the deeper levels report.
ResultCode DViewBlockListManager::InvalidateViewBlockHeights(DomainType domain, uint32_t start,
                                                             uint32_t end, uint32_t limit,
                                                             uint32_t* outEnd, bool widen) {
    if (widen) {
        uint32_t s = 0, e = 0;
        OSTX_TRY(GetRestrictedVisibleParagraphBounds(m_provider, domain, 0, start, &s, &e));
        start = s;
        if (end > 0) {
            // `end` is exclusive, so the last character inside the range is end - 1; an end of 0
            // has none before it.
            OSTX_TRY(GetRestrictedVisibleParagraphBounds(m_provider, domain, 0, end - 1, &s, &e));
            end = e;
        }
    }
    uint32_t levelZeroEnd = 0;
    for (uint32_t i = 0; i < m_lists.GetCount(); ++i) {
        uint32_t levelEnd = 0;
        OSTX_TRY(m_lists.GetData()[i]->InvalidateViewBlockHeights(start, end, limit, &levelEnd));
        if (i == 0)
            levelZeroEnd = levelEnd;
    }
    if (outEnd)
        *outEnd = levelZeroEnd;
    return kResultOk;
}

void DViewBlockListManager::ClearCache() {
    for (uint32_t i = 0; i < m_lists.GetCount(); ++i)
        m_lists.GetData()[i]->ClearCache();
}

ResultCode DViewBlockListManager::SerializeOut(VFile* file) const {
    if (!file)
        return kErrBadArgument;
    OSTX_TRY(file->WriteUInt32(m_lists.GetCount()));
    for (uint32_t i = 0; i < m_lists.GetCount(); ++i)
        OSTX_TRY(m_lists.GetData()[i]->SerializeOut(file));
    return kResultOk;
}

// Replaces the lists with stored ones. The level count is checked before the old lists are
// cleared, so a bad count leaves them in place, while damage found inside a level leaves the
// manager empty.
ResultCode DViewBlockListManager::SerializeIn(VFile* file) {
    if (!file)
        return kErrBadArgument;
    uint32_t levels = 0, left = 0;
    OSTX_TRY(file->ReadUInt32(&levels));
    OSTX_TRY(BlocksBytesLeft(file, &left));
    // Each level takes at least its end and count.
    if (levels > left / 8 || levels > kMaxStoredLevels)
        return kErrLayoutDamagedRecord;
    Clear();
    for (uint32_t level = 0; level < levels; ++level) {
        // Not seeded: the stored blocks are appended, and a filler already at 0 would make a first
        // block starting at 0 fail the order check.
        OSTX_TRY(CreateViewBlockList(level, false));
        ResultCode rc = m_lists.GetData()[level]->SerializeIn(file);
        if (rc != kResultOk) {
            Clear();
            return rc;
        }
    }
    return kResultOk;
}
