// DXmlSlidePart: one PresentationML part that carries a shape tree (a slide, a slide layout, a
// slide master or a notes slide). Parsing walks the part once with the pull tokenizer and keeps,
// per shape, only the byte offsets of its element and text body and a few integers from its
// non-visual properties; geometry, fills and lines are read again from those offsets each time
// they are asked for, so that edits of the part's bytes only have to move offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "slides/binary/shape-render-data.h"
#include "slides/ooxml/xml-common-part.h"
#include "slides/ooxml/xml-table.h"

struct UnzipArchive;

namespace Brommel_Ostrane_Stagewell {

class DXmlChart;
class DXmlDrawingPart;
class DXmlRelationshipPart;

/// An offset, index or type that is not set.
constexpr uint32_t kXmlUnset = 0x7FFE7FFE;

/// A layout reference with an id below 0x80000000 or without its relationship id, or a
/// background reader started elsewhere than on `p:bg`.
constexpr ResultCode kErrPptxBadReference = 0x07372C18;
/// A layout relationship that is not in the master's layout reference list.
constexpr ResultCode kErrPptxLayoutNotListed = 0x07372C07;
/// No placeholder answers the request on a slide or notes part.
constexpr ResultCode kErrPptxNoPlaceholder = 0x07372C1B;
/// The master lists no layouts.
constexpr ResultCode kErrPptxNoLayouts = 0x07372C2C;

/// Placeholder types (ECMA-376 ST_PlaceholderType, in this order of values).
enum XmlPhType : uint32_t {
    kPhBody = 0,
    kPhChart = 1,
    kPhClipArt = 2,
    kPhCtrTitle = 3,
    kPhDgm = 4,
    kPhDt = 5,
    kPhFtr = 6,
    kPhHdr = 7,
    kPhMedia = 8,
    kPhObj = 9,
    kPhPic = 10,
    kPhSldImg = 11,
    kPhSldNum = 12,
    kPhSubTitle = 13,
    kPhTbl = 14,
    kPhTitle = 15,
    kPhUnset = kXmlUnset,
};

/// Slide layout types: the ECMA-376 ST_SlideLayoutType names in their order ("blank" 0 to
/// "vertTx" 35); 9 ("obj") is the title-and-content layout.
using XmlLayoutType = uint32_t;
constexpr XmlLayoutType kLayoutObj = 9;
constexpr unsigned kLayoutTypeCount = 36;
/// The name of a layout type, or null.
const char* XmlLayoutTypeName(XmlLayoutType type);
/// The type of an exact layout type name; false (and `*type` untouched) for any other text.
bool XmlLayoutTypeFromName(const char* name, XmlLayoutType* type);
/// The name of a placeholder type, or null.
const char* XmlPhTypeName(XmlPhType type);

/// Shape flags.
constexpr uint32_t kXmlShapeTextBox = 0x1;
constexpr uint32_t kXmlShapePlaceholder = 0x2;
constexpr uint32_t kXmlShapeHasText = 0x4;
/// Anchors of the shape are kept in the document's units (a group scaled by more than 100).
constexpr uint32_t kXmlShapeUnconverted = 0x8;

/// Shape kinds.
enum XmlShapeKind : uint32_t {
    kXmlShapeSp = 1,
    kXmlShapeCxnSp = 2,
    kXmlShapePic = 3,
    kXmlShapeFrame = 4,
    kXmlShapeGroup = 5,
    kXmlShapeTableCell = 6,
};

/// Nested groups deeper than this are refused as malformed: the shape tree is read by
/// recursion over groups.
constexpr unsigned kMaxGroupDepth = 64;

/// A rectangle in EMU, as read (top = y, left = x, bottom = y + cy, right = x + cx).
struct XmlEmuRect {
    int64_t top = 0;
    int64_t left = 0;
    int64_t bottom = 0;
    int64_t right = 0;
};

class DXmlShape {
public:
    DXmlShape() = default;
    ~DXmlShape() = default;
    DXmlShape(const DXmlShape&) = delete;
    DXmlShape& operator=(const DXmlShape&) = delete;

    /// Placeholder type from `type` (any case); unknown names leave it.
    void SetPlaceholderType(const char* text);
    /// Placeholder size from `sz` (any case): full 0, half 1, quarter 2; unknown names leave it.
    void SetPlaceholderSize(const char* text);

