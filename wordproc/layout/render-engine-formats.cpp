// The render engine's character formats: the model's character properties turned into the
// engine's compact format (underline kinds, colours, shading and highlight), tracked changes
// marked in it, and the format's font applied on the canvas manager.
#include <cstring>
#include <new>

#include "wordproc/layout/app-state.h"
#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/render-engine.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-change-options.h"

namespace {

// The members run extra, red, green, blue, the order in which MapRGBIntToRGBStruct fills them; the
// first zero is therefore not a colour channel.
constexpr DRGBValue kFormatBlack{0, 0, 0, 0};
constexpr DRGBValue kFormatWhite{0, 255, 255, 255};
// A format with this font index skips the font table in ApplyFontInfo and gets the built-in
// fallback name. StoreAutoNumberInfo writes the same value after a bullet has been converted.
constexpr uint16_t kFallbackFont = 0xFFFF;

// Underline kind (the position in the table) of each Word underline code, with its depth
// below the baseline in line units.
struct UnderlineRow {
    uint16_t kul;
    // CalcLineHeight multiplies this by the metrics' lineUnit to find how far the line must reach
    // below the baseline.
    int32_t depth;
};
// The row order is part of the attribute format: a row's position plus one is the kind stored
// under kUnderlineMask. SetTrackFormatting writes kinds 1 and 3 as plain numbers, so inserting or
// moving rows near the top would change what tracked text shows.
constexpr UnderlineRow kUnderlines[] = {
    {1, 2},  {2, 2},  {3, 3},  {4, 2},  {6, 3},  {7, 2},  {9, 2},  {10, 2}, {11, 4},
    {20, 3}, {23, 3}, {25, 3}, {26, 3}, {27, 5}, {39, 2}, {43, 6}, {55, 3},
};
constexpr uint32_t kUnderlineKinds = sizeof kUnderlines / sizeof kUnderlines[0];

// Gives a kind from 1 to 17, so that 0 stays free for no underline; a code missing from the table
// also gives 0. Code 11 stands in the ninth row and becomes kind 9.
uint32_t UnderlineKindOf(uint16_t kul) {
    for (uint32_t i = 0; i < kUnderlineKinds; ++i)
        if (kUnderlines[i].kul == kul)
            return i + 1;
    return 0;
}

// The shading patterns whose visible colour is the foreground: solid, and the dense
// percentages.
bool PatternShowsForeground(unsigned pattern) {
    return pattern == 1 || (pattern >= 9 && pattern <= 13) || (pattern >= 48 && pattern <= 62);
}

// Leaves the extra byte out, which suits the white-on-white test in MapCharFormat; SameFormat
// compares that byte separately.
bool SameColour(const DRGBValue& a, const DRGBValue& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// StoreCharFormat merges a format into the previous one when this returns true. A field added to
// CharFormat has to be compared here too, or text differing in that field alone would take over
// its neighbour's format.
bool SameFormat(const DRenderEngine::CharFormat& a, const DRenderEngine::CharFormat& b) {
    return a.fontIndex == b.fontIndex && a.pointSize == b.pointSize &&
           a.attributes == b.attributes && SameColour(a.textColor, b.textColor) &&
           a.textColor.extra == b.textColor.extra && SameColour(a.backColor, b.backColor) &&
           a.backColor.extra == b.backColor.extra && a.charSet == b.charSet &&
           a.hScale == b.hScale;
}

} // namespace

// Takes the kind as stored in the attributes, not the Word code: kind 9 reads the ninth row (code
// 11) and gives 4. Kind 0 and kinds past the table give 0, which CalcLineHeight takes as no
// underline.
int32_t DRenderEngine::UnderlineDepth(uint32_t kind) {
    return kind >= 1 && kind <= kUnderlineKinds ? kUnderlines[kind - 1].depth : 0;
}

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is dropped.
// 0x112233 gives red 0x11, green 0x22, blue 0x33.
ResultCode DRenderEngine::MapRGBIntToRGBStruct(DRGBValue* out, uint32_t rgb) const {
    if (out == nullptr)
        return kErrBadArgument;
    *out = DRGBValue{0, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    return kResultOk;
}

ResultCode DRenderEngine::MapColorIndexToRGB(DRGBValue* out, uint32_t index) const {
    if (out == nullptr)
        return kErrBadArgument;
    // Word's sixteen colour indexes (0 and 8 both automatic, here white).
    static constexpr DRGBValue kIndexed[17] = {
        {0, 255, 255, 255}, {0, 0, 0, 0},       {0, 0, 0, 255},     {0, 0, 255, 255},
        {0, 0, 255, 0},     {0, 255, 0, 255},   {0, 255, 0, 0},     {0, 255, 255, 0},
        {0, 255, 255, 255}, {0, 0, 0, 128},     {0, 0, 128, 128},   {0, 0, 128, 0},
        {0, 128, 0, 128},   {0, 128, 0, 0},     {0, 128, 128, 0},   {0, 128, 128, 128},
        {0, 192, 192, 192},
    };
    // An index past the table leaves the output as it was, so callers set their own default on
    // failure.
    if (index > 16)
        return kErrLayoutBadArgument;
    *out = kIndexed[index];
    return kResultOk;
}

// A colour index a damaged or newer document puts beyond the sixteen is read as automatic:
// failing there would stop the line, and with it the rest of the layout.
ResultCode DRenderEngine::MapCharFormat(const wdSmallCHP& chp, CharFormat* out) {
    if (out == nullptr)
        return kErrBadArgument;
    // The result is built in a local and copied out at the end, so an early error return leaves
    // the caller's format unchanged.
    CharFormat f{};
    f.fontIndex = chp.ftcAscii;
    // The size is kept in half points and halved with the remainder dropped: 23 becomes 11.
    f.pointSize = uint16_t(chp.hps / 2);
    // A placeholder: the character set depends on the character, not on its properties, so
    // StoreCharFormat and StoreAutoNumberInfo replace it after this call.
    f.charSet = IZuvFontManager::kWestern;
    f.hScale = 1.0f;
    uint32_t a = 0;
    if (chp.flags & ChpFlags::kBold)
        a |= kAttrBold;
    if (chp.flags & ChpFlags::kItalic)
        a |= kAttrItalic;
    // Where both flags of a pair are set, one wins: capitals over small capitals here, single
    // strike over double below, and then outline, shadow, emboss and imprint in that order.
    if (chp.flags & ChpFlags::kCaps)
        a |= kAttrAllCaps;
    else if (chp.flags & ChpFlags::kSmallCaps)
        a |= kAttrSmallCaps;
    if (chp.flags & ChpFlags::kStrike)
        a |= kAttrStrike;
    else if (chp.flags2 & ChpFlags::kDStrike)
        a |= kAttrDoubleStrike;
    // The field packs two values: the low three bits choose raised or lowered text, and bits 8 to
    // 12 hold the colour index read further down.
    const unsigned iss = chp.issIco & 7u;
    if (iss == 1)
        a |= kAttrSuperscript;
    else if (iss == 2)
        a |= kAttrSubscript;
    if (chp.flags & ChpFlags::kOutline)
        a |= kAttrOutline;
    else if (chp.flags & ChpFlags::kShadow)
        a |= kAttrShadow;
    else if (chp.flags2 & ChpFlags::kEmboss)
        a |= kAttrEmboss;
    else if (chp.flags2 & ChpFlags::kImprint)
        a |= kAttrImprint;
    a |= UnderlineKindOf(chp.kul) << kUnderlineShift;
    f.attributes = a;

    const unsigned ico = (chp.issIco >> 8) & 0x1Fu;
    f.textColor = kFormatBlack;
    // A non-zero 24-bit colour beats the index. Index 0 is not looked up, because the table gives
    // white for it while automatic text has to be black; indexes 17 to 31 fail the lookup and fall
    // back to black.
    if (chp.cv != 0)
        OSTX_TRY(MapRGBIntToRGBStruct(&f.textColor, chp.cv));
    else if (ico != 0 && MapColorIndexToRGB(&f.textColor, ico) != kResultOk)
        f.textColor = kFormatBlack;

    f.backColor = kFormatWhite;
    const unsigned shd = uint16_t(chp.shd80);
    // Five bits of foreground, five of background and six of pattern. 0x0446 splits into
    // foreground 6, background 2 and pattern 1; pattern 1 shows the foreground, so the result is
    // index 6, red.
    const unsigned oldFore = shd & 0x1F, oldBack = (shd >> 5) & 0x1F, oldPattern = (shd >> 10) & 0x3F;
    // Bit 0x20 says that a highlight is present and the low five bits are its colour index, so
    // 0x27 gives yellow. Highlight beats 24-bit shading, which beats the packed 16-bit shading.
    if (chp.highlight & 0x20) {
        if (MapColorIndexToRGB(&f.backColor, chp.highlight & 0x1Fu) != kResultOk)
            f.backColor = kFormatWhite;
    } else if (chp.cvFore != 0 || chp.cvBack != 0) {
        OSTX_TRY(MapRGBIntToRGBStruct(
            &f.backColor, PatternShowsForeground(chp.ipat) ? chp.cvFore : chp.cvBack));
    } else if (shd != 0) {
        const unsigned index = PatternShowsForeground(oldPattern) ? oldFore : oldBack;
        if (MapColorIndexToRGB(&f.backColor, index) != kResultOk)
            f.backColor = kFormatWhite;
    }
    // Embossed or imprinted white text on a white ground would have no contrast, so the text turns
    // black. This has to follow both colour choices.
    if ((a & (kAttrEmboss | kAttrImprint)) != 0 && SameColour(f.textColor, kFormatWhite) &&
        SameColour(f.backColor, kFormatWhite))
        f.textColor = kFormatBlack;
    *out = f;
    return kResultOk;
}

// Kind 1 is a deletion, 2 an insertion, 3 and 4 formatting and 5 a comment. Each takes either a
// colour picked by author or the fixed one from the options; any other kind returns success with
// the output untouched.
ResultCode DRenderEngine::GetRevisionColor(int32_t author, uint32_t kind, DRGBValue* out) const {
    if (out == nullptr)
        return kErrBadArgument;
    DAppState* state = platformExtender != nullptr ? platformExtender->GetAppState() : nullptr;
    // Stands in when there is no application state. It is a named local so that the reference
    // below has an object that lives until the function returns.
    DTrackChangeOptions defaults;
    const DTrackChangeOptions& options = state != nullptr ? state->options : defaults;
    // A negative author index shares the colour of author 0 instead of turning into a huge
    // unsigned number.
    const unsigned who = unsigned(author < 0 ? 0 : author);
    switch (kind) {
    case 1:
        if (options.IsDeletionColorByAuthor())
            DTrackChangeOptions::GetAuthorColor(who, out);
        else
            OSTX_TRY(options.GetDeletionColor(out));
        return kResultOk;
    case 2:
        if (options.IsInsertionColorByAuthor())
            DTrackChangeOptions::GetAuthorColor(who, out);
        else
            OSTX_TRY(options.GetInsertionColor(out));
        return kResultOk;
    case 3:
    case 4:
        if (options.IsFormattingColorByAuthor())
            DTrackChangeOptions::GetAuthorColor(who, out);
        else
            OSTX_TRY(options.GetFormattingColor(out));
        return kResultOk;
    case 5:
        if (options.IsCommentColorByAuthor())
            DTrackChangeOptions::GetCommentAuthorColor(who, out);
        else
            OSTX_TRY(options.GetCommentColor(out));
        return kResultOk;
    default:
        return kResultOk;
    }
}

ResultCode DRenderEngine::SetTrackFormatting(uint32_t style, CharFormat* format) const {
    if (format == nullptr)
        return kErrBadArgument;
    switch (style) {
    case kTrackDisplayBold: format->attributes |= kAttrBold; break;
    case kTrackDisplayItalic: format->attributes |= kAttrItalic; break;
    case kTrackDisplayUnderline:
        // The underline field holds one number, not separate bits, so the old kind must be cleared
        // first: OR-ing 1 into kind 4 would give kind 5, a different underline.
        format->attributes = (format->attributes & ~kUnderlineMask) | (1u << kUnderlineShift);
        break;
    case kTrackDisplayDoubleUnderline:
        format->attributes = (format->attributes & ~kUnderlineMask) | (3u << kUnderlineShift);
        break;
    case kTrackDisplayStrikethrough: format->attributes |= kAttrStrike; break;
    case kTrackDisplayDoubleStrikethrough: format->attributes |= kAttrDoubleStrike; break;
    default: break;
    }
    return kResultOk;
}

// Works out the format in force at cp, with tracked-change marks applied, and appends it to
// charFormats unless it equals the last entry. formatEnd receives the CP up to which the caller
// may go on without asking again.
ResultCode DRenderEngine::StoreCharFormat(uint32_t cp, uint32_t* formatEnd,
                                          IDataProvider::DCharType type,
                                          IZuvFontManager::CharacterSet charSet, bool* changed) {
    if (dataProvider == nullptr || formatEnd == nullptr)
        return kErrBadArgument;
    if (changed != nullptr)
        *changed = false;
    wdSmallCHP chp{};
    uint32_t runStart = 0, runEnd = 0;
    const ResultCode read = dataProvider->GetCharacterFormat(domain, cp, &runStart, &runEnd, &chp);
    if (read == kErrFormatNoRange) {
        // A character that no run of a damaged document covers is shown in the default
        // format: failing would stop the line, and with it the rest of the layout.
        chp = wdSmallCHP{};
        runEnd = cp + 1;
    } else if (read != kResultOk) {
        return read;
    }
    *formatEnd = runEnd;
    if (type == IDataProvider::ctSymbol) {
        VString symbol;
        uint32_t font = 0;
        OSTX_TRY(dataProvider->GetSymbolInfo(domain, cp, &symbol, &font));
        // The symbol's own font replaces the run's, and the format is limited to this one
        // character so that the next asks for the run's font again.
        chp.ftcAscii = chp.ftcFE = chp.ftcOther = uint16_t(font);
        *formatEnd = cp + 1;
    }
    // A run that ends at or before its own CP would make the caller ask again for every
    // character; it covers at least this one.
    if (*formatEnd <= cp)
        *formatEnd = cp + 1;
    CharFormat format{};
    OSTX_TRY(MapCharFormat(chp, &format));
    // Has to follow MapCharFormat, which resets the set to Western.
    format.charSet = charSet;

    DAppState* state = platformExtender != nullptr ? platformExtender->GetAppState() : nullptr;
    if (state != nullptr && state->showTrackedChanges) {
        Revision revision;
        OSTX_TRY(dataProvider->GetRevision(domain, cp, &revision));
        if (revision.kind == 1 || revision.kind == 2) {
            const uint32_t style = revision.kind == 1 ? state->options.GetDeletionType()
                                                      : state->options.GetInsertionType();
            // Style 0 leaves the text as it is, its colour included; any other style also brings
            // in the revision colour.
            if (style != 0) {
                OSTX_TRY(GetRevisionColor(revision.authorIndex, revision.kind, &format.textColor));
                OSTX_TRY(SetTrackFormatting(style, &format));
            }
        }
    }
    // Compares with the last entry alone, so formats A, B, A take three entries. Runs refer to
    // formats by index, and ParseLine takes the newest entry as the current one.
    if (!charFormats.empty() && SameFormat(charFormats.back(), format))
        return kResultOk;
    try {
        charFormats.push_back(format);
    } catch (const std::bad_alloc&) {
        return kErrLayoutNoMemory;
    }
    if (changed != nullptr)
        *changed = true;
    return kResultOk;
}

// Finding and converting the font name happens when the index differs from the cached one; size,
// flags, character set and scale go to the canvas manager on every call.
ResultCode DRenderEngine::ApplyFontInfo(const CharFormat& format, bool /*unused*/) {
    if (canvasManager == nullptr)
        return kErrBadArgument;
    if (format.fontIndex != fontIndexCache) {
        VString::EncodeType encoding = VString::kEncodeUTF16LE;
        OSTX_TRY(canvasManager->GetDeviceEncoding(&encoding));
        bool fallback = format.fontIndex == kFallbackFont || dataProvider == nullptr;
        int32_t kind = 3;
        if (!fallback) {
            wdSmallFFN font;
            // A font index the table does not hold (a damaged document) is drawn in the
            // fallback font rather than stopping the layout.
            if (dataProvider->GetFont(format.fontIndex, &font) == kResultOk &&
                fontNameCache.Copy(font.name) == kResultOk &&
                fontNameCache.Convert(encoding) == kResultOk) {
                switch (font.family) {
                case 1: kind = 2; break;
                case 2: kind = 3; break;
                case 3: kind = 1; break;
                case 4: kind = 3; break;
                case 5: kind = 4; break;
                default: kind = 0; break;
                }
                fontIndexCache = format.fontIndex;
            } else {
                fallback = true;
            }
        }
        if (fallback) {
            // The index asked for is cached although the fallback is used, so the failed lookup is
            // not repeated for the next run in the same font.
            fontIndexCache = format.fontIndex;
            kind = 3;
            ResultCode rc = fontNameCache.Copy("Arial", VString::kEncodeWindows1252);
            if (rc == kResultOk)
                rc = fontNameCache.Convert(encoding);
            if (rc != kResultOk) {
                fontIndexCache = kFallbackFont;
                fontKindCache = 3;
                return rc;
            }
        }
        fontKindCache = kind;
    }
    unsigned size = format.pointSize;
    // Raised and lowered text is drawn at two thirds of the size. Multiplying first keeps
    // precision: 11 gives 22 / 3 = 7, where dividing first would give 6.
    if ((format.attributes & (kAttrSuperscript | kAttrSubscript)) != 0)
        size = size * 2 / 3;
    // Keeps bits 0 to 3 and 8 to 11 of the attributes; the other bits are not passed on to the
    // canvas manager.
    const unsigned flags = format.attributes & 0xF0Fu;
    return canvasManager->SetFontInfo(fontNameCache, fontKindCache, format.charSet, size, flags,
                                      format.hScale);
}
