// Drawing records of a BIFF8 workbook: OfficeArt ([MS-ODRAW]) carried in the sheets' MSODRAWING
// records and the globals' MSODRAWINGGROUP ([MS-XLS] 2.4.188, 2.4.189). The sheet reader takes
// embedded charts' anchors from a sheet's drawing; the comment writer adds one text-box shape
// per comment, making the sheet's drawing on its first comment and keeping the drawing group's
// id bookkeeping (FDGG and its clusters) in step, so that shape and drawing ids stay unique in
// the workbook.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

struct io_diff;

// ---- Records ----

enum : uint16_t {
    kBiffRecMsoDrawingGroup = 0x00EB,
    kBiffRecMsoDrawingSelection = 0x00ED,
    kBiffRecObj = 0x005D,
    kBiffRecTxo = 0x01B6,
    kBiffRecBookExt = 0x0863,
    kBiffRecQsiSxTag = 0x0802,
    kBiffRecSxViewEx9 = 0x0810,
};

/// OfficeArt record types.
enum : uint16_t {
    kEscherDggContainer = 0xF000,
    kEscherBStoreContainer = 0xF001,
    kEscherDgContainer = 0xF002,
    kEscherSpgrContainer = 0xF003,
    kEscherSpContainer = 0xF004,
    kEscherSolverContainer = 0xF005,
    kEscherFdgg = 0xF006,
    kEscherFdg = 0xF008,
    kEscherFspgr = 0xF009,
    kEscherFsp = 0xF00A,
    kEscherFopt = 0xF00B,
    kEscherClientTextbox = 0xF00D,
    kEscherClientAnchor = 0xF010,
    kEscherClientData = 0xF011,
    kEscherSplitMenuColors = 0xF11E,
};

/// The first 32-bit word of a drawing's and of a group's container header.
constexpr uint32_t kDgContainerWord = 0xF002000F;
constexpr uint32_t kSpgrContainerWord = 0xF003000F;
/// Bytes of an OfficeArt header; shape ids per cluster of the drawing group.
constexpr uint32_t kEscherHeader = 8;
constexpr uint32_t kEscherShapesPerCluster = 1024;
/// A comment's shape: its SpContainer (136 bytes here and the 8-byte text box after the OBJ),
/// and with its MSODRAWING header.
constexpr uint32_t kXlsNoteShapeLength = 144;
constexpr uint32_t kXlsNoteShapeRecord = 148;
/// A new sheet drawing's first record (header included), and the default drawing group.
constexpr uint32_t kXlsNewSheetDrawingRecord = 228;
constexpr uint32_t kXlsDefaultDrawingGroupRecord = 94;

/// An embedded object's place on its sheet: kind 3 is a cell anchor; offsets in EMU (the
/// anchor's 1/1024-of-a-cell units times 635).
struct gdw_shape_info_t {
    uint32_t anchor_kind;
    uint32_t first_col;
    uint32_t first_col_offset;
    uint32_t first_row;
    uint32_t first_row_offset;
    uint32_t last_col;
    uint32_t last_col_offset;
    uint32_t last_row;
    uint32_t last_row_offset;
};

/// A decoded OfficeArt header.
struct xls_escher_header {
    uint16_t version;
    uint16_t instance;
    uint16_t type;
    uint32_t length;
};

// ---- Reading ----

/// The header at position of the stream; each out may be null. container: version 15.
OSTX_NODISCARD ResultCode gdw_read_escher_header(const zuv_io* io, uint32_t position,
                                                 uint16_t* type, uint32_t* length, bool* container);
/// The header at offset of a buffer of size bytes; kErrFailed when it does not fit.
OSTX_NODISCARD ResultCode xls_escher_header_from_buffer(const uint8_t* buffer, uint32_t size,
                                                        uint32_t offset, uint16_t* type,
                                                        uint32_t* length, bool* container);
/// The FDG records in the OfficeArt data [position, position + length), descending into
/// drawing, group and shape containers. kErrMissingObject for a null count; kErrFailed for a
/// record running past the range.
OSTX_NODISCARD ResultCode count_drawings_in_record(const zuv_io* io, uint32_t position,
                                                   uint32_t length, uint32_t* count);
/// Walks BIFF records from start while before end (at least one), counts the FDGs in every
/// MSODRAWING's data, and gives that count plus 1. kErrMissingObject for a null out.
OSTX_NODISCARD ResultCode gdw_xls_get_drawing_group_id_from_offset(const zuv_io* io, uint32_t start,
                                                                   uint32_t end, uint32_t* id);
