// The open SpreadsheetML package (ECMA-376 Part 2 Open Packaging Conventions over a ZIP archive,
// APPNOTE): the ZIP archive read through the engine's document bytes, a sorted index of its
// entries, reading a part's bytes by name, the part names "[Content_Types].xml" gives per part
// type, relationships and their targets, and the save plan's table of part types.
#pragma once

#include "core/result.h"
#include "core/stream-zlib.h"
#include "core/xml-tokenizer.h"
#include "core/zip-splice.h"
#include "core/zip.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-book-state.h"

#include <cstdint>

/// A ZIP failure while reading the package (other than "no such entry"): the value and words
/// of kErrInflateFailed.
constexpr ResultCode kErrXlxZip = kErrInflateFailed;
/// A cell, range or pane beyond column 255 or row 65,535: past what the engine holds (the
/// value and words of the engine's limits code, 0x0737173B).
constexpr ResultCode kErrXlxBeyondLimits = MakeResult(0x17, 0x3B);
/// The package holds no workbook the engine reads (a binary xl/workbook.bin): the value and
/// words of kErrXlsNotWorkbook.
constexpr ResultCode kErrXlxNotWorkbook = kErrXlsNotWorkbook;

/// Damage found while reading a package: a sheet the workbook lists whose part is not in the
/// package (its relationship names no part, or the part is gone), a sheet no relationship
/// leads to, and parts cut short or not well-formed. Each refuses the open: a sheet read as
/// empty would be saved over the file without its cells.
constexpr ResultCode kErrXlxSheetPartMissing = 0x07371760;
constexpr ResultCode kErrXlxSheetUnlinked = 0x07371761;
constexpr ResultCode kErrXlxRelsDamaged = 0x07371762;
constexpr ResultCode kErrXlxWorkbookPartDamaged = 0x07371763;
constexpr ResultCode kErrXlxWorksheetDamaged = 0x07371764;
constexpr ResultCode kErrXlxStylesDamaged = 0x07371765;
constexpr ResultCode kErrXlxStringsDamaged = 0x07371766;
constexpr ResultCode kErrXlxPartDamaged = 0x07371767;
constexpr ResultCode kErrXlxContentTypesDamaged = 0x07371768;
/// The package names no workbook part ("[Content_Types].xml" and the package relationships).
constexpr ResultCode kErrXlxNoWorkbookPart = 0x07371769;
/// A cell names a shared string that the shared strings part does not hold (the part lost its
/// items, or holds them in a form the reader does not know).
constexpr ResultCode kErrXlxStringIndex = 0x0737176C;
/// A worksheet part that is well-formed XML but holds what SpreadsheetML does not allow: a row
/// 0 or past the last row, a cell past the last column, a cell type of no known name, a shared
/// formula that names no group.
constexpr ResultCode kErrXlxWorksheetInvalid = 0x0737176F;

/// Part types, from a part's content type.
enum gdw_xlx_part_type : uint32_t {
    GDW_PART_STYLES = 0,
    GDW_PART_WORKBOOK = 1,
    GDW_PART_SHARED_STRINGS = 2,
    GDW_PART_CALC_CHAIN = 3,
    GDW_PART_WORKSHEET = 4,
    GDW_PART_CHARTSHEET = 5,
    GDW_PART_DIALOGSHEET = 6,
    GDW_PART_THEME = 7,
    GDW_PART_COMMENTS = 8,
    GDW_PART_VML_DRAWING = 9,
    GDW_PART_CHART = 10,
    GDW_PART_DRAWING = 11,
    GDW_PART_CHART_SHAPES = 12,
    GDW_PART_OTHER = 13,
};
constexpr uint32_t kGdwPartTypeCount = 13;

/// Save plan answers.
enum : uint32_t { GDW_PLAN_REWRITE = 1, GDW_PLAN_LEAVE_OUT = 2, GDW_PLAN_COPY = 3 };

/// One entry of the package index.
struct gdw_xlx_entry_t {
    /// Zero-terminated, C heap, owned.
    char* name;
    ZipEntryPosition position;
    uint32_t reserved;
};

/// One entry of a sheet's related-part lists (drawings, VML drawings).
struct gdw_xlx_related_t {
    /// Zero-terminated, C heap, owned: "rId" and a number.
    char* rel_id;
    /// Zero-terminated, C heap, owned; null until resolved.
    char* part_name;
    uint32_t reserved;
};

