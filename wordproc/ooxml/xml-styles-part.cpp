// The styles part: parsing the defaults, the style ids and the style list, resolving style
// chains, and adding built-in styles.
#include "wordproc/ooxml/xml-styles-part.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-part-source-imp.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"

// Rows must stay in case-folded order of the style id, because GetStyleIdPosition finds them by
// binary search with strcasecmp. That is why "Heading9" stands before "HTMLAcronym" and "Title"
// before "TOAHeading", which plain byte order would place differently. The number is the built-in
// id under which a parsed style meets its entry from mDefaultStyles.
const DXmlStylesPart::StyleNameRow
    DXmlStylesPart::mXMLStyleNamesByStyleId[DXmlStylesPart::kStyleNameRows] = {
        {"BalloonText", 153},
        {"Bibliography", 265},
        {"BlockText", 84},
        {"BodyText", 66},
        {"BodyText2", 80},
        {"BodyText3", 81},
        {"BodyTextFirstIndent", 77},
        {"BodyTextFirstIndent2", 78},
        {"BodyTextIndent", 67},
        {"BodyTextIndent2", 82},
        {"BodyTextIndent3", 83},
        {"BookTitle", 264},
        {"Caption", 34},
        {"Closing", 63},
        {"CommentReference", 39},
        {"CommentSubject", 106},
        {"CommentText", 30},
        {"Date", 76},
        {"DefaultParagraphFont", 65},
        {"DocumentMap", 89},
        {"E-mailSignature", 91},
        {"Emphasis", 88},
        {"EndnoteReference", 42},
        {"EndnoteText", 43},
        {"EnvelopeAddress", 36},
        {"EnvelopeReturn", 37},
        {"FollowedHyperlink", 86},
        {"Footer", 32},
        {"FootnoteReference", 38},
        {"FootnoteText", 29},
        {"Header", 31},
        {"Heading1", 1},
        {"Heading2", 2},
        {"Heading3", 3},
        {"Heading4", 4},
        {"Heading5", 5},
        {"Heading6", 6},
        {"Heading7", 7},
        {"Heading8", 8},
        {"Heading9", 9},
        {"HTMLAcronym", 95},
        {"HTMLAddress", 96},
        {"HTMLCite", 97},
        {"HTMLCode", 98},
        {"HTMLDefinition", 99},
        {"HTMLKeyboard", 100},
        {"HTMLPreformatted", 101},
        {"HTMLSample", 102},
        {"HTMLTypewriter", 103},
        {"HTMLVariable", 104},
        {"Hyperlink", 85},
        {"Index1", 10},
        {"Index2", 11},
        {"Index3", 12},
        {"Index4", 13},
        {"Index5", 14},
        {"Index6", 15},
        {"Index7", 16},
        {"Index8", 17},
        {"Index9", 18},
        {"IndexHeading", 33},
        {"IntenseEmphasis", 261},
        {"IntenseQuote", 181},
        {"IntenseReference", 263},
        {"LineNumber", 40},
        {"List", 47},
        {"List2", 50},
        {"List3", 51},
        {"List4", 52},
        {"List5", 53},
        {"ListBullet", 48},
        {"ListBullet2", 54},
        {"ListBullet3", 55},
        {"ListBullet4", 56},
        {"ListBullet5", 57},
        {"ListContinue", 68},
        {"ListContinue2", 69},
        {"ListContinue3", 70},
        {"ListContinue4", 71},
        {"ListContinue5", 72},
        {"ListNumber", 49},
        {"ListNumber2", 58},
        {"ListNumber3", 59},
        {"ListNumber4", 60},
        {"ListNumber5", 61},
        {"ListParagraph", 179},
        {"MacroText", 45},
        {"MessageHeader", 73},
        {"NoList", 107},
        {"Normal", 0},
        {"NormalIndent", 28},
        {"NormalWeb", 94},
        {"NoSpacing", 157},
        {"NoteHeading", 79},
        {"PageNumber", 41},
        {"PlaceholderText", 156},
        {"PlainText", 90},
        {"Quote", 180},
        {"Salutation", 75},
        {"Signature", 64},
        {"Strong", 87},
        {"Subtitle", 74},
        {"SubtleEmphasis", 260},
        {"SubtleReference", 262},
        {"TableGrid", 154},
        {"TableofAuthorities", 44},
        {"TableofFigures", 35},
        {"Title", 62},
        {"TOAHeading", 46},
        {"TOC1", 19},
        {"TOC2", 20},
        {"TOC3", 21},
        {"TOC4", 22},
        {"TOC5", 23},
        {"TOC6", 24},
        {"TOC7", 25},
        {"TOC8", 26},
        {"TOC9", 27},
        {"TOCHeading", 266},
        {"z-BottomofForm", 93},
        {"z-TopofForm", 92},
};

