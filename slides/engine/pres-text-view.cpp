/*
 * Runs the machinery behind a view of flattened presentation text. Init gathers the model,
 * flattener, render domain and, when a canvas manager is given, the canvas, caret and engine;
 * MakeWindow then hands them to a DWindow, which does the layout and drawing. Input goes straight
 * to that window, while selection and caret changes are first turned from slide and block
 * positions into flat offsets. Init has to come before MakeWindow, and with no window most calls
 * succeed with a neutral answer.
 */
#include "slides/engine/pres-text-view.h"

#include <new>

#include "slides/binary/flatteners.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/view-messages.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/cursor.h"
#include "slides/engine/render-canvas-manager.h"
#include "slides/engine/render-domain.h"
#include "slides/engine/render-engine.h"

namespace Brommel_Ostrane_Stagewell {

DPresTextView::DPresTextView(uint32_t type) : m_type(type) {}

// The window was initialised with the helpers, flattener, domain and canvas, so it is deleted
// before them. The canvas goes last because the engine and caret were initialised with it. The
// platform and canvas manager are borrowed and not released here.
DPresTextView::~DPresTextView() {
    delete m_window;
    if (m_model)
        m_model->Release();
    if (m_flattener)
        m_flattener->Release();
    delete m_helpers;
    delete m_domain;
    delete m_engine;
    delete m_cursor;
    delete m_canvas;
}

int32_t DPresTextView::Release() {
    // The count is copied first because m_refs can't be read after the delete. It starts at 1, so
    // a Release with no earlier AddRef destroys the view and returns 0.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

ResultCode DPresTextView::Init(IDataProvider* model, const DRect& location,
                               IPlatformExtender* platform, DCanvasManager* canvas,
                               DPowerPointSlideRenderingCache*, FindResultListMgr*, unsigned) {
    // Nothing is touched before this check. A later failure leaves the objects already made in
    // their members, and the destructor frees them.
    if (!model || !platform)
        return kErrMissingObject;
    // Any type other than kPresNoteView takes the outline channel, the same split that picks the
    // flattener below. MakeWindow passes the channel on to the window.
    m_channel = m_type == kPresNoteView ? kNotesQueueChannel : kOutlineQueueChannel;
    m_manager = canvas;
    if (!m_helpers) {
        m_helpers = new (std::nothrow) ViewHelpers{};
        if (!m_helpers)
            return kErrSlideViewNoMemory;
    }
    if (!m_flattener) {
        DPowerPointFlattener* flat = m_type == kPresNoteView ? model->GetNotesViewFlattener()
                                                             : model->GetOutlineViewFlattener();
        // The cast gives null both for a missing flattener and for one of another class, so both
        // end in the same error.
        m_flattener = dynamic_cast<DCharacterBlockFlattener*>(flat);
        if (!m_flattener)
            return kErrSlideViewNoMemory;
        // This reference belongs to the view and is paired with the Release in the destructor.
        m_flattener->AddRef();
    }
    if (!m_domain) {
        m_domain = new (std::nothrow) FlattenerRenderDomain(model, m_flattener);
        if (!m_domain)
            return kErrSlideViewNoMemory;
    }
    // Without a canvas manager there is nothing to draw into: the view keeps the flattened
    // text in step with the model but makes no window.
    if (canvas) {
        if (!m_canvas) {
            m_canvas = new (std::nothrow) DCanvasRenderCanvas(canvas);
            if (!m_canvas)
                return kErrSlideViewNoMemory;
        }
        if (!m_cursor) {
            m_cursor = new (std::nothrow) DCursor();
            if (!m_cursor)
                return kErrSlideViewNoMemory;
            OSTX_TRY(
                m_cursor->Init(platform->GetTimerManager(), m_canvas, platform->GetAppState()));
        }
        if (!m_engine) {
            m_engine = new (std::nothrow) DRenderEngine();
            if (!m_engine)
                return kErrSlideViewNoMemory;
            OSTX_TRY(m_engine->Init(m_canvas));
        }
    }
    // Passing the same model again adds no reference, so the destructor's single Release stays
    // balanced. A new model is counted before the old one is let go.
    if (m_model != model) {
        model->AddRef();
        if (m_model)
            m_model->Release();
        m_model = model;
    }
    m_platform = platform;
    m_helpers->extender = platform;
    m_helpers->model = model;
    // The engine and caret are still null here if no canvas manager has been given.
    m_helpers->renderEngine = m_engine;
    m_helpers->cursor = m_cursor;
    m_helpers->appState = platform->GetAppState();
    // This points into the view itself, so the helpers must not be used after the view is gone.
    m_helpers->viewRecord = &m_tap;
    m_location = location;
    m_hideToolbar = DRect{0, 0, 0, 0};
    return kResultOk;
}

IActiveCursor* DPresTextView::GetCursor() {
    return m_cursor;
}

IRenderDomain* DPresTextView::GetDomain() const {
    return m_domain;
}

IRenderCanvas* DPresTextView::GetRenderCanvas() const {
    return m_canvas;
}

// Also run by MakeWindow after the display options change. The engine is null in a view without a
// canvas manager, hence the separate checks.
void DPresTextView::ClearRenderEngineFullLineCache() {
    if (m_engine)
        m_engine->ResetMemberVars();
    if (m_domain)
        m_domain->Invalidate();
}

IScrollbarManager* DPresTextView::Scrollbars() const {
    return m_platform ? m_platform->GetScrollbarManager() : nullptr;
}

// Only stores the rectangle: Update and ConfigureDisplayOptions read it when next called. A
// rejected rectangle leaves the old one in place.
ResultCode DPresTextView::SetOnScreenLocation(const DRect& location) {
    if (location.width <= 0 || location.height <= 0)
        return kErrSlideViewBadArgument;
    m_location = location;
    return kResultOk;
}

ResultCode DPresTextView::SetHideToolbarButtonLocation(const DRect& location) {
    m_hideToolbar = location;
    if (m_window)
        m_window->SetHideToolbarButtonLocation(location);
    return kResultOk;
}

ResultCode DPresTextView::ConfigureDisplayOptions() {
    if (!m_helpers || !m_manager)
        return kErrSlideViewBadArgument;
    // With a view 320 wide and a scrollbar of 16, the options are loaded for a width of 304.
    // Without a scrollbar manager the bar counts as 0 and the full width is used.
    int32_t bar = 0;
    if (IScrollbarManager* scrollbars = Scrollbars())
        bar = scrollbars->GetScrollbarWidth();
    return m_manager->LoadDisplayOptions(m_location.width - bar, m_location.height);
}

ResultCode DPresTextView::MakeWindow(bool noteIcons) {
    m_tap.Reset();
    if (m_helpers)
        m_helpers->viewRecord = &m_tap;
    delete m_window;
    // Cleared at once, because the return below for a missing canvas manager would otherwise leave
    // a pointer to the deleted window.
    m_window = nullptr;
    if (!m_manager)
        return kResultOk;
    m_window = new (std::nothrow) DWindow();
    if (!m_window)
        return kErrNoMemory;
    OSTX_TRY(ConfigureDisplayOptions());
    // A new layout measures with the options just loaded.
    ClearRenderEngineFullLineCache();
    return m_window->Init(m_helpers, Scrollbars(), m_flattener, m_domain, m_canvas, m_manager,
                          noteIcons, m_channel);
}

// For a block starting at flat offset 120, character offset 5 gives 125. The block's end is
// fetched but not compared, so the caller must pass an offset inside the block. If the lookup
// fails, the output is not written.
ResultCode DPresTextView::FlatOffset(const PptOffset& position, uint32_t* offset) {
    if (!m_flattener || !offset)
        return kErrSlideViewBadArgument;
    uint32_t start = 0, end = 0;
    OSTX_TRY(m_flattener->MapSlideIdToCharOffset(position.slide, position.block, &start, &end));
    *offset = start + position.offset;
    return kResultOk;
}

ResultCode DPresTextView::Update(DRect*) {
    // Having no window is normal for a view without a canvas manager, so it is not an error.
    if (!m_window)
        return kResultOk;
    return m_window->RefreshArea(m_location);
}

// The flag is cleared before the window is asked, so without a window the caller reads false.
ResultCode DPresTextView::MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                    const DPoint& point, bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    return m_window ? m_window->MouseDown(button, taps, flags, point, handled) : kResultOk;
}

ResultCode DPresTextView::MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                  const DPoint& point, bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    return m_window ? m_window->MouseUp(button, taps, flags, point, handled) : kResultOk;
}

