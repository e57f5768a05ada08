// Row blocks of a BIFF8 worksheet ([MS-XLS] 2.1.7.20.5, 2.4.140 Index, 2.4.78 DbCell,
// 2.4.221 Row): up to 32 ROW records, then the cell records of those rows, then a DBCELL that
// points back to the block's first ROW; the sheet's INDEX lists the DBCELL positions. The
// workbook is edited in place, so this structure is kept right in the stream at all times:
// checked and, where needed, rebuilt when a sheet is opened; extended when a row gets a height
// or format; renumbered and regrouped when rows are inserted or deleted; and on save each
// block's cell records are rewritten from the cell cache.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

struct xls_pool;
struct xls_file;
struct xls_sheet_t;

/// A ROW record less its reserved words.
struct biff_row_v2 {
    uint16_t row;
    uint16_t first_col;
    uint16_t col_limit;
    uint16_t height;
    uint16_t flags;
    uint16_t xf;
};

/// Rows of a sheet, rows per block, and the fields of a row without ROW record.
constexpr uint32_t kXlsRowLimit = 65536;
constexpr uint32_t kXlsRowsPerBlock = 32;
constexpr uint16_t kXlsDefaultRowHeight = 0x8000;
constexpr uint16_t kXlsDefaultRowFlags = 0x0100;
constexpr uint16_t kXlsRowHidden = 0x0020;

/// True for the record types that hold a cell (their data starts with row and column).
bool xls_is_cell_record(uint16_t type);
/// True for the records that end a cell table.
bool xls_ends_cell_table(uint16_t type);

/// A set of record types told by one lookup; the record walks of a save step over the types
/// outside it. Every type it holds lies below kLimit.
class XlsRecordTypes {
public:
    static constexpr uint32_t kLimit = 0x0500;
    /// The types below kLimit for which in(type) holds.
    template <typename In> explicit XlsRecordTypes(In&& in) {
        for (uint32_t type = 0; type < kLimit; ++type)
            m_of[type] = in(uint16_t(type));
    }
    bool Has(uint16_t type) const { return type < kLimit && m_of[type]; }

private:
    bool m_of[kLimit] = {};
};

/// Finds the row's ROW record through the INDEX. Without one, *row_out is the default row (row
/// number set, XF left as the caller set it) and *is_default 1.
OSTX_NODISCARD ResultCode xls_read_ROW_v2(const xls_pool* pool, const zuv_io* io,
                                          uint32_t index_position, uint32_t row,
                                          biff_row_v2* row_out, uint8_t* is_default);
/// Cumulative heights: total k (k < 255) sums rows 0 to 256(k + 1) - 1, total 255 rows 0 to
/// 65,534; a row counts its height, the default height without ROW or with bit 15 set, 0 when
/// hidden.
OSTX_NODISCARD ResultCode xls_read_height_grid(const xls_pool* pool, const zuv_io* io,
                                               uint8_t* buffer, uint8_t* row_buffer,
                                               uint32_t index_position, uint16_t default_height,
                                               uint32_t totals[256]);
/// Run for every worksheet at open: makes INDEX, DBCELLs and DIMENSIONS consistent, inserting
/// an INDEX after BOF (and UNCALCED) and DIMENSIONS before WINDOW2 where missing and rebuilding
/// the blocks when the INDEX does not describe them. *index_position is where the INDEX is.
OSTX_NODISCARD ResultCode xls_verify_INDEX(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                           uint8_t* row_buffer, uint32_t bof_position,
                                           uint32_t* index_position, xls_shift_cb shift,
                                           void* context);
/// Makes sure the row has a ROW record in its block, writing row_data into it when given.
OSTX_NODISCARD ResultCode xls_write_ROW_v2(const xls_pool* pool, uint8_t* buffer,
                                           uint8_t* row_buffer, const zuv_io* io,
                                           uint32_t index_position, uint32_t row,
                                           const biff_row_v2* row_data, xls_shift_cb shift,
                                           void* context);
