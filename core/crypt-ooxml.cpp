#include "core/crypt-ooxml.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/crypt-aes.h"
#include "core/freespace.h"
#include "core/random.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"

namespace {

constexpr const char* kInfoStream = "EncryptionInfo";
constexpr const char* kPackageStream = "EncryptedPackage";

// [MS-OFFCRYPTO] 2.3.2 and 2.3.4.5: the one variant accepted.
constexpr uint32_t kFlagCryptoApi = 0x04;
constexpr uint32_t kFlagExternal = 0x10;
constexpr uint32_t kFlagAes = 0x20;
constexpr uint32_t kAlgAes128 = 0x660E;
constexpr uint32_t kAlgSha1 = 0x8004;
constexpr uint32_t kProviderAes = 0x18;
constexpr uint32_t kKeyBits = 128;
constexpr uint32_t kSaltSize = 16;
constexpr uint32_t kSha1Size = 20;
constexpr unsigned kSpinCount = 50000;

// Offsets in "EncryptionInfo": the version, the flags and the header size come first, then
// the header of eight 32-bit fields and the provider name, then the verifier.
constexpr unsigned kHeaderStart = 12;
constexpr unsigned kHeaderFixedSize = 32;
constexpr unsigned kVerifierSize = 4 + 16 + 16 + 4 + 32;

// The provider name that standard AES encryption records ([MS-OFFCRYPTO] 2.3.4.5).
constexpr const char* kProviderName = "Microsoft Enhanced RSA and AES Cryptographic Provider";

void PutLe32(uint32_t v, uint8_t* p) {
    put_le32(v, p);
}

// Keys, hashes and decrypted bytes are cleared through a volatile pointer so that the
// compiler cannot drop the stores as dead.
void Wipe(void* p, size_t n) {
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--)
        *v++ = 0;
}

/// A heap buffer that wipes itself: the chunk buffers hold plain package bytes.
class SecretBuffer {
public:
    explicit SecretBuffer(size_t size) : m_data(new (std::nothrow) uint8_t[size]), m_size(size) {}
    ~SecretBuffer() {
        if (m_data)
            Wipe(m_data.get(), m_size);
    }
    uint8_t* get() const { return m_data.get(); }

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_size;
};

