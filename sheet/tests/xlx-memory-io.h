// Bytes in memory as a read-only document for the package reader.
#pragma once

#include "sheet/core/workbook/zuv-io.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace xlxtest {

// io.ctx points back at this object, so it must stay in place and outlive each reader using io.
struct MemoryDocument {
    std::vector<uint8_t> bytes;
    zuv_io io{};
    explicit MemoryDocument(std::vector<uint8_t> b) : bytes(std::move(b)) {
        io.read = [](void* ctx, void* buffer, uint32_t length, uint32_t offset,
                     ResultCode* error) -> uint32_t {
            const auto& v = static_cast<MemoryDocument*>(ctx)->bytes;
            // A read across the end is cut short and flagged: with 10 bytes, 8 asked for at offset
            // 6 give 4 and kErrFileEnd, and offset 12 gives 0. A full read leaves *error
            // untouched.
            const uint32_t n =
                offset >= v.size() ? 0 : uint32_t(std::min<size_t>(length, v.size() - offset));
            if (n)
                std::memcpy(buffer, v.data() + offset, n);
            if (n < length)
                *error = kErrFileEnd;
            return n;
        };
        io.get_size = [](void* ctx) {
            return uint32_t(static_cast<MemoryDocument*>(ctx)->bytes.size());
        };
        io.ctx = this;
    }
    MemoryDocument(const MemoryDocument&) = delete;
    MemoryDocument& operator=(const MemoryDocument&) = delete;
};

} // namespace xlxtest
