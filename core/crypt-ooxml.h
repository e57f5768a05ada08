// Office Open XML standard encryption ([MS-OFFCRYPTO] 2.3.4.5 to 2.3.4.9: AES-128, SHA-1,
// ECB). A password-protected package is a compound file holding "EncryptionInfo" (how it was
// encrypted: salt and password verifier) and "EncryptedPackage" (the package's size and the
// package encrypted in 16-byte blocks). DXMLEncryption recognises such a file, checks a
// password, decrypts the package into a working file or into a file the caller has open, and
// encrypts an edited package back under the same key. Only the standard variant with AES-128
// and SHA-1 is read; agile encryption (version 4.4) and every other variant count as a bad
// file (kErrEncryptedPackage).
//
// Nothing is reported as decrypted, nor encrypted, unless it is a readable ZIP package: its
// central directory opens and every entry inflates to its recorded size and CRC-32 (through
// core/zip.h). A wrong key, damaged ciphertext or a plain file that is no package gives
// kErrEncryptedPackage; a failure to read or write a file is handed up as it came.
//
// Passwords are VStrings of any encoding; the key is derived from their UTF-16LE form
// ([MS-OFFCRYPTO] 2.3.4.7), to which CheckPassword, CalculateEncryptionKey and
// CreateEncryption convert the caller's string in place. The empty string is a password like
// any other (the format allows it): it is neither refused nor treated as "no password".
//
// Decrypted bytes are secret: the working file that receives them is created with mode 0600,
// is expected to lie in the document's private scratch folder, is deleted again when a
// decryption fails and when the object is destroyed. The password and the derived key are
// never logged, and the key is wiped when the object goes.
#pragma once

#include <cstdint>

#include "core/crypt-sha1.h"
#include "core/handle.h"
#include "core/result.h"

class IFreeSpaceChecker;
class VFile;
class VString;

class DXMLEncryption {
public:
    /// The chunk size the engines pass to DecryptXMLFile and EncryptXMLFile.
    static constexpr unsigned kDefaultChunkSize = 20480;
    /// The largest chunk size accepted: the two chunk buffers stay small whatever the caller.
    static constexpr unsigned kMaxChunkSize = 1u << 24;
    /// The largest "EncryptionInfo" stream read.
    static constexpr unsigned kMaxInfoSize = 20480;

    DXMLEncryption();
    /// Closes the storage, deletes the working file from disk (the encrypted file stays) and
    /// wipes the key.
    ~DXMLEncryption();
    DXMLEncryption(const DXMLEncryption&) = delete;
    DXMLEncryption& operator=(const DXMLEncryption&) = delete;

    /// True when file is a compound file with both "EncryptionInfo" and "EncryptedPackage".
    /// The file keeps its open state: a closed one is opened and closed again, an open one is
    /// read where it stands and is open in its mode at its position again (a file open for
    /// reading that is no compound file is not opened anew). Anything that is not such a file
    /// is simply "not encrypted": the result is 0 in every case but a null argument and an open
    /// file that cannot be put back as it was.
    OSTX_NODISCARD static ResultCode RecognizeEncryptedFile(VFile* file, bool* encrypted);
    /// True when the open compound file `storage` (its root) holds both streams.
    static bool HoldsEncryptedPackage(DHandleStruct* storage);

    /// Binds the encrypted file and the working file that will receive the plain package (both
    /// are closed; the object keeps files naming the same paths), opens the compound file and
    /// reads "EncryptionInfo". checker may be null.
    OSTX_NODISCARD ResultCode InitEncryption(VFile* encrypted, VFile* working,
                                             IFreeSpaceChecker* checker);
    /// Opens the encrypted file as a compound file for reading; kErrBadArgument when it is none.
    OSTX_NODISCARD ResultCode InitOleStream();
    /// Reads and checks "EncryptionInfo" and keeps its salt and verifier.
    OSTX_NODISCARD ResultCode GetEncryptionInfo();
    /// The same for an "EncryptionInfo" stream the caller has read (at most kMaxInfoSize
    /// bytes), for layers that reach the compound file by other means.
    OSTX_NODISCARD ResultCode SetEncryptionInfo(const uint8_t* info, unsigned size);
    /// The key of the password CheckPassword accepted, for a layer that deciphers the package
    /// itself; false (key untouched) while no password is verified.
    bool GetVerifiedKey(uint8_t key[16]) const;

    /// Why the last reading of "EncryptionInfo" refused it (kErrEncryptedPackage): a
    /// well-formed description of another scheme (agile or extensible encryption, another
    /// cipher, hash, key size or provider, keys kept outside), or damage (a stream cut short,
    /// sizes that do not fit, a version that no scheme has, a provider name without its end).
    enum class InfoProblem : uint8_t { kNone, kUnsupported, kDamaged };
    InfoProblem GetInfoProblem() const { return m_infoProblem; }