// Each row holds the built-in id, the style id, a kind and the text to insert. Kind 1 is a
// paragraph style, 2 a character style, and 5 a paragraph style whose text also carries the
// character style linked to it, as Heading1 does with Heading1Char. FindDefaultRow searches the
// rows one by one, so their order carries no meaning. A change to a w:basedOn here must be matched
// in RowDependencies.
const DXmlStylesPart::DefaultStyleRow DXmlStylesPart::mDefaultStyles[DXmlStylesPart::
                                                                         kDefaultStyleRows] = {
    {264, "BookTitle", 2,
     "<w:style w:type=\"character\" w:styleId=\"BookTitle\"><w:name w:val=\"Book "
     "Title\"/><w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority "
     "w:val=\"33\"/><w:qFormat/><w:rPr><w:b/><w:bCs/><w:smallCaps/><w:spacing "
     "w:val=\"5\"/></w:rPr></w:style>"},
    {88, "Emphasis", 2,
     "<w:style w:type=\"character\" w:styleId=\"Emphasis\"><w:name w:val=\"Emphasis\"/><w:basedOn "
     "w:val=\"DefaultParagraphFont\"/><w:uiPriority "
     "w:val=\"20\"/><w:qFormat/><w:rPr><w:i/><w:iCs/></w:rPr></w:style>"},
    {1, "Heading1", 5,
     "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn "
     "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:link w:val=\"Heading1Char\"/><w:uiPriority "
     "w:val=\"9\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"480\" "
     "w:after=\"0\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:rFonts "
     "w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\" w:hAnsiTheme=\"majorHAnsi\" "
     "w:cstheme=\"majorBidi\"/><w:b/><w:bCs/><w:color w:val=\"365F91\" w:themeColor=\"accent1\" "
     "w:themeShade=\"BF\"/><w:sz w:val=\"28\"/><w:szCs w:val=\"28\"/></w:rPr></w:style><w:style "
     "w:type=\"character\" w:customStyle=\"1\" w:styleId=\"Heading1Char\"><w:name w:val=\"Heading "
     "1 Char\"/><w:basedOn w:val=\"DefaultParagraphFont\"/><w:link "
     "w:val=\"Heading1\"/><w:uiPriority w:val=\"9\"/><w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" "
     "w:eastAsiaTheme=\"majorEastAsia\" w:hAnsiTheme=\"majorHAnsi\" "
     "w:cstheme=\"majorBidi\"/><w:b/><w:bCs/><w:color w:val=\"365F91\" w:themeColor=\"accent1\" "
     "w:themeShade=\"BF\"/><w:sz w:val=\"28\"/><w:szCs w:val=\"28\"/></w:rPr></w:style>"},
    {2, "Heading2", 5,
     "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn "
     "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:link w:val=\"Heading2Char\"/><w:uiPriority "
     "w:val=\"9\"/><w:unhideWhenUsed/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:spacing "
     "w:before=\"200\" w:after=\"0\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:rFonts "
     "w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\" w:hAnsiTheme=\"majorHAnsi\" "
     "w:cstheme=\"majorBidi\"/><w:b/><w:bCs/><w:color w:val=\"4F81BD\" "
     "w:themeColor=\"accent1\"/><w:sz w:val=\"26\"/><w:szCs "
     "w:val=\"26\"/></w:rPr></w:style><w:style w:type=\"character\" w:customStyle=\"1\" "
     "w:styleId=\"Heading2Char\"><w:name w:val=\"Heading 2 Char\"/><w:basedOn "
     "w:val=\"DefaultParagraphFont\"/><w:link w:val=\"Heading2\"/><w:uiPriority "
     "w:val=\"9\"/><w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\" "
     "w:hAnsiTheme=\"majorHAnsi\" w:cstheme=\"majorBidi\"/><w:b/><w:bCs/><w:color w:val=\"4F81BD\" "
     "w:themeColor=\"accent1\"/><w:sz w:val=\"26\"/><w:szCs w:val=\"26\"/></w:rPr></w:style>"},
    {261, "IntenseEmphasis", 2,
     "<w:style w:type=\"character\" w:styleId=\"IntenseEmphasis\"><w:name w:val=\"Intense "
     "Emphasis\"/><w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority "
     "w:val=\"21\"/><w:qFormat/><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/><w:color w:val=\"4F81BD\" "
     "w:themeColor=\"accent1\"/></w:rPr></w:style>"},
    {181, "IntenseQuote", 5,
     "<w:style w:type=\"paragraph\" w:styleId=\"IntenseQuote\"><w:name w:val=\"Intense "
     "Quote\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:link "
     "w:val=\"IntenseQuoteChar\"/><w:uiPriority w:val=\"30\"/><w:qFormat/><w:pPr><w:pBdr><w:bottom "
     "w:val=\"single\" w:sz=\"4\" w:space=\"4\" w:color=\"4F81BD\" "
     "w:themeColor=\"accent1\"/></w:pBdr><w:spacing w:before=\"200\" w:after=\"280\"/><w:ind "
     "w:left=\"936\" w:right=\"936\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/><w:color "
     "w:val=\"4F81BD\" w:themeColor=\"accent1\"/></w:rPr></w:style><w:style w:type=\"character\" "
     "w:customStyle=\"1\" w:styleId=\"IntenseQuoteChar\"><w:name w:val=\"Intense Quote "
     "Char\"/><w:basedOn w:val=\"DefaultParagraphFont\"/><w:link "
     "w:val=\"IntenseQuote\"/><w:uiPriority "
     "w:val=\"30\"/><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/><w:color w:val=\"4F81BD\" "
     "w:themeColor=\"accent1\"/></w:rPr></w:style>"},
    {263, "IntenseReference", 2,
     "<w:style w:type=\"character\" w:styleId=\"IntenseReference\"><w:name w:val=\"Intense "
     "Reference\"/><w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority "
     "w:val=\"32\"/><w:qFormat/><w:rPr><w:b/><w:bCs/><w:smallCaps/><w:color w:val=\"C0504D\" "
     "w:themeColor=\"accent2\"/><w:spacing w:val=\"5\"/><w:u w:val=\"single\"/></w:rPr></w:style>"},
    {179, "ListParagraph", 1,
     "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List "
     "Paragraph\"/><w:basedOn w:val=\"Normal\"/><w:uiPriority "
     "w:val=\"34\"/><w:qFormat/><w:pPr><w:ind "
     "w:left=\"720\"/><w:contextualSpacing/></w:pPr></w:style>"},
    {157, "NoSpacing", 1,
     "<w:style w:type=\"paragraph\" w:styleId=\"NoSpacing\"><w:name w:val=\"No "
     "Spacing\"/><w:uiPriority w:val=\"1\"/><w:qFormat/><w:pPr><w:spacing w:before=\"0\" "
     "w:after=\"0\"/></w:pPr></w:style>"},
    {0, "Normal", 1,
     "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
     "w:val=\"Normal\"/><w:qFormat/></w:style>"},
    {180, "Quote", 5,
     "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn "
     "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:link w:val=\"QuoteChar\"/><w:uiPriority "
     "w:val=\"29\"/><w:qFormat/><w:rPr><w:i/><w:iCs/><w:color w:val=\"000000\" "
     "w:themeColor=\"text1\"/></w:rPr></w:style><w:style w:type=\"character\" w:customStyle=\"1\" "
     "w:styleId=\"QuoteChar\"><w:name w:val=\"Quote Char\"/><w:basedOn "
     "w:val=\"DefaultParagraphFont\"/><w:link w:val=\"Quote\"/><w:uiPriority "
     "w:val=\"29\"/><w:rPr><w:i/><w:iCs/><w:color w:val=\"000000\" "
     "w:themeColor=\"text1\"/></w:rPr></w:style>"},
    {87, "Strong", 2,
     "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/><w:basedOn "
     "w:val=\"DefaultParagraphFont\"/><w:uiPriority "
     "w:val=\"22\"/><w:qFormat/><w:rPr><w:b/><w:bCs/></w:rPr></w:style>"},
    {74, "Subtitle", 5,
     "<w:style w:type=\"paragraph\" w:styleId=\"Subtitle\"><w:name w:val=\"Subtitle\"/><w:basedOn "
     "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:link w:val=\"SubtitleChar\"/><w:uiPriority "
     "w:val=\"11\"/><w:qFormat/><w:pPr><w:numPr><w:ilvl "
     "w:val=\"1\"/></w:numPr></w:pPr><w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" "
     "w:eastAsiaTheme=\"majorEastAsia\" w:hAnsiTheme=\"majorHAnsi\" "
     "w:cstheme=\"majorBidi\"/><w:i/><w:iCs/><w:color w:val=\"4F81BD\" "
     "w:themeColor=\"accent1\"/><w:spacing w:val=\"15\"/><w:sz w:val=\"24\"/><w:szCs "
     "w:val=\"24\"/></w:rPr></w:style><w:style w:type=\"character\" w:customStyle=\"1\" "
     "w:styleId=\"SubtitleChar\"><w:name w:val=\"Subtitle Char\"/><w:basedOn "
     "w:val=\"DefaultParagraphFont\"/><w:link w:val=\"Subtitle\"/><w:uiPriority "
     "w:val=\"11\"/><w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\" "
     "w:hAnsiTheme=\"majorHAnsi\" w:cstheme=\"majorBidi\"/><w:i/><w:iCs/><w:color w:val=\"4F81BD\" "
     "w:themeColor=\"accent1\"/><w:spacing w:val=\"15\"/><w:sz w:val=\"24\"/><w:szCs "
     "w:val=\"24\"/></w:rPr></w:style>"},
    {260, "SubtleEmphasis", 2,
     "<w:style w:type=\"character\" w:styleId=\"SubtleEmphasis\"><w:name w:val=\"Subtle "
     "Emphasis\"/><w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority "
     "w:val=\"19\"/><w:qFormat/><w:rPr><w:i/><w:iCs/><w:color w:val=\"808080\" "
     "w:themeColor=\"text1\" w:themeTint=\"7F\"/></w:rPr></w:style>"},
    {262, "SubtleReference", 2,
     "<w:style w:type=\"character\" w:styleId=\"SubtleReference\"><w:name w:val=\"Subtle "
     "Reference\"/><w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority "
     "w:val=\"31\"/><w:qFormat/><w:rPr><w:smallCaps/><w:color w:val=\"C0504D\" "
     "w:themeColor=\"accent2\"/><w:u w:val=\"single\"/></w:rPr></w:style>"},
    {62, "Title", 5,
     "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn "
     "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:link w:val=\"TitleChar\"/><w:uiPriority "
     "w:val=\"10\"/><w:qFormat/><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"8\" w:space=\"4\" "
     "w:color=\"4F81BD\" w:themeColor=\"accent1\"/></w:pBdr><w:spacing w:before=\"0\" "
     "w:after=\"300\"/><w:contextualSpacing/></w:pPr><w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" "
     "w:eastAsiaTheme=\"majorEastAsia\" w:hAnsiTheme=\"majorHAnsi\" "
     "w:cstheme=\"majorBidi\"/><w:color w:val=\"17365D\" w:themeColor=\"text2\" "
     "w:themeShade=\"BF\"/><w:spacing w:val=\"5\"/><w:kern w:val=\"28\"/><w:sz "
     "w:val=\"52\"/><w:szCs w:val=\"52\"/></w:rPr></w:style><w:style w:type=\"character\" "
     "w:customStyle=\"1\" w:styleId=\"TitleChar\"><w:name w:val=\"Title Char\"/><w:basedOn "
     "w:val=\"DefaultParagraphFont\"/><w:link w:val=\"Title\"/><w:uiPriority "
     "w:val=\"10\"/><w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\" "
     "w:hAnsiTheme=\"majorHAnsi\" w:cstheme=\"majorBidi\"/><w:color w:val=\"17365D\" "
     "w:themeColor=\"text2\" w:themeShade=\"BF\"/><w:spacing w:val=\"5\"/><w:kern "
     "w:val=\"28\"/><w:sz w:val=\"52\"/><w:szCs w:val=\"52\"/></w:rPr></w:style>"},
};

// This style has no row in mDefaultStyles and is inserted by AddDefaultParagraphFontStyle. Being
// w:semiHidden, it gets no entry in the style list when the part is parsed again; its presence is
// kept in m_defaultParagraphFontPresent instead.
const char DXmlStylesPart::kDefaultParagraphFontXml[] =
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name "
    "w:val=\"Default Paragraph Font\" /><w:uiPriority w:val=\"1\" /><w:semiHidden "
    "/><w:unhideWhenUsed /></w:style>";

namespace {

/// "1", "on" or "true" (the forms an on attribute takes).
bool IsOnText(const char* value) {
    // A missing attribute counts as off here, whereas an element without w:val counts as on in
    // IsOnElement. The comparison is case-sensitive, so "True" is off.
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "on") == 0 ||
                     std::strcmp(value, "true") == 0);
}

/// An on/off element: on unless its w:val says off.
bool IsOnElement(const DXMLTokenizerItem& item) {
    // A bare <w:hidden/> has no w:val and therefore means on.
    const char* value = item.GetXMLAttrValue("w:val");
    return !value || ParseOnOffValue(value);
}

/// A UI priority: the decimal value clamped to 0 .. 0x7FFE7FFD, so that a stated priority
/// always sorts before a missing one.
uint32_t ReadPriority(const char* value) {
    // The upper limit keeps kNoPriority free as the mark for "no priority stated", which the
    // parser and the latent-style pass both test for. A stated value that reached it would be
    // overwritten by the latent default.
    return uint32_t(ParseXmlInteger(value, 0, DXmlStylesPart::kNoPriority - 1));
}