/// Creates or truncates path as a file only its owner can read (0600), also when it existed
/// with wider permissions.
ResultCode CreatePrivateFile(const char* path) {
    if (!path)
        return kErrBadArgument;
    VFileIo& io = *VFile::GetIo();
    int fd = io.OpenFd(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return ErrnoToResult(errno, kErrFileCannotCreate);
    // Through the descriptor, so that the mode lands on the file opened, not on whatever the
    // name points at by now.
    ResultCode rc = ::fchmod(fd, 0600) == 0 ? kResultOk : kErrFileCannotCreate;
    if (io.CloseFd(fd) != 0 && rc == kResultOk)
        rc = ErrnoToResult(errno, kErrFileCannotCreate);
    return rc;
}

/// Removes a file of ours. A removal that fails is tried once more with unlink(2) directly, so
/// that a passing failure leaves neither plain text nor a stray file; a failure is reported
/// only while the file is still there.
ResultCode RemoveFile(VFile* file) {
    const std::string path = file->GetPath() ? file->GetPath() : "";
    ResultCode rc = file->Destroy();
    if (rc != kResultOk && !path.empty() && (::unlink(path.c_str()) == 0 || errno == ENOENT))
        rc = kResultOk;
    return rc;
}

/// Lets go of a temporary file (VFile::Init()), which removes it, with the same second try.
ResultCode ReleaseTemporary(VFile* file) {
    const std::string path = file->GetPath() ? file->GetPath() : "";
    ResultCode rc = file->UnInit();
    if (rc != kResultOk && !path.empty() && (::unlink(path.c_str()) == 0 || errno == ENOENT))
        rc = kResultOk;
    return rc;
}

bool ValidChunkSize(unsigned size) {
    return size > 0 && size % 16 == 0 && size <= DXMLEncryption::kMaxChunkSize;
}

/// Closes a stream handle if there is one.
struct StreamCloser {
    DHandleStruct* stream = nullptr;
    ~StreamCloser() {
        if (stream)
            (void)OleCloseStream(&stream); // clean-up of a stream only read
    }
};

// The ZIP library reads the package through these callbacks over a VFile that is already open
// and stays open: the caller's file (a SafeSave file, say) must not be closed under it.
struct PackageIo {
    VFile* file;
    ResultCode lastError;
};

PackageIo* Io(void* opaque) {
    return static_cast<PackageIo*>(opaque);
}

void* PackageOpen(void* opaque, const char*, int mode) {
    if ((mode & ZipModeAccessMask) != ZipModeRead || (mode & ZipModeCreate))
        return nullptr; // reading only
    return Io(opaque)->file;
}

uint32_t PackageRead(void* opaque, void*, void* buffer, uint32_t size) {
    unsigned got = 0;
    ResultCode rc = Io(opaque)->file->Read(size, buffer, &got);
    if (rc != kResultOk)
        Io(opaque)->lastError = rc;
    return got;
}

uint32_t PackageWrite(void*, void*, const void*, uint32_t) {
    return 0;
}

uint32_t PackageTell(void* opaque, void*) {
    unsigned position = 0;
    ResultCode rc = Io(opaque)->file->Tell(&position);
    if (rc != kResultOk)
        Io(opaque)->lastError = rc;
    return position;
}

int PackageSeek(void* opaque, void*, uint32_t offset, int origin) {
    VFile* f = Io(opaque)->file;
    ResultCode rc = kErrBadArgument;
    if (origin == ZipSeekSet)
        rc = f->Seek(unsigned(offset));
    else if (origin == ZipSeekCur)
        rc = f->Seek(VFile::kFromCurrent, int(offset));
    else if (origin == ZipSeekEnd)
        rc = f->Seek(VFile::kFromEnd, int(offset));
    if (rc != kResultOk)
        Io(opaque)->lastError = rc;
    return rc == kResultOk ? 0 : -1;
}

int PackageClose(void*, void*) {
    return 0;
}

int PackageError(void* opaque, void*) {
    return Io(opaque)->lastError != kResultOk;
}

/// What a failed package check reports: the file's own failure when reading failed (the bytes
/// may be fine), running out of memory as such, and anything else as a bad package. Running
/// into the end of the file is damage, not an I/O failure.
ResultCode PackageFailure(const PackageIo& io, int zipError) {
    if (io.lastError != kResultOk && io.lastError != kErrFileEnd)
        return io.lastError;
    if (zipError == ZipInternalError)
        return kErrNoMemory;
    return kErrEncryptedPackage;
}

/// Checks that file (open for reading) holds a readable ZIP package: the central directory
/// opens, it lists at least one entry, and every entry inflates to its recorded size with its
/// recorded CRC-32. The work is bounded by the entries' recorded sizes.
ResultCode CheckPackage(VFile* file, uint8_t* buffer, unsigned bufferSize) {
    PackageIo io{file, kResultOk};
    ZipIoCallbacks callbacks{PackageOpen,  PackageRead,  PackageWrite, PackageTell, PackageSeek,
                             PackageClose, PackageError, nullptr,      &io};
    int err = ZipOk;
    UnzipArchive* zip = unzOpen2WithError("package", &callbacks, &err);
    if (!zip)
        return PackageFailure(io, err == ZipOk ? ZipBadArchive : err);
    uint32_t entries = 0;
    uint32_t commentLength = 0;
    err = unzGetGlobalInfo(zip, &entries, &commentLength);
    if (err == ZipOk && entries == 0)
        err = ZipBadArchive; // a package holds at least its content types
    uint32_t seen = 0;
    if (err == ZipOk) {
        for (err = unzGoToFirstFile(zip); err == ZipOk; err = unzGoToNextFile(zip)) {
            ++seen;
            err = unzOpenCurrentFile(zip);
            if (err != ZipOk)
                break;
            int got = 0;
            while ((got = unzReadCurrentFile(zip, buffer, bufferSize)) > 0) {
            }
            // Only an entry read to its end gets its CRC-32 compared.
            const int closeErr = unzCloseCurrentFile(zip);
            err = got < 0 ? got : closeErr;
            if (err != ZipOk)
                break;
        }
        if (err == ZipEndOfList)
            err = seen == entries ? ZipOk : ZipBadArchive;
    }
    (void)unzClose(zip); // our close callback does nothing: the file stays open for the caller
    return err == ZipOk ? kResultOk : PackageFailure(io, err);
}

} // namespace

DXMLEncryption::DXMLEncryption() = default;

DXMLEncryption::~DXMLEncryption() {
    CloseStorage();
    DeleteWorkingFile();
    delete m_encryptedFile;
    m_encryptedFile = nullptr;
    Wipe(m_key, sizeof(m_key));
    Wipe(m_salt, sizeof(m_salt));
    Wipe(m_encryptedVerifier, sizeof(m_encryptedVerifier));
    Wipe(m_encryptedVerifierHash, sizeof(m_encryptedVerifierHash));
}

void DXMLEncryption::CloseStorage() {
    if (m_storage) {
        (void)OleCloseStorage(m_storage); // nothing to report to here
        m_storage = nullptr;
    }
}

void DXMLEncryption::DeleteWorkingFile() {
    if (!m_workingFile)
        return;
    // Called where nothing can be reported (the destructor, a new binding): the second try
    // inside RemoveFile is all there is.
    (void)RemoveFile(m_workingFile);
    delete m_workingFile;
    m_workingFile = nullptr;
}

