// Drawing contexts and layers of the platform's 2-D graphics, as the canvas uses them. The types
// are opaque here; platform files that draw define them through platform/context-imp.h.
// Coordinates of every context are y-down with the origin at the top-left corner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pf {

struct Context; // a drawing context: Cairo context plus the fill/stroke/text state we keep
struct Layer;   // an off-screen drawing surface with its own context
struct Pattern; // a fill pattern (made by the files that draw patterns)
struct Font;    // one face at a size (platform/font.h)

/// An affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    double a, b, c, d, tx, ty;
};

/// Callbacks of a coloured pattern: drawCell paints one cell into the given context.
struct PatternCallbacks {
    uint32_t version;
    void (*drawCell)(void* info, Context* cell);
    void (*releaseInfo)(void* info);
};

/// Callbacks through which an image decoder pulls bytes from a sequential source.
struct SequentialDataProviderCallbacks {
    uint32_t version;
    size_t (*getBytes)(void* info, void* buffer, size_t count);
    int64_t (*skipForward)(void* info, int64_t count);
    void (*rewind)(void* info);
    void (*releaseInfo)(void* info);
};

// --- Contexts ---------------------------------------------------------------------------------

/// A context drawing into caller-owned 32-bit pixels: each pixel a native-endian word with the
/// unused byte most significant, then red, green, blue; rows top to bottom, rowBytes apart
/// (a multiple of 4, at least 4 x width). Null when it cannot be made.
Context* CreateBitmapContext(void* pixels, int width, int height, int rowBytes);
Context* RetainContext(Context* ctx);
void ReleaseContext(Context* ctx);
/// Makes pending drawing visible in the pixels.
void FlushContext(Context* ctx);
/// Tells the context that its pixels were changed directly (after FlushContext).
void MarkContextDirty(Context* ctx);

/// The context of the paint in progress on this thread (what an on-screen canvas draws into),
/// or null outside a paint. A paint pushes its context for its duration.
void PushCurrentContext(Context* ctx);
void PopCurrentContext();
Context* CurrentContext();

// --- Layers -----------------------------------------------------------------------------------

/// A layer of width x height (opaque RGB, initially black). Null when it cannot be made.
Layer* CreateLayer(int width, int height);
Layer* RetainLayer(Layer* layer);
void ReleaseLayer(Layer* layer);
void GetLayerSize(const Layer* layer, int* width, int* height);
/// The layer's own context (owned by the layer).
Context* GetLayerContext(Layer* layer);
/// Draws the layer with its top-left corner at (x, y), under the context's clip.
void DrawLayerAt(Context* ctx, Layer* layer, double x, double y);
/// The layer's pixels in the bitmap format of CreateBitmapContext (for reading back).
const uint8_t* GetLayerPixels(Layer* layer, int* rowBytes);

/// Patterns are made by the files that draw them (platform/draw-pattern.h); anyone holding one
/// may keep or drop it.
Pattern* RetainPattern(Pattern* pattern);
void ReleasePattern(Pattern* pattern);

// --- Graphics state ---------------------------------------------------------------------------

void SaveGState(Context* ctx);
void RestoreGState(Context* ctx);
void SetFillColor(Context* ctx, double r, double g, double b, double a);
void SetStrokeColor(Context* ctx, double r, double g, double b, double a);
/// A pattern as the fill (replacing the fill colour until the next SetFillColor).
void SetFillPattern(Context* ctx, Pattern* pattern);
void SetLineWidth(Context* ctx, double width);
/// Dash lengths in user units; count 0 means solid.
void SetLineDash(Context* ctx, double phase, const double* lengths, size_t count);
void SetShouldAntialias(Context* ctx, bool on);
void ConcatCTM(Context* ctx, const Affine& m);
void SetCharacterSpacing(Context* ctx, double spacing);

// --- Paths, filling, stroking, clipping -------------------------------------------------------

void BeginPath(Context* ctx);
void MoveTo(Context* ctx, double x, double y);
void LineTo(Context* ctx, double x, double y);
void CurveTo(Context* ctx, double x1, double y1, double x2, double y2, double x3, double y3);
void ClosePath(Context* ctx);
void AddRect(Context* ctx, double x, double y, double width, double height);
void AddEllipseInRect(Context* ctx, double x, double y, double width, double height);
/// Fills and clears the current path with the fill colour or pattern.
void FillPath(Context* ctx, bool evenOdd);
/// Strokes and clears the current path with the stroke colour, line width and dash.
void StrokePath(Context* ctx);
/// Intersects the clip with the current path and clears the path.
void ClipPath(Context* ctx, bool evenOdd);
void ClipToRect(Context* ctx, double x, double y, double width, double height);
void FillRect(Context* ctx, double x, double y, double width, double height);
void StrokeRect(Context* ctx, double x, double y, double width, double height);

// --- Text -------------------------------------------------------------------------------------

/// The text matrix maps glyph space (y up, one unit per point of font size) to user space; the
/// identity would draw glyphs upside down in our y-down contexts, so canvases keep it flipped.
void SetTextMatrix(Context* ctx, const Affine& m);
Affine GetTextMatrix(const Context* ctx);
/// Text is drawn filled with the fill colour (the only drawing mode canvases use).
void SetTextDrawingModeFill(Context* ctx);
/// The font and size that ShowGlyphAt draws with.
void SetFont(Context* ctx, Font* font, double size);
/// Draws one glyph of the context's font with its origin (on the baseline) at (x, y).
void ShowGlyphAt(Context* ctx, uint16_t glyph, double x, double y);

/// A glyph of a run and its origin (laid out as Cairo's glyph record, so runs pass unchanged).
struct Glyph {
    unsigned long index;
    double x, y;
};
/// Draws a run of glyphs of the context's font in one call: the same pixels as ShowGlyphAt for
/// each in turn, with the font and matrix set up once.
void ShowGlyphs(Context* ctx, const Glyph* glyphs, size_t count);

// --- Output -----------------------------------------------------------------------------------

/// Writes 32-bit pixels (the bitmap format above) as an opaque RGB PNG file.
bool WritePNG(const char* path, const void* pixels, int width, int height, int rowBytes);
/// The same PNG in memory: replaces the contents of `png`. False when it cannot be encoded.
bool EncodePNG(const void* pixels, int width, int height, int rowBytes, std::vector<uint8_t>* png);

} // namespace pf
