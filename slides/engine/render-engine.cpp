/*
 * Composes one line of outline or notes text at a time, and draws or hit-tests it. PreRenderLine
 * reads characters from the domain, places them from left to right until the width, a mark or the
 * limit ends the line, and leaves a table of character positions, a list of runs and the
 * decorations. RenderLineOfText, GetPointInfo and IsLineBreakable compose the line first unless
 * the kept one matches their settings, then work from these tables. Init has to supply the canvas
 * before that. The table is addressed by index while runs hold flat offsets; OffsetOfIndex and
 * IndexOfOffset convert between them.
 */
#include "slides/engine/render-engine.h"

#include <algorithm>
#include <cstddef>

#include "slides/engine/line-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace render_engine {

// Text is fetched in small pieces so that a long paragraph costs only what fits on the line.
constexpr uint32_t kPieceChars = 100;
// A line never holds more characters than this, whatever their widths (zero-width characters
// would otherwise let one line take a whole paragraph).
constexpr uint32_t kMaxLineChars = 4096;
// Paragraph bounds are searched in pieces of this size.
constexpr uint32_t kScanChars = 1024;
constexpr uint32_t kTextSize = 10;
constexpr uint32_t kMarkerSize = 6;
constexpr uint32_t kFontKind = 2;
constexpr uint32_t kRunSelected = 1;
constexpr uint32_t kRunSplit = 2;
constexpr uint16_t kMiddleDot = 0xB7;

bool IsHigh(uint16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(uint16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Maps a code point to its kind, which decides how it is measured, and its class bits, which
// decide where a line may break. Dashes and the no-break space get no separator bit, so they count
// as part of the word around them.
void Classify(uint32_t cp, uint8_t* kind, uint8_t* cls) {
    *cls = 0;
    switch (cp) {
    case 13:
        *kind = kCharParagraph;
        *cls = kClassLineEnd | kClassSeparator;
        return;
    case 11:
        *kind = kCharLineBreak;
        *cls = kClassLineEnd | kClassSeparator;
        return;
    case 9:
        *kind = kCharTab;
        *cls = kClassSeparator;
        return;
    case 32:
    case 0x2005:
        *kind = kCharSpace;
        *cls = kClassSeparator;
        return;
    case 30:
        *kind = kCharDash30;
        return;
    case 0x2014:
    case 151:
        *kind = kCharLongDash;
        return;
    case 0x2013:
    case 150:
        *kind = kCharShortDash;
        return;
    case 160:
        *kind = kCharNoBreakSpace;
        return;
    default:
        *kind = kCharOther;
        return;
    }
}

bool IsTitleType(uint32_t type) {
    return type == 0 || type == 6;
}
bool IsBodyType(uint32_t type) {
    return type == 1 || type == 7 || type == 8;
}

std::u16string Decimal(uint32_t n) {
    std::u16string s;
    do {
        s.insert(s.begin(), char16_t(u'0' + n % 10));
        n /= 10;
    } while (n);
    return s;
}

} // namespace render_engine

ResultCode DRenderEngine::Init(IRenderCanvas* canvas) {
    if (!canvas)
        return kErrSlideViewBadArgument;
    m_canvas = canvas;
    m_runs.reserve(5);
    m_formats.reserve(5);
    ResetMemberVars();
    return kResultOk;
}

// Setting m_lineStart to kViewUnknown is what drops the kept line. m_chars is left without even
// its closing entry, so code that takes m_chars.size() - 1 must wait until a line has been
// composed.
void DRenderEngine::ResetMemberVars() {
    m_lineStart = m_lineEnd = kViewUnknown;
    m_domain = nullptr;
    m_text.clear();
    m_chars.clear();
    m_runs.clear();
    m_formats.clear();
    m_ascent = m_descent = 0;
    m_visible = m_trimmed = 0;
    m_firstLine = m_endsParagraph = false;
    m_para = RenderParagraphFormat{};
    m_box = m_bullet = m_marker = Decoration{};
    m_noteIconX = 0;
}

// The kept line serves as long as the settings compared here are the same. The text itself is not
// compared, so after an edit at the same offsets the line has to be composed again. Callers must
// rule out a null domain first.
bool DRenderEngine::IsCached(const RenderSettings& s) const {
    return m_lineStart != kViewUnknown && s.domain == m_domain && s.start == m_lineStart &&
           s.domain->GetKind() == m_kind && s.limit == m_limit && s.width == m_width &&
           s.leftMargin == m_leftMargin && s.rightMargin == m_rightMargin &&
           s.noteLookup == m_noteLookup;
}

// Finds or adds a measured format for the current line; an index stays valid until
// ResetMemberVars. The canvas font is changed only when a format is added, so a caller that goes
// on to measure or draw must call SetFont itself.
ResultCode DRenderEngine::FormatIndex(uint32_t size, uint32_t style, uint32_t charset,
                                      uint32_t* index) {
    for (uint32_t i = 0; i < m_formats.size(); ++i) {
        const CharFormat& f = m_formats[i];
        if (f.size == size && f.style == style && f.charset == charset) {
            *index = i;
            return kResultOk;
        }
    }
    CharFormat f{size, style, charset, 0, 0};
    OSTX_TRY(m_canvas->SetFontInfo(render_engine::kFontKind, charset, size, style));
    int32_t height = 0, descent = 0;
    OSTX_TRY(m_canvas->GetFontHeight(&height, &descent));
    f.ascent = height - descent;
    f.descent = descent;
    m_formats.push_back(f);
    *index = uint32_t(m_formats.size() - 1);
    return kResultOk;
}

ResultCode DRenderEngine::SetFont(uint32_t format) {
    const CharFormat& f = m_formats[format];
    return m_canvas->SetFontInfo(render_engine::kFontKind, f.charset, f.size, f.style);
}

// Sums the widths of single characters, the way the line itself is composed, and leaves the canvas
// set to this font. A surrogate pair is measured as one character, a lone half as one unit. Empty
// text gives 0.
ResultCode DRenderEngine::MeasureText(const std::u16string& text, uint32_t format, int32_t* width) {
    OSTX_TRY(SetFont(format));
    int32_t sum = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t n = render_engine::IsHigh(uint16_t(text[i])) && i + 1 < text.size() &&
                                   render_engine::IsLow(uint16_t(text[i + 1]))
                               ? 2
                               : 1;
        int32_t w = 0;
        OSTX_TRY(m_canvas->GetCharWidth(reinterpret_cast<const uint16_t*>(text.data() + i), n, &w));
        sum += w;
        i += n;
    }
    *width = sum;
    return kResultOk;
}

