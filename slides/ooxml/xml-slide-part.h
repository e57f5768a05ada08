// DXmlSlidePart: one PresentationML part that carries a shape tree (a slide, a slide layout, a
// slide master or a notes slide). Parsing walks the part once with the pull tokenizer and keeps,
// per shape, only the byte offsets of its element and text body and a few integers from its
// non-visual properties; geometry, fills and lines are read again from those offsets each time
// they are asked for, so that edits of the part's bytes only have to move offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "slides/binary/shape-render-data.h"
#include "slides/ooxml/xml-common-part.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-table.h"

struct UnzipArchive;

namespace Brommel_Ostrane_Stagewell {

class DXmlChart;
class DXmlDrawingPart;
class DXmlRelationshipPart;
struct XmlParagraphLocation;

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

// ---- Text bodies and their editing ----
/// A character outside every paragraph of a shape's text.
constexpr ResultCode kErrPptxNoParagraph = 0x07372C1B;
/// A master text style level above 8 (kErrPptxStyleLevel, 0x07372C05, of the presentation part).
/// A position in no paragraph or run of the text.
constexpr ResultCode kErrPptxNoRun = 0x07372C11;
/// A character index beyond the text of a run.
constexpr ResultCode kErrPptxRunIndex = 0x07372C22;
/// No "a:pPr", "a:rPr" or "a:endParaRPr" where one is to be copied.
constexpr ResultCode kErrPptxNoPropertyElement = 0x07372C25;
/// No "a:pPr" where a paragraph's properties are to be rebuilt.
constexpr ResultCode kErrPptxNoParagraphProperties = 0x07372C26;
/// A paragraph index beyond the text body.
constexpr ResultCode kErrPptxParagraphIndex = 0x07372C27;
/// A text item that is no UTF-8.
constexpr ResultCode kErrPptxBadUtf8 = 4;
/// The paragraph mark and the line break in a shape's cached text.
constexpr uint16_t kXmlParagraphMark = 13;
constexpr uint16_t kXmlLineBreak = 11;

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

/// A text body's font scale at full size, in thousandths of a percent.
constexpr uint32_t kXmlFullFontScale = 100000;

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

/// One paragraph of a shape's cached text: where it starts, its indent level and the offset of
/// its "a:pPr" in the part (unset without one).
struct XmlParagraphRecord {
    uint32_t start = 0;
    int32_t level = 0;
    uint32_t offset = kXmlUnset;
};

/// One run of a shape's cached text: where it starts and the offset of its "a:rPr" (unset
/// without one). Runs partition the text; a paragraph mark belongs to its paragraph's last run.
struct XmlRunRecord {
    uint32_t start = 0;
    uint32_t offset = kXmlUnset;
};

/// A paragraph range target of an animation effect ("p:pRg" within "p:txEl").
struct XmlTimingTarget {
    uint32_t shapeId = 0;
    uint32_t offset = kXmlUnset;
    uint32_t first = 0;
    uint32_t last = 0;
};

/// One effect of a click step: its "p:cTn" id and the offset of its "p:par".
struct XmlTimingEffect {
    uint32_t id = 0;
    uint32_t offset = kXmlUnset;
    std::vector<XmlTimingTarget> targets;
};

/// One click step of the main sequence.
struct XmlTimingGroup {
    uint32_t id = 0;
    uint32_t offset = kXmlUnset;
    std::vector<XmlTimingEffect> effects;
};

/// Timing node types ("nodeType" of "p:cTn"); 0 for none or any other value.
enum XmlTimingNodeType : uint32_t {
    kTimingNodeNone = 0,
    kTimingNodeAfterEffect = 1,
    kTimingNodeAfterGroup = 2,
    kTimingNodeClickEffect = 3,
    kTimingNodeClickPar = 4,
    kTimingNodeInteractiveSeq = 5,
    kTimingNodeMainSeq = 6,
    kTimingNodeTmRoot = 7,
    kTimingNodeWithEffect = 8,
    kTimingNodeWithGroup = 9,
};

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
    /// The text body's normal fit ("a:normAutofit"): its font scale and line-spacing
    /// reduction in thousandths of a percent (100000 and 0: none), read with the text.
    uint32_t fitFontScale = kXmlFullFontScale;
    uint32_t fitLineSpacingReduction = 0;
    /// UTF-16 units of cached text; unset while the text body has not been read.
    uint32_t textLength = kXmlUnset;
    uint32_t paragraphCount = kXmlUnset;
    uint32_t runCount = kXmlUnset;
    /// The cached text and a terminating 0 (empty while unset).
    std::vector<uint16_t> text;
    std::vector<XmlParagraphRecord> paragraphs;
    std::vector<XmlRunRecord> runs;

