// The slide renderer's text: a shape's text block laid out in its text rectangle (insets,
// anchoring, wrapping, tabs, spacing), drawn with bullets, auto-numbers, alignment, underlines
// and the current find results, or only measured for a table row's height.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "core/vstring.h"
#include "graphics/canvas.h"
#include "graphics/font.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/find-result-list.h"
#include "slides/engine/slide-rendering-text-imp.h"

namespace Brommel_Ostrane_Stagewell {

namespace slide_rendering_text {

// Lays out one text block of a shape and draws or measures it. DrawTextBlock and
// PreRenderTextblock both enter through RunTextBlock, which gathers the text and its format runs
// in a pass object and publishes it in m_textPass for the deeper calls. LayOutTextBlock then walks
// the text line by line: GetNextLineInfo builds each line from GetNextWordInfo's words, which rest
// on MeasureChar and SelectRunFont. Character widths, words and the current font are remembered in
// the pass, so a change to the runs must clear them, as ShrinkTextToFit does. Only one pass may be
// active at a time.
constexpr uint16_t kTab = 9;
constexpr uint16_t kLineBreak = 11; // vertical tab: a line break inside a paragraph
constexpr uint16_t kParagraphEnd = 13;
constexpr uint16_t kBulletChar = 0x2022;

/// Text rectangles start this far right of the anchor (master units).
constexpr int32_t kTextLeftMargin = 72;
/// What an indent grows by when the bullet would sit where the text starts (master units).
constexpr int32_t kBulletGap = 90;
/// Default tab stops (master units: half an inch).
constexpr int32_t kDefaultTabStop = 720;
/// EMU per inch and master units per inch.
constexpr int64_t kEmuPerInch = 914400;
constexpr int64_t kMasterPerInch = 576;
/// An Open XML text body sits this much further out on the left, top and right.
constexpr int32_t kXmlBodyLeft = -102;
constexpr int32_t kXmlBodyTop = -40;
constexpr int32_t kXmlBodyRight = 50;

// The hyphen counts as blank too, so a line may break after it and its width goes to the word's
// break width.
bool IsBlank(uint16_t ch) {
    return ch == kTab || ch == kLineBreak || ch == kParagraphEnd || ch == ' ' || ch == '-';
}

// A null shape counts as having no properties; PropValue has no such check, so it is called after
// this one.
bool PropSet(const ShapeRenderData* shape, unsigned slot) {
    return shape && (shape->props[slot].flags & kPptPropSet) != 0;
}

uint32_t PropValue(const ShapeRenderData* shape, unsigned slot) {
    return shape->props[slot].value;
}

int32_t InsetOf(const ShapeRenderData* shape, unsigned slot) {
    // Insets are EMU; a hostile value must not overflow on the way to master units.
    const int64_t emu = int32_t(PropValue(shape, slot));
    // An inset of 91440 EMU gives 57.6 master units and is cut to 57; negative insets stay
    // negative.
    return int32_t(std::clamp<int64_t>(emu * kMasterPerInch / kEmuPerInch, INT32_MIN, INT32_MAX));
}

/// Vertical placement of a text block.
enum class VAnchor { kTop, kMiddle, kBottom };

// Sorts the anchor codes by vertical place alone; AnchorCentres reads the same code for horizontal
// centring. Code 3, for example, is top and centred, code 2 bottom and not centred.
VAnchor AnchorOf(uint32_t value, bool set) {
    if (!set)
        return VAnchor::kTop;
    switch (value) {
    case 1:
    case 4:
        return VAnchor::kMiddle;
    case 2:
    case 7:
    case 5:
    case 9:
        return VAnchor::kBottom;
    default:
        return VAnchor::kTop;
    }
}

// The answer is only a default: a paragraph that sets its own alignment overrides it.
bool AnchorCentres(uint32_t value, bool set) {
    if (!set)
        return false;
    return value == 1 || value == 3 || value == 4 || value == 5 || value == 8 || value == 9;
}

/// Drawing far off the target shows nothing, and positions out there (from huge spacing or
/// sizes in a file) are kept away from the canvas, whose arithmetic expects sane ones.
constexpr int64_t kOffTargetSlack = 4096;
constexpr int64_t kFarAway = int64_t(1) << 24;

// Takes 64-bit positions so that the test comes before any narrowing. The slack of 4096 pixels
// lets a glyph that starts off the edge still show the part that reaches in.
bool NearTarget(int64_t x, int64_t y, int32_t width, int32_t height) {
    return x > -kOffTargetSlack && y > -kOffTargetSlack && x < int64_t(width) + kOffTargetSlack &&
           y < int64_t(height) + kOffTargetSlack;
}

// Limits a coordinate to 16777216 either way, leaving room for the canvas to add widths to it.
int32_t Tame(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -kFarAway, kFarAway));
}

/// Owns a block's text as the slide hands it out (new[]).
struct TextHolder {
    uint16_t* text = nullptr;
    ~TextHolder() { delete[] text; }
};

} // namespace slide_rendering_text

// Finds the first run that starts after the offset and steps back one: with runs starting at 0 and
// 10, offset 9 gives the first and 10 the second. The runs must be in ascending order and there
// must be at least one, which FetchTextRuns ensures.
const PrvParaRun& PrvTextBlockPass::ParaAt(uint32_t offset) const {
    auto it = std::upper_bound(paras.begin(), paras.end(), offset,
                               [](uint32_t at, const PrvParaRun& run) { return at < run.start; });
    return it == paras.begin() ? paras.front() : *(it - 1);
}

// Gives an index where ParaAt gives a reference, because SelectRunFont compares run numbers to see
// whether the font must change.
size_t PrvTextBlockPass::CharRunAt(uint32_t offset) const {
    auto it = std::upper_bound(chars.begin(), chars.end(), offset,
                               [](uint32_t at, const PrvCharRun& run) { return at < run.start; });
    return it == chars.begin() ? 0 : size_t(it - chars.begin()) - 1;
}

// Ideographs from 0x4E00 to 0x9FBF each end a word, so a line can break between any two of them
// without a space.
bool DPowerPointSlideRendering::IsWordBreakChar(uint16_t ch) {
    return slide_rendering_text::IsBlank(ch) || (ch >= 0x4E00 && ch <= 0x9FBF);
}

// The sign selects the meaning: a negative value is a fixed length, zero or more is a percentage
// of the line height.
int32_t DPowerPointSlideRendering::ComputeSpacingPixels(int32_t value, uint32_t lineHeight,
                                                        DRatio ratio) {
    if (value < 0) {
        // A length in master units, taken to whole points first.
        const int64_t magnitude = -int64_t(value);
        // Rounds to the nearest multiple of 8, one point: -100 becomes 104 master units before
        // scaling.
        const int64_t rounded = (magnitude + 4) / 8 * 8;
        return PptScaleLength(rounded, ratio);
    }
    const int64_t pixels = int64_t(value) * lineHeight / 100;
    return int32_t(std::min<int64_t>(pixels, INT32_MAX));
}

