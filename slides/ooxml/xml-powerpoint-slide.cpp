/*
 * Presents one page of an XML presentation, be it slide, layout or master, as numbered text blocks
 * with text, formats, automatic numbers and editing. A block number is turned into a shape, the
 * shape is handed to the part that holds it, and the part reads or writes the XML. Formats are
 * built in layers: inherited styles first, then defaults for what is still unset, then the shape's
 * list style, the paragraph and the run. Finished formats sit in two small caches, which Attach
 * and the editing methods clear because a text change can renumber paragraphs and runs. Attach has
 * to supply the part before formats can be resolved, and the parent it sets is the next step up
 * the inheritance chain.
 */
#include "slides/ooxml/xml-powerpoint-slide.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/utf16.h"
#include "core/vstring.h"
#include "slides/binary/auto-number.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-notes.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-theme-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_slide {

// Fallbacks that SetDefaultShapeFormatting uses for attributes no style has set. The size is in
// points and the line spacing in percent.
constexpr uint16_t kBulletDot = 0x2022;
constexpr uint16_t kDefaultSize = 18;
constexpr int32_t kDefaultLineSpacing = 100;
constexpr uint16_t kDefaultTab = 576;

// Formats read from a style sheet are copied whole by their readers; these lay only what a
// source sets over what the target already holds.
void OverlayPara(PowerPointParaFormat* to, const PowerPointParaFormat& from) {
    // The mask says which fields of the source hold a real value; a field whose bit is clear keeps
    // what the target had. If the target has size 18 and the source sets only alignment, the size
    // survives.
    const uint32_t m = from.mask;
    if (m & kPptParaBulletFlags)
        to->bulletFlags = from.bulletFlags;
    if (m & kPptParaBulletChar)
        to->bulletChar = from.bulletChar;
    if (m & kPptParaBulletFont)
        to->bulletFont = from.bulletFont;
    if (m & kPptParaBulletSize)
        to->bulletSize = from.bulletSize;
    if (m & kPptParaBulletColour)
        to->bulletColour = from.bulletColour;
    if (m & kPptParaAlignment)
        to->alignment = from.alignment;
    if (m & kPptParaLineSpacing)
        to->lineSpacing = from.lineSpacing;
    if (m & kPptParaSpaceBefore)
        to->spaceBefore = from.spaceBefore;
    if (m & kPptParaSpaceAfter)
        to->spaceAfter = from.spaceAfter;
    // The margin travels with its EMU twin under one mask bit, so copying just one of them would
    // leave the pair disagreeing. The indent below follows the same rule.
    if (m & kPptParaLeftMargin) {
        to->leftMargin = from.leftMargin;
        to->leftMarginEmu = from.leftMarginEmu;
    }
    if (m & kPptParaIndent) {
        to->indent = from.indent;
        to->indentEmu = from.indentEmu;
    }
    if (m & kPptParaDefaultTab)
        to->defaultTab = from.defaultTab;
    // The whole array is copied, not just tabCount entries, so stops from an earlier layer are
    // replaced and not merged.
    if (m & kPptParaTabStops) {
        to->tabCount = from.tabCount;
        std::memcpy(to->tabStops, from.tabStops, sizeof to->tabStops);
    }
    // Numbering has no mask bit here: a non-zero word counts as set. A layer with a zero word
    // therefore leaves inherited numbering in place.
    if (from.autoNumbering != 0)
        to->autoNumbering = from.autoNumbering;
    // The target's mask becomes the union of both, so later layers and the defaults see everything
    // set so far.
    to->mask |= m;
}

// Works like OverlayPara for character attributes. The style bits are replaced as a group, so a
// layer that sets kPptCharStyle decides bold and italic together.
void OverlayChars(PowerPointCharFormat* to, const PowerPointCharFormat& from) {
    const uint32_t m = from.mask;
    if (m & kPptCharStyle) {
        to->style = from.style;
        to->styleHigh = from.styleHigh;
    }
    if (m & kPptCharSize)
        to->size = from.size;
    if (m & kPptCharColour)
        to->colour = from.colour;
    if (m & kPptCharFont)
        to->font = from.font;
    if (m & kPptCharEastAsianFont)
        to->eastAsianFont = from.eastAsianFont;
    if (m & kPptCharSymbolFont)
        to->symbolFont = from.symbolFont;
    to->mask |= m;
}

/// The part that holds the shape of text block `block`: the notes page's for the notes.
DXmlSlidePart* BlockPart(const DXmlPowerPointSlide* slide, uint32_t block) {
    // Notes text lives in another part than the slide's own shapes, so a shape has to be passed to
    // the part returned here and not simply to the slide's. Without notes the result is null;
    // GetTextBlockShape finds no shape in that case either, which is why callers test the shape
    // first.
    if (block != kXmlNotesBlock)
        return slide->GetPart();
    return slide->GetNotes() ? slide->GetNotes()->GetPart() : nullptr;
}

bool IsTitleType(XmlPhType type) {
    return type == kPhCtrTitle || type == kPhTitle;
}

// Tab (9), vertical tab (11) and carriage return (13) are the control characters an edit may
// contain. A line feed (10), for example, is refused.
bool IsRefusedControl(uint16_t c) {
    return c < 0x20 && c != 9 && c != 11 && c != 13;
}

// The upper 16 bits hold the start number, but count only when the flag is set; otherwise a list
// starts at 1. With the flag and 5 in the upper half the result is 5.
uint32_t NumberStart(uint32_t word) {
    return (word & kXmlAutoStartGiven) ? word >> 16 : 1;
}

