// Small binary workbooks made by the tests themselves: BIFF8 records put together into a
// workbook stream (globals with their BOUNDSHEETs pointing at the sheet substreams), stored as a
// stream of a compound file in memory, and opened through xls_open over that memory.
#pragma once

#include "counting-mem.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-stream-check.h"
#include "sheet/formats/xls-workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xlsbook {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void PutDouble(Bytes& b, double d) {
    uint8_t raw[8];
    std::memcpy(raw, &d, 8);
    b.insert(b.end(), raw, raw + 8);
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes U16(uint32_t v) {
    Bytes b;
    Put16(b, v);
    return b;
}
inline Bytes U32(uint32_t v) {
    Bytes b;
    Put32(b, v);
    return b;
}
/// A compressed string with an 8-bit (len8) or 16-bit count.
inline Bytes Str(const std::string& text, bool len8) {
    Bytes b;
    if (len8)
        b.push_back(uint8_t(text.size()));
    else
        Put16(b, uint32_t(text.size()));
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
/// A whole record: header and data.
inline Bytes Rec(uint16_t type, const Bytes& data) {
    Bytes b;
    Put16(b, type);
    Put16(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
inline Bytes Bof(uint16_t type) {
    return Rec(0x0809,
               Cat({U16(0x0600), U16(type), U16(10101), U16(1997), U32(0x80C1), U32(0x0206)}));
}
inline Bytes Eof() {
    return Rec(0x000A, {});
}
inline Bytes Window1() {
    return Rec(0x003D, Bytes(18, 0));
}
inline Bytes Window2(uint16_t options = 0x06B6, uint16_t top = 0, uint16_t left = 0) {
    return Rec(0x023E,
               Cat({U16(options), U16(top), U16(left), U16(64), U16(0), U16(0), U16(0), U32(0)}));
}
/// A cell record's first six bytes.
inline Bytes CellHead(uint32_t row, uint32_t col, uint32_t xf = 15) {
    return Cat({U16(row), U16(col), U16(xf)});
}
inline Bytes Number(uint32_t row, uint32_t col, double value) {
    Bytes d = CellHead(row, col);
    PutDouble(d, value);
    return Rec(0x0203, d);
}
/// A FORMULA record: the 8-byte cached result, then the tokens.
inline Bytes Formula(uint32_t row, uint32_t col, const Bytes& result, const Bytes& tokens) {
    return Rec(0x0006, Cat({CellHead(row, col), result, U16(0), U32(0),
                            U16(uint32_t(tokens.size())), tokens}));
}
/// Cached results of a FORMULA: a kind byte with the marker, or a number.
inline Bytes ResultKind(uint8_t kind, uint8_t value = 0) {
    return Bytes{kind, 0, value, 0, 0, 0, 0xFF, 0xFF};
}
inline Bytes ResultNumber(double value) {
    Bytes b;
    PutDouble(b, value);
    return b;
}
/// Tokens: tInt.
inline Bytes TokInt(uint32_t v) {
    return Cat({Bytes{0x1E}, U16(v)});
}

/// What a test workbook holds: records of the globals around the BOUNDSHEETs, and one
/// worksheet substream per sheet name.
struct BookLayout {
    /// After BOF, before the BOUNDSHEETs (formats, fonts, XFs, SUPBOOK...).
    std::vector<Bytes> before;
    std::vector<std::string> sheets = {"Sheet1"};
    /// After the BOUNDSHEETs (SUPBOOK, EXTERNSHEET, NAME, SST...).
    std::vector<Bytes> after;
    /// Records of each worksheet between BOF and WINDOW2 (missing entries: none).
    std::vector<std::vector<Bytes>> cells;
    /// Records of each worksheet after WINDOW2.
    std::vector<std::vector<Bytes>> tail;
    bool window1 = true;
    bool window2 = true;
    /// The 16 XFs every workbook starts with (15: the default cell format).
    bool xfs = true;
};

/// An XF record: font 0, General, locked; a style XF without parent for index < 15.
inline Bytes Xf(bool style) {
    return Rec(0x00E0, Cat({U16(0), U16(0), U16(style ? 0xFFF5 : 0x0001), Bytes(14, 0)}));
}

/// The workbook stream of a layout.
inline Bytes Stream(const BookLayout& layout) {
    Bytes out = Bof(0x0005);
    for (const Bytes& r : layout.before)
        out.insert(out.end(), r.begin(), r.end());
    for (int i = 0; layout.xfs && i < 16; ++i) {
        Bytes xf = Xf(i < 15);
        out.insert(out.end(), xf.begin(), xf.end());
    }
    if (layout.window1) {
        Bytes w = Window1();
        out.insert(out.end(), w.begin(), w.end());
    }
    std::vector<size_t> fields;
    for (const std::string& name : layout.sheets) {
        fields.push_back(out.size() + 4);
        Bytes r = Rec(0x0085, Cat({U32(0), Bytes{0, 0}, Str(name, true)}));
        out.insert(out.end(), r.begin(), r.end());
    }
    for (const Bytes& r : layout.after)
        out.insert(out.end(), r.begin(), r.end());
    Bytes e = Eof();
    out.insert(out.end(), e.begin(), e.end());
    for (size_t i = 0; i < layout.sheets.size(); ++i) {
        uint32_t pos = uint32_t(out.size());
        std::memcpy(out.data() + fields[i], &pos, 4);
        Bytes sheet = Bof(0x0010);
        if (i < layout.cells.size())
            for (const Bytes& r : layout.cells[i])
                sheet.insert(sheet.end(), r.begin(), r.end());
        if (layout.window2) {
            Bytes w = Window2();
            sheet.insert(sheet.end(), w.begin(), w.end());
        }
        if (i < layout.tail.size())
            for (const Bytes& r : layout.tail[i])
                sheet.insert(sheet.end(), r.begin(), r.end());
        Bytes end = Eof();
        sheet.insert(sheet.end(), end.begin(), end.end());
        out.insert(out.end(), sheet.begin(), sheet.end());
    }
    return out;
}

/// Bytes in memory behind a zuv_io.
struct MemStore {
    Bytes bytes;
    zuv_io io{};
    explicit MemStore(Bytes b = {}) : bytes(std::move(b)) {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<MemStore*>(ctx)->bytes;
            uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode*) {
            auto& v = static_cast<MemStore*>(ctx)->bytes;
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<MemStore*>(ctx)->bytes.size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<MemStore*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
    }
    MemStore(const MemStore&) = delete;
};

/// A compound file holding each (name, bytes) stream in its root storage.
inline Bytes Compound(const std::vector<std::pair<std::u16string, Bytes>>& streams) {
    MemStore store;
    CountingMem mem;
    ole_open_params params{store.io, mem.mem, 1};
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    EXPECT_EQ(ole_open(&params, &file, &root), 0u);
    for (const auto& [name, data] : streams) {
        ole_stream* stream = nullptr;
        EXPECT_EQ(ole_create_stream(root, reinterpret_cast<const uint16_t*>(name.c_str()), &stream),
                  0u);
        ResultCode error = 0;
        if (!data.empty()) {
            EXPECT_EQ(ole_write_stream(stream, data.data(), uint32_t(data.size()), 0, &error),
                      data.size());
        }
        ole_close_stream(stream);
    }
    ole_close_storage(root);
    ole_close(file);
    return store.bytes;
}

inline Bytes Workbook(const Bytes& stream) {
    return Compound({{u"Workbook", stream}});
}

/// A workbook opened from bytes; closed (with its allocations counted) at the end.
struct Opened {
    CountingMem mem;
    MemStore store;
    xls_pool pool{};
    xls_file* wb = nullptr;
    ResultCode rc = 0;
    explicit Opened(Bytes file, const char16_t* password = nullptr,
                    uint32_t flags = XLS_OPEN_READ_SHEETS)
        : store(std::move(file)) {
        mem.available = 64u << 20;
        pool.mem = mem.mem;
        pool.io = store.io;
        rc = xls_open(&pool, &wb, flags, nullptr, GDW_FORMAT_BIFF,
                      reinterpret_cast<const uint16_t*>(password));
        if (rc != 0) {
            EXPECT_EQ(wb, nullptr);
        }
    }
    ~Opened() {
        xls_close(wb);
        EXPECT_EQ(mem.live, 0);
    }
    Opened(const Opened&) = delete;
};

/// The workbook's stream checked against a re-scan, with every position the workbook keeps;
/// empty when they agree, else the first disagreement in words.
inline std::string StreamProblem(xls_file* wb) {
    const xls_book_t* book = wb->book;
    std::vector<xls_check_sheet> sheets;
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        const xls_sheet_book_t* sb = wb->sheets[i]->book;
        xls_check_sheet c{};
        if (sb) {
            c.boundsheet = sb->boundsheet_pos;
            c.bof = sb->bof_pos;
            if (sb->bof.type == kBiffBofWorksheet) {
                c.index = sb->index_pos;
                c.window2 = sb->window2_pos;
                c.first_note = sb->note_pos;
            }
        }
        sheets.push_back(c);
    }
    xls_check_expect expect{};
    expect.window1 = book->window1_pos;
    expect.sst = book->sst.position ? &book->sst : nullptr;
    expect.sheets = sheets.data();
    expect.sheet_count = uint32_t(sheets.size());
    xls_check_report report{};
    ResultCode rc = xls_check_stream(&wb->pool, book->io, &expect, &report);
    if (rc == 0)
        return "";
    return std::string(report.problem) + " (" + std::to_string(rc) + ")";
}

} // namespace xlsbook
