/*
 * Keeps account passwords between runs, either in the desktop's secret service or in an encrypted
 * file in a private folder. The file path packs all entries into one plaintext, seals it with
 * AES-256-GCM under a random key kept in a second file beside it, and replaces the sealed file as
 * a whole; a read runs the same steps backwards and refuses anything that does not check out. A
 * change to one entry therefore reads, edits and rewrites the full list. OpenCredentialStore picks
 * the secret service when it answers and falls back to the sealed file otherwise.
 */
#include "sync/net/credential-store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "appbase/console-log.h"
#include "core/random.h"
#include "core/safe-save.h"
#include "sync/net/redaction.h"

#if __has_include(<libsecret/secret.h>)
// Set only when the build finds libsecret's header; without it MakeSecretServiceStore gives null
// and the sealed file is the store used.
#define OSTX_HAVE_LIBSECRET 1
#include <libsecret/secret.h>
#endif

namespace {

// A sealed file is these 8 characters, a version byte, a 12-byte nonce, the ciphertext and a
// 16-byte tag. The array also holds a NUL, so kMagicBytes, not sizeof, gives the length written.
constexpr char kMagic[] = "OSTXSEAL";
constexpr size_t kMagicBytes = 8;
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderBytes = kMagicBytes + 1;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// Frees the OpenSSL context on every return path. The allocation can fail, so ctx is tested for
// null before its first use. A copy would free the same context twice.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Low byte first: 0x1234 becomes 34 12. Bits above the 16th are dropped, so the caller checks the
// range beforehand.
void PutU16(std::string* out, uint32_t v) {
    out->push_back(char(v & 0xFF));
    out->push_back(char((v >> 8) & 0xFF));
}

void PutU32(std::string* out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// Reads back what PutU16 and PutU32 wrote. It views the plaintext without owning it, so that
// string must outlive it. No read moves `at` past the end, which keeps `data.size() - at` from
// wrapping. After a failed read the position may already have moved, so the caller gives up rather
// than trying again.
struct Reader {
    std::string_view data;
    size_t at = 0;
    bool U16(uint32_t* v) {
        if (data.size() - at < 2)
            return false;
        *v = uint32_t(uint8_t(data[at])) | uint32_t(uint8_t(data[at + 1])) << 8;
        at += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        uint32_t lo = 0;
        uint32_t hi = 0;
        if (!U16(&lo) || !U16(&hi))
            return false;
        *v = lo | hi << 16;
        return true;
    }
    // Copies the bytes out, since the plaintext they come from is wiped once parsing ends.
    bool Text(std::string* s) {
        uint32_t n = 0;
        if (!U16(&n) || data.size() - at < n)
            return false;
        s->assign(data.substr(at, n));
        at += n;
        return true;
    }
};

} // namespace

// The plaintext is a 32-bit count, then for each entry a 32-bit type and two texts, each led by a
// 16-bit length. One entry with user "ann" and password "pw" takes 4 + 4 + 2 + 3 + 2 + 2 = 17
// bytes, and 17 + 9 + 12 + 16 = 54 bytes once sealed. `out` is assigned only on success.
ResultCode SealCredentials(const uint8_t key[kSealedKeyBytes],
                           const std::vector<SealedCredential>& entries, std::string* out) {
    if (out == nullptr)
        return kErrBadArgument;
    std::string plain;
    PutU32(&plain, uint32_t(entries.size()));
    for (const SealedCredential& e : entries) {
        // The length field has 16 bits: 65535 bytes fit, while 65536 would be written as 0 and
        // shift everything after it.
        if (e.user.size() > 0xFFFF || e.password.size() > 0xFFFF)
            return kErrBadArgument;
        PutU32(&plain, uint32_t(e.accountType));
        PutU16(&plain, uint32_t(e.user.size()));
        plain += e.user;
        PutU16(&plain, uint32_t(e.password.size()));
        plain += e.password;
    }
    // The same limit applies when the file is read, so a larger one is refused here instead of
    // being written and then rejected on the next load.
    if (plain.size() + kHeaderBytes + kNonceBytes + kTagBytes > kSealedMaxFileBytes)
        return kErrNoRoom;
    // A new nonce for each sealing: the key stays the same from one save to the next, and GCM
    // loses its protection when a key and nonce pair is used twice.
    uint8_t nonce[kNonceBytes];
    OSTX_TRY(FillRandom(nonce, sizeof nonce));
    std::string sealed(kMagic, kMagicBytes);
    sealed.push_back(char(kVersion));
    sealed.append(reinterpret_cast<const char*>(nonce), kNonceBytes);
    const size_t cipherAt = sealed.size();
    sealed.resize(cipherAt + plain.size() + kTagBytes);
    CipherContext c;
    int n = 0;
    int tail = 0;
    // Points into `sealed`, which has its final size by now; growing the string after this could
    // leave the pointer dangling.
    uint8_t* cipher = reinterpret_cast<uint8_t*>(sealed.data()) + cipherAt;
    // The order matters: the nonce length is set before the nonce is given, and the header goes in
    // with a null output so that it is authenticated but not encrypted. The tag can be fetched
    // only after the final call, and it lands right behind the ciphertext, which in GCM is as long
    // as the plaintext.
    if (c.ctx == nullptr ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key, nonce) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(sealed.data()),
                          int(kHeaderBytes)) != 1 ||
        EVP_EncryptUpdate(c.ctx, cipher, &n, reinterpret_cast<const uint8_t*>(plain.data()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, cipher + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, int(kTagBytes), cipher + plain.size()) !=
            1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return kErrFailed;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    *out = std::move(sealed);
    return 0;
}

// A foreign file, another version, a wrong key and altered bytes all give kErrCannotHandle, and
// `out` is then left as it was.
ResultCode OpenSealedCredentials(const uint8_t key[kSealedKeyBytes], std::string_view bytes,
                                 std::vector<SealedCredential>* out) {
    if (out == nullptr)
        return kErrBadArgument;
    // The size test comes first: from 9 + 12 + 16 = 37 bytes on, the reads of the header and the
    // subtraction that gives cipherBytes stay in range.
    if (bytes.size() < kHeaderBytes + kNonceBytes + kTagBytes ||
        bytes.size() > kSealedMaxFileBytes || bytes.compare(0, kMagicBytes, kMagic) != 0 ||
        uint8_t(bytes[kMagicBytes]) != kVersion)
        return kErrCannotHandle;
    const auto* base = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* nonce = base + kHeaderBytes;
    const uint8_t* cipher = nonce + kNonceBytes;
    const size_t cipherBytes = bytes.size() - kHeaderBytes - kNonceBytes - kTagBytes;
    uint8_t tag[kTagBytes];
    std::memcpy(tag, cipher + cipherBytes, kTagBytes);
    std::string plain(cipherBytes, '\0');
    CipherContext c;
    int n = 0;
    int tail = 0;
    auto* plainBytes = reinterpret_cast<uint8_t*>(plain.data());
    // The header must be fed in exactly as it was when sealing, or the tag will not match. The tag
    // is compared in the final call, so the decrypted bytes count for nothing until that has
    // succeeded.
    const bool opened =
        c.ctx != nullptr &&
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key, nonce) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &n, base, int(kHeaderBytes)) == 1 &&
        EVP_DecryptUpdate(c.ctx, plainBytes, &n, cipher, int(cipherBytes)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, plainBytes + n, &tail) == 1;
    if (!opened) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return kErrCannotHandle;
    }
    Reader r{plain};
    uint32_t count = 0;
    std::vector<SealedCredential> entries;
    // An entry takes at least 4 + 2 + 2 = 8 bytes, so a count above size / 8 cannot be true and is
    // refused before the loop. For the 17-byte example, 17 / 8 = 2 allows its count of 1; an empty
    // list has 4 bytes and passes with 0 <= 0.
    bool good = r.U32(&count) && count <= plain.size() / 8;
    for (uint32_t i = 0; good && i < count; ++i) {
        SealedCredential e;
        uint32_t type = 0;
        good = r.U32(&type) && r.Text(&e.user) && r.Text(&e.password);
        e.accountType = int32_t(type);
        if (good)
            entries.push_back(std::move(e));
    }
    // Bytes left over after the last entry also make the content invalid.
    good = good && r.at == plain.size();
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!good)
        return kErrCannotHandle;
    *out = std::move(entries);
    return 0;
}

