/*
 * Controls one slide, outline or notes view: it forwards requests to the view and turns broadcast
 * messages into view updates. Most requests run inside a bracket, opened by
 * BeginMessageQueueProcessing and closed by EndBracket. Messages that arrive meanwhile go to a
 * queue and are handled when the bracket closes, so the view is not updated in the middle of an
 * operation. The busy count shared by the brackets decides between queueing and handling at once.
 * Init must succeed before the view takes part in either path.
 */
#include "slides/engine/engine-view.h"

#include <new>

#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/view-messages.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/pres-edit-view.h"
#include "slides/engine/pres-note-view.h"
#include "slides/engine/pres-outline-view.h"
#include "slides/engine/pres-slide-view.h"

namespace Brommel_Ostrane_Stagewell {

namespace engine_view {

// Block value that sends a message to the notes view; ViewFor gives every other value to the
// outline view.
constexpr uint16_t kNotesBlock = 0x8000;

// What each show-selection reason asks of the view.
ShowSelectionParams ParamsForReason(int32_t reason) {
    // The result is passed unchanged to the view's ShowSelection by HandleShowSelectionMessage.
    switch (reason) {
    case 2:
        return {0, 0};
    case 4:
    case 5:
        return {2, 2};
    default: // 1 and 3, and any reason nothing sends
        return {0, 2};
    }
}

} // namespace engine_view

// Also cleans up after an Init that stopped halfway: the channel number and the two flags are set
// only once their registration has succeeded, so just what was registered is taken back. The
// platform object must still be alive, as the listener manager is fetched from it.
DEngineView::~DEngineView() {
    DListenerManager* listeners = m_platform ? m_platform->GetListenerManager() : nullptr;
    if (m_queue) {
        // The queue leaves its channel before it is deleted, or a later broadcast would reach
        // freed memory.
        if (listeners && m_queueChannel)
            (void)listeners->UnregisterListener(m_queueChannel, m_queue);
        delete m_queue;
    }
    if (m_view)
        m_view->Release();
    if (listeners && m_onSelectionChannel)
        (void)listeners->UnregisterListener(kPptSelectionChannel, this);
    if (listeners && m_onDataChannel)
        (void)listeners->UnregisterListener(kPptDataChannel, this);
}

ResultCode DEngineView::CreateView(sgw_view_mode mode) {
    if (mode != kSgwViewSlide && mode != kSgwViewOutline && mode != kSgwViewNotes)
        return kErrBadArgument;
    IPresEditView* view = nullptr;
    if (mode == kSgwViewSlide)
        view = CreateSlideView();
    else if (mode == kSgwViewOutline)
        view = new (std::nothrow) DPresOutlineView();
    else
        view = new (std::nothrow) DPresNoteView();
    if (!view)
        return kErrNoMemory;
    // The old view is released only when its replacement exists, so running out of memory leaves
    // the controller with the view it had.
    if (m_view)
        m_view->Release();
    m_view = view;
    return kResultOk;
}

// Picks the channel on which this controller's own queue listens. It depends on the view's type,
// so CreateView has to run first.
ResultCode DEngineView::GetMessageQueueListenerType(unsigned* channel) {
    if (!channel || !m_view)
        return kErrBadArgument;
    switch (m_view->GetViewType()) {
    case kPresOutlineView:
        *channel = kOutlineQueueChannel;
        return kResultOk;
    case kPresSlideView:
        *channel = kSlideQueueChannel;
        return kResultOk;
    case kPresNoteView:
        *channel = kNotesQueueChannel;
        return kResultOk;
    default:
        return kErrIndexPastEnd;
    }
}

ResultCode DEngineView::Init(sgw_view_mode mode, IDataProvider* model, const DRect& location,
                             IPlatformExtender* platform, DCanvasManager* canvas,
                             DPowerPointSlideRenderingCache* cache, FindResultListMgr* findResults,
                             unsigned initialSlide) {
    m_platform = platform;
    m_model = model;
    // The view is made and initialised before the queue because the queue's channel is chosen from
    // the view's type. The controller joins the public channels last, when both the view and the
    // queue are ready for messages.
    OSTX_TRY(CreateView(mode));
    OSTX_TRY(m_view->Init(model, location, platform, canvas, cache, findResults, initialSlide));
    DListenerManager* listeners = platform ? platform->GetListenerManager() : nullptr;
    if (!listeners)
        return kErrBadArgument;
    if (!m_queue) {
        m_queue = new (std::nothrow) DMessageQueue();
        if (!m_queue)
            return kErrSlideViewNoMemory;
        unsigned channel = 0;
        OSTX_TRY(GetMessageQueueListenerType(&channel));
        OSTX_TRY(listeners->RegisterListener(channel, m_queue));
        // Stored only after registration succeeds. On failure it stays 0, which tells the
        // destructor to delete the queue without unregistering it.
        m_queueChannel = channel;
    }
    OSTX_TRY(listeners->RegisterListener(kPptSelectionChannel, this));
    m_onSelectionChannel = true;
    OSTX_TRY(listeners->RegisterListener(kPptDataChannel, this));
    m_onDataChannel = true;
    return kResultOk;
}

void DEngineView::BeginMessageQueueProcessing() {
    // Messages can be left over when an earlier drain stopped at an error; they are dropped here
    // so that they do not run after an unrelated operation.
    if (m_queue && !m_queue->IsEmpty())
        m_queue->Clear();
    ++m_busy;
}

// The queue is drained while the busy count is still raised. A message broadcast by one of the
// handlers then joins the queue and is taken by the same loop. With the count lowered first, it
// would be handled at once in a bracket of its own, whose start clears whatever is still waiting.
ResultCode DEngineView::EndMessageQueueProcessing() {
    const ResultCode rc = HandleMessageQueue();
    --m_busy;
    return rc;
}

// The operation is evaluated as the argument, so it has finished before the drain starts. The
// queue is drained even if the operation failed, and the operation's error wins: a failed draw
// with a clean drain returns the draw's code, a good draw with a failed drain returns the drain's.
ResultCode DEngineView::EndBracket(ResultCode operation) {
    const ResultCode drained = EndMessageQueueProcessing();
    return operation != kResultOk ? operation : drained;
}

// Serves both queued messages and those HandleMessage takes directly from the selection channel.
// The casts rely on the type number matching the message's class.
ResultCode DEngineView::DispatchQueued(IMessage* message) {
    switch (message->GetType()) {
    case kPptMsgCursorChange:
        return HandleCursorChangeMessage(static_cast<DCursorChangeMessage*>(message));
    case kPptMsgShowSelection:
        return HandleShowSelectionMessage(static_cast<DShowSelectionMessage*>(message));
    case kPptMsgSelectionChange:
        return HandleSelectionChangeMessage(static_cast<DSelectionChangeMessage*>(message));
    default:
        return kResultOk; // data changes and redraws of a busy view are dropped
    }
}

ResultCode DEngineView::HandleMessageQueue() {
    while (m_queue && !m_queue->IsEmpty()) {
        unsigned channel = 0;
        IMessage* message = nullptr;
        OSTX_TRY(m_queue->PopFront(&channel, &message));
        const ResultCode rc = DispatchQueued(message);
        // Popping leaves a reference to give back, and it is released before the result is tested
        // so that a failing handler does not leak the message. The first failure ends the loop
        // with the rest still queued.
        message->Release();
        OSTX_TRY(rc);
    }
    return kResultOk;
}

// Null means the block is not shown by this view, which callers treat as nothing to do. With block
// 0x8000 a notes view is returned and an outline view is not; with block 0 it is the other way
// round. A slide view is never returned.
IPresEditView* DEngineView::ViewFor(uint16_t block) {
    if (!m_view)
        return nullptr;
    const uint32_t type = m_view->GetViewType();
    if (block == engine_view::kNotesBlock)
        return type == kPresNoteView ? m_view : nullptr;
    return type == kPresOutlineView ? m_view : nullptr;
}

ResultCode DEngineView::HandleMessage(unsigned channel, IMessage* message) {
    // An operation is under way, so the message is sent on to the queue's channel and handled when
    // the bracket closes. Handling it here would change the view under the running operation.
    if (m_busy > 0) {
        DListenerManager* listeners = m_platform ? m_platform->GetListenerManager() : nullptr;
        if (!listeners || !m_queueChannel)
            return kErrBadArgument;
        return listeners->BroadcastMessage(m_queueChannel, message);
    }
    if (!message || !m_view)
        return kErrSlideViewBadArgument;
    BeginMessageQueueProcessing();
    ResultCode rc = kResultOk;
    const uint32_t type = message->GetType();
    const uint32_t viewType = m_view->GetViewType();
    const bool textView = viewType == kPresOutlineView || viewType == kPresNoteView;
    if (channel == kPptDataChannel && type == kPptMsgDataChange) {
        auto* change = static_cast<DPowerPointDataChangeMessage*>(message);
        // Cached lines are dropped before the update, and only when the change is to text this
        // view shows, so a notes edit leaves the outline's cache alone.
        if (ViewFor(uint16_t(change->block)))
            m_view->ClearRenderEngineFullLineCache();
        rc = UpdateAfterDataChange(change);
    } else if (channel == kPptDataChannel && type == kPptMsgRedraw) {
        // A redraw names no block, so either text view drops its cached lines; the slide view is
        // redrawn without that step.
        if (textView)
            m_view->ClearRenderEngineFullLineCache();
        rc = m_view->RedrawDocumentAfterDataChange();
    } else if (channel == kPptSelectionChannel) {
        rc = DispatchQueued(message);
    }
    return EndBracket(rc);
}

ResultCode DEngineView::UpdateAfterDataChange(DPowerPointDataChangeMessage* message) {
    if (!message)
        return kErrSlideViewBadArgument;
    const bool notes = uint16_t(message->block) == engine_view::kNotesBlock;
    const uint32_t type = m_view->GetViewType();
    // One message object reaches every listener: its rebuild flag is put back as it came.
    const bool rebuild = message->second;
    // The view sees the flag cleared whatever the sender set; the saved value decides below
    // whether the outline entry is rebuilt.
    message->second = false;
    ResultCode rc = kResultOk;
    // True when both sides agree: notes changes go to the notes view, all others to the outline or
    // slide view. A body change in a slide view gives false == false and is passed on, though
    // ViewFor would return null for it.
    if (notes == (type == kPresNoteView))
        rc = m_view->UpdateAfterDataChange(message);
    if (rc == kResultOk && type == kPresOutlineView && notes && rebuild) {
        // The slide's notes appeared or went: its outline entry redraws for the note icon.
        m_view->ClearRenderEngineFullLineCache();
        // A separate message is built because the one received is shared. It names the same slide,
        // carries no length change and has the rebuild flag set, so the outline redoes the entry
        // without shifting text.
        auto* entry = new (std::nothrow) DPowerPointDataChangeMessage();
        if (!entry) {
            rc = kErrPptNoMemory;
        } else {
            entry->slide = message->slide;
            entry->one = message->one;
            entry->first = message->first;
            entry->lengthChange = 0;
            entry->second = true;
            rc = m_view->UpdateAfterDataChange(entry);
            entry->Release();
        }
    }
    // Nothing returns between the clearing of the flag and this line, so the flag is put back
    // after a failure too.
    message->second = rebuild;
    return rc;
}

ResultCode DEngineView::HandleShowSelectionMessage(DShowSelectionMessage* message) {
    if (!message)
        return kErrSlideViewBadArgument;
    if (!m_model)
        return kResultOk;
    PptSelection selection{};
    // The selection is read from the model when the message is handled, not from the message, so a
    // queued request shows the selection as it is by then. Its start block picks the view.
    OSTX_TRY(m_model->GetSelection(&selection));
    IPresEditView* view = ViewFor(selection.start.block);
    if (!view)
        return kResultOk;
    return view->ShowSelection(engine_view::ParamsForReason(message->placement));
}

ResultCode DEngineView::HandleSelectionChangeMessage(DSelectionChangeMessage* message) {
    if (!message)
        return kErrSlideViewBadArgument;
    IPresEditView* view = ViewFor(message->startBlock);
    if (!view)
        return kResultOk;
    const PptOffset start{message->startSlide, message->startBlock, message->startOffset};
    const PptOffset end{message->endSlide, message->endBlock, message->endOffset};
    // The range has to stay within one block of one slide and must not run backwards: 3 to 5
    // passes, 5 to 3 is refused. The test comes after the view is chosen, so a view that does not
    // show the block ignores the message whatever its range.
    if (start.slide != end.slide || start.block != end.block ||
        !PptOffsetGreaterThanOrEqual(&end, &start))
        return kErrSlideViewBadArgument;
    return view->UpdateAfterSelectionChange(message);
}

ResultCode DEngineView::HandleCursorChangeMessage(DCursorChangeMessage* message) {
    if (!message)
        return kErrSlideViewBadArgument;
    // With no new position the caret is switched off whichever block the message names; a new
    // position goes only to the view that shows the block.
    if (!message->after) {
        if (IActiveCursor* cursor = m_view ? m_view->GetCursor() : nullptr)
            cursor->Disable();
        return kResultOk;
    }
    IPresEditView* view = ViewFor(message->block);
    if (!view)
        return kResultOk;
    return view->UpdateAfterCursorChange(
        PptOffset{message->slide, message->block, message->offset});
}

// ---- forwarded operations, each inside a bracket

ResultCode DEngineView::Draw(unsigned slide) {
    // This test precedes the bracket, here and in the methods below, because a return after Begin
    // without EndBracket would leave the busy count raised.
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->Draw(slide));
}

