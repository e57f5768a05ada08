/*
 * Builds the cloud store's errors and failure texts, tests whether a cached copy can be sent, and
 * gives each delegate callback a default body. The defaults drop what they are told, and those
 * that return a flag answer true, so a receiver that overrides none of them lets a listing or a
 * download run on to its end.
 */
#include "sync/cloud/cs-data-provider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

StoreErrorPtr CSMakeError(int code, std::string description, StoreErrorPtr underlying) {
    auto error = std::make_shared<StoreError>();
    error->domain = kCSErrorDomain;
    error->code = code;
    error->description = std::move(description);
    error->underlying = std::move(underlying);
    return error;
}

std::string CSWriteFailureWords(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EROFS:
        return "the disk can only be read";
    case EACCES:
    case EPERM:
        return "the folder may not be written to";
    case EFBIG:
        return "the file is too large for the disk";
    default:
        break;
    }
    // The result is placed inside a longer sentence, as in "could not be written: ...", so the
    // system's text loses its leading capital: "Input/output error" becomes "input/output error".
    std::string text = std::strerror(err);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool CSCachedCopyReadable(const std::string& path, uint64_t* size) {
    if (path.empty())
        return false;
    // O_NOFOLLOW makes the open fail when the last part of the path is a link; links among the
    // folders above it are still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    // A folder opens for reading too, hence the test for a regular file. Asking the descriptor
    // rather than the path describes the file just opened, even if the path is replaced meanwhile.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    // On false the caller's size keeps its old value.
    if (regular && size != nullptr)
        *size = uint64_t(st.st_size);
    return regular;
}

StoreErrorPtr CSUnreadableCopyError(const std::string& name) {
    return CSMakeError(kCSErrorCachedCopyUnreadable,
                       "The copy of \"" + name + "\" on this device cannot be read.");
}

void CSDataProviderDelegate::dataProviderRefreshingFolder(CSDataProvider&, const std::string&) {}

bool CSDataProviderDelegate::dataProviderDetectedFolder(CSDataProvider&, const CSItemDescription&,
                                                        StoreErrorPtr*) {
    return true;
}

bool CSDataProviderDelegate::dataProviderDetectedFile(CSDataProvider&, const CSItemDescription&,
                                                      StoreErrorPtr*) {
    return true;
}

void CSDataProviderDelegate::dataProviderRefreshed(CSDataProvider&, const StoreErrorPtr&, bool) {}

void CSDataProviderDelegate::dataProviderDownloaded(CSDataProvider&, uint64_t, uint64_t,
                                                    const CSFileRef&) {}

bool CSDataProviderDelegate::dataProviderReceivedData(CSDataProvider&, const CSFileRef&,
                                                      std::string_view) {
    return true;
}

void CSDataProviderDelegate::dataProviderDownloadedFile(CSDataProvider&, const CSFileRef&, bool,
                                                        const StoreErrorPtr&) {}

void CSDataProviderDelegate::dataProviderUploaded(CSDataProvider&, uint64_t, uint64_t,
                                                  const CSFileRef&) {}

void CSDataProviderDelegate::dataProviderUploadedFile(CSDataProvider&, const CSFileRef&,
                                                      const StoreErrorPtr&, bool) {}

void CSDataProviderDelegate::dataProviderUpdatedFile(CSDataProvider&, const CSFileRef&,
                                                     const StoreErrorPtr&, bool) {}