ResultCode DRenderEngine::GetText(IRenderDomain* domain, uint32_t offset, uint32_t count,
                                  uint16_t* text) {
    if (!domain || !text)
        return kErrSlideViewBadArgument;
    return domain->GetText(offset, count, text);
}

// Finds the paragraph around the offset by looking for marks (13) in both directions, no further
// than the block. With block text a b 13 c d 13 from 0, offset 4 gives start 3 and end 6. A mark
// belongs to the paragraph it closes, so offset 2 gives 0 to 3. The outputs are written last, so
// an error leaves them untouched.
ResultCode DRenderEngine::GetParagraphFormat(IRenderDomain* domain, uint32_t offset,
                                             uint32_t* paraStart, uint32_t* paraEnd,
                                             RenderParagraphFormat* format) {
    if (!domain || !format)
        return kErrSlideViewBadArgument;
    RenderBlock block{};
    OSTX_TRY(domain->GetBlock(offset, &block));
    uint16_t piece[render_engine::kScanChars];
    // Back to the character after the previous paragraph mark, within the block.
    uint32_t start = block.start;
    for (uint32_t at = offset; at > block.start;) {
        const uint32_t n = std::min(render_engine::kScanChars, at - block.start);
        OSTX_TRY(domain->GetText(at - n, n, piece));
        bool found = false;
        for (uint32_t i = n; i-- > 0;) {
            if (piece[i] == 13) {
                start = at - n + i + 1;
                found = true;
                break;
            }
        }
        if (found)
            break;
        at -= n;
    }
    uint32_t end = block.end;
    for (uint32_t at = offset; at < block.end;) {
        const uint32_t n = std::min(render_engine::kScanChars, block.end - at);
        OSTX_TRY(domain->GetText(at, n, piece));
        bool found = false;
        for (uint32_t i = 0; i < n; ++i) {
            if (piece[i] == 13) {
                end = at + i + 1;
                found = true;
                break;
            }
        }
        if (found)
            break;
        at += n;
    }
    RenderParagraphFormat f{};
    f.marker = kViewUnknown;
    f.slide = block.slide;
    const bool firstParagraph = start == block.start;
    if (domain->GetKind() != 2) {
        const bool emptyTitle = block.block == 0x4000;
        const bool title = emptyTitle || render_engine::IsTitleType(block.type);
        uint32_t level = 0;
        if (!emptyTitle)
            OSTX_TRY(domain->GetIndentLevel(block, offset, &level));
        // Body levels are counted from 1, while titles keep the level read. Marker and title flag
        // go to the block's first paragraph, so a later paragraph in a title block is neither bold
        // nor given a number box.
        f.level = title ? level : level + 1;
        f.bulleted = !title && render_engine::IsBodyType(block.type);
        f.title = title && firstParagraph;
        if (firstParagraph)
            f.marker = block.marker;
    }
    if (paraStart)
        *paraStart = start;
    if (paraEnd)
        *paraEnd = end;
    *format = f;
    return kResultOk;
}

