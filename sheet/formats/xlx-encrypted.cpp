// The encrypted-package layer: password check, the scratch package, the io callbacks over it,
// and encrypting a written package back.
#include "sheet/formats/xlx-encrypted.h"

#include "core/byte-order.h"
#include "core/crypt-aes.h"
#include "core/crypt-ooxml.h"
#include "core/crypt-sha1.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/workbook-records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/random.h>

namespace {

const char16_t kEncInfoStream[] = u"EncryptionInfo";
const char16_t kEncPackageStream[] = u"EncryptedPackage";
/// [MS-OFFCRYPTO] 2.3.7.7 / [MS-XLS] 2.4.117: the password of a file encrypted without one.
const char16_t kEncDefaultPassword[] = u"VelvetSweatshop";
/// The padding of the last piece of the package follows 256-byte steps, as files written by
/// other programs do: readers only look at the size field.
constexpr uint32_t kEncPadStep = 256;

const uint16_t* U16(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

gdw_io_enc_xml* EncLayer(void* p) {
    return static_cast<gdw_io_enc_xml*>(p);
}

// All or nothing: a short read is a failure, with the stream's own code or kErrFileEnd if it gave
// none. gdw_encio_xml_init relies on that code to recognise a truncated info stream.
ResultCode EncReadStream(ole_stream* stream, uint32_t offset, void* buffer, uint32_t length) {
    if (length == 0)
        return kResultOk;
    ResultCode error = kResultOk;
    if (ole_read_stream(stream, buffer, length, offset, &error) != length)
        return error != kResultOk ? error : kErrFileEnd;
    return kResultOk;
}

// The counterpart for writing; a short write without a code is reported as a full disk.
ResultCode EncWriteStream(ole_stream* stream, uint32_t offset, const void* data, uint32_t length) {
    if (length == 0)
        return kResultOk;
    ResultCode error = kResultOk;
    if (ole_write_stream(stream, data, length, offset, &error) != length)
        return error != kResultOk ? error : kErrFileDiskFull;
    return kResultOk;
}

/// Reads exactly length bytes of the scratch package at offset.
ResultCode EncReadPlain(VFile* file, uint32_t offset, void* buffer, uint32_t length) {
    OSTX_TRY(file->Seek(offset));
    unsigned got = 0;
    OSTX_TRY(file->Read(length, buffer, &got));
    return got == length ? kResultOk : kErrFileEnd;
}

// The pointer is cleared, so this may be called again or on a layer that has no scratch package
// yet.
void EncRemovePlain(gdw_io_enc_xml* layer) {
    if (!layer->plain)
        return;
    (void)layer->plain->Destroy(); // removing decrypted content: nothing more to do on failure
    delete layer->plain;
    layer->plain = nullptr;
}

// Closes from the inside out: the stream, the storage it was opened in, then the file.
void EncCloseCompound(gdw_io_enc_xml* layer) {
    ole_close_stream(layer->package);
    layer->package = nullptr;
    ole_close_storage(layer->root);
    layer->root = nullptr;
    ole_close(layer->file);
    layer->file = nullptr;
}

/// Allocates a layer with its own io and the pool's folder and default password.
ResultCode EncNewLayer(const xls_pool* pool, gdw_io_enc_xml** out) {
    // The zeroed memory matters: gdw_encio_xml_discard may meet a layer that is only partly set up
    // and tells what exists by the pointers.
    auto* layer = static_cast<gdw_io_enc_xml*>(std::calloc(1, sizeof(gdw_io_enc_xml)));
    if (!layer)
        return kErrNoMemory;
    if (pool->temp_folder) {
        layer->folder = dup2utf8(pool->temp_folder);
        if (!layer->folder) {
            std::free(layer);
            return kErrNoMemory;
        }
    }
    // Borrowed from the pool, not copied, so the string must last as long as passwords are checked
    // with this layer. The folder above, in contrast, is the layer's own copy.
    layer->default_password = pool->default_password;
    // The io carries the layer's address as its context, so a layer must not be moved or copied by
    // value.
    layer->io = zuv_io{gdw_encio_xml_read,        gdw_encio_xml_write,    gdw_encio_xml_get_size,
                       gdw_encio_xml_change_size, gdw_encio_xml_get_base, layer};
    *out = layer;
    return kResultOk;
}

// Reads through layer->base, which the caller has to set beforehand.
ResultCode EncOpenCompound(gdw_io_enc_xml* layer, const xls_pool* pool) {
    ole_open_params params{};
    params.io = layer->base;
    params.mem = pool->mem;
    return ole_open(&params, &layer->file, &layer->root);
}

/// The package in 16-byte blocks as stored: whole 256-byte steps, the last partial step padded
/// to the block after its last whole block.
uint32_t EncStoredSize(uint32_t size) {
    // 512 stays 512 and 500 becomes 496 + 16 = 512. A size that fills its last block without
    // ending a 256-byte step gets a whole extra block: 528 becomes 544.
    return size % kEncPadStep == 0 ? size : (size & ~15u) + 16;
}

// Decrypts the package stream into layer->plain, which must be a new, empty file since the pieces
// are written one after another. The key must already be verified.
ResultCode EncDecrypt(gdw_io_enc_xml* layer) {
    AES aes;
    aes.SetParameters(128, 128);
    OSTX_TRY(aes.StartDecryption(layer->key));
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kGdwEncXmlChunk]);
    if (!chunk)
        return kErrNoMemory;
    const uint32_t size = layer->package_size;
    ResultCode rc = kResultOk;
    for (uint32_t done = 0; done < size && rc == kResultOk;) {
        const uint32_t left = size - done;
        const uint32_t plain = left < kGdwEncXmlChunk ? left : kGdwEncXmlChunk;
        // The cipher works in whole blocks, so the last piece is read rounded up and written at
        // its true length: 20 bytes left means 32 read and 20 written. The chunk size must be a
        // multiple of 16, or the rounding would run past the buffer.
        const uint32_t cipher = (plain + 15) & ~15u;
        // The 8 skips the size field in front of the encrypted data.
        rc = EncReadStream(layer->package, 8 + done, chunk.get(), cipher);
        if (rc != kResultOk)
            break;
        // In ECB mode each block stands alone, so the pieces can be decrypted in separate calls,
        // in place, with nothing carried over.
        rc = aes.Decrypt(chunk.get(), chunk.get(), cipher / 16, AES::AesModeECB);
        if (rc != kResultOk)
            break;
        if (done == 0 && (plain < 2 || chunk[0] != 'P' || chunk[1] != 'K'))
            rc = kErrEncryptedPackage; // no ZIP archive: not this password's package
        else
            rc = layer->plain->Write(plain, chunk.get());
        done += plain;
    }
    // The buffer holds decrypted content; it is wiped on the failing paths out of the loop too.
    explicit_bzero(chunk.get(), kGdwEncXmlChunk);
    // A size of 0 skips the loop and with it the test for the ZIP signature, so it has to be
    // refused here.
    if (rc == kResultOk && size < 2)
        rc = kErrEncryptedPackage;
    if (rc == kResultOk)
        rc = layer->plain->FlushBuffer();
    return rc;
}

} // namespace

