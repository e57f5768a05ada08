// The outline and notes flatteners: a presentation's titles and bodies (outline view) or its
// notes (notes view) as one run of text, kept as a list of character blocks, one per text
// block the view shows, each one character longer than its text for the separating mark.
// They read the slides through the model interface, so they serve both models.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"
#include "slides/binary/flattener.h"

class VString;

namespace Brommel_Ostrane_Stagewell {

class IDataProvider;
class ISlide;

/// Answers of the flatteners.
constexpr ResultCode kErrPptFlattenerNoParagraphs = 0x07372AFE;
constexpr ResultCode kErrPptFlattenerNoMemory = kErrNoMemory;

/// Block numbers of a flattening besides the slide's own blocks.
constexpr uint16_t kPptEmptyTitleBlock = 0x4000;
constexpr uint16_t kPptNoteBlockNumber = 0x8000;
/// The view kinds of the two flatteners.
constexpr uint32_t kPptOutlineFlattener = 1;
constexpr uint32_t kPptNotesFlattener = 2;

struct CharacterBlock {
    uint32_t slideId;
    uint16_t slide;
    uint16_t block;
    uint32_t number; // ordinal among half- and quarter-body blocks, or kPptUnknown
    uint32_t length; // characters of the text + 1
};

/// One line of a slide's outline.
struct SlideOutlineData {
    SlideOutlineData() = default;
    SlideOutlineData(const SlideOutlineData&) = delete;
    SlideOutlineData& operator=(const SlideOutlineData&) = delete;
    ~SlideOutlineData();
    VString* text = nullptr; // owned
    int32_t level = -1;
    uint32_t number = 0x7FFF7FFF;
};

class DCharacterBlockFlattener : public DPowerPointFlattener {
public:
    explicit DCharacterBlockFlattener(uint32_t kind) : m_kind(kind) {}
    int32_t AddRef() override;
    int32_t Release() override;
    void Reset();
    OSTX_NODISCARD ResultCode UpdateFromDataChange(IDataProvider* provider, uint16_t slide,
                                                   uint16_t block, int32_t* delta);
    OSTX_NODISCARD virtual ResultCode Initialize(IDataProvider* provider) = 0;
    OSTX_NODISCARD virtual ResultCode InitializeBruteForce(IDataProvider* provider) = 0;
    OSTX_NODISCARD ResultCode MapCharOffsetToSlideId(uint32_t offset, uint16_t* slide,
                                                     uint16_t* block, uint32_t* number);
    OSTX_NODISCARD ResultCode MapSlideIdToCharOffset(uint32_t slide, uint32_t block,
                                                     uint32_t* start, uint32_t* end) override;
    OSTX_NODISCARD ResultCode MapSlideIdToCharOffset(uint32_t slide, uint32_t* start,
                                                     uint32_t* end) override;
    OSTX_NODISCARD virtual ResultCode MapCharOffsetToParaStartOffset(uint32_t offset,
                                                                     uint32_t* start) = 0;
    OSTX_NODISCARD ResultCode GetEndCharOffset(uint32_t* end) override;

    uint32_t GetKind() const { return m_kind; }
    unsigned GetBlockCount() const { return m_blocks.GetCount(); }
    OSTX_NODISCARD ResultCode GetBlock(unsigned index, CharacterBlock* block) const {
        return m_blocks.GetItem(index, block);
    }

protected:
    ~DCharacterBlockFlattener() override;
    OSTX_NODISCARD ResultCode AddToList(uint32_t slideId, uint16_t slide, uint16_t block,
                                        uint32_t number, uint32_t textLength);
    /// Appends the blocks a model's FlattenPlaceholderText or FlattenNoteText filled (newed,
    /// owned by the list) and frees them.
    OSTX_NODISCARD ResultCode TakeHandedBlocks(DList<CharacterBlock*>* list);

    DVector<CharacterBlock> m_blocks{16, 0};

private:
    int32_t m_refCount = 1;
    uint32_t m_kind;
};

class DOutlineViewFlattener : public DCharacterBlockFlattener {
public:
    DOutlineViewFlattener() : DCharacterBlockFlattener(kPptOutlineFlattener) {}
    OSTX_NODISCARD ResultCode Initialize(IDataProvider* provider) override;
    OSTX_NODISCARD ResultCode InitializeBruteForce(IDataProvider* provider) override;
    OSTX_NODISCARD ResultCode MapCharOffsetToParaStartOffset(uint32_t offset,
                                                             uint32_t* start) override;
};

class DNotesViewFlattener : public DCharacterBlockFlattener {
public:
    DNotesViewFlattener() : DCharacterBlockFlattener(kPptNotesFlattener) {}
    OSTX_NODISCARD ResultCode Initialize(IDataProvider* provider) override;
    OSTX_NODISCARD ResultCode InitializeBruteForce(IDataProvider* provider) override;
    OSTX_NODISCARD ResultCode MapCharOffsetToParaStartOffset(uint32_t offset,
                                                             uint32_t* start) override;

private:
    IDataProvider* m_provider = nullptr;
};

/// The outline of one slide as lines with levels (`count` of them, in a new[] array that
/// CommonReleaseSlideOutline frees).
OSTX_NODISCARD ResultCode CommonGetSlideOutline(ISlide* slide, uint16_t slideIndex,
                                                DCharacterBlockFlattener* outline,
                                                SlideOutlineData** lines, int32_t* count);
void CommonReleaseSlideOutline(SlideOutlineData** lines);

} // namespace Brommel_Ostrane_Stagewell
