// Composing a line: reading the text over displayable ranges, the paragraph's indents, the auto
// number, measuring every character, tabs, breaking, the line height and trimming.
#include "wordproc/layout/render-engine.h"

#include <algorithm>
#include <new>

#include "core/stream.h"
#include "core/utf16.h"
#include "wordproc/layout/canvas-manager.h"

namespace {

// Starting size of charInfo. EnsureCharCapacity enlarges it for longer lines, and ResetMemberVars
// clears the entries without shrinking it.
constexpr uint32_t kInitialChars = 1000;
// Upper bound on the units asked for in one GetText call, so a short line does not fetch the whole
// paragraph. A displayable stretch of 250 units takes up to three loads, of 100, 100 and 50.
constexpr uint32_t kTextPiece = 100;

struct CodeRange {
    // Both ends belong to the range, so a single character is written with first equal to last.
    uint16_t first, last;
};

bool InRanges(uint16_t ch, const CodeRange* ranges, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (ch >= ranges[i].first && ch <= ranges[i].last)
            return true;
    return false;
}

// Characters that may not end a line.
constexpr CodeRange kLeadingChinese[] = {
    {0x0021, 0x007E}, {0x2018, 0x2018}, {0x201C, 0x201C}, {0x3008, 0x3008}, {0x300A, 0x300A},
    {0x300C, 0x300C}, {0x300E, 0x300E}, {0x3010, 0x3010}, {0x3014, 0x3014}, {0x3016, 0x3016},
    {0xFF08, 0xFF08}, {0xFF0E, 0xFF0E}, {0xFF10, 0xFF5B},
};
constexpr CodeRange kLeadingJapanese[] = {
    {0x0021, 0x007E}, {0x2018, 0x2018}, {0x201C, 0x201C}, {0x3008, 0x3008}, {0x300A, 0x300A},
    {0x300C, 0x300C}, {0x300E, 0x300E}, {0x3010, 0x3010}, {0x3014, 0x3014}, {0xFF04, 0xFF04},
    {0xFF08, 0xFF08}, {0xFF10, 0xFF5B}, {0xFF62, 0xFF62}, {0xFFE1, 0xFFE1}, {0xFFE5, 0xFFE5},
};
// Characters that may not start a line.
constexpr CodeRange kFollowingChinese[] = {
    {0x0021, 0x0021}, {0x0029, 0x0029}, {0x002C, 0x002C}, {0x002E, 0x002E}, {0x003A, 0x003B},
    {0x003F, 0x003F}, {0x005D, 0x005D}, {0x007D, 0x007D}, {0x00A8, 0x00A8}, {0x00B7, 0x00B7},
    {0x02C7, 0x02C7}, {0x02C9, 0x02C9}, {0x2014, 0x2014}, {0x2016, 0x2016}, {0x2019, 0x2019},
    {0x201D, 0x201D}, {0x2026, 0x2026}, {0x2236, 0x2236}, {0x3001, 0x3003}, {0x3005, 0x3005},
    {0x3009, 0x3009}, {0x300B, 0x300B}, {0x300D, 0x300D}, {0x300F, 0x300F}, {0x3011, 0x3011},
    {0x3015, 0x3015}, {0x3017, 0x3017}, {0xFF01, 0xFF02}, {0xFF07, 0xFF07}, {0xFF09, 0xFF09},
    {0xFF0C, 0xFF0C}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF1F}, {0xFF3D, 0xFF3D},
    {0xFF40, 0xFF40}, {0xFF5C, 0xFF5E},
};
constexpr CodeRange kFollowingJapanese[] = {
    {0x0021, 0x0021}, {0x0025, 0x0025}, {0x0029, 0x0029}, {0x002C, 0x002C}, {0x002E, 0x002E},
    {0x003F, 0x003F}, {0x005D, 0x005D}, {0x007D, 0x007D}, {0x00B0, 0x00B0}, {0x2019, 0x2019},
    {0x201D, 0x201D}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2103, 0x2103}, {0x3001, 0x3002},
    {0x3005, 0x3005}, {0x3009, 0x3009}, {0x300B, 0x300B}, {0x300D, 0x300D}, {0x300F, 0x300F},
    {0x3011, 0x3011}, {0x3015, 0x3015}, {0x3041, 0x3041}, {0x3043, 0x3043}, {0x3045, 0x3045},
    {0x3047, 0x3047}, {0x3049, 0x3049}, {0x3063, 0x3063}, {0x3083, 0x3083}, {0x3085, 0x3085},
    {0x3087, 0x3087}, {0x308E, 0x308E}, {0x309B, 0x309E}, {0x30A1, 0x30A1}, {0x30A3, 0x30A3},
    {0x30A5, 0x30A5}, {0x30A7, 0x30A7}, {0x30A9, 0x30A9}, {0x30C3, 0x30C3}, {0x30E3, 0x30E3},
    {0x30E5, 0x30E5}, {0x30E7, 0x30E7}, {0x30EE, 0x30EE}, {0x30F5, 0x30F6}, {0x30FB, 0x30FE},
    {0xFF01, 0xFF01}, {0xFF05, 0xFF05}, {0xFF09, 0xFF09}, {0xFF0C, 0xFF0C}, {0xFF0E, 0xFF0E},
    {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF1F}, {0xFF3D, 0xFF3D}, {0xFF5D, 0xFF5D}, {0xFF61, 0xFF61},
    {0xFF63, 0xFF65}, {0xFF67, 0xFF70}, {0xFF9E, 0xFF9F}, {0xFFE0, 0xFFE0},
};

// The literal is already in 16-bit units, so it is handed over as UTF-16LE without conversion.
ResultCode SetUnits(VString* out, const char16_t* text) {
    return out->Copy(reinterpret_cast<const uint16_t*>(text), VString::kEncodeUTF16LE);
}

bool IsChinese(IZuvFontManager::CharacterSet set) {
    return set == IZuvFontManager::kSimplifiedChinese ||
           set == IZuvFontManager::kTraditionalChinese;
}

// A line may not break between a and b, each judged by its own character set.
bool BreakForbidden(uint16_t a, IZuvFontManager::CharacterSet setA, uint16_t b,
                    IZuvFontManager::CharacterSet setB) {
    // The character before the gap is looked up in the leading table of its set, the one after it
    // in the following table. With Chinese sets, 0x300C before the gap or 0x3002 after it forbids
    // the break; a character of any set but Chinese and Japanese forbids nothing.
    const bool leading = IsChinese(setA) ? InRanges(a, kLeadingChinese, std::size(kLeadingChinese))
                         : setA == IZuvFontManager::kJapanese
                             ? InRanges(a, kLeadingJapanese, std::size(kLeadingJapanese))
                             : false;
    if (leading)
        return true;
    return IsChinese(setB) ? InRanges(b, kFollowingChinese, std::size(kFollowingChinese))
           : setB == IZuvFontManager::kJapanese
               ? InRanges(b, kFollowingJapanese, std::size(kFollowingJapanese))
               : false;
}

// ParseLine rewrites a drawn object that is a picture to ctPicture and gives other objects an
// icon, so these tests cover both sorts. GetWordBounds stops a word at such a character.
bool IsStandAlone(const DRenderEngine::LineCharInfo& info) {
    return info.charType == IDataProvider::ctPicture ||
           info.charType == IDataProvider::ctPageBreak ||
           info.charType == IDataProvider::ctColumnBreak || info.iconId != 0;
}

