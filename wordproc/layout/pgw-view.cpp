/*
 * Turns document changes into screen updates for the paginations it owns. Messages enter at
 * HandleMessage; an edit or a selection change makes paginations append commands to the list kept
 * at their own index, and BroadcastUpdateCommands hands those lists to the callbacks and empties
 * them. A caret change only adjusts the remembered caret state and fires its callback. While
 * broadcasting is off the lists grow, and SetBroadcastChanges merges them before sending.
 * m_paginations and m_updateLists must keep the same length and order, because the shared index is
 * all that ties a list to its pagination.
 */
#include "wordproc/layout/pgw-view.h"

#include <algorithm>
#include <new>

#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/store-messages.h"

namespace {
/// Multi-find hits: a source that keeps the caret and pointer memory.
constexpr uint32_t kSelectionByFind = 4;
/// Update lists up to this long keep their storage between broadcasts.
constexpr uint32_t kKeptListLength = 5;
/// Message flags that ask for every change to be relaid block by block: hidden text changed,
/// and undo or redo.
constexpr uint32_t kFlagHiddenText = 0x1;
constexpr uint32_t kFlagUndoRedo = 0x40;

// A kind outside this set, such as 0 or 2, does not by itself force a full relay in
// UpdateAfterEdit; the message flags can still do so.
bool IsFormattingKind(uint32_t kind) {
    // Formatting, table structure, the second formatting kind and hyperlinks.
    return kind == 1 || kind == 3 || kind == 4 || kind == 5;
}

// Six commands or more give the storage back through Reset. Five or fewer are deleted from the
// end, so no element has to move down and the storage serves the next broadcast.
void EmptyList(DVector<pgw_update_command>* list) {
    if (list->GetCount() > kKeptListLength) {
        list->Reset();
        return;
    }
    while (list->GetCount() > 0)
        (void)list->DeleteItem(list->GetCount() - 1);
}
} // namespace

// With clearAnchor false only the anchor position survives; its unit end, table level and trailing
// side are cleared all the same.
void DPGWView::SelectionState::Reset(bool clearAnchor) {
    clickUnit = 0;
    anchorTrailing = false;
    fieldPressPending = false;
    anchorUnitEnd = kNoCp;
    pressX = kNoX;
    pressY = kNoX;
    goalX = kNoX;
    anchorTableLevel = kNoCp;
    if (clearAnchor)
        anchor = kNoCp;
}

DPGWView::DPGWView() {
    // Every container starts with room for one element and doubles when full.
    m_paginations.SetMemoryUsage(1, 0);
    m_updateLists.SetMemoryUsage(1, 0);
    m_state.Reset(true);
}

// The paginations and lists belong to the view and are freed here; provider, changer and extender
// are borrowed and left alone. The listener manager is used last, so it has to outlive the view.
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

// A second call replaces the three pointers but does not register again. Without an extender or a
// listener manager the call still succeeds, and m_listeners stays null so that a later call can
// register.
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
    // Each flag is set only after its registration succeeded, so the destructor does not
    // unregister from a channel the view never joined.
    m_registeredSelection = true;
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kDataChange, this));
    m_registeredDataChange = true;
    return kResultOk;
}

ResultCode DPGWView::HandleMessage(unsigned channel, IMessage* message) {
    if (!message)
        return kErrPgwBadLayoutArgument;
    // The type says which message it is; one that is not of that class carries nothing the
    // view can read and is passed over like a message of another type.
    const uint32_t type = message->GetType();
    if (channel == WordChannel::kSelection && type == WordMessage::kSelectionChange) {
        auto* change = dynamic_cast<DSelectionChangeMessage*>(message);
        // Nobody would hear of the redraws.
        if (!change || (!m_redraw && !m_updateCommands))
            return kResultOk;
        const DSelectionChangeMessage::Range* ranges = change->GetRanges();
        for (unsigned i = 0; i < change->GetNumRanges(); ++i) {
            // An empty range covers no characters to redraw. Skipping it also leaves the anchor
            // and goal column as they are, since UpdateAfterSelectionChange is what clears them.
            if (ranges[i].start == ranges[i].end)
                continue;
            OSTX_TRY(UpdateAfterSelectionChange(change->GetDomain(), ranges[i].start, ranges[i].end,
                                                SelectionSourceType(change->GetSource())));
        }
        return kResultOk;
    }
    if (channel == WordChannel::kSelection && type == WordMessage::kCursorChange) {
        auto* cursor = dynamic_cast<DCursorChangeMessage*>(message);
        if (!cursor)
            return kResultOk;
        // The result is held back until after the callback, so the screen learns that the caret
        // was shown or hidden even when the state update failed. A hidden caret skips that update.
        ResultCode rc = kResultOk;
        if (cursor->GetShown())
            rc = UpdateAfterCursorChange(cursor->GetDomain(), cursor->GetCp(),
                                         SelectionSourceType(cursor->GetSource()));
        if (m_cursorChange)
            m_cursorChange(cursor->GetShown(), m_cursorChangeContext);
        return rc;
    }
    if (channel == WordChannel::kDataChange && type == WordMessage::kDataChange &&
        dynamic_cast<DDataChangeMessage*>(message))
        return UpdateAfterEdit(message);
    return kResultOk;
}


