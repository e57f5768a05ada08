/*
 * Drives the word-wrap layout of a document story by story and owns the stores that receive it.
 * Init builds the stores and engines and SetWordWrapLayout supplies the geometry; both must
 * succeed before PaginateNextChunk, which is repeated until it answers kErrPgwPaginationComplete.
 * A call hands at most one stretch to LayOutRange, which walks top-level blocks and passes them to
 * PaginateParagraph or PaginateRow. m_currentDomain and m_currentCp mark the first character not
 * yet laid out; Repaginate borrows this cursor for one range. RestoreProgress checks a saved
 * cursor against the stored blocks before a resumed layout goes on.
 */
#include "wordproc/layout/pagination.h"

#include <algorithm>
#include <new>

#include "core/vfile.h"
#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/engine-helpers.h"

namespace {
constexpr ResultCode kErrPaginationNoMemory = 0x07370901;
constexpr ResultCode kBadSettings = 0x07370902;
// Stories are numbered 0 to 6. One past the last equals kPaginationNoDomain (7), so a story
// counter that runs out can be stored directly as "no story".
constexpr uint32_t kLastDomain = 6;

// Lets loops over plain story numbers ask for a view; the cast selects the DomainType overload, so
// this does not call itself.
pgw_view_mode MapDomainToViewMode(uint32_t domain) {
    return MapDomainToViewMode(static_cast<DomainType>(domain));
}
} // namespace

DPagination::DPagination() = default;

DPagination::~DPagination() {
    // The module interface's handle must no longer reach this pagination.
    if (m_id) {
        // A non-null id must point to two writable pointer-sized words that are still alive here.
        auto* words = static_cast<void**>(m_id);
        words[0] = nullptr;
        words[1] = nullptr;
    }
    if (m_canvas)
        (void)m_canvas->Release();
    m_canvas = nullptr;
    for (unsigned v = 0; v < kPaginationViews; ++v) {
        delete m_lineManagers[v];
        delete m_blockManagers[v];
        m_lineManagers[v] = nullptr;
        m_blockManagers[v] = nullptr;
    }
    delete m_drawingEngine;
    delete m_measuringEngine;
    // The provider and extender are borrowed, so they are dropped and not deleted.
    m_provider = nullptr;
    m_extender = nullptr;
}

// May be called again: existing stores, engines and a canvas manager already held are kept, and
// what is missing is made. After a failure the parts made so far stay for the next attempt or the
// destructor.
ResultCode DPagination::Init(void* id, IDataProvider* provider, IPlatformExtender* extender,
                             DCanvasManager* canvas) {
    if (!provider)
        return kErrBadArgument;
    m_id = id;
    if (canvas && !m_canvas) {
        // The reference is taken before the pointer is stored, so a failed AddRef leaves nothing
        // for the destructor to release.
        OSTX_TRY(canvas->AddRef());
        m_canvas = canvas;
    }
    for (unsigned v = 0; v < kPaginationViews; ++v) {
        if (!m_lineManagers[v]) {
            m_lineManagers[v] = new (std::nothrow) DLineManager();
            if (!m_lineManagers[v])
                return kErrPaginationNoMemory;
        }
        uint32_t start = 0, end = 0;
        // Hidden views get their stores too, because this loop does not look at the view mask.
        OSTX_TRY(provider->GetDomainRange(MapViewModeToDomain(pgw_view_mode(v)), &start, &end));
        m_lineManagers[v]->SetNumChars(end - start);
    }
    for (DRenderEngine** engine : {&m_drawingEngine, &m_measuringEngine}) {
        if (!*engine) {
            *engine = new (std::nothrow) DRenderEngine();
            if (!*engine)
                return kErrPaginationNoMemory;
        }
        OSTX_TRY((*engine)->Init(provider, extender));
    }
    for (unsigned v = 0; v < kPaginationViews; ++v) {
        if (!m_blockManagers[v]) {
            m_blockManagers[v] = new (std::nothrow) DViewBlockListManager();
            if (!m_blockManagers[v])
                return kErrPaginationNoMemory;
        }
        OSTX_TRY(m_blockManagers[v]->Init(provider));
    }
    // Set last: methods that test m_provider keep refusing until a first Init has gone through
    // completely.
    m_provider = provider;
    m_extender = extender;
    return kResultOk;
}

