// ostx slides: presentations (.ppt, .pps, .pptx, .ppsx, .pptm) through the presentation engine's
// module interface, as the screen drives it. Shared by the verbs of cmd_slides*.cpp.
#pragma once

#include <string>

#include "cli.h"
#include "core/result.h"
#include "slides/engine/sgw.h"

class DCanvasQuartzBitmap;

namespace ostx_slides {

/// Width and height of the canvases attached to the outline and notes views.
constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;

/// One engine instance with its own scratch folder (a unique one, or `folder` when given),
/// released on every way out. Open reports the failure with the file's name.
class SlidesEngine {
public:
    SlidesEngine() = default;
    SlidesEngine(const SlidesEngine&) = delete;
    SlidesEngine& operator=(const SlidesEngine&) = delete;
    ~SlidesEngine();

    /// 0, or the exit status after reporting what failed.
    int Create(const std::string& folder = std::string());
    /// Opens `path` (checked to be a regular file first). 0 or the exit status.
    int Open(const std::string& path, sgw_file_format_type* format = nullptr);
    /// Create and Open in one, reporting nothing: for a further instance over a file that has
    /// already opened in another (one per thread drawing its slides).
    OSTX_NODISCARD ResultCode CreateAndOpenQuietly(const std::string& path);
    /// Attaches canvases of kViewWidth x kViewHeight to the outline and notes views, as the
    /// screen does after an open, so the document counts as open for editing and suspend.
    OSTX_NODISCARD ResultCode AttachViews();
    /// The canvas AttachViews gave the outline or the notes view; null before.
    DCanvasQuartzBitmap* ViewCanvas(sgw_view_mode view);
    sgw_file* Handle() { return m_file; }

private:
    sgw_file* m_file = nullptr;
    void* m_canvases[2] = {};
};

/// UTF-8 to zero-terminated UTF-16, and back (lone surrogates as U+FFFD).
std::u16string ToUtf16(const std::string& text);
std::string ToUtf8(const uint16_t* text, size_t length);
/// A text as printed on one line: control characters (a paragraph's vertical tab) escaped.
std::string Printable(const std::string& utf8);

/// The flattened text of a view: paragraph marks as line feeds, line breaks as "\\v".
OSTX_NODISCARD ResultCode ViewText(sgw_file* file, sgw_view_mode view, std::string* out);

int RunSlidesInfo(Args& args);
int RunSlidesOutline(Args& args);
int RunSlidesNotes(Args& args);
int RunSlidesText(Args& args);
int RunSlidesNew(Args& args);
int RunSlidesEdit(Args& args);
int RunSlidesResume(Args& args);
int RunSlidesLines(Args& args);
int RunSlidesRender(Args& args);
int RunSlidesShapes(Args& args);
int RunSlidesView(Args& args);

/// Runs one line of the pointer, caret, scroll and region lines on `view` (see
/// cmd_slides_view.cpp); `known` is false for another verb.
OSTX_NODISCARD ResultCode RunViewLine(sgw_file* file, sgw_view_mode view, const std::string& line,
                                      std::string* reply, bool* known);
/// Runs one line of an edit script (ostx slides edit's lines and the view lines); `view` is the
/// view the view lines act on, changed by select lines. `reply` gets what it found.
OSTX_NODISCARD ResultCode RunSlidesScriptLine(sgw_file* file, sgw_view_mode* view,
                                              const std::string& line, std::string* reply);
/// CRC-32 of a canvas's pixels as red, green, blue bytes row by row.
uint32_t CanvasPixelCrc(DCanvasQuartzBitmap* canvas, int width, int height);
/// Writes the canvas as a PNG through a safe save; 0 or the exit status after reporting.
int WriteCanvasPng(DCanvasQuartzBitmap* canvas, const std::string& path);

} // namespace ostx_slides