/// Characters of a shape whose text is fitted by shrinking ("a:normAutofit") at the fit's
/// font scale, rounded to whole points and never below one.
void ShrinkToFit(const DXmlShape& shape, PowerPointCharFormat* chars) {
    // Without a size in the mask there is nothing to scale, and a scale at or above full leaves
    // the size alone.
    if (shape.fitFontScale >= kXmlFullFontScale || !(chars->mask & kPptCharSize))
        return;
    // Adding half the divisor rounds to the nearest point, and the 64-bit product cannot overflow.
    // Size 18 at five eighths of full scale is 11.25 and becomes 11.
    const uint64_t scaled =
        (uint64_t(chars->size) * shape.fitFontScale + kXmlFullFontScale / 2) / kXmlFullFontScale;
    chars->size = uint16_t(scaled < 1 ? 1 : scaled);
}

/// A fitted paragraph's proportional line spacing less the fit's reduction (single spacing
/// where the paragraph sets none); spacing in points stays as it is.
void ShrinkToFit(const DXmlShape& shape, PowerPointParaFormat* para) {
    // The fit stores thousandths of a percent, so 20000 becomes 20 percentage points. A reduction
    // below one whole point truncates to zero and changes nothing.
    const int32_t reduction = int32_t(shape.fitLineSpacingReduction / 1000);
    if (reduction <= 0)
        return;
    const int32_t spacing = (para->mask & kPptParaLineSpacing) ? para->lineSpacing : 100;
    // Values of zero or below are not proportional spacing, so subtracting a percentage from them
    // would be meaningless.
    if (spacing <= 0)
        return;
    // Spacing never falls below 10 percent: 100 less 20 gives 80, while 25 less 20 would give 5
    // and is raised to 10.
    para->lineSpacing = std::max(spacing - reduction, 10);
    para->mask |= kPptParaLineSpacing;
}

} // namespace xml_powerpoint_slide

DXmlPowerPointSlide::DXmlPowerPointSlide() = default;

// Gives back the reference on the parent that Attach took. The parent may be destroyed here if
// this was its last holder.
DXmlPowerPointSlide::~DXmlPowerPointSlide() {
    ReleaseStreams();
    if (m_parent)
        m_parent->Release();
}

int32_t DXmlPowerPointSlide::AddRef() {
    return ++m_refCount;
}

// The count is copied to a local because the member is gone once the object deletes itself. After
// a return of 0 the caller must not use the pointer again.
int32_t DXmlPowerPointSlide::Release() {
    const int32_t left = --m_refCount;
    if (left == 0)
        delete this;
    return left;
}

// Takes ownership of the part and a counted reference on the parent. The theme and presentation
// are kept as plain pointers with no count taken, so they have to outlive their use here. A null
// part is rejected before anything changes.
ResultCode DXmlPowerPointSlide::Attach(std::unique_ptr<DXmlSlidePart> part,
                                       DXmlPowerPointSlide* parent, DXmlThemePart* theme,
                                       DXmlPresentationPart* presentation, uint32_t id,
                                       uint32_t kind) {
    if (!part)
        return kErrBadArgument;
    m_part = std::move(part);
    // The new parent gains its reference before the old one loses its own. If both are the same
    // object, releasing first could destroy it while it is still needed.
    if (parent)
        parent->AddRef();
    if (m_parent)
        m_parent->Release();
    m_parent = parent;
    m_theme = theme;
    if (theme)
        m_part->SetTheme(theme);
    m_presentation = presentation;
    m_id = id;
    m_kind = kind;
    // Formats cached before this call were resolved against the former part, parent and theme.
    ClearCachedFormats(kXmlAllBlocks);
    return kResultOk;
}

// ---- Text blocks ----

bool DXmlPowerPointSlide::IsTextBearing(const DXmlShape* shape) {
    // Title, centred title, subtitle and body placeholders count as blocks as soon as they have a
    // text body, even an empty one, so that they can be typed into. Other placeholders fall
    // through and are judged by their text flags like ordinary shapes.
    if (shape->flags & kXmlShapePlaceholder) {
        switch (shape->placeholderType) {
        case kPhBody:
        case kPhCtrTitle:
        case kPhSubTitle:
        case kPhTitle:
            return shape->textBodyOffset != kXmlUnset;
        default:
            break;
        }
    }
    return (shape->flags & (kXmlShapeTextBox | kXmlShapeHasText)) != 0;
}

// A block number is the position among text-bearing shapes, not among all shapes. If shapes 0 and
// 2 bear text and shape 1 does not, block 1 is shape 2. The scan must use the same test as
// GetTextBlockCount, or numbers and count would disagree. The special notes number leads to the
// body of the notes page.
DXmlShape* DXmlPowerPointSlide::GetTextBlockShape(uint32_t block) const {
    if (block == kXmlNotesBlock) {
        DXmlShape* body = nullptr;
        return m_notes && m_notes->GetBodyShape(&body) == kResultOk ? body : nullptr;
    }
    if (!m_part)
        return nullptr;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < m_part->GetShapeCount(); ++i) {
        DXmlShape* shape = m_part->GetShape(i);
        if (!IsTextBearing(shape))
            continue;
        if (seen == block)
            return shape;
        ++seen;
    }
    return nullptr;
}

// The notes block is not included in the count; it is reached only by its own number. Without a
// part the count is 0 and the call still succeeds.
ResultCode DXmlPowerPointSlide::GetTextBlockCount(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    *count = 0;
    if (!m_part)
        return kResultOk;
    for (uint32_t i = 0; i < m_part->GetShapeCount(); ++i)
        if (IsTextBearing(m_part->GetShape(i)))
            ++*count;
    return kResultOk;
}

