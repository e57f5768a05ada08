/*
 * Decides at each draw what a thumbnail shows and fetches the picture when it is missing. draw()
 * queues a ThumbRenderJob, whose run() renders and copies the pixels on the queue; its completion
 * hands the copy to didRenderSheet, which stores it and asks for a redraw. Three members steer
 * this: m_job marks a render under way, m_picture holds the result, and m_failed stops repeated
 * attempts.
 */
#include "app/sheet/sheet-picker-thumbnail.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "app/sheet/gridwell-file.h"
#include "app/sheet/sheet-names.h"
#include "app/sheet/tile-cache.h"

// Bounds under 10 points give a negative width or height, which draw() tests for before it
// schedules a render.
RectF SheetThumbContentRect(SizeF bounds) {
    return {5, 0, bounds.width - 10, bounds.height - 10};
}

RectF SheetThumbPlaceholderRect(SizeF bounds) {
    return {5, 5, bounds.width - 20, bounds.height - 20};
}

namespace {

// The engine's 100 % zoom is 72 dots per inch: three quarters of the grid's base resolution.
constexpr float kThumbZoom = 0.75f;

// A tile render of the sheet's top-left region whose pixels are copied off the borrowed
// surface before the surface goes back to the cache, all on the queue.
class ThumbRenderJob : public grid::TileJob {
public:
    ThumbRenderJob(TileOperation::Params params, int sheet, std::function<void(ThumbRenderJob&)> done)
        : m_op(std::move(params)), m_sheet(sheet), m_done(std::move(done)) {}

    void run() override {
        m_op.main();
        // Taken whether or not the render succeeded, so that a borrowed surface is handed back on
        // the failed and cancelled paths too.
        SurfaceRef surface = m_op.takeCanvas();
        if (m_op.rendered() && surface && !isCancelled()) {
            int rowBytes = 0;
            DRect size{};
            const auto* pixels = static_cast<const uint8_t*>(surface.get()->GetPixels32(&rowBytes));
            // A surface row may be longer than its visible pixels, never shorter. For a width of
            // 100 and rows of 512 bytes, each copy takes 400 bytes and the next one starts 512
            // further on, so the picture's rows end up packed without gaps.
            if (pixels != nullptr && surface.get()->GetCanvasSize(&size) == kResultOk &&
                size.width > 0 && size.height > 0 && rowBytes >= size.width * 4) {
                auto picture = std::make_shared<SheetThumbPicture>();
                picture->width = size.width;
                picture->height = size.height;
                picture->sheet = m_sheet;
                picture->pixels.resize(size_t(size.width) * size_t(size.height));
                for (int y = 0; y < size.height; ++y)
                    std::memcpy(&picture->pixels[size_t(y) * size_t(size.width)],
                                pixels + size_t(y) * size_t(rowBytes), size_t(size.width) * 4);
                // Set only once the copy is complete; a null picture is how the completion learns
                // that the render failed or was cancelled.
                m_picture = std::move(picture);
            }
        }
        // The surface is the cache's again at once: the grid's tiles share it.
        if (surface) {
            if (const std::shared_ptr<TileCache> cache = TileCache::existingTileCache())
                cache->returnSurfaceToCache(surface.get());
        }
    }
    void finished() override {
        if (m_done)
            m_done(*this);
    }

    int sheet() const { return m_sheet; }
    std::shared_ptr<SheetThumbPicture> picture() const { return m_picture; }

private:
    TileOperation m_op;
    int m_sheet;
    std::function<void(ThumbRenderJob&)> m_done;
    std::shared_ptr<SheetThumbPicture> m_picture;
};

} // namespace

// A scale of zero or less is taken as 1. The m_alive token dies with the thumbnail, which lets a
// late render answer notice that its target is gone.
SheetPickerThumbnail::SheetPickerThumbnail(std::shared_ptr<GridwellFile> file, int sheet,
                                           double scale)
    : m_file(std::move(file)), m_sheet(sheet), m_scale(scale > 0 ? scale : 1.0),
      m_alive(std::make_shared<bool>(true)) {}