ResultCode DEngineView::GoToSlide(uint16_t slide) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->GoToSlide(slide));
}

ResultCode DEngineView::GoToSlideWithoutDrawing(uint16_t slide) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    // No view has a move that leaves out its drawing: each goes there as GoToSlide does.
    return EndBracket(m_view->GoToSlide(slide));
}

ResultCode DEngineView::SetOnScreenLocation(const DRect& location) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->SetOnScreenLocation(location));
}

ResultCode DEngineView::MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                  const DPoint& point, bool* handled) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->MouseDown(button, taps, flags, point, handled));
}

ResultCode DEngineView::MouseUp(uint32_t button, uint32_t taps, uint32_t flags, const DPoint& point,
                                bool* handled) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->MouseUp(button, taps, flags, point, handled));
}

ResultCode DEngineView::MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                  const DPoint& point, bool* handled) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->MouseMove(button, taps, flags, point, handled));
}

ResultCode DEngineView::PixelScroll(uint32_t direction, int32_t pixels, uint32_t scrollbar,
                                    int32_t* scrolled) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->PixelScroll(direction, pixels, scrollbar, scrolled));
}

ResultCode DEngineView::MoveInsertionPoint(uint32_t direction, uint32_t flags) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->MoveInsertionPoint(direction, flags));
}

