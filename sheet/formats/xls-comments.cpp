/*
 * Inserts, deletes, renumbers, lists and reads the cell comments of a sheet stream. A NOTE ties a
 * cell to an object id, and the OBJ with that id leads to the TXO and CONTINUE records that hold
 * the text. WalkSheet serves scans that leave the layout alone, while code that adds or removes
 * bytes tracks its own position. The shift callback is told of a change after it was made. The
 * comment's shape must already be in the sheet's drawing when gdw_xls_insert_note_text runs.
 */
#include "sheet/formats/xls-comments.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-drawing.h"
#include "sheet/formats/xls-sheet-walk-imp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using xlswalk::Step;

constexpr uint16_t kObjCommon = 0x0015;

// The types that close the stretch where NOTEs stand. An insert has to stop at the first of them,
// since a NOTE put behind WINDOW2 would be missed by the walks that end there.
bool EndsNotes(uint16_t type) {
    return type == kBiffRecMsoDrawingSelection || type == kBiffRecDcon || type == kBiffRecSxView ||
           type == kBiffRecQsiSxTag || type == kBiffRecSxViewEx9 || type == kBiffRecWindow2 ||
           type == kBiffRecEof;
}

// A NOTE's cell and object id (data of at least 8 bytes).
struct NoteHead {
    uint16_t row;
    uint16_t col;
    uint16_t obj_id;
};

// A NOTE that is too short is an error and not a record to skip, so a damaged one fails the whole
// call.
ResultCode ReadNoteHead(const zuv_io* io, const Step& s, NoteHead* out) {
    if (s.length < 8)
        return kErrFailed;
    uint8_t d[8];
    OSTX_TRY(xlswalk::Read(io, s.pos + 4, d, 8));
    out->row = get_ule16(d);
    out->col = get_ule16(d + 2);
    out->obj_id = get_ule16(d + 6);
    return kResultOk;
}

// An OBJ's common subrecord: object type and id; false when the record has none.
ResultCode ReadObjHead(const zuv_io* io, const Step& s, uint16_t* type, uint16_t* id, bool* ok) {
    *ok = false;
    // Too few bytes is an answer here, not a failure: ok stays false, type and id keep the
    // caller's values, and a walk can go on.
    if (s.length < 8)
        return kResultOk;
    uint8_t d[8];
    OSTX_TRY(xlswalk::Read(io, s.pos + 4, d, 8));
    if (get_ule16(d) != kObjCommon)
        return kResultOk;
    *type = get_ule16(d + 4);
    *id = get_ule16(d + 6);
    *ok = true;
    return kResultOk;
}

// Calls visit(step, &stop) for every record from the cell table's end to the sheet's EOF
// (WINDOW2 too when stop_at_window2), stepping over embedded substreams.
template <typename Visit>
ResultCode WalkSheet(const zuv_io* io, uint8_t* buffer, uint32_t index_pos, bool stop_at_window2,
                     Visit&& visit) {
    uint32_t at = 0;
    OSTX_TRY(xls_cell_table_end(io, buffer, index_pos, &at));
    for (;;) {
        Step s;
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (s.type == kBiffRecEof || (stop_at_window2 && s.type == kBiffRecWindow2))
            return kResultOk;
        bool stop = false;
        // s.next was worked out before the visit, so a visitor may overwrite bytes inside a record
        // but must not insert or delete any: the walk would go on at a stale position.
        OSTX_TRY(visit(s, &stop));
        if (stop)
            return kResultOk;
        at = s.next;
    }
}

// length counts the data after these four bytes, so the record takes length + 4 bytes in the
// stream.
void PutRec(uint8_t* at, uint16_t type, uint16_t length) {
    put_le16(type, at);
    put_le16(length, at + 2);
}

} // namespace

