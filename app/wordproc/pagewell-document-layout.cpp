// The word screen's layouts: both orientations laid out in chunks on the main loop, one chunk a
// turn with the loop's waiting work served between two, the orientation shown first; after an
// open its first screen shows as soon as its lines are laid out and the rest follows behind it,
// while a new layout after a zoom or a resize stays behind the progress overlay until it is
// complete. One of the layouts is active; the content size, the top-left character kept over
// rotation, resize and zoom.
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/ui/device-profile.h"
#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/document-open-results.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace pagewell_document_layout {

/// Points to device pixels, truncated as every engine argument is.
int32_t Px(double points, double scale) {
    const double v = points * scale;
    if (!(v > double(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    if (!(v < double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

} // namespace pagewell_document_layout

using pagewell_document_layout::Px;

namespace wordscreen {

pgw_pagination_settings PaginationSettingsFor(SizeF screen, double scale, bool tablet, double dpi,
                                              bool portrait) {
    // The screen is taken in its portrait form whatever way the window stands.
    const double shortSide = std::min(screen.width, screen.height);
    const double longSide = std::max(screen.width, screen.height);
    const int32_t widthPx = Px(shortSide, scale);
    const int32_t heightPx = Px(longSide, scale);
    const double f = tablet ? 1.0 : 1.5;
    pgw_pagination_settings s{};
    s.kind = 0;
    s.table_width = int32_t(f * double(portrait ? widthPx : heightPx));
    s.view_mask = 1;
    s.view_height = portrait ? heightPx : widthPx;
    s.wrap_width = portrait ? widthPx : heightPx;
    s.margin = 5;
    s.resolution = int32_t(uint32_t(scale * dpi));
    s.picture_cache_limit = 100000;
    return s;
}

double LayoutProgress(double ratio, uint32_t percent) {
    return (1.0 - ratio) + ratio * (double(percent) / 100.0);
}

} // namespace wordscreen

double PagewellDocumentViewController::screenScale() const {
    const double s = m_services.device != nullptr ? m_services.device->PixelRatio() : 1.0;
    return s > 0 ? s : 1.0;
}

SizeF PagewellDocumentViewController::ScreenSize() const {
    return m_services.device != nullptr ? m_services.device->ScreenSize() : SizeF{320, 480};
}

bool PagewellDocumentViewController::DevicePortrait() const {
    return m_services.device == nullptr || IsPortrait(m_services.device->Orientation());
}

uint64_t PagewellDocumentViewController::activeLayoutId() const {
    return layoutIdOf(m_active);
}

uint64_t PagewellDocumentViewController::layoutIdOf(pgw_pagination* pagination) const {
    if (pagination == nullptr)
        return 0;
    if (pagination == m_portrait)
        return m_portraitId;
    if (pagination == m_landscape)
        return m_landscapeId;
    return 0;
}

pgw_pagination* PagewellDocumentViewController::PaginationForId(uint64_t id) const {
    if (id == 0)
        return nullptr;
    if (id == m_portraitId)
        return m_portrait;
    if (id == m_landscapeId)
        return m_landscape;
    return nullptr;
}

void PagewellDocumentViewController::setDocumentView(IPagewellDocumentView* view) {
    m_view = view;
    if (view == nullptr) {
        paginate = nullptr;
        setActivePagination = nullptr;
        return;
    }
    paginate = [this] { startPagination(); };
    setActivePagination = [this](bool) {
        // A plain resume claimed both layouts: they get numbers and callbacks as made ones
        // do, and the chunk loop runs on them, so that one suspended while laying out
        // finishes (a complete one answers "complete" at its first step).
        if (m_portrait != nullptr && m_portraitId == 0)
            m_portraitId = NewDocLayoutId();
        if (m_landscape != nullptr && m_landscapeId == 0)
            m_landscapeId = NewDocLayoutId();
        m_layoutScreen = ScreenSize();
        {
            std::lock_guard<PagewellFile> hold(*m_file);
            RegisterCallbacks();
        }
        m_state = State::kLayingOut;
        m_laying = true;
        m_showEarly = true;
        m_portraitPercent = 0;
        m_landscapePercent = 0;
        m_progress = 0;
        m_progressShownAt = -1;
        m_paginationRatio = 1.0;
        ShowProgressOverlay(false);
        ScheduleChunk();
    };
    view->SetTileSize({wordscreen::kInitialTileSide, wordscreen::kInitialTileSide});
    view->SetZoomLimits(wordscreen::kPagewellMinimumDpi / m_dpi,
                        wordscreen::kPagewellMaximumDpi / m_dpi);
    m_shownPortrait = DevicePortrait();
    if (m_state == State::kCreated || m_state == State::kOpening || m_state == State::kAsking ||
        m_state == State::kLayingOut)
        ShowProgressOverlay(false);
}

void PagewellDocumentViewController::ShowProgressOverlay(bool fade) {
    if (m_view != nullptr)
        m_view->ShowProgressOverlay(m_progress, fade);
}

void PagewellDocumentViewController::startPagination() {
    if (m_state == State::kClosed || m_state == State::kSuspended || !m_file->fileOpen())
        return;
    m_state = State::kLayingOut;
    m_laying = true;
    m_portraitPercent = 0;
    m_landscapePercent = 0;
    m_progressShownAt = -1;
    std::lock_guard<PagewellFile> hold(*m_file);
    RegisterCallbacks();
    // No canvas drawn from an old layout survives, and nothing reaches a released one: the
    // active layout is cleared with them (ReleasePaginations).
    if (m_view != nullptr)
        m_view->InvalidateCanvases();
    ReleasePaginations();
    pgw_file* engine = m_file->file();
    m_layoutScreen = ScreenSize();
    pgw_pagination_settings settings = wordscreen::PaginationSettingsFor(
        m_layoutScreen, screenScale(),
        m_services.device != nullptr && m_services.device->IsTablet(), m_dpi, true);
    ResultCode rc = pgw_file_initialize_word_wrap_pagination(
        engine, &settings, wordscreen::kLayoutChunkCharacters, &m_portrait);
    if (rc == kResultOk) {
        m_portraitId = NewDocLayoutId();
        settings = wordscreen::PaginationSettingsFor(
            m_layoutScreen, screenScale(),
            m_services.device != nullptr && m_services.device->IsTablet(), m_dpi, false);
        rc = pgw_file_initialize_word_wrap_pagination(
            engine, &settings, wordscreen::kLayoutChunkCharacters, &m_landscape);
        if (rc == kResultOk)
            m_landscapeId = NewDocLayoutId();
    }
    if (rc != kResultOk) {
        // A layout that cannot be made fails as a failing step does: once, and the document
        // comes back at the next open.
        Later([this, rc] { FailLayout(rc); });
        return;
    }
    ScheduleChunk();
}

void PagewellDocumentViewController::ScheduleChunk() {
    const uint64_t generation = ++m_chunkGeneration;
    const auto step = [this, generation] {
        // A newer layout (a zoom during the first screen) has its own loop.
        if (generation == m_chunkGeneration)
            paginateChunk();
    };
    // Tiles being drawn come first: they need the document the step would hold.
    if (m_active != nullptr && m_view != nullptr && m_view->RendersWaiting())
        LaterBy(wordscreen::kLayoutRenderWaitMs, step);
    else
        LaterWaiting(step);
}

void PagewellDocumentViewController::ReportProgress(bool now) {
    const uint32_t mean =
        (std::min(m_portraitPercent, 100u) + std::min(m_landscapePercent, 100u)) / 2;
    m_progress = float(wordscreen::LayoutProgress(m_paginationRatio, mean));
    const int64_t clock = m_services.scheduler->NowMs();
    if (!now && m_progressShownAt >= 0 && clock - m_progressShownAt < wordscreen::kProgressRedrawMs)
        return;
    m_progressShownAt = clock;
    if (m_view != nullptr)
        m_view->SetProgress(m_progress);
}

void PagewellDocumentViewController::ShowFirstScreenIfReady() {
    if (!m_showEarly || !m_laying)
        return;
    const bool portrait = DevicePortrait();
    pgw_pagination* shown = portrait ? m_portrait : m_landscape;
    if (shown == nullptr || shown == m_active)
        return;
    if ((portrait ? m_portraitPercent : m_landscapePercent) < 100) {
        // Ready once the layout reaches a screen below the remembered character.
        const RectF bounds = m_view != nullptr ? m_view->VisibleBounds() : RectF{};
        int32_t height = 0;
        ost_rect rects[3]{};
        uint32_t count = 0;
        std::lock_guard<PagewellFile> hold(*m_file);
        if (pgw_pagination_get_view_height(shown, kPgwViewMain, &height) != kResultOk)
            return;
        // From the top the screen starts at 0; elsewhere where the character is, once the
        // layout can tell.
        double top = 0;
        if (m_topLeftCharacter != 0) {
            if (pgw_pagination_locate_character_range(shown, kPgwViewMain, m_topLeftCharacter,
                                                      m_topLeftCharacter, rects,
                                                      &count) != kResultOk ||
                count == 0)
                return;
            top = double(rects[0].y);
        }
        if (double(height) < top + bounds.height * screenScale())
            return;
    }
    if (m_active == nullptr)
        removeProgressView();
    activatePagination(portrait);
}

void PagewellDocumentViewController::paginateChunk() {
    if (!m_laying || m_portrait == nullptr || m_landscape == nullptr)
        return;
    // The orientation shown is laid out first, the other one once it is complete.
    const bool portraitShown = DevicePortrait();
    const bool portraitDone = m_portraitPercent >= 100;
    const bool landscapeDone = m_landscapePercent >= 100;
    const bool stepPortrait = portraitShown ? !portraitDone : landscapeDone;
    pgw_pagination* pagination = stepPortrait ? m_portrait : m_landscape;
    uint32_t& percent = stepPortrait ? m_portraitPercent : m_landscapePercent;
    const auto step = m_services.engine != nullptr ? m_services.engine->processChunk
                                                   : &pgw_pagination_process_chunk;
    ResultCode rc = kResultOk;
    // The shown layout's end before and after the step, in pixels.
    int32_t before = 0, after = 0;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        const bool shown = pagination == m_active;
        if (shown && pgw_pagination_get_view_height(pagination, kPgwViewMain, &before) != kResultOk)
            before = 0;
        uint32_t now = 0;
        rc = step(pagination, &now);
        percent = std::max(percent, std::min(now, 100u));
        if (shown && pgw_pagination_get_view_height(pagination, kPgwViewMain, &after) != kResultOk)
            after = before;
    }
    if (rc != kResultOk && rc != 0x0737090C) {
        // A failing step stops the loop: reported once, not retried forever.
        paginationDidFinishWithError(rc);
        return;
    }
    if (m_portraitPercent >= 100 && m_landscapePercent >= 100) {
        ReportProgress(true);
        paginationDidFinishWithError(std::nullopt);
        return;
    }
    ReportProgress(false);
    if (pagination == m_active) {
        // The shown layout grows under the user: tiles drawn across its old end are drawn again.
        if (after > before && m_view != nullptr) {
            const double s = screenScale();
            const RectF grown{0, double(before) / s, m_view->ContentSize().width + 1e9,
                              double(FLT_MAX)};
            m_view->DropCanvases(pagination, grown);
            for (const PagewellVisibleTile& tile : m_view->VisibleTiles()) {
                const RectF f = tile.frame;
                if (tile.pagination != pagination || f.y + f.height <= grown.y)
                    continue;
                const double top = std::max(0.0, grown.y - f.y);
                m_view->RefreshTile(tile, {0, top, f.width, f.height - top});
            }
        }
        updateScrollableWidthAndHeight();
    } else {
        ShowFirstScreenIfReady();
    }
    ScheduleChunk();
}

void PagewellDocumentViewController::paginationDidFinishWithError(std::optional<ResultCode> error) {
    m_laying = false;
    if (error) {
        FailLayout(*error);
        return;
    }
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        (void)pgw_file_set_configuration_bool(m_file->file(), kPgwConfigRenderSelections, false);
    }
    removeProgressView();
    const bool portrait = DevicePortrait();
    if (m_active != nullptr && m_active == (portrait ? m_portrait : m_landscape))
        updateScrollableWidthAndHeight(); // shown already: it stays where the user is
    else
        activatePagination(portrait);
    paginationDidFinish();
    m_firstPaginationComplete = true;
}

void PagewellDocumentViewController::FailLayout(ResultCode code) {
    m_laying = false;
    if (m_state == State::kClosed || m_state == State::kSuspended)
        return;
    handleError(code);
    // The edits are kept: the document is suspended (its record written) and comes back at
    // the next open, laid out afresh; the screen goes.
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        ReleasePaginations();
    }
    (void)suspendDocument();
    m_state = State::kClosed;
    Pop();
}

void PagewellDocumentViewController::activatePagination(bool portrait) {
    pgw_pagination* chosen = portrait ? m_portrait : m_landscape;
    if (chosen == nullptr)
        return;
    m_activeIsPortrait = portrait;
    m_shownPortrait = portrait;
    const double s = screenScale();
    RectF bounds = m_view != nullptr ? m_view->VisibleBounds() : RectF{};
    if (m_view != nullptr)
        m_view->SetTileSize({bounds.width, wordscreen::kTileStripHeight});
    m_active = chosen;
    // A range comes back as up to three rectangles (first line, middle block, last line).
    ost_rect rects[3]{};
    uint32_t count = 0;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        rc = pgw_pagination_locate_character_range(m_active, kPgwViewMain, m_topLeftCharacter,
                                                   m_topLeftCharacter, rects, &count);
    }
    const ost_rect& rect = rects[0];
    updateScrollableWidthAndHeight();
    if (m_view == nullptr)
        return;
    m_view->ReloadTiles();
    // Without a rectangle for the remembered character the view starts at the top.
    double y = (rc == kResultOk && count > 0) ? double(rect.y) / s : 0.0;
    bounds = m_view->VisibleBounds();
    const double limit = m_view->ContentSize().height - bounds.height;
    y = std::max(0.0, std::min(y, limit));
    m_view->SetContentOffset(0, y);
    if (cursorChange)
        cursorChange(true);
}

void PagewellDocumentViewController::updateScrollableWidthAndHeight() {
    if (m_view == nullptr)
        return;
    const RectF b = m_view->VisibleBounds();
    const double s = screenScale();
    int32_t width = int32_t(std::floor(1.5 * b.width));
    int32_t height = 0;
    if (m_active != nullptr) {
        std::lock_guard<PagewellFile> hold(*m_file);
        if (pgw_pagination_get_view_height(m_active, kPgwViewMain, &height) != kResultOk)
            height = 0;
        const int32_t top = Px(b.y, s);
        const int32_t bottom = std::min(Px(b.y + b.height, s), height);
        int32_t measured = width;
        if (pgw_pagination_get_rendered_width_for_vertical_span(m_active, kPgwViewMain, top, bottom,
                                                                &measured) == kResultOk)
            width = measured;
    }
    const SizeF size{std::max(b.width, double(width) / s),
                     std::max(b.height, double(height) / s + wordscreen::kSpaceBelowText)};
    if (size == m_view->ContentSize())
        return;
    m_view->SetContentSize(size);
}

void PagewellDocumentViewController::captureTopLeftCharacter() {
    if (m_view == nullptr || m_active == nullptr || !m_file->fileOpen())
        return;
    const RectF b = m_view->VisibleBounds();
    const double s = screenScale();
    uint32_t cp = 0;
    std::lock_guard<PagewellFile> hold(*m_file);
    if (pgw_pagination_get_character_offset_at_point(m_active, kPgwViewMain, Px(b.x, s), Px(b.y, s),
                                                     &cp) == kResultOk)
        m_topLeftCharacter = cp;
}

void PagewellDocumentViewController::tiledScrollViewDidEndZooming(double scale) {
    if (!m_file->fileOpen() || m_active == nullptr || m_view == nullptr)
        return;
    if (!(std::fabs(scale - 1.0) > 0.01))
        return;
    // Find mode holds the zoom at 1.
    if (m_inFindMode)
        return;
    // However the zoom was made, the resolution stays within the limits.
    const double z = std::clamp(scale, wordscreen::kPagewellMinimumDpi / m_dpi,
                                wordscreen::kPagewellMaximumDpi / m_dpi);
    const RectF b = m_view->VisibleBounds();
    const double s = screenScale();
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        uint32_t cp = 0;
        if (pgw_pagination_get_character_offset_at_point(m_active, kPgwViewMain, Px(b.x, s / z),
                                                         Px(b.y, s / z), &cp) == kResultOk)
            m_topLeftCharacter = cp;
    }
    repaginateWithInfo(z, m_topLeftCharacter);
}

