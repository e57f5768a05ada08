/*
 * Keeps the strip's state and works out from it what the widget shows: frames, thumbnails near the
 * visible page, current sheet, offset and slider. Swipes, slider moves and outside calls all
 * change the current sheet through setCurrentSheetIndex, which restyles the thumbnails and then
 * tells the delegate. PlaceThumbs turns the offset into a window of sheets and drops or makes
 * thumbnails to match. Insertions and deletions edit frames and tags by hand, start a timer, and
 * leave the final reselection to finishAnimation. Sheets count from 0 while the slider counts from
 * 1, so each crossing adds or subtracts one.
 */
#include "app/sheet/sheet-picker-strip.h"

#include <algorithm>
#include <cmath>

#include "appbase/scheduler.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/sheet-names.h"

// The page width is chosen so that a thumbnail 10 points shorter than the strip keeps the view's
// aspect ratio. For a 1000 x 500 view with a 30-point title the strip is 420 high, the page 20 +
// 410 * 2 = 840 wide and the thumbnail 820 x 410. The 840-point page is centred at x = 80, so 80
// points of the view remain on either side of it. A zero height falls back to ratio 1, and the
// 20-point minimum keeps thumbnail widths from going negative.
SheetPickerLayout LayoutSheetPicker(SizeF view, double titleHeight, int numSheets) {
    SheetPickerLayout out;
    const double W = view.width;
    const double H = view.height;
    out.slider = {W / 2 - 100, H - 30, 200, 20};
    out.titleField = {20, 10, W - 40, titleHeight};
    const double T = out.titleField.y + out.titleField.height;
    const double S = out.slider.y;
    const double v = std::max(0.0, std::floor(S - (T + 10)));
    const double a = H > 0 ? W / H : 1;
    const double w = std::max(20.0, std::floor(20 + (v - 10) * a));
    out.pageWidth = w;
    out.scrollFrame = {std::floor(W / 2 - w / 2), T + 10, w, v};
    const double tw = w - 20;
    const double th = a > 0 ? std::floor(tw / a) : 0;
    out.thumbSize = {tw, th};
    out.thumbRects.reserve(size_t(std::max(0, numSheets)));
    for (int i = 0; i < numSheets; ++i)
        out.thumbRects.push_back({10 + i * w, std::floor(v / 2 - th / 2), tw, th});
    out.contentSize = {numSheets * w, v};
    return out;
}

// A rectangle widened by 10 on both sides is exactly one page, so the cells touch without gaps,
// and the half-open tests give a shared edge to the right-hand cell only. With no rectangles the
// result is {0, 0}, since last becomes -1.
std::pair<int, int> SheetThumbRange(const std::vector<RectF>& rects, double left, double right) {
    const int count = static_cast<int>(rects.size());
    int first = -1;
    int last = -1;
    for (int i = 0; i < count; ++i) {
        const double x = rects[size_t(i)].x - 10;
        const double end = x + rects[size_t(i)].width + 20;
        if (first < 0 && x <= left && left < end)
            first = i;
        if (last < 0 && x <= right && right < end)
            last = i;
    }
    if (first < 0)
        first = 0;
    if (last < 0)
        last = count - 1;
    return {first, std::max(0, last - first + 1)};
}

std::unique_ptr<SheetPickerStrip> SheetPickerStrip::Make(std::shared_ptr<GridwellFile> file,
                                                         int currentSheet, double scale,
                                                         IScheduler& scheduler,
                                                         grid::MainThreadPost post) {
    if (!file)
        return nullptr;
    // The constructor is private, which rules out make_unique here. The sheet count is read
    // straight into the new strip, and a failed read destroys that strip again on return.
    std::unique_ptr<SheetPickerStrip> strip(
        new SheetPickerStrip(file, currentSheet, scale, scheduler, std::move(post)));
    if (SheetCount(*file, &strip->m_numSheets) != kResultOk)
        return nullptr;
    strip->m_sliderMax = std::max(1, strip->m_numSheets);
    strip->m_sliderValue = currentSheet + 1;
    return strip;
}

SheetPickerStrip::SheetPickerStrip(std::shared_ptr<GridwellFile> file, int sheet, double scale,
                                   IScheduler& scheduler, grid::MainThreadPost post)
    : m_file(std::move(file)), m_scale(scale), m_scheduler(scheduler),
      m_queue(std::make_unique<grid::TileJobQueue>(std::move(post))), m_sheetNumber(sheet) {}