// Tells whether the settings are usable, not whether Init ran. Text may not wrap wider than a
// table: wrap_width 300 with table_width 320 passes, 340 with 320 does not.
bool DPagination::IsInitialized() const {
    const pgw_pagination_settings& s = m_settings;
    return s.view_mask != 0 && s.table_width >= 1 && s.view_height > 0 && s.wrap_width > 0 &&
           s.table_width >= s.wrap_width;
}

ResultCode DPagination::SetWordWrapLayout(const pgw_pagination_settings& settings) {
    // Stored before the check because IsInitialized reads m_settings. A refusal therefore also
    // discards the earlier settings, and PaginateNextChunk then answers kErrPaginationNotSet.
    m_settings = settings;
    if (!IsInitialized()) {
        m_settings = pgw_pagination_settings{};
        return kBadSettings;
    }
    // A resolution of 144 gives a scale of 2.0. With no canvas manager yet, the scale waits here
    // until SetCanvasManager passes it on.
    m_scale = m_settings.resolution / 72.0;
    if (m_canvas)
        return InitializeCanvasManager();
    return kResultOk;
}

ResultCode DPagination::GetWordWrapLayout(pgw_pagination_settings* settings) const {
    if (!settings)
        return kErrBadArgument;
    *settings = m_settings;
    return kResultOk;
}

// A chunk of 0 is accepted here but makes PaginateNextChunk answer kBadSettings.
ResultCode DPagination::SetCharacterRange(uint32_t chunk) {
    m_chunkSize = chunk;
    return kResultOk;
}

ResultCode DPagination::SetPaginationId(void* id) {
    if (m_id)
        return kErrPaginationIdSet;
    m_id = id;
    return kResultOk;
}

ResultCode DPagination::SetCanvasManager(DCanvasManager* canvas) {
    if (!canvas)
        return kErrBadArgument;
    // Taking the new reference before releasing the old one keeps the manager alive when the same
    // one is set again.
    OSTX_TRY(canvas->AddRef());
    if (m_canvas)
        (void)m_canvas->Release();
    m_canvas = canvas;
    return InitializeCanvasManager();
}

ResultCode DPagination::GetCanvasManager(DCanvasManager** canvas) const {
    if (!canvas)
        return kErrBadArgument;
    *canvas = m_canvas;
    return kResultOk;
}

// SetWordWrapLayout and SetCanvasManager both end here, so whichever comes second delivers the
// complete pair of settings and manager.
ResultCode DPagination::InitializeCanvasManager() {
    if (!m_canvas)
        return kErrBadArgument;
    m_canvas->SetMargin(m_settings.margin);
    m_canvas->SetFontScale(m_scale);
    m_canvas->SetCacheCapacity(uint32_t(m_settings.picture_cache_limit));
    OSTX_TRY(m_canvas->RunResolutionDiagnostics(m_settings.table_width, m_settings.view_height));
    // Before Init there is no engine to attach. Init does not attach it either, so one of the two
    // setters has to run after Init.
    if (!m_measuringEngine)
        return kResultOk;
    return m_measuringEngine->SetCanvasManager(m_canvas);
}

// The flag lives on the canvas manager: without one it is dropped, and a manager set later does
// not receive it.
ResultCode DPagination::SetRenderSelections(bool render) {
    if (m_canvas)
        m_canvas->showSelection = render;
    return kResultOk;
}

ResultCode DPagination::ClearCaches(bool clearPictures) {
    if (clearPictures && m_canvas)
        OSTX_TRY(m_canvas->ClearGraphicCache());
    if (m_drawingEngine)
        m_drawingEngine->ResetMemberVars();
    if (m_measuringEngine)
        m_measuringEngine->ResetMemberVars();
    return kResultOk;
}

// The mask is tested before the document is asked, so a hidden view answers kErrViewNotShown
// whether or not its story is empty.
ResultCode DPagination::IsViewValid(pgw_view_mode view) {
    if (!IsViewSpecified(m_settings.view_mask, view))
        return kErrViewNotShown;
    if (!m_provider)
        return kErrBadArgument;
    uint32_t start = 0, end = 0;
    OSTX_TRY(m_provider->GetDomainRange(MapViewModeToDomain(view), &start, &end));
    return start == end ? kErrViewEmpty : kResultOk;
}

ResultCode DPagination::GetViewHeight(pgw_view_mode view, int32_t* height) {
    if (!height)
        return kErrBadArgument;
    *height = 0;
    ResultCode rc = IsViewValid(view);
    // An empty story is a normal state for a caller wanting a height; other failures are passed
    // on.
    if (rc == kErrViewEmpty)
        return kResultOk;
    OSTX_TRY(rc);
    DViewBlockListManager* blocks = m_blockManagers[view];
    // A view with nothing laid out yet is 0 high.
    if (!blocks || blocks->IsEmpty())
        return kResultOk;
    return blocks->GetMaxPixelHeight(height);
}