ResultCode DEngineView::GetViewCharacterRange(uint32_t* first, uint32_t* last) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    return EndBracket(m_view->GetViewCharacterRange(first, last));
}

ResultCode DEngineView::UnsuspendView(DPresViewState* state) {
    if (!state || !m_view)
        return kErrBadArgument;
    // Verified before the bracket opens, since a failure returns at once. Inside, it would leave
    // the controller busy for good and every later message would only be queued.
    OSTX_TRY(state->VerifyViewState(m_model));
    BeginMessageQueueProcessing();
    return EndBracket(m_view->UnsuspendView(state));
}

ResultCode DEngineView::ScrollToSelection(DRect** rects, unsigned* count) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    // The view scrolls first so that the region is read for the position it ends up in. If the
    // scroll fails the region is not asked for, but the bracket is still closed.
    ResultCode rc = m_view->ShowSelection(ShowSelectionParams{0, 0});
    if (rc == kResultOk)
        rc = m_view->GetSelectionRegion(rects, count);
    return EndBracket(rc);
}

ResultCode DEngineView::ScrollToCharOffsetSelection(PptCharOffsetSelection range, DRect** rects,
                                                    unsigned* count) {
    if (!m_view)
        return kErrMissingObject;
    BeginMessageQueueProcessing();
    // Same order as ScrollToSelection, for a given character range in place of the current
    // selection.
    ResultCode rc = m_view->ShowCharOffsetSelection(range, ShowSelectionParams{0, 0});
    if (rc == kResultOk)
        rc = m_view->GetCharOffsetSelectionRegion(range, rects, count);
    return EndBracket(rc);
}

