// Writing a SpreadsheetML package: the write context of one save, the save plan (one entry per
// part of the new package, with its state and the operations that classify and write it), the
// part writers' common signature, the new shared-string table, and the XML output primitives
// every part writer uses (the typed element writer, copying an old element token by token, the
// buffer flush and locale-free number forms).
//
// A save never patches the old package: every part of the new one is written in plan order into
// a new ZIP archive (APPNOTE; ECMA-376 Part 2), modelled parts merged with their old selves,
// every other part copied as it stands.
#pragma once

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/formats/xlx-package.h"
#include "sheet/formats/xlx-xml.h"

#include <cstddef>
#include <cstdint>

struct ZipArchive;
struct xls_file;
struct xls_sheet_t;
struct gdw_xlx_write_ctx;
struct gdw_xlx_save_edits;
struct gdw_xls_sheet_t;
struct gdw_xlx_sheet_edits_t;

// ---- Plan ----

/// Plan entry states (GDW_PLAN_REWRITE 1, GDW_PLAN_LEAVE_OUT 2 and GDW_PLAN_COPY 3 come with the
/// package): a part written from scratch.
constexpr uint32_t GDW_PLAN_NEW = 0;

/// gdw_xlx_part_entry::flags.
enum : uint16_t {
    /// The entry owns its name (C heap).
    GDW_PLAN_OWNS_NAME = 0x0001,
    /// A part whose relationships must survive related-part marking (a kept part some other
    /// kept part still points at).
    GDW_PLAN_KEEP = 0x0002,
    /// Taken from an Override of the old package's "[Content_Types].xml".
    GDW_PLAN_FROM_OLD = 0x0004,
};

/// Gives the state of a part that exists in the old package.
using gdw_xlx_classify_fn = ResultCode (*)(gdw_xlx_write_ctx* ctx, const char* part_name,
                                           xls_file* wb, uint32_t* state);
/// Writes one part into the entry open in `out`. `old_package` is the old package for a part
/// that exists there (states 1 and 3) and null for a new part (state 0), which is then written
/// from scratch. Appends to ctx->buffer and flushes it with gdw_xlx_write_flush (at least once
/// at the end: the driver closes the entry right after the writer returns).
using gdw_xlx_writer_fn = ResultCode (*)(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old_package,
                                         const char* part_name, xls_file* wb, ZipArchive* out);

/// One part of the new package.
struct gdw_xlx_part_entry {
    /// gdw_xlx_part_type (GDW_PART_OTHER for relationship parts and anything else).
    uint32_t kind;
    /// GDW_PLAN_NEW, GDW_PLAN_REWRITE, GDW_PLAN_LEAVE_OUT or GDW_PLAN_COPY.
    uint32_t state;
    uint16_t flags;
    /// Without a leading "/", as "xl/styles.xml".
    char* name;
    /// Owned; null for parts "[Content_Types].xml" does not list (relationship parts, parts an
    /// extension Default covers).
    char* content_type;
    gdw_xlx_classify_fn classify;
    /// Null: the entry is never written.
    gdw_xlx_writer_fn writer;
    /// Owned, null until set: a sheet's, drawing's or VML drawing's relationship id ("rId" and
    /// a number), filled by the relationships writers before the parts that use it.
    char* rel_id;
    /// The sheetId of the sheet whose own part this is (worksheets, chart sheets).
    uint32_t sheet_id;
    /// The chart of a chart part, and of a new drawing and its relationships part.
    uint32_t chart_id;
    /// The sheet a comments part, drawing, VML drawing or relationships part belongs to.
    uint32_t owner_sheet_id;
    /// How many kept drawings point at this part; related-part marking leaves it alone while
    /// this is non-zero.
    uint32_t ref_count;
};

/// One string of the new shared-string table.
struct gdw_xlx_sst_record {
    /// gdw_xlx_sst_hash of the text.
    uint32_t hash;
    /// Cells of this save that use it (old strings start at 0), but those the build took from
    /// the reader's counts without reading them (gdw_xlx_write_ctx::sst_unread; they all hold
    /// old strings).
    uint32_t ref_count;
    /// Its index in the old table, -1 for a string new in this save.
    int32_t old_index;
    uint32_t new_index;
    /// Terminated UTF-16: an old string points into the workbook's string block, a new one is
    /// the context's own copy (owned set).
    const uint16_t* text;
    uint32_t length;
    uint32_t owned;
};

/// The output buffer is handed to the archive entry once it holds more than this.
constexpr uint32_t kGdwXlxFlushSize = 10000;