bool DPagination::IsOffsetPaginated(DomainType domain, uint32_t cp) const {
    // Must come first: a finished layout also has story 7 as current, which the next test would
    // take for "not started".
    if (m_complete)
        return true;
    if (m_currentDomain > kLastDomain)
        return false;
    // Stories are laid out in ascending number. With the cursor at story 2, CP 500, everything in
    // story 1 counts as done, as does CP 499 of story 2, but CP 500 does not.
    if (domain != m_currentDomain)
        return domain < m_currentDomain;
    return m_currentCp != kPaginationNoCp && cp < m_currentCp;
}

// Hidden stories are left out, since their characters would keep the percentage down. The member
// changes only when every range could be read.
ResultCode DPagination::ComputeTotal() {
    uint32_t total = 0;
    for (uint32_t d = 0; d <= kLastDomain; ++d) {
        if (!IsViewSpecified(m_settings.view_mask, MapDomainToViewMode(d)))
            continue;
        uint32_t start = 0, end = 0;
        OSTX_TRY(m_provider->GetDomainRange(DomainType(d), &start, &end));
        total += end;
    }
    m_totalChars = total;
    return kResultOk;
}

ResultCode DPagination::PaginateNextChunk(uint32_t* percent) {
    // Where this call begins within the story; the characters done are counted from here.
    uint32_t e = m_currentCp == kPaginationNoCp ? 0 : m_currentCp;
    if (!IsInitialized())
        return kErrPaginationNotSet;
    if (m_complete) {
        if (percent)
            *percent = 100;
        return kErrPgwPaginationComplete;
    }
    if (!m_provider || !m_measuringEngine)
        return kErrBadArgument;
    ResultCode rc = kResultOk;
    if (m_totalChars == 0)
        rc = ComputeTotal();
    if (rc == kResultOk && m_chunkSize == kPaginationNoCp) {
        uint32_t n = 0;
        rc = m_provider->GetTotalNumChars(&n);
        // A document of 2500 characters gets chunks of 250; one of 7 characters is taken whole,
        // because 7 / 10 is 0. The result is kept for later calls.
        if (rc == kResultOk)
            m_chunkSize = n / 10 == 0 ? n : n / 10;
    }
    uint32_t d = m_currentDomain;
    if (rc == kResultOk) {
        // A zero chunk would put the limit at the cursor, and the layout would not advance.
        if (m_chunkSize == 0)
            return kBadSettings;
        // Not started yet: begin with the lowest-numbered story whose view is shown.
        if (m_currentDomain > kLastDomain || m_currentCp == kPaginationNoCp) {
            d = kLastDomain + 1;
            for (uint32_t k = 0; k <= kLastDomain; ++k) {
                if (IsViewSpecified(m_settings.view_mask, MapDomainToViewMode(k))) {
                    d = k;
                    break;
                }
            }
            // A non-zero mask can still name none of the views that stories map to.
            if (d > kLastDomain) {
                m_currentDomain = kPaginationNoDomain;
                return kBadSettings;
            }
            uint32_t start = 0, end = 0;
            rc = m_provider->GetDomainRange(DomainType(d), &start, &end);
            m_currentDomain = DomainType(d);
            m_currentCp = start;
        }
    }
    bool stopping = m_stopCp != kPaginationNoCp;
    // Goes round again only to step over hidden or empty stories; after one LayOutRange call the
    // loop is left.
    while (rc == kResultOk && d <= kLastDomain) {
        // A stop CP belongs to one story. m_currentDomain is not updated inside the loop, so a
        // differing d means the layout has left that story.
        if (stopping && d != uint32_t(m_currentDomain)) {
            d = kLastDomain + 1;
            break;
        }
        if (!IsViewSpecified(m_settings.view_mask, MapDomainToViewMode(d))) {
            ++d;
            continue;
        }
        uint32_t start = 0, end = 0;
        rc = m_provider->GetDomainRange(DomainType(d), &start, &end);
        if (rc != kResultOk)
            break;
        if (start == end) {
            m_currentCp = 0;
            e = 0;
            ++d;
            continue;
        }
        if (m_currentCp == kPaginationNoCp)
            m_currentCp = start;
        uint32_t rangeEnd = stopping ? std::min(m_stopCp, end) : end;
        // Added in 64 bits: CP 10 plus a chunk of 4294967295 would wrap to 9 in 32 bits, putting
        // the limit behind the cursor.
        uint32_t limit = uint32_t(std::min<uint64_t>(rangeEnd, uint64_t(m_currentCp) + m_chunkSize));
        uint32_t reached = m_currentCp;
        rc = LayOutRange(DomainType(d), m_currentCp, limit, rangeEnd, &reached);
        if (rc != kResultOk) {
            // Blocks finished before the failure are kept, so a retry begins at the failing one.
            m_currentCp = reached;
            break;
        }
        if (stopping && reached >= rangeEnd) {
            // Ends the run as if the last story were done; Repaginate turns the resulting
            // completion code into success.
            d = kLastDomain + 1;
        } else if (reached >= end) {
            // Credits the rest of the story. From CP 900 to an end of 1000 adds 100, and clearing
            // the cursor and e makes the percent step below add nothing more.
            m_charsDone += end - e;
            m_currentCp = 0;
            e = 0;
            ++d;
        } else {
            m_currentCp = reached;
        }
        break;
    }
    m_currentDomain = DomainType(std::min<uint32_t>(d, kLastDomain + 1));
    uint32_t shown = 0;
    if (percent) {
        // Repaginate passes no percent, so its partial chunks are not added to the first layout's
        // count here.
        if (m_currentCp != kPaginationNoCp && m_currentCp >= e)
            m_charsDone += m_currentCp - e;
        // Multiplied in 64 bits, as 32 would overflow beyond about 42.9 million characters. 450 of
        // 3000 characters shows as 15.
        shown = m_totalChars == 0 ? 100 : uint32_t(uint64_t(m_charsDone) * 100 / m_totalChars);
        shown = std::min<uint32_t>(shown, 100);
    }
    // kResultOk here means more calls are needed. When hidden stories follow the last shown one, a
    // further call steps over them and reports completion.
    if (rc != kResultOk || d <= kLastDomain) {
        if (percent)
            *percent = shown == 100 ? 99 : shown;
        return rc;
    }
    m_complete = true;
    if (percent)
        *percent = 100;
    return kErrPgwPaginationComplete;
}