void PagewellDocumentViewController::repaginateWithInfo(double scale, uint32_t topLeft) {
    m_topLeftCharacter = topLeft;
    m_dpi = std::clamp(m_dpi * scale, double(wordscreen::kPagewellMinimumDpi),
                       double(wordscreen::kPagewellMaximumDpi));
    m_services.defaults->Set(wordscreen::kPagewellSavedDpi, PropertyValue(double(float(m_dpi))));
    (void)m_services.defaults->Synchronize();
    if (m_view != nullptr)
        m_view->SetZoomLimits(wordscreen::kPagewellMinimumDpi / m_dpi,
                              wordscreen::kPagewellMaximumDpi / m_dpi);
    m_progress = 0;
    m_paginationRatio = 1.0;
    m_state = State::kLayingOut;
    // The old layouts stay out of use from here on, while the overlay fades in; the new ones
    // show once complete, and a loop still stepping the old ones stops.
    m_active = nullptr;
    m_showEarly = false;
    m_laying = false;
    ++m_chunkGeneration;
    ShowProgressOverlay(true);
    LaterBy(wordscreen::kRepaginateDelayMs, [this] { startPagination(); });
}

void PagewellDocumentViewController::willRotateToInterfaceOrientation() {
    if (m_view != nullptr)
        m_view->ClosePopups();
}

void PagewellDocumentViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
    const bool now = DevicePortrait();
    if (IsPortrait(from) == now)
        return;
    m_shownPortrait = now;
    // Both layouts exist: a rotation only switches which one is shown. While the first screen
    // shows ahead of the rest, the other one shows once its own first screen is laid out.
    if (m_state == State::kOpen && m_active != nullptr)
        activatePagination(now);
    else if (showingWhileLayingOut())
        ShowFirstScreenIfReady();
}

void PagewellDocumentViewController::windowDidResize() {
    const bool now = DevicePortrait();
    if (m_shownPortrait && *m_shownPortrait != now) {
        willRotateToInterfaceOrientation();
        didRotateFromInterfaceOrientation(*m_shownPortrait ? InterfaceOrientation::Portrait
                                                           : InterfaceOrientation::LandscapeRight);
    }
    m_shownPortrait = now;
    if (m_resizeTask != 0)
        m_services.scheduler->Cancel(m_resizeTask);
    m_scheduled.erase(std::remove(m_scheduled.begin(), m_scheduled.end(), m_resizeTask),
                      m_scheduled.end());
    m_resizeTask = m_services.scheduler->After(wordscreen::kResizeQuietMs, [this] {
        m_scheduled.erase(std::remove(m_scheduled.begin(), m_scheduled.end(), m_resizeTask),
                          m_scheduled.end());
        m_resizeTask = 0;
        ResizeDidEnd();
    });
    m_scheduled.push_back(m_resizeTask);
}

void PagewellDocumentViewController::ResizeDidEnd() {
    if (m_state != State::kOpen || m_active == nullptr || !m_file->fileOpen())
        return;
    const SizeF now = ScreenSize();
    const auto portraitForm = [](SizeF s) {
        return SizeF{std::min(s.width, s.height), std::max(s.width, s.height)};
    };
    if (portraitForm(now) == portraitForm(m_layoutScreen)) {
        // Same layouts; only the visible width may differ.
        updateScrollableWidthAndHeight();
        return;
    }
    // Laid out again at the same resolution, through the zoom's path.
    captureTopLeftCharacter();
    repaginateWithInfo(1.0, m_topLeftCharacter);
}
