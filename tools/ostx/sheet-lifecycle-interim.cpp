// Interim: an open over the workbook readers; the other lifecycle calls answer "not available".
#include "sheet-lifecycle-interim.h"

#include <zlib.h>

#include <new>
#include <string>

#include "core/vfile.h"
#include "sheet-book.h"
#include "sheet/formats/xls-open.h"

namespace {

// Opens a workbook for the module handle by passing gdw_open_document a callback, ReadFile, with
// this struct as its context. The struct lives on the stack of Open and borrows the password, so
// it serves only during that call. The other lifecycle calls do nothing but return
// kErrNotImplemented.
struct Reader {
    std::string path;
    const uint16_t* password;
};

// Called by the engine during the open. The VFile is stored in the handle, not kept local, because
// the pool's io goes on reading through it after this returns.
ResultCode ReadFile(void* context, gdw_file* h, xls_file** out) {
    auto* r = static_cast<Reader*>(context);
    h->document = new (std::nothrow) VFile;
    if (!h->document)
        return kErrNoMemory;
    OSTX_TRY(h->document->Init(r->path.c_str()));
    OSTX_TRY(h->document->Open(VFile::kRead));
    zuv_io_get_from_vfile(h->document, &h->pool.io);
    const ResultCode rc =
        xls_open(&h->pool, out, XLS_OPEN_READ_SHEETS, h->locale, GDW_FORMAT_BIFF, r->password);
    // These three reader codes are folded into the one answer "not a workbook"; any other code
    // passes through unchanged.
    if (rc == 0x07370201 || rc == 0x07371701 || rc == 0x073702FF)
        return kErrXlsNotWorkbook;
    return rc;
}

// CRC-32 of the file, read in blocks of 64 KiB. The result is never 0: a sum of 0 becomes 1, as it
// does for an empty file or one that cannot be opened.
uint32_t Checksum(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    uLong crc = crc32(0, nullptr, 0);
    if (f) {
        unsigned char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            crc = crc32(crc, block, uInt(n));
        std::fclose(f);
    }
    return crc == 0 ? 1 : uint32_t(crc);
}

ResultCode Open(gdw_file* h, const uint16_t* path, const uint16_t* password, uint32_t journal,
                uint32_t checksum, gdw_file_signature* out) {
    size_t n = 0;
    while (path[n])
        ++n;
    Reader r{SheetUtf8(path, n), password};
    // Without a journal the checksum is taken from the file as it is now; with one, the caller's
    // value is passed on.
    if (journal == 0)
        checksum = Checksum(r.path);
    return gdw_open_document(h, path, checksum, password, journal, ReadFile, &r, out);
}

} // namespace

ResultCode gdw_open_file(gdw_file* handle, const uint16_t* path, const uint16_t* password,
                         gdw_file_signature* out) {
    if (!handle || !path)
        return kErrMissingObject;
    return Open(handle, path, password, 0, 0, out);
}

ResultCode gdw_file_unsuspend_file(gdw_file*, const uint16_t*, uint32_t, const uint16_t*, uint32_t,
                                   gdw_file_signature*) {
    return kErrNotImplemented;
}

ResultCode gdw_file_suspend_file(gdw_file*) {
    return kErrNotImplemented;
}

ResultCode gdw_save_file(gdw_file*, gdw_file_signature*) {
    return kErrNotImplemented;
}

ResultCode gdw_save_file_as(gdw_file*, const uint16_t*, gdw_file_signature*) {
    return kErrNotImplemented;
}