namespace {

/// Reads a whole regular file of this user that only the user may read (not a link).
ResultCode ReadPrivateFile(const std::string& path, size_t limit, std::string* out) {
    // Only ENOENT is reported as kErrMissingObject, because callers take that as "nothing stored
    // yet" and start afresh. A link, refused through O_NOFOLLOW, or a file that may not be opened
    // must not look like that.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? kErrMissingObject : kErrCannotHandle;
    struct stat st {};
    ResultCode rc = 0;
    // The checks use the open descriptor, so they concern the very file that is read. Modes 0600
    // and 0400 pass; 0640 is refused because 0640 & 077 is 040.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0 || size_t(st.st_size) > limit) {
        rc = kErrCannotHandle;
    } else {
        out->resize(size_t(st.st_size));
        size_t got = 0;
        while (got < out->size()) {
            const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
            // An end of file here means the file became shorter after fstat, so it counts as a
            // failure like a read error.
            if (n <= 0) {
                rc = kErrCannotHandle;
                break;
            }
            got += size_t(n);
        }
    }
    ::close(fd);
    return rc;
}

/// Replaces a file through a new 0600 file that is flushed and renamed over it.
ResultCode WritePrivateFile(const std::string& path, std::string_view bytes) {
    // SafeSave keeps the target's mode: a new target is made 0600 first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // With O_EXCL the open fails whenever the target already exists, which is the usual case and
    // no error.
    if (fd >= 0)
        ::close(fd);
    SafeSave save;
    OSTX_TRY(save.Begin(path.c_str()));
    OSTX_TRY(save.File()->Write(unsigned(bytes.size()), bytes.data()));
    OSTX_TRY(save.Commit());
    // As the target's mode is kept, a file that was 0400 becomes 0600 here. The new content is
    // already in place if this step fails.
    return ::chmod(path.c_str(), 0600) == 0 ? 0 : kErrFileNative;
}