// ---- unbracketed

ResultCode DEngineView::GetSelectionRegion(DRect** rects, unsigned* count) {
    // Without a bracket, a message that arrives during this call is handled at once unless an
    // outer operation is already running.
    if (!m_view)
        return kErrMissingObject;
    return m_view->GetSelectionRegion(rects, count);
}

ResultCode DEngineView::GetCharOffsetSelectionRegion(PptCharOffsetSelection range, DRect** rects,
                                                     unsigned* count) {
    if (!m_view)
        return kErrMissingObject;
    return m_view->GetCharOffsetSelectionRegion(range, rects, count);
}

ResultCode DEngineView::UpdateAfterCursorChange(PptOffset position) {
    if (!m_view)
        return kErrMissingObject;
    return m_view->UpdateAfterCursorChange(position);
}

ResultCode DEngineView::Update(DRect* area) {
    if (!m_view)
        return kErrMissingObject;
    return m_view->Update(area);
}

unsigned DEngineView::GetCurrentSlideIndex() {
    // All bits set means there is no view and so no current slide; slide 0 stays a valid answer.
    return m_view ? m_view->GetCurrentSlideIndex() : 0xFFFFFFFFu;
}

IActiveCursor* DEngineView::GetCursor() {
    return m_view ? m_view->GetCursor() : nullptr;
}

ResultCode DEngineView::SuspendView(DPresViewState* state) {
    // Unlike UnsuspendView, this does not check the state against the model.
    if (!state || !m_view)
        return kErrBadArgument;
    return m_view->SuspendView(state);
}

// The object returned has no view yet, and most calls on it fail until Init is given the mode
// again. Null stands for an unknown mode as well as for lack of memory.
DEngineView* CreateEngineView(sgw_view_mode mode) {
    if (mode != kSgwViewSlide && mode != kSgwViewOutline && mode != kSgwViewNotes)
        return nullptr;
    return new (std::nothrow) DEngineView();
}

} // namespace Brommel_Ostrane_Stagewell
