// Fuzz target: arbitrary bytes read as an RTF document's plain text, as the read-only viewer
// shows an RTF file. The reader may stop early but never crashes, hangs or allocates beyond the
// input; what it gives is well-formed UTF-8 of bounded size, and a second read gives the same.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/vfile.h"
#include "wordproc/model/rtf-parser.h"

namespace fuzz_rtf_text {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool WellFormedUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t ch = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            ch = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            ch = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            ch = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            ch = (ch << 6) | (d & 0x3F);
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (ch < least[n] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string ReadText(const std::string& path, ResultCode* rc) {
    VFile file;
    Check(file.Init(path.c_str()) == kResultOk);
    Check(file.Open(VFile::kRead) == kResultOk);
    DRTFParser parser;
    std::string text;
    *rc = parser.Init(&file);
    if (*rc == kResultOk)
        *rc = parser.ReadPlainText(&text);
    Check(file.Close() == kResultOk);
    return text;
}

} // namespace fuzz_rtf_text

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz_rtf_text;
    static const std::string path = [] {
        char pattern[] = "/tmp/ostx-fuzz-rtf-text-XXXXXX";
        const int fd = ::mkstemp(pattern);
        Check(fd >= 0);
        ::close(fd);
        return std::string(pattern);
    }();
    FILE* out = std::fopen(path.c_str(), "wb");
    Check(out != nullptr);
    Check(size == 0 || std::fwrite(data, 1, size, out) == size);
    Check(std::fclose(out) == 0);
    ResultCode first = kResultOk, second = kResultOk;
    const std::string text = ReadText(path, &first);
    Check(first == kResultOk);
    // At most four bytes of text per byte of input, and one replacement at the end.
    Check(text.size() <= 4 * size + 3);
    Check(WellFormedUtf8(text));
    Check(ReadText(path, &second) == text && second == first);
    return 0;
}
