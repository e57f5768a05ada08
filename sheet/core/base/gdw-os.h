// The spreadsheet engine's platform layer: the off-screen bitmap canvas with the one font
// manager that every open spreadsheet shares, naming and moving files in the scratch folders,
// and the release of the shared font manager when the last spreadsheet closes. (The memory
// callbacks, gdw_os_get_mem, are in zuv-mem.h.)
#pragma once

#include "core/rect.h"
#include "core/result.h"

#include <cstdint>

class ICanvas;
class IZuvFontManager;
class DFontManagerQuartz;
class VFile;

/// Gives the shared font manager, making and initialising it on first use. No reference is
/// added for the caller: the manager lives until gdw_os_shutdown. kErrNoMemory when it cannot be
/// allocated; a failed Init is returned and the manager is not kept (the next call tries again).
/// Safe to call from several threads: the slot is guarded by a lock.
OSTX_NODISCARD ResultCode gdw_os_get_font_mgr(const uint16_t* unused, IZuvFontManager** out);

/// Makes a 32-bit bitmap canvas on rect, drawing text with the shared font manager and anchoring
/// text runs at the baseline. `depth` is accepted and ignored (the view setup passes it; the
/// canvas is always four bytes per pixel). kErrNoMemory when the canvas or the font manager
/// cannot be had; a failed Init is returned. The caller holds the one reference
/// (ReleaseCanvas).
OSTX_NODISCARD ResultCode gdw_os_get_canvas(const DRect* rect, int32_t depth, ICanvas** out);

/// The pixels and row length in bytes of a canvas made by gdw_os_get_canvas.
/// kErrMissingObject for a null canvas.
OSTX_NODISCARD ResultCode gdw_os_get_canvas_data(ICanvas* canvas, void** pixels,
                                                 unsigned* row_bytes);

/// Not provided on this platform: always kErrNotImplemented.
OSTX_NODISCARD ResultCode gdw_os_copy_rect(VFile* file, ICanvas* destination, ICanvas* source,
                                           const DRect* rect);

/// Points `file` at folder / (prefix followed by `number` in decimal). A null folder is the
/// process's private temporary folder (never a shared one); the folder is not created here
/// otherwise. kErrMissingObject for a null file or prefix; the folder's or the file's
/// initialisation failure.
OSTX_NODISCARD ResultCode gdw_os_name_temp_file(const uint16_t* folder, uint32_t number,
                                                const uint16_t* prefix, VFile* file);

/// Moves the source file to the destination's path without ever replacing a file there (an
/// atomic no-replace rename, or a link and unlink; across file systems an exclusive copy and the
/// removal of the source). Any failure (the destination exists, the source is missing, ...) is
/// logged as "Error gdw_os_move: " and its description, and gives kErrFileCannotCreate.
OSTX_NODISCARD ResultCode gdw_os_move(VFile* destination, VFile* source);

/// The permission bits of a new document: 0666 less the process's umask (read from
/// /proc/self/status, which leaves the mask untouched for other threads; 022 when it cannot be
/// read).
unsigned gdw_os_new_document_mode();

/// Releases the shared font manager (once) and clears the slot; nothing when there is none.
void gdw_os_shutdown();

/// Held while the shared font manager or the fonts it hands out are used: drawing, measuring,
/// and making or releasing a canvas over them. The manager and its fonts (their reference counts,
/// the font cache, a font's size and style) are one thread's at a time, and documents on several
/// threads share them. Recursive: a drawing may make a canvas.
class GdwFontUse {
public:
    GdwFontUse();
    ~GdwFontUse();
    GdwFontUse(const GdwFontUse&) = delete;
    GdwFontUse& operator=(const GdwFontUse&) = delete;
};

/// Counts a live module handle.
void gdw_os_instance_made();
/// Counts one live handle less; the last one releases the shared font manager, under the same
/// lock as the count, so that handles on several threads shut the layer down exactly once.
void gdw_os_instance_released();
/// The number of live module handles.
uint32_t gdw_os_live_instances();

/// Where the platform layer's log lines go: a sink of the calling thread (null: standard error).
using gdw_os_log_sink = void (*)(void* ctx, const char* line);
void gdw_os_set_log_sink(gdw_os_log_sink sink, void* ctx);

/// How the shared font manager is made (null: a plain DFontManagerQuartz). A seam for tests;
/// set it while no manager is held.
using gdw_os_font_mgr_factory = DFontManagerQuartz* (*)();
void gdw_os_set_font_mgr_factory(gdw_os_font_mgr_factory factory);

namespace gdw {
/// exp(x) - 1 computed as that difference: the worksheet functions rely on its rounding, which
/// differs from the C library's precise expm1 near 0.
double expm1(double x);
} // namespace gdw
