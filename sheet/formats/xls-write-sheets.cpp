// The sheet substreams of the new workbook stream. Each worksheet's cell records are first
// rewritten in the old stream's overlay; then its substream is walked in order with the sheet's
// own records (row and column defaults, protection, dimensions, window, pane, selection) put in
// where the record order of [MS-XLS] 2.1.7.20.3 wants them and every other record copied, the
// INDEX's DBCELL positions moved to where the blocks now stand. Other substreams (chart sheets,
// embedded charts) are copied as they stand.
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-save-imp.h"

#include <array>
#include <cstring>
#include <vector>

namespace xlssave {

namespace {

constexpr uint16_t kWorksheetOrder[] = {
    0x0809, 0x005E, 0x020B, 0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0022, 0x005F,
    0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x0081, 0x001B, 0x001A, 0x0014, 0x0015, 0x0083,
    0x0084, 0x0026, 0x0027, 0x0028, 0x0029, 0x004D, 0x00A1, 0x00E9, 0x0012, 0x0019, 0x0063,
    0x00DD, 0x0013, 0x0055, 0x007D, 0x0090, 0x0200, 0x0208, 0x0201, 0x0205, 0x0002, 0x0204,
    0x00FD, 0x00BE, 0x00BD, 0x0203, 0x027E, 0x00D6, 0x0006, 0x0221, 0x04BC, 0x0236, 0x0037,
    0x0207, 0x00D7, 0x023E, 0x00A0, 0x0041, 0x001D, 0x0099, 0x00E5, 0x015F, 0x00EF, 0x01B0,
    0x01B1, 0x01B8, 0x0800, 0x01B2, 0x01BE, 0x0862, 0x0867, 0x0868, 0x000A};
static_assert(std::size(kWorksheetOrder) == 75);

// Indices into kWorksheetOrder: kSlotWindow2 is 57 because kWorksheetOrder[57] is 0x023E. The
// assert above checks the table's length but not these numbers, so a type inserted in the table
// means recounting them.
enum SheetSlot : uint32_t {
    kSlotDefaultRowHeight = 15,
    kSlotProtect = 30,
    kSlotObjProtect = 32,
    kSlotScenProtect = 33,
    kSlotDefColWidth = 35,
    kSlotColinfo = 36,
    kSlotDimensions = 38,
    kSlotWindow2 = 57,
    kSlotPane = 59,
    kSlotSelection = 60,
};

constexpr uint16_t kRecProtect = 0x0012;
constexpr uint16_t kRecObjProtect = 0x0063;
constexpr uint16_t kRecScenProtect = 0x00DD;
constexpr uint16_t kRecPane = 0x0041;

struct SheetRank {
    std::array<uint8_t, 65536> rank;
    SheetRank() {
        rank.fill(0xFF);
        for (uint32_t i = 0; i < std::size(kWorksheetOrder); ++i)
            rank[kWorksheetOrder[i]] = uint8_t(i);
    }
};

bool SheetDue(bool end, uint16_t type, uint32_t slot) {
    static const SheetRank ranks;
    // A sheet without a substream counts as ended from the start, so its slots are all released in
    // the first pass.
    if (end)
        return true;
    const uint8_t r = ranks.rank[type];
    return r != 0xFF && r >= slot;
}

struct Rec {
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
};

ResultCode Put(DestWriter& dest, uint16_t type, const Rec& r) {
    return dest.Record(type, r.b.data(), uint32_t(r.b.size()));
}

ResultCode Bof(DestWriter& dest, const biff_bof_v8& bof, uint16_t type) {
    Rec r;
    r.U16(bof.version);
    r.U16(type);
    r.U16(bof.build);
    r.U16(bof.year);
    r.U32(bof.history);
    r.U32(bof.lowest_version);
    return Put(dest, kBiffRecBof, r);
}

// Joins neighbouring columns with equal width, XF and options into one COLINFO: if columns 2 to 4
// agree and 5 differs, one record covers 2 to 4 and the walk goes on at 5. Columns not marked
// present get no record and end a run.
ResultCode Colinfos(xls_file* wb, const xls_sheet_book_t& sb, DestWriter& dest) {
    for (uint32_t c = 0; c < 256;) {
        const xls_col_entry& e = sb.columns[c];
        if (!e.present) {
            ++c;
            continue;
        }
        uint32_t last = c;
        while (last + 1 < 256) {
            const xls_col_entry& n = sb.columns[last + 1];
            if (!n.present || n.width != e.width || n.xf != e.xf || n.options != e.options)
                break;
            ++last;
        }
        biff_colinfo info{uint16_t(c), uint16_t(last), e.width, e.xf, e.options, 2};
        uint32_t pos = dest.Pos();
        ResultCode rc = xls_write_COLINFO(&wb->pool, &info, wb->book->rec[1], dest.Io(), &pos);
        if (rc != 0)
            return dest.error ? dest.error : rc;
        c = last + 1;
    }
    return 0;
}

// The ends are stored one past the last used row and column: cells in rows 0 to 9 give 0 and 10.
// Rows take four bytes, as 65535 plus one would not fit in two. A sheet with no used cells gets
// zeros.
ResultCode Dimensions(const xls_sheet_t* sheet, DestWriter& dest) {
    Rec r;
    const xls_sheet_cells_t* cd = sheet->cell_data;
    if (cd && cd->used) {
        r.U32(cd->range.first_row);
        r.U32(uint32_t(cd->range.last_row) + 1);
        r.U16(cd->range.first_col);
        r.U16(uint32_t(cd->range.last_col) + 1);
    } else {
        r.U32(0);
        r.U32(0);
        r.U16(0);
        r.U16(0);
    }
    r.U16(0);
    return Put(dest, kBiffRecDimensions, r);
}

ResultCode Window2(const xls_sheet_book_t& sb, DestWriter& dest) {
    const biff_window2& w = sb.window2;
    Rec r;
    r.U16(w.options);
    r.U16(w.top_row);
    r.U16(w.left_col);
    r.U16(w.header_color);
    r.U16(w.reserved);
    r.U16(w.zoom_page_break);
    r.U16(w.zoom_normal);
    r.U32(w.reserved2);
    return Put(dest, kBiffRecWindow2, r);
}

ResultCode Selections(const xls_sheet_book_t& sb, DestWriter& dest) {
    for (const biff_selection& s : sb.selections) {
        if (s.count == 0 || s.refs == nullptr)
            continue;
        // At most what one record holds.
        const uint32_t n = std::min<uint32_t>(s.count, (kBiffRecordData - 9) / 6);
        Rec r;
        r.U8(s.pane);
        r.U16(s.active_row);
        r.U16(s.active_col);
        // The active range can fall outside the list once it is cut to n, and then the first range
        // takes its place.
        r.U16(s.active_ref < n ? s.active_ref : 0);
        r.U16(n);
        for (uint32_t i = 0; i < n; ++i) {
            r.U16(s.refs[i].first_row);
            r.U16(s.refs[i].last_row);
            r.U8(s.refs[i].first_col);
            r.U8(s.refs[i].last_col);
        }
        OSTX_TRY(Put(dest, kBiffRecSelection, r));
    }
    return 0;
}

// The record types of a cell table but DBCELL.
bool InCellTable(uint16_t type) {
    static_assert(kBiffRecShrFmla < XlsRecordTypes::kLimit &&
                  kBiffRecFormulaOld4 < XlsRecordTypes::kLimit &&
                  kBiffRecRow < XlsRecordTypes::kLimit && kBiffRecTable < XlsRecordTypes::kLimit);
    return type == kBiffRecRow || xls_is_cell_record(type) || type == kBiffRecShrFmla ||
           type == kBiffRecArray || type == kBiffRecTable || type == kBiffRecString;
}

// The records of a cell table (ROW, the cell records and the records that go with formulas,
// DBCELL once the INDEX has its new positions) from *pos on, copied in pieces as large as the
// reader holds; *pos is left at the first other record. Every kept block's records go through
// here, so a save after one edit copies the cell table as it copies a file.
ResultCode CopyCellTable(SourceReader& source, uint32_t* pos, DestWriter& dest, bool dbcells) {
    static const XlsRecordTypes table(InCellTable);
    auto keep = [dbcells](uint16_t type) {
        return table.Has(type) || (dbcells && type == kBiffRecDbcell);
    };
    for (;;) {
        const uint8_t* bytes = nullptr;
        uint32_t available = 0;
        OSTX_TRY(source.Buffered(*pos, &bytes, &available));
        // Counts the bytes of whole records that may be copied. A record cut off at the end of the
        // buffered piece is left out, and the next round asks for it again from its header.
        uint32_t at = 0;
        bool other = false;
        while (available - at >= 4) {
            const uint16_t type = xls_le16(bytes + at);
            const uint16_t length = xls_le16(bytes + at + 2);
            // A DBCELL stops the copy until WriteWorksheet has moved the INDEX positions, as it
            // needs to see the first one itself. An oversized length stops it too and is left to
            // the record by record walk.
            if (!keep(type) || length > kBiffRecordData) {
                other = true;
                break;
            }
            if (available - at - 4 < length)
                break;
            at += 4u + length;
        }
        if (at != 0) {
            OSTX_TRY(dest.Append(bytes, at));
            *pos += at;
        }
        // A record that does not fit what the reader holds at its start passes the stream's
        // end: the walk record by record reports it.
        if (other || at == 0)
            return 0;
    }
}

// The string cells' numbers for LABELSST.
struct Strings {
    xls_file* wb;
    SstNumbering* sst;
};

ResultCode SstIndex(void* context, const xls_cell_t* cell, uint32_t* index) {
    const auto* strings = static_cast<const Strings*>(context);
    // When the old string table is kept, KeptIndex decides the number. Otherwise the cell's string
    // must be in the numbering already, and one not found there stops the save with kErrFailed.
    if (strings->sst->keep_old)
        return KeptIndex(strings->wb, strings->sst, cell, index);
    return strings->sst->Find(cell, index) ? 0 : kErrFailed;
}

// Writes one worksheet substream in a single walk. At a source record the sheet's own records that
// are due go out first, then the source record is copied or, if the model replaces it, dropped.
// Without a source substream the first pass counts as the end and writes the whole sheet from the
// model. Positions that later steps need are left in c.
ResultCode WriteWorksheet(xls_file* wb, xls_sheet_t* sheet, SourceReader& source,
                          DestWriter& dest, SheetCounterparts& c) {
    xls_sheet_book_t* sb = sheet->book;
    const xls_sheet_book_t defaults{};
    // A sheet with no stored state is written from a value-initialised record, so the code below
    // can read view without testing sb.
    const xls_sheet_book_t& view = sb ? *sb : defaults;
    bool done[std::size(kWorksheetOrder)] = {};
    bool end = false;
    auto due = [&](uint16_t type, uint32_t slot) {
        if (done[slot] || !SheetDue(end, type, slot))
            return false;
        // The slot is used up even where the caller then finds nothing to write, such as on a
        // sheet without protection, so the question is not asked again at later records.
        done[slot] = true;
        return true;
    };
    // A stored BOF with version 0 counts as missing, and the default one is written in its place.
    OSTX_TRY(Bof(dest, view.bof.version ? view.bof : xls_default_bof(kBiffBofWorksheet),
                 kBiffBofWorksheet));
    // The copied INDEX, whose DBCELL positions are moved at the first DBCELL.
    std::vector<uint8_t> index;
    bool dbcells_moved = false;
    const bool has_stream = sb && sb->has_substream;
    uint32_t pos = has_stream ? sb->bof_pos : 0;
    bool first = true;
    for (;;) {
        uint16_t type = 0, length = 0;
        end = !has_stream || source.AtEnd(pos);
        if (!end)
            OSTX_TRY(source.Header(pos, &type, &length));
        const uint32_t next = pos + 4u + length;
        // The first BOF is the sheet's own, already written above. A later one opens an embedded
        // substream, which CopySubstream copies whole, leaving pos after its EOF; its records are
        // thus not taken for the sheet's.
        if (!end && type == kBiffRecBof) {
            if (first) {
                first = false;
                pos = next;
                continue;
            }
            const uint8_t* head = nullptr;
            OSTX_TRY(source.Bytes(pos, 8, &head));
            // The word at 6 is the substream type, after 4 bytes of header and 2 of version. The
            // chart's position is noted before the copy moves the destination on.
            if (xls_le16(head + 6) == kBiffBofChart)
                c.charts.push_back(dest.Pos());
            OSTX_TRY(CopySubstream(source, &pos, dest));
            continue;
        }
        // INDEX is copied with its old positions and a copy is kept in index, because the new
        // positions are not known until the records they point to are reached.
        if (!end && type == kBiffRecIndex) {
            const uint8_t* record = nullptr;
            OSTX_TRY(source.Record(pos, &record));
            c.index = dest.Pos();
            index.assign(record, record + 4 + length);
            OSTX_TRY(dest.Append(record, 4u + length));
            pos = next;
            continue;
        }
        if (due(type, kSlotDefaultRowHeight)) {
            Rec r;
            r.U16(view.default_row_flags);
            r.U16(view.default_row_height);
            OSTX_TRY(Put(dest, kBiffRecDefaultRowHeight, r));
        }
        if (due(type, kSlotProtect) && view.protect) {
            Rec r;
            r.U16(1);
            OSTX_TRY(Put(dest, kRecProtect, r));
        }
        if (due(type, kSlotScenProtect) && view.scen_protect) {
            Rec r;
            r.U16(1);
            OSTX_TRY(Put(dest, kRecScenProtect, r));
        }
        if (due(type, kSlotObjProtect) && view.obj_protect) {
            Rec r;
            r.U16(1);
            OSTX_TRY(Put(dest, kRecObjProtect, r));
        }
        if (due(type, kSlotDefColWidth)) {
            // The field at 16, after the header and three 4-byte fields, holds the position of the
            // DEFCOLWIDTH record about to be written, so it is patched before Put moves the
            // destination on.
            if (!index.empty() && c.index != 0)
                OSTX_TRY(dest.PatchLe32(c.index + 16, dest.Pos()));
            Rec r;
            // The width is held in 1/256 of a character and the record takes whole ones: 2304
            // gives 9, and a remainder is lost.
            r.U16(view.default_col_width / 256);
            OSTX_TRY(Put(dest, kBiffRecDefColWidth, r));
        }
        if (due(type, kSlotColinfo))
            OSTX_TRY(Colinfos(wb, view, dest));
        if (!end && type == kBiffRecDbcell && !index.empty() && !dbcells_moved) {
            dbcells_moved = true;
            // The row blocks are copied byte for byte, so one shift serves every entry: with pos
            // at 4600 and the destination at 5000 the shift is 400, and an entry of 4600 becomes
            // 5000. It is signed because the new stream may also be the shorter one.
            const int64_t delta = int64_t(dest.Pos()) - int64_t(pos);
            for (uint32_t at = 4 + 16; at + 4 <= index.size(); at += 4) {
                const uint32_t moved = uint32_t(int64_t(xls_le32(index.data() + at)) + delta);
                OSTX_TRY(dest.PatchLe32(c.index + at, moved));
            }
        }
        if (due(type, kSlotDimensions))
            OSTX_TRY(Dimensions(sheet, dest));
        if (!end && type == kBiffRecNote && c.note == 0)
            c.note = dest.Pos();
        if (due(type, kSlotWindow2)) {
            c.window2 = dest.Pos();
            OSTX_TRY(Window2(view, dest));
        }
        if (due(type, kSlotPane) &&
            ((view.window2.options & BIFF_WINDOW2_FROZEN) || view.pane.x || view.pane.y)) {
            Rec r;
            r.U16(view.pane.x);
            r.U16(view.pane.y);
            r.U16(view.pane.top_row);
            r.U16(view.pane.left_col);
            r.U16(view.pane.active_pane);
            OSTX_TRY(Put(dest, kRecPane, r));
        }
        if (due(type, kSlotSelection))
            OSTX_TRY(Selections(view, dest));
        // EOF has the highest rank in the order, so by here no slot is still waiting.
        if (end || type == kBiffRecEof)
            return dest.Record(kBiffRecEof, nullptr, 0);
        switch (type) {
        case kBiffRecDefaultRowHeight:
        case kRecProtect:
        case kRecScenProtect:
        case kRecObjProtect:
        case kBiffRecDefColWidth:
        case kBiffRecColinfo:
        case kBiffRecDimensions:
        case kBiffRecWindow2:
        case kRecPane:
        case kBiffRecSelection:
            break;
        default: {
            const uint8_t* record = nullptr;
            OSTX_TRY(source.Record(pos, &record));
            OSTX_TRY(dest.Append(record, 4u + length));
        }
        }
        pos = next;
        // Past DIMENSIONS no record of a cell table is due to have one of the sheet's own put
        // before it.
        if (done[kSlotDimensions])
            OSTX_TRY(CopyCellTable(source, &pos, dest, dbcells_moved));
    }
}

} // namespace

// Copies from the BOF at *pos through its matching EOF and leaves *pos after it. With one
// substream nested inside, depth goes 1, 2, 1, 0, so the inner EOF does not end the copy. Reaching
// the stream's end first is reported as damage.
ResultCode CopySubstream(SourceReader& source, uint32_t* pos, DestWriter& dest) {
    uint32_t depth = 0;
    // Every record moves the walk on by at least its header, so it ends by the stream's size.
    for (;;) {
        uint16_t type = 0, length = 0;
        if (source.AtEnd(*pos))
            return kErrXlsDamaged;
        OSTX_TRY(source.Header(*pos, &type, &length));
        const uint8_t* record = nullptr;
        OSTX_TRY(source.Record(*pos, &record));
        OSTX_TRY(dest.Append(record, 4u + length));
        *pos += 4u + length;
        if (type == kBiffRecBof)
            ++depth;
        else if (type == kBiffRecEof && --depth == 0)
            return 0;
    }
}

// Writes the cells into the old stream through source_io. WriteSheets later copies the cell tables
// from that stream, so this has to run before it.
ResultCode RewriteCells(xls_file* wb, const zuv_io* source_io, StreamCounterparts& out) {
    xls_book_t* book = wb->book;
    Strings strings{wb, &out.sst};
    xls_write_cells_params params{SstIndex, &strings, book->save_all_blocks != 0, out.sst.keep_old};
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* sheet = wb->sheets[i];
        xls_sheet_book_t* sb = sheet->book;
        // A sheet with stored state goes by its BOF type, one without by the type in its record.
        const bool worksheet = sb ? sb->bof.type == kBiffBofWorksheet : sheet->type == 0;
        if (!worksheet)
            continue;
        if (!sb || !sb->has_substream || sb->index_pos == 0) {
            // A sheet without a cell table in the stream cannot carry cells.
            if (gdw_cell_cache_count(&sheet->cells) != 0)
                return kErrNotImplemented;
            continue;
        }
        OSTX_TRY(xls_write_cells(wb, sheet, &wb->pool, book->rec[0], &sheet->cells, source_io,
                                 sb->index_pos, xls_shift_offsets, wb, &params));
        // The field for the DEFCOLWIDTH position is cleared here; WriteWorksheet fills it in when
        // it writes that record.
        OSTX_TRY(io_write_le32(source_io, sb->index_pos + 16, 0));
    }
    return 0;
}

// Writes the substreams in list order and notes where each begins. It indexes out.sheets without
// resizing it, so WriteGlobals must have filled it for the same list of sheets.
ResultCode WriteSheets(xls_file* wb, SourceReader& source, DestWriter& dest,
                       StreamCounterparts& out) {
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* sheet = wb->sheets[i];
        xls_sheet_book_t* sb = sheet->book;
        SheetCounterparts& c = out.sheets[i];
        c.bof = dest.Pos();
        c.charts.clear();
        c.note = 0;
        const bool worksheet = sb ? sb->bof.type == kBiffBofWorksheet : sheet->type == 0;
        if (worksheet) {
            OSTX_TRY(WriteWorksheet(wb, sheet, source, dest, c));
            continue;
        }
        if (sb && sb->has_substream && sb->bof_pos != 0) {
            uint32_t pos = sb->bof_pos;
            OSTX_TRY(CopySubstream(source, &pos, dest));
        }
    }
    // The BOUNDSHEET records were written with 0xFFFFFFFF in this field, before the sheets'
    // positions were known; with bof noted for each sheet they can now be filled in.
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i)
        OSTX_TRY(dest.PatchLe32(out.sheets[i].lbplypos, out.sheets[i].bof));
    return 0;
}

} // namespace xlssave
