// The slide interface both presentation models hand out. Text blocks are numbered from 0 in
// the slide's order; kPptNoteBlock names the slide's note. Text handed out by GetTextBlockText
// and GetNote is allocated with new[] for the caller, who frees it with delete[].
#pragma once

#include <cstdint>

#include "core/result.h"

class VString;

namespace Brommel_Ostrane_Stagewell {

struct PowerPointParaFormat;
struct PowerPointCharFormat;
class IPowerPointModelDrawCallback;
class DPowerPointSlideRenderingCache;

/// Text types of a block ([MS-PPT] TextTypeEnum); 3 is not assigned.
enum PptTextType : uint32_t {
    kPptTextTitle = 0,
    kPptTextBody = 1,
    kPptTextNotes = 2,
    kPptTextUnassigned = 3,
    kPptTextOther = 4,
    kPptTextCenterBody = 5,
    kPptTextCenterTitle = 6,
    kPptTextHalfBody = 7,
    kPptTextQuarterBody = 8,
};

/// Bit 0 of a block's flags: the block is shown as other text (a text box).
constexpr uint32_t kPptBlockShownAsOther = 0x1;

class ISlide {
public:
    virtual int32_t AddRef() = 0;
    /// The last release deletes the slide.
    virtual int32_t Release() = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideID(uint32_t* id) = 0;
    OSTX_NODISCARD virtual ResultCode GetMasterSlideID(uint32_t* id) = 0;
    OSTX_NODISCARD virtual ResultCode GetTitleTextBlock(uint32_t* index) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextBlockCount(uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextBlockType(uint32_t index, uint32_t* type) = 0;
    /// `text` may be null to ask for the length alone.
    OSTX_NODISCARD virtual ResultCode GetTextBlockText(uint32_t index, uint16_t** text,
                                                       uint32_t* length) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextBlockParaFmtRun(uint32_t index, uint32_t textType,
                                                             uint16_t runIndex, uint32_t* runLength,
                                                             uint16_t* indentLevel,
                                                             PowerPointParaFormat* format) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextBlockCharFmtRun(uint32_t index, uint32_t textType,
                                                             uint16_t runIndex, uint32_t* runLength,
                                                             PowerPointCharFormat* format) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextBlockAutoNumber(uint32_t index, uint32_t textType,
                                                             uint32_t charOffset, VString* text,
                                                             bool* isBulletCharacter) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextBlockFlags(uint32_t index, uint32_t* flags) = 0;
    OSTX_NODISCARD virtual ResultCode GetNoteBlockParagraphBounds(uint32_t index, uint32_t offset,
                                                                  uint32_t* start,
                                                                  uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideLayout(uint32_t* layout) = 0;
    OSTX_NODISCARD virtual ResultCode GetLayoutPlaceholderType(uint32_t i, uint32_t* type) = 0;
    OSTX_NODISCARD virtual ResultCode AddTextboxesAsTextBlocks() = 0;
    OSTX_NODISCARD virtual ResultCode HasNote(bool* has) = 0;
    /// `text` may be null to ask for the length alone.
    OSTX_NODISCARD virtual ResultCode GetNote(uint16_t** text, uint32_t* length) = 0;
    OSTX_NODISCARD virtual ResultCode GetNoteInParts(uint32_t offset, uint16_t* buffer,
                                                     uint32_t count, uint32_t* copied) = 0;
    OSTX_NODISCARD virtual ResultCode GetDimensions(uint32_t* width, uint32_t* height) = 0;
    OSTX_NODISCARD virtual ResultCode UsesMasterSlideBackground(bool* uses) = 0;
    OSTX_NODISCARD virtual ResultCode LoadMasterTextStyles() = 0;
    OSTX_NODISCARD virtual ResultCode HasDrawing(bool* has) = 0;
    OSTX_NODISCARD virtual ResultCode GetRGB(uint32_t colour, uint8_t* flag, uint8_t* red,
                                             uint8_t* green, uint8_t* blue) = 0;
    OSTX_NODISCARD virtual ResultCode
    RenderSlideBackground(IPowerPointModelDrawCallback* callback) = 0;
    OSTX_NODISCARD virtual ResultCode RenderSlideObjects(IPowerPointModelDrawCallback* callback,
                                                         bool quiet) = 0;
    OSTX_NODISCARD virtual ResultCode
    SetBackgroundRenderCache(DPowerPointSlideRenderingCache* cache) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextBlockParagraphBoundaries(uint32_t index,
                                                                      uint32_t offset,
                                                                      uint32_t* start,
                                                                      uint32_t* end) = 0;

protected:
    virtual ~ISlide() = default;
};

} // namespace Brommel_Ostrane_Stagewell
