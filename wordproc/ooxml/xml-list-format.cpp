// The .docx model's list formats and their manager.
#include "wordproc/ooxml/xml-list-format.h"

#include <cstring>
#include <new>

#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/store-result.h"

// Keeps nine list levels per format object, fills them from a built-in preset or from an existing
// list of the numbering part, and compares and previews them. Both ways of filling start each
// level's paragraph and character formats from the document defaults and lay the list's own values
// over them. The manager at the end creates the objects and passes the list commands on to them
// after checking their class. The styles, fonts and numbering parts are borrowed pointers shared
// by manager and formats, so they must outlive both.
DXmlListFormat::DXmlListFormat(DXmlStylesPart* styles, DXmlFontsPart* fonts,
                               DXmlNumbersPart* numbers)
    : m_styles(styles), m_fonts(fonts), m_numbers(numbers) {}

DXmlListFormat::~DXmlListFormat() = default;

IListFormat* DXmlListFormat::AddRef() {
    ++m_refs;
    return this;
}

unsigned DXmlListFormat::Release() {
    // The destructor is private, so a format lives on the heap and ends here. The caller must not
    // touch the pointer after a return of 0.
    if (m_refs <= 1) {
        delete this;
        return 0;
    }
    return --m_refs;
}

ResultCode DXmlListFormat::GetNumberFormatType(uint32_t level, uint32_t* nfc) {
    if (level >= kLevels)
        return kErrXmlListLevel;
    if (!nfc)
        return kErrBadArgument;
    *nfc = m_levels[level].numberFormat;
    return kResultOk;
}

// Hands out a borrowed pointer: the level keeps ownership, and filling the format again or the
// last Release destroys the object. Null, with a success result, for a level that has not been
// filled yet.
ResultCode DXmlListFormat::GetParaFormat(uint32_t level, DParaFormat** format) {
    if (level >= kLevels)
        return kErrXmlListLevel;
    if (!format)
        return kErrBadArgument;
    *format = m_levels[level].paraFormat.get();
    return kResultOk;
}

ResultCode DXmlListFormat::GetCharFormat(uint32_t level, DCharFormat** format) {
    if (level >= kLevels)
        return kErrXmlListLevel;
    if (!format)
        return kErrBadArgument;
    *format = m_levels[level].charFormat.get();
    return kResultOk;
}

ResultCode DXmlListFormat::GetPreviewString(uint32_t level, uint32_t number, VString* text) {
    // Unlike the getters above, a level past the end is not an error here but shows the last
    // level.
    const Level& l = m_levels[level < kLevels ? level : kLevels - 1];
    if (!text || !l.hasText)
        return kErrWordStoreNoMemory;
    text->Clear();
    for (const uint16_t unit : l.text) {
        // Units below 9 are placeholders for level numbers, the rest are literal UTF-16 text. Each
        // placeholder uses the start value and number format of the level it names, not those of
        // the level being previewed.
        if (unit < kLevels) {
            const Level& numbered = m_levels[unit];
            // `number` counts from 1: with a start value of 5, number 1 shows 5 and number 2 shows
            // 6. The same `number` goes to each placeholder in the text.
            OSTX_TRY(DAutoNumberUtils::ConcatOneAutoNumber(numbered.start + number - 1,
                                                           int8_t(numbered.numberFormat), text));
        } else {
            OSTX_TRY(text->Concat(unit, VString::kEncodeUTF16LE));
        }
    }
    return kResultOk;
}

