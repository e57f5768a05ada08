// The grid renderer: the view table of an open workbook, its conversion of twips to output
// pixels at a resolution and zoom, its panes, the hit tests from pixels back to cells, and the
// drawing of a sheet's cells (fills, text with its overflow and wrapping, borders, gridlines
// and merged ranges) through the drawing parameters (grid-draw-params.h).
//
// Sheet pixels: column and row edges converted from twips, (0, 0) the top left of cell A1.
// Rectangles of cells are (left, top, right, bottom) with right and bottom exclusive.
#pragma once

#include "core/result.h"
#include "sheet/core/base/cell-pos.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/engine/chart-render.h"

#include <cstdint>

struct gdw_draw_table_params_t;
struct xls_file;
struct xls_locale;
struct xls_sheet_t;
struct xls_read_cell_info;
struct xls_value_t;
struct biff_font;
class GDWTable;

/// Last column and row the grid addresses.
constexpr int32_t kGridLastCol = 255;
constexpr int32_t kGridLastRow = 65535;
/// The widest twips value converted multiply-first; above it the conversions divide first.
constexpr uint32_t kGridMultiplyFirstLimit = 999999;
/// Most widenings of a selection over merged ranges.
constexpr int kGridMaxWidenings = 100;

/// h x 107 / 100: the line spacing added to a text's height.
inline uint32_t xls_add_line_spacing(uint32_t h) {
    return uint32_t(uint64_t(h) * 107 / 100);
}

/// Conversion state shared by the table and its panes.
class GDWState {
public:
    gdw_draw_table_params_t* params = nullptr;
    xls_file* wb = nullptr;
    int32_t total_width = 0;
    int32_t total_height = 0;
    uint32_t dpi_h = 72;
    uint32_t dpi_v = 72;
    uint32_t zoom_percent = 100;

    int64_t zoom(int64_t v) const { return v * zoom_percent / 100; }
    /// v x 100 / zoom (v itself at zoom 0, which the table never keeps).
    int64_t reverse_zoom(int64_t v) const { return zoom_percent ? v * 100 / zoom_percent : v; }
    int32_t vertical_twips_to_pixels(uint32_t t) const { return TwipsToPixels(t, dpi_v); }
    int32_t horizontal_twips_to_pixels(uint32_t t) const { return TwipsToPixels(t, dpi_h); }
    uint32_t vertical_pixels_to_twips(int32_t p) const { return PixelsToTwips(p, dpi_v); }
    uint32_t horizontal_pixels_to_twips(int32_t p) const { return PixelsToTwips(p, dpi_h); }
    /// The row's top and bottom in sheet pixels (equal for a hidden row); either may be null.
    OSTX_NODISCARD ResultCode vertical_row_pos(uint32_t row, int32_t* top, int32_t* bottom) const;
    /// The column's left and right in sheet pixels; either may be null.
    OSTX_NODISCARD ResultCode horizontal_col_pos(uint32_t col, int32_t* left, int32_t* right) const;
    /// The row-header column: 480 twips.
    int32_t get_label_col0_width() const { return horizontal_twips_to_pixels(480); }
    /// The column-header row: the default row height of the first sheet that is not a chart
    /// sheet; 0 when every sheet is one.
    int32_t get_label_row0_height() const;
    xls_sheet_t* active_sheet() const;
    /// While a drawing runs, rows asked for in order take their top from the row before:
    /// nothing changes the sheet meanwhile, and a row's offset would otherwise be summed from the
    /// first row record each time.
    void follow_rows(bool on) const { m_rows = RowWalk{on}; }

private:
    struct RowWalk {
        bool on = false;
        bool valid = false;
        const xls_sheet_t* sheet = nullptr;
        uint32_t row = 0, offset = 0, height = 0;
    };
    mutable RowWalk m_rows;
    int32_t TwipsToPixels(uint32_t t, uint32_t dpi) const;
    uint32_t PixelsToTwips(int32_t p, uint32_t dpi) const;
};

