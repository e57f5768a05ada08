// Helpers that more than one subcommand needs: whole-file reads, number arguments, packages
// opened for reading, and canvases written out as PNG files.
#include <charconv>
#include <cstdio>

#include "commands.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data->insert(data->end(), buffer, buffer + got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool ParseNumber(const char* begin, const char* end, int min, int max, int* value) {
    auto [stop, ec] = std::from_chars(begin, end, *value);
    return ec == std::errc() && stop == end && *value >= min && *value <= max;
}

ZipPackage::~ZipPackage() {
    if (entryOpen)
        unzCloseCurrentFile(archive);
    if (archive)
        unzClose(archive);
}

ResultCode ZipPackage::Open(const std::string& path) {
    OSTX_TRY(file.Init(path.c_str()));
    fill_vfile_filefunc(&cb, &ctx);
    int err = 0;
    archive = unzOpen2WithError(kZipVFileName, &cb, &err);
    if (archive)
        return 0;
    // A file-layer failure carries its own code in the context.
    if (err == ZipErrIo && ctx.lastError != 0)
        return static_cast<ResultCode>(ctx.lastError);
    return TranslateMiniZipErrToCoreErr(err);
}

ResultCode ZipPackage::OpenEntry(const char* name) {
    int err = unzLocateFile(archive, name, 2);
    if (err == ZipOk)
        err = unzOpenCurrentFile(archive);
    entryOpen = err == ZipOk;
    return TranslateMiniZipErrToCoreErr(err);
}

ResultCode ZipPackage::CloseEntry() {
    if (!entryOpen)
        return 0;
    entryOpen = false;
    return TranslateMiniZipErrToCoreErr(unzCloseCurrentFile(archive));
}

FontCanvas::~FontCanvas() {
    if (canvas != nullptr)
        canvas->ReleaseCanvas();
    if (fonts != nullptr)
        fonts->ReleaseFontManager();
}

int FontCanvas::Create() {
    fonts = new DFontManagerQuartz;
    if (ResultCode rc = fonts->Init())
        return ReportFailure("loading fonts", rc);
    canvas = new DCanvasQuartzBitmap;
    DRect scratch{0, 0, 1, 1};
    if (ResultCode rc = canvas->Init(&scratch, DCanvasQuartzBitmap::kDepth32, fonts))
        return ReportFailure("creating the canvas", rc);
    return 0;
}

bool FontCanvas::WritePNG(const std::string& path, int width, int height) {
    void* pixels = nullptr;
    unsigned rowBytes = 0;
    canvas->GetCanvasData(&pixels, &rowBytes);
    return pf::WritePNG(path.c_str(), pixels, width, height, int(rowBytes));
}
