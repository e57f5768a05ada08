/*
 * Routes a workbook's reads and writes straight to a base zuv_io or, once a password is accepted,
 * to a decrypted temporary file. The expected order is to open the layer, set the password (which
 * stores the key and switches the mode to 1), decrypt, use the callbacks, encrypt back and
 * discard. Both conversions run through CipherRecords, because XOR with the same RC4 keystream
 * undoes itself. The keystream state (block, position and rc4) lives in the layer and changes with
 * each cipher call, so two threads must not cipher through one layer at once.
 */
#include "sheet/core/io/io-enc.h"

#include "core/byte-order.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Must hold a record's 4-byte header and the longest accepted data: 4 + 8224 = 8228 bytes.
constexpr uint32_t kRecordBuffer = 8232;
constexpr uint32_t kCopyBuffer = 10240;
constexpr int kCopyNames = 255;

/// Overwrites secrets so that they do not linger in freed memory.
void Wipe(void* p, size_t n) {
    // Unlike a plain memset, explicit_bzero is not optimised away when the memory is not read
    // again.
    explicit_bzero(p, n);
}

/// MD5 of a whole message, padded as RFC 1321 says. For messages of at most 55 bytes this is
/// the single padded block the scheme describes; longer passwords are hashed in full.
void Md5(const uint8_t* data, uint32_t length, uint8_t digest[16]) {
    MD5Context ctx;
    wvMD5Init(&ctx);
    wvMD5Update(&ctx, data, length);
    // 72 bytes is the worst case: with 56 bytes used in the last block, 64 bytes of padding and
    // the 8-byte length follow.
    uint8_t pad[72] = {0x80};
    const uint32_t used = length % 64;
    // Padding runs up to byte 56 of a block so that the length fills its last 8 bytes. A 9-byte
    // message gets 47 + 8 bytes and ends at 64; with 60 bytes used, the length no longer fits, so
    // 60 + 8 bytes carry it to 128.
    const uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    const uint64_t bits = uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        pad[padLength + i] = uint8_t(bits >> (8 * i));
    wvMD5Update(&ctx, pad, padLength + 8);
    gdw_md5_store_digest(&ctx);
    std::memcpy(digest, ctx.digest, 16);
    Wipe(&ctx, sizeof ctx);
    Wipe(pad, sizeof pad);
}

/// Keys block b: MD5 of the key base and b, as the RC4 key.
void KeyBlock(gdw_io_enc* layer, uint32_t b) {
    uint8_t material[9];
    // Only 5 digest bytes enter the key; the block number follows as 4 little-endian bytes, which
    // makes 9.
    std::memcpy(material, layer->key.digest, 5);
    put_le32(b, material + 5);
    uint8_t key[16];
    Md5(material, sizeof material, key);
    prepare_key(key, 16, &layer->rc4);
    Wipe(material, sizeof material);
    Wipe(key, sizeof key);
    layer->block = int32_t(b);
    // Records that the fresh keystream stands at the block's first byte, which SeekKeystream
    // relies on to work out how far to skip.
    layer->position = b * kRc4BlockSize;
}

/// Moves the keystream to stream offset `offset`.
void SeekKeystream(gdw_io_enc* layer, uint32_t offset) {
    const uint32_t b = offset / kRc4BlockSize;
    // RC4 cannot run backwards, so an earlier offset in the same block also needs a new key. Going
    // from offset 1500 to 1100 keys block 1 again and then skips 76 bytes.
    if (layer->block != int32_t(b) || layer->position > offset)
        KeyBlock(layer, b);
    uint32_t skip = offset - layer->position;
    while (skip > 0) {
        const uint32_t n = skip < kRc4BlockSize ? skip : kRc4BlockSize;
        // Deciphering into scratch serves to advance the RC4 state; the bytes it leaves there are
        // not used.
        bmldecode(layer->scratch, int(n), &layer->rc4);
        skip -= n;
    }
    layer->position = offset;
}

// ---- The plain copy ----

/// The folder for the plain copy: the workbook's scratch folder, or the process's own.
ResultCode CopyFolder(const gdw_io_enc* layer, std::string* folder) {
    if (layer->folder != nullptr) {
        *folder = layer->folder;
        return 0;
    }
    return ScratchGetProcessTempFolder(folder);
}