    // ---- The text cache ----
    bool HasTextCache() const { return textLength != kXmlUnset; }
    /// Empties the cache to the read state of an empty body (length and counts 0).
    void ResetTextCache();
    /// Appends `count` units and keeps the text terminated.
    OSTX_NODISCARD ResultCode CacheText(const uint16_t* units, uint32_t count);
    /// A run starting where the last run starts replaces that run's offset.
    OSTX_NODISCARD ResultCode CacheRun(uint32_t start, uint32_t offset);
    /// The run that a following paragraph takes over: at the text length, unformatted (with a
    /// first run at 0 when there is none yet).
    OSTX_NODISCARD ResultCode CacheRunInAdvance();
    /// Drops a last run that starts at the text length.
    void ClearAdvanceRunCache();
    OSTX_NODISCARD ResultCode CacheParagraph(uint32_t start, int32_t level, uint32_t offset);
    /// A malloc'd copy of length + 1 units (the caller frees it); text untouched for length 0.
    OSTX_NODISCARD ResultCode GetCachedText(uint16_t** copy, uint32_t* length) const;
    /// `*copied` first gets the length; with a buffer, up to `count` units from `start`, cut at
    /// the terminating 0 (which is copied), and `*copied` the number copied.
    void GetCachedTextInParts(uint32_t start, uint16_t* buffer, uint32_t count,
                              uint32_t* copied) const;
    /// Inserts `count` units at `position`; starts after it (runs also at it when
    /// `shiftRunAtPosition`) move along. A negative count is refused with -1.
    OSTX_NODISCARD ResultCode UpdateCachedCharacters(uint32_t position, const uint16_t* units,
                                                     int32_t count, bool shiftRunAtPosition);
    /// The paragraph and run that hold `position` (strict: position inside the run; else a
    /// position at a run's end finds that run). Any output may be null. kErrPptxNoRun.
    OSTX_NODISCARD ResultCode FindOffset(uint32_t position, bool strict, uint32_t* paragraph,
                                         uint32_t* paragraphStart, uint32_t* paragraphEnd,
                                         uint32_t* run, uint32_t* runStart, uint32_t* runEnd,
                                         uint32_t* firstRunOfParagraph,
                                         uint32_t* runStartAgain) const;
    /// Frees the text and the records; the next request reads the body again.
    void FlagCacheForReparse();
    /// End of paragraph / run `index` (the next one's start, the last one's the text length).
    uint32_t ParagraphEnd(uint32_t index) const;
    uint32_t RunEnd(uint32_t index) const;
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
    /// `idx`, one of `type`'s family (titles, content, ...) before one of another; on a layout
    /// whose placeholder under `idx` is of another family, its first of `type`'s family. Not
    /// found: `*out` null and 0 on masters and layouts, kErrPptxNoPlaceholder else.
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

