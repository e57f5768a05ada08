// Writers of a worksheet's comments (the comments part, ECMA-376 Part 1, 18.7), the VML drawing
// that shows each comment as a hidden note box (ECMA-376 Part 4, VML), and the drawing part that
// anchors a chart sheet's chart (ECMA-376 Part 1, 20.5). Each writes from scratch, or merges
// with the old part of a package so that rich text runs, authors and foreign shapes stay.
#pragma once

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "sheet/core/sheet-apply.h"
#include "sheet/core/xls-array.h"

#include <cstdint>

struct string_builder_t;
struct ZipArchive;
struct gdw_sheet_ident_t;

/// The buffer a part writer appends to past this many bytes is handed to the archive entry.
constexpr uint32_t kGdwXlxFlushBytes = 10000;

/// Where a part writer's XML goes: the buffer, and the archive entry open for the part, into
/// which the buffer is flushed past kGdwXlxFlushBytes and at the end of the part. Without an
/// archive the buffer keeps the whole part.
struct gdw_xlx_part_out_t {
    string_builder_t* buffer;
    ZipArchive* archive;
};

/// Hands the buffer to the archive entry when it holds more than kGdwXlxFlushBytes (always when
/// `final`); nothing without an archive. The codes of gdw_xlx_flush_builder.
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
/// written anew (its changed mark cleared), one the sheet no longer has is left out, and the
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