// Works out the indents, the usable width and the decorations of the line at s.start. m_kind must
// be set before the call. Box and bullet are measured on a paragraph's later lines too, since
// their widths fix the indent, but they are marked present only where they are to be drawn.
ResultCode DRenderEngine::StoreParaFormat(const RenderSettings& s, const RenderBlock& block) {
    const RenderMetrics& m = m_canvas->GetMetrics();
    uint32_t paraStart = 0;
    OSTX_TRY(GetParagraphFormat(s.domain, s.start, &paraStart, nullptr, &m_para));
    m_firstLine = paraStart == s.start;
    const bool outline = m_kind != 2;
    if (m_noteLookup && outline && m_para.title)
        OSTX_TRY(s.domain->HasNote(block.slide, &m_para.hasNote));
    OSTX_TRY(m_canvas->GetIconDimensions(kNoteIconId, &m_iconWidth, &m_iconHeight));

    uint32_t textFormat = 0;
    OSTX_TRY(FormatIndex(render_engine::kTextSize, 0, 1, &textFormat));
    // The slide number's box: the column every line of the slide's outline is indented past.
    int32_t boxWidth = 0;
    if (outline) {
        m_box.text = render_engine::Decimal(uint32_t(block.slide) + 1);
        m_box.format = textFormat;
        int32_t numberWidth = 0;
        OSTX_TRY(MeasureText(m_box.text, textFormat, &numberWidth));
        // Nine units of padding around the number, but no less than 18 units in all: with a unit
        // of 1, a number 6 wide gives 18 and one 12 wide gives 21.
        boxWidth = std::max(9 * m.unit + numberWidth, 18 * m.unit);
        m_box.x = s.leftMargin;
        m_box.width = boxWidth;
        m_box.present = m_firstLine && m_para.title;
    }
    const int32_t boxColumn = outline ? boxWidth + m.indentUnit : 0;

    // Bullet or auto-number of a body paragraph.
    std::u16string bulletText;
    bool symbol = false;
    if (outline && m_para.bulleted)
        OSTX_TRY(s.domain->GetBullet(block, s.start, &bulletText, &symbol));
    if (symbol)
        bulletText = std::u16string(1, char16_t(render_engine::kMiddleDot));
    const int32_t width = s.width;
    // Left and right indents are each capped at half of what exceeds an inch, so the text keeps at
    // least an inch: width 500 with an inch of 96 gives 202 on both sides and leaves 96. Views
    // narrower than an inch are handled apart below, as half would be negative.
    const int32_t half = (width - m.oneInch) / 2;

    int32_t first = s.leftMargin + boxColumn;
    if (outline && m_para.bulleted && m_para.level >= 1) {
        const int32_t afterBullet = bulletText.empty() ? 0 : m.indentUnit;
        // Level 1 starts at the text column, and each deeper level adds half a tab interval, plus
        // an indent unit if there is a bullet: with 48 and 4, level 3 is moved by 2 * 28 = 56.
        first += int32_t(m_para.level - 1) * (afterBullet + m.tabInterval / 2);
    }
    if (width - m_iconWidth - m.indentUnit < m.oneInch)
        first = 0;
    else
        first = std::min(first, half);
    m_firstLineIndent = first;

    int32_t bulletWidth = 0;
    if (outline && m_para.bulleted) {
        uint32_t bulletFormat = textFormat;
        if (symbol)
            OSTX_TRY(FormatIndex(render_engine::kTextSize, 1, 1, &bulletFormat));
        OSTX_TRY(MeasureText(bulletText, bulletFormat, &bulletWidth));
        m_bullet.text = bulletText;
        m_bullet.format = bulletFormat;
        m_bullet.x = first;
        m_bullet.width = bulletWidth;
        m_bullet.present = m_firstLine && !bulletText.empty();
    }

    int32_t left = s.leftMargin + boxColumn;
    // Later lines of a bulleted paragraph line up with the text behind the bullet: a bullet at 30,
    // 5 wide, with an indent unit of 4 puts them at 39.
    if (outline && m_para.bulleted)
        left = std::max(left, first + bulletWidth + m.indentUnit);
    if (width < m.oneInch)
        left = 0;
    else
        left = std::min(left, half);
    m_leftIndent = left;

    int32_t right = std::max(m_iconWidth + m.indentUnit, s.rightMargin);
    if (width < m.oneInch)
        right = m_iconWidth + m.indentUnit;
    else
        right = std::min(right, half);
    m_rightIndent = right;
    m_available = width - right;
    m_noteIconX = width - right + m.indentUnit;

    if (outline && m_firstLine && m_para.marker != kViewUnknown) {
        uint32_t markerFormat = 0;
        OSTX_TRY(FormatIndex(render_engine::kMarkerSize, 0, 1, &markerFormat));
        m_marker.text = u"[" + render_engine::Decimal(m_para.marker) + u"]";
        m_marker.format = markerFormat;
        OSTX_TRY(MeasureText(m_marker.text, markerFormat, &m_marker.width));
        // The marker ends where the box column ends: margin 4, box 18 and marker 10 wide give x =
        // 12.
        m_marker.x = s.leftMargin + boxWidth - m_marker.width;
        m_marker.present = true;
    }
    return kResultOk;
}