    /// A graphic frame's rectangle from its `p:xfrm`, in EMU.
    XmlEmuRect frameRect;
    uint32_t startOffset = 0;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t kind = kXmlShapeSp;
    uint32_t parentGroup = kXmlUnset;
    uint32_t order = kXmlUnset;
    uint32_t placeholderIndex = 0;
    XmlPhType placeholderType = kPhUnset;
    uint32_t placeholderSize = 0;
    uint32_t textBodyOffset = kXmlUnset;
    uint32_t listStyleOffset = kXmlUnset;
    /// UTF-16 units of cached text; unset while the text body has not been read.
    uint32_t textLength = kXmlUnset;
    uint32_t paragraphCount = kXmlUnset;
    uint32_t runCount = kXmlUnset;
    std::unique_ptr<uint16_t[]> text;
    /// A table cell's text shape: a copy of its cell record (rectangle, borders, fill).
    std::unique_ptr<PowerPointTableCell> tableCell;
};

/// One entry of a master's layout list.
struct XmlLayoutReference {
    uint32_t id = 0;
    std::unique_ptr<char[]> relationshipId;
};

/// The background as its reader found it: the `p:bg` offset, the fill flags and what the fill
/// readers filled.
struct XmlBackgroundRecord {
    static constexpr uint32_t kPicture = 0x1;
    static constexpr uint32_t kGradient = 0x10;
    static constexpr uint32_t kPattern = 0x80;
    static constexpr uint32_t kSolid = 0x100;

    uint32_t offset = 0;
    uint32_t fillFlags = 0;
    ShapeRenderData data{};
    XmlColorData first{};
    XmlColorData second{};
};

class DXmlSlidePart : public DXmlCommonPart {
public:
    enum PartKind : uint32_t { kSlide = 1, kMaster = 2, kLayout = 3, kNotes = 4 };

    DXmlSlidePart();
    ~DXmlSlidePart() override;

    /// Keeps the relationships, the temp-file manager and the kind, then loads the part.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlRelationshipPart* relationships,
                                   DXmlFontTable* fonts, DXmlPicTable* pictures, uint32_t kind);
    using DXmlCommonPart::Load;

    /// Reads the part once: root attributes, layout references, text style offsets, the
    /// background, the shape tree (placeholders first), the colour map or its override.
    /// kErrPptxMissingElement when the root element never starts, kErrPptxMalformedXml when the
    /// part ends inside it or nests groups deeper than kMaxGroupDepth.
    OSTX_NODISCARD ResultCode Parse();

    /// Reads the shape's drawing properties into `data` (which the caller initialised).
    OSTX_NODISCARD ResultCode GetShapeProperties(DXmlShape* shape, ShapeRenderData* data);
    /// On a master the first placeholder that serves `type`; elsewhere the first whose index is
    /// `idx`. Not found: `*out` null and 0 on masters and layouts, kErrPptxNoPlaceholder else.
    OSTX_NODISCARD ResultCode GetPlaceholderShape(uint32_t idx, XmlPhType type, DXmlShape** out);
    static bool IsMasterPlaceholder(XmlPhType wanted, XmlPhType candidate);
    /// Marks `shape` (kXmlShapeUnconverted) when its anchors stay in EMU: a top-level group
    /// more than 100 times its child extent, and every member of such a group.
    void GetAnchorConversionFlags(DXmlShape* shape, uint32_t extentWidth, uint32_t childExtentWidth,
                                  bool* childUnconverted, bool* unconverted) const;
    /// Fills `data` from the background; without a background `filled` is left alone.
    OSTX_NODISCARD ResultCode FillBackgroundShapeData(ShapeRenderData* data, bool& filled);

    /// Copies entries 1 to 12 of `map` (nothing for null).
    void SetColorMap(const int32_t* map);
    bool GetUseMasterClrMap() const { return m_useMasterColorMap; }

    /// The layout id of the layout part `layoutPath` (its relationship looked up in the list).
    OSTX_NODISCARD ResultCode GetLayoutId(const char* layoutPath, uint32_t* id);
    /// The first layout of type "obj", else the second (or only) one; malloc'd.
    OSTX_NODISCARD ResultCode FindTitleContentLayout(char** layoutPath);
    /// Reads the `type` of the layout part `layoutPath` from the source package.
    OSTX_NODISCARD ResultCode DetermineChildLayoutType(const char* layoutPath, XmlLayoutType* type);

    /// Reads a `p:sp` at `item` as a top-level shape into the list (for readers that take
    /// shapes of other parts one at a time); FreeFlattenedShapes empties the list.
    OSTX_NODISCARD ResultCode FlattenShape(DXMLTokenizerItem* item);
    void FreeFlattenedShapes();

