// Reading WordprocessingML property elements into the engine's reduced records: `w:rPr` into
// wdSmallCHP, `w:pPr` into wdSmallPAP, `w:sectPr` into wdSmallSEP. Each reader fills a second
// record of the same type, the "used" record, whose non-zero fields mark what the XML stated
// (for the flag words: the bits of the toggles that were stated, on or off), so that document
// defaults, style chains, list levels and direct formatting can be laid over each other with
// ApplyUsedCharacterProperties and ApplyUsedParagraphProperties.
//
// The element readers start just after the properties element's start tag and consume items up
// to and including its end tag. Names are matched byte for byte with the "w:" prefix; only
// empty-element tags carry properties, other elements are skipped whole. The readers return
// the tokenizer's code (kXMLEndOfInput when the input ends first, kXMLOutOfMemory, kXMLBadAttribute
// or the read callback's failure) unchanged; the used record gathered so far is kept.
//
// Also here: the value readers the package code shares (colours, on/off values, shading,
// highlight and underline names, dates, entity references, numbers) and their tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/xml-references.h"
#include "core/xml-tokenizer.h"
#include "wordproc/store/small-props.h"

class DXmlStylesPart;
class DXmlFontsPart;

/// Author and date of a tracked insertion (`w:ins`) or deletion (`w:del`). `id` and `author`
/// are malloc'd copies of the attribute values as written; the record frees them.
struct TrackedElement {
    char* id = nullptr;
    char* author = nullptr;
    /// DTTM (see ParseDateTime).
    uint32_t date = 0;

    TrackedElement() = default;
    ~TrackedElement() { Clear(); }
    TrackedElement(const TrackedElement&) = delete;
    TrackedElement& operator=(const TrackedElement&) = delete;
    void Clear();
};

/// Reads run properties up to the end tag "w:rPr". `styles`, `fonts`, `used`, `insertion` and
/// `deletion` may be null (no style or font lookups: index 0 / the field left alone for fonts).
OSTX_NODISCARD ResultCode ParseCharacterProperties(DXMLTokenizer* tokenizer,
                                                   const DXmlStylesPart* styles,
                                                   const DXmlFontsPart* fonts, wdSmallCHP* chp,
                                                   wdSmallCHP* used, TrackedElement* insertion,
                                                   TrackedElement* deletion);
/// Reads paragraph properties up to the end tag "w:pPr". A null `pap` skips the paragraph's
/// own properties, a null `markChp` the paragraph mark's `w:rPr`, a null `sep` the `w:sectPr`.
OSTX_NODISCARD ResultCode ParseParagraphProperties(
    DXMLTokenizer* tokenizer, const DXmlStylesPart* styles, const DXmlFontsPart* fonts,
    wdSmallPAP* pap, wdSmallPAP* used, wdSmallCHP* markChp, wdSmallCHP* markUsed, wdSmallSEP* sep,
    wdSmallSEP* sepUsed, TrackedElement* insertion, TrackedElement* deletion);

/// Reads section properties up to the end tag "w:sectPr": the page size of `w:pgSz` (the used
/// record marks width and height with 1).
OSTX_NODISCARD ResultCode ParseSectionProperties(DXMLTokenizer* tokenizer, wdSmallSEP* sep,
                                                 wdSmallSEP* used);

/// The sides of a table's or a cell's borders (`w:tblBorders`, `w:tcBorders`): which sides the
/// XML states, and which of those carry a line. A side stated "nil" or "none" is stated with no
/// line, so that it takes away a line a table style gave (ECMA-376 Part 1, 17.4.38 and 17.4.66).
struct XmlBorderSides {
    static constexpr uint8_t kTop = 1;
    static constexpr uint8_t kLeft = 2;
    static constexpr uint8_t kBottom = 4;
    static constexpr uint8_t kRight = 8;
    static constexpr uint8_t kInsideH = 16;
    static constexpr uint8_t kInsideV = 32;
    uint8_t stated = 0;
    uint8_t lines = 0;

