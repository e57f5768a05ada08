// ostx sheet render FILE OUT.png: the open of a workbook and a screen of one sheet drawn by the
// module interface into a canvas the size of the screen, written as a PNG file. The screen is
// drawn first from the results the file stored, as soon as the file is read; the dependency list
// and the recalculation follow, and the screen is drawn again from what they computed, so the
// picture written is that of the recalculated workbook. --check FILE... draws every sheet of
// each file instead and writes no picture: the form of the corpus checks.
#include <string>

#include "commands.h"
#include "graphics/canvas-bitmap.h"
#include "sheet-book.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"

namespace {

constexpr const char kRenderUsage[] = "sheet render";

struct Screen {
    int width = 1024, height = 768;
    int dpi = 72;
    int x = 0, y = 0;
    int sheet = 0;
};

/// "A,B" or "AxB" of numbers from min to max.
bool ParsePair(const std::string& text, char separator, int min, int max, int* a, int* b) {
    const size_t at = text.find(separator);
    return at != std::string::npos && ParseNumber(text.data(), text.data() + at, min, max, a) &&
           ParseNumber(text.data() + at + 1, text.data() + text.size(), min, max, b);
}

/// Room in the cell budget for the screen's pixels (four bytes each), which would otherwise
/// come on top of a budget the open has filled: cell pages go out and the heap they held goes
/// back to the system.
int MakeRoomForScreen(SheetBook& book, const Screen& screen) {
    if (const ResultCode rc =
            gdw_file_make_room(book.handle, size_t(screen.width) * size_t(screen.height) * 4))
        return SheetFail(book.path, rc, "cannot make room for the screen");
    ReleaseFreeHeap();
    return 0;
}

/// Hands a white canvas of the screen's size to the handle at the screen's resolution.
int GiveCanvas(SheetBook& book, FontCanvas& own, const Screen& screen) {
    DRect area{0, 0, screen.width, screen.height};
    ResultCode rc = own.canvas->SetCanvasSize(&area);
    if (rc == kResultOk)
        rc = own.canvas->Clear(DRGBValue{0, 255, 255, 255});
    // The grid renderer places text by its baseline, as the screen's canvas does.
    if (rc == kResultOk)
        rc = own.canvas->SetTextAnchorPoint(kAnchorBaseline);
    if (rc != kResultOk)
        return FailCode("canvas", rc, nullptr, "cannot make the canvas");
    rc = gdw_set_dpi(book.handle, screen.dpi);
    if (rc == kResultOk)
        rc = gdw_set_canvas_buffer(book.handle, own.canvas, screen.width, screen.height);
    if (rc != kResultOk)
        return SheetFail(book.path, rc, "cannot set the screen");
    return 0;
}

/// Every shown sheet drawn from its top left corner: one line per sheet, "render<TAB>N<TAB>ok".
int CheckEverySheet(SheetBook& book, const Screen& screen, ByteSink* sink) {
    FontCanvas own;
    if (const int status = own.Create())
        return status;
    if (const int status = GiveCanvas(book, own, screen))
        return status;
    uint32_t count = 0;
    if (const ResultCode rc = gdw_get_sheet_count(book.handle, &count))
        return SheetFail(book.path, rc);
    std::string out;
    for (uint32_t n = 0; n < count; ++n) {
        if (const ResultCode rc = gdw_render_sheet(book.handle, int32_t(n), 0, 0))
            return SheetFail(book.path, rc, ("sheet " + std::to_string(n)).c_str());
        out += "render\t" + std::to_string(n) + "\tok\n";
    }
    return sink->Write(out) ? 0 : FailStdout(sink->Error());
}

} // namespace

