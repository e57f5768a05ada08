// The engine view: the controller of one of the three views (slide, outline, notes) that the
// action manager keeps, one per view mode. It forwards drawing, pointer input, caret movement,
// scrolling, selection display and suspension to its view and listens to the model's change
// messages. The action manager reaches views only through this class and makes them only
// through CreateEngineView.
#pragma once

#include <cstdint>

#include "core/messages.h"
#include "core/rect.h"
#include "core/result.h"
#include "slides/binary/find-records.h"
#include "slides/binary/selection.h"

namespace Brommel_Ostrane_Stagewell {

class IDataProvider;
class IPlatformExtender;
class DCanvasManager;
class DPowerPointSlideRenderingCache;
class DPresViewState;
class FindResultListMgr;
class IPresEditView;
class DPowerPointDataChangeMessage;
class DSelectionChangeMessage;
class DCursorChangeMessage;

/// A start and an end in a view's flattened text.
struct PptCharOffsetSelection {
    uint32_t start;
    uint32_t end;
};

/// The caret of the outline and notes views.
class IActiveCursor {
public:
    virtual void ForceBlink() = 0;
    virtual void ForceShow() = 0;
    virtual void SetCanBlink(bool on) = 0;
    virtual void Refresh() = 0;
    /// Copies where the caret is to be drawn.
    virtual void GetLocation(DRect* location) = 0;
    /// Switches the caret on (mode 0 also redraws it and restarts the blink) or off.
    virtual void Enable(uint32_t mode) = 0;
    virtual void Disable() = 0;
    /// Whether the caret is drawn now.
    virtual bool IsVisible() = 0;

    virtual ~IActiveCursor() = default;
};

/// Asks the views on the selection channel (2002) to scroll the model's selection into view.
constexpr uint32_t kPptMsgShowSelection = 19;
/// The placement the action manager asks for after a find or replace.
constexpr int32_t kPptShowSelectionAfterFind = 2;

class DShowSelectionMessage : public DMessage {
public:
    explicit DShowSelectionMessage(int32_t where) : DMessage(kPptMsgShowSelection), placement(where) {}
    int32_t placement;

protected:
    ~DShowSelectionMessage() override = default;
};

/// The pointer as the engine passes it to the views.
constexpr uint32_t kPptMouseButton = 0;
constexpr uint32_t kPptMouseInputFlags = 4;

class DEngineView : public IListener {
public:
    DEngineView() = default;
    ~DEngineView() override;
    DEngineView(const DEngineView&) = delete;
    DEngineView& operator=(const DEngineView&) = delete;

    /// Makes the view of `mode`, initialises it at `initialSlide` and registers for the
    /// model's messages. kErrBadArgument for a mode other than 0, 1 and 2.
    OSTX_NODISCARD virtual ResultCode Init(sgw_view_mode mode, IDataProvider* model,
                                           const DRect& location, IPlatformExtender* platform,
                                           DCanvasManager* canvas,
                                           DPowerPointSlideRenderingCache* cache,
                                           FindResultListMgr* findResults, unsigned initialSlide);

