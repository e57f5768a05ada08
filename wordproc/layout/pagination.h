// DPagination: one word-wrap layout of the whole document for one screen geometry. Every shown
// story is one continuous strip of lines (no pages), laid out a chunk of characters per call so
// that a screen can show the top at once and report progress. The layout reads the document only
// through IDataProvider and measures only through its render engine on the canvas manager; it
// keeps per view a line store and a block store.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "wordproc/layout/line-manager.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/layout/render-engine.h"
#include "wordproc/layout/table-row.h"
#include "wordproc/layout/view-blocks.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/data-change.h"

class DCanvasManager;
class IPlatformExtender;
class VFile;

/// PaginateNextChunk before valid settings.
constexpr ResultCode kErrPaginationNotSet = 0x0737090D;
/// The view is not in the settings' mask.
constexpr ResultCode kErrViewNotShown = 0x0737090E;
/// The view's story is empty.
constexpr ResultCode kErrViewEmpty = 0x0737090F;
/// The pagination already has an id.
constexpr ResultCode kErrPaginationIdSet = 0x07370911;

/// Stepping up from the first block.
constexpr ResultCode kErrPgwNoBlockAbove = 0x07370908;

/// Views laid out by a pagination (pgw_view_mode 0 to 4).
constexpr unsigned kPaginationViews = 5;
/// No CP (not started, no stop).
constexpr uint32_t kPaginationNoCp = 0x7FFF7FFF;
/// The current story when none is (or the layout is finished).
constexpr DomainType kPaginationNoDomain = static_cast<DomainType>(7);

class DPagination {
public:
    DPagination();
    ~DPagination();
    DPagination(const DPagination&) = delete;
    DPagination& operator=(const DPagination&) = delete;

    /// Keeps the id and a reference on the canvas manager, makes the line and block stores of
    /// the five views and the two render engines.
    OSTX_NODISCARD ResultCode Init(void* id, IDataProvider* provider, IPlatformExtender* extender,
                                   DCanvasManager* canvas);
    /// Invalid settings are refused and leave all eight words 0.
    OSTX_NODISCARD ResultCode SetWordWrapLayout(const pgw_pagination_settings& settings);
    OSTX_NODISCARD ResultCode GetWordWrapLayout(pgw_pagination_settings* settings) const;
    /// Characters per PaginateNextChunk; kPaginationNoCp: a tenth of the document.
    OSTX_NODISCARD ResultCode SetCharacterRange(uint32_t chunk);
    OSTX_NODISCARD ResultCode SetPaginationId(void* id);
    void* GetPaginationId() const { return m_id; }
    OSTX_NODISCARD ResultCode SetCanvasManager(DCanvasManager* canvas);
    OSTX_NODISCARD ResultCode GetCanvasManager(DCanvasManager** canvas) const;
    /// Passes margin, font scale, cache budget and screen size to the canvas manager.
    OSTX_NODISCARD ResultCode InitializeCanvasManager();
    OSTX_NODISCARD ResultCode SetRenderSelections(bool render);
    OSTX_NODISCARD ResultCode ClearCaches(bool clearPictures);
    bool VerifyIntegrity() const { return true; }
    bool IsInitialized() const;
    OSTX_NODISCARD ResultCode IsViewValid(pgw_view_mode view);
    /// An empty view gives height 0 and success.
    OSTX_NODISCARD ResultCode GetViewHeight(pgw_view_mode view, int32_t* height);
    bool IsOffsetPaginated(DomainType domain, uint32_t cp) const;

    /// One chunk of the first layout; percent (optional) never reads 100 before the call that
    /// answers kErrPgwPaginationComplete.
    OSTX_NODISCARD ResultCode PaginateNextChunk(uint32_t* percent);
    /// Lays out [start, stop) of one story now. A first layout still going carries on from where
    /// it stood afterwards.
    OSTX_NODISCARD ResultCode Repaginate(DomainType domain, uint32_t start, uint32_t stop);
    OSTX_NODISCARD ResultCode GetFullDataRange(DomainType domain, uint32_t cp, uint32_t level,
                                               uint32_t* start, uint32_t* end,
                                               IDataProvider::DDataType* type);
    void CalculateTopLeftDocCoordinatesOfClipRect(int32_t x, int32_t y, const ost_rect& clip,
                                                  int32_t* outX, int32_t* outY) const;

