// Fuzz target: the recognition of arbitrary bytes, written to a file under a ".txt" name and
// under another name (the head tests run only under the second), once closed and once open.
// A result outside the formats or line endings, or a file left in another open state, is a
// finding as much as a crash.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/vfile.h"
#include "wordproc/layout/file-recognition.h"

namespace {

struct Place {
    std::string root;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-recognition-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void Recognise(const std::string& path, VFile::OpenMode mode) {
    VFile file;
    if (file.Init(path.c_str()) != kResultOk)
        std::abort();
    if (mode != VFile::kClosed && file.Open(mode) != kResultOk)
        std::abort();
    pgw_file_format_type format = kPgwFormatUnknown;
    LineEndingType lineEnding = kLineEndingNone;
    // Failures are results; the open state is kept whatever happened.
    (void)RecognizeFile(&file, &format, &lineEnding);
    if (int(format) < 0 || int(format) > 12 || unsigned(lineEnding) > 3)
        std::abort();
    if (file.GetOpenMode() != mode)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    for (const char* name : {"/input.txt", "/input.dat"}) {
        const std::string path = place.root + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
            std::abort();
        Recognise(path, VFile::kClosed);
        Recognise(path, VFile::kRead);
    }
    return 0;
}