// The function is stored by a cast that checks nothing, so the caller must pair each type with a
// function of the matching signature. Passing null switches a callback off, because each one is
// tested before it is called.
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

// ---- Paginations and drawing ----

ResultCode DPGWView::CreateWordWrapPagination(DCanvasManager* canvas,
                                              const pgw_pagination_settings* settings,
                                              uint32_t chunk, void* id, DPagination** out) {
    if (!out || !settings)
        return kErrBadArgument;
    DPagination* pagination = new (std::nothrow) DPagination();
    auto* list = new (std::nothrow) DVector<pgw_update_command>(1, 0);
    // Either allocation may have failed alone; deleting the null one does nothing, so both can be
    // deleted without a test.
    if (!pagination || !list) {
        delete pagination;
        delete list;
        return kErrViewNoMemory;
    }
    // The list goes in first and the pagination last. A failure in between therefore leaves at
    // most one surplus list at the end, and no half-initialised pagination ever enters
    // m_paginations.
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
        // The counts differ only if the list was added. With two paginations and three lists the
        // third is the new one and is taken out; if adding the list itself failed, the counts are
        // equal and nothing is removed. Either way the list is freed below, and *out is left
        // untouched.
        if (m_updateLists.GetCount() > m_paginations.GetCount())
            (void)m_updateLists.DeleteItem(m_updateLists.GetCount() - 1);
        list->Reset();
        delete list;
        return rc;
    }
    *out = pagination;
    return kResultOk;
}

