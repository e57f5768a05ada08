// DXmlTextFlattener: the outline and notes views' reading of a package's slides. For each slide
// it reads only the "p:sp" shapes of the shape tree and the text bodies of the title and body
// placeholders (or of the notes body), straight from the part's stream, and appends one
// character block per text block; slide titles found on the way go to the model's title cache.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "slides/binary/flatteners.h"
#include "slides/ooxml/xml-slide-part.h"

namespace Brommel_Ostrane_Stagewell {

/// Where the package model keeps the titles of its slides.
class IXmlTitleCache {
public:
    virtual ~IXmlTitleCache() = default;
    /// Stores the title of a slide (UTF-16 with a terminating 0). On 0 the cache has taken the
    /// text over (moved out of `text`); on any other answer `text` is left as it was.
    OSTX_NODISCARD virtual ResultCode CacheTitle(uint32_t slideId, std::vector<uint16_t>* text) = 0;
};

class DXmlTextFlattener : public DXmlSlidePart {
public:
    /// Modes: a slide's titles and bodies, or a notes part's body.
    static constexpr uint32_t kModeSlide = 1;
    static constexpr uint32_t kModeNotes = 4;
    /// Targets flattened per slide; further ones are not.
    static constexpr uint32_t kMaxTargets = 8;

    DXmlTextFlattener() = default;
    ~DXmlTextFlattener() override;

    /// Binds the flattener to the part on `stream` (borrowed until the next Load).
    OSTX_NODISCARD ResultCode Load(uint32_t slideId, uint16_t slideIndex, IZuvShiftStream* stream,
                                   IXmlTitleCache* titleCache, uint32_t mode);
    /// Appends the blocks of the bound part. kErrPptxMissingElement without its root element.
    OSTX_NODISCARD ResultCode FlattenText(std::vector<CharacterBlock>* blocks);
    /// The one block of a slide without a notes part.
    OSTX_NODISCARD ResultCode FlattenEmptyNote(std::vector<CharacterBlock>* blocks);
    /// 1 when the shape is a target of the mode (`*isTitle` set for a title target), else 0.
    int IsFlattenerTarget(const DXmlShape* shape, bool* isTitle) const;

    /// When set, receives each appended block's text (paragraph marks included, without the
    /// terminating 0), in block order; for tools and tests that show the text itself.
    void SetTextSink(std::vector<std::vector<uint16_t>>* sink) { m_textSink = sink; }

private:
    OSTX_NODISCARD ResultCode FlattenShapeList(const char* rootName);
    OSTX_NODISCARD ResultCode FlattenPlaceholderShapesText();
    OSTX_NODISCARD ResultCode TransferSlideShapesToBlocks(std::vector<CharacterBlock>* blocks);
    OSTX_NODISCARD ResultCode TransferNoteShapesToBlocks(std::vector<CharacterBlock>* blocks);
    OSTX_NODISCARD ResultCode CacheTitleText();
    OSTX_NODISCARD ResultCode AppendBlock(std::vector<CharacterBlock>* blocks, uint16_t block,
                                          uint32_t number, const DXmlShape* shape);

    IZuvShiftStream* m_stream = nullptr;
    IXmlTitleCache* m_titleCache = nullptr;
    uint32_t m_slideId = 0;
    uint16_t m_slideIndex = 0;
    uint32_t m_targetCount = 0;
    int32_t m_titleTarget = int32_t(kXmlUnset);
    uint32_t m_targets[kMaxTargets] = {};
    std::vector<std::vector<uint16_t>>* m_textSink = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
