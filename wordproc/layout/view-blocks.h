// The block store of one view: per table level a sorted list of blocks (paragraphs, table rows
// and fillers over text not of that level or not laid out yet) with their CP bounds, pixel
// heights and layout widths. The level-0 list also knows where each block lies vertically and
// keeps the total height; its lookups start from the last block found.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"
#include "wordproc/layout/line-manager.h"
#include "wordproc/model/model-interfaces.h"

class VFile;

enum ViewBlockType : uint32_t {
    kViewBlockParagraph = 1,
    kViewBlockTableRow = 2,
    kViewBlockFiller = 3,
};

struct DViewBlock {
    uint32_t start;
    int32_t height; ///< kUnknownHeight until measured
    int32_t width;  ///< the width it was laid out at; kUnknownHeight when unknown
    ViewBlockType type;
};

/// Orders blocks by their starts as unsigned numbers: -1, 0, 1.
int DViewBlockCompareStartOffsets(const DViewBlock* a, const DViewBlock* b);

class DViewBlockList {
public:
    explicit DViewBlockList(IDataProvider* provider);
    virtual ~DViewBlockList();
    DViewBlockList(const DViewBlockList&) = delete;
    DViewBlockList& operator=(const DViewBlockList&) = delete;

    /// Lays block [start, end) of `type` into the list: replaces a block with the same start
    /// (splitting a filler it lies in), extends a filler before it, and removes the blocks it
    /// covers.
    OSTX_NODISCARD virtual ResultCode UpdateViewBlock(ViewBlockType type, uint32_t start,
                                                      uint32_t end, int32_t height, int32_t width);
    OSTX_NODISCARD virtual ResultCode InvalidateViewBlocks(uint32_t cp, int32_t delta);
    /// Marks the heights of the blocks over [start, end) unknown (and the block starting at
    /// `end` when end < limit); *outEnd gets the start of the first block not marked.
    OSTX_NODISCARD virtual ResultCode InvalidateViewBlockHeights(uint32_t start, uint32_t end,
                                                                 uint32_t limit,
                                                                 uint32_t* outEnd);
    OSTX_NODISCARD virtual ResultCode GetIndexForCharOffset(uint32_t cp, bool useCache,
                                                            uint32_t* index);
    /// Every output optional.
    OSTX_NODISCARD virtual ResultCode GetBlockInfoForIndex(uint32_t index, uint32_t* start,
                                                           uint32_t* end, int32_t* height,
                                                           int32_t* width,
                                                           ViewBlockType* type) const;
    virtual void Clear();
    virtual void ClearCache() {}
    virtual bool VerifyIntegrity(uint32_t, uint32_t) const { return true; }
    virtual void ApplyDelta(uint32_t first, int32_t delta);
    OSTX_NODISCARD virtual ResultCode SetViewBlockHeight(uint32_t index, int32_t height);
    /// Block `index` becomes {type, start, height, width}.
    OSTX_NODISCARD virtual ResultCode UpdateViewBlock(uint32_t index, ViewBlockType type,
                                                      uint32_t start, int32_t height,
                                                      int32_t width);
    OSTX_NODISCARD virtual ResultCode RemoveViewBlock(uint32_t index);
    /// Takes ownership of `block` on success only.
    OSTX_NODISCARD virtual ResultCode InsertViewBlock(uint32_t index, DViewBlock* block);
    OSTX_NODISCARD virtual ResultCode AddViewBlock(DViewBlock* block);
    /// *index: the block starting at `cp`, or where one would be inserted; *found whether one
    /// starts there.
    virtual void FindViewBlock(uint32_t cp, uint32_t* index, bool* found);
    virtual void UpdateCacheForIndex(uint32_t, uint32_t) {}

    uint32_t GetNumBlocks() const { return m_blocks.GetCount(); }
    uint32_t GetEndCp() const { return m_endCp; }
    void SetEndCp(uint32_t end) { m_endCp = end; }
    const DViewBlock* BlockAt(uint32_t index) const { return m_blocks.GetData()[index]; }

    /// End CP, block count, then start, height, width and type of every block.
    OSTX_NODISCARD ResultCode SerializeOut(VFile* file) const;
    /// Appends the blocks of the file (the list should be empty); counts are checked against
    /// the bytes left first.
    OSTX_NODISCARD ResultCode SerializeIn(VFile* file);

protected:
    /// Start of the block after `index`, or the list end.
    uint32_t NextStart(uint32_t index) const;
    /// Binary search over [low, high): exact start or insertion point.
    void SearchRange(uint32_t cp, uint32_t low, uint32_t high, uint32_t* index,
                     bool* found) const;