// Runs the chunk loop on a borrowed cursor with m_stopCp set, then clears the stop and restores
// the finished or unfinished state, also after a failure.
ResultCode DPagination::Repaginate(DomainType domain, uint32_t start, uint32_t stop) {
    if (start == stop)
        return kResultOk;
    // The first layout may still be going: it resumes where it stood once the range is done.
    const bool wasComplete = m_complete;
    const DomainType savedDomain = m_currentDomain;
    const uint32_t savedCp = m_currentCp;
    m_stopCp = stop;
    m_currentDomain = domain;
    m_currentCp = start;
    // PaginateNextChunk would otherwise return at once on a finished layout.
    m_complete = false;
    ResultCode rc = kResultOk;
    while (!m_complete) {
        rc = PaginateNextChunk(nullptr);
        if (rc == kErrPgwPaginationComplete) {
            rc = kResultOk;
            break;
        }
        if (rc != kResultOk)
            break;
    }
    m_stopCp = kPaginationNoCp;
    if (!wasComplete) {
        m_complete = false;
        m_currentDomain = savedDomain;
        m_currentCp = savedCp;
    } else {
        m_complete = true;
        m_currentDomain = kPaginationNoDomain;
    }
    return rc;
}

ResultCode DPagination::LayOutRange(DomainType domain, uint32_t start, uint32_t limit, uint32_t end,
                                    uint32_t* reached) {
    *reached = start;
    DRenderEngine::RenderSettings& settings = m_renderSettings;
    OSTX_TRY(InitRenderParams(&settings, domain, false, start, end, m_settings.wrap_width));
    // Blocks are laid out whole, so the result can pass the limit: with a limit of 1000 and a
    // paragraph at 950 to 1200, the layout stops at 1200.
    while (settings.lineStart < limit) {
        uint32_t cp = settings.lineStart;
        uint32_t s = kNoBound, e = kNoBound;
        IDataProvider::DDataType type = IDataProvider::dtText;
        ResultCode rc = m_provider->GetDataRange(domain, cp, 0, &s, &e, &type);
        if (rc != kResultOk) {
            *reached = cp;
            return rc;
        }
        if (type == IDataProvider::dtText) {
            // Set for each block, because the block before may have been of the other kind, with
            // the other width.
            settings.width = m_settings.wrap_width;
            rc = PaginateParagraph(&settings, 0, s, e, nullptr);
        } else {
            settings.width = m_settings.table_width;
            // Cells at level 1 put the row's own block at level 0, beside the paragraphs. One row
            // is laid out per turn, with e as the end of the table.
            rc = PaginateRow(&settings, 1, s, e, nullptr);
        }
        if (rc != kResultOk) {
            *reached = std::max(cp, settings.lineStart);
            return rc;
        }
        // A block that did not move the layout on (a damaged range) is stepped over, so the
        // layout always reaches the end.
        if (settings.lineStart <= cp)
            settings.lineStart = e > cp && e != kNoBound ? e : cp + 1;
        // PaginateParagraph narrows rangeEnd to its paragraph; the next block needs the full range
        // again.
        settings.rangeEnd = end;
    }
    *reached = settings.lineStart;
    return kResultOk;
}

