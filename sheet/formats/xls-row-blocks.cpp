#include "sheet/formats/xls-row-blocks.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-sst.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

bool xls_is_cell_record(uint16_t type) {
    switch (type) {
    case kBiffRecBlank:
    case kBiffRecNumber:
    case kBiffRecLabel:
    case kBiffRecBoolErr:
    case kBiffRecRk:
    case kBiffRecMulRk:
    case kBiffRecMulBlank:
    case kBiffRecLabelSst:
    case kBiffRecRString:
    case kBiffRecFormula:
    case kBiffRecFormulaOld:
    case kBiffRecFormulaOld4:
        return true;
    default:
        return false;
    }
}

bool xls_ends_cell_table(uint16_t type) {
    switch (type) {
    case kBiffRecMsoDrawing:
    case kBiffRecWindow2:
    case kBiffRecDcon:
    case kBiffRecSxView:
    case kBiffRecSxVd:
    case kBiffRecPivotEnd:
        return true;
    default:
        return false;
    }
}

namespace {

// ---- Stream helpers ----

ResultCode RbRead(const zuv_io* io, uint32_t position, void* buffer, uint32_t length) {
    if (length == 0)
        return 0;
    ResultCode error = 0;
    if (io->read(io->ctx, buffer, length, position, &error) != length)
        return error != 0 ? error : kErrFileEnd;
    return 0;
}

ResultCode RbWrite(const zuv_io* io, uint32_t position, const void* data, uint32_t length) {
    if (io->write == nullptr)
        return kErrNotImplemented;
    ResultCode error = 0;
    if (io->write(io->ctx, data, length, position, &error) != length)
        return error != 0 ? error : kErrFileDiskFull;
    return 0;
}

ResultCode RbInsert(io_diff* overlay, uint32_t position, const void* data, uint32_t length) {
    uint32_t at = position;
    return xls_insert_bytes(overlay, data, length, &at);
}

// A BOF inside a cell table starts an embedded substream (a chart), stepped over whole by the
// scans below; SELECTION or the sheet's EOF before the table's end means it is damaged.
bool RbFatalInTable(uint16_t type) {
    return type == kBiffRecSelection || type == kBiffRecEof;
}

// The record after the one at pos: past its EOF for a BOF. kErrFailed when that EOF is missing.
ResultCode RbNext(const zuv_io* io, uint32_t pos, uint16_t type, uint16_t length, uint32_t* next) {
    if (type != kBiffRecBof) {
        *next = pos + 4u + length;
        return 0;
    }
    uint32_t skipped = 0;
    if (xls_skip_substream(io, pos, 4u + length, &skipped) != 0)
        return kErrFailed;
    *next = pos + skipped;
    return 0;
}

bool RbDroppedOnRebuild(uint16_t type) {
    return type == kBiffRecArray || type == kBiffRecShrFmla || type == kBiffRecTable ||
           type == kBiffRecDbcell;
}

// ---- The INDEX record ----

struct RbIndex {
    uint32_t position = 0;
    uint16_t length = 0; // data length as stored
    uint32_t first = 0;
    uint32_t limit = 0;
    uint32_t defcolwidth = 0; // the reserved word at data offset 12, kept as it is
    std::vector<uint32_t> dbcells;
    uint32_t Blocks() const { return limit > first ? (limit - first + 31) / 32 : 0; }
};

ResultCode RbReadIndex(const zuv_io* io, uint32_t position, RbIndex* index) {
    uint8_t head[20];
    ResultCode rc = RbRead(io, position, head, 20);
    if (rc != 0)
        return rc;
    const uint16_t length = get_ule16(head + 2);
    if (get_ule16(head) != kBiffRecIndex || length < 16 || length > kBiffRecordData)
        return kErrFailed;
    index->position = position;
    index->length = length;
    index->first = get_ule32(head + 8);
    index->limit = get_ule32(head + 12);
    index->defcolwidth = get_ule32(head + 16);
    const uint32_t entries = (length - 16u) / 4;
    index->dbcells.assign(entries, 0);
    if (entries != 0) {
        std::vector<uint8_t> raw(entries * 4);
        rc = RbRead(io, position + 20, raw.data(), uint32_t(raw.size()));
        if (rc != 0)
            return rc;
        for (uint32_t i = 0; i < entries; ++i)
            index->dbcells[i] = get_ule32(&raw[4 * i]);
    }
    return 0;
}

// Writes the INDEX at its position with index->dbcells as entries (each given as it stands
// before the INDEX changes size: they all lie after it and are moved by the change here).
// *delta receives the size change.
ResultCode RbWriteIndex(const zuv_io* io, RbIndex* index, int32_t* delta) {
    const uint32_t n = uint32_t(index->dbcells.size());
    if (16 + 4 * n > kBiffRecordData)
        return kErrFailed;
    const int32_t change = int32_t(16 + 4 * n) - int32_t(index->length);
    std::vector<uint8_t> rec(20 + 4 * n);
    xls_rec_set_header(rec.data(), kBiffRecIndex, uint16_t(16 + 4 * n));
    put_le32(0, &rec[4]);
    put_le32(index->first, &rec[8]);
    put_le32(index->limit, &rec[12]);
    put_le32(index->defcolwidth, &rec[16]);
    for (uint32_t i = 0; i < n; ++i) {
        index->dbcells[i] = uint32_t(int64_t(index->dbcells[i]) + change);
        put_le32(index->dbcells[i], &rec[20 + 4 * i]);
    }
    int32_t d = 0;
    ResultCode rc = xls_replace_record(io, index->position, rec.data(), index->length, &d);
    if (rc != 0)
        return rc;
    index->length = uint16_t(16 + 4 * n);
    *delta = d;
    return 0;
}

struct RbDbcell {
    uint32_t position;
    uint16_t length;
    uint32_t distance;
    uint16_t first_offset;
};

// The DBCELL at position from fetch(offset in the record, count, into): its header, and the
// first row's offset when the record holds one.
template <typename Fetch> ResultCode RbDbcellFrom(uint32_t position, Fetch&& fetch, RbDbcell* out) {
    uint8_t head[10] = {};
    OSTX_TRY(fetch(0u, 8u, head));
    if (get_ule16(head) != kBiffRecDbcell)
        return kErrFailed;
    out->position = position;
    out->length = get_ule16(head + 2);
    if (out->length < 4)
        return kErrFailed;
    out->distance = get_ule32(head + 4);
    out->first_offset = 0;
    if (out->length >= 6) {
        OSTX_TRY(fetch(8u, 2u, head + 8));
        out->first_offset = get_ule16(head + 8);
    }
    if (out->distance > position)
        return kErrFailed;
    return 0;
}

ResultCode RbReadDbcell(const zuv_io* io, uint32_t position, RbDbcell* out) {
    return RbDbcellFrom(
        position,
        [&](uint32_t at, uint32_t count, uint8_t* into) {
            return RbRead(io, position + at, into, count);
        },
        out);
}

// A DBCELL of `length` data bytes: distance, first offset, the further offsets 0.
std::vector<uint8_t> RbMakeDbcell(uint16_t length, uint32_t distance, uint16_t first_offset) {
    std::vector<uint8_t> rec(4u + length, 0);
    xls_rec_set_header(rec.data(), kBiffRecDbcell, length);
    put_le32(distance, &rec[4]);
    if (length >= 6)
        put_le16(first_offset, &rec[8]);
    return rec;
}

// Where block k's records begin: its first ROW, or its first cell, or its DBCELL.
ResultCode RbBlockStart(const zuv_io* io, const RbIndex& index, uint32_t k, uint32_t* start) {
    if (k >= index.dbcells.size())
        return kErrFailed;
    RbDbcell db{};
    ResultCode rc = RbReadDbcell(io, index.dbcells[k], &db);
    if (rc != 0)
        return rc;
    *start = db.position - db.distance;
    return 0;
}

// ---- Rebuilding blocks ----

struct RbRow {
    uint16_t row;
    uint8_t data[16];
};

struct RbRebuild {
    const zuv_io* io;
    io_diff* overlay;
    uint32_t pos;
    uint32_t size;
    uint32_t fb;
    uint32_t limit;
    int64_t delta = 0;
    // The ROW buffer: grows with the ROW records met (at most one per row, so it is bounded by
    // the sheet's 65,536 rows, never by a fixed room). Entries before rows_done were emitted:
    // a table whose cell records were dropped holds every ROW before its end, and taking each
    // block's ROWs off the front would move the rest of the buffer once a block.
    std::vector<RbRow> rows;
    size_t rows_done = 0;
    bool has_cells = false;
    uint32_t first_cell = 0;
    uint32_t last_end = 0;
    std::vector<uint32_t> dbcells;
    // The bytes from pos on, read ahead in one piece ([ahead_at, ahead_end) of ahead): the walk
    // edits the stream only at pos or before it (deleting what starts at pos, inserting before
    // it), so what lies ahead stays as read and each record's header and row come from here
    // instead of a read through the io stack each.
    std::vector<uint8_t> ahead;
    uint32_t ahead_at = 0;
    uint32_t ahead_end = 0;
    static constexpr uint32_t kAheadBytes = 64 * 1024;
    // Bytes at pos already taken out of the walk (pos, size and delta count them gone) but not
    // yet cut from the overlay: the ROW and dropped records before a block's first cell lie
    // together (32 ROWs a block in the usual layout), so they are cut in one piece. Anything
    // that reads or edits the stream through the io cuts them first.
    uint32_t pending_cut = 0;
    // Put the blocks' new records in the overlay's second store (the swap file) where it has
    // one: an edit that regroups every block below a row would otherwise leave all their ROW
    // records and DBCELLs in memory.
    bool aside = false;

    ResultCode Cut() {
        if (pending_cut == 0)
            return 0;
        const ResultCode rc = iod_delete(overlay, pos, pending_cut);
        if (rc == 0)
            pending_cut = 0;
        return rc;
    }

    // The n bytes at pos, or null when the stream does not hold them or they cannot be read
    // (the caller then reads through the io, which reports why).
    const uint8_t* Peek(uint32_t n) {
        if (ahead_end - ahead_at >= n)
            return ahead.data() + ahead_at;
        ahead_at = ahead_end = 0;
        if (pos > size || size - pos < n || Cut() != 0)
            return nullptr;
        const uint32_t want = std::min(kAheadBytes, size - pos);
        ahead.resize(kAheadBytes);
        ResultCode error = 0;
        if (io->read(io->ctx, ahead.data(), want, pos, &error) != want)
            return nullptr;
        ahead_end = want;
        return ahead.data();
    }
    // pos moves n bytes on (or the n bytes at pos are gone).
    void Pass(uint32_t n) {
        if (ahead_end - ahead_at >= n)
            ahead_at += n;
        else
            ahead_at = ahead_end = 0;
    }
    ResultCode Header(uint16_t* type, uint16_t* length) {
        if (const uint8_t* p = Peek(4)) {
            *type = get_ule16(p);
            *length = get_ule16(p + 2);
            return 0;
        }
        OSTX_TRY(Cut());
        return gdw_read_header(io, pos, type, length);
    }
    ResultCode Advance(uint16_t type, uint16_t length) {
        uint32_t next = 0;
        if (Cut() != 0 || RbNext(io, pos, type, length, &next) != 0)
            return kErrFailed;
        Pass(next - pos);
        pos = next;
        return 0;
    }

