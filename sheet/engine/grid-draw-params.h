// What the grid renderer draws with: the canvas, resolutions, zoom, font manager and drawing
// origin of one open workbook's view, and the few operations that turn the renderer's requests
// (fill a rectangle, select a cell's font, draw or measure a text run, measure a font) into
// canvas and font-manager calls. Every position reaching the canvas is shifted by the drawing
// origin and by -1: the renderer's pixel 0 lies one pixel left of and above the canvas's.
#pragma once

#include "core/rect.h"
#include "core/result.h"
#include "core/vstring.h"

#include <cstdint>
#include <string>

class GDWTable;
class GDWState;
class ICanvas;
class IZuvFontManager;
struct biff_font;

struct gdw_draw_table_params_t {
    GDWTable* table = nullptr;
    ICanvas* canvas = nullptr;
    uint32_t dpi_h = 72;
    uint32_t dpi_v = 72;
    /// The resolution font sizes are related to (0: the vertical one).
    uint32_t font_dpi = 0;
    uint32_t zoom = 100;
    IZuvFontManager* font_mgr = nullptr;
    int32_t origin_x = 0;
    int32_t origin_y = 0;

    /// Fills (x, y, width, height) shifted by the origin and -1; with a clip (canvas
    /// coordinates) nothing outside it.
    OSTX_NODISCARD ResultCode draw_rect(int32_t x, int32_t y, int32_t width, int32_t height,
                                        const DRGBValue& colour, const DRect* clip = nullptr);
    /// Selects the cell font for a character set at the state's zoom and resolution, and the
    /// colour when given.
    OSTX_NODISCARD ResultCode set_font(const GDWState& state, const biff_font& font,
                                       uint32_t charset, const DRGBValue* colour);
    /// Draws (or measures) a run in the character set of its first character.
    OSTX_NODISCARD ResultCode draw_string_on_canvas(const GDWState& state, const biff_font& font,
                                                    const DRGBValue* colour, const uint16_t* text,
                                                    uint32_t length, int32_t x, int32_t y,
                                                    const DRect* clip, int32_t available,
                                                    int32_t* width, bool measure);
    OSTX_NODISCARD ResultCode calc_str_glyph_width(const uint16_t* text, uint32_t length,
                                                   int32_t* width);
    /// Line height, ascent and descent in pixels of the font at the state's zoom; each out may
    /// be null.
    OSTX_NODISCARD ResultCode calc_glyph_height(const GDWState& state, const biff_font& font,
                                                int32_t* line_height, int32_t* ascent,
                                                int32_t* descent);

private:
    OSTX_NODISCARD ResultCode Request(const biff_font& font, uint32_t charset, uint32_t twips);
    OSTX_NODISCARD ResultCode Run(const uint16_t* text, uint32_t length);

    // Kept between calls: the face asked last and a text buffer for the canvas.
    VString m_face;
    std::u16string m_faceText;
    bool m_faceSet = false;
    VString m_run;
    // The metrics of the font measured last: a screen asks for the same few fonts again and
    // again.
    struct Metrics {
        bool valid = false;
        std::u16string face;
        uint32_t size = 0;
        uint16_t weight = 0, flags = 0;
        uint8_t family = 0;
        int32_t line_height = 0, ascent = 0, descent = 0;
    } m_metrics;

public:
    /// Forgets the kept metrics (a drawing starts afresh).
    void forget_metrics() { m_metrics.valid = false; }
};

/// The family of a font request from a font record's family byte.
int32_t gdw_font_family(uint8_t biff_family);

/// Sets the zoom, attaches the parameters and draws. Answers 0: a pane whose drawing fails
/// stops there and the rest is still drawn.
OSTX_NODISCARD ResultCode gdw_draw_table(gdw_draw_table_params_t* params);

/// The row search's conversion: data is the GDWState.
uint32_t convert_pixel_twips_func(void* state, uint32_t twips);
