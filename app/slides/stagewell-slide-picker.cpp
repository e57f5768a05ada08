/*
 * Turns the deck into a list of thumbnails by having the engine write a one-slide file, handing it
 * to the renderer and shrinking the page that comes back. A row's request is answered from the
 * cache, or starts or queues a render; cacheAndMoveOn stores each result and picks the next slide,
 * so the chain feeds itself until the queue is empty. The single temp file and m_rendererTag are
 * shared by successive renders, which is why they run one after another. Edits change the engine
 * first, then renumber the cache and current slide to match.
 */
#include "app/slides/stagewell-slide-picker.h"

#include "appbase/console-log.h"
#include "appbase/scheduler.h"
#include "app/ui/localized-alert.h"
#include "app/ui/localized.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;

namespace {

std::u16string Wide(const std::string& path) {
    std::u16string out;
    // Paths are UTF-8; the engine takes UTF-16.
    for (size_t i = 0; i < path.size();) {
        // The cast to uint8_t matters where char is signed: 0xC3 would otherwise widen to a huge
        // value and fail the length tests.
        uint32_t c = uint8_t(path[i]);
        // The lead byte gives the number of continuation bytes. For C3 A9, extra is 1, the mask
        // leaves 3, and 3 << 6 plus 0x29 gives U+00E9.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
        ++i;
        // The size test stops a sequence cut off at the end of the string from reading past it.
        for (int k = 0; k < extra && i < path.size(); ++k, ++i)
            c = (c << 6) | (uint8_t(path[i]) & 0x3F);
        // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // splits into D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

} // namespace

// Thumbnail sizes are raised to at least 1. With a null file the slide count stays 0 and the temp
// path stays empty, which startRenderingSlide takes as nothing to render; a failed count also
// leaves 0 slides.
SlidePickerViewController::SlidePickerViewController(std::shared_ptr<StagewellFile> file,
                                                     IScheduler& scheduler,
                                                     ISlidePickerRenderer& renderer,
                                                     ISlidePickerListView& list, int thumbWidth,
                                                     int thumbHeight)
    : m_file(std::move(file)), m_scheduler(scheduler), m_renderer(renderer), m_list(list),
      m_thumbWidth(std::max(1, thumbWidth)), m_thumbHeight(std::max(1, thumbHeight)),
      m_alive(std::make_shared<bool>(true)) {
    if (m_file != nullptr) {
        std::lock_guard<StagewellFile> hold(*m_file);
        int count = 0;
        if (m_file->engine().getSlideCount(m_file->file(), &count) == kResultOk && count > 0)
            m_numSlides = count;
        // The document's own scratch folder holds the one-slide copies, never a shared one.
        const std::string extension = std::filesystem::path(m_file->filePath()).extension();
        // The extension carries its own dot, so the copy keeps the document's file type.
        m_tempFilePath = m_file->folder() + "/slidePickerTemp" + extension;
    }
}

// Delayed tasks capture this, so the flag is lowered and their ids cancelled first. The renderer
// is stopped before the file it may be reading is removed.
SlidePickerViewController::~SlidePickerViewController() {
    *m_alive = false;
    for (const uint64_t id : m_scheduled)
        m_scheduler.Cancel(id);
    if (m_renderer.isLoading())
        m_renderer.stopLoading();
    if (!m_tempFilePath.empty())
        std::remove(m_tempFilePath.c_str());
}

// Runs a task after a delay, tied to the picker's life. The id sits in a shared holder because the
// closure is built before After returns the id; this relies on After not running the task before
// it returns.
void SlidePickerViewController::Later(int64_t ms, std::function<void()> task) {
    std::weak_ptr<bool> alive = m_alive;
    auto id = std::make_shared<uint64_t>(0);
    *id = m_scheduler.After(ms, [this, alive, id, task = std::move(task)] {
        // Checked before any member is touched, since this may already be gone.
        if (alive.expired() || !*alive.lock())
            return;
        // The id is dropped before the task runs, so m_scheduled lists pending work only, even
        // when the task schedules itself again.
        m_scheduled.erase(std::remove(m_scheduled.begin(), m_scheduled.end(), *id),
                          m_scheduled.end());
        task();
    });
    m_scheduled.push_back(*id);
}

void SlidePickerViewController::loadView() {
    // A deck of 5 slides queues 1 to 4; an empty deck queues nothing and renders nothing.
    for (int slide = 1; slide <= kLookAhead && slide < m_numSlides; ++slide)
        m_queue.push_back(slide);
    if (m_numSlides > 0)
        startRenderingSlide(0);
}

// The splice relinks the list node without copying the picture. The returned pointer stays good
// until that entry is evicted, removed or cleared, so callers should not keep it.
const SlidePicture* SlidePickerViewController::findCachedSlide(int slide) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->slideIndex == slide) {
            m_cache.splice(m_cache.begin(), m_cache, it); // most recently used first
            return &m_cache.front().image;
        }
    }
    return nullptr;
}

