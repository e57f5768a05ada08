// Fuzz target: arbitrary bytes opened as a presentation package through the engine's module
// interface, then every slide's title, notes and outline read; nothing of the document may be
// left in the instance's scratch folder after the close, nor the folder after the release.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/sgw.h"

namespace fuzz_sgw_package {

struct Place {
    std::string root, file;
    std::u16string wide;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-sgw-pptx-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        file = root + "/deck.pptx";
        wide.assign(file.begin(), file.end());
        ScratchSetRoot((root + "/scratch").c_str());
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

/// Working files of documents (every name but the engine's own) left in the folder.
bool HasDocumentFiles(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] >= '0' && name[0] <= '9')
            return true;
    }
    return false;
}

} // namespace fuzz_sgw_package

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_sgw_package::Place place;
    // Packages only: other inputs belong to the binary model's fuzz target.
    if (size < 2 || data[0] != 'P' || data[1] != 'K')
        return 0;
    {
        std::ofstream out(place.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    sgw_file* file = nullptr;
    if (sgw_get_file_instance(nullptr, nullptr, &file) != 0)
        std::abort();
    const std::string folder =
        static_cast<Brommel_Ostrane_Stagewell::DSGWEngine*>(SgwEngineOf(file))->GetScratchFolder();
    const auto* path = reinterpret_cast<const uint16_t*>(place.wide.c_str());
    if (sgw_file_open_file(file, path, nullptr, nullptr, nullptr) == 0) {
        int count = 0;
        if (sgw_get_slide_count(file, &count) != 0 || count < 0 || count > 0xFFFF)
            std::abort();
        Brommel_Ostrane_Stagewell::DSGWEngineBase* engine = SgwEngineOf(file);
        for (int i = 0; i < count && i < 256; ++i) {
            int needed = 0;
            if (sgw_get_slide_title(file, i, nullptr, 0, &needed) == 0 && needed > 0) {
                std::vector<uint16_t> title(size_t(needed) + 1, 0xFFFF);
                (void)sgw_get_slide_title(file, i, title.data(), needed, &needed);
                if (title[size_t(needed)] != 0xFFFF) // written past the length given
                    std::abort();
            }
            uint32_t noteNeeded = 0;
            if (engine->GetSlideNote(uint32_t(i), nullptr, 0, 0, &noteNeeded) == 0 &&
                noteNeeded > 0 && noteNeeded < (1u << 20)) {
                std::vector<uint16_t> note(noteNeeded + 1, 0xFFFF);
                (void)engine->GetSlideNote(uint32_t(i), note.data(), noteNeeded, 0, nullptr);
                if (note[noteNeeded] != 0xFFFF)
                    std::abort();
            }
            sgw_outline_element* outline = nullptr;
            (void)engine->GetSlideOutline(uint32_t(i), &outline);
            (void)engine->FreeSlideOutline(&outline);
        }
    }
    sgw_file_close_file(file);
    if (fuzz_sgw_package::HasDocumentFiles(folder)) // the close left working files behind
        std::abort();
    sgw_release_file_instance(&file);
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) // the instance's folder outlived it
        std::abort();
    return 0;
}
