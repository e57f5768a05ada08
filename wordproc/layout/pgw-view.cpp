#include "wordproc/layout/pgw-view.h"

#include "wordproc/store/platform-extender.h"
#include "wordproc/store/store-messages.h"

namespace {
constexpr uint32_t kNone = 0x7FFF7FFF;
constexpr int32_t kNoX = 0x7FFF7FFF;
} // namespace

void DPGWView::SelectionState::Reset(bool clearAnchor) {
    clickUnit = 0;
    anchorTrailing = false;
    fieldPressPending = false;
    anchorUnitEnd = kNone;
    pressX = kNoX;
    pressY = kNoX;
    goalX = kNoX;
    anchorTableLevel = kNone;
    if (clearAnchor)
        anchor = kNone;
}

DPGWView::DPGWView() {
    // Every container starts with room for one element and doubles when full.
    m_paginations.SetMemoryUsage(1, 0);
    m_updateLists.SetMemoryUsage(1, 0);
    m_state.Reset(true);
}

DPGWView::~DPGWView() {
    // No pagination or update list is made by this cut of the view; both stay empty.
    m_paginations.Reset();
    m_updateLists.Reset();
    if (m_listeners && m_registeredSelection) {
        if (m_listeners->UnregisterListener(WordChannel::kSelection, this) == 0 &&
            m_registeredDataChange)
            (void)m_listeners->UnregisterListener(WordChannel::kDataChange, this);
    }
}

ResultCode DPGWView::Init(IDataProvider* provider, ISelectionChanger* changer,
                          IPlatformExtender* extender) {
    m_provider = provider;
    m_selectionChanger = changer;
    m_extender = extender;
    if (m_listeners)
        return kResultOk; // registered already
    DListenerManager* listeners = extender ? extender->GetListenerManager() : nullptr;
    if (!listeners)
        return kResultOk; // nothing to listen to
    m_listeners = listeners;
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kSelection, this));
    m_registeredSelection = true;
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kDataChange, this));
    m_registeredDataChange = true;
    return kResultOk;
}

ResultCode DPGWView::HandleMessage(unsigned /*channel*/, IMessage* /*message*/) {
    // Without paginations there is no line to lay out again and no command to send: every
    // message is answered at once with nothing to do.
    return kResultOk;
}

ResultCode DPGWView::SerializeOut(VFile* /*file*/, unsigned /*offset*/) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::SerializeIn(VFile* /*file*/, unsigned /*offset*/) {
    return kErrViewNotBuilt;
}

ResultCode DPGWView::RegisterCallback(pgw_callback_type type, pgw_callback_function function,
                                      const void* context) {
    switch (type) {
    case kPgwCallbackCursorChange:
        m_cursorChange = reinterpret_cast<pgw_cursor_change_callback>(function);
        m_cursorChangeContext = context;
        return kResultOk;
    case kPgwCallbackRedrawRect:
        m_redraw = reinterpret_cast<pgw_redraw_rect_callback>(function);
        m_redrawContext = context;
        return kResultOk;
    case kPgwCallbackUpdateCommands:
        m_updateCommands = reinterpret_cast<pgw_update_commands_callback>(function);
        m_updateCommandsContext = context;
        return kResultOk;
    default:
        return kErrPgwNoModel;
    }
}

// ---- Paginations, caret, pointer, drawing: not built in this cut ----

ResultCode DPGWView::CreateWordWrapPagination(DCanvasManager*, const pgw_pagination_settings*,
                                              uint32_t, void*, DPagination** out) {
    if (!out)
        return kErrBadArgument;
    return kErrViewNotBuilt;
}

ResultCode DPGWView::ReleasePagination(DPagination** pagination) {
    // The view holds no pagination, so none is found; the caller's pointer is cleared anyway.
    if (pagination)
        *pagination = nullptr;
    return kResultOk;
}