// Hard ends carry the white space flag as well, so the word scan treats them like blanks. Page and
// column breaks do not, which is why BreakLine tests for kBreakPage separately.
uint32_t BreakFlagsOf(IDataProvider::DCharType type) {
    switch (type) {
    case IDataProvider::ctParagraphEnd:
    case IDataProvider::ctLineBreak:
    case IDataProvider::ctCellEnd:
        return DRenderEngine::kBreakHardEnd | DRenderEngine::kBreakWhiteSpace;
    case IDataProvider::ctSpace:
    case IDataProvider::ctTab:
    case IDataProvider::ctAbsoluteTab:
        return DRenderEngine::kBreakWhiteSpace;
    case IDataProvider::ctPageBreak:
    case IDataProvider::ctColumnBreak:
        return DRenderEngine::kBreakPage;
    default:
        return 0;
    }
}

// True for characters that ParseLine must put in a run of their own. CalcLineHeight relies on it:
// it looks at the first character of a run to decide how the whole run is measured.
bool OwnRun(IDataProvider::DCharType t) {
    switch (t) {
    case IDataProvider::ctParagraphEnd:
    case IDataProvider::ctLineBreak:
    case IDataProvider::ctCellEnd:
    case IDataProvider::ctTab:
    case IDataProvider::ctAbsoluteTab:
    case IDataProvider::ctPageBreak:
    case IDataProvider::ctColumnBreak:
    case IDataProvider::ctOptionalHyphen:
    case IDataProvider::ctPicture:
    case IDataProvider::ctDrawnObject:
    case IDataProvider::ctSymbol:
    case IDataProvider::ctFootnoteReference:
    case IDataProvider::ctEndnoteReference:
    case IDataProvider::ctAnnotationReference:
        return true;
    default:
        // The same condition selects the unsupported-object icon in ParseLine's default case; the
        // two must stay in step, or an icon would share a run with ordinary text.
        return t == IDataProvider::ctNone || t > IDataProvider::ctAnnotationReference;
    }
}

} // namespace

DRenderEngine::DRenderEngine() = default;

// The graphics entries hold bare stream pointers, so destroying the vector would not release them.
DRenderEngine::~DRenderEngine() {
    for (GraphicInfo& g : graphics)
        if (g.graphic.dataStream)
            (void)g.graphic.dataStream->ReleaseStream();
}

ResultCode DRenderEngine::Init(IDataProvider* provider, IPlatformExtender* extender) {
    if (!provider || !extender)
        return kErrLayoutBadArgument;
    // The storage is obtained before the provider and extender are stored, so running out of
    // memory does not leave the engine half connected.
    try {
        runs.reserve(5);
        charInfo.assign(kInitialChars, LineCharInfo{});
        charFormats.reserve(5);
    } catch (const std::bad_alloc&) {
        return kErrLayoutNoMemory;
    }
    dataProvider = provider;
    platformExtender = extender;
    return 0;
}

// Null detaches the canvas manager, after which PreRenderLine refuses to compose. The pointer is
// stored before the encoding is asked for, so it stays set even if that call fails.
ResultCode DRenderEngine::SetCanvasManager(DCanvasManager* manager) {
    canvasManager = manager;
    if (!manager)
        return 0;
    return manager->GetDeviceEncoding(&deviceEncoding);
}

void DRenderEngine::ResetMemberVars() {
    if (lineStart == kNoLineCp)
        return;
    maxDrawableWidth = leftMargin = rightMargin = 0;
    lineText = VString();
    // The entries are blanked in place, which keeps the size an earlier long line has grown to.
    std::fill(charInfo.begin(), charInfo.end(), LineCharInfo{});
    charCount = 0;
    runs.clear();
    charFormats.clear();
    firstLineOfPara = endsPara = firstLineProper = pageBreakLine = false;
    justified = false;
    visibleCount = 0;
    spaceAbove = maxAscent = maxDescent = spaceBelow = 0;
    paraFormat = wdSmallPAP{};
    numberText = VString();
    numberLiteral = VString();
    numberWidth = numberTextWidth = numberX = 0;
    numberAlign = numberFollow = 0;
    numberStyle = 0;
    numberFormat = CharFormat{};
    // The streams are released before the entries holding their only pointers here are cleared.
    for (GraphicInfo& g : graphics)
        if (g.graphic.dataStream)
            (void)g.graphic.dataStream->ReleaseStream();
    graphics.clear();
    leftIndent = firstIndent = rightIndent = lineWidth = fullWidth = 0;
    numbered = overflowed = false;
    pieces.clear();
    lineStart = lineEnd = kNoLineCp;
}

// Composes the line if needed, then draws it if draw is given; without draw the call just
// measures. The order is fixed: justification moves the characters, marking the selection works on
// the moved line, and drawing comes last.
ResultCode DRenderEngine::RenderLineOfText(const RenderSettings& settings, uint32_t* nextLineStart,
                                           int32_t* lineHeight, const DrawSettings* draw) {
    if (settings.lineStart == kNoLineCp)
        return kErrLayoutBadArgument;
    ResultCode rc = 0;
    // The held line is recognised by its domain and start, so measuring a line and then drawing it
    // composes it once.
    if (settings.domain != domain || settings.lineStart != lineStart) {
        rc = PreRenderLine(settings);
    } else {
        // A reused line forgets the marks of its last drawing and joins the pieces they split.
        UnmarkSelectedCharacters();
    }
    // A reused line that is already justified must not be stretched a second time; ResetMemberVars
    // clears the flag for a new line.
    if (rc == 0 && draw && !justified)
        ApplyJustification(settings.width);
    if (rc == 0 && draw && draw->drawSelection)
        rc = MarkSelectedCharacters();
    if (rc == 0 && draw)
        rc = DrawLineOffScreen(*draw);
    // Both outputs are written after a failure too, so the result code has to be checked before
    // they are used.
    if (nextLineStart)
        *nextLineStart = lineEnd;
    if (lineHeight)
        *lineHeight = spaceAbove + maxAscent + maxDescent + spaceBelow;
    return rc;
}

ResultCode DRenderEngine::CanLineStartDifferAfterEdit(const RenderSettings& settings, int k,
                                                      bool* mayDiffer) {
    if (!mayDiffer)
        return kErrLayoutBadArgument;
    // For a k of zero or more the answer is yes without composing anything; a negative k needs the
    // line's character count.
    if (k >= 0) {
        *mayDiffer = true;
        return 0;
    }
    if (settings.domain != domain || settings.lineStart != lineStart) {
        ResultCode rc = PreRenderLine(settings);
        // If the line cannot be composed the answer errs towards yes, along with the error code.
        if (rc != 0) {
            *mayDiffer = true;
            return rc;
        }
    }
    // A line of one character can be pulled up whole onto the line above.
    *mayDiffer = charCount <= 1;
    return 0;
}

// Runs the steps in the order their data needs: ParseLine fills the text, positions and runs,
// BreakLine fixes where the line ends, the visible count feeds CalcLineHeight, and the run split
// and trimming come last because they alter the runs.
ResultCode DRenderEngine::PreRenderLine(const RenderSettings& settings) {
    if (!canvasManager || !dataProvider)
        return kErrLayoutBadArgument;
    ResetMemberVars();
    domain = settings.domain;
    lineStart = lineEnd = settings.lineStart;
    rangeEnd = settings.rangeEnd;
    leftMargin = settings.leftMargin;
    rightMargin = settings.rightMargin;
    fullWidth = settings.width;
    uint32_t n = 0;
    ResultCode rc = ParseLine(settings.width, &n);
    if (rc == 0)
        rc = BreakLine(&n);
    if (rc == 0) {
        charCount = n;
        // Trailing spaces and the closing mark are not visible, but trailing tabs are. For the
        // letters ab, two spaces and a paragraph mark, n is 5 and visibleCount 2.
        uint32_t v = n;
        while (v > 0 && (charInfo[v - 1].charType == IDataProvider::ctSpace ||
                         (charInfo[v - 1].breakFlags & kBreakHardEnd)))
            --v;
        visibleCount = v;
        rc = CalcLineHeight();
    }
    // Puts a run boundary where the visible text ends, so no run mixes visible text with trailing
    // blanks.
    if (rc == 0)
        rc = SplitRunAt(visibleCount);
    if (rc == 0 && n > 0)
        TrimLine(n);
    if (rc != 0) {
        // Forget the half-made line so that the next request composes it again.
        lineStart = kNoLineCp;
        ResetMemberVars();
        lineStart = lineEnd = kNoLineCp;
        domain = static_cast<DomainType>(7);
    }
    return rc;
}