void SlidePickerViewController::cacheImage(const SlidePicture& image, int slide) {
    // The oldest entry goes before the new one is added: 35 entries drop to 34, then return to 35.
    if (m_cache.size() > kCacheSize - 1)
        m_cache.pop_back();
    m_cache.push_front(CachedSlide{slide, image});
}

void SlidePickerViewController::removeCachedSlide(int slide) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->slideIndex == slide) {
            m_cache.erase(it);
            return;
        }
    }
}

// A null result means no picture yet. When the slide is ready and its row is visible,
// rowImageChanged tells the list to ask again.
const SlidePicture* SlidePickerViewController::thumbnailForRow(int row) {
    if (const SlidePicture* cached = findCachedSlide(row))
        return cached;
    if (m_rendering)
        queueSlideToRender(row);
    else
        startRenderingSlide(row);
    return nullptr;
}

std::u16string SlidePickerViewController::titleForRow(int row) {
    if (m_file == nullptr)
        return {};
    std::lock_guard<StagewellFile> hold(*m_file);
    uint16_t buffer[kTitleUnits] = {};
    int needed = 0;
    if (m_file->engine().getSlideTitle(m_file->file(), row, buffer, kTitleUnits, &needed) !=
        kResultOk)
        return {};
    std::u16string title;
    // Stops at the terminator or after 255 units, so a longer title is cut even if the buffer has
    // no zero at its end.
    for (int i = 0; i < kTitleUnits - 1 && buffer[i] != 0; ++i)
        title += char16_t(buffer[i]);
    return title;
}

// A list may ask for the same row repeatedly; the slide being rendered and those already waiting
// are not added twice.
void SlidePickerViewController::queueSlideToRender(int slide) {
    if (m_rendering && slide == m_rendererTag)
        return;
    if (std::find(m_queue.begin(), m_queue.end(), slide) != m_queue.end())
        return;
    m_queue.push_back(slide);
}

void SlidePickerViewController::startRenderingSlide(int slide) {
    if (m_file == nullptr || m_tempFilePath.empty())
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        // The previous slide's copy is deleted first, so a failed write cannot leave it to be
        // mistaken for this slide.
        std::remove(m_tempFilePath.c_str());
        const std::u16string path = Wide(m_tempFilePath);
        rc = m_file->engine().createSingleSlideFile(
            m_file->file(), int(int16_t(slide)), reinterpret_cast<const uint16_t*>(path.c_str()));
    }
    if (rc != kResultOk) {
        ConsoleLog("Failed to create single slide file! 0x%lx", static_cast<unsigned long>(rc));
        return;
    }
    // The renderer's answer carries no slide number, so the tag is what later tells cacheAndMoveOn
    // which row the page belongs to.
    m_rendererTag = slide;
    m_rendering = true;
    loadRequest();
}

// While the list moves this reschedules itself every 500 ms. m_rendering stays true meanwhile, so
// new requests are queued and do not overwrite the temp file.
void SlidePickerViewController::loadRequest() {
    // Rendering never competes with the user's scrolling.
    if (m_list.listMoving()) {
        Later(kLoadRetryMs, [this] { loadRequest(); });
        return;
    }
    m_renderer.loadFile(m_tempFilePath);
}

// The page is captured by value because the reference may not outlive this call.
void SlidePickerViewController::renderFinished(const SlidePicture& page) {
    // The page is photographed a moment later, once it has been drawn.
    Later(kPhotographDelayMs, [this, page] { cacheAndMoveOn(page); });
}

// The failed slide is not queued again; the next one is taken from the front, whether visible or
// not.
void SlidePickerViewController::renderFailed() {
    m_rendering = false;
    if (m_queue.empty())
        return;
    const int next = m_queue.front();
    m_queue.pop_front();
    startRenderingSlide(next);
}