// Puts a run's font on the canvas and notes its metrics. The character set is part of the key
// because one run can mix scripts that need different faces.
ResultCode DPowerPointSlideRendering::SelectRunFont(PrvTextBlockPass* pass, size_t run,
                                                    uint16_t ch) {
    // Without a font manager every character is treated as Western.
    const auto charSet =
        m_fontManager ? m_fontManager->GetCharacterSet(ch) : IZuvFontManager::kWestern;
    // This shortcut holds only while nobody else sets a font on the canvas; DrawBullet does, and
    // so resets fontRun to -1.
    if (pass->fontRun == int64_t(run) && pass->fontCharSet == uint32_t(charSet))
        return kResultOk;
    OSTX_TRY(SetCharAttsGivenCharFmt(&pass->chars[run].format, charSet, pass->ratio));
    // Recorded only after the font was set, so a failure does not leave the pass claiming a font
    // the canvas does not hold.
    pass->fontRun = int64_t(run);
    pass->fontCharSet = uint32_t(charSet);
    unsigned short ascent = 0, descent = 0, height = 0;
    if (m_canvas->GetCurrentFontProperties(nullptr, &ascent, &descent, &height, nullptr) !=
        kResultOk) {
        ascent = 0;
        height = 0;
    }
    const uint32_t size = PptRunPixelSize(pass->chars[run].format, pass->ratio);
    // A canvas without metrics still gives lines a height: the font's size.
    pass->fontHeight = height ? height : uint16_t(std::min<uint32_t>(size, 0xFFFF));
    // With no ascent reported, four fifths of the height stands in: 20 pixels gives 16.
    pass->fontAscent = ascent ? ascent : uint16_t(pass->fontHeight * 4 / 5);
    return kResultOk;
}

// Gives a character's width, measuring it on first use and remembering it by offset.
ResultCode DPowerPointSlideRendering::MeasureChar(PrvTextBlockPass* pass, uint32_t offset,
                                                  uint32_t* width) {
    const uint16_t ch = pass->text[offset];
    *width = 0;
    // Control characters take no room, and the canvas is not asked about them.
    if (ch < 0x20 && ch != slide_rendering_text::kTab)
        return kResultOk;
    // Zero doubles as the mark for not measured, so a character that really is 0 wide is simply
    // measured again.
    if (pass->widths[offset] != 0) {
        *width = pass->widths[offset];
        return kResultOk;
    }
    OSTX_TRY(SelectRunFont(pass, pass->CharRunAt(offset), ch));
    unsigned w = 0;
    // A tab's own advance stands for it inside a word; stops are applied on the line.
    if (m_canvas->GetUCharPixWidth(ch == slide_rendering_text::kTab ? uint16_t(' ') : ch, &w) !=
        kResultOk)
        w = 0;
    // The table stores one byte per character. The capped value is also the one returned, so the
    // first call and later ones agree.
    w = std::min(w, 255u);
    pass->widths[offset] = uint8_t(w);
    *width = w;
    return kResultOk;
}

// Collects one word from the offset: its visible characters and then the blanks behind them, with
// the two widths kept apart. The result is cached by starting offset.
ResultCode DPowerPointSlideRendering::GetNextWordInfo(ISlide* slide, uint32_t index,
                                                      uint32_t textType, const uint16_t* text,
                                                      uint32_t length, uint32_t offset,
                                                      uint8_t* widths, PrvWordInfoCacheItem* word) {
    (void)slide;
    (void)index;
    (void)textType;
    (void)widths;
    PrvTextBlockPass* pass = m_textPass;
    // The caches are indexed by offset into the pass's own text, so any other text or length is
    // refused.
    if (!pass || !word || text != pass->text || length != pass->length || offset >= length)
        return kErrBadArgument;
    if (PrvWordInfoCacheItem* cached = pass->words[offset]) {
        *word = *cached;
        return kResultOk;
    }
    PrvWordInfoCacheItem w{offset, 0, 0, offset, 0, 0};
    bool afterBreak = false;
    // No run has this index, so the first character always sets the font and gives the word its
    // height and ascent.
    size_t run = SIZE_MAX;
    uint32_t runSize = 0;
    uint32_t at = offset;
    while (at < length) {
        const uint16_t ch = text[at];
        // The blanks stay with the word before them: for "ab  cd" the word from 0 ends at 4, with
        // a and b in its width and both spaces in its break width.
        if (afterBreak && !slide_rendering_text::IsBlank(ch))
            break;
        const size_t thisRun = pass->CharRunAt(at);
        if (thisRun != run) {
            run = thisRun;
            // A word can span several runs; its height and ascent grow to suit the tallest rather
            // than the last.
            OSTX_TRY(SelectRunFont(pass, run, ch));
            runSize = PptRunPixelSize(pass->chars[run].format, pass->ratio);
            if (w.height < runSize + 2)
                w.height = std::max<uint32_t>(w.height, pass->fontHeight);
            w.ascent = std::max<uint32_t>(w.ascent, pass->fontAscent);
        }
        uint32_t cw = 0;
        OSTX_TRY(MeasureChar(pass, at, &cw));
        if (slide_rendering_text::IsBlank(ch))
            w.breakWidth += cw;
        else
            w.width += cw;
        ++at;
        // A line break ends its word as a paragraph mark does: what follows it, even a bare
        // paragraph mark, starts the next line (as the outline view lays it out).
        if (ch == slide_rendering_text::kParagraphEnd || ch == slide_rendering_text::kLineBreak)
            break;
        // Only marks that a break is possible; the loop goes on so that following blanks still
        // join this word.
        if (IsWordBreakChar(ch))
            afterBreak = true;
    }
    w.endOffset = at;
    OSTX_TRY(m_wordCache.AddItem(w));
    DList<PrvWordInfoCacheItem>::Item* node = nullptr;
    // The pass keeps a pointer into the cache's own node, so emptying the cache makes these
    // pointers stale and they must be cleared with it. If the lookup fails, the word is merely
    // built again next time.
    if (m_wordCache.GetElement(m_wordCache.GetCount() - 1, &node) == kResultOk)
        pass->words[offset] = &node->element;
    *word = w;
    return kResultOk;
}

namespace slide_rendering_text {

// Gives the first default stop strictly to the right of x. With stops every 72 pixels, x = 100
// goes to 144, and so does x = 72.
int32_t NextTabStop(const PrvTextBlockPass* pass, const PowerPointParaFormat& para, int32_t x) {
    const int64_t unit = (para.mask & kPptParaDefaultTab) && para.defaultTab != 0
                             ? int64_t(para.defaultTab)
                             : slide_rendering_text::kDefaultTabStop;
    int32_t step = PptScaleLength(unit, pass->ratio);
    // A tiny ratio can scale the distance to 0, which must not reach the division below.
    if (step < 1)
        step = 1;
    const int64_t next = (int64_t(std::max(x, 0)) / step + 1) * step;
    return int32_t(std::min<int64_t>(next, INT32_MAX));
}

/// Where a tab at `x` takes the text: to the paragraph's text indent while that lies ahead,
/// else to the next default stop.
int32_t TabTarget(const PrvTextBlockPass* pass, const PowerPointParaFormat& para, int64_t x) {
    // Strictly ahead: text already at the indent moves on to a default stop, so the tab still
    // advances.
    if (int64_t(pass->textIndent) > x)
        return pass->textIndent;
    return NextTabStop(pass, para, int32_t(std::clamp<int64_t>(x, 0, INT32_MAX)));
}

} // namespace slide_rendering_text

