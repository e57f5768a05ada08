// A page record of the swap file read from arbitrary bytes: every length, count and kind word is
// checked against the record before use, a damaged record is refused with nothing left
// allocated, and a record that reads writes back to the same number of bytes it claimed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/core/workbook/swap-file.h"

namespace {

struct Memory {
    std::vector<uint8_t> bytes;
};

uint32_t MemRead(void* ctx, void* buffer, uint32_t length, uint32_t offset, ResultCode* error) {
    auto* m = static_cast<Memory*>(ctx);
    if (offset >= m->bytes.size()) {
        *error = kErrFileEnd;
        return 0;
    }
    uint32_t n = uint32_t(std::min<size_t>(length, m->bytes.size() - offset));
    std::memcpy(buffer, m->bytes.data() + offset, n);
    if (n < length)
        *error = kErrFileEnd;
    return n;
}

uint32_t MemWrite(void* ctx, const void* data, uint32_t length, uint32_t offset, ResultCode*) {
    auto* m = static_cast<Memory*>(ctx);
    if (m->bytes.size() < size_t(offset) + length)
        m->bytes.resize(size_t(offset) + length);
    std::memcpy(m->bytes.data() + offset, data, length);
    return length;
}

uint32_t MemSize(void* ctx) {
    return uint32_t(static_cast<Memory*>(ctx)->bytes.size());
}

ResultCode MemChangeSize(void* ctx, uint32_t size) {
    static_cast<Memory*>(ctx)->bytes.resize(size);
    return kResultOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20))
        return 0;
    Memory memory;
    zuv_io io{MemRead, MemWrite, MemSize, MemChangeSize, nullptr, &memory};
    swap_file_t* swap = nullptr;
    if (swap_file_create(nullptr, &io, &swap) != kResultOk)
        abort();
    // The first byte: how many slots the page claims; the rest is the record.
    uint32_t count = data[0] % 40;
    memory.bytes.assign(data + 1, data + size);
    swap->end = uint32_t(memory.bytes.size());
    std::vector<xls_cell_t> slots(count ? count : 1);
    ResultCode rc = swap_file_read(swap, 0, slots.data(), count);
    if (rc == kResultOk) {
        // What was read writes back as one record at the end.
        uint32_t pos = kGdwNoSwapPosition;
        uint32_t end = swap->end;
        if (swap_file_write(swap, &pos, slots.data(), count) != kResultOk || pos != end)
            abort();
        for (auto& c : slots)
            if (c.pin)
                xls_free_value(&c.value);
    } else {
        for (auto& c : slots)
            if (c.pin != 0)
                abort();
    }
    swap_file_destroy(&swap);
    return 0;
}