// Maps the placeholder type to the text type constants of the binary format. Shapes that are no
// placeholder, and placeholder types without a case, are reported as other text.
ResultCode DXmlPowerPointSlide::GetTextBlockType(uint32_t index, uint32_t* type) {
    if (!type)
        return kErrBadArgument;
    const DXmlShape* shape = GetTextBlockShape(index);
    if (!shape)
        return kErrPptxNoTextBlock;
    if (!(shape->flags & kXmlShapePlaceholder)) {
        *type = kPptTextOther;
        return kResultOk;
    }
    switch (shape->placeholderType) {
    // A body is further divided by its placeholder size: 1 gives a half body, 2 a quarter body and
    // any other value a full one.
    case kPhBody:
        *type = shape->placeholderSize == 1   ? kPptTextHalfBody
                : shape->placeholderSize == 2 ? kPptTextQuarterBody
                                              : kPptTextBody;
        return kResultOk;
    case kPhCtrTitle:
        *type = kPptTextCenterTitle;
        return kResultOk;
    case kPhSubTitle:
        *type = kPptTextCenterBody;
        return kResultOk;
    case kPhTitle:
        *type = kPptTextTitle;
        return kResultOk;
    default:
        *type = kPptTextOther;
        return kResultOk;
    }
}

// The first title or centred title in block order wins. When there is none, the index is set to
// 0xFFFFFFFF along with the error, so it cannot be mistaken for block 0.
ResultCode DXmlPowerPointSlide::GetTitleTextBlock(uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    uint32_t count = 0;
    OSTX_TRY(GetTextBlockCount(&count));
    for (uint32_t b = 0; b < count; ++b) {
        uint32_t type = 0;
        OSTX_TRY(GetTextBlockType(b, &type));
        if (type == kPptTextTitle || type == kPptTextCenterTitle) {
            *index = b;
            return kResultOk;
        }
    }
    *index = 0xFFFFFFFFu;
    return kErrPptxNoTitleBlock;
}

ResultCode DXmlPowerPointSlide::GetTextBlockFlags(uint32_t index, uint32_t* flags) {
    if (!flags)
        return kErrBadArgument;
    *flags = 0;
    const DXmlShape* shape = GetTextBlockShape(index);
    if (!shape)
        return kErrPptxNoTextBlock;
    *flags = (shape->flags & (kXmlShapeTextBox | kXmlShapeHasText)) ? kPptBlockShownAsOther : 0;
    return kResultOk;
}

// Passing a null text pointer asks for the length alone. On success with a non-empty block the
// caller owns the returned array and frees it with delete[]. An empty block succeeds with a null
// pointer and length 0, so null does not mean failure.
ResultCode DXmlPowerPointSlide::GetTextBlockText(uint32_t index, uint16_t** text,
                                                 uint32_t* length) {
    if (!length)
        return kErrBadArgument;
    if (text)
        *text = nullptr;
    *length = 0;
    DXmlShape* shape = GetTextBlockShape(index);
    if (!shape)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, index);
    uint16_t* copy = nullptr;
    uint32_t units = 0;
    OSTX_TRY(part->GetShapeText(shape, &copy, &units));
    // The part hands out malloc'd text; the slide interface hands out new[] text without the
    // block's final paragraph mark.
    if (units > 0 && copy[units - 1] == kXmlParagraphMark)
        --units;
    ResultCode rc = kResultOk;
    if (units > 0 && text) {
        // One extra unit holds the terminator, which the reported length leaves out.
        uint16_t* out = new (std::nothrow) uint16_t[units + 1];
        if (!out) {
            rc = kErrPptxNoMemory;
        } else {
            std::memcpy(out, copy, units * sizeof(uint16_t));
            out[units] = 0;
            *text = out;
        }
    }
    // The part's copy is freed on success and on failed allocation alike. The length is set only
    // on success, so it stays 0 when memory runs out.
    std::free(copy);
    if (rc == kResultOk)
        *length = units;
    return rc;
}

ResultCode DXmlPowerPointSlide::GetTextBlockParagraphBoundaries(uint32_t index, uint32_t offset,
                                                                uint32_t* start, uint32_t* end) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    OSTX_TRY(GetTextBlockText(index, &text, &length));
    if (!text) {
        // An empty block is one empty paragraph.
        if (start)
            *start = 0;
        if (end)
            *end = 1;
        return kResultOk;
    }
    // Searches the text without its final paragraph mark, since GetTextBlockText has dropped it.
    // The temporary copy is freed before the result is returned, whatever it is.
    const ResultCode rc = FindParagraphBoundaries(text, length, offset, start, end);
    delete[] text;
    return rc;
}

// ---- Formats ----

void DXmlPowerPointSlide::ClearCachedFormats(uint32_t block) {
    for (ParaCacheEntry& e : m_paraCache)
        if (block == kXmlAllBlocks || e.block == block)
            e = ParaCacheEntry{};
    for (CharCacheEntry& e : m_charCache)
        if (block == kXmlAllBlocks || e.block == block)
            e = CharCacheEntry{};
}

// Fills only attributes whose mask bit is clear and then sets the bit, so whatever a style
// supplied is kept. It has to run after the inherited styles and before the shape's own list
// style, which may still override these values. Either output pointer may be null.
void DXmlPowerPointSlide::SetDefaultShapeFormatting(XmlPhType type, uint32_t level,
                                                    PowerPointParaFormat* para,
                                                    PowerPointCharFormat* chars) const {
    using namespace xml_powerpoint_slide;
    if (chars && !(chars->mask & kPptCharFont)) {
        // Titles use the theme's major font and all other text the minor one; without a theme the
        // font index is 0.
        uint32_t font = 0;
        if (m_theme)
            font = IsTitleType(type) ? m_theme->GetMajorFont() : m_theme->GetMinorFont();
        chars->font = uint16_t(font);
        chars->mask |= kPptCharFont;
    }
    if (chars && !(chars->mask & kPptCharSize)) {
        chars->size = kDefaultSize;
        chars->mask |= kPptCharSize;
    }
    if (!para)
        return;
    if (!(para->mask & kPptParaLineSpacing)) {
        para->lineSpacing = kDefaultLineSpacing;
        para->mask |= kPptParaLineSpacing;
    }
    if (!(para->mask & kPptParaDefaultTab)) {
        para->defaultTab = kDefaultTab;
        para->mask |= kPptParaDefaultTab;
    }
    // kPhUnset marks text that belongs to no placeholder. It gets no bullet and no level margins.
    if (type == kPhUnset)
        return;
    if (!(para->mask & kPptParaBulletChar)) {
        para->bulletChar = kBulletDot;
        para->mask |= kPptParaBulletChar;
    }
    if (!(para->mask & kPptParaBulletSize)) {
        para->bulletSize = 100;
        para->mask |= kPptParaBulletSize;
    }
    if (type == kPhBody) {
        if (!(para->mask & kPptParaLeftMargin)) {
            // The left margin is one step further in than the indent. At level 0 that is one step
            // against none, at level 2 three steps against two.
            para->leftMargin = int16_t(kXmlDefaultLevelIndent * int32_t(level + 1));
            para->mask |= kPptParaLeftMargin;
        }
        if (!(para->mask & kPptParaIndent)) {
            para->indent = uint16_t(kXmlDefaultLevelIndent * int32_t(level));
            para->mask |= kPptParaIndent;
        }
    }
}

