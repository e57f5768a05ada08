// Helpers that more than one subcommand needs: number arguments, scratch folders, file copies,
// packages opened for reading, and canvases written out as PNG files.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/safe-save.h"
#include "core/scratch.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"

bool ParseNumber(const char* begin, const char* end, int min, int max, int* value) {
    auto [stop, ec] = std::from_chars(begin, end, *value);
    return ec == std::errc() && stop == end && *value >= min && *value <= max;
}

void ReleaseFreeHeap() {
#ifdef __GLIBC__
    (void)malloc_trim(0); // tells only whether any memory went back
#endif
}

void KeepLargeBlocksMapped() {
#ifdef __GLIBC__
    // The allocator's own threshold rises to the size of each mapped block freed, after which
    // blocks up to that size come from the heap and stay resident when freed there.
    (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

ResultCode CommandFolder::Create(const char* prefix) {
    OSTX_TRY(ScratchCreateUniqueFolder(prefix, &path));
    return ScratchRemoveOnSignal(path.c_str(), true);
}

CommandFolder::~CommandFolder() {
    if (path.empty())
        return;
    (void)ScratchRemoveOnSignal(path.c_str(), false); // only forgets a registration
    (void)ScratchRemoveFolder(path.c_str());          // nothing is left to report it to
}

FontCanvas::~FontCanvas() {
    if (canvas != nullptr)
        (void)canvas->ReleaseCanvas(); // the last reference: nothing to report to
    if (fonts != nullptr)
        (void)fonts->ReleaseFontManager(); // the last reference
}

int FontCanvas::Create() {
    fonts = new DFontManagerQuartz;
    if (ResultCode rc = fonts->Init())
        return FailCode("fonts", rc, nullptr, "cannot load the fonts");
    canvas = new DCanvasQuartzBitmap;
    DRect scratch{0, 0, 1, 1};
    if (ResultCode rc = canvas->Init(&scratch, DCanvasQuartzBitmap::kDepth32, fonts))
        return FailCode("canvas", rc, nullptr, "cannot create the canvas");
    return 0;
}

int FontCanvas::SavePNG(const std::string& path) {
    // The PNG goes into a new file beside the target, which replaces it only once complete.
    SafeSave save;
    ResultCode rc = save.Begin(path.c_str());
    if (rc == 0)
        rc = canvas->WritePNG(save.File());
    if (rc == 0)
        rc = save.Commit();
    if (rc != 0)
        return FailCode(path, rc, nullptr, "cannot write");
    return 0;
}