// Gives the largest id in use, not a free one. The walk passes WINDOW2 and goes on to EOF, and
// objects of other types count as well, so an id above the result is new to the stretch walked.
ResultCode gdw_xls_get_next_biff_obj_id(const xls_pool*, uint8_t* buffer, const zuv_io* io,
                                        uint32_t index_pos, uint32_t* largest) {
    if (!io || !buffer || !largest)
        return kErrMissingObject;
    *largest = 0;
    return WalkSheet(io, buffer, index_pos, false, [&](const Step& s, bool*) -> ResultCode {
        if (s.type != kBiffRecObj)
            return kResultOk;
        uint16_t type = 0, id = 0;
        bool ok = false;
        OSTX_TRY(ReadObjHead(io, s, &type, &id, &ok));
        if (ok && id > *largest)
            *largest = id;
        return kResultOk;
    });
}

// Writes in two places: the object's records in one run at *position, then the NOTE further down.
// A text of 5 characters takes 64 bytes for OBJ, text box and TXO, 15 for the text and 20 for the
// runs, so shift hears of 99 bytes and then of 16. buffer must hold 5 + kXlsNoteTextChunk bytes.
ResultCode gdw_xls_insert_note_text(const zuv_io* io, uint8_t* buffer, uint32_t col, uint32_t row,
                                    uint16_t obj_id, const uint16_t* text, uint32_t length,
                                    uint32_t* position, xls_shift_cb shift, void* context) {
    if (!io || !buffer || !position || (!text && length))
        return kErrMissingObject;
    if (col > 255 || row > 65535 || length > 0xFFFF)
        return kErrBadArgument;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (!overlay)
        return kErrMissingObject;
    const uint32_t start = *position;
    uint8_t head[30 + 12 + 22];
    uint8_t* p = head;
    // OBJ: the common subrecord (a comment and its id) and the end subrecord.
    PutRec(p, kBiffRecObj, 26);
    std::memset(p + 4, 0, 26);
    put_le16(kObjCommon, p + 4);
    put_le16(18, p + 6);
    put_le16(kXlsObjTypeComment, p + 8);
    put_le16(obj_id, p + 10);
    p += 30;
    // The shape's text box, counted in its SpContainer.
    PutRec(p, kBiffRecMsoDrawing, 8);
    // An OfficeArt header without data, as the text itself follows in the TXO. These 8 bytes
    // belong to the shape's containers, so xls_delete_note_object takes them off the lengths
    // again.
    put_le16(0, p + 4);
    put_le16(kEscherClientTextbox, p + 6);
    put_le32(0, p + 8);
    p += 12;
    // TXO: left and top aligned, the text's length and its two formatting runs.
    PutRec(p, kBiffRecTxo, 18);
    std::memset(p + 4, 0, 18);
    put_le16(0x0012, p + 4);
    put_le16(uint16_t(length), p + 14);
    // Two runs of 8 bytes, or none for an empty text. The CONTINUE records below are left out in
    // the same case, so both places must change together.
    put_le16(length ? 16 : 0, p + 16);
    p += 22;
    OSTX_TRY(xls_insert_bytes(overlay, head, uint32_t(p - head), position));
    // 5000 characters become records of 4111 and 889. The option byte is repeated in each, since a
    // reader takes the character width from it anew.
    for (uint32_t done = 0; done < length;) {
        const uint32_t units = std::min<uint32_t>(kXlsNoteTextChunk / 2, length - done);
        uint8_t* r = buffer;
        PutRec(r, kBiffRecContinue, uint16_t(1 + 2 * units));
        r[4] = 1; // UTF-16LE
        for (uint32_t i = 0; i < units; ++i)
            put_le16(text[done + i], r + 5 + 2 * i);
        OSTX_TRY(xls_insert_bytes(overlay, r, 5 + 2 * units, position));
        done += units;
    }
    if (length) {
        // The first run stays zero and so starts at character 0; the second, at data offset 8,
        // starts at the text's length and closes the list.
        uint8_t runs[20] = {};
        PutRec(runs, kBiffRecContinue, 16);
        put_le16(uint16_t(length), runs + 12);
        OSTX_TRY(xls_insert_bytes(overlay, runs, sizeof runs, position));
    }
    if (shift)
        OSTX_TRY(shift(context, start, int32_t(*position - start)));
    // The NOTE goes in cell order among the others, before the records that end them.
    uint32_t at = *position;
    for (;;) {
        Step s;
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (EndsNotes(s.type))
            break;
        if (s.type == kBiffRecNote) {
            NoteHead n{};
            OSTX_TRY(ReadNoteHead(io, s, &n));
            // Order is by row, then column: a NOTE for row 5, column 2 passes one at 5,1 and stops
            // before 5,3 or 6,0. One for the same cell is passed too; nothing here prevents a
            // second NOTE for a cell.
            if (n.row > row || (n.row == row && n.col > col))
                break;
        }
        at = s.next;
    }
    uint8_t note[16] = {};
    PutRec(note, kBiffRecNote, 12);
    put_le16(uint16_t(row), note + 4);
    put_le16(uint16_t(col), note + 6);
    put_le16(obj_id, note + 10);
    // The insert moves at past the new record, so the start is kept for the report.
    const uint32_t notePos = at;
    OSTX_TRY(xls_insert_bytes(overlay, note, sizeof note, &at));
    return shift ? shift(context, notePos, 16) : kResultOk;
}