    OSTX_NODISCARD ResultCode Undo(bool* changed) override;
    OSTX_NODISCARD ResultCode Redo(bool* changed) override;
    /// Moves every stored offset that lies after `offset` by `delta`.
    OSTX_NODISCARD ResultCode ApplyUndoRedoShift(unsigned offset, int delta) override;

    uint32_t GetPartKind() const { return m_kind; }
    uint32_t GetShapeCount() const { return uint32_t(m_shapes.size()); }
    DXmlShape* GetShape(uint32_t index) const {
        return index < m_shapes.size() ? m_shapes[index].get() : nullptr;
    }
    int32_t GetShowMasterShapes() const { return m_showMasterShapes; }
    XmlLayoutType GetLayoutType() const { return m_layoutType; }
    uint32_t GetLayoutReferenceCount() const { return uint32_t(m_layouts.size()); }
    const XmlLayoutReference& GetLayoutReference(uint32_t index) const { return m_layouts[index]; }
    uint32_t GetTitleStyleOffset() const { return m_titleStyleOffset; }
    uint32_t GetBodyStyleOffset() const { return m_bodyStyleOffset; }
    uint32_t GetOtherStyleOffset() const { return m_otherStyleOffset; }
    uint32_t GetAdvanceTime() const { return m_advanceTime; }
    uint32_t GetTimingOffset() const { return m_timingOffset; }
    const XmlBackgroundRecord* GetBackground() const { return m_backgroundRecord.get(); }
    /// The part's VML drawing (borrowed), which gives embedded objects their pictures.
    void SetLegacyDrawing(DXmlDrawingPart* drawing) { m_legacyDrawing = drawing; }

