/*
 * Builds and updates the OfficeArt data behind comment shapes: the drawing group in the workbook
 * globals, which keeps count of drawing and shape ids, and the drawing of a sheet, which holds the
 * shapes. xls_plan_note_shape reads both and settles the ids without writing. The sheet's drawing
 * is then extended by that plan, and the group is rewritten to match. The plan carries a stream
 * position, so it must be used before bytes in front of that position move.
 */
#include "sheet/formats/xls-drawing.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-sheet-walk-imp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

using xlswalk::Step;

// Nesting a sheet drawing can have: drawing, group, nested groups, shape. Deeper is damage.
constexpr uint32_t kEscherMaxDepth = 16;

// The containers WalkEscher goes into. A record of another type is stepped over by its length,
// even if its version marks it as a container.
bool IsDescended(uint16_t type) {
    return type == kEscherDggContainer || type == kEscherDgContainer ||
           type == kEscherSpgrContainer || type == kEscherSpContainer;
}

// Version takes the low 4 bits of the first word and instance the upper 12: version 2 with
// instance 202 gives 0x0CA2. length counts the data without these 8 bytes.
void PutHeader(uint8_t* at, uint16_t version, uint16_t instance, uint16_t type, uint32_t length) {
    put_le16(uint16_t((version & 0x0F) | (instance << 4)), at);
    put_le16(type, at + 2);
    put_le32(length, at + 4);
}

xls_escher_header DecodeHeader(const uint8_t* at) {
    xls_escher_header h{};
    const uint16_t word = get_ule16(at);
    h.version = word & 0x0F;
    h.instance = uint16_t(word >> 4);
    h.type = get_ule16(at + 2);
    h.length = get_ule32(at + 4);
    return h;
}

ResultCode ReadHeader(const zuv_io* io, uint32_t pos, xls_escher_header* out) {
    uint8_t raw[kEscherHeader];
    OSTX_TRY(xlswalk::Read(io, pos, raw, kEscherHeader));
    *out = DecodeHeader(raw);
    return kResultOk;
}

// Calls visit(header, position of the header) for every OfficeArt record of [pos, end),
// descending into the containers above (a container's range is cut at end: a sheet drawing's
// containers run on over later records). A record whose header does not fit ends the walk.
template <typename Visit>
ResultCode WalkEscher(const zuv_io* io, uint32_t pos, uint32_t end, uint32_t depth, Visit&& visit) {
    // Ends of the open containers, with the whole range at index 0. The depth test below keeps
    // level at or under kEscherMaxDepth and so inside the array.
    uint32_t ends[kEscherMaxDepth + 1];
    uint32_t level = 0;
    ends[0] = end;
    uint32_t at = pos;
    for (;;) {
        // A container with no room for another header is closed and the walk goes on at its end.
        // Several may close at once, since a container can end where its parent does.
        while (level > 0 && uint64_t(at) + kEscherHeader > ends[level])
            at = ends[level--];
        if (uint64_t(at) + kEscherHeader > ends[level])
            return kResultOk;
        xls_escher_header h;
        OSTX_TRY(ReadHeader(io, at, &h));
        bool more = true;
        // The visitor sees a container before its contents, and a header before its length is
        // checked, so h.length may reach past the range.
        OSTX_TRY(visit(h, at, &more));
        if (!more)
            return kResultOk;
        const uint64_t dataEnd = uint64_t(at) + kEscherHeader + h.length;
        if (IsDescended(h.type) && h.version == 0x0F) {
            if (depth + level + 1 > kEscherMaxDepth)
                return kErrFailed;
            const uint32_t inner = uint32_t(std::min<uint64_t>(dataEnd, ends[level]));
            ends[++level] = inner;
            at += kEscherHeader;
            continue;
        }
        // Data that runs past the range ends the walk with success; the visitor has already seen
        // the header.
        if (dataEnd > ends[level])
            return kResultOk;
        at = uint32_t(dataEnd);
    }
}

// ---- The drawing group ----

// Offsets in a drawing group's data of its FDGG (header) and the counts there.
struct GroupLayout {
    uint32_t dgg_length;
    uint32_t fdgg;
    // Counts the data only, so the FDGG ends at fdgg + kEscherHeader + fdgg_length.
    uint32_t fdgg_length;
    uint32_t clusters;
};

