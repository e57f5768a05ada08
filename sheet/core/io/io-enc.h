// The encryption layer of binary workbooks (layer kind 3 of zuv_io): the RC4 scheme of the
// Excel 97-2003 format ([MS-XLS] FILEPASS with the RC4 encryption header, keys derived with MD5
// as [MS-OFFCRYPTO] 2.3.6 says). Once the password is accepted, the whole workbook stream is
// decrypted into a plain copy in the workbook's scratch folder, the layers above read and write
// that copy, and saving encrypts it back record by record. For a workbook without a password
// the layer passes everything to its base.
//
// The plain copy holds the decrypted workbook: it is created exclusively (never over an existing
// file), mode 0600, in the workbook's own scratch folder, and removed at discard and after a
// failed decryption.
#pragma once

#include "core/crypt-md5.h"
#include "core/crypt-rc4.h"
#include "core/result.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

class VFile;
struct xls_pool;

/// The password does not match the workbook's verifier.
constexpr ResultCode kErrXlsWrongPassword = 0x07371732;

/// Records kept in the clear, and the record size limit of BIFF8.
constexpr uint16_t kBiffFilePass = 0x002F;
constexpr uint16_t kBiffBof = 0x0809;
constexpr uint16_t kBiffBoundSheet = 0x0085;
constexpr uint32_t kBiffMaxRecordData = 8224;

/// The FILEPASS data as the BIFF reader hands it over.
struct filepass_t {
    uint16_t word;
    uint8_t salt[16];
    uint8_t verifier[16];
    uint8_t verifier_hash[16];
};

/// Keystream blocks of the scheme: every 1,024 bytes of stream offset are keyed anew.
constexpr uint32_t kRc4BlockSize = 1024;

struct gdw_io_enc {
    /// 0 plain (pass-through), 1 protected with an accepted password (the plain copy in use).
    uint32_t mode;
    zuv_io base;
    /// Mode 1: the plain copy (C heap), null before decryption made it.
    VFile* plain;
    /// The keyed block, -1 when none; `position` is the stream offset of the next keystream byte.
    int32_t block;
    uint32_t position;
    Rc4State rc4;
    /// Its first 5 digest bytes are the key base.
    MD5Context key;
    uint8_t scratch[kRc4BlockSize];
    /// The scratch folder of the workbook (UTF-8, C heap), where the plain copy goes; null: the
    /// process's private folder.
    char* folder;
    /// This layer's own zuv_io (ctx = the layer).
    zuv_io io;
};

/// Makes a layer over base. Without a source it is plain (mode 0). With a source (the layer of
/// the workbook open before, on reopening after a save) the password state is copied, and in
/// mode 1 a new empty plain copy is made so that the saved workbook keeps its password.
/// kErrNoMemory; kErrFileCannotCreate when no plain copy can be made; kErrMissingObject.
OSTX_NODISCARD ResultCode gdw_encio_open_from_encio(const xls_pool* pool, const zuv_io* base,
                                                    const gdw_io_enc* source, gdw_io_enc** out);
/// Checks the password (UTF-16, zero-terminated; any length: a long one is hashed whole) against
/// the FILEPASS verifier. 0 puts the layer in mode 1; kErrXlsWrongPassword otherwise.
OSTX_NODISCARD ResultCode gdw_encio_set_passwd(gdw_io_enc* layer, const uint16_t* password,
                                               const filepass_t* filepass);
/// Mode 1: fills a new plain copy from the base, record by record; on failure the copy is
/// removed and the code returned. Mode 0: nothing. kErrFileCannotCreate when every one of the
/// 255 copy names is taken; kErrFailed for a record longer than kBiffMaxRecordData.
OSTX_NODISCARD ResultCode gdw_encio_do_decryption(const xls_pool* pool, gdw_io_enc* layer);
/// Mode 1: writes the plain copy, encrypted, into the base at the same offsets and flushes the
/// page cache below the layer. Mode 0: nothing.
OSTX_NODISCARD ResultCode gdw_encio_do_encryption(const xls_pool* pool, gdw_io_enc* layer);
/// Removes the plain copy, wipes the key material, frees the layer and clears the pointer.
void gdw_encio_discard(gdw_io_enc** layer);

/// The layer's callbacks (ctx = the layer): on the plain copy in mode 1, on the base in mode 0.
uint32_t gdw_encio_read(void* layer, void* buffer, uint32_t length, uint32_t offset,
                        ResultCode* error);
uint32_t gdw_encio_write(void* layer, const void* data, uint32_t length, uint32_t offset,
                         ResultCode* error);
uint32_t gdw_encio_get_size(void* layer);
OSTX_NODISCARD ResultCode gdw_encio_change_size(void* layer, uint32_t size);
const zuv_io* gdw_encio_get_base(const zuv_io* io, int32_t kind);

/// The MD5 state's four words, little-endian, as the 16-byte digest (no padding added).
void gdw_md5_store_digest(MD5Context* context);

/// XORs length bytes at stream offset `offset` with the layer's keystream (keying the blocks
/// they lie in). Encrypts and decrypts alike. For mode-1 layers.
void gdw_encio_crypt(gdw_io_enc* layer, uint8_t* data, uint32_t length, uint32_t offset);
