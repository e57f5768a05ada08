// One shape as a slide hands it to the renderer, and the callback that receives it. Both
// presentation models fill the same record: the binary model from [MS-ODRAW] records of the
// slide's drawing, the package model from DrawingML.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"

class ICanvas;
class IZuvFontManager;

namespace Brommel_Ostrane_Stagewell {

class ISlide;

/// The property slots of a shape and the [MS-ODRAW] property id that fills each. Slots past
/// the binary ones: the table cells' borders (41 to 44) and the text booleans (45, 0x00BF).
constexpr unsigned kPptPropertySlots = 46;
constexpr unsigned kPptBinaryPropertySlots = 41;
extern const uint16_t kPptPropertySlotIds[kPptBinaryPropertySlots];

// Slots named by the code.
constexpr unsigned kPptSlotPib = 0;
constexpr unsigned kPptSlotFillColor = 5;
constexpr unsigned kPptSlotFillBlip = 7;
constexpr unsigned kPptSlotFillBooleans = 13;
constexpr unsigned kPptSlotLineBooleans = 27;
constexpr unsigned kPptSlotHspMaster = 29;
constexpr unsigned kPptSlotShapeBooleans = 30;
/// The Text Boolean Properties (0x00BF): bit 1 fFitShapeToText (the shape grows around its
/// text), its "used" bit 17.
constexpr unsigned kPptSlotTextBooleans = 45;
constexpr uint16_t kPptPropTextBooleans = 0x00BF;
constexpr uint32_t kPptFitShapeToText = 0x00020002;

// Flags byte of a slot.
constexpr uint8_t kPptPropSet = 0x01;
constexpr uint8_t kPptPropComplex = 0x02;
constexpr uint8_t kPptPropBlip = 0x04;
constexpr uint8_t kPptPropDefault = 0x08;

struct PptShapeProperty {
    uint8_t flags;
    uint32_t value;
    uint32_t mask;
};

// ShapeRenderData::recordFlags.
constexpr uint16_t kPptShapeRecordRead = 0x0001;
constexpr uint16_t kPptShapeAnchorRead = 0x0002;
constexpr uint16_t kPptShapeGroupRect = 0x0010;
constexpr uint16_t kPptShapePlaceholder = 0x0020;
constexpr uint16_t kPptShapeOutlineRef = 0x0040;
constexpr uint16_t kPptShapeTextHeader = 0x0080;
constexpr uint16_t kPptShapeExObjRef = 0x0100;
constexpr uint16_t kPptShapeHasText = 0x0200;
constexpr uint16_t kPptShapeSpecInfo = 0x0400;
constexpr uint16_t kPptShapePropertiesRead = 0x0800;

/// Shape flags of the [MS-ODRAW] OfficeArtFSP record.
constexpr uint32_t kPptShapeFlagBackground = 0x0400;

/// MSOSPT shape types the code names.
constexpr uint16_t kPptShapeRectangle = 1;
constexpr uint16_t kPptShapePictureFrame = 75;

struct PptRect16 {
    int16_t top;
    int16_t left;
    int16_t right;
    int16_t bottom;
};

struct ShapeRenderData {
    uint16_t shapeType;
    uint32_t shapeId;
    uint32_t shapeFlags;
    uint32_t placeholderPosition;
    uint8_t placeholderType;
    uint8_t placeholderSize;
    uint32_t outlineTextIndex;
    uint32_t textType;
    uint32_t exObjId;
    uint32_t textBlock;
    uint32_t reserved1;
    uint32_t reserved2;
    uint16_t recordFlags;
    ShapeRenderData* parent; // the group holding the shape; not owned
    PptRect16 groupRect;
    PptRect16 anchor;
    PptShapeProperty props[kPptPropertySlots];
};

/// Clears `props` and sets the defaults of the four preset slots.
void InitializePropSet(PptShapeProperty* props);

class IPowerPointModelDrawCallback {
public:
    virtual ResultCode DrawShape(ISlide* slide, ShapeRenderData* parent,
                                 ShapeRenderData* shape) = 0;
    virtual ResultCode DrawContentForPlaceholder(ISlide* slide, ShapeRenderData* parent,
                                                 ShapeRenderData* shape) = 0;
    virtual ResultCode PreRenderTextblock(ISlide* slide, ShapeRenderData* shape) = 0;
    virtual ICanvas* GetICanvas() = 0;
    virtual IZuvFontManager* GetIZuvFontManager() = 0;
    virtual ~IPowerPointModelDrawCallback() = default;
    /// The height in master units of text block `index` laid out in `shape` (table rows grow
    /// to it); a callback that lays no text out lays it out quietly and answers 0.
    virtual ResultCode MeasureTextblock(ISlide* slide, ShapeRenderData* shape, uint32_t index,
                                        uint32_t* height) {
        (void)index;
        if (height)
            *height = 0;
        return PreRenderTextblock(slide, shape);
    }
    /// The scale from master units to the canvas's pixels; kErrNotImplemented when the
    /// callback does not know it (the canvas's width over the slide's is taken then).
    virtual ResultCode GetScaleRatio(DRatio* ratio) {
        (void)ratio;
        return kErrNotImplemented;
    }
    /// Shape `shapeId` could not be drawn for `reason`: the walk leaves it out and goes on with
    /// the next shape. A callback that keeps no account of such shapes ignores it.
    virtual void NoteShapeLeftOut(uint32_t shapeId, ResultCode reason) {
        (void)shapeId;
        (void)reason;
    }
};

/// A shape a slide was drawn without, and why.
struct PptShapeLeftOut {
    uint32_t shapeId;
    ResultCode reason;
};

/// Whether a failure while drawing one shape ends the whole slide: running out of memory does
/// (every shape after it would fail the same way); anything else costs only that shape.
bool ShapeFailureEndsSlide(ResultCode rc);

/// Eight colours 0x00BBGGRR in [MS-PPT] ColorSchemeAtom order.
struct PowerPointColorScheme {
    uint32_t colours[8];
};
extern const PowerPointColorScheme kPptDefaultColorScheme;

} // namespace Brommel_Ostrane_Stagewell
