#include "wordproc/layout/pgw-view.h"

#include <new>

#include "wordproc/layout/pagination.h"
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
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i)
        delete m_paginations.GetData()[i];
    for (uint32_t i = 0; i < m_updateLists.GetCount(); ++i) {
        m_updateLists.GetData()[i]->Reset();
        delete m_updateLists.GetData()[i];
    }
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

ResultCode DPGWView::CreateWordWrapPagination(DCanvasManager* canvas,
                                              const pgw_pagination_settings* settings,
                                              uint32_t chunk, void* id, DPagination** out) {
    if (!out || !settings)
        return kErrBadArgument;
    DPagination* pagination = new (std::nothrow) DPagination();
    auto* list = new (std::nothrow) DVector<pgw_update_command>(1, 0);
    if (!pagination || !list) {
        delete pagination;
        delete list;
        return kErrViewNoMemory;
    }
    ResultCode rc = m_updateLists.AddItem(list);
    if (rc == kResultOk)
        rc = pagination->Init(id, m_provider, m_extender, canvas);
    if (rc == kResultOk)
        rc = pagination->SetCharacterRange(chunk);
    if (rc == kResultOk)
        rc = pagination->SetWordWrapLayout(*settings);
    if (rc == kResultOk)
        rc = m_paginations.AddItem(pagination);
    if (rc != kResultOk) {
        delete pagination;
        if (m_updateLists.GetCount() > m_paginations.GetCount())
            (void)m_updateLists.DeleteItem(m_updateLists.GetCount() - 1);
        list->Reset();
        delete list;
        return rc;
    }
    *out = pagination;
    return kResultOk;
}

ResultCode DPGWView::ReleasePagination(DPagination** pagination) {
    if (!pagination)
        return kErrBadArgument;
    DPagination* target = *pagination;
    *pagination = nullptr;
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i) {
        if (m_paginations.GetData()[i] != target)
            continue;
        ResultCode rc = m_paginations.DeleteItem(i);
        delete target;
        if (i < m_updateLists.GetCount()) {
            DVector<pgw_update_command>* list = m_updateLists.GetData()[i];
            ResultCode listRc = m_updateLists.DeleteItem(i);
            if (rc == kResultOk)
                rc = listRc;
            list->Reset();
            delete list;
        }
        return rc;
    }
    return kResultOk;
}

ResultCode DPGWView::GetPagination(uint32_t index, DPagination** out) {
    if (!out)
        return kErrBadArgument;
    if (index >= m_paginations.GetCount())
        return kErrViewIndex;
    *out = m_paginations.GetData()[index];
    return kResultOk;
}

ResultCode DPGWView::GetNumUnsuspendedPaginations(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    *count = 0;
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i)
        if (m_paginations.GetData()[i]->GetPaginationId() == nullptr)
            ++*count;
    return kResultOk;
}

ResultCode DPGWView::SetPaginationId(DPagination* pagination, void* id) {
    if (!pagination)
        return kErrBadArgument;
    return pagination->SetPaginationId(id);
}
ResultCode DPGWView::SetCanvasManager(DPagination* pagination, DCanvasManager* canvas) {
    if (!pagination)
        return kErrBadArgument;
    return pagination->SetCanvasManager(canvas);
}
ResultCode DPGWView::GetCanvasManager(DPagination* pagination, DCanvasManager** canvas) {
    if (!pagination)
        return kErrBadArgument;
    return pagination->GetCanvasManager(canvas);
}
ResultCode DPGWView::GetPaginationSettings(DPagination* pagination,
                                           pgw_pagination_settings* settings) {
    if (!pagination)
        return kErrBadArgument;
    return pagination->GetWordWrapLayout(settings);
}
ResultCode DPGWView::GetViewHeight(DPagination* pagination, pgw_view_mode view, int32_t* height) {
    if (!pagination)
        return kErrBadArgument;
    return pagination->GetViewHeight(view, height);
}
ResultCode DPGWView::GetMaxRenderedWidthForVerticalSpan(DPagination*, pgw_view_mode, int32_t,
                                                        int32_t, int32_t*) {
    return kErrViewNotBuilt;
}
ResultCode DPGWView::Render(DPagination* pagination, pgw_view_mode view, int32_t x, int32_t y,
                            const ost_rect* rect) {
    if (!pagination)
        return kErrBadArgument;
    return pagination->Render(view, x, y, rect);
}
ResultCode DPGWView::PaginateChunk(DPagination* pagination, uint32_t* percent) {
    if (!pagination)
        return kErrBadArgument;
    return pagination->PaginateNextChunk(percent);
}

ResultCode DPGWView::SetRenderSelections(bool render) {
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i)
        OSTX_TRY(m_paginations.GetData()[i]->SetRenderSelections(render));
    return kResultOk;
}

ResultCode DPGWView::PrepareForSave() {
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i)
        OSTX_TRY(m_paginations.GetData()[i]->ClearCaches(true));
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