/// The line-breaking state of one cell's text.
struct gdw_multiline_t {
    xls_read_cell_info* cell = nullptr;
    int32_t width = 0;
    int32_t line_height = 0;
    int32_t ascent_descent = 0;
    const uint16_t* text = nullptr;
    uint32_t length = 0;
    uint32_t line_start = 0;
    uint32_t index = 0;
    /// The last line measured plus two margins.
    int32_t line_width = 0;
    // The line that gdw_multiline_next answered: [line_start, line_end).
    uint32_t line_end = 0;
    // Font of the text (a copy: the workbook's font record is reused by later reads).
    const biff_font* font = nullptr;
};

/// The cell margin of a font whose line height is h pixels.
inline int32_t gdw_text_margin(int32_t h) {
    const int32_t m = (h + 7) / 8;
    return m > 8 ? m : 8;
}

class GDWPane {
public:
    const xls_locale* locale = nullptr;
    GDWState* state = nullptr;
    int32_t index = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t scroll_x = 0, scroll_y = 0;
    int32_t left2 = 0, top2 = 0, right2 = 0, bottom2 = 0;

    bool is_empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    void set_empty() { left = top = right = bottom = 0; }

    /// Draws the pane's visible cells; an empty pane draws nothing.
    OSTX_NODISCARD ResultCode pane_render();
    /// Fills the interior of rect (sheet pixels) with the cell's fill; force paints white
    /// where the cell has none.
    OSTX_NODISCARD ResultCode draw_cell_background(xls_sheet_t* sheet, cell_t cell,
                                                   const rect_t& rect, const cell_rect_t* merged,
                                                   bool force);
    OSTX_NODISCARD ResultCode draw_cell_content(xls_sheet_t* sheet, cell_t cell, const rect_t& text,
                                                const rect_t& cell_rect, const rect_t& clip);
    OSTX_NODISCARD ResultCode draw_cell_content_line(xls_sheet_t* sheet, cell_t cell,
                                                     const rect_t& text, const rect_t& cell_rect,
                                                     const rect_t& clip, xls_read_cell_info* record,
                                                     const xls_value_t* line = nullptr);
    OSTX_NODISCARD ResultCode gdw_multiline_init(gdw_multiline_t* state, int32_t width);
    /// True when there is a further line (state->line_start .. line_end); *rc holds a failure.
    bool gdw_multiline_next(gdw_multiline_t* state, ResultCode* rc);
    /// Widens [*left, *right) of a text cell over the empty neighbours its text runs into.
    OSTX_NODISCARD ResultCode check_string_extents(xls_sheet_t* sheet, cell_t cell, int32_t* left,
                                                   int32_t* right, int32_t top, int32_t bottom,
                                                   int32_t* covered);
    /// The borders of a merged range's edge cells within the drawn columns and rows, drawn
    /// again over the range's fill.
    OSTX_NODISCARD ResultCode draw_merged_borders(xls_sheet_t* sheet, const cell_rect_t& m,
                                                  int32_t first_col, int32_t first_row,
                                                  int32_t last_col, int32_t last_row);
    /// Borders and gridlines of a cell whose rectangle is (x, y, width, height).
    /// One border line from (x, y), `length` long, across (horizontal) or down, in its style's
    /// width and pattern, growing from the grid line towards `inward` (+1 or -1).
    OSTX_NODISCARD ResultCode draw_border_line(int32_t x, int32_t y, int32_t length, bool across,
                                               uint8_t style, int32_t inward,
                                               const DRGBValue& colour);
    OSTX_NODISCARD ResultCode draw_cell_border(xls_sheet_t* sheet, cell_t cell, const DRect& rect,
                                               uint32_t edges, bool grey);
    /// Whether the cell lies in one of the merged ranges: its extent and the edge flags of the
    /// range's interior edges.
    bool get_merged_cell_extents(cell_t cell, const xls_simple_array& merged,
                                 const cell_rect_t** range, uint32_t* edges) const;
    OSTX_NODISCARD ResultCode draw_merged_cells(xls_sheet_t* sheet, const xls_simple_array& merged,
                                                int32_t first_col, int32_t first_row,
                                                int32_t last_col, int32_t last_row);
    /// Draws (or only measures) text run by run of one character set from x; *width the
    /// advance.
    OSTX_NODISCARD ResultCode draw_or_calc(const biff_font* font, const rect_t& rect,
                                           const rect_t* clip, int32_t x, int32_t y,
                                           const uint16_t* text, uint32_t length,
                                           const DRGBValue* colour, int32_t* width, bool measure);

private:
    rect_t Visible() const {
        return rect_t{scroll_x, scroll_y, right + scroll_x - left, bottom + scroll_y - top};
    }
};