/// Creates the first free "noenc%04x.tmp" (0 to 254) exclusively and opens it for reading
/// and writing; kErrFileCannotCreate when every name is taken.
ResultCode MakePlainCopy(gdw_io_enc* layer) {
    // The caller must have no plain copy open, since success overwrites layer->plain. On failure
    // the field is left untouched.
    std::string folder;
    OSTX_TRY(CopyFolder(layer, &folder));
    auto* file = new (std::nothrow) VFile();
    if (file == nullptr)
        return kErrNoMemory;
    for (int i = 0; i < kCopyNames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/noenc%04x.tmp", unsigned(i));
        const std::string path = folder + name;
        ResultCode rc = file->Init(path.c_str());
        if (rc == 0)
            rc = file->CreateExclusive();
        // A taken name moves on to the next number; any other failure ends the search and is
        // returned.
        if (rc == kErrFileExists)
            continue;
        if (rc == 0)
            rc = file->SetBufferSize(kCopyBuffer);
        if (rc != 0) {
            (void)file->Destroy(); // the creation's failure is the one to report
            delete file;
            return rc;
        }
        layer->plain = file;
        return 0;
    }
    delete file;
    return kErrFileCannotCreate;
}

// Does nothing without a copy, so it can be called on any path. Clearing the pointer makes later
// mode-1 reads and writes fail with kErrNotInitialised instead of using a deleted object.
void RemovePlainCopy(gdw_io_enc* layer) {
    if (layer->plain == nullptr)
        return;
    (void)layer->plain->Destroy(); // removing decrypted content: nothing else to do on failure
    delete layer->plain;
    layer->plain = nullptr;
}

// ---- Records ----

/// The bytes at the start of a record's data that stay in the clear: all of the records that
/// [MS-XLS] 2.2.10 keeps unencrypted (BOF, FILEPASS, UsrExcl, FileLock, InterfaceHdr, RRDInfo,
/// RRDHead; a sheet's BOF is read before anything is decrypted), and BOUNDSHEET's stream
/// position (its first 4 bytes).
uint32_t ClearBytes(uint16_t type, uint32_t size, bool clear_whole) {
    // These types are tested before clear_whole because they stay in the clear wherever they stand
    // in the stream.
    switch (type) {
    case kBiffBof:
    case kBiffFilePass:
    case 0x0194: // UsrExcl
    case 0x0195: // FileLock
    case 0x00E1: // InterfaceHdr
    case 0x0196: // RRDInfo
    case 0x0138: // RRDHead
        return size;
    default:
        break;
    }
    if (clear_whole)
        return size;
    // A record too short to hold the 4-byte position stays clear as a whole, which keeps the
    // result within size.
    if (type == kBiffBoundSheet)
        return size < 4 ? size : 4;
    return 0;
}

// Reads exactly length bytes or fails. A short read for which the callback set no error becomes
// kErrFileEnd.
ResultCode ReadFrom(const zuv_io* io, uint32_t offset, uint8_t* buffer, uint32_t length) {
    if (length == 0)
        return 0;
    if (io->read == nullptr)
        return kErrFailed;
    ResultCode error = 0;
    if (io->read(io->ctx, buffer, length, offset, &error) != length)
        return error != 0 ? error : kErrFileEnd;
    return 0;
}

// The counterpart of ReadFrom: a short write for which the callback set no error is taken as a
// full disk.
ResultCode WriteTo(const zuv_io* io, uint32_t offset, const uint8_t* data, uint32_t length) {
    if (length == 0)
        return 0;
    if (io->write == nullptr)
        return kErrFailed;
    ResultCode error = 0;
    if (io->write(io->ctx, data, length, offset, &error) != length)
        return error != 0 ? error : kErrFileDiskFull;
    return 0;
}

