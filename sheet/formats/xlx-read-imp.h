// What the package part readers share: a walk over the items of a part on the package's one
// tokenizer, attribute readers, and the colour readers of styles and themes.
#pragma once

#include "core/rect.h"
#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xlx-package.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

/// A walk over one part: the current item and the steps the readers take.
struct XlxWalk {
    DXMLTokenizer* t;
    DXMLTokenizerItem item{};
    /// Elements opened and not yet closed: an end of the input inside one cuts the part short.
    int64_t open = 0;
    /// The part ended inside an element or inside a tag (the root's own start tag too), or an
    /// attribute lost its quotation mark: it is cut short or not well-formed (a reader that
    /// fails with this set says the part is damaged).
    bool damaged = false;

    /// The next item; the end of the input is kErrCannotHandle.
    ResultCode Next();
    /// `rc`, or `code` when `rc` is a failure that came of the part's damage.
    ResultCode Damaged(ResultCode rc, ResultCode code) const {
        return rc != kResultOk && damaged ? code : rc;
    }
    /// Reads to the root element; *found says whether its name is `name` (an element under a
    /// namespace prefix other than the one asked for is another element).
    ResultCode Root(const char* name, bool* found);
    /// Moves to the next start or empty tag that is a child of the element opened at `depth`
    /// (skipping the content of children passed over); *more is false at that element's end.
    ResultCode Child(int32_t depth, bool* more);

    bool Is(const char* name) const {
        const size_t n = std::strlen(name);
        return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) && item.length == n &&
               std::memcmp(item.name, name, n) == 0;
    }
    bool IsStart() const { return item.type == XMLItemStartTag; }
    const char* Attr(const char* name) const { return item.GetXMLAttrValue(name); }
    /// A decimal attribute; `absent` when it is missing or no number.
    int64_t Int(const char* name, int64_t absent) const;
    /// A decimal attribute read as xsd:double.
    double Double(const char* name, double absent) const;
    /// An xsd:boolean attribute.
    bool Bool(const char* name, bool absent) const;
};

/// What the reader saw of a worksheet part's rows, so that a save can copy the rows that
/// nothing changed since as their bytes stand (xlx-write-sheet.cpp).
struct gdw_xlx_row_note_t {
    /// Every row came after the one before it (row numbers rising, none repeated).
    bool rows_in_order = true;
    /// The row records as read, sorted by row: a row whose record differs now was changed.
    std::vector<gdw_row_info_t> rows;
    /// First and last row of every shared or array formula range read.
    std::vector<std::pair<uint32_t, uint32_t>> group_rows;
    /// Rows per stretch.
    static constexpr uint32_t kStretchRows = 256;
    /// What the part gave in rows [i * kStretchRows, (i + 1) * kStretchRows), per stretch i:
    /// the plain-text cells stored, whether one of them holds a text of its own rather than one
    /// of the workbook's shared strings, and the last column holding a cell. A save takes a
    /// stretch that nothing changed since from here, without reaching its cells.
    struct Stretch {
        uint32_t texts = 0;
        bool own_text = false;
        bool any_cell = false;
        uint32_t last_col = 0;
    };
    std::vector<Stretch> stretches;
    /// Some cell could not be noted: `stretches` tells nothing.
    bool stretches_lost = false;
    /// Notes a cell stored at (col, row), and whether it holds a plain text and one of its own.
    void NoteCell(uint32_t col, uint32_t row, bool text, bool own_text) {
        const size_t i = row / kStretchRows;
        if (i >= stretches.size()) {
            try {
                stretches.resize(i + 1);
            } catch (const std::bad_alloc&) {
                stretches_lost = true;
                return;
            }
        }
        Stretch& s = stretches[i];
        s.texts += text ? 1 : 0;
        s.own_text = s.own_text || own_text;
        s.last_col = s.any_cell ? std::max(s.last_col, col) : col;
        s.any_cell = true;
    }
};

/// Sorts row spans and joins those that overlap or touch.
inline void gdw_xlx_join_row_spans(std::vector<std::pair<uint32_t, uint32_t>>* spans) {
    std::sort(spans->begin(), spans->end());
    size_t kept = 0;
    for (size_t i = 0; i < spans->size(); ++i) {
        auto& last = (*spans)[kept > 0 ? kept - 1 : 0];
        if (kept > 0 && uint64_t((*spans)[i].first) <= uint64_t(last.second) + 1)
            last.second = std::max(last.second, (*spans)[i].second);
        else
            (*spans)[kept++] = (*spans)[i];
    }
    spans->resize(kept);
}

/// Resets the package's tokenizer onto a part. kErrNoMemory.
OSTX_NODISCARD ResultCode xlx_walk_part(gdw_zfile_ident_t* package, const char* name,
                                        gdw_xlx_part_source_t* source, XlxWalk* walk);

/// Hexadecimal AARRGGBB as a 32-bit number, stored alpha, red, green, blue (six digits leave
/// alpha 0). False for no hexadecimal number.
bool xlx_parse_hex_argb(const char* text, uint8_t argb[4]);

/// The colour of a `color`, `fgColor` or `bgColor` element of styles: its attributes applied in
/// the order they stand (rgb, theme, indexed, tint). *spec (when given) also receives kind,
/// index and tint.
void xlx_read_style_color(const gdw_wb_cache_data_t* data, const DXMLTokenizerItem& item,
                          uint8_t argb[4], gdw_cache_color_t* spec);

/// Reads the first DrawingML colour element inside the element the walk stands on (opened at
/// `depth`) and its modifiers, up to that element's end. With callbacks a scheme colour is asked
/// of them; without, it is all zero.
OSTX_NODISCARD ResultCode gdw_xlx_read_drawing_color(XlxWalk* walk, int32_t depth,
                                                     const gdw_chart_callbacks* callbacks,
                                                     uint8_t argb[4]);

/// The readers of the workbook's parts (xlx-read-workbook.cpp, xlx-read-styles.cpp).
OSTX_NODISCARD ResultCode xlx_read_indexed_colors(gdw_zfile_ident_t* package, const char* styles,
                                                  gdw_wb_cache_data_t* data);
OSTX_NODISCARD ResultCode xlx_read_styles(gdw_zfile_ident_t* package, const char* styles,
                                          gdw_wb_cache_data_t* data);

/// The workbook driver's read (the package is the context) and the sheet driver's read and
/// ident release.
OSTX_NODISCARD ResultCode gdw_xlx_fragment_read_wb(void* context, xls_file* wb,
                                                   gdw_wb_cache_data_t* data);
OSTX_NODISCARD ResultCode gdw_xlx_fragment_read_sheet(gdw_sheet_ident_t* ident,
                                                      gdw_sheet_data_t* data);
void gdw_xlx_fragment_free_ident(gdw_sheet_ident_t** ident);
/// The actions of sheet protection and the bits of the sheet's protected actions that hold
/// them; an attribute that is not given leaves its default bit.
struct xlx_protection_action_t {
    const char* name;
    uint32_t bit;
};
constexpr uint32_t kXlxProtectionActionCount = 15;
constexpr uint32_t kXlxProtectionDefaults = 0x3BFF;
extern const xlx_protection_action_t kXlxProtectionActions[kXlxProtectionActionCount];
/// A sheetProtection element: whether it protects the sheet and its actions.
void xlx_read_protection(const DXMLTokenizerItem& item, bool* on, uint32_t* options);

/// A new ident of the package: zeroed, its lists set up. kErrNoMemory.
OSTX_NODISCARD ResultCode xlx_new_ident(gdw_zfile_ident_t* package, gdw_sheet_ident_t** out);
