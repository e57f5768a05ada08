/*
 * Walks a ZIP archive's directory with the MiniZip cursor and copies out the entry names. The
 * caller's list is emptied before the archive is opened, and the error returns after that leave it
 * empty.
 */
#include "appbase/archive-entries.h"

#include "core/vfile.h"
#include "core/zip.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

ResultCode ListArchiveEntries(const std::string& path, std::vector<std::string>* names,
                              size_t maxEntries) {
    if (names == nullptr)
        return kErrBadArgument;
    names->clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return kErrFileCannotOpen;
    ZipIoCallbacks callbacks{};
    fill_fopen_filefunc(&callbacks);
    int err = ZipOk;
    struct Closer {
        void operator()(UnzipArchive* archive) const { (void)unzClose(archive); }
    };
    std::unique_ptr<UnzipArchive, Closer> archive(
        unzOpen2WithError(path.c_str(), &callbacks, &err));
    // A null handle with err still at ZipOk becomes kErrZipBadArchive, so a failed open is not
    // reported as success.
    if (archive == nullptr)
        return err == ZipOk ? kErrZipBadArchive : TranslateMiniZipErrToCoreErr(err);
    int rc = unzGoToFirstFile(archive.get());
    // A name's length is a 16-bit field: this buffer holds any name and its terminator.
    std::vector<char> name(0x10001);
    while (rc == ZipOk) {
        // With a limit of 2, an archive of two entries leaves the loop at the end of the list and
        // succeeds; a third entry arrives here with size 2 and fails.
        if (names->size() >= maxEntries) {
            names->clear();
            return kErrNoRoom;
        }
        ZipEntryInfo info{};
        rc = unzGetCurrentFileInfo(archive.get(), &info, name.data(), uint32_t(name.size()),
                                   nullptr, 0, nullptr, 0);
        if (rc != ZipOk)
            break;
        names->emplace_back(name.data(), std::min<size_t>(info.nameLength, name.size() - 1));
        rc = unzGoToNextFile(archive.get());
    }
    if (rc != ZipEndOfList) {
        names->clear();
        return TranslateMiniZipErrToCoreErr(rc);
    }
    return kResultOk;
}