    // ---- Line wrapping of paragraphs ----
    /// Clears and fills `settings`; an end of kPaginationNoCp becomes the story's end.
    OSTX_NODISCARD ResultCode InitRenderParams(DRenderEngine::RenderSettings* settings,
                                               DomainType domain, bool inTableCell,
                                               uint32_t start, uint32_t end, int32_t width);
    /// Lays out the paragraph at settings->lineStart within [rangeStart, rangeEnd) at `level`;
    /// leaves settings->lineStart at its end. A stored block with the same bounds and a known
    /// height is taken as it is.
    OSTX_NODISCARD ResultCode PaginateParagraph(DRenderEngine::RenderSettings* settings,
                                                uint32_t level, uint32_t rangeStart,
                                                uint32_t rangeEnd, int32_t* height);
    /// Relays a paragraph in place after an edit, recomposing only the lines that can change.
    OSTX_NODISCARD ResultCode UpdateLineWrappingParagraph(
        DomainType domain, uint32_t paraStart, uint32_t paraEnd, uint32_t editStart,
        uint32_t editEnd, int32_t width, uint32_t level, ost_rect* redraw, int32_t* heightChange,
        bool* changed, int32_t* height);

    // ---- Relayout after an edit ----
    // Each appends the shift and redraw commands of what it relaid to `list`.

    /// One changed region of an edit (`kind` its DataChangeType): relaid line by line when it
    /// stays inside paragraphs, else block by block (always when `full`).
    OSTX_NODISCARD ResultCode UpdateAfterEdit(const DataChange& change, uint32_t kind,
                                              DVector<pgw_update_command>* list, bool full,
                                              bool several);
    /// Yes when the change reaches the end of a table row it starts in, or runs from a block on
    /// into a later row.
    OSTX_NODISCARD ResultCode DetermineIfChangeRequiresRepaginating(const DataChange& change,
                                                                    bool* repaginate);
    OSTX_NODISCARD ResultCode HandleDataChange(const DataChange& change,
                                               DVector<pgw_update_command>* list, bool several);
    /// Relays the touched lines in place; *redraw the band that changed, *heightChange the net
    /// change of the view's height.
    OSTX_NODISCARD ResultCode UpdateLineWrapping(const DataChange& change, bool extend,
                                                 ost_rect* redraw, int32_t* heightChange,
                                                 bool* changed);
    OSTX_NODISCARD ResultCode RepaginateAfterEdit(const DataChange& change, uint32_t kind,
                                                  DVector<pgw_update_command>* list);
    /// An edit that reaches past where the first layout stands: the layout goes back to the
    /// top-level block the edit starts in; what was drawn from there down is redrawn.
    OSTX_NODISCARD ResultCode RestartFirstLayoutAt(const DataChange& change,
                                                   DVector<pgw_update_command>* list);
    /// A redraw (flag 0) of the union of the range's rectangles.
    OSTX_NODISCARD ResultCode UpdateAfterSelectionChange(pgw_view_mode view, uint32_t start,
                                                         uint32_t end,
                                                         DVector<pgw_update_command>* list);

    // ---- View-state file ----
    OSTX_NODISCARD ResultCode SerializeOut(VFile* file) const;
    /// Reads the block and line stores of the views in the pagination's own mask.
    OSTX_NODISCARD ResultCode SerializeIn(VFile* file);
    /// Reads the settings words after the layout kind (which the caller read).
    OSTX_NODISCARD static ResultCode SerializeInPaginationSettings(VFile* file,
                                                                   pgw_pagination_settings* out);
    /// Where the first layout stands: a saved one lets a resumed layout go on from there
    /// instead of laying the whole document out again.
    struct Progress {
        bool complete = false;
        uint32_t domain = uint32_t(kPaginationNoDomain);
        uint32_t cp = kPaginationNoCp;
        uint32_t charsDone = 0;
    };
    /// Words of a progress record in the view-state file.
    static constexpr unsigned kProgressWords = 4;
    Progress GetProgress() const;
    /// Takes a saved progress over a layout read back by SerializeIn. One that does not fit
    /// the document or the stored blocks is refused (kErrBadArgument) and leaves the layout to
    /// start again from the top, which is always right.
    OSTX_NODISCARD ResultCode RestoreProgress(const Progress& progress);
    OSTX_NODISCARD ResultCode SerializeOutProgress(VFile* file) const;
    /// Reads a progress record; the file's failure, else RestoreProgress's answer.
    OSTX_NODISCARD ResultCode SerializeInProgress(VFile* file);

