// Drawing contexts and layers over Cairo image surfaces.
#include "platform/context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/context-imp.h"
#include "platform/font-imp.h"

namespace pf {
namespace {

void ReleaseGState(GState& gs) {
    ReleasePattern(gs.fillPattern);
    gs.fillPattern = nullptr;
    ReleaseFont(gs.font);
    gs.font = nullptr;
}

GState CopyGState(const GState& gs) {
    GState copy = gs;
    RetainPattern(copy.fillPattern);
    RetainFont(copy.font);
    return copy;
}

std::vector<Context*>& CurrentStack() {
    thread_local std::vector<Context*> stack;
    return stack;
}

} // namespace

Pattern* RetainPattern(Pattern* pattern) {
    if (pattern != nullptr)
        pattern->refs.fetch_add(1, std::memory_order_relaxed);
    return pattern;
}

void ReleasePattern(Pattern* pattern) {
    if (pattern == nullptr || pattern->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (pattern->pattern != nullptr)
        cairo_pattern_destroy(pattern->pattern);
    delete pattern;
}

Context* CreateContextForSurface(cairo_surface_t* surface) {
    if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        return nullptr;
    }
    // Glyph outlines as designed: positions and widths come from the fonts' advances.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    auto* ctx = new Context;
    ctx->cr = cr;
    ctx->surface = cairo_surface_reference(surface);
    return ctx;
}

Context* CreateBitmapContext(void* pixels, int width, int height, int rowBytes) {
    if (pixels == nullptr || width <= 0 || height <= 0 || rowBytes % 4 != 0 ||
        rowBytes < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width))
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, width, height, rowBytes);
    Context* ctx = CreateContextForSurface(s);
    cairo_surface_destroy(s);
    return ctx;
}

Context* RetainContext(Context* ctx) {
    if (ctx != nullptr)
        ctx->refs.fetch_add(1, std::memory_order_relaxed);
    return ctx;
}

