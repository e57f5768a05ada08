// DXmlCommonPart: the base of the presentation package's XML parts (slides, layouts, masters,
// notes, themes, table styles, the presentation and its properties). It keeps what every part
// reads through (the font and picture tables, the theme, the colour map) and holds the readers
// of the DrawingML vocabulary they share: colours with their modifications, solid and gradient
// fills, lines with arrowheads, fonts, character and paragraph properties and list levels.
//
// The readers build no object model: what they read goes straight into the binary model's
// records (PowerPointCharFormat, PowerPointParaFormat, the property slots of ShapeRenderData)
// so that one renderer and one text layout serve both formats. Each reader is handed the
// tokenizer's current item and consumes items up to and including the end tag that closes it;
// on return the item is that end tag (or the empty-element tag it was given).
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/shape-render-data.h"
#include "slides/ooxml/xml-color-data.h"
#include "slides/ooxml/xml-data-object.h"

namespace Brommel_Ostrane_Stagewell {

class DXmlFontTable;
class DXmlPicTable;
class DXmlThemePart;

/// A length, index or offset that was not given.
constexpr uint32_t kXmlNotGiven = 0x7FFE7FFE;

/// The range of an ECMA-376 ST_Coordinate in EMU (about 745 m either way). Offsets and extents
/// read from a part are limited to it, so that their sums and conversions stay within 64 bits.
constexpr int64_t kXmlCoordinateMin = -27273042329600;
constexpr int64_t kXmlCoordinateMax = 27273042316900;

/// A signed decimal EMU offset or extent limited to [kXmlCoordinateMin, kXmlCoordinateMax]; 0 for
/// none or anything that is not a decimal.
int64_t XmlCoordinate(const char* text);

/// EMU (914,400 to the inch) to master units (576 to the inch), truncating toward zero and
/// limited to 32 bits. The quotient and the remainder are scaled apart, so that no value of
/// 64 bits overflows on the way.
constexpr int32_t XmlEmuToMaster(int64_t emu) {
    const int64_t v = emu / 15875 * 10 + emu % 15875 * 10 / 15875;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// Property slots of ShapeRenderData that the DrawingML readers fill (their [MS-ODRAW] ids in
// kPptPropertySlotIds).
constexpr unsigned kXmlSlotFillType = 4;         // 0x0180
constexpr unsigned kXmlSlotFillColor = 5;        // 0x0181
constexpr unsigned kXmlSlotFillBackColor = 6;    // 0x0183
constexpr unsigned kXmlSlotFillAngle = 8;        // 0x018B
constexpr unsigned kXmlSlotFillFocus = 9;        // 0x018C
constexpr unsigned kXmlSlotFillToRight = 10;     // 0x018F
constexpr unsigned kXmlSlotFillToBottom = 11;    // 0x0190
constexpr unsigned kXmlSlotFillBooleans = 13;    // 0x01BF
constexpr unsigned kXmlSlotLineColor = 14;       // 0x01C0
constexpr unsigned kXmlSlotLineWidth = 16;       // 0x01CB
constexpr unsigned kXmlSlotLineStartArrow = 18;  // 0x01D0
constexpr unsigned kXmlSlotLineEndArrow = 19;    // 0x01D1
constexpr unsigned kXmlSlotLineStartWidth = 20;  // 0x01D2
constexpr unsigned kXmlSlotLineStartLength = 21; // 0x01D3
constexpr unsigned kXmlSlotLineEndWidth = 22;    // 0x01D4
constexpr unsigned kXmlSlotLineEndLength = 23;   // 0x01D5
constexpr unsigned kXmlSlotLineBooleans = 27;    // 0x01FF

/// Fill types of the gradient reader ([MS-ODRAW] MSOFILLTYPE).
constexpr uint32_t kXmlFillShadeCenter = 5; // "a:path" "rect"
constexpr uint32_t kXmlFillShadeShape = 6;  // "a:path" "circle", "shape"
constexpr uint32_t kXmlFillShadeScale = 7;  // "a:lin"

/// A gradient stop without a usable colour.
constexpr uint32_t kXmlMagenta = 0xFF00FF;
/// What a scheme colour gives that the theme does not know (phClr among them).
constexpr uint32_t kXmlDefaultSchemeColor = 0xCCCCCC;

/// Paragraph levels a list style holds ("a:lvl1pPr" to "a:lvl9pPr").
constexpr unsigned kXmlListLevels = 9;

/// Auto-numbering word of PowerPointParaFormat: bit 0 numbered, bit 1 start given, bits 8-15
/// the scheme, bits 16-31 the start number.
constexpr uint32_t kXmlAutoNumbered = 0x1;
constexpr uint32_t kXmlAutoStartGiven = 0x2;
/// The scheme of an unknown "type".
constexpr unsigned kXmlNumberSchemeUnknown = 16;

class DXmlCommonPart : public DXmlDataObject {
public:
    DXmlCommonPart();
    ~DXmlCommonPart() override;

    /// Flushes the part's stream buffer when there is one.
    OSTX_NODISCARD ResultCode Flush() override;
    using DXmlDataObject::Load;
    /// Keeps the two tables (borrowed), then loads the data object.
    OSTX_NODISCARD virtual ResultCode Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                                           DXmlPicTable* pictures);

    DXmlFontTable* GetFontTable() const { return m_fontTable; }
    DXmlPicTable* GetPicTable() const { return m_picTable; }
    /// The theme that resolves scheme colours (borrowed; may be null).
    DXmlThemePart* GetTheme() const { return m_theme; }
    void SetTheme(DXmlThemePart* theme) { m_theme = theme; }

    /// Entry n, when not 0, is the scheme colour type that type n stands for.
    const int32_t* GetColorMap() const { return m_colorMap; }
    /// Sets one entry; types outside 0 to 12 are ignored.
    void SetColorMapEntry(int32_t type, int32_t mappedTo);
    void ClearColorMap();

    /// The slide part's background fill (owned; null when none was read).
    ShapeRenderData* GetBackgroundRecord() const { return m_background.get(); }
    void SetBackgroundRecord(std::unique_ptr<ShapeRenderData> record) {
        m_background = std::move(record);
    }

    /// A hook called by the readers before they start; accepts every item.
    OSTX_NODISCARD virtual ResultCode CheckTokenizer(const DXMLTokenizerItem* item,
                                                     unsigned callerId);

    // ---- Colours ----
    /// The colour held by a container element ("a:solidFill", "a:buClr", "a:gs" ...), or the
    /// empty colour element that is the item itself.
    OSTX_NODISCARD ResultCode ParseColorData(DXMLTokenizerItem* item, XmlColorData* colour);
    /// One colour element with its modifications; any other item is passed over (0).
    OSTX_NODISCARD ResultCode ParseColorAtom(DXMLTokenizerItem* item, XmlColorData* colour);
    /// The modification elements of the colour element `item` up to its end tag.
    OSTX_NODISCARD ResultCode ParseColorChildElements(DXMLTokenizerItem* item,
                                                      XmlColorModifications* modifications);
    /// A colour's value without modifications, for preset, sRGB and system colours; a scheme
    /// colour leaves `*value` alone.
    OSTX_NODISCARD ResultCode ParseColorDataToInt(DXMLTokenizerItem* item, uint32_t* value);
    /// The preset colour of that name as 0xRRGGBB (black for an unknown one).
    static uint32_t GetPresetColorType(const char* name) { return XmlPresetColorRgb(name); }
    static XmlSchemeColorType GetSchemeColorType(const char* name) {
        return XmlSchemeColorTypeOf(name);
    }
    /// Resolves the colour through the colour map and theme and applies lumMod, lumOff, shade
    /// and tint (in that order), keeping the result in `colour->processedColor`. A colour
    /// processed before is left alone unless `force`.
    void ProcessColorModifications(XmlColorData* colour, bool force);
    /// The processed colour of a colour of a known kind; other colours leave `*value` alone.
    OSTX_NODISCARD ResultCode GetProcessedColorFromXmlColorData(XmlColorData* colour,
                                                                uint32_t* value);

    // ---- Fills and lines ----
    /// "a:solidFill": with a render record, a filled shape of the processed colour; the colour
    /// as read (processed when a record is given) into `colour`. Both optional.
    OSTX_NODISCARD ResultCode ParseSolidFill(DXMLTokenizerItem* item, ShapeRenderData* shape,
                                             XmlColorData* colour);
    static void FillSolidFillShapeData(ShapeRenderData* shape, uint32_t colour);
    /// "a:gradFill": the end stop into `first`, the start stop into `second`; with a render
    /// record, a filled rectangle with the gradient. All three optional.
    OSTX_NODISCARD ResultCode ParseGradientFill(DXMLTokenizerItem* item, ShapeRenderData* shape,
                                                XmlColorData* first, XmlColorData* second);
    /// "a:ln": line on or off, width, arrowheads and colour.
    OSTX_NODISCARD ResultCode ParseLine(DXMLTokenizerItem* item, ShapeRenderData* shape);
    /// An empty "a:headEnd" (head) or "a:tailEnd".
    static void SetLineArrow(const DXMLTokenizerItem* item, bool head, ShapeRenderData* shape);
    static void SetLineArrowType(const char* text, unsigned slot, ShapeRenderData* shape);
    static void SetLineArrowWidth(const char* text, unsigned slot, ShapeRenderData* shape);
    static void SetLineArrowLength(const char* text, unsigned slot, ShapeRenderData* shape);

    // ---- Text ----
    /// "typeface", "charset" and "pitchFamily" through the font table; `*index` stays
    /// kXmlNotGiven without a typeface or for a theme font ("+mj-lt").
    OSTX_NODISCARD ResultCode ParseFont(const DXMLTokenizerItem* item, uint32_t* index);
    /// "a:rPr", "a:defRPr", "a:endParaRPr" ... named `elementName`.
    OSTX_NODISCARD ResultCode ParseCharacterProperties(DXMLTokenizerItem* item,
                                                       const char* elementName,
                                                       PowerPointCharFormat* format);
    /// "a:pPr" and the list levels.
    OSTX_NODISCARD ResultCode ParseParagraphProperties(DXMLTokenizerItem* item,
                                                       const char* elementName,
                                                       PowerPointParaFormat* paragraph,
                                                       PowerPointCharFormat* character);
    /// Level `level` (0 to 8) of the list style `elementName` that starts at byte `offset` of
    /// the part. Restarts the part's tokenizer: never call it inside another read.
    OSTX_NODISCARD ResultCode ParseStyleSheet(unsigned level, unsigned offset,
                                              const char* elementName,
                                              PowerPointParaFormat* paragraph,
                                              PowerPointCharFormat* character);

    // ---- Paragraph setters ----
    /// EMU margin and indent (kXmlNotGiven counts as 0).
    static void SetTextIndents(PowerPointParaFormat* format, int32_t leftMargin, int32_t indent);
    /// The children of "a:lnSpc", "a:spcBef" or "a:spcAft" (the item) up to its end tag.
    OSTX_NODISCARD ResultCode SetSpacing(DXMLTokenizerItem* item, const char* elementName,
                                         uint32_t maskBit, uint32_t* mask, int32_t* value);
    static void SetAlignment(PowerPointParaFormat* format, const char* text);
    static void SetDefaultTab(PowerPointParaFormat* format, const char* text);
    static void SetBullets(PowerPointParaFormat* format, bool on, uint16_t character);
    static void SetBulletFont(PowerPointParaFormat* format, uint32_t index);
    /// An empty "a:buSzPct" or "a:buSzPts".
    static void SetBulletSize(PowerPointParaFormat* format, const DXMLTokenizerItem* item);
    static void SetNumbers(PowerPointParaFormat* format, bool on);
    static void SetNumberType(PowerPointParaFormat* format, const char* text);
    static void SetNumberStart(PowerPointParaFormat* format, uint32_t number);
    /// The name of the format's numbering scheme ("arabicPeriod" outside 0 to 15).
    static const char* GetNumberType(const PowerPointParaFormat* format);

protected:
    /// The next item; end of input inside a reader is kErrPptxMalformedXml.
    OSTX_NODISCARD ResultCode NextItem(DXMLTokenizerItem* item);
    /// Right after a start tag: past its end tag (the item is not updated).
    OSTX_NODISCARD ResultCode SkipCurrent();
    /// Positions the stream buffer at `offset` and restarts the tokenizer there; the items'
    /// offsets then count from `offset`, so a part records offsets on a walk from 0.
    OSTX_NODISCARD ResultCode RestartTokenizerAt(unsigned offset);

    DXmlFontTable* m_fontTable = nullptr;
    DXmlPicTable* m_picTable = nullptr;
    DXmlThemePart* m_theme = nullptr;
    std::unique_ptr<ShapeRenderData> m_background;
    int32_t m_colorMap[kXmlColorMapSize] = {};
};

/// An xsd:boolean attribute ("1", "true", "0", "false"); false for a missing or other text.
bool XmlBooleanTrue(const char* text);
/// A signed decimal: an optional sign, then digits up to the first other character, held
/// within the 32-bit range; 0 for a null text or one without digits.
int32_t XmlSignedDecimal(const char* text);

} // namespace Brommel_Ostrane_Stagewell
