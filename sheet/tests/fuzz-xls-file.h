// Fuzz-target support for binary workbooks: the input's "Workbook" stream (taken out of a
// compound file given as input, so that the corpus's workbooks seed the targets) stored in a
// new compound file in memory, ready for xls_open.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/zuv-io.h"

namespace fuzzxls {

struct Store {
    std::vector<uint8_t> bytes;
    zuv_io io{};
    explicit Store(std::vector<uint8_t> b) : bytes(std::move(b)) {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<Store*>(ctx)->bytes;
            uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off,
                      ResultCode* err) -> uint32_t {
            auto& v = static_cast<Store*>(ctx)->bytes;
            if (size_t(off) + len > (32u << 20)) {
                *err = kErrFileDiskFull;
                return 0;
            }
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<Store*>(ctx)->bytes.size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<Store*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
    }
};

inline const uint16_t kWorkbook[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};

/// The Workbook stream of a compound file, or the input itself.
inline std::vector<uint8_t> WorkbookStream(const uint8_t* data, size_t size, const zuv_mem& mem) {
    std::vector<uint8_t> input(data, data + size);
    Store store(input);
    ole_open_params params{store.io, mem, 0};
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    if (ole_open(&params, &file, &root) != 0)
        return input;
    std::vector<uint8_t> out;
    ole_dir_entry e;
    ole_stream* st = nullptr;
    // A stream cannot hold more than the file it is in: a larger size is not believed.
    if (ole_find(root, kWorkbook, &e) == 0 && e.size <= size &&
        ole_open_stream(root, &e, &st) == 0) {
        out.resize(ole_get_stream_size(st));
        ResultCode err = 0;
        out.resize(ole_read_stream(st, out.data(), uint32_t(out.size()), 0, &err));
        ole_close_stream(st);
    }
    ole_close_storage(root);
    ole_close(file);
    return out;
}

/// A new compound file holding the stream as "Workbook".
inline bool MakeFile(const std::vector<uint8_t>& stream, const zuv_mem& mem, Store* file) {
    ole_open_params params{file->io, mem, 1};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    if (ole_open(&params, &ole, &root) != 0)
        return false;
    ole_stream* st = nullptr;
    bool ok = ole_create_stream(root, kWorkbook, &st) == 0;
    ResultCode err = 0;
    if (ok && !stream.empty())
        ok = ole_write_stream(st, stream.data(), uint32_t(stream.size()), 0, &err) == stream.size();
    ole_close_stream(st);
    ole_close_storage(root);
    ole_close(ole);
    return ok;
}

} // namespace fuzzxls