/// Walks the OfficeArt records of [position, position + length) at depth, descending into
/// drawing, group and shape containers, and fills shape (when given) from each ClientAnchor met
/// (the last one wins). *bytes_left bounds the walk (each record's data is taken from it).
/// kErrFailed for more nesting than a drawing has.
OSTX_NODISCARD ResultCode gdw_xls_parse_drawing_layer(const xls_pool* pool, const zuv_io* io,
                                                      uint32_t depth, uint32_t position,
                                                      uint32_t length, uint32_t* bytes_left,
                                                      gdw_shape_info_t* shape);

// ---- Writing ----

/// Inserts an OfficeArt header and length bytes of data at *position through the overlay.
OSTX_NODISCARD ResultCode write_escher_record(io_diff* overlay, uint16_t type, uint16_t instance,
                                              uint16_t version, uint32_t length,
                                              const uint8_t* data, uint32_t* position);
/// Inserts a container header (its contents follow separately).
OSTX_NODISCARD ResultCode write_escher_container(io_diff* overlay, uint16_t type, uint16_t instance,
                                                 uint16_t version, uint32_t length,
                                                 uint32_t* position);
/// Inserts the default 94-byte drawing group at position and reports (position, 94).
OSTX_NODISCARD ResultCode insert_document_drawing_group(const zuv_io* io, uint32_t position,
                                                        xls_shift_cb shift, void* context);
/// Inserts a comment shape's SpContainer for the cell (row, col) at *position, with its
/// MSODRAWING header when with_header; reports it and advances *position.
OSTX_NODISCARD ResultCode xls_write_note_shape(const zuv_io* io, uint8_t* buffer, uint32_t row,
                                               uint32_t col, uint32_t shape_id, uint32_t* position,
                                               bool with_header, xls_shift_cb shift, void* context);

/// Where a comment's shape id comes from: the sheet's drawing (if any) and the workbook's
/// drawing group (if any), read before anything is written.
struct xls_note_shape_plan {
    /// The sheet has a drawing: its first MSODRAWING's position.
    bool has_drawing;
    uint32_t drawing_pos;
    /// The drawing id (the sheet's FDG, or the next free one for a new drawing).
    uint32_t drawing_id;
    /// The new shape's id; for a new drawing the group shape takes shape_id - 1.
    uint32_t shape_id;
    /// The shape id starts a cluster of its own in the drawing group.
    bool new_cluster;
};

/// Plans the id of a new comment shape on the sheet whose INDEX is at index_pos: an existing
/// drawing's next shape id (a new cluster of the same drawing when its cluster is full), or for
/// a new drawing the next free drawing id and a new cluster's first ids. kErrFailed for a
/// malformed drawing or drawing group; the io's codes.
OSTX_NODISCARD ResultCode xls_plan_note_shape(const xls_pool* pool, const zuv_io* io,
                                              uint8_t* buffer, uint32_t index_pos,
                                              xls_note_shape_plan* plan);
/// Adds a comment shape for (row, col) to the sheet's drawing as planned, making the drawing
/// when the sheet has none. In: the INDEX position; out: the end of the new shape's records
/// (where the comment's OBJ and text go) and the drawing's position.
OSTX_NODISCARD ResultCode gdw_xls_update_or_insert_sheet_drawing_group(
    const xls_pool* pool, const zuv_io* io, uint8_t* buffer, uint32_t row, uint32_t col,
    const xls_note_shape_plan* plan, uint32_t* shape_id, bool* new_drawing, uint32_t* position,
    uint32_t* drawing_position, xls_shift_cb shift, void* context);
/// Brings the drawing group up to date for the new shape (and drawing, and cluster); inserts
/// the default group when the globals have none. kErrFailed for a malformed group, kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xls_insert_or_update_document_drawing_group(
    const xls_pool* pool, const zuv_io* io, uint8_t* buffer, const xls_note_shape_plan* plan,
    bool new_drawing, xls_shift_cb shift, void* context);

/// Reads the drawing group's OfficeArt data whole (from its MSODRAWINGGROUP and the
/// continuation records after it) into a buffer from the pool (caller frees with the pool's
/// callbacks); *position is where the group's records start and *records their total size.
/// *data is null when the globals have no group. kErrFailed, kErrNoMemory.
OSTX_NODISCARD ResultCode xls_read_drawing_group(const xls_pool* pool, const zuv_io* io,
                                                 uint8_t* buffer, uint8_t** data, uint32_t* size,
                                                 uint32_t* position, uint32_t* records);