// Adds words until the next would reach the end of the room, or a tab, line break or paragraph
// mark ends the line. Returns the line's end, width, height and ascent; it draws nothing.
ResultCode DPowerPointSlideRendering::GetNextLineInfo(ISlide* slide, uint32_t index,
                                                      uint32_t textType, const uint16_t* text,
                                                      uint32_t length, uint32_t offset,
                                                      uint32_t indent, uint32_t room, bool wrap,
                                                      uint8_t* widths, PrvLineInfo* line) {
    PrvTextBlockPass* pass = m_textPass;
    if (!pass || !line || offset >= length)
        return kErrBadArgument;
    const PowerPointParaFormat& para = pass->ParaAt(offset).format;
    *line = PrvLineInfo{0, 0, offset, 0};
    int64_t x = indent;
    int64_t pending = 0; // break width of the last word, counted once another word follows
    bool empty = true;
    uint32_t at = offset;
    while (at < length) {
        PrvWordInfoCacheItem word{};
        OSTX_TRY(GetNextWordInfo(slide, index, textType, text, length, at, widths, &word));
        // The blanks behind the last word are added only once another word follows, so trailing
        // spaces neither force a wrap nor count in the width. Words of 40 and 50 with a space of 5
        // reach 95.
        const int64_t reach = x + pending + word.width;
        // The first word is accepted however wide it is; without the `empty` test a word wider
        // than the room would never be placed and the layout could not advance.
        if (wrap && !empty && reach >= int64_t(room))
            break;
        x = reach;
        pending = word.breakWidth;
        bool ends = false;
        uint32_t end = word.endOffset;
        // A word may carry tabs and marks among its trailing blanks, and these change the position
        // or end the line.
        for (uint32_t i = word.offset; i < word.endOffset && !ends; ++i) {
            const uint16_t ch = text[i];
            if (ch == slide_rendering_text::kTab) {
                // The stop takes the place of whatever blank came before it in the word.
                const int32_t stop = slide_rendering_text::TabTarget(pass, para, x);
                pending = 0;
                // Without wrapping, a stop beyond the room is simply taken and the line goes on.
                if (wrap && stop > int64_t(room)) {
                    // A stop past the room ends the line after the tab.
                    end = i + 1;
                    // Ending just after the tab can cut a word in two; the rest starts a new word
                    // at its own offset. LayOutTextBlock notices the same case and starts the next
                    // line at the first stop.
                    ends = true;
                } else {
                    x = stop;
                }
            } else if (ch == slide_rendering_text::kLineBreak ||
                       ch == slide_rendering_text::kParagraphEnd) {
                ends = true;
            }
        }
        // The tallest word sets the line's height, and the deepest ascent sets the baseline that
        // all its words share.
        line->height = std::max(line->height, word.height);
        line->ascent = std::max(line->ascent, word.ascent);
        line->endOffset = end;
        empty = false;
        at = end;
        if (ends)
            break;
    }
    // The starting indent is left out, so that the caller can align the line within the space
    // behind it.
    const int64_t width = x - int64_t(indent);
    line->width = uint32_t(std::clamp<int64_t>(width, 0, INT32_MAX));
    return kResultOk;
}

// Measures a bullet or number and, when `draw` is set, paints it. It borrows the canvas's font and
// colour, restores the colour and marks the font as changed. The string may be replaced by a dash,
// which the caller then sees.
ResultCode DPowerPointSlideRendering::DrawBullet(ISlide* slide, const PowerPointParaFormat* para,
                                                 const PowerPointCharFormat* chars, VString* bullet,
                                                 DPoint at, uint32_t lineHeight, bool draw,
                                                 uint32_t* width) {
    if (!para || !chars || !bullet || !width)
        return kErrBadArgument;
    *width = 0;
    // A bullet needs its flag, a character and some text; otherwise the call succeeds with a width
    // of 0.
    if (!(para->mask & kPptParaBulletFlags) || !(para->mask & kPptParaBulletChar) ||
        !(para->bulletFlags & 0x1) || para->bulletChar == 0 || bullet->IsEmpty())
        return kResultOk;
    if (!m_canvas)
        return kErrCannotHandle;
    const DRatio ratio = m_textPass ? m_textPass->ratio : m_ratio;
    // True for an ordinary bullet character, false for an auto-number such as "1.", which must not
    // be swapped for a dash in the font fallback below.
    const bool plain =
        bullet->GetNumChars() == 1 && bullet->GetUCharAt(0) == uint16_t(para->bulletChar);

    // The face: the paragraph's bullet font, else the run's; a bullet font that cannot be had
    // falls back to the symbol font, where only the bullet dot is sure to exist.
    IZuvFont* font = nullptr;
    bool substituted = false;
    VString face;
    uint16_t kind = 0;
    bool haveFace = false;
    // A bullet of a symbol font (Wingdings' "l" is a black circle) is drawn in that font, which
    // shows the Unicode character of each of its codes.
    if (para->mask & kPptParaBulletFont) {
        const ResultCode rc = GetFontByPptID(para->bulletFont, &font, &substituted);
        // A substitute face is treated like no face, since it may show something else at the
        // bullet's code.
        if (rc != kResultOk || !font || substituted) {
            if (font)
                font->ReleaseFont();
            font = nullptr;
            if (m_symbolFont) {
                // The extra reference balances the release further down, which runs for whichever
                // font is held.
                m_symbolFont->AddRefFont();
                font = m_symbolFont;
            }
            if (plain && bullet->GetUCharAt(0) != slide_rendering_text::kBulletChar)
                OSTX_TRY(bullet->SetString("-", 1, VString::kEncodeWindows1252));
        }
        if (font) {
            VString* name = nullptr;
            if (font->GetName(&name) == kResultOk && name) {
                haveFace = face.Copy(*name) == kResultOk;
                delete name;
            }
            font->ReleaseFont();
        }
    } else {
        // A run that names no font uses font id 0.
        const uint16_t fontId = (chars->mask & kPptCharFont) ? chars->font : 0;
        haveFace = FetchFontName(fontId, &face, &kind) == kResultOk;
    }

    uint32_t size = PptRunPixelSize(*chars, ratio);
    const bool sized = (para->mask & kPptParaBulletSize) != 0;
    // The bullet's size is a percentage of the text's: 75 on 20 pixel text gives 15, and never
    // less than 1.
    if (sized)
        size = std::max<uint32_t>(1, uint32_t(uint64_t(size) * para->bulletSize / 100));
    size = std::min<uint32_t>(size, 2048);
    const bool style = (chars->mask & kPptCharStyle) != 0;
    // The spec points at the local face name, which therefore has to outlive the SetFont call.
    DFontSpec spec{haveFace && !face.IsEmpty() ? &face : nullptr,
                   IZuvFontManager::kWestern,
                   int32_t(kind),
                   size,
                   style && (chars->style & 0x1) != 0,
                   style && (chars->style & 0x2) != 0,
                   1.0f};
    DRGBValue saved{};
    const bool haveSaved = m_canvas->GetForegroundColor(&saved) == kResultOk;
    uint32_t colour = 0;
    bool coloured = false;
    if (para->mask & kPptParaBulletColour) {
        colour = para->bulletColour;
        coloured = true;
        // A bullet colour of 0 means the text's own colour; if the run has none either, the
        // current foreground stays.
        if (colour == 0) {
            coloured = (chars->mask & kPptCharColour) != 0;
            colour = chars->colour;
        }
    }
    if (coloured) {
        DRGBValue rgb = saved;
        if (GetColor(slide, m_textPass ? m_textPass->shape : nullptr, colour, kPptPropLineColor,
                     &rgb) == kResultOk)
            (void)m_canvas->SetForegroundColor(&rgb);
    }
    bool exact = false;
    ResultCode rc = m_canvas->SetFont(spec, &exact);
    // Reads the string through a reference, so the second call below measures the dash and not the
    // original.
    auto measure = [&](uint32_t* total) {
        *total = 0;
        for (unsigned i = 0; i < bullet->GetNumChars(); ++i) {
            unsigned w = 0;
            if (m_canvas->GetUCharPixWidth(bullet->GetUCharAt(i), &w) == kResultOk)
                *total += w;
        }
    };
    if (rc == kResultOk) {
        measure(width);
        if (*width == 0) {
            // Nothing of the bullet shows in this face: a dash stands for it.
            rc = bullet->SetString("-", 1, VString::kEncodeWindows1252);
            if (rc == kResultOk)
                measure(width);
        }
    }
    if (rc == kResultOk && draw) {
        int64_t x = at.x;
        // The height passed in is the distance from the line's top to the baseline;
        // LayOutTextBlock hands over the line's ascent.
        int64_t y = int64_t(at.y) + lineHeight;
        // Bullets under 75 percent are lifted 2 pixels so that they do not sit too low beside the
        // text.
        if (sized && para->bulletSize < 75)
            y -= 2;
        for (unsigned i = 0; i < bullet->GetNumChars() && rc == kResultOk; ++i) {
            const uint16_t ch = bullet->GetUCharAt(i);
            DPoint p{slide_rendering_text::Tame(x), slide_rendering_text::Tame(y)};
            if (slide_rendering_text::NearTarget(x, y, m_targetWidth, m_targetHeight))
                rc = m_canvas->DrawUCharAt(ch, &p);
            // The position moves on even for a character that was not drawn, so the later ones
            // keep their places.
            unsigned w = 0;
            if (m_canvas->GetUCharPixWidth(ch, &w) == kResultOk)
                x += w;
        }
    }
    // Done after a failure too, so that the text that follows does not take on the bullet's
    // colour.
    if (haveSaved)
        (void)m_canvas->SetForegroundColor(&saved);
    if (m_textPass)
        m_textPass->fontRun = -1; // the run's font is set again before its next character
    return rc;
}

