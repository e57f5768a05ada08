/*
 * Draws presentation slides into pixel pictures, either at once for a caller that waits or on a
 * worker thread for a view. Both ways open the file in a Presentation and paint it with a Drawing,
 * which keeps its canvas while the size stays the same. A view load copies the file, leaves a job
 * in the worker's single slot and comes back as a posted Finish. The generation number ties these
 * steps together: a result whose number is no longer the pending one is dropped.
 */
#include "app/slides/slide-file-renderer.h"

#include "core/scratch.h"
#include "core/vfile.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace slide_file_renderer {

namespace bos = Brommel_Ostrane_Stagewell;

/// Widest and highest picture drawn (the renderer refuses more than 65,535; memory says less).
constexpr int kMaxSide = 16384;

/// An engine instance with a scratch folder of its own and, once opened, its document; both go
/// on every way out.
class Presentation {
public:
    Presentation() = default;
    Presentation(const Presentation&) = delete;
    Presentation& operator=(const Presentation&) = delete;
    // An Open that failed after getting its instance is given back here too, since m_file is set
    // by then. The document is closed before its instance is released.
    ~Presentation() {
        if (m_file == nullptr)
            return;
        sgw_file_close_file(m_file);
        sgw_release_file_instance(&m_file);
    }
    // Call once per object: m_file holds one instance, and a second call would overwrite it. The
    // path is read as UTF-8 and turned into UTF-16, which `wide` keeps in memory during the open
    // call.
    ResultCode Open(const std::string& path) {
        OSTX_TRY(sgw_get_file_instance(nullptr, nullptr, &m_file));
        const std::u16string wide = QDir::cleanPath(QString::fromStdString(path)).toStdU16String();
        sgw_file_signature signature{};
        sgw_file_format_type format = kSgwFormatUnknown;
        return sgw_file_open_file(m_file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                  &signature, &format);
    }
    sgw_file* Handle() const { return m_file; }

private:
    sgw_file* m_file = nullptr;
};

/// A bitmap canvas over fonts of its own, reused for pictures of one size.
class Drawing {
public:
    Drawing() = default;
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    ~Drawing() { Drop(); }

    // The picture is written only after the drawing and the pixel check succeed, so a failure
    // leaves `out` as the caller passed it. RenderPresentationSlide relies on this to hand back an
    // empty picture.
    ResultCode Draw(sgw_file* file, int slide, int width, int height, SlidePicture* out) {
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
            return kErrBadArgument;
        // Ten slides at 800 x 600 share one canvas; a call for 1024 x 768 then replaces it
        // together with its fonts.
        if (m_canvas == nullptr || m_width != width || m_height != height)
            OSTX_TRY(Create(width, height));
        OSTX_TRY(bos::DrawDocumentSlide(file, slide, m_canvas));
        int rowBytes = 0;
        const auto* pixels = static_cast<const uint8_t*>(m_canvas->GetPixels32(&rowBytes));
        if (pixels == nullptr || rowBytes < width * 4)
            return kErrFailed;
        out->width = width;
        out->height = height;
        // At the limit of 16384 a side this is 268,435,456 words, or 1 GiB.
        out->pixels.resize(size_t(width) * size_t(height));
        // A canvas row may be longer than a picture row, so the copy goes row by row. At width 10
        // with rowBytes 48, row 2 starts at byte 96 of the canvas but at word 20 of the picture.
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * rowBytes);
            uint32_t* target = out->pixels.data() + size_t(y) * width;
            for (int x = 0; x < width; ++x)
                target[x] = row[x] | 0xff000000u; // the canvas leaves its top byte unused
        }
        return kResultOk;
    }

private:
    // The size is recorded last. After a failed Init it is still 0 x 0, which matches no valid
    // request, so the next Draw builds everything again instead of using a half-made canvas.
    ResultCode Create(int width, int height) {
        Drop();
        m_fonts = new DFontManagerQuartz;
        OSTX_TRY(m_fonts->Init());
        m_canvas = new DCanvasQuartzBitmap;
        DRect rect{0, 0, width, height};
        OSTX_TRY(m_canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, m_fonts));
        m_width = width;
        m_height = height;
        return kResultOk;
    }
    // The canvas was set up with the fonts, so it is released first. The null checks let this run
    // on an empty or partly built object.
    void Drop() {
        if (m_canvas != nullptr)
            (void)m_canvas->ReleaseCanvas();
        m_canvas = nullptr;
        if (m_fonts != nullptr)
            (void)m_fonts->ReleaseFontManager();
        m_fonts = nullptr;
        m_width = m_height = 0;
    }

    DFontManagerQuartz* m_fonts = nullptr;
    DCanvasQuartzBitmap* m_canvas = nullptr;
    int m_width = 0;
    int m_height = 0;
};

} // namespace slide_file_renderer

