/*
 * Turns touch gestures on the outline into engine mouse calls and selection changes, and shows the
 * result through the view interface. A tap is one press and release; a hover drag repeats that tap
 * under the finger with the round loupe; a tap drag keeps the engine's button down between moves;
 * a pin drag finds the character by a tap and then sets the selection itself. Near the top or
 * bottom of the scroll view all three drags share a single repeating timer. Engine calls run under
 * the file's lock, and errors are reported after it is released.
 */
#include "app/slides/stagewell-outline-touch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using controls::PointF;

StagewellOutlineTouch::StagewellOutlineTouch(IStagewellOutlineTouchView& view,
                                             IScheduler& scheduler)
    : m_view(view), m_scheduler(scheduler) {}

// The timer's callback captures this, so it has to be cancelled before the object goes.
StagewellOutlineTouch::~StagewellOutlineTouch() {
    stopAutoscroll();
}

// Converts outline points to engine pixels, dropping the fraction: 10.7 points at scale 2 become
// 21.
int StagewellOutlineTouch::EngineX(PointF point) const {
    return int(point.x * m_view.viewScale());
}

int StagewellOutlineTouch::EngineY(PointF point) const {
    return int(point.y * m_view.viewScale());
}

// The output is meaningful only when the result is kResultOk, which is why callers test the result
// before they compare two selections.
ResultCode StagewellOutlineTouch::ReadSelection(StagewellFile& file, Selection* selection) {
    sgw_view_mode view = kSgwViewOutline;
    const ResultCode rc = file.engine().getSelection(file.file(), &view, &selection->slide,
                                                     &selection->start, &selection->end);
    selection->view = int(view);
    return rc;
}

// A complete click: press and release go to the same pixel, so the engine sees no drag between
// them. The caller holds the file's lock.
ResultCode StagewellOutlineTouch::PressAndRelease(StagewellFile& file, PointF point, int clicks) {
    const StagewellEngineCalls& engine = file.engine();
    bool handled = false;
    OSTX_TRY(engine.mouseDown(file.file(), kSgwViewOutline, sgw_mouse_flags(clicks), EngineX(point),
                              EngineY(point), &handled));
    return engine.mouseUp(file.file(), kSgwViewOutline, EngineX(point), EngineY(point), &handled);
}

ResultCode StagewellOutlineTouch::Scroll(StagewellFile& file, int amount, int* scrolled) {
    *scrolled = 0;
    // The sign of the amount gives the direction and its size the distance in points. At scale 2,
    // an amount of -20 becomes 40 pixels of scrollUp. `scrolled` starts at 0, the value the timer
    // handlers read as no movement.
    const int pixels = int(std::abs(amount) * m_view.viewScale());
    if (amount < 0)
        return file.engine().scrollUp(file.file(), kSgwViewOutline, pixels, scrolled);
    return file.engine().scrollDown(file.file(), kSgwViewOutline, pixels, scrolled);
}

// Puts the selection loupe above one character. The engine answers in pixels, which are divided by
// the scale to get outline points; only the first rectangle is used, even if the range yields
// several. The caller holds the file's lock.
ResultCode StagewellOutlineTouch::PlaceSelectionLoupe(StagewellFile& file, uint32_t character) {
    ost_rect rects[8] = {};
    uint32_t count = 8;
    OSTX_TRY(file.engine().getCharacterRangeRegion(file.file(), kSgwViewOutline, character,
                                                   character + 1, rects, &count));
    if (count == 0)
        return kResultOk; // nothing laid out there: the loupe stays where it was
    const double scale = m_view.viewScale();
    const ost_rect& r = rects[0];
    const PointF at{r.x / scale, r.y / scale};
    // The magnified line spans the outline's whole width, whatever the character's own width.
    const RectF line{0, r.y / scale, m_view.outlineWidth(), r.height / scale};
    const PointF inContainer = m_view.outlineToContainer(at);
    const SizeF size = m_view.selectionLoupeSize();
    // Centred on the character's left edge, with the loupe's bottom on the line's top. With that
    // edge at 100 in the container and a loupe 61 wide, the left side is 69.5, floored to 69.
    const RectF frame{std::floor(inContainer.x - size.width / 2), inContainer.y - size.height,
                      size.width, size.height};
    m_view.showSelectionLoupe(at.x, line, frame);
    return kResultOk;
}

