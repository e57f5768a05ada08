// Linear gradients as Cairo linear patterns.
#include "platform/draw-gradient.h"

#include "platform/context-imp.h"

namespace pf {

bool DrawLinearGradient(Context* ctx, double x0, double y0, double x1, double y1,
                        const double from[4], const double to[4], bool extend) {
    if (ctx == nullptr)
        return true;
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(p);
        return false;
    }
    cairo_pattern_add_color_stop_rgba(p, 0, from[0], from[1], from[2], from[3]);
    cairo_pattern_add_color_stop_rgba(p, 1, to[0], to[1], to[2], to[3]);
    cairo_pattern_set_extend(p, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(ctx->cr);
    cairo_set_source(ctx->cr, p);
    cairo_paint(ctx->cr);
    cairo_restore(ctx->cr);
    cairo_pattern_destroy(p);
    return true;
}

} // namespace pf