/// The state of one save.
struct gdw_xlx_write_ctx {
    zuv_mem mem;
    /// gdw_xlx_part_entry in plan order.
    xls_array plan;
    /// What a writer produces, flushed into the current archive entry.
    string_builder_t buffer;
    /// gdw_xlx_sst_record in table order (new index order).
    xls_array sst;
    /// The lookup of a text: an open-addressing table of record number + 1 (0 empty), a power
    /// of two long, at most half full (C heap).
    uint32_t* sst_slots;
    uint32_t sst_slot_count;
    /// Whether the package gets a shared-strings part (some cell holds a plain string, or the
    /// old package had one).
    bool write_sst;
    /// The old package (null for a new workbook).
    gdw_zfile_ident_t* package;
    xls_file* wb;
    /// Set from the entry before its writer runs.
    uint32_t current_sheet_id;
    uint32_t current_chart_id;
    uint32_t current_owner_sheet_id;
    /// The entry being written (null outside the write loop).
    gdw_xlx_part_entry* current_entry;
    /// The sheets' edits, found while the shared-string table is built (owned; null before).
    gdw_xlx_save_edits* edits;
    /// Plain-text cells the table's build counted from the reader's counts without reading them
    /// (cells of old strings that no record's ref_count holds).
    uint64_t sst_unread;
    /// Strings the build added to the old table (new in this save).
    uint32_t sst_added;
};

/// Part names of the modelled parts and of new parts.
extern const char kGdwXlxContentTypesPart[]; // "[Content_Types].xml"
extern const char kGdwXlxWorkbookRelsPart[]; // "xl/_rels/workbook.xml.rels"
extern const char kGdwXlxPackageRelsPart[];  // "_rels/.rels"

/// Whether the save writes a package of Strict conformance: its old package was one. Parts
/// written anew and relationships added then take Strict's names, so that the package does not
/// mix the two.
inline bool gdw_xlx_strict(const gdw_xlx_write_ctx* ctx) {
    return ctx->package && ctx->package->strict;
}

/// Empties ctx and binds it to a workbook and its old package (null for a new workbook).
void gdw_xlx_write_ctx_init(gdw_xlx_write_ctx* ctx, xls_file* wb, gdw_zfile_ident_t* package);
/// Frees the plan, the shared-string table and the buffer.
void gdw_xlx_write_ctx_free(gdw_xlx_write_ctx* ctx);

/// Builds the plan of the save into ctx->plan (which must be empty). kErrNoMemory;
/// kErrCannotHandle for an old Override without PartName or ContentType; codes of reading the
/// old content types pass through.
OSTX_NODISCARD ResultCode gdw_xlx_build_save_plan(gdw_xlx_write_ctx* ctx, xls_file* wb,
                                                  gdw_zfile_ident_t* package);
/// The plan entry of that name (ASCII case ignored), or null.
gdw_xlx_part_entry* gdw_xlx_find_part(const xls_array* plan, const char* name);
/// Appends an entry owning a copy of name and content type (either may be null for the
/// latter). *added (when given) receives it. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_plan_add(xls_array* plan, uint32_t kind, uint32_t state,
                                           const char* name, const char* content_type,
                                           gdw_xlx_part_entry** added);
/// Frees the plan's entries and the plan.
void gdw_xlx_free_part_plan(gdw_xlx_write_ctx* ctx);

/// What gdw_xlx_mark_related_parts found.
struct gdw_xlx_related_found {
    bool found;
    /// C heap, owned by the caller (null when nothing was marked): the last target marked and
    /// its folder.
    char* folder;
    char* target;
};
/// Marks the relationships part of `part_name` and every part its relationships point at
/// (resolved against `base`, as the reader resolves them) that the plan holds, is not kept and
/// no kept drawing refers to, as left out. Targets outside the package or the plan are left
/// alone. found is false when the plan holds no relationships part for it. kErrNoMemory; codes
/// of reading the relationships part.
OSTX_NODISCARD ResultCode gdw_xlx_mark_related_parts(xls_array* plan, const char* part_name,
                                                     const char* base, gdw_zfile_ident_t* package,
                                                     gdw_xlx_related_found* out);
/// The part name up to its last "/" (empty when there is none), as a new C heap string.
/// kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_part_folder(char** out, const char* part_name);
/// Writes the start of a `sheetView` element (without its closing ">" or "/>": the caller ends
/// it) with the sheet's view attributes: tabSelected, zoomScale and zoomScaleNormal, the
/// top-left cell, and workbookViewId "0".
OSTX_NODISCARD ResultCode gdw_xlx_write_sheet_view_attrs(const DXMLTokenizerItem* item,
                                                         xls_sheet_t* sheet, string_builder_t* out);

// ---- Shared strings ----