// Takes a y in the presentation's coordinates, like the scroll frame. Both limits are inclusive,
// and a finger beyond the frame still scrolls. For a frame from 100 to 500 and a zone of, say, 40,
// a y of 460 or more scrolls down and 140 or less scrolls up. The bottom is tested first, so it
// wins where the frame is too short for two separate zones.
int StagewellOutlineTouch::AmountFor(double y) const {
    const RectF frame = m_view.outlineScrollFrame();
    if (y >= frame.y + frame.height - kOutlineAutoscrollZone)
        return kOutlineAutoscrollStep;
    if (y <= frame.y + kOutlineAutoscrollZone)
        return -kOutlineAutoscrollStep;
    return 0;
}

// May be called at any time, with or without a timer: clearing the id keeps a second call from
// cancelling the same task again.
void StagewellOutlineTouch::stopAutoscroll() {
    if (m_timer != IScheduler::kNoTask)
        m_scheduler.Cancel(m_timer);
    m_timer = IScheduler::kNoTask;
    m_amount = 0;
}

void StagewellOutlineTouch::StartTimer(Timer kind, int amount, PointF point, bool startPin) {
    // Has to come before the assignments, because it resets m_amount to 0. It also keeps a single
    // timer alive when a drag restarts it on each move.
    stopAutoscroll();
    m_amount = amount;
    m_point = point;
    m_startPin = startPin;
    // A tick may end its own task, since the handlers call stopAutoscroll, so the scheduler has to
    // allow a cancel from inside the callback.
    m_timer = m_scheduler.Every(kOutlineAutoscrollIntervalMs, [this, kind] {
        switch (kind) {
        case Timer::kHover:
            doAutoscroll();
            break;
        case Timer::kPin:
            doDragAutoscroll();
            break;
        case Timer::kTapDrag:
            doTapDragAutoscroll();
            break;
        }
    });
}

// Reads the selection on both sides of the click to learn whether the tap changed anything. The
// view is called only after the lock is released.
void StagewellOutlineTouch::gotSingleTapAtPoint(PointF point) {
    const std::shared_ptr<StagewellFile> file = m_view.touchFile();
    if (file == nullptr)
        return;
    ResultCode rc = kResultOk;
    Selection before, after;
    {
        std::lock_guard<StagewellFile> hold(*file);
        rc = ReadSelection(*file, &before);
        if (rc == kResultOk)
            rc = PressAndRelease(*file, point, kSgwMouseSingleTap);
        if (rc == kResultOk)
            rc = ReadSelection(*file, &after);
    }
    if (rc != kResultOk) {
        m_view.handleError(rc);
        return;
    }
    m_view.invalidateOutlineView();
    // A tap on the caret leaves the selection as it was: it asks for the menu.
    if (before == after)
        m_view.showOutlineSelectionMenu();
    // Toggling would close an open keyboard, so it is done only when the field lacks focus.
    if (!m_view.outlineFieldHasFocus())
        m_view.toggleOutlineKeyboard();
}

// Unlike a single tap, this shows the menu without comparing selections and leaves the keyboard as
// it is.
void StagewellOutlineTouch::gotDoubleTapAtPoint(PointF point) {
    const std::shared_ptr<StagewellFile> file = m_view.touchFile();
    if (file == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*file);
        rc = PressAndRelease(*file, point, kSgwMouseDoubleTap);
    }
    if (rc != kResultOk) {
        m_view.handleError(rc);
        return;
    }
    m_view.invalidateOutlineView();
    m_view.showOutlineSelectionMenu();
}

