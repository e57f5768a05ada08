// The render engine: turns the text of one story into laid-out lines, one line at a time. A line
// is read through IDataProvider, measured with the fonts of the canvas manager, broken, given its
// height and the x of every character, and kept as the engine's current line, which drawing and
// the position queries (caret, hit test) then read. All values are device pixels; x is measured
// from the left edge of the text area.
#pragma once

#include <cstdint>
#include <vector>

#include "core/rect.h"
#include "core/result.h"
#include "core/vstring.h"
#include "graphics/font-manager.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/small-props.h"

class DCanvasManager;
class IPlatformExtender;

/// No current line, no CP.
constexpr uint32_t kNoLineCp = 0x7FFF7FFF;
/// A bad argument, range or settings of the layout (also a colour index the engine cannot map).
constexpr ResultCode kErrLayoutBadArgument = kErrPgwBadLayoutArgument;
/// The layout could not allocate.
constexpr ResultCode kErrLayoutNoMemory = kErrViewNoMemory;

class DRenderEngine {
public:
    /// A line request: six 32-bit words that the pagination fills.
    struct RenderSettings {
        DomainType domain;
        uint32_t lineStart; ///< where the line begins; kNoLineCp is refused
        uint32_t rangeEnd;  ///< reading stops here
        int32_t width;      ///< of the text area
        int32_t leftMargin; ///< added to the left indent
        int32_t rightMargin;
    };

    /// A drawing request.
    struct DrawSettings {
        DRect* destRect;
        int32_t xScroll;
        int32_t yOffset;
        bool drawSelection;
    };

    /// One character of the current line (plus one closing entry).
    struct LineCharInfo {
        int32_t x;             ///< left edge; the closing entry holds the end of the content
        uint32_t displayFlags; ///< bit 1: tapping reports the character
        uint32_t breakFlags;   ///< bit 0 hard end, bit 1 white space, bit 2 page/column break
        IDataProvider::DCharType charType;
        uint32_t iconId; ///< 0, 1 text box, 2 unsupported object
    };

    /// A stretch of characters drawn with one format.
    struct TextRun {
        uint32_t startCp;
        uint32_t endCp;
        /// bit 0 selected, bit 1 left piece of a split, bits 2-3 tab leader, bits 4-31 format.
        uint32_t runFlags;
    };

    /// The character format as the engine uses it.
    struct CharFormat {
        uint16_t fontIndex; ///< 0xFFFF: the fallback "Arial"
        uint16_t pointSize;
        uint32_t attributes; ///< kAttr* bits and the underline kind in bits 12-16
        DRGBValue textColor;
        DRGBValue backColor; ///< white means none
        IZuvFontManager::CharacterSet charSet;
        float hScale;
    };

    struct GraphicInfo {
        uint32_t charIndex;
        GraphicType graphic;
    };

    /// What a tapped character is.
    enum TapCharType : uint32_t {
        kTapOrdinary = 0,
        kTapUnsupportedIcon = 1,
        kTapFootnoteReference = 2,
        kTapEndnoteReference = 3,
        kTapCommentReference = 4,
        kTapTextBoxIcon = 5,
        kTapMissingPicture = 6,
        kTapFlagged = 7,
    };

    // CharFormat attribute bits.
    static constexpr uint32_t kAttrBold = 0x1, kAttrItalic = 0x2, kAttrAllCaps = 0x4,
                              kAttrSmallCaps = 0x8, kAttrStrike = 0x10, kAttrDoubleStrike = 0x20,
                              kAttrSuperscript = 0x40, kAttrSubscript = 0x80, kAttrShadow = 0x100,
                              kAttrOutline = 0x200, kAttrEmboss = 0x400, kAttrImprint = 0x800;
    static constexpr unsigned kUnderlineShift = 12;
    static constexpr uint32_t kUnderlineMask = 0x1F000;

    // LineCharInfo break flags.
    static constexpr uint32_t kBreakHardEnd = 0x1, kBreakWhiteSpace = 0x2, kBreakPage = 0x4;
    // TextRun flag bits.
    static constexpr uint32_t kRunSelected = 0x1, kRunSplitLeft = 0x2;
    static constexpr unsigned kRunLeaderShift = 2, kRunFormatShift = 4;

