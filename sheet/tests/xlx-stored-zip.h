// A ZIP archive of stored (uncompressed) entries built in memory (APPNOTE 4.3: local headers,
// the data, the central directory and its end record), for the fuzz targets, which make one
// package per input and cannot afford the file system.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xlxtest {

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline std::vector<uint8_t> StoredZip(const std::map<std::string, std::string>& parts) {
    std::vector<uint8_t> out, directory;
    uint16_t count = 0;
    for (const auto& part : parts) {
        const std::string& name = part.first;
        const std::string& data = part.second;
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        const uint32_t offset = uint32_t(out.size());
        auto header = [&](std::vector<uint8_t>& v, bool central) {
            PutLe(v, central ? 0x02014B50 : 0x04034B50, 4);
            if (central)
                PutLe(v, 20, 2);
            PutLe(v, 20, 2); // version needed
            PutLe(v, 0, 2);  // flags
            PutLe(v, 0, 2);  // stored
            PutLe(v, 0, 4);  // time and date
            PutLe(v, crc, 4);
            PutLe(v, uint32_t(data.size()), 4);
            PutLe(v, uint32_t(data.size()), 4);
            PutLe(v, uint32_t(name.size()), 2);
            PutLe(v, 0, 2); // extra
            if (central) {
                PutLe(v, 0, 2); // comment
                PutLe(v, 0, 2); // disk
                PutLe(v, 0, 2); // internal attributes
                PutLe(v, 0, 4); // external attributes
                PutLe(v, offset, 4);
            }
            v.insert(v.end(), name.begin(), name.end());
        };
        header(out, false);
        out.insert(out.end(), data.begin(), data.end());
        header(directory, true);
        ++count;
    }
    const uint32_t start = uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    PutLe(out, 0x06054B50, 4);
    PutLe(out, 0, 4);
    PutLe(out, count, 2);
    PutLe(out, count, 2);
    PutLe(out, uint32_t(directory.size()), 4);
    PutLe(out, start, 4);
    PutLe(out, 0, 2);
    return out;
}

} // namespace xlxtest