// Stops are multiples of the interval counted from the line's zero, not from the indent: with 48,
// both 50 and 95 go to 96, and 96 itself goes to 144. On a first line, a tab before the left
// indent stops at that indent, where the later lines begin. An interval of 0 would divide by zero,
// so x is returned as it is.
int32_t DRenderEngine::NextTabStop(int32_t x) const {
    if (m_firstLine && x < m_leftIndent)
        return m_leftIndent;
    const int32_t interval = m_canvas->GetMetrics().tabInterval;
    if (interval <= 0)
        return x;
    return x + interval - x % interval;
}

// Returns how many of the n characters taken stay on the line. For "ab cde" refused at e, n is 5;
// going back from d, the last separator is the space at 2, so 3 stay and "cde" moves on. At least
// one character stays whenever n is not 0, so composing line after line makes progress.
uint32_t DRenderEngine::BreakLine(uint32_t n, bool overflowed) const {
    if (!overflowed || n == 0)
        return n;
    const auto sep = [&](uint32_t i) { return (m_chars[i].cls & kClassSeparator) != 0; };
    if (sep(n - 1)) {
        // The refused character is a word's start: a tab in front of it goes with it.
        if (m_chars[n - 1].kind == kCharTab && n > 1)
            return n - 1;
        return n;
    }
    // The word holding the refused character n begins after the last separator.
    uint32_t w = n;
    while (w > 0 && !sep(w - 1))
        --w;
    if (w == 0)
        return n; // a word wider than the line is cut where it overflows
    // A tab before the moved word moves too, unless it is the line's first character; without that
    // test the line would be left empty.
    if (m_chars[w - 1].kind == kCharTab && w - 1 > 0)
        return w - 1;
    return w;
}