// Recurses to the topmost parent before doing any work of its own, so layers are laid from the
// master down and the nearest page wins. The part of each page must be set. The caller passes
// zeroed formats, because every layer only adds to or overrides what is already there.
ResultCode DXmlPowerPointSlide::BuildBaseShapeFormatting(uint32_t index, XmlPhType type,
                                                         uint32_t level, PowerPointParaFormat* para,
                                                         PowerPointCharFormat* chars) {
    using namespace xml_powerpoint_slide;
    if (m_parent) {
        OSTX_TRY(m_parent->BuildBaseShapeFormatting(index, type, level, para, chars));
    } else {
        PowerPointParaFormat styleP{};
        PowerPointCharFormat styleC{};
        // Only the page without a parent supplies the title or body style and the defaults. Doing
        // this again further down would cover what the placeholders above had set.
        if (IsTitleType(type))
            OSTX_TRY(m_part->GetTitleMasterStyle(level, &styleP, &styleC));
        else
            OSTX_TRY(m_part->GetBodyMasterStyle(level, &styleP, &styleC));
        OverlayPara(para, styleP);
        OverlayChars(chars, styleC);
        SetDefaultShapeFormatting(type, level, para, chars);
    }
    DXmlShape* own = nullptr;
    // A page in the chain need not have a matching placeholder, so that result just skips the
    // layer, while other errors stop the build. On the slide itself this step is what brings in
    // the list style of its own placeholder.
    const ResultCode found = m_part->GetPlaceholderShape(index, type, &own);
    if (found != kResultOk && found != kErrPptxNoPlaceholder)
        return found;
    if (own)
        OSTX_TRY(m_part->GetShapeTextStyle(own, level, para, chars));
    return kResultOk;
}

// Returns the resolved format with the shape's text fit applied. The cache holds unshrunk values
// and the fit works on the caller's copy, so repeated calls do not shrink the text again. The
// chars pointer may be null, but para may not.
ResultCode DXmlPowerPointSlide::GetParagraphFormat(uint32_t block, uint32_t paragraph,
                                                   PowerPointParaFormat* para,
                                                   PowerPointCharFormat* chars) {
    OSTX_TRY(ResolveParagraphFormat(block, paragraph, para, chars));
    if (const DXmlShape* shape = GetTextBlockShape(block)) {
        xml_powerpoint_slide::ShrinkToFit(*shape, para);
        if (chars)
            xml_powerpoint_slide::ShrinkToFit(*shape, chars);
    }
    return kResultOk;
}