    // ---- Read access for the view, tools and tests ----
    DLineManager* GetLineManager(pgw_view_mode view) const;
    DViewBlockListManager* GetViewBlockListManager(pgw_view_mode view) const;
    DRenderEngine* GetMeasuringEngine() const { return m_measuringEngine; }
    double GetScale() const { return m_scale; }
    uint32_t GetChunkSize() const { return m_chunkSize; }
    DomainType GetCurrentDomain() const { return m_currentDomain; }
    uint32_t GetCurrentCp() const { return m_currentCp; }
    bool IsComplete() const { return m_complete; }

    // ---- Drawing a region ----
    /// Draws the strip of `view` under `clip` (canvas pixels) onto the canvas manager's render
    /// canvas; (x, y) is the document position of the canvas's origin. Only what is laid out is
    /// drawn; the clipping region is restored whatever happens.
    OSTX_NODISCARD ResultCode Render(pgw_view_mode view, int32_t x, int32_t y,
                                     const ost_rect* clip);
    /// Draws the lines of the paragraph at settings->lineStart from docY down while `clip` has
    /// height; moves clip's top down by what was drawn.
    OSTX_NODISCARD ResultCode DrawLinesOfParagraph(DRenderEngine::RenderSettings* settings,
                                                   pgw_view_mode view, uint32_t level, DRect* clip,
                                                   const DRect& area, int32_t docX, int32_t docY,
                                                   int32_t* height);
    OSTX_NODISCARD ResultCode DrawTable(DCanvasManager* canvas,
                                        DRenderEngine::RenderSettings* settings, pgw_view_mode view,
                                        uint32_t level, DRect* clip, int32_t x, const DRect& area,
                                        int32_t docX, int32_t docY, int32_t* height);
    /// `level` is that of the row's cells.
    OSTX_NODISCARD ResultCode DrawRow(DCanvasManager* canvas,
                                      DRenderEngine::RenderSettings* settings, pgw_view_mode view,
                                      uint32_t level, DRect* clip, int32_t x, const DRect& rowArea,
                                      int32_t docX, int32_t docY, int32_t* height);
    OSTX_NODISCARD ResultCode DrawCell(DCanvasManager* canvas,
                                       DRenderEngine::RenderSettings* settings, pgw_view_mode view,
                                       uint32_t level, uint32_t cellStart, uint32_t cellEnd,
                                       DRect* clip, const DRect& cellArea, int32_t x,
                                       int32_t leftLimit, int32_t docY, bool selected);
    /// The top border of the row whose block is `rowIndex` at level - 1; `bounds` are the row's
    /// `cells` + 1 cell boundaries in pixels from the row area's left, `merged[i]` whether cell i
    /// continues a vertical merge, `row` its border sides. A cell's top is drawn where it or
    /// the row above's cell over it has a line there.
    OSTX_NODISCARD ResultCode DrawTopRowBorder(DCanvasManager* canvas, pgw_view_mode view,
                                               uint32_t level, DRect* clip, int32_t x, int32_t docX,
                                               const DRect& rowArea, uint32_t rowIndex,
                                               const int32_t* bounds, const bool* merged,
                                               uint32_t cells, const DFittedRow& row);
    OSTX_NODISCARD static ResultCode DrawTableBorder(DCanvasManager* canvas, int32_t x, int32_t y,
                                                     int32_t width, int32_t height);
    OSTX_NODISCARD static ResultCode DrawSelectionRectangle(DCanvasManager* canvas, int32_t x,
                                                            int32_t y, int32_t width,
                                                            int32_t height);
    /// Whether no later row block of `level` with a height follows block `rowIndex`.
    OSTX_NODISCARD ResultCode IsLastRowInTable(pgw_view_mode view, uint32_t level,
                                               uint32_t rowIndex, bool* last);
    /// True when one selection (ends in either order) covers [start, end].
    static bool IsRangeSelected(const DSelection* selections, uint32_t count, uint32_t start,
                                uint32_t end);
    /// A row's cell boundaries in pixels from the row area's left (cells + 1 of them) and which
    /// cells continue a vertical merge, as the layout fitted the row to `width`; `fitted`
    /// (optional) gets the fitted row itself.
    OSTX_NODISCARD ResultCode GetRowGeometry(DomainType domain, uint32_t cp, uint32_t level,
                                             int32_t width, int32_t bounds[65], bool merged[64],
                                             uint32_t* cells, DFittedRow* fitted = nullptr);

private:
    /// Lays out whole paragraphs and rows of `domain` from `start` until `limit` is reached;
    /// *reached gets where the layout stopped.
    OSTX_NODISCARD ResultCode LayOutRange(DomainType domain, uint32_t start, uint32_t limit,
                                          uint32_t end, uint32_t* reached);

public:
    // ---- Table layout ----
    // A row whose cells are at level L is a row block at L - 1; its cells' paragraphs and the
    // row mark are blocks at L. Widths and positions are pixels, boundaries twips.