// The timer's callback holds a bare pointer to the strip, so it has to be cancelled here. The
// thumbnails go before the queue is released: each destructor cancels its pending render, so a
// queue held by a slider drag does not resume with those still wanted.
SheetPickerStrip::~SheetPickerStrip() {
    if (m_animationTask != 0)
        m_scheduler.Cancel(m_animationTask);
    m_thumbs.clear();
    m_outgoing.clear();
    m_queue->setSuspended(false);
    m_queue->cancelAllOperations();
}

void SheetPickerStrip::Changed() {
    if (changed)
        changed();
}

// The pointer leads into m_thumbs and is valid only until a thumbnail is added or erased.
// Thumbnails being animated away live in m_outgoing and are not found here.
SheetPickerStrip::Thumb* SheetPickerStrip::ThumbWithTag(int tag) {
    for (Thumb& thumb : m_thumbs)
        if (thumb.tag == tag)
            return &thumb;
    return nullptr;
}

const SheetPickerStrip::Thumb* SheetPickerStrip::thumbWithTag(int tag) const {
    return const_cast<SheetPickerStrip*>(this)->ThumbWithTag(tag);
}

std::pair<int, int> SheetPickerStrip::thumbRangeForVisibleRect() const {
    // The window is as wide as the whole view, centred on the middle of the visible page.
    const double middle = m_offsetX + m_layout.scrollFrame.width / 2;
    return SheetThumbRange(m_layout.thumbRects, middle - m_view.width / 2,
                           middle + m_view.width / 2);
}

// The returned reference lasts until m_thumbs next changes. The SheetPickerThumbnail itself sits
// behind a unique_ptr, so its address survives the vector's moves; its render callback depends on
// that, because it captures the thumbnail's this.
SheetPickerStrip::Thumb& SheetPickerStrip::MakeThumb(int sheet, const RectF& rect) {
    Thumb thumb;
    thumb.view = std::make_unique<SheetPickerThumbnail>(m_file, sheet, m_scale);
    thumb.view->setOperationQueue(m_queue.get());
    thumb.view->setBoundsSize({rect.width, rect.height});
    thumb.tag = kSheetThumbTagBase + sheet;
    thumb.buttonTag = kSheetDeleteTagBase + sheet;
    thumb.frame = rect;
    m_thumbs.push_back(std::move(thumb));
    return m_thumbs.back();
}

void SheetPickerStrip::layout(SizeF view, double titleHeight) {
    m_view = view;
    m_titleHeight = titleHeight;
    // A last size of {-1, -1} matches no real view, so setting it elsewhere forces a full layout
    // on the next pass. The full layout also puts the offset back on the current sheet's page,
    // because the page width may have changed.
    if (!(view == m_lastLayout)) {
        m_layout = LayoutSheetPicker(view, titleHeight, m_numSheets);
        m_offsetX = m_layout.pageWidth * std::max(0, m_sheetNumber);
        m_lastLayout = view;
    }
    PlaceThumbs();
    Changed();
}

void SheetPickerStrip::PlaceThumbs() {
    const std::pair<int, int> range = thumbRangeForVisibleRect();
    const int first = range.first;
    const int length = range.second;
    // Thumbnails that left the window go, taking their queued renders with them.
    std::erase_if(m_thumbs, [&](const Thumb& thumb) {
        const int k = thumb.tag - kSheetThumbTagBase;
        return k < first || k >= first + length || k >= m_numSheets;
    });
    for (int k = first; k < first + length && k < m_numSheets; ++k) {
        // The loop rewrites the state of kept thumbnails as well as new ones, so a scroll, a
        // resize or a renumbering needs no separate update. Setting the sheet number costs nothing
        // when it is unchanged; otherwise it drops the picture.
        const RectF& rect = m_layout.thumbRects[size_t(k)];
        Thumb* thumb = ThumbWithTag(kSheetThumbTagBase + k);
        if (thumb == nullptr)
            thumb = &MakeThumb(k, rect);
        thumb->frame = rect;
        thumb->scale = 1;
        thumb->view->setBoundsSize({rect.width, rect.height});
        thumb->buttonTag = kSheetDeleteTagBase + k;
        thumb->buttonX = rect.x + kImageSideMargin;
        thumb->buttonY = rect.y;
        thumb->buttonAlpha = m_editing && k == m_sheetNumber ? 1 : 0;
        thumb->alpha = k == m_sheetNumber ? 1.0 : 0.5;
        thumb->enabled = !m_editing;
        thumb->view->setSheetNumber(k);
    }
}