// Each move is handled as a full tap at the finger's place, which makes the caret follow the
// finger.
void StagewellOutlineTouch::gotHoverDrag(PointF, PointF to) {
    gotSingleTapAtPoint(to);
    // The tap shows the menu when the caret did not move, which is common between two close drag
    // points; it must not stay up during the drag.
    m_view.hideOutlineSelectionMenu();

    // The loupe floats over the finger, never past the container's top, left or right edge.
    const double scale = m_view.viewScale();
    const SizeF size = m_view.loupeSize();
    const SizeF container = m_view.containerSize();
    const PointF at = m_view.outlineToContainer(to);
    const double lift = std::floor(size.height / 2) + kOutlineLoupeLift / scale;
    // The lower bound of half the height keeps the loupe's top edge at 0 or below the container's
    // top.
    PointF centre{at.x, std::max(at.y - lift, std::ceil(size.height / 2))};
    // In a container 320 wide, a loupe 120 wide keeps its centre between 60 and 260, so a finger
    // at 300 gives a left edge of 200. The width test is needed because std::clamp is undefined
    // when the lower limit exceeds the upper.
    if (container.width >= size.width)
        centre.x = std::clamp(centre.x, size.width / 2, container.width - size.width / 2);
    const RectF frame{centre.x - size.width / 2, centre.y - size.height / 2, size.width,
                      size.height};
    m_view.showLoupe(to, frame, !m_view.loupeVisible());
    m_view.setOutlineScrollCancelsTouches(false);
    m_view.setCaretBlinking(false);
    m_loupeMode = true;
    m_view.redrawLoupe();

    // Decided afresh on each move: leaving the zone stops the scroll, staying in it restarts the
    // interval.
    const int amount = AmountFor(m_view.outlineToPresentation(to).y);
    if (amount == 0) {
        stopAutoscroll();
        return;
    }
    StartTimer(Timer::kHover, amount, to, false);
}

// A step that moved nothing needs no redraw. In loupe mode the loupe is redrawn too, since the
// outline beneath its focal point has moved.
void StagewellOutlineTouch::AfterScroll(int scrolled) {
    if (scrolled == 0)
        return;
    m_view.invalidateOutlineView();
    if (m_loupeMode)
        m_view.redrawLoupe();
    m_view.updateUndoRedoControl();
}

// One tick of a hover drag. It only scrolls; the caret is placed again by the next move of the
// finger. Reaching the end of the outline does not stop the timer, which runs until the finger
// leaves the zone, the drag stops, the file goes or an error occurs.
void StagewellOutlineTouch::doAutoscroll() {
    const std::shared_ptr<StagewellFile> file = m_view.touchFile();
    if (file == nullptr) {
        stopAutoscroll();
        return;
    }
    int scrolled = 0;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*file);
        rc = Scroll(*file, m_amount, &scrolled);
    }
    if (rc != kResultOk) {
        stopAutoscroll();
        m_view.handleError(rc);
        return;
    }
    AfterScroll(scrolled);
}

void StagewellOutlineTouch::gotTapDrag(PointF from, PointF to) {
    stopAutoscroll();
    const std::shared_ptr<StagewellFile> file = m_view.touchFile();
    if (file == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*file);
        const StagewellEngineCalls& engine = file->engine();
        bool handled = false;
        // The press is sent once per drag. Later moves find m_tapDragMode set and send mouseMove
        // only, and didStopDragging uses the same flag to know that a release is due.
        if (!m_tapDragMode) {
            // The engine selects the word the drag starts on.
            rc = engine.mouseDown(file->file(), kSgwViewOutline, kSgwMouseDoubleTap, EngineX(from),
                                  EngineY(from), &handled);
            if (rc == kResultOk)
                m_view.setOutlineScrollCancelsTouches(false);
        }
        // Read after the press, so that the comparison below shows the effect of this move alone.
        Selection before, after;
        if (rc == kResultOk)
            rc = ReadSelection(*file, &before);
        if (rc == kResultOk) {
            m_tapDragMode = true;
            rc =
                engine.mouseMove(file->file(), kSgwViewOutline, EngineX(to), EngineY(to), &handled);
        }
        if (rc == kResultOk)
            rc = ReadSelection(*file, &after);
        if (rc == kResultOk) {
            // An end before the start means a backwards selection. Going from 10..14 to 10..6
            // crosses the anchor, so the pins change roles.
            if ((after.end < after.start) != (before.end < before.start))
                m_view.flipPinsAnimated(true);
            const int amount = AmountFor(m_view.outlineToPresentation(to).y);
            if (amount != 0)
                StartTimer(Timer::kTapDrag, amount, to, false);
            // The loupe shows the character at the moving end. An end is a position after the last
            // character, so 10..14 shows 13, while the backwards 10..6 shows 6. An end of 0 is
            // kept, because subtracting 1 would wrap the unsigned value.
            const uint32_t moving =
                after.end < after.start || after.end == 0 ? after.end : after.end - 1;
            rc = PlaceSelectionLoupe(*file, moving);
        }
    }
    if (rc != kResultOk) {
        m_view.handleError(rc);
        return;
    }
    m_view.invalidateOutlineView();
}