ResultCode DRenderEngine::PreRenderLine(const RenderSettings& s) {
    ResetMemberVars();
    if (!s.domain || s.start == kViewUnknown || !m_canvas)
        return kErrSlideViewBadArgument;
    const RenderMetrics& m = m_canvas->GetMetrics();
    m_domain = s.domain;
    m_kind = s.domain->GetKind();
    m_limit = s.limit;
    m_width = s.width;
    m_leftMargin = s.leftMargin;
    m_rightMargin = s.rightMargin;
    m_noteLookup = s.noteLookup;
    m_lineStart = s.start;
    m_lineEnd = s.start;

    uint32_t domainEnd = 0;
    OSTX_TRY(s.domain->GetEnd(&domainEnd));
    const uint32_t limit = std::min(s.limit, domainEnd);
    // At or behind the limit the line is one closing entry with no runs, one unit high. Its end
    // equals its start, which tells the caller that no text was taken.
    if (s.start >= limit) {
        m_chars.push_back(CharEntry{0, 0, 0, 0, 0});
        m_ascent = m.unit;
        return kResultOk;
    }
    OSTX_TRY(s.domain->GetBlock(s.start, &m_block));
    OSTX_TRY(StoreParaFormat(s, m_block));
    const bool outline = m_kind != 2;
    const uint32_t style = outline && m_para.title ? 1 : 0;

    int32_t x = m_firstLine ? m_firstLineIndent : m_leftIndent;
    if (m_firstLine && m_bullet.present)
        x = m_bullet.x + m_bullet.width + m.indentUnit;

    const uint32_t end = std::min(limit, m_block.end);
    uint32_t offset = s.start;
    bool overflowed = false, ended = false;
    uint16_t piece[render_engine::kPieceChars];
    // offset moves on by the characters actually used, so a high surrogate held back at the end of
    // a piece is read again together with its partner.
    while (offset < end && !ended && !overflowed) {
        uint32_t want = std::min(render_engine::kPieceChars, end - offset);
        OSTX_TRY(s.domain->GetText(offset, want, piece));
        // Never split a surrogate pair between two pieces.
        if (want > 1 && offset + want < end && render_engine::IsHigh(piece[want - 1]))
            --want;
        uint32_t i = 0;
        while (i < want) {
            if (m_chars.size() >= render_engine::kMaxLineChars) {
                overflowed = true;
                break;
            }
            const uint16_t c = piece[i];
            const uint32_t units =
                render_engine::IsHigh(c) && i + 1 < want && render_engine::IsLow(piece[i + 1]) ? 2
                                                                                               : 1;
            // Joins the halves of a pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const uint32_t cp =
                units == 2 ? 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (piece[i + 1] - 0xDC00) : c;
            uint8_t kind = 0, cls = 0;
            render_engine::Classify(cp, &kind, &cls);
            uint32_t format = 0;
            OSTX_TRY(FormatIndex(render_engine::kTextSize, style, m_canvas->GetCharacterSet(cp),
                                 &format));
            int32_t w = 0;
            if (kind == kCharParagraph || kind == kCharLineBreak) {
                w = m.indentUnit;
            } else if (kind != kCharTab) {
                const uint16_t dash = '-';
                OSTX_TRY(SetFont(format));
                OSTX_TRY(m_canvas->GetCharWidth(kind == kCharDash30 ? &dash : piece + i,
                                                kind == kCharDash30 ? 1 : units, &w));
            }
            const bool first = m_chars.empty();
            // A space is not refused for its width: it may hang past the edge, and MarkEndOfLine
            // deals with it. kCharDash30 is let through as well.
            if (kind == kCharOther || kind > kCharSpace) {
                if (kind != kCharDash30 && !first && x + w > m_available) {
                    overflowed = true;
                    break;
                }
                // The line's first character is taken even if it is too wide, with its width cut
                // to the space left; refusing it would give an empty line and no progress.
                if (first && x + w > m_available)
                    w = std::max(0, m_available - x);
            }
            const uint32_t pos = uint32_t(m_text.size());
            m_chars.push_back(CharEntry{x, cls, kind, uint8_t(units), pos});
            m_text.insert(m_text.end(), piece + i, piece + i + units);
            const uint32_t at = s.start + pos;
            // Tabs and marks get runs of their own, so that DrawLineInto can tell from a run's
            // first character whether there is anything to print. Flag 0x100 keeps the next
            // character from joining such a run and is removed when the line is done.
            const bool ownRun =
                kind == kCharTab || kind == kCharParagraph || kind == kCharLineBreak;
            const bool joins = !m_runs.empty() && !ownRun && m_runs.back().format == format &&
                               m_runs.back().end == at && !(m_runs.back().flags & 0x100);
            if (joins) {
                m_runs.back().end = at + units;
            } else {
                m_runs.push_back(TextRun{at, at + units, ownRun ? 0x100u : 0u, format});
            }
            x = kind == kCharTab ? NextTabStop(x) : x + w;
            i += units;
            if (kind == kCharParagraph || kind == kCharLineBreak) {
                m_endsParagraph = kind == kCharParagraph;
                ended = true;
                break;
            }
        }
        offset += i;
    }
    // The closing entry holds the right edge of the last character, so character i ends at
    // m_chars[i + 1].x with no special case for the last one.
    m_chars.push_back(CharEntry{x, 0, 0, 0, uint32_t(m_text.size())});
    const uint32_t taken = uint32_t(m_chars.size() - 1);
    const uint32_t n = BreakLine(taken, overflowed);
    if (n < taken) {
        m_text.resize(m_chars[n].pos);
        m_chars.resize(n + 1);
        // The closing entry keeps the x of the first character moved away.
        m_chars[n].cls = 0;
        m_chars[n].kind = 0;
        m_chars[n].units = 0;
    }
    // Runs were built before the break was known: those behind the cut go, and one that crosses it
    // is shortened to the text that stays.
    const uint32_t cut = s.start + uint32_t(m_text.size());
    while (!m_runs.empty() && m_runs.back().start >= cut)
        m_runs.pop_back();
    if (!m_runs.empty())
        m_runs.back().end = std::min(m_runs.back().end, cut);
    for (TextRun& r : m_runs)
        r.flags &= ~0x100u;
    m_lineEnd = cut;

    m_visible = n;
    while (m_visible > 0) {
        const uint8_t k = m_chars[m_visible - 1].kind;
        if (k != kCharSpace && k != kCharParagraph && k != kCharLineBreak)
            break;
        --m_visible;
    }
    OSTX_TRY(CalcLineHeight());
    MarkEndOfLine();
    return kResultOk;
}

// Takes the largest ascent and the largest descent separately, so that fonts of different sizes
// fit on one baseline. The number box needs 4 units above its text and at least 5 below the
// baseline. This runs before MarkEndOfLine, which may remove runs of hanging spaces that still
// count for the height here.
ResultCode DRenderEngine::CalcLineHeight() {
    const RenderMetrics& m = m_canvas->GetMetrics();
    int32_t ascent = 0, descent = 0;
    for (const TextRun& r : m_runs) {
        ascent = std::max(ascent, m_formats[r.format].ascent);
        descent = std::max(descent, m_formats[r.format].descent);
    }
    for (const Decoration* d : {&m_bullet, &m_marker}) {
        if (d->present) {
            ascent = std::max(ascent, m_formats[d->format].ascent);
            descent = std::max(descent, m_formats[d->format].descent);
        }
    }
    if (m_box.present) {
        ascent = std::max(ascent, m_formats[m_box.format].ascent + 4 * m.unit);
        descent = std::max({descent, m_formats[m_box.format].descent, 5 * m.unit});
    }
    if (m_runs.empty() && !m_box.present && !m_bullet.present) {
        ascent = m.unit;
        descent = 0;
    }
    m_ascent = ascent;
    m_descent = descent;
    return kResultOk;
}