// The pointer is looked up by identity among the owned paginations. One that is not found, null
// included, is not deleted and the call still returns kResultOk.
ResultCode DPGWView::ReleasePagination(DPagination** pagination) {
    if (!pagination)
        return kErrBadArgument;
    // The caller's pointer is cleared before the search, so it cannot be left dangling whichever
    // way the call ends.
    DPagination* target = *pagination;
    *pagination = nullptr;
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i) {
        if (m_paginations.GetData()[i] != target)
            continue;
        ResultCode rc = m_paginations.DeleteItem(i);
        delete target;
        // The list at the same index has to go with its pagination; otherwise later paginations
        // would be paired with their neighbours' lists.
        if (i < m_updateLists.GetCount()) {
            DVector<pgw_update_command>* list = m_updateLists.GetData()[i];
            ResultCode listRc = m_updateLists.DeleteItem(i);
            // The first failure is the one reported, but both objects are freed regardless.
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

// A pagination without an id is also passed over by selection updates and by
// BroadcastUpdateCommands, since there is no screen object to name in the callbacks.
ResultCode DPGWView::GetNumUnsuspendedPaginations(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    *count = 0;
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i)
        if (m_paginations.GetData()[i]->GetPaginationId() == nullptr)
            ++*count;
    return kResultOk;
}

// This and the wrappers down to PaginateChunk check only for a null pagination; their other
// arguments reach the pagination unchecked.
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
ResultCode DPGWView::GetMaxRenderedWidthForVerticalSpan(DPagination* pagination, pgw_view_mode view,
                                                        int32_t top, int32_t bottom,
                                                        int32_t* width) {
    if (!pagination)
        return kErrBadArgument;
    return pagination->GetMaxRenderedWidthForVerticalSpan(view, top, bottom, width);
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

// The loop stops at the first failure, so paginations after the failing one keep their previous
// setting.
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

// Once cp is known to be non-null it reads 0 on every failure, because the hit is copied out only
// after the lookup succeeded.
ResultCode DPGWView::GetCharOffsetAtPoint(DPagination* pagination, pgw_view_mode view, int32_t x,
                                          int32_t y, uint32_t* cp) {
    if (!cp)
        return kErrBadArgument;
    *cp = 0;
    if (!pagination)
        return kErrBadArgument;
    DPagination::SelectionInfo info{};
    info.cp = 0;
    info.mergedRowTop = int32_t(kPaginationNoCp);
    OSTX_TRY(pagination->GetCharOffsetAtPoint(view, x, y, false, &info));
    *cp = info.cp;
    return kResultOk;
}
// Success does not mean there is a caret. When the selection is a range, or there is not exactly
// one, the result is still kResultOk and the rectangle stays at -1 in all four fields, while the
// view is already set.
ResultCode DPGWView::GetCursorLocation(DPagination* pagination, pgw_view_mode* view,
                                       ost_rect* rect) {
    if (!pagination || !view || !rect || !m_provider)
        return kErrBadArgument;
    *rect = {-1, -1, -1, -1};
    DomainType domain = kDomainMain;
    OSTX_TRY(m_provider->GetSelectionDomain(&domain));
    *view = MapDomainToViewMode(domain);
    uint32_t count = 0;
    DSelection* selections = nullptr;
    OSTX_TRY(m_provider->GetSelection(domain, &count, &selections));
    if (count != 1 || !selections || selections[0].start != selections[0].end)
        return kResultOk;
    int32_t x = 0, top = 0, height = 0;
    // A position between two lines can belong to either, so the remembered trailing side is passed
    // along to choose. The returned rectangle is one unit wide.
    OSTX_TRY(pagination->GetLocationOfCharOffset(*view, selections[0].start, m_state.anchorTrailing,
                                                 &x, nullptr, nullptr, &top, &height, nullptr,
                                                 nullptr));
    *rect = {x, top, 1, height};
    return kResultOk;
}
ResultCode DPGWView::LocateCharacterRange(DPagination* pagination, pgw_view_mode view,
                                          uint32_t start, uint32_t end, ost_rect* rect,
                                          uint32_t* count) {
    if (!rect || !count || !m_provider)
        return kErrBadArgument;
    uint32_t ds = 0, de = 0;
    // The bounds test comes before the order test, which decides the code returned. In a domain of
    // 0 to 100, 50 to 110 gives kErrViewIndex, while 50 to 40 gives kErrPgwBadLayoutArgument.
    OSTX_TRY(m_provider->GetDomainRange(MapViewModeToDomain(view), &ds, &de));
    if (start < ds || end > de)
        return kErrViewIndex;
    if (end < start)
        return kErrPgwBadLayoutArgument;
    if (!pagination)
        return kErrBadArgument;
    return pagination->GetRegionForCharacterRange(view, start, end, true, rect, count);
}
// ---- Update commands ----

ResultCode DPGWView::UpdateAfterEdit(IMessage* message) {
    if (!message)
        return kErrPgwBadLayoutArgument;
    auto* edit = dynamic_cast<DDataChangeMessage*>(message);
    if (!edit)
        return kErrPgwBadLayoutArgument;
    // Positions remembered from before the edit may now point at other text, so the anchor, the
    // goal column, the editable range and the pagination caches are all dropped before any change
    // is relaid.
    m_state.Reset(true);
    m_editableCache = {};
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i)
        OSTX_TRY(m_paginations.GetData()[i]->ClearCaches(false));

    const uint32_t kind = edit->GetKind();
    const uint32_t flags = edit->GetFlags();
    // Starts as one decision for the whole message, but may be switched off after the first
    // changed domain at the end of the loop below.
    bool full =
        (flags & kFlagHiddenText) != 0 || IsFormattingKind(kind) || (flags & kFlagUndoRedo) != 0;
    const bool mainChanged = edit->GetNumChangesForDomain(kDomainMain) > 0;

    for (uint32_t d = kDomainMain; d <= kDomainTextBoxes; ++d) {
        const DomainType domain = DomainType(d);
        const unsigned n = edit->GetNumChangesForDomain(domain);
        // Restarts at 0 for each domain, as positions are moved only by changes of their own
        // domain. After changes of +5 and -3 have been sent, the next pre-edit range is moved by
        // +2.
        int64_t shift = 0;
        // Sends one change to every pagination, its pre-edit range moved by the changes of
        // the domain sent before it.
        auto send = [&](DataChange change) -> ResultCode {
            // The sum is taken in 64 bits because the shift can be negative while the positions
            // are unsigned.
            change.preStart = uint32_t(int64_t(change.preStart) + shift);
            change.preEnd = uint32_t(int64_t(change.preEnd) + shift);
            shift += change.delta;
            for (uint32_t i = 0; i < m_paginations.GetCount(); ++i)
                OSTX_TRY(m_paginations.GetData()[i]->UpdateAfterEdit(
                    change, kind, m_updateLists.GetData()[i], full, n > 1));
            return kResultOk;
        };
        DataChange run(domain);
        bool runStart = true;
        for (unsigned i = 0; i < n; ++i) {
            DataChange* change = nullptr;
            OSTX_TRY(edit->GetDataChangeForDomainAndIndex(domain, i, &change));
            // A lone change is sent as it is; only two or more go through the uniting below.
            if (n == 1) {
                OSTX_TRY(send(*change));
                continue;
            }
            // The main text goes as one united change; elsewhere abutting changes are united,
            // and all of them when the main text did not change.
            const bool joins =
                d == kDomainMain || !mainChanged || runStart || change->postStart == run.postEnd;
            // Suppose the main text changed too and a run in another domain ends at 40 after the
            // edit. A change starting at 40 joins it; one starting at 45 has the run sent first,
            // so that the run's delta is in the shift when the later change goes out.
            if (!joins) {
                OSTX_TRY(send(run));
                // Makes the current change replace the run just sent instead of being united with
                // it.
                runStart = true;
            }
            if (runStart)
                run.Copy(*change);
            else
                OSTX_TRY(run.Union(*change));
            runStart = false;
            // The last run has no successor to push it out, so it is sent here.
            if (i + 1 == n) {
                OSTX_TRY(send(run));
                runStart = true;
            }
        }
        // The main text is visited first, so when it changed, the full relay applies to it alone
        // and the later domains are relaid normally. Undo and redo keep it for every domain, as
        // does a message that leaves the main text unchanged.
        if (n > 0 && mainChanged && (flags & kFlagUndoRedo) == 0)
            full = false;
    }
    return m_broadcastChanges ? BroadcastUpdateCommands() : kResultOk;
}

ResultCode DPGWView::UpdateAfterSelectionChange(DomainType domain, uint32_t start, uint32_t end,
                                                SelectionSourceType source) {
    // A selection from any other source has nothing to do with the remembered anchor, so a later
    // extension must not start from it. The goal column and the pending field press have their
    // own, different lists of sources below.
    if (source != kSelectionByPointer && source != kSelectionByCaret &&
        source != kSelectionByFind) {
        m_state.anchorTrailing = false;
        m_state.anchor = kNoCp;
        m_state.anchorUnitEnd = kNoCp;
        m_state.anchorTableLevel = kNoCp;
    }
    if (source != kSelectionByCaret && source != kSelectionByFind)
        m_state.goalX = kNoX;
    if (source != kSelectionByPointer && source != kSelectionByFind)
        m_state.fieldPressPending = false;
    // The redraw covers the range the message names and the selection now in place.
    if (m_provider) {
        uint32_t count = 0;
        DSelection* selections = nullptr;
        OSTX_TRY(m_provider->GetSelection(domain, &count, &selections));
        if (count > 0 && selections) {
            // Both ends are compared because a selection may run backwards. A message for 10 to 20
            // with a selection from 35 to 30 gives 10 to 35. Only the first selection is taken in.
            start = std::min({start, selections[0].start, selections[0].end});
            end = std::max({end, selections[0].start, selections[0].end});
        }
    }
    const pgw_view_mode view = MapDomainToViewMode(domain);
    for (uint32_t i = 0; i < m_paginations.GetCount(); ++i) {
        DPagination* pagination = m_paginations.GetData()[i];
        if (!pagination->GetPaginationId())
            continue;
        OSTX_TRY(
            pagination->UpdateAfterSelectionChange(view, start, end, m_updateLists.GetData()[i]));
    }
    return m_broadcastChanges ? BroadcastUpdateCommands() : kResultOk;
}

// Adds no update commands and changes only the remembered state. Sources 1 to 3 keep the anchor,
// and of these 2 and 3 also keep the goal column. Source 4, a find, drops the anchor here although
// UpdateAfterSelectionChange keeps it.
ResultCode DPGWView::UpdateAfterCursorChange(DomainType /*domain*/, uint32_t /*cp*/,
                                             SelectionSourceType source) {
    const uint32_t from = source;
    if (from < 1 || from > 3) {
        m_state.anchor = kNoCp;
        m_state.anchorUnitEnd = kNoCp;
        m_state.anchorTableLevel = kNoCp;
        m_state.anchorTrailing = false;
    }
    if (from != 2 && from != 3)
        m_state.goalX = kNoX;
    return kResultOk;
}

// For each pagination with an id, the raw commands go out first and then at most one rectangle per
// view. A failure ends the sending, and the commands of the paginations not reached are discarded
// with the rest.
ResultCode DPGWView::BroadcastUpdateCommands() {
    ResultCode rc = kResultOk;
    for (uint32_t i = 0; rc == kResultOk && i < m_paginations.GetCount(); ++i) {
        DPagination* pagination = m_paginations.GetData()[i];
        void* id = pagination->GetPaginationId();
        if (!id)
            continue;
        const DVector<pgw_update_command>* list = m_updateLists.GetData()[i];
        const pgw_update_command* commands = list->GetData();
        const uint32_t count = list->GetCount();
        // Called even when the list is empty, with a count of 0. The commands are lent for the
        // duration of the call, since the list is emptied afterwards; the pagination and its list
        // are read again below, so the callback must not release them.
        if (m_updateCommands)
            m_updateCommands(static_cast<pgw_pagination*>(id), commands, count,
                             m_updateCommandsContext);
        if (!m_redraw)
            continue;
        // One rectangle per view: what the commands touch before and after any move.
        ost_rect areas[kPaginationViews] = {};
        ost_rect r{};
        for (uint32_t k = 0; k < count; ++k) {
            const pgw_update_command& c = commands[k];
            if (c.type == kPgwUpdateRedraw) {
                r = c.rect;
            } else if (c.type == kPgwUpdateShift) {
                r = c.rect;
                // The rectangle is stretched over both the old and the new place. With y 100 and
                // height 50, a shift of -20 gives 80 to 150 and a shift of +20 gives 100 to 170.
                if (c.param < 0) {
                    r.y = c.rect.y + c.param;
                    r.height = c.rect.height - c.param;
                } else {
                    r.height = c.rect.height + c.param;
                }
            }
            // The view number indexes the areas array, so a command outside the known views is
            // ignored here, though the update callback has already received it.
            if (c.view < 0 || uint32_t(c.view) >= kPaginationViews)
                continue;
            ost_rect& area = areas[c.view];
            // A zero width or height marks an area nothing has been added to yet. The first
            // rectangle replaces it, so the initial position 0, 0 does not take part in the union.
            if (area.width == 0 || area.height == 0)
                area = r;
            else
                OstRectGetUnion(area, r, &area);
        }
        for (uint32_t v = 0; rc == kResultOk && v < kPaginationViews; ++v) {
            ost_rect area = areas[v];
            if (area.width <= 0 || area.height <= 0)
                continue;
            int32_t height = 0;
            rc = pagination->GetViewHeight(pgw_view_mode(v), &height);
            if (rc != kResultOk)
                break;
            // The sum is taken in 64 bits so that a large rectangle cannot overflow. In a view
            // 1000 high, an area at 900 with height 300 is cut to 100; one starting at 1200 comes
            // out at -200 and is skipped.
            if (int64_t(area.y) + area.height > height)
                area.height = height - area.y;
            // What lies wholly past the view's end (a view that got shorter) has nothing to draw.
            if (area.height <= 0)
                continue;
            m_redraw(static_cast<pgw_pagination*>(id), pgw_view_mode(v), &area, m_redrawContext);
        }
    }
    // Every list is emptied, also after a failure.
    for (uint32_t i = 0; i < m_updateLists.GetCount(); ++i)
        EmptyList(m_updateLists.GetData()[i]);
    return rc;
}

// Rewrites each list so that a view shifted several times gets one shift and one redraw. Lists are
// replaced within their slots, which keeps the pairing with the paginations.
ResultCode DPGWView::MergeUpdateCommands() {
    ResultCode rc = kResultOk;
    for (uint32_t i = 0; i < m_paginations.GetCount() && i < m_updateLists.GetCount(); ++i) {
        DPagination* pagination = m_paginations.GetData()[i];
        DVector<pgw_update_command>* list = m_updateLists.GetData()[i];
        // The layout supplies the width of the merged rectangles. If it cannot be read, or there
        // is nothing to merge, the list stays as it is.
        pgw_pagination_settings settings{};
        if (pagination->GetWordWrapLayout(&settings) != kResultOk || list->GetCount() == 0)
            continue;
        struct ViewSums {
            bool anyRedraw = false;
            int32_t top = 0;
            uint32_t shifts = 0;
            int64_t distance = 0;
        } sums[kPaginationViews];
        const pgw_update_command* commands = list->GetData();
        for (uint32_t k = 0; k < list->GetCount(); ++k) {
            const pgw_update_command& c = commands[k];
            if (c.view < 0 || uint32_t(c.view) >= kPaginationViews)
                continue;
            ViewSums& sum = sums[c.view];
            if (c.type == kPgwUpdateRedraw) {
                // The first redraw sets the top outright; taking the minimum with the initial 0
                // would always give a top of 0 or less.
                sum.top = sum.anyRedraw ? std::min(sum.top, c.rect.y) : c.rect.y;
                sum.anyRedraw = true;
            } else if (c.type == kPgwUpdateShift) {
                ++sum.shifts;
                // Summed in 64 bits and clamped only when the command is built, so opposite shifts
                // cancel correctly whatever their order.
                sum.distance += c.param;
            }
        }
        auto* merged = new (std::nothrow) DVector<pgw_update_command>(1, 0);
        rc = merged ? kResultOk : kErrViewNoMemory;
        for (uint32_t v = 0; rc == kResultOk && v < kPaginationViews; ++v) {
            const ViewSums& sum = sums[v];
            if (!sum.anyRedraw)
                continue; // shifts without a redraw are dropped
            // With one shift at most there is nothing to add up, so the view's commands are copied
            // unchanged and in their order.
            if (sum.shifts < 2) {
                for (uint32_t k = 0; rc == kResultOk && k < list->GetCount(); ++k)
                    if (commands[k].view == int32_t(v))
                        rc = merged->AddItem(commands[k]);
                continue;
            }
            int32_t height = 0;
            // The height is the view's present one, after all the piled-up edits, and both merged
            // rectangles are measured from it.
            rc = pagination->GetViewHeight(pgw_view_mode(v), &height);
            const int32_t distance =
                int32_t(std::clamp<int64_t>(sum.distance, INT32_MIN, INT32_MAX));
            const int32_t width = settings.table_width;
            // Shifts that cancel out, such as +30 and -30, need no shift command; the redraw below
            // still covers what changed between them.
            if (rc == kResultOk && distance != 0) {
                // An empty strip placed where the view ended before the net shift. Shifts of +30
                // and -10 in a view now 500 high give a distance of 20 and a strip at 480, which
                // BroadcastUpdateCommands stretches to 480 to 500.
                pgw_update_command shift{
                    kPgwUpdateShift, int32_t(v), distance, {0, height - distance, width, 0}};
                rc = merged->AddItem(shift);
            }
            if (rc == kResultOk) {
                // Runs from the highest redrawn point to the end of the view, since the content
                // below it may have moved by different amounts. A top of 120 in a view 500 high
                // gives a height of 380.
                pgw_update_command redraw{
                    kPgwUpdateRedraw, int32_t(v), 1, {0, sum.top, width, height - sum.top}};
                rc = merged->AddItem(redraw);
            }
        }
        // A list that could not be completed is thrown away and the original commands stay
        // pending; merged is null when the allocation itself failed.
        if (rc != kResultOk) {
            if (merged) {
                merged->Reset();
                delete merged;
            }
            continue;
        }
        // The old list is freed only now, because commands pointed into its storage while the new
        // one was being filled.
        list->Reset();
        delete list;
        m_updateLists.GetData()[i] = merged;
    }
    return rc;
}

// Only the change from off to on sends anything; switching off, or repeating the present setting,
// just stores the flag. If the merge fails, nothing is sent here and the pending lists wait for
// the next broadcast.
ResultCode DPGWView::SetBroadcastChanges(bool broadcast) {
    const bool resume = broadcast && !m_broadcastChanges;
    m_broadcastChanges = broadcast;
    if (!resume)
        return kResultOk;
    OSTX_TRY(MergeUpdateCommands());
    return BroadcastUpdateCommands();
}
