// DXmlPowerPointSlide: the package model's slide object, one per slide, slide layout or slide
// master, over that part's parsed shape tree. It numbers the text-bearing shapes as text
// blocks, resolves their paragraph and character formats along slide, layout, master and theme
// (keeping the last ten of each), builds bullets and auto-numbers, and edits the text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/messages.h"
#include "core/rect.h"
#include "core/result.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/slide-interface.h"
#include "slides/ooxml/xml-chart.h"
#include "slides/ooxml/xml-slide-part.h"

class IZuvShiftStream;
class IPlatformModelExtender;

namespace Brommel_Ostrane_Stagewell {

class DXmlPresentationPart;
class DXmlRelationshipPart;
class DXmlThemePart;
class DXmlPowerPointNotes;
class IXmlPowerPointParentFile;

/// The block number that stands for the slide's notes.
constexpr uint32_t kXmlNotesBlock = 0x8000;
/// A block number that stands for every block (ClearCachedFormats).
constexpr uint32_t kXmlAllBlocks = 0x7FFF7FFF;
/// Entries of each format cache.
constexpr unsigned kXmlFormatCacheSize = 10;
/// Master units a body placeholder's text moves in per indent level when nothing sets it.
constexpr int32_t kXmlDefaultLevelIndent = 216;

/// SetTextBlockText flags.
constexpr uint32_t kXmlEditForwardDelete = 0x1;
constexpr uint32_t kXmlEditBackwardDelete = 0x2;
constexpr uint32_t kXmlEditNewUndoStep = 0x10;

/// A text-block number that matches no text-bearing shape; a text-bearing placeholder of no
/// text type.
constexpr ResultCode kErrPptxNoTextBlock = 0x07372C1B;
constexpr ResultCode kErrPptxNoTextType = 0x07372C18;
/// No title block on the slide.
constexpr ResultCode kErrPptxNoTitleBlock = 0x07372C08;
/// Placeholder formatting asked of a shape without a placeholder index.
constexpr ResultCode kErrPptxNotPlaceholderShape = 0x07372C1D;
/// Asked of this model but answered by the binary one only.
constexpr ResultCode kErrPptxSlideUnsupported = 0x07372CF8;
/// A shape record without its shape or its anchor, which cannot be drawn.
constexpr ResultCode kErrPptxShapeIncomplete = 0x07372C1C;
/// No shape has the draw-order number asked for.
constexpr ResultCode kErrPptxNoShapeInOrder = 0x07372C1B;

class DXmlPowerPointSlide : public ISlide, public IListener, public IThemeColorMapable {
public:
    enum Kind : uint32_t { kSlide = 1, kMaster = 2, kLayout = 3 };

    DXmlPowerPointSlide();
    DXmlPowerPointSlide(const DXmlPowerPointSlide&) = delete;
    DXmlPowerPointSlide& operator=(const DXmlPowerPointSlide&) = delete;

    /// Loads the part `path` (borrowed; copied) of the parent file as a slide object of
    /// `kind`; the first failing step's code.
    OSTX_NODISCARD ResultCode Init(IXmlPowerPointParentFile* file, const char* path, uint32_t id,
                                   uint32_t kind);
    /// Takes a parsed part with what resolves its formats: the parent object (a counted
    /// reference is taken), the theme and the presentation part (borrowed, may be null).
    OSTX_NODISCARD ResultCode Attach(std::unique_ptr<DXmlSlidePart> part,
                                     DXmlPowerPointSlide* parent, DXmlThemePart* theme,
                                     DXmlPresentationPart* presentation, uint32_t id,
                                     uint32_t kind);

