// Composes, measures and draws one line of the outline or notes text at a time: the text
// blocks drive it line by line, and it keeps the last line so that drawing, hit tests and
// cursor queries of the same line cost nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/rect.h"
#include "core/result.h"
#include "slides/engine/render-canvas.h"
#include "slides/engine/render-domain.h"

namespace Brommel_Ostrane_Stagewell {

struct RenderSettings {
    IRenderDomain* domain;
    uint32_t start; ///< the line's first offset
    uint32_t limit; ///< the line may not pass it
    int32_t width;  ///< available width, pixels from the view's left
    int32_t leftMargin;
    int32_t rightMargin;
    bool noteLookup; ///< read the slide's notes flag for title lines
};

struct DrawSettings {
    DRect screen;    ///< destination on screen
    DRect offscreen; ///< band in the off-screen window the line is drawn into first
    int32_t hScroll;
    int32_t vScroll; ///< pixels of the line above the rectangles' top
    bool drawSelection;
};

/// Where a tap landed.
constexpr uint32_t kTapText = 0;
constexpr uint32_t kTapSlideBox = 1;
constexpr uint32_t kTapNoteIcon = 2;

/// Character kinds and their class bits.
enum RenderCharKind : uint8_t {
    kCharOther = 0,
    kCharParagraph = 1,
    kCharLineBreak = 2,
    kCharTab = 3,
    kCharSpace = 4,
    kCharDash30 = 6,
    kCharLongDash = 7,
    kCharShortDash = 8,
    kCharNoBreakSpace = 9,
};
constexpr uint8_t kClassLineEnd = 1;
constexpr uint8_t kClassSeparator = 2;

struct RenderParagraphFormat {
    uint32_t level;
    uint32_t marker; ///< block marker on a block's first paragraph, else 0x7FFF7FFF
    bool bulleted;
    bool title; ///< the title block's first paragraph
    bool hasNote;
    uint16_t slide;
};

class DRenderEngine {
public:
    struct CharEntry {
        int32_t x; ///< left edge, pixels from the view's left
        uint8_t cls;
        uint8_t kind;
        uint8_t units; ///< UTF-16 units: 2 for a surrogate pair
        uint32_t pos;  ///< UTF-16 index from the line's start
    };
    struct TextRun {
        uint32_t start, end; ///< flat offsets
        uint32_t flags;      ///< bit 0 selected, bit 1 split off by the selection
        uint32_t format;
    };
    struct CharFormat {
        uint32_t size;
        uint32_t style; ///< bit 0 bold
        uint32_t charset;
        int32_t ascent, descent;
    };
    struct Decoration {
        bool present;
        std::u16string text;
        uint32_t format;
        int32_t x, width;
    };

    DRenderEngine() = default;
    DRenderEngine(const DRenderEngine&) = delete;
    DRenderEngine& operator=(const DRenderEngine&) = delete;

    OSTX_NODISCARD ResultCode Init(IRenderCanvas* canvas);
    void ResetMemberVars();
    OSTX_NODISCARD ResultCode PreRenderLine(const RenderSettings& settings);
    /// Composes the line unless it is the one kept, draws it when `draw` is given, and gives
    /// its end offset and height.
    OSTX_NODISCARD ResultCode RenderLineOfText(const RenderSettings& settings, uint32_t* lineEnd,
                                               int32_t* height, const DrawSettings* draw);
    /// With *offset == 0x7FFF7FFF: hit-tests *x and gives the offset there; otherwise gives the
    /// x of *offset. The cursor's top and height, the tap kind and the line's start on request.
    OSTX_NODISCARD ResultCode GetPointInfo(const RenderSettings& settings, uint32_t* offset,
                                           int32_t* x, bool snap, int32_t* cursorTop,
                                           int32_t* cursorHeight, uint32_t* tapKind,
                                           uint32_t* lineOffset);
    /// Where the line's first word ends: the line start when it begins with a separator,
    /// 0x7FFF7FFF (not breakable) when the word fills the line.
    OSTX_NODISCARD ResultCode IsLineBreakable(const RenderSettings& settings, bool* breakable,
                                              uint32_t* breakOffset);
    OSTX_NODISCARD ResultCode GetText(IRenderDomain* domain, uint32_t offset, uint32_t count,
                                      uint16_t* text);
    /// The word of the composed line around character `index`: [start, end) as character
    /// indices, and whether it is a run of separators.
    OSTX_NODISCARD ResultCode GetWordBounds(uint32_t index, uint32_t end, uint32_t* start,
                                            uint32_t* wordEnd, bool* separator) const;
    OSTX_NODISCARD ResultCode GetParagraphFormat(IRenderDomain* domain, uint32_t offset,
                                                 uint32_t* paraStart, uint32_t* paraEnd,
                                                 RenderParagraphFormat* format);

