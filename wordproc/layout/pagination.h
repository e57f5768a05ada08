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
#include "wordproc/layout/view-blocks.h"
#include "wordproc/model/model-interfaces.h"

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

    // ---- View-state file ----
    OSTX_NODISCARD ResultCode SerializeOut(VFile* file) const;
    /// Reads the block and line stores of the views in the pagination's own mask.
    OSTX_NODISCARD ResultCode SerializeIn(VFile* file);
    /// Reads the settings words after the layout kind (which the caller read).
    OSTX_NODISCARD static ResultCode SerializeInPaginationSettings(VFile* file,
                                                                   pgw_pagination_settings* out);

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
                                        DRenderEngine::RenderSettings* settings,
                                        pgw_view_mode view, uint32_t level, DRect* clip, int32_t x,
                                        const DRect& area, int32_t docX, int32_t docY,
                                        int32_t* height);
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
    /// continues a vertical merge.
    OSTX_NODISCARD ResultCode DrawTopRowBorder(DCanvasManager* canvas, pgw_view_mode view,
                                               uint32_t level, DRect* clip, int32_t x, int32_t docX,
                                               const DRect& rowArea, uint32_t rowIndex,
                                               const int32_t* bounds, const bool* merged,
                                               uint32_t cells);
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

private:
    /// Lays out whole paragraphs and rows of `domain` from `start` until `limit` is reached;
    /// *reached gets where the layout stopped.
    OSTX_NODISCARD ResultCode LayOutRange(DomainType domain, uint32_t start, uint32_t limit,
                                          uint32_t end, uint32_t* reached);
    /// Until table layout exists, a row is laid out as its cells' paragraphs one below the other.
    OSTX_NODISCARD ResultCode PaginateRow(DRenderEngine::RenderSettings* settings,
                                          uint32_t rowStart, uint32_t rowEnd);
    OSTX_NODISCARD ResultCode ComputeTotal();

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