    ResultCode Delete(uint32_t length) {
        if (length > UINT32_MAX - pending_cut)
            OSTX_TRY(Cut());
        pending_cut += length;
        Pass(length);
        delta -= length;
        size -= length;
        return 0;
    }
    ResultCode Insert(uint32_t at, const std::vector<uint8_t>& bytes) {
        if (bytes.empty())
            return 0;
        OSTX_TRY(Cut());
        const uint32_t n = uint32_t(bytes.size());
        // Should the second store refuse them (a full disk), memory takes them as it would
        // without one.
        ResultCode error = 0;
        if (!aside || iod_insert_aside(overlay, bytes.data(), n, at, &error) != n)
            OSTX_TRY(RbInsert(overlay, at, bytes.data(), n));
        delta += n;
        size += n;
        if (at <= pos)
            pos += n;
        if (has_cells && at <= last_end)
            last_end += n;
        if (has_cells && at <= first_cell && at != first_cell)
            first_cell += n;
        return 0;
    }
    void AddRow(const RbRow& r) {
        auto it = std::lower_bound(rows.begin() + std::ptrdiff_t(rows_done), rows.end(), r.row,
                                   [](const RbRow& a, uint16_t row) { return a.row < row; });
        if (it != rows.end() && it->row == r.row)
            *it = r; // a repeated ROW: the later one holds
        else
            rows.insert(it, r);
        limit = std::max<uint32_t>(limit, uint32_t(r.row) + 1);
    }
    // Emits block fb: its ROWs before its first cell (or here), its DBCELL after its last cell.
    ResultCode Emit() {
        size_t k = 0;
        while (rows_done + k < rows.size() && rows[rows_done + k].row < fb + 32)
            ++k;
        const uint32_t at = has_cells ? first_cell : pos;
        std::vector<uint8_t> bytes(20 * k);
        for (size_t i = 0; i < k; ++i) {
            xls_rec_set_header(&bytes[20 * i], kBiffRecRow, 16);
            std::memcpy(&bytes[20 * i + 4], rows[rows_done + i].data, 16);
        }
        rows_done += k;
        if (rows_done == rows.size()) {
            rows.clear();
            rows_done = 0;
        }
        const bool cells = has_cells;
        // A block without cells: its ROWs and DBCELL go in as one piece.
        const uint32_t db_at =
            cells ? last_end + uint32_t(bytes.size()) : at + uint32_t(bytes.size());
        uint16_t length = 4;
        uint32_t distance = 0;
        uint16_t first_offset = 0;
        if (k > 0) {
            length = uint16_t(2 * k + 4);
            distance = db_at - at;
            first_offset = uint16_t(20 * (k - 1));
        } else if (cells) {
            length = 6;
            distance = db_at - first_cell;
        }
        const std::vector<uint8_t> dbcell = RbMakeDbcell(length, distance, first_offset);
        if (!cells)
            bytes.insert(bytes.end(), dbcell.begin(), dbcell.end());
        ResultCode rc = Insert(at, bytes);
        has_cells = false;
        if (rc == 0 && cells)
            rc = Insert(db_at, dbcell);
        if (rc != 0)
            return rc;
        dbcells.push_back(db_at);
        fb += 32;
        return 0;
    }

    ResultCode Run() {
        for (;;) {
            if (uint64_t(pos) + 4 > size)
                return kErrFailed;
            uint16_t type = 0;
            uint16_t length = 0;
            ResultCode rc = Header(&type, &length);
            if (rc != 0)
                return rc;
            if (RbFatalInTable(type))
                return kErrFailed;
            if (xls_ends_cell_table(type))
                break;
            if (type == kBiffRecRow) {
                if (length != 16)
                    return kErrFailed;
                RbRow r{};
                uint8_t data[16];
                if (const uint8_t* p = Peek(20))
                    std::memcpy(data, p + 4, 16);
                else if ((rc = Cut()) != 0 || (rc = RbRead(io, pos + 4, data, 16)) != 0)
                    return rc;
                r.row = get_ule16(data);
                std::memcpy(r.data, data, 16);
                rc = Delete(20);
                if (rc != 0)
                    return rc;
                AddRow(r);
                continue;
            }
            if (RbDroppedOnRebuild(type)) {
                rc = Delete(4u + length);
                if (rc != 0)
                    return rc;
                continue;
            }
            if (xls_is_cell_record(type)) {
                if (length < 4)
                    return kErrFailed;
                uint16_t row = 0;
                if (const uint8_t* p = Peek(6))
                    row = get_ule16(p + 4);
                else if ((rc = Cut()) != 0 || (rc = io_read_le16(io, pos + 4, &row)) != 0)
                    return rc;
                limit = std::max<uint32_t>(limit, uint32_t(row) + 1);
                if (row >= fb + 32) {
                    rc = Emit();
                    while (rc == 0 && row >= fb + 32)
                        rc = Emit();
                    if (rc != 0)
                        return rc;
                }
                if (!has_cells) {
                    has_cells = true;
                    first_cell = pos;
                }
                if (Advance(type, length) != 0)
                    return kErrFailed;
                last_end = pos;
                continue;
            }
            if (Advance(type, length) != 0)
                return kErrFailed;
            if (has_cells && (type == kBiffRecString || type == kBiffRecContinue))
                last_end = pos;
        }
        if (has_cells || fb < limit) {
            ResultCode rc = Emit();
            if (rc != 0)
                return rc;
        }
        while (fb < limit) {
            ResultCode rc = Emit();
            if (rc != 0)
                return rc;
        }
        return 0;
    }
};

ResultCode RbRunRebuild(const zuv_io* io, uint32_t start, uint32_t first_row, uint32_t limit,
                        RbRebuild* out, bool aside = false) {
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    out->io = io;
    out->overlay = overlay;
    out->pos = start;
    out->size = io->get_size(io->ctx);
    out->fb = first_row;
    out->limit = std::max(limit, first_row);
    out->aside = aside;
    const ResultCode rc = out->Run();
    const ResultCode cut = out->Cut();
    return rc != 0 ? rc : cut;
}

// ---- Walking the records of a cell table ----

// The record after DIMENSIONS, starting the walk at `from`; DIMENSIONS is inserted before WINDOW2
// when missing (its size added to *delta).
ResultCode RbFindCellTable(const zuv_io* io, uint32_t from, uint32_t* table, int32_t* delta) {
    const uint32_t size = io->get_size(io->ctx);
    uint32_t pos = from;
    while (uint64_t(pos) + 4 <= size) {
        uint16_t type = 0;
        uint16_t length = 0;
        ResultCode rc = gdw_read_header(io, pos, &type, &length);
        if (rc != 0)
            return rc;
        if (type == kBiffRecEof)
            return kErrFailed;
        if (type == kBiffRecDimensions) {
            *table = pos + 4 + length;
            return 0;
        }
        // Without DIMENSIONS the cell table begins at its first ROW or cell record (else at
        // WINDOW2): DIMENSIONS goes there, so that no cell is left outside the table.
        if (type == kBiffRecWindow2 || type == kBiffRecRow || xls_is_cell_record(type)) {
            uint8_t rec[18] = {};
            xls_rec_set_header(rec, kBiffRecDimensions, 14);
            io_diff* overlay = gdw_io_stack_overlay(io);
            if (overlay == nullptr)
                return kErrMissingObject;
            rc = RbInsert(overlay, pos, rec, 18);
            if (rc != 0)
                return rc;
            *delta += 18;
            *table = pos + 18;
            return 0;
        }
        {
            uint32_t next = 0;
            if (RbNext(io, pos, type, length, &next) != 0)
                return kErrFailed;
            pos = next;
        }
    }
    return kErrFailed;
}

// The smallest row among the leading ROW records and the first cell record; false when the
// table has neither.
ResultCode RbFirstRow(const zuv_io* io, uint32_t table, bool* any, uint32_t* first) {
    const uint32_t size = io->get_size(io->ctx);
    uint32_t pos = table;
    *any = false;
    while (uint64_t(pos) + 4 <= size) {
        uint16_t type = 0;
        uint16_t length = 0;
        ResultCode rc = gdw_read_header(io, pos, &type, &length);
        if (rc != 0)
            return rc;
        if (RbFatalInTable(type))
            return kErrFailed;
        if (xls_ends_cell_table(type))
            return 0;
        const bool row_record = type == kBiffRecRow;
        const bool cell = xls_is_cell_record(type);
        if ((row_record || cell) && length >= 2) {
            uint16_t row = 0;
            rc = io_read_le16(io, pos + 4, &row);
            if (rc != 0)
                return rc;
            *first = *any ? std::min<uint32_t>(*first, row) : row;
            *any = true;
            if (cell)
                return 0;
        }
        {
            uint32_t next = 0;
            if (RbNext(io, pos, type, length, &next) != 0)
                return kErrFailed;
            pos = next;
        }
    }
    return kErrFailed;
}

// *holds: whether the stored INDEX describes the cell table as it stands (else it is rebuilt);
// kErrFailed when the table's records cannot be walked at all.
ResultCode RbIndexHolds(const zuv_io* io, const RbIndex& index, bool* holds) {
    *holds = false;
    const uint32_t n = index.Blocks();
    if (index.limit < index.first || index.length != 4 * n + 16)
        return 0;
    for (uint32_t k = 0; k < n; ++k) {
        RbDbcell db{};
        if (index.dbcells[k] == 0 || RbReadDbcell(io, index.dbcells[k], &db) != 0)
            return 0;
        const uint32_t m = db.first_offset;
        const bool empty = db.distance == 0 && db.length == 4;
        const bool rows =
            db.length >= 6 && m % 20 == 0 && db.length == 2 * (m / 20) + 6 && db.distance >= m;
        if (!empty && !rows)
            return 0;
    }
    // Every stored row lies in the INDEX's range and every DBCELL is one of its entries: an
    // INDEX that claims no rows above a table of cells would leave those cells out of every
    // block (and make every later save fail).
    const uint32_t size = io->get_size(io->ctx);
    uint32_t pos = index.position + 4 + index.length;
    uint32_t dbcells = 0;
    while (uint64_t(pos) + 4 <= size) {
        uint16_t type = 0;
        uint16_t length = 0;
        if (gdw_read_header(io, pos, &type, &length) != 0 || RbFatalInTable(type))
            return 0;
        if (xls_ends_cell_table(type)) {
            *holds = dbcells == n;
            return 0;
        }
        if ((type == kBiffRecRow || xls_is_cell_record(type)) && length >= 2) {
            uint16_t row = 0;
            if (io_read_le16(io, pos + 4, &row) != 0 || row < index.first || row >= index.limit)
                return 0;
        } else if (type == kBiffRecDbcell) {
            if (dbcells >= n || index.dbcells[dbcells] != pos)
                return 0;
            ++dbcells;
        }
        {
            uint32_t next = 0;
            // A substream that never ends: the records cannot be walked, and neither the stored
            // INDEX nor a rebuilt one can be trusted.
            if (RbNext(io, pos, type, length, &next) != 0)
                return kErrFailed;
            pos = next;
        }
    }
    return 0;
}

ResultCode RbReport(xls_shift_cb shift, void* context, uint32_t position, int64_t delta) {
    if (shift == nullptr || delta == 0)
        return 0;
    return shift(context, position, int32_t(delta));
}

// Reports a change, then writes the INDEX entries as they now are: a receiver that keeps the
// stream's positions may itself move the entries at or after the change, and the entries here
// are already final.
ResultCode RbReportWithIndex(xls_shift_cb shift, void* context, uint32_t position, int64_t delta,
                             const zuv_io* io, uint32_t index_position,
                             const std::vector<uint32_t>& entries, size_t from = 0) {
    ResultCode rc = RbReport(shift, context, position, delta);
    if (rc != 0 || from >= entries.size())
        return rc;
    // One write for all of them: a save that rewrites most blocks reports once a block.
    std::vector<uint8_t> raw(4 * (entries.size() - from));
    for (size_t i = from; i < entries.size(); ++i)
        put_le32(entries[i], &raw[4 * (i - from)]);
    return RbWrite(io, index_position + 20 + 4 * uint32_t(from), raw.data(), uint32_t(raw.size()));
}

// Adds delta to the row of every ROW and cell record at or after `from` whose row is at least
// first_row, to the end of the cell table.
// A stretch of the stream read whole, patched in memory and written back whole: a pass that
// rewrites a field of every record (the row numbers of a cell table) then makes one overlay
// extent per stretch instead of one per record, with the same bytes.
struct RbWindow {
    static constexpr uint32_t kBytes = 64 * 1024;
    const zuv_io* io;
    uint32_t size;
    std::vector<uint8_t> bytes;
    uint32_t start = 0;
    uint32_t length = 0;
    bool dirty = false;