// Returns early when the sheet is already current, so the delegate hears of real changes only;
// ForceReselect gets round this on purpose. The index is not clamped here, and only the scrolling
// part checks it against the frames.
void SheetPickerStrip::setCurrentSheetIndex(int index, bool scroll, bool setScrollbar,
                                            bool animated) {
    (void)animated;
    if (index == m_sheetNumber)
        return;
    {
        // The thumbnails' state only (main thread): no engine call, so no lock to wait for.
        if (Thumb* old = ThumbWithTag(kSheetThumbTagBase + m_sheetNumber)) {
            old->buttonAlpha = 0;
            old->alpha = 0.5;
        }
        if (Thumb* now = ThumbWithTag(kSheetThumbTagBase + index)) {
            now->buttonAlpha = m_editing ? 1 : 0;
            now->alpha = 1;
        }
        // The number has to change before PlaceThumbs runs, which reads it to choose the opaque
        // thumbnail and the visible delete button.
        m_sheetNumber = index;
        if (scroll && index >= 0 && size_t(index) < m_layout.thumbRects.size()) {
            m_offsetX = m_layout.thumbRects[size_t(index)].x - 10;
            PlaceThumbs();
        }
        if (setScrollbar) {
            m_sliderValue = m_sheetNumber + 1;
            m_sliderMax = std::max(1, m_numSheets);
        }
    }
    Changed();
    // The delegate is called last, when the number, offset and slider already agree, so it can
    // read the strip or call back into it.
    if (m_delegate != nullptr)
        m_delegate->sheetPickerViewChangedActiveSheet(m_sheetNumber);
}

void SheetPickerStrip::setEditing(bool editing, bool animated) {
    (void)animated;
    m_editing = editing;
    for (Thumb& thumb : m_thumbs) {
        const int k = thumb.tag - kSheetThumbTagBase;
        thumb.buttonAlpha = editing && k == m_sheetNumber ? 1 : 0;
        thumb.enabled = !editing;
    }
    Changed();
}

void SheetPickerStrip::scrollViewDidScroll(double offsetX, bool dragging) {
    // The last page is the furthest stop: three 840-point pages give 2520 - 840 = 1680. The lower
    // bound of 0 matters for an empty strip, where the difference is negative and std::clamp would
    // get its limits in the wrong order.
    const double limit = std::max(0.0, m_layout.contentSize.width - m_layout.pageWidth);
    m_offsetX = std::clamp(offsetX, 0.0, limit);
    PlaceThumbs();
    const auto width = static_cast<int64_t>(m_layout.scrollFrame.width);
    if (dragging && width > 0 && m_numSheets > 0) {
        int index = static_cast<int>(static_cast<int64_t>(m_offsetX + m_layout.scrollFrame.width / 2) /
                                     width);
        index = std::clamp(index, 0, m_numSheets - 1);
        // No scrolling is asked for, since that would snap the strip to a page under the user's
        // finger; only the slider follows. PlaceThumbs has already run, so the new sheet's
        // thumbnail exists to be highlighted.
        setCurrentSheetIndex(index, false, true, true);
    }
    Changed();
}

void SheetPickerStrip::scrollViewDidEndDragging() {
    // Paging: the strip settles on the page the drag left in the middle.
    const double w = m_layout.pageWidth;
    if (w <= 0 || m_numSheets <= 0)
        return;
    // The page under the middle wins: with 840-point pages a drag ending at 500 gives (500 + 420)
    // / 840, so index 1 and an offset of 840.
    const int index = std::clamp(static_cast<int>(std::floor((m_offsetX + w / 2) / w)), 0,
                                 m_numSheets - 1);
    m_offsetX = index * w;
    PlaceThumbs();
    setCurrentSheetIndex(index, false, true, true);
    Changed();
}

