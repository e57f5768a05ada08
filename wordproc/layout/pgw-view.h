// The engine's view over an open document: it owns the paginations the screens open, one list
// of pending update commands per pagination, and the three screen callbacks; it turns the
// model's selection, caret and data-change messages into update commands.
//
// Every message is answered as it arrives: each pagination relays what an edit touched and
// appends shift and redraw commands to its list, which go to the screen at once or, while
// broadcasting is off, pile up and are merged into one shift and one redraw per view.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/messages.h"
#include "core/rect.h"
#include "core/result.h"
#include "wordproc/layout/line-manager.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/view-suspender.h"

class DPagination;
class DCanvasManager;
class IPlatformExtender;

/// A caret or pointer operation the view cannot serve. No operation of the view returns it
/// now; like the view's other codes but kErrViewNoMemory, it leaves the document open.
constexpr ResultCode kErrViewNotBuilt = 0x073709FE;
/// Out of memory in the view.
constexpr ResultCode kErrViewNoMemory = 0x07370901;
/// A view state read back at resume that does not fit the document or the file.
constexpr ResultCode kErrViewStateDamaged = 0x07370913;

class DPGWView : public IListener, public IViewSuspender {
public:
    /// No character position (an unset anchor, no hit), and no remembered caret column.
    static constexpr uint32_t kNoCp = 0x7FFF7FFF;
    static constexpr int32_t kNoX = 0x7FFF7FFF;

    /// What the caret and pointer operations remember between calls.
    struct SelectionState {
        /// The fixed end of a selection being extended; 0x7FFF7FFF when none.
        uint32_t anchor;
        uint32_t anchorUnitEnd;
        /// 0 character, 1 word, 2 paragraph.
        uint32_t clickUnit;
        int32_t pressX;
        int32_t pressY;
        /// The horizontal position up and down moves keep.
        int32_t goalX;
        uint32_t anchorTableLevel;
        bool anchorTrailing;
        bool fieldPressPending;

        void Reset(bool clearAnchor);
    };

    DPGWView();
    ~DPGWView() override;
    DPGWView(const DPGWView&) = delete;
    DPGWView& operator=(const DPGWView&) = delete;

    /// Keeps the three (borrowed) and registers the view on the selection channel, then on the
    /// data-change channel; the first failure is returned.
    OSTX_NODISCARD ResultCode Init(IDataProvider* provider, ISelectionChanger* changer,
                                   IPlatformExtender* extender);
    /// The model's selection changer after an unsuspend made it anew.
    void SetSelectionChanger(ISelectionChanger* changer) { m_selectionChanger = changer; }

    // ---- IListener, IViewSuspender ----
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;
    OSTX_NODISCARD ResultCode SerializeOut(VFile* file, unsigned offset) override;
    OSTX_NODISCARD ResultCode SerializeIn(VFile* file, unsigned offset) override;
    /// The progress records after the `count` pagination records just read (from index
    /// `first`); absent or not matching, the layouts start again from the top.
    OSTX_NODISCARD ResultCode ReadProgress(VFile* file, unsigned size, uint32_t first,
                                           uint32_t count);

    /// A later registration replaces the earlier one; types above 2 store nothing and give
    /// kErrPgwNoModel.
    OSTX_NODISCARD ResultCode RegisterCallback(pgw_callback_type type,
                                               pgw_callback_function function, const void* context);

    // ---- Paginations ----
    OSTX_NODISCARD ResultCode CreateWordWrapPagination(DCanvasManager* canvas,
                                                       const pgw_pagination_settings* settings,
                                                       uint32_t chunk, void* id, DPagination** out);
    /// Sets *pagination to null in every case.
    OSTX_NODISCARD ResultCode ReleasePagination(DPagination** pagination);
    OSTX_NODISCARD ResultCode GetPagination(uint32_t index, DPagination** out);
    /// Paginations restored from a suspend and not yet claimed (no pagination id).
    OSTX_NODISCARD ResultCode GetNumUnsuspendedPaginations(uint32_t* count);
    OSTX_NODISCARD ResultCode SetPaginationId(DPagination* pagination, void* id);
    OSTX_NODISCARD ResultCode SetCanvasManager(DPagination* pagination, DCanvasManager* canvas);
    OSTX_NODISCARD ResultCode GetCanvasManager(DPagination* pagination, DCanvasManager** canvas);
    OSTX_NODISCARD ResultCode GetPaginationSettings(DPagination* pagination,
                                                    pgw_pagination_settings* settings);
    OSTX_NODISCARD ResultCode GetViewHeight(DPagination* pagination, pgw_view_mode view,
                                            int32_t* height);
    OSTX_NODISCARD ResultCode GetMaxRenderedWidthForVerticalSpan(DPagination* pagination,
                                                                 pgw_view_mode view, int32_t top,
                                                                 int32_t bottom, int32_t* width);
    OSTX_NODISCARD ResultCode Render(DPagination* pagination, pgw_view_mode view, int32_t x,
                                     int32_t y, const ost_rect* rect);
    OSTX_NODISCARD ResultCode PaginateChunk(DPagination* pagination, uint32_t* percent);
    OSTX_NODISCARD ResultCode SetRenderSelections(bool render);
    OSTX_NODISCARD ResultCode PrepareForSave();