/// An attribute value decoded (entity references resolved) into UTF-16 display text.
ResultCode DecodeName(const char* value, VString* name) {
    // Entity references go first, while the text is still UTF-8, and the conversion to UTF-16
    // follows: "Q &amp; A" becomes "Q & A" and is then widened. The decoded buffer belongs to this
    // function and is freed before the result of SetString is looked at, so a failure does not
    // leak it.
    char* decoded = nullptr;
    OSTX_TRY(DecodeXmlAttributeValue(value, std::strlen(value), &decoded));
    ResultCode rc = name->SetString(decoded, unsigned(std::strlen(decoded)), VString::kEncodeUTF8);
    std::free(decoded);
    if (rc == kResultOk)
        rc = name->Convert(VString::kEncodeUTF16LE);
    // The string class has its own out-of-memory code; it is mapped to the store's code so that
    // callers see the same one as for a failed allocation in this part.
    return rc == kErrStringNoMemory ? kErrWordStoreNoMemory : rc;
}

// Gives the comparisons a non-null, zero-terminated pointer even for an empty name. The fallback
// is static, so the returned pointer stays valid after the call.
const uint16_t* WideOrEmpty(const VString& s) {
    static const uint16_t kEmpty[1] = {0};
    const uint16_t* w = s.IsEmpty() ? nullptr : s.GetWideStringPointer();
    return w ? w : kEmpty;
}

// The first pass decides the order; the second, with the flag set, only breaks ties. Names that
// the first pass takes as equal thus still get a fixed order, and the list does not depend on
// which of them was inserted first.
int CompareNames(const VString& a, const VString& b) {
    const uint16_t* wa = WideOrEmpty(a);
    const uint16_t* wb = WideOrEmpty(b);
    const int folded = VString::NativeCompareWide(wa, wb, 0x7FFFFFFF, false);
    return folded != 0 ? folded : VString::NativeCompareWide(wa, wb, 0x7FFFFFFF, true);
}

// Uses the tie-breaking comparison of CompareNames alone, so two names that are equal just in its
// first pass do not match here.
bool SameName(const VString& a, const VString& b) {
    return VString::NativeCompareWide(WideOrEmpty(a), WideOrEmpty(b), 0x7FFFFFFF, true) == 0;
}

// The id is matched without regard to case, so a document's "heading1" still finds the "Heading1"
// row. Null means there is no built-in text for the id, which AddStyle takes as a refusal.
const DXmlStylesPart::DefaultStyleRow* FindDefaultRow(const std::string& styleId) {
    for (const auto& row : DXmlStylesPart::mDefaultStyles)
        if (strcasecmp(row.styleId, styleId.c_str()) == 0)
            return &row;
    return nullptr;
}

/// Which styles a default-style row needs before it (Normal has no row of its own here).
uint8_t RowDependencies(const char* styleId) {
    // Bit 1 asks for DefaultParagraphFont and bit 2 for Normal, following the w:basedOn values in
    // the row's text. Emphasis is based on DefaultParagraphFont and has 1, ListParagraph is based
    // on Normal and has 2. Heading1 has 3, as its paragraph half needs Normal and its character
    // half DefaultParagraphFont. NoSpacing has no base and so 0. The bits must agree with
    // kNeedsDefaultParagraphFont and kNeedsNormal, which AddStyleInternal tests.
    static const struct {
        const char* id;
        uint8_t bits;
    } kDeps[] = {
        {"BookTitle", 1},
        {"Emphasis", 1},
        {"Heading1", 3},
        {"Heading2", 3},
        {"IntenseEmphasis", 1},
        {"IntenseQuote", 3},
        {"IntenseReference", 1},
        {"ListParagraph", 2},
        {"NoSpacing", 0},
        {"Quote", 3},
        {"Strong", 1},
        {"Subtitle", 3},
        {"SubtleEmphasis", 1},
        {"SubtleReference", 1},
        {"Title", 3},
    };
    // An exact comparison is enough because the caller passes the id as spelled in mDefaultStyles,
    // not as the document writes it.
    for (const auto& d : kDeps)
        if (std::strcmp(d.id, styleId) == 0)
            return d.bits;
    return 0;
}

} // namespace

// This is the order of m_styleList, and InsertSorted relies on the list already being in it. An
// entry with priority 9 comes before one with 10 whatever their names; two entries with 9 are
// ordered by display name, and entries without a priority come last.
int CompareStyleInfoByPriorityAndName(const DXmlStylesPart::XMLStyleInfo& a,
                                      const DXmlStylesPart::XMLStyleInfo& b) {
    if (a.priority != b.priority) {
        // A stated priority sorts before a missing one; kNoPriority is above every stated one.
        return a.priority < b.priority ? -1 : 1;
    }
    return CompareNames(a.displayName, b.displayName);
}

// The indexes are compared rather than subtracted, since an unsigned difference could wrap and
// give the wrong sign.
int CompareStyleInfoByIstd(const DXmlStylesPart::XMLStyleInfo& a,
                           const DXmlStylesPart::XMLStyleInfo& b) {
    return a.styleIndex < b.styleIndex ? -1 : a.styleIndex > b.styleIndex ? 1 : 0;
}

int CompareStyleInfoByLocaleStyleId(const DXmlStylesPart::XMLStyleInfo& a,
                                    const DXmlStylesPart::XMLStyleInfo& b) {
    // Custom styles all carry kCustomStyleId and therefore compare as equal to one another.
    return a.builtInId < b.builtInId ? -1 : a.builtInId > b.builtInId ? 1 : 0;
}

// Puts the part into its empty state, so that queries made before Load find no default style, an
// empty cache and no place to insert.
DXmlStylesPart::DXmlStylesPart() {
    InitStylesPart();
}

DXmlStylesPart::~DXmlStylesPart() = default;

// Resets the single-valued state but leaves m_styleNames, m_styleOffsets and m_styleList alone;
// ReParse clears those itself. The formats stay zero until InitDefaultFormats fills them.
void DXmlStylesPart::InitStylesPart() {
    m_defaultPap = wdSmallPAP();
    m_defaultChp = wdSmallCHP();
    std::memset(static_cast<void*>(&m_defaultPap), 0, sizeof m_defaultPap);
    std::memset(static_cast<void*>(&m_defaultChp), 0, sizeof m_defaultChp);
    m_pageWidth = 0;
    m_pageHeight = 0;
    // These marks mean that no default style has been met yet. ParseStylesPart tests them to
    // decide whether a style named Normal may stand in and whether a table style is the first
    // default. Zero would not do, as it is the index of the first style.
    m_defaultParagraphStyle = kNoDefaultStyle;
    m_defaultTableStyle = ~0u;
    SetWindow(kWindowSize, kWindowPercent);
    // Cached formats were resolved from the earlier text and its indexes, so a new parse must
    // start with none.
    m_cacheCount = 0;
    // m_cacheOrder has to remain a permutation of the slot numbers, each present once. ApplyStyle
    // only rotates it, so this starting order is what establishes the rule. Slot numbers are held
    // in eight bits, which bounds kCacheSize.
    for (unsigned i = 0; i < kCacheSize; ++i)
        m_cacheOrder[i] = uint8_t(i);
    m_normalPresent = false;
    m_defaultParagraphFontPresent = false;
    // Until a parse reaches the closing w:styles tag there is no known place for new text, and
    // InsertStyleText refuses to add any.
    m_insertionOffset = kNoInsertionOffset;
}

// Sets the formats that hold when the part has no w:docDefaults. A line value of 276 with the
// multiple flag is 276/240 = 1.15 lines, 200 twips after a paragraph are 10 points, and 22
// half-points are an 11 point font. ParseDefaultFormats replaces these when the document states
// its own defaults. m_fonts must be set beforehand.
void DXmlStylesPart::InitDefaultFormats() {
    std::memset(static_cast<void*>(&m_defaultPap), 0, sizeof m_defaultPap);
    // The cleared record would otherwise name style 0, which is a real style.
    m_defaultPap.istd = int16_t(kNoDefaultStyle);
    m_defaultPap.dyaLine = 276;
    m_defaultPap.fMultLinespace = 1;
    m_defaultPap.dyaAfter = 200;
    std::memset(static_cast<void*>(&m_defaultChp), 0, sizeof m_defaultChp);
    m_defaultChp.istd = kNoDefaultStyle;
    // Both a missing fonts part and kNoFont fall back to font 0. The test comes before the
    // narrowing to 16 bits, which would turn kNoFont into some other number.
    const unsigned font = m_fonts ? m_fonts->GetDefaultFontIndex() : 0;
    const uint16_t ftc = font == DXmlFontsPart::kNoFont ? 0 : uint16_t(font);
    m_defaultChp.ftcAscii = ftc;
    m_defaultChp.ftcFE = ftc;
    m_defaultChp.hps = 22;
    // The page measures are twips: 12240 / 1440 = 8.5 inches wide and 15840 / 1440 = 11 inches
    // high.
    m_pageWidth = 12240;
    m_pageHeight = 15840;
}

// The order matters. The fonts and the locale are stored first because InitDefaultFormats and
// LocalisedName read them. The built-in styles enter the list before the parse, so that a style
// found in the document can take over its waiting entry instead of appearing twice.
ResultCode DXmlStylesPart::Load(XmlDataLoadParams* params, DXmlFontsPart* fonts) {
    m_fonts = fonts;
    m_locale = params ? params->base.styleDefaults : nullptr;
    OSTX_TRY(DXmlDataObject::Load(params, kStyles));
    InitDefaultFormats();
    OSTX_TRY(AddDefaultStylesToList());
    // Without a styles part the built-in styles and default formats are still usable, so this
    // counts as success.
    if (!m_streamBuffer)
        return kResultOk;
    return ParseStylesPart();
}