/// The package-side record of one sheet (owned by the sheet driver).
struct gdw_sheet_ident_t {
    xls_sheet_t* sheet;
    gdw_zfile_ident_t* package;
    /// The sheet's part (C heap, owned), null when the relationship named none.
    char* part_name;
    uint32_t sheet_id;
    /// 0 worksheet, 2 chart sheet, 255 anything else (not read).
    uint32_t kind;
    /// The comments part (C heap, owned) or null.
    char* comments_part;
    /// gdw_xlx_related_t: the sheet's drawings, then its VML (legacy) drawings.
    xls_array drawings;
    xls_array legacy_drawings;
    /// The largest relationship number of the sheet's relationships ("rId7" counts 7).
    uint32_t relationship_counter;
    /// The workbook's relationship id for the sheet (C heap, owned), null when it gave none.
    /// Any length: a relationship id is an xsd:ID, and some writers make long ones.
    char* rel_id;
    /// What the reader saw of the rows of the sheet's part (owned), null before it is read.
    struct gdw_xlx_row_note_t* row_note;
};

/// Strict conformance's SpreadsheetML and relationships namespaces (ECMA-376 Part 1).
extern const char kGdwXlxStrictMainNs[];
extern const char kGdwXlxStrictRelNs[];

/// The open package.
struct gdw_zfile_ident_t {
    xls_pool pool;
    /// The bytes the archive is read from (the pool's document, or a decrypted copy).
    zuv_io io;
    ZipIoCallbacks file_funcs;
    /// Null for a package without a document.
    UnzipArchive* unzip;
    /// The back end's position and its first failure.
    uint32_t position;
    ResultCode last_error;
    /// gdw_xlx_entry_t, sorted by name without regard to ASCII case.
    xls_array entries;
    /// The entry reader: the entry the archive is positioned on, the one open for reading
    /// (-1: none) and how far that one was read.
    int32_t current_entry;
    int32_t open_entry;
    uint32_t read_offset;
    /// The current entry was read to its end, which lies at this offset: a read from there on
    /// answers the end at once rather than inflating the entry again up to it.
    uint8_t current_read_whole;
    uint32_t current_size;
    /// Part names by type from "[Content_Types].xml" (C heap, owned), read once.
    uint8_t content_types_read;
    char* part_names[kGdwPartTypeCount];
    /// Numbering of new sheets, charts and drawings.
    uint32_t next_sheet_id;
    uint32_t next_chart_id;
    uint32_t next_drawing_id;
    /// The sst's count attribute, or the number of strings read.
    uint32_t sst_count;
    /// 1 when the workbook part is of Strict conformance (ECMA-376 Part 1: its root under the
    /// purl.oclc.org SpreadsheetML namespace), set as the workbook is read: a save writes the
    /// parts it makes anew and the relationships it adds under that conformance's names too.
    uint8_t strict;
    /// The one tokenizer every reader of the package shares.
    DXMLTokenizer* tokenizer;
    /// Block indexes of the large deflated parts read whole (owned; null before the first).
    struct gdw_xlx_deflate_notes* deflate_notes;
};

/// Opens the package over pool->io (no read callback: an empty package without an archive).
/// *out receives the handle (free with gdw_zfile_destroy). kErrNoMemory; kErrFailed when the
/// archive cannot be opened.
OSTX_NODISCARD ResultCode gdw_zfile_attach(const xls_pool* pool, gdw_zfile_ident_t** out);
/// Builds the sorted entry index. kErrCannotHandle for an empty archive, kErrXlxNotWorkbook for
/// a binary workbook entry, kErrXlxZip for a damaged directory.
OSTX_NODISCARD ResultCode gdw_xlx_read_substreams(gdw_zfile_ident_t* package);
/// Frees the handle and what it owns (and the decrypting layer under its bytes); clears the
/// pointer. Null is ignored.
void gdw_zfile_destroy(gdw_zfile_ident_t** package);

/// Whether the package has an entry of that name (ASCII case ignored).
bool gdw_xlx_has_part(const gdw_zfile_ident_t* package, const char* name);
/// Reads up to count bytes of a part from offset. Answers the bytes read; fewer than count sets
/// *result to kErrFileEnd at the end of the part (a missing part reads as empty, at its end),
/// kErrCannotHandle or kErrXlxZip for ZIP failures.
uint32_t gdw_xlx_read_part(gdw_zfile_ident_t* package, const char* name, void* buffer,
                           uint32_t count, uint32_t offset, ResultCode* result);

/// The block index noted when the part was read whole, when the archive still holds that very
/// entry (its sizes, CRC-32 and place); null otherwise (a part too small to note, stored, read
/// only part way, an encrypted package, or an archive rebound since).
const DeflateIndex* gdw_xlx_part_deflate_index(gdw_zfile_ident_t* package, const char* name);
/// gdw_xlx_part_deflate_index, or for a part that has none yet but could have one (a large
/// deflated part of a package that is not encrypted: one this process wrote, say), the index
/// made by reading the part whole now. Null when there is none.
const DeflateIndex* gdw_xlx_part_deflate_index_made(gdw_zfile_ident_t* package, const char* name);
/// Reads `count` compressed bytes of the archive at a stream offset (as DeflateIndex::data_at
/// counts). False when they cannot be read.
bool gdw_xlx_read_archive_bytes(gdw_zfile_ident_t* package, uint64_t offset, void* buffer,
                                uint32_t count);