// Compares cells only and does not look for the object behind the NOTE. start must be the position
// of a record, and the search goes past WINDOW2 to EOF.
ResultCode gdw_xls_NOTE_exists(const xls_pool*, const zuv_io* io, uint8_t*, uint32_t start,
                               uint32_t col, uint32_t row, bool* found) {
    if (!io || !found)
        return kErrMissingObject;
    *found = false;
    for (uint32_t at = start;;) {
        Step s;
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (s.type == kBiffRecEof)
            return kResultOk;
        if (s.type == kBiffRecNote) {
            NoteHead n{};
            OSTX_TRY(ReadNoteHead(io, s, &n));
            if (n.row == row && n.col == col) {
                *found = true;
                return kResultOk;
            }
        }
        at = s.next;
    }
}

// Finds the OBJ by its id, works out the bytes from its shape to the end of its text and removes
// them. The NOTE stays; the callers delete it afterwards, using shift_out to find it again.
// Records that do not follow the pattern of shape, OBJ, text box and TXO give success with *done
// false.
ResultCode xls_delete_note_object(const xls_pool*, const zuv_io* io, uint32_t start,
                                  uint32_t note_pos, uint16_t obj_id, int32_t* shift_out,
                                  bool* done, xls_shift_cb shift, void* context) {
    if (!io || !done)
        return kErrMissingObject;
    *done = false;
    if (shift_out)
        *shift_out = 0;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (!overlay)
        return kErrMissingObject;
    // 1. The drawing's first record and its DgContainer and SpgrContainer headers.
    uint32_t dgRecord = 0, dgAt = 0, spgrAt = 0;
    bool haveDrawing = false;
    // 2. The comment's OBJ with the records around it.
    Step prev{}, obj{}, box{}, txo{};
    bool haveObj = false;
    Step last{};
    bool haveLast = false;
    for (uint32_t at = start; at < note_pos;) {
        Step s;
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (s.type == kBiffRecEof)
            break;
        // 32 bytes reach the end of the SpgrContainer header when an FDG stands between the
        // containers: 8 + 16 + 8. Without the FDG the second header is at offset 8.
        if (!haveDrawing && s.type == kBiffRecMsoDrawing && s.length >= 32) {
            uint8_t d[32];
            OSTX_TRY(xlswalk::Read(io, s.pos + 4, d, 32));
            if (get_ule32(d) == kDgContainerWord) {
                haveDrawing = true;
                dgRecord = s.pos;
                dgAt = s.pos + 4;
                if (get_ule32(d + 8) == kSpgrContainerWord)
                    spgrAt = dgAt + 8;
                else if (get_ule32(d + 24) == kSpgrContainerWord)
                    spgrAt = dgAt + 24;
                else
                    return kErrFailed;
            }
        }
        // The shape is taken to be the record just before the OBJ, so an OBJ with nothing before
        // it cannot match.
        if (s.type == kBiffRecObj && haveLast) {
            uint16_t type = 0, id = 0;
            bool ok = false;
            OSTX_TRY(ReadObjHead(io, s, &type, &id, &ok));
            if (ok && type == kXlsObjTypeComment && id == obj_id) {
                prev = last;
                obj = s;
                haveObj = true;
                break;
            }
        }
        last = s;
        haveLast = true;
        at = s.next;
    }
    if (!haveObj || !haveDrawing)
        return kResultOk;
    auto isShapeRecord = [](uint16_t type) {
        return type == kBiffRecMsoDrawing || type == kBiffRecContinue;
    };
    if (!isShapeRecord(prev.type))
        return kResultOk;
    OSTX_TRY(xlswalk::At(io, obj.next, &box));
    if (!isShapeRecord(box.type))
        return kResultOk;
    OSTX_TRY(xlswalk::At(io, box.next, &txo));
    if (txo.type != kBiffRecTxo)
        return kResultOk;
    // 3. The text and runs follow as CONTINUEs; a CONTINUE right before another OBJ is that
    // object's shape.
    uint32_t end = txo.next;
    uint32_t lastContinue = 0;
    for (;;) {
        Step s;
        OSTX_TRY(xlswalk::At(io, end, &s));
        if (s.type != kBiffRecContinue) {
            // After the text and the runs, a third CONTINUE right before an OBJ holds the next
            // object's shape. Going back to its start keeps that object from losing it.
            if (s.type == kBiffRecObj && lastContinue)
                end = lastContinue;
            break;
        }
        lastContinue = s.pos;
        end = s.next;
    }
    // 4. The bytes that go, and the OfficeArt bytes among them.
    uint32_t cut = prev.pos;
    uint32_t shapeBytes = prev.length;
    uint8_t dg[8], spgr[8];
    OSTX_TRY(xlswalk::Read(io, dgAt, dg, 8));
    OSTX_TRY(xlswalk::Read(io, spgrAt, spgr, 8));
    // The first shape of a drawing can lie in the same record as the drawing's headers; that
    // record is then shortened, not removed.
    const bool shared = prev.pos == dgRecord;
    uint16_t sharedLength = 0;
    if (shared) {
        // The shape shares the drawing's first record: keep the headers and the group shape.
        const uint32_t groupAt = spgrAt + 8;
        uint8_t sp[8];
        OSTX_TRY(xlswalk::Read(io, groupAt, sp, 8));
        if (get_ule16(sp + 2) != kEscherSpContainer)
            return kErrFailed;
        // In a drawing made by gdw_xls_update_or_insert_sheet_drawing_group the group shape starts
        // at data offset 32 and has length 40, so 32 + 8 + 40 = 80 bytes stay. The sum is made in
        // 64 bits because a damaged length could wrap it.
        const uint64_t keep = uint64_t(groupAt) + 8 + get_ule32(sp + 4);
        const uint32_t recordEnd = prev.pos + 4 + prev.length;
        if (keep > recordEnd)
            return kErrFailed;
        cut = uint32_t(keep);
        shapeBytes = recordEnd - cut;
        sharedLength = uint16_t(cut - (prev.pos + 4));
    }
    // A shape from xls_write_note_shape has 144 bytes and its text box 8, so 152. OBJ, TXO and
    // text lie inside the cut too but are not counted by the containers.
    const uint32_t artBytes = shapeBytes + box.length;
    const uint32_t dgLength = get_ule32(dg + 4);
    const uint32_t spgrLength = get_ule32(spgr + 4);
    // Checked before anything moves: a drawing whose containers are too short for the object
    // is left as it is.
    if (dgLength <= artBytes || spgrLength <= artBytes)
        return kErrFailed;
    if (end <= cut)
        return kErrFailed;
    // 5. Remove, report, then shrink the containers (they lie before the cut).
    if (shared) {
        uint8_t len[2];
        put_le16(sharedLength, len);
        OSTX_TRY(xlswalk::Write(io, prev.pos + 2, len, 2));
    }
    OSTX_TRY(iod_delete(overlay, cut, end - cut));
    const int32_t delta = -int32_t(end - cut);
    if (shift)
        OSTX_TRY(shift(context, end, delta));
    // When the only comment of such a drawing goes, its containers shrink from 224 to 72 and from
    // 200 to 48, which is what the FDG and the group shape need.
    put_le32(dgLength - artBytes, dg + 4);
    put_le32(spgrLength - artBytes, spgr + 4);
    OSTX_TRY(xlswalk::Write(io, dgAt + 4, dg + 4, 4));
    OSTX_TRY(xlswalk::Write(io, spgrAt + 4, spgr + 4, 4));
    if (shift_out)
        *shift_out = delta;
    *done = true;
    return kResultOk;
}