    ResultCode Flush() {
        if (!dirty)
            return 0;
        ResultCode error = 0;
        // A renumbering pass rewrites most of a cell table: the overlay keeps the stretches in
        // its second store (the swap file) where it has one, not in memory.
        io_diff* overlay = gdw_io_stack_overlay(io);
        const uint32_t written = overlay != nullptr && io->ctx == overlay
                                     ? iod_write_aside(overlay, bytes.data(), length, start, &error)
                                     : io->write(io->ctx, bytes.data(), length, start, &error);
        if (written != length)
            return error != 0 ? error : kErrFailed;
        dirty = false;
        return 0;
    }
    // Makes [pos, pos + n) lie in the window (n at most a record's header and first field).
    ResultCode Cover(uint32_t pos, uint32_t n) {
        if (pos >= start && uint64_t(pos) + n <= uint64_t(start) + length)
            return 0;
        ResultCode rc = Flush();
        if (rc != 0)
            return rc;
        start = pos;
        length = std::min<uint32_t>(kBytes, size - pos);
        if (length < n)
            return kErrFailed;
        bytes.resize(length);
        ResultCode error = 0;
        if (io->read(io->ctx, bytes.data(), length, start, &error) != length)
            return error != 0 ? error : kErrFailed;
        return 0;
    }
    uint8_t* At(uint32_t pos) { return bytes.data() + (pos - start); }
};

ResultCode RbShiftRowsIn(RbWindow& w, uint32_t from, uint32_t first_row, int32_t delta) {
    uint32_t pos = from;
    while (uint64_t(pos) + 4 <= w.size) {
        ResultCode rc = w.Cover(pos, 4);
        if (rc != 0)
            return rc;
        const uint16_t type = get_ule16(w.At(pos));
        const uint16_t length = get_ule16(w.At(pos + 2));
        if (RbFatalInTable(type))
            return kErrFailed;
        if (xls_ends_cell_table(type))
            return 0;
        if ((type == kBiffRecRow || xls_is_cell_record(type)) && length >= 2) {
            rc = w.Cover(pos, 6);
            if (rc != 0)
                return rc;
            const uint16_t row = get_ule16(w.At(pos + 4));
            if (row >= first_row) {
                const int64_t moved = int64_t(row) + delta;
                if (moved < 0 || moved > 65535)
                    return kErrFailed;
                put_le16(uint16_t(moved), w.At(pos + 4));
                w.dirty = true;
            }
        }
        if (type == kBiffRecBof) {
            // An embedded substream is walked through the stream itself, which must hold what
            // was patched so far.
            rc = w.Flush();
            if (rc != 0)
                return rc;
        }
        uint32_t next = 0;
        if (RbNext(w.io, pos, type, length, &next) != 0)
            return kErrFailed;
        pos = next;
    }
    return kErrFailed;
}

ResultCode RbShiftRows(const zuv_io* io, uint32_t from, uint32_t first_row, int32_t delta) {
    RbWindow w{io, io->get_size(io->ctx), {}};
    ResultCode rc = 0;
    try {
        rc = RbShiftRowsIn(w, from, first_row, delta);
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    // What was patched goes in whatever ended the walk, as each record's write did before.
    const ResultCode flushed = w.Flush();
    return rc != 0 ? rc : flushed;
}

// Rebuilds the blocks from block k on (k = 0 with a new first row when first_row is given) and
// writes the INDEX; *delta gets the total size change. The blocks reach at least min_limit
// (rows whose cell records were dropped have no record left to show where the rows end).
ResultCode RbRebuildFrom(const zuv_io* io, RbIndex* index, uint32_t k, uint32_t start,
                         uint32_t new_first, int64_t* delta, uint32_t min_limit = 0) {
    RbRebuild rb{};
    const uint32_t fb = k == 0 ? new_first : index->first + 32 * k;
    ResultCode rc = RbRunRebuild(io, start, fb, std::max(fb, min_limit), &rb, true);
    if (rc != 0)
        return rc;
    index->dbcells.resize(k);
    index->dbcells.insert(index->dbcells.end(), rb.dbcells.begin(), rb.dbcells.end());
    if (k == 0)
        index->first = new_first;
    index->limit = rb.limit;
    if (index->dbcells.empty()) {
        index->first = 0;
        index->limit = 0;
    }
    int32_t index_delta = 0;
    rc = RbWriteIndex(io, index, &index_delta);
    if (rc != 0)
        return rc;
    *delta = rb.delta + index_delta;
    return 0;
}

} // namespace

ResultCode xls_rebuild_row_blocks(const xls_pool* pool, uint8_t* /*row_buffer*/, const zuv_io* io,
                                  uint32_t start, uint32_t first_row, uint32_t** dbcells,
                                  uint32_t* dbcell_count, uint32_t* row_limit, int32_t* shift) {
    if (pool == nullptr || io == nullptr || dbcells == nullptr || dbcell_count == nullptr ||
        row_limit == nullptr)
        return kErrMissingObject;
    RbRebuild rb{};
    ResultCode rc = RbRunRebuild(io, start, first_row, *row_limit, &rb);
    if (rc != 0)
        return rc;
    *dbcells = nullptr;
    *dbcell_count = uint32_t(rb.dbcells.size());
    if (!rb.dbcells.empty()) {
        *dbcells = static_cast<uint32_t*>(
            pool->mem.alloc(pool->mem.mem_ident, sizeof(uint32_t) * rb.dbcells.size()));
        if (*dbcells == nullptr)
            return kErrNoMemory;
        std::copy(rb.dbcells.begin(), rb.dbcells.end(), *dbcells);
    }
    *row_limit = rb.limit;
    if (shift != nullptr)
        *shift += int32_t(rb.delta);
    return 0;
}

ResultCode xls_shift_row_numbers(const xls_pool* /*pool*/, const zuv_io* io, uint32_t start,
                                 uint32_t first_row, int32_t delta) {
    if (io == nullptr)
        return kErrMissingObject;
    return RbShiftRows(io, start, first_row, delta);
}

ResultCode xls_verify_INDEX(const xls_pool* pool, const zuv_io* io, uint8_t* /*buffer*/,
                            uint8_t* /*row_buffer*/, uint32_t bof_position,
                            uint32_t* index_position, xls_shift_cb shift, void* context) {
    if (pool == nullptr || io == nullptr || index_position == nullptr)
        return kErrMissingObject;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    int64_t total = 0;
    uint32_t at = 0;
    uint16_t type = 0;
    uint16_t length = 0;
    RbIndex old{};
    if (*index_position != 0 && RbReadIndex(io, *index_position, &old) == 0) {
        bool holds = false;
        if (const ResultCode rc = RbIndexHolds(io, old, &holds))
            return rc;
        if (holds)
            return 0;
        ResultCode rc = iod_delete(overlay, *index_position, 4u + old.length);
        if (rc != 0)
            return rc;
        total -= 4 + old.length;
        at = *index_position;
    } else {
        ResultCode rc = gdw_read_header(io, bof_position, &type, &length);
        if (rc != 0)
            return rc;
        if (type != kBiffRecBof)
            return kErrFailed;
        at = bof_position + 4 + length;
        if (gdw_read_header(io, at, &type, &length) == 0 && type == kBiffRecUncalced)
            at += 4u + length;
    }
    int32_t dims = 0;
    uint32_t table = 0;
    ResultCode rc = RbFindCellTable(io, at, &table, &dims);
    if (rc != 0)
        return rc;
    total += dims;
    bool any = false;
    uint32_t first = 0;
    rc = RbFirstRow(io, table, &any, &first);
    if (rc != 0)
        return rc;
    RbIndex index{};
    index.position = at;
    if (any) {
        RbRebuild rb{};
        rc = RbRunRebuild(io, table, first, first, &rb);
        if (rc != 0)
            return rc;
        total += rb.delta;
        index.first = first;
        index.limit = rb.limit;
        if (rb.dbcells.size() != index.Blocks())
            return kErrFailed;
        index.dbcells = rb.dbcells;
    }
    const uint32_t n = uint32_t(index.dbcells.size());
    if (16 + 4 * n > kBiffRecordData)
        return kErrFailed;
    std::vector<uint8_t> rec(20 + 4 * n, 0);
    xls_rec_set_header(rec.data(), kBiffRecIndex, uint16_t(16 + 4 * n));
    put_le32(index.first, &rec[8]);
    put_le32(index.limit, &rec[12]);
    for (uint32_t i = 0; i < n; ++i)
        put_le32(index.dbcells[i] + uint32_t(rec.size()), &rec[20 + 4 * i]);
    rc = RbInsert(overlay, at, rec.data(), uint32_t(rec.size()));
    if (rc != 0)
        return rc;
    total += int64_t(rec.size());
    *index_position = at;
    std::vector<uint32_t> entries(n);
    for (uint32_t i = 0; i < n; ++i)
        entries[i] = get_ule32(&rec[20 + 4 * i]);
    return RbReportWithIndex(shift, context, at, total, io, at, entries);
}

ResultCode xls_read_ROW_v2(const xls_pool* /*pool*/, const zuv_io* io, uint32_t index_position,
                           uint32_t row, biff_row_v2* row_out, uint8_t* is_default) {
    if (io == nullptr || row_out == nullptr)
        return kErrMissingObject;
    auto fallback = [&]() {
        row_out->row = uint16_t(row);
        row_out->first_col = 0;
        row_out->col_limit = 0;
        row_out->height = kXlsDefaultRowHeight;
        row_out->flags = kXlsDefaultRowFlags;
        if (is_default != nullptr)
            *is_default = 1;
        return ResultCode(0);
    };
    uint8_t head[20];
    ResultCode rc = RbRead(io, index_position, head, 20);
    if (rc != 0)
        return rc;
    if (get_ule16(head) != kBiffRecIndex || get_ule16(head + 2) < 16)
        return kErrFailed;
    const uint32_t first = get_ule32(head + 8);
    const uint32_t limit = get_ule32(head + 12);
    if (row < first || row >= limit)
        return fallback();
    const uint32_t k = (row - first) / 32;
    if (16 + 4 * (k + 1) > get_ule16(head + 2))
        return kErrFailed;
    uint32_t dbcell = 0;
    rc = io_read_le32(io, index_position + 20 + 4 * k, &dbcell);
    if (rc != 0)
        return rc;
    RbDbcell db{};
    rc = RbReadDbcell(io, dbcell, &db);
    if (rc != 0)
        return rc;
    uint32_t pos = db.position - db.distance;
    for (int n = 0; n < 33 && pos + 20 <= db.position; ++n, pos += 20) {
        uint8_t rec[20];
        rc = RbRead(io, pos, rec, 20);
        if (rc != 0)
            return rc;
        if (get_ule16(rec) != kBiffRecRow || get_ule16(rec + 2) != 16)
            break;
        const uint16_t r = get_ule16(rec + 4);
        if (r > row)
            break;
        if (r == row) {
            row_out->row = r;
            row_out->first_col = get_ule16(rec + 6);
            row_out->col_limit = get_ule16(rec + 8);
            row_out->height = get_ule16(rec + 10);
            row_out->flags = get_ule16(rec + 16);
            row_out->xf = get_ule16(rec + 18);
            if (is_default != nullptr)
                *is_default = 0;
            return 0;
        }
    }
    return fallback();
}

ResultCode xls_read_height_grid(const xls_pool* /*pool*/, const zuv_io* io, uint8_t* /*buffer*/,
                                uint8_t* /*row_buffer*/, uint32_t index_position,
                                uint16_t default_height, uint32_t totals[256]) {
    if (io == nullptr || totals == nullptr)
        return kErrMissingObject;
    RbIndex index{};
    ResultCode rc = RbReadIndex(io, index_position, &index);
    if (rc != 0)
        return rc;
    std::vector<uint16_t> heights(65536, default_height);
    const uint32_t n = std::min<uint32_t>(index.Blocks(), uint32_t(index.dbcells.size()));
    for (uint32_t k = 0; k < n; ++k) {
        RbDbcell db{};
        rc = RbReadDbcell(io, index.dbcells[k], &db);
        if (rc != 0)
            return rc;
        uint32_t pos = db.position - db.distance;
        for (int i = 0; i < 33 && pos + 20 <= db.position; ++i, pos += 20) {
            uint8_t rec[20];
            rc = RbRead(io, pos, rec, 20);
            if (rc != 0)
                return rc;
            if (get_ule16(rec) != kBiffRecRow || get_ule16(rec + 2) != 16)
                break;
            const uint16_t r = get_ule16(rec + 4);
            const uint16_t h = get_ule16(rec + 10);
            const uint16_t flags = get_ule16(rec + 16);
            heights[r] = (flags & kXlsRowHidden) ? 0 : (h & 0x8000) ? default_height : h;
        }
    }
    uint64_t sum = 0;
    for (uint32_t r = 0; r < 65535; ++r) {
        sum += heights[r];
        if ((r + 1) % 256 == 0 && (r + 1) / 256 - 1 < 255)
            totals[(r + 1) / 256 - 1] = uint32_t(sum);
    }
    totals[255] = uint32_t(sum);
    return 0;
}

namespace {

// Records a worksheet holds before its cell table ([MS-XLS] 2.1.7.20.5 Worksheet): page
// settings, protection, column settings. Some writers put DIMENSIONS before them.
bool RbBeforeCellTable(uint16_t type) {
    static constexpr uint16_t kTypes[] = {0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0022,
                                          0x005F, 0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x0081,
                                          0x001B, 0x001A, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026,
                                          0x0027, 0x0028, 0x0029, 0x004D, 0x00A1, 0x00E9, 0x0012,
                                          0x0019, 0x0063, 0x00DD, 0x0013, 0x0055, 0x007D, 0x0090};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Finds the DIMENSIONS after the INDEX and answers where the cell table starts: after it, and
// after the records that belong before the cell table when DIMENSIONS stands before them.
ResultCode RbAfterDimensions(const zuv_io* io, uint32_t index_position, uint32_t* after) {
    const uint32_t size = io->get_size(io->ctx);
    uint32_t pos = index_position;
    bool found = false;
    while (uint64_t(pos) + 4 <= size) {
        uint16_t type = 0;
        uint16_t length = 0;
        ResultCode rc = gdw_read_header(io, pos, &type, &length);
        if (rc != 0)
            return rc;
        if (found && !RbBeforeCellTable(type)) {
            *after = pos;
            return 0;
        }
        if (type == kBiffRecEof)
            return kErrFailed;
        if (type == kBiffRecDimensions)
            found = true;
        {
            uint32_t next = 0;
            if (RbNext(io, pos, type, length, &next) != 0)
                return kErrFailed;
            pos = next;
        }
    }
    return kErrFailed;
}

} // namespace

namespace {

// The changes a row write makes to the stream, kept so that a failure midway (memory, the
// store) can take them back: every change is an insertion or an overwrite, whose undoing (a
// deletion inside the inserted bytes, an overwrite of bytes now in memory) takes no memory.
struct RbJournal {
    const zuv_io* io;
    io_diff* overlay;
    struct Entry {
        uint32_t at;
        uint32_t inserted; // bytes inserted at `at`; 0 for an overwrite
        std::vector<uint8_t> old;
    };
    std::vector<Entry> log;
    /// Set once the stored positions were told of the change: no taking back after that.
    bool reported = false;