// Builds a paragraph's format before text fitting. GetCharacterFormat needs it in this state,
// because it lays the run's own size on top and then shrinks once; starting from a shrunk size
// would scale it twice.
ResultCode DXmlPowerPointSlide::ResolveParagraphFormat(uint32_t block, uint32_t paragraph,
                                                       PowerPointParaFormat* para,
                                                       PowerPointCharFormat* chars) {
    using namespace xml_powerpoint_slide;
    DXmlShape* shape = GetTextBlockShape(block);
    if (!shape)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, block);
    uint32_t level = 0, start = 0, end = 0;
    // The run lookup comes before the cache search, so a failure to read the shape is reported
    // even when a format is cached.
    OSTX_TRY(part->GetShapeParaRun(shape, paragraph, &level, &start, &end));
    for (const ParaCacheEntry& e : m_paraCache) {
        if (e.block == block && e.paragraph == paragraph) {
            *para = e.para;
            if (chars)
                *chars = e.chars;
            return kResultOk;
        }
    }
    // Deeper levels take the formatting of the last list level. Only the local value is limited,
    // not the level stored in the paragraph.
    if (level > kXmlListLevels - 1)
        level = kXmlListLevels - 1;
    PowerPointParaFormat p{};
    PowerPointCharFormat c{};
    if (block == kXmlNotesBlock) {
        // The notes page hangs from none of the slide's layouts: its body takes a body's
        // defaults under its own list style.
        SetDefaultShapeFormatting(kPhBody, level, &p, &c);
        OSTX_TRY(part->GetShapeTextStyle(shape, level, &p, &c));
    } else if (shape->flags & kXmlShapePlaceholder) {
        OSTX_TRY(BuildBaseShapeFormatting(shape->placeholderIndex, shape->placeholderType, level,
                                          &p, &c));
    } else {
        // The presentation's default text style goes in before the built-in defaults, so these
        // only fill its gaps. The shape's own list style then overrides both.
        if ((shape->flags & (kXmlShapeTextBox | kXmlShapeHasText)) && m_presentation) {
            PowerPointParaFormat dp{};
            PowerPointCharFormat dc{};
            OSTX_TRY(m_presentation->GetDefaultStyle(level, &dp, &dc));
            OverlayPara(&p, dp);
            OverlayChars(&c, dc);
        }
        SetDefaultShapeFormatting(kPhUnset, level, &p, &c);
        OSTX_TRY(part->GetShapeTextStyle(shape, level, &p, &c));
        // Table cell colour, bold and italic rank above the list style but below the paragraph's
        // own formatting, which is read further down.
        if (shape->kind == kXmlShapeTableCell && shape->tableCell) {
            PowerPointTableCell* cell = shape->tableCell.get();
            if (cell->textColorPresent) {
                part->ProcessColorModifications(&cell->textColor, false);
                // The top byte is masked off, leaving just the three colour components.
                c.colour = cell->textColor.processedColor & 0x00FFFFFFu;
                c.mask |= kPptCharColour;
            }
            if (cell->bold || cell->italic) {
                // The bits are added to the style already resolved, so a cell can switch bold or
                // italic on but not off.
                c.style = uint16_t(c.style | (cell->bold ? 0x1 : 0) | (cell->italic ? 0x2 : 0));
                c.mask |= kPptCharStyle;
            }
        }
    }
    OSTX_TRY(part->GetShapeParaFormat(shape, paragraph, &p, &c));
    // An automatic number is drawn as text, so it takes the paragraph's character font in place of
    // a bullet font. This must wait until the paragraph's own format has been read, since that can
    // change both the numbering and the font.
    if (p.autoNumbering & kXmlAutoNumbered) {
        p.bulletFont = c.font;
        p.mask |= kPptParaBulletFont;
    }
    // A slot is free when both of its keys are 0xFFFFFFFF.
    unsigned slot = kXmlFormatCacheSize;
    for (unsigned i = 0; i < kXmlFormatCacheSize; ++i) {
        if (m_paraCache[i].block == 0xFFFFFFFFu && m_paraCache[i].paragraph == 0xFFFFFFFFu) {
            slot = i;
            break;
        }
    }
    // When the cache is full, the entries move down by one and the oldest, in slot 0, is lost. A
    // hit does not move an entry, so age counts and not recent use.
    if (slot == kXmlFormatCacheSize) {
        for (unsigned i = 0; i + 1 < kXmlFormatCacheSize; ++i)
            m_paraCache[i] = m_paraCache[i + 1];
        slot = kXmlFormatCacheSize - 1;
    }
    m_paraCache[slot].block = block;
    m_paraCache[slot].paragraph = paragraph;
    // Character values are stored even when the caller passed null for them, so a later call that
    // wants them can be answered from the same entry.
    m_paraCache[slot].para = p;
    m_paraCache[slot].chars = c;
    *para = p;
    if (chars)
        *chars = c;
    return kResultOk;
}

// Starts from the format of the paragraph the run begins in, lays the run's own attributes over it
// and then applies the text fit. Unlike the paragraph cache, this one stores sizes already shrunk,
// so a hit is returned as it is.
ResultCode DXmlPowerPointSlide::GetCharacterFormat(uint32_t block, uint32_t run,
                                                   PowerPointCharFormat* chars) {
    DXmlShape* shape = GetTextBlockShape(block);
    if (!shape)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, block);
    uint32_t start = kXmlUnset, end = kXmlUnset;
    OSTX_TRY(part->GetShapeCharRun(shape, run, &start, &end));
    // A start still unset after a successful lookup means the block has no run of that number.
    if (start == kXmlUnset)
        return kErrPptxNoRun;
    for (const CharCacheEntry& e : m_charCache) {
        if (e.block == block && e.run == run) {
            *chars = e.chars;
            return kResultOk;
        }
    }
    uint32_t paragraph = 0;
    // This form of the lookup takes a character offset and yields the paragraph number, whereas
    // the form with three outputs takes a paragraph number.
    OSTX_TRY(part->GetShapeParaRun(shape, start, &paragraph));
    PowerPointParaFormat p{};
    PowerPointCharFormat c{};
    OSTX_TRY(ResolveParagraphFormat(block, paragraph, &p, &c));
    OSTX_TRY(part->GetShapeCharFormat(shape, run, &c));
    xml_powerpoint_slide::ShrinkToFit(*shape, &c);
    unsigned slot = kXmlFormatCacheSize;
    for (unsigned i = 0; i < kXmlFormatCacheSize; ++i) {
        if (m_charCache[i].block == 0xFFFFFFFFu && m_charCache[i].run == 0xFFFFFFFFu) {
            slot = i;
            break;
        }
    }
    if (slot == kXmlFormatCacheSize) {
        for (unsigned i = 0; i + 1 < kXmlFormatCacheSize; ++i)
            m_charCache[i] = m_charCache[i + 1];
        slot = kXmlFormatCacheSize - 1;
    }
    m_charCache[slot].block = block;
    m_charCache[slot].run = run;
    m_charCache[slot].chars = c;
    *chars = c;
    return kResultOk;
}

// Reports one paragraph as a format run. The outputs are written only once everything has
// succeeded, so on an error the caller's values are unchanged.
ResultCode DXmlPowerPointSlide::GetTextBlockParaFmtRun(uint32_t index, uint32_t /*textType*/,
                                                       uint16_t runIndex, uint32_t* runLength,
                                                       uint16_t* indentLevel,
                                                       PowerPointParaFormat* format) {
    if (!runLength || !indentLevel || !format)
        return kErrBadArgument;
    DXmlShape* shape = GetTextBlockShape(index);
    if (!shape)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, index);
    uint32_t level = kXmlUnset, start = 0, end = 0;
    OSTX_TRY(part->GetShapeParaRun(shape, runIndex, &level, &start, &end));
    // Past the last paragraph the answer is the slide interface's "no such run", which ends
    // the views' walks over the paragraphs as it does for binary slides.
    if (level == kXmlUnset)
        return kErrPptNoSuchRun;
    PowerPointParaFormat p{};
    OSTX_TRY(GetParagraphFormat(index, runIndex, &p, nullptr));
    // The final paragraph mark is left out of the last run, so the run lengths add up to the
    // length from GetTextBlockText. A stored text of "ab", mark, "cd", mark has 6 units; the runs
    // are 3 and 2, and the text is reported as 5.
    uint32_t length = end - start;
    if (runIndex + 1u == shape->paragraphs.size() && length > 0 && shape->textLength == end &&
        shape->text[end - 1] == kXmlParagraphMark)
        --length;
    *runLength = length;
    *indentLevel = uint16_t(level);
    *format = p;
    return kResultOk;
}