// Looks up the NOTE for its object id, removes the object and then the NOTE. A cell without a
// comment is a success with nothing changed.
ResultCode xls_NOTE_delete_note(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                uint32_t index_pos, uint32_t col, uint32_t row, xls_shift_cb shift,
                                void* context) {
    if (!io || !buffer)
        return kErrMissingObject;
    uint32_t start = 0;
    OSTX_TRY(xls_cell_table_end(io, buffer, index_pos, &start));
    Step note{};
    NoteHead head{};
    bool found = false;
    OSTX_TRY(WalkSheet(io, buffer, index_pos, true, [&](const Step& s, bool* stop) -> ResultCode {
        if (s.type != kBiffRecNote)
            return kResultOk;
        NoteHead n{};
        OSTX_TRY(ReadNoteHead(io, s, &n));
        if (n.row == row && n.col == col) {
            note = s;
            head = n;
            found = *stop = true;
        }
        return kResultOk;
    }));
    if (!found)
        return kResultOk;
    int32_t moved = 0;
    bool done = false;
    OSTX_TRY(xls_delete_note_object(pool, io, start, note.pos, head.obj_id, &moved, &done, shift,
                                    context));
    if (!done)
        return kResultOk;
    // The object lay before the NOTE, so moved is negative: a NOTE at 1000 stands at 753 after 247
    // bytes went. note.pos itself is stale by now.
    const uint32_t at = uint32_t(int64_t(note.pos) + moved);
    const uint32_t size = 4u + note.length;
    io_diff* overlay = gdw_io_stack_overlay(io);
    OSTX_TRY(iod_delete(overlay, at, size));
    return shift ? shift(context, at + size, -int32_t(size)) : kResultOk;
}

