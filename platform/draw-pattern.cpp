// Coloured patterns as Cairo raster-source patterns: Cairo asks for the cell whenever it paints
// with the pattern, and the cell is drawn then.
#include "platform/draw-pattern.h"

#include <new>

#include "platform/context-imp.h"

namespace pf {
namespace {

struct CellSource {
    const PatternCallbacks* callbacks;
    void* info;
    int width;
    int height;
};

const cairo_user_data_key_t kCellSourceKey = {};

cairo_surface_t* AcquireCell(cairo_pattern_t*, void* data, cairo_surface_t*,
                             const cairo_rectangle_int_t*) {
    auto* source = static_cast<CellSource*>(data);
    cairo_surface_t* cell =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, source->width, source->height);
    Context* ctx = CreateContextForSurface(cell);
    if (ctx != nullptr) {
        if (source->callbacks->drawCell != nullptr)
            source->callbacks->drawCell(source->info, ctx);
        cairo_surface_flush(cell);
        ReleaseContext(ctx);
    }
    return cell;
}

void ReleaseCell(cairo_pattern_t*, void*, cairo_surface_t* cell) {
    cairo_surface_destroy(cell);
}

void DestroyCellSource(void* data) {
    auto* source = static_cast<CellSource*>(data);
    if (source->callbacks->releaseInfo != nullptr)
        source->callbacks->releaseInfo(source->info);
    delete source;
}

} // namespace

Pattern* CreateColoredPattern(int cellWidth, int cellHeight, const PatternCallbacks* callbacks,
                              void* info) {
    if (callbacks == nullptr || cellWidth <= 0 || cellHeight <= 0)
        return nullptr;
    auto* source = new (std::nothrow) CellSource{callbacks, info, cellWidth, cellHeight};
    if (source == nullptr)
        return nullptr;
    cairo_pattern_t* p = cairo_pattern_create_raster_source(source, CAIRO_CONTENT_COLOR_ALPHA,
                                                            cellWidth, cellHeight);
    if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS ||
        cairo_pattern_set_user_data(p, &kCellSourceKey, source, DestroyCellSource) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(p);
        delete source;
        return nullptr;
    }
    cairo_raster_source_pattern_set_acquire(p, AcquireCell, ReleaseCell);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    auto* pattern = new (std::nothrow) Pattern;
    if (pattern == nullptr) {
        cairo_pattern_destroy(p);
        return nullptr;
    }
    pattern->pattern = p;
    return pattern;
}

} // namespace pf