// Character counterpart of GetTextBlockParaFmtRun, with the same treatment of the final mark.
ResultCode DXmlPowerPointSlide::GetTextBlockCharFmtRun(uint32_t index, uint32_t /*textType*/,
                                                       uint16_t runIndex, uint32_t* runLength,
                                                       PowerPointCharFormat* format) {
    if (!runLength || !format)
        return kErrBadArgument;
    DXmlShape* shape = GetTextBlockShape(index);
    if (!shape)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, index);
    uint32_t runStart = kXmlUnset, runEnd = kXmlUnset;
    OSTX_TRY(part->GetShapeCharRun(shape, runIndex, &runStart, &runEnd));
    // Checked here so that a walk past the last run ends with the slide interface's code;
    // GetCharacterFormat would answer with kErrPptxNoRun.
    if (runStart == kXmlUnset)
        return kErrPptNoSuchRun;
    PowerPointCharFormat c{};
    OSTX_TRY(GetCharacterFormat(index, runIndex, &c));
    const uint32_t start = shape->runs[runIndex].start;
    const uint32_t end = shape->RunEnd(runIndex);
    uint32_t length = end - start;
    if (runIndex + 1u == shape->runs.size() && length > 0 && shape->textLength == end &&
        shape->text[end - 1] == kXmlParagraphMark)
        --length;
    *runLength = length;
    *format = c;
    return kResultOk;
}

// Gives the bullet character or the formatted number of the paragraph at an offset. No number is
// stored with the paragraph: it is counted back through the preceding ones on each call. An empty
// text with kResultOk means that nothing is shown, either because no paragraph lies at the offset
// or because its bullet is off.
ResultCode DXmlPowerPointSlide::GetTextBlockAutoNumber(uint32_t index, uint32_t /*textType*/,
                                                       uint32_t charOffset, VString* text,
                                                       bool* isBulletCharacter) {
    using namespace xml_powerpoint_slide;
    if (!text || !isBulletCharacter)
        return kErrBadArgument;
    text->Clear();
    *isBulletCharacter = false;
    DXmlShape* shape = GetTextBlockShape(index);
    if (!shape)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, index);
    OSTX_TRY(part->GetShapeParaRun(shape, 0u, nullptr, nullptr, nullptr));
    uint32_t paragraph = 0;
    OSTX_TRY(part->GetShapeParaRun(shape, charOffset, &paragraph));
    if (paragraph == kXmlUnset)
        return kResultOk;
    PowerPointParaFormat p{};
    OSTX_TRY(GetParagraphFormat(index, paragraph, &p, nullptr));
    // Numbered paragraphs have to pass this test too: the bullet must be switched on and a bullet
    // character must be set, even though the character itself is not used for a number.
    if (!(p.mask & kPptParaBulletFlags) || !(p.mask & kPptParaBulletChar) || p.bulletChar == 0 ||
        !(p.bulletFlags & 0x1))
        return kResultOk;
    if (!(p.autoNumbering & kXmlAutoNumbered)) {
        *isBulletCharacter = true;
        return text->SetString(&p.bulletChar, 1, VString::kEncodeUTF16LE);
    }
    // The second byte of the numbering word is the scheme.
    const uint32_t scheme = (p.autoNumbering >> 8) & 0xFF;
    const uint32_t start = NumberStart(p.autoNumbering);
    const int32_t level = shape->paragraphs[paragraph].level;
    // Counting begins at the list's start value and adds one for each earlier member. With a start
    // of 5 and two matching paragraphs before this one, the result is 7.
    uint32_t count = start;
    for (uint32_t q = paragraph; q-- > 0;) {
        const XmlParagraphRecord& prev = shape->paragraphs[q];
        // Deeper paragraphs are nested inside the list and are passed over, while a shallower one
        // closes it. Numbering thus continues after a sublist but restarts under a new parent
        // item.
        if (prev.level > level)
            continue;
        if (prev.level < level)
            break;
        // A paragraph of at most one unit holds no more than its mark. It takes no number and does
        // not interrupt the list.
        if (shape->ParagraphEnd(q) - prev.start <= 1)
            continue;
        PowerPointParaFormat before{};
        OSTX_TRY(GetParagraphFormat(index, q, &before, nullptr));
        // An unnumbered paragraph of the same level ends the list as much as another scheme.
        if (!(before.autoNumbering & kXmlAutoNumbered) ||
            ((before.autoNumbering >> 8) & 0xFF) != scheme ||
            NumberStart(before.autoNumbering) != start)
            break;
        ++count;
    }
    return DAutoNumberUtils::ConcatOneAutoNumber(count, scheme, text);
}