// Prepares a layer up to the point where a password can be tried: both streams found, the
// encryption info parsed and the size checked. Nothing is decrypted yet. The caller gets the layer
// only on success and releases it with gdw_encio_xml_discard.
ResultCode gdw_encio_xml_init(const xls_pool* pool, gdw_io_enc_xml** out) {
    if (!pool || !out)
        return kErrMissingObject;
    *out = nullptr;
    if (!pool->io.read || !pool->mem.alloc)
        return kErrMissingObject;
    gdw_io_enc_xml* layer = nullptr;
    OSTX_TRY(EncNewLayer(pool, &layer));
    layer->base = pool->io;
    // Each later failure leaves through this, which closes and frees whatever the layer holds so
    // far.
    auto fail = [&](ResultCode rc) {
        gdw_encio_xml_discard(&layer);
        return rc;
    };
    layer->crypt = new (std::nothrow) DXMLEncryption();
    if (!layer->crypt)
        return fail(kErrNoMemory);
    if (const ResultCode rc = EncOpenCompound(layer, pool))
        return fail(rc);

    ole_dir_entry info{}, package{};
    // Both streams are required. If either is absent the answer is kErrFailed, while an info
    // stream that is present but too large or cut short gives kErrEncryptedPackage.
    ResultCode rc = ole_find(layer->root, U16(kEncInfoStream), &info);
    if (rc == kResultOk)
        rc = ole_find(layer->root, U16(kEncPackageStream), &package);
    if (rc == kErrOleNotFound)
        return fail(kErrFailed);
    if (rc != kResultOk)
        return fail(rc);

    ole_stream* infoStream = nullptr;
    if ((rc = ole_open_stream(layer->root, &info, &infoStream)) != kResultOk)
        return fail(rc);
    const uint32_t infoSize = ole_get_stream_size(infoStream);
    // The limit is checked before the allocation, so a damaged size can't ask for an arbitrary
    // amount of memory.
    if (infoSize > kGdwEncXmlMaxInfo) {
        ole_close_stream(infoStream);
        return fail(kErrEncryptedPackage);
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[infoSize + 1]);
    rc = bytes ? EncReadStream(infoStream, 0, bytes.get(), infoSize) : kErrNoMemory;
    // Closed before the result is tested; this stream is local and discarding the layer would not
    // close it.
    ole_close_stream(infoStream);
    if (rc == kResultOk)
        rc = layer->crypt->SetEncryptionInfo(bytes.get(), infoSize);
    if (rc != kResultOk)
        return fail(rc == kErrFileEnd ? kErrEncryptedPackage : rc);

    if ((rc = ole_open_stream(layer->root, &package, &layer->package)) != kResultOk)
        return fail(rc);
    uint8_t head[8];
    const uint32_t streamSize = ole_get_stream_size(layer->package);
    if (streamSize < 8 || EncReadStream(layer->package, 0, head, 8) != kResultOk)
        return fail(kErrFailed);
    // This is the unpadded size. The data must be present up to the next full block: a size of 100
    // rounds up to 112, so the stream needs at least 120 bytes. The rounding is done in 64 bits
    // because it could wrap in 32, and the subtraction of 8 relies on the length check above.
    const uint32_t size = uint32_t(get_le32(head));
    // The size field is 64 bits; a package the stream cannot hold is damage.
    if (get_le32(head + 4) != 0 || (uint64_t(size) + 15) / 16 * 16 > streamSize - 8u)
        return fail(kErrEncryptedPackage);
    layer->package_size = size;
    *out = layer;
    return kResultOk;
}