namespace sfr = slide_file_renderer;

ResultCode RenderPresentationSlide(const std::string& path, int slide, int width, int height,
                                   SlidePicture* out) {
    if (out == nullptr)
        return kErrMissingObject;
    *out = SlidePicture{};
    sfr::Presentation presentation;
    OSTX_TRY(presentation.Open(path));
    sfr::Drawing drawing;
    return drawing.Draw(presentation.Handle(), slide, width, height, out);
}

ResultCode RenderPresentationSlides(const std::string& path, size_t maxSlides, int width,
                                    int height, std::vector<SlidePicture>* out) {
    if (out == nullptr)
        return kErrMissingObject;
    out->clear();
    sfr::Presentation presentation;
    OSTX_TRY(presentation.Open(path));
    int count = 0;
    OSTX_TRY(sgw_get_slide_count(presentation.Handle(), &count));
    sfr::Drawing drawing;
    // A count of 12 with maxSlides 5 draws 5. A negative count becomes 0, which gives kResultOk
    // with an empty `out`. Taking the minimum as size_t keeps a huge maxSlides from wrapping in
    // the cast to int.
    const int slides = int(std::min<size_t>(size_t(std::max(count, 0)), maxSlides));
    for (int i = 0; i < slides; ++i) {
        SlidePicture picture;
        if (ResultCode rc = drawing.Draw(presentation.Handle(), i, width, height, &picture)) {
            // One failing slide discards those already drawn, so callers never get part of a deck
            // with an error.
            out->clear();
            return rc;
        }
        out->push_back(std::move(picture));
    }
    return kResultOk;
}

/// The thread that opens and draws, with the one load it waits for (a newer load replaces a
/// waiting one) and the scratch folder that holds the copies it opens.
struct SlideFileRenderer::Job {
    uint64_t generation = 0;
    std::string copy;
    int width = 0;
    int height = 0;
};

// The mutex guards `job` and `stop`. The owner, flag, poster and folder are set before the thread
// starts and not changed while it runs, so they are read without the lock.
struct SlideFileRenderer::Worker {

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Job> job;
    bool stop = false;
    /// The newest generation asked for: a job older than it skips its drawing.
    std::atomic<uint64_t> newest{0};
    std::string folder;
    std::thread thread;
    SlideFileRenderer* owner = nullptr;
    std::weak_ptr<bool> alive;
    Poster post;

    void Run() {
        sfr::Drawing drawing; // kept between loads: the fonts and a canvas of the view's size
        for (;;) {
            Job next;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stop || job.has_value(); });
                // Stop wins over a waiting job; that job's copy goes with the folder in the
                // destructor.
                if (stop)
                    return;
                next = std::move(*job);
                // A moved-from optional still holds a value, so without the reset the next wait
                // would return at once.
                job.reset();
            }
            SlidePicture picture;
            ResultCode rc = kResultOk;
            {
                // The inner scope closes the document before its copy is removed below.
                sfr::Presentation presentation;
                rc = presentation.Open(next.copy);
                // An outdated job keeps kResultOk with an empty picture. That never reaches the
                // view, because Finish drops its generation.
                if (rc == kResultOk && newest.load() == next.generation)
                    rc = drawing.Draw(presentation.Handle(), 0, next.width, next.height, &picture);
            }
            std::error_code ignored;
            std::filesystem::remove(next.copy, ignored);
            // The task carries copies of what it needs, since the worker may be gone when it runs.
            // `self` is used only after the flag check, on the main thread.
            SlideFileRenderer* self = owner;
            std::weak_ptr<bool> live = alive;
            const uint64_t generation = next.generation;
            post([self, live, generation, rc, picture = std::move(picture)]() mutable {
                if (live.expired())
                    return;
                self->Finish(generation, rc, std::move(picture));
            });
        }
    }
};

SlideFileRenderer::SlideFileRenderer(Poster post)
    : m_post(std::move(post)), m_alive(std::make_shared<bool>(true)),
      m_worker(std::make_unique<Worker>()) {
    m_worker->owner = this;
    m_worker->alive = m_alive;
    m_worker->post = m_post;
    // Without a folder of its own every load fails (reported); the view stays usable.
    if (ScratchCreateUniqueFolder("sgw_view-", &m_worker->folder) != kResultOk)
        m_worker->folder.clear();
    // Started last, because Run reads the fields filled in above.
    m_worker->thread = std::thread([worker = m_worker.get()] { worker->Run(); });
}