bool DXMLEncryption::HoldsEncryptedPackage(DHandleStruct* storage) {
    DHandleStruct* info = nullptr;
    DHandleStruct* package = nullptr;
    const bool both = storage && OleOpenStreamByName(storage, kInfoStream, &info) == kResultOk &&
                      info && OleOpenStreamByName(storage, kPackageStream, &package) == kResultOk &&
                      package;
    if (info)
        (void)OleCloseStream(&info); // opened for reading only
    if (package)
        (void)OleCloseStream(&package); // opened for reading only
    return both;
}

ResultCode DXMLEncryption::RecognizeEncryptedFile(VFile* file, bool* encrypted) {
    if (!file || !encrypted)
        return kErrBadArgument;
    *encrypted = false;
    const VFile::OpenMode entryMode = file->GetOpenMode();
    unsigned entryPosition = 0;
    if (entryMode != VFile::kClosed) {
        OSTX_TRY(file->Tell(&entryPosition));
        // Most files are no compound file at all: those are answered without a new open.
        const bool compound = OleIsDocFile(file);
        if (!compound || entryMode != VFile::kRead) {
            if (compound)
                OSTX_TRY(file->Close()); // the compound-file reader opens it for reading
            else
                return file->Seek(entryPosition);
        }
    }
    DHandleStruct* storage = nullptr;
    if (OleOpenDocFile(file, kOleModeRead, &storage) == kResultOk && storage) {
        *encrypted = HoldsEncryptedPackage(storage);
        (void)OleCloseStorage(storage); // opened for reading only; closes the file
    }
    if (entryMode == VFile::kClosed)
        return file->GetOpenMode() == VFile::kClosed ? kResultOk : file->Close();
    if (file->GetOpenMode() == VFile::kClosed)
        OSTX_TRY(file->Open(entryMode));
    return file->Seek(entryPosition);
}

ResultCode DXMLEncryption::InitEncryption(VFile* encrypted, VFile* working,
                                          IFreeSpaceChecker* checker) {
    if (!encrypted || !working)
        return kErrBadArgument;
    // A second binding starts from nothing.
    CloseStorage();
    DeleteWorkingFile();
    delete m_encryptedFile;
    m_encryptedFile = nullptr;
    m_infoRead = false;
    m_passwordVerified = false;
    Wipe(m_key, sizeof(m_key));

    m_freeSpace = checker;
    m_encryptedFile = new (std::nothrow) VFile();
    m_workingFile = new (std::nothrow) VFile();
    if (!m_encryptedFile || !m_workingFile)
        return kErrNoMemory;
    OSTX_TRY(encrypted->Close());
    OSTX_TRY(working->Close());
    OSTX_TRY(m_encryptedFile->Init(encrypted));
    OSTX_TRY(m_workingFile->Init(working));
    OSTX_TRY(InitOleStream());
    return GetEncryptionInfo();
}

ResultCode DXMLEncryption::InitOleStream() {
    if (m_storage)
        return kResultOk;
    if (!m_encryptedFile)
        return kErrBadArgument;
    if (OleOpenDocFile(m_encryptedFile, kOleModeRead, &m_storage) != kResultOk || !m_storage) {
        m_storage = nullptr;
        return kErrBadArgument;
    }
    return kResultOk;
}

ResultCode DXMLEncryption::GetEncryptionInfo() {
    OSTX_TRY(InitOleStream());
    StreamCloser info;
    OSTX_TRY(OleOpenStreamByName(m_storage, kInfoStream, &info.stream));
    const unsigned long size = OleGetStreamSize(info.stream);
    m_infoProblem = InfoProblem::kDamaged;
    uint8_t buffer[kMaxInfoSize];
    unsigned long read = 0;
    const unsigned long wanted = size > kMaxInfoSize ? 8 : size;
    if (wanted > 0)
        OSTX_TRY(OleReadStream(info.stream, wanted, reinterpret_cast<char*>(buffer), &read));
    if (read != wanted)
        return kErrEncryptedPackage;
    if (size > kMaxInfoSize) {
        // Only an agile description (XML) may run this long.
        if (read >= 4 && get_le16(buffer) == 4 && get_le16(buffer + 2) == 4)
            m_infoProblem = InfoProblem::kUnsupported;
        return kErrEncryptedPackage;
    }
    return ParseEncryptionInfo(buffer, unsigned(size));
}

ResultCode DXMLEncryption::SetEncryptionInfo(const uint8_t* info, unsigned size) {
    if (!info && size)
        return kErrBadArgument;
    m_infoRead = false;
    m_passwordVerified = false;
    if (size > kMaxInfoSize) {
        m_infoProblem = InfoProblem::kUnsupported;
        return kErrEncryptedPackage;
    }
    return ParseEncryptionInfo(info, size);
}

