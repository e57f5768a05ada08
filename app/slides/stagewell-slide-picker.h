// The slide picker's list, free of the toolkit: one row per slide with a thumbnail and the
// slide's title, jumping to a slide, and in editing mode deleting, reordering, inserting and
// duplicating slides. Thumbnails are drawn as the slide view draws slides: the engine writes a
// one-slide copy ("slidePickerTemp" in the document's scratch folder), a renderer draws it at
// 200 x 150 and the picker reduces the picture to the thumbnail's width. One slide renders at
// a time; visible rows go before queued ones; loads wait while the list moves; at most 35
// thumbnails are kept, the least recently used dropped first. Main thread only; every engine
// call under the file object's lock.
#pragma once

#include "appbase/alerts.h"
#include "app/slides/slide-file-renderer.h"
#include "app/slides/stagewell-file.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IScheduler;

/// Draws one-slide files for the picker; the outcome goes to the picker's renderFinished or
/// renderFailed (never inside loadFile).
class ISlidePickerRenderer {
public:
    virtual ~ISlidePickerRenderer() = default;
    virtual void loadFile(const std::string& path) = 0;
    /// Ends a pending load (reported as a failure).
    virtual void stopLoading() = 0;
    virtual bool isLoading() const = 0;
};

/// What the picker asks of its list view.
class ISlidePickerListView {
public:
    virtual ~ISlidePickerListView() = default;
    /// The user drags the list or it decelerates.
    virtual bool listMoving() const = 0;
    /// The lowest and highest visible row; none: (INT_MAX, 0).
    virtual std::pair<int, int> visibleRows() const = 0;
    /// Row `row` has a new thumbnail.
    virtual void rowImageChanged(int row) = 0;
    virtual void reloadRows() = 0;
    virtual void rowInserted(int row) = 0;
    virtual void rowDeleted(int row) = 0;
    virtual void showAlert(const AlertRequest& request) = 0;
};

/// One entry of the thumbnail cache.
struct CachedSlide {
    int slideIndex = 0;
    SlidePicture image;
};

class SlidePickerViewController {
public:
    static constexpr int kRendererWidth = 200;
    static constexpr int kRendererHeight = 150;
    static constexpr size_t kCacheSize = 35;
    /// Slides 1 to this many are queued ahead when the list appears.
    static constexpr int kLookAhead = 33;
    static constexpr int kTitleUnits = 256;
    static constexpr int64_t kLoadRetryMs = 500;
    static constexpr int64_t kPhotographDelayMs = 200;
    static constexpr int64_t kReloadAfterDeleteMs = 500;
    static constexpr int64_t kReloadAfterMoveMs = 200;
    /// The popover's size on a tablet.
    static constexpr int kPopoverWidth = 420;
    static constexpr int kPopoverHeight = 480;

    /// `thumbWidth` x `thumbHeight`: the blank slide's size (the thumbnails' and the rows').
    /// What the pointers name must outlive the picker.
    SlidePickerViewController(std::shared_ptr<StagewellFile> file, IScheduler& scheduler,
                              ISlidePickerRenderer& renderer, ISlidePickerListView& list,
                              int thumbWidth, int thumbHeight);
    ~SlidePickerViewController();
    SlidePickerViewController(const SlidePickerViewController&) = delete;
    SlidePickerViewController& operator=(const SlidePickerViewController&) = delete;

    int numSlides() const { return m_numSlides; }
    int currentSlide() const { return m_currentSlide; }
    void setCurrentSlide(int slide) { m_currentSlide = slide; }
    bool edited() const { return m_edited; }
    /// Rows can be deleted and moved only with two slides or more.
    bool canEditRows() const { return m_numSlides >= 2; }
    const std::string& tempFilePath() const { return m_tempFilePath; }

    /// The list appeared: slides 1 to 33 (fewer in a shorter deck) are queued and slide 0
    /// renders.
    void loadView();
    /// A row is about to show: its thumbnail (none: the blank slide, and the slide is queued or
    /// rendered) and its title (at most 255 units).
    const SlidePicture* thumbnailForRow(int row);
    std::u16string titleForRow(int row);

    /// The renderer's outcome.
    void renderFinished(const SlidePicture& page);
    void renderFailed();

    /// The editing actions. Each reports through the list view.
    void insertSlide(int row, bool duplicate);
    void deleteRow(int row);
    void moveRow(int from, int to);
    /// A memory warning: the cache empties.
    void didReceiveMemoryWarning() { m_cache.clear(); }

    // What the tests read.
    const std::deque<int>& slideQueue() const { return m_queue; }
    const std::list<CachedSlide>& cachedSlides() const { return m_cache; }
    bool rendering() const { return m_rendering; }
    /// The slide the renderer works on or worked on last (-1 after a reorder stopped it).
    int rendererTag() const { return m_rendererTag; }

    /// Reduces a rendered page to the thumbnail: its top-left part, scaled to the width.
    static SlidePicture Thumbnail(const SlidePicture& page, int width, int height);

private:
    void startRenderingSlide(int slide);
    void queueSlideToRender(int slide);
    void loadRequest();
    void cacheAndMoveOn(SlidePicture page);
    const SlidePicture* findCachedSlide(int slide);
    void cacheImage(const SlidePicture& image, int slide);
    void removeCachedSlide(int slide);
    void Later(int64_t ms, std::function<void()> task);

    std::shared_ptr<StagewellFile> m_file;
    IScheduler& m_scheduler;
    ISlidePickerRenderer& m_renderer;
    ISlidePickerListView& m_list;
    int m_thumbWidth;
    int m_thumbHeight;
    int m_numSlides = 0;
    int m_currentSlide = -1;
    std::list<CachedSlide> m_cache;
    std::deque<int> m_queue;
    std::string m_tempFilePath;
    bool m_rendering = false;
    int m_rendererTag = 0;
    bool m_edited = false;
    std::vector<uint64_t> m_scheduled;
    std::shared_ptr<bool> m_alive;
};