ResultCode DXmlStylesPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}

// Parses again only when the base class reports that something was replayed, because offsets,
// style indexes and the list all describe the text as it was before. Redo does the same in the
// other direction.
ResultCode DXmlStylesPart::Undo() {
    bool done = false;
    OSTX_TRY(DXmlDataObject::Undo(&done));
    return done ? ReParse() : kResultOk;
}

ResultCode DXmlStylesPart::Redo() {
    bool done = false;
    OSTX_TRY(DXmlDataObject::Redo(&done));
    return done ? ReParse() : kResultOk;
}

// Follows the steps of Load after the part object is loaded. The three containers must be emptied
// first: the parser numbers styles from m_styleOffsets.size(), so leftovers would shift every
// index. Id pointers handed out earlier by GetIdFromIndex or GetStyleIdFromSortedIndex do not
// survive this.
ResultCode DXmlStylesPart::ReParse() {
    m_styleNames.clear();
    m_styleOffsets.clear();
    m_styleList.clear();
    InitStylesPart();
    InitDefaultFormats();
    OSTX_TRY(AddDefaultStylesToList());
    return ParseStylesPart();
}

namespace xml_styles_part {

/// The built-in styles whose identifiers lie beyond the engine's table of names ([MS-DOC] sti
/// above 167): their English names.
constexpr struct {
    uint32_t sti;
    const char* name;
} kNamesBeyondTable[] = {
    {179, "List Paragraph"},    {180, "Quote"},
    {181, "Intense Quote"},     {260, "Subtle Emphasis"},
    {261, "Intense Emphasis"},  {262, "Subtle Reference"},
    {263, "Intense Reference"}, {264, "Book Title"},
    {265, "Bibliography"},      {266, "TOC Heading"},
};

} // namespace xml_styles_part

// Tries the locale's name first, then the English name for ids listed above, and last the style id
// itself. Without a locale, 264 gives "Book Title" and 1 gives "Heading1". An id found in none of
// the three leaves the name as it was and still returns success.
ResultCode DXmlStylesPart::LocalisedName(uint32_t builtInId, VString* name) const {
    const uint16_t* text = m_locale ? m_locale->GetStyleName(builtInId) : nullptr;
    const char* english = nullptr;
    for (const auto& row : xml_styles_part::kNamesBeyondTable)
        if (row.sti == builtInId)
            english = row.name;
    ResultCode rc = kResultOk;
    if (text) {
        // The locale's text is already UTF-16, so unlike the two branches below it needs no
        // conversion.
        rc = name->Copy(text, VString::kEncodeUTF16LE);
    } else if (english) {
        rc = name->SetString(english, unsigned(std::strlen(english)), VString::kEncodeUTF8);
        if (rc == kResultOk)
            rc = name->Convert(VString::kEncodeUTF16LE);
    } else {
        // Without the engine's names the style id stands in (never an empty entry).
        for (const auto& row : mXMLStyleNamesByStyleId)
            if (row.builtInId == builtInId) {
                rc = name->SetString(row.styleId, unsigned(std::strlen(row.styleId)),
                                     VString::kEncodeUTF8);
                if (rc == kResultOk)
                    rc = name->Convert(VString::kEncodeUTF16LE);
                break;
            }
    }
    return rc == kErrStringNoMemory ? kErrWordStoreNoMemory : rc;
}

// The list owns its entries. upper_bound places an entry after those that compare equal, so these
// keep the order in which they arrived. List indexes from the insertion point on move up by one,
// so a caller must not reuse an index obtained before the call.
ResultCode DXmlStylesPart::InsertSorted(std::unique_ptr<XMLStyleInfo> entry) {
    auto at = std::upper_bound(
        m_styleList.begin(), m_styleList.end(), entry,
        [](const std::unique_ptr<XMLStyleInfo>& a, const std::unique_ptr<XMLStyleInfo>& b) {
            return CompareStyleInfoByPriorityAndName(*a, *b) < 0;
        });
    m_styleList.insert(at, std::move(entry));
    return kResultOk;
}

// To be called after an entry's priority has changed. The entry is taken out and its slot erased
// before the search, because the comparison dereferences each pointer and the moved-from slot is
// null; the search also needs the rest of the list in order. The entry object itself stays where
// it is in memory, only its place in the list changes.
ResultCode DXmlStylesPart::Resort(unsigned listIndex) {
    std::unique_ptr<XMLStyleInfo> entry = std::move(m_styleList[listIndex]);
    m_styleList.erase(m_styleList.begin() + std::ptrdiff_t(listIndex));
    return InsertSorted(std::move(entry));
}

// Gives each built-in style with a text of its own an entry, so that the user can be offered it
// before the document contains it. Presence and priority are not set here and keep the initial
// values of XMLStyleInfo; ParseAndStoreParaCharStyle later claims such an entry by its built-in
// id.
ResultCode DXmlStylesPart::AddDefaultStylesToList() {
    for (const DefaultStyleRow& row : mDefaultStyles) {
        // The nothrow form lets exhaustion come back as a result code like the other failures
        // here.
        std::unique_ptr<XMLStyleInfo> entry(new (std::nothrow) XMLStyleInfo);
        if (!entry)
            return kErrWordStoreNoMemory;
        entry->builtInId = row.builtInId;
        // Kind 5 is split into the paragraph type and the linked flag; kinds 1 and 2 serve
        // directly as the type value.
        entry->type = row.kind == 5 ? kStyleParagraph : row.kind;
        entry->linked = row.kind == 5;
        entry->styleId = row.styleId;
        OSTX_TRY(LocalisedName(row.builtInId, &entry->displayName));
        OSTX_TRY(InsertSorted(std::move(entry)));
    }
    return kResultOk;
}

// Keeps m_styleNames in byte order for the binary search of GetIndexFromId. An id that occurs
// twice is inserted after its equal, so the style that came first in the document stays first
// among them.
ResultCode DXmlStylesPart::StoreStyleName(const std::string& styleId, uint32_t styleIndex) {
    auto at = std::upper_bound(m_styleNames.begin(), m_styleNames.end(), styleId,
                               [](const std::string& id, const NameMap& n) {
                                   return std::strcmp(id.c_str(), n.styleId.c_str()) < 0;
                               });
    m_styleNames.insert(at, NameMap{styleId, styleIndex});
    return kResultOk;
}