bool DXMLEncryption::GetVerifiedKey(uint8_t key[16]) const {
    if (!m_passwordVerified || !key)
        return false;
    std::memcpy(key, m_key, sizeof(m_key));
    return true;
}

ResultCode DXMLEncryption::ParseEncryptionInfo(const uint8_t* info, unsigned size) {
    m_infoRead = false;
    // Every refusal below is damage unless it says otherwise.
    m_infoProblem = InfoProblem::kDamaged;
    ByteReader r(info, size);
    // Version 2.2, 3.2 or 4.2 is standard encryption; 4.4 is agile, 3.3 and 4.3 extensible.
    const uint16_t major = r.U16LE();
    const uint16_t minor = r.U16LE();
    if (r.ok() && ((major == 4 && minor == 4) || ((major == 3 || major == 4) && minor == 3)))
        m_infoProblem = InfoProblem::kUnsupported;
    const uint32_t flags = r.U32LE();
    const uint32_t headerSize = r.U32LE();
    if (!r.ok() || minor != 2 || major < 2 || major > 4)
        return kErrEncryptedPackage;
    if ((flags & (kFlagCryptoApi | kFlagAes)) != (kFlagCryptoApi | kFlagAes) ||
        (flags & kFlagExternal)) {
        m_infoProblem = InfoProblem::kUnsupported;
        return kErrEncryptedPackage;
    }

    // The header (fixed fields, then the provider name) runs for headerSize bytes; the
    // verifier follows it. Both must lie inside the stream. The name is informative only
    // ([MS-OFFCRYPTO] 2.3.2): writers that leave it out end the header with the fixed fields.
    if (headerSize < kHeaderFixedSize || headerSize > r.remaining() ||
        r.remaining() - headerSize < kVerifierSize)
        return kErrEncryptedPackage;
    ByteReader header = r.Sub(headerSize);
    header.Skip(8); // flags again, reserved
    const uint32_t algorithm = header.U32LE();
    const uint32_t hashAlgorithm = header.U32LE();
    const uint32_t keyBits = header.U32LE();
    const uint32_t provider = header.U32LE();
    header.Skip(8); // reserved
    if (!header.ok())
        return kErrEncryptedPackage;
    if (algorithm != kAlgAes128 || hashAlgorithm != kAlgSha1 || keyBits != kKeyBits ||
        provider != kProviderAes) {
        m_infoProblem = InfoProblem::kUnsupported;
        return kErrEncryptedPackage;
    }

    // The provider name is UTF-16 ended by a zero unit inside the header, or absent.
    bool terminated = !header.Has(1);
    while (header.Has(2)) {
        if (header.U16LE() == 0) {
            terminated = true;
            break;
        }
    }
    if (!terminated)
        return kErrEncryptedPackage;

    const uint32_t saltSize = r.U32LE();
    uint8_t salt[16], verifier[16], verifierHash[32];
    r.Read(salt, sizeof(salt));
    r.Read(verifier, sizeof(verifier));
    const uint32_t hashSize = r.U32LE();
    r.Read(verifierHash, sizeof(verifierHash));
    if (!r.ok() || saltSize != kSaltSize || hashSize != kSha1Size)
        return kErrEncryptedPackage;
    std::memcpy(m_salt, salt, sizeof(salt));
    std::memcpy(m_encryptedVerifier, verifier, sizeof(verifier));
    std::memcpy(m_encryptedVerifierHash, verifierHash, sizeof(verifierHash));
    m_infoRead = true;
    m_infoProblem = InfoProblem::kNone;
    return kResultOk;
}

ResultCode DXMLEncryption::CalculateSHA1(const uint8_t* a, unsigned aLength, const uint8_t* b,
                                         unsigned bLength, uint8_t* out) {
    if ((!a && aLength) || (!b && bLength) || !out)
        return kErrBadArgument;
    m_sha1.Reset();
    if (aLength)
        m_sha1.Update(a, aLength);
    if (bLength)
        m_sha1.Update(b, bLength);
    m_sha1.Final();
    m_sha1.GetHash(out);
    m_sha1.Reset();
    return kResultOk;
}

