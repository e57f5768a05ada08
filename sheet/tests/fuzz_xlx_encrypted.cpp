// The encrypted-package layer over arbitrary bytes: the bytes as an "EncryptionInfo"
// description, then as a whole compound file opened with the default password (and the
// password of the corpus's standard-encrypted document), read through the layer's io, saved
// back into a new compound file and encrypted. Every failure is a result code, and no scratch
// package outlives its layer.
#include "core/crypt-ooxml.h"
#include "core/scratch.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xlx-encrypted.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

/// Bytes in memory as a store; writes stop at 16 MiB.
struct Store {
    std::vector<uint8_t> bytes;
    zuv_io io{};
    explicit Store(std::vector<uint8_t> b) : bytes(std::move(b)) {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<Store*>(ctx)->bytes;
            const uint32_t n =
                off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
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
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            if (size > (16u << 20))
                return kErrFileDiskFull;
            static_cast<Store*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
    }
};

/// Decrypted content must not stay behind in the scratch folder.
void CheckNoScratchPackage(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind("noenc", 0) == 0)
            __builtin_trap();
}

void SaveBack(const xls_pool* pool, gdw_io_enc_xml* source, const std::vector<uint8_t>& plain) {
    Store dest({});
    gdw_io_enc_xml* layer = nullptr;
    if (gdw_encio_xml_open_from_encio(pool, &dest.io, source, &layer) != 0)
        return;
    ResultCode error = 0;
    if (plain.empty() ||
        layer->io.write(layer->io.ctx, plain.data(), uint32_t(plain.size()), 0, &error) ==
            plain.size())
        (void)gdw_encio_xml_flush(layer); // a failure is a code like any other here
    gdw_encio_xml_discard(&layer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20))
        return 0;
    {
        DXMLEncryption description;
        (void)description.SetEncryptionInfo(data, unsigned(size));
    }
    static std::string folder;
    if (folder.empty() && ScratchGetProcessTempFolder(&folder) != 0)
        return 0;

    Store store(std::vector<uint8_t>(data, data + size));
    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem); // always succeeds
    pool.io = store.io;
    gdw_io_enc_xml* layer = nullptr;
    if (gdw_encio_xml_init(&pool, &layer) == 0) {
        ResultCode rc = gdw_encio_xml_check_passwd(layer, nullptr);
        if (rc == kErrXlxWrongPassword) {
            static const char16_t kCorpusPassword[] = u"Password1234_";
            rc = gdw_encio_xml_check_passwd(layer,
                                            reinterpret_cast<const uint16_t*>(kCorpusPassword));
        }
        if (rc == 0) {
            std::vector<uint8_t> plain;
            uint8_t buffer[4096];
            for (uint32_t at = 0;; at += sizeof buffer) {
                ResultCode error = 0;
                const uint32_t n =
                    layer->io.read(layer->io.ctx, buffer, sizeof buffer, at, &error);
                plain.insert(plain.end(), buffer, buffer + n);
                if (n < sizeof buffer)
                    break;
            }
            if (plain.size() != layer->io.get_size(layer->io.ctx))
                __builtin_trap();
            SaveBack(&pool, layer, plain);
        }
        gdw_encio_xml_discard(&layer);
    }
    CheckNoScratchPackage(folder);
    return 0;
}