/// Package entries at least this large (uncompressed) get a block index when read whole.
constexpr uint32_t kGdwXlxNoteFrom = 1u << 19;

/// Copies the part unchanged into the entry open in `out`, in pieces of `piece` bytes (a
/// package without an archive, or without the part, copies nothing). A deflated part of a
/// package that is not encrypted goes over as its compressed bytes with its CRC-32 and size (the
/// entry must have had no data yet); any other is inflated and deflated anew. Read failures
/// other than the part's end are answered; a ZIP write failure -100 as kErrCannotHandle, others
/// as kErrXlxZip.
OSTX_NODISCARD ResultCode gdw_xlx_copy_part(gdw_zfile_ident_t* package, const char* name,
                                            ZipArchive* out, uint32_t piece);
/// Writes the builder's bytes into the entry open in `out` (nothing when it is empty) and
/// empties it; the codes of gdw_xlx_copy_part.
struct string_builder_t;
OSTX_NODISCARD ResultCode gdw_xlx_flush_builder(ZipArchive* out, string_builder_t* builder);

/// The tokenizer source over a part: the context is one of these, read on from its offset.
struct gdw_xlx_part_source_t {
    gdw_zfile_ident_t* package;
    const char* name;
    uint32_t offset;
};
unsigned gdw_xlx_part_read_cb(void* context, unsigned max_bytes, char* buffer, unsigned* delivered);
/// Resets the package's tokenizer onto the part from its start (source lives as long as the
/// reading). kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_open_part(gdw_zfile_ident_t* package, const char* name,
                                            gdw_xlx_part_source_t* source);

/// The part type of a content type (GDW_PART_OTHER for anything else or null).
uint32_t gdw_xlx_content_type_to_part_type(const char* content_type, uint32_t length);
/// The package's part of that type from "[Content_Types].xml" (read at the first call): *name
/// points into the package. kErrCannotHandle when none is named.
OSTX_NODISCARD ResultCode gdw_xlx_part_name_by_type(gdw_zfile_ident_t* package, uint32_t type,
                                                    const char** name);

/// The save plan of a part type: its default name (null when it has none) and the answer for a
/// part of that type, given the test of whether a sheet owns it (types 4, 5, 8, 10) and the
/// writer-context flag (type 2). Writers come with the package writer.
const char* gdw_xlx_part_type_default_name(uint32_t type);
uint32_t gdw_xlx_part_type_plan(uint32_t type, bool owned_or_changed, bool sst_flag);

/// The content type a new part of that type is written with (the first the type is read
/// from; a workbook as .xlsx); null for GDW_PART_OTHER and anything beyond.
const char* gdw_xlx_part_type_content_type(uint32_t type);

/// Moves the package onto the archive in `io` (a saved package): the archive in io is opened and
/// indexed first; only then are the old archive reader, its entry index and the part names read
/// from "[Content_Types].xml" dropped, and the decrypting layer under the old bytes discarded
/// unless it is `io` itself. Only io's read, size and layer operations are kept. On failure the
/// package stays on its old archive: kErrFailed when the archive cannot be opened,
/// gdw_xlx_read_substreams's codes.
OSTX_NODISCARD ResultCode gdw_zfile_rebind(gdw_zfile_ident_t* package, const zuv_io* io);

/// The relationships part of a part: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
/// Answers the length written (up to size - 1, terminated); 0 when it does not fit.
uint32_t gdw_xlx_rels_part_name(char* out, uint32_t size, const char* part_name);
/// The part a relationship target names against a base folder ("xl/" or "xl/worksheets"):
/// absolute targets lose their "/", ".." segments remove a folder, folder and target are joined
/// by one "/". *out is C heap (owned by the caller). kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_resolve_target(char** out, const char* target, const char* base);

/// A relationship request: by id when id is given, else by type. Answers are C heap strings.
struct gdw_xlx_rel_request_t {
    const char* id;
    const char* type;
    char* found_type;
    char* target;
    char* found_id;
};
/// Answers the requests from the part's relationships (a missing relationships part answers
/// none). *largest_id (when given) receives the largest number after the first three characters
/// of an Id. kErrNoMemory; tokenizer codes.
OSTX_NODISCARD ResultCode gdw_xlx_read_rels(gdw_zfile_ident_t* package, const char* part_name,
                                            const char* base, gdw_xlx_rel_request_t* requests,
                                            uint32_t count, uint32_t* largest_id);
void gdw_xlx_free_rel_requests(gdw_xlx_rel_request_t* requests, uint32_t count);

/// Relationship types (ECMA-376 Part 1 transitional relationships namespace).
extern const char kGdwRelWorksheet[];
extern const char kGdwRelChartsheet[];
extern const char kGdwRelComments[];