    /// Twips to pixels (towards zero) through the canvas manager's picture twips per pixel.
    int32_t TableTwipsToPixels(int32_t twips) const;
    /// Thickness of cell borders: max(1, int(scale × line unit)).
    int32_t TableBorderThickness() const;
    /// Space between a border and a cell's content: max(1, int(scale × scale)).
    int32_t TableCellGap() const;
    /// Fits `row` to `width` pixels at `level` (left edge; compression and proportional fit).
    OSTX_NODISCARD ResultCode AdjustRowFormat(int32_t width, uint32_t level, DFittedRow* row);
    void ApplyTableCompression(DFittedRow* row, int32_t width);
    void FitRowToWidth(DFittedRow* row, int32_t width);
    /// Reads the row at `level` around `cp` and fits it to `width`; bounds outputs optional.
    OSTX_NODISCARD ResultCode GetFittedRow(DomainType domain, uint32_t cp, uint32_t level,
                                           int32_t width, uint32_t* rowStart, uint32_t* rowEnd,
                                           DFittedRow* row);
    /// Lays out the row at settings->lineStart whose cells are at `level`; `rangeEnd` is the end
    /// of the table (it tells whether this row is the last). Leaves lineStart at the row end.
    OSTX_NODISCARD ResultCode PaginateRow(DRenderEngine::RenderSettings* settings, uint32_t level,
                                          uint32_t rangeStart, uint32_t rangeEnd,
                                          int32_t* height);
    OSTX_NODISCARD ResultCode PaginateCell(DRenderEngine::RenderSettings* settings,
                                           uint32_t level, uint32_t cellStart, uint32_t cellEnd,
                                           int32_t innerWidth, int32_t* height);
    /// Relays the row [rowStart, rowEnd) after an edit of the paragraph [paraStart, paraEnd)
    /// inside it; only the cells the paragraph lies in are composed again.
    OSTX_NODISCARD ResultCode UpdateLineWrappingRow(DomainType domain, uint32_t rowStart,
                                                    uint32_t rowEnd, uint32_t level,
                                                    uint32_t tableEnd, int32_t width,
                                                    uint32_t paraStart, uint32_t paraEnd,
                                                    uint32_t editStart, uint32_t editEnd,
                                                    bool extend, ost_rect* redraw,
                                                    int32_t* heightChange, bool* changed,
                                                    int32_t* height);
    /// A hidden last row gives the table's bottom border to the last row shown above it.
    OSTX_NODISCARD ResultCode UpdateLastVisibleRowInTable(pgw_view_mode view, uint32_t level,
                                                          uint32_t rowStart);
    OSTX_NODISCARD ResultCode EnsureLastTableLineAccountedFor(DomainType domain, uint32_t level,
                                                              uint32_t tableEnd,
                                                              uint32_t paraStart,
                                                              uint32_t paraEnd, uint32_t limit,
                                                              uint32_t* end);
    /// Left x and width (between its boundaries) of the cell at `level` holding `cp`.
    OSTX_NODISCARD ResultCode GetCellHorizontalLocationAndWidth(pgw_view_mode view, uint32_t cp,
                                                                uint32_t level, int32_t* x,
                                                                int32_t* width);
    /// The deepest table level whose cell holds both a and b (0: no common table).
    OSTX_NODISCARD ResultCode GetMaxCommonTableLevelOfRegion(pgw_view_mode view, uint32_t a,
                                                             uint32_t b, uint32_t* level,
                                                             bool useCache);
    OSTX_NODISCARD ResultCode AreOffsetsInSameTable(DomainType domain, uint32_t level, uint32_t a,
                                                    uint32_t b, bool* same);
    OSTX_NODISCARD ResultCode GetSelectionRules(pgw_view_mode view, uint32_t a, uint32_t b,
                                                uint32_t* level, bool* sameTable,
                                                bool* wholeCells, bool* wholeRows,
                                                uint32_t* rowStart, uint32_t* rowEnd);
    /// The block at `level` holding `cp`: its bounds and true when it is a row.
    OSTX_NODISCARD ResultCode ConditionallyGetRowBounds(pgw_view_mode view, uint32_t level,
                                                        uint32_t cp, uint32_t* start,
                                                        uint32_t* end, bool* isRow);
    OSTX_NODISCARD ResultCode IsRangeAtAllDisplayable(DomainType domain, uint32_t a, uint32_t b,
                                                      bool* displayable);

