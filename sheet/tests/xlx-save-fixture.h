// Saving a package workbook into a scratch file and reading the saved archive back: its entry
// names in archive order and each entry's inflated bytes.
#pragma once

#include "core/vfile.h"
#include "core/zip.h"
#include "sheet/core/wb-cache.h"
#include "sheet/core/zuv-io.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace xlxsavetest {

/// Entries of a ZIP archive on disk in archive order, with their inflated bytes; empty when the
/// archive cannot be read.
inline std::vector<std::pair<std::string, std::string>> ReadZip(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    UnzipArchive* zip = unzOpen2(path.c_str(), nullptr);
    if (!zip)
        return out;
    for (int err = unzGoToFirstFile(zip); err == ZipOk; err = unzGoToNextFile(zip)) {
        char name[512];
        ZipEntryInfo info{};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != ZipOk)
            break;
        std::string data;
        if (unzOpenCurrentFile(zip) == ZipOk) {
            char buffer[4096];
            int n = 0;
            while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
                data.append(buffer, size_t(n));
            EXPECT_EQ(ZipOk, unzCloseCurrentFile(zip)) << name;
        }
        out.emplace_back(name, data);
    }
    unzClose(zip);
    return out;
}

inline const std::string* Find(const std::vector<std::pair<std::string, std::string>>& parts,
                               const std::string& name) {
    for (const auto& p : parts)
        if (p.first == name)
            return &p.second;
    return nullptr;
}

/// A saved copy of a workbook in a scratch file (kept open for the package to read on).
struct SavedFile {
    testsupport::ScopedDir dir;
    std::string path;
    VFile file;
    zuv_io io{};
    ResultCode rc = kErrFailed;

    explicit SavedFile(xls_file* wb, const char* leaf = "saved.xlsx") {
        path = dir.str() + "/" + leaf;
        EXPECT_EQ(kResultOk, file.Init(path.c_str()));
        EXPECT_EQ(kResultOk, file.Create());
        EXPECT_EQ(kResultOk, file.Open(VFile::kReadWrite));
        zuv_io_get_from_vfile(&file, &io);
        rc = gdw_save_as(wb, &io);
        EXPECT_EQ(kResultOk, file.Sync());
    }
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;

    std::vector<std::pair<std::string, std::string>> Parts() const { return ReadZip(path); }
};

} // namespace xlxsavetest
