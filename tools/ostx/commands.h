// Subcommands of ostx. Each takes the arguments after its own name and returns the process
// exit status: 0 success, 1 a failure (the result code is printed to standard error), 2 bad
// usage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/vfile.h"
#include "core/zip.h"

class DCanvasQuartzBitmap;
class DFontManagerQuartz;

using Args = std::vector<std::string>;

/// Prints "ostx: <what> failed ($XXXXXXXX)" to standard error and returns 1.
int ReportFailure(const char* what, uint32_t rc);
/// Prints the usage line of a subcommand to standard error and returns 2.
int ReportUsage(const char* usage);
/// Returns the value following `--name` in args and removes both; empty when absent.
std::string TakeOption(Args& args, const std::string& name);

// Helpers the subcommands share (common.cpp).

/// Appends a whole file to `data`; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data);
/// A decimal number that fills [begin, end) exactly and lies in [min, max].
bool ParseNumber(const char* begin, const char* end, int min, int max, int* value);

/// A package opened read-only through the VFile back end, with at most one entry open; both
/// are closed on scope exit.
struct ZipPackage {
    VFile file;
    ZipVFileContext ctx{&file, 0};
    ZipIoCallbacks cb{};
    UnzipArchive* archive = nullptr;
    bool entryOpen = false;

    ZipPackage() = default;
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;
    ~ZipPackage();

    ResultCode Open(const std::string& path);
    /// Opens the named entry for reading (names in a package compare without case).
    ResultCode OpenEntry(const char* name);
    /// Closes the entry; a CRC mismatch of a fully read entry is a failure.
    ResultCode CloseEntry();
};

/// A font manager and a 32-bit bitmap canvas drawing with it, released on scope exit. The
/// canvas starts at 1 x 1, to be measured on and then sized.
struct FontCanvas {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;

    FontCanvas() = default;
    FontCanvas(const FontCanvas&) = delete;
    FontCanvas& operator=(const FontCanvas&) = delete;
    ~FontCanvas();

    /// Makes both; 0, or the exit status after reporting what failed.
    int Create();
    /// Writes the top-left `width` x `height` pixels of the canvas as a PNG file.
    bool WritePNG(const std::string& path, int width, int height);
};

/// ostx zip list FILE | zip cat FILE PART...
int RunZip(Args& args);

/// ostx cfb list FILE | cfb cat FILE STREAM-PATH: the streams of a compound file, and one
/// stream's bytes.
int RunCfb(Args& args);

/// ostx decrypt IN OUT --password P: a standard-encrypted package to the plain package.
int RunDecrypt(Args& args);
/// ostx encrypt IN OUT --password P: a plain package to a standard-encrypted one.
int RunEncrypt(Args& args);

/// ostx xml tokens FILE PART: the XML tokenizer's items of a package part, one a line
/// (offset, length, depth, kind, text; tab-separated).
int RunXml(Args& args);
/// ostx props FILE: title, author, description, created and modified of a document.
int RunProps(Args& args);

/// ostx render-text TEXT OUT.png --font NAME --size PT: one line drawn through the canvas.
int RunRenderText(Args& args);

/// ostx picture FILE OUT.png [--size WxH]: a picture file (BMP, DIB, JPEG, PNG, WMF, EMF,
/// PICT) drawn through the canvas at its own size or the given one.
int RunPicture(Args& args);
