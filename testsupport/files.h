// Whole-file reads and writes, and folder listings, for tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace testsupport {

/// A file's whole content (empty when it cannot be read), as a std::vector<uint8_t>,
/// std::vector<char> or std::string.
template <class Bytes = std::vector<uint8_t>> Bytes ReadAll(const std::string& path) {
    // A regular file in one read of the size it has when opened (a character at a time,
    // unoptimised, made large corpus files cost seconds); anything else (a pipe, /proc, a
    // folder, which reads as empty) a character at a time to its end.
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    if (!in || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Bytes bytes;
    bytes.resize(size_t(st.st_size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

/// Replaces a file's content with `data` (a braced list is taken as a std::vector<uint8_t>).
template <class Bytes = std::vector<uint8_t>>
void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

/// The names of the entries directly in `folder`, sorted; empty when it does not exist.
std::vector<std::string> ListFolder(const std::string& folder);

/// A path's permission bits (07777 of lstat), or 0xFFFF when it does not exist.
unsigned ModeOf(const std::string& path);

/// Every entry under `folder` (files, folders and links, recursively), as paths relative to
/// it, sorted; empty when the folder does not exist.
std::vector<std::string> ListTree(const std::string& folder);

} // namespace testsupport
