// The interface every cloud provider implements for the cloud store: five operations that each
// end with exactly one callback to the provider's delegate, the keys of the item descriptions a
// listing reports, and the errors of kCSErrorDomain. Providers and the store run on the main
// thread; a provider runs one operation at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "appbase/cloud-store.h"
#include "appbase/property-value.h"
#include "appbase/store-error.h"

// Keys of an item description. A key whose value the service does not give is left out.
/// Text: the item's id on the server (for path-addressed services, the server path).
inline constexpr char kCSObjectIdKey[] = "kCSObjectIdKey";
/// Text: the name as shown and as used for the local cache file.
inline constexpr char kCSObjectNameKey[] = "kCSObjectNameKey";
/// Text: the id of the folder holding the item; absent at the account's root.
inline constexpr char kCSObjectParentIdKey[] = "kCSObjectParentIdKey";
/// Dates (PropertyValue::Date).
inline constexpr char kCSObjectCreationDateKey[] = "kCSObjectCreationDateKey";
inline constexpr char kCSObjectModifiedDateKey[] = "kCSObjectModifiedDateKey";
/// Integer: bytes (files).
inline constexpr char kCSObjectSizeKey[] = "kCSObjectSizeKey";
/// Text: the MIME type (files).
inline constexpr char kCSObjectMimeKey[] = "kCSObjectMimeKey";
/// Integer: 0 read-only, any other value writable.
inline constexpr char kCSObjectPermissionsKey[] = "kCSObjectPermissionsKey";
inline constexpr char kCSObjectOwnerUsernameKey[] = "kCSObjectOwnerUsernameKey";
inline constexpr char kCSObjectOwnerDisplayNameKey[] = "kCSObjectOwnerDisplayNameKey";
/// The one key whose text is not its own name, as stored forms have always spelt it.
inline constexpr char kCSObjectOwnerEmailKey[] = "kCSOBjectOwnerEmailKey";
/// Text: the server's version tag of a file (an HTTP entity tag), where the service gives one.
/// The store keeps the last one it saw among the file's attributes under the same key.
inline constexpr char kCSObjectETagKey[] = "kCSObjectETagKey";
/// Dictionary of text values: a folder's extended attributes (other values are not stored).
inline constexpr char kCSObjectExtendedAttributesKey[] = "kCSObjectExtendedAttributesKey";

// Account attributes of WebDAV accounts (types 2 and 3).
inline constexpr char kCSWebDAVServerValueKey[] = "kCSWebDAVServerValueKey";
inline constexpr char kCSWebDAVRootFolderKey[] = "kCSWebDAVRootFolderKey";
inline constexpr char kCSWebDAVLoginUsernameKey[] = "kCSWebDAVLoginUsernameKey";

/// The name under which an error's underlying (platform or HTTP) error is logged; the error
/// itself is StoreError::underlying.
inline constexpr char kCSErrorNativeNSErrorKey[] = "CSErrorNativeNSErrorKey";

/// A kCSErrorDomain code beside CSErrorCode's: the server refused a send because its copy is
/// no longer the one the device's edit was based on (HTTP 412 to If-Match). The store keeps the
/// edit as a conflict copy and fetches the server's version.
inline constexpr int kCSErrorServerVersionChanged = 100;
/// A kCSErrorDomain code beside CSErrorCode's: the file's cached copy on the device cannot be
/// read (gone, not a regular file, reached through a symbolic link, or a read failed). Nothing
/// was sent; the store keeps the edit queued and goes on with the other files.
inline constexpr int kCSErrorCachedCopyUnreadable = 101;

/// What a listing reports for one item: the keys above.
using CSItemDescription = PropertyValue::Dict;

/// A kCSErrorDomain error with `code` (CSErrorCode), a text for the user and, when given, the
/// platform or HTTP error underneath.
StoreErrorPtr CSMakeError(int code, std::string description, StoreErrorPtr underlying = nullptr);

/// Why a file could not be written, for a person: "the disk is full" for ENOSPC and EDQUOT,
/// words of its own for a disk or folder that may not be written, the system's text otherwise.
/// Lower case, without a final stop.
std::string CSWriteFailureWords(int err);

/// Whether the cached copy at `path` can be sent: a regular file, not reached through a final
/// symbolic link, that opens for reading; its size in `size`.
bool CSCachedCopyReadable(const std::string& path, uint64_t* size);
/// The kCSErrorCachedCopyUnreadable error naming the file.
StoreErrorPtr CSUnreadableCopyError(const std::string& name);