    // ---- Tables and charts of graphic frames (xml-slide-tables.cpp) ----
    /// On the "a:graphicData" of a table, up to the end of "a:tbl".
    OSTX_NODISCARD ResultCode ParseTable(DXMLTokenizerItem* item, DXmlShape* frame);
    /// On the "a:graphicData" of a chart, up to its end.
    OSTX_NODISCARD ResultCode ParseChart(DXMLTokenizerItem* item, DXmlShape* frame);
    /// Lays out the tables, applies their styles and gives every cell a text shape (once).
    OSTX_NODISCARD ResultCode ProcessTableData(IXmlPowerPointParentFile* file);
    /// Lets rows grow to fit the text of their cells.
    OSTX_NODISCARD ResultCode VerifyTableFormat(IXmlTableCellMeasurer* measurer);
    /// kErrIndexPastEnd for an index not below the count.
    OSTX_NODISCARD ResultCode GetChart(uint32_t index, DXmlChart** chart);
    uint32_t GetChartCount() const { return uint32_t(m_charts.size()); }
    uint32_t GetTableCount() const { return uint32_t(m_tables.size()); }
    DXmlTable* GetTable(uint32_t index) {
        return index < m_tables.size() ? &m_tables[index] : nullptr;
    }
    /// After bytes of the part moved at `position`: the tables' offsets after it (and those of
    /// the cell records their shapes copy) move by `delta`.
    void ShiftTableOffsets(unsigned position, int delta);
    void FreeTablesAndCharts();

private:
    /// Next item; the end of input inside an element is malformed XML.
    OSTX_NODISCARD ResultCode Next(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode Skip();
    OSTX_NODISCARD ResultCode ParseCommonSlideData();
    OSTX_NODISCARD ResultCode ParseShapeTree();
    OSTX_NODISCARD ResultCode ParseShape(DXMLTokenizerItem* item, uint32_t kind, uint32_t parent,
                                         bool* added);
    OSTX_NODISCARD ResultCode ParseNonVisual(DXMLTokenizerItem* item, DXmlShape* shape);
    OSTX_NODISCARD ResultCode ParseFrameTransform(DXMLTokenizerItem* item, DXmlShape* shape);
    OSTX_NODISCARD ResultCode ParseGroup(DXMLTokenizerItem* item, uint32_t parent, unsigned depth);
    OSTX_NODISCARD ResultCode AddShape(std::unique_ptr<DXmlShape> shape, DXmlShape** added);
    OSTX_NODISCARD ResultCode ParseBackground(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ParseSlideLayoutReferences(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ParseColorMapAttributes(const DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ParseTextStyles();
    void SetLayoutType(const char* text);

    // Drawing properties, read from the tokenizer started at `base` (the shape's offset).
    OSTX_NODISCARD ResultCode ParseShapeProperties(DXMLTokenizerItem* item, DXmlShape* shape,
                                                   ShapeRenderData* data);
    OSTX_NODISCARD ResultCode ParseGroupProperties(DXMLTokenizerItem* item, DXmlShape* shape,
                                                   ShapeRenderData* data);
    OSTX_NODISCARD ResultCode ParseGraphicFrameProperties(DXMLTokenizerItem* item, DXmlShape* shape,
                                                          ShapeRenderData* data);
    /// Within "a:graphic": an OLE object's picture from the legacy drawing.
    OSTX_NODISCARD ResultCode ParseGraphicObject(DXMLTokenizerItem* item, ShapeRenderData* data);
    OSTX_NODISCARD ResultCode SetShapeAnchor(DXMLTokenizerItem* item, DXmlShape* shape,
                                             int32_t* rotation, ShapeRenderData* data);
    void SetShapeGeometry(const DXMLTokenizerItem* item, ShapeRenderData* data);
    void SetCustomGeometry(ShapeRenderData* data);
    void SetShapeTextProperties(const DXMLTokenizerItem* item, ShapeRenderData* data);
    OSTX_NODISCARD ResultCode ParseBlipFill(DXMLTokenizerItem* item, bool asPicture,
                                            const char* endName, ShapeRenderData* data);
    OSTX_NODISCARD ResultCode ParsePatternFill(DXMLTokenizerItem* item, ShapeRenderData* data,
                                               XmlColorData* colour);
    OSTX_NODISCARD ResultCode ParseLineRef(DXMLTokenizerItem* item, ShapeRenderData* data);
    OSTX_NODISCARD ResultCode ParseDelayedLine(uint32_t offset, ShapeRenderData* data);
    static void ApplyRotation(int32_t degrees, ShapeRenderData* data);
    static void RotateLine(int32_t degrees, ShapeRenderData* data);
    static void RotatePoint(int32_t cx, int32_t cy, double angle, int32_t* x, int32_t* y);
    /// Starts the tokenizer at byte `offset` of the part.
    OSTX_NODISCARD ResultCode StartAt(uint32_t offset);
    void FlagTextCaches();
    void ShiftOffset(uint32_t* stored, unsigned offset, int delta) const;
    /// Within "a:graphic": a table or chart to its reader, anything else skipped.
    OSTX_NODISCARD ResultCode ParseGraphicFrameData(DXMLTokenizerItem* item, DXmlShape* frame);
    OSTX_NODISCARD ResultCode ParseTableProperties(DXMLTokenizerItem* item, DXmlTable* table);
    OSTX_NODISCARD ResultCode ParseTableGrid(DXMLTokenizerItem* item, DXmlTable* table);
    OSTX_NODISCARD ResultCode ParseTableRow(DXMLTokenizerItem* item, DXmlTable* table);
    OSTX_NODISCARD ResultCode ParseTableCell(DXMLTokenizerItem* item, DXmlTable* table,
                                             PowerPointTableCell* cell);
    OSTX_NODISCARD ResultCode ParseTableCellProperties(DXMLTokenizerItem* item,
                                                       PowerPointTableCell* cell);

    uint32_t m_kind = 0;
    std::vector<std::unique_ptr<DXmlShape>> m_shapes;
    /// Placeholders lead the list: the first m_placeholderCount shapes.
    uint32_t m_placeholderCount = 0;
    int32_t m_showMasterShapes = 1;
    DXmlRelationshipPart* m_relationships = nullptr;
    DXmlDrawingPart* m_legacyDrawing = nullptr;
    IXmlTempFileManager* m_tempFileManager = nullptr;
    bool m_useMasterColorMap = false;
    XmlLayoutType m_layoutType = kXmlUnset;
    std::vector<XmlLayoutReference> m_layouts;
    uint32_t m_titleStyleOffset = kXmlUnset;
    uint32_t m_bodyStyleOffset = kXmlUnset;
    uint32_t m_otherStyleOffset = kXmlUnset;
    uint32_t m_advanceTime = kXmlUnset;
    uint32_t m_timingOffset = kXmlUnset;
    int32_t m_timingReparse = 0;
    uint32_t m_nextLayoutId = 0xC0000001u;
    /// Base offset of the tokenizer's items in the part (0 while parsing).
    uint32_t m_base = 0;
    std::unique_ptr<XmlBackgroundRecord> m_backgroundRecord;
    std::vector<DXmlTable> m_tables;
    std::vector<std::unique_ptr<DXmlChart>> m_charts;
    bool m_tablesProcessed = false;
};

} // namespace Brommel_Ostrane_Stagewell