ResultCode DPresTextView::MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                    const DPoint& point, bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    return m_window ? m_window->MouseMove(button, taps, flags, point, handled) : kResultOk;
}

ResultCode DPresTextView::MouseOver(const DPoint& point) {
    return m_window ? m_window->MouseOver(point) : kResultOk;
}

ResultCode DPresTextView::RunPageDownTest(bool* passed) {
    if (!passed)
        return kErrSlideViewBadArgument;
    *passed = true;
    // With no window the test counts as passed, from the value set above.
    return m_window ? m_window->RunPageDownTest(passed) : kResultOk;
}

ResultCode DPresTextView::RunScrollTest() {
    return m_window ? m_window->RunScrollTest() : kResultOk;
}

// The outputs are emptied first, so a view without a window reports an empty selection.
ResultCode DPresTextView::GetSelectionRegion(DRect** rects, unsigned* count) {
    if (!rects || !count)
        return kErrSlideViewBadArgument;
    *rects = nullptr;
    *count = 0;
    return m_window ? m_window->GetSelectionRegion(rects, count) : kResultOk;
}

ResultCode DPresTextView::GetCharOffsetSelectionRegion(PptCharOffsetSelection range, DRect** rects,
                                                       unsigned* count) {
    if (!rects || !count)
        return kErrSlideViewBadArgument;
    *rects = nullptr;
    *count = 0;
    return m_window ? m_window->GetCharOffsetSelectionRegion(range, rects, count) : kResultOk;
}