namespace slide_rendering_text {

ResultCode FetchTextRuns(PrvTextBlockPass* pass) {
    // Runs are fetched once per block; a model that fails mid-way leaves the last run in force
    // to the end of the text.
    uint32_t covered = 0;
    // Run numbers are 16 bits wide, hence the upper limit. The loop also stops once the text is
    // covered, on a failure, or after a run of length 0, which would make no progress.
    for (uint32_t run = 0; run <= 0xFFFF && covered < pass->length; ++run) {
        uint32_t length = 0;
        uint16_t level = 0;
        PowerPointParaFormat format{};
        if (pass->slide->GetTextBlockParaFmtRun(pass->block, pass->textType, uint16_t(run), &length,
                                                &level, &format) != kResultOk)
            break;
        pass->paras.push_back(PrvParaRun{covered, 0, format});
        // Summed in 64 bits and capped, so a huge run length cannot wrap and put the next run
        // before this one.
        covered = uint32_t(std::min<uint64_t>(uint64_t(covered) + length, 0xFFFFFFFFu));
        if (length == 0)
            break;
    }
    // At least one run must exist, as ParaAt takes the front of the list without checking.
    if (pass->paras.empty())
        pass->paras.push_back(PrvParaRun{0, 0, PowerPointParaFormat{}});
    // Each run ends where the next starts: lengths 5 and 7 give 0 to 5, then 5 to the maximum, so
    // that no offset falls outside.
    for (size_t i = 0; i < pass->paras.size(); ++i)
        pass->paras[i].end = i + 1 < pass->paras.size() ? pass->paras[i + 1].start : 0xFFFFFFFFu;
    covered = 0;
    for (uint32_t run = 0; run <= 0xFFFF && covered < pass->length; ++run) {
        uint32_t length = 0;
        PowerPointCharFormat format{};
        if (pass->slide->GetTextBlockCharFmtRun(pass->block, pass->textType, uint16_t(run), &length,
                                                &format) != kResultOk)
            break;
        pass->chars.push_back(PrvCharRun{covered, 0, format});
        covered = uint32_t(std::min<uint64_t>(uint64_t(covered) + length, 0xFFFFFFFFu));
        if (length == 0)
            break;
    }
    // The same guarantee for characters: CharRunAt can answer 0, and its callers use that index
    // unchecked.
    if (pass->chars.empty())
        pass->chars.push_back(PrvCharRun{0, 0, PowerPointCharFormat{}});
    for (size_t i = 0; i < pass->chars.size(); ++i)
        pass->chars[i].end = i + 1 < pass->chars.size() ? pass->chars[i + 1].start : 0xFFFFFFFFu;
    return kResultOk;
}

// Checks the block index and may lower it by one for the caller. An index with no block is no
// error: the call succeeds with `drawable` false.
ResultCode PrepareTextBlock(ISlide* slide, uint32_t* index, const ShapeRenderData* shape,
                            bool* drawable) {
    *drawable = false;
    uint32_t count = 0;
    OSTX_TRY(slide->GetTextBlockCount(&count));
    if (*index >= count) {
        // Layouts 8 to 14 number a placeholder one past its block when an earlier placeholder
        // of the layout has none.
        uint32_t layout = 0, type = 0;
        // The index moves only if the placeholder type the layout gives for it matches this
        // shape's. With two blocks, index 2 then becomes 1.
        if (slide->GetSlideLayout(&layout) == kResultOk && layout >= 8 && layout <= 14 &&
            *index > 0 && slide->GetLayoutPlaceholderType(*index, &type) == kResultOk &&
            type == shape->placeholderType && shape->placeholderSize != 0)
            --*index;
        if (*index >= count)
            return kResultOk;
    }
    *drawable = true;
    return kResultOk;
}

// The maximum value means that no type is stated; RunTextBlock then asks the slide for one when it
// decides on shrinking.
uint32_t TextTypeFor(ISlide* slide, const ShapeRenderData* shape) {
    // A shape that refers to text of the slide list draws it under that text's own type: the
    // reference is a position in the list, not a type (a subtitle, second in the list, is no
    // body).
    uint32_t type = 0xFFFFFFFFu;
    if (shape->recordFlags & kPptShapeOutlineRef)
        return type;
    if (shape->recordFlags & kPptShapeTextHeader)
        type = shape->textType;
    else
        return type;
    uint32_t count = 0;
    // In a slide with more than two blocks, a placeholder of type 14 whose text type is above 1 is
    // treated as body text.
    if (slide->GetTextBlockCount(&count) == kResultOk && count > 2 && type > 1 &&
        (shape->recordFlags & kPptShapePlaceholder) && shape->placeholderType == 14)
        type = kPptTextBody;
    return type;
}

// Computes the rectangle in master units and scales it once at the end, so rounding does not pile
// up. Returns false when nothing is left to lay text in.
bool TextRectFor(const ShapeRenderData* shape, DRatio ratio, int32_t targetWidth,
                 int32_t targetHeight, DRect* rect) {
    int64_t left = int64_t(shape->anchor.left) + kTextLeftMargin;
    int64_t top = shape->anchor.top;
    int64_t right = shape->anchor.right;
    int64_t bottom = shape->anchor.bottom;
    const int64_t width = int64_t(shape->anchor.right) - shape->anchor.left;
    const int64_t height = int64_t(shape->anchor.bottom) - shape->anchor.top;
    const int64_t insetLeft =
        PropSet(shape, kPptSlotTextInsetLeft) ? InsetOf(shape, kPptSlotTextInsetLeft) : 0;
    const int64_t insetTop =
        PropSet(shape, kPptSlotTextInsetTop) ? InsetOf(shape, kPptSlotTextInsetTop) : 0;
    // A left inset as wide as the shape would leave no room and is dropped, and the right inset is
    // then dropped with it; top and bottom work the same way.
    if (insetLeft < width)
        left += insetLeft;
    if (insetTop < height)
        top += insetTop;
    if (PropSet(shape, kPptSlotTextInsetRight) && insetLeft < width)
        right -= InsetOf(shape, kPptSlotTextInsetRight);
    if (PropSet(shape, kPptSlotTextInsetBottom) && insetTop < height)
        bottom -= InsetOf(shape, kPptSlotTextInsetBottom);
    if (shape->shapeFlags & kPptShapeFlagXmlTextBody) {
        left += kXmlBodyLeft;
        top += kXmlBodyTop;
        right += kXmlBodyRight;
    }
    const int32_t x = PptScaleLength(left, ratio);
    const int32_t y = PptScaleLength(top, ratio);
    int64_t w = PptScaleLength(right - left, ratio);
    int64_t h = PptScaleLength(bottom - top, ratio);
    // Clipped to the target: whatever lies past it is never seen.
    w = std::min<int64_t>(w, int64_t(targetWidth) - x - 1);
    // With a target 540 high and y at 500, at most 39 pixels remain. Fitting and anchoring then
    // work with this clipped height.
    h = std::min<int64_t>(h, int64_t(targetHeight) - y - 1);
    *rect = DRect{x, y, int32_t(std::max<int64_t>(w, 0)), int32_t(std::max<int64_t>(h, 0))};
    return w > 0 && h > 0;
}

} // namespace slide_rendering_text