    // ---- Locations and hit testing ----
    /// The answer of a hit test.
    struct SelectionInfo {
        uint32_t cp;
        uint32_t cp2;
        uint32_t level;
        /// The point lies at the end of the line's text: the hit is the line's end.
        bool trailing;
        /// The caller sets kPaginationNoCp; a hit in a merge-continuation cell stores its row's
        /// top here.
        int32_t mergedRowTop;
        uint32_t tapCp;
        DRenderEngine::TapCharType tapType;
    };
    enum Direction : uint32_t { kDirectionUp = 0, kDirectionDown = 1, kDirectionNone = 2 };
    /// Rectangles a region can hold.
    static constexpr uint32_t kRegionMaxRects = 3;

    OSTX_NODISCARD ResultCode GetLineInfoForChar(pgw_view_mode view, uint32_t cp, DLineInfo* info);
    /// Where `cp` lies; with `trailing` a CP at a line's (or cell's, block's) start belongs to the
    /// end of the one before. Every output optional.
    OSTX_NODISCARD ResultCode GetLocationOfCharOffset(pgw_view_mode view, uint32_t cp,
                                                      bool trailing, int32_t* x,
                                                      int32_t* lineTop, int32_t* lineHeight,
                                                      int32_t* caretTop, int32_t* caretHeight,
                                                      uint32_t* lineStart, uint32_t* level);
    OSTX_NODISCARD ResultCode GetCharOffsetAtPoint(pgw_view_mode view, int32_t x, int32_t y,
                                                   bool preferTrailing, SelectionInfo* info);
    /// A hit test that steps past merge-continuation cells in `direction`.
    OSTX_NODISCARD ResultCode FindValidCharOffsetNearPoint(pgw_view_mode view, int32_t x,
                                                           int32_t y, bool preferTrailing,
                                                           Direction direction,
                                                           SelectionInfo* info);
    OSTX_NODISCARD static ResultCode AdjustBlockIndexByDirection(Direction direction,
                                                                 uint32_t* index);
    /// Up to three rectangles covering [start, end), top to bottom.
    OSTX_NODISCARD ResultCode GetRegionForCharacterRange(pgw_view_mode view, uint32_t start,
                                                         uint32_t end, bool moveToDisplayable,
                                                         ost_rect rects[kRegionMaxRects],
                                                         uint32_t* count);
    OSTX_NODISCARD static ResultCode AddRectangleToRegion(const ost_rect& rect, bool isNew,
                                                          bool flag,
                                                          ost_rect rects[kRegionMaxRects],
                                                          uint32_t* count);
    /// The part of [a, b) in the paragraph block ending at blockEnd; `c` is where the walk
    /// entered the block (a when the range starts in it).
    OSTX_NODISCARD ResultCode GetRegionForCharRangeInParagraph(
        pgw_view_mode view, uint32_t c, uint32_t a, uint32_t b, uint32_t blockEnd,
        int32_t blockHeight, int32_t y, int32_t x, int32_t width, bool* flag,
        ost_rect rects[kRegionMaxRects], uint32_t* count);
    /// One cell of a fitted row as a rectangle at the row's height.
    OSTX_NODISCARD ResultCode GetRegionForCell(const DFittedRow& row, uint32_t cell, int32_t x,
                                               int32_t y, int32_t rowHeight,
                                               ost_rect rects[kRegionMaxRects], uint32_t* count);
    static void PadRectanglesOut(ost_rect rects[kRegionMaxRects], uint32_t* count, int32_t left,
                                 int32_t right);
    /// The cell of the row at `level` around `rowCp` under x (view pixels).
    OSTX_NODISCARD ResultCode GetCellRangeNearPixelPos(pgw_view_mode view, uint32_t rowCp,
                                                       int32_t x, uint32_t level,
                                                       bool allowMerged, bool* found,
                                                       uint32_t* cellStart, uint32_t* cellEnd,
                                                       bool* merged);
    /// Where a vertical caret move starts: the goal x, the table levels of the selection's
    /// anchor and active end, the active cell, row and selection (kPaginationNoCp when none).
    struct VerticalMove {
        int32_t goalX;
        uint32_t anchorLevel;
        uint32_t activeLevel;
        uint32_t cellStart, cellEnd;
        uint32_t rowStart, rowEnd;
        uint32_t selectionStart, selectionEnd;
    };
    /// Where it lands: the CP, the line it was found on, its table level, the row it entered
    /// (kPaginationNoCp when none), whether it moved as in plain text, whether the search met
    /// the range's start.
    struct VerticalTarget {
        uint32_t cp;
        DLineInfo line;
        uint32_t level;
        uint32_t rowStart, rowEnd;
        bool plainMove;
        bool atRangeStart;
    };
    /// The CP in the line below `current` at the goal x, leaving a table cell downwards into the
    /// cell of the next row under the goal x (or the text after the table).
    OSTX_NODISCARD ResultCode GetOffsetInNextLineBelowX(pgw_view_mode view, bool extend,
                                                        const VerticalMove& move,
                                                        uint32_t rangeEnd,
                                                        const DLineInfo& current,
                                                        VerticalTarget* target);
    /// The mirror of GetOffsetInNextLineBelowX upwards.
    OSTX_NODISCARD ResultCode GetOffsetInPrevLineAboveX(pgw_view_mode view, bool extend,
                                                        const VerticalMove& move,
                                                        uint32_t rangeStart,
                                                        const DLineInfo& current,
                                                        VerticalTarget* target);
    /// The widest stored block width over [top, bottom) of the view.
    OSTX_NODISCARD ResultCode GetMaxRenderedWidthForVerticalSpan(pgw_view_mode view, int32_t top,
                                                                 int32_t bottom, int32_t* width);

private:
    OSTX_NODISCARD ResultCode ComputeTotal();
    /// A hidden row: zero heights for the row, its cells, its paragraphs and its mark.
    OSTX_NODISCARD ResultCode RecordHiddenRow(DomainType domain, uint32_t level, uint32_t rowStart,
                                              uint32_t rowEnd, bool last);

    void* m_id = nullptr;
    IDataProvider* m_provider = nullptr;
    IPlatformExtender* m_extender = nullptr;
    DCanvasManager* m_canvas = nullptr;
    DLineManager* m_lineManagers[kPaginationViews] = {};
    DRenderEngine* m_drawingEngine = nullptr;
    DRenderEngine* m_measuringEngine = nullptr;
    DViewBlockListManager* m_blockManagers[kPaginationViews] = {};
    pgw_pagination_settings m_settings{};
    double m_scale = 1.0;
    uint32_t m_chunkSize = kPaginationNoCp;
    DRenderEngine::RenderSettings m_renderSettings{};
    DomainType m_currentDomain = kPaginationNoDomain;
    uint32_t m_currentCp = kPaginationNoCp;
    uint32_t m_stopCp = kPaginationNoCp;
    uint32_t m_charsDone = 0;
    uint32_t m_totalChars = 0;
    bool m_complete = false;
    bool m_tableCompression = true;
};
