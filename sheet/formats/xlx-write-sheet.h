// The worksheet and chart-sheet part writer of a package save (ECMA-376 Part 1, 18.3.1.99
// worksheet, 18.3.1.12 chartsheet). With an old part the writer merges: every child of the old
// worksheet that the model does not own is copied token by token where it stands, and the
// children the model owns (dimension, sheetViews, cols, sheetData, sheetProtection, mergeCells,
// drawing and legacyDrawing) are written from the model at their place in the schema order;
// in sheetData the old rows that nothing changed since the part was read are copied byte for
// byte and the others written from the model.
// Without an old part it writes a minimal sheet. Numbers are written without regard to the
// process locale.
#pragma once

#include "core/result.h"
#include "core/zip.h"
#include "sheet/core/base/ucs2-string.h"

#include <cstdint>
#include <vector>

struct gdw_zfile_ident_t;
struct gdw_cell_cache_t;
struct gdw_xlx_row_note_t;
struct xls_cell_t;
struct xls_sheet_t;

/// Which rows of a sheet changed since its part was read (a cell of the row edited, inserted,
/// removed or moved there: what gdw_cell_cache_rows_edited answers), and the extent of its
/// cells, found once per save from the store's keys and edit marks without reaching a page.
struct gdw_xlx_sheet_edits_t {
    /// Every row counts as changed.
    bool all = false;
    /// A bit per row (rows past its end are unchanged).
    std::vector<uint64_t> rows;
    bool any_cell = false;
    uint32_t last_col = 0;
    uint32_t last_row = 0;

    bool Row(uint32_t row) const {
        return all || (row / 64 < rows.size() && (rows[row / 64] >> (row % 64) & 1) != 0);
    }
    /// Whether a row of [first, end) changed.
    bool Rows(uint32_t first, uint32_t end) const;
};
/// Finds the edits of a store. With the row note of the part its cells were read from, the
/// extent of rows nothing changed since is the one the reader noted. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_find_sheet_edits(const gdw_cell_cache_t* cells,
                                                   const gdw_xlx_row_note_t* note,
                                                   gdw_xlx_sheet_edits_t* out);

/// What the sheet writer asks of the save it runs in.
struct gdw_xlx_sheet_write_env_t {
    /// The save's output buffer; written into `out` whenever it holds more than 10,000 bytes and
    /// once at the end. With a null `out` everything stays in the buffer (nothing is flushed).
    string_builder_t* buffer;
    ZipArchive* out;
    void* context;
    /// The shared-string index a plain-text cell is written with; null writes the text inline
    /// (an `inlineStr` cell).
    uint32_t (*sst_index)(void* context, const xls_cell_t* cell);
    /// Whether a part (a VML drawing a `legacyDrawing` names) is written by this save; null
    /// counts every part as written.
    bool (*part_planned)(void* context, const char* part_name);
    /// The sheet's edits as the save found them (null: the writer finds them itself).
    const gdw_xlx_sheet_edits_t* edits;
    /// A part written anew takes Strict conformance's namespaces (gdw_xlx_strict).
    bool strict;
};

/// Writes the part of `sheet` (a worksheet or chart sheet). `old` and `old_part` name the
/// sheet's part in the old package, or are null for a sheet written from scratch. Codes: those
/// of the tokenizer, the archive (as gdw_xlx_flush_builder gives them) and the formula text;
/// kErrNotImplemented for a cell value that cannot be written (an array nested in an array);
/// kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_write_sheet_part(const gdw_xlx_sheet_write_env_t* env,
                                                   xls_sheet_t* sheet, gdw_zfile_ident_t* old,
                                                   const char* old_part);

/// After a save whose package the workbook now reads: the sheet's row records as saved are the
/// ones a later save compares its rows with (rows whose record changed are not copied). A sheet
/// without a row note keeps none. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_note_saved_rows(xls_sheet_t* sheet);

/// The `sheetData` element of a worksheet alone (the cell-data writer the merge uses).
OSTX_NODISCARD ResultCode gdw_xlx_write_sheet_data(const gdw_xlx_sheet_write_env_t* env,
                                                   xls_sheet_t* sheet);
