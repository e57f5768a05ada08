// ostx render-text: one line of text drawn through the canvas into a PNG file.
#include <charconv>
#include <string>

#include "commands.h"
#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"

namespace {

constexpr const char kRenderUsage[] = "render-text TEXT OUT.png --font NAME --size PT";
constexpr int kMargin = 8;

/// Releases canvases and managers on scope exit.
struct Owned {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;
    ~Owned() {
        if (canvas != nullptr)
            canvas->ReleaseCanvas();
        if (fonts != nullptr)
            fonts->ReleaseFontManager();
    }
};

} // namespace

int RunRenderText(Args& args) {
    std::string family = TakeOption(args, "--font");
    std::string sizeText = TakeOption(args, "--size");
    if (args.size() != 2)
        return ReportUsage(kRenderUsage);
    if (family.empty())
        family = "Times New Roman";
    unsigned size = 12;
    if (!sizeText.empty()) {
        auto [end, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
        if (ec != std::errc() || end != sizeText.data() + sizeText.size() || size == 0 ||
            size > 1000)
            return ReportUsage(kRenderUsage);
    }

    VString text, name;
    ResultCode rc = text.SetString(args[0].c_str(), VString::kUncounted, VString::kEncodeUTF8);
    if (rc == 0)
        rc = name.SetString(family.c_str(), VString::kUncounted, VString::kEncodeUTF8);
    if (rc != 0)
        return ReportFailure("reading the arguments", rc);

    Owned own;
    own.fonts = new DFontManagerQuartz;
    if ((rc = own.fonts->Init()) != 0)
        return ReportFailure("loading fonts", rc);

    // Measure on a scratch canvas, then draw on one of the text's size.
    own.canvas = new DCanvasQuartzBitmap;
    DRect scratch{0, 0, 1, 1};
    if ((rc = own.canvas->Init(&scratch, DCanvasQuartzBitmap::kDepth32, own.fonts)) != 0)
        return ReportFailure("creating the canvas", rc);
    DFontSpec request{&name, IZuvFontManager::kWestern, 0, size, false, false, 1.0f};
    bool exact = false;
    unsigned width = 0;
    unsigned short height = 0;
    if ((rc = own.canvas->SetFont(request, &exact)) != 0 ||
        (rc = own.canvas->GetTextCharsBounds(&text, 0, text.GetNumChars(), &width)) != 0 ||
        (rc = own.canvas->GetCurrentFontProperties(nullptr, nullptr, nullptr, &height, nullptr)) !=
            0)
        return ReportFailure("measuring the text", rc);

    DRect area{0, 0, int32_t(width) + 2 * kMargin, int32_t(height) + 2 * kMargin};
    if ((rc = own.canvas->SetCanvasSize(&area)) != 0)
        return ReportFailure("sizing the canvas", rc);
    pf::Context* ctx = own.canvas->GetContext();
    pf::SaveGState(ctx);
    pf::SetFillColor(ctx, 1, 1, 1, 1);
    pf::FillRect(ctx, 0, 0, area.width, area.height);
    pf::RestoreGState(ctx);
    DPoint at{kMargin, kMargin};
    if ((rc = own.canvas->DrawCharsAt(&text, 0, text.GetNumChars(), &at)) != 0)
        return ReportFailure("drawing the text", rc);

    void* pixels = nullptr;
    unsigned rowBytes = 0;
    own.canvas->GetCanvasData(&pixels, &rowBytes);
    if (!pf::WritePNG(args[1].c_str(), pixels, area.width, area.height, int(rowBytes)))
        return ReportFailure("writing the PNG file", 0x07371E01);
    return 0;
}