// The length includes the paragraph mark, unlike the last run of GetTextBlockParaFmtRun. If no
// paragraph lies at the offset, the call succeeds and leaves the length untouched, so callers need
// to preset it.
ResultCode DXmlPowerPointSlide::GetParagraphSize(uint32_t block, uint32_t offset,
                                                 uint32_t* length) {
    DXmlShape* shape = GetTextBlockShape(block);
    if (!shape || !length)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, block);
    OSTX_TRY(part->GetShapeParaRun(shape, 0u, nullptr, nullptr, nullptr));
    uint32_t paragraph = 0;
    OSTX_TRY(part->GetShapeParaRun(shape, offset, &paragraph));
    if (paragraph == kXmlUnset)
        return kResultOk;
    *length = shape->ParagraphEnd(paragraph) - shape->paragraphs[paragraph].start;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::GetIndentLevel(uint32_t block, uint32_t offset, uint32_t* level) {
    DXmlShape* shape = GetTextBlockShape(block);
    if (!shape || !level)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, block);
    OSTX_TRY(part->GetShapeParaRun(shape, 0u, nullptr, nullptr, nullptr));
    uint32_t paragraph = 0;
    // A failed lookup is treated like an offset outside the text: the call succeeds and the level
    // keeps the caller's value.
    if (part->GetShapeParaRun(shape, offset, &paragraph) != kResultOk || paragraph == kXmlUnset)
        return kResultOk;
    *level = uint32_t(shape->paragraphs[paragraph].level);
    return kResultOk;
}

// Every failure along the way reads as not numbered, so a false result does not prove that the
// block exists.
bool DXmlPowerPointSlide::IsAutoNumber(uint32_t block, uint32_t offset) {
    DXmlShape* shape = GetTextBlockShape(block);
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, block);
    uint32_t paragraph = 0;
    if (!shape || part->GetShapeParaRun(shape, 0u, nullptr, nullptr, nullptr) != kResultOk ||
        part->GetShapeParaRun(shape, offset, &paragraph) != kResultOk || paragraph == kXmlUnset)
        return false;
    PowerPointParaFormat p{};
    if (GetParagraphFormat(block, paragraph, &p, nullptr) != kResultOk)
        return false;
    return (p.autoNumbering & kXmlAutoNumbered) != 0;
}

// ---- Editing ----

ResultCode DXmlPowerPointSlide::CheckTextEditSupport(uint32_t /*block*/, const uint16_t* text,
                                                     uint32_t count, bool* supported) {
    if (!supported)
        return kErrBadArgument;
    *supported = true;
    for (uint32_t i = 0; text && i < count; ++i) {
        if (xml_powerpoint_slide::IsRefusedControl(text[i])) {
            *supported = false;
            break;
        }
    }
    return kResultOk;
}

// Adjusts the selection in place before an edit. A deletion with nothing selected is widened by
// one character in the direction of the key; a replacement may be shortened so that it keeps the
// paragraph mark at its end.
void DXmlPowerPointSlide::ApplySelectionRulesForEdit(PptSelection* selection,
                                                     const DXmlShape* shape, uint32_t count,
                                                     uint32_t flags) const {
    using namespace xml_powerpoint_slide;
    uint32_t& start = selection->start.offset;
    uint32_t& end = selection->end.offset;
    const uint32_t length = shape->HasTextCache() ? shape->textLength : 0;
    const uint16_t* text = shape->text.data();
    if (count == 0 && start == end) {
        // A character beyond U+FFFF is two units and goes whole.
        if ((flags & kXmlEditForwardDelete) && length > 0 && end < length - 1) {
            end += (::IsHighSurrogate(text[end]) && end + 1 < length - 1 &&
                    ::IsLowSurrogate(text[end + 1]))
                       ? 2
                       : 1;
        } else if ((flags & kXmlEditBackwardDelete) && start > 0 && start <= length) {
            start -= (start >= 2 && ::IsLowSurrogate(text[start - 1]) &&
                      ::IsHighSurrogate(text[start - 2]))
                         ? 2
                         : 1;
        }
        return;
    }
    // Typing over a whole paragraph must not join it to the next. With "ab", mark, "cd", mark and
    // a selection from 0 to 3, the end moves to 2 and the first mark survives. If the selection
    // ends in two marks, it is left as it is.
    if (count > 0 && start < end && end <= length && text[end - 1] == kXmlParagraphMark &&
        (end - start == 1 || end < 2 || text[end - 2] != kXmlParagraphMark))
        --end;
}

// Replaces the selected range with the given text; a count of 0 deletes. The selection is changed
// in place by the edit rules. Text containing a refused control character returns kResultOk with a
// length change of 0, so success alone does not show that anything was written.
ResultCode DXmlPowerPointSlide::SetTextBlockText(PptSelection* selection, const uint16_t* text,
                                                 uint32_t count, uint32_t flags,
                                                 int32_t* lengthChange, bool* isTitle) {
    if (!selection || (count > 0 && !text))
        return kErrBadArgument;
    if (lengthChange)
        *lengthChange = 0;
    if (isTitle)
        *isTitle = false;
    bool supported = true;
    OSTX_TRY(CheckTextEditSupport(selection->start.block, text, count, &supported));
    if (!supported)
        return kResultOk;
    const uint32_t block = selection->start.block;
    if (block == kXmlNotesBlock)
        return SetNotesText(selection, text, count, flags, lengthChange);
    DXmlShape* shape = GetTextBlockShape(block);
    if (!shape)
        return kErrPptxNoTextBlock;
    // No outputs are requested: the lookup has to succeed before textLength is used for the range
    // check below.
    OSTX_TRY(m_part->GetShapeParaRun(shape, 0u, nullptr, nullptr, nullptr));
    if (selection->end.offset < selection->start.offset ||
        selection->end.offset > shape->textLength)
        return kErrPptSelectionRange;
    ApplySelectionRulesForEdit(selection, shape, count, flags);
    // Nothing is left to delete, as with a backward delete at offset 0. Returning here avoids
    // opening an undo step for an edit that changes nothing.
    if (count == 0 && selection->start.offset == selection->end.offset)
        return kResultOk;
    if (isTitle)
        *isTitle = (shape->flags & kXmlShapePlaceholder) &&
                   xml_powerpoint_slide::IsTitleType(shape->placeholderType);
    // The first edit of an undo step opens its text change before anything is written, and so
    // does an edit that finds no change open: bytes written outside a change could never be
    // undone.
    if (m_file) {
        auto* file = static_cast<DXmlPowerPointFile*>(m_file);
        OSTX_TRY((flags & kXmlEditNewUndoStep) ? file->StartTextChange()
                                               : file->EnsureTextChange());
    }
    bool reparsed = false;
    int32_t delta = 0;
    const ResultCode rc = m_part->SetShapeText(
        shape, selection->start.offset, selection->end.offset, text, count, &reparsed, &delta);
    // Paragraph and run numbers after the edit point have moved whatever the outcome.
    ClearCachedFormats(block);
    // The result is tested only after the cache has been cleared, so a failed write does not leave
    // old formats behind.
    OSTX_TRY(rc);
    if (lengthChange)
        *lengthChange = delta;
    return kResultOk;
}