// Picks the nearest source pixel without averaging. A 200 x 150 page reduced to 100 wide has scale
// 2, so thumbnail pixel (10, 20) comes from page pixel (20, 40).
SlidePicture SlidePickerViewController::Thumbnail(const SlidePicture& page, int width,
                                                  int height) {
    SlidePicture out;
    if (page.empty() || page.width <= 0 || width <= 0 || height <= 0)
        return out;
    out.width = width;
    out.height = height;
    // White shows wherever the page is too short: at 100 x 90 from a 200 x 150 page, rows 75 to 89
    // have no source and stay white.
    out.pixels.assign(size_t(width) * size_t(height), 0xFFFFFFFFu);
    // s = thumbnail width / page width; the top-left part of the page fills the thumbnail.
    const double scale = double(page.width) / double(width);
    for (int y = 0; y < height; ++y) {
        const int sy = int(y * scale);
        if (sy >= page.height)
            break;
        for (int x = 0; x < width; ++x) {
            // The clamp keeps floating-point rounding from stepping past the last column.
            const int sx = std::min(page.width - 1, int(x * scale));
            out.pixels[size_t(y) * size_t(width) + size_t(x)] =
                page.pixels[size_t(sy) * size_t(page.width) + size_t(sx)];
        }
    }
    return out;
}

void SlidePickerViewController::cacheAndMoveOn(SlidePicture page) {
    m_rendering = false;
    ConsoleLog("Successfully rendered slide %d", m_rendererTag);
    const SlidePicture thumb = Thumbnail(page, m_thumbWidth, m_thumbHeight);
    const auto [lowest, highest] = m_list.visibleRows();
    cacheImage(thumb, m_rendererTag);
    // The picture is cached before the list is told, so the row's new request finds it instead of
    // starting another render. With no visible rows, (INT_MAX, 0) makes this test fail.
    if (m_rendererTag >= lowest && m_rendererTag <= highest)
        m_list.rowImageChanged(m_rendererTag);

    // Visible rows go first; the ones passed over keep their order at the end of the queue.
    std::deque<int> passed;
    // With rows 10 to 14 visible and a queue of 3, 5, 11, 12, slide 11 renders next and the queue
    // becomes 12, 3, 5.
    while (!m_queue.empty()) {
        const int next = m_queue.front();
        m_queue.pop_front();
        if (next >= lowest && next <= highest) {
            m_queue.insert(m_queue.end(), passed.begin(), passed.end());
            startRenderingSlide(next);
            return;
        }
        passed.push_back(next);
    }
    // No queued slide is visible, so the queue is back in its original order and its front is
    // taken.
    m_queue = std::move(passed);
    if (m_queue.empty())
        return;
    const int next = m_queue.front();
    m_queue.pop_front();
    startRenderingSlide(next);
}

// Both forms put the new slide at row + 1. After inserting below row 2, cached slides 2, 3, 4
// become 2, 4, 5, and row 3 has no picture until it is rendered.
void SlidePickerViewController::insertSlide(int row, bool duplicate) {
    if (m_file == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = duplicate ? m_file->engine().duplicateSlide(m_file->file(), row)
                       : m_file->engine().insertSlide(m_file->file(), row + 1);
    }
    if (rc != kResultOk)
        return;
    m_edited = true;
    for (CachedSlide& cached : m_cache)
        if (cached.slideIndex >= row + 1)
            cached.slideIndex++;
    if (m_currentSlide >= row + 1)
        m_currentSlide++;
    m_numSlides++;
    m_list.rowInserted(row + 1);
}