ResultCode DXMLEncryption::CalculateEncryptionKey(VString* password) {
    if (!password)
        return kErrBadArgument;
    OSTX_TRY(password->Convert(VString::kEncodeUTF16LE));
    const unsigned units = password->GetNumBytes() / 2;
    const uint16_t* wide = password->GetWideStringPointer();
    if (units > 0 && !wide)
        return kErrBadArgument;

    // The password as little-endian bytes, whatever the host order.
    SecretBuffer bytes(size_t(units) * 2 + 1);
    if (!bytes.get())
        return kErrNoMemory;
    for (unsigned i = 0; i < units; ++i) {
        bytes.get()[2 * i] = uint8_t(wide[i]);
        bytes.get()[2 * i + 1] = uint8_t(wide[i] >> 8);
    }

    // [MS-OFFCRYPTO] 2.3.4.7: H0 = H(salt + password); Hn = H(iterator + Hn-1) for 50,000
    // rounds; Hfinal = H(Hn + block 0); then the first 16 bytes of H(Hfinal XOR 0x36 pad).
    uint8_t round[kSha1Size];
    OSTX_TRY(CalculateSHA1(m_salt, sizeof(m_salt), bytes.get(), units * 2, round));
    m_sha1.Reset();
    m_sha1.Spin(round, 0, kSpinCount);
    uint8_t block[4] = {0, 0, 0, 0};
    uint8_t final[kSha1Size];
    OSTX_TRY(CalculateSHA1(round, kSha1Size, block, sizeof(block), final));
    uint8_t pad[64];
    std::memset(pad, 0x36, sizeof(pad));
    for (unsigned i = 0; i < kSha1Size; ++i)
        pad[i] ^= final[i];
    uint8_t derived[kSha1Size];
    ResultCode rc = CalculateSHA1(pad, sizeof(pad), nullptr, 0, derived);
    if (rc == kResultOk)
        std::memcpy(m_key, derived, sizeof(m_key));
    Wipe(round, sizeof(round));
    Wipe(final, sizeof(final));
    Wipe(pad, sizeof(pad));
    Wipe(derived, sizeof(derived));
    return rc;
}

ResultCode DXMLEncryption::CheckPassword(VString* password, bool* correct) {
    if (!correct || !password)
        return kErrBadArgument;
    *correct = false;
    if (!m_infoRead)
        return kErrBadArgument;
    m_passwordVerified = false;
    OSTX_TRY(CalculateEncryptionKey(password));

    // [MS-OFFCRYPTO] 2.3.4.9: the decrypted verifier's SHA-1 equals the decrypted verifier
    // hash (its first 20 of 32 bytes).
    AES aes;
    aes.SetParameters(128, 128);
    OSTX_TRY(aes.StartDecryption(m_key));
    uint8_t verifier[16];
    uint8_t verifierHash[32];
    uint8_t hash[kSha1Size];
    OSTX_TRY(aes.Decrypt(m_encryptedVerifier, verifier, 1, AES::AesModeECB));
    OSTX_TRY(aes.Decrypt(m_encryptedVerifierHash, verifierHash, 2, AES::AesModeECB));
    ResultCode rc = CalculateSHA1(verifier, sizeof(verifier), nullptr, 0, hash);
    if (rc == kResultOk && std::memcmp(hash, verifierHash, kSha1Size) == 0) {
        *correct = true;
        m_passwordVerified = true;
    } else {
        Wipe(m_key, sizeof(m_key));
    }
    Wipe(verifier, sizeof(verifier));
    Wipe(verifierHash, sizeof(verifierHash));
    Wipe(hash, sizeof(hash));
    return rc;
}

ResultCode DXMLEncryption::AskForSpace(uint64_t bytes) {
    if (!m_freeSpace)
        return kResultOk;
    bool enough = false;
    OSTX_TRY(m_freeSpace->IsEnoughSpace(bytes, &enough));
    return enough ? kResultOk : kErrFileDiskFull;
}

ResultCode DXMLEncryption::DecryptXMLFile(unsigned chunkSize) {
    if (!ValidChunkSize(chunkSize) || !m_passwordVerified || !m_workingFile)
        return kErrBadArgument;
    return DecryptInto(m_workingFile, chunkSize, true);
}

ResultCode DXMLEncryption::DecryptXMLFileTo(VFile* out, unsigned chunkSize) {
    if (!out || !ValidChunkSize(chunkSize) || !m_passwordVerified)
        return kErrBadArgument;
    bool open = false;
    if (out->IsOpen(&open) != kResultOk || !open)
        return kErrBadArgument;
    return DecryptInto(out, chunkSize, false);
}