ResultCode xls_NOTE_reorder_rows(const xls_pool*, const zuv_io* io, uint8_t* buffer,
                                 uint32_t index_pos, xls_orange range, const uint32_t* rows) {
    if (!io || !buffer || !rows)
        return kErrMissingObject;
    if (range.last_row < range.first_row)
        return kErrBadArgument;
    const uint32_t count = uint32_t(range.last_row) - range.first_row + 1;
    return WalkSheet(io, buffer, index_pos, true, [&](const Step& s, bool*) -> ResultCode {
        if (s.type != kBiffRecNote)
            return kResultOk;
        NoteHead n{};
        OSTX_TRY(ReadNoteHead(io, s, &n));
        if (n.row < range.first_row || n.row > range.last_row || n.col < range.first_col ||
            n.col > range.last_col)
            return kResultOk;
        // With first_row 10 and rows 12, 10, 11, a NOTE of row 12 goes to row 10 and one of row 10
        // to row 11. Only the row word is overwritten, so no bytes move and the walk stays valid.
        for (uint32_t i = 0; i < count; ++i) {
            if (rows[i] != n.row)
                continue;
            uint8_t word[2];
            put_le16(uint16_t(range.first_row + i), word);
            return xlswalk::Write(io, s.pos + 4, word, 2);
        }
        return kResultOk;
    });
}

