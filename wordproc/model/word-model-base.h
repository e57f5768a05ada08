// The document model's base: the open and close sequence shared by both file formats. The
// format's model fills the hooks: recognising the file and making its working copies,
// reacting to protection, and creating and loading the data objects.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"

class DDataChangeMessage;
class DDomainManager;
class DDomainManagerMap;
class DGenericChange;
class DListenerManager;
class DSelectionChange;
class DSelectionManager;
class DWordState;
class IFib;
class IPlatformExtender;
class ITimerManager;
class VFile;
class VString;

/// The model was already opened (or opened and closed): a model serves one open only.
constexpr ResultCode kErrModelAlreadyOpen = 0x0737032D;
/// An object of the model could not be allocated, or the binding has no listener manager.
constexpr ResultCode kErrModelNoMemory = 0x073703FD;
/// The document is encrypted and the password is missing or wrong.
constexpr ResultCode kErrModelPasswordNeeded = 0x07370302;

/// Bits of the open-flags word that the caller passes to OpenFile.
namespace OpenFlags {
constexpr uint32_t kEncrypted = 0x1;
constexpr uint32_t kResume = 0x2;
constexpr uint32_t kResumedChangedFile = 0x4;
constexpr uint32_t kRestored = 0x8;
constexpr uint32_t kRestoreEdits = 0x10;
constexpr uint32_t kAbandonEdits = 0x20;
} // namespace OpenFlags

/// The caller's initial selection.
class IOpenFileParams {
public:
    virtual ~IOpenFileParams() = default;
    virtual uint32_t GetSelectionStart() = 0;
    virtual uint32_t GetSelectionEnd() = 0;
};

class DWordModelBase {
public:
    DWordModelBase();
    virtual ~DWordModelBase();
    DWordModelBase(const DWordModelBase&) = delete;
    DWordModelBase& operator=(const DWordModelBase&) = delete;

    /// Opens `file` with the binding `extender` (which must outlive the model).
    /// kErrModelAlreadyOpen on a model that was opened before (even when it failed or was closed);
    /// kErrModelNoMemory without a listener manager; kErrModelPasswordNeeded for an encrypted
    /// document (nothing is made then); the format's failures otherwise, after which no working
    /// file is left. `password`, `extra`, `params` and `openFlags` may be null.
    OSTX_NODISCARD ResultCode OpenFile(VFile* file, IPlatformExtender* extender, VString* password,
                                       VString* extra, IOpenFileParams* params,
                                       uint32_t* openFlags);
    /// Unloads every object and deletes the working files; the result is the unload's.
    OSTX_NODISCARD ResultCode CloseFile();

    bool IsOpenFlagSet() const { return m_open; }
    uint32_t GetProtectionFlags() const { return m_protection; }
    uint32_t GetUniqueId() const { return m_uniqueId; }
    /// The working-file prefix: the unique identifier in decimal ("" before one is drawn).
    const char* GetNamePrefix() const { return m_prefix; }
    DSelectionManager* GetSelectionManager() const { return m_selections.get(); }
    DDomainManager* GetDomainManager() const { return m_domainManager.get(); }
    DGenericChange* GetGenericChange() const { return m_genericChange.get(); }

    virtual DWordState* GetWordStatePointer() = 0;
    virtual IFib* GetFibPointer() = 0;

protected:
    OSTX_NODISCARD ResultCode InitGeneral();
    OSTX_NODISCARD ResultCode PrepareObjectsOnOpen(unsigned changeCount, bool fresh);
    OSTX_NODISCARD ResultCode LoadGeneralChangeObjects(unsigned changeCount, bool fresh);
    OSTX_NODISCARD virtual ResultCode UnloadFileObjects(bool deleteFiles);

    // The format's hooks, in the order the open calls them.
    OSTX_NODISCARD virtual ResultCode InitModelSpecificData() = 0;
    OSTX_NODISCARD virtual ResultCode OpenModelSpecificFile(VFile* file, uint32_t* protection,
                                                            uint32_t* openFlags, VString* password,
                                                            VString* extra) = 0;
    OSTX_NODISCARD virtual ResultCode OpenWorkingFiles(unsigned* changeCount, uint32_t* openFlags,
                                                       bool* fresh) = 0;
    OSTX_NODISCARD virtual ResultCode CreateFib(IFib** fib) = 0;
    OSTX_NODISCARD virtual ResultCode InitMessagingObjects() = 0;
    OSTX_NODISCARD virtual ResultCode LoadFileObjects(unsigned changeCount, bool fresh) = 0;
    OSTX_NODISCARD virtual ResultCode ConcludeModelSpecificFileOpening(unsigned changeCount,
                                                                       bool fresh) = 0;
    OSTX_NODISCARD virtual ResultCode CloseWorkingFiles(bool deleteFiles) = 0;
    /// Unless the document is encrypted 0; else kErrModelPasswordNeeded until passwords are
    /// checked (the open-flags bit kEncrypted is set either way).
    OSTX_NODISCARD ResultCode ReactToProtection(uint32_t protection, uint32_t* openFlags,
                                                VString* password, VString* extra);

    bool m_open = false;
    bool m_resume = false;
    IPlatformExtender* m_extender = nullptr;
    DListenerManager* m_listeners = nullptr;
    ITimerManager* m_timers = nullptr;
    std::unique_ptr<VFile> m_file;
    uint32_t m_protection = 0;
    uint32_t m_uniqueId = 0;
    uint32_t m_checksum = 0;
    char m_prefix[16] = {};
    std::unique_ptr<DSelectionManager> m_selections;
    /// Reference counted: released, never deleted.
    DDataChangeMessage* m_dataChange = nullptr;
    std::unique_ptr<DDomainManager> m_domainManager;
    std::unique_ptr<DDomainManagerMap> m_domainMap;
    std::unique_ptr<DGenericChange> m_genericChange;
    std::unique_ptr<DSelectionChange> m_selectionChange;
    std::unique_ptr<DSelectionChange> m_redoSelectionChange;
};
