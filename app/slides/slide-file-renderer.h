// The presentation screen's slide view: it shows the one-slide file the screen writes for the
// slide on show. Each load opens that file in an engine instance of its own and draws its one
// slide through the slides library's renderer (as `ostx slides render` draws a slide), fitted
// inside the view and centred, on a worker thread. Started, finished and failed reach the main
// thread through the poster in the order they happen; a new load or a stop ends the pending
// one as a failure, and its late result is dropped. No toolkit: the view shows the picture.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Pixels as 32-bit words 0xffRRGGBB, rows from the top, `width` words a row.
struct SlidePicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool empty() const { return pixels.empty(); }
};

/// Opens `path` (a presentation of any of the engine's formats) in a new engine instance with a
/// scratch folder of its own and draws its slide `slide` (from 0) `width` x `height` pixels,
/// fitted and centred on the margin colour. The instance and its folder go before it returns.
OSTX_NODISCARD ResultCode RenderPresentationSlide(const std::string& path, int slide, int width,
                                                  int height, SlidePicture* out);

/// The same for every slide, up to `maxSlides`, from one open; `out` gets one picture a slide.
OSTX_NODISCARD ResultCode RenderPresentationSlides(const std::string& path, size_t maxSlides,
                                                   int width, int height,
                                                   std::vector<SlidePicture>* out);

class SlideFileRenderer {
public:
    /// Runs a task on the main thread, later (never inside the call); callable from any thread.
    using Poster = std::function<void(std::function<void()> task)>;

    /// All optional; each is called on the main thread.
    struct Delegate {
        std::function<void()> didStartLoad;
        std::function<void(const SlidePicture& picture)> didFinishLoad;
        /// `cancelled`: a newer load or a stop ended it (`code` is then kErrRefusedInState).
        std::function<void(ResultCode code, bool cancelled)> didFailLoad;
    };

    explicit SlideFileRenderer(Poster post);
    /// Stops the worker; nothing is reported afterwards.
    ~SlideFileRenderer();
    SlideFileRenderer(const SlideFileRenderer&) = delete;
    SlideFileRenderer& operator=(const SlideFileRenderer&) = delete;

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    /// The size the next loads draw at, in device pixels (each side 1 to 16384).
    void setViewSize(int width, int height);
    int viewWidth() const { return m_width; }
    int viewHeight() const { return m_height; }

    /// Starts showing the file: takes a copy at once (the screen overwrites the file for the
    /// next slide), ends a pending load as a failure, reports the start and draws on the worker.
    /// A copy that cannot be taken fails the load (reported, as every outcome, through the
    /// poster).
    void loadFile(const std::string& path);
    /// Ends a pending load as a failure; nothing when none is pending.
    void stopLoading();
    bool isLoading() const { return m_pending != 0; }
    /// The last picture a load finished with (empty before).
    const SlidePicture& picture() const { return m_picture; }
    /// How many loads have finished with a picture.
    uint64_t finishedLoads() const { return m_finished; }

private:
    struct Worker;
    struct Job;
    void CancelPending();
    void ReplaceJob(std::optional<Job> job);
    void Finish(uint64_t generation, ResultCode code, SlidePicture picture);

    Poster m_post;
    Delegate m_delegate;
    int m_width = 1024;
    int m_height = 768;
    /// The generation of the pending load, 0 when none (main thread only).
    uint64_t m_pending = 0;
    uint64_t m_generation = 0;
    uint64_t m_finished = 0;
    SlidePicture m_picture;
    std::shared_ptr<bool> m_alive;
    std::unique_ptr<Worker> m_worker;
};