ResultCode xls_NOTE_check_insert(const xls_pool*, const zuv_io* io, uint8_t* buffer,
                                 uint32_t index_pos, bool rows, uint32_t first, uint32_t count) {
    if (!io || !buffer)
        return kErrMissingObject;
    bool off = false;
    OSTX_TRY(WalkSheet(io, buffer, index_pos, true, [&](const Step& s, bool* stop) -> ResultCode {
        if (s.type != kBiffRecNote)
            return kResultOk;
        NoteHead n{};
        OSTX_TRY(ReadNoteHead(io, s, &n));
        const uint32_t at = rows ? n.row : n.col;
        const uint32_t limit = rows ? 65535 : 255;
        // Comments before first do not move and cannot fall off. One on row 65530 can take 5 new
        // rows, but 6 would put it on 65536.
        if (at >= first && uint64_t(at) + count > limit)
            off = *stop = true;
        return kResultOk;
    }));
    return off ? kErrCellsOffSheet : kResultOk;
}

// Has a loop of its own because deleting an object moves the records behind it; start stays good,
// as it lies before them. With first 5 and delta -3, a NOTE on row 4 stays, one on row 6 goes with
// its object and one on row 8 moves to 5.
ResultCode xls_NOTE_insdel_colrow(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                  uint32_t index_pos, bool rows, uint32_t first, int32_t delta,
                                  xls_shift_cb shift, void* context) {
    if (!io || !buffer)
        return kErrMissingObject;
    uint32_t start = 0;
    OSTX_TRY(xls_cell_table_end(io, buffer, index_pos, &start));
    // Widened before the sign changes, because the smallest int32_t has no positive counterpart.
    const uint32_t gone = delta < 0 ? uint32_t(-int64_t(delta)) : 0;
    io_diff* overlay = gdw_io_stack_overlay(io);
    for (uint32_t at = start;;) {
        Step s;
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (s.type == kBiffRecEof || s.type == kBiffRecWindow2)
            return kResultOk;
        if (s.type != kBiffRecNote) {
            at = s.next;
            continue;
        }
        NoteHead n{};
        OSTX_TRY(ReadNoteHead(io, s, &n));
        const uint32_t field = rows ? n.row : n.col;
        if (field < first) {
            at = s.next;
            continue;
        }
        uint32_t moved = field;
        if (delta >= 0) {
            moved = field + uint32_t(delta);
        } else if (field < uint64_t(first) + gone) {
            int32_t shifted = 0;
            bool done = false;
            OSTX_TRY(xls_delete_note_object(pool, io, start, s.pos, n.obj_id, &shifted, &done,
                                            shift, context));
            if (!done) {
                at = s.next;
                continue;
            }
            const uint32_t notePos = uint32_t(int64_t(s.pos) + shifted);
            const uint32_t size = 4u + s.length;
            if (!overlay)
                return kErrMissingObject;
            OSTX_TRY(iod_delete(overlay, notePos, size));
            if (shift)
                OSTX_TRY(shift(context, notePos + size, -int32_t(size)));
            at = notePos; // the next record now stands here
            continue;
        } else {
            moved = field - gone;
        }
        // NOTEs met earlier are already renumbered at this point. xls_NOTE_check_insert makes this
        // test without writing, so it belongs before an insert.
        if (moved > (rows ? 65535u : 255u))
            return kErrCellsOffSheet;
        uint8_t word[2];
        put_le16(uint16_t(moved), word);
        OSTX_TRY(xlswalk::Write(io, s.pos + 4 + (rows ? 0 : 2), word, 2));
        at = s.next;
    }
}

