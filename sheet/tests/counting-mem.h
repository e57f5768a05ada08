// Memory callbacks for the spreadsheet engine's tests: they count live blocks, answer a chosen
// "available" figure, and fail the allocation numbered failAt (1-based, counting alloc and
// realloc calls), or every one from failAt on when persistent.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "sheet/core/base/zuv-mem.h"

struct CountingMem {
    zuv_mem mem{};
    long live = 0;
    int calls = 0;
    int failAt = 0; // 0: never
    bool persistent = false;
    size_t available = 1 << 20;

    CountingMem() {
        mem.alloc = [](void* id, size_t size) -> void* {
            auto* self = static_cast<CountingMem*>(id);
            if (self->Fails())
                return nullptr;
            ++self->live;
            return std::malloc(size);
        };
        mem.free = [](void* id, void* block) {
            if (block)
                --static_cast<CountingMem*>(id)->live;
            std::free(block);
        };
        mem.realloc = [](void* id, void* block, size_t size) -> void* {
            auto* self = static_cast<CountingMem*>(id);
            if (self->Fails())
                return nullptr;
            if (!block)
                ++self->live;
            return std::realloc(block, size);
        };
        mem.available = [](void* id) { return static_cast<CountingMem*>(id)->available; };
        mem.mem_ident = this;
    }
    CountingMem(const CountingMem&) = delete;
    CountingMem& operator=(const CountingMem&) = delete;

    /// Every allocation from call `n` on fails (0: none).
    void FailFrom(int n) {
        failAt = n;
        persistent = true;
    }
    bool Fails() {
        ++calls;
        return failAt && (calls == failAt || (persistent && calls > failAt));
    }
};