ResultCode gdw_encio_xml_check_passwd(gdw_io_enc_xml* layer, const uint16_t* password) {
    if (!layer || !layer->crypt || !layer->package)
        return kErrMissingObject;
    // A null password means to try the pool's default, or the well-known one if the pool has none.
    // An empty password is not null and is checked as given.
    if (!password)
        password = layer->default_password ? layer->default_password : U16(kEncDefaultPassword);
    VString text;
    OSTX_TRY(text.SetString(password, unsigned(ucs2_len(password)), VString::kEncodeUTF16LE));
    bool correct = false;
    OSTX_TRY(layer->crypt->CheckPassword(&text, &correct));
    if (!correct || !layer->crypt->GetVerifiedKey(layer->key))
        return kErrXlxWrongPassword;
    // From here the key may be handed on: gdw_encio_xml_open_from_encio accepts only a keyed
    // source.
    layer->keyed = 1;
    // A scratch package from an earlier check is removed first, so repeated calls don't leave
    // files behind or mix contents.
    EncRemovePlain(layer);
    OSTX_TRY(gdw_encio_xml_temp_file(layer, &layer->plain));
    const ResultCode rc = EncDecrypt(layer);
    // A failed decryption leaves no partial package, and the io functions then find no file to
    // work on.
    if (rc != kResultOk)
        EncRemovePlain(layer);
    return rc;
}

// Builds a layer for saving that reuses the key of an opened package. Content written through its
// io lands in an empty scratch file and reaches dest encrypted only with gdw_encio_xml_flush. The
// layer has no crypt object, so gdw_encio_xml_check_passwd refuses it.
ResultCode gdw_encio_xml_open_from_encio(const xls_pool* pool, const zuv_io* dest,
                                         const gdw_io_enc_xml* source, gdw_io_enc_xml** out) {
    if (!pool || !dest || !source || !out)
        return kErrMissingObject;
    *out = nullptr;
    // The compound file is edited in place in dest, which takes reading and resizing as well as
    // writing.
    if (!dest->read || !dest->write || !dest->change_size)
        return kErrFailed;
    if (!source->keyed)
        return kErrMissingObject;
    gdw_io_enc_xml* layer = nullptr;
    OSTX_TRY(EncNewLayer(pool, &layer));
    layer->base = *dest;
    std::memcpy(layer->key, source->key, sizeof layer->key);
    layer->keyed = 1;
    auto fail = [&](ResultCode rc) {
        gdw_encio_xml_discard(&layer);
        return rc;
    };
    // The destination becomes the source's compound file with an empty package stream:
    // "EncryptionInfo", and with it the password, stays as it was.
    const uint32_t sourceSize = source->base.get_size ? source->base.get_size(source->base.ctx) : 0;
    // Each step runs only if the one before succeeded: the copy must be complete before it is
    // opened as a compound file, and the old package stream must be gone before a new one takes
    // its name.
    ResultCode rc = dest->change_size(dest->ctx, sourceSize);
    if (rc == kResultOk)
        rc = copy_data(dest, &source->base, &pool->mem);
    if (rc == kResultOk)
        rc = EncOpenCompound(layer, pool);
    if (rc == kResultOk)
        rc = ole_delete_stream(layer->root, U16(kEncPackageStream));
    if (rc == kResultOk)
        rc = ole_create_stream(layer->root, U16(kEncPackageStream), &layer->package);
    if (rc == kResultOk)
        rc = gdw_encio_xml_temp_file(layer, &layer->plain);
    if (rc != kResultOk)
        return fail(rc);
    *out = layer;
    return kResultOk;
}