SheetPickerThumbnail::~SheetPickerThumbnail() {
    if (m_job)
        m_job->cancel();
}

void SheetPickerThumbnail::setSheetNumber(int sheet) {
    if (sheet == m_sheet)
        return;
    m_sheet = sheet;
    m_picture.reset();
    m_failed = false;
    // The render under way is for the old sheet.
    if (m_job) {
        m_job->cancel();
        // draw() schedules nothing while m_job is set, so letting go of the cancelled job is what
        // allows the new sheet's render to start.
        m_job.reset();
    }
    if (changed)
        changed(false);
}

SheetPickerThumbnail::Look SheetPickerThumbnail::draw() {
    if (!m_file)
        return Look::kNothing;
    bool chart = false;
    if (IsChartSheet(*m_file, m_sheet, &chart) != kResultOk)
        return Look::kNothing;
    if (chart)
        return Look::kChartCard;
    const RectF content = SheetThumbContentRect(m_bounds);
    // Truncated to whole pixels: bounds of 820 x 410 at scale 2 give 810 x 400 points and 1620 x
    // 800 pixels. The render has to produce exactly this size, or its picture is dropped at the
    // next draw and rendered again.
    const int width = static_cast<int>(content.width * m_scale);
    const int height = static_cast<int>(content.height * m_scale);
    if (m_picture && m_picture->width == width && m_picture->height == height)
        return Look::kPicture;
    if (m_picture) {
        // Another size (a rotation): rendered again.
        m_picture.reset();
        m_failed = false;
    }
    // Draws can come often, so a pending job or an earlier failure keeps each of them from
    // queueing another render.
    if (!m_failed && !m_job && width > 0 && height > 0)
        ScheduleRender();
    return Look::kPlaceholder;
}

void SheetPickerThumbnail::ScheduleRender() {
    if (m_queue == nullptr)
        return;
    if (m_job)
        m_job->cancel();
    const RectF content = SheetThumbContentRect(m_bounds);
    TileOperation::Params params;
    params.file = m_file;
    params.sheetNumber = m_sheet;
    params.scale = kThumbZoom;
    params.contentsScale = static_cast<float>(m_scale);
    params.boundsSize = {static_cast<float>(content.width), static_cast<float>(content.height)};
    params.calls = calls;
    std::weak_ptr<bool> alive = m_alive;
    const int dpi = SheetTileDpi(kThumbZoom, static_cast<float>(m_scale));
    auto job = std::make_shared<ThumbRenderJob>(
        std::move(params), m_sheet, [this, alive, dpi](ThumbRenderJob& done) {
            // The callback holds a bare this, so the token is checked before any member is
            // touched. Destruction and completion both happen on the main thread, so the thumbnail
            // cannot vanish between the check and the use.
            if (alive.expired())
                return;
            std::shared_ptr<SheetThumbPicture> picture = done.picture();
            if (picture)
                picture->dpi = dpi;
            // A job replaced in the meantime must not clear its successor, which would then no
            // longer be cancelled with the thumbnail.
            if (m_job.get() == &done)
                m_job.reset();
            didRenderSheet(done.sheet(), std::move(picture));
        });
    // Stored before queueing, so the completion finds its own job in m_job however soon it comes.
    m_job = job;
    ++m_rendersQueued;
    m_queue->addOperation(std::move(job));
}

void SheetPickerThumbnail::didRenderSheet(int sheet, std::shared_ptr<SheetThumbPicture> picture) {
    // The thumbnail went on to another sheet meanwhile: its own render is on the way.
    if (sheet != m_sheet)
        return;
    if (!picture) {
        // The placeholder stays; no new render until the sheet or the size changes.
        m_failed = true;
        if (changed)
            changed(false);
        return;
    }
    m_picture = std::move(picture);
    m_failed = false;
    if (changed)
        changed(true);
}