    ResultCode Insert(uint32_t at, const void* data, uint32_t n) {
        if (n == 0)
            return 0;
        log.reserve(log.size() + 1);
        ResultCode rc = RbInsert(overlay, at, data, n);
        if (rc == 0)
            log.push_back({at, n, {}});
        return rc;
    }
    ResultCode Overwrite(uint32_t at, const void* data, uint32_t n) {
        if (n == 0)
            return 0;
        Entry e{at, 0, std::vector<uint8_t>(n)};
        OSTX_TRY(RbRead(io, at, e.old.data(), n));
        log.reserve(log.size() + 1);
        OSTX_TRY(RbWrite(io, at, data, n));
        log.push_back(std::move(e));
        return 0;
    }
    ResultCode OverwriteLe32(uint32_t at, uint32_t value) {
        uint8_t b[4];
        put_le32(value, b);
        return Overwrite(at, b, 4);
    }
    /// Puts a record over the one at `at` (old data length old_length) that is at least as long:
    /// its first bytes over the old ones, the rest inserted after them.
    ResultCode Replace(uint32_t at, const uint8_t* record, uint16_t old_length, int32_t* delta) {
        const uint32_t n = 4u + xls_rec_length(record);
        const uint32_t old = 4u + old_length;
        if (n < old)
            return kErrFailed;
        OSTX_TRY(Overwrite(at, record, old));
        OSTX_TRY(Insert(at + old, record + old, n - old));
        *delta += int32_t(n - old);
        return 0;
    }
    void Rollback() {
        if (reported)
            return;
        for (size_t i = log.size(); i-- > 0;) {
            const Entry& e = log[i];
            if (e.inserted != 0) {
                (void)iod_delete(overlay, e.at, e.inserted);
            } else {
                ResultCode error = 0;
                (void)iod_write(overlay, e.old.data(), uint32_t(e.old.size()), e.at, &error);
            }
        }
        log.clear();
    }
};

// The INDEX with its entries as they now stand, through the journal (it only grows here).
ResultCode RbWriteIndexJournaled(RbJournal& j, RbIndex* index, int32_t* delta) {
    const uint32_t n = uint32_t(index->dbcells.size());
    if (16 + 4 * n > kBiffRecordData || 16 + 4 * n < index->length)
        return kErrFailed;
    const int32_t change = int32_t(16 + 4 * n) - int32_t(index->length);
    std::vector<uint8_t> rec(20 + 4 * n);
    xls_rec_set_header(rec.data(), kBiffRecIndex, uint16_t(16 + 4 * n));
    put_le32(0, &rec[4]);
    put_le32(index->first, &rec[8]);
    put_le32(index->limit, &rec[12]);
    put_le32(index->defcolwidth, &rec[16]);
    for (uint32_t i = 0; i < n; ++i) {
        index->dbcells[i] = uint32_t(int64_t(index->dbcells[i]) + change);
        put_le32(index->dbcells[i], &rec[20 + 4 * i]);
    }
    int32_t d = 0;
    OSTX_TRY(j.Replace(index->position, rec.data(), index->length, &d));
    index->length = uint16_t(16 + 4 * n);
    *delta = d;
    return 0;
}

ResultCode RbWriteRow(RbJournal& j, const zuv_io* io, uint32_t index_position, uint32_t row,
                      const biff_row_v2* row_data, xls_shift_cb shift, void* context) {
    RbIndex index{};
    ResultCode rc = RbReadIndex(io, index_position, &index);
    if (rc != 0)
        return rc;
    if (index.dbcells.size() < index.Blocks())
        return kErrFailed;
    index.dbcells.resize(index.Blocks());
    int64_t total = 0;
    const uint32_t n = uint32_t(index.dbcells.size());
    const auto empty_dbcell = RbMakeDbcell(4, 0, 0);
    if (n == 0) {
        // The first row of the sheet: one empty block after DIMENSIONS.
        uint32_t at = 0;
        rc = RbAfterDimensions(io, index_position, &at);
        if (rc != 0)
            return rc;
        rc = j.Insert(at, empty_dbcell.data(), 8);
        if (rc != 0)
            return rc;
        total += 8;
        index.first = row;
        index.limit = row + 1;
        index.dbcells = {at};
        int32_t d = 0;
        rc = RbWriteIndexJournaled(j, &index, &d);
        if (rc != 0)
            return rc;
        total += d;
    } else if (row < index.first) {
        if ((index.first - row) % 32 != 0) {
            int64_t d = 0;
            uint32_t start = 0;
            rc = RbBlockStart(io, index, 0, &start);
            // Regrouping every block is no series of insertions: it is not taken back.
            j.reported = true;
            if (rc == 0)
                rc = RbRebuildFrom(io, &index, 0, start, row, &d);
            if (rc != 0)
                return rc;
            total += d;
        } else {
            // Whole empty blocks in front; no cell record moves.
            const uint32_t m = (index.first - row) / 32;
            uint32_t start = 0;
            rc = RbBlockStart(io, index, 0, &start);
            if (rc != 0)
                return rc;
            std::vector<uint8_t> bytes;
            for (uint32_t i = 0; i < m; ++i)
                bytes.insert(bytes.end(), empty_dbcell.begin(), empty_dbcell.end());
            rc = j.Insert(start, bytes.data(), uint32_t(bytes.size()));
            if (rc != 0)
                return rc;
            total += bytes.size();
            std::vector<uint32_t> entries;
            for (uint32_t i = 0; i < m; ++i)
                entries.push_back(start + 8 * i);
            for (uint32_t p : index.dbcells)
                entries.push_back(p + 8 * m);
            index.dbcells = entries;
            index.first = row;
            int32_t d = 0;
            rc = RbWriteIndexJournaled(j, &index, &d);
            if (rc != 0)
                return rc;
            total += d;
        }
    } else if (row >= index.limit) {
        if (row < index.first + 32 * n) {
            index.limit = row + 1;
            rc = j.OverwriteLe32(index_position + 12, index.limit);
            if (rc != 0)
                return rc;
        } else {
            const uint32_t last = index.dbcells.back();
            RbDbcell db{};
            rc = RbReadDbcell(io, last, &db);
            if (rc != 0)
                return rc;
            const uint32_t want = (row - index.first) / 32 + 1;
            uint32_t at = last + 4 + db.length;
            std::vector<uint8_t> bytes;
            for (uint32_t k = n; k < want; ++k) {
                index.dbcells.push_back(at + uint32_t(bytes.size()));
                bytes.insert(bytes.end(), empty_dbcell.begin(), empty_dbcell.end());
            }
            rc = j.Insert(at, bytes.data(), uint32_t(bytes.size()));
            if (rc != 0)
                return rc;
            total += bytes.size();
            index.limit = row + 1;
            int32_t d = 0;
            rc = RbWriteIndexJournaled(j, &index, &d);
            if (rc != 0)
                return rc;
            total += d;
        }
    }

    // The row's block now exists: find or insert its ROW.
    const uint32_t k = (row - index.first) / 32;
    if (k >= index.dbcells.size())
        return kErrFailed;
    RbDbcell db{};
    rc = RbReadDbcell(io, index.dbcells[k], &db);
    if (rc != 0)
        return rc;
    uint32_t pos = db.position - db.distance;
    uint32_t rows_seen = 0;
    uint32_t insert_at = 0;
    bool have_insert = false;
    while (pos + 20 <= db.position) {
        uint8_t rec[20];
        rc = RbRead(io, pos, rec, 20);
        if (rc != 0)
            return rc;
        if (get_ule16(rec) != kBiffRecRow)
            break;
        if (get_ule16(rec + 2) != 16 || ++rows_seen > 32)
            return kErrFailed;
        const uint16_t r = get_ule16(rec + 4);
        if (r == row) {
            if (row_data != nullptr) {
                put_le16(row_data->first_col, rec + 6);
                put_le16(row_data->col_limit, rec + 8);
                put_le16(row_data->height, rec + 10);
                put_le16(row_data->flags, rec + 16);
                put_le16(row_data->xf, rec + 18);
                rc = j.Overwrite(pos, rec, 20);
                if (rc != 0)
                    return rc;
            }
            // The receiver moves what it keeps all or nothing: should it fail, the journal
            // still takes the edit back.
            rc = RbReport(shift, context, index_position, total);
            if (rc != 0)
                return rc;
            j.reported = true;
            return RbReportWithIndex(nullptr, nullptr, index_position, 0, io, index_position,
                                     index.dbcells);
        }
        if (r > row && !have_insert) {
            insert_at = pos;
            have_insert = true;
        }
        pos += 20;
    }
    if (rows_seen >= 32)
        return kErrFailed;
    if (!have_insert)
        insert_at = pos;
    uint8_t rec[20] = {};
    xls_rec_set_header(rec, kBiffRecRow, 16);
    put_le16(uint16_t(row), rec + 4);
    if (row_data != nullptr) {
        put_le16(row_data->first_col, rec + 6);
        put_le16(row_data->col_limit, rec + 8);
        put_le16(row_data->height, rec + 10);
        put_le16(row_data->flags, rec + 16);
        put_le16(row_data->xf, rec + 18);
    } else {
        put_le16(kXlsDefaultRowHeight, rec + 10);
        put_le16(kXlsDefaultRowFlags, rec + 16);
        put_le16(15, rec + 18);
    }
    rc = j.Insert(insert_at, rec, 20);
    if (rc != 0)
        return rc;
    total += 20;
    const uint32_t db_at = db.position + 20;
    std::vector<uint8_t> cell;
    if (rows_seen == 0)
        cell = RbMakeDbcell(6, db.distance + 20, 0);
    else
        cell =
            RbMakeDbcell(uint16_t(db.length + 2), db.distance + 20, uint16_t(db.first_offset + 20));
    int32_t grow = 0;
    rc = j.Replace(db_at, cell.data(), db.length, &grow);
    if (rc != 0)
        return rc;
    total += grow;
    index.dbcells[k] = db_at;
    for (size_t i = k + 1; i < index.dbcells.size(); ++i)
        index.dbcells[i] += 20 + uint32_t(grow);
    // The INDEX keeps its size: its entries are overwritten in place.
    for (size_t i = k; i < index.dbcells.size(); ++i) {
        rc = j.OverwriteLe32(index_position + 20 + 4 * uint32_t(i), index.dbcells[i]);
        if (rc != 0)
            return rc;
    }
    // As above: until the receiver has moved its positions, the journal can take the row back.
    rc = RbReport(shift, context, index_position, total);
    if (rc != 0)
        return rc;
    j.reported = true;
    return RbReportWithIndex(nullptr, nullptr, index_position, 0, io, index_position,
                             index.dbcells);
}

} // namespace

ResultCode xls_write_ROW_v2(const xls_pool* pool, uint8_t* /*buffer*/, uint8_t* /*row_buffer*/,
                            const zuv_io* io, uint32_t index_position, uint32_t row,
                            const biff_row_v2* row_data, xls_shift_cb shift, void* context) {
    if (pool == nullptr || io == nullptr)
        return kErrMissingObject;
    if (row >= kXlsRowLimit)
        return kErrBadArgument;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    RbJournal j{io, overlay, {}};
    ResultCode rc = 0;
    try {
        rc = RbWriteRow(j, io, index_position, row, row_data, shift, context);
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    // A failure before the stored positions moved leaves the stream as it was.
    if (rc != 0)
        j.Rollback();
    return rc;
}

namespace {

// Removes the ROW and cell records of rows [first, first + count) (with the STRING and CONTINUE
// records after a removed cell) and moves later rows up by count, from `from` to the end of
// the cell table.
ResultCode RbRemoveRows(const zuv_io* io, io_diff* overlay, uint32_t from, uint32_t first,
                        uint32_t count, int64_t* delta) {
    uint32_t size = io->get_size(io->ctx);
    uint32_t pos = from;
    bool removing_tail = false;
    while (uint64_t(pos) + 4 <= size) {
        uint16_t type = 0;
        uint16_t length = 0;
        ResultCode rc = gdw_read_header(io, pos, &type, &length);
        if (rc != 0)
            return rc;
        if (RbFatalInTable(type))
            return kErrFailed;
        if (xls_ends_cell_table(type))
            return 0;
        bool remove = false;
        if ((type == kBiffRecRow || xls_is_cell_record(type)) && length >= 2) {
            uint16_t row = 0;
            rc = io_read_le16(io, pos + 4, &row);
            if (rc != 0)
                return rc;
            remove = row >= first && row - first < count;
            removing_tail = remove && type != kBiffRecRow;
            if (!remove && row >= first + count) {
                rc = io_write_le16(io, pos + 4, uint16_t(row - count));
                if (rc != 0)
                    return rc;
            }
        } else if (type == kBiffRecString || type == kBiffRecContinue) {
            remove = removing_tail;
        } else {
            removing_tail = false;
        }
        if (remove) {
            rc = iod_delete(overlay, pos, 4u + length);
            if (rc != 0)
                return rc;
            size -= 4u + length;
            *delta -= 4 + length;
            continue;
        }
        {
            uint32_t next = 0;
            if (RbNext(io, pos, type, length, &next) != 0)
                return kErrFailed;
            pos = next;
        }
    }
    return kErrFailed;
}

// Takes the cell records out of every block whose rows all lie at or below first_row: what lies
// between a block's ROWs and its DBCELL goes, and the DBCELL, leading back to the ROWs, stays
// (its cell offsets 0). Used when the cells of those rows have moved in the cell store, which
// marks their rows edited, so that a save writes those blocks anew from the cells: renumbering
// their old records instead would rewrite the whole cell table into the overlay for nothing.
// The INDEX entries are updated in *index, not in the stream; *delta gets the size change.
ResultCode RbDropMovedCells(const zuv_io* io, io_diff* overlay, RbIndex* index, uint32_t first_row,
                            int64_t* delta) {
    *delta = 0;
    const uint32_t n = index->Blocks();
    if (n == 0 || index->dbcells.size() < n)
        return n == 0 ? 0 : kErrFailed;
    const uint32_t k0 =
        first_row <= index->first ? 0 : (first_row - index->first + 31) / kXlsRowsPerBlock;
    int64_t change = 0;
    for (uint32_t k = k0; k < n; ++k) {
        index->dbcells[k] = uint32_t(int64_t(index->dbcells[k]) + change);
        RbDbcell db{};
        OSTX_TRY(RbReadDbcell(io, index->dbcells[k], &db));
        const uint32_t first_row_record = db.position - db.distance;
        uint32_t area = first_row_record;
        uint32_t rows = 0;
        while (area < db.position) {
            uint16_t type = 0;
            uint16_t length = 0;
            OSTX_TRY(gdw_read_header(io, area, &type, &length));
            if (type != kBiffRecRow)
                break;
            if (length != 16)
                return kErrFailed;
            area += 20;
            ++rows;
        }
        if (area > db.position)
            return kErrFailed;
        if (area == db.position)
            continue;
        OSTX_TRY(iod_delete(overlay, area, db.position - area));
        int64_t grow = -int64_t(db.position - area);
        int32_t dbcell_change = 0;
        const std::vector<uint8_t> dbrec =
            rows > 0 ? RbMakeDbcell(db.length, area - first_row_record, 0) : RbMakeDbcell(4, 0, 0);
        OSTX_TRY(xls_replace_record(io, area, dbrec.data(), db.length, &dbcell_change));
        grow += dbcell_change;
        index->dbcells[k] = area;
        change += grow;
    }
    *delta = change;
    return 0;
}

ResultCode RbDeleteRows(const zuv_io* io, RbIndex* index, uint32_t first, uint32_t count,
                        int64_t* delta, bool drop_moved_cells = false) {
    *delta = 0;
    const uint32_t n = index->Blocks();
    if (count == 0 || n == 0 || first >= index->limit)
        return 0;
    if (index->dbcells.size() < n)
        return kErrFailed;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    int64_t dropped = 0;
    if (drop_moved_cells)
        OSTX_TRY(RbDropMovedCells(io, overlay, index, first, &dropped));
    uint32_t start = 0;
    ResultCode rc = RbBlockStart(io, *index, 0, &start);
    if (rc != 0)
        return rc;
    if (uint64_t(first) + count <= index->first) {
        rc = RbShiftRows(io, start, 0, -int32_t(count));
        if (rc != 0)
            return rc;
        index->first -= count;
        index->limit -= count;
        rc = io_write_le32(io, index->position + 8, index->first);
        if (rc == 0)
            rc = io_write_le32(io, index->position + 12, index->limit);
        *delta = dropped;
        return rc;
    }
    int64_t removed = 0;
    rc = RbRemoveRows(io, overlay, start, first, count, &removed);
    if (rc != 0)
        return rc;
    int64_t rebuilt = 0;
    index->dbcells.resize(n);
    // Where the rows now end, when the records that showed it were dropped.
    const uint32_t rows_end = !drop_moved_cells                        ? 0
                              : index->limit > uint64_t(first) + count ? index->limit - count
                                                                       : first;
    rc = RbRebuildFrom(io, index, 0, start, std::min(index->first, first), &rebuilt, rows_end);
    if (rc != 0)
        return rc;
    *delta = dropped + removed + rebuilt;
    return 0;
}

} // namespace

ResultCode xls_delete_ROW_v2(const xls_pool* pool, const zuv_io* io, uint8_t* /*buffer*/,
                             uint8_t* /*row_buffer*/, uint32_t index_position, uint32_t first_row,
                             uint32_t count, xls_shift_cb shift, void* context,
                             bool drop_moved_cells) {
    if (pool == nullptr || io == nullptr)
        return kErrMissingObject;
    RbIndex index{};
    ResultCode rc = RbReadIndex(io, index_position, &index);
    if (rc != 0)
        return rc;
    int64_t delta = 0;
    rc = RbDeleteRows(io, &index, first_row, count, &delta, drop_moved_cells);
    if (rc != 0)
        return rc;
    return RbReportWithIndex(shift, context, index_position, delta, io, index_position,
                             index.dbcells);
}

ResultCode xls_insert_ROW_v2(const xls_pool* pool, const zuv_io* io, uint8_t* /*buffer*/,
                             uint8_t* /*row_buffer*/, uint32_t index_position, uint32_t first_row,
                             uint32_t count, xls_shift_cb shift, void* context,
                             bool drop_moved_cells) {
    if (pool == nullptr || io == nullptr)
        return kErrMissingObject;
    RbIndex index{};
    ResultCode rc = RbReadIndex(io, index_position, &index);
    if (rc != 0)
        return rc;
    if (count == 0 || index.Blocks() == 0 || first_row >= index.limit)
        return 0;
    int64_t total = 0;
    if (uint64_t(index.limit) + count > kXlsRowLimit) {
        // Rows that would be pushed past the last row go first.
        const uint32_t from =
            std::max<uint32_t>(first_row, kXlsRowLimit - std::min(count, kXlsRowLimit));
        int64_t d = 0;
        rc = RbDeleteRows(io, &index, from, index.limit - from, &d, drop_moved_cells);
        if (rc != 0)
            return rc;
        total += d;
        if (index.Blocks() == 0 || first_row >= index.limit)
            return RbReportWithIndex(shift, context, index_position, total, io, index_position,
                                     index.dbcells);
        if (uint64_t(index.limit) + count > kXlsRowLimit)
            return kErrFailed;
    }
    if (index.dbcells.size() < index.Blocks())
        return kErrFailed;
    index.dbcells.resize(index.Blocks());
    if (drop_moved_cells) {
        io_diff* overlay = gdw_io_stack_overlay(io);
        if (overlay == nullptr)
            return kErrMissingObject;
        int64_t d = 0;
        rc = RbDropMovedCells(io, overlay, &index, first_row, &d);
        if (rc != 0)
            return rc;
        total += d;
    }
    if (first_row > index.first) {
        const uint32_t k = (first_row - index.first) / 32;
        uint32_t start = 0;
        rc = RbBlockStart(io, index, k, &start);
        if (rc != 0)
            return rc;
        rc = RbShiftRows(io, start, first_row, int32_t(count));
        if (rc != 0)
            return rc;
        int64_t d = 0;
        rc = RbRebuildFrom(io, &index, k, start, index.first, &d,
                           drop_moved_cells ? index.limit + count : 0);
        if (rc != 0)
            return rc;
        total += d;
    } else {
        uint32_t start = 0;
        rc = RbBlockStart(io, index, 0, &start);
        if (rc != 0)
            return rc;
        rc = RbShiftRows(io, start, 0, int32_t(count));
        if (rc != 0)
            return rc;
        index.first += count;
        index.limit += count;
        rc = io_write_le32(io, index_position + 8, index.first);
        if (rc == 0)
            rc = io_write_le32(io, index_position + 12, index.limit);
        if (rc != 0)
            return rc;
    }
    return RbReportWithIndex(shift, context, index_position, total, io, index_position,
                             index.dbcells);
}

// ---- Writing the cells on save ----

namespace {

// Internal evaluation errors have no code in the file format: they are written as #N/A.
uint8_t RbErrorByte(uint32_t code) {
    switch (code) {
    case BIFF_ERR_NULL:
    case BIFF_ERR_DIV0:
    case BIFF_ERR_VALUE:
    case BIFF_ERR_REF:
    case BIFF_ERR_NAME:
    case BIFF_ERR_NUM:
    case BIFF_ERR_NA:
        return uint8_t(code);
    default:
        return BIFF_ERR_NA;
    }
}

// The RK form of v ([MS-XLS] 2.5.217 RkNumber) when one gives back exactly v: a 30-bit integer,
// the upper 30 bits of v's double, or either of those standing for v times 100. Tried in that
// order, so that an integer goes as an integer.
bool RbRkFromNumber(double v, uint32_t* rk) {
    if (v >= -536870912.0 && v < 536870912.0 && v == double(int32_t(v)))
        return xls_rk_from_integer(int32_t(v), rk);
    const auto same = [v](uint32_t candidate) {
        xls_value_t back{};
        gdw_xls_value_from_rk(candidate, &back);
        const double d = back.basic.kind == XLS_BASIC_INTEGER ? double(back.basic.integer)
                                                              : back.basic.number;
        return std::memcmp(&d, &v, sizeof d) == 0;
    };
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits & 0x3FFFFFFFFull) == 0 && same(uint32_t(bits >> 32))) {
        *rk = uint32_t(bits >> 32);
        return true;
    }
    // v times 100 rounded: the product itself may miss the integer by its last bit
    // (9760.71 * 100 is 976070.9999999999); reading the candidate back settles it.
    const double hundred = v * 100;
    const double whole = std::nearbyint(hundred);
    if (whole >= -536870912.0 && whole < 536870912.0) {
        const uint32_t candidate = uint32_t(int32_t(whole) * 4) | 3u;
        if (same(candidate)) {
            *rk = candidate;
            return true;
        }
    }
    std::memcpy(&bits, &hundred, sizeof bits);
    if ((bits & 0x3FFFFFFFFull) == 0 && same(uint32_t(bits >> 32) | 1u)) {
        *rk = uint32_t(bits >> 32) | 1u;
        return true;
    }
    return false;
}

struct RbCellWriter {
    xls_file* wb;
    xls_sheet_t* sheet;
    const xls_pool* pool;
    const zuv_io* io;
    io_diff* overlay;
    const xls_write_cells_params* params;
    uint32_t pos;
    std::vector<uint8_t> rec;
    /// The block's records as written so far: a block whose records come out as the stream
    /// already holds them is left alone (nothing copied into the overlay).
    std::vector<uint8_t> pending;
    /// Neighbouring cells of one row that go as one record: numbers with an RK form (MULRK,
    /// [MS-XLS] 2.4.175) or blanks (MULBLANK, 2.4.174). run_type is kBiffRecRk or
    /// kBiffRecBlank while a run is open, else 0; run_items holds its cells' XF and RK words.
    uint16_t run_type = 0;
    uint16_t run_row = 0;
    uint16_t run_first = 0;
    uint16_t run_last = 0;
    uint32_t run_count = 0;
    std::vector<uint8_t> run_items;
    /// A formula's tokens as written, kept from one formula to the next.
    std::vector<uint8_t> tokens;

