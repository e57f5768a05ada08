// Helpers shared by the core tests: a temporary folder per test, whole-file reads and writes,
// and a C library under VFile that fails on demand.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/vfile.h"

namespace testutil {

/// A fresh folder under /tmp, removed with everything in it at the end of the scope.
class ScopedDir {
public:
    ScopedDir() {
        char pattern[] = "/tmp/ostx-test-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~ScopedDir() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    ScopedDir(const ScopedDir&) = delete;
    ScopedDir& operator=(const ScopedDir&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string str() const { return path_.string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// A file's whole content (empty when it cannot be read), as a std::vector<uint8_t>,
/// std::vector<char> or std::string.
template <class Bytes = std::vector<uint8_t>> Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Replaces a file's content with `data` (a braced list is taken as a std::vector<uint8_t>).
template <class Bytes = std::vector<uint8_t>>
void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

/// Runs a shell command and collects what it writes to standard output; false when it cannot
/// be started.
inline bool CommandOutput(const std::string& command, std::string* out) {
    out->clear();
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out->append(buffer, n);
    ::pclose(p);
    return true;
}

/// The C library with faults on demand, and counts of what went through it.
class FaultyIo : public VFileIo {
public:
    int failWritesAfter = -1; // writes that succeed before every later one fails; -1 never
    int writeErrno = ENOSPC;
    bool refuseReadWriteOpen = false; // as for a file without write permission
    bool failSync = false;
    bool failRename = false;
    int writes = 0;
    std::vector<size_t> readSizes;

    FILE* Open(const char* path, const char* mode) override {
        if (refuseReadWriteOpen && (std::strchr(mode, '+') || std::strchr(mode, 'w'))) {
            errno = EACCES;
            return nullptr;
        }
        return VFileIo::Open(path, mode);
    }
    size_t Write(const void* data, size_t count, FILE* f) override {
        if (failWritesAfter >= 0 && writes++ >= failWritesAfter) {
            errno = writeErrno;
            return 0;
        }
        return VFileIo::Write(data, count, f);
    }
    size_t Read(void* buffer, size_t count, FILE* f) override {
        readSizes.push_back(count);
        return VFileIo::Read(buffer, count, f);
    }
    int Sync(FILE* f) override {
        if (failSync) {
            errno = EIO;
            return -1;
        }
        return VFileIo::Sync(f);
    }
    int Rename(const char* from, const char* to) override {
        if (failRename) {
            errno = EXDEV;
            return -1;
        }
        return VFileIo::Rename(from, to);
    }
};

/// Puts an I/O layer under every VFile for one scope.
class IoScope {
public:
    explicit IoScope(VFileIo* io) { VFile::SetIo(io); }
    ~IoScope() { VFile::SetIo(nullptr); }
    IoScope(const IoScope&) = delete;
    IoScope& operator=(const IoScope&) = delete;
};

} // namespace testutil