// Checks the outer container against size, then steps from record to record to the first FDGG. A
// group without one is an error, and out is filled only on success.
ResultCode ParseGroup(const uint8_t* data, uint32_t size, GroupLayout* out) {
    if (size < kEscherHeader)
        return kErrFailed;
    const xls_escher_header dgg = DecodeHeader(data);
    if (dgg.type != kEscherDggContainer || dgg.version != 0x0F || dgg.length > size - kEscherHeader)
        return kErrFailed;
    const uint32_t end = kEscherHeader + dgg.length;
    for (uint32_t at = kEscherHeader; uint64_t(at) + kEscherHeader <= end;) {
        const xls_escher_header h = DecodeHeader(data + at);
        // The loop's condition leaves room for a header, so the subtraction cannot wrap.
        if (h.length > end - at - kEscherHeader)
            return kErrFailed;
        if (h.type == kEscherFdgg) {
            // The FDGG has 16 fixed bytes and then 8 per cluster: a length of 40 means 3 clusters.
            if (h.length < 16 || (h.length - 16) % 8 != 0)
                return kErrFailed;
            out->dgg_length = dgg.length;
            out->fdgg = at;
            out->fdgg_length = h.length;
            out->clusters = (h.length - 16) / 8;
            return kResultOk;
        }
        at += kEscherHeader + h.length;
    }
    return kErrFailed;
}

// The group a workbook without one starts from: no drawings and no clusters yet. Applying a
// first drawing's plan to it gives the default group.
std::vector<uint8_t> EmptyGroup() {
    // 82 bytes: the container's header and 74 bytes of records, which are 24 for the FDGG, 26 for
    // the options and 24 for the menu colors. The lengths in the headers must follow any change to
    // the records.
    std::vector<uint8_t> d(82 - 8 + 8);
    uint8_t* p = d.data();
    PutHeader(p, 0x0F, 0, kEscherDggContainer, 74);
    PutHeader(p + 8, 0, 0, kEscherFdgg, 16);
    put_le32(0, p + 16); // spidMax
    put_le32(1, p + 20); // cidcl: clusters + 1
    put_le32(0, p + 24); // cspSaved
    put_le32(0, p + 28); // cdgSaved
    PutHeader(p + 32, 3, 3, kEscherFopt, 18);
    const uint32_t props[3][2] = {{0x00BF, 0x00080008}, {0x0181, 0x08000041}, {0x01C0, 0x08000040}};
    for (int i = 0; i < 3; ++i) {
        put_le16(uint16_t(props[i][0]), p + 40 + 6 * i);
        put_le32(props[i][1], p + 42 + 6 * i);
    }
    PutHeader(p + 58, 0, 4, kEscherSplitMenuColors, 16);
    put_le32(0x0800000D, p + 66);
    put_le32(0x0800000C, p + 70);
    put_le32(0x08000017, p + 74);
    put_le32(0x100000F7, p + 78);
    return d;
}

// Applies a new shape (and drawing, and cluster) to the group's data.
ResultCode ApplyPlan(std::vector<uint8_t>& data, const xls_note_shape_plan& plan,
                     bool new_drawing) {
    GroupLayout g{};
    OSTX_TRY(ParseGroup(data.data(), uint32_t(data.size()), &g));
    uint8_t* fdgg = data.data() + g.fdgg + kEscherHeader;
    // Cluster numbers start at 1. The first comment of a workbook without drawings has the id
    // kEscherShapesPerCluster + 1, so cluster is 1 and used is 2, the group shape having taken the
    // cluster's first id.
    const uint32_t cluster = plan.shape_id / kEscherShapesPerCluster;
    const uint32_t used = plan.shape_id % kEscherShapesPerCluster + 1;
    if (cluster == 0)
        return kErrFailed;
    if (plan.new_cluster) {
        // An entry's place in the table is its cluster number, so a new cluster can only be the
        // next one.
        if (cluster != g.clusters + 1)
            return kErrFailed;
        uint8_t entry[8];
        put_le32(plan.drawing_id, entry);
        put_le32(used, entry + 4);
        // The entry goes behind the last cluster but still inside the FDGG, so the FDGG and the
        // container around it both grow by 8.
        const uint32_t at = g.fdgg + kEscherHeader + g.fdgg_length;
        data.insert(data.begin() + at, entry, entry + 8);
        // The insert may have moved the vector's memory, which leaves the old pointer stale.
        fdgg = data.data() + g.fdgg + kEscherHeader;
        put_le32(g.fdgg_length + 8, data.data() + g.fdgg + 4);
        put_le32(g.dgg_length + 8, data.data() + 4);
        put_le32(get_ule32(fdgg + 4) + 1, fdgg + 4);
    } else {
        if (cluster > g.clusters)
            return kErrFailed;
        uint8_t* entry = fdgg + 16 + 8 * (cluster - 1);
        // The entry must name the plan's drawing; a plan that does not match the group is refused
        // before the data changes.
        if (get_ule32(entry) != plan.drawing_id)
            return kErrFailed;
        put_le32(std::max(get_ule32(entry + 4), used), entry + 4);
    }
    // spidMax is one above the largest id and does not go down when a lower id is added.
    put_le32(std::max(get_ule32(fdgg), plan.shape_id + 1), fdgg);
    // A new drawing brings its group shape along with the comment's shape, hence 2.
    put_le32(get_ule32(fdgg + 8) + (new_drawing ? 2 : 1), fdgg + 8);
    if (new_drawing)
        put_le32(get_ule32(fdgg + 12) + 1, fdgg + 12);
    return kResultOk;
}