    IDataProvider* m_provider;
    DVector<DViewBlock*> m_blocks{1, 0};
    uint32_t m_endCp = 0;
};

/// The level-0 list: blocks also placed vertically.
class DVerticalBlockList : public DViewBlockList {
public:
    explicit DVerticalBlockList(IDataProvider* provider) : DViewBlockList(provider) {}

    OSTX_NODISCARD ResultCode GetIndexForCharOffset(uint32_t cp, bool useCache,
                                                    uint32_t* index) override;
    void Clear() override;
    void ClearCache() override;
    OSTX_NODISCARD ResultCode SetViewBlockHeight(uint32_t index, int32_t height) override;
    using DViewBlockList::UpdateViewBlock;
    OSTX_NODISCARD ResultCode UpdateViewBlock(uint32_t index, ViewBlockType type, uint32_t start,
                                              int32_t height, int32_t width) override;
    OSTX_NODISCARD ResultCode RemoveViewBlock(uint32_t index) override;
    OSTX_NODISCARD ResultCode InsertViewBlock(uint32_t index, DViewBlock* block) override;
    OSTX_NODISCARD ResultCode AddViewBlock(DViewBlock* block) override;
    void FindViewBlock(uint32_t cp, uint32_t* index, bool* found) override;
    void UpdateCacheForIndex(uint32_t index, uint32_t start) override;

    /// The block holding pixel row y (the first or last block beyond the ends).
    OSTX_NODISCARD ResultCode GetIndexForPixelPos(int32_t y, uint32_t* index);
    OSTX_NODISCARD ResultCode GetBlockLocationForIndex(uint32_t index, int32_t* top);
    void UpdateCacheToIndex(uint32_t index);

    /// Sum of the known block heights.
    int32_t GetTotalHeight() const {
        return m_totalHeight > INT32_MAX ? INT32_MAX : int32_t(m_totalHeight);
    }

private:
    void AddHeight(int32_t height, int sign);

    uint32_t m_cacheIndex = 0;
    int64_t m_cacheTop = 0;
    uint32_t m_cacheStart = 0;
    int64_t m_totalHeight = 0;
};

class DViewBlockListManager {
public:
    DViewBlockListManager() = default;
    ~DViewBlockListManager();
    DViewBlockListManager(const DViewBlockListManager&) = delete;
    DViewBlockListManager& operator=(const DViewBlockListManager&) = delete;

    OSTX_NODISCARD ResultCode Init(IDataProvider* provider);
    /// `level` must be the number of lists so far; a seeded deeper list starts with one filler
    /// over the level above.
    OSTX_NODISCARD ResultCode CreateViewBlockList(uint32_t level, bool seed);
    OSTX_NODISCARD ResultCode UpdateViewBlock(uint32_t level, ViewBlockType type, uint32_t start,
                                              uint32_t end, int32_t height, int32_t width);
    OSTX_NODISCARD ResultCode GetBlockInfoForIndex(uint32_t level, uint32_t index,
                                                   uint32_t* start, uint32_t* end,
                                                   int32_t* height, int32_t* width,
                                                   ViewBlockType* type) const;
    OSTX_NODISCARD ResultCode GetIndexForCharOffset(uint32_t level, uint32_t cp, uint32_t* index,
                                                    bool useCache);
    OSTX_NODISCARD ResultCode GetNumBlocks(uint32_t level, uint32_t* count) const;
    OSTX_NODISCARD ResultCode GetBlockLocationForIndexAtLevelZero(uint32_t index, int32_t* top);
    OSTX_NODISCARD ResultCode GetIndexForPixelPosAtLevelZero(int32_t y, uint32_t* index);
    OSTX_NODISCARD ResultCode GetMaxPixelHeight(int32_t* height) const;
    OSTX_NODISCARD ResultCode InvalidateViewBlocks(uint32_t cp, int32_t delta);
    OSTX_NODISCARD ResultCode InvalidateViewBlockHeights(DomainType domain, uint32_t start,
                                                         uint32_t end, uint32_t limit,
                                                         uint32_t* outEnd, bool widen);
    void ClearCache();
    bool IsEmpty() const { return m_lists.GetCount() == 0; }
    /// Frees every list and block.
    void Clear();
    uint32_t GetNumLevels() const { return m_lists.GetCount(); }
    /// Null past the last level.
    DViewBlockList* GetList(uint32_t level) const;

    OSTX_NODISCARD ResultCode SerializeOut(VFile* file) const;
    /// Replaces the lists with those of the file.
    OSTX_NODISCARD ResultCode SerializeIn(VFile* file);

private:
    IDataProvider* m_provider = nullptr;
    DVector<DViewBlockList*> m_lists{1, 0};
};