namespace {

bool SameParaFormat(const DParaFormat* a, const DParaFormat* b) {
    // Two missing formats are equal, a missing and a present one are not.
    if (!a || !b)
        return a == b;
    uint32_t la = 0, lb = 0;
    bool ea = false, eb = false, aa = false, ab = false;
    a->GetLineSpacing(&la, &ea, &aa);
    b->GetLineSpacing(&lb, &eb, &ab);
    return a->m_alignment == b->m_alignment && a->m_leftIndent == b->m_leftIndent &&
           a->m_rightIndent == b->m_rightIndent && a->m_firstLineIndent == b->m_firstLineIndent &&
           a->m_hangingIndent == b->m_hangingIndent && a->m_spaceBefore == b->m_spaceBefore &&
           a->m_spaceAfter == b->m_spaceAfter && a->m_style == b->m_style &&
           a->m_istd == b->m_istd && la == lb && ea == eb && aa == ab;
}

bool SameCharFormat(const DCharFormat* a, const DCharFormat* b) {
    if (!a || !b)
        return a == b;
    // Of the vertical position only superscript and subscript count.
    auto super = [](const DCharFormat* f) { return f->m_verticalPosition == 1; };
    // Other vertical positions count as equal to one another, since neither test holds for them.
    auto sub = [](const DCharFormat* f) { return f->m_verticalPosition == 2; };
    uint32_t ha, fa, ba, hb, fb, bb;
    uint16_t pa, pb;
    a->GetAdvancedTextBackground(&ha, &fa, &ba, &pa);
    b->GetAdvancedTextBackground(&hb, &fb, &bb, &pb);
    return a->m_bold == b->m_bold && a->m_italic == b->m_italic && a->m_strike == b->m_strike &&
           a->m_doubleStrike == b->m_doubleStrike && a->m_smallCaps == b->m_smallCaps &&
           a->m_caps == b->m_caps && super(a) == super(b) && sub(a) == sub(b) &&
           a->m_underline == b->m_underline && a->m_color == b->m_color && a->m_size == b->m_size &&
           a->m_font == b->m_font && ha == hb && fa == fb && ba == bb && pa == pb;
}

} // namespace

// Compares what the nine levels hold. The list type and the numId stay out of it, so a preset and
// a loaded list with the same levels are equal. A format of another class is unequal.
bool DXmlListFormat::operator==(const IListFormat& other) const {
    const auto* o = dynamic_cast<const DXmlListFormat*>(&other);
    if (!o)
        return false;
    for (unsigned i = 0; i < kLevels; ++i) {
        const Level& a = m_levels[i];
        const Level& b = o->m_levels[i];
        if (a.start != b.start || a.numberFormat != b.numberFormat ||
            a.justification != b.justification || a.follow != b.follow ||
            a.restartLevel != b.restartLevel || a.text != b.text ||
            !SameParaFormat(a.paraFormat.get(), b.paraFormat.get()) ||
            !SameCharFormat(a.charFormat.get(), b.charFormat.get()))
            return false;
    }
    return true;
}

ResultCode DXmlListFormat::StartLevelFormats(Level* level) {
    // Replacing the formats frees the old ones, so pointers obtained earlier through GetParaFormat
    // or GetCharFormat become invalid.
    level->paraFormat.reset(new (std::nothrow) DParaFormat());
    level->charFormat.reset(new (std::nothrow) DCharFormat());
    if (!level->paraFormat || !level->charFormat)
        return kErrWordStoreNoMemory;
    // Without a styles part the formats keep the values their constructors gave them.
    if (m_styles) {
        wdSmallPAP pap = m_styles->GetDefaultPap();
        wdSmallCHP chp = m_styles->GetDefaultChp();
        ConvertPapToParaFormat(&pap, level->paraFormat.get(), false, nullptr);
        ConvertChpToCharFormat(&chp, level->charFormat.get(), false, nullptr);
    }
    return kResultOk;
}