    DRenderEngine();
    virtual ~DRenderEngine();
    DRenderEngine(const DRenderEngine&) = delete;
    DRenderEngine& operator=(const DRenderEngine&) = delete;

    OSTX_NODISCARD ResultCode Init(IDataProvider* provider, IPlatformExtender* extender);
    OSTX_NODISCARD ResultCode SetCanvasManager(DCanvasManager* manager);
    /// Forgets the current line; the font cache survives.
    void ResetMemberVars();

    /// Composes the line at settings.lineStart unless it is the current line; with `draw`, also
    /// aligns and draws it. The outputs (each optional) get the line's end and height whatever
    /// happened.
    OSTX_NODISCARD ResultCode RenderLineOfText(const RenderSettings& settings,
                                               uint32_t* nextLineStart, int32_t* lineHeight,
                                               const DrawSettings* draw);
    /// With *cp == kNoLineCp, hit-tests *x; otherwise gives in *x the left edge of *cp.
    OSTX_NODISCARD ResultCode GetPointInfo(const RenderSettings& settings, uint32_t* cp, int32_t* x,
                                           bool keepAfterBreak, int32_t* height, int32_t* top,
                                           TapCharType* tap, uint32_t* tapCp);
    /// Whether the start of the line at settings.lineStart could still move after an edit
    /// `-k` lines below it.
    OSTX_NODISCARD ResultCode CanLineStartDifferAfterEdit(const RenderSettings& settings, int k,
                                                          bool* mayDiffer);

    // ---- Alignment and position queries of the current line ----
    void ApplyJustification(int32_t width);
    OSTX_NODISCARD ResultCode GetClosestOffsetFromPosition(int32_t* x, bool keepAfterBreak,
                                                           uint32_t* cp, TapCharType* tap,
                                                           uint32_t* tapCp);
    OSTX_NODISCARD ResultCode MapLineCharIndexToDomainCharOffset(uint32_t index,
                                                                 uint32_t* cp) const;
    OSTX_NODISCARD ResultCode GetTapCharType(uint32_t index, TapCharType* tap) const;
    OSTX_NODISCARD ResultCode GetVerticalCursorPosition(uint32_t cp, int32_t* height, int32_t* top);

    // ---- Character formats and fonts ----
    OSTX_NODISCARD ResultCode StoreCharFormat(uint32_t cp, uint32_t* formatEnd,
                                              IDataProvider::DCharType type,
                                              IZuvFontManager::CharacterSet charSet, bool* changed);
    OSTX_NODISCARD ResultCode MapCharFormat(const wdSmallCHP& chp, CharFormat* out);
    OSTX_NODISCARD ResultCode MapColorIndexToRGB(DRGBValue* out, uint32_t index) const;
    OSTX_NODISCARD ResultCode MapRGBIntToRGBStruct(DRGBValue* out, uint32_t rgb) const;
    /// `kind` is a pgw_revision_type.
    OSTX_NODISCARD ResultCode GetRevisionColor(int32_t author, uint32_t kind, DRGBValue* out) const;
    /// `style` is a pgw_track_change_options_display_type.
    OSTX_NODISCARD ResultCode SetTrackFormatting(uint32_t style, CharFormat* format) const;
    OSTX_NODISCARD ResultCode ApplyFontInfo(const CharFormat& format, bool unused);
    /// Depth below the baseline, in line units, of an underline kind (0: none).
    static int32_t UnderlineDepth(uint32_t kind);

