// Document protection and encryption: the FIB's protection flags, the RC4 encryption header of
// an encrypted document, the password check and the per-block keys ([MS-OFFCRYPTO] 2.3.6, RC4
// encryption with header version 1.1), and the decryption of the streams into the working files
// and their encryption again on save.
//
// Decrypted content lives only in the working files of the document's own scratch folder. A
// save never encrypts a working file in place: each stream is encrypted into an unnamed file
// beside the working files, which becomes the stream and then goes, so no failure can leave
// ciphertext where the edits are.
#include <string.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/working-file.h"

namespace {

// The FIB's flags word ([MS-DOC] FibBase) and its protection bits.
constexpr unsigned kProtectionFlagsOffset = 10;
constexpr uint16_t kFlagEncrypted = 0x0100;
constexpr uint16_t kFlagReadOnlyRecommended = 0x0400;
constexpr uint16_t kFlagWriteReservation = 0x0800;
/// Header version bytes 01 00 01 00, read as a little-endian u32.
constexpr uint32_t kRc4HeaderVersion = 0x00010001;
/// The intermediate digest hashes this many copies of (5 bytes of H0, the 16-byte salt).
constexpr unsigned kSaltRounds = 16;

struct ProtectionStreamCloser {
    DHandleStruct* stream = nullptr;
    ~ProtectionStreamCloser() {
        if (stream)
            (void)OleCloseStream(&stream); // read-only: nothing to lose
    }
};

/// MD5 of a whole message. The core's MD5 leaves the padding to its caller (RFC 1321: 0x80,
/// zeros up to 56 mod 64, the bit count as eight little-endian bytes).
void Md5Message(const uint8_t* data, size_t length, MD5Context* context, uint8_t digest[16]) {
    MD5Init(context);
    MD5Update(context, data, unsigned(length));
    uint8_t pad[72] = {0x80};
    const unsigned tail = unsigned(length % 64);
    const unsigned padLength = tail < 56 ? 56 - tail : 120 - tail;
    const uint64_t bits = uint64_t(length) * 8;
    for (unsigned i = 0; i < 8; ++i)
        pad[padLength + i] = uint8_t(bits >> (8 * i));
    MD5Update(context, pad, padLength + 8);
    MD5StoreDigest(context);
    std::memcpy(digest, context->digest, 16);
}

/// XORs `length` bytes that start at stream offset `*offset` with the stream's key stream:
/// the key changes at every block boundary, the state carrying on within a block. Encrypts and
/// decrypts alike.
void CryptRun(const DWordModel& model, uint8_t* data, unsigned length, uint64_t* offset,
              uint32_t* block, Rc4State* state) {
    constexpr unsigned kBlock = DWordModel::kCryptBlockSize;
    while (length > 0) {
        const unsigned inBlock = unsigned(*offset % kBlock);
        const unsigned step = std::min(length, kBlock - inBlock);
        bmldecode(data, int(step), state);
        data += step;
        length -= step;
        *offset += step;
        if (*offset % kBlock == 0) {
            ++*block; // 32 bits: the counter wraps as the format's does
            model.MakeKey(*block, state);
        }
    }
}

/// The bytes of a stream that stay plain in the file.
unsigned PlainHeaderSize(const char* name) {
    if (std::strcmp(name, "WordDocument") == 0)
        return DWordModel::kPlainWordDocumentHeader;
    if (std::strcmp(name, "1Table") == 0 || std::strcmp(name, "0Table") == 0)
        return DWordModel::kPlainTableHeader;
    return 0;
}

/// The folder of a file's path ("" when it has none).
std::string FolderOf(const char* path) {
    if (!path)
        return {};
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, slash);
}

} // namespace

