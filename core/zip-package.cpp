// ZipPackage: opening a package read-only and one entry at a time.
#include "core/zip-package.h"

ZipPackage::~ZipPackage() {
    if (entryOpen)
        (void)unzCloseCurrentFile(archive); // nobody is left to hear of a CRC mismatch
    if (archive)
        unzClose(archive);
}

ResultCode ZipPackage::Open(const std::string& path) {
    if (archive)
        return kErrRefusedInState;
    OSTX_TRY(file.Init(path.c_str()));
    ctx.lastError = 0;
    fill_vfile_filefunc(&cb, &ctx);
    int err = 0;
    archive = unzOpen2WithError(kZipVFileName, &cb, &err);
    if (archive)
        return 0;
    // The back end keeps the file layer's first failure: that is the cause, not ZipErrIo.
    if (ctx.lastError != 0)
        return static_cast<ResultCode>(ctx.lastError);
    return TranslateMiniZipErrToCoreErr(err);
}

ResultCode ZipPackage::OpenEntry(const char* name) {
    int err = unzLocateFile(archive, name, 2);
    if (err == ZipOk)
        err = unzOpenCurrentFile(archive);
    entryOpen = err == ZipOk;
    return TranslateMiniZipErrToCoreErr(err);
}

ResultCode ZipPackage::CloseEntry() {
    if (!entryOpen)
        return 0;
    entryOpen = false;
    return TranslateMiniZipErrToCoreErr(unzCloseCurrentFile(archive));
}