void SlidePickerViewController::deleteRow(int row) {
    if (m_file == nullptr || !canEditRows() || row < 0 || row >= m_numSlides)
        return;
    ResultCode rc = kResultOk;
    ResultCode caretBack = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        const StagewellEngineCalls& engine = m_file->engine();
        sgw_file* file = m_file->file();
        sgw_view_mode view = sgw_view_mode(3);
        int slide = -1;
        uint32_t start = 0, end = 0;
        rc = engine.getSelection(file, &view, &slide, &start, &end);
        // Only a caret in this slide's own notes needs moving out and putting back.
        const bool inNotes = rc == kResultOk && view == kSgwViewNotes && slide == row;
        if (inNotes) {
            // The caret leaves the note that goes with the slide.
            uint32_t from = 0, to = 0;
            rc = engine.getSlideCharacterRange(file, kSgwViewOutline, row, &from, &to);
            if (rc == kResultOk)
                rc = engine.setSelection(file, kSgwViewOutline, from, from);
        }
        // Reached with success only if the selection was read and any caret move worked; otherwise
        // the slide stays.
        if (rc == kResultOk)
            rc = engine.deleteSlide(file, row);
        if (rc == kResultOk && inNotes) {
            uint32_t at = start;
            // The next slide normally takes over this index, but the last one has no successor, so
            // the caret goes to the start of the previous slide's notes. m_numSlides is still the
            // old count here, and canEditRows ensures that row - 1 exists.
            if (row == m_numSlides - 1) {
                uint32_t from = 0, to = 0;
                caretBack = engine.getSlideCharacterRange(file, kSgwViewNotes, row - 1, &from, &to);
                at = from;
            }
            if (caretBack == kResultOk)
                caretBack = engine.setSelection(file, kSgwViewNotes, at, at);
        }
    }
    if (rc != kResultOk) {
        ConsoleLog("Error Deleting Slide");
        return;
    }
    // The slide is gone whatever became of the caret: the rows and the count follow it.
    if (caretBack != kResultOk)
        ConsoleLog("Error Deleting Slide");
    m_edited = true;
    // Removed before the shift, or the deleted slide and its successor would share an index.
    // Deleting 2 turns cached 1, 2, 3, 4 into 1, 2, 3.
    removeCachedSlide(row);
    for (CachedSlide& cached : m_cache)
        if (cached.slideIndex > row)
            cached.slideIndex--;
    if (m_currentSlide > row)
        m_currentSlide--;
    if (m_renderer.isLoading())
        m_renderer.stopLoading();
    m_rendering = false;
    // Queued numbers date from before the deletion, so they are dropped, not renumbered.
    m_queue.clear();
    m_numSlides--;
    // Deleting the last slide while it is current moves the selection to the new last one; -1
    // stays -1.
    m_currentSlide = std::min(m_currentSlide, m_numSlides - 1);
    m_list.rowDeleted(row);
    Later(kReloadAfterDeleteMs, [this] { m_list.reloadRows(); });
}

void SlidePickerViewController::moveRow(int from, int to) {
    if (m_file == nullptr || from == to || from < 0 || to < 0 || from >= m_numSlides ||
        to >= m_numSlides)
        return;
    // order[i] is the old index of the slide that ends up at i. With 5 slides, moving 1 to 3 gives
    // 0, 2, 3, 1, 4; moving 3 to 1 gives 0, 3, 1, 2, 4. The engine gets no length, so there must
    // be one entry per slide.
    std::vector<uint32_t> order(static_cast<size_t>(m_numSlides));
    for (int i = 0; i < m_numSlides; ++i) {
        int entry = i;
        if (i == to)
            entry = from;
        else if (from < to && i >= from && i < to)
            entry = i + 1;
        else if (from > to && i > to && i <= from)
            entry = i - 1;
        order[size_t(i)] = uint32_t(entry);
        ConsoleLog("Move slide %d to %d", entry, i);
    }
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = m_file->engine().setSlideOrder(m_file->file(), order.data());
    }
    if (rc != kResultOk) {
        AlertRequest alert;
        alert.title = Localized("Error Reordering Slides");
        ConsoleLog("Reordering slides failed (0x%lx)", static_cast<unsigned long>(rc));
        alert.message =
            LocalizedWith("The slides could not be reordered: %@.", "%@", AlertReason(rc));
        alert.buttons = {Localized("OK")};
        alert.cancelIndex = 0;
        m_list.showAlert(alert);
        // The engine kept the old order, so the rows are reloaded to show it again.
        m_list.reloadRows();
        return;
    }
    m_edited = true;
    // Reads the order backwards: in 0, 2, 3, 1, 4, old slide 3 is found at position 2. Cached
    // pictures are kept and only renumbered.
    auto newPosition = [&order](int old) {
        for (size_t i = 0; i < order.size(); ++i)
            if (int(order[i]) == old)
                return int(i);
        return old;
    };
    for (CachedSlide& cached : m_cache)
        cached.slideIndex = newPosition(cached.slideIndex);
    if (m_currentSlide >= 0)
        m_currentSlide = newPosition(m_currentSlide);
    if (m_renderer.isLoading()) {
        m_rendererTag = -1;
        m_renderer.stopLoading();
        m_rendering = false;
        m_queue.clear();
        Later(kReloadAfterMoveMs, [this] { m_list.reloadRows(); });
    }
}
