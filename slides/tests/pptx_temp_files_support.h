// What the working-file manager's tests, fuzz targets and benchmarks share: a scratch folder
// with a small package, a saved state and a manager over them, and helpers to read streams and
// archives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "core/zip.h"
#include "pptx_test_fakes.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace pptx_temp_files_support {

namespace bos = Brommel_Ostrane_Stagewell;

/// The whole content of a stream from its start (its position is not restored).
inline std::string ReadStream(IZuvStream* stream) {
    std::string out;
    if (!stream || stream->Seek(0, IZuvStream::kFromStart) != kResultOk)
        return out;
    char chunk[8192];
    for (;;) {
        unsigned n = 0;
        const ResultCode rc = stream->Read(sizeof chunk, chunk, &n);
        out.append(chunk, n);
        if ((rc != kResultOk && rc != kErrFileEnd) || n == 0)
            return out;
    }
}

/// Reads a stream onward from where it stands (direct streams cannot seek back).
inline std::string ReadOnward(IZuvStream* stream) {
    std::string out;
    char chunk[8192];
    for (;;) {
        unsigned n = 0;
        const ResultCode rc = stream->Read(sizeof chunk, chunk, &n);
        out.append(chunk, n);
        if ((rc != kResultOk && rc != kErrFileEnd) || n == 0)
            return out;
    }
}

/// The entries of a ZIP file in directory order with their data; empty for a file that is
/// not an archive (or is empty).
struct ArchiveEntry {
    std::string name;
    std::string data;
};
inline bool ReadArchive(const std::string& path, std::vector<ArchiveEntry>* entries) {
    entries->clear();
    pptx_test_support::OpenPackage package(path);
    if (!package.archive)
        return false;
    int err = unzGoToFirstFile(package.archive);
    while (err == ZipOk) {
        char name[1024];
        ZipEntryInfo info{};
        if (unzGetCurrentFileInfo(package.archive, &info, name, sizeof name, nullptr, 0, nullptr,
                                  0) != ZipOk ||
            unzOpenCurrentFile(package.archive) != ZipOk)
            return false;
        ArchiveEntry entry{name, {}};
        char chunk[8192];
        int n = 0;
        while ((n = unzReadCurrentFile(package.archive, chunk, sizeof chunk)) > 0)
            entry.data.append(chunk, size_t(n));
        if (n < 0 || unzCloseCurrentFile(package.archive) != ZipOk)
            return false;
        entries->push_back(std::move(entry));
        err = unzGoToNextFile(package.archive);
    }
    return err == ZipEndOfList;
}

/// One document's scratch folder: the package (in a folder of its own), the saved state and
/// the manager, all with the working-file prefix "42".
struct Scratch {
    std::string folder;
    std::string packagePath;
    pptx_test_support::FakePlatform platform;
    bos::DPowerPointState state;
    std::unique_ptr<pptx_test_support::OpenPackage> package;
    std::unique_ptr<bos::DXmlTempFileManager> manager;

    Scratch(const std::string& scratchFolder, const std::string& package_)
        : folder(scratchFolder), packagePath(package_), platform(scratchFolder) {}
    ~Scratch() {
        manager.reset();
        package.reset();
        (void)state.UnInit(false);
    }

    std::string operator/(const std::string& name) const { return folder + "/42" + name; }

    /// Saved state, package and a fresh manager; false on any failure.
    bool Open(bool unsuspend = false) {
        if (state.Init(&platform, "42", !unsuspend, !unsuspend) != kResultOk)
            return false;
        package = std::make_unique<pptx_test_support::OpenPackage>(packagePath);
        if (!package->archive)
            return false;
        manager = std::make_unique<bos::DXmlTempFileManager>();
        return unsuspend ? manager->Unsuspend(&platform, &package->file, package->archive, &state,
                                              "42") == kResultOk
                         : manager->Init(&platform, &package->file, package->archive, &state,
                                         "42") == kResultOk;
    }
    /// Closes the manager as a suspend does and opens a new one on the same folder.
    bool Reopen() {
        if (manager->Close(true, false) != kResultOk)
            return false;
        manager.reset();
        package.reset();
        if (state.UnInit(false) != kResultOk)
            return false;
        return Open(true);
    }
};

} // namespace pptx_temp_files_support