    /// Lays the sides `over` states over these.
    void Apply(const XmlBorderSides& over) {
        lines = uint8_t((lines & ~over.stated) | (over.lines & over.stated));
        stated = uint8_t(stated | over.stated);
    }
    bool HasLine(uint8_t side) const { return (lines & side) != 0; }
};

/// Reads the sides of a border element up to its end tag `endName` ("w:tblBorders" or
/// "w:tcBorders"): w:top, w:left (w:start), w:bottom, w:right (w:end), w:insideH, w:insideV.
/// The sides read are laid over `sides`.
OSTX_NODISCARD ResultCode ParseBorderSides(DXMLTokenizer* tokenizer, const char* endName,
                                           XmlBorderSides* sides);

/// Copies "w:id" and "w:author" of a `w:ins` or `w:del` tag and reads "w:date" (a missing date
/// leaves the date alone). 0x073703FD when a copy cannot be made.
OSTX_NODISCARD ResultCode ParseTrackedElement(const DXMLTokenizerItem& item,
                                              TrackedElement* element);

/// Zeroes a used record (the records' own defaults are not zero, so a default-made record
/// would mark properties as stated).
void ClearUsedRecord(wdSmallCHP* used);
void ClearUsedRecord(wdSmallPAP* used);
void ClearUsedRecord(wdSmallSEP* used);

/// Lays the properties that `used` marks from `source` over `target`.
void ApplyUsedCharacterProperties(wdSmallCHP* target, const wdSmallCHP& source,
                                  const wdSmallCHP& used);
/// The same for paragraphs; stated tab stops are merged (a "clear" stop removes the one at its
/// position, the others are inserted in order).
void ApplyUsedParagraphProperties(wdSmallPAP* target, const wdSmallPAP& source,
                                  const wdSmallPAP& used);

// ---- Value readers ----

/// Hexadecimal digits (either case) read as a number; 0 for an empty text or any other
/// character. More than eight digits saturate at 0xFFFFFFFF.
uint32_t ParseHexString(const char* text);
/// A decimal number as attribute values carry it: leading white space, an optional sign, the
/// digits, anything after them ignored; 0 when there are no digits. The value is clamped to
/// [minimum, maximum].
int64_t ParseXmlInteger(const char* text, int64_t minimum, int64_t maximum);
/// False for "0", "false" and "off" (surrounding white space allowed), true for anything
/// else; the value of the item's attribute at `attributeIndex` (true when there is none).
bool GetXMLBooleanAttrValue(const DXMLTokenizerItem& item, unsigned attributeIndex);
/// The same rule over a value.
bool ParseOnOffValue(const char* value);

/// Shading pattern (ipat), highlight colour index (ico) and underline (kul) codes of the
/// attribute at `attributeIndex`; 0 for an unknown value or a missing attribute.
uint16_t ParseShadingPattern(const DXMLTokenizerItem& item, unsigned attributeIndex);
uint16_t ParseHighlightColor(const DXMLTokenizerItem& item, unsigned attributeIndex);
uint16_t ParseUnderlineType(const DXMLTokenizerItem& item, unsigned attributeIndex);
/// The same over a value (null allowed).
uint16_t ShadingPatternFromName(const char* value);
uint16_t HighlightColorFromName(const char* value);
uint16_t UnderlineTypeFromName(const char* value);
/// The `w:u` value of an underline code; null for a code that has none.
const char* UnderlineTypeName(unsigned code);

/// Reads [-]YYYY-MM-DDThh:mm... into a DTTM: year - 1900 in bits 20-28, month in bits 16-19,
/// day in bits 11-15, hour in bits 6-10, minute in bits 0-5 (each clamped to its bits);
/// seconds and time zone are ignored, missing parts are 0.
uint32_t ParseDateTime(const char* text, int length);