ResultCode DPagination::GetFullDataRange(DomainType domain, uint32_t cp, uint32_t level,
                                         uint32_t* start, uint32_t* end,
                                         IDataProvider::DDataType* type) {
    if (!m_provider)
        return kErrBadArgument;
    return m_provider->GetDataRange(domain, cp, level, start, end, type);
}

void DPagination::CalculateTopLeftDocCoordinatesOfClipRect(int32_t x, int32_t y,
                                                           const ost_rect& clip, int32_t* outX,
                                                           int32_t* outY) const {
    if (outX)
        *outX = x + clip.x;
    if (outY)
        *outY = y + clip.y;
}

DLineManager* DPagination::GetLineManager(pgw_view_mode view) const {
    // The unsigned cast makes a negative view fail the bound as well. Callers must expect null,
    // also before Init.
    return unsigned(view) < kPaginationViews ? m_lineManagers[view] : nullptr;
}

DViewBlockListManager* DPagination::GetViewBlockListManager(pgw_view_mode view) const {
    return unsigned(view) < kPaginationViews ? m_blockManagers[view] : nullptr;
}

// ---- View-state file ----

ResultCode DPagination::SerializeOut(VFile* file) const {
    if (!file)
        return kErrBadArgument;
    OSTX_TRY(file->WriteUInt32(uint32_t(m_settings.kind)));
    if (m_settings.kind != 0)
        return kResultOk;
    OSTX_TRY(file->WriteInt32(m_settings.table_width));
    OSTX_TRY(file->WriteInt32(m_settings.view_height));
    OSTX_TRY(file->WriteInt32(m_settings.wrap_width));
    OSTX_TRY(file->WriteInt32(m_settings.margin));
    OSTX_TRY(file->WriteUInt32(uint32_t(m_settings.resolution)));
    OSTX_TRY(file->WriteInt32(m_settings.view_mask));
    OSTX_TRY(file->WriteUInt32(uint32_t(m_settings.picture_cache_limit)));
    for (unsigned v = 0; v < kPaginationViews; ++v) {
        if (!IsViewSpecified(m_settings.view_mask, pgw_view_mode(v)))
            continue;
        if (!m_blockManagers[v])
            return kErrBadArgument;
        OSTX_TRY(m_blockManagers[v]->SerializeOut(file));
    }
    for (unsigned v = 0; v < kPaginationViews; ++v) {
        if (!IsViewSpecified(m_settings.view_mask, pgw_view_mode(v)))
            continue;
        if (!m_lineManagers[v])
            return kErrBadArgument;
        OSTX_TRY(m_lineManagers[v]->SerializeOut(file));
    }
    return kResultOk;
}

// Checks no values and leaves out->kind alone. Validation happens when the result goes through
// SetWordWrapLayout.
ResultCode DPagination::SerializeInPaginationSettings(VFile* file, pgw_pagination_settings* out) {
    if (!file || !out)
        return kErrBadArgument;
    uint32_t resolution = 0, cache = 0;
    OSTX_TRY(file->ReadInt32(&out->table_width));
    OSTX_TRY(file->ReadInt32(&out->view_height));
    OSTX_TRY(file->ReadInt32(&out->wrap_width));
    OSTX_TRY(file->ReadInt32(&out->margin));
    OSTX_TRY(file->ReadUInt32(&resolution));
    OSTX_TRY(file->ReadInt32(&out->view_mask));
    OSTX_TRY(file->ReadUInt32(&cache));
    out->resolution = int32_t(resolution);
    out->picture_cache_limit = int32_t(cache);
    return kResultOk;
}