// Holds nothing but the folder's path: each call reads the files again, so no key or password
// stays in the object.
class SealedFileStore : public CredentialStore {
public:
    explicit SealedFileStore(std::string folder) : m_folder(std::move(folder)) {}

    // A sealed file that cannot be opened makes the save fail and stays untouched, rather than
    // being replaced by a list with only the new entry.
    ResultCode Save(int type, const std::string& user, const std::string& password) override {
        Redaction::Shared().AddCredential(user, password);
        std::vector<SealedCredential> entries;
        OSTX_TRY(ReadAll(&entries, true));
        bool replaced = false;
        for (SealedCredential& e : entries) {
            if (e.accountType == type && e.user == user) {
                e.password = password;
                replaced = true;
            }
        }
        if (!replaced)
            entries.push_back({type, user, password});
        return WriteAll(entries);
    }

    ResultCode Load(int type, const std::string& user, std::string* password) override {
        std::vector<SealedCredential> entries;
        OSTX_TRY(ReadAll(&entries, false));
        for (const SealedCredential& e : entries) {
            if (e.accountType == type && e.user == user) {
                Redaction::Shared().AddCredential(user, e.password);
                *password = e.password;
                return 0;
            }
        }
        return kErrMissingObject;
    }

    // Removing an entry that is not there succeeds without writing anything.
    ResultCode Remove(int type, const std::string& user) override {
        std::vector<SealedCredential> entries;
        OSTX_TRY(ReadAll(&entries, false));
        const size_t before = entries.size();
        std::erase_if(entries, [&](const SealedCredential& e) {
            return e.accountType == type && e.user == user;
        });
        return entries.size() == before ? 0 : WriteAll(entries);
    }

