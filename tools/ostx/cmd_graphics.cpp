// ostx render-text: one line of text drawn through the canvas into a PNG file.
#include <string>

#include "commands.h"
#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"

namespace {

// Draws one line of text into a PNG sized to the text plus a margin. Options, text encoding and
// output path are checked first, so a usage mistake is reported before a canvas exists. The font
// is then set on the canvas, the text is measured with it, and the canvas is resized, cleared,
// drawn on and saved. Each of these steps relies on the one before it, and the first to fail ends
// the command with its own words.
constexpr const char kRenderUsage[] = "render-text";
constexpr int kMargin = 8;

} // namespace

int RunRenderText(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--font", true}, {"--size", true}}, &problem))
        return FailUsage(kRenderUsage, problem);
    if (args.size() != 2)
        return FailUsage(kRenderUsage, "give the text and the output file");
    std::string family = options.Value("--font");
    // An empty family name is replaced here, so the font request below carries a name.
    if (family.empty())
        family = "Times New Roman";
    int size = 12;
    const std::string sizeText = options.Value("--size");
    // Without --size the 12 stands; a given value is bounded by 1 and 1000, so the later cast to
    // uint32_t cannot meet a negative number.
    if (options.Has("--size") &&
        !ParseNumber(sizeText.data(), sizeText.data() + sizeText.size(), 1, 1000, &size))
        return FailUsage(kRenderUsage,
                         "--size " + sizeText + ": the size must be 1 to 1000 points");
    if (!IsValidUtf8(args[0]) || !IsValidUtf8(family))
        return FailUsage(kRenderUsage, "the text and the font name must be UTF-8");
    const std::string& out = args[1];
    if (int status = CheckOutputFile(out, {}))
        return status;

    VString text, name;
    ResultCode rc = text.SetString(args[0].c_str(), VString::kUncounted, VString::kEncodeUTF8);
    if (rc == 0)
        rc = name.SetString(family.c_str(), VString::kUncounted, VString::kEncodeUTF8);
    if (rc != 0)
        return FailCode("text", rc);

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
        return FailCode(out, rc, nullptr, "cannot measure the text");

    // The margin is added on both sides: a text 100 wide and 20 high gets a canvas of 116 by 36,
    // with drawing starting at 8, 8.
    DRect area{0, 0, int32_t(width) + 2 * kMargin, int32_t(height) + 2 * kMargin};
    if ((rc = own.canvas->SetCanvasSize(&area)) != 0)
        return FailCode(out, rc, nullptr, "cannot size the canvas");
    if ((rc = own.canvas->Clear(DRGBValue{0, 255, 255, 255})) != 0)
        return FailCode(out, rc, nullptr, "cannot clear the canvas");
    DPoint at{kMargin, kMargin};
    if ((rc = own.canvas->DrawCharsAt(&text, 0, text.GetNumChars(), &at)) != 0)
        return FailCode(out, rc, nullptr, "cannot draw the text");
    return own.SavePNG(out);
}