ResultCode DWordModel::CheckProtection(uint32_t* protection) {
    *protection = 0;
    uint8_t head[kProtectionFlagsOffset + 2] = {};
    unsigned long read = 0;
    {
        ProtectionStreamCloser s;
        OSTX_TRY(OleOpenStreamByName(m_storage, "WordDocument", &s.stream));
        OSTX_TRY(OleReadStream(s.stream, sizeof head, reinterpret_cast<char*>(head), &read));
    }
    if (read < sizeof head)
        return kErrWordNotRecognized;
    const uint16_t flags = get_ule16(head + kProtectionFlagsOffset);
    if (flags & kFlagEncrypted) {
        *protection |= kProtectEncrypted;
        OSTX_TRY(GetEncryptionInformation());
        if (m_encryptionVersion != kRc4HeaderVersion)
            return kErrWordEncryptionUnsupported;
    }
    if (flags & kFlagReadOnlyRecommended)
        *protection |= kProtectReadOnlyRecommended;
    if (flags & kFlagWriteReservation)
        *protection |= kProtectWriteReservation;
    return kResultOk;
}

ResultCode DWordModel::GetEncryptionInformation() {
    uint8_t header[kEncryptionHeaderSize] = {};
    unsigned long read = 0;
    {
        ProtectionStreamCloser s;
        OSTX_TRY(OleOpenStreamByName(m_storage, m_tableFlag ? "1Table" : "0Table", &s.stream));
        OSTX_TRY(OleReadStream(s.stream, sizeof header, reinterpret_cast<char*>(header), &read));
    }
    ByteReader r(header, read);
    const uint32_t version = r.U32LE();
    r.Read(m_salt, sizeof m_salt);
    r.Read(m_verifier, sizeof m_verifier);
    r.Read(m_verifierHash, sizeof m_verifierHash);
    // A table stream too short for the header names no scheme that can be read.
    m_encryptionVersion = r.ok() ? version : 0xFFFFFFFFu;
    return kResultOk;
}

bool DWordModel::CheckPassword(VString* password) {
    WipeKeyMaterial();
    if (!password || m_encryptionVersion != kRc4HeaderVersion)
        return false;
    // The key derivation hashes the password's UTF-16LE bytes without a terminator. A narrow
    // string without an encoding of its own is taken as UTF-8.
    VString text;
    if (password->GetEncoding() == VString::kEncodeNone) {
        if (text.SetString(password->GetNarrowStringPointer(), password->GetNumBytes(),
                           VString::kEncodeUTF8) != kResultOk)
            return false;
    } else if (text.Copy(*password) != kResultOk) {
        return false;
    }
    const unsigned units = text.GetNumChars();
    // Word's own limit is 15 characters; the digest itself takes any length, so a longer
    // password that another program set still opens its document.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(units) * 2 + 1]);
    if (!bytes)
        return false;
    for (unsigned i = 0; i < units; ++i) {
        const uint16_t unit = text.GetUCharAt(i);
        bytes[2 * i] = uint8_t(unit);
        bytes[2 * i + 1] = uint8_t(unit >> 8);
    }
    MD5Context context{};
    uint8_t h0[16];
    Md5Message(bytes.get(), size_t(units) * 2, &context, h0);
    explicit_bzero(bytes.get(), size_t(units) * 2);

    uint8_t rounds[kSaltRounds * 21];
    for (unsigned i = 0; i < kSaltRounds; ++i) {
        std::memcpy(rounds + 21 * i, h0, 5);
        std::memcpy(rounds + 21 * i + 5, m_salt, 16);
    }
    uint8_t intermediate[16];
    Md5Message(rounds, sizeof rounds, &m_keyContext, intermediate);
    std::memcpy(m_truncatedHash, intermediate, sizeof m_truncatedHash);
    MakeKey(0, &m_block0Key);

    // The verifier and its hash are one run of block 0's key stream.
    Rc4State state = m_block0Key;
    uint8_t verifier[16];
    uint8_t verifierHash[16];
    std::memcpy(verifier, m_verifier, 16);
    std::memcpy(verifierHash, m_verifierHash, 16);
    bmldecode(verifier, 16, &state);
    bmldecode(verifierHash, 16, &state);
    uint8_t check[16];
    MD5Context checkContext{};
    Md5Message(verifier, sizeof verifier, &checkContext, check);
    const bool right = std::memcmp(check, verifierHash, 16) == 0;

    explicit_bzero(h0, sizeof h0);
    explicit_bzero(rounds, sizeof rounds);
    explicit_bzero(intermediate, sizeof intermediate);
    explicit_bzero(&state, sizeof state);
    explicit_bzero(verifier, sizeof verifier);
    explicit_bzero(verifierHash, sizeof verifierHash);
    explicit_bzero(&checkContext, sizeof checkContext);
    explicit_bzero(&context, sizeof context);
    if (!right) {
        WipeKeyMaterial();
        return false;
    }
    m_keyReady = true;
    return true;
}