    // ---- Read access to the current line (drawing, tests, tools) ----
    uint32_t LineStart() const { return lineStart; }
    uint32_t LineEnd() const { return lineEnd; }
    uint32_t VisibleCount() const { return visibleCount; }
    /// Characters taken on the line (the entry after them closes the line).
    uint32_t CharCount() const { return charCount; }
    const LineCharInfo& CharInfo(uint32_t index) const { return charInfo[index]; }
    const std::vector<TextRun>& Runs() const { return runs; }
    const std::vector<CharFormat>& CharFormats() const { return charFormats; }
    const VString& LineText() const { return lineText; }
    int32_t SpaceAbove() const { return spaceAbove; }
    int32_t MaxAscent() const { return maxAscent; }
    int32_t MaxDescent() const { return maxDescent; }
    int32_t SpaceBelow() const { return spaceBelow; }
    int32_t NumberX() const { return numberX; }
    bool EndsPara() const { return endsPara; }
    const wdSmallPAP& ParaFormat() const { return paraFormat; }

    // ---- Drawing the current line ----
    /// Draws the current (composed, aligned) line onto the canvas manager's render canvas.
    OSTX_NODISCARD ResultCode DrawLineOffScreen(const DrawSettings& draw);
    /// Marks the selections and the find results of the line's story in its runs.
    OSTX_NODISCARD ResultCode MarkSelectedCharacters();
    /// Clears every selected bit and, when one was set, joins the split pieces again.
    void UnmarkSelectedCharacters();
    /// Splits the runs at a and b and marks those inside [a, b) selected.
    OSTX_NODISCARD ResultCode MarkCharactersAsSelected(uint32_t a, uint32_t b);
    /// Inserts a run boundary at `cp` when it falls inside a run (the left piece is marked split).
    OSTX_NODISCARD ResultCode SplitTextRunByOffset(uint32_t cp);
    /// Joins every split piece with the run after it.
    void CombineTextRuns();
    OSTX_NODISCARD ResultCode DrawAutoNumber(const DrawSettings& draw);
    /// Fills [left, right) (x relative to the line) with `colour`, or with the selection
    /// colour over the whole drawing rectangle when `selected`.
    OSTX_NODISCARD ResultCode DrawHighlight(const DrawSettings& draw, const DRect& area,
                                            int32_t left, int32_t right, const DRGBValue& colour,
                                            bool selected);
    /// Underline and strikethrough of [x0, x1) (relative to `origin`). `first`/`count` name the
    /// characters (count 0: no positions, as for numbers and leaders).
    OSTX_NODISCARD ResultCode DrawLineFormatting(int32_t origin, int32_t x0, int32_t x1,
                                                 const CharFormat& format, int32_t top,
                                                 int32_t ascent, bool sharedSuperscript,
                                                 uint32_t first, uint32_t count, bool selected);
    /// The black bar of a page break, `extra` pixels lower than its place at the top.
    OSTX_NODISCARD ResultCode DrawBreakLine(const DrawSettings& draw, const DRect& area,
                                            int32_t extra);
    OSTX_NODISCARD ResultCode DrawSingleUnderline(int32_t left, int32_t right, int32_t y,
                                                  int32_t height);
    OSTX_NODISCARD ResultCode DrawDoubleUnderline(int32_t left, int32_t right, int32_t y);
    /// Bars following `pattern` (on, off, on, off... lengths in pixels; `count` entries), in
    /// phase with x = 0 of the canvas.
    OSTX_NODISCARD ResultCode DrawPatternUnderline(int32_t left, int32_t right, int32_t y,
                                                   int32_t height, const int32_t* pattern,
                                                   unsigned count);
    OSTX_NODISCARD ResultCode DrawWordsOnlyUnderline(int32_t origin, uint32_t first, uint32_t count,
                                                     int32_t left, int32_t right, int32_t y);
    OSTX_NODISCARD ResultCode DrawWavyUnderline(int32_t left, int32_t right, int32_t y);
    OSTX_NODISCARD ResultCode DrawStrikethrough(int32_t left, int32_t right, int32_t top,
                                                int32_t ascent);
    OSTX_NODISCARD ResultCode DrawDoubleStrikethrough(int32_t left, int32_t right, int32_t top,
                                                      int32_t ascent);
    /// A superscript run underlined like a normal neighbour keeps its underline on the
    /// neighbour's baseline.
    bool IsSharedUnderlinedSuperscript(size_t run) const;
    /// Text of the auto number as last drawn (capitals, shrunk format).
    const VString& NumberText() const { return numberText; }
    const CharFormat& NumberFormat() const { return numberFormat; }

private:
    OSTX_NODISCARD ResultCode PreRenderLine(const RenderSettings& settings);
    OSTX_NODISCARD ResultCode ParseLine(int32_t width, uint32_t* fitCount);
    /// Appends the next displayable piece from *cp (which may jump over text not displayed).
    OSTX_NODISCARD ResultCode LoadAdditionalText(uint32_t* cp, bool* loaded);
    OSTX_NODISCARD ResultCode StoreParaFormat(uint32_t cp, int32_t width, int32_t* startX);
    OSTX_NODISCARD ResultCode StoreAutoNumberInfo(uint32_t cp);
    OSTX_NODISCARD ResultCode GetTabStop(bool absolute, uint32_t cp, int32_t x, int32_t* stop,
                                         uint32_t* kind, uint32_t* leader);
    OSTX_NODISCARD ResultCode GetReferenceString(IDataProvider::DCharType type, uint32_t cp,
                                                 VString* text);
    OSTX_NODISCARD ResultCode BreakLine(uint32_t* fitCount);
    void GetWordBounds(uint32_t index, uint32_t count, uint32_t* start, uint32_t* end) const;
    OSTX_NODISCARD ResultCode CalcLineHeight();
    OSTX_NODISCARD ResultCode GetAppliedFontHeightComponents(const CharFormat& format,
                                                             uint32_t iconId, int32_t* ascent,
                                                             int32_t* descent);
    void TrimLine(uint32_t count);
    void CutRunsTo(uint32_t count);
    OSTX_NODISCARD ResultCode SplitRunAt(uint32_t index);
    void ApplySpacedOutJustification(int32_t freeSpace, bool distribute);
    OSTX_NODISCARD ResultCode EnsureCharCapacity(uint32_t count);
    OSTX_NODISCARD ResultCode DrawRun(const DrawSettings& draw, const DRect& area, size_t run,
                                      uint32_t first);
    /// Whether `cp` falls between the two halves of a surrogate pair of the current line.
    bool SplitsSurrogatePair(uint32_t cp) const;
    uint32_t RunCharIndex(size_t run) const;