    // ---- Caret, pointer and hit testing ----
    OSTX_NODISCARD ResultCode GetCharOffsetAtPoint(DPagination* pagination, pgw_view_mode view,
                                                   int32_t x, int32_t y, uint32_t* cp);
    OSTX_NODISCARD ResultCode GetCursorLocation(DPagination* pagination, pgw_view_mode* view,
                                                ost_rect* rect);
    OSTX_NODISCARD ResultCode LocateCharacterRange(DPagination* pagination, pgw_view_mode view,
                                                   uint32_t start, uint32_t end, ost_rect* rect,
                                                   uint32_t* count);
    OSTX_NODISCARD ResultCode SelectAll();
    OSTX_NODISCARD ResultCode MoveInsertionPoint(DPagination* pagination,
                                                 pgw_move_direction_type direction, uint32_t flags);
    OSTX_NODISCARD ResultCode MouseDown(DPagination* pagination, pgw_view_mode view,
                                        uint32_t button, uint32_t clickCount, uint32_t modifiers,
                                        DPoint point, bool* changed);
    OSTX_NODISCARD ResultCode MouseMove(DPagination* pagination, DPoint point, bool* changed);
    OSTX_NODISCARD ResultCode MouseUp(DPagination* pagination, DPoint point, bool* changed);
    OSTX_NODISCARD ResultCode GetCurrentClickRegion(DPagination* pagination, pgw_view_mode view,
                                                    int32_t x, int32_t y, pgw_click_region* region);
    OSTX_NODISCARD ResultCode GetClickInfo(DPagination* pagination, pgw_view_mode view, int32_t x,
                                           int32_t y, pgw_click_info* info);

    // ---- Update commands ----
    OSTX_NODISCARD ResultCode UpdateAfterEdit(IMessage* message);
    OSTX_NODISCARD ResultCode UpdateAfterSelectionChange(DomainType domain, uint32_t start,
                                                         uint32_t end, SelectionSourceType source);
    OSTX_NODISCARD ResultCode UpdateAfterCursorChange(DomainType domain, uint32_t cp,
                                                      SelectionSourceType source);
    OSTX_NODISCARD ResultCode BroadcastUpdateCommands();
    /// Off: update commands pile up. Turning it on after it was off merges what piled up and
    /// sends it; the flag is stored in any case and the merge's or the broadcast's code
    /// returned.
    OSTX_NODISCARD ResultCode SetBroadcastChanges(bool broadcast);
    OSTX_NODISCARD ResultCode MergeUpdateCommands();

