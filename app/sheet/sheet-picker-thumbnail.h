// One thumbnail of the sheet picker's strip, free of the toolkit: what it shows (the sheet's
// picture, a chart sheet's card, or the dashed placeholder) and its render. The engine draws
// the sheet's top-left region at 72 dots per inch times the screen's pixel scale (the engine's
// 100 % zoom in points) into a surface borrowed from the shared tile cache, on the strip's
// serial queue; the pixels are copied into a picture the thumbnail keeps and the surface goes
// back to the cache at once. A chart sheet is never rendered. An answer for a sheet the
// thumbnail no longer shows is dropped; a failed render leaves the placeholder.
//
// Main thread only, but for the render itself, which runs on the queue under the file lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/views/tile-job-queue.h"
#include "app/sheet/tile-operation.h"
#include "app/ui/device-profile.h"

class GridwellFile;

/// A rendered sheet: `width` x `height` words 0x00RRGGBB, drawn at `dpi`.
struct SheetThumbPicture {
    int width = 0;
    int height = 0;
    int dpi = 0;
    int sheet = -1;
    std::vector<uint32_t> pixels;
};

/// The content rectangle inside a thumbnail of `bounds` size: (5, 0, w - 10, h - 10); the
/// placeholder's dashed outline is (5, 5, w - 20, h - 20).
RectF SheetThumbContentRect(SizeF bounds);
RectF SheetThumbPlaceholderRect(SizeF bounds);

class SheetPickerThumbnail {
public:
    enum class Look { kNothing, kChartCard, kPicture, kPlaceholder };

    /// A thumbnail of sheet `sheet` on a screen of `scale` pixels per point.
    SheetPickerThumbnail(std::shared_ptr<GridwellFile> file, int sheet, double scale);
    /// Cancels its pending render.
    ~SheetPickerThumbnail();
    SheetPickerThumbnail(const SheetPickerThumbnail&) = delete;
    SheetPickerThumbnail& operator=(const SheetPickerThumbnail&) = delete;

    void setOperationQueue(grid::TileJobQueue* queue) { m_queue = queue; }
    int sheetNumber() const { return m_sheet; }
    /// Another sheet drops the picture and asks for a redraw; the same number changes nothing.
    void setSheetNumber(int sheet);
    /// The thumbnail's size in points; the picture of another pixel size is dropped at the next
    /// draw.
    void setBoundsSize(SizeF size) { m_bounds = size; }
    SizeF boundsSize() const { return m_bounds; }

    /// What to draw now. A worksheet without a picture of the content rectangle's pixel size
    /// schedules its render (the previous request cancelled), unless its last render failed.
    Look draw();
    const SheetThumbPicture* picture() const { return m_picture.get(); }

    /// A render's answer on the main thread (the queue's completion calls it; tests call it to
    /// deliver a late answer). A picture for another sheet is dropped; none means it failed.
    void didRenderSheet(int sheet, std::shared_ptr<SheetThumbPicture> picture);

    /// Asked whenever the look changes (a picture arrived: fade in).
    std::function<void(bool fadeIn)> changed;
    /// Engine calls of the renders (tests make one fail).
    SheetTileRenderCalls calls;

    // Read by the tests.
    int rendersQueued() const { return m_rendersQueued; }
    bool renderPending() const { return m_job != nullptr; }
    bool renderFailed() const { return m_failed; }

private:
    void ScheduleRender();

    std::shared_ptr<GridwellFile> m_file;
    int m_sheet;
    double m_scale;
    SizeF m_bounds;
    grid::TileJobQueue* m_queue = nullptr;
    std::shared_ptr<grid::TileJob> m_job;
    std::shared_ptr<SheetThumbPicture> m_picture;
    std::shared_ptr<bool> m_alive;
    bool m_failed = false;
    int m_rendersQueued = 0;
};
