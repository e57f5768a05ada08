// Compound files made by tests: a new file holding the given streams, written through core's
// compound-file API.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/cfb.h"
#include "core/vfile.h"
#include "testsupport/files.h"

namespace testsupport {

/// Writes a compound file at `path` holding `streams`: any range of (name, bytes) pairs, e.g. a
/// std::map or a std::vector of pairs (names may hold control characters).
template <class Streams = std::vector<std::pair<std::string, std::string>>>
void WriteCompound(const std::string& path, const Streams& streams) {
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    ASSERT_EQ(file.Create(), 0u);
    ASSERT_EQ(file.Open(VFile::kReadWrite), 0u);
    DHandleStruct* storage = nullptr;
    ASSERT_EQ(OleCreateDocFile(&file, &storage), 0u);
    for (const auto& [name, data] : streams) {
        const std::string sourcePath = path + ".stream";
        WriteAll(sourcePath, data);
        VFile source;
        ASSERT_EQ(source.Init(sourcePath.c_str()), 0u);
        ASSERT_EQ(source.Open(VFile::kRead), 0u);
        ASSERT_EQ(OleCreateStream(storage, name.c_str(), &source), 0u) << name;
        ASSERT_EQ(source.Close(), 0u);
        std::error_code ec;
        std::filesystem::remove(sourcePath, ec);
    }
    ASSERT_EQ(OleCloseStorage(storage), 0u);
}

} // namespace testsupport