void DWordModel::MakeKey(uint32_t block, Rc4State* state) const {
    uint8_t seed[9];
    std::memcpy(seed, m_truncatedHash, 5);
    for (unsigned i = 0; i < 4; ++i)
        seed[5 + i] = uint8_t(block >> (8 * i));
    MD5Context context{};
    uint8_t key[16];
    Md5Message(seed, sizeof seed, &context, key);
    prepare_key(key, 16, state);
    explicit_bzero(seed, sizeof seed);
    explicit_bzero(key, sizeof key);
    explicit_bzero(&context, sizeof context);
}

void DWordModel::WipeKeyMaterial() {
    m_keyReady = false;
    explicit_bzero(m_truncatedHash, sizeof m_truncatedHash);
    explicit_bzero(&m_keyContext, sizeof m_keyContext);
    explicit_bzero(&m_block0Key, sizeof m_block0Key);
}

ResultCode DWordModel::DecryptStream(VFile* target, const char* name, char* buffer,
                                     unsigned bufferSize) {
    if (!target || !name || !buffer || bufferSize == 0)
        return kErrBadArgument;
    if (!m_keyReady)
        return kErrModelPasswordNeeded;
    ProtectionStreamCloser s;
    OSTX_TRY(OleOpenStreamByName(m_storage, name, &s.stream));
    unsigned start = 0;
    OSTX_TRY(target->Tell(&start));
    Rc4State state = m_block0Key;
    uint64_t offset = 0;
    uint32_t block = 0;
    ResultCode rc = kResultOk;
    for (;;) {
        unsigned long read = 0;
        rc = OleReadStream(s.stream, bufferSize, buffer, &read);
        if (rc != kResultOk || read == 0)
            break;
        CryptRun(*this, reinterpret_cast<uint8_t*>(buffer), unsigned(read), &offset, &block,
                 &state);
        rc = target->Write(unsigned(read), buffer);
        if (rc != kResultOk)
            break;
    }
    explicit_bzero(&state, sizeof state);
    // The plain header was never encrypted: the stream's own bytes go back over it.
    const unsigned plain = PlainHeaderSize(name);
    if (rc == kResultOk && plain > 0 && offset > 0) {
        unsigned long read = 0;
        rc = OleSeekStream(s.stream, 0, 0);
        if (rc == kResultOk)
            rc = OleReadStream(s.stream, std::min<uint64_t>(plain, offset), buffer, &read);
        if (rc == kResultOk)
            rc = target->Seek(start);
        if (rc == kResultOk)
            rc = target->Write(unsigned(read), buffer);
        if (rc == kResultOk)
            rc = target->Seek(unsigned(start + offset));
    }
    // The buffer is the caller's copy buffer: no decrypted bytes stay in it.
    explicit_bzero(buffer, bufferSize);
    return rc;
}

