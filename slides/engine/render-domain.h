// The text a render engine composes lines from: the outline's or the notes' flattened text,
// block by block, with what the line decorations need (block types, levels, bullets, notes,
// the selection). FlattenerRenderDomain answers it from a model and its flattener.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

class IDataProvider;
class DCharacterBlockFlattener;

/// One character block of the flattened text.
struct RenderBlock {
    uint32_t start;  ///< flat offset of its first character
    uint32_t end;    ///< flat offset behind its closing paragraph mark
    uint16_t slide;  ///< slide index
    uint16_t block;  ///< text block of the slide (0x8000 the notes, 0x4000 an empty title)
    uint32_t marker; ///< block marker number, 0x7FFF7FFF for none
    uint32_t type;   ///< text block type (0 and 6 titles; 1, 7, 8 bodies)
};

class IRenderDomain {
public:
    virtual ~IRenderDomain() = default;
    /// 1 outline, 2 notes.
    virtual uint32_t GetKind() const = 0;
    OSTX_NODISCARD virtual ResultCode GetEnd(uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetBlock(uint32_t offset, RenderBlock* block) = 0;
    /// `count` characters from `offset`, all inside one block; a block's last character is
    /// the paragraph mark (13) that closes it.
    OSTX_NODISCARD virtual ResultCode GetText(uint32_t offset, uint32_t count, uint16_t* text) = 0;
    /// The indent level of the paragraph holding `offset` (flat) in `block`.
    OSTX_NODISCARD virtual ResultCode GetIndentLevel(const RenderBlock& block, uint32_t offset,
                                                     uint32_t* level) = 0;
    /// The paragraph's auto-number or bullet text; `symbol` for a bullet character.
    OSTX_NODISCARD virtual ResultCode GetBullet(const RenderBlock& block, uint32_t offset,
                                                std::u16string* text, bool* symbol) = 0;
    OSTX_NODISCARD virtual ResultCode HasNote(uint16_t slide, bool* has) = 0;
    /// The model's selection in flat offsets of this text (start <= end), or kViewUnknown
    /// twice when it lies elsewhere.
    OSTX_NODISCARD virtual ResultCode GetSelection(uint32_t* start, uint32_t* end) = 0;
    /// A safe start to compose lines from for `offset`: its paragraph's start, or its block's
    /// when the paragraph is not known.
    OSTX_NODISCARD virtual ResultCode GetSafeStart(uint32_t offset, uint32_t* start) = 0;
};

/// The domain of a model's outline or notes flattener. Block texts are read from the slides
/// on demand and the last one read is kept.
class FlattenerRenderDomain : public IRenderDomain {
public:
    FlattenerRenderDomain(IDataProvider* model, DCharacterBlockFlattener* flattener);
    uint32_t GetKind() const override;
    OSTX_NODISCARD ResultCode GetEnd(uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetBlock(uint32_t offset, RenderBlock* block) override;
    OSTX_NODISCARD ResultCode GetText(uint32_t offset, uint32_t count, uint16_t* text) override;
    OSTX_NODISCARD ResultCode GetIndentLevel(const RenderBlock& block, uint32_t offset,
                                             uint32_t* level) override;
    OSTX_NODISCARD ResultCode GetBullet(const RenderBlock& block, uint32_t offset,
                                        std::u16string* text, bool* symbol) override;
    OSTX_NODISCARD ResultCode HasNote(uint16_t slide, bool* has) override;
    OSTX_NODISCARD ResultCode GetSelection(uint32_t* start, uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetSafeStart(uint32_t offset, uint32_t* start) override;
    /// Forget the kept block text and the block index: call after the flattener changed.
    void Invalidate() {
        m_cachedStart = 0x7FFF7FFF;
        m_starts.clear();
        m_lastIndex = 0x7FFF7FFF;
    }

private:
    OSTX_NODISCARD ResultCode LoadBlock(const RenderBlock& block);
    /// The flat start of every block and the end behind the last, built when the flattener's
    /// block count differs from the index's.
    OSTX_NODISCARD ResultCode EnsureIndex();
    /// The index of the block holding `offset`, checked against the flattener.
    OSTX_NODISCARD ResultCode FindBlockIndex(uint32_t offset, unsigned* index);

    IDataProvider* m_model;
    DCharacterBlockFlattener* m_flattener;
    uint32_t m_cachedStart = 0x7FFF7FFF;
    std::vector<uint16_t> m_cached; // the block's text with its closing mark
    std::vector<uint32_t> m_starts; // block count + 1 entries when built
    // The last block answered, with its type (which costs a slide to read).
    unsigned m_lastIndex = 0x7FFF7FFF;
    RenderBlock m_last{};
};

} // namespace Brommel_Ostrane_Stagewell