std::vector<PptFitStep> PptFitSteps() {
    std::vector<PptFitStep> steps = {{1000, 0}, {1000, 10}, {1000, 20}};
    // Runs from 975 down to 250, which is 30 steps and 33 with the three above. It stops at 225,
    // so the unsigned counter never wraps.
    for (uint32_t scale = 975; scale >= 250; scale -= 25)
        steps.push_back(PptFitStep{scale, 20});
    return steps;
}

// Tells whether ShrinkTextToFit is run at all; the type passed in is the resolved one, not the
// marker for an unstated type.
bool PptShrinksTextToFit(const ShapeRenderData* shape, uint32_t textType) {
    if (shape->shapeFlags & (kPptShapeFlagXmlTextBody | kPptShapeFlagTableCell))
        return false;
    if (textType != kPptTextBody && textType != kPptTextHalfBody &&
        textType != kPptTextQuarterBody)
        return false;
    if ((shape->props[kPptSlotTextBooleans].value & kPptFitShapeToText) == kPptFitShapeToText)
        return false;
    const PptShapeProperty& wrap = shape->props[kPptSlotTextWrap];
    // A wrap value of 2 means the lines do not wrap, and such text is left at its size.
    return !((wrap.flags & kPptPropSet) && wrap.value == 2);
}

void PptApplyFitStep(const PptFitStep& step, std::vector<PrvParaRun>* paras,
                     std::vector<PrvCharRun>* chars) {
    for (PrvCharRun& run : *chars) {
        // Runs without a size of their own are passed over and keep the default size.
        if (!(run.format.mask & kPptCharSize))
            continue;
        // Adding 500 rounds to the nearest point: 18 at 975 stays 18, and at 950 becomes 17.
        const uint64_t scaled = (uint64_t(run.format.size) * step.fontScale + 500) / 1000;
        run.format.size = uint16_t(std::clamp<uint64_t>(scaled, 1, run.format.size));
    }
    if (step.spacingReduction == 0)
        return;
    for (PrvParaRun& run : *paras) {
        PowerPointParaFormat& para = run.format;
        // Unset or zero spacing counts as 100 percent, so a reduction of 20 gives 80.
        const int32_t spacing =
            (para.mask & kPptParaLineSpacing) && para.lineSpacing != 0 ? para.lineSpacing : 100;
        if (spacing < 0)
            continue;
        // Kept at 10 percent or more, because zero reads as not set and a negative value as a
        // fixed length.
        para.lineSpacing = std::max(spacing - int32_t(step.spacingReduction), 10);
        // Needed for runs that had no spacing: without the bit the layout would ignore the new
        // value.
        para.mask |= kPptParaLineSpacing;
    }
}

// Finds the mildest fit step at which the measured text is no taller than the area and leaves the
// pass's runs changed to it. It must run before the measuring and drawing layouts, which use those
// runs.
ResultCode DPowerPointSlideRendering::ShrinkTextToFit(PrvTextBlockPass* pass, const DRect& area,
                                                      bool centreByDefault) {
    // Copies of the untouched runs, from which each trial starts; otherwise the reductions of one
    // trial would add to those of the last.
    const std::vector<PrvParaRun> paras = pass->paras;
    const std::vector<PrvCharRun> chars = pass->chars;
    const std::vector<PptFitStep> steps = PptFitSteps();
    // Laid out at step `i` (measuring afresh: widths depend on the sizes); true when it fits.
    auto fitsAt = [&](size_t i, bool* fits) -> ResultCode {
        pass->paras = paras;
        pass->chars = chars;
        PptApplyFitStep(steps[i], &pass->paras, &pass->chars);
        EmptyWordCache();
        std::fill(pass->widths.begin(), pass->widths.end(), uint8_t(0));
        // These point into the word cache just emptied, so they have to go together.
        std::fill(pass->words.begin(), pass->words.end(), nullptr);
        pass->fontRun = -1;
        uint32_t measured = 0;
        // Only measures, so trials leave no marks on the target.
        OSTX_TRY(LayOutTextBlock(pass, area, false, centreByDefault, 0, &measured));
        *fits = int64_t(measured) <= int64_t(area.height);
        return kResultOk;
    };
    bool fits = false;
    OSTX_TRY(fitsAt(0, &fits));
    if (fits) {
        pass->paras = paras;
        pass->chars = chars;
        return kResultOk;
    }
    // The text's height falls as the steps go on: the first step that fits is searched by
    // halves between one known not to fit and the last.
    size_t low = 0, high = steps.size() - 1, tried = high;
    OSTX_TRY(fitsAt(high, &fits));
    if (!fits)
        return kResultOk; // the smallest step stands
    // Throughout the loop `low` does not fit and `high` does. With 33 steps it starts at 0 and 32,
    // tries 16 first, and needs five trials to bring them next to each other.
    while (high - low > 1) {
        const size_t mid = low + (high - low) / 2;
        tried = mid;
        OSTX_TRY(fitsAt(mid, &fits));
        if (fits)
            high = mid;
        else
            low = mid;
    }
    // The pass holds the runs of the last trial, which may be one that did not fit, so the chosen
    // step is laid out once more.
    if (tried != high)
        OSTX_TRY(fitsAt(high, &fits));
    return kResultOk;
}