// Stopping at a type other than MSODRAWINGGROUP means there is no group, and the position is then
// where a new one goes in.
bool EndsGlobalsSearch(uint16_t type) {
    return type == kBiffRecEof || type == kBiffRecSst || type == kBiffRecExtSst ||
           type == kBiffRecBookExt || type == kBiffRecMsoDrawingGroup;
}

// After the first record the data may go on in any of these types; the first record of another
// type ends the group.
bool ContinuesGroup(uint16_t type) {
    return type == kBiffRecContinue || type == kBiffRecMsoDrawingGroup ||
           type == kBiffRecMsoDrawing;
}

// Where the group is (or would go): the first EOF, SST, EXTSST, BOOKEXT or MSODRAWINGGROUP of
// the globals.
ResultCode FindGroup(const zuv_io* io, uint32_t* position, bool* found) {
    uint32_t at = 0;
    for (;;) {
        Step s;
        // The globals' own BOF opens them; only later BOFs are substreams.
        OSTX_TRY(xlswalk::At(io, at, &s, at != 0));
        if (EndsGlobalsSearch(s.type)) {
            *position = at;
            *found = s.type == kBiffRecMsoDrawingGroup;
            return kResultOk;
        }
        at = s.next;
    }
}

// Writes data as an MSODRAWINGGROUP and CONTINUE records at position.
ResultCode InsertGroupRecords(io_diff* overlay, const std::vector<uint8_t>& data, uint32_t position,
                              uint32_t* written) {
    // The records are put together first and inserted at once: inserting each piece moved the
    // stream's tail once per record, quadratic in a large drawing group.
    std::vector<uint8_t> records;
    // Room for the data and a 4-byte header per record: data of two and a half times
    // kBiffRecordData makes three records. The first is an MSODRAWINGGROUP, the others are
    // CONTINUEs.
    records.reserve(data.size() + 4 * (data.size() / kBiffRecordData + 1));
    uint32_t done = 0;
    uint16_t type = kBiffRecMsoDrawingGroup;
    do {
        const uint32_t chunk = std::min<uint32_t>(kBiffRecordData, uint32_t(data.size()) - done);
        uint8_t head[4];
        put_le16(type, head);
        put_le16(uint16_t(chunk), head + 2);
        records.insert(records.end(), head, head + 4);
        records.insert(records.end(), data.begin() + done, data.begin() + done + chunk);
        done += chunk;
        type = kBiffRecContinue;
    } while (done < data.size());
    if (records.size() > UINT32_MAX)
        return kErrFailed;
    uint32_t at = position;
    OSTX_TRY(xls_insert_bytes(overlay, records.data(), uint32_t(records.size()), &at));
    *written = at - position;
    return kResultOk;
}

// ---- Sheet drawings ----

bool EndsDrawingSearch(uint16_t type) {
    // The same types as in EndsNotes of xls-comments.cpp. The two lists have to agree, so that
    // shapes and NOTEs end at the same record.
    return type == kBiffRecDcon || type == kBiffRecSxView || type == kBiffRecMsoDrawingSelection ||
           type == kBiffRecWindow2 || type == kBiffRecQsiSxTag || type == kBiffRecSxViewEx9 ||
           type == kBiffRecEof;
}

// The first MSODRAWING after the cell table (*found), else the record that ends the search.
ResultCode FindSheetDrawing(const zuv_io* io, uint8_t* buffer, uint32_t index_pos,
                            uint32_t* position, bool* found) {
    uint32_t at = 0;
    OSTX_TRY(xls_cell_table_end(io, buffer, index_pos, &at));
    for (;;) {
        Step s;
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (s.type == kBiffRecMsoDrawing || EndsDrawingSearch(s.type)) {
            *position = at;
            *found = s.type == kBiffRecMsoDrawing;
            return kResultOk;
        }
        at = s.next;
    }
}

// The first record's OfficeArt heads: DgContainer at data 0, FDG at 8, then the SpgrContainer.
struct DrawingHead {
    // Counts the shapes in later records too, so it can be larger than the record that holds it.
    uint32_t dg_length;
    uint32_t drawing_id;
    uint32_t shape_count;
    uint32_t last_shape;
    uint32_t spgr_length;
};