/// The shared-string hash of UTF-16 text: h = 5381, then h = (h * 33) ^ unit for each unit.
uint32_t gdw_xlx_sst_hash(const uint16_t* text, uint32_t length);
/// Builds the new shared-string table from the workbook's strings and its plain-string cells.
/// Cells of a sheet read from a part are read only where the sheet changed since, or where the
/// part gave texts of their own (inline strings): elsewhere the reader's counts stand. Finds
/// each sheet's edits on the way (gdw_xlx_save_sheet_edits). kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_build_sst(gdw_xlx_write_ctx* ctx, xls_file* wb);
/// The edits of a sheet found by gdw_xlx_build_sst, or null.
const gdw_xlx_sheet_edits_t* gdw_xlx_save_sheet_edits(const gdw_xlx_write_ctx* ctx,
                                                      const gdw_xls_sheet_t* sheet);
/// Whether a save may take what the reader noted of rows nothing changed since (their texts,
/// their extent) instead of reading them again (on by default; tests compare both ways).
void gdw_xlx_set_use_read_notes(bool on);
bool gdw_xlx_use_read_notes();
/// The new index of a text of the table (a cell's plain string). kErrCannotHandle when the
/// table does not hold it.
OSTX_NODISCARD ResultCode gdw_xlx_sst_lookup(const gdw_xlx_write_ctx* ctx, const uint16_t* text,
                                             uint32_t length, uint32_t* index);

// ---- XML output ----

/// The declaration line a part written from scratch starts with.
extern const char kGdwXlxDeclaration[];

/// Attribute records of gdw_xlx_write_element; each starts with the attribute name. Texts are
/// UTF-8 and escaped when written: "&", "<", ">", '"' as entities, tab, line feed and carriage
/// return as character references (so they survive attribute normalisation), other control
/// characters as `_xHHHH_`.
struct attr_int {
    const char* name;
    int64_t value;
};
struct attr_int_def {
    const char* name;
    int64_t value;
    int64_t default_value;
};
struct attr_double {
    const char* name;
    double value;
};
struct attr_double_def {
    const char* name;
    double value;
    double default_value;
};
struct attr_text {
    const char* name;
    const char* value;
};
struct attr_text_def {
    const char* name;
    const char* value;
    const char* default_value;
};
/// A range in A1 form, corners put in order (0-based).
struct attr_ref {
    const char* name;
    uint32_t first_col;
    uint32_t first_row;
    uint32_t last_col;
    uint32_t last_row;
    attr_ref(const char* n, uint32_t col1, uint32_t row1, uint32_t col2, uint32_t row2);
};

/// Writes "<" name, the attributes, then "/>" (empty) or ">". The format holds one two-character
/// code per further argument, each argument a pointer to the record of its code:
///   "%d" attr_int: decimal ("%ld")           "%D" attr_int_def: left out when value = default
///   "%f" attr_double: "%.5f"                 "%F" attr_double_def: left out when equal
///   "%g" attr_double: "%.15g"                "%G" attr_double_def: left out when equal
///   "%s" attr_text: escaped text (null: left out)
///   "%S" attr_text_def: left out when equal to the default
///   "%r" attr_ref: the range as A1 text
/// Numbers never depend on the process locale. kErrFailed for a malformed format (nothing
/// written), kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_write_element(string_builder_t* out, bool empty, const char* name,
                                                const char* format, ...);
/// "</" name ">".
OSTX_NODISCARD ResultCode gdw_xlx_write_end(string_builder_t* out, const char* name);
/// Appends UTF-8 text escaped as an attribute value (the escaping of gdw_xlx_write_element).
OSTX_NODISCARD ResultCode gdw_xlx_write_attr_value(string_builder_t* out, const char* text);
/// Appends UTF-16 text as element content with gdw_xlx_write_escaped_text's escaping (a pair
/// as one 4-byte sequence). *edge_blank (when given) says whether it begins or ends with a
/// blank, tab or line break: a `t` element then needs xml:space="preserve".
OSTX_NODISCARD ResultCode gdw_xlx_write_text16(string_builder_t* out, const uint16_t* text,
                                               uint32_t length, bool* edge_blank = nullptr);
/// True when UTF-16 text begins or ends with a blank, tab or line break.
bool gdw_xlx_text16_edge_blank(const uint16_t* text, uint32_t length);

/// Writes the current item with gdw_xlx_xml_write_item (the overrides apply to its own start
/// tag); for a start tag, reads and writes on through its matching end tag. Comments and other
/// declarations are written back as they stand. The buffer is flushed into `out` whenever it
/// passes kGdwXlxFlushSize. Tokenizer codes; kErrCannotHandle when the input ends first.
OSTX_NODISCARD ResultCode gdw_xlx_copy_element(DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                                               ZipArchive* out, string_builder_t* buffer,
                                               const gdw_xlx_attr_replacement_t* overrides);
