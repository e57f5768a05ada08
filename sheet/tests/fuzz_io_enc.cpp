// The RC4 layer's record walk over arbitrary workbook streams: with the password accepted, the
// stream is decrypted into a plain copy and encrypted back, through reads and writes of the
// layer. A compound file is taken apart first (its Workbook stream is the input), so that the
// corpus's workbooks seed it. Every failure is a result code; no plain copy outlives discard.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/io/ole-file.h"

namespace {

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
            if (size_t(off) + len > (16u << 20)) {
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

/// The Workbook stream of a compound file, or the input itself.
std::vector<uint8_t> WorkbookStream(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    Store store(input);
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem); // always succeeds
    ole_open_params params{store.io, mem, 0};
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    if (ole_open(&params, &file, &root) != 0)
        return input;
    static const uint16_t kName[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};
    std::vector<uint8_t> out;
    ole_dir_entry e;
    ole_stream* st = nullptr;
    // A stream cannot hold more than the file it is in: a larger size is not believed.
    if (ole_find(root, kName, &e) == 0 && e.size <= size && ole_open_stream(root, &e, &st) == 0) {
        out.resize(ole_get_stream_size(st));
        ResultCode err = 0;
        out.resize(ole_read_stream(st, out.data(), uint32_t(out.size()), 0, &err));
        ole_close_stream(st);
    }
    ole_close_storage(root);
    ole_close(file);
    return out;
}

uint8_t Hex(char c) {
    return uint8_t(c <= '9' ? c - '0' : c - 'a' + 10);
}

void FromHex(const char* hex, uint8_t* out) {
    for (int i = 0; i < 16; ++i)
        out[i] = uint8_t(Hex(hex[2 * i]) << 4 | Hex(hex[2 * i + 1]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Store base(WorkbookStream(data, size));
    // A FILEPASS whose password is "password": the walk always runs in mode 1.
    filepass_t fp{};
    FromHex("68a75dab8dff01c4fa376368e65efc5f", fp.salt);
    FromHex("daa7a36e2421fba36ab4ec92fa2aa09a", fp.verifier);
    FromHex("f7896935e1c3adb71628edb7543c09fa", fp.verifier_hash);
    static const uint16_t kPassword[] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd', 0};
    gdw_io_enc* layer = nullptr;
    if (gdw_encio_open_from_encio(nullptr, &base.io, nullptr, &layer) != 0)
        return 0;
    if (gdw_encio_set_passwd(layer, kPassword, &fp) != 0)
        abort();
    if (gdw_encio_do_decryption(nullptr, layer) == 0) {
        std::vector<uint8_t> plain(gdw_encio_get_size(layer));
        ResultCode err = 0;
        if (!plain.empty() &&
            gdw_encio_read(layer, plain.data(), uint32_t(plain.size()), 0, &err) != plain.size())
            abort();
        const std::vector<uint8_t> before = base.bytes;
        if (gdw_encio_do_encryption(nullptr, layer) != 0)
            abort();
        // The records read were written back as they were.
        if (!plain.empty() && std::memcmp(base.bytes.data(), before.data(), plain.size()) != 0)
            abort();
    } else if (layer->plain != nullptr) {
        abort(); // a failed decryption keeps no plain copy
    }
    gdw_encio_discard(&layer);
    return 0;
}
