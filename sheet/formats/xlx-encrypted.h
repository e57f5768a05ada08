// The encrypted-package layer (zuv_io layer kind 4): a password-protected .xlsx or .xlsm is a
// compound file holding "EncryptionInfo" and "EncryptedPackage" under ECMA-376 standard
// encryption ([MS-OFFCRYPTO] 2.3.4.5 to 2.3.4.9: AES-128, SHA-1, ECB). Opening checks the
// password and decrypts the package into a scratch package; the layer then serves that file as
// the document's bytes, so that the package reader sees an ordinary ZIP archive. Saving makes a
// new layer over the destination, which takes a copy of the source compound file and the
// source's key, and encrypts the written package back into its "EncryptedPackage".
//
// The scratch package holds decrypted content: it is created exclusively (never over an
// existing file), mode 0600, in the workbook's own scratch folder (the pool's temp_folder, else
// the process's private one), and removed at discard and after every failure. The key is wiped
// when the layer goes; the password is never kept.
#pragma once

#include "core/result.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

class CSHA1;
class DXMLEncryption;
class VFile;
struct ole_file;
struct ole_storage;
struct ole_stream;
struct xls_pool;

/// The password is wrong (or none was given and the default one does not open the file): the
/// code binary workbooks give.
constexpr ResultCode kErrXlxWrongPassword = kErrXlsWrongPassword;
/// "EncryptionInfo" is larger than this: refused as another scheme (agile descriptions are XML
/// and run longer).
constexpr uint32_t kGdwEncXmlMaxInfo = 20480;
/// Bytes decrypted or encrypted per step (a multiple of the 16-byte block).
constexpr uint32_t kGdwEncXmlChunk = 64 * 1024;
/// Names "noenc0000.tmp" to "noenc00fe.tmp" are tried for the scratch package.
constexpr uint32_t kGdwEncXmlNames = 255;

struct gdw_io_enc_xml {
    /// The compound file's bytes (the document at open, the destination on save), borrowed.
    zuv_io base;
    /// The decrypted package (C heap); null until the password was accepted.
    VFile* plain;
    ole_file* file;
    ole_storage* root;
    /// "EncryptedPackage", open.
    ole_stream* package;
    /// The package size the stream declares (its first 8 bytes; larger than 4 GiB is refused).
    uint32_t package_size;
    /// The salt and verifier of "EncryptionInfo" and the password check (C heap); null on a
    /// layer made for saving.
    DXMLEncryption* crypt;
    /// Set once a key is held (a password accepted, or copied from the source layer).
    uint8_t keyed;
    uint8_t key[16];
    /// The workbook's scratch folder (UTF-8, C heap), null: the process's private folder.
    char* folder;
    /// The pool's default password (borrowed), null: the format's own.
    const uint16_t* default_password;
    /// This layer's own zuv_io: read, write, get_size, change_size, get_base, ctx = the layer.
    zuv_io io;
};

/// Opens the layer over pool->io: the compound file, its "EncryptionInfo" (read whole and
/// checked: standard encryption with AES-128, SHA-1, a 128-bit key, provider type 0x18 and a
/// 16-byte salt) and its "EncryptedPackage". kErrFailed (0x073700FF) without both streams or
/// with a package stream shorter than its size field; kErrEncryptedPackage (0x07370013) for any
/// other scheme (RC4, AES-256, agile) or a damaged description; compound-file codes; kErrNoMemory.
/// On failure *out is null and nothing is held.
OSTX_NODISCARD ResultCode gdw_encio_xml_init(const xls_pool* pool, gdw_io_enc_xml** out);
/// Derives the key from the password (UTF-16, zero-terminated; null: the pool's
/// default_password when it was set at init, else the fixed password [MS-OFFCRYPTO] prescribes
/// for files encrypted without a user password) and checks it against the verifier:
/// kErrXlxWrongPassword when it does not match, and then no scratch package is made. Otherwise
/// decrypts the package into a new scratch package, which must begin with "PK" (else
/// kErrEncryptedPackage, and it is removed).
OSTX_NODISCARD ResultCode gdw_encio_xml_check_passwd(gdw_io_enc_xml* layer,
                                                     const uint16_t* password);
/// A layer for saving into dest (a compound file's bytes, read and write): dest becomes a copy
/// of source's compound file whose "EncryptedPackage" is made anew and empty; the layer holds
/// source's key and an empty scratch package that the writer fills through layer->io.
/// kErrFailed for a destination without read or write; kErrMissingObject without a key.
OSTX_NODISCARD ResultCode gdw_encio_xml_open_from_encio(const xls_pool* pool, const zuv_io* dest,
                                                        const gdw_io_enc_xml* source,
                                                        gdw_io_enc_xml** out);
/// Encrypts the scratch package into "EncryptedPackage": its size as the 8-byte size field,
/// then the package in whole 16-byte blocks, the last padded with random bytes (a package of
/// 4,100 bytes is stored as 8 + 4,112 bytes).
OSTX_NODISCARD ResultCode gdw_encio_xml_flush(gdw_io_enc_xml* layer);
/// Closes the streams and the compound file, removes the scratch package, wipes the key, frees
/// the layer and clears the pointer. Null (or a null layer) is ignored.
void gdw_encio_xml_discard(gdw_io_enc_xml** layer);

/// The layer's zuv_io callbacks (ctx = the layer), over the scratch package: reads and writes
/// at an offset (a count of 0 moves nothing), its size (0 when it cannot be told), setting its
/// size. get_base answers io itself for kind zuv_io_kind_package_enc, else null.
uint32_t gdw_encio_xml_read(void* layer, void* buffer, uint32_t count, uint32_t offset,
                            ResultCode* error);
uint32_t gdw_encio_xml_write(void* layer, const void* data, uint32_t count, uint32_t offset,
                             ResultCode* error);
uint32_t gdw_encio_xml_get_size(void* layer);
OSTX_NODISCARD ResultCode gdw_encio_xml_change_size(void* layer, uint32_t size);
const zuv_io* gdw_encio_xml_get_base(const zuv_io* io, int32_t kind);

/// Creates the first free name of "noenc0000.tmp" to "noenc00fe.tmp" in the layer's folder,
/// exclusively, mode 0600, and opens it for reading and writing into *file (C heap).
/// kErrFileCannotCreate when all of them exist (no file is ever overwritten).
OSTX_NODISCARD ResultCode gdw_encio_xml_temp_file(const gdw_io_enc_xml* layer, VFile** file);
/// SHA-1 of first followed by second (second may be null) into digest (20 bytes); the hash
/// object is reset afterwards.
OSTX_NODISCARD ResultCode gdw_encio_xml_sha1(CSHA1* sha1, const uint8_t* first, uint32_t length,
                                             const uint8_t* second, uint32_t second_length,
                                             uint8_t* digest);