// Init and the saved settings must be in place first: the current mask decides which stores are
// read, and a mask unlike the saved one would misalign the reading.
ResultCode DPagination::SerializeIn(VFile* file) {
    if (!file)
        return kErrBadArgument;
    for (unsigned v = 0; v < kPaginationViews; ++v) {
        if (!IsViewSpecified(m_settings.view_mask, pgw_view_mode(v)))
            continue;
        if (!m_blockManagers[v])
            return kErrBadArgument;
        OSTX_TRY(m_blockManagers[v]->SerializeIn(file));
    }
    for (unsigned v = 0; v < kPaginationViews; ++v) {
        if (!IsViewSpecified(m_settings.view_mask, pgw_view_mode(v)))
            continue;
        if (!m_lineManagers[v])
            return kErrBadArgument;
        OSTX_TRY(m_lineManagers[v]->SerializeIn(file));
    }
    return kResultOk;
}

// ---- Progress of the first layout ----

DPagination::Progress DPagination::GetProgress() const {
    Progress p;
    p.complete = m_complete;
    p.domain = uint32_t(m_currentDomain);
    p.cp = m_currentCp;
    p.charsDone = m_charsDone;
    return p;
}

// Everything that can fail runs before the first member of the cursor is changed, so a refusal
// leaves the cursor as it was.
ResultCode DPagination::RestoreProgress(const Progress& progress) {
    if (!m_provider || !IsInitialized())
        return kErrBadArgument;
    uint32_t domain = uint32_t(kPaginationNoDomain), cp = kPaginationNoCp;
    if (!progress.complete && progress.domain <= kLastDomain) {
        // Mid-layout: the story must be shown and the layout's blocks must end where it stood,
        // or the next chunk would leave a gap or lay a stretch out twice.
        const pgw_view_mode view = MapDomainToViewMode(progress.domain);
        if (unsigned(view) >= kPaginationViews || !IsViewSpecified(m_settings.view_mask, view)) {
            // Just moved on past the last shown story: the next chunk steps over this one.
            if (progress.cp != 0)
                return kErrBadArgument;
            domain = progress.domain;
            cp = 0;
        } else {
            uint32_t start = 0, end = 0;
            OSTX_TRY(m_provider->GetDomainRange(DomainType(progress.domain), &start, &end));
            if (progress.cp < start || progress.cp > end)
                return kErrBadArgument;
            DViewBlockListManager* blocks = m_blockManagers[view];
            // With no top-level blocks stored, the layout can stand only at the story's start.
            // Blocks ending at 900 do not match a saved CP of 1200, and that progress is refused.
            const uint32_t laidOut = blocks && !blocks->IsEmpty() && blocks->GetList(0)
                                         ? blocks->GetList(0)->GetEndCp()
                                         : start;
            if (laidOut != progress.cp)
                return kErrBadArgument;
            domain = progress.domain;
            cp = progress.cp;
        }
    } else if (!progress.complete) {
        // Not started: nothing to take.
        return kResultOk;
    }
    // A finished layout has no position, so the saved story and CP are ignored.
    if (progress.complete)
        cp = 0;
    OSTX_TRY(ComputeTotal());
    m_complete = progress.complete;
    m_currentDomain = DomainType(domain);
    m_currentCp = cp;
    // Only the percent shown comes of it, and that is bounded.
    m_charsDone = progress.charsDone;
    return kResultOk;
}

ResultCode DPagination::SerializeOutProgress(VFile* file) const {
    if (!file)
        return kErrBadArgument;
    // Where a finished layout's position was left says nothing: it is written as none.
    OSTX_TRY(file->WriteUInt32(m_complete ? 1 : 0));
    OSTX_TRY(
        file->WriteUInt32(m_complete ? uint32_t(kPaginationNoDomain) : uint32_t(m_currentDomain)));
    OSTX_TRY(file->WriteUInt32(m_complete ? 0 : m_currentCp));
    return file->WriteUInt32(m_charsDone);
}

ResultCode DPagination::SerializeInProgress(VFile* file) {
    if (!file)
        return kErrBadArgument;
    uint32_t complete = 0;
    Progress p;
    // All four words are read before any is judged, so a refused record still leaves the file
    // positioned after it.
    OSTX_TRY(file->ReadUInt32(&complete));
    OSTX_TRY(file->ReadUInt32(&p.domain));
    OSTX_TRY(file->ReadUInt32(&p.cp));
    OSTX_TRY(file->ReadUInt32(&p.charsDone));
    if (complete > 1)
        return kErrBadArgument;
    p.complete = complete != 0;
    return RestoreProgress(p);
}