ResultCode DXMLEncryption::DecryptInto(VFile* out, unsigned chunkSize, bool toWorkingFile) {
    OSTX_TRY(InitOleStream());
    StreamCloser package;
    OSTX_TRY(OleOpenStreamByName(m_storage, kPackageStream, &package.stream));

    // The 8-byte plain size must be one that the stream can hold: nothing is asked of the
    // disk or allocated for a size the file does not back.
    const unsigned long streamSize = OleGetStreamSize(package.stream);
    if (streamSize < 8)
        return kErrEncryptedPackage;
    uint8_t sizeField[8];
    unsigned long read = 0;
    OSTX_TRY(OleReadStream(package.stream, 8, reinterpret_cast<char*>(sizeField), &read));
    ByteReader sizes(sizeField, read);
    const uint32_t plainSize = sizes.U32LE();
    const uint32_t sizeHigh = sizes.U32LE();
    if (!sizes.ok() || sizeHigh != 0 || plainSize > streamSize - 8)
        return kErrEncryptedPackage;

    OSTX_TRY(AskForSpace(plainSize));

    SecretBuffer in(chunkSize);
    SecretBuffer buffer(chunkSize);
    if (!in.get() || !buffer.get())
        return kErrNoMemory;

    ResultCode rc = kResultOk;
    if (toWorkingFile) {
        rc = CreatePrivateFile(out->GetPath());
        if (rc == kResultOk)
            rc = out->Open(VFile::kReadWrite);
    }
    if (rc == kResultOk)
        rc = DecryptPackage(package.stream, plainSize, out, in.get(), buffer.get(), chunkSize);
    if (toWorkingFile) {
        ResultCode closeRc = out->Close();
        if (rc == kResultOk)
            rc = closeRc;
        if (rc != kResultOk)
            (void)RemoveFile(out); // no partial plain text stays behind; the failure is rc
    } else if (rc != kResultOk) {
        // The caller's file is discarded by the caller; until then it holds no plain text.
        (void)out->SetFileSize(0); // best effort: the failure reported is rc
    }
    return rc;
}

ResultCode DXMLEncryption::DecryptPackage(DHandleStruct* stream, uint32_t plainSize, VFile* out,
                                          uint8_t* in, uint8_t* buffer, unsigned chunkSize) {
    const unsigned long dataSize = OleGetStreamSize(stream) - 8;
    OSTX_TRY(OleSeekStream(stream, kOleSeekSet, 8));
    OSTX_TRY(out->Seek(0u));

    AES aes;
    aes.SetParameters(128, 128);
    OSTX_TRY(aes.StartDecryption(m_key));
    unsigned long consumed = 0;
    uint32_t written = 0;
    while (consumed < dataSize) {
        unsigned long want = dataSize - consumed;
        if (want > chunkSize)
            want = chunkSize;
        unsigned long read = 0;
        OSTX_TRY(OleReadStream(stream, want, reinterpret_cast<char*>(in), &read));
        if (read == 0)
            break; // the stream ended early; counted as damage below
        const unsigned long blocks = read / 16;
        OSTX_TRY(aes.Decrypt(in, buffer, blocks, AES::AesModeECB));
        uint32_t useful = uint32_t(blocks * 16);
        if (useful > plainSize - written)
            useful = plainSize - written;
        if (useful > 0)
            OSTX_TRY(out->Write(useful, buffer));
        written += useful;
        consumed += read;
    }
    if (consumed != dataSize || written != plainSize)
        return kErrEncryptedPackage;
    OSTX_TRY(out->SetFileSize(plainSize));

    // A wrong key or damaged data would not decrypt to a readable package.
    OSTX_TRY(out->Seek(0u));
    return CheckPackage(out, buffer, chunkSize);
}

ResultCode DXMLEncryption::SetTargetFile(VFile* target) {
    if (!target)
        return kErrBadArgument;
    CloseStorage();
    if (!m_encryptedFile) {
        m_encryptedFile = new (std::nothrow) VFile();
        if (!m_encryptedFile)
            return kErrNoMemory;
    }
    return m_encryptedFile->Init(target);
}

ResultCode DXMLEncryption::EncryptXMLFile(VFile* plain, VFile* scratch, unsigned chunkSize) {
    if (!plain || !scratch || !ValidChunkSize(chunkSize))
        return kErrBadArgument;
    if (!m_passwordVerified || !m_encryptedFile)
        return kErrBadArgument;

    CloseStorage();
    ResultCode rc = OleOpenDocFile(m_encryptedFile, kOleModeReadWrite, &m_storage);
    if (rc == kResultOk && !m_storage)
        rc = kErrMissingObject;
    uint32_t streamSize = 0;
    if (rc == kResultOk)
        rc = EncryptPackage(plain, scratch, chunkSize, &streamSize);
    (void)plain->Close(); // opened for reading only: nothing to lose
    if (rc != kResultOk)
        (void)RemoveFile(scratch); // the failure reported is rc
    if (m_storage) {
        ResultCode closeRc = OleCloseStorage(m_storage);
        m_storage = nullptr;
        if (rc == kResultOk)
            rc = closeRc;
    }
    if (rc == kResultOk)
        rc = CheckWritten(streamSize);
    return rc;
}