    const char* Kind() const override { return "sealed-file"; }

private:
    std::string Path(const char* name) const { return m_folder + "/" + name; }

    /// Makes the folder 0700 (or checks that an existing one is this user's and private).
    ResultCode PrepareFolder() const {
        // Creates the last folder of the path only; when its parent is missing this fails.
        if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
            return kErrFileNative;
        struct stat st {};
        // lstat does not follow a link, so a link in the folder's place is refused even when it
        // leads to a proper folder.
        if (::lstat(m_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return kErrCannotHandle;
        // An existing folder of this user with another mode, such as 0755, is tightened rather
        // than refused.
        if ((st.st_mode & 0777) != 0700 && ::chmod(m_folder.c_str(), 0700) != 0)
            return kErrFileNative;
        return 0;
    }

    /// The key, made when `create` and there is none yet.
    ResultCode Key(uint8_t key[kSealedKeyBytes], bool create) const {
        OSTX_TRY(PrepareFolder());
        std::string bytes;
        // The limit turns away a key file that is too long; one that is too short is caught by the
        // size test further down.
        ResultCode rc = ReadPrivateFile(Path(kSealedCredentialsKeyFile), kSealedKeyBytes, &bytes);
        if (rc == kErrMissingObject && create) {
            uint8_t fresh[kSealedKeyBytes];
            OSTX_TRY(FillRandom(fresh, sizeof fresh));
            const std::string path = Path(kSealedCredentialsKeyFile);
            const int fd =
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                return kErrFileNative;
            // The key is flushed before anything is sealed with it, since a sealed file whose key
            // was lost could not be opened again.
            const bool written =
                ::write(fd, fresh, sizeof fresh) == ssize_t(sizeof fresh) && ::fsync(fd) == 0;
            ::close(fd);
            // A partial key file left behind would be refused on each later read, and O_EXCL would
            // keep a new one from being made.
            if (!written) {
                ::unlink(path.c_str());
                return kErrFileNative;
            }
            std::memcpy(key, fresh, sizeof fresh);
            OPENSSL_cleanse(fresh, sizeof fresh);
            return 0;
        }
        OSTX_TRY(rc);
        if (bytes.size() != kSealedKeyBytes)
            return kErrCannotHandle;
        std::memcpy(key, bytes.data(), kSealedKeyBytes);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return 0;
    }

    // A missing sealed file reads as an empty list. For Load and Remove, which pass false, that
    // case creates neither folder nor key.
    ResultCode ReadAll(std::vector<SealedCredential>* entries, bool createKey) const {
        std::string sealed;
        const ResultCode rc =
            ReadPrivateFile(Path(kSealedCredentialsFile), kSealedMaxFileBytes, &sealed);
        if (rc == kErrMissingObject) {
            uint8_t key[kSealedKeyBytes];
            if (createKey)
                OSTX_TRY(Key(key, true));
            OPENSSL_cleanse(key, sizeof key);
            entries->clear();
            return createKey ? 0 : 0;
        }
        OSTX_TRY(rc);
        uint8_t key[kSealedKeyBytes];
        // No key is made here: a new one could not open a file sealed with the old. When the key
        // file is gone the caller gets kErrMissingObject.
        OSTX_TRY(Key(key, false));
        const ResultCode opened = OpenSealedCredentials(key, sealed, entries);
        OPENSSL_cleanse(key, sizeof key);
        if (opened != 0) {
            ConsoleLog("%s CredentialStore: the sealed file \"%s\" cannot be opened",
                       kLogFailureTag, Path(kSealedCredentialsFile).c_str());
        }
        return opened;
    }

    ResultCode WriteAll(const std::vector<SealedCredential>& entries) const {
        uint8_t key[kSealedKeyBytes];
        OSTX_TRY(Key(key, true));
        std::string sealed;
        const ResultCode rc = SealCredentials(key, entries, &sealed);
        OPENSSL_cleanse(key, sizeof key);
        OSTX_TRY(rc);
        return WritePrivateFile(Path(kSealedCredentialsFile), sealed);
    }

    std::string m_folder;
};

#ifdef OSTX_HAVE_LIBSECRET

// The attributes "type" and "user" together identify an item. Both are strings, so the account
// type travels as decimal text, and Save, Load and Remove must spell the names as they stand here.
// The null entry ends the list.
const SecretSchema* Schema() {
    static const SecretSchema schema = {"org.ostrane.CloudAccount",
                                        SECRET_SCHEMA_NONE,
                                        {{"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Takes over the error and frees it, so the caller must not use it afterwards. The message goes
// through RedactText because its wording comes from outside this code.
void LogGError(const char* what, GError* error) {
    ConsoleLog("%s CredentialStore: %s: %s", kLogFailureTag, what,
               error != nullptr ? RedactText(error->message).c_str() : "unknown");
    if (error != nullptr)
        g_error_free(error);
}

class SecretServiceStore : public CredentialStore {
public:
    ResultCode Save(int type, const std::string& user, const std::string& password) override {
        Redaction::Shared().AddCredential(user, password);
        const std::string typeText = std::to_string(type);
        const std::string label = "Ostrane cloud account " + typeText + ":" + user;
        GError* error = nullptr;
        // An item with the same attributes is updated, so saving again replaces the password. The
        // attribute list is variadic and untyped: it needs C strings in pairs and the closing
        // nullptr.
        const gboolean stored = secret_password_store_sync(
            Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
            "type", typeText.c_str(), "user", user.c_str(), nullptr);
        if (!stored) {
            LogGError("the password could not be stored", error);
            return kErrFailed;
        }
        return 0;
    }

    ResultCode Load(int type, const std::string& user, std::string* password) override {
        const std::string typeText = std::to_string(type);
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "type",
                                                   typeText.c_str(), "user", user.c_str(), nullptr);
        // Null is returned both for a failure and for no match; only `error` tells them apart, so
        // it is tested first.
        if (error != nullptr) {
            LogGError("the password could not be read", error);
            return kErrFailed;
        }
        if (found == nullptr)
            return kErrMissingObject;
        *password = found;
        secret_password_free(found);
        Redaction::Shared().AddCredential(user, *password);
        return 0;
    }

    ResultCode Remove(int type, const std::string& user) override {
        const std::string typeText = std::to_string(type);
        GError* error = nullptr;
        // The returned value says whether an item was removed and is not used: as in the sealed
        // file, removing an absent entry succeeds.
        secret_password_clear_sync(Schema(), nullptr, &error, "type", typeText.c_str(), "user",
                                   user.c_str(), nullptr);
        if (error != nullptr) {
            LogGError("the password could not be removed", error);
            return kErrFailed;
        }
        return 0;
    }

    const char* Kind() const override { return "secret-service"; }
};

#endif

} // namespace

std::unique_ptr<CredentialStore> MakeSealedFileStore(const std::string& folder) {
    return std::make_unique<SealedFileStore>(folder);
}

// Null means that the caller must use another store: the build lacks libsecret, the session has no
// bus address, or the service does not answer.
std::unique_ptr<CredentialStore> MakeSecretServiceStore() {
#ifdef OSTX_HAVE_LIBSECRET
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == 0)
        return nullptr;
    // The service answers a lookup (of nothing) when it is there.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        return nullptr;
    }
    // The proxy served only as a probe; the password calls in SecretServiceStore find the service
    // by themselves.
    g_object_unref(service);
    return std::make_unique<SecretServiceStore>();
#else
    return nullptr;
#endif
}

// The choice is made once per call, and entries are not carried from one store to the other: a
// password saved in the sealed file is not found while the secret service is in use.
std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& folder) {
    if (std::unique_ptr<CredentialStore> service = MakeSecretServiceStore())
        return service;
    return MakeSealedFileStore(folder);
}
