// A journal over a byte vector, for tests: the store's writes can be made to fail from the Nth
// on, and its text can be set or read back as UTF-8 lines.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "counting-mem.h"
#include "sheet/engine/journal.h"

struct MemoryJournal {
    std::vector<uint8_t> bytes;
    int writes = 0;
    int failWriteAt = 0; // 1-based; 0 never. Every write from there on fails.
    CountingMem mem;
    xls_log* log = nullptr;
    long openLive = 0; // blocks held by the open handle

    MemoryJournal() = default;
    explicit MemoryJournal(const std::u16string& text) { SetText(text); }
    ~MemoryJournal() { Close(); }
    MemoryJournal(const MemoryJournal&) = delete;
    MemoryJournal& operator=(const MemoryJournal&) = delete;

    zuv_io Io() {
        zuv_io io{};
        io.read = [](void* ctx, void* buffer, uint32_t length, uint32_t offset,
                     ResultCode* error) -> uint32_t {
            auto* m = static_cast<MemoryJournal*>(ctx);
            if (offset >= m->bytes.size()) {
                *error = kErrFileEnd;
                return 0;
            }
            const uint32_t n = uint32_t(std::min<size_t>(length, m->bytes.size() - offset));
            std::memcpy(buffer, m->bytes.data() + offset, n);
            if (n < length)
                *error = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t length, uint32_t offset,
                      ResultCode* error) -> uint32_t {
            auto* m = static_cast<MemoryJournal*>(ctx);
            if (m->failWriteAt && ++m->writes >= m->failWriteAt) {
                *error = kErrFileDiskFull;
                return 0;
            }
            if (m->bytes.size() < size_t(offset) + length)
                m->bytes.resize(size_t(offset) + length);
            std::memcpy(m->bytes.data() + offset, data, length);
            return length;
        };
        io.get_size = [](void* ctx) {
            return uint32_t(static_cast<MemoryJournal*>(ctx)->bytes.size());
        };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<MemoryJournal*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
        return io;
    }

    /// Opens the handle over the bytes as they stand.
    ResultCode Open() {
        Close();
        xls_log_params params{Io(), mem.mem};
        const ResultCode code = xls_log_open(&params, &log);
        openLive = mem.live;
        return code;
    }
    void Close() {
        xls_log_close(log);
        log = nullptr;
    }
    /// Replaces the store's bytes with text as UTF-16LE and reopens the handle.
    void SetText(const std::u16string& text) {
        Close();
        bytes.clear();
        for (char16_t u : text) {
            bytes.push_back(uint8_t(u));
            bytes.push_back(uint8_t(u >> 8));
        }
        (void)Open();
    }
    std::u16string Text() const {
        std::u16string out;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
        return out;
    }
};