// Returns 0 for a null or unknown id, and 0 is also the index of the first style. Callers that
// must tell the two apart use FindStyleIndex. The match is case-sensitive, in step with the sort
// order of StoreStyleName.
uint32_t DXmlStylesPart::GetIndexFromId(const char* styleId) const {
    if (!styleId)
        return 0;
    size_t lo = 0, hi = m_styleNames.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int cmp = std::strcmp(m_styleNames[mid].styleId.c_str(), styleId);
        if (cmp == 0) {
            // The first of equal ids: the style stored first.
            size_t first = mid;
            while (first > 0 && m_styleNames[first - 1].styleId == styleId)
                --first;
            return m_styleNames[first].styleIndex;
        }
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

// Translates the index back and compares the ids, because GetIndexFromId answers 0 for an unknown
// id. If style 0 is "Normal" and "Foo" is asked for, the way back gives "Normal" and the result is
// false. The output is written only on success.
bool DXmlStylesPart::FindStyleIndex(const char* styleId, uint32_t* styleIndex) const {
    if (!styleId || !styleIndex)
        return false;
    const uint32_t index = GetIndexFromId(styleId);
    const char* found = nullptr;
    if (GetIdFromIndex(index, &found) != kResultOk || !found || std::strcmp(found, styleId) != 0)
        return false;
    *styleIndex = index;
    return true;
}

// Searches one by one, since the map is ordered by id and not by index. An index without a style
// gives success with a null id, so callers have to test the pointer. The pointer goes into the map
// and holds only until a style is added or the part is parsed again.
ResultCode DXmlStylesPart::GetIdFromIndex(unsigned styleIndex, const char** styleId) const {
    if (!styleId)
        return kErrBadArgument;
    *styleId = nullptr;
    for (const NameMap& n : m_styleNames)
        if (n.styleIndex == styleIndex) {
            *styleId = n.styleId.c_str();
            break;
        }
    return kResultOk;
}

// Reads the part once from its start and fills the style map, the offsets, the default formats and
// styles, and the list. The latent styles come before the styles in the text but are applied after
// them, since they may only fill in priorities that no style has stated itself.
ResultCode DXmlStylesPart::ParseStylesPart() {
    if (!m_streamBuffer)
        return kResultOk;
    m_parseSource.buffer = m_streamBuffer.get();
    m_parseSource.chunk = kParseChunk;
    OSTX_TRY(StartXmlPartAt(&m_tokenizer, &m_parseSource, 0));
    bool latentSeen = false;
    unsigned latentOffset = 0;
    bool hasDefaultPriority = false;
    uint32_t defaultPriority = 0;
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned trc = m_tokenizer.ParseItem(&item);
        // Input that ends without a closing w:styles tag is accepted, but m_insertionOffset then
        // stays unset, so no built-in style can be added, and the latent priorities are not
        // applied.
        if (trc == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(XmlDomainTokenizerCode(trc));
        if (item.type == XMLItemStartTag && Is(item, "w:docDefaults")) {
            OSTX_TRY(ParseDefaultFormats());
            continue;
        }
        if (item.type == XMLItemStartTag && Is(item, "w:latentStyles")) {
            latentSeen = true;
            // Only the position and the default priority are noted now; the exceptions are read
            // once all styles are in the list.
            latentOffset = item.start;
            if (const char* p = item.GetXMLAttrValue("w:defUIPriority")) {
                hasDefaultPriority = true;
                defaultPriority = ReadPriority(p);
            }
            OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
            continue;
        }
        if (IsTag(item) && Is(item, "w:style")) {
            // A style's index is its position among the styles that have an id. It is also its
            // subscript in m_styleOffsets, so the map and the offsets must grow together.
            const unsigned n = unsigned(m_styleOffsets.size());
            const char* type = item.GetXMLAttrValue("w:type");
            const bool paragraph = type && std::strcmp(type, "paragraph") == 0;
            const bool character = type && std::strcmp(type, "character") == 0;
            const char* id = item.GetXMLAttrValue("w:styleId");
            const bool isDefault = IsOnText(item.GetXMLAttrValue("w:default"));
            const bool custom = IsOnText(item.GetXMLAttrValue("w:customStyle"));
            const bool empty = item.type == XMLItemEmptyTag;
            // A style without an id cannot be referred to, so it takes no index; its content is
            // skipped to keep the tokenizer between styles.
            if (!id) {
                if (!empty)
                    OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
                continue;
            }
            // A copy of its own, so that the id does not depend on the token once the tokenizer
            // moves on.
            const std::string styleId(id);
            OSTX_TRY(StoreStyleName(styleId, n));
            m_styleOffsets.push_back(item.start);
            // A paragraph style marked as default takes over whenever it is met, while an unmarked
            // "Normal" counts only as long as nothing else is known. With Normal at 0 and a marked
            // style at 3 the result is 3; with the marked style at 0 and Normal at 5 it stays 0.
            // An index too large for the 16-bit field is stored as kNoDefaultStyle.
            if (paragraph &&
                (isDefault || (styleId == "Normal" && m_defaultParagraphStyle == kNoDefaultStyle)))
                m_defaultParagraphStyle = uint16_t(n < kNoDefaultStyle ? n : kNoDefaultStyle);
            // The first table style marked as default is kept; the test for ~0u makes later ones
            // lose.
            if (isDefault && type && std::strcmp(type, "table") == 0 && m_defaultTableStyle == ~0u)
                m_defaultTableStyle = n;
            // Other types, such as table styles, have an index and an offset and can be resolved,
            // but they get no entry in the style list.
            if (paragraph || character) {
                OSTX_TRY(ParseAndStoreParaCharStyle(styleId, character, custom, n, empty));
            } else if (!empty) {
                OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
            }
            continue;
        }
        if (item.type == XMLItemEndTag && Is(item, "w:styles")) {
            // New styles go directly before the closing tag, after all existing ones, so adding
            // one leaves the recorded offsets of the others valid.
            m_insertionOffset = item.start;
            if (latentSeen) {
                // The main pass is over, so its tokenizer can be moved back. The item read next is
                // the w:latentStyles tag itself, which leaves ParseLatentStyles at its first
                // child.
                OSTX_TRY(StartXmlPartAt(&m_tokenizer, &m_parseSource, latentOffset));
                OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.ParseItem(&item)));
                OSTX_TRY(ParseLatentStyles(hasDefaultPriority, defaultPriority,
                                           item.type == XMLItemStartTag));
            }
            return kResultOk;
        }
    }
}

// Expects the tokenizer just behind the w:docDefaults tag and reads through its end tag. The two
// wrappers w:pPrDefault and w:rPrDefault are entered rather than skipped, so that the w:pPr or
// w:rPr inside is met by this same loop.
ResultCode DXmlStylesPart::ParseDefaultFormats() {
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.ParseItem(&item)));
        if (item.type == XMLItemEndTag && Is(item, "w:docDefaults"))
            return kResultOk;
        if (!IsTag(item))
            continue;
        // The mere presence of the wrapper, even an empty one, replaces the starting values of
        // InitDefaultFormats: spacing goes from 1.15 lines with 10 points after to 240/240 =
        // single with none. The nested w:pPr comes later in the text and so has the last word.
        if (Is(item, "w:pPrDefault")) {
            m_defaultPap.dyaAfter = 0;
            m_defaultPap.dyaLine = 240;
            m_defaultPap.fMultLinespace = 1;
        } else if (Is(item, "w:rPrDefault")) {
            // Likewise the starting size drops from 22 to 20 half-points, that is to 10 points,
            // before w:rPr may state another.
            m_defaultChp.hps = 20;
        } else if (item.type == XMLItemStartTag && Is(item, "w:pPr")) {
            OSTX_TRY(ParseParagraphProperties(&m_tokenizer, this, m_fonts, &m_defaultPap, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr));
        } else if (item.type == XMLItemStartTag && Is(item, "w:rPr")) {
            OSTX_TRY(ParseCharacterProperties(&m_tokenizer, this, m_fonts, &m_defaultChp, nullptr,
                                              nullptr, nullptr));
        } else if (item.type == XMLItemStartTag) {
            OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
        }
    }
}

// Reads the children of one w:style, then decides what becomes of it in the list: no entry for the
// character half of a pair or a hidden style, the waiting built-in entry for a known style, or a
// new entry. The caller has already recorded the id and offset, so a style left out of the list
// can still be resolved by index.
ResultCode DXmlStylesPart::ParseAndStoreParaCharStyle(const std::string& styleId, bool isCharacter,
                                                      bool isCustom, unsigned styleIndex,
                                                      bool empty) {
    VString name;
    bool hasName = false;
    std::string link;
    bool linked = false;
    uint32_t priority = kNoPriority;
    bool hidden = false;
    DXMLTokenizerItem item{};
    // An empty element has neither children nor an end tag, and reading on would consume the
    // styles that follow it.
    while (!empty) {
        OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.ParseItem(&item)));
        if (item.type == XMLItemEndTag && Is(item, "w:style"))
            break;
        if (item.type == XMLItemStartTag) {
            // Properties and anything else nested: read when the style is resolved.
            OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
            continue;
        }
        if (item.type != XMLItemEmptyTag)
            continue;
        const char* value = item.GetXMLAttrValue("w:val");
        // The first name counts, whereas for w:link and w:uiPriority a later element replaces an
        // earlier one.
        if (Is(item, "w:name") && value && !hasName) {
            OSTX_TRY(DecodeName(value, &name));
            hasName = true;
        } else if (Is(item, "w:link") && value) {
            linked = true;
            link = value;
        } else if (Is(item, "w:uiPriority") && value) {
            priority = ReadPriority(value);
        } else if (Is(item, "w:hidden") || Is(item, "w:semiHidden")) {
            // Either element is enough to hide the style, and a later one that says off does not
            // undo it.
            hidden = hidden || IsOnElement(item);
        }
    }

    // Presence is noted before the early returns below. DefaultParagraphFont is usually
    // semi-hidden and gets no entry, yet AddStyleInternal has to know that it exists or it would
    // insert a second one.
    if (strcasecmp(styleId.c_str(), "Normal") == 0)
        m_normalPresent = true;
    if (strcasecmp(styleId.c_str(), "DefaultParagraphFont") == 0)
        m_defaultParagraphFontPresent = true;

    // A style marked as custom stays custom even if its id is that of a built-in style.
    // GetStyleIdPosition demands the exact spelling, so position is used only when it returned
    // true.
    int position = 0;
    const bool builtIn = !isCustom && GetStyleIdPosition(styleId.c_str(), &position);
    const uint32_t builtInId =
        builtIn ? mXMLStyleNamesByStyleId[position].builtInId : kCustomStyleId;

    // The character half of a linked pair is offered through its paragraph style.
    if (isCharacter && linked)
        return kResultOk;
    // A document can hide a built-in style that the list already offers, so its waiting entry is
    // removed as well. Entries that belong to a style actually read are left in place.
    if (hidden) {
        if (builtIn)
            for (size_t i = 0; i < m_styleList.size(); ++i)
                if (m_styleList[i]->builtInId == builtInId && !m_styleList[i]->present) {
                    m_styleList.erase(m_styleList.begin() + std::ptrdiff_t(i));
                    break;
                }
        return kResultOk;
    }

    // Looks for the entry that AddDefaultStylesToList prepared: same built-in id, not yet claimed
    // and without a priority. A built-in style that has no row there, such as Footer, and a second
    // style with the same id find none and get a new entry.
    XMLStyleInfo* reused = nullptr;
    unsigned reusedIndex = 0;
    std::unique_ptr<XMLStyleInfo> fresh;
    if (builtIn) {
        for (size_t i = 0; i < m_styleList.size(); ++i) {
            XMLStyleInfo* e = m_styleList[i].get();
            if (!e->present && e->priority == kNoPriority && e->builtInId == builtInId) {
                reused = e;
                reusedIndex = unsigned(i);
                break;
            }
        }
    }
    if (!reused) {
        fresh.reset(new (std::nothrow) XMLStyleInfo);
        if (!fresh)
            return kErrWordStoreNoMemory;
        fresh->styleId = styleId;
        fresh->builtInId = builtInId;
        // Built-in styles show the localised name rather than the w:name of the document, which
        // here serves custom styles only.
        if (builtIn) {
            OSTX_TRY(LocalisedName(builtInId, &fresh->displayName));
        } else if (hasName) {
            OSTX_TRY(fresh->displayName.Copy(name));
        } else {
            // A style without a name shows its id.
            OSTX_TRY(DecodeName(styleId.c_str(), &fresh->displayName));
        }
    }
    XMLStyleInfo* e = reused ? reused : fresh.get();
    e->present = true;
    e->styleIndex = styleIndex;
    e->type = isCharacter ? kStyleCharacter : kStyleParagraph;
    e->linked = linked;
    e->link = link;
    if (reused) {
        // A claimed entry still has kNoPriority, so each stated priority is smaller and moves it
        // to its new place. reusedIndex is still right because nothing was inserted or erased
        // since the search. Without a stated priority the entry waits for the latent styles.
        if (priority < e->priority) {
            e->priority = priority;
            OSTX_TRY(Resort(reusedIndex));
        }
        return kResultOk;
    }
    // The priority is part of the sort key and must be set before the entry is inserted.
    e->priority = priority;
    return InsertSorted(std::move(fresh));
}

