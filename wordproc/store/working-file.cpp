// Working and change files: naming, creating, opening, closing and cutting.
#include "wordproc/store/working-file.h"

#include <cerrno>
#include <cstring>

#include "core/vfile.h"
#include "wordproc/store/platform-extender.h"

ResultCode JoinWorkingFileName(char* out, const char* prefix, const char* name) {
    if (!out || !prefix || !name)
        return kErrBadArgument;
    out[0] = '\0';
    const size_t prefixLength = std::strlen(prefix);
    const size_t nameLength = std::strlen(name);
    if (prefixLength + nameLength == 0 || prefixLength + nameLength >= kWorkingFileNameSize)
        return kErrWorkingFileName;
    // The joined text becomes a file name in the scratch folder: it must not reach outside it.
    if (std::strchr(prefix, '/') || std::strchr(name, '/'))
        return kErrWorkingFileName;
    std::memcpy(out, prefix, prefixLength);
    std::memcpy(out + prefixLength, name, nameLength);
    out[prefixLength + nameLength] = '\0';
    if (std::strcmp(out, ".") == 0 || std::strcmp(out, "..") == 0) {
        out[0] = '\0';
        return kErrWorkingFileName;
    }
    return kResultOk;
}

namespace {

ResultCode NameWorkingFile(IPlatformExtender* extender, VFile* file, const char* name,
                           const char* prefix) {
    if (!extender || !file)
        return kErrBadArgument;
    char joined[kWorkingFileNameSize];
    OSTX_TRY(JoinWorkingFileName(joined, prefix, name));
    return extender->InitWorkingFile(file, joined);
}

} // namespace

ResultCode CreateWorkingFile(IPlatformExtender* extender, VFile* file, const char* name,
                             const char* prefix) {
    OSTX_TRY(NameWorkingFile(extender, file, name, prefix));
    return file->Create();
}

ResultCode OpenWorkingFile(IPlatformExtender* extender, VFile* file, const char* name,
                           const char* prefix, bool create) {
    OSTX_TRY(NameWorkingFile(extender, file, name, prefix));
    if (create)
        OSTX_TRY(file->Create());
    errno = 0;
    const ResultCode rc = file->Open(VFile::kReadWrite);
    if (rc == kErrFileCannotOpen) {
        // A missing file is the caller's to notice (VFile::Exists), but only a missing one:
        // a name that exists yet cannot be opened (a folder, no permission) is a failure.
        // Most of a document's working files do not exist: the open's own ENOENT says so
        // without a second open of each.
        if (errno == ENOENT)
            return kResultOk;
        bool exists = false;
        OSTX_TRY(file->Exists(&exists));
        return exists ? rc : kResultOk;
    }
    return rc;
}

ResultCode CloseWorkingFile(IPlatformExtender* extender, VFile* file, bool deleteFile) {
    if (!file)
        return kErrBadArgument;
    if (!file->GetPath())
        return kResultOk;
    bool exists = false;
    OSTX_TRY(file->Exists(&exists));
    if (!exists) // an open file always exists: nothing is left to close
        return kResultOk;
    if (!deleteFile)
        return file->Close();
    if (extender && extender->DoReuseWorkingFiles()) {
        bool open = false;
        ResultCode first = file->IsOpen(&open);
        if (first == kResultOk && !open)
            first = file->Open(VFile::kReadWrite);
        if (first == kResultOk)
            first = file->SetFileSize(0);
        const ResultCode closed = file->Close();
        return first != kResultOk ? first : closed;
    }
    const ResultCode closed = file->Close();
    const ResultCode destroyed = file->Destroy();
    return closed != kResultOk ? closed : destroyed;
}

ResultCode TruncateFile(VFile* file) {
    if (!file)
        return kResultOk;
    unsigned position = 0;
    unsigned size = 0;
    OSTX_TRY(file->Tell(&position));
    OSTX_TRY(file->GetFileSize(&size));
    if (position >= size)
        return kResultOk;
    return file->SetFileSize(position);
}