// Rounds to the nearest sheet, so 2.4 selects index 1 and 2.5 selects index 2. The slider keeps
// its unrounded value, because setCurrentSheetIndex is told not to move it while the user holds
// it.
void SheetPickerStrip::sliderChangedValue(double value, bool tracking) {
    // No thumbnail renders while the slider is dragged: the queue waits until release.
    m_queue->setSuspended(tracking);
    m_sliderValue = value;
    const int n = static_cast<int>(std::lround(value));
    if (n != m_sheetNumber + 1 && n >= 1 && n <= m_numSheets)
        setCurrentSheetIndex(n - 1, true, false, true);
    Changed();
}

// Passing false for tracking lets the held renders run. The slider then snaps to the whole number
// of the current sheet, so a release at 2.4 ends at 2.
void SheetPickerStrip::sliderStopped(double value) {
    sliderChangedValue(value, false);
    m_sliderValue = m_sheetNumber + 1;
    Changed();
}

void SheetPickerStrip::sheetPress(int tag) {
    const Thumb* thumb = thumbWithTag(tag);
    if (m_animation || thumb == nullptr || !thumb->enabled || m_delegate == nullptr)
        return;
    m_delegate->sheetPickerViewSelectedSheet(tag - kSheetThumbTagBase);
}

// Only passes the request on. The strip itself changes when deleteSheetAtIndex is called, after
// the sheet is gone. A button with zero alpha counts as absent, so just the current sheet in
// editing mode can be deleted.
void SheetPickerStrip::deleteSheet(int tag) {
    if (m_animation || m_delegate == nullptr)
        return;
    const int sheet = tag - kSheetDeleteTagBase;
    const Thumb* thumb = thumbWithTag(kSheetThumbTagBase + sheet);
    if (thumb == nullptr || thumb->buttonAlpha <= 0)
        return;
    m_delegate->sheetPickerViewPressedDeleteForSheet(sheet);
}

// Setting the number to -1 first defeats the early return in setCurrentSheetIndex, so the same
// index is styled again, the slider range is refreshed from the sheet count and the delegate is
// told.
void SheetPickerStrip::ForceReselect(bool scroll, bool animated) {
    const int sheet = m_sheetNumber;
    m_sheetNumber = -1;
    setCurrentSheetIndex(sheet, scroll, true, animated);
}

void SheetPickerStrip::StartAnimation(int kind) {
    // One animation runs at a time; a second one completes the first at once. The timer clears its
    // own task id before finishing, so finishAnimation does not try to cancel the task it is
    // running in.
    if (m_animation)
        finishAnimation();
    m_animation = kind;
    m_animationTask = m_scheduler.After(kSheetPickerAnimationMs, [this] {
        m_animationTask = 0;
        finishAnimation();
    });
}

void SheetPickerStrip::insertSheetAtIndex(int p, bool animated) {
    (void)animated;
    p = std::clamp(p, 0, m_numSheets);
    if (m_layout.thumbRects.size() != static_cast<size_t>(m_numSheets)) {
        // Not laid out yet: the first layout places the new count.
        ++m_numSheets;
        m_sheetNumber = p;
        m_sliderValue = p + 1;
        m_sliderMax = m_numSheets;
        m_lastLayout = {-1, -1};
        StartAnimation(1);
        Changed();
        return;
    }
    const double P = m_layout.scrollFrame.width;
    std::vector<RectF>& rects = m_layout.thumbRects;
    const int count = static_cast<int>(rects.size());
    RectF rect = p < count ? rects[size_t(p)] : RectF{};
    if (p >= count && count > 0) {
        rect = rects.back();
        rect.x += rect.width + 20;
    } else if (count == 0) {
        rect = {10, 0, m_layout.thumbSize.width, m_layout.thumbSize.height};
    }
    // Later sheets move one page right and take the next number.
    for (int k = count - 1; k >= p; --k) {
        rects[size_t(k)].x += P;
        if (Thumb* thumb = ThumbWithTag(kSheetThumbTagBase + k)) {
            thumb->frame.x += P;
            thumb->alpha = 0.5;
            thumb->tag += 1;
            thumb->buttonTag += 1;
            thumb->buttonX += P;
            thumb->buttonAlpha = 0;
            thumb->view->setSheetNumber(thumb->tag - kSheetThumbTagBase);
        }
    }
    rects.insert(rects.begin() + p, rect);
    ++m_numSheets;
    Thumb& fresh = MakeThumb(p, rect);
    fresh.alpha = 1;
    fresh.buttonX = rect.x + kImageSideMargin;
    fresh.buttonY = rect.y;
    fresh.buttonAlpha = 0;
    fresh.enabled = !m_editing;
    m_layout.contentSize.width += P;
    m_sheetNumber = p;
    StartAnimation(1);
    // Set after StartAnimation, which may first finish a running deletion and move the offset and
    // slider itself.
    m_offsetX = P * p;
    m_sliderValue = p + 1;
    m_sliderMax = m_numSheets;
    PlaceThumbs();
    Changed();
}