SlideFileRenderer::~SlideFileRenderer() {
    // Dropping the flag first turns tasks already posted into no-ops. The folder goes only after
    // the join, when the worker can no longer be reading a copy in it.
    m_alive.reset();
    {
        std::lock_guard<std::mutex> lock(m_worker->mutex);
        m_worker->stop = true;
    }
    m_worker->wake.notify_all();
    m_worker->thread.join();
    if (!m_worker->folder.empty())
        (void)ScratchRemoveFolder(m_worker->folder.c_str());
}

void SlideFileRenderer::setViewSize(int width, int height) {
    // A side of 0 becomes 1 and 20000 becomes 16384. A job takes its size when it is queued, so
    // loads already started keep theirs.
    m_width = std::clamp(width, 1, sfr::kMaxSide);
    m_height = std::clamp(height, 1, sfr::kMaxSide);
}

void SlideFileRenderer::CancelPending() {
    if (m_pending == 0)
        return;
    // Cleared at once, so isLoading() is false and a late result is ignored even before the posted
    // failure is delivered.
    m_pending = 0;
    std::weak_ptr<bool> live = m_alive;
    Delegate* delegate = &m_delegate;
    m_post([live, delegate] {
        if (!live.expired() && delegate->didFailLoad)
            delegate->didFailLoad(kErrRefusedInState, true);
    });
}

void SlideFileRenderer::stopLoading() {
    CancelPending();
    // Using up a number without starting a load makes the worker skip the drawing of a job it has
    // already taken.
    m_worker->newest.store(++m_generation);
    ReplaceJob(std::nullopt);
}

void SlideFileRenderer::ReplaceJob(std::optional<Job> job) {
    std::optional<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_worker->mutex);
        // Only the swap happens under the lock; the file is removed after it, so the worker does
        // not wait for the disk.
        dropped = std::move(m_worker->job);
        m_worker->job = std::move(job);
    }
    // A load the worker never took leaves no copy behind.
    if (dropped) {
        std::error_code ignored;
        std::filesystem::remove(dropped->copy, ignored);
    }
    m_worker->wake.notify_one();
}

void SlideFileRenderer::loadFile(const std::string& path) {
    // The old load's failure is posted before the new load's start, so the delegate hears them in
    // that order. Numbers begin at 1, which leaves 0 to mean that nothing is pending.
    CancelPending();
    const uint64_t generation = ++m_generation;
    m_worker->newest.store(generation);
    m_pending = generation;
    std::weak_ptr<bool> live = m_alive;
    Delegate* delegate = &m_delegate;
    m_post([live, delegate] {
        if (!live.expired() && delegate->didStartLoad)
            delegate->didStartLoad();
    });

    std::string copy;
    std::error_code error;
    if (!m_worker->folder.empty()) {
        const std::filesystem::path source(path);
        // The number keeps copies apart: load 7 of a .pptx file becomes slide-7.pptx and cannot
        // overwrite slide-6.pptx while the worker reads it.
        copy = (std::filesystem::path(m_worker->folder) /
                ("slide-" + std::to_string(generation) + source.extension().string()))
                   .string();
        if (!std::filesystem::is_regular_file(source, error) ||
            !std::filesystem::copy_file(source, copy,
                                        std::filesystem::copy_options::overwrite_existing, error))
            copy.clear();
    }
    if (copy.empty()) {
        SlideFileRenderer* self = this;
        m_post([self, live, generation] {
            if (!live.expired())
                self->Finish(generation, kErrFileCannotOpen, SlidePicture{});
        });
        return;
    }
    ReplaceJob(Job{generation, copy, m_width, m_height});
}

void SlideFileRenderer::Finish(uint64_t generation, ResultCode code, SlidePicture picture) {
    // A load that a newer one or a stop ended was reported then.
    if (generation != m_pending)
        return;
    // Cleared before the delegate is called, so a callback may start another load without its
    // number being wiped afterwards.
    m_pending = 0;
    if (code != kResultOk) {
        if (m_delegate.didFailLoad)
            m_delegate.didFailLoad(code, false);
        return;
    }
    // Reached only on success: after a failed load picture() still returns the previous one.
    m_picture = std::move(picture);
    ++m_finished;
    if (m_delegate.didFinishLoad)
        m_delegate.didFinishLoad(m_picture);
}