    // ---- ISlide ----
    int32_t AddRef() override;
    int32_t Release() override;
    OSTX_NODISCARD ResultCode GetSlideID(uint32_t* id) override;
    OSTX_NODISCARD ResultCode GetMasterSlideID(uint32_t* id) override;
    OSTX_NODISCARD ResultCode GetTitleTextBlock(uint32_t* index) override;
    OSTX_NODISCARD ResultCode GetTextBlockCount(uint32_t* count) override;
    OSTX_NODISCARD ResultCode GetTextBlockType(uint32_t index, uint32_t* type) override;
    OSTX_NODISCARD ResultCode GetTextBlockText(uint32_t index, uint16_t** text,
                                               uint32_t* length) override;
    OSTX_NODISCARD ResultCode GetTextBlockParaFmtRun(uint32_t index, uint32_t textType,
                                                     uint16_t runIndex, uint32_t* runLength,
                                                     uint16_t* indentLevel,
                                                     PowerPointParaFormat* format) override;
    OSTX_NODISCARD ResultCode GetTextBlockCharFmtRun(uint32_t index, uint32_t textType,
                                                     uint16_t runIndex, uint32_t* runLength,
                                                     PowerPointCharFormat* format) override;
    OSTX_NODISCARD ResultCode GetTextBlockAutoNumber(uint32_t index, uint32_t textType,
                                                     uint32_t charOffset, VString* text,
                                                     bool* isBulletCharacter) override;
    OSTX_NODISCARD ResultCode GetTextBlockFlags(uint32_t index, uint32_t* flags) override;
    OSTX_NODISCARD ResultCode GetNoteBlockParagraphBounds(uint32_t index, uint32_t offset,
                                                          uint32_t* start, uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetSlideLayout(uint32_t* layout) override;
    OSTX_NODISCARD ResultCode GetLayoutPlaceholderType(uint32_t i, uint32_t* type) override;
    OSTX_NODISCARD ResultCode AddTextboxesAsTextBlocks() override;
    OSTX_NODISCARD ResultCode HasNote(bool* has) override;
    OSTX_NODISCARD ResultCode GetNote(uint16_t** text, uint32_t* length) override;
    OSTX_NODISCARD ResultCode GetNoteInParts(uint32_t offset, uint16_t* buffer, uint32_t count,
                                             uint32_t* copied) override;
    OSTX_NODISCARD ResultCode GetDimensions(uint32_t* width, uint32_t* height) override;
    OSTX_NODISCARD ResultCode UsesMasterSlideBackground(bool* uses) override;
    OSTX_NODISCARD ResultCode LoadMasterTextStyles() override;
    OSTX_NODISCARD ResultCode HasDrawing(bool* has) override;
    OSTX_NODISCARD ResultCode GetRGB(uint32_t colour, uint8_t* flag, uint8_t* red, uint8_t* green,
                                     uint8_t* blue) override;
    OSTX_NODISCARD ResultCode
    RenderSlideBackground(IPowerPointModelDrawCallback* callback) override;
    OSTX_NODISCARD ResultCode RenderSlideObjects(IPowerPointModelDrawCallback* callback,
                                                 bool quiet) override;
    OSTX_NODISCARD ResultCode
    SetBackgroundRenderCache(DPowerPointSlideRenderingCache* cache) override;
    OSTX_NODISCARD ResultCode GetTextBlockParagraphBoundaries(uint32_t index, uint32_t offset,
                                                              uint32_t* start,
                                                              uint32_t* end) override;

    // ---- IListener, IThemeColorMapable ----
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;
    OSTX_NODISCARD ResultCode MapThemeColor(const char* name, DRGBValue* colour) override;

    // ---- Paragraph queries of the file model ----
    OSTX_NODISCARD ResultCode GetParagraphSize(uint32_t block, uint32_t offset, uint32_t* length);
    OSTX_NODISCARD ResultCode GetIndentLevel(uint32_t block, uint32_t offset, uint32_t* level);
    bool IsAutoNumber(uint32_t block, uint32_t offset);

    // ---- Editing ----
    /// Replaces the selection's characters of its block (or of the notes) by `text`.
    OSTX_NODISCARD ResultCode SetTextBlockText(PptSelection* selection, const uint16_t* text,
                                               uint32_t count, uint32_t flags,
                                               int32_t* lengthChange, bool* isTitle);
    OSTX_NODISCARD ResultCode AdjustIndent(const PptSelection* selection, int32_t delta);
    OSTX_NODISCARD ResultCode CheckTextEditSupport(uint32_t block, const uint16_t* text,
                                                   uint32_t count, bool* supported);
    /// Empties the cached formats of `block`, or of every block for kXmlAllBlocks.
    void ClearCachedFormats(uint32_t block);

    // ---- Loading side ----
    OSTX_NODISCARD ResultCode CreateNotePart();
    OSTX_NODISCARD ResultCode ReInitializeNotes();
    OSTX_NODISCARD ResultCode FlushEdits();
    OSTX_NODISCARD ResultCode TruncateChangeFiles();
    /// The active selection of the file lies on this slide.
    bool IsActive();
    /// The master's title-and-content layout path (malloc'd); kErrPptxLayoutNotListed when
    /// there is no master up the chain.
    OSTX_NODISCARD ResultCode FindTitleContentLayout(char** layoutPath);
    OSTX_NODISCARD ResultCode GetSlideAdvanceTime(uint32_t* time);

    uint32_t GetKind() const { return m_kind; }
    const char* GetPartPath() const { return m_path.get(); }
    DXmlSlidePart* GetPart() const { return m_part.get(); }
    DXmlPowerPointSlide* GetParent() const { return m_parent; }
    DXmlThemePart* GetThemePart() const { return m_theme; }
    DXmlPowerPointNotes* GetNotes() const { return m_notes; }

    /// The shape of text block `block`, or null.
    DXmlShape* GetTextBlockShape(uint32_t block) const;

    // ---- Drawing (xml-powerpoint-slide-draw.cpp) ----
    /// Draws the part's charts; one that cannot be drawn is left out and named to `callback`.
    OSTX_NODISCARD ResultCode RenderChartObjects(IPowerPointModelDrawCallback* callback);
    /// Draws one chart in its frame (read from its part on the first call).
    OSTX_NODISCARD ResultCode DrawChart(IPowerPointModelDrawCallback* callback, DXmlChart* chart);
    /// Lays out the part's tables once, with fresh ids for their cells' shapes.
    OSTX_NODISCARD ResultCode FinalizeTableCells(IPowerPointModelDrawCallback* callback);
    OSTX_NODISCARD ResultCode GetShapeInformation(DXmlShape* shape, ShapeRenderData* data);
    /// kErrPptxShapeIncomplete without shape or anchor; text insets and anchor defaulted.
    OSTX_NODISCARD static ResultCode CheckShapeDefaults(ShapeRenderData* data);
    /// The placeholder's record along the chain, the master's first and each level's after.
    OSTX_NODISCARD ResultCode GetPlaceholderInformation(uint32_t index, XmlPhType type,
                                                        ShapeRenderData* data);
    OSTX_NODISCARD ResultCode FillOutShapeDataForPreRender(DXmlShape* shape,
                                                           ShapeRenderData* data);
    /// The shape with draw-order number `number`; kErrPptxNoShapeInOrder when none.
    OSTX_NODISCARD ResultCode GetNextShapeInDrawOrder(uint32_t number, DXmlShape** shape);
    /// The next running table-cell id that is not 0 and no shape of the part uses.
    uint32_t GetValidShapeID();
    /// The text-block number of `shape`, kXmlUnset when it is no text block.
    uint32_t GetTextBlockIndexOf(const DXmlShape* shape) const;

protected:
    ~DXmlPowerPointSlide() override;

private:
    struct ParaCacheEntry {
        uint32_t block = 0xFFFFFFFFu;
        uint32_t paragraph = 0xFFFFFFFFu;
        PowerPointParaFormat para{};
        PowerPointCharFormat chars{};
    };
    struct CharCacheEntry {
        uint32_t block = 0xFFFFFFFFu;
        uint32_t run = 0xFFFFFFFFu;
        PowerPointCharFormat chars{};
    };

    static bool IsTextBearing(const DXmlShape* shape);
    OSTX_NODISCARD ResultCode GetParagraphFormat(uint32_t block, uint32_t paragraph,
                                                 PowerPointParaFormat* para,
                                                 PowerPointCharFormat* chars);
    OSTX_NODISCARD ResultCode GetCharacterFormat(uint32_t block, uint32_t run,
                                                 PowerPointCharFormat* chars);
    /// GetParagraphFormat before the shape's fit shrinks it.
    OSTX_NODISCARD ResultCode ResolveParagraphFormat(uint32_t block, uint32_t paragraph,
                                                     PowerPointParaFormat* para,
                                                     PowerPointCharFormat* chars);
    /// The master's text style, the defaults and each level's placeholder list style.
    OSTX_NODISCARD ResultCode BuildBaseShapeFormatting(uint32_t index, XmlPhType type,
                                                       uint32_t level, PowerPointParaFormat* para,
                                                       PowerPointCharFormat* chars);
    void SetDefaultShapeFormatting(XmlPhType type, uint32_t level, PowerPointParaFormat* para,
                                   PowerPointCharFormat* chars) const;
    void ApplySelectionRulesForEdit(PptSelection* selection, const DXmlShape* shape, uint32_t count,
                                    uint32_t flags) const;
    OSTX_NODISCARD ResultCode InitializeNotes();
    /// SetTextBlockText on the notes (block kXmlNotesBlock), which it makes when missing.
    OSTX_NODISCARD ResultCode SetNotesText(PptSelection* selection, const uint16_t* text,
                                           uint32_t count, uint32_t flags, int32_t* lengthChange);
    void ReleaseStreams();

    int32_t m_refCount = 1;
    uint32_t m_id = 0;
    uint32_t m_kind = 0;
    std::unique_ptr<char[]> m_path;
    IXmlPowerPointParentFile* m_file = nullptr;
    IZuvShiftStream* m_partStream = nullptr;
    IZuvShiftStream* m_relsStream = nullptr;
    std::unique_ptr<DXmlSlidePart> m_part;
    std::unique_ptr<DXmlRelationshipPart> m_relationships;
    DXmlThemePart* m_theme = nullptr;
    DXmlPresentationPart* m_presentation = nullptr;
    DXmlPowerPointSlide* m_parent = nullptr;
    DXmlPowerPointNotes* m_notes = nullptr;
    ParaCacheEntry m_paraCache[kXmlFormatCacheSize];
    CharCacheEntry m_charCache[kXmlFormatCacheSize];
    [[maybe_unused]] bool m_tableCellsFinalized = false;
    bool m_listening = false;
    DPowerPointSlideRenderingCache* m_backgroundCache = nullptr;
    /// Group records of the walk under way; children point into them.
    std::vector<std::unique_ptr<ShapeRenderData>> m_groupRecords;
    OSTX_NODISCARD ResultCode StoreParentGroup(const ShapeRenderData& group,
                                               ShapeRenderData** stored);
    ShapeRenderData* GetParentGroup(uint32_t groupId);
    OSTX_NODISCARD ResultCode FillTableCellRecord(PowerPointTableCell& cell,
                                                  ShapeRenderData* data);
    OSTX_NODISCARD ResultCode DrawOneShape(IPowerPointModelDrawCallback* callback,
                                           DXmlShape* shape);
    OSTX_NODISCARD ResultCode RenderParentObjects(IPowerPointModelDrawCallback* callback);
};

} // namespace Brommel_Ostrane_Stagewell