ResultCode ReadDrawingHead(const uint8_t* record, DrawingHead* out) {
    const uint32_t length = xls_rec_length(record);
    const uint8_t* d = record + 4;
    // 8 bytes of container header, 16 of FDG and 8 of group container header. Another layout is
    // refused, because the update writes back at these fixed offsets.
    if (length < 32 || get_ule32(d) != kDgContainerWord)
        return kErrFailed;
    const xls_escher_header fdg = DecodeHeader(d + 8);
    if (fdg.type != kEscherFdg || fdg.length != 8 || get_ule32(d + 24) != kSpgrContainerWord)
        return kErrFailed;
    out->dg_length = get_ule32(d + 4);
    out->drawing_id = fdg.instance;
    out->shape_count = get_ule32(d + 16);
    out->last_shape = get_ule32(d + 20);
    out->spgr_length = get_ule32(d + 28);
    return kResultOk;
}

// Where a new shape's records go: before the first NOTE, solver container, selection, DCON,
// pivot view, WINDOW2 or EOF after the drawing's first record.
ResultCode FindShapeEnd(const zuv_io* io, uint32_t drawing_pos, uint32_t* position) {
    Step s;
    OSTX_TRY(xlswalk::At(io, drawing_pos, &s));
    // The search starts behind the drawing's first record, which the caller has already changed in
    // place.
    uint32_t at = s.next;
    for (;;) {
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (s.type == kBiffRecNote || EndsDrawingSearch(s.type)) {
            *position = at;
            return kResultOk;
        }
        // A solver container stands behind the container of the shapes, so a shape added after it
        // would fall outside. Its type is in the second word, so 4 bytes are enough.
        if (s.type == kBiffRecMsoDrawing && s.length >= 4) {
            uint8_t head[4];
            OSTX_TRY(xlswalk::Read(io, at + 4, head, 4));
            if (get_ule16(head + 2) == kEscherSolverContainer) {
                *position = at;
                return kResultOk;
            }
        }
        at = s.next;
    }
}

} // namespace

// ---- Reading ----

ResultCode gdw_read_escher_header(const zuv_io* io, uint32_t position, uint16_t* type,
                                  uint32_t* length, bool* container) {
    if (!io)
        return kErrMissingObject;
    xls_escher_header h;
    OSTX_TRY(ReadHeader(io, position, &h));
    if (type)
        *type = h.type;
    if (length)
        *length = h.length;
    // Taken from the version alone, so it is also true for containers that WalkEscher does not
    // enter.
    if (container)
        *container = h.version == 0x0F;
    return kResultOk;
}

ResultCode xls_escher_header_from_buffer(const uint8_t* buffer, uint32_t size, uint32_t offset,
                                         uint16_t* type, uint32_t* length, bool* container) {
    if (!buffer)
        return kErrMissingObject;
    // offset is compared with size first, so the subtraction cannot wrap.
    if (offset > size || size - offset < kEscherHeader)
        return kErrFailed;
    const xls_escher_header h = DecodeHeader(buffer + offset);
    if (type)
        *type = h.type;
    if (length)
        *length = h.length;
    if (container)
        *container = h.version == 0x0F;
    return kResultOk;
}

ResultCode count_drawings_in_record(const zuv_io* io, uint32_t position, uint32_t length,
                                    uint32_t* count) {
    if (!count)
        return kErrMissingObject;
    if (!io)
        return kErrMissingObject;
    *count = 0;
    // Added in 64 bits and cut at UINT32_MAX, so a huge length gives a long range and not a
    // wrapped, short one.
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(position) + length, UINT32_MAX));
    return WalkEscher(io, position, end, 0,
                      [&](const xls_escher_header& h, uint32_t, bool*) -> ResultCode {
                          if (h.type == kEscherFdg)
                              ++*count;
                          return kResultOk;
                      });
}

ResultCode gdw_xls_get_drawing_group_id_from_offset(const zuv_io* io, uint32_t start, uint32_t end,
                                                    uint32_t* id) {
    if (!id || !io)
        return kErrMissingObject;
    uint32_t drawings = 0;
    uint32_t at = start;
    // The record at start is read even if end does not lie beyond it. The id is the number of
    // drawings found plus one: two FDGs give 3.
    do {
        Step s;
        OSTX_TRY(xlswalk::At(io, at, &s));
        if (s.type == kBiffRecMsoDrawing) {
            uint32_t n = 0;
            OSTX_TRY(count_drawings_in_record(io, at + 4, s.length, &n));
            drawings += n;
        }
        at = s.next;
    } while (at < end);
    *id = drawings + 1;
    return kResultOk;
}