// The note_pos values hold only until the next change of layout. A sheet without comments gives a
// null array and count 0.
ResultCode xls_list_notes(const xls_pool*, const zuv_io* io, uint8_t* buffer, uint32_t index_pos,
                          xls_note_entry** notes, uint32_t* count) {
    if (!io || !buffer || !notes || !count)
        return kErrMissingObject;
    *notes = nullptr;
    *count = 0;
    xls_note_entry* list = nullptr;
    uint32_t n = 0, capacity = 0;
    ResultCode rc = WalkSheet(io, buffer, index_pos, true, [&](const Step& s, bool*) -> ResultCode {
        if (s.type != kBiffRecNote)
            return kResultOk;
        NoteHead h{};
        OSTX_TRY(ReadNoteHead(io, s, &h));
        if (n == capacity) {
            const uint32_t grown = capacity ? capacity * 2 : 8;
            auto* more = static_cast<xls_note_entry*>(
                std::realloc(list, size_t(grown) * sizeof(xls_note_entry)));
            if (!more)
                return kErrNoMemory;
            list = more;
            capacity = grown;
        }
        list[n++] = xls_note_entry{h.row, h.col, h.obj_id, s.pos};
        return kResultOk;
    });
    // A failed realloc leaves the old block as it was, so list is the right pointer to free
    // however the walk ended.
    if (rc != kResultOk) {
        std::free(list);
        return rc;
    }
    *notes = list;
    *count = n;
    return kResultOk;
}

ResultCode xls_read_note_text(const xls_pool*, const zuv_io* io, uint8_t* buffer,
                              uint32_t index_pos, uint16_t obj_id, uint16_t** text,
                              uint32_t* length) {
    if (!io || !buffer || !text || !length)
        return kErrMissingObject;
    *text = nullptr;
    *length = 0;
    // The OBJ, then its TXO (after the text box), then the text's CONTINUEs.
    Step txo{};
    bool seenObj = false, found = false;
    OSTX_TRY(WalkSheet(io, buffer, index_pos, true, [&](const Step& s, bool* stop) -> ResultCode {
        if (s.type == kBiffRecObj) {
            uint16_t type = 0, id = 0;
            bool ok = false;
            OSTX_TRY(ReadObjHead(io, s, &type, &id, &ok));
            // Set anew at each OBJ, so a TXO counts only when the nearest OBJ before it is the one
            // asked for.
            seenObj = ok && type == kXlsObjTypeComment && id == obj_id;
        } else if (s.type == kBiffRecTxo && seenObj) {
            txo = s;
            found = *stop = true;
        }
        return kResultOk;
    }));
    if (!found)
        return kErrCannotHandle;
    if (txo.length < 14)
        return kErrFailed;
    uint8_t head[14];
    OSTX_TRY(xlswalk::Read(io, txo.pos + 4, head, 14));
    const uint32_t units = get_ule16(head + 10);
    // One unit more for the closing zero. An empty text gives just that zero, and the loop below
    // does not run.
    auto* out = static_cast<uint16_t*>(std::malloc((size_t(units) + 1) * sizeof(uint16_t)));
    if (!out)
        return kErrNoMemory;
    uint32_t got = 0;
    ResultCode rc = kResultOk;
    // Ends once the text is complete, so the CONTINUE with the formatting runs is not taken for
    // text. Errors go through rc because out has to be freed.
    for (uint32_t at = txo.next; got < units;) {
        Step s;
        rc = xlswalk::At(io, at, &s);
        if (rc != kResultOk)
            break;
        if (s.type != kBiffRecContinue || s.length < 1) {
            rc = kErrFailed;
            break;
        }
        rc = gdw_read_record(io, at, buffer, kBiffReadWhole);
        if (rc != kResultOk)
            break;
        const uint8_t* d = buffer + 4;
        // The width can differ from record to record. 11 bytes of data hold 5 wide characters or
        // 10 narrow ones, which are widened.
        const bool wide = d[0] & 1;
        const uint32_t avail = wide ? (s.length - 1u) / 2 : s.length - 1u;
        const uint32_t take = std::min(avail, units - got);
        for (uint32_t i = 0; i < take; ++i)
            out[got + i] = wide ? get_ule16(d + 1 + 2 * i) : d[1 + i];
        got += take;
        at = s.next;
        // A record that brings no character counts as damage.
        if (take == 0) {
            rc = kErrFailed;
            break;
        }
    }
    if (rc != kResultOk) {
        std::free(out);
        return rc;
    }
    out[units] = 0;
    *text = out;
    *length = units;
    return kResultOk;
}
