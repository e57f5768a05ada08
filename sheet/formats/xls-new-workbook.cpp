/*
 * Creates an empty BIFF8 workbook and adds or removes single sheets in an existing one. Records
 * are composed in memory through NwbOut, whose Begin, append and End calls must come in that order
 * for each record, and the finished bytes are then written or inserted into the stream. Each
 * BOUNDSHEET in the globals stores the stream position of its sheet's BOF, so the public functions
 * take care to keep that field in step with where the substream ends up. Inserting and deleting a
 * sheet report each change of size through the shift callback, while the other functions report
 * nothing.
 */
#include "sheet/formats/xls-new-workbook.h"

#include "core/byte-order.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/base/xls-string.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-codecs.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Builds records one after another in a byte vector-like buffer of fixed room.
struct NwbOut {
    uint8_t* data;
    uint32_t room;
    // Counts finished records only; the record being built lies beyond it until End is called.
    uint32_t size = 0;
    // Once set it stays set: appends are ignored and size stops growing, so a caller can build
    // everything and test it once.
    bool overflow = false;

    // Starts a record of length 0 at the end of the finished ones. Only one can be open at a time,
    // since a second Begin before End would land on the same bytes.
    uint8_t* Begin(uint16_t type) {
        if (size + 4 > room) {
            overflow = true;
            return nullptr;
        }
        put_le16(type, data + size);
        put_le16(0, data + size + 2);
        return data + size;
    }
    void U8(uint8_t* rec, uint8_t v) { Bytes(rec, &v, 1); }
    void U16(uint8_t* rec, uint16_t v) {
        uint8_t b[2];
        put_le16(v, b);
        Bytes(rec, b, 2);
    }
    void U32(uint8_t* rec, uint32_t v) {
        uint8_t b[4];
        put_le32(v, b);
        Bytes(rec, b, 4);
    }
    // Appends to the open record, using the length in its header as the write position: a record
    // at offset 20 that already holds 6 bytes gets the next ones at 30. A null rec from a failed
    // Begin is accepted, which spares callers the test.
    void Bytes(uint8_t* rec, const uint8_t* p, uint32_t n) {
        if (rec == nullptr || overflow)
            return;
        const uint32_t length = get_ule16(rec + 2);
        const uint32_t at = uint32_t(rec - data) + 4 + length;
        if (at + n > room) {
            overflow = true;
            return;
        }
        std::memcpy(data + at, p, n);
        put_le16(uint16_t(length + n), rec + 2);
    }
    void End(uint8_t* rec) {
        if (rec != nullptr && !overflow)
            size += 4u + get_ule16(rec + 2);
    }
    void Zeros(uint8_t* rec, uint32_t n) {
        static const uint8_t kZero[32] = {};
        // The zero block is 32 bytes, so longer runs go in pieces: 40 becomes 32 and 8.
        while (n > 0) {
            const uint32_t k = n < 32 ? n : 32;
            Bytes(rec, kZero, k);
            n -= k;
        }
    }
};

void NwbBof(NwbOut& o, const biff_bof_v8& bof) {
    uint8_t* r = o.Begin(kBiffRecBof);
    o.U16(r, bof.version);
    o.U16(r, bof.type);
    o.U16(r, bof.build);
    o.U16(r, bof.year);
    o.U32(r, bof.history);
    o.U32(r, bof.lowest_version);
    o.End(r);
}

void NwbEmpty(NwbOut& o, uint16_t type) {
    o.End(o.Begin(type));
}

// Widens ASCII to 16-bit characters for the string writer, stopping at 64; the longest format text
// below has 56. len8 selects a 1-byte character count instead of a 2-byte one, which font names
// need and number formats do not.
void NwbString(NwbOut& o, uint8_t* rec, bool len8, const char* ascii) {
    uint16_t text[64];
    uint32_t n = 0;
    while (ascii[n] != 0 && n < 64) {
        text[n] = uint8_t(ascii[n]);
        ++n;
    }
    uint8_t bytes[3 + 2 * 64];
    const uint32_t size = xls_STRING_write(bytes, len8, text, n);
    o.Bytes(rec, bytes, size);
}

