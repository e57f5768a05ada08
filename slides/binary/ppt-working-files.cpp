/*
 * Names, opens, creates and closes the scratch files of a presentation through the platform
 * extender. Opening and creating both go through NameWorkingFile, which refuses a joined name that
 * is too long before GenerateTempFileName could cut it. Closing either keeps the file as it is or
 * discards its contents, by emptying or deleting it as the platform prefers.
 */
#include "slides/binary/ppt-working-files.h"

#include <cstring>

#include "core/vfile.h"
#include "slides/binary/platform-extender.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode InitWorkingFile(IPlatformExtender* platform, VFile* file, const char* name) {
    if (!platform || !file || !name)
        return kErrBadArgument;
    return platform->InitWorkingFile(file, name);
}

// A null prefix or name counts as empty. Prefix "12" and name "PptStream.zuv" give
// "12PptStream.zuv".
char* GenerateTempFileName(char* destination, const char* prefix, const char* name) {
    if (!destination)
        return destination;
    destination[0] = 0;
    const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    const size_t nameLength = name ? std::strlen(name) : 0;
    size_t at = 0;
    // `at + 1` keeps one byte for the terminating zero, so at most 63 characters are written.
    for (size_t i = 0; i < prefixLength && at + 1 < kPptWorkingNameSize; ++i)
        destination[at++] = prefix[i];
    for (size_t i = 0; i < nameLength && at + 1 < kPptWorkingNameSize; ++i)
        destination[at++] = name[i];
    destination[at] = 0;
    return destination;
}

namespace ppt_working_files {

ResultCode NameWorkingFile(IPlatformExtender* platform, VFile* file, const char* name,
                           const char* prefix) {
    if (!platform || !file || !name)
        return kErrBadArgument;
    // A joined length of 63 passes and 64 is refused, as the zero would no longer fit.
    if ((prefix ? std::strlen(prefix) : 0) + std::strlen(name) >= kPptWorkingNameSize)
        return kErrPptWorkingFileName;
    char joined[kPptWorkingNameSize];
    // `joined` lives only until this call returns, so the platform must not keep the pointer.
    return platform->InitWorkingFile(file, GenerateTempFileName(joined, prefix, name));
}

} // namespace ppt_working_files

ResultCode OpenWorkingFile(IPlatformExtender* platform, VFile* file, const char* name,
                           const char* prefix, bool create) {
    OSTX_TRY(ppt_working_files::NameWorkingFile(platform, file, name, prefix));
    if (create)
        OSTX_TRY(file->Create());
    const ResultCode rc = file->Open(VFile::kReadWrite);
    // Success does not prove the file is open; callers have to ask the VFile.
    return rc == kErrFileCannotOpen ? kResultOk : rc;
}

ResultCode CreateWorkingFile(IPlatformExtender* platform, VFile* file, const char* name,
                             const char* prefix) {
    OSTX_TRY(ppt_working_files::NameWorkingFile(platform, file, name, prefix));
    return file->Create();
}

ResultCode CloseWorkingFile(IPlatformExtender* platform, VFile* file, bool discard) {
    if (!platform || !file)
        return kErrBadArgument;
    bool open = false;
    ResultCode rc = file->IsOpen(&open);
    if (!discard)
        return rc == kResultOk && open ? file->Close() : rc;
    if (platform->DoReuseWorkingFiles()) {
        // Emptying needs an open file, so a closed one is opened again first.
        if (rc == kResultOk && !open)
            rc = file->Open(VFile::kReadWrite);
        if (rc == kResultOk)
            rc = file->SetFileSize(0);
        const ResultCode closed = file->Close();
        return rc != kResultOk ? rc : closed;
    }
    ResultCode closed = kResultOk;
    if (rc == kResultOk && open)
        closed = file->Close();
    // A file whose close failed is still removed: it holds nothing anyone will read again.
    const ResultCode removed = file->GetPath() ? file->Destroy() : kResultOk;
    // Failures are reported in the order of the steps: the open check, the close, then the
    // removal.
    if (rc != kResultOk)
        return rc;
    return closed != kResultOk ? closed : removed;
}

} // namespace Brommel_Ostrane_Stagewell