int RunSheetRender(Args& args) {
    KeepLargeBlocksMapped();
    Options options;
    std::string problem;
    if (!options.Parse(args,
                       {{"--sheet", true},
                        {"--dpi", true},
                        {"--at", true},
                        {"--size", true},
                        {"--times", false},
                        {"--check", false},
                        {"--password", true}},
                       &problem))
        return FailUsage(kRenderUsage, problem);
    Screen screen;
    const std::string sheet = options.Value("--sheet"), dpi = options.Value("--dpi");
    if (options.Has("--sheet") &&
        !ParseNumber(sheet.data(), sheet.data() + sheet.size(), 0, 65535, &screen.sheet))
        return FailUsage(kRenderUsage, "--sheet needs a sheet number from 0");
    if (options.Has("--dpi") &&
        !ParseNumber(dpi.data(), dpi.data() + dpi.size(), 18, 1152, &screen.dpi))
        return FailUsage(kRenderUsage, "--dpi needs a resolution from 18 to 1152");
    if (options.Has("--at") &&
        !ParsePair(options.Value("--at"), ',', 0, 100000000, &screen.x, &screen.y))
        return FailUsage(kRenderUsage, "--at needs X,Y in pixels");
    if (options.Has("--size") &&
        !ParsePair(options.Value("--size"), 'x', 1, 8192, &screen.width, &screen.height))
        return FailUsage(kRenderUsage, "--size needs WIDTHxHEIGHT, each 1 to 8192");
    const std::string password = options.Value("--password");
    const std::string* secret = options.Has("--password") ? &password : nullptr;

    if (options.Has("--check")) {
        if (args.empty())
            return FailUsage(kRenderUsage, "sheet render --check needs FILE");
        ByteSink sink;
        const int status = ForEachFile(args, &sink, [&](const std::string& path) {
            SheetBook book;
            if (const int failed = book.Create(""))
                return failed;
            if (const int failed = book.Open(path, secret))
                return failed;
            return CheckEverySheet(book, screen, &sink);
        });
        return sink.Failed() ? 1 : status;
    }
    if (args.size() != 2)
        return FailUsage(kRenderUsage, "sheet render needs FILE and OUT.png");
    if (const int status = CheckOutputFile(args[1], {args[0]}))
        return status;
    SheetTimes times(options.Has("--times"));
    SheetBook book;
    if (const int status = book.Create(""))
        return status;
    if (const ResultCode rc = gdw_file_set_deferred_open(book.handle, true))
        return SheetFail(args[0], rc);
    // The screen is this command's canvas, given after the open: the engine's own first
    // drawing into a bitmap of its own would be thrown away.
    if (const ResultCode rc = gdw_file_set_screenless(book.handle, true))
        return SheetFail(args[0], rc);
    // The fonts and canvas are made before the clock starts: a screen has them already.
    FontCanvas own;
    if (const int status = own.Create())
        return status;
    times.Skip();
    {
        SheetTimes::OpenSteps steps(times);
        if (const int status = book.Open(args[0], secret))
            return status;
    }
    // The rest of the open: properties, command object and journal (the view is made with the
    // screen's canvas below).
    times.Lap("journal-and-view");
    if (const int status = MakeRoomForScreen(book, screen))
        return status;
    if (const int status = GiveCanvas(book, own, screen))
        return status;
    if (const ResultCode rc = gdw_render_sheet(book.handle, screen.sheet, screen.x, screen.y))
        return SheetFail(book.path, rc, "cannot draw the sheet");
    times.Lap("first-screen");
    // The dependency list and the recalculation fill the cell budget while the screen waits:
    // its pixels are given back meanwhile, and the screen is drawn anew afterwards, from the
    // recalculated results or, when nothing was recalculated, from the same ones.
    {
        DRect none{0, 0, 1, 1};
        if (const ResultCode rc = own.canvas->SetCanvasSize(&none))
            return FailCode("canvas", rc, nullptr, "cannot set the canvas aside");
    }
    bool recalculated = false;
    {
        SheetTimes::OpenSteps steps(times);
        if (const ResultCode rc = gdw_file_finish_open(book.handle, &recalculated))
            return SheetFail(book.path, rc);
    }
    if (const int status = MakeRoomForScreen(book, screen))
        return status;
    if (const int status = GiveCanvas(book, own, screen))
        return status;
    if (const ResultCode rc = gdw_render_sheet(book.handle, screen.sheet, screen.x, screen.y))
        return SheetFail(book.path, rc, "cannot draw the sheet again");
    // A screen that only came back is timed with the PNG.
    if (recalculated)
        times.Lap("redraw");
    // The picture is in the canvas: the workbook, its cells and journal go before the encoding,
    // whose buffers would otherwise come on top of a full cell budget (the "png" step's time
    // takes in the close).
    gdw_close_file(book.handle);
    const int status = own.SavePNG(args[1]);
    times.Lap("png");
    times.Print();
    return status;
}