ResultCode DXMLEncryption::CheckWritten(uint32_t streamSize) {
    // Read back what the compound file now says: a write that failed unnoticed below us must
    // not pass for a saved document. The same EncryptionInfo, and the package at its size.
    DHandleStruct* storage = nullptr;
    ResultCode rc = OleOpenDocFile(m_encryptedFile, kOleModeRead, &storage);
    if (rc == kResultOk && !storage)
        rc = kErrMissingObject;
    if (rc != kResultOk)
        return rc;
    uint8_t salt[sizeof(m_salt)];
    uint8_t verifier[sizeof(m_encryptedVerifier)];
    uint8_t verifierHash[sizeof(m_encryptedVerifierHash)];
    std::memcpy(salt, m_salt, sizeof(salt));
    std::memcpy(verifier, m_encryptedVerifier, sizeof(verifier));
    std::memcpy(verifierHash, m_encryptedVerifierHash, sizeof(verifierHash));
    m_storage = storage;
    rc = GetEncryptionInfo();
    m_storage = nullptr;
    if (rc == kResultOk &&
        (std::memcmp(salt, m_salt, sizeof(salt)) != 0 ||
         std::memcmp(verifier, m_encryptedVerifier, sizeof(verifier)) != 0 ||
         std::memcmp(verifierHash, m_encryptedVerifierHash, sizeof(verifierHash)) != 0))
        rc = kErrEncryptedPackage;
    _oledir entry;
    if (rc == kResultOk && OleFindStream(storage, kPackageStream, &entry) != kResultOk)
        rc = kErrEncryptedPackage;
    if (rc == kResultOk && entry.size != streamSize)
        rc = kErrEncryptedPackage;
    ResultCode closeRc = OleCloseStorage(storage);
    if (rc == kResultOk)
        rc = closeRc;
    // The key in memory stays the one the password gave.
    std::memcpy(m_salt, salt, sizeof(salt));
    std::memcpy(m_encryptedVerifier, verifier, sizeof(verifier));
    std::memcpy(m_encryptedVerifierHash, verifierHash, sizeof(verifierHash));
    m_infoRead = true;
    m_infoProblem = InfoProblem::kNone;
    return rc;
}

ResultCode DXMLEncryption::EncryptPackage(VFile* plain, VFile* scratch, unsigned chunkSize,
                                          uint32_t* streamSize) {
    bool open = false;
    (void)plain->IsOpen(&open); // fails only for a null out-pointer
    if (!open)
        OSTX_TRY(plain->Open(VFile::kRead));
    unsigned plainSize = 0;
    OSTX_TRY(plain->GetFileSize(&plainSize));
    const unsigned pad = plainSize % 16 ? 16 - plainSize % 16 : 0;
    if (uint64_t(plainSize) + pad + 8 > 0xFFFFFFFFu)
        return kErrEncryptedPackage;
    const unsigned total = plainSize + pad + 8;
    *streamSize = total;
    OSTX_TRY(scratch->Close());
    OSTX_TRY(AskForSpace(uint64_t(plainSize) + 8));

    SecretBuffer in(chunkSize);
    SecretBuffer out(chunkSize);
    if (!in.get() || !out.get())
        return kErrNoMemory;
    // Only a package can be opened again after decryption.
    OSTX_TRY(plain->Seek(0u));
    OSTX_TRY(CheckPackage(plain, in.get(), chunkSize));
    OSTX_TRY(scratch->Create());
    OSTX_TRY(scratch->Open(VFile::kReadWrite));
    OSTX_TRY(scratch->WriteUInt32(plainSize));
    OSTX_TRY(scratch->WriteUInt32(0));

    AES aes;
    aes.SetParameters(128, 128);
    OSTX_TRY(aes.StartEncryption(m_key));
    OSTX_TRY(plain->Seek(0u));
    unsigned readSoFar = 0;
    unsigned writtenSoFar = 8;
    while (writtenSoFar < total) {
        unsigned piece = plainSize - readSoFar;
        if (piece > chunkSize)
            piece = chunkSize;
        unsigned got = 0;
        if (piece > 0)
            OSTX_TRY(plain->Read(piece, in.get(), &got));
        if (got != piece)
            return kErrEncryptedPackage;
        readSoFar += got;
        unsigned length = got;
        if (readSoFar == plainSize && pad) {
            // The padding's value is never read back; zeros keep the output reproducible.
            std::memset(in.get() + length, 0, pad);
            length += pad;
        }
        OSTX_TRY(aes.Encrypt(in.get(), out.get(), length / 16, AES::AesModeECB));
        OSTX_TRY(scratch->Write(length, out.get()));
        writtenSoFar += length;
    }
    if (readSoFar != plainSize || writtenSoFar != total)
        return kErrEncryptedPackage;
    OSTX_TRY(scratch->Close());

    // Replacing the stream may need room for the difference in size.
    _oledir entry;
    const bool hadPackage = OleFindStream(m_storage, kPackageStream, &entry) == kResultOk;
    if (hadPackage && total > entry.size)
        OSTX_TRY(AskForSpace(total - entry.size));
    else if (!hadPackage)
        OSTX_TRY(AskForSpace(total));
    if (hadPackage)
        OSTX_TRY(OleDeleteStream(m_storage, kPackageStream));
    OSTX_TRY(scratch->Open(VFile::kRead));
    OSTX_TRY(OleCreateStream(m_storage, kPackageStream, scratch));
    OSTX_TRY(scratch->Close());
    return RemoveFile(scratch);
}