// Each row holds a format index as decimal text, turned into a number when the record is written,
// and its format code.
constexpr const char* kNwbFormats[8][2] = {
    {"5", "\"$\"#,##0_);(\"$\"#,##0)"},
    {"6", "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {"7", "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {"8", "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {"42", "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {"41", "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {"44", "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {"43", "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)"},
};

// Appends one XF with a 20-byte body. XF records carry no index of their own; others refer to them
// by their order in the stream.
void NwbXf(NwbOut& o, uint16_t font, uint16_t format, uint16_t word, uint8_t used) {
    uint8_t* r = o.Begin(kBiffRecXf);
    o.U16(r, font);
    o.U16(r, format);
    o.U16(r, word);
    o.U8(r, 0x20); // alignment: bottom
    o.U8(r, 0);
    o.U8(r, 0);
    o.U8(r, used);
    o.Zeros(r, 8);
    o.U16(r, 0x20C0);
    o.End(r);
}

// The globals of a new workbook up to (not including) its BOUNDSHEETs: 1,068 bytes.
void NwbGlobals(NwbOut& o) {
    NwbBof(o, xls_default_bof(kBiffBofGlobals));
    uint8_t* r = o.Begin(kBiffRecWindow1);
    for (uint16_t v : {480, 45, 15180, 9855, 0x0038, 0, 0, 1, 600})
        o.U16(r, v);
    o.End(r);
    r = o.Begin(kBiffRecDatemode);
    o.U16(r, 0);
    o.End(r);
    for (int i = 0; i < 4; ++i) {
        r = o.Begin(kBiffRecFont);
        for (uint16_t v : {200, 0, 0x7FFF, 400, 0})
            o.U16(r, v);
        o.Zeros(r, 4); // underline, family, character set, reserved
        NwbString(o, r, true, "Arial");
        o.End(r);
    }
    for (const auto& f : kNwbFormats) {
        r = o.Begin(kBiffRecFormat);
        o.U16(r, uint16_t(std::strtoul(f[0], nullptr, 10)));
        NwbString(o, r, false, f[1]);
        o.End(r);
    }
    // The 15 XFs written here take indexes 0 to 14, the single one after the loop takes 15, and
    // the last five take 16 to 20. kStyles relies on these numbers, so adding or reordering XFs
    // means changing it too.
    static const uint16_t kStyleFonts[15] = {0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i)
        NwbXf(o, kStyleFonts[i], 0, 0xFFF5, i == 0 ? 0 : 0xF4);
    NwbXf(o, 0, 0, 0x0001, 0);
    // The first four are indexes from kNwbFormats; 9 is a built-in format and needs no FORMAT
    // record.
    for (uint16_t format : {43, 41, 44, 42, 9})
        NwbXf(o, 1, format, 0xFFF5, 0xF8);
    // Each pair is an XF index and a built-in style code. The high bit marks the style as
    // built-in, so XF 16 is stored as 0x8010.
    static const uint8_t kStyles[6][2] = {{16, 3}, {17, 6}, {18, 4}, {19, 7}, {0, 0}, {20, 5}};
    for (const auto& s : kStyles) {
        r = o.Begin(kBiffRecStyle);
        o.U16(r, uint16_t(0x8000 | s[0]));
        o.U8(r, s[1]);
        o.U8(r, 0xFF);
        o.End(r);
    }
}

// A BOUNDSHEET with its BOF position; the name cut to 255 characters (never inside a pair).
void NwbBoundsheet(NwbOut& o, uint32_t bof, uint8_t kind, const uint16_t* name, uint32_t count) {
    if (count > 255) {
        count = 255;
        // A high surrogate as the 255th unit would lose its other half in the cut, so it goes too.
        // Index 254 is readable because count was above 255.
        if (name[254] >= 0xD800 && name[254] <= 0xDBFF)
            count = 254;
    }
    uint8_t* r = o.Begin(kBiffRecBoundsheet);
    // The position comes first in the body, at byte 4 of the record, where the callers patch it
    // later.
    o.U32(r, bof);
    o.U8(r, 0);
    o.U8(r, kind);
    uint8_t bytes[3 + 2 * 255];
    const uint32_t size = xls_STRING_write(bytes, true, name, count);
    o.Bytes(r, bytes, size);
    o.End(r);
}

// Builds a worksheet without cells, 117 bytes long. The two offsets count from the start of the
// buffer, INDEX at 20 and WINDOW2 at 72, and the caller adds the stream position.
void NwbDefaultSheet(NwbOut& o, uint16_t window2_flags, uint32_t* index_at, uint32_t* window2_at) {
    NwbBof(o, xls_default_bof(kBiffBofWorksheet));
    *index_at = o.size;
    uint8_t* r = o.Begin(kBiffRecIndex);
    o.Zeros(r, 16);
    o.End(r);
    r = o.Begin(kBiffRecDefaultRowHeight);
    o.U16(r, 0);
    o.U16(r, 255);
    o.End(r);
    r = o.Begin(kBiffRecDefColWidth);
    o.U16(r, 8);
    o.End(r);
    r = o.Begin(kBiffRecDimensions);
    o.Zeros(r, 14);
    o.End(r);
    *window2_at = o.size;
    r = o.Begin(kBiffRecWindow2);
    o.U16(r, window2_flags);
    o.U16(r, 0);
    o.U16(r, 0);
    o.U16(r, 64);
    o.Zeros(r, 10);
    o.End(r);
    r = o.Begin(kBiffRecSelection);
    o.U8(r, 3);
    o.Zeros(r, 6); // active row, column, reference index
    o.U16(r, 1);
    o.Zeros(r, 6); // A1:A1
    o.End(r);
    NwbEmpty(o, kBiffRecEof);
}

// A chart substream here is just a BOF and an EOF, 24 bytes, with no INDEX or WINDOW2.
void NwbChartSheet(NwbOut& o) {
    NwbBof(o, biff_bof_v8{0x0600, kBiffBofChart, 6590, 1997, 0x0000C0C9, 0x00000306});
    NwbEmpty(o, kBiffRecEof);
}

ResultCode NwbWrite(const zuv_io* io, uint32_t position, const uint8_t* data, uint32_t length) {
    if (io == nullptr)
        return kErrMissingObject;
    if (io->write == nullptr)
        return kErrNotImplemented;
    ResultCode error = 0;
    // A short write that brings no error code of its own is taken as a full disk.
    if (io->write(io->ctx, data, length, position, &error) != length)
        return error != 0 ? error : kErrFileDiskFull;
    return 0;
}

ResultCode NwbReport(xls_shift_cb shift, void* context, uint32_t position, int32_t delta) {
    return shift != nullptr ? shift(context, position, delta) : 0;
}

} // namespace

// Builds the substream in buffer and inserts it at position, moving whatever follows. The caller
// has to account for that move, using *size, as no shift callback is called here. A kind other
// than worksheet or chart inserts nothing and succeeds with size 0.
ResultCode xls_write_default_substream(const xls_pool* /*pool*/, const zuv_io* io, uint8_t* buffer,
                                       uint32_t position, uint16_t window2_flags, uint32_t* size,
                                       uint32_t* index_position, uint32_t* window2_position,
                                       uint32_t kind) {
    if (io == nullptr || buffer == nullptr)
        return kErrMissingObject;
    NwbOut o{buffer, kBiffRecordBuffer};
    uint32_t index_at = 0;
    uint32_t window2_at = 0;
    bool worksheet = false;
    if (kind == XLS_KIND_WORKSHEET) {
        NwbDefaultSheet(o, window2_flags, &index_at, &window2_at);
        worksheet = true;
    } else if (kind == XLS_KIND_CHART) {
        NwbChartSheet(o);
    }
    if (size != nullptr)
        *size = o.size;
    // For a worksheet inserted at 1000 this gives 1020, and 1072 for WINDOW2; a chart gets 0 for
    // both.
    if (index_position != nullptr)
        *index_position = worksheet ? position + index_at : 0;
    if (window2_position != nullptr)
        *window2_position = worksheet ? position + window2_at : 0;
    if (o.size == 0)
        return 0;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    uint32_t at = position;
    return xls_insert_bytes(overlay, buffer, o.size, &at);
}

ResultCode xls_create_empty_workbook(const xls_pool* pool, const xls_locale* locale,
                                     uint8_t* buffer, const zuv_io* io) {
    if (buffer == nullptr || io == nullptr)
        return kErrMissingObject;
    uint8_t globals[1600];
    NwbOut o{globals, sizeof globals};
    NwbGlobals(o);
    uint16_t defaults[3][7];
    const uint16_t* names[3];
    uint32_t lengths[3];
    for (int i = 0; i < 3; ++i) {
        const uint16_t* name = locale != nullptr ? locale->sheet_names[i] : nullptr;
        if (name == nullptr) {
            const char* ascii = "Sheet1";
            for (int k = 0; k < 6; ++k)
                defaults[i][k] = uint8_t(ascii[k]);
            // Replaces the final digit, giving Sheet1, Sheet2 and Sheet3 where the locale has no
            // name.
            defaults[i][5] = uint16_t('1' + i);
            defaults[i][6] = 0;
            name = defaults[i];
        }
        uint32_t n = 0;
        while (name[n] != 0 && n < 255)
            ++n;
        names[i] = name;
        lengths[i] = n;
    }
    uint32_t boundsheet_at[3];
    for (int i = 0; i < 3; ++i) {
        boundsheet_at[i] = o.size;
        // The BOF position is 0 for now, because the size of the globals is not known until they
        // are complete.
        NwbBoundsheet(o, 0, 0, names[i], lengths[i]);
    }
    uint8_t* r = o.Begin(kBiffRecCountry);
    o.U16(r, 1);
    o.U16(r, 1);
    o.End(r);
    r = o.Begin(kBiffRecSst);
    o.Zeros(r, 8);
    o.End(r);
    r = o.Begin(kBiffRecExtSst);
    o.U16(r, 8);
    o.End(r);
    NwbEmpty(o, kBiffRecEof);
    // Long sheet names can exceed the 1600 bytes; the call then fails before anything has been
    // written.
    if (o.overflow)
        return kErrFailed;
    ResultCode rc = NwbWrite(io, 0, globals, o.size);
    if (rc != 0)
        return rc;
    // The globals start at stream position 0, so offsets in o are also stream positions. With the
    // default names they take 1152 bytes, which puts the sheets at 1152, 1269 and 1386.
    uint32_t end = o.size;
    for (int i = 0; i < 3; ++i) {
        uint8_t field[4];
        put_le32(end, field);
        // Fills in the position left as 0 above, just past the record's 4-byte header.
        rc = NwbWrite(io, boundsheet_at[i] + 4, field, 4);
        if (rc != 0)
            return rc;
        uint32_t size = 0;
        rc = xls_write_default_substream(pool, io, buffer, end,
                                         i == 0 ? kXlsWindow2FirstSheet : kXlsWindow2OtherSheet,
                                         &size, nullptr, nullptr, XLS_KIND_WORKSHEET);
        if (rc != 0)
            return rc;
        end += size;
    }
    return 0;
}

// Inserts the BOUNDSHEET first and the substream second, calling shift after each, so the callback
// sees positions as they stand after that step. Both positions passed in are those before the
// call, with the substream's lying after the BOUNDSHEET's. Only the new record's own BOF position
// is set here; other stored positions are left to shift.
ResultCode xls_insert_worksheet(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                uint32_t boundsheet_position, uint32_t substream_position,
                                uint32_t* new_substream_position, uint32_t* index_position,
                                uint32_t* window2_position, const uint16_t* name,
                                uint32_t name_length, xls_shift_cb shift, void* context,
                                uint32_t kind) {
    if (io == nullptr || buffer == nullptr || (name == nullptr && name_length != 0))
        return kErrMissingObject;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    static const uint16_t kNoName[1] = {0};
    NwbOut o{buffer, kBiffRecordBuffer};
    NwbBoundsheet(o, 0, uint8_t(kind), name != nullptr ? name : kNoName, name_length);
    const uint32_t record_size = o.size;
    // The substream moves by this record's size once it is inserted before it.
    const uint32_t bof = substream_position + record_size;
    // With a substream position of 1600 and a 16-byte record, the stored position is 1616.
    put_le32(bof, buffer + 4);
    uint32_t at = boundsheet_position;
    // This must happen before the substream is built, which reuses the same buffer.
    ResultCode rc = xls_insert_bytes(overlay, buffer, record_size, &at);
    if (rc != 0)
        return rc;
    rc = NwbReport(shift, context, boundsheet_position, int32_t(record_size));
    if (rc != 0)
        return rc;
    if (new_substream_position != nullptr)
        *new_substream_position = bof;
    uint32_t size = 0;
    rc = xls_write_default_substream(pool, io, buffer, bof, kXlsWindow2OtherSheet, &size,
                                     index_position, window2_position, kind);
    if (rc != 0)
        return rc;
    return size != 0 ? NwbReport(shift, context, bof, int32_t(size)) : 0;
}

ResultCode xls_delete_worksheet(const xls_pool* /*pool*/, const zuv_io* io,
                                uint32_t boundsheet_position, xls_shift_cb shift, void* context) {
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (overlay == nullptr)
        return kErrMissingObject;
    uint16_t type = 0;
    uint16_t length = 0;
    ResultCode rc = gdw_read_header(io, boundsheet_position, &type, &length);
    if (rc != 0)
        return rc;
    // The body must hold at least the 4-byte BOF position that is read next.
    if (type != kBiffRecBoundsheet || length < 4)
        return kErrFailed;
    uint32_t bof = 0;
    rc = io_read_le32(io, boundsheet_position + 4, &bof);
    if (rc != 0)
        return rc;
    uint16_t bof_type = 0;
    uint16_t bof_length = 0;
    rc = gdw_read_header(io, bof, &bof_type, &bof_length);
    if (rc != 0)
        return rc;
    if (bof_type != kBiffRecBof)
        return kErrFailed;
    uint32_t substream = 0;
    // The result is the length of the whole substream counted from its BOF, which is why it serves
    // below as the number of bytes to delete.
    rc = xls_skip_substream(io, bof, 4u + bof_length, &substream);
    if (rc != 0)
        return rc;
    rc = iod_delete(overlay, bof, substream);
    if (rc != 0)
        return rc;
    // The position reported is the old end of the deleted bytes: removing 117 bytes at 1269
    // reports 1386 and -117.
    rc = NwbReport(shift, context, bof + substream, -int32_t(substream));
    if (rc != 0)
        return rc;
    // The BOUNDSHEET lies before the substream in the globals, so its position holds.
    uint32_t record = boundsheet_position;
    // Should the record lie after the substream instead, it has already moved down by the deleted
    // size.
    if (boundsheet_position > bof)
        record -= substream;
    rc = iod_delete(overlay, record, 4u + length);
    if (rc != 0)
        return rc;
    return NwbReport(shift, context, record + 4u + length, -int32_t(4u + length));
}