    static uint32_t AppendPending(void* ctx, const void* data, uint32_t length, uint32_t,
                                  ResultCode*) {
        auto* self = static_cast<RbCellWriter*>(ctx);
        const auto* p = static_cast<const uint8_t*>(data);
        self->pending.insert(self->pending.end(), p, p + length);
        return length;
    }

    void Begin(uint16_t type, const xls_cell_t* cell) {
        rec.assign(4, 0);
        xls_rec_set_header(rec.data(), type, 0);
        U16(uint16_t(cell->row));
        U16(uint16_t(cell->col));
        U16(cell->xf);
    }
    void U8(uint8_t v) { rec.push_back(v); }
    void U16(uint16_t v) {
        rec.push_back(uint8_t(v));
        rec.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F64(double v) {
        uint8_t b[8];
        put_le_float64(v, b);
        rec.insert(rec.end(), b, b + 8);
    }
    ResultCode Flush() {
        if (rec.size() - 4 > kBiffRecordData)
            return kErrFailed;
        xls_rec_set_header(rec.data(), xls_rec_type(rec.data()), uint16_t(rec.size() - 4));
        pending.insert(pending.end(), rec.begin(), rec.end());
        pos += uint32_t(rec.size());
        return 0;
    }

    // Writes the open run: one cell as RK or BLANK, more as MULRK or MULBLANK.
    ResultCode EndRun() {
        if (run_type == 0)
            return 0;
        const bool single = run_count == 1;
        const bool numbers = run_type == kBiffRecRk;
        rec.assign(4, 0);
        const uint16_t multi = numbers ? kBiffRecMulRk : kBiffRecMulBlank;
        xls_rec_set_header(rec.data(), single ? run_type : multi, 0);
        U16(run_row);
        U16(run_first);
        rec.insert(rec.end(), run_items.begin(), run_items.end());
        if (!single)
            U16(run_last);
        run_type = 0;
        run_count = 0;
        run_items.clear();
        return Flush();
    }

    // Adds the cell to the open run when it continues it, else ends that run and opens one.
    // rk is the cell's RK word for a number (type kBiffRecRk), unused for a blank.
    ResultCode AddToRun(const xls_cell_t* cell, uint16_t type, uint32_t rk) {
        // A MULRK's data: row, first column, 6 bytes a cell, last column.
        constexpr uint32_t kMaxRun = (kBiffRecordData - 6) / 6;
        const bool continues = run_type == type && run_row == cell->row &&
                               uint32_t(run_last) + 1 == cell->col && run_count < kMaxRun;
        if (!continues) {
            OSTX_TRY(EndRun());
            run_type = type;
            run_row = uint16_t(cell->row);
            run_first = uint16_t(cell->col);
        }
        run_last = uint16_t(cell->col);
        ++run_count;
        run_items.push_back(uint8_t(cell->xf));
        run_items.push_back(uint8_t(cell->xf >> 8));
        if (type == kBiffRecRk)
            for (int i = 0; i < 4; ++i)
                run_items.push_back(uint8_t(rk >> (8 * i)));
        return 0;
    }

    ResultCode Number(const xls_cell_t* cell, double v) {
        uint32_t rk = 0;
        if (RbRkFromNumber(v, &rk))
            return AddToRun(cell, kBiffRecRk, rk);
        OSTX_TRY(EndRun());
        Begin(kBiffRecNumber, cell);
        F64(v);
        return Flush();
    }

    ResultCode Plain(const xls_cell_t* cell, const xls_basic_value_t& v) {
        switch (v.kind) {
        case XLS_BASIC_EMPTY:
            return AddToRun(cell, kBiffRecBlank, 0);
        case XLS_BASIC_INTEGER: {
            uint32_t rk = 0;
            if (xls_rk_from_integer(v.integer, &rk))
                return AddToRun(cell, kBiffRecRk, rk);
            OSTX_TRY(EndRun());
            Begin(kBiffRecNumber, cell);
            F64(double(v.integer));
            return Flush();
        }
        case XLS_BASIC_DOUBLE:
            return Number(cell, v.number);
        case XLS_BASIC_STRING: {
            if (params == nullptr || params->sst_index == nullptr)
                return kErrMissingObject;
            uint32_t index = 0;
            ResultCode rc = params->sst_index(params->sst_context, cell, &index);
            if (rc != 0)
                return rc;
            Begin(kBiffRecLabelSst, cell);
            U32(index);
            return Flush();
        }
        case XLS_BASIC_ERROR:
            Begin(kBiffRecBoolErr, cell);
            U8(RbErrorByte(v.error));
            U8(1);
            return Flush();
        case XLS_BASIC_BOOL:
            Begin(kBiffRecBoolErr, cell);
            U8(v.boolean != 0 ? 1 : 0);
            U8(0);
            return Flush();
        default:
            return 0;
        }
    }

    ResultCode Formula(const xls_cell_t* cell) {
        const xls_value_t& value = cell->value;
        const xls_basic_value_t& cached = value.formula.cached;
        Begin(kBiffRecFormula, cell);
        switch (cached.kind) {
        case XLS_BASIC_INTEGER:
            F64(double(cached.integer));
            break;
        case XLS_BASIC_DOUBLE:
            F64(cached.number);
            break;
        case XLS_BASIC_STRING:
            for (uint8_t b : {0, 0, 0, 0, 0, 0, 0xFF, 0xFF})
                U8(b);
            break;
        case XLS_BASIC_BOOL:
            for (uint8_t b : {uint8_t(1), uint8_t(0), uint8_t(cached.boolean != 0), uint8_t(0),
                              uint8_t(0), uint8_t(0), uint8_t(0xFF), uint8_t(0xFF)})
                U8(b);
            break;
        case XLS_BASIC_ERROR:
            for (uint8_t b : {uint8_t(2), uint8_t(0), RbErrorByte(cached.error), uint8_t(0),
                              uint8_t(0), uint8_t(0), uint8_t(0xFF), uint8_t(0xFF)})
                U8(b);
            break;
        default: // empty, and an array result (which the format cannot cache)
            for (uint8_t b : {3, 0, 0, 0, 0, 0, 0xFF, 0xFF})
                U8(b);
            break;
        }
        xls_shared_expr* shared = expr_shared_expr_from_val(&value);
        U16(shared != nullptr && !(shared->kind & XLS_SHARED_IS_ARRAY) ? 0x0008 : 0x0000);
        U32(0);
        // What the record leaves after its 22 bytes of fields: a longer formula cannot be saved
        // in this format (a FORMULA record has no continuation).
        tokens.resize(kBiffRecordData - 22);
        uint32_t token_length = 0;
        uint32_t total = 0;
        ResultCode rc =
            expr_write_formula(wb, tokens.data(), uint32_t(tokens.size()), &token_length, &total,
                               sheet, int32_t(cell->row), int32_t(cell->col), &value.formula.expr,
                               kXlsWriteCell, XLS_ADAPTOR_NONE);
        if (rc != 0)
            return rc;
        U16(uint16_t(token_length));
        rec.insert(rec.end(), tokens.begin(), tokens.begin() + total);
        rc = Flush();
        if (rc != 0)
            return rc;
        // After the formula whose cell the others' tExp tokens name.
        if (shared != nullptr && shared->host_row == cell->row && shared->host_col == cell->col) {
            rc = SharedRecord(cell, shared);
            if (rc != 0)
                return rc;
        }
        if (cached.kind == XLS_BASIC_STRING)
            return StringRecord(cached.string);
        return 0;
    }

    ResultCode SharedRecord(const xls_cell_t* cell, const xls_shared_expr* shared) {
        const bool array = (shared->kind & XLS_SHARED_IS_ARRAY) != 0;
        rec.assign(4, 0);
        xls_rec_set_header(rec.data(), array ? kBiffRecArray : kBiffRecShrFmla, 0);
        U16(shared->first_row);
        U16(shared->last_row);
        U8(shared->first_col);
        U8(shared->last_col);
        if (array) {
            U16(0);
            U32(0);
        } else {
            U8(0);
            U8(shared->use_count);
        }
        std::vector<uint8_t> tokens(kBiffRecordData);
        uint32_t token_length = 0;
        uint32_t total = 0;
        ResultCode rc =
            expr_write_formula(wb, tokens.data(), uint32_t(tokens.size()), &token_length, &total,
                               sheet, int32_t(cell->row), int32_t(cell->col), &shared->expr,
                               array ? kXlsWriteCell : kXlsWriteShared, XLS_ADAPTOR_NONE);
        if (rc != 0)
            return rc;
        U16(uint16_t(token_length));
        rec.insert(rec.end(), tokens.begin(), tokens.begin() + total);
        return Flush();
    }

    ResultCode StringRecord(const uint16_t* text) {
        std::vector<uint8_t> record(kBiffRecordBuffer);
        xls_rec_set_header(record.data(), kBiffRecString, 0);
        biff_string s{};
        s.text = const_cast<uint16_t*>(text);
        zuv_io sink{};
        sink.write = AppendPending;
        sink.ctx = this;
        ResultCode rc =
            xls_append_string_to_rec(pool, record.data(), &sink, nullptr, &pos, 8220, false, &s);
        if (rc != 0)
            return rc;
        if (xls_rec_length(record.data()) == 0 && xls_rec_type(record.data()) == kBiffRecString)
            return kErrFailed;
        const uint32_t n = 4u + xls_rec_length(record.data());
        pending.insert(pending.end(), record.begin(), record.begin() + n);
        pos += n;
        return 0;
    }

    ResultCode Cell(const xls_cell_t* cell) {
        if (cell->value.kind == XLS_VALUE_PLAIN) {
            const uint32_t kind = cell->value.basic.kind;
            // Runs take numbers and blanks; every other record ends the run before it.
            if (kind != XLS_BASIC_EMPTY && kind != XLS_BASIC_INTEGER && kind != XLS_BASIC_DOUBLE)
                OSTX_TRY(EndRun());
            return Plain(cell, cell->value.basic);
        }
        OSTX_TRY(EndRun());
        if (cell->value.kind == XLS_VALUE_FORMULA)
            return Formula(cell);
        return 0;
    }
};

} // namespace

namespace {

// A stretch of stream bytes: a block's records as read or as written.
struct RbBytes {
    const uint8_t* data;
    size_t size;
    RbBytes(const uint8_t* d, size_t n) : data(d), size(n) {}
    RbBytes(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {} // NOLINT
};

bool RbIsAnchor(uint16_t type) {
    return type == kBiffRecShrFmla || type == kBiffRecArray || type == kBiffRecTable;
}

// The top-left cell (row << 8 | column) of every SHRFMLA, ARRAY and TABLE record among a
// block's records.
void RbAddAnchors(RbBytes bytes, std::vector<uint32_t>* anchors) {
    for (size_t at = 0; bytes.size - at >= 4;) {
        const uint16_t type = get_ule16(bytes.data + at);
        const uint16_t length = get_ule16(bytes.data + at + 2);
        if (bytes.size - at - 4 < length)
            return;
        if (RbIsAnchor(type) && length >= 6) {
            const uint8_t* d = bytes.data + at + 4;
            const uint32_t key = uint32_t(get_ule16(d)) << 8 | d[4];
            auto place = std::lower_bound(anchors->begin(), anchors->end(), key);
            if (place == anchors->end() || *place != key)
                anchors->insert(place, key);
        }
        at += 4u + length;
    }
}

// The record types the judge of a block looks into; it steps over the others.
bool RbJudged(uint16_t type) {
    static_assert(kBiffRecShrFmla < XlsRecordTypes::kLimit &&
                  kBiffRecLabel < XlsRecordTypes::kLimit &&
                  kBiffRecTable < XlsRecordTypes::kLimit && kBiffRecArray < XlsRecordTypes::kLimit);
    return type == kBiffRecLabel || type == kBiffRecRString || type == kBiffRecLabelSst ||
           type == kBiffRecFormula || type == kBiffRecShrFmla || type == kBiffRecArray ||
           type == kBiffRecTable;
}

// Whether a block's old records [area, area + bytes) stay valid in the new stream: no text is
// held in a cell record (LABEL, RSTRING), every LABELSST names the index the save gives its
// cell's text, and every formula that stands for a shared, array or table formula (tExp, tTbl)
// names a top-left cell whose SHRFMLA, ARRAY or TABLE record is in the new stream (anchors:
// those of the blocks already done, and the block's own; a rebuild of the blocks drops these
// records, which the writer makes anew only for the blocks it writes). One walk over the
// records: the block's own anchors are gathered only when it has some. *reached: whether a
// cell was looked up (which may page cells).
ResultCode RbBlockKeepable(RbBytes bytes, gdw_cell_cache_t* cells,
                           const xls_write_cells_params* params, std::vector<uint32_t>* anchors,
                           bool* keep, bool* reached) {
    static const XlsRecordTypes judged(RbJudged);
    *keep = false;
    bool own_anchors = false;
    // Formulas naming a top-left cell that no block before this one anchors.
    std::vector<uint32_t> unmet;
    for (size_t at = 0; at < bytes.size;) {
        if (bytes.size - at < 4)
            return 0;
        const uint16_t type = get_ule16(bytes.data + at);
        const uint16_t length = get_ule16(bytes.data + at + 2);
        if (bytes.size - at - 4 < length)
            return 0;
        if (!judged.Has(type)) {
            at += 4u + length;
            continue;
        }
        const uint8_t* d = bytes.data + at + 4;
        // A text held in its cell record is numbered into the new shared strings like every
        // other: its record must name it there.
        if (type == kBiffRecLabel || type == kBiffRecRString)
            return 0;
        if (type == kBiffRecLabelSst) {
            if (length < 10 || params == nullptr || params->sst_index == nullptr)
                return 0;
            ResultCode rc = 0;
            *reached = true;
            auto_cell_t cell(gdw_cell_cache_find_cell(cells, get_ule16(d + 2), get_ule16(d), &rc));
            OSTX_TRY(rc);
            if (!cell || cell->value.kind != XLS_VALUE_PLAIN ||
                cell->value.basic.kind != XLS_BASIC_STRING)
                return 0;
            uint32_t index = 0;
            rc = params->sst_index(params->sst_context, cell.get(), &index);
            if (rc == kErrXlsStringsChanged)
                return rc;
            if (rc != 0 || index != get_ule32(d + 6))
                return 0;
        } else if (type == kBiffRecFormula) {
            if (length < 22)
                return 0;
            const uint16_t cce = get_ule16(d + 20);
            if (cce > 0 && (d[22] == 0x01 || d[22] == 0x02)) {
                if (cce < 5 || length < 27)
                    return 0;
                const uint32_t key = uint32_t(get_ule16(d + 23)) << 8 | (get_ule16(d + 25) & 0xFF);
                if (!std::binary_search(anchors->begin(), anchors->end(), key))
                    unmet.push_back(key);
            }
        } else if (RbIsAnchor(type) && length >= 6) {
            own_anchors = true;
        }
        at += 4u + length;
    }
    if (own_anchors) {
        std::vector<uint32_t> with_own = *anchors;
        RbAddAnchors(bytes, &with_own);
        for (uint32_t key : unmet)
            if (!std::binary_search(with_own.begin(), with_own.end(), key))
                return 0;
        anchors->swap(with_own);
    } else if (!unmet.empty()) {
        return 0;
    }
    *keep = true;
    return 0;
}

// The shared-string indexes a block's LABELSST records name, in order of value.
std::vector<uint32_t> RbStringsNamed(RbBytes bytes) {
    std::vector<uint32_t> out;
    for (size_t at = 0; bytes.size - at >= 4;) {
        const uint16_t type = get_ule16(bytes.data + at);
        const uint16_t length = get_ule16(bytes.data + at + 2);
        if (bytes.size - at - 4 < length)
            break;
        if (type == kBiffRecLabelSst && length >= 10)
            out.push_back(get_ule32(bytes.data + at + 4 + 6));
        at += 4u + length;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A cell's position and its flags before its edited mark was cleared.
struct RbMark {
    uint32_t position;
    uint8_t flags;
};

// Puts back the edited marks (XLS_CELL_EDITED, XLS_CELL_NEW_RESULT) of a block left as it
// stands, the cells changed again for their pages.
ResultCode RbRestoreMarks(gdw_cell_cache_t* cells, const std::vector<RbMark>& marks) {
    constexpr uint8_t kMarks = XLS_CELL_EDITED | XLS_CELL_NEW_RESULT;
    for (const RbMark& m : marks) {
        ResultCode err = 0;
        xls_cell_t* cell = gdw_cell_cache_access(cells, m.position, &err);
        if (cell == nullptr)
            return err != 0 ? err : kErrFailed;
        cell->flags = uint8_t(((cell->flags & ~kMarks) | (m.flags & kMarks) | XLS_CELL_CHANGED) &
                              ~XLS_CELL_WRITTEN);
        gdw_cell_unpin(cell);
    }
    return 0;
}

// The stream read forward in large pieces for the save's walk over the blocks, which lie one
// after the other: a block and its DBCELL are mostly handed out from what was read for the blocks
// before, with no zeroing and no copy per block. What is held goes stale when the walk edits
// the stream (Forget).
struct RbReadAhead {
    static constexpr uint32_t kBytes = 64 * 1024;
    const zuv_io* io;
    std::vector<uint8_t> bytes;
    uint32_t start = 0;
    uint32_t length = 0;

    // The n bytes at pos (valid until the next call). A read starts at from when that lies a
    // little before pos (where the block being read begins), else at pos.
    ResultCode Get(uint32_t pos, uint32_t n, uint32_t from, const uint8_t** out) {
        if (pos >= start && pos - start <= length && length - (pos - start) >= n) {
            *out = bytes.data() + (pos - start);
            return 0;
        }
        length = 0;
        if (from > pos || pos - from > kBytes / 2)
            from = pos;
        const uint32_t size = io->get_size(io->ctx);
        if (pos > size || size - pos < n)
            return kErrFileEnd;
        const uint32_t want = std::max(pos - from + n, std::min(kBytes, size - from));
        if (bytes.size() < want)
            bytes.resize(want);
        ResultCode error = 0;
        if (io->read(io->ctx, bytes.data(), want, from, &error) != want)
            return error != 0 ? error : kErrFileEnd;
        start = from;
        length = want;
        *out = bytes.data() + (pos - start);
        return 0;
    }
    void Forget() { length = 0; }
};

// The DBCELL at position as RbReadDbcell reads it, through the read-ahead.
ResultCode RbAheadDbcell(RbReadAhead& ahead, uint32_t position, uint32_t from, RbDbcell* out) {
    return RbDbcellFrom(
        position,
        [&](uint32_t at, uint32_t count, uint8_t* into) -> ResultCode {
            const uint8_t* bytes = nullptr;
            OSTX_TRY(ahead.Get(position, at + count, from, &bytes));
            std::memcpy(into, bytes + at, count);
            return 0;
        },
        out);
}

// Whether a cell of rows [first_row, end_row) was edited (gdw_cell_cache_rows_edited), asked
// block after block in row order with first the cache position of first_row's first cell:
// the next edited position is looked for once and kept while the blocks pass below it, so that
// the cells are walked once in all rather than once a block. The answer found is kept only
// while no cell is reached (Forget): marks are then only as they were, where a page sent out
// meanwhile could answer for a cell by its summary.
struct RbEditedRows {
    gdw_cell_cache_t* cells;
    uint32_t count;
    uint32_t from = 0;
    uint32_t edited = 0;
    bool known = false;

    bool Ask(uint32_t first_row, uint32_t end_row, uint32_t first, uint32_t stop) {
        if (cells->edited_all)
            return true;
        if (cells->edited_rows != nullptr) {
            const uint32_t end = std::min<uint32_t>(end_row, kXlsRowLimit);
            for (uint32_t r = first_row; r < end; ++r)
                if (cells->edited_rows[r >> 3] & (1u << (r & 7)))
                    return true;
        }
        // An answer found from a position at or before first, and lying at or after it, holds.
        if (!known || first < from || edited < first) {
            edited = gdw_cell_cache_next_edited(cells, first);
            from = first;
            known = true;
        }
        return edited < stop && edited < count;
    }
    void Forget() { known = false; }
};

ResultCode RbWriteCells(xls_file* wb, xls_sheet_t* sheet, const xls_pool* pool,
                        gdw_cell_cache_t* cells, const zuv_io* io, uint32_t index_position,
                        xls_shift_cb shift, void* context, const xls_write_cells_params* params) {
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    RbIndex index{};
    ResultCode rc = RbReadIndex(io, index_position, &index);
    if (rc != 0)
        return rc;
    const uint32_t n = index.Blocks();
    if (index.dbcells.size() < n)
        return kErrFailed;
    const bool all_blocks = params == nullptr || params->all_blocks;
    const bool same_strings = params != nullptr && params->same_strings;
    const uint32_t count = gdw_cell_cache_count(cells);
    // The cache position of the next cell to write.
    uint32_t next = 0;
    std::vector<uint32_t> anchors;
    std::vector<RbMark> marks;
    RbCellWriter w{wb, sheet, pool, io, overlay, params, 0, {}, {}, 0, 0, 0, 0, 0, {}, {}};
    RbReadAhead reader{io, {}};
    RbEditedRows edited{cells, count};
    // Where the block before ended: the next one mostly starts there.
    uint32_t last_end = index.dbcells.empty() ? 0 : index.dbcells[0];
    // The cache position of the first cell of the block's rows (the first block: of every row).
    uint32_t block_first_pos = 0;
    for (uint32_t k = 0; k < n; ++k) {
        RbDbcell db{};
        rc = RbAheadDbcell(reader, index.dbcells[k], last_end, &db);
        if (rc != 0)
            break;
        // The block whole: its ROWs, then whatever follows them up to the DBCELL is its cell
        // area, whose old records the checks below and the comparison after need.
        const uint32_t first_row_record = db.position - db.distance;
        const uint8_t* block = nullptr;
        rc = reader.Get(first_row_record, db.distance, last_end, &block);
        if (rc != 0)
            break;
        last_end = db.position + 4u + db.length;
        uint32_t rows = 0;
        size_t ahead = 0;
        while (db.distance - ahead >= 4 && get_ule16(block + ahead) == kBiffRecRow) {
            if (get_ule16(block + ahead + 2) != 16 || db.distance - ahead < 20) {
                rc = kErrFailed;
                break;
            }
            ahead += 20;
            ++rows;
        }
        if (rc == 0 && ahead != db.distance &&
            (db.distance - ahead < 4 || !xls_is_cell_record(get_ule16(block + ahead))))
            rc = kErrFailed;
        if (rc != 0)
            break;
        const RbBytes old(block + ahead, db.distance - ahead);
        const uint32_t area = first_row_record + uint32_t(ahead);
        const uint32_t old_size = uint32_t(old.size);
        // The cells of this block: every one below its end (the first block also takes any
        // cell above the INDEX's first row, which the checks below then refuse to keep).
        const uint32_t block_begin = k == 0 ? 0 : index.first + 32 * k;
        const uint32_t block_end = index.first + 32 * (k + 1);
        const uint32_t stop = gdw_cell_cache_find_pos(cells, 0, block_end, nullptr);
        const uint32_t first_pos = block_first_pos;
        block_first_pos = stop;
        if (!all_blocks && !edited.Ask(block_begin, block_end, first_pos, stop)) {
            bool keep = false;
            bool reached = false;
            rc = RbBlockKeepable(old, cells, params, &anchors, &keep, &reached);
            if (reached)
                edited.Forget();
            if (rc != 0)
                break;
            if (keep) {
                next = stop > next ? stop : next;
                continue;
            }
        }
        w.pos = area;
        w.pending.clear();
        edited.Forget();
        const uint32_t block_first = next;
        // The cells' marks go as they are written. Keeping the old strings, the block may yet
        // be left as it stands: the marks taken are noted, to be put back then.
        marks.clear();
        for (; next < stop; ++next) {
            ResultCode err = 0;
            xls_cell_t* cell = gdw_cell_cache_access(cells, next, &err);
            if (cell == nullptr) {
                rc = err != 0 ? err : kErrFailed;
                break;
            }
            rc = w.Cell(cell);
            if (same_strings && (cell->flags & XLS_CELL_EDITED))
                marks.push_back({next, cell->flags});
            gdw_cell_clear_edited(cell);
            gdw_cell_unpin(cell);
            if (rc != 0)
                break;
        }
        if (rc == 0)
            rc = w.EndRun();
        if (rc == 0 && same_strings && RbStringsNamed(old) != RbStringsNamed(w.pending))
            rc = kErrXlsStringsChanged;
        if (rc == kErrXlsStringsChanged) {
            next = block_first;
            const ResultCode restored = RbRestoreMarks(cells, marks);
            if (restored != 0)
                rc = restored;
        }
        if (rc != 0)
            break;
        gdw_cell_cache_clear_rows(cells, block_begin, block_end);
        RbAddAnchors(w.pending, &anchors);
        // A block whose records are the ones it holds keeps them, and its DBCELL with them.
        if (w.pending.size() == old_size &&
            (old_size == 0 || std::memcmp(old.data, w.pending.data(), old_size) == 0))
            continue;
        // The stream changes here: what was read ahead no longer holds, nor where blocks end.
        reader.Forget();
        const uint32_t db_at = area + uint32_t(w.pending.size());
        // The DBCELL's distance leads back to the first ROW; a block without ROWs leads to its
        // first cell (data length 6, offset 0), or, holding nothing, is an empty DBCELL.
        std::vector<uint8_t> dbrec;
        if (rows > 0)
            dbrec = RbMakeDbcell(db.length, db_at - first_row_record, db.first_offset);
        else if (db_at != area)
            dbrec = RbMakeDbcell(6, db_at - area, 0);
        else
            dbrec = RbMakeDbcell(4, 0, 0);
        // The old cell records and DBCELL go, the new ones with their DBCELL come in one piece.
        const uint32_t old_end = db.position + 4u + db.length;
        rc = iod_delete(overlay, area, old_end - area);
        if (rc != 0)
            break;
        w.pending.insert(w.pending.end(), dbrec.begin(), dbrec.end());
        // A save after the rows moved writes most blocks anew: they go to the overlay's second
        // store (the swap file) where it has one, not to memory.
        const uint32_t size = uint32_t(w.pending.size());
        ResultCode error = 0;
        w.pos = area;
        if (iod_insert_aside(overlay, w.pending.data(), size, area, &error) == size) {
            w.pos = area + size;
        } else {
            // The swap file refused them (a full disk): the block's old records are gone
            // already, so memory takes the new ones and the stream stays whole.
            rc = xls_insert_bytes(overlay, w.pending.data(), size, &w.pos);
            if (rc != 0)
                break;
        }
        const int64_t change = int64_t(size) - int64_t(old_end - area);
        last_end = area + size;
        index.dbcells[k] = db_at;
        for (uint32_t i = k + 1; i < n; ++i)
            index.dbcells[i] = uint32_t(int64_t(index.dbcells[i]) + change);
        index.dbcells.resize(n);
        rc = RbReportWithIndex(shift, context, area, change, io, index_position, index.dbcells, k);
        if (rc != 0)
            break;
    }
    if (rc == 0 && next < count)
        rc = kErrFailed; // a cell below every block
    return rc;
}

} // namespace

ResultCode xls_write_cells(xls_file* wb, xls_sheet_t* sheet, const xls_pool* pool,
                           uint8_t* /*buffer*/, gdw_cell_cache_t* cells, const zuv_io* io,
                           uint32_t index_position, xls_shift_cb shift, void* context,
                           const xls_write_cells_params* params) {
    if (pool == nullptr || cells == nullptr || io == nullptr)
        return kErrMissingObject;
    const ResultCode rc =
        RbWriteCells(wb, sheet, pool, cells, io, index_position, shift, context, params);
    // What was written of a block and what the cells hold can no longer be told apart (but a
    // save that kept the old strings stops before it touches a block).
    if (rc != 0 && rc != kErrXlsStringsChanged)
        gdw_cell_cache_mark_all_edited(cells);
    return rc;
}