// The cached formats are dropped even on failure, because the level selects the style layers that
// went into them.
ResultCode DXmlPowerPointSlide::AdjustIndent(const PptSelection* selection, int32_t delta) {
    if (!selection)
        return kErrBadArgument;
    const uint32_t block = selection->start.block;
    DXmlShape* shape = GetTextBlockShape(block);
    if (!shape)
        return kErrPptxNoTextBlock;
    DXmlSlidePart* part = xml_powerpoint_slide::BlockPart(this, block);
    const ResultCode rc =
        part->SetShapeIndentLevel(shape, selection->start.offset, selection->end.offset, delta);
    ClearCachedFormats(block);
    return rc;
}

// ---- Queries this model answers plainly ----

ResultCode DXmlPowerPointSlide::GetSlideID(uint32_t* id) {
    if (!id)
        return kErrBadArgument;
    *id = m_id;
    return kResultOk;
}

// Gives the id of the direct parent, whatever its kind, or 0 when there is none.
ResultCode DXmlPowerPointSlide::GetMasterSlideID(uint32_t* id) {
    if (!id)
        return kErrBadArgument;
    *id = m_parent ? m_parent->m_id : 0;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::GetNoteBlockParagraphBounds(uint32_t, uint32_t, uint32_t*,
                                                            uint32_t*) {
    return kErrPptxSlideUnsupported;
}

ResultCode DXmlPowerPointSlide::GetSlideLayout(uint32_t*) {
    return kErrPptxSlideUnsupported;
}

ResultCode DXmlPowerPointSlide::GetLayoutPlaceholderType(uint32_t, uint32_t*) {
    return kErrPptxSlideUnsupported;
}

ResultCode DXmlPowerPointSlide::AddTextboxesAsTextBlocks() {
    // Text boxes and grouped shapes are blocks from the start; table cells become blocks once
    // the part's tables are processed, which otherwise waits for the first drawing.
    if (!m_part || m_part->GetTableCount() == 0)
        return kResultOk;
    return m_part->ProcessTableData(m_file);
}

ResultCode DXmlPowerPointSlide::UsesMasterSlideBackground(bool* uses) {
    if (uses)
        *uses = false;
    return kResultOk;
}

// Nothing needs loading ahead: BuildBaseShapeFormatting reads the master's styles from its part
// when a format is resolved.
ResultCode DXmlPowerPointSlide::LoadMasterTextStyles() {
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::HasDrawing(bool* has) {
    if (has)
        *has = true;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::SetBackgroundRenderCache(DPowerPointSlideRenderingCache* cache) {
    m_backgroundCache = cache;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::GetSlideAdvanceTime(uint32_t* time) {
    if (!time || !m_part)
        return kErrBadArgument;
    *time = m_part->GetAdvanceTime();
    return kResultOk;
}

// Climbs from this page through its parents to the master, whose part does the search. A chain
// that ends without a master gives the same error as a master without a part.
ResultCode DXmlPowerPointSlide::FindTitleContentLayout(char** layoutPath) {
    DXmlPowerPointSlide* object = this;
    while (object && object->m_kind != kMaster)
        object = object->m_parent;
    if (!object || !object->m_part)
        return kErrPptxLayoutNotListed;
    return object->m_part->FindTitleContentLayout(layoutPath);
}

// ---- Colours ----

ResultCode DXmlPowerPointSlide::GetRGB(uint32_t colour, uint8_t* flag, uint8_t* red, uint8_t* green,
                                       uint8_t* blue) {
    const uint8_t high = uint8_t(colour >> 24);
    uint8_t f = high;
    // These values of the top byte are reported as flag 0, as are 1 to 7 when the colour bits are
    // all zero; thus 0x05000000 gives 0 while 0x05123456 keeps its 5.
    if (high == 0xFE || high == 0xFF || high == 0x08 ||
        (high >= 1 && high <= 7 && (colour & 0x00FFFFFFu) == 0))
        f = 0;
    if (flag)
        *flag = f;
    if (red)
        *red = uint8_t(colour);
    if (green)
        *green = uint8_t(colour >> 8);
    if (blue)
        *blue = uint8_t(colour >> 16);
    return kResultOk;
}

// Resolves a scheme colour name through the part, so the answer follows the theme in force for
// this page.
ResultCode DXmlPowerPointSlide::MapThemeColor(const char* name, DRGBValue* colour) {
    if (!name || !colour || !m_part)
        return kErrBadArgument;
    XmlColorData data{};
    data.kind = kXmlColorScheme;
    data.value = int32_t(DXmlCommonPart::GetSchemeColorType(name));
    m_part->ProcessColorModifications(&data, true);
    // Masking the top byte means that GetRGB reports a flag of 0, so extra is 0 for any mapped
    // colour.
    return GetRGB(data.processedColor & 0x00FFFFFFu, &colour->extra, &colour->red, &colour->green,
                  &colour->blue);
}

} // namespace Brommel_Ostrane_Stagewell