/// Walks the records of `from`, ciphers each one's data after its clear bytes and writes it to
/// `to` at the same offset.
ResultCode CipherRecords(gdw_io_enc* layer, const zuv_io* from, const zuv_io* to) {
    // One buffer serves both directions: the data is read into it, ciphered in place and written
    // out. If the stream has no FILEPASS record, the records pass through unchanged.
    auto* record = static_cast<uint8_t*>(std::malloc(kRecordBuffer));
    if (record == nullptr)
        return kErrNoMemory;
    const uint32_t size = from->get_size(from->ctx);
    ResultCode rc = 0;
    // Records up to and including FILEPASS stay in the clear, and so does the one after it.
    bool beforeFilePass = true;
    bool afterFilePass = false;
    for (uint32_t offset = 0; offset < size;) {
        // One to three leftover bytes cannot be a record header, so the stream is refused. The
        // subtraction cannot wrap, as offset is below size here.
        if (size - offset < 4) {
            rc = kErrFailed;
            break;
        }
        rc = ReadFrom(from, offset, record, 4);
        if (rc != 0)
            break;
        const uint16_t type = get_ule16(record);
        const uint16_t length = get_ule16(record + 2);
        // An all-zero header ends the walk successfully; nothing from there on is copied.
        if (type == 0 && length == 0)
            break;
        // Checked before the data is read, as a 16-bit length could reach 65535 and overrun the
        // record buffer.
        if (length > kBiffMaxRecordData) {
            rc = kErrFailed;
            break;
        }
        rc = ReadFrom(from, offset + 4, record + 4, length);
        if (rc != 0)
            break;
        // Taken before the flags change, so FILEPASS still counts as before itself and the record
        // after it sees afterFilePass, which is then reset.
        const bool clearWhole = beforeFilePass || afterFilePass;
        afterFilePass = false;
        if (type == kBiffFilePass && beforeFilePass) {
            beforeFilePass = false;
            afterFilePass = true;
        }
        const uint32_t clear = ClearBytes(type, length, clearWhole);
        // The keystream follows absolute stream offsets, so headers and clear bytes use up their
        // share of it without being ciphered. A BOUNDSHEET at offset 2000 is ciphered from 2000 +
        // 4 + 4 = 2008, which is byte 984 of block 1.
        if (clear < length)
            gdw_encio_crypt(layer, record + 4 + clear, length - clear, offset + 4 + clear);
        rc = WriteTo(to, offset, record, 4 + uint32_t(length));
        if (rc != 0)
            break;
        offset += 4 + uint32_t(length);
    }
    // In either direction the buffer has held decrypted data at some point.
    Wipe(record, kRecordBuffer);
    std::free(record);
    return rc;
}

// Gives the plain copy a zuv_io of its own, so that CipherRecords can treat it and the base alike.
// Anything but a file open for both reading and writing is refused.
ResultCode PlainIo(gdw_io_enc* layer, zuv_io* io) {
    if (layer->plain == nullptr)
        return kErrNotInitialised;
    if (zuv_io_get_from_vfile(layer->plain, io) != VFile::kReadWrite)
        return kErrNotInitialised;
    return 0;
}

void FillIo(gdw_io_enc* layer) {
    layer->io.read = gdw_encio_read;
    layer->io.write = gdw_encio_write;
    layer->io.get_size = gdw_encio_get_size;
    layer->io.change_size = gdw_encio_change_size;
    layer->io.get_base = gdw_encio_get_base;
    // The context is the layer's own address, so a layer must stay where it was allocated: a
    // bytewise copy would still call back into the first one.
    layer->io.ctx = layer;
}

} // namespace

// Leaves the result in context->digest, from where Md5 copies it.
void gdw_md5_store_digest(MD5Context* context) {
    MD5StoreDigest(context);
}

void gdw_encio_crypt(gdw_io_enc* layer, uint8_t* data, uint32_t length, uint32_t offset) {
    while (length > 0) {
        SeekKeystream(layer, offset);
        // Splits the data where the key changes: 100 bytes at offset 1000 become 24 bytes under
        // block 0 and 76 under block 1.
        const uint32_t inBlock = kRc4BlockSize - offset % kRc4BlockSize;
        const uint32_t n = length < inBlock ? length : inBlock;
        bmldecode(data, int(n), &layer->rc4);
        // At the end of a block this equals the next block's start while layer->block is still the
        // old one; SeekKeystream sees the difference and keys anew.
        layer->position += n;
        data += n;
        offset += n;
        length -= n;
    }
}