void DRenderEngine::MarkEndOfLine() {
    const uint32_t n = uint32_t(m_chars.size() - 1);
    // Spaces hanging past the edge are not drawn, but the line still owns them.
    uint32_t keep = n;
    // The x of entry keep is the right edge of the character before it. With 5 visible characters,
    // 100 available and entries 5, 6 and 7 at 98, 102 and 106, the walk from 7 stops at 5 and
    // trims two.
    while (keep > m_visible && m_chars[keep].x > m_available)
        --keep;
    m_trimmed = n - keep;
    const uint32_t visibleEnd = OffsetOfIndex(m_visible);
    const uint32_t keepEnd = m_lineStart + m_chars[keep].pos;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        TextRun& r = m_runs[i];
        if (r.start < visibleEnd && r.end > visibleEnd) {
            TextRun tail = r;
            r.end = visibleEnd;
            tail.start = visibleEnd;
            m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, tail);
            break;
        }
    }
    // The test on keepEnd spares a line whose whole content would be trimmed: it keeps its runs,
    // which later give the cursor its height.
    while (!m_runs.empty() && m_runs.back().start >= keepEnd && keepEnd > m_lineStart)
        m_runs.pop_back();
    if (!m_runs.empty() && m_runs.back().end > keepEnd && keepEnd > m_lineStart)
        m_runs.back().end = keepEnd;
}

uint32_t DRenderEngine::OffsetOfIndex(uint32_t index) const {
    if (index >= m_chars.size())
        index = uint32_t(m_chars.size() - 1);
    return m_lineStart + m_chars[index].pos;
}

// An offset behind the line gives the closing entry, so its x can be read like that of a
// character.
uint32_t DRenderEngine::IndexOfOffset(uint32_t offset) const {
    const uint32_t n = uint32_t(m_chars.size() - 1);
    if (offset <= m_lineStart)
        return 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = m_lineStart + m_chars[i].pos;
        if (offset < at + m_chars[i].units)
            return i; // an offset inside a surrogate pair counts as the pair's start
    }
    return n;
}

ResultCode DRenderEngine::RenderLineOfText(const RenderSettings& settings, uint32_t* lineEnd,
                                           int32_t* height, const DrawSettings* draw) {
    if (!lineEnd || !height || !settings.domain || settings.start == kViewUnknown)
        return kErrSlideViewBadArgument;
    if (!IsCached(settings))
        OSTX_TRY(PreRenderLine(settings));
    *lineEnd = m_lineEnd;
    *height = GetHeight();
    if (!draw)
        return kResultOk;

    // The selection may have changed since the kept line was last drawn, so the flags are set anew
    // for this draw.
    for (TextRun& r : m_runs)
        r.flags &= ~(render_engine::kRunSelected | render_engine::kRunSplit);
    if (draw->drawSelection)
        OSTX_TRY(MarkSelection());
    const int32_t lineHeight = GetHeight();
    DRect off = draw->offscreen;
    off.height = std::min(off.height, lineHeight - draw->vScroll);
    if (off.height <= 0 || off.width <= 0)
        return kResultOk;
    // A line drawn into part of its rows (a strip scrolled in, a band redrawn) must leave the
    // rows around the band as they are: glyphs, the selection and the notes icon are clipped
    // to it, so that a line drawn in pieces equals the line drawn whole.
    DRect kept{};
    OSTX_TRY(m_canvas->SetClip(kDrawOffscreen, off, &kept));
    const ResultCode drawn = DrawLineInto(*draw, off, lineHeight);
    // The old clip is put back before the drawing's result is tested, so a failed draw doesn't
    // return with the canvas still limited to this line.
    const ResultCode restored = m_canvas->SetClip(kDrawOffscreen, kept, nullptr);
    OSTX_TRY(drawn);
    OSTX_TRY(restored);
    DRect screen = draw->screen;
    screen.height = std::min(screen.height, off.height);
    screen.width = std::min(screen.width, off.width);
    return m_canvas->CopyRect(kDrawOffscreen, kDrawOnscreen,
                              DRect{off.x, off.y, screen.width, screen.height},
                              DPoint{screen.x, screen.y});
}