// Gives priorities to the entries that have none, first from the matching exceptions, then from
// the default for those left over. A w:uiPriority stated in the style itself is thus kept. The
// caller has already consumed the w:latentStyles tag.
ResultCode DXmlStylesPart::ParseLatentStyles(bool hasDefault, uint32_t defaultPriority,
                                             bool exceptions) {
    DXMLTokenizerItem item{};
    while (exceptions) {
        const unsigned trc = m_tokenizer.ParseItem(&item);
        if (trc == kXMLEndOfInput)
            break;
        OSTX_TRY(XmlDomainTokenizerCode(trc));
        if (item.type == XMLItemEndTag && Is(item, "w:latentStyles"))
            break;
        if (!IsTag(item) || !Is(item, "w:lsdException"))
            continue;
        const char* nameValue = item.GetXMLAttrValue("w:name");
        if (!nameValue)
            continue;
        const char* p = item.GetXMLAttrValue("w:uiPriority");
        // Without a priority of its own or a default the exception has nothing to contribute, so
        // the name is not even decoded.
        if (!p && !hasDefault)
            continue;
        VString name;
        OSTX_TRY(DecodeName(nameValue, &name));
        for (size_t i = 0; i < m_styleList.size(); ++i) {
            XMLStyleInfo* e = m_styleList[i].get();
            // Exceptions refer to styles by name, not by id, and the name must equal the display
            // name exactly.
            if (e->priority != kNoPriority || !SameName(e->displayName, name))
                continue;
            // An exception that leaves out w:uiPriority takes the default of the whole element.
            e->priority = p ? ReadPriority(p) : defaultPriority;
            // Resort shifts entries around, so the index is no longer reliable and the loop has to
            // stop here.
            OSTX_TRY(Resort(unsigned(i)));
            break;
        }
    }
    if (hasDefault) {
        // With a default of 99, for example, entries without a priority become 99 and now compare
        // by name with others at 99. Many keys may change at once, so the list is sorted as a
        // whole afterwards instead of entry by entry; the stable sort keeps equal entries in their
        // order.
        for (auto& e : m_styleList)
            if (e->priority == kNoPriority)
                e->priority = defaultPriority;
        std::stable_sort(
            m_styleList.begin(), m_styleList.end(),
            [](const std::unique_ptr<XMLStyleInfo>& a, const std::unique_ptr<XMLStyleInfo>& b) {
                return CompareStyleInfoByPriorityAndName(*a, *b) < 0;
            });
    }
    return kResultOk;
}

// ---- Resolving ----

ResultCode DXmlStylesPart::ReadChainStyle(unsigned styleIndex, Visited* visited, wdSmallPAP* pap,
                                          wdSmallPAP* papUsed, wdSmallCHP* chp,
                                          wdSmallCHP* chpUsed) {
    // Resolves one style by recursion: the base is laid into the records first and the style's own
    // properties over it. All levels share the visited list, the records and the one
    // m_chainTokenizer, so a level that returns from its base has to reposition the tokenizer. The
    // caller makes sure there is room in the list, through the depth test below.
    visited->styles[visited->count++] = styleIndex;
    DXMLTokenizer* t = &m_chainTokenizer;
    OSTX_TRY(StartXmlPartAt(t, &m_chainSource, m_styleOffsets[styleIndex]));
    DXMLTokenizerItem item{};
    OSTX_TRY(XmlDomainTokenizerCode(t->ParseItem(&item)));
    // The recorded offset has to land on a w:style tag; anything else means that offsets and text
    // no longer agree.
    if (!IsTag(item) || !Is(item, "w:style"))
        return kErrXmlWordCorruptPackage;
    if (item.type == XMLItemEmptyTag)
        return kResultOk;
    // Properties met before the w:basedOn are read again after the base, so that the style's
    // own always win, wherever the element puts them.
    bool propertiesRead = false;
    // The first w:basedOn with a value is the one followed. The flag also lets the loop pass that
    // same element when the style is read a second time.
    bool baseRead = false;
    for (;;) {
        OSTX_TRY(XmlDomainTokenizerCode(t->ParseItem(&item)));
        if (item.type == XMLItemEndTag && Is(item, "w:style"))
            return kResultOk;
        if (item.type == XMLItemEmptyTag && Is(item, "w:basedOn")) {
            const char* value = item.GetXMLAttrValue("w:val");
            if (!value || baseRead)
                continue;
            baseRead = true;
            const uint32_t base = GetIndexFromId(value);
            // A chain that comes back to a style already read, or runs too deep, ends here.
            uint32_t* end = visited->styles + visited->count;
            const bool seen = std::find(visited->styles, end, base) != end;
            if (seen || base >= m_styleOffsets.size() || visited->count >= kMaxChainDepth)
                continue;
            // Taken before the recursion, which moves the source and thereby changes its origin.
            // Token positions are relative to the origin: with an origin of 4000 and a token end
            // of 120, reading goes on at 4120, just behind the w:basedOn.
            const unsigned resume = m_chainSource.origin + item.end;
            OSTX_TRY(ReadChainStyle(base, visited, pap, papUsed, chp, chpUsed));
            // If properties came before the w:basedOn, the base has just written over them, so the
            // style is read again from its tag and they are applied once more. Otherwise it is
            // enough to go on behind the w:basedOn.
            if (propertiesRead) {
                OSTX_TRY(StartXmlPartAt(t, &m_chainSource, m_styleOffsets[styleIndex]));
                OSTX_TRY(XmlDomainTokenizerCode(t->ParseItem(&item)));
            } else {
                OSTX_TRY(StartXmlPartAt(t, &m_chainSource, resume));
            }
            continue;
        }
        if (item.type != XMLItemStartTag)
            continue;
        if (Is(item, "w:pPr") || Is(item, "w:rPr"))
            propertiesRead = true;
        if (Is(item, "w:pPr")) {
            OSTX_TRY(ParseParagraphProperties(t, this, m_fonts, pap, papUsed, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr));
        } else if (Is(item, "w:rPr")) {
            OSTX_TRY(ParseCharacterProperties(t, this, m_fonts, chp, chpUsed, nullptr, nullptr));
        } else {
            OSTX_TRY(XmlDomainTokenizerCode(t->SkipElement(nullptr, nullptr)));
        }
    }
}

ResultCode DXmlStylesPart::ParseStyleChain(unsigned styleIndex, wdSmallPAP* pap,
                                           wdSmallPAP* papUsed, wdSmallCHP* chp,
                                           wdSmallCHP* chpUsed) {
    // An unknown index leaves the records as they are and counts as success. The source and
    // tokenizer used here are separate from those of ParseStylesPart, so resolving a style does
    // not move the main pass.
    if (!m_streamBuffer || styleIndex >= m_styleOffsets.size())
        return kResultOk;
    m_chainSource.buffer = m_streamBuffer.get();
    m_chainSource.chunk = kWalkChunk;
    Visited visited;
    return ReadChainStyle(styleIndex, &visited, pap, papUsed, chp, chpUsed);
}