ResultCode DXmlListFormat::CreatePreset(pgw_list_format_type type, unsigned style) {
    m_type = type;
    // A preset is a new list even when this object was loaded from an existing one before, so the
    // old numId must go.
    m_existingNumId = 0;
    // The levels are filled in place: a failure midway leaves the earlier ones with the new preset
    // and the later ones as they were.
    for (unsigned i = 0; i < kLevels; ++i) {
        Level& level = m_levels[i];
        level.start = 1;
        level.follow = 0;
        level.restartLevel = uint8_t(i);
        // The bullet getter below returns neither number format nor justification, so both are set
        // here; for the other two types the text getters fill them.
        if (type == kListBulleted) {
            level.numberFormat = uint8_t(kNfcBullet);
            level.justification = 0;
        }
        const unsigned room = type == kListOutlineNumbered ? 24 : 8;
        // The text getters write straight into this buffer and are not told its size, so the room
        // must be there before the call.
        level.text.assign(room, 0);
        OSTX_TRY(StartLevelFormats(&level));
        ListLevelFormatting f;
        uint16_t length = 0;
        switch (type) {
        case kListBulleted:
            OSTX_TRY(DAutoNumberUtils::GetBulletedListFormatting(style, i, &f));
            OSTX_TRY(DAutoNumberUtils::GetBulletedListText(style, i, level.text.data(), &length));
            break;
        case kListNumbered:
            OSTX_TRY(DAutoNumberUtils::GetNumberedListFormatting(style, i, &f));
            OSTX_TRY(DAutoNumberUtils::GetNumberedListText(
                style, i, &level.numberFormat, &level.justification, level.text.data(), &length));
            break;
        default:
            OSTX_TRY(DAutoNumberUtils::GetOutlineListFormatting(style, i, &f));
            OSTX_TRY(DAutoNumberUtils::GetOutlineListText(
                style, i, &level.numberFormat, &level.justification, level.text.data(), &length));
            break;
        }
        // Cuts the zero-filled rest. Unit 0 is the placeholder for level 1, so a text of length 2
        // left at 8 units would show that level's number six more times. The upper bound keeps
        // resize from adding such zeros itself.
        level.text.resize(length < room ? length : room);
        level.hasText = true;
        DParaFormat* para = level.paraFormat.get();
        para->m_leftIndent = f.left;
        para->m_firstLineIndent = f.firstLine;
        // The document defaults may have brought a hanging indent; zeroing it leaves the preset's
        // left and first-line indents alone in effect.
        para->m_hangingIndent = 0;
        // All three indents are marked as changed, including the zero, so that they count as set
        // by the list and not as inherited defaults.
        for (unsigned a :
             {DParaFormat::kLeftIndent, DParaFormat::kFirstLineIndent, DParaFormat::kHangingIndent})
            para->SetAttributeChange(a, true);
        // Without a preset font the level keeps the default character format and the font name
        // stays unmarked.
        if (f.font) {
            DCharFormat* chr = level.charFormat.get();
            OSTX_TRY(chr->m_fontName.SetString(f.font, unsigned(std::strlen(f.font)),
                                               VString::kEncodeUTF8));
            chr->SetAttributeChange(DCharFormat::kFontName, true);
        }
    }
    return kResultOk;
}

ResultCode DXmlListFormat::CreateNumberedList(unsigned style) {
    return CreatePreset(kListNumbered, style);
}

ResultCode DXmlListFormat::CreateBulletedList(unsigned style) {
    return CreatePreset(kListBulleted, style);
}

ResultCode DXmlListFormat::CreateOutlineNumberedList(unsigned style) {
    return CreatePreset(kListOutlineNumbered, style);
}