// bytes_left is a budget that the caller passes in and gets back reduced. A container costs its 8
// header bytes, another record its data as well, so a container with one 8-byte record takes 24.
// When the budget runs out, the walk stops with success.
ResultCode gdw_xls_parse_drawing_layer(const xls_pool*, const zuv_io* io, uint32_t depth,
                                       uint32_t position, uint32_t length, uint32_t* bytes_left,
                                       gdw_shape_info_t* shape) {
    if (!io || !bytes_left)
        return kErrMissingObject;
    if (depth > kEscherMaxDepth)
        return kErrFailed;
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(position) + length, UINT32_MAX));
    return WalkEscher(io, position, end, depth,
                      [&](const xls_escher_header& h, uint32_t at, bool* more) -> ResultCode {
                          if (*bytes_left < kEscherHeader) {
                              *more = false;
                              return kResultOk;
                          }
                          *bytes_left -= kEscherHeader;
                          if (IsDescended(h.type) && h.version == 0x0F)
                              return kResultOk; // its records count themselves
                          if (h.length > *bytes_left) {
                              *more = false;
                              return kResultOk;
                          }
                          *bytes_left -= h.length;
                          // A later anchor overwrites an earlier one, so a range with several
                          // shapes leaves the last anchor in shape. With a null shape the bytes
                          // are still counted.
                          if (h.type != kEscherClientAnchor || h.length < 18 || !shape)
                              return kResultOk;
                          uint8_t a[18];
                          OSTX_TRY(xlswalk::Read(io, at + kEscherHeader, a, 18));
                          // Offsets are 1/1024 of the cell for columns and 1/256 for rows; kept as
                          // EMU.
                          constexpr double kEmuPerUnit = 914400.0 / 1440.0;
                          auto emu = [&](const uint8_t* p) {
                              return uint32_t(get_ule16(p) * kEmuPerUnit);
                          };
                          shape->anchor_kind = 3;
                          // The two bytes before the first column are skipped. Column, offset, row
                          // and offset follow for the first corner, then the same four for the
                          // last.
                          shape->first_col = get_ule16(a + 2);
                          shape->first_col_offset = emu(a + 4);
                          shape->first_row = get_ule16(a + 6);
                          shape->first_row_offset = emu(a + 8);
                          shape->last_col = get_ule16(a + 10);
                          shape->last_col_offset = emu(a + 12);
                          shape->last_row = get_ule16(a + 14);
                          shape->last_row_offset = emu(a + 16);
                          return kResultOk;
                      });
}

// ---- Writing ----

ResultCode write_escher_record(io_diff* overlay, uint16_t type, uint16_t instance, uint16_t version,
                               uint32_t length, const uint8_t* data, uint32_t* position) {
    // Instance comes before version in this signature but after it in PutHeader. With null data
    // only the header is written, and length then stands for records the caller adds behind it.
    uint8_t head[kEscherHeader];
    PutHeader(head, version, instance, type, length);
    OSTX_TRY(xls_insert_bytes(overlay, head, kEscherHeader, position));
    if (data && length)
        OSTX_TRY(xls_insert_bytes(overlay, data, length, position));
    return kResultOk;
}

ResultCode write_escher_container(io_diff* overlay, uint16_t type, uint16_t instance,
                                  uint16_t version, uint32_t length, uint32_t* position) {
    return write_escher_record(overlay, type, instance, version, length, nullptr, position);
}

ResultCode insert_document_drawing_group(const zuv_io* io, uint32_t position, xls_shift_cb shift,
                                         void* context) try {
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (!overlay)
        return kErrMissingObject;
    // The empty group goes through ApplyPlan as for a first drawing with its group shape and one
    // more shape. The data grows from 82 to 90 bytes, and 94 go into the stream with the record
    // header.
    std::vector<uint8_t> data = EmptyGroup();
    xls_note_shape_plan plan{};
    plan.drawing_id = 1;
    plan.shape_id = kEscherShapesPerCluster + 1;
    plan.new_cluster = true;
    OSTX_TRY(ApplyPlan(data, plan, true));
    uint32_t written = 0;
    OSTX_TRY(InsertGroupRecords(overlay, data, position, &written));
    return shift ? shift(context, position, int32_t(written)) : kResultOk;
} catch (const std::bad_alloc&) {
    return kErrNoMemory;
}

