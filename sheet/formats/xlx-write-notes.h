// Writers of a worksheet's comments (the comments part, ECMA-376 Part 1, 18.7), the VML drawing
// that shows each comment as a hidden note box (ECMA-376 Part 4, VML), and the drawing part that
// anchors a chart sheet's chart (ECMA-376 Part 1, 20.5). Each writes from scratch, or merges
// with the old part of a package so that rich text runs, authors and foreign shapes stay.
#pragma once

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/formats/xlx-write.h"

#include <cstdint>

struct string_builder_t;
struct ZipArchive;
struct gdw_sheet_ident_t;
struct gdw_cache_chart_t;
struct xls_file;
struct xls_sheet_t;

/// Where a part writer's XML goes: the buffer, and the archive entry open for the part, into
/// which the buffer is flushed past kGdwXlxFlushSize and at the end of the part. Without an
/// archive the buffer keeps the whole part.
struct gdw_xlx_part_out_t {
    string_builder_t* buffer;
    ZipArchive* archive;
    /// A part written anew takes Strict conformance's SpreadsheetML namespace.
    bool strict = false;
};

/// gdw_xlx_write_flush's rule (past kGdwXlxFlushSize, always when `final`); nothing without an
/// archive.
OSTX_NODISCARD ResultCode gdw_xlx_part_out_flush(gdw_xlx_part_out_t* out, bool final);

/// The first number of the note shapes of a new VML part.
constexpr uint32_t kGdwXlxFirstNoteShape = 1024;

/// One "comment" element: its cell as "ref", author 0, and the text as one Tahoma 8 run.
OSTX_NODISCARD ResultCode gdw_xlx_write_comment(string_builder_t* b,
                                                const gdw_cache_comment_t* comment);
/// Every comment of the list (gdw_cache_comment_t) that has a text, in order.
OSTX_NODISCARD ResultCode gdw_xlx_write_comment_list(string_builder_t* b,
                                                     const xls_array* comments);
/// The note shapes of the comments (gdw_cache_comment_t; those without text are left out),
/// numbered from first_shape; with `header` the shape layout and the note shape type come first.
OSTX_NODISCARD ResultCode gdw_xlx_write_note_shapes(string_builder_t* b, uint32_t sheet_id,
                                                    const gdw_cache_comment_t* const* comments,
                                                    uint32_t count, bool header,
                                                    uint32_t first_shape);

/// The comments part of a sheet. Without `old` (a tokenizer at the start of the old part) it is
/// written new; with it, the old part is merged: each old comment is matched by its saved cell,
/// an unchanged one keeps its content (rich text) under its current cell, a changed one is
/// written anew, one the sheet no longer has is left out, and the
/// comments added since are written at the end of the list. Tokenizer, memory, archive codes.
OSTX_NODISCARD ResultCode gdw_xlx_write_comments_part(gdw_xlx_part_out_t* out, DXMLTokenizer* old,
                                                      xls_array* comments);
/// The VML drawing of a sheet's notes: new, or merged with the old part (each note shape finds
/// its comment by its saved row and column and takes the current ones; the shape of a deleted
/// comment goes; new comments' shapes follow the old ones, numbered after the highest old
/// shape number). A root other than "xml" is copied whole.
OSTX_NODISCARD ResultCode gdw_xlx_write_vml_part(gdw_xlx_part_out_t* out, DXMLTokenizer* old,
                                                 uint32_t sheet_id, xls_array* comments);
/// The drawing of a new chart sheet: one absolute anchor over the sheet holding the chart of
/// relationship "rId1".
OSTX_NODISCARD ResultCode gdw_xlx_write_chartsheet_drawing(gdw_xlx_part_out_t* out);

/// After a whole save has succeeded: every comment of the sheet stands where it was saved and is
/// no longer changed, every chart is unchanged. Writers leave these marks alone, so that a save
/// that fails after them leaves the edits for the next save.
void gdw_xlx_mark_drawings_saved(xls_sheet_t* sheet);
/// Copies the old part as it stands into the entry (after what the buffer holds).
OSTX_NODISCARD ResultCode gdw_xlx_copy_old_part(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                const char* part_name, ZipArchive* out);
/// The sheet of the workbook whose package handle has that sheet id, or null.
xls_sheet_t* gdw_xlx_find_sheet_by_id(xls_file* wb, uint32_t sheet_id);
/// The chart record of that id among the sheets the engine reads, with its sheet; null when
/// none has it.
gdw_cache_chart_t* gdw_xlx_find_chart_by_id(xls_file* wb, uint32_t chart_id, xls_sheet_t** owner);
/// A new drawing of a worksheet: the chart of relationship "rId1" anchored where the chart
/// record's placement says (two cells, one cell or absolute; a record without one gets a
/// two-cell anchor from B2 to I17).
OSTX_NODISCARD ResultCode gdw_xlx_write_chart_drawing(gdw_xlx_part_out_t* out,
                                                      const uint32_t placement[9]);