ResultCode DPGWView::GetPagination(uint32_t index, DPagination** out) {
    if (index >= m_paginations.GetCount())
        return kErrViewIndex;
    (void)out;
    return kErrViewNotBuilt;
}

ResultCode DPGWView::GetNumUnsuspendedPaginations(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    *count = 0;
    return kResultOk;
}

ResultCode DPGWView::SetPaginationId(DPagination*, void*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::SetCanvasManager(DPagination*, DCanvasManager*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::GetCanvasManager(DPagination*, DCanvasManager**) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::GetPaginationSettings(DPagination*, pgw_pagination_settings*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::GetViewHeight(DPagination*, pgw_view_mode, int32_t*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::GetMaxRenderedWidthForVerticalSpan(DPagination*, pgw_view_mode, int32_t,
                                                        int32_t, int32_t*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::Render(DPagination*, pgw_view_mode, int32_t, int32_t, const ost_rect*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::PaginateChunk(DPagination* pagination, uint32_t*) {
    if (!pagination)
        return kErrBadArgument;
    return kErrViewNotBuilt;
}

ResultCode DPGWView::SetRenderSelections(bool) {
    // Passed to every pagination; there are none.
    return kResultOk;
}

ResultCode DPGWView::PrepareForSave() {
    // Clears every pagination's caches; there are none.
    return kResultOk;
}

ResultCode DPGWView::GetCharOffsetAtPoint(DPagination*, pgw_view_mode, int32_t, int32_t,
                                          uint32_t* cp) {
    if (cp)
        *cp = 0;
    return kErrViewNotBuilt;
}
ResultCode DPGWView::GetCursorLocation(DPagination*, pgw_view_mode*, ost_rect*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::LocateCharacterRange(DPagination*, pgw_view_mode, uint32_t, uint32_t,
                                          ost_rect*, uint32_t*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::SelectAll() {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::MoveInsertionPoint(DPagination*, pgw_move_direction_type, uint32_t) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::MouseDown(DPagination*, pgw_view_mode, uint32_t, uint32_t, uint32_t, DPoint,
                               bool*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::MouseMove(DPagination*, DPoint, bool*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::MouseUp(DPagination*, DPoint, bool*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::GetCurrentClickRegion(DPagination*, pgw_view_mode, int32_t, int32_t,
                                           pgw_click_region*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::GetClickInfo(DPagination*, pgw_view_mode, int32_t, int32_t, pgw_click_info*) {
    return kErrViewNotBuilt;
}

// ---- Update commands ----

ResultCode DPGWView::UpdateAfterEdit(IMessage* message) {
    if (!message)
        return kErrPgwBadLayoutArgument;
    m_state.Reset(true);
    m_editableCache = {};
    // Each pagination would relay the touched lines here; there are none.
    return m_broadcastChanges ? BroadcastUpdateCommands() : kResultOk;
}

ResultCode DPGWView::UpdateAfterSelectionChange(DomainType, uint32_t, uint32_t,
                                                SelectionSourceType) {
    return kErrViewNotBuilt;
}

ResultCode DPGWView::UpdateAfterCursorChange(DomainType, uint32_t, SelectionSourceType) {
    return kErrViewNotBuilt;
}

ResultCode DPGWView::BroadcastUpdateCommands() {
    // Sends each claimed pagination's list and empties them all; with no pagination there is
    // nothing to send.
    return kResultOk;
}

ResultCode DPGWView::MergeUpdateCommands() {
    // Merges each pagination's shifts into one shift and one redraw per view; nothing to merge
    // without paginations.
    return kResultOk;
}

ResultCode DPGWView::SetBroadcastChanges(bool broadcast) {
    const bool resume = broadcast && !m_broadcastChanges;
    m_broadcastChanges = broadcast;
    if (!resume)
        return kResultOk;
    OSTX_TRY(MergeUpdateCommands());
    return BroadcastUpdateCommands();
}
