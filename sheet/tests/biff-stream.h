// Test support for the record layer: BIFF8 streams built record by record in memory, and an
// io stack (the edit overlay alone) holding such a stream, as a new workbook's stack does.
#pragma once

#include "core/byte-order.h"
#include "counting-mem.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace biff {

using Bytes = std::vector<uint8_t>;

/// Appends records to a byte vector.
struct Stream {
    Bytes bytes;
    uint32_t Rec(uint16_t type, const Bytes& data) {
        const uint32_t at = uint32_t(bytes.size());
        uint8_t head[4];
        put_le16(type, head);
        put_le16(uint16_t(data.size()), head + 2);
        bytes.insert(bytes.end(), head, head + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }
    uint32_t size() const { return uint32_t(bytes.size()); }
};

inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutF64(Bytes& b, double v) {
    uint8_t d[8];
    put_le_float64(v, d);
    b.insert(b.end(), d, d + 8);
}

/// A pool over counting callbacks, and an overlay-only io stack holding `initial`.
struct Stack {
    CountingMem mem;
    xls_pool pool{};
    zuv_io* io = nullptr;
    explicit Stack(const Bytes& initial = {}) {
        pool.mem = mem.mem;
        EXPECT_EQ(gdw_io_stack_create(&pool, &io), 0u);
        if (!initial.empty()) {
            ResultCode err = 0;
            EXPECT_EQ(io->write(io->ctx, initial.data(), uint32_t(initial.size()), 0, &err),
                      initial.size());
        }
    }
    ~Stack() {
        gdw_io_stack_discard(&io);
        EXPECT_EQ(mem.live, 0);
    }
    Bytes Contents() const {
        Bytes out(io->get_size(io->ctx));
        ResultCode err = 0;
        if (!out.empty())
            io->read(io->ctx, out.data(), uint32_t(out.size()), 0, &err);
        return out;
    }
    uint32_t Size() const { return io->get_size(io->ctx); }
    io_diff* Overlay() const { return gdw_io_stack_overlay(io); }
};

/// Records of a stream as (position, type, length), walking headers to the end.
struct RecordAt {
    uint32_t position;
    uint16_t type;
    uint16_t length;
};
inline std::vector<RecordAt> Walk(const Bytes& s) {
    std::vector<RecordAt> out;
    for (size_t at = 0; at + 4 <= s.size();) {
        RecordAt r{uint32_t(at), get_ule16(&s[at]), get_ule16(&s[at + 2])};
        out.push_back(r);
        at += 4 + r.length;
    }
    return out;
}

inline std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
inline const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// Records the shifts a function reports.
struct Shifts {
    std::vector<std::pair<uint32_t, int32_t>> calls;
    ResultCode fail = 0;
    static ResultCode Cb(void* ctx, uint32_t position, int32_t delta) {
        auto* self = static_cast<Shifts*>(ctx);
        self->calls.emplace_back(position, delta);
        return self->fail;
    }
    int64_t Total() const {
        int64_t t = 0;
        for (auto& c : calls)
            t += c.second;
        return t;
    }
};

} // namespace biff