ResultCode DRenderEngine::EnsureCharCapacity(uint32_t count) {
    // One entry more than there are characters is needed, since the entry after the last character
    // holds the x at which it ends. With 1000 entries, a count of 1000 already grows the table, to
    // 1100.
    if (count + 1 <= charInfo.size())
        return 0;
    try {
        charInfo.resize(count + 100, LineCharInfo{});
    } catch (const std::bad_alloc&) {
        return kErrLayoutNoMemory;
    }
    return 0;
}

// Appends one piece of displayable text to lineText, skipping hidden ranges. On return cp is where
// that piece starts, and loaded stays false when the range end is reached or the model has no text
// to give.
ResultCode DRenderEngine::LoadAdditionalText(uint32_t* cp, bool* loaded) {
    *loaded = false;
    uint32_t c = *cp;
    while (c < rangeEnd) {
        uint32_t start = 0, end = 0, reasons = 0;
        uint8_t displayable = 0;
        ResultCode rc =
            dataProvider->GetDisplayableRange(domain, c, &start, &end, &displayable, &reasons);
        if (rc != 0)
            return rc;
        if (end <= c)
            end = c + 1; // a model that reports no progress must not stall the line
        // Hidden text moves the CP on without adding characters, so from here on CPs and indexes
        // into lineText drift apart; pieces records by how much.
        if (!displayable) {
            c = end;
            continue;
        }
        end = std::min(end, rangeEnd);
        const uint32_t count = std::min(end - c, kTextPiece);
        VString piece;
        rc = dataProvider->GetText(domain, c, count, &piece);
        if (rc != 0)
            return rc;
        // Measuring and breaking work on UTF-16 units whatever encoding the model hands out.
        rc = piece.Convert(VString::kEncodeUTF16LE);
        if (rc != 0)
            return rc;
        const uint32_t got = std::min<uint32_t>(piece.GetNumChars(), count);
        if (got == 0)
            break;
        const uint32_t have = lineText.GetNumChars();
        rc = EnsureCharCapacity(have + got);
        if (rc != 0)
            return rc;
        rc = have == 0 ? lineText.Copy(piece, 0, got) : lineText.Concat(piece);
        if (rc != 0)
            return rc;
        // The reasons belong to the whole range, so every new unit gets them. ParseLine copies
        // them back when it writes the full entry.
        for (uint32_t i = have; i < have + got; ++i)
            charInfo[i].displayFlags = reasons;
        try {
            // Pairs the index of the piece's first unit with its CP. If ten units are held and the
            // text up to CP 30 is hidden, the entry is (10, 30), and ParseLine jumps to CP 30 on
            // reaching index 10.
            pieces.emplace_back(have, c);
        } catch (const std::bad_alloc&) {
            return kErrLayoutNoMemory;
        }
        *loaded = true;
        break;
    }
    *cp = c;
    return 0;
}

// Loads the paragraph's properties and turns its indents into pixels, kept within the given width.
// ParseLine calls it with the CP of the first displayed character, which may lie after lineStart.
ResultCode DRenderEngine::StoreParaFormat(uint32_t cp, int32_t width, int32_t* startX) {
    uint32_t paraStart = 0, paraEnd = 0;
    ResultCode rc = dataProvider->GetParagraphFormat(domain, cp, &paraStart, &paraEnd, &paraFormat);
    if (rc != 0)
        return rc;
    IDataProvider::DCharType first = IDataProvider::ctNormal;
    rc = dataProvider->GetCharType(domain, cp, &first, nullptr);
    if (rc != 0)
        return rc;
    const bool breakFirst =
        first == IDataProvider::ctPageBreak || first == IDataProvider::ctColumnBreak;
    // Compared with lineStart, not cp, so a paragraph that begins after hidden text at the head of
    // the line still counts as starting here.
    firstLineOfPara = paraStart >= lineStart;
    firstLineProper = firstLineOfPara && !breakFirst;
    // A page or column break fills a line alone, so the paragraph's real first line may be the
    // next one. With a break at CP 40 opening the paragraph, the line at 40 is firstLineOfPara but
    // not firstLineProper, and the line at 41 the reverse.
    if (!firstLineOfPara && paraStart + 1 == lineStart) {
        IDataProvider::DCharType t = IDataProvider::ctNormal;
        rc = dataProvider->GetCharType(domain, paraStart, &t, nullptr);
        if (rc != 0)
            return rc;
        if (t == IDataProvider::ctPageBreak || t == IDataProvider::ctColumnBreak)
            firstLineProper = true;
    }
    numbered = false;
    // The number is measured before the indents, which depend on its width and alignment. Later
    // lines of the paragraph need it as well, because their left indent has to clear it.
    if (paraFormat.ilfo != 0) {
        rc = StoreAutoNumberInfo(cp);
        if (rc != 0)
            return rc;
    }

    const ResolutionMetrics& m = canvasManager->metrics;
    // At least 1, as the indents are divided by it.
    const int32_t tpp = std::max(1, m.twipsPerPixel);
    const int32_t inch = m.pixelsPerInch;
    rightIndent = std::max<int32_t>(0, paraFormat.dxaRight) / tpp + rightMargin;
    // In a width under an inch the indents are dropped. Otherwise the right indent may take half
    // of what exceeds an inch: with a width of 600 and 96 pixels to the inch, at most 252.
    if (width < inch)
        rightIndent = 0;
    else
        rightIndent = std::min(rightIndent, (width - inch) / 2);
    // Leaves at least an inch between the indents. In the same example, with the right indent at
    // 252, the left ones stop at 600 - 252 - 96 = 252.
    const int32_t indentLimit = width - rightIndent - inch;

    // dxaLeft1 is relative to dxaLeft and may be negative. 720 and -360 at 15 twips per pixel give
    // 24 pixels plus the left margin; a negative sum counts as zero.
    firstIndent = std::max<int32_t>(0, paraFormat.dxaLeft + paraFormat.dxaLeft1) / tpp + leftMargin;
    // A right-aligned number (2) ends at the indent and a centred one (1) straddles it, so the
    // indent must leave room for all or half of the width; otherwise the number would start left
    // of zero.
    if (numbered && numberAlign == 2)
        firstIndent = std::max(firstIndent, numberWidth);
    else if (numbered && numberAlign == 1)
        firstIndent = std::max(firstIndent, numberWidth / 2);
    firstIndent = width < inch ? 0 : std::min(firstIndent, indentLimit);

    // With the indent at 48 and a width of 20, the number starts at 38 when centred, 28 when
    // right-aligned and 48 otherwise.
    numberX = firstIndent;
    if (numbered && numberAlign == 1)
        numberX -= numberWidth / 2;
    else if (numbered && numberAlign == 2)
        numberX -= numberWidth;

    leftIndent = std::max<int32_t>(0, paraFormat.dxaLeft) / tpp + leftMargin;
    // Every line after the first of a numbered paragraph whose first line starts left of the
    // others' indent (a hanging number) or anywhere short of it clears the number.
    if (numbered && paraFormat.dxaLeft1 < paraFormat.dxaLeft)
        leftIndent = std::max(leftIndent, numberX + numberWidth + m.markWidth);
    leftIndent = width < inch ? 0 : std::min(leftIndent, indentLimit);

    // Uses the larger of the two indents, so a picture scaled to this width fits on a first line
    // and on later ones alike.
    maxDrawableWidth = width - rightIndent - std::max(firstIndent, leftIndent);
    // This is the x of the right edge, not a length: character positions are compared with it
    // directly and already include the left indent.
    lineWidth = width - rightIndent;
    *startX = firstLineProper ? firstIndent : leftIndent;
    return 0;
}