ResultCode DXMLEncryption::CreateEncryption(VFile* target, VString* password,
                                            IFreeSpaceChecker* checker) {
    if (!target || !password)
        return kErrBadArgument;
    CloseStorage();
    m_freeSpace = checker;
    m_passwordVerified = false;
    m_infoRead = false;
    OSTX_TRY(SetTargetFile(target));

    // A fresh salt and verifier; the verifier hash is SHA-1 of the verifier, zero-padded to
    // two AES blocks.
    uint8_t verifier[16];
    uint8_t verifierHash[32] = {};
    OSTX_TRY(FillRandom(m_salt, sizeof(m_salt)));
    OSTX_TRY(FillRandom(verifier, sizeof(verifier)));
    OSTX_TRY(CalculateEncryptionKey(password));
    ResultCode rc = CalculateSHA1(verifier, sizeof(verifier), nullptr, 0, verifierHash);
    AES aes;
    aes.SetParameters(128, 128);
    if (rc == kResultOk)
        rc = aes.StartEncryption(m_key);
    if (rc == kResultOk)
        rc = aes.Encrypt(verifier, m_encryptedVerifier, 1, AES::AesModeECB);
    if (rc == kResultOk)
        rc = aes.Encrypt(verifierHash, m_encryptedVerifierHash, 2, AES::AesModeECB);
    Wipe(verifier, sizeof(verifier));
    Wipe(verifierHash, sizeof(verifierHash));
    OSTX_TRY(rc);

    // "EncryptionInfo", version 3.2 as [MS-OFFCRYPTO] 2.3.4.5 lays it out.
    const unsigned nameUnits = unsigned(std::strlen(kProviderName)) + 1;
    const unsigned headerSize = kHeaderFixedSize + 2 * nameUnits;
    const unsigned infoSize = kHeaderStart + headerSize + kVerifierSize;
    uint8_t info[kHeaderStart + kHeaderFixedSize + 2 * 64 + kVerifierSize] = {};
    static_assert(sizeof(info) >= 12 + 32 + 2 * 54 + 72);
    info[0] = 3;
    info[2] = 2;
    PutLe32(kFlagCryptoApi | kFlagAes, info + 4);
    PutLe32(headerSize, info + 8);
    uint8_t* header = info + kHeaderStart;
    PutLe32(kFlagCryptoApi | kFlagAes, header);
    PutLe32(kAlgAes128, header + 8);
    PutLe32(kAlgSha1, header + 12);
    PutLe32(kKeyBits, header + 16);
    PutLe32(kProviderAes, header + 20);
    for (unsigned i = 0; i + 1 < nameUnits; ++i)
        header[kHeaderFixedSize + 2 * i] = uint8_t(kProviderName[i]);
    uint8_t* verifierField = header + headerSize;
    PutLe32(kSaltSize, verifierField);
    std::memcpy(verifierField + 4, m_salt, 16);
    std::memcpy(verifierField + 20, m_encryptedVerifier, 16);
    PutLe32(kSha1Size, verifierField + 36);
    std::memcpy(verifierField + 40, m_encryptedVerifierHash, 32);

    OSTX_TRY(AskForSpace(3 * 512 + infoSize));

    // The stream is added from a file: a private temporary one for these few public bytes.
    VFile infoFile;
    OSTX_TRY(infoFile.Init());
    rc = infoFile.Create();
    if (rc == kResultOk)
        rc = infoFile.Open(VFile::kReadWrite);
    if (rc == kResultOk)
        rc = infoFile.Write(infoSize, info);
    if (rc == kResultOk)
        rc = target->Close();
    if (rc == kResultOk)
        rc = target->Create();
    if (rc == kResultOk)
        rc = target->Open(VFile::kReadWrite);
    DHandleStruct* storage = nullptr;
    if (rc == kResultOk)
        rc = OleCreateDocFile(target, &storage);
    if (rc == kResultOk && !storage)
        rc = kErrMissingObject;
    if (rc == kResultOk)
        rc = OleCreateStream(storage, kInfoStream, &infoFile);
    if (storage) {
        ResultCode closeRc = OleCloseStorage(storage);
        if (rc == kResultOk)
            rc = closeRc;
    }
    ResultCode closeRc = target->Close();
    if (rc == kResultOk)
        rc = closeRc;
    ResultCode releaseRc = ReleaseTemporary(&infoFile);
    if (rc == kResultOk)
        rc = releaseRc;
    if (rc != kResultOk)
        return rc;
    m_infoRead = true;
    m_passwordVerified = true;
    return kResultOk;
}