// Hands one highlighted area to the find list, cut to the visible target.
ResultCode DPowerPointSlideRendering::RecordFindRect(PrvTextBlockPass* pass, uint32_t slideId,
                                                     uint16_t offset, const DRect& gathered) {
    DRect target{0, 0, m_targetWidth, m_targetHeight};
    DRect clipped{};
    DRectGetIntersection(gathered, target, &clipped);
    // A result wholly out of view is still recorded, with -1 in all fields, so that it keeps an
    // entry in the list.
    if (clipped.width <= 0 || clipped.height <= 0)
        clipped = DRect{-1, -1, -1, -1};
    return m_findList->AddRect(slideId, pass->block, offset, clipped);
}

// Walks the block's lines from `top`, drawing them or only adding up their heights. Both modes
// share the same steps so that a measured height matches what is drawn later. Positions are 64-bit
// offsets from the area's corner and are narrowed only on the way to the canvas.
ResultCode DPowerPointSlideRendering::LayOutTextBlock(PrvTextBlockPass* pass, const DRect& area,
                                                      bool draw, bool centreByDefault, int32_t top,
                                                      uint32_t* measured) {
    using namespace slide_rendering_text;
    const DRatio ratio = pass->ratio;
    const uint32_t room = uint32_t(std::max(area.width, 0));
    const bool wrap =
        !(PropSet(pass->shape, kPptSlotTextWrap) && PropValue(pass->shape, kPptSlotTextWrap) == 2);
    // Remembered because title text shows no bullets; the maximum value stands for no title block
    // and matches none.
    uint32_t titleBlock = 0xFFFFFFFFu;
    if (pass->slide->GetTitleTextBlock(&titleBlock) != kResultOk)
        titleBlock = 0xFFFFFFFFu;

    // Find results of this block: the highlight goes under their characters and their
    // rectangles are handed back to the list.
    uint32_t slideId = 0;
    bool finding = false;
    uint16_t findStart = 0, findEnd = 0;
    DRect gathered{};
    bool gathering = false;
    DRGBValue highlight{0, 255, 255, 0};
    // Find results are looked up only while drawing, so measuring does not move the list's cursor.
    if (draw && m_findList && pass->slide->GetSlideID(&slideId) == kResultOk) {
        OSTX_TRY(m_findList->GetNextFindResultInTextBlock(slideId, pass->block, &finding,
                                                          &findStart, &findEnd));
        if (finding && m_canvasManager)
            highlight = m_canvasManager->GetSelectionColor();
    }

    int64_t y = top;
    uint32_t lastHeight = 0;
    int32_t textIndent = 0;
    bool nextAtFirstStop = false; // a tab past the room carried the text to the next line
    uint32_t at = 0;
    // Underline in progress: its start x, or -1.
    int64_t underlineFrom = -1;
    // Each turn consumes at least one character, and the guard bounds the turns by the text length
    // in any case.
    for (uint32_t guard = 0; at < pass->length && guard <= pass->length; ++guard) {
        const PrvParaRun& paraRun = pass->ParaAt(at);
        const PowerPointParaFormat& para = paraRun.format;
        const bool paraStart = at == 0 || pass->text[at - 1] == kParagraphEnd;
        const uint16_t alignment = (para.mask & kPptParaAlignment) ? para.alignment
                                   : centreByDefault               ? uint16_t(1)
                                                                   : uint16_t(0);
        const size_t charRun = pass->CharRunAt(at);
        const PowerPointCharFormat& chars = pass->chars[charRun].format;

        // Used for a continuation line; a paragraph's first line replaces it below once its
        // indents are known.
        int64_t lineStart = nextAtFirstStop ? NextTabStop(pass, para, 0) : textIndent;
        nextAtFirstStop = false;
        VString bullet;
        bool bulletShown = false;
        int64_t bulletX = 0;
        uint32_t bulletWidth = 0;
        bool plainBullet = false;
        if (paraStart) {
            // The first paragraph gets no space before it. A percentage is taken of the last
            // line's height, as this line is not yet measured.
            if (at > 0 && (para.mask & kPptParaSpaceBefore))
                y += ComputeSpacingPixels(para.spaceBefore, lastHeight, ratio);
            const bool textIndentSet = (para.mask & kPptParaLeftMargin) != 0;
            const bool bulletIndentSet = (para.mask & kPptParaIndent) != 0;
            textIndent =
                textIndentSet ? PptScaleLength(std::max<int16_t>(para.leftMargin, 0), ratio) : 0;
            const int32_t bulletIndent = bulletIndentSet ? PptScaleLength(para.indent, ratio) : 0;
            lineStart = textIndent;
            if ((para.mask & kPptParaBulletChar) && pass->text[at] != kParagraphEnd &&
                pass->block != titleBlock) {
                bool isChar = false;
                // The model numbers the paragraph under the block's own text type.
                if (pass->slide->GetTextBlockAutoNumber(pass->block, 0xFFFFFFFFu, at, &bullet,
                                                        &isChar) == kResultOk &&
                    !bullet.IsEmpty()) {
                    OSTX_TRY(bullet.Convert(VString::kEncodeUTF16LE));
                    plainBullet = isChar;
                    bulletShown = true;
                    // Called with `draw` off just to learn the width, which the line's start
                    // depends on. A measuring pass skips it and the width stays 0.
                    if (!pass->bulletsUnmeasured)
                        OSTX_TRY(DrawBullet(pass->slide, &para, &chars, &bullet, DPoint{0, 0}, 0,
                                            false, &bulletWidth));
                    // With equal indents the bullet would cover the text, so the text moves 90
                    // master units further in.
                    if (textIndentSet && bulletIndentSet &&
                        para.leftMargin == int16_t(para.indent) && bulletWidth != 0)
                        textIndent = PptScaleLength(int64_t(para.leftMargin) + kBulletGap, ratio);
                    bulletX = bulletIndent;
                    // A bullet without width starts the line at its own indent. Otherwise the text
                    // begins at its indent or right behind the bullet: at indent 0 and 12 wide, a
                    // text indent of 40 gives 40, and one of 8 gives 12.
                    if (bulletIndentSet && bulletWidth == 0)
                        lineStart = bulletIndent;
                    else if (textIndent > bulletX + bulletWidth)
                        lineStart = textIndent;
                    else
                        lineStart = bulletX + bulletWidth;
                }
            }
        }

        // GetNextLineInfo and the drawing loop both read this for tabs, so it has to be set before
        // either runs.
        pass->textIndent = textIndent;
        PrvLineInfo line{};
        OSTX_TRY(GetNextLineInfo(pass->slide, pass->block, pass->textType, pass->text, pass->length,
                                 at, uint32_t(std::max<int64_t>(lineStart, 0)), room, wrap,
                                 pass->widths.data(), &line));
        // Guarantees progress even if the line came back without a single character.
        if (line.endOffset <= at)
            line.endOffset = at + 1;
        if (line.height == 0) {
            // An empty paragraph after another: the run's size stands for its height.
            line.height = PptRunPixelSize(chars, ratio);
            line.ascent = line.height * 4 / 5;
        }
        int64_t x = lineStart;
        // Centred in the space behind the line's start: room 200, start 20 and width 100 give 20 +
        // 40 = 60. Right-aligned text ends one pixel before the edge: 200 - 100 - 1 = 99.
        if (alignment == 1)
            x += (int64_t(room) - lineStart - line.width) / 2;
        else if (alignment == 2)
            x = int64_t(room) - line.width - 1;
        // A centred or right-aligned line wider than the room starts at the left edge instead of
        // before it.
        if (x < 0 && alignment != 0)
            x = 0;
        // A plain bullet travels with its aligned line, while an auto-number stays at its indent.
        if (bulletShown && plainBullet && alignment != 0)
            bulletX += x - lineStart;
        // Line spacing changes only the step to the next line; highlights and underlines keep the
        // line's natural height.
        const uint32_t advance =
            (para.mask & kPptParaLineSpacing) && para.lineSpacing != 0
                ? uint32_t(std::max(ComputeSpacingPixels(para.lineSpacing, line.height, ratio), 0))
                : line.height;
        if (bulletShown && draw)
            OSTX_TRY(DrawBullet(pass->slide, &para, &chars, &bullet,
                                DPoint{PptClampAdd(area.x, bulletX), PptClampAdd(area.y, y)},
                                line.ascent, true, &bulletWidth));

        int64_t lineTop = y;
        uint32_t lineHeight = line.height;
        uint32_t lineAscent = line.ascent;
        bool lineEndsParagraph = false;
        // No run has this index, so the first character of each line always decides afresh whether
        // to underline.
        size_t underlineRun = SIZE_MAX;
        // Draws the underline from its start to the current x, as one bar even across several
        // runs. It clears the start first, so a second call does nothing.
        auto finishUnderline = [&]() -> ResultCode {
            if (underlineFrom < 0)
                return kResultOk;
            const int64_t from = underlineFrom;
            underlineFrom = -1;
            if (!draw || x <= from)
                return kResultOk;
            // About a twelfth of the line height, rounded up: 20 pixels gives 2.
            const int32_t thick = int32_t(std::max<uint32_t>(1, (lineHeight + 11) / 12));
            const int64_t left = int64_t(area.x) + from;
            const int64_t top = int64_t(area.y) + lineTop + lineAscent + 1;
            // Skipped only when both ends lie far off the target; a bar with one end near it is
            // drawn.
            if (!NearTarget(left, top, m_targetWidth, m_targetHeight) &&
                !NearTarget(int64_t(area.x) + x, top, m_targetWidth, m_targetHeight))
                return kResultOk;
            const int32_t l = Tame(left);
            DRect r{l, Tame(top), int32_t(std::max<int64_t>(Tame(int64_t(area.x) + x) - l, 0)),
                    thick};
            return m_canvas->FillRect(&r, 0);
        };
        auto finishFind = [&](uint16_t offset) -> ResultCode {
            if (!gathering)
                return kResultOk;
            gathering = false;
            return RecordFindRect(pass, slideId, offset, gathered);
        };
        for (uint32_t i = at; i < line.endOffset; ++i) {
            const uint16_t ch = pass->text[i];
            const size_t run = pass->CharRunAt(i);
            if (finding && i > findEnd) {
                // A result that ended on a character not drawn (a tab, a mark): record it and
                // move on, so that the block's later results are still found.
                OSTX_TRY(finishFind(findStart));
                for (uint32_t n = 0; finding && findEnd < i && n <= pass->length; ++n)
                    OSTX_TRY(m_findList->GetNextFindResultInTextBlock(
                        slideId, pass->block, &finding, &findStart, &findEnd));
            }
            // Checked at a run's first character, before x moves, so the bar starts and stops
            // exactly at the run's edges.
            if (run != underlineRun) {
                underlineRun = run;
                const PowerPointCharFormat& f = pass->chars[run].format;
                const bool underlined = (f.mask & kPptCharStyle) && (f.style & 0x4);
                if (!underlined)
                    OSTX_TRY(finishUnderline());
                else if (underlineFrom < 0)
                    underlineFrom = x;
            }
            if (ch == kParagraphEnd) {
                lineEndsParagraph = true;
                continue;
            }
            if (ch == kLineBreak)
                continue;
            if (ch == kTab) {
                // Must follow the same rule as GetNextLineInfo, or tabs would land elsewhere than
                // the line was measured for.
                const int32_t stop = TabTarget(pass, para, x);
                if (wrap && stop > int64_t(room) && i + 1 == line.endOffset)
                    nextAtFirstStop = true; // the text goes on at the first stop below
                else
                    x = stop;
                continue;
            }
            uint32_t w = 0;
            OSTX_TRY(MeasureChar(pass, i, &w));
            // When only measuring, the character just moves x further along.
            if (draw && ch > 0x1F) {
                OSTX_TRY(SelectRunFont(pass, run, ch));
                const bool inFind = finding && i >= findStart && i <= findEnd;
                if (inFind) {
                    DRect cell{Tame(int64_t(area.x) + x), Tame(int64_t(area.y) + lineTop),
                               int32_t(w), int32_t(std::min<uint32_t>(lineHeight, kFarAway))};
                    // Neighbouring cells grow into one rectangle, so a result gives one rectangle
                    // per line it touches.
                    if (gathering)
                        DRectGetUnion(gathered, cell, &gathered);
                    else
                        gathered = cell;
                    gathering = true;
                    DRGBValue saved{};
                    const bool haveSaved = m_canvas->GetForegroundColor(&saved) == kResultOk;
                    if (NearTarget(cell.x, cell.y, m_targetWidth, m_targetHeight)) {
                        OSTX_TRY(m_canvas->SetForegroundColor(&highlight));
                        // The highlight is painted before the glyph, which would otherwise be
                        // covered, and the text colour is put back in between.
                        OSTX_TRY(m_canvas->FillRect(&cell, 0));
                        if (haveSaved)
                            OSTX_TRY(m_canvas->SetForegroundColor(&saved));
                    }
                }
                const int64_t gx = int64_t(area.x) + x, gy = int64_t(area.y) + lineTop + lineAscent;
                DPoint p{Tame(gx), Tame(gy)};
                if (NearTarget(gx, gy, m_targetWidth, m_targetHeight))
                    OSTX_TRY(m_canvas->DrawUCharAt(ch, &p));
                x += w;
                // The last character of a result closes its rectangle, and the next result is
                // fetched at once, since it may begin right behind.
                if (inFind && i == findEnd) {
                    OSTX_TRY(finishFind(findStart));
                    OSTX_TRY(m_findList->GetNextFindResultInTextBlock(
                        slideId, pass->block, &finding, &findStart, &findEnd));
                }
                continue;
            }
            x += w;
        }
        // An underline does not run across lines; if the run goes on, the next line starts a new
        // one.
        OSTX_TRY(finishUnderline());
        if (finding && gathering)
            OSTX_TRY(finishFind(findStart));
        lastHeight = lineHeight;
        at = line.endOffset;
        // Such a line adds five quarters of its height, 25 for 20 pixels, in place of the line
        // spacing, and ends the layout.
        if (at >= pass->length && !lineEndsParagraph &&
            pass->text[pass->length - 1] != kLineBreak) {
            // The last line of a text without a closing paragraph mark keeps a little room.
            y += int64_t(lineHeight) * 5 / 4;
            break;
        }
        y += advance;
        // Space after applies only where the paragraph ends, not after each wrapped line.
        if (lineEndsParagraph && (para.mask & kPptParaSpaceAfter))
            y += ComputeSpacingPixels(para.spaceAfter, lineHeight, ratio);
        if (lineEndsParagraph)
            textIndent = 0;
    }
    if (draw && m_findList && finding) {
        // Leave the list's cursor at rest for the next draw of this block.
        for (uint32_t n = 0; finding && n <= pass->length; ++n)
            OSTX_TRY(m_findList->GetNextFindResultInTextBlock(slideId, pass->block, &finding,
                                                              &findStart, &findEnd));
    }
    // Measured from `top`, so the height does not depend on where the block was placed.
    const int64_t height = y - top;
    *measured = uint32_t(std::clamp<int64_t>(height, 0, INT32_MAX));
    return kResultOk;
}