ResultCode DXmlListFormat::LoadExistingList(unsigned numId) {
    if (!m_numbers)
        return kErrMissingObject;
    m_type = kListCustom;
    // Set before the levels are read, so after a failure the object already carries the new numId
    // while some levels may still hold old content.
    m_existingNumId = numId;
    for (unsigned i = 0; i < kLevels; ++i) {
        Level& level = m_levels[i];
        const uint16_t* text = nullptr;
        uint16_t length = 0;
        wdLVLF lvlf;
        OSTX_TRY(m_numbers->GetNumberDefinition(numId, i, &text, &length, &lvlf, nullptr));
        // The text is the cache's: copy it before the next resolution can replace it.
        level.text.assign(text, text ? text + length : text);
        // True even for a null or empty text: GetPreviewString then gives an empty string for the
        // level instead of an error.
        level.hasText = true;
        // Over the document defaults (the records' own without a styles part).
        wdSmallPAP pap = m_styles ? m_styles->GetDefaultPap() : wdSmallPAP();
        wdSmallCHP chp = m_styles ? m_styles->GetDefaultChp() : wdSmallCHP();
        // Applied on top of the defaults fetched above, so properties the list level does not set
        // keep the document's values.
        OSTX_TRY(m_numbers->ApplyNumberParaFormat(numId, i, &pap));
        OSTX_TRY(m_numbers->ApplyNumberCharFormat(numId, i, &chp));
        level.start = uint32_t(lvlf.iStartAt);
        level.numberFormat = lvlf.nfc;
        level.justification = lvlf.flags;
        level.follow = lvlf.ixchFollow;
        level.restartLevel = uint8_t(lvlf.restartAndGrfhic);
        level.paraFormat.reset(new (std::nothrow) DParaFormat());
        level.charFormat.reset(new (std::nothrow) DCharFormat());
        if (!level.paraFormat || !level.charFormat)
            return kErrWordStoreNoMemory;
        ConvertPapToParaFormat(&pap, level.paraFormat.get(), false, nullptr);
        ConvertChpToCharFormat(&chp, level.charFormat.get(), false, nullptr);
        // The font's name as the part has it (UTF-8), so that any script survives.
        if (m_fonts) {
            // The ascii font is an index into the sorted font table; one past its end yields the
            // default font. This runs after the conversion, so the name set here is the one that
            // stays.
            if (const DXmlFontsPart::FontItem* font = m_fonts->GetFontItem(chp.ftcAscii))
                OSTX_TRY(level.charFormat->m_fontName.SetString(
                    font->name.c_str(), unsigned(font->name.size()), VString::kEncodeUTF8));
        }
    }
    return kResultOk;
}

// ---- DXmlListManager ----

void DXmlListManager::Init(DLvc* cache, DXmlNumbersPart* numbers, DXmlStylesPart* styles,
                           DXmlFontsPart* fonts) {
    DListManagerBase::Init(cache);
    // Each format copies these pointers when it is created, so a later Init does not reach formats
    // already handed out.
    m_numbers = numbers;
    m_styles = styles;
    m_fonts = fonts;
}

ResultCode DXmlListManager::CreateListFormat(IListFormat** format) {
    if (!format)
        return kErrBadArgument;
    *format = new (std::nothrow) DXmlListFormat(m_styles, m_fonts, m_numbers);
    // The new format starts with a reference count of 1 that belongs to the caller, who gives it
    // up with Release. When memory fails, the caller's pointer is null.
    return *format ? kResultOk : kErrWordStoreNoMemory;
}

namespace {

DXmlListFormat* AsXml(IListFormat* format) {
    // Gives null both for a null pointer and for a format of another class, so the commands below
    // answer either with kErrBadArgument.
    return dynamic_cast<DXmlListFormat*>(format);
}

} // namespace

ResultCode DXmlListManager::CreateNumberedList(IListFormat* format, uint32_t style) {
    DXmlListFormat* f = AsXml(format);
    return f ? f->CreateNumberedList(style) : kErrBadArgument;
}

ResultCode DXmlListManager::CreateBulletedList(IListFormat* format, uint32_t style) {
    DXmlListFormat* f = AsXml(format);
    return f ? f->CreateBulletedList(style) : kErrBadArgument;
}

ResultCode DXmlListManager::CreateOutlineNumberedList(IListFormat* format, uint32_t style) {
    DXmlListFormat* f = AsXml(format);
    return f ? f->CreateOutlineNumberedList(style) : kErrBadArgument;
}

// Refills the given object in place: its type becomes custom and its levels are overwritten,
// whether it held a preset or another list.
ResultCode DXmlListManager::LoadExistingListFormat(IListFormat* format, uint32_t numId) {
    DXmlListFormat* f = AsXml(format);
    return f ? f->LoadExistingList(numId) : kErrBadArgument;
}
