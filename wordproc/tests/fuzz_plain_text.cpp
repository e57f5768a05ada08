// Fuzz target: arbitrary bytes imported as plain text in each text format (the narrow encoding
// as Windows-1252 and as UTF-8, UTF-8, UTF-16 little- and big-endian), then opened through the
// engine's front door as a ".txt" file with the byte-order mark the first byte picks (none,
// UTF-8, UTF-16LE, UTF-16BE), saved back to the text file and closed. The document written must
// agree with itself (main text length, text end, paragraph runs), the save must succeed, and
// nothing may be left in the scratch folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/cfb.h"
#include "core/vfile.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/layout/word-file-creator.h"

namespace {

struct Place {
    std::string root, text, doc, scratch;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-plain-text-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        text = root + "/doc.txt";
        doc = root + "/made.doc";
        scratch = root + "/scratch";
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
}

uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

/// Imports the text file in one format and checks the main stream's own figures.
void Import(const Place& place, pgw_file_format_type format, VString::EncodeType encoding) {
    VFile source;
    VFile target;
    if (source.Init(place.text.c_str()) != kResultOk || source.Open(VFile::kRead) != kResultOk ||
        target.Init(place.doc.c_str()) != kResultOk)
        std::abort();
    DWordFileCreator creator;
    if (creator.CreateFile(&target, &source, format, encoding) != kResultOk)
        std::abort(); // any bytes are text
    DHandleStruct* storage = nullptr;
    DHandleStruct* stream = nullptr;
    if (OleOpenDocFile(&target, 0, &storage) != kResultOk ||
        OleOpenStreamByName(storage, "WordDocument", &stream) != kResultOk)
        std::abort();
    std::string main(OleGetStreamSize(stream), '\0');
    unsigned long read = 0;
    if (main.size() < 4096 || OleReadStream(stream, main.size(), main.data(), &read) != kResultOk)
        std::abort();
    const uint32_t length = Le32(main, 76);
    const uint32_t textEnd = Le32(main, 28);
    if (length == 0 || textEnd != 2048 + 2 * length || textEnd > main.size() ||
        main[textEnd - 2] != '\r' || main[textEnd - 1] != 0)
        std::abort();
    if (OleCloseStream(stream) != kResultOk || OleCloseStorage(storage) != kResultOk)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    static pgw_file* engine = [] {
        pgw_file* made = nullptr;
        const std::u16string folder = std::filesystem::path(place.scratch).u16string();
        if (pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(folder.c_str()),
                                  &made) != kResultOk)
            std::abort();
        return made;
    }();
    if (size > 1 << 16)
        return 0;
    WriteFile(place.text, data, size);
    Import(place, kPgwFormatTextNarrow, VString::kEncodeWindows1252);
    Import(place, kPgwFormatTextNarrow, VString::kEncodeUTF8);
    Import(place, kPgwFormatTextUtf8, VString::kEncodeWindows1252);
    Import(place, kPgwFormatTextUtf16LE, VString::kEncodeWindows1252);
    Import(place, kPgwFormatTextUtf16BE, VString::kEncodeWindows1252);

    static const char* const kMarks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    const std::string mark = size ? kMarks[data[0] % 4] : "";
    std::string bytes = mark;
    bytes.append(reinterpret_cast<const char*>(data), size);
    WriteFile(place.text, bytes.data(), bytes.size());
    static const std::u16string path = std::filesystem::path(place.text).u16string();
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    if (pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(path.c_str()), nullptr,
                           &signature, &format) == kResultOk) {
        const bool text = format >= kPgwFormatTextNarrow && format <= kPgwFormatTextUtf16BE;
        // A text document always saves; another format that happens to open is not ours here.
        if (text && pgw_file_save_file(engine, &signature) != kResultOk)
            std::abort();
    }
    (void)pgw_file_close_file(engine);
    for (const auto& entry : std::filesystem::directory_iterator(place.scratch))
        if (entry.path().filename() != ".lock")
            std::abort();
    return 0;
}