    bool GetBroadcastChanges() const { return m_broadcastChanges; }
    const SelectionState& GetSelectionState() const { return m_state; }

private:
    // ---- Caret movement and pointer input (pgw-view-caret.cpp, pgw-view-pointer.cpp) ----
    /// What every caret move starts from: the story, its navigable range and the selection.
    struct MoveStart {
        DomainType domain;
        pgw_view_mode view;
        uint32_t rangeStart, rangeEnd;
        uint32_t start, end;
    };
    OSTX_NODISCARD ResultCode BeginMove(DPagination* pagination, bool vertical, MoveStart* move);
    OSTX_NODISCARD ResultCode MoveInsertionPointUp(DPagination* pagination, uint32_t flags);
    OSTX_NODISCARD ResultCode MoveInsertionPointDown(DPagination* pagination, uint32_t flags);
    OSTX_NODISCARD ResultCode MoveInsertionPointLeft(DPagination* pagination, uint32_t flags);
    OSTX_NODISCARD ResultCode MoveInsertionPointRight(DPagination* pagination, uint32_t flags);
    OSTX_NODISCARD ResultCode MoveInsertionPointHome(DPagination* pagination, uint32_t flags);
    OSTX_NODISCARD ResultCode MoveInsertionPointEnd(DPagination* pagination, uint32_t flags);
    OSTX_NODISCARD ResultCode FindValidStartOffset(DPagination* pagination, const MoveStart& move);
    OSTX_NODISCARD ResultCode IsRangeHidden(DomainType domain, uint32_t from, uint32_t to,
                                            bool* hidden);
    OSTX_NODISCARD ResultCode SetEditableRangeCache(DomainType domain, uint32_t cp);
    OSTX_NODISCARD ResultCode SlideToEditableOffset(DomainType domain, uint32_t* cp,
                                                    bool towardStart, bool* moved);
    /// Left (forward false) or right, by character or word, extending or not.
    OSTX_NODISCARD ResultCode MoveInsertionPointSideways(DPagination* pagination, uint32_t flags,
                                                         bool forward);
    /// One horizontal step of the active end from `from`: the next caret stop, over lines not
    /// shown, hidden runs, non-editable ranges and cells that are not valid. *cp stays `from`
    /// when there is nowhere to go.
    OSTX_NODISCARD ResultCode StepHorizontally(DPagination* pagination, const MoveStart& move,
                                               uint32_t from, bool forward, bool byWord,
                                               uint32_t* cp);
    /// The selection an extending move gives when the active end moves to `active`, by the
    /// table rules (whole cells, whole rows, past the table).
    OSTX_NODISCARD ResultCode ApplyTableExtension(DPagination* pagination, const MoveStart& move,
                                                  uint32_t active, bool forward, DSelection* out);
    OSTX_NODISCARD ResultCode FindFirstValidCellInRow(DomainType domain, uint32_t level,
                                                      uint32_t rowStart, uint32_t rowEnd,
                                                      uint32_t* cellStart, uint32_t* cellEnd);
    OSTX_NODISCARD ResultCode FindLastValidCellInRow(DomainType domain, uint32_t level,
                                                     uint32_t rowStart, uint32_t rowEnd,
                                                     uint32_t* cellStart, uint32_t* cellEnd);
    OSTX_NODISCARD ResultCode IsValidCell(DomainType domain, uint32_t level, uint32_t cp,
                                          bool* valid);
    OSTX_NODISCARD ResultCode SetMovedSelection(DomainType domain, uint32_t anchor, uint32_t active,
                                                SelectionSourceType source);
    OSTX_NODISCARD ResultCode GetCurrentMouseRange(DomainType domain, uint32_t level, uint32_t cp,
                                                   bool trailing, uint32_t* start, uint32_t* end);
    OSTX_NODISCARD ResultCode SelectIfRevision(DomainType domain, uint32_t* start, uint32_t* end);
    OSTX_NODISCARD ResultCode GetTappedOnField(DomainType domain, uint32_t level, uint32_t cp,
                                               DFieldInfo* field, bool* inContents);
    OSTX_NODISCARD ResultCode ScanParagraphForTOCLink(DomainType domain, uint32_t level,
                                                      uint32_t cp, DFieldInfo* field);
    OSTX_NODISCARD ResultCode GetFieldClickInfo(DomainType domain, uint32_t level, uint32_t cp,
                                                pgw_click_info* info);
    /// The click type and the characters of what was tapped (`tapType` a TapCharType).
    OSTX_NODISCARD ResultCode GetCharacterRangeOfClickRegion(DomainType domain, uint32_t level,
                                                             uint32_t tapCp, uint32_t tapType,
                                                             int32_t* type, uint32_t* start,
                                                             uint32_t* end);
    /// The application edit mode (editing when the platform keeps no application state).
    int32_t AppEditMode() const;

    IDataProvider* m_provider = nullptr;
    ISelectionChanger* m_selectionChanger = nullptr;
    IPlatformExtender* m_extender = nullptr;
    SelectionState m_state{};
    /// The model's last GetEditableRange answer, reused for CPs of the same domain inside it.
    struct EditableCache {
        DomainType domain;
        uint32_t start;
        uint32_t end;
        bool editable;
    } m_editableCache{};
    pgw_redraw_rect_callback m_redraw = nullptr;
    pgw_update_commands_callback m_updateCommands = nullptr;
    pgw_cursor_change_callback m_cursorChange = nullptr;
    const void* m_redrawContext = nullptr;
    const void* m_updateCommandsContext = nullptr;
    const void* m_cursorChangeContext = nullptr;
    bool m_broadcastChanges = true;
    DVector<DPagination*> m_paginations;
    DVector<DVector<pgw_update_command>*> m_updateLists;
    /// The listener manager the view registered with (null before Init).
    DListenerManager* m_listeners = nullptr;
    bool m_registeredSelection = false;
    bool m_registeredDataChange = false;
};