void ReleaseContext(Context* ctx) {
    if (ctx == nullptr || ctx->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ReleaseGState(ctx->gs);
    for (GState& gs : ctx->saved)
        ReleaseGState(gs);
    cairo_destroy(ctx->cr);
    cairo_surface_destroy(ctx->surface);
    delete ctx;
}

void FlushContext(Context* ctx) {
    if (ctx != nullptr)
        cairo_surface_flush(ctx->surface);
}

void MarkContextDirty(Context* ctx) {
    if (ctx != nullptr)
        cairo_surface_mark_dirty(ctx->surface);
}

void PushCurrentContext(Context* ctx) {
    CurrentStack().push_back(ctx);
}
void PopCurrentContext() {
    if (!CurrentStack().empty())
        CurrentStack().pop_back();
}
Context* CurrentContext() {
    return CurrentStack().empty() ? nullptr : CurrentStack().back();
}

Layer* CreateLayer(int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    Context* ctx = CreateContextForSurface(s);
    if (ctx == nullptr) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto* layer = new Layer;
    layer->surface = s;
    layer->ctx = ctx;
    layer->width = width;
    layer->height = height;
    return layer;
}

Layer* RetainLayer(Layer* layer) {
    if (layer != nullptr)
        layer->refs.fetch_add(1, std::memory_order_relaxed);
    return layer;
}

void ReleaseLayer(Layer* layer) {
    if (layer == nullptr || layer->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ReleaseContext(layer->ctx);
    cairo_surface_destroy(layer->surface);
    delete layer;
}

void GetLayerSize(const Layer* layer, int* width, int* height) {
    if (width != nullptr)
        *width = layer != nullptr ? layer->width : 0;
    if (height != nullptr)
        *height = layer != nullptr ? layer->height : 0;
}

Context* GetLayerContext(Layer* layer) {
    return layer != nullptr ? layer->ctx : nullptr;
}

void DrawLayerAt(Context* ctx, Layer* layer, double x, double y) {
    if (ctx == nullptr || layer == nullptr)
        return;
    cairo_surface_flush(layer->surface);
    cairo_save(ctx->cr);
    cairo_set_source_surface(ctx->cr, layer->surface, x, y);
    cairo_paint(ctx->cr);
    cairo_restore(ctx->cr);
}

const uint8_t* GetLayerPixels(Layer* layer, int* rowBytes) {
    if (layer == nullptr)
        return nullptr;
    cairo_surface_flush(layer->surface);
    if (rowBytes != nullptr)
        *rowBytes = cairo_image_surface_get_stride(layer->surface);
    return cairo_image_surface_get_data(layer->surface);
}

void SaveGState(Context* ctx) {
    if (ctx == nullptr)
        return;
    cairo_save(ctx->cr);
    ctx->saved.push_back(CopyGState(ctx->gs));
}

void RestoreGState(Context* ctx) {
    if (ctx == nullptr || ctx->saved.empty())
        return;
    cairo_restore(ctx->cr);
    ReleaseGState(ctx->gs);
    ctx->gs = ctx->saved.back();
    ctx->saved.pop_back();
    ctx->selectedFace = nullptr;
}

void SetFillColor(Context* ctx, double r, double g, double b, double a) {
    if (ctx == nullptr)
        return;
    ReleasePattern(ctx->gs.fillPattern);
    ctx->gs.fillPattern = nullptr;
    ctx->gs.fill[0] = r;
    ctx->gs.fill[1] = g;
    ctx->gs.fill[2] = b;
    ctx->gs.fill[3] = a;
}

void SetStrokeColor(Context* ctx, double r, double g, double b, double a) {
    if (ctx == nullptr)
        return;
    ctx->gs.stroke[0] = r;
    ctx->gs.stroke[1] = g;
    ctx->gs.stroke[2] = b;
    ctx->gs.stroke[3] = a;
}

void SetFillPattern(Context* ctx, Pattern* pattern) {
    if (ctx == nullptr)
        return;
    RetainPattern(pattern);
    ReleasePattern(ctx->gs.fillPattern);
    ctx->gs.fillPattern = pattern;
}

void SetLineWidth(Context* ctx, double width) {
    if (ctx != nullptr)
        cairo_set_line_width(ctx->cr, width);
}

void SetLineDash(Context* ctx, double phase, const double* lengths, size_t count) {
    if (ctx != nullptr)
        cairo_set_dash(ctx->cr, count > 0 ? lengths : nullptr, int(count), phase);
}

void SetShouldAntialias(Context* ctx, bool on) {
    if (ctx != nullptr)
        cairo_set_antialias(ctx->cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void ConcatCTM(Context* ctx, const Affine& m) {
    if (ctx == nullptr)
        return;
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    cairo_transform(ctx->cr, &cm);
    ctx->selectedFace = nullptr;
}

void SetCharacterSpacing(Context* ctx, double spacing) {
    if (ctx != nullptr)
        ctx->gs.charSpacing = spacing;
}

void UseFillSource(Context* ctx) {
    if (ctx->gs.fillPattern != nullptr && ctx->gs.fillPattern->pattern != nullptr)
        cairo_set_source(ctx->cr, ctx->gs.fillPattern->pattern);
    else
        cairo_set_source_rgba(ctx->cr, ctx->gs.fill[0], ctx->gs.fill[1], ctx->gs.fill[2],
                              ctx->gs.fill[3]);
}

void UseStrokeSource(Context* ctx) {
    cairo_set_source_rgba(ctx->cr, ctx->gs.stroke[0], ctx->gs.stroke[1], ctx->gs.stroke[2],
                          ctx->gs.stroke[3]);
}

void BeginPath(Context* ctx) {
    if (ctx != nullptr)
        cairo_new_path(ctx->cr);
}
void MoveTo(Context* ctx, double x, double y) {
    if (ctx != nullptr)
        cairo_move_to(ctx->cr, x, y);
}
void LineTo(Context* ctx, double x, double y) {
    if (ctx != nullptr)
        cairo_line_to(ctx->cr, x, y);
}
void CurveTo(Context* ctx, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (ctx != nullptr)
        cairo_curve_to(ctx->cr, x1, y1, x2, y2, x3, y3);
}
void ClosePath(Context* ctx) {
    if (ctx != nullptr)
        cairo_close_path(ctx->cr);
}
void AddRect(Context* ctx, double x, double y, double width, double height) {
    if (ctx != nullptr)
        cairo_rectangle(ctx->cr, x, y, width, height);
}

void AddEllipseInRect(Context* ctx, double x, double y, double width, double height) {
    if (ctx == nullptr || width == 0 || height == 0)
        return;
    cairo_save(ctx->cr);
    cairo_translate(ctx->cr, x + width / 2, y + height / 2);
    cairo_scale(ctx->cr, width / 2, height / 2);
    cairo_new_sub_path(ctx->cr);
    cairo_arc(ctx->cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(ctx->cr);
    cairo_restore(ctx->cr); // the path stays, in user coordinates
}

void FillPath(Context* ctx, bool evenOdd) {
    if (ctx == nullptr)
        return;
    cairo_set_fill_rule(ctx->cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    UseFillSource(ctx);
    cairo_fill(ctx->cr);
}

void StrokePath(Context* ctx) {
    if (ctx == nullptr)
        return;
    UseStrokeSource(ctx);
    cairo_stroke(ctx->cr);
}

void ClipPath(Context* ctx, bool evenOdd) {
    if (ctx == nullptr)
        return;
    cairo_set_fill_rule(ctx->cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(ctx->cr);
}

void ClipToRect(Context* ctx, double x, double y, double width, double height) {
    if (ctx == nullptr)
        return;
    cairo_new_path(ctx->cr);
    cairo_rectangle(ctx->cr, x, y, width, height);
    cairo_set_fill_rule(ctx->cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(ctx->cr);
}

void FillRect(Context* ctx, double x, double y, double width, double height) {
    if (ctx == nullptr)
        return;
    cairo_new_path(ctx->cr);
    cairo_rectangle(ctx->cr, x, y, width, height);
    FillPath(ctx, false);
}

void StrokeRect(Context* ctx, double x, double y, double width, double height) {
    if (ctx == nullptr)
        return;
    cairo_new_path(ctx->cr);
    cairo_rectangle(ctx->cr, x, y, width, height);
    StrokePath(ctx);
}

void SetTextMatrix(Context* ctx, const Affine& m) {
    if (ctx != nullptr)
        ctx->textMatrix = m;
}

Affine GetTextMatrix(const Context* ctx) {
    return ctx != nullptr ? ctx->textMatrix : Affine{1, 0, 0, 1, 0, 0};
}

void SetTextDrawingModeFill(Context*) {
    // Filled glyphs are the only mode drawn here.
}

void SetFont(Context* ctx, Font* font, double size) {
    if (ctx == nullptr)
        return;
    RetainFont(font);
    ReleaseFont(ctx->gs.font);
    ctx->gs.font = font;
    ctx->gs.fontSize = size;
}

namespace {

/// Hands the context's font, at the text matrix's size, to Cairo (unless it has it already)
/// and the fill as the source. False when nothing can be drawn with it.
bool SelectTextFont(Context* ctx) {
    if (ctx == nullptr || ctx->gs.font == nullptr || ctx->gs.font->data->cairoFace == nullptr)
        return false;
    const Affine& t = ctx->textMatrix;
    const double s = ctx->gs.fontSize;
    // Glyph space is y-up in the text matrix and y-down in Cairo's font matrix.
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a * s, t.b * s, -t.c * s, -t.d * s, 0, 0);
    if (!std::isfinite(m.xx) || !std::isfinite(m.yy) ||
        m.xx * m.yy - m.xy * m.yx == 0) // a singular matrix would put Cairo in error
        return false;
    cairo_t* cr = ctx->cr;
    if (ctx->selectedFace != ctx->gs.font->data->cairoFace ||
        std::memcmp(&m, &ctx->selectedMatrix, sizeof m) != 0) {
        cairo_set_font_face(cr, ctx->gs.font->data->cairoFace);
        cairo_set_font_matrix(cr, &m);
        ctx->selectedFace = ctx->gs.font->data->cairoFace;
        ctx->selectedMatrix = m;
    }
    UseFillSource(ctx);
    return true;
}

static_assert(sizeof(Glyph) == sizeof(cairo_glyph_t) &&
              offsetof(Glyph, index) == offsetof(cairo_glyph_t, index) &&
              offsetof(Glyph, x) == offsetof(cairo_glyph_t, x) &&
              offsetof(Glyph, y) == offsetof(cairo_glyph_t, y));

} // namespace

void ShowGlyphAt(Context* ctx, uint16_t glyph, double x, double y) {
    if (!SelectTextFont(ctx))
        return;
    cairo_glyph_t g = {glyph, x, y};
    cairo_show_glyphs(ctx->cr, &g, 1);
}

namespace {

/// The device pixels that a glyph's ink touches (right and bottom exclusive); false for a glyph
/// without ink (a space).
bool GlyphDeviceBox(cairo_t* cr, cairo_scaled_font_t* font, const cairo_glyph_t& glyph,
                    double box[4]) {
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(font, &glyph, 1, &e);
    if (e.width <= 0 || e.height <= 0)
        return false;
    const double x0 = glyph.x + e.x_bearing, y0 = glyph.y + e.y_bearing;
    const double xs[4] = {x0, x0 + e.width, x0, x0 + e.width};
    const double ys[4] = {y0, y0, y0 + e.height, y0 + e.height};
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
    }
    // Coverage lies in the pixels that the ink box touches, no further.
    box[0] = std::floor(box[0]);
    box[1] = std::floor(box[1]);
    box[2] = std::ceil(box[2]);
    box[3] = std::ceil(box[3]);
    return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
           std::isfinite(box[3]);
}

} // namespace

void ShowGlyphs(Context* ctx, const Glyph* glyphs, size_t count) {
    if (glyphs == nullptr || count == 0 || count > size_t(INT_MAX) || !SelectTextFont(ctx))
        return;
    cairo_t* cr = ctx->cr;
    const auto* all = reinterpret_cast<const cairo_glyph_t*>(glyphs);
    // Cairo composites glyphs of one call through a shared mask once their ink overlaps, and
    // antialiased edges then blend differently from glyphs drawn one by one. A glyph whose
    // ink pixels meet those of the call so far starts a new call, so the pixels are those of
    // drawing each glyph on its own.
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    double run[4] = {0, 0, 0, 0};
    bool runHasInk = false;
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        double box[4];
        if (!GlyphDeviceBox(cr, font, all[i], box))
            continue;
        if (runHasInk && box[0] < run[2] && run[0] < box[2] && box[1] < run[3] && run[1] < box[3]) {
            cairo_show_glyphs(cr, all + start, int(i - start));
            start = i;
            runHasInk = false;
        }
        if (!runHasInk) {
            std::copy(box, box + 4, run);
            runHasInk = true;
        } else {
            run[0] = std::min(run[0], box[0]);
            run[1] = std::min(run[1], box[1]);
            run[2] = std::max(run[2], box[2]);
            run[3] = std::max(run[3], box[3]);
        }
    }
    cairo_show_glyphs(cr, all + start, int(count - start));
}

} // namespace pf