// Fetches the paragraph's number, sets its format and font and measures it. numberWidth is the
// room kept in the layout, numberTextWidth the width of the text itself; numbered is set at the
// very end, so a failure leaves the line without a number.
ResultCode DRenderEngine::StoreAutoNumberInfo(uint32_t cp) {
    ResultCode rc = dataProvider->GetAutoNumber(domain, cp, &numberText, &numberAlign,
                                                &numberFollow, &numberStyle, &numberLiteral);
    if (rc != 0)
        return rc;
    wdSmallCHP chp{};
    rc = dataProvider->GetAutoNumberCharacterFormat(domain, cp, paraFormat.ilfo, paraFormat.ilvl,
                                                    &chp);
    if (rc != 0)
        return rc;
    rc = MapCharFormat(chp, &numberFormat);
    if (rc != 0)
        return rc;
    // An empty number text is judged as if it were a space, so that a character set can still be
    // chosen.
    const uint16_t firstUnit = numberText.GetNumChars() ? numberText.GetUCharAt(0) : u' ';
    if (IZuvFontManager* fm = canvasManager->GetFontManager())
        numberFormat.charSet = fm->GetCharacterSet(firstUnit);
    numberFormat.hScale = 1.0f;
    // The font has to be in force before anything is measured, and the call also fills
    // fontNameCache, which the bullet conversion reads.
    rc = ApplyFontInfo(numberFormat, false);
    if (rc != 0)
        return rc;
    if (numberText.GetNumChars() == 1) {
        bool converted = false;
        rc = canvasManager->ConvertBulletCharacter(&numberText, fontNameCache, &converted);
        if (rc != 0)
            return rc;
        if (converted) {
            // The converted bullet belongs to the fallback font, which must be applied now so that
            // the widths below are measured in it.
            numberFormat.fontIndex = 0xFFFF;
            rc = ApplyFontInfo(numberFormat, false);
            if (rc != 0)
                return rc;
        }
    }
    int32_t w = 0;
    // Style 23 reserves the width of a W and style -1 takes the text's exact width. Other styles
    // reserve their visible literal characters plus a wide sample, so the numbers of a list share
    // one indent: with a full stop as literal and the default sample, 1 and 12 both get the width
    // of the stop plus 99.
    if (numberStyle == 23) {
        VString sample;
        rc = SetUnits(&sample, u"W");
        if (rc == 0)
            rc = canvasManager->GetStringWidth(&sample, &w);
    } else if (numberStyle == -1) {
        rc = canvasManager->GetStringWidth(&numberText, &w);
        numberTextWidth = w;
    } else {
        for (unsigned i = 0; rc == 0 && i < numberLiteral.GetNumChars(); ++i) {
            // Blanks and control characters in the literal take no room.
            if (numberLiteral.GetUCharAt(i) <= 0x20)
                continue;
            int32_t cw = 0;
            rc = canvasManager->GetCharWidth(&numberLiteral, i, &cw);
            w += cw;
        }
        const char16_t* sampleText = numberStyle == 1   ? u"XVIII"
                                     : numberStyle == 2 ? u"xviii"
                                     : numberStyle == 3 ? u"WI"
                                     : numberStyle == 4 ? u"wi"
                                     : numberStyle == 5 ? u"24th"
                                                        : u"99";
        VString sample;
        int32_t sw = 0;
        if (rc == 0)
            rc = SetUnits(&sample, sampleText);
        if (rc == 0)
            rc = canvasManager->GetStringWidth(&sample, &sw);
        w += sw;
    }
    if (rc != 0)
        return rc;
    if (numberStyle != -1) {
        int32_t tw = 0;
        rc = canvasManager->GetStringWidth(&numberText, &tw);
        if (rc != 0)
            return rc;
        numberTextWidth = tw;
    }
    numberWidth = w;
    numbered = true;
    return 0;
}

// Finds where a tab at x ends, in pixels, with its alignment (0 left, 1 centre, 2 right, 3
// decimal) and leader. It relies on lineWidth, leftIndent and paraFormat, so StoreParaFormat must
// have run for the line.
ResultCode DRenderEngine::GetTabStop(bool absolute, uint32_t cp, int32_t x, int32_t* stop,
                                     uint32_t* kind, uint32_t* leader) {
    const ResolutionMetrics& m = canvasManager->metrics;
    const int32_t rightEdge = lineWidth;
    *kind = 0;
    *leader = 0;
    if (absolute) {
        uint32_t alignment = 0;
        ResultCode rc =
            dataProvider->GetAbsolutelyPositionedTabInfo(domain, cp, &alignment, leader);
        if (rc != 0)
            return rc;
        // A centred absolute tab centres on the whole width, whatever the paragraph's indents.
        if (alignment == 1)
            *stop = std::clamp(fullWidth / 2, leftIndent, std::max(leftIndent, rightEdge));
        else if (alignment == 2)
            *stop = rightEdge;
        else
            *stop = leftIndent;
        *kind = alignment <= 2 ? alignment : 0;
        // One pixel past the edge is enough for ParseLine's overflow test to push the tab off this
        // line, unless it is the first character.
        if (*stop < x)
            *stop = rightEdge + 1; // does not fit: the tab opens the next line
        return 0;
    }
    // On a first line that starts left of the other lines, the left indent acts as a stop before
    // the paragraph's own stops are tried.
    if (firstLineProper && x < leftIndent) {
        *stop = leftIndent;
        return 0;
    }
    const int32_t tpp = std::max(1, m.twipsPerPixel);
    // The count comes from the document, so it is held to the size of the stop arrays.
    const int count = std::clamp<int>(paraFormat.itbdMac, 0, kMaxTabStops);
    for (int i = 0; i < count; ++i) {
        // The low three bits are the alignment and the next three the leader: 0x0B means alignment
        // 3 with leader 1.
        const uint32_t tbd = uint8_t(paraFormat.rgtbd[i]);
        const uint32_t jc = tbd & 7;
        int32_t pos = paraFormat.rgdxaTab[i] / tpp + leftMargin;
        // A right tab set beyond the right edge is pulled back to it, so its text ends at the edge
        // instead of overflowing.
        if (jc == 2 && pos > rightEdge)
            pos = rightEdge;
        // A stop must lie strictly right of x, or the tab would not advance. The first match wins,
        // which relies on the stops being stored from left to right.
        if (pos <= x || jc == 4)
            continue;
        uint32_t tlc = (tbd >> 3) & 7;
        // The run flags have two bits for the leader, so codes 4 and 5 are folded into 3 and 1.
        if (tlc == 4)
            tlc = 3;
        else if (tlc == 5)
            tlc = 1;
        *stop = pos;
        *kind = jc <= 3 ? jc : 0;
        *leader = tlc <= 3 ? tlc : 0;
        return 0;
    }
    // Past the last set stop, tabs fall on a grid that starts at the left margin. With a margin of
    // 10 and a step of 48, x = 70 gives 106, and x = 58, itself on the grid, also moves on to 106.
    const int32_t step = std::max(1, m.defaultTabWidth);
    const int32_t from = x - leftMargin;
    // The double remainder keeps the result from going negative when x lies left of the margin: x
    // = 4 in the same grid gives 42, so the stop is the margin, 10.
    const int32_t mod = ((from % step) + step) % step;
    *stop = x + step - mod;
    return 0;
}

