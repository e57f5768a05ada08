// Test support for comments, drawings and merged ranges of binary workbooks: OfficeArt records
// put together in memory, a sheet drawing holding an embedded chart, the workbook stream read
// back out of an open workbook (to look at its records or to open it again).
#pragma once

#include "core/byte-order.h"
#include "xls-book-fixture.h"

#include "sheet/formats/xls-comments.h"
#include "sheet/formats/xls-drawing.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xlsnotes {

using xlsbook::Bytes;
using xlsbook::Cat;
using xlsbook::Rec;
using xlsbook::U16;
using xlsbook::U32;

/// An OfficeArt atom, and a container around its children.
inline Bytes Esc(uint16_t version, uint16_t instance, uint16_t type, const Bytes& data) {
    return Cat(
        {U16(uint32_t(version | (instance << 4))), U16(type), U32(uint32_t(data.size())), data});
}
inline Bytes EscC(uint16_t type, const Bytes& children, uint32_t extra = 0) {
    return Cat({U16(0x0F), U16(type), U32(uint32_t(children.size()) + extra), children});
}

inline Bytes Anchor(uint16_t c1, uint16_t dx1, uint16_t r1, uint16_t dy1, uint16_t c2, uint16_t dx2,
                    uint16_t r2, uint16_t dy2) {
    return Esc(
        0, 0, 0xF010,
        Cat({U16(2), U16(c1), U16(dx1), U16(r1), U16(dy1), U16(c2), U16(dx2), U16(r2), U16(dy2)}));
}

/// A sheet's drawing holding one chart (shape 1025 of drawing 1) anchored at C2 to H15, its
/// OBJ and the chart's substream, as a worksheet stores an embedded chart.
inline std::vector<Bytes> ChartDrawing() {
    const Bytes group =
        EscC(0xF004,
             Cat({Esc(1, 0, 0xF009, Bytes(16, 0)), Esc(2, 0, 0xF00A, Cat({U32(1024), U32(5)}))}));
    const Bytes chart =
        EscC(0xF004, Cat({Esc(2, 201, 0xF00A, Cat({U32(1025), U32(0x0A00)})),
                          Anchor(2, 100, 1, 50, 7, 200, 14, 60), Esc(0, 0, 0xF011, {})}));
    const Bytes spgr = EscC(0xF003, Cat({group, chart}));
    const Bytes dg = EscC(0xF002, Cat({Esc(0, 1, 0xF008, Cat({U32(2), U32(1025)})), spgr}));
    const Bytes obj = Cat({U16(0x15), U16(18), U16(5), U16(1), U16(0x6011), Bytes(12, 0), U32(0)});
    return {Rec(0x00EC, dg), Rec(0x005D, obj), xlsbook::Bof(0x0020), Rec(0x1002, Bytes(16, 0)),
            xlsbook::Eof()};
}

/// The drawing group of a workbook whose one drawing (1) has used shapes 1024 and 1025; with
/// store_bytes, a picture store of that many bytes stands before its FDGG, so that the group
/// runs over into CONTINUE records.
inline Bytes DrawingGroupData(uint32_t store_bytes = 0) {
    Bytes children;
    if (store_bytes)
        children = Cat({children, EscC(0xF001, Bytes(store_bytes - 8, 0x5A))});
    children = Cat(
        {children, Esc(0, 0, 0xF006, Cat({U32(1026), U32(2), U32(2), U32(1), U32(1), U32(2)}))});
    return EscC(0xF000, children);
}
/// Those data as MSODRAWINGGROUP and CONTINUE records of at most 8,224 bytes.
inline std::vector<Bytes> GroupRecords(const Bytes& data) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < data.size(); at += 8224) {
        const size_t n = std::min<size_t>(8224, data.size() - at);
        out.push_back(
            Rec(at ? 0x003C : 0x00EB, Bytes(data.begin() + long(at), data.begin() + long(at + n))));
    }
    return out;
}

/// An empty SST, which the drawing group goes before.
inline Bytes Sst() {
    return Rec(0x00FC, Cat({U32(0), U32(0)}));
}

/// The workbook stream as it stands now.
inline Bytes Contents(xls_file* wb) {
    const zuv_io* io = wb->book->io;
    Bytes out(io->get_size(io->ctx));
    ResultCode err = 0;
    if (!out.empty()) {
        EXPECT_EQ(io->read(io->ctx, out.data(), uint32_t(out.size()), 0, &err), out.size());
    }
    return out;
}

struct RecordAt {
    uint32_t pos;
    uint16_t type;
    uint16_t length;
};
inline std::vector<RecordAt> Records(const Bytes& s) {
    std::vector<RecordAt> out;
    for (size_t at = 0; at + 4 <= s.size();) {
        RecordAt r{uint32_t(at), get_ule16(&s[at]), get_ule16(&s[at + 2])};
        out.push_back(r);
        at += 4 + r.length;
    }
    return out;
}
/// The records of one type, in stream order.
inline std::vector<RecordAt> OfType(const Bytes& s, uint16_t type) {
    std::vector<RecordAt> out;
    for (const RecordAt& r : Records(s))
        if (r.type == type)
            out.push_back(r);
    return out;
}

inline std::u16string Text(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    if (xls_biff_read_cell_comment(sheet, col, row, &text, &length) != kResultOk)
        return u"<none>";
    std::u16string out(reinterpret_cast<const char16_t*>(text), length);
    std::free(text);
    return out;
}

inline ResultCode SetComment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                             const std::u16string& text) {
    return xls_set_cell_comment(sheet, col, row, reinterpret_cast<const uint16_t*>(text.data()),
                                uint32_t(text.size()));
}

/// The FDGG of the drawing group in s: spidMax, cidcl, cspSaved, cdgSaved, then the clusters.
inline std::vector<uint32_t> Fdgg(const Bytes& s) {
    Bytes data;
    bool in = false;
    for (const RecordAt& r : Records(s)) {
        if (r.type == 0x00EB || (in && r.type == 0x003C)) {
            in = true;
            data.insert(data.end(), s.begin() + r.pos + 4, s.begin() + r.pos + 4 + r.length);
        } else if (in) {
            break;
        }
    }
    for (size_t at = 8; at + 8 <= data.size();) {
        const uint32_t type = get_ule16(&data[at + 2]);
        const uint32_t length = get_ule32(&data[at + 4]);
        if (type == 0xF006) {
            std::vector<uint32_t> out;
            for (uint32_t i = 0; i < length / 4 && at + 8 + 4 * i + 4 <= data.size(); ++i)
                out.push_back(get_ule32(&data[at + 8 + 4 * i]));
            return out;
        }
        at += 8 + length;
    }
    return {};
}

/// The FDG (drawing id, shape count, last shape id) and the DgContainer and SpgrContainer
/// lengths of the sheet drawing whose first record is the n-th MSODRAWING starting a drawing.
struct DrawingHead {
    uint32_t id, shapes, last, dg, spgr;
};
inline std::vector<DrawingHead> Drawings(const Bytes& s) {
    std::vector<DrawingHead> out;
    for (const RecordAt& r : OfType(s, 0x00EC)) {
        const uint8_t* d = &s[r.pos + 4];
        if (r.length < 32 || get_ule32(d) != 0xF002000F)
            continue;
        out.push_back(DrawingHead{uint32_t(get_ule16(d + 8) >> 4), get_ule32(d + 16),
                                  get_ule32(d + 20), get_ule32(d + 4), get_ule32(d + 28)});
    }
    return out;
}

} // namespace xlsnotes