ResultCode gdw_encio_xml_flush(gdw_io_enc_xml* layer) {
    if (!layer || !layer->plain || !layer->package || !layer->keyed)
        return kErrMissingObject;
    unsigned size = 0;
    // Flushed before the size is taken, so that buffered writes are part of the package.
    OSTX_TRY(layer->plain->FlushBuffer());
    OSTX_TRY(layer->plain->GetFileSize(&size));
    // Leaves room for the 8-byte size field and up to 16 bytes of padding, so the sums below can't
    // wrap.
    if (size > UINT32_MAX - 8 - 16)
        return kErrOleTooLarge;
    const uint32_t stored = EncStoredSize(size);
    OSTX_TRY(ole_change_stream_size(layer->package, 8 + stored));
    uint8_t head[8];
    // The true size is stored, not the padded one; it is what tells a reader where the content
    // ends. The upper half is 0 because sizes here have 32 bits.
    put_le32(size, head);
    put_le32(0, head + 4);
    OSTX_TRY(EncWriteStream(layer->package, 0, head, 8));

    AES aes;
    aes.SetParameters(128, 128);
    OSTX_TRY(aes.StartEncryption(layer->key));
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kGdwEncXmlChunk]);
    if (!chunk)
        return kErrNoMemory;
    ResultCode rc = kResultOk;
    for (uint32_t done = 0; done < stored && rc == kResultOk;) {
        const uint32_t n = stored - done < kGdwEncXmlChunk ? stored - done : kGdwEncXmlChunk;
        // The last piece may be longer than what is left of the content: size 500 is stored as
        // 512, so a final piece takes 12 bytes of padding. When the content ends exactly at a
        // piece's start, plain is 0 and the piece is padding alone.
        const uint32_t plain = done + n <= size ? n : size - done;
        rc = EncReadPlain(layer->plain, done, chunk.get(), plain);
        if (rc != kResultOk)
            break;
        if (plain < n && ::getrandom(chunk.get() + plain, n - plain, 0) != ssize_t(n - plain))
            std::memset(chunk.get() + plain, 0, n - plain); // padding: any bytes will do
        rc = aes.Encrypt(chunk.get(), chunk.get(), n / 16, AES::AesModeECB);
        if (rc == kResultOk)
            rc = EncWriteStream(layer->package, 8 + done, chunk.get(), n);
        done += n;
    }
    // The chunk may still hold plain content if a read or the encryption failed, so it is wiped on
    // that path too.
    explicit_bzero(chunk.get(), kGdwEncXmlChunk);
    return rc;
}

// Accepts a null pointer or an empty one, and clears the caller's pointer so that a second call
// does nothing. Unflushed content is lost with the scratch file.
void gdw_encio_xml_discard(gdw_io_enc_xml** where) {
    if (!where || !*where)
        return;
    gdw_io_enc_xml* layer = *where;
    EncCloseCompound(layer);
    EncRemovePlain(layer);
    delete layer->crypt;
    std::free(layer->folder);
    // Clears the key before the memory is returned; unlike a plain memset, explicit_bzero is not
    // optimised away ahead of a free.
    explicit_bzero(layer, sizeof *layer);
    std::free(layer);
    *where = nullptr;
}

// ---- The io over the scratch package ----