ResultCode DWordModel::EncryptWorkingFile(VFile* working, unsigned plainHeader, VFile* out) {
    if (!working || !out)
        return kErrBadArgument;
    if (!m_keyReady)
        return kErrModelPasswordNeeded;
    unsigned size = 0;
    unsigned position = 0;
    OSTX_TRY(working->FlushBuffer());
    OSTX_TRY(working->GetFileSize(&size));
    OSTX_TRY(working->Tell(&position));
    unsigned bufferSize = 60000;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
    if (!buffer) {
        bufferSize = 30000;
        buffer.reset(new (std::nothrow) uint8_t[bufferSize]);
    }
    if (!buffer)
        return kErrModelNoMemory;
    const unsigned header = std::min(plainHeader, size);
    uint8_t plain[kPlainWordDocumentHeader > kPlainTableHeader ? kPlainWordDocumentHeader
                                                               : kPlainTableHeader] = {};
    if (header > sizeof plain)
        return kErrBadArgument;
    Rc4State state = m_block0Key;
    uint64_t offset = 0;
    uint32_t block = 0;
    ResultCode rc = working->Seek(0);
    if (rc == kResultOk)
        rc = out->Seek(0);
    for (unsigned left = size; rc == kResultOk && left > 0;) {
        const unsigned n = std::min(left, bufferSize);
        rc = working->Read(n, buffer.get());
        if (rc != kResultOk)
            break;
        if (offset < header)
            std::memcpy(plain + offset, buffer.get(), std::min<uint64_t>(header - offset, n));
        CryptRun(*this, buffer.get(), n, &offset, &block, &state);
        rc = out->Write(n, buffer.get());
        left -= n;
    }
    explicit_bzero(&state, sizeof state);
    explicit_bzero(buffer.get(), bufferSize);
    if (rc == kResultOk && header > 0) {
        rc = out->Seek(0);
        if (rc == kResultOk)
            rc = out->Write(header, plain);
    }
    if (rc == kResultOk)
        rc = out->FlushBuffer();
    explicit_bzero(plain, sizeof plain);
    // The working file is left where its owner had it.
    const ResultCode back = working->Seek(position);
    return rc != kResultOk ? rc : back;
}

ResultCode DWordModel::WrapEncryptedStream(DHandleStruct* storage, const char* name,
                                           VFile* working) {
    if (!storage || !name || !working)
        return kErrBadArgument;
    // Beside the working files, unnamed: it needs no removal, not even after a crash.
    std::string folder = FolderOf(working->GetPath());
    if (folder.empty())
        OSTX_TRY(ScratchGetProcessTempFolder(&folder));
    VFile sealed;
    OSTX_TRY(sealed.OpenAnonymous(folder.c_str()));
    ResultCode rc = EncryptWorkingFile(working, PlainHeaderSize(name), &sealed);
    if (rc == kResultOk)
        rc = OleCreateStream(storage, name, &sealed);
    const ResultCode closed = sealed.Close();
    return rc != kResultOk ? rc : closed;
}

bool DWordModel::WorkingFilesHoldDecryptedContent() {
    if (m_protection & kProtectEncrypted)
        return true;
    // A suspended document is discarded without being opened: its own FIB head tells.
    char name[kWorkingFileNameSize];
    VFile file;
    bool exists = false;
    if (!m_extender || GenerateTempFileName(name, kWordDocumentFileName) != kResultOk ||
        m_extender->InitWorkingFile(&file, name) != kResultOk || file.Exists(&exists) != kResultOk)
        return true;
    if (!exists)
        return false;
    if (file.Open(VFile::kRead) != kResultOk)
        return true;
    uint8_t head[kProtectionFlagsOffset + 2] = {};
    unsigned got = 0;
    const ResultCode rc = file.Read(sizeof head, head, &got);
    (void)file.Close(); // read only
    if ((rc != kResultOk && rc != kErrFileEnd) || got < sizeof head)
        return true;
    return (get_ule16(head + kProtectionFlagsOffset) & kFlagEncrypted) != 0;
}
