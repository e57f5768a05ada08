// Where the passwords of online accounts live, keyed by account type and user name: the
// desktop's Secret Service (through libsecret) when the session has one, else a sealed file,
// AES-256-GCM, 0600 in a 0700 folder, whose key lies in its own 0600 file beside it. Nothing
// else stores a password; every password read or written here is registered with the
// redaction, so no log shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    /// Stores (or replaces) the password of the account.
    OSTX_NODISCARD virtual ResultCode Save(int accountType, const std::string& user,
                                           const std::string& password) = 0;
    /// kErrMissingObject when none is stored.
    OSTX_NODISCARD virtual ResultCode Load(int accountType, const std::string& user,
                                           std::string* password) = 0;
    /// Nothing stored is not a failure.
    OSTX_NODISCARD virtual ResultCode Remove(int accountType, const std::string& user) = 0;
    /// "secret-service" or "sealed-file".
    virtual const char* Kind() const = 0;
};

/// The session's Secret Service, or null when the session bus has none.
std::unique_ptr<CredentialStore> MakeSecretServiceStore();
/// The sealed file in `folder` (made 0700 when missing).
std::unique_ptr<CredentialStore> MakeSealedFileStore(const std::string& folder);
/// The Secret Service when there is one, else the sealed file in `folder`.
std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& folder);

/// File names inside the sealed store's folder.
inline constexpr char kSealedCredentialsFile[] = "credentials.sealed";
inline constexpr char kSealedCredentialsKeyFile[] = "credentials.key";
constexpr size_t kSealedKeyBytes = 32;
/// Largest sealed file read.
constexpr size_t kSealedMaxFileBytes = 1u << 20;

struct SealedCredential {
    int32_t accountType = 0;
    std::string user;
    std::string password;
};

/// The sealed file's bytes: "OSTXSEAL", version 1, a 12-byte nonce, the AES-256-GCM ciphertext
/// of the entries, its 16-byte tag. Entries: a 32-bit count, then per entry the type (32-bit)
/// and user and password, each a 16-bit length and UTF-8 bytes; numbers little-endian.
OSTX_NODISCARD ResultCode SealCredentials(const uint8_t key[kSealedKeyBytes],
                                          const std::vector<SealedCredential>& entries,
                                          std::string* out);
/// Reads sealed bytes; kErrCannotHandle for anything damaged, truncated or not sealed with
/// `key` (no partial result).
OSTX_NODISCARD ResultCode OpenSealedCredentials(const uint8_t key[kSealedKeyBytes],
                                                std::string_view bytes,
                                                std::vector<SealedCredential>* out);
