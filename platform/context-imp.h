// What platform files that draw share: the definitions behind the opaque types of
// platform/context.h. Includes Cairo; only platform/*.cpp may include this header.
#pragma once

#include <cairo.h>

#include <atomic>
#include <vector>

#include "platform/context.h"

namespace pf {

/// A fill pattern: a Cairo pattern (a surface pattern of one cell, repeated, for hatches).
struct Pattern {
    std::atomic<int> refs{1};
    cairo_pattern_t* pattern = nullptr;
};

/// The parts of the graphics state that Cairo has no room for: separate fill and stroke
/// sources, and the text font. Saved and restored together with Cairo's own state (clip,
/// transformation, line width, dash, antialiasing).
struct GState {
    double fill[4] = {0, 0, 0, 1};
    double stroke[4] = {0, 0, 0, 1};
    Pattern* fillPattern = nullptr; // one reference held
    Font* font = nullptr;           // one reference held
    double fontSize = 0;
    double charSpacing = 0;
};

struct Context {
    std::atomic<int> refs{1};
    cairo_t* cr = nullptr;
    cairo_surface_t* surface = nullptr; // the target, one reference held
    GState gs;
    std::vector<GState> saved;
    /// Not part of the graphics state: save and restore leave it alone.
    Affine textMatrix = {1, 0, 0, 1, 0, 0};
    // Font selection last handed to Cairo, so that runs of glyphs skip setting it again.
    const void* selectedFace = nullptr;
    cairo_matrix_t selectedMatrix = {};
};

struct Layer {
    std::atomic<int> refs{1};
    cairo_surface_t* surface = nullptr;
    Context* ctx = nullptr;
    int width = 0;
    int height = 0;
};

/// Makes a context drawing into a surface (takes its own reference on it).
Context* CreateContextForSurface(cairo_surface_t* surface);
/// Sets Cairo's source to the fill colour or pattern, or to the stroke colour.
void UseFillSource(Context* ctx);
void UseStrokeSource(Context* ctx);

} // namespace pf