// Sets up the pass, shrinks the text if the shape calls for it, and then measures or draws.
// `height` is set to 0 first, so the quiet early exits report an empty block.
ResultCode DPowerPointSlideRendering::RunTextBlock(ISlide* slide, uint32_t index,
                                                   ShapeRenderData* shape, DRatio ratio, bool draw,
                                                   uint32_t* height) {
    using namespace slide_rendering_text;
    *height = 0;
    if (!slide || !shape)
        return kErrBadArgument;
    if (!m_canvas)
        return kErrCannotHandle;
    // One block at a time: the word cache and the run tables belong to the block in hand.
    if (m_textPass)
        return kErrRefusedInState;
    // A ratio of zero or less would scale everything away, so nothing is drawn and the call
    // succeeds.
    if (ratio.denominator <= 0 || ratio.numerator <= 0)
        return kResultOk;
    bool drawable = false;
    OSTX_TRY(PrepareTextBlock(slide, &index, shape, &drawable));
    if (!drawable)
        return kResultOk;

    EmptyWordCache();
    if (m_defaultFont)
        (void)m_defaultFont->SetSize(12);
    TextHolder holder;
    uint32_t length = 0;
    OSTX_TRY(slide->GetTextBlockText(index, &holder.text, &length));
    if (!holder.text || length == 0)
        return kResultOk;

    DRect area{};
    // A rectangle that the target's edge leaves empty shows nothing.
    if (!TextRectFor(shape, ratio, m_targetWidth, m_targetHeight, &area))
        return kResultOk;

    PrvTextBlockPass pass;
    pass.slide = slide;
    pass.shape = shape;
    pass.block = index;
    pass.textType = TextTypeFor(slide, shape);
    pass.ratio = ratio;
    pass.text = holder.text;
    pass.length = length;
    // Depends on the whole run, not on a single layout: the measuring steps of a drawing run do
    // include bullet widths, so they agree with the final drawing.
    pass.bulletsUnmeasured = !draw;
    pass.widths.assign(length, 0);
    pass.words.assign(length, nullptr);
    OSTX_TRY(FetchTextRuns(&pass));

    const bool set = PropSet(shape, kPptSlotTextAnchor);
    const uint32_t anchorValue = set ? PropValue(shape, kPptSlotTextAnchor) : 0;
    const bool cell = (shape->shapeFlags & kPptShapeFlagTableCell) != 0;
    // Table cells are always centred both ways, whatever anchor property they carry.
    const VAnchor anchor = cell ? VAnchor::kMiddle : AnchorOf(anchorValue, set);
    const bool centre = cell || AnchorCentres(anchorValue, set);
    // Resolved only for the shrinking decision; the pass keeps its own type, marker included, for
    // fetching runs.
    uint32_t kind = pass.textType;
    if (kind == 0xFFFFFFFFu && slide->GetTextBlockType(index, &kind) != kResultOk)
        kind = 0xFFFFFFFFu;
    const bool fitted = PptShrinksTextToFit(shape, kind);

    DRGBValue savedColour{};
    const bool haveColour = m_canvas->GetForegroundColor(&savedColour) == kResultOk;
    // The pointer leads to a local object, so there must be no return between here and the line
    // that clears it. That is why results below go into `rc`.
    m_textPass = &pass;
    ResultCode rc = kResultOk;
    uint32_t measured = 0;
    if (fitted)
        rc = ShrinkTextToFit(&pass, area, centre);
    if (rc != kResultOk) {
        // Nothing more to lay out.
    } else if (!draw) {
        rc = LayOutTextBlock(&pass, area, false, centre, 0, &measured);
        *height = measured;
    } else {
        int32_t top = 0;
        if (anchor != VAnchor::kTop) {
            // Middle and bottom anchoring need the height first, so the block is laid out once
            // without drawing.
            rc = LayOutTextBlock(&pass, area, false, centre, 0, &measured);
            const int64_t spare = int64_t(area.height) - measured;
            // With 100 pixels of room and 60 of text, a middle block starts at 20 and a bottom
            // block at 40.
            int64_t offset = anchor == VAnchor::kMiddle ? spare / 2 : spare;
            // Text taller than its room: a middle block is moved up no further than the top
            // of the target; a bottom block keeps its end at the bottom.
            if (anchor == VAnchor::kMiddle && spare < 0 && int64_t(area.y) + offset < 0)
                offset = -int64_t(area.y);
            // Halving the range leaves room to add to the offset later without overflow.
            top = int32_t(std::clamp<int64_t>(offset, INT32_MIN / 2, INT32_MAX / 2));
        }
        if (rc == kResultOk)
            rc = LayOutTextBlock(&pass, area, true, centre, top, &measured);
        *height = measured;
    }
    m_textPass = nullptr;
    if (haveColour)
        (void)m_canvas->SetForegroundColor(&savedColour);
    // The cached words describe text that is about to be freed, so none may remain for the next
    // block.
    EmptyWordCache();
    return rc;
}