void SheetPickerStrip::deleteSheetAtIndex(int d, bool animated) {
    (void)animated;
    std::vector<RectF>& rects = m_layout.thumbRects;
    if (d < 0 || d >= m_numSheets)
        return;
    if (rects.size() != static_cast<size_t>(m_numSheets)) {
        // Not laid out yet: the first layout places the new count.
        if (d == m_numSheets - 1)
            m_sheetNumber = std::max(0, m_sheetNumber - 1);
        --m_numSheets;
        m_lastLayout = {-1, -1};
        StartAnimation(2);
        Changed();
        return;
    }
    double shift = rects[size_t(d)].width + 20;
    for (auto it = m_thumbs.begin(); it != m_thumbs.end(); ++it) {
        if (it->tag == kSheetThumbTagBase + d) {
            shift = it->frame.width + 20;
            // Moved out before the erase, which would otherwise destroy the thumbnail that still
            // has to shrink away. Tag -1 keeps it out of reach of lookups and taps, and the break
            // is needed because the erase invalidates the iterator.
            Thumb out = std::move(*it);
            m_thumbs.erase(it);
            out.tag = -1;
            out.buttonTag = -2;
            out.buttonAlpha = 0;
            out.alpha = 0;
            out.scale = 0.2;
            out.frame.y += out.frame.height;
            m_outgoing.push_back(std::move(out));
            break;
        }
    }
    const bool last = d == m_numSheets - 1;
    if (last) {
        m_sheetNumber = std::max(0, m_sheetNumber - 1);
        m_offsetX = std::max(0.0, m_offsetX - shift);
    } else {
        // Goes upwards, the reverse of an insertion, so each tag moves into a number just vacated:
        // deleting sheet 1 turns 1002 into 1001, then 1003 into 1002. The frames are still indexed
        // by the old numbers here, so the count and the deleted frame change only afterwards.
        for (int k = d + 1; k < m_numSheets; ++k) {
            if (Thumb* thumb = ThumbWithTag(kSheetThumbTagBase + k)) {
                thumb->tag -= 1;
                thumb->buttonTag -= 1;
                thumb->frame.x -= shift;
                thumb->buttonX -= shift;
                thumb->view->setSheetNumber(thumb->tag - kSheetThumbTagBase);
            }
            rects[size_t(k)].x -= shift;
        }
    }
    --m_numSheets;
    if (Thumb* current = ThumbWithTag(kSheetThumbTagBase + m_sheetNumber))
        current->alpha = 1;
    rects.erase(rects.begin() + d);
    StartAnimation(2);
    Changed();
}

void SheetPickerStrip::finishAnimation() {
    const int kind = m_animation;
    if (kind == 0)
        return;
    if (m_animationTask != 0) {
        m_scheduler.Cancel(m_animationTask);
        m_animationTask = 0;
    }
    // Cleared before the reselection, so a delegate called from it finds interaction enabled again
    // and a nested call to finishAnimation returns at once.
    m_animation = 0;
    if (kind == 2) {
        m_outgoing.clear();
        ForceReselect(true, true);
        // A full layout with the new count.
        m_lastLayout = {-1, -1};
        // Without a view size yet there is nothing to lay out, and the reset size above makes the
        // first real pass a full one. This layout also corrects the content width, which the
        // deletion left unchanged.
        if (m_view.width > 0)
            layout(m_view, m_titleHeight);
        return;
    }
    if (Thumb* current = ThumbWithTag(kSheetThumbTagBase + m_sheetNumber))
        current->buttonAlpha = m_editing ? 1 : 0;
    // Tells the delegate, which shows the new sheet's name.
    ForceReselect(false, false);
    Changed();
}