// One tick of a tap drag: after the scroll, the same finger position lies over different text, so
// repeating mouseMove there extends the selection.
void StagewellOutlineTouch::doTapDragAutoscroll() {
    const std::shared_ptr<StagewellFile> file = m_view.touchFile();
    if (file == nullptr) {
        stopAutoscroll();
        return;
    }
    ResultCode rc = kResultOk;
    int scrolled = 0;
    bool goOn = false;
    {
        std::lock_guard<StagewellFile> hold(*file);
        const StagewellEngineCalls& engine = file->engine();
        Selection before, after;
        uint32_t rangeStart = 0, rangeEnd = 0;
        bool handled = false;
        rc = Scroll(*file, m_amount, &scrolled);
        if (rc == kResultOk)
            rc = ReadSelection(*file, &before);
        if (rc == kResultOk)
            rc = engine.mouseMove(file->file(), kSgwViewOutline, EngineX(m_point), EngineY(m_point),
                                  &handled);
        if (rc == kResultOk)
            rc = ReadSelection(*file, &after);
        if (rc == kResultOk)
            rc = engine.getSelectableRange(file->file(), kSgwViewOutline, after.start, &rangeStart,
                                           &rangeEnd);
        if (rc == kResultOk) {
            const bool backwards = after.end < after.start;
            if (backwards != (before.end < before.start))
                m_view.flipPinsAnimated(true);
            const uint32_t moving = backwards || after.end == 0 ? after.end : after.end - 1;
            rc = PlaceSelectionLoupe(*file, moving);
            // Goes on only while the outline still scrolls and the moving end is short of the
            // block's limit. In a block of 20..80, a forward drag stops at 80 and a backwards one
            // at 20.
            goOn = scrolled != 0 && after.end != (backwards ? rangeStart : rangeEnd);
        }
    }
    // An error can also come from placing the loupe, after goOn was set, so both are tested. The
    // redraw follows in either case, because the scroll may already have happened.
    if (rc != kResultOk || !goOn)
        stopAutoscroll();
    m_view.invalidateOutlineView();
    if (rc != kResultOk)
        m_view.handleError(rc);
}

// Ends either kind of drag. A tap drag still owes the engine a release; a hover drag does not, as
// each of its taps was complete. Only the hover drag stopped the caret's blink, so only that
// branch starts it again.
void StagewellOutlineTouch::didStopDragging() {
    if (m_tapDragMode) {
        m_view.hideSelectionLoupe(true);
        stopAutoscroll();
        // Cleared before the engine is called, so the next drag begins with a new press even if
        // the release fails or the file is gone.
        m_tapDragMode = false;
        m_view.setOutlineScrollCancelsTouches(true);
        const std::shared_ptr<StagewellFile> file = m_view.touchFile();
        ResultCode rc = kResultOk;
        if (file != nullptr) {
            std::lock_guard<StagewellFile> hold(*file);
            bool handled = false;
            rc = file->engine().mouseUp(file->file(), kSgwViewOutline, 0, 0, &handled);
        }
        if (rc != kResultOk) {
            m_view.handleError(rc);
            return;
        }
    } else {
        if (m_view.loupeVisible()) {
            m_loupeMode = false;
            m_view.hideLoupe();
        }
        m_loupeMode = false;
        stopAutoscroll();
        m_view.setOutlineScrollCancelsTouches(true);
        m_view.setCaretBlinking(true);
    }
    m_view.showOutlineSelectionMenu();
}

void StagewellOutlineTouch::pinViewDidBeginDragging() {
    m_view.setOutlineScrollCancelsTouches(false);
}