    IDataProvider* dataProvider = nullptr;
    IPlatformExtender* platformExtender = nullptr;
    DCanvasManager* canvasManager = nullptr;
    int32_t maxDrawableWidth = 0;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    VString lineText;
    uint32_t lineStart = kNoLineCp;
    uint32_t rangeEnd = kNoLineCp;
    uint32_t lineEnd = kNoLineCp;
    int32_t spaceAbove = 0, maxAscent = 0, maxDescent = 0, spaceBelow = 0;
    bool justified = false;
    std::vector<LineCharInfo> charInfo;
    uint32_t charCount = 0;
    std::vector<TextRun> runs;
    VString::EncodeType deviceEncoding = VString::kEncodeUTF16LE;
    DomainType domain = static_cast<DomainType>(7);
    wdSmallPAP paraFormat{};
    std::vector<CharFormat> charFormats;
    bool firstLineOfPara = false;
    bool endsPara = false;
    bool firstLineProper = false;
    bool pageBreakLine = false;
    uint32_t visibleCount = 0;
    VString fontNameCache;
    uint16_t fontIndexCache = 0x7FFF;
    int32_t fontKindCache = 0;
    VString numberText, numberLiteral;
    int32_t numberWidth = 0, numberTextWidth = 0;
    CharFormat numberFormat{};
    int32_t numberX = 0;
    uint32_t numberAlign = 0, numberFollow = 0;
    int8_t numberStyle = 0;
    std::vector<GraphicInfo> graphics;
    // Indents of the current line, in pixels.
    int32_t leftIndent = 0, firstIndent = 0, rightIndent = 0, lineWidth = 0;
    /// The width of the line request.
    int32_t fullWidth = 0;
    bool numbered = false;
    /// Parsing stopped at a character that did not fit.
    bool overflowed = false;
    /// Where each piece of lineText begins: (character index, CP).
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    /// Canvas x of the drawn line's x 0: underline patterns are phased on it.
    int32_t lineOrigin = 0;
};