/// Writes one item back as XML (gdw_xlx_xml_write_item, with comments and declarations kept).
OSTX_NODISCARD ResultCode gdw_xlx_write_item(const DXMLTokenizerItem* item,
                                             string_builder_t* buffer,
                                             const gdw_xlx_attr_replacement_t* overrides);
/// The flush rule: hands the buffer to the archive entry when it holds more than
/// kGdwXlxFlushSize bytes, or whenever `force` is set (every writer forces once at the end of
/// its part). ZIP parameter errors give kErrCannotHandle, other ZIP failures kErrXlxZip.
OSTX_NODISCARD ResultCode gdw_xlx_write_flush(string_builder_t* buffer, ZipArchive* out,
                                              bool force);

/// Room for any number the forms below write.
constexpr size_t kGdwXlxNumberBufferSize = 40;
/// "%.15g", "%.5f" and "%ld" as printf writes them in the C locale, into buffer (at least
/// kGdwXlxNumberBufferSize bytes), terminated; answers buffer.
char* gdw_xlx_format_g15(char* buffer, double value);
char* gdw_xlx_format_f5(char* buffer, double value);
char* gdw_xlx_format_long(char* buffer, int64_t value);
/// Whether a cell's number result `held` is what its "%.15g" text reads as and `now` is written
/// as that same text: a recalculation from the one to the other leaves the stored text right.
bool gdw_xlx_same_number_text(double held, double now);

// ---- Part writers (each in the file of its part) ----

/// Copies the part of the same name from the old package unchanged (nothing without one).
OSTX_NODISCARD ResultCode gdw_xlx_write_copy(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                             const char* part_name, xls_file* wb, ZipArchive* out);
// Package-level parts (xlx-write-parts.cpp).
OSTX_NODISCARD ResultCode gdw_xlx_write_content_types(gdw_xlx_write_ctx* ctx,
                                                      gdw_zfile_ident_t* old, const char* part_name,
                                                      xls_file* wb, ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_package_rels(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                     const char* part_name, xls_file* wb,
                                                     ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_workbook_rels(gdw_xlx_write_ctx* ctx,
                                                      gdw_zfile_ident_t* old, const char* part_name,
                                                      xls_file* wb, ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_sheet_rels(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                   const char* part_name, xls_file* wb,
                                                   ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_chartsheet_rels(gdw_xlx_write_ctx* ctx,
                                                        gdw_zfile_ident_t* old,
                                                        const char* part_name, xls_file* wb,
                                                        ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_drawing_rels(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                     const char* part_name, xls_file* wb,
                                                     ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_workbook(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                 const char* part_name, xls_file* wb,
                                                 ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_shared_strings(gdw_xlx_write_ctx* ctx,
                                                       gdw_zfile_ident_t* old,
                                                       const char* part_name, xls_file* wb,
                                                       ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_calc_chain(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                   const char* part_name, xls_file* wb,
                                                   ZipArchive* out);
// Styles (xlx-write-styles.cpp).
OSTX_NODISCARD ResultCode gdw_xlx_write_styles(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                               const char* part_name, xls_file* wb,
                                               ZipArchive* out);
// Worksheets and chart sheets (xlx-write-sheet.cpp).
OSTX_NODISCARD ResultCode gdw_xlx_write_worksheet(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                  const char* part_name, xls_file* wb,
                                                  ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_chartsheet(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                   const char* part_name, xls_file* wb,
                                                   ZipArchive* out);
// Comments, VML drawings and drawings (xlx-write-notes.cpp).
OSTX_NODISCARD ResultCode gdw_xlx_write_comments(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                 const char* part_name, xls_file* wb,
                                                 ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_vml_drawing(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                    const char* part_name, xls_file* wb,
                                                    ZipArchive* out);
OSTX_NODISCARD ResultCode gdw_xlx_write_drawing(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                                const char* part_name, xls_file* wb,
                                                ZipArchive* out);
// Charts (xlx-write-chart.cpp).
OSTX_NODISCARD ResultCode gdw_xlx_write_chart(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                              const char* part_name, xls_file* wb, ZipArchive* out);

/// The classify and writer operations of a part kind (either null when it has none), and its
/// content type (null when it has none the writer gives).
void gdw_xlx_part_kind_ops(uint32_t kind, gdw_xlx_classify_fn* classify, gdw_xlx_writer_fn* writer);
const char* gdw_xlx_part_kind_content_type(uint32_t kind);
