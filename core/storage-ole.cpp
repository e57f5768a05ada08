#include "core/storage-ole.h"

int DOleStorage::AddRefStorage() {
    ++m_refCount;
    return 0;
}

int DOleStorage::ReleaseStorage() {
    if (--m_refCount == 0)
        delete this;
    return 0;
}

ResultCode DOleStorage::Exists(VString*, bool*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::IsValidName(VString*, bool*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::MakeValidName(VString*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::MakeUniqueName(VString*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::GetChildCount(unsigned*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::GetChildInfo(unsigned, VString*, bool*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::CreateStorage(VString*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::DeleteStorage(VString*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::CreateTempStream() {
    return kErrNotImplemented;
}
ResultCode DOleStorage::CreateStream(VString*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::OpenStream(VString*, OpenMode, IZuvStream** stream) {
    if (stream != nullptr)
        *stream = nullptr;
    return kErrNotImplemented;
}
ResultCode DOleStorage::CloseStream(IZuvStream*) {
    return kErrNotImplemented;
}
ResultCode DOleStorage::DeleteStream(VString*) {
    return kErrNotImplemented;
}

// A storage made here could never be handed out, so none is made: nothing to leak.
ResultCode OpenOleFile(VFile*, IZuvStorage::OpenMode, IZuvStorage** storage) {
    if (storage != nullptr)
        *storage = nullptr;
    return kErrNotImplemented;
}

ResultCode CreateOleFile(VFile*, IZuvStorage** storage) {
    if (storage != nullptr)
        *storage = nullptr;
    return kErrNotImplemented;
}