class CSDataProvider;

/// The callbacks of a provider, each with the provider first, on the main thread. Every one
/// has a default that does nothing (or goes on), so a receiver implements only what it needs.
class CSDataProviderDelegate {
public:
    virtual ~CSDataProviderDelegate() = default;

    /// A folder's listing begins: its name, or "Root Folder" for the root.
    virtual void dataProviderRefreshingFolder(CSDataProvider& provider, const std::string& name);
    /// Once per folder of a listing, before any item inside it. True to go on; false (after a
    /// cancel) or an error in `error` stops the listing, which then ends with that error or as
    /// cancelled.
    virtual bool dataProviderDetectedFolder(CSDataProvider& provider,
                                            const CSItemDescription& description,
                                            StoreErrorPtr* error);
    virtual bool dataProviderDetectedFile(CSDataProvider& provider,
                                          const CSItemDescription& description,
                                          StoreErrorPtr* error);
    /// Once when refresh or refreshFolder ends: no error and false after success; the error and
    /// false after a failure; true after a cancel (with or without an error).
    virtual void dataProviderRefreshed(CSDataProvider& provider, const StoreErrorPtr& error,
                                       bool cancelled);

    /// Download progress: bytes so far of `total` (0 when unknown).
    virtual void dataProviderDownloaded(CSDataProvider& provider, uint64_t received, uint64_t total,
                                        const CSFileRef& file);
    /// The next bytes of a download's content, in order. False when the receiver cannot keep
    /// them: the provider then stops the request and ends the download as cancelled.
    virtual bool dataProviderReceivedData(CSDataProvider& provider, const CSFileRef& file,
                                          std::string_view bytes);
    /// Once when a download ends: `complete` after every byte was handed over by
    /// dataProviderReceivedData; the error after a failure; neither after a cancel.
    virtual void dataProviderDownloadedFile(CSDataProvider& provider, const CSFileRef& file,
                                            bool complete, const StoreErrorPtr& error);

    /// Upload and update progress: bytes sent so far of `total`.
    virtual void dataProviderUploaded(CSDataProvider& provider, uint64_t sent, uint64_t total,
                                      const CSFileRef& file);
    /// Once when uploadFile ends (cancelled true after a cancel).
    virtual void dataProviderUploadedFile(CSDataProvider& provider, const CSFileRef& file,
                                          const StoreErrorPtr& error, bool cancelled);
    /// Once when updateFile ends.
    virtual void dataProviderUpdatedFile(CSDataProvider& provider, const CSFileRef& file,
                                         const StoreErrorPtr& error, bool cancelled);
};

/// One provider per account. The store sets the delegate before each operation.
class CSDataProvider {
public:
    explicit CSDataProvider(CSAccountRef account) : m_account(std::move(account)) {}
    virtual ~CSDataProvider() = default;
    CSDataProvider(const CSDataProvider&) = delete;
    CSDataProvider& operator=(const CSDataProvider&) = delete;

    /// Lists the whole account: the root, then every folder found.
    virtual void refresh() = 0;
    /// Lists the folder's direct children (null: the root's); subfolders are reported, not
    /// entered.
    virtual void refreshFolder(const CSFolderRef& folder) = 0;
    /// Sends a file never sent before from its cache copy into its parent folder; on success
    /// puts the server's id and modification date into the record and saves the store.
    virtual void uploadFile(const CSFileRef& file) = 0;
    /// Sends the cache copy over the server's copy; on success puts the server's modification
    /// date into the record and saves the store.
    virtual void updateFile(const CSFileRef& file) = 0;
    /// Fetches the server's content through dataProviderReceivedData; writes nothing itself.
    virtual void downloadFile(const CSFileRef& file) = 0;
    /// Stops the request in flight, which ends at once with its own callback marked cancelled;
    /// with none in flight the next step ends the operation that way. Subclasses call this base.
    virtual void cancel() { m_cancelled = true; }

    const CSAccountRef& account() const { return m_account; }
    CSDataProviderDelegate* delegate() const { return m_delegate; }
    void setDelegate(CSDataProviderDelegate* delegate) { m_delegate = delegate; }
    bool cancelled() const { return m_cancelled; }

protected:
    /// Each operation calls this first.
    void beginOperation() { m_cancelled = false; }

private:
    CSAccountRef m_account;
    CSDataProviderDelegate* m_delegate = nullptr; // not owned
    bool m_cancelled = false;
};