/// Edge flags of draw_cell_border: the edges that are not drawn.
enum : uint32_t {
    GDW_EDGE_NO_LEFT = 0x1,
    GDW_EDGE_NO_RIGHT = 0x2,
    GDW_EDGE_NO_TOP = 0x4,
    GDW_EDGE_NO_BOTTOM = 0x8,
};

class GDWTable {
public:
    GDWPane panes[4];
    uint8_t draw_charts = 1;
    GDWState state;
    GDWChart chart;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t main_pane = 3;
    int32_t origin_x = 0, origin_y = 0;
    int32_t shown_chart = -1;
    const xls_locale* locale = nullptr;

    explicit GDWTable(const xls_locale* locale);
    GDWTable(const GDWTable&) = delete;
    GDWTable& operator=(const GDWTable&) = delete;

    void set_workbook(xls_file* wb);
    /// Zero resolutions are ignored: every conversion divides by them.
    void set_dpi(uint32_t horizontal, uint32_t vertical);
    void set_min_zoom_percent(uint32_t z) { chart.set_min_zoom_percent(z); }
    /// A zoom of 0 is ignored: pixels to twips divides by it.
    void set_zoom_percentage(uint32_t z);
    void update_cache_on_sheet_change();
    /// The output rectangle, right and bottom given inclusive.
    void set_rect(int32_t l, int32_t t, int32_t r, int32_t b);
    void update_panes();
    void move_offset(int32_t x, int32_t y);
    bool is_displaying_chart() const;
    void set_draw_callbacks(gdw_draw_table_params_t* params);

    /// The cell's rectangle in output pixels; all 0 for column or row -1.
    rect_t cell_to_coord(int32_t col, int32_t row) const;
    /// kErrFailed outside the 256 columns or 65,536 rows.
    OSTX_NODISCARD ResultCode pixel_to_cell(int32_t x, int32_t y, int32_t* col, int32_t* row) const;
    /// Column 256 when x lies left of column A.
    cell_t coord_to_cell(int32_t x, int32_t y) const;
    /// The answer of the selection check for range after clamping and (with widen) widening
    /// over the merged ranges it meets; the widened range goes to *widened when given.
    bool sel_set(const cell_rect_t& range, bool widen, cell_rect_t* widened = nullptr) const;

    OSTX_NODISCARD ResultCode table_render();
    /// The height in twips that the cell at (col, row) needs; row -1 the column's default.
    OSTX_NODISCARD ResultCode get_row_height_with_wordwrapping(int32_t col, int32_t row,
                                                               uint32_t* height);

private:
    void ComputeTotalSize();
};

/// The sheet's selection, first and last in order; any out may be null.
OSTX_NODISCARD ResultCode sheet_get_normalized_sel(xls_sheet_t* sheet, int32_t* first_col,
                                                   int32_t* first_row, int32_t* last_col,
                                                   int32_t* last_row);
/// Whether b's rows and columns lie within a's.
bool range2_fully_in_range1(const cell_rect_t& a, const cell_rect_t& b);