ResultCode DRenderEngine::GetReferenceString(IDataProvider::DCharType type, uint32_t cp,
                                             VString* text) {
    ResultCode rc = 0;
    if (type == IDataProvider::ctFootnoteReference)
        rc = dataProvider->GetFootnoteReferenceText(domain, cp, text);
    else if (type == IDataProvider::ctEndnoteReference)
        rc = dataProvider->GetEndnoteReferenceText(domain, cp, text);
    else
        rc = dataProvider->GetAnnotationReferenceText(domain, cp, text);
    (void)rc; // the reference then shows what the call left
    // A reference of a single unit gets a space on both sides; longer texts are left as they are.
    // The width ParseLine measures includes the spaces.
    if (text->GetNumChars() == 1) {
        VString spaced;
        rc = SetUnits(&spaced, u" ");
        if (rc == 0)
            rc = spaced.Concat(*text);
        if (rc == 0 && spaced.GetNumChars() == 2)
            rc = spaced.Concat(uint16_t(' '), VString::kEncodeUTF16LE);
        if (rc != 0)
            return rc;
        rc = text->Copy(spaced);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Places characters one by one until the line is full, a mark ends it or the text runs out. i
// indexes lineText and charInfo, c is the matching CP and x the pen position. fitCount receives
// the characters taken, and overflowed tells BreakLine that the last word may have to move down.
ResultCode DRenderEngine::ParseLine(int32_t width, uint32_t* fitCount) {
    *fitCount = 0;
    IZuvFontManager* fontManager = canvasManager->GetFontManager();
    const ResolutionMetrics& m = canvasManager->metrics;
    uint32_t i = 0;
    uint32_t c = lineStart;
    int32_t x = 0;
    uint32_t formatEnd = 0;
    bool haveFormat = false;
    IZuvFontManager::CharacterSet prevSet = IZuvFontManager::kWestern;
    bool prevOwnRun = false;
    // The pending centre, right or decimal tab that moves the characters after it.
    bool tabPending = false;
    uint32_t tabIndex = 0;
    int32_t tabStart = 0, tabStop = 0, tabApplied = 0;
    uint32_t tabKind = 0;
    int32_t decimalX = -1;
    size_t nextPiece = 0;

    for (;;) {
        // Text is fetched when the loop runs out of it, and c comes back moved past anything
        // hidden.
        if (i >= lineText.GetNumChars()) {
            bool loaded = false;
            ResultCode rc = LoadAdditionalText(&c, &loaded);
            if (rc != 0)
                return rc;
            if (!loaded)
                break;
        }
        // A new piece may begin after text that is not displayed.
        while (nextPiece < pieces.size() && pieces[nextPiece].first <= i) {
            if (pieces[nextPiece].first == i)
                c = pieces[nextPiece].second;
            ++nextPiece;
        }
        // Fetched anew on each pass, because loading a piece or replacing a character may move the
        // buffer.
        const uint16_t* units = lineText.GetWideStringPointer();
        const uint16_t ch = units[i];
        IDataProvider::DCharType type = IDataProvider::ctNormal;
        uint32_t breakClass = 0;
        ResultCode rc = dataProvider->GetCharType(domain, c, &type, &breakClass);
        if (rc != 0)
            return rc;
        // Waits for the first displayed character, whose CP identifies the paragraph even when
        // hidden text opens the line.
        if (i == 0) {
            rc = StoreParaFormat(c, width, &x);
            if (rc != 0)
                return rc;
            if (numbered && firstLineProper) {
                // Text starts behind the room kept for the number, not behind its actual text, so
                // the lines of a list stay aligned.
                x = numberX + numberWidth;
                if (numberFollow == 0) {
                    // The left indent acts as a tab stop after the number.
                    int32_t stop = 0;
                    uint32_t kind = 0, leader = 0;
                    if (x < leftIndent) {
                        stop = leftIndent;
                    } else {
                        // The number already reaches past the left indent, so the text goes to the
                        // next ordinary tab stop.
                        rc = GetTabStop(false, c, x, &stop, &kind, &leader);
                        if (rc != 0)
                            return rc;
                    }
                    x = stop;
                } else if (numberFollow == 1) {
                    x += m.markWidth;
                }
            }
            charInfo[0].x = x;
        }

        const IZuvFontManager::CharacterSet set =
            fontManager ? fontManager->GetCharacterSet(ch) : IZuvFontManager::kWestern;
        bool formatChanged = false;
        // A change of character set needs a new look-up inside one model run too, since the set is
        // part of the engine's format. A symbol brings its own font.
        if (!haveFormat || c >= formatEnd || set != prevSet || type == IDataProvider::ctSymbol) {
            bool changed = false;
            const size_t before = charFormats.size();
            rc = StoreCharFormat(c, &formatEnd, type, set, &changed);
            if (rc != 0)
                return rc;
            if (charFormats.empty())
                return kErrLayoutBadArgument;
            rc = ApplyFontInfo(charFormats.back(), false);
            if (rc != 0)
                return rc;
            // StoreCharFormat adds no entry for an equal format, so comparing the sizes shows
            // whether a new run is needed.
            formatChanged = !haveFormat || charFormats.size() != before;
            haveFormat = true;
        }
        prevSet = set;

        const bool ownRun = OwnRun(type);
        const uint32_t formatIndex = uint32_t(charFormats.size() - 1);
        // A run covers consecutive CPs in one format. Skipped hidden text breaks the sequence and
        // so opens a new run, as does a special character, both before and after itself.
        if (runs.empty() || formatChanged || c != runs.back().endCp || ownRun || prevOwnRun) {
            // A run that has not taken a character yet is overwritten, so that no empty run is
            // left in the middle of the line.
            if (!runs.empty() && runs.back().startCp == runs.back().endCp) {
                runs.back() = TextRun{c, c, formatIndex << kRunFormatShift};
            } else {
                try {
                    runs.push_back(TextRun{c, c, formatIndex << kRunFormatShift});
                } catch (const std::bad_alloc&) {
                    return kErrLayoutNoMemory;
                }
            }
        }
        prevOwnRun = ownRun;

        LineCharInfo info{x, charInfo[i].displayFlags, BreakFlagsOf(type), type, 0};
        int32_t w = 0;
        uint32_t units_taken = 1;
        bool endsLine = false;
        // Tells whether this character may pull the text back towards a pending tab stop.
        bool measured = true;
        switch (type) {
        case IDataProvider::ctSpace:
            rc = canvasManager->GetCharWidth(&lineText, i, &w);
            // A space does not move aligned text by itself. If a word follows, that word's end
            // includes the space; trailing spaces leave the text where it is.
            measured = false;
            break;
        case IDataProvider::ctParagraphEnd:
        case IDataProvider::ctLineBreak:
        case IDataProvider::ctCellEnd:
            w = m.markWidth;
            if (type != IDataProvider::ctLineBreak)
                endsPara = true;
            endsLine = true;
            measured = false; // the mark does not pull text towards a tab stop

            break;
        case IDataProvider::ctTab:
        case IDataProvider::ctAbsoluteTab: {
            int32_t stop = 0;
            uint32_t kind = 0, leader = 0;
            rc = GetTabStop(type == IDataProvider::ctAbsoluteTab, c, x, &stop, &kind, &leader);
            if (rc != 0)
                return rc;
            // At first the tab takes the full distance to its stop; for centre, right and decimal
            // stops the text behind it then eats into that width.
            w = std::max(0, stop - x);
            runs.back().runFlags |= (leader & 3) << kRunLeaderShift;
            // Absolute tabs are stored as plain tabs, so BreakLine has one type to test for.
            info.charType = IDataProvider::ctTab;
            tabPending = kind != 0;
            tabIndex = i;
            tabStart = x;
            tabStop = x + w;
            tabKind = kind;
            tabApplied = 0;
            decimalX = -1;
            break;
        }
        case IDataProvider::ctPageBreak:
        case IDataProvider::ctColumnBreak:
            // Returning with overflowed unset keeps BreakLine from moving the last word down: the
            // line ends right before the break.
            if (i != 0) {
                // The break opens the next line.
                charInfo[i].x = x;
                *fitCount = i;
                return 0;
            }
            // A break that opens the line spans the whole width from x = 0, whatever the indents.
            // pageBreakLine exempts it from the line width here and in TrimLine.
            info.x = 0;
            w = width;
            pageBreakLine = true;
            endsLine = true;
            break;
        case IDataProvider::ctOptionalHyphen:
            w = 0;
            break;
        case IDataProvider::ctNonBreakingHyphen:
            // The character is replaced in lineText itself, so that it is measured as an ordinary
            // hyphen.
            rc = lineText.SetUCharAt(i, u'-');
            if (rc == 0)
                rc = canvasManager->GetCharWidth(&lineText, i, &w);
            break;
        case IDataProvider::ctPicture:
        case IDataProvider::ctDrawnObject: {
            bool picture = type == IDataProvider::ctPicture;
            if (!picture) {
                IDataProvider::DShapeType shape{};
                rc = dataProvider->GetShapeInformation(domain, c, &shape);
                if (rc != 0)
                    return rc;
                const uint32_t kindValue = static_cast<uint32_t>(shape);
                // Shape kind 2 is handled like an inline picture. Kinds 0 and 1 show the text box
                // icon, the rest the icon for unsupported objects.
                picture = kindValue == 2;
                if (!picture)
                    info.iconId = kindValue <= 1 ? DCanvasManager::kIconTextBox
                                                 : DCanvasManager::kIconUnsupportedObject;
            }
            if (picture) {
                // The character index ties the graphic to its place in the line; CalcLineHeight
                // finds the graphic again by it.
                GraphicInfo g{i, GraphicType{0, 0, 0, 0, nullptr}};
                rc = dataProvider->GetGraphic(domain, c, type == IDataProvider::ctDrawnObject,
                                              &g.graphic);
                if (rc != 0)
                    return rc;
                try {
                    graphics.push_back(g);
                } catch (const std::bad_alloc&) {
                    // The stream has not reached graphics, so neither the destructor nor
                    // ResetMemberVars would release it.
                    if (g.graphic.dataStream)
                        (void)g.graphic.dataStream->ReleaseStream();
                    return kErrLayoutNoMemory;
                }
                int gw = 0, gh = 0;
                rc = canvasManager->GetGraphicDimensions(&graphics.back().graphic,
                                                         std::max(1, maxDrawableWidth), &gw, &gh);
                w = gw + m.lineUnit;
                info.charType = IDataProvider::ctPicture;
            } else {
                int iw = 0, ih = 0;
                rc =
                    canvasManager->GetIconDimensions(DCanvasManager::IconID(info.iconId), &iw, &ih);
                w = iw + m.lineUnit;
            }
            break;
        }
        case IDataProvider::ctSymbol: {
            VString symbol;
            uint32_t fontIndex = 0;
            rc = dataProvider->GetSymbolInfo(domain, c, &symbol, &fontIndex);
            if (rc != 0)
                return rc;
            // The stored character is replaced by the symbol's, whose font StoreCharFormat has
            // already put in force; from here on it counts as normal text.
            if (symbol.GetNumChars() == 1)
                rc = lineText.SetUCharAt(i, symbol.GetUCharAt(0));
            if (rc == 0 && symbol.GetNumChars() > 0)
                rc = canvasManager->GetCharWidth(&symbol, 0, &w);
            info.charType = IDataProvider::ctNormal;
            break;
        }
        case IDataProvider::ctFootnoteReference:
        case IDataProvider::ctEndnoteReference:
        case IDataProvider::ctAnnotationReference: {
            VString reference;
            rc = GetReferenceString(type, c, &reference);
            // The reference text is measured for its width but not put into lineText, so one CP
            // still matches one character.
            if (rc == 0 && reference.GetNumChars() > 0)
                rc = canvasManager->GetStringWidth(&reference, &w);
            break;
        }
        default:
            if (type == IDataProvider::ctNone || type > IDataProvider::ctAnnotationReference) {
                info.iconId = DCanvasManager::kIconUnsupportedObject;
                int iw = 0, ih = 0;
                rc = canvasManager->GetIconDimensions(DCanvasManager::kIconUnsupportedObject, &iw,
                                                      &ih);
                w = iw + m.lineUnit;
            } else if (IsHighSurrogate(ch)) {
                // A surrogate pair is one character: measured, fitted and broken whole.
                if (i + 1 >= lineText.GetNumChars() && c + 1 < rangeEnd) {
                    // A copy of the position is moved on, as c must stay at the high half that is
                    // being measured.
                    uint32_t next = c + 1;
                    bool loaded = false;
                    rc = LoadAdditionalText(&next, &loaded);
                    if (rc != 0)
                        return rc;
                    units = lineText.GetWideStringPointer();
                }
                // The halves belong together only when nothing hidden lies between them.
                const bool adjacent =
                    !(nextPiece < pieces.size() && pieces[nextPiece].first == i + 1 &&
                      pieces[nextPiece].second != c + 1);
                if (adjacent && i + 1 < lineText.GetNumChars() && IsLowSurrogate(units[i + 1])) {
                    rc = canvasManager->GetTextWidth(&lineText, i, 2, &w);
                    units_taken = 2;
                } else {
                    rc = canvasManager->GetCharWidth(&lineText, i, &w);
                }
            } else {
                rc = canvasManager->GetCharWidth(&lineText, i, &w);
            }
            break;
        }
        if (rc != 0)
            return rc;
        // Makes room for the entry after the character, which receives its end position.
        rc = EnsureCharCapacity(i + units_taken + 1);
        if (rc != 0)
            return rc;

        charInfo[i] = info;
        int32_t end = info.x + w;
        // The low half gets an entry of no width at the pair's end, so indexes into charInfo and
        // lineText stay equal.
        if (units_taken == 2)
            charInfo[i + 1] = LineCharInfo{end, info.displayFlags, 0, type, 0};
        charInfo[i + units_taken].x = end;

        // Characters after a centre, right or decimal tab move towards its stop.
        if (measured && tabPending && i > tabIndex) {
            // The position of the first full stop is kept without the shift applied so far, so
            // that it can be compared with the unshifted ends.
            if (tabKind == 3 && decimalX < 0 && ch == u'.')
                decimalX = info.x - tabApplied;
            // The shift is worked out afresh from unshifted positions. For a stop at 200 and text
            // 40 wide, the unshifted end is 240: a right tab shifts by -40 (160 to 200) and a
            // centre tab by -20 (180 to 220). A decimal tab acts like a right tab up to the point
            // and then holds the point at the stop.
            const int32_t unshiftedEnd = end - tabApplied;
            int32_t target = 0;
            if (tabKind == 2 || (tabKind == 3 && decimalX < 0))
                target = tabStop - unshiftedEnd;
            else if (tabKind == 1)
                target = (tabStop - unshiftedEnd) + (unshiftedEnd - tabStop) / 2;
            else
                target = tabStop - decimalX;
            // Text moves left by no more than the tab's own width and is not moved right, so long
            // text closes the tab up and then runs on.
            target = std::min(0, std::max(target, tabStart - tabStop));
            const int32_t delta = target - tabApplied;
            if (delta != 0) {
                // Moves every entry behind the tab, the closing one included. The first of them is
                // the tab's own end, so the tab narrows by the same amount.
                for (uint32_t k = tabIndex + 1; k <= i + units_taken; ++k)
                    charInfo[k].x += delta;
                end += delta;
            }
            tabApplied = target;
        }

        // Spaces and closing marks may stand past the right edge; other characters end the line
        // there. The test uses the position after the tab shift, so text pulled back by a tab can
        // still fit.
        if (i > 0 && end > lineWidth && type != IDataProvider::ctSpace &&
            !(info.breakFlags & kBreakHardEnd)) {
            // The line is full: this character is not taken; its entry closes the line.
            overflowed = true;
            *fitCount = i;
            // The run may have been opened for the character that is not taken.
            if (runs.back().startCp == runs.back().endCp)
                runs.pop_back();
            return 0;
        }
        // Taking at least one character keeps a very narrow line from coming back empty. Its end
        // is drawn in to the edge, or the character itself is if it would start beyond it.
        if (i == 0 && end > lineWidth && !pageBreakLine) {
            // A first character wider than the line is still taken.
            if (info.x > lineWidth) {
                charInfo[0].x = lineWidth;
                end = lineWidth + w;
            } else {
                end = lineWidth;
            }
            charInfo[units_taken].x = end;
            if (units_taken == 2)
                charInfo[1].x = end;
        }
        x = end;
        i += units_taken;
        c += units_taken;
        // Grows in step with the characters taken, so a run's CP length equals its character
        // count; RunCharIndex, CutRunsTo and SplitRunAt depend on that.
        runs.back().endCp = c;
        if (endsLine)
            break;
    }
    // There was nothing to display. The empty run sits at c, past the hidden text, so the next
    // line starts after it.
    if (runs.empty()) {
        try {
            runs.push_back(TextRun{c, c, 0});
        } catch (const std::bad_alloc&) {
            return kErrLayoutNoMemory;
        }
        charInfo[0] = LineCharInfo{leftMargin, 0, 0, IDataProvider::ctNormal, 0};
        lineEnd = c;
    }
    charInfo[i] = LineCharInfo{x, 0, 0, IDataProvider::ctNormal, 0};
    *fitCount = i;
    return 0;
}

// Finds the unbreakable stretch around index, looking no further than count. Outside Chinese and
// Japanese it is a stretch of equal blank or non-blank state; inside them it grows while a break
// is forbidden.
void DRenderEngine::GetWordBounds(uint32_t index, uint32_t count, uint32_t* start,
                                  uint32_t* end) const {
    const uint16_t* units = lineText.GetWideStringPointer();
    IZuvFontManager* fm = canvasManager->GetFontManager();
    auto setOf = [&](uint32_t k) {
        return fm ? fm->GetCharacterSet(units[k]) : IZuvFontManager::kWestern;
    };
    auto isSpace = [&](uint32_t k) { return (charInfo[k].breakFlags & kBreakWhiteSpace) != 0; };
    const IZuvFontManager::CharacterSet set = setOf(index);
    const bool cjk = IsChinese(set) || set == IZuvFontManager::kJapanese;
    if (IsStandAlone(charInfo[index])) {
        *start = index;
        *end = index + 1;
        return;
    }
    if (!cjk || isSpace(index)) {
        const bool space = isSpace(index);
        uint32_t s = index, e = index + 1;
        while (s > 0 && isSpace(s - 1) == space && !IsStandAlone(charInfo[s - 1]))
            --s;
        while (e < count && isSpace(e) == space && !IsStandAlone(charInfo[e]))
            ++e;
        *start = s;
        *end = e;
        return;
    }
    // The leading and following sets are those of the character at the index.
    auto forbidden = [&](uint32_t a) { // between a and a + 1
        // Keeps the two halves of a surrogate pair in one word.
        if (IsLowSurrogate(units[a + 1]))
            return true;
        return BreakForbidden(units[a], set, units[a + 1], set);
    };
    uint32_t e = index;
    while (e + 1 < count && forbidden(e))
        ++e;
    *end = e + 1;
    // Scanning left, the word starts after the first allowed break before the index, so that
    // a following character never opens a line and a leading one never ends it.
    uint32_t s = index;
    // If an opening bracket 0x300C stands before the character that does not fit, the word starts
    // at the bracket and both go to the next line.
    while (s > 0 && forbidden(s - 1))
        --s;
    *start = s;
}

// Turns the number of characters that fit into the number the line keeps, then cuts the runs and
// sets lineEnd to match. If the line did not overflow, the count stays as ParseLine gave it.
ResultCode DRenderEngine::BreakLine(uint32_t* fitCount) {
    uint32_t n = *fitCount;
    if (overflowed && n > 0) {
        const LineCharInfo& last = charInfo[n - 1];
        // After a blank or a page break the line can simply end at this point.
        if (last.breakFlags & (kBreakWhiteSpace | kBreakPage)) {
            // A tab before a word that does not fit goes to the next line with the word.
            if (last.charType == IDataProvider::ctTab && n >= 2 &&
                !(charInfo[n].breakFlags & kBreakWhiteSpace))
                n -= 1;
        } else {
            uint32_t s = 0, e = 0;
            // The character that did not fit has its entry at n, so the count passed is n + 1. For
            // ab cd overflowing at the d, index 4, the word starts at 3 and the line keeps ab and
            // the space.
            GetWordBounds(n, n + 1, &s, &e);
            // A start of 0 means the word fills the whole line; moving it down would leave nothing
            // here, so it is cut where the line is full.
            if (s > 0) {
                n = s;
                // A tab right before the word goes down with it, provided at least one character
                // stays.
                if (s > 1 && charInfo[s - 1].charType == IDataProvider::ctTab)
                    n = s - 1;
            }
        }
    }
    CutRunsTo(n);
    if (runs.size() > 1 && runs.back().startCp == runs.back().endCp)
        runs.pop_back();
    *fitCount = n;
    // Taken from the runs rather than from n, since hidden text makes CPs run ahead of the
    // character count.
    lineEnd = runs.empty() ? lineStart : runs.back().endCp;
    // Text the model will not hand out ends the line at the range end, so that a caller
    // stepping line by line always moves on.
    if (n == 0 && lineEnd == lineStart && lineStart < rangeEnd)
        lineEnd = rangeEnd;
    return 0;
}

// Gives the character index at which a run starts, by adding up the lengths before it; a run
// number past the end gives the total.
uint32_t DRenderEngine::RunCharIndex(size_t run) const {
    uint32_t k = 0;
    for (size_t r = 0; r < run && r < runs.size(); ++r)
        k += runs[r].endCp - runs[r].startCp;
    return k;
}

// Shortens the runs to the first count characters. Runs of 4, 3 and 5 cut to 6 become 4 and 2.
void DRenderEngine::CutRunsTo(uint32_t count) {
    uint32_t k = 0;
    size_t r = 0;
    for (; r < runs.size(); ++r) {
        const uint32_t len = runs[r].endCp - runs[r].startCp;
        // With a count exactly at a run's end, that run stays whole and the next is dropped, so no
        // empty run is made. A count of 0 keeps the first run, empty, which still carries a format
        // for the line height.
        if (k + len >= count) {
            runs[r].endCp = runs[r].startCp + (count - k);
            ++r;
            break;
        }
        k += len;
    }
    runs.resize(std::min(r, runs.size()));
}

// Splits the run that contains index in two with the same flags; an index already on a run
// boundary changes nothing. A run from CP 10 to 15 split after three characters becomes 10 to 13
// and 13 to 15.
ResultCode DRenderEngine::SplitRunAt(uint32_t index) {
    uint32_t k = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const uint32_t len = runs[r].endCp - runs[r].startCp;
        if (index > k && index < k + len) {
            // Copied before the insertion, which may move the stored runs.
            TextRun right = runs[r];
            right.startCp = runs[r].startCp + (index - k);
            runs[r].endCp = right.startCp;
            try {
                runs.insert(runs.begin() + long(r) + 1, right);
            } catch (const std::bad_alloc&) {
                return kErrLayoutNoMemory;
            }
            return 0;
        }
        k += len;
    }
    return 0;
}

// Gives the height above and below the baseline for text in a format, or for an icon if iconId is
// set. In the text case the format's font stays applied on the canvas manager.
ResultCode DRenderEngine::GetAppliedFontHeightComponents(const CharFormat& format, uint32_t iconId,
                                                         int32_t* ascent, int32_t* descent) {
    const ResolutionMetrics& m = canvasManager->metrics;
    if (iconId != 0) {
        int w = 0, h = 0;
        ResultCode rc = canvasManager->GetIconDimensions(DCanvasManager::IconID(iconId), &w, &h);
        if (rc != 0)
            return rc;
        *ascent = h - m.lineUnit;
        *descent = m.lineUnit;
        return 0;
    }
    ResultCode rc = ApplyFontInfo(format, false);
    if (rc != 0)
        return rc;
    int height = 0, desc = 0;
    rc = canvasManager->GetFontHeight(&height, &desc);
    if (rc != 0)
        return rc;
    *ascent = height - desc;
    *descent = desc;
    // Raised or lowered text reaches half its ascent further.
    const int32_t shift = *ascent / 2;
    // A font 16 high with a descent of 4 has an ascent of 12; raised text then needs 18 above the
    // baseline, and lowered text 10 below it.
    if (format.attributes & kAttrSuperscript)
        *ascent += shift;
    else if (format.attributes & kAttrSubscript)
        *descent += shift;
    return 0;
}

// Takes the greatest ascent and descent over the runs and the number, then adds the paragraph's
// spacing. It needs visibleCount, endsPara and the first-line flags to be set already.
ResultCode DRenderEngine::CalcLineHeight() {
    const ResolutionMetrics& m = canvasManager->metrics;
    maxAscent = maxDescent = 0;
    uint32_t index = 0;
    for (const TextRun& run : runs) {
        const uint32_t len = run.endCp - run.startCp;
        const LineCharInfo& first = charInfo[index];
        int32_t a = 0, d = 0;
        if (len > 0 && (first.charType == IDataProvider::ctPageBreak ||
                        first.charType == IDataProvider::ctColumnBreak)) {
            // A break has no font of its own, so the reference height is shared out: 17 gives 8
            // below the baseline and 9 above.
            d = m.refFontHeight / 2;
            a = m.refFontHeight - d;
        } else if (len > 0 && first.charType == IDataProvider::ctPicture) {
            int w = 0, h = 0;
            for (GraphicInfo& g : graphics)
                if (g.charIndex == index) {
                    ResultCode rc = canvasManager->GetGraphicDimensions(
                        &g.graphic, std::max(1, maxDrawableWidth), &w, &h);
                    if (rc != 0)
                        return rc;
                }
            // A picture stands on the baseline, with its whole height counted as ascent.
            a = h;
        } else {
            const uint32_t f = run.runFlags >> kRunFormatShift;
            // A line without displayable text has a run but no stored format; the run then adds no
            // height.
            if (f < charFormats.size()) {
                const CharFormat& format = charFormats[f];
                ResultCode rc =
                    GetAppliedFontHeightComponents(format, len > 0 ? first.iconId : 0, &a, &d);
                if (rc != 0)
                    return rc;
                const int32_t depth =
                    UnderlineDepth((format.attributes & kUnderlineMask) >> kUnderlineShift);
                // Blanks at the end of the line do not make it deeper for their underline, yet a
                // line with nothing visible still counts its first run.
                if (depth > 0 && index < std::max<uint32_t>(visibleCount, 1)) {
                    int32_t reach = depth * m.lineUnit;
                    const int32_t baseAscent = a;
                    if (format.attributes & kAttrSubscript)
                        reach += baseAscent / 2;
                    else if (format.attributes & kAttrSuperscript)
                        reach -= baseAscent / 2;
                    d = std::max(d, reach);
                }
            }
        }
        maxAscent = std::max(maxAscent, a);
        maxDescent = std::max(maxDescent, d);
        index += len;
    }
    // The number is shown on the paragraph's proper first line, so its font affects the height
    // there and nowhere else.
    if (firstLineProper && numbered) {
        int32_t a = 0, d = 0;
        ResultCode rc = GetAppliedFontHeightComponents(numberFormat, 0, &a, &d);
        if (rc != 0)
            return rc;
        maxAscent = std::max(maxAscent, a);
        maxDescent = std::max(maxDescent, d);
    }
    const int32_t tpp = std::max(1, m.twipsPerPixel);
    const int32_t h = maxAscent + maxDescent;
    spaceAbove = spaceBelow = 0;
    if (paraFormat.fMultLinespace == 0) {
        const int32_t k = m.refFontHeight == 0 ? 1 : 240 / m.refFontHeight;
        const int32_t line =
            paraFormat.dyaLine < 0 ? -int32_t(paraFormat.dyaLine) : int32_t(paraFormat.dyaLine);
        spaceAbove = std::max(0, (line - h * k) / tpp);
    }
    // The cap keeps the value within the signed range before it is converted.
    if (firstLineProper)
        spaceAbove += int32_t(std::min<uint32_t>(paraFormat.dyaBefore, 0x7FFFFFF)) / tpp;
    if (firstLineOfPara && paraFormat.fPageBreakBefore)
        spaceAbove += m.refFontHeight;
    if (paraFormat.fMultLinespace == 1 && paraFormat.dyaLine > 240)
        spaceBelow = (h * (paraFormat.dyaLine - 240) / 240) / std::max(1, m.spacingDivisor);
    if (endsPara)
        spaceBelow += int32_t(std::min<uint32_t>(paraFormat.dyaAfter, 0x7FFFFFF)) / tpp;
    return 0;
}

// Drops characters that end past the right edge, such as trailing spaces, from the runs. lineEnd
// and charCount are left alone, so the dropped characters still belong to this line and the next
// does not begin with them.
void DRenderEngine::TrimLine(uint32_t count) {
    const int32_t limit = pageBreakLine ? fullWidth : lineWidth;
    uint32_t keep = count;
    // The entry at keep holds the end of the last character kept. At least one character stays,
    // even if it is too wide.
    while (keep > 1 && charInfo[keep].x > limit) {
        --keep;
        // Never between the halves of a surrogate pair.
        if (keep > 1 && IsLowSurrogate(lineText.GetUCharAt(keep)) &&
            IsHighSurrogate(lineText.GetUCharAt(keep - 1)))
            --keep;
    }
    if (keep < count)
        CutRunsTo(keep);
}