// Reads the borders of this one style without its bases. GetTableStyleBorders prepares
// m_chainSource and calls this for each style of the chain.
ResultCode DXmlStylesPart::ReadTableStyleBorders(unsigned styleIndex, XmlBorderSides* sides) {
    DXMLTokenizer* t = &m_chainTokenizer;
    OSTX_TRY(StartXmlPartAt(t, &m_chainSource, m_styleOffsets[styleIndex]));
    DXMLTokenizerItem item{};
    OSTX_TRY(XmlDomainTokenizerCode(t->ParseItem(&item)));
    if (!IsTag(item) || !Is(item, "w:style"))
        return kErrXmlWordCorruptPackage;
    if (item.type == XMLItemEmptyTag)
        return kResultOk;
    XmlBorderSides table;
    XmlBorderSides cell;
    for (;;) {
        OSTX_TRY(XmlDomainTokenizerCode(t->ParseItem(&item)));
        if (item.type == XMLItemEndTag && Is(item, "w:style"))
            break;
        if (item.type != XMLItemStartTag)
            continue;
        // Going on without skipping lets the loop see the border elements inside. Other elements
        // are skipped whole, among them w:tblStylePr, so borders meant only for certain rows or
        // columns do not count for the whole table.
        if (Is(item, "w:tblPr") || Is(item, "w:tcPr"))
            continue; // their children are read here
        if (Is(item, "w:tblBorders"))
            OSTX_TRY(ParseBorderSides(t, "w:tblBorders", &table));
        else if (Is(item, "w:tcBorders"))
            OSTX_TRY(ParseBorderSides(t, "w:tcBorders", &cell));
        else
            OSTX_TRY(XmlDomainTokenizerCode(t->SkipElement(nullptr, nullptr)));
    }
    // A side every cell has stands for the table's outer side and the inside one between cells.
    XmlBorderSides fromCells;
    // Turns a cell side into a table side plus the inside line between neighbouring cells. A top
    // side with a line marks both kTop and kInsideH as stated and as having a line; a top side
    // stated without a line marks them as stated only. Lines are only added, so the inside line
    // remains if either the top or the bottom has one.
    auto both = [&](uint8_t side, uint8_t inside) {
        if (!(cell.stated & side))
            return;
        const uint8_t pair = uint8_t(side | inside);
        fromCells.stated = uint8_t(fromCells.stated | pair);
        if (cell.HasLine(side))
            fromCells.lines = uint8_t(fromCells.lines | pair);
    };
    both(XmlBorderSides::kTop, XmlBorderSides::kInsideH);
    both(XmlBorderSides::kBottom, XmlBorderSides::kInsideH);
    both(XmlBorderSides::kLeft, XmlBorderSides::kInsideV);
    both(XmlBorderSides::kRight, XmlBorderSides::kInsideV);
    // The cell borders are applied second, so that they come on top of those stated for the table.
    sides->Apply(table);
    sides->Apply(fromCells);
    return kResultOk;
}

// Works in two passes: the first collects the indexes from the style to its last base, the second
// reads the borders in reverse. The sides are not reset here, so the result builds on what the
// caller passes in.
ResultCode DXmlStylesPart::GetTableStyleBorders(unsigned styleIndex, XmlBorderSides* sides) {
    if (!sides)
        return kErrBadArgument;
    if (!m_streamBuffer || styleIndex >= m_styleOffsets.size())
        return kResultOk;
    m_chainSource.buffer = m_streamBuffer.get();
    m_chainSource.chunk = kWalkChunk;
    // The chain from the style to its first base; a base met twice or past the depth limit ends
    // it. Bases are laid first, the style's own borders last.
    uint32_t chain[kMaxChainDepth];
    unsigned count = 0;
    // The loop ends through its own condition when there is no further base, because ~0u lies
    // beyond any style index.
    for (uint32_t at = styleIndex; at < m_styleOffsets.size() && count < kMaxChainDepth;) {
        if (std::find(chain, chain + count, at) != chain + count)
            break;
        chain[count++] = at;
        OSTX_TRY(StartXmlPartAt(&m_chainTokenizer, &m_chainSource, m_styleOffsets[at]));
        DXMLTokenizerItem item{};
        OSTX_TRY(XmlDomainTokenizerCode(m_chainTokenizer.ParseItem(&item)));
        if (item.type != XMLItemStartTag)
            break;
        uint32_t base = ~0u;
        for (;;) {
            OSTX_TRY(XmlDomainTokenizerCode(m_chainTokenizer.ParseItem(&item)));
            if (item.type == XMLItemEndTag && Is(item, "w:style"))
                break;
            if (item.type == XMLItemEmptyTag && Is(item, "w:basedOn")) {
                // FindStyleIndex rejects a missing value and an unknown id, so a broken reference
                // ends the chain instead of leading to style 0.
                if (!FindStyleIndex(item.GetXMLAttrValue("w:val"), &base))
                    base = ~0u;
                break;
            }
            if (item.type == XMLItemStartTag)
                OSTX_TRY(XmlDomainTokenizerCode(m_chainTokenizer.SkipElement(nullptr, nullptr)));
        }
        at = base;
    }
    // Counts down without an unsigned index dropping below zero: for three styles it visits 2, 1,
    // 0, the farthest base first.
    for (unsigned i = count; i-- > 0;)
        OSTX_TRY(ReadTableStyleBorders(chain[i], sides));
    return kResultOk;
}

// Applies the resolved style to the caller's records, either of which may be null. Each cache
// entry holds a style's combined properties and a record of which were stated, so it can be laid
// over any paragraph or run. m_cacheOrder lists the slots with the most recently resolved first,
// and only its first m_cacheCount places hold valid entries.
ResultCode DXmlStylesPart::ApplyStyle(unsigned styleIndex, wdSmallPAP* pap, wdSmallCHP* chp) {
    if (styleIndex >= m_styleOffsets.size())
        return kResultOk;
    unsigned slot = kCacheSize;
    for (unsigned i = 0; i < m_cacheCount; ++i)
        if (m_cache[m_cacheOrder[i]].styleIndex == styleIndex) {
            slot = m_cacheOrder[i];
            break;
        }
    if (slot == kCacheSize) {
        // The entry used longest ago (or a free one) becomes the first.
        const uint8_t reused = m_cacheOrder[kCacheSize - 1];
        // Moves from the end towards the front so that no slot number is overwritten before it is
        // copied.
        for (unsigned i = kCacheSize - 1; i > 0; --i)
            m_cacheOrder[i] = m_cacheOrder[i - 1];
        m_cacheOrder[0] = reused;
        CacheEntry& e = m_cache[reused];
        // The slot no longer holds its former style from here on; the new index is entered only
        // once the resolution has succeeded.
        e.styleIndex = 0;
        std::memset(static_cast<void*>(&e.pap), 0, sizeof e.pap);
        std::memset(static_cast<void*>(&e.chp), 0, sizeof e.chp);
        // Starting with nothing marked as used is what keeps the zeros of unstated properties from
        // being applied to the caller's formats.
        ClearUsedRecord(&e.papUsed);
        ClearUsedRecord(&e.chpUsed);
        const ResultCode rc = ParseStyleChain(styleIndex, &e.pap, &e.papUsed, &e.chp, &e.chpUsed);
        if (rc != kResultOk) {
            // A failed resolution is not kept: its entry goes back to the end, unused.
            for (unsigned i = 0; i + 1 < kCacheSize; ++i)
                m_cacheOrder[i] = m_cacheOrder[i + 1];
            m_cacheOrder[kCacheSize - 1] = reused;
            // When the cache was full, the slot had held a valid style that is now overwritten.
            // Lowering the count leaves it, at the end of the order, outside the searched range.
            // When the cache was not full, the slot was a free one and the count already excludes
            // it.
            if (m_cacheCount == kCacheSize)
                --m_cacheCount;
            return rc;
        }
        e.styleIndex = styleIndex;
        if (m_cacheCount < kCacheSize)
            ++m_cacheCount;
        slot = reused;
    }
    const CacheEntry& e = m_cache[slot];
    if (pap)
        ApplyUsedParagraphProperties(pap, e.pap, e.papUsed);
    if (chp)
        ApplyUsedCharacterProperties(chp, e.chp, e.chpUsed);
    return kResultOk;
}

// Finds the style for the paragraph that follows one in this style. The answer is preset to the
// style itself, which stands when there is no w:next, the index is out of range or the style is an
// empty element.
ResultCode DXmlStylesPart::GetFollowStyle(unsigned short styleIndex, unsigned* follow) {
    if (!follow)
        return kErrBadArgument;
    *follow = styleIndex;
    if (!m_streamBuffer || styleIndex >= m_styleOffsets.size())
        return kResultOk;
    m_chainSource.buffer = m_streamBuffer.get();
    m_chainSource.chunk = kWalkChunk;
    DXMLTokenizer* t = &m_chainTokenizer;
    OSTX_TRY(StartXmlPartAt(t, &m_chainSource, m_styleOffsets[styleIndex]));
    DXMLTokenizerItem item{};
    OSTX_TRY(XmlDomainTokenizerCode(t->ParseItem(&item)));
    if (item.type != XMLItemStartTag)
        return kResultOk;
    for (;;) {
        OSTX_TRY(XmlDomainTokenizerCode(t->ParseItem(&item)));
        if (item.type == XMLItemEndTag && Is(item, "w:style"))
            return kResultOk;
        // Nested elements are passed over whole, so only a w:next that is a direct child of the
        // style counts.
        if (item.type == XMLItemStartTag) {
            OSTX_TRY(XmlDomainTokenizerCode(t->SkipElement(nullptr, nullptr)));
            continue;
        }
        if (item.type == XMLItemEmptyTag && Is(item, "w:next")) {
            // The value is taken from the first attribute, without a look at its name. An element
            // without attributes or with an id above kMaxFollowIdBytes leaves the style following
            // itself.
            if (item.attributeCount == 0 || item.attributes[0].valueLength > kMaxFollowIdBytes)
                return kResultOk;
            const std::string id(item.attributes[0].value, item.attributes[0].valueLength);
            *follow = GetIndexFromId(id.c_str());
            return kResultOk;
        }
    }
}

// ---- The style list ----