// Builds the shape in a local array and inserts it at once, so shift is called once. with_header
// is false when the shape goes straight behind a new drawing's headers, whose record length
// already counts it.
ResultCode xls_write_note_shape(const zuv_io* io, uint8_t*, uint32_t row, uint32_t col,
                                uint32_t shape_id, uint32_t* position, bool with_header,
                                xls_shift_cb shift, void* context) {
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (!overlay || !position)
        return kErrMissingObject;
    uint8_t b[kXlsNoteShapeRecord];
    uint8_t* p = b;
    if (with_header) {
        put_le16(kBiffRecMsoDrawing, p);
        // This length also serves the container below. The record holds 8 bytes of container
        // header and 136 of content; the container counts those 136 and the 8-byte text box that
        // gdw_xls_insert_note_text adds. Both come to 144.
        put_le16(uint16_t(kXlsNoteShapeLength), p + 2);
        p += 4;
    }
    PutHeader(p, 0x0F, 0, kEscherSpContainer, kXlsNoteShapeLength);
    p += 8;
    PutHeader(p, 2, 202, kEscherFsp, 8);
    put_le32(shape_id, p + 8);
    put_le32(0x0A00, p + 12);
    p += 16;
    static const uint32_t kProps[13][2] = {
        {0x0080, 0},          {0x008B, 2},          {0x00BF, 0x00080008}, {0x0158, 0},
        {0x0181, 0x00E1FFFF}, {0x0183, 0x00E1FFFF}, {0x0185, 0x100000F4}, {0x01BF, 0x00100010},
        {0x01C3, 0x100000F4}, {0x0201, 0},          {0x0203, 0x100000F4}, {0x023F, 0x00030003},
        {0x03BF, 0x00020002}};
    // 13 is the number of properties and 78 their size at 6 bytes each, so both must follow
    // kProps. The table is in rising order of property id.
    PutHeader(p, 3, 13, kEscherFopt, 78);
    p += 8;
    for (const auto& prop : kProps) {
        put_le16(uint16_t(prop[0]), p);
        put_le32(prop[1], p + 2);
        p += 6;
    }
    // The box stands beside the cell: right of it and a row up, pulled back in at the sheet's
    // right and bottom edges so that it stays on the sheet.
    const uint32_t firstCol = col == 0 ? 0 : col > 252 ? col - 3 : col + 1;
    const uint32_t colOffset = col > 252 ? 49 : 240;
    const uint32_t firstRow = row == 0 ? 0 : row > 65532 ? row - 3 : row - 1;
    const uint32_t rowOffset = row == 0 || row == 65535 ? 2 : row > 65532 ? 4 : 128;
    PutHeader(p, 0, 0, kEscherClientAnchor, 18);
    const uint16_t anchor[9] = {3,
                                uint16_t(firstCol),
                                uint16_t(colOffset),
                                uint16_t(firstRow),
                                uint16_t(rowOffset),
                                uint16_t(firstCol + 2),
                                240,
                                uint16_t(firstRow + 4),
                                51};
    for (int i = 0; i < 9; ++i)
        put_le16(anchor[i], p + 8 + 2 * i);
    p += 26;
    PutHeader(p, 0, 0, kEscherClientData, 0);
    p += 8;
    const uint32_t count = uint32_t(p - b);
    // Catches a change to the records above that the constants did not follow: 8 + 16 + 86 + 26 +
    // 8 is 144, and 148 with the record header.
    if (count != (with_header ? kXlsNoteShapeRecord : kXlsNoteShapeRecord - 4))
        return kErrFailed;
    const uint32_t start = *position;
    OSTX_TRY(xls_insert_bytes(overlay, b, count, position));
    return shift ? shift(context, start, int32_t(count)) : kResultOk;
}

// Joins the data of the group's records into one block that the caller frees. Without a group
// *data stays null, but *position is still set to where one would go. size counts the data alone,
// while records counts the bytes with their record headers and so is the length to delete.
ResultCode xls_read_drawing_group(const xls_pool*, const zuv_io* io, uint8_t* buffer,
                                  uint8_t** data, uint32_t* size, uint32_t* position,
                                  uint32_t* records) {
    if (!io || !buffer || !data || !size || !position || !records)
        return kErrMissingObject;
    *data = nullptr;
    *size = 0;
    *records = 0;
    bool found = false;
    OSTX_TRY(FindGroup(io, position, &found));
    if (!found)
        return kResultOk;
    // Sized by the records that hold it, each checked against the stream's end first.
    uint32_t at = *position;
    uint32_t total = 0;
    // Adds up the lengths before anything is allocated. The first record has to be readable; after
    // it, the stream's end just closes the group.
    for (bool first = true;; first = false) {
        Step s;
        if (!first) {
            if (uint64_t(at) + kBiffRecordHeader > io->get_size(io->ctx))
                break;
            OSTX_TRY(xlswalk::At(io, at, &s));
            if (!ContinuesGroup(s.type))
                break;
        } else {
            OSTX_TRY(xlswalk::At(io, at, &s));
        }
        total += s.length;
        at = s.pos + kBiffRecordHeader + s.length;
    }
    // Asks for at least one byte, so null means no memory and a non-null *data means that a group
    // exists.
    auto* out = static_cast<uint8_t*>(std::malloc(total ? total : 1));
    if (!out)
        return kErrNoMemory;
    uint32_t filled = 0;
    // Goes over the same records again and drops their headers. out has to be freed on an error,
    // so OSTX_TRY cannot be used.
    for (uint32_t p = *position; p < at;) {
        uint16_t length = 0;
        ResultCode rc = gdw_read_header(io, p, nullptr, &length);
        if (rc == kResultOk)
            rc = xlswalk::Read(io, p + 4, out + filled, length);
        if (rc != kResultOk) {
            std::free(out);
            return rc;
        }
        filled += length;
        p += 4 + length;
    }
    *data = out;
    *size = total;
    *records = at - *position;
    return kResultOk;
}