    /// Derives the key from password and checks it against the file's verifier. A wrong
    /// password is not a failure: 0 with *correct false. The password string is converted to
    /// UTF-16LE as a side effect.
    OSTX_NODISCARD ResultCode CheckPassword(VString* password, bool* correct);
    /// The 16-byte key of [MS-OFFCRYPTO] 2.3.4.7 (SHA-1, 50,000 rounds) from the salt.
    OSTX_NODISCARD ResultCode CalculateEncryptionKey(VString* password);
    /// SHA-1 of a followed by b (b may be null) into out (20 bytes).
    OSTX_NODISCARD ResultCode CalculateSHA1(const uint8_t* a, unsigned aLength, const uint8_t* b,
                                            unsigned bLength, uint8_t* out);

    /// Decrypts "EncryptedPackage" into the working file (created or truncated, mode 0600) and
    /// closes it. chunkSize must be a non-zero multiple of 16 (at most kMaxChunkSize) and the
    /// password verified, else kErrBadArgument. A package whose recorded size does not fit the
    /// stream, that decrypts to another size or to no readable ZIP package gives
    /// kErrEncryptedPackage; on any failure the working file is deleted.
    OSTX_NODISCARD ResultCode DecryptXMLFile(unsigned chunkSize);
    /// Decrypts "EncryptedPackage" straight into out, a file the caller has open for reading and
    /// writing (a SafeSave file, say): the package is written from offset 0, the file is cut to
    /// the package's size and checked as a ZIP package before the call returns, so the caller
    /// commits only a checked package. out stays open. Arguments and failures as for
    /// DecryptXMLFile; on a failure out is cut to zero bytes (no partial plain text stays in it)
    /// and the caller must discard it. No working file is needed.
    OSTX_NODISCARD ResultCode DecryptXMLFileTo(VFile* out, unsigned chunkSize);

    /// Encrypts plain through the scratch file and replaces "EncryptedPackage" of the encrypted
    /// file in place; "EncryptionInfo" stays. plain must be a readable ZIP package (an empty
    /// file, or one that is no package, gives kErrEncryptedPackage and changes nothing): only a
    /// package can be opened again after decryption. Needs a key (a correct CheckPassword or
    /// CreateEncryption), else kErrBadArgument. Before success is reported the compound file
    /// is read back: its "EncryptionInfo" must be the same and "EncryptedPackage" must have
    /// the size written (else kErrEncryptedPackage, or the compound-file reader's code). Editing is
    /// in place: callers saving a user's file point the object at a fresh copy first
    /// (SetTargetFile). The scratch file is deleted afterwards.
    OSTX_NODISCARD ResultCode EncryptXMLFile(VFile* plain, VFile* scratch, unsigned chunkSize);
    /// Makes the next EncryptXMLFile write into target's path (a copy of the compound file).
    OSTX_NODISCARD ResultCode SetTargetFile(VFile* target);

    /// Starts a new encryption: a fresh random salt and verifier for password, and a new
    /// compound file at target's path (created or truncated) holding only "EncryptionInfo".
    /// The object is then bound to target as by SetTargetFile, ready for EncryptXMLFile.
    /// checker may be null.
    OSTX_NODISCARD ResultCode CreateEncryption(VFile* target, VString* password,
                                               IFreeSpaceChecker* checker);

private:
    OSTX_NODISCARD ResultCode ParseEncryptionInfo(const uint8_t* info, unsigned size);
    OSTX_NODISCARD ResultCode EncryptPackage(VFile* plain, VFile* scratch, unsigned chunkSize,
                                             uint32_t* streamSize);
    OSTX_NODISCARD ResultCode CheckWritten(uint32_t streamSize);
    OSTX_NODISCARD ResultCode DecryptInto(VFile* out, unsigned chunkSize, bool createPrivate);
    OSTX_NODISCARD ResultCode DecryptPackage(DHandleStruct* stream, uint32_t plainSize, VFile* out,
                                             uint8_t* in, uint8_t* buffer, unsigned chunkSize);
    OSTX_NODISCARD ResultCode AskForSpace(uint64_t bytes);
    void CloseStorage();
    void DeleteWorkingFile();

    DHandleStruct* m_storage = nullptr;
    VFile* m_encryptedFile = nullptr;
    VFile* m_workingFile = nullptr;
    IFreeSpaceChecker* m_freeSpace = nullptr;
    uint8_t m_salt[16] = {};
    uint8_t m_encryptedVerifier[16] = {};
    uint8_t m_encryptedVerifierHash[32] = {};
    uint8_t m_key[16] = {};
    bool m_infoRead = false;
    InfoProblem m_infoProblem = InfoProblem::kNone;
    bool m_passwordVerified = false;
    CSHA1 m_sha1;
};
