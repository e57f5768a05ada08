// What the module-interface fuzz targets share: a private folder with the input written as a
// deck, and one run that opens it, reads every slide, closes and releases the instance, and
// aborts on what must never happen.
#pragma once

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

namespace sgw_fuzz {

/// A folder of its own for the run, with the deck's file name and the scratch root in it.
struct Place {
    std::string root, file;
    std::u16string wide;
    explicit Place(const char* name) {
        char pattern[] = "/tmp/ostx-fuzz-sgw-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        file = root + "/" + name;
        wide.assign(file.begin(), file.end());
        ScratchSetRoot((root + "/scratch").c_str());
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

/// Every slide's title, notes and outline read from an open document (the first 256 slides);
/// a title or note written past the length given aborts.
inline void ReadEverySlide(sgw_file* file) {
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
        if (engine->GetSlideNote(uint32_t(i), nullptr, 0, 0, &noteNeeded) == 0 && noteNeeded > 0 &&
            noteNeeded < (1u << 20)) {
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

/// Writes the input as the deck, opens it through a new instance and reads every slide, then
/// `afterClose` (given the instance's scratch folder) and the release; the instance's folder
/// must be gone after it.
template <typename AfterClose>
void OpenAndRead(const Place& place, const uint8_t* data, size_t size, AfterClose afterClose) {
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
    if (sgw_file_open_file(file, path, nullptr, nullptr, nullptr) == 0)
        ReadEverySlide(file);
    sgw_file_close_file(file);
    afterClose(folder);
    sgw_release_file_instance(&file);
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) // the instance's folder outlived it
        std::abort();
}

} // namespace sgw_fuzz