ResultCode DRenderEngine::DrawLineInto(const DrawSettings& draw, const DRect& off,
                                       int32_t lineHeight) {
    OSTX_TRY(m_canvas->EraseRect(kDrawOffscreen, off));
    const int32_t top = off.y - draw.vScroll;
    for (const TextRun& r : m_runs) {
        const uint32_t first = IndexOfOffset(r.start);
        const uint32_t last = IndexOfOffset(r.end);
        if (first >= last)
            continue;
        const uint8_t kind = m_chars[first].kind;
        const int32_t x0 = m_chars[first].x + off.x - draw.hScroll;
        const int32_t x1 = m_chars[last].x + off.x - draw.hScroll;
        const bool selected = (r.flags & render_engine::kRunSelected) != 0;
        if (selected)
            OSTX_TRY(m_canvas->DrawSelectionBackground(kDrawOffscreen,
                                                       DRect{x0, top, x1 - x0, lineHeight}));
        if (kind == kCharTab || kind == kCharParagraph || kind == kCharLineBreak)
            continue;
        OSTX_TRY(SetFont(r.format));
        // A run with a smaller ascent starts lower, so that baselines meet: line ascent 14 and run
        // ascent 10 put it 4 rows down.
        const int32_t y = top + m_ascent - m_formats[r.format].ascent;
        // Each character at its own x, so drawing agrees with the hit test.
        for (uint32_t i = first; i < last; ++i) {
            const uint16_t dash = '-';
            const bool isDash = m_chars[i].kind == kCharDash30;
            OSTX_TRY(m_canvas->DrawChars(
                kDrawOffscreen, isDash ? &dash : m_text.data() + m_chars[i].pos,
                isDash ? 1 : m_chars[i].units, m_chars[i].x + off.x - draw.hScroll, y, selected));
        }
    }
    return DrawDecorations(draw, top);
}

// Decorations take the same scroll shift as the text and are drawn unselected even inside a
// selection. The slide number is centred in its box: a box 18 wide and a number 6 wide leave 6 on
// either side.
ResultCode DRenderEngine::DrawDecorations(const DrawSettings& draw, int32_t top) {
    const int32_t dx = draw.offscreen.x - draw.hScroll;
    const auto drawText = [&](const Decoration& d, int32_t x) -> ResultCode {
        OSTX_TRY(SetFont(d.format));
        const int32_t y = top + m_ascent - m_formats[d.format].ascent;
        return m_canvas->DrawChars(kDrawOffscreen, reinterpret_cast<const uint16_t*>(d.text.data()),
                                   uint32_t(d.text.size()), x + dx, y, false);
    };
    if (m_box.present) {
        const CharFormat& f = m_formats[m_box.format];
        const int32_t boxTop = top + m_ascent - f.ascent;
        OSTX_TRY(m_canvas->DrawEmptyRect(
            kDrawOffscreen, DRect{m_box.x + dx, boxTop, m_box.width, f.ascent + f.descent - 1}));
        int32_t numberWidth = 0;
        OSTX_TRY(MeasureText(m_box.text, m_box.format, &numberWidth));
        OSTX_TRY(drawText(m_box, m_box.x + (m_box.width - numberWidth) / 2));
    }
    if (m_bullet.present)
        OSTX_TRY(drawText(m_bullet, m_bullet.x));
    if (m_marker.present)
        OSTX_TRY(drawText(m_marker, m_marker.x));
    if (m_para.hasNote && m_firstLine)
        OSTX_TRY(
            m_canvas->DrawIconImage(kDrawOffscreen, kNoteIconId, DPoint{m_noteIconX + dx, top}));
    return kResultOk;
}

// Cuts runs at the selection's ends so that a run lies wholly inside or outside, then flags those
// inside. Run 0-10 with selection 3-7 becomes 0-3 and 3-10, and on the next pass 3-7 and 7-10. An
// empty selection changes nothing.
ResultCode DRenderEngine::MarkSelection() {
    uint32_t start = kViewUnknown, end = kViewUnknown;
    OSTX_TRY(m_domain->GetSelection(&start, &end));
    if (start == kViewUnknown || end == kViewUnknown || start >= end)
        return kResultOk;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        for (const uint32_t at : {start, end}) {
            // Fetched anew for both ends, because the insert below may move the runs in memory and
            // leave an earlier reference dangling.
            TextRun& r = m_runs[i];
            if (r.start < at && at < r.end) {
                TextRun tail = r;
                r.end = at;
                tail.start = at;
                r.flags |= render_engine::kRunSplit;
                tail.flags |= render_engine::kRunSplit;
                m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, tail);
            }
        }
    }
    for (TextRun& r : m_runs)
        if (r.start >= start && r.end <= end)
            r.flags |= render_engine::kRunSelected;
    return kResultOk;
}