    // The composed line, for the text blocks and tests.
    uint32_t GetLineStart() const { return m_lineStart; }
    uint32_t GetLineEnd() const { return m_lineEnd; }
    int32_t GetHeight() const { return m_ascent + m_descent; }
    int32_t GetAscent() const { return m_ascent; }
    uint32_t GetCharCount() const { return uint32_t(m_chars.size()); }
    const std::vector<CharEntry>& GetChars() const { return m_chars; } ///< plus closing entry
    const std::vector<TextRun>& GetRuns() const { return m_runs; }
    uint32_t GetVisibleCount() const { return m_visible; }
    uint32_t GetTrimmedCount() const { return m_trimmed; }
    bool IsFirstLine() const { return m_firstLine; }
    bool EndsParagraph() const { return m_endsParagraph; }
    const RenderParagraphFormat& GetLineParagraphFormat() const { return m_para; }
    const Decoration& GetSlideBox() const { return m_box; }
    const Decoration& GetBulletDecoration() const { return m_bullet; }
    const Decoration& GetMarkerDecoration() const { return m_marker; }
    int32_t GetNoteIconX() const { return m_noteIconX; }
    int32_t GetLeftIndent() const { return m_leftIndent; }
    int32_t GetFirstLineIndent() const { return m_firstLineIndent; }
    int32_t GetAvailableWidth() const { return m_available; }
    /// The line's characters (UTF-16) as composed.
    const std::vector<uint16_t>& GetLineText() const { return m_text; }

private:
    bool IsCached(const RenderSettings& settings) const;
    OSTX_NODISCARD ResultCode StoreParaFormat(const RenderSettings& settings,
                                              const RenderBlock& block);
    OSTX_NODISCARD ResultCode MeasureText(const std::u16string& text, uint32_t format,
                                          int32_t* width);
    OSTX_NODISCARD ResultCode FormatIndex(uint32_t size, uint32_t style, uint32_t charset,
                                          uint32_t* index);
    OSTX_NODISCARD ResultCode SetFont(uint32_t format);
    uint32_t BreakLine(uint32_t taken, bool overflowed) const;
    OSTX_NODISCARD ResultCode CalcLineHeight();
    void MarkEndOfLine();
    int32_t NextTabStop(int32_t x) const;
    uint32_t OffsetOfIndex(uint32_t index) const;
    uint32_t IndexOfOffset(uint32_t offset) const;
    OSTX_NODISCARD ResultCode MarkSelection();
    OSTX_NODISCARD ResultCode DrawDecorations(const DrawSettings& draw, int32_t top);
    /// Erases the band `off` and draws the composed line into it, its top `draw.vScroll` rows
    /// above the band.
    OSTX_NODISCARD ResultCode DrawLineInto(const DrawSettings& draw, const DRect& off,
                                           int32_t lineHeight);

    IRenderCanvas* m_canvas = nullptr;
    IRenderDomain* m_domain = nullptr;
    uint32_t m_kind = 0;
    uint32_t m_lineStart = 0x7FFF7FFF;
    uint32_t m_lineEnd = 0x7FFF7FFF;
    uint32_t m_limit = 0;
    int32_t m_width = 0;
    int32_t m_leftMargin = 0, m_rightMargin = 0;
    bool m_noteLookup = false;
    std::vector<uint16_t> m_text;
    std::vector<CharEntry> m_chars; // one per character, then the closing entry
    std::vector<TextRun> m_runs;
    std::vector<CharFormat> m_formats;
    int32_t m_ascent = 0, m_descent = 0;
    uint32_t m_visible = 0, m_trimmed = 0;
    bool m_firstLine = false, m_endsParagraph = false;
    RenderParagraphFormat m_para{};
    RenderBlock m_block{};
    Decoration m_box{}, m_bullet{}, m_marker{};
    int32_t m_noteIconX = 0, m_iconWidth = 0, m_iconHeight = 0;
    int32_t m_leftIndent = 0, m_rightIndent = 0, m_firstLineIndent = 0, m_available = 0;
};

} // namespace Brommel_Ostrane_Stagewell