ResultCode DXmlStylesPart::GetStyleInformation(unsigned listIndex, VString* name,
                                               pgw_style_type* type) const {
    // Both outputs are optional. A paragraph style with a linked character style is reported as
    // the linked type, which the entry itself keeps as a separate flag.
    if (listIndex >= m_styleList.size())
        return kErrIndexPastEnd;
    const XMLStyleInfo& e = *m_styleList[listIndex];
    if (name)
        OSTX_TRY(name->Copy(e.displayName));
    if (type)
        *type = e.linked ? kStyleLinkedParagraph : pgw_style_type(e.type);
    return kResultOk;
}

ResultCode DXmlStylesPart::GetStyleIdFromSortedIndex(unsigned listIndex,
                                                     const char** styleId) const {
    // Two reserved indexes stand for Normal and DefaultParagraphFont and are answered before the
    // range check, since they are no positions in the list. For other indexes the pointer belongs
    // to the entry and ends with it.
    if (!styleId)
        return kErrBadArgument;
    if (listIndex == kNormalListIndex) {
        *styleId = "Normal";
        return kResultOk;
    }
    if (listIndex == kDefaultParagraphFontListIndex) {
        *styleId = "DefaultParagraphFont";
        return kResultOk;
    }
    if (listIndex >= m_styleList.size())
        return kErrIndexPastEnd;
    *styleId = m_styleList[listIndex]->styleId.c_str();
    return kResultOk;
}

// The list is ordered by priority and name, so the index has to be searched for. Hidden styles,
// character halves of linked pairs and table styles are not listed, and false is the normal answer
// for them.
bool DXmlStylesPart::GetStyleIndexFromIstd(unsigned styleIndex, unsigned* listIndex) const {
    for (size_t i = 0; i < m_styleList.size(); ++i)
        if (m_styleList[i]->styleIndex == styleIndex) {
            if (listIndex)
                *listIndex = unsigned(i);
            return true;
        }
    return false;
}

// Meant for built-in ids: custom styles share one id, so asking for that would find whichever
// comes first in the list.
bool DXmlStylesPart::GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId id,
                                                    unsigned* listIndex) const {
    for (size_t i = 0; i < m_styleList.size(); ++i)
        if (m_styleList[i]->builtInId == id) {
            if (listIndex)
                *listIndex = unsigned(i);
            return true;
        }
    return false;
}

// The reserved indexes use the flags set while parsing, because a hidden DefaultParagraphFont is
// in the part without being in the list.
bool DXmlStylesPart::DoesStyleExists(unsigned listIndex) const {
    if (listIndex == kDefaultParagraphFontListIndex)
        return m_defaultParagraphFontPresent;
    if (listIndex == kNormalListIndex)
        return m_normalPresent;
    return listIndex < m_styleList.size() && m_styleList[listIndex]->present;
}

// Success with a null text means that the style has no built-in definition to insert. Normal is
// reported that way as well, since AddStyle sends it to AddNormalStyle. The text is a constant
// from the table and must not be freed.
ResultCode DXmlStylesPart::GetXmlDataFromStyleIndex(unsigned listIndex, const char** xml,
                                                    unsigned char* dependencies) const {
    if (!xml || !dependencies)
        return kErrBadArgument;
    *xml = nullptr;
    *dependencies = 0;
    if (listIndex >= m_styleList.size())
        return kErrIndexPastEnd;
    const std::string& id = m_styleList[listIndex]->styleId;
    if (strcasecmp(id.c_str(), "Normal") == 0)
        return kResultOk;
    if (const DefaultStyleRow* row = FindDefaultRow(id)) {
        *xml = row->xml;
        *dependencies = RowDependencies(row->styleId);
    }
    return kResultOk;
}

// Finds the first row not below the id, ignoring case, and then demands the exact spelling:
// "heading1" arrives at the row of "Heading1" but returns false. The position is written even then
// and can equal kStyleNameRows, so it may index the table only after a true result.
bool DXmlStylesPart::GetStyleIdPosition(const char* styleId, int* position) {
    int lo = 0, hi = int(kStyleNameRows);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (strcasecmp(mXMLStyleNamesByStyleId[mid].styleId, styleId) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (position)
        *position = lo;
    return lo < int(kStyleNameRows) &&
           std::strcmp(mXMLStyleNamesByStyleId[lo].styleId, styleId) == 0;
}

// ---- Adding built-in styles ----

ResultCode DXmlStylesPart::InsertStyleText(const char* xml, const char* styleId,
                                           uint32_t* styleIndex) {
    // Puts the text in front of the closing w:styles tag and gives it the next index. The text
    // must begin with its w:style element, as the offset recorded is where the text starts.
    if (!m_streamBuffer || m_insertionOffset == kNoInsertionOffset)
        return kErrNotInitialised;
    const unsigned length = unsigned(std::strlen(xml));
    const uint32_t n = uint32_t(m_styleOffsets.size());
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(m_insertionOffset)));
    OSTX_TRY(InsertAndTrack(xml, length));
    // The bookkeeping follows only after the insertion has succeeded. With an insertion point of
    // 5000 and a text of 300 bytes, the new style is recorded at 5000 and the next one will go to
    // 5300.
    m_styleOffsets.push_back(m_insertionOffset);
    m_insertionOffset += length;
    OSTX_TRY(StoreStyleName(styleId, n));
    *styleIndex = n;
    return kResultOk;
}

ResultCode DXmlStylesPart::AddDefaultParagraphFontStyle() {
    uint32_t n = 0;
    OSTX_TRY(InsertStyleText(kDefaultParagraphFontXml, "DefaultParagraphFont", &n));
    m_defaultParagraphFontPresent = true;
    unsigned listIndex = 0;
    // The list normally has no entry for this style, since mDefaultStyles has no row for it; not
    // finding one is no error.
    if (GetStyleIndexFromLocaleStyleId(PGWLocale::kDefaultParagraphFont, &listIndex)) {
        m_styleList[listIndex]->present = true;
        m_styleList[listIndex]->styleIndex = n;
    }
    return kResultOk;
}

ResultCode DXmlStylesPart::AddNormalStyle() {
    // The row is used without a null test because mDefaultStyles contains Normal; removing that
    // row would break this.
    const DefaultStyleRow* row = FindDefaultRow("Normal");
    uint32_t n = 0;
    OSTX_TRY(InsertStyleText(row->xml, "Normal", &n));
    m_normalPresent = true;
    // Follows the parser's rule that Normal serves as the default paragraph style when no other is
    // known.
    if (m_defaultParagraphStyle == kNoDefaultStyle)
        m_defaultParagraphStyle = uint16_t(n < kNoDefaultStyle ? n : kNoDefaultStyle);
    unsigned listIndex = 0;
    if (GetStyleIndexFromLocaleStyleId(PGWLocale::kNormal, &listIndex)) {
        m_styleList[listIndex]->present = true;
        m_styleList[listIndex]->styleIndex = n;
    }
    return kResultOk;
}

ResultCode DXmlStylesPart::AddStyleInternal(unsigned listIndex) {
    const char* xml = nullptr;
    unsigned char dependencies = 0;
    OSTX_TRY(GetXmlDataFromStyleIndex(listIndex, &xml, &dependencies));
    if (!xml)
        return kErrBadArgument; // no built-in text to insert
    // The entry is looked up again by id: inserting the dependencies does not move it, but
    // keep no pointer across the insertions regardless.
    const std::string styleId = m_styleList[listIndex]->styleId;
    // The styles it depends on are inserted first, so that the w:basedOn references have something
    // to resolve to. For Heading1 in a part with neither, DefaultParagraphFont gets index n,
    // Normal n + 1 and Heading1 n + 2.
    if ((dependencies & kNeedsDefaultParagraphFont) && !m_defaultParagraphFontPresent)
        OSTX_TRY(AddDefaultParagraphFontStyle());
    if ((dependencies & kNeedsNormal) && !m_normalPresent)
        OSTX_TRY(AddNormalStyle());
    uint32_t n = 0;
    OSTX_TRY(InsertStyleText(xml, styleId.c_str(), &n));
    // Marks the entry that stood for the missing style. Its priority and name do not change, so
    // the list needs no new sorting.
    for (auto& e : m_styleList)
        if (e->styleId == styleId && !e->present) {
            e->present = true;
            e->styleIndex = n;
            break;
        }
    return kResultOk;
}

// Adding a style that is already present succeeds without touching the text, so callers need not
// ask first.
ResultCode DXmlStylesPart::AddStyle(unsigned listIndex) {
    if (listIndex == kDefaultParagraphFontListIndex)
        return m_defaultParagraphFontPresent ? kResultOk : AddDefaultParagraphFontStyle();
    if (listIndex >= m_styleList.size())
        return kErrIndexPastEnd;
    const XMLStyleInfo& e = *m_styleList[listIndex];
    // Normal is singled out because GetXmlDataFromStyleIndex gives no text for it, and
    // AddStyleInternal would refuse it.
    const bool normal = strcasecmp(e.styleId.c_str(), "Normal") == 0;
    // Only the engine's built-in styles have a text to add; anything else is refused.
    if (!normal && !FindDefaultRow(e.styleId))
        return kErrBadArgument;
    if (e.present)
        return kResultOk;
    return normal ? AddNormalStyle() : AddStyleInternal(listIndex);
}
