// The definition of pf::Font, shared by the platform files that draw text. Includes Cairo and
// FreeType; only platform/*.cpp may include this header.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/font.h"

namespace pf {

/// One face of a font file, opened once per process and kept: FreeType answers glyphs and
/// advances (under the face's lock, since a face is not safe to use from two threads) and
/// Cairo draws it through a face of its own.
struct FaceData {
    std::string path;
    int index = 0;
    FT_Face face = nullptr;
    std::mutex lock; // guards face and fallbacks
    cairo_font_face_t* cairoFace = nullptr;
    unsigned unitsPerEm = 1000;
    double ascent = 0;  // in em units (1.0 = one em)
    double descent = 0; // positive
    bool symbolMap = false;
    std::string postScriptName;
    std::string family;
    /// Fallback faces already chosen for characters this face lacks (null: none has it).
    std::unordered_map<char32_t, FaceData*> fallbacks;
};

struct Font {
    std::atomic<int> refs{1};
    FaceData* data = nullptr;
    double size = 0;
};

} // namespace pf