ResultCode gdw_encio_open_from_encio(const xls_pool* pool, const zuv_io* base,
                                     const gdw_io_enc* source, gdw_io_enc** out) {
    if (out == nullptr || base == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    auto* layer = static_cast<gdw_io_enc*>(std::calloc(1, sizeof(gdw_io_enc)));
    if (layer == nullptr)
        return kErrNoMemory;
    // The structure is copied but its ctx still points to the caller's object, which must outlive
    // the layer.
    layer->base = *base;
    // The zeroes from calloc would claim that block 0 is keyed.
    layer->block = -1;
    FillIo(layer);
    // The folder has to be set before MakePlainCopy below looks for it.
    if (pool != nullptr && pool->temp_folder != nullptr) {
        layer->folder = dup2utf8(pool->temp_folder);
        if (layer->folder == nullptr) {
            std::free(layer);
            return kErrNoMemory;
        }
    }
    if (source != nullptr) {
        layer->mode = source->mode;
        layer->rc4 = source->rc4;
        layer->key = source->key;
        std::memcpy(layer->scratch, source->scratch, sizeof layer->scratch);
        layer->block = -1; // keyed anew on first use: positions are absolute
        if (layer->mode == 1) {
            ResultCode rc = MakePlainCopy(layer);
            if (rc != 0) {
                // Discarding also wipes the key copied from the source; *out stays null.
                gdw_encio_discard(&layer);
                return rc;
            }
        }
    }
    *out = layer;
    return 0;
}

ResultCode gdw_encio_set_passwd(gdw_io_enc* layer, const uint16_t* password,
                                const filepass_t* filepass) {
    if (layer == nullptr || password == nullptr || filepass == nullptr)
        return kErrMissingObject;
    size_t units = 0;
    while (password[units] != 0)
        ++units;
    // The password's UTF-16LE bytes, hashed whole.
    auto* bytes = static_cast<uint8_t*>(std::malloc(units * 2 + 1));
    if (bytes == nullptr)
        return kErrNoMemory;
    for (size_t i = 0; i < units; ++i)
        put_le16(password[i], bytes + 2 * i);
    uint8_t h0[16];
    Md5(bytes, uint32_t(units * 2), h0);
    Wipe(bytes, units * 2);
    std::free(bytes);
    // (5 bytes of H0, the salt) x 16.
    uint8_t repeated[336];
    // Each round takes 5 + 16 = 21 bytes, and 16 rounds fill the 336.
    for (int i = 0; i < 16; ++i) {
        std::memcpy(repeated + 21 * i, h0, 5);
        std::memcpy(repeated + 21 * i + 5, filepass->salt, 16);
    }
    // KeyBlock takes its key from the layer, so the candidate has to be installed before it can be
    // tested. The old state is kept so that a wrong password leaves the layer as it was.
    MD5Context saved = layer->key;
    const int32_t savedBlock = layer->block;
    const uint32_t savedPosition = layer->position;
    const Rc4State savedRc4 = layer->rc4;
    uint8_t base[16];
    Md5(repeated, sizeof repeated, base);
    std::memset(&layer->key, 0, sizeof layer->key);
    std::memcpy(layer->key.digest, base, 16);
    // The verifier and its hash, deciphered with one running keystream from block 0.
    uint8_t check[32];
    std::memcpy(check, filepass->verifier, 16);
    std::memcpy(check + 16, filepass->verifier_hash, 16);
    KeyBlock(layer, 0);
    bmldecode(check, 32, &layer->rc4);
    uint8_t digest[16];
    // The password is right when the MD5 of the deciphered verifier equals the deciphered hash in
    // the second half of check.
    Md5(check, 16, digest);
    const bool match = std::memcmp(digest, check + 16, 16) == 0;
    Wipe(h0, sizeof h0);
    Wipe(repeated, sizeof repeated);
    Wipe(base, sizeof base);
    Wipe(check, sizeof check);
    Wipe(digest, sizeof digest);
    if (!match) {
        Wipe(&layer->key, sizeof layer->key);
        layer->key = saved;
        layer->block = savedBlock;
        layer->position = savedPosition;
        layer->rc4 = savedRc4;
        Wipe(&saved, sizeof saved);
        return kErrXlsWrongPassword;
    }
    Wipe(&saved, sizeof saved);
    layer->mode = 1;
    // The check consumed 32 keystream bytes without moving layer->position, so the block is marked
    // as not keyed and the next use starts from a fresh key.
    layer->block = -1;
    return 0;
}

ResultCode gdw_encio_do_decryption(const xls_pool* /*pool*/, gdw_io_enc* layer) {
    if (layer == nullptr)
        return kErrMissingObject;
    if (layer->mode != 1)
        return 0;
    if (layer->base.read == nullptr)
        return kErrFailed;
    // An earlier copy goes first, because MakePlainCopy would overwrite the pointer to it.
    RemovePlainCopy(layer);
    OSTX_TRY(MakePlainCopy(layer));
    zuv_io plain{};
    ResultCode rc = PlainIo(layer, &plain);
    if (rc == 0)
        rc = CipherRecords(layer, &layer->base, &plain);
    if (rc == 0)
        rc = layer->plain->FlushBuffer();
    if (rc != 0)
        RemovePlainCopy(layer);
    return rc;
}

ResultCode gdw_encio_do_encryption(const xls_pool* /*pool*/, gdw_io_enc* layer) {
    if (layer == nullptr)
        return kErrMissingObject;
    if (layer->mode != 1)
        return 0;
    if (layer->base.write == nullptr)
        return kErrFailed;
    zuv_io plain{};
    // Fails with kErrNotInitialised when there is no plain copy to save from. The copy stays open
    // after saving, so the layers above can go on using it.
    OSTX_TRY(PlainIo(layer, &plain));
    OSTX_TRY(CipherRecords(layer, &plain, &layer->base));
    // The ciphered records may still sit in a page cache below this layer; flushing it passes them
    // on and brings any write failure back to the caller.
    const zuv_io* cacheIo = zuv_io_get_layer(&layer->base, zuv_io_kind_cache);
    if (cacheIo != nullptr)
        return ioc_flush(static_cast<io_cache*>(cacheIo->ctx));
    return 0;
}

void gdw_encio_discard(gdw_io_enc** layer) {
    if (layer == nullptr || *layer == nullptr)
        return;
    gdw_io_enc* l = *layer;
    // The copy and the folder string are released before the wipe, which zeroes the pointers to
    // them.
    RemovePlainCopy(l);
    std::free(l->folder);
    Wipe(l, sizeof *l);
    std::free(l);
    *layer = nullptr;
}

uint32_t gdw_encio_read(void* ctx, void* buffer, uint32_t length, uint32_t offset,
                        ResultCode* error) {
    auto* layer = static_cast<gdw_io_enc*>(ctx);
    if (length == 0)
        return 0;
    if (layer->mode != 1) {
        if (layer->base.read == nullptr) {
            *error = kErrFailed;
            return 0;
        }
        return layer->base.read(layer->base.ctx, buffer, length, offset, error);
    }
    if (layer->plain == nullptr) {
        *error = kErrNotInitialised;
        return 0;
    }
    ResultCode rc = layer->plain->Seek(offset);
    unsigned got = 0;
    if (rc == 0)
        rc = layer->plain->Read(length, buffer, &got);
    if (rc != 0) {
        *error = rc;
        // A read that crosses the end returns the bytes it got along with kErrFileEnd; other
        // failures return 0. *error is not touched on success, so callers set it to 0 beforehand,
        // as ReadFrom does.
        return rc == kErrFileEnd ? got : 0;
    }
    return got;
}

uint32_t gdw_encio_write(void* ctx, const void* data, uint32_t length, uint32_t offset,
                         ResultCode* error) {
    auto* layer = static_cast<gdw_io_enc*>(ctx);
    if (length == 0)
        return 0;
    if (layer->mode != 1) {
        if (layer->base.write == nullptr) {
            *error = kErrFailed;
            return 0;
        }
        return layer->base.write(layer->base.ctx, data, length, offset, error);
    }
    if (layer->plain == nullptr) {
        *error = kErrNotInitialised;
        return 0;
    }
    // Unlike a read, a failed write reports no partial count: the result is length or 0.
    ResultCode rc = layer->plain->Seek(offset);
    if (rc == 0)
        rc = layer->plain->Write(length, data);
    if (rc != 0) {
        *error = rc;
        return 0;
    }
    return length;
}

// This callback has no error result, so a failure to get the size looks like an empty stream.
uint32_t gdw_encio_get_size(void* ctx) {
    auto* layer = static_cast<gdw_io_enc*>(ctx);
    if (layer->mode != 1)
        return layer->base.get_size != nullptr ? layer->base.get_size(layer->base.ctx) : 0;
    unsigned size = 0;
    if (layer->plain == nullptr || layer->plain->GetFileSize(&size) != 0)
        return 0;
    return size;
}

ResultCode gdw_encio_change_size(void* ctx, uint32_t size) {
    auto* layer = static_cast<gdw_io_enc*>(ctx);
    if (layer->mode != 1) {
        if (layer->base.change_size == nullptr)
            return kErrFailed;
        return layer->base.change_size(layer->base.ctx, size);
    }
    if (layer->plain == nullptr)
        return kErrNotInitialised;
    return layer->plain->SetFileSize(size);
}

// Answers for its own kind and passes other kinds down to the base. io must be this layer's own,
// because its ctx is taken as a gdw_io_enc.
const zuv_io* gdw_encio_get_base(const zuv_io* io, int32_t kind) {
    if (io == nullptr)
        return nullptr;
    if (kind == zuv_io_kind_enc)
        return io;
    const auto* layer = static_cast<const gdw_io_enc*>(io->ctx);
    return zuv_io_get_layer(&layer->base, kind);
}