// Draws the block at the given ratio; the height that RunTextBlock also reports is not needed
// here.
ResultCode DPowerPointSlideRendering::DrawTextBlock(ISlide* slide, uint32_t index,
                                                    ShapeRenderData* shape, DRatio ratio) {
    uint32_t height = 0;
    return RunTextBlock(slide, index, shape, ratio, true, &height);
}

// Measures a block without drawing it and reports its height in master units. Unlike DrawTextBlock
// it uses the renderer's own ratio.
ResultCode DPowerPointSlideRendering::PreRenderTextblock(ISlide* slide, ShapeRenderData* shape,
                                                         uint32_t index, uint32_t* height) {
    if (!slide || !shape || !height)
        return kErrBadArgument;
    uint32_t count = 0;
    OSTX_TRY(slide->GetTextBlockCount(&count));
    // An index past the last block succeeds and leaves the caller's height as it was.
    if (index >= count)
        return kResultOk;
    uint32_t pixels = 0;
    // The result is in pixels; at a ratio of 1 to 6, for example, 30 pixels convert back to 180
    // units.
    OSTX_TRY(RunTextBlock(slide, index, shape, m_ratio, false, &pixels));
    // Back to master units.
    const int64_t master =
        m_ratio.numerator > 0 ? int64_t(pixels) * m_ratio.denominator / m_ratio.numerator : 0;
    *height = uint32_t(std::clamp<int64_t>(master, 0, UINT32_MAX));
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
