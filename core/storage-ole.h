// DOleStorage: the placeholder behind the storage interface. Compound files are reached
// through the Ole* API instead; nothing opens storages through IZuvStorage.
#pragma once

#include "core/stream.h"

class DOleStorage : public IZuvStorage {
public:
    DOleStorage() = default;
    ~DOleStorage() override = default;

    /// Count references; both return 0. The object deletes itself at a count of 0.
    int AddRefStorage() override;
    int ReleaseStorage() override;
    // Everything else: kErrNotImplemented.
    OSTX_NODISCARD ResultCode Exists(VString* name, bool* exists) override;
    OSTX_NODISCARD ResultCode IsValidName(VString* name, bool* valid) override;
    OSTX_NODISCARD ResultCode MakeValidName(VString* name) override;
    OSTX_NODISCARD ResultCode MakeUniqueName(VString* name) override;
    OSTX_NODISCARD ResultCode GetChildCount(unsigned* count) override;
    OSTX_NODISCARD ResultCode GetChildInfo(unsigned index, VString* name, bool* isStorage) override;
    OSTX_NODISCARD ResultCode CreateStorage(VString* name) override;
    OSTX_NODISCARD ResultCode DeleteStorage(VString* name) override;
    OSTX_NODISCARD ResultCode CreateTempStream() override;
    OSTX_NODISCARD ResultCode CreateStream(VString* name) override;
    OSTX_NODISCARD ResultCode OpenStream(VString* name, OpenMode mode,
                                         IZuvStream** stream) override;
    OSTX_NODISCARD ResultCode CloseStream(IZuvStream* stream) override;
    OSTX_NODISCARD ResultCode DeleteStream(VString* name) override;

private:
    int m_refCount = 1;
};

/// Not available: sets `*storage` (when given) to null and returns kErrNotImplemented.
OSTX_NODISCARD ResultCode OpenOleFile(VFile* file, IZuvStorage::OpenMode mode,
                                      IZuvStorage** storage);
/// Not available: sets `*storage` (when given) to null and returns kErrNotImplemented.
OSTX_NODISCARD ResultCode CreateOleFile(VFile* file, IZuvStorage** storage);