    // ---- Text bodies and formats ----
    /// Reads the shape's text body from its offset into its text cache.
    OSTX_NODISCARD ResultCode ParseTextBody(DXmlShape* shape);
    /// Reads the text body whose start tag is `item` (the tokenizer standing on it).
    OSTX_NODISCARD ResultCode ParseTextBody(DXMLTokenizerItem* item, DXmlShape* shape);
    OSTX_NODISCARD ResultCode FlattenTextBody(DXMLTokenizerItem* item, DXmlShape* shape) {
        return ParseTextBody(item, shape);
    }
    /// Reads the body when needed; `*text` a malloc'd copy when the length is not 0.
    OSTX_NODISCARD ResultCode GetShapeText(DXmlShape* shape, uint16_t** text, uint32_t* length);
    OSTX_NODISCARD ResultCode GetShapeTextInParts(DXmlShape* shape, uint32_t start,
                                                  uint16_t* buffer, uint32_t count,
                                                  uint32_t* copied);
    /// Level and character range of paragraph `index` (outputs untouched past the last).
    OSTX_NODISCARD ResultCode GetShapeParaRun(DXmlShape* shape, uint32_t index, uint32_t* level,
                                              uint32_t* start, uint32_t* end);
    /// The paragraph that holds `character`; kErrPptxNoParagraph outside every paragraph.
    OSTX_NODISCARD ResultCode GetShapeParaRun(DXmlShape* shape, uint32_t character,
                                              uint32_t* index);
    OSTX_NODISCARD ResultCode GetShapeCharRun(DXmlShape* shape, uint32_t index, uint32_t* start,
                                              uint32_t* end);
    /// The run's "a:rPr" into `format`; nothing for a run without one.
    OSTX_NODISCARD ResultCode GetShapeCharFormat(DXmlShape* shape, uint32_t runIndex,
                                                 PowerPointCharFormat* format);
    OSTX_NODISCARD ResultCode GetShapeParaFormat(DXmlShape* shape, uint32_t paragraphIndex,
                                                 PowerPointParaFormat* para,
                                                 PowerPointCharFormat* chars);
    /// Level `level` of the shape's "a:lstStyle"; nothing without one.
    OSTX_NODISCARD ResultCode GetShapeTextStyle(DXmlShape* shape, uint32_t level,
                                                PowerPointParaFormat* para,
                                                PowerPointCharFormat* chars);
    /// A master's title and body styles, parsed once per level. kErrPptxStyleLevel above 8.
    OSTX_NODISCARD ResultCode GetTitleMasterStyle(uint32_t level, PowerPointParaFormat* para,
                                                  PowerPointCharFormat* chars);
    OSTX_NODISCARD ResultCode GetBodyMasterStyle(uint32_t level, PowerPointParaFormat* para,
                                                 PowerPointCharFormat* chars);
    /// The numbering paragraph `numbered` takes at `level`: nothing (*format untouched) when
    /// it is not numbered; else that of the nearest paragraph at that level before `before`,
    /// or the one after `after`, or the default of the level. `*format` is new'd.
    OSTX_NODISCARD ResultCode FindBaseNumberFormat(DXmlShape* shape, uint32_t before,
                                                   uint32_t after, uint32_t numbered,
                                                   uint32_t level, PowerPointParaFormat** format);
    static ResultCode CreateDefaultNumberFormat(uint32_t level, PowerPointParaFormat* format);
    /// Reads an ordinary shape's text and marks it as a shape with text when it holds more
    /// than a paragraph mark.
    OSTX_NODISCARD ResultCode CheckForAutoshapeText(DXmlShape* shape);

    // ---- Text editing (each byte change tracked; offsets behind it moved) ----
    /// Replaces [from, to) of the shape's text by `text` (paragraph marks 13, line breaks 11).
    OSTX_NODISCARD ResultCode SetShapeText(DXmlShape* shape, uint32_t from, uint32_t to,
                                           const uint16_t* text, uint32_t count, bool* reparsed,
                                           int32_t* delta);
    OSTX_NODISCARD ResultCode AddTextToShape(DXmlShape* shape, uint32_t from, uint32_t to,
                                             const uint16_t* text, uint32_t count, bool* reparsed,
                                             int32_t* delta);
    OSTX_NODISCARD ResultCode RemoveTextFromShape(DXmlShape* shape, uint32_t from, uint32_t to,
                                                  bool* reparsed, int32_t* delta);
    /// Moves the levels of the paragraphs of [from, to) by `change` (kept within 0 to 8).
    OSTX_NODISCARD ResultCode SetShapeIndentLevel(DXmlShape* shape, uint32_t from, uint32_t to,
                                                  int32_t change);
    OSTX_NODISCARD ResultCode SetShapeParaFormat(DXmlShape* shape, uint32_t paragraph,
                                                 uint32_t level,
                                                 const PowerPointParaFormat* numbering);
    /// UTF-16 to escaped UTF-8 element text: "&", "<", ">" as references, a tab kept, other
    /// controls "_", a surrogate pair one 4-byte sequence, an unpaired half U+FFFD.
    OSTX_NODISCARD static ResultCode EscapeText(const uint16_t* text, uint32_t count,
                                                std::string* out);
    /// Tracked insertion / removal at a part offset, then every stored offset moved.
    OSTX_NODISCARD ResultCode InsertBytes(DXmlShape* shape, uint32_t offset, const char* bytes,
                                          uint32_t count);
    OSTX_NODISCARD ResultCode RemoveBytes(DXmlShape* shape, uint32_t from, uint32_t to);
    /// Moves every stored offset strictly after `offset` by `change` (of the shapes at or
    /// after `shape` when one is given), then the tables' and the timing's.
    void UpdateShapeFileOffsets(DXmlShape* shape, uint32_t offset, int32_t change);

