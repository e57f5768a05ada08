// Fuzz target: arbitrary bytes opened as a presentation package through the engine's module
// interface, and its first slide drawn into a bitmap canvas by the drawing entry (both at the
// canvas's own proportions and centred in a wider one).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/scratch.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"

namespace fuzz_slides_render {

// Holds what outlives a single input: a private folder, the path of the deck that each accepted
// input overwrites, and two canvases sharing one font manager. A setup failure aborts, as no input
// could be tested without them.
struct Place {
    std::string root, file;
    std::u16string wide;
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvases[2] = {new DCanvasQuartzBitmap, new DCanvasQuartzBitmap};
    Place() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/ostx-fuzz-render-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        file = root + "/deck.pptx";
        // Widens byte by byte, which is right only while the path is plain ASCII, as the pattern
        // and file name here are.
        wide.assign(file.begin(), file.end());
        ScratchSetRoot((root + "/scratch").c_str());
        if (fonts->Init() != 0)
            std::abort();
        // The first canvas is 4:3, the second 20:9.
        DRect sizes[2] = {{0, 0, 160, 120}, {0, 0, 200, 90}};
        for (int i = 0; i < 2; ++i)
            if (canvases[i]->Init(&sizes[i], DCanvasQuartzBitmap::kDepth32, fonts) != 0)
                std::abort();
    }
    // Canvases are released before the font manager they were initialised with. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    ~Place() {
        for (DCanvasQuartzBitmap* c : canvases)
            (void)c->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

} // namespace fuzz_slides_render

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_slides_render::Place place;
    if (size < 2 || data[0] != 'P' || data[1] != 'K')
        return 0;
    {
        // The inner scope closes and flushes the stream before the module opens the file;
        // truncation drops the tail of a longer earlier input.
        std::ofstream out(place.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    sgw_file* file = nullptr;
    if (sgw_get_file_instance(nullptr, nullptr, &file) != 0)
        std::abort();
    const auto* path = reinterpret_cast<const uint16_t*>(place.wide.c_str());
    if (sgw_file_open_file(file, path, nullptr, nullptr, nullptr) == 0) {
        int count = 0;
        if (sgw_get_slide_count(file, &count) == 0 && count > 0)
            for (DCanvasQuartzBitmap* canvas : place.canvases)
                (void)Brommel_Ostrane_Stagewell::DrawDocumentSlide(file, 0, canvas);
        // Only a successful open is closed, while the instance is released either way.
        sgw_file_close_file(file);
    }
    sgw_release_file_instance(&file);
    return 0;
}