ResultCode DPresTextView::GetViewCharacterRange(uint32_t* first, uint32_t* last) {
    // Unlike the selection queries, this one fails without a window and leaves both outputs
    // unwritten.
    if (!m_window)
        return kErrSlideViewBadArgument;
    return m_window->GetCharacterRange(first, last);
}

ResultCode DPresTextView::UpdateAfterSelectionChange(DSelectionChangeMessage* message) {
    if (!message)
        return kErrSlideViewBadArgument;
    // Only the start block decides whether the message is for this view; one for other text is
    // dropped as a success before any lookup.
    if (!Concerns(message->startBlock) || !m_window)
        return kResultOk;
    uint32_t start = 0;
    // Looked up with offset 0 to get the block's start, to which both ends are added: a start of
    // 200 with offsets 3 and 9 gives 203 and 209. The end offset thus counts from the start block
    // too.
    OSTX_TRY(FlatOffset(PptOffset{message->startSlide, message->startBlock, 0}, &start));
    return m_window->UpdateAfterSelectionChange(start + message->startOffset,
                                                start + message->endOffset);
}

ResultCode DPresTextView::UpdateAfterCursorChange(PptOffset position) {
    if (!Concerns(position.block) || !m_window)
        return kResultOk;
    uint32_t offset = 0;
    // Here the character offset is already included in the result, so nothing is added afterwards.
    OSTX_TRY(FlatOffset(position, &offset));
    return m_window->UpdateAfterCursorChange(offset);
}

} // namespace Brommel_Ostrane_Stagewell