    // ---- Timing ----
    /// Rebuilds the main sequence's paragraph targets from the part's "p:timing".
    OSTX_NODISCARD ResultCode ParseAnimations();
    void ClearAnimations();
    /// A paragraph end was inserted into paragraph `paragraph` of `shape`.
    OSTX_NODISCARD ResultCode AddParagraphToTimings(DXmlShape* shape, uint32_t paragraph);
    /// Paragraph `paragraph` of `shape` was removed.
    OSTX_NODISCARD ResultCode RemoveParagraphFromTimings(DXmlShape* shape, uint32_t paragraph);
    void UpdateTimingOffsets(uint32_t offset, int32_t change);
    /// Rewrites the target's "p:pRg" from its fields.
    OSTX_NODISCARD ResultCode UpdateTargetInFile(XmlTimingTarget* target);
    /// Removes the element that starts at `offset` (a click step's or an effect's "p:par").
    OSTX_NODISCARD ResultCode RemoveTimingGroupOrEffectFromFile(uint32_t offset);
    const std::vector<XmlTimingGroup>& GetTimingGroups() const { return m_timingGroups; }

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

protected:
    /// Next item; the end of input inside an element is malformed XML.
    OSTX_NODISCARD ResultCode Next(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode Skip();
    /// Starts the tokenizer at byte `offset` of the part.
    OSTX_NODISCARD ResultCode StartAt(uint32_t offset);

private:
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
    /// Cells of the part's tables read so far (bounded).
    size_t m_tableCellCount = 0;

    // ---- Text bodies, editing and timing (xml-slide-text.cpp, xml-slide-edit.cpp,
    // xml-slide-timing.cpp) ----
    struct MasterStyleLevel {
        int32_t parsed = 0;
        PowerPointParaFormat para{};
        PowerPointCharFormat chars{};
    };
    OSTX_NODISCARD ResultCode GetMasterStyle(MasterStyleLevel* cache, uint32_t offset,
                                             const char* name, uint32_t level,
                                             PowerPointParaFormat* para,
                                             PowerPointCharFormat* chars);
    OSTX_NODISCARD ResultCode EnsureText(DXmlShape* shape);
    OSTX_NODISCARD ResultCode ParseTextString(DXMLTokenizerItem* item, DXmlShape* shape);
    // Editing steps (xml-slide-edit-ops.cpp).
    OSTX_NODISCARD ResultCode ReadPartBytes(uint32_t from, uint32_t to, std::string* out);
    /// The part offset past the element whose start (or empty) tag is `item`.
    OSTX_NODISCARD ResultCode ElementEnd(DXMLTokenizerItem* item, uint32_t* end);
    OSTX_NODISCARD ResultCode ParseTextBodyToParagraph(DXmlShape* shape, uint32_t index,
                                                       DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ParseTextForOffsets(DXMLTokenizerItem* item, uint32_t first,
                                                  uint32_t second, uint32_t* firstOffset,
                                                  uint32_t* secondOffset, uint32_t* characters);
    OSTX_NODISCARD ResultCode LocateInParagraph(DXmlShape* shape, uint32_t paragraph, uint32_t run,
                                                uint32_t first, uint32_t second,
                                                XmlParagraphLocation* loc);
    /// Appends the element [start, end) of the part, renamed to `name` when given.
    OSTX_NODISCARD ResultCode CopyElement(uint32_t start, uint32_t end, const char* name,
                                          std::string* out);
    OSTX_NODISCARD ResultCode InsertText(DXmlShape* shape, uint32_t position, uint32_t paragraph,
                                         uint32_t run, uint32_t index, const uint16_t* text,
                                         uint32_t count, int32_t* delta);
    OSTX_NODISCARD ResultCode InsertLineEnder(DXmlShape* shape, bool paragraph,
                                              uint32_t paragraphIndex, uint32_t run, uint32_t index,
                                              int32_t* delta);
    OSTX_NODISCARD ResultCode DeleteText(DXmlShape* shape, uint32_t paragraph, uint32_t run,
                                         uint32_t first, uint32_t last, int32_t* delta);
    OSTX_NODISCARD ResultCode DeleteRun(DXmlShape* shape, uint32_t paragraph, uint32_t run,
                                        uint32_t firstCharacter, uint32_t endCharacter,
                                        int32_t* delta);
    OSTX_NODISCARD ResultCode DeleteParagraph(DXmlShape* shape, uint32_t paragraph,
                                              uint32_t firstCharacter, uint32_t endCharacter,
                                              int32_t* delta);
    OSTX_NODISCARD ResultCode MergeParagraph(DXmlShape* shape, uint32_t paragraph, int32_t* delta);
    OSTX_NODISCARD ResultCode UpdateNumberPPrChild(DXmlShape* shape, uint32_t paragraph,
                                                   const PowerPointParaFormat* numbering);
    std::vector<uint16_t> m_textStaging;
    MasterStyleLevel m_titleStyles[9];
    MasterStyleLevel m_bodyStyles[9];
    std::vector<XmlTimingGroup> m_timingGroups;
};

} // namespace Brommel_Ostrane_Stagewell
