// ostx render-text: one line of text drawn through the canvas into a PNG file.
#include <string>

#include "commands.h"
#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"

namespace {

constexpr const char kRenderUsage[] = "render-text TEXT OUT.png --font NAME --size PT";
constexpr int kMargin = 8;

} // namespace

int RunRenderText(Args& args) {
    std::string family = TakeOption(args, "--font");
    std::string sizeText = TakeOption(args, "--size");
    if (args.size() != 2)
        return ReportUsage(kRenderUsage);
    if (family.empty())
        family = "Times New Roman";
    int size = 12;
    if (!sizeText.empty() &&
        !ParseNumber(sizeText.data(), sizeText.data() + sizeText.size(), 1, 1000, &size))
        return ReportUsage(kRenderUsage);

    VString text, name;
    ResultCode rc = text.SetString(args[0].c_str(), VString::kUncounted, VString::kEncodeUTF8);
    if (rc == 0)
        rc = name.SetString(family.c_str(), VString::kUncounted, VString::kEncodeUTF8);
    if (rc != 0)
        return ReportFailure("reading the arguments", rc);

    // Measure on the canvas at its first size, then draw on it at the text's size.
    FontCanvas own;
    if (int status = own.Create())
        return status;
    DFontSpec request{&name, IZuvFontManager::kWestern, 0, uint32_t(size), false, false, 1.0f};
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

    if (!own.WritePNG(args[1], area.width, area.height))
        return ReportFailure("writing the PNG file", kErrCanvasPlatform);
    return 0;
}