uint32_t gdw_encio_xml_read(void* p, void* buffer, uint32_t count, uint32_t offset,
                            ResultCode* error) {
    gdw_io_enc_xml* layer = EncLayer(p);
    if (count == 0)
        return 0;
    // The code reported when the layer, its scratch file or the buffer is missing.
    ResultCode rc = kErrMissingObject;
    uint32_t got = 0;
    unsigned size = 0;
    if (layer && layer->plain && buffer && (rc = layer->plain->GetFileSize(&size)) == kResultOk) {
        // Seeking past the end would grow the file: a read there only reports the end.
        const uint32_t available = offset < size ? size - offset : 0;
        // A read across the end delivers what there is: 100 bytes wanted with 40 left gives 40 and
        // kErrFileEnd.
        const uint32_t wanted = count < available ? count : available;
        rc = wanted ? layer->plain->Seek(offset) : kResultOk;
        unsigned read = 0;
        if (rc == kResultOk && wanted)
            rc = layer->plain->Read(wanted, buffer, &read);
        got = read;
        if (rc == kResultOk && got < count)
            rc = kErrFileEnd;
    }
    // error is written only on a short count, so a caller must judge by the returned count and not
    // by a code left from before.
    if (got < count && error)
        *error = rc != kResultOk ? rc : kErrFileEnd;
    return got;
}

uint32_t gdw_encio_xml_write(void* p, const void* data, uint32_t count, uint32_t offset,
                             ResultCode* error) {
    gdw_io_enc_xml* layer = EncLayer(p);
    if (count == 0)
        return 0;
    ResultCode rc = kErrMissingObject;
    unsigned written = 0;
    // No bounds check as in reading: an offset past the end makes the file grow.
    if (layer && layer->plain && data && (rc = layer->plain->Seek(offset)) == kResultOk)
        rc = layer->plain->Write(count, data, &written);
    if (written < count && error)
        *error = rc != kResultOk ? rc : kErrFileDiskFull;
    return written;
}

// A failure also gives 0, so it can't be told apart from an empty package.
uint32_t gdw_encio_xml_get_size(void* p) {
    gdw_io_enc_xml* layer = EncLayer(p);
    unsigned size = 0;
    if (!layer || !layer->plain || layer->plain->GetFileSize(&size) != kResultOk)
        return 0;
    return size;
}

ResultCode gdw_encio_xml_change_size(void* p, uint32_t size) {
    gdw_io_enc_xml* layer = EncLayer(p);
    if (!layer || !layer->plain)
        return kErrMissingObject;
    return layer->plain->SetFileSize(size);
}

// Answers with the io itself for the encrypted-package kind, which tells the asker that its ctx is
// a layer of this sort; other kinds get null.
const zuv_io* gdw_encio_xml_get_base(const zuv_io* io, int32_t kind) {
    return kind == zuv_io_kind_package_enc ? io : nullptr;
}

// Creates a new scratch file and hands it to the caller; in a layer, EncRemovePlain later destroys
// it.
ResultCode gdw_encio_xml_temp_file(const gdw_io_enc_xml* layer, VFile** out) {
    if (!layer || !out)
        return kErrMissingObject;
    *out = nullptr;
    std::string folder;
    if (layer->folder)
        folder = layer->folder;
    else
        OSTX_TRY(ScratchGetProcessTempFolder(&folder));
    auto* file = new (std::nothrow) VFile();
    if (!file)
        return kErrNoMemory;
    // Counts through hexadecimal names, noenc0000.tmp, noenc0001.tmp and so on. Exclusive creation
    // makes testing for a name and taking it one step, so two workbooks can't end up with the same
    // file.
    for (uint32_t i = 0; i < kGdwEncXmlNames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/noenc%04x.tmp", unsigned(i));
        const std::string path = folder + name;
        ResultCode rc = file->Init(path.c_str());
        if (rc == kResultOk)
            rc = file->CreateExclusive();
        if (rc == kErrFileExists)
            continue; // another workbook's: never reused
        // Only a taken name leads on to the next; other failures end the search at once.
        if (rc != kResultOk) {
            delete file;
            return rc;
        }
        *out = file;
        return kResultOk;
    }
    delete file;
    return kErrFileCannotCreate;
}

// Hashes the two pieces as if they were one, first then second. Either may be null if its length
// is 0, and digest must have room for the 20 bytes of a SHA-1.
ResultCode gdw_encio_xml_sha1(CSHA1* sha1, const uint8_t* first, uint32_t length,
                              const uint8_t* second, uint32_t second_length, uint8_t* digest) {
    if (!sha1 || !digest || (!first && length) || (!second && second_length))
        return kErrMissingObject;
    sha1->Reset();
    if (length)
        sha1->Update(first, length);
    if (second_length)
        sha1->Update(second, second_length);
    sha1->Final();
    sha1->GetHash(digest);
    // Leaves the object ready for the next hash instead of holding the state of this one.
    sha1->Reset();
    return kResultOk;
}
