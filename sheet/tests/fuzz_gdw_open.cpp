// The fuzz bytes as a document file opened through the module handle (a binary workbook or a
// package, whatever the content says), its first screen drawn onto a canvas, one cell typed,
// then (for inputs up to 64 KiB) a suspension and an unsuspension that replays the edit onto the
// file read again: every step gives a result code, never a crash, hang or runaway allocation,
// and the handle closes cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/rect.h"
#include "graphics/canvas.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"

namespace {

/// Inputs up to this size are also suspended and unsuspended.
constexpr size_t kReplayBytes = 64 * 1024;

/// A private folder of this process: the document and the handle's scratch folder in it.
const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz-gdw-open-XXXXXX";
        const char* made = ::mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

const uint16_t* W(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void DrawFirstScreen(gdw_file* h) {
    const DRect rect{0, 0, 320, 240};
    ICanvas* canvas = nullptr;
    if (gdw_os_get_canvas(&rect, 32, &canvas) != kResultOk)
        return;
    if (gdw_set_canvas_buffer(h, canvas, 320, 240) == kResultOk) {
        uint32_t active = 0;
        (void)gdw_get_active_sheet(h, &active);
        (void)gdw_render_sheet(h, int32_t(active), 0, 0);
    }
    (void)canvas->ReleaseCanvas();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string doc = Folder() + "/book";
    const std::string scratch = Folder() + "/scratch";
    (void)::mkdir(scratch.c_str(), 0700);
    if (!WriteFile(doc, data, size))
        return 0;
    const std::u16string docW = Wide(doc);
    const std::u16string scratchW = Wide(scratch);
    gdw_file* h = nullptr;
    if (gdw_get_file_instance(nullptr, W(scratchW), &h) != kResultOk) {
        gdw_release_file_instance(&h);
        return 0;
    }
    gdw_file_signature signature{};
    if (gdw_open_file(h, W(docW), nullptr, &signature) == kResultOk) {
        DrawFirstScreen(h);
        const gdw_cell_reference cell{1, 1};
        const std::u16string typed = u"=A1+1";
        if (gdw_select_cell(h, &cell) == kResultOk)
            (void)gdw_set_cell_contents(h, W(typed), int32_t(typed.size()), nullptr);
        // The replay reads the whole file again: large seeds would only slow the run.
        if (size <= kReplayBytes && gdw_file_suspend_file(h) == kResultOk &&
            gdw_file_unsuspend_file(h, W(docW), uint32_t(docW.size()), nullptr, 0, &signature) !=
                kResultOk)
            (void)gdw_file_discard_suspended(h, &signature);
    }
    gdw_close_file(h);
    gdw_release_file_instance(&h);
    return 0;
}
