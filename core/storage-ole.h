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
    // Everything else: 0x073700FE.
    ResultCode Exists(VString* name, bool* exists) override;
    ResultCode IsValidName(VString* name, bool* valid) override;
    ResultCode MakeValidName(VString* name) override;
    ResultCode MakeUniqueName(VString* name) override;
    ResultCode GetChildCount(unsigned* count) override;
    ResultCode GetChildInfo(unsigned index, VString* name, bool* isStorage) override;
    ResultCode CreateStorage(VString* name) override;
    ResultCode DeleteStorage(VString* name) override;
    ResultCode CreateTempStream() override;
    ResultCode CreateStream(VString* name) override;
    ResultCode OpenStream(VString* name, OpenMode mode, IZuvStream** stream) override;
    ResultCode CloseStream(IZuvStream* stream) override;
    ResultCode DeleteStream(VString* name) override;

private:
    int m_refCount = 1;
};

/// Not available: sets `*storage` (when given) to null and returns 0x073700FE.
ResultCode OpenOleFile(VFile* file, IZuvStorage::OpenMode mode, IZuvStorage** storage);
/// Not available: sets `*storage` (when given) to null and returns 0x073700FE.
ResultCode CreateOleFile(VFile* file, IZuvStorage** storage);