// Moves one end of the selection to the character under the point. The engine finds that character
// through a tap, which replaces the selection, so the old selection and its block's range are read
// first and the new one is set afterwards.
ResultCode StagewellOutlineTouch::doSelectToPoint(PointF point, bool startPin,
                                                  bool* reachedEndOfBlock) {
    const std::shared_ptr<StagewellFile> file = m_view.touchFile();
    if (file == nullptr)
        return kErrBadArgument;
    std::lock_guard<StagewellFile> hold(*file);
    const StagewellEngineCalls& engine = file->engine();
    Selection selection, tapped;
    uint32_t rangeStart = 0, rangeEnd = 0;
    OSTX_TRY(ReadSelection(*file, &selection));
    OSTX_TRY(engine.getSelectableRange(file->file(), kSgwViewOutline, selection.start, &rangeStart,
                                       &rangeEnd));
    OSTX_TRY(PressAndRelease(*file, point, kSgwMouseSingleTap));
    OSTX_TRY(ReadSelection(*file, &tapped));
    const uint32_t caret = tapped.end;
    uint32_t start = selection.start;
    uint32_t end = selection.end;
    bool reached = false;
    // The range's end itself counts as outside. With a block of 20..80 and a selection of 30..50,
    // an end pin dropped at 95 gives 30..80 and reports the limit as reached.
    if (caret < rangeStart || caret >= rangeEnd) {
        // The end stays inside the block the selection is in.
        reached = true;
        if (startPin)
            start = rangeStart;
        else
            end = rangeEnd;
    } else if (startPin) {
        start = caret;
    } else {
        end = caret;
    }
    // The engine is given an ordered pair. Dragging the start pin of 30..50 to 60 gives 60..50,
    // which is swapped to 50..60, and the pins flip to match.
    if (end < start) {
        std::swap(start, end);
        m_view.flipPinsAnimated(true);
    }
    OSTX_TRY(engine.setSelection(file->file(), kSgwViewOutline, start, end));
    // For the end pin the loupe shows the last selected character, end - 1. An end of 0 would
    // wrap, so start is used, which is then 0 as well.
    OSTX_TRY(PlaceSelectionLoupe(*file, startPin || end == 0 ? start : end - 1));
    if (reachedEndOfBlock != nullptr)
        *reachedEndOfBlock = reached;
    return kResultOk;
}

void StagewellOutlineTouch::pinViewDidDragToPoint(bool startPin, PointF point) {
    const std::shared_ptr<StagewellFile> file = m_view.touchFile();
    if (file == nullptr)
        return;
    ResultCode rc = kResultOk;
    Selection before, after;
    {
        // doSelectToPoint takes this lock again on the same thread, so the file's lock must be
        // re-entrant. Holding it here keeps both readings and the change in one piece.
        std::lock_guard<StagewellFile> hold(*file);
        rc = ReadSelection(*file, &before);
        if (rc == kResultOk)
            rc = doSelectToPoint(point, startPin, nullptr);
        if (rc == kResultOk)
            rc = ReadSelection(*file, &after);
    }
    if (rc == kResultOk && !(before == after))
        m_view.invalidateOutlineView();
    // Comes before the error check, so that a failed move also ends the scroll begun by an earlier
    // one.
    stopAutoscroll();
    if (rc != kResultOk) {
        m_view.handleError(rc);
        return;
    }
    const int amount = AmountFor(m_view.outlineToPresentation(point).y);
    if (amount != 0)
        StartTimer(Timer::kPin, amount, point, startPin);
}

// One tick of a pin drag: scrolls, then selects to the remembered point again, now over different
// text. It ends when nothing scrolled, the block's limit was reached or a call failed.
void StagewellOutlineTouch::doDragAutoscroll() {
    const std::shared_ptr<StagewellFile> file = m_view.touchFile();
    if (file == nullptr) {
        stopAutoscroll();
        return;
    }
    ResultCode rc = kResultOk;
    int scrolled = 0;
    bool reached = false;
    {
        std::lock_guard<StagewellFile> hold(*file);
        rc = Scroll(*file, m_amount, &scrolled);
        if (rc == kResultOk)
            rc = doSelectToPoint(m_point, m_startPin, &reached);
    }
    if (rc != kResultOk || scrolled == 0 || reached)
        stopAutoscroll();
    m_view.invalidateOutlineView();
    if (rc != kResultOk)
        m_view.handleError(rc);
}

// No release is sent to the engine, because each doSelectToPoint completes its own click.
void StagewellOutlineTouch::pinViewDidEndDragging() {
    m_view.hideSelectionLoupe(false);
    m_view.setOutlineScrollCancelsTouches(false);
    stopAutoscroll();
    m_view.showOutlineSelectionMenu();
}
