// The engine's compound-file code over arbitrary bytes: open, walk the root storage, read every
// stream whole, then edit a copy (delete a stream, create one and grow it across the mini-stream
// cutoff, cut it back). Every failure is a result code; the copy may grow only to a bounded
// size (writes beyond it are refused as by a full disk), so a damaged FAT cannot make it huge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/ole-file.h"

namespace {

constexpr size_t kMaxStore = 8u << 20;

struct Store {
    std::vector<uint8_t> bytes;
    zuv_io io{};
    explicit Store(const uint8_t* data, size_t size) : bytes(data, data + size) {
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
            if (size_t(off) + len > kMaxStore) {
                *err = kErrFileDiskFull;
                return 0;
            }
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<Store*>(ctx)->bytes.size()); };
        io.change_size = nullptr;
        io.ctx = this;
    }
};

void ReadAll(ole_storage* root, std::vector<uint8_t>* buffer) {
    for (uint32_t i = 0; i < 4096; ++i) {
        ole_dir_entry e;
        if (ole_get_dir(root, i, &e) != 0)
            return;
        if (e.name[e.name_length] != 0 || e.name_length > kOleMaxNameUnits)
            abort();
        ole_stream* st = nullptr;
        if (ole_open_stream(root, &e, &st) != 0)
            continue;
        const uint32_t size = ole_get_stream_size(st);
        for (uint32_t at = 0; at < size;) {
            const uint32_t want = std::min<uint32_t>(uint32_t(buffer->size()), size - at);
            ResultCode err = 0;
            const uint32_t got = ole_read_stream(st, buffer->data(), want, at, &err);
            if (got > want)
                abort();
            if (got < want) {
                if (err == 0)
                    abort(); // a short read always says why
                break;
            }
            at += got;
        }
        ole_close_stream(st);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Store store(data, size);
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem); // always succeeds
    ole_open_params params{store.io, mem, 0};
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    if (ole_open(&params, &file, &root) != 0) {
        if (file || root)
            abort();
        return 0;
    }
    std::vector<uint8_t> buffer(1 << 16);
    ReadAll(root, &buffer);

    // Edits, each allowed to fail.
    ole_dir_entry first;
    if (ole_get_dir(root, 0, &first) == 0 && first.type == kOleTypeStream)
        (void)ole_delete_stream(root, first.name);
    static const uint16_t kName[] = {'F', 'u', 'z', 'z', 0};
    ole_stream* st = nullptr;
    if (ole_create_stream(root, kName, &st) == 0) {
        std::vector<uint8_t> bytes(6000, 0x5A);
        ResultCode err = 0;
        (void)ole_write_stream(st, bytes.data(), 100, 0, &err);
        (void)ole_write_stream(st, bytes.data(), uint32_t(bytes.size()), 50, &err);
        (void)ole_change_stream_size(st, 700);
        ole_close_stream(st);
    }
    ReadAll(root, &buffer);
    ole_close_storage(root);
    ole_close(file);
    return 0;
}