/// Opens count rows at first_row in the stored rows (rows pushed past 65,535 deleted first).
/// drop_moved_cells: the cells of the rows that move have moved in the sheet's cell store
/// already (which marks their rows edited), so the cell records of every block whose rows all
/// move are taken out rather than renumbered, and the save writes those blocks from the cells;
/// else every cell record is renumbered with its row.
OSTX_NODISCARD ResultCode xls_insert_ROW_v2(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                            uint8_t* row_buffer, uint32_t index_position,
                                            uint32_t first_row, uint32_t count, xls_shift_cb shift,
                                            void* context, bool drop_moved_cells = false);
/// Closes count rows at first_row in the stored rows (drop_moved_cells as for
/// xls_insert_ROW_v2).
OSTX_NODISCARD ResultCode xls_delete_ROW_v2(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                            uint8_t* row_buffer, uint32_t index_position,
                                            uint32_t first_row, uint32_t count, xls_shift_cb shift,
                                            void* context, bool drop_moved_cells = false);

/// Gives the SST index of a string cell for LABELSST (the save numbers the strings).
typedef ResultCode (*xls_sst_index_cb)(void* context, const xls_cell_t* cell, uint32_t* index);

/// What xls_write_cells needs beyond the stream and the sheet: how a string cell finds its
/// shared-string index.
struct xls_write_cells_params {
    xls_sst_index_cb sst_index;
    void* sst_context;
    /// Write every block. Else a block none of whose cells was edited, inserted, removed or
    /// moved since the stream's records were read or written (gdw_cell_cache_rows_edited), and
    /// whose string cells are LABELSST records carrying the indexes sst_index gives keeps its
    /// records.
    bool all_blocks = false;
    /// The new stream keeps the old shared-string table as it stands (sst_index gives each
    /// cell's stored index): a block that is rewritten must name the same strings, as often,
    /// as its old records did, or no string would be dropped from the table nor counted again.
    /// When it does not, or sst_index answers kErrXlsStringsChanged, xls_write_cells stops with
    /// that code before the block is touched: the blocks before it are complete and the rest
    /// keep their records and marks, so the save can number the strings afresh and write again.
    bool same_strings = false;
};

/// A save that keeps the old shared-string table cannot (see xls_write_cells_params).
constexpr ResultCode kErrXlsStringsChanged = 0x073717F0;

/// On save, replaces the cell records of every block of the sheet by the cells of the cache, in
/// row and column order (SHRFMLA, ARRAY and STRING records re-created after their formulas),
/// leaving unedited blocks as they stand (see xls_write_cells_params). A block may hold only ROW
/// records. The cells written lose XLS_CELL_EDITED and their rows' marks; on failure the sheet
/// counts as edited everywhere. kErrFailed when a cell lies outside every block or the
/// blocks are damaged; the shift callback has been told of every completed block.
/// kErrXlsStringsChanged (see same_strings) leaves the marks of the blocks not done.
OSTX_NODISCARD ResultCode xls_write_cells(xls_file* wb, xls_sheet_t* sheet, const xls_pool* pool,
                                          uint8_t* buffer, gdw_cell_cache_t* cells,
                                          const zuv_io* io, uint32_t index_position,
                                          xls_shift_cb shift, void* context,
                                          const xls_write_cells_params* params);

// Supporting operations.
OSTX_NODISCARD ResultCode xls_rebuild_row_blocks(const xls_pool* pool, uint8_t* row_buffer,
                                                 const zuv_io* io, uint32_t start,
                                                 uint32_t first_row, uint32_t** dbcells,
                                                 uint32_t* dbcell_count, uint32_t* row_limit,
                                                 int32_t* shift);
OSTX_NODISCARD ResultCode xls_shift_row_numbers(const xls_pool* pool, const zuv_io* io,
                                                uint32_t start, uint32_t first_row, int32_t delta);