// Works in two directions: with *offset at kViewUnknown it turns *x into an offset, otherwise it
// turns the offset into an x. *x is rewritten with the character edge found, and tapKind is filled
// only in the first case. The cursor's top is counted from the line's top.
ResultCode DRenderEngine::GetPointInfo(const RenderSettings& settings, uint32_t* offset, int32_t* x,
                                       bool snap, int32_t* cursorTop, int32_t* cursorHeight,
                                       uint32_t* tapKind, uint32_t* lineOffset) {
    if (!offset || !x || !settings.domain || settings.start == kViewUnknown)
        return kErrSlideViewBadArgument;
    if (!IsCached(settings))
        OSTX_TRY(PreRenderLine(settings));
    const uint32_t n = uint32_t(m_chars.size() - 1);
    if (lineOffset)
        *lineOffset = m_lineStart;
    uint32_t index = 0;
    if (*offset == kViewUnknown) {
        const int32_t px = *x;
        if (tapKind) {
            *tapKind = kTapText;
            const int32_t firstX = m_chars[0].x;
            if (m_para.title && m_kind != 2 && px >= m_leftMargin && px < firstX)
                *tapKind = kTapSlideBox;
            else if (m_para.hasNote && px > m_noteIconX && px < m_noteIconX + m_iconWidth)
                *tapKind = kTapNoteIcon;
        }
        index = n;
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t left = m_chars[i].x, right = m_chars[i + 1].x;
            if (px < right) {
                // The nearer edge wins: between 10 and 20, 14 goes to the left edge and 15 to the
                // right one. An x behind the last character keeps index n.
                index = px < left + (right - left) / 2 ? i : i + 1;
                break;
            }
        }
        // Without snap the point goes in front of the mark that ends the line, since the offset
        // behind it is where the next line starts.
        if (!snap && index > 0 && index <= n && (m_chars[index - 1].cls & kClassLineEnd))
            --index;
        *x = m_chars[index].x;
        // Hanging spaces may have lost their runs, so the offset is held to the end of the last
        // run.
        const uint32_t inRuns = m_runs.empty() ? m_lineStart : m_runs.back().end;
        *offset = n == 0 ? m_lineStart : std::min(OffsetOfIndex(index), inRuns);
        if (index >= n && !m_runs.empty())
            *offset = inRuns;
    } else {
        index = IndexOfOffset(*offset);
        *x = m_chars[index].x;
    }
    if (cursorTop || cursorHeight) {
        int32_t top = 0, height = GetHeight();
        const uint32_t at = *offset;
        for (const TextRun& r : m_runs) {
            // The last run also takes offsets behind its end, so a cursor at the line's end gets
            // that run's height. With no runs, the whole line's height stays.
            if (at >= r.start && (at < r.end || &r == &m_runs.back())) {
                const CharFormat& f = m_formats[r.format];
                top = m_ascent - f.ascent;
                height = f.ascent + f.descent;
                break;
            }
        }
        if (cursorTop)
            *cursorTop = top;
        if (cursorHeight)
            *cursorHeight = height;
    }
    return kResultOk;
}

// Extends from index both ways over characters of the same class, so a group of separators is
// treated like a word: in "ab  cd", index 3 gives 2 to 4. Bounds are table indexes with the end
// exclusive, and the parameter end limits the right side alone.
ResultCode DRenderEngine::GetWordBounds(uint32_t index, uint32_t end, uint32_t* start,
                                        uint32_t* wordEnd, bool* separator) const {
    const uint32_t n = uint32_t(m_chars.size() - 1);
    end = std::min(end, n);
    if (!start || !wordEnd || index >= end)
        return kErrSlideViewBadArgument;
    const bool sep = (m_chars[index].cls & kClassSeparator) != 0;
    uint32_t s = index, e = index + 1;
    while (s > 0 && ((m_chars[s - 1].cls & kClassSeparator) != 0) == sep)
        --s;
    while (e < end && ((m_chars[e].cls & kClassSeparator) != 0) == sep)
        ++e;
    *start = s;
    *wordEnd = e;
    if (separator)
        *separator = sep;
    return kResultOk;
}

// Tells whether the line can be broken at its start or behind its first word, and at which flat
// offset: "ab cd" from 100 gives 102. A line starting with a separator breaks at its start; an
// empty line, or a single word with nothing after it, gives false and kViewUnknown.
ResultCode DRenderEngine::IsLineBreakable(const RenderSettings& settings, bool* breakable,
                                          uint32_t* breakOffset) {
    if (!breakable || !breakOffset || !settings.domain || settings.start == kViewUnknown)
        return kErrSlideViewBadArgument;
    if (!IsCached(settings))
        OSTX_TRY(PreRenderLine(settings));
    const uint32_t n = uint32_t(m_chars.size() - 1);
    *breakable = false;
    *breakOffset = kViewUnknown;
    if (n == 0)
        return kResultOk;
    if (m_chars[0].cls & kClassSeparator) {
        *breakable = true;
        *breakOffset = m_lineStart;
        return kResultOk;
    }
    uint32_t s = 0, e = 0;
    OSTX_TRY(GetWordBounds(0, n, &s, &e, nullptr));
    if (e < n) {
        *breakable = true;
        *breakOffset = OffsetOfIndex(e);
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