    OSTX_NODISCARD virtual ResultCode Draw(unsigned slide);
    /// 0xFFFFFFFF without a view.
    virtual unsigned GetCurrentSlideIndex();
    OSTX_NODISCARD virtual ResultCode GoToSlide(uint16_t slide);
    /// The slide view only takes the index; the outline and notes views go there.
    OSTX_NODISCARD virtual ResultCode GoToSlideWithoutDrawing(uint16_t slide);
    OSTX_NODISCARD virtual ResultCode SetOnScreenLocation(const DRect& location);
    /// Repaints `area` from the view's own state; kErrMissingObject without a view.
    OSTX_NODISCARD virtual ResultCode Update(DRect* area);
    /// Direction 0 towards the start, 1 towards the end; `scrollbar` 0x7FFF7FFF for none.
    OSTX_NODISCARD virtual ResultCode PixelScroll(uint32_t direction, int32_t pixels,
                                                  uint32_t scrollbar, int32_t* scrolled);
    OSTX_NODISCARD virtual ResultCode MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                                const DPoint& point, bool* handled);
    OSTX_NODISCARD virtual ResultCode MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                              const DPoint& point, bool* handled);
    OSTX_NODISCARD virtual ResultCode MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                                const DPoint& point, bool* handled);
    OSTX_NODISCARD virtual ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags);
    OSTX_NODISCARD virtual ResultCode GetViewCharacterRange(uint32_t* first, uint32_t* last);
    /// Scrolls the selection into view and gives its rectangles (allocated with malloc, freed
    /// by the caller).
    OSTX_NODISCARD virtual ResultCode ScrollToSelection(DRect** rects, unsigned* count);
    OSTX_NODISCARD virtual ResultCode ScrollToCharOffsetSelection(PptCharOffsetSelection range,
                                                                  DRect** rects, unsigned* count);
    OSTX_NODISCARD virtual ResultCode GetSelectionRegion(DRect** rects, unsigned* count);
    OSTX_NODISCARD virtual ResultCode GetCharOffsetSelectionRegion(PptCharOffsetSelection range,
                                                                   DRect** rects,
                                                                   unsigned* count);
    OSTX_NODISCARD virtual ResultCode UpdateAfterCursorChange(PptOffset position);
    /// Null for the slide view and without a view.
    virtual IActiveCursor* GetCursor();
    /// kErrBadArgument for a null state or without a view.
    OSTX_NODISCARD virtual ResultCode SuspendView(DPresViewState* state);
    /// Checks the state against the model first and hands up that failure.
    OSTX_NODISCARD virtual ResultCode UnsuspendView(DPresViewState* state);

    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;

    /// The channel on which the view's own queue listens (2004 outline, 2005 slide, 2006
    /// notes); kErrIndexPastEnd for an unknown view type.
    OSTX_NODISCARD ResultCode GetMessageQueueListenerType(unsigned* channel);
    /// View operations in progress; messages arriving meanwhile wait in the queue.
    int32_t GetBusyDepth() const { return m_busy; }
    IPresEditView* GetView() { return m_view; }

protected:
    /// Makes the view of a mode (slide, outline or notes); kErrBadArgument for an unknown mode,
    /// kErrNoMemory when it cannot be allocated.
    OSTX_NODISCARD virtual ResultCode CreateView(sgw_view_mode mode);
    /// Drops what is queued and raises the busy depth.
    void BeginMessageQueueProcessing();
    /// Handles what was queued during the operation, then lowers the busy depth.
    OSTX_NODISCARD ResultCode EndMessageQueueProcessing();
    /// Closes the bracket on every path: the operation's failure wins over the drain's.
    OSTX_NODISCARD ResultCode EndBracket(ResultCode operation);
    OSTX_NODISCARD ResultCode HandleMessageQueue();
    OSTX_NODISCARD ResultCode UpdateAfterDataChange(DPowerPointDataChangeMessage* message);
    OSTX_NODISCARD ResultCode HandleShowSelectionMessage(DShowSelectionMessage* message);
    OSTX_NODISCARD ResultCode HandleSelectionChangeMessage(DSelectionChangeMessage* message);
    OSTX_NODISCARD ResultCode HandleCursorChangeMessage(DCursorChangeMessage* message);
    OSTX_NODISCARD ResultCode DispatchQueued(IMessage* message);
    /// The view that a position's block concerns: the notes view for the notes, the outline
    /// view otherwise; null when it is not this one.
    IPresEditView* ViewFor(uint16_t block);

    IPlatformExtender* m_platform = nullptr;
    IDataProvider* m_model = nullptr;
    IPresEditView* m_view = nullptr;
    DMessageQueue* m_queue = nullptr;
    int32_t m_busy = 0;
    unsigned m_queueChannel = 0;
    bool m_onSelectionChannel = false;
    bool m_onDataChannel = false;
};

/// Makes an engine view that is not yet initialised; null when it cannot be allocated.
DEngineView* CreateEngineView(sgw_view_mode mode);

} // namespace Brommel_Ostrane_Stagewell