// Changes nothing in the stream. The result goes to gdw_xls_update_or_insert_sheet_drawing_group
// first, whose new_drawing answer is what gdw_xls_insert_or_update_document_drawing_group takes
// together with the same plan.
ResultCode xls_plan_note_shape(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                               uint32_t index_pos, xls_note_shape_plan* plan) {
    if (!io || !buffer || !plan)
        return kErrMissingObject;
    *plan = xls_note_shape_plan{};
    bool found = false;
    OSTX_TRY(FindSheetDrawing(io, buffer, index_pos, &plan->drawing_pos, &found));
    plan->has_drawing = found;
    DrawingHead head{};
    if (found) {
        OSTX_TRY(gdw_read_record(io, plan->drawing_pos, buffer, kBiffReadWhole));
        OSTX_TRY(ReadDrawingHead(buffer, &head));
    }
    uint8_t* group = nullptr;
    uint32_t size = 0, groupPos = 0, records = 0;
    OSTX_TRY(xls_read_drawing_group(pool, io, buffer, &group, &size, &groupPos, &records));
    GroupLayout g{};
    const uint8_t* fdgg = nullptr;
    ResultCode rc = kResultOk;
    if (group) {
        rc = ParseGroup(group, size, &g);
        // Good only if ParseGroup succeeded; the branches below test rc before they read through
        // it.
        fdgg = group + g.fdgg + kEscherHeader;
    }
    if (rc == kResultOk && found) {
        plan->drawing_id = head.drawing_id;
        // With last_shape at kEscherShapesPerCluster + 1 the next id is one higher and still in
        // cluster 1. With last_shape at twice kEscherShapesPerCluster minus 1 the cluster is full,
        // the remainder is 0 and a new cluster is needed.
        const uint32_t next = head.last_shape + 1;
        const uint32_t cluster = next / kEscherShapesPerCluster;
        // The next id stays in the drawing's cluster while the cluster has room and is the
        // drawing's; else the drawing takes a new cluster.
        const bool fits = next % kEscherShapesPerCluster != 0 && cluster >= 1 && fdgg &&
                          cluster <= g.clusters &&
                          get_ule32(fdgg + 16 + 8 * (cluster - 1)) == head.drawing_id;
        if (fits) {
            plan->shape_id = next;
        } else if (fdgg) {
            // The first id behind the last cluster: with 3 clusters it is 4 times
            // kEscherShapesPerCluster.
            plan->shape_id = (g.clusters + 1) * kEscherShapesPerCluster;
            plan->new_cluster = true;
        } else {
            rc = kErrFailed; // a drawing without the group that counts its ids
        }
    } else if (rc == kResultOk) {
        // A new drawing: the next free drawing id, and a new cluster whose first id is the
        // group shape's.
        uint32_t largest = 0;
        // One above the highest drawing id in the cluster table is free. Without a group the loop
        // does not run and the drawing becomes number 1.
        for (uint32_t i = 0; fdgg && i < g.clusters; ++i)
            largest = std::max(largest, get_ule32(fdgg + 16 + 8 * i));
        plan->drawing_id = largest + 1;
        plan->shape_id = (g.clusters + 1) * kEscherShapesPerCluster + 1;
        plan->new_cluster = true;
        if (plan->drawing_id > 0xFFF)
            rc = kErrFailed; // the FDG's instance holds 12 bits
    }
    std::free(group);
    return rc;
}

