// Fuzz target: arbitrary bytes wrapped as the two streams of a well-formed compound file, so
// that the fuzzer works on the records rather than on the compound file: the first four bytes
// choose the current user's edit offset, the rest is the "PowerPoint Document" stream (its
// last quarter, when long enough, also the "Pictures" stream). The binary model opens it, reads
// every persist entry, font and picture and leaves no working file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "core/cfb.h"
#include "ppt_fuzz_common.h"

namespace fuzz_ppt_streams {

bool AddStream(DHandleStruct* storage, const std::string& folder, const char* name,
               const std::string& bytes) {
    const std::string path = folder + "/stream";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    VFile source;
    bool ok = source.Init(path.c_str()) == 0 && source.Open(VFile::kRead) == 0 &&
              OleCreateStream(storage, name, &source) == 0;
    (void)source.Close();
    return ok;
}

std::string U32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

} // namespace fuzz_ppt_streams

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz_ppt_streams;
    static ppt_fuzz::Place place;
    if (size < 4)
        return 0;
    const uint32_t choice = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                            uint32_t(data[3]) << 24;
    const std::string document(reinterpret_cast<const char*>(data + 4), size - 4);
    const uint32_t edit = document.empty() ? 0 : choice % uint32_t(document.size());
    const std::string user = std::string("\0\0\xF6\x0F", 4) + U32(20) + U32(20) + U32(0xE391C05F) +
                             U32(edit) + std::string("\0\0\xF4\x03\x03\0\0\0", 8);
    VFile file;
    DHandleStruct* storage = nullptr;
    if (file.Init(place.file.c_str()) != 0 || file.Create() != 0 ||
        file.Open(VFile::kReadWrite) != 0 || OleCreateDocFile(&file, &storage) != 0)
        std::abort();
    bool ok = AddStream(storage, place.root, "PowerPoint Document", document) &&
              AddStream(storage, place.root, "Current User", user);
    if (ok && document.size() >= 64)
        ok = AddStream(storage, place.root, "Pictures",
                       document.substr(document.size() - document.size() / 4));
    if (OleCloseStorage(storage) != 0 || !ok)
        std::abort();
    ppt_fuzz::OpenAndRead(place);
    return 0;
}