// Either extends the sheet's drawing in place and adds a shape record behind its shapes, or writes
// a new drawing whose first record holds the shape too. *position ends behind the shape, which is
// where gdw_xls_insert_note_text has to go on.
ResultCode gdw_xls_update_or_insert_sheet_drawing_group(
    const xls_pool*, const zuv_io* io, uint8_t* buffer, uint32_t row, uint32_t col,
    const xls_note_shape_plan* plan, uint32_t* shape_id, bool* new_drawing, uint32_t* position,
    uint32_t* drawing_position, xls_shift_cb shift, void* context) {
    if (!io || !buffer || !plan || !shape_id || !new_drawing || !position || !drawing_position)
        return kErrMissingObject;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (!overlay)
        return kErrMissingObject;
    *shape_id = plan->shape_id;
    *drawing_position = plan->drawing_pos;
    if (plan->has_drawing) {
        *new_drawing = false;
        OSTX_TRY(gdw_read_record(io, plan->drawing_pos, buffer, kBiffReadWhole));
        DrawingHead head{};
        OSTX_TRY(ReadDrawingHead(buffer, &head));
        // A shape adds 144 bytes and its text box 8, so 152. The text box is not written here: the
        // container lengths are right only after gdw_xls_insert_note_text has run.
        constexpr uint32_t kGrowth = kXlsNoteShapeLength + kEscherHeader;
        if (head.dg_length > UINT32_MAX - kGrowth || head.spgr_length > UINT32_MAX - kGrowth)
            return kErrFailed;
        uint8_t* d = buffer + 4;
        put_le32(head.dg_length + kGrowth, d + 4);
        put_le32(head.shape_count + 1, d + 16);
        put_le32(plan->shape_id, d + 20);
        put_le32(head.spgr_length + kGrowth, d + 28);
        // The record keeps its size, so there is no shift to report and drawing_pos still holds
        // for the search below.
        OSTX_TRY(gdw_write_record(io, plan->drawing_pos, buffer));
        OSTX_TRY(FindShapeEnd(io, plan->drawing_pos, position));
        return xls_write_note_shape(io, buffer, row, col, plan->shape_id, position, true, shift,
                                    context);
    }
    *new_drawing = true;
    // The group shape gets shape_id - 1, which would wrap.
    if (plan->shape_id == 0)
        return kErrFailed;
    // 32 bytes of headers and FDG, in the layout ReadDrawingHead expects, and 48 for the group
    // shape. The comment's shape is inserted behind them.
    uint8_t b[4 + 80];
    put_le16(kBiffRecMsoDrawing, b);
    put_le16(uint16_t(kXlsNewSheetDrawingRecord - 4), b + 2);
    uint8_t* p = b + 4;
    // Record and container share a length again: the record holds these 80 bytes and 144 of shape,
    // the container 16 + 8 + 200. Both make 224.
    PutHeader(p, 0x0F, 0, kEscherDgContainer, kXlsNewSheetDrawingRecord - 4);
    PutHeader(p + 8, 0, uint16_t(plan->drawing_id), kEscherFdg, 8);
    put_le32(2, p + 16);
    put_le32(plan->shape_id, p + 20);
    // 48 bytes for the group shape and 152 for the comment's shape with its text box.
    PutHeader(p + 24, 0x0F, 0, kEscherSpgrContainer, 200);
    PutHeader(p + 32, 0x0F, 0, kEscherSpContainer, 40);
    PutHeader(p + 40, 1, 0, kEscherFspgr, 16);
    std::memset(p + 48, 0, 16);
    PutHeader(p + 64, 2, 0, kEscherFsp, 8);
    put_le32(plan->shape_id - 1, p + 72);
    put_le32(5, p + 76);
    uint32_t at = plan->drawing_pos;
    // The record's length already counts the shape that is added at the end, so the sheet must not
    // be walked in between, not even from the shift callback.
    OSTX_TRY(xls_insert_bytes(overlay, b, sizeof b, &at));
    if (shift)
        OSTX_TRY(shift(context, plan->drawing_pos, int32_t(sizeof b)));
    *position = at;
    return xls_write_note_shape(io, buffer, row, col, plan->shape_id, position, false, shift,
                                context);
}

// Takes the whole group out and puts the changed one back, split into records anew. The plan is
// applied to a copy first, so a plan that does not fit leaves the stream as it was.
ResultCode gdw_xls_insert_or_update_document_drawing_group(const xls_pool* pool, const zuv_io* io,
                                                           uint8_t* buffer,
                                                           const xls_note_shape_plan* plan,
                                                           bool new_drawing, xls_shift_cb shift,
                                                           void* context) try {
    if (!io || !buffer || !plan)
        return kErrMissingObject;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (!overlay)
        return kErrMissingObject;
    uint8_t* raw = nullptr;
    uint32_t size = 0, position = 0, records = 0;
    OSTX_TRY(xls_read_drawing_group(pool, io, buffer, &raw, &size, &position, &records));
    std::vector<uint8_t> data;
    if (raw)
        data.assign(raw, raw + size);
    else
        data = EmptyGroup();
    std::free(raw);
    OSTX_TRY(ApplyPlan(data, *plan, new_drawing));
    if (records)
        OSTX_TRY(iod_delete(overlay, position, records));
    uint32_t written = 0;
    OSTX_TRY(InsertGroupRecords(overlay, data, position, &written));
    // Only the difference is reported: a 94-byte group that gains a cluster becomes 102 bytes, so
    // delta is 8. If the size stays the same, nothing behind the group has moved.
    const int32_t delta = int32_t(written) - int32_t(records);
    if (delta == 0 || !shift)
        return kResultOk;
    // For a group that was replaced this is its old end, where the records that moved began.
    return shift(context, records ? position + records : position, delta);
} catch (const std::bad_alloc&) {
    return kErrNoMemory;
}
