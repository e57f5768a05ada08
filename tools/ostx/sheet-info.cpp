// ostx sheet info FILE...: what the screen learns of a workbook when it opens it, through the
// module interface: each shown sheet with its kind, last used cell and largest address, the
// active sheet, frozen panes in pixels, the editing lock and the cells that hold it.
#include <string>

#include "commands.h"
#include "core/rect.h"
#include "sheet-book.h"
#include "sheet/engine/gdw.h"

namespace {

// Each path gets its own SheetBook, and Info asks its handle one question after another through
// the gdw calls, turning the answers into tab-separated lines. The lines gather in one string that
// is written after the last call has succeeded, so a workbook that fails halfway prints none of
// them. RunSheetInfo shares one ByteSink among the paths and leaves the combining of their exit
// statuses to ForEachFile.
constexpr const char kInfoUsage[] = "sheet info";

/// Lines:
///   sheet<TAB>N<TAB>worksheet|chart<TAB>LAST-USED<TAB>LARGEST<TAB>NAME
///   frozen<TAB>N<TAB>X,Y,WIDTH,HEIGHT         (only sheets with frozen panes)
///   active<TAB>N
///   lock<TAB>none|unsupported functions|write-protected
///   unsupported<TAB>N<TAB>CELL                (each cell with a function the engine lacks)
int Info(SheetBook& book, ByteSink* sink) {
    gdw_file* h = book.handle;
    std::string out;
    uint32_t count = 0;
    if (const ResultCode rc = gdw_get_sheet_count(h, &count))
        return SheetFail(book.path, rc);
    for (uint32_t screen = 0; screen < count; ++screen) {
        const int32_t n = int32_t(screen);
        bool chart = false;
        gdw_cell_reference used{}, largest{};
        // The kind is asked first, and the dimensions are asked for only if that worked. Both
        // results meet in the one check below, which names the sheet by its number.
        ResultCode rc = gdw_chart_is_chart_sheet(h, n, &chart);
        if (rc == kResultOk)
            rc = gdw_get_sheet_dimensions(h, n, &used, &largest);
        if (rc != kResultOk)
            return SheetFail(book.path, rc, ("sheet " + std::to_string(screen)).c_str());
        out += "sheet\t" + std::to_string(screen) + '\t' + (chart ? "chart" : "worksheet") + '\t' +
               SheetA1(uint32_t(used.column), uint32_t(used.row)) + '\t' +
               SheetA1(uint32_t(largest.column), uint32_t(largest.row)) + '\t' +
               EscapeName(SheetTitle(h, n)) + '\n';
        // A chart sheet ends with its sheet line; the pane query below is made for worksheets
        // only.
        if (chart)
            continue;
        ost_rect frozen{};
        if (const ResultCode fr = gdw_frozen_pane_info(h, n, &frozen))
            return SheetFail(book.path, fr, ("sheet " + std::to_string(screen)).c_str());
        // One nonzero extent is enough to print the line, so a pane of 0 by 40 pixels still shows;
        // only 0 by 0 counts as no frozen panes.
        if (frozen.width != 0 || frozen.height != 0)
            out += "frozen\t" + std::to_string(screen) + '\t' + std::to_string(frozen.x) + ',' +
                   std::to_string(frozen.y) + ',' + std::to_string(frozen.width) + ',' +
                   std::to_string(frozen.height) + '\n';
    }
    uint32_t active = 0;
    if (const ResultCode rc = gdw_get_active_sheet(h, &active))
        return SheetFail(book.path, rc);
    out += "active\t" + std::to_string(active) + '\n';
    bool locked = false;
    const ResultCode lock = gdw_locked_by_unsupported_feature(h, &locked);
    // Write protection comes back as a result code, not through the flag, so that code is an
    // answer here and any other nonzero code is a failure.
    if (lock != kResultOk && lock != kErrWriteProtected)
        return SheetFail(book.path, lock);
    // The result code is tested before the flag, so a write-protected workbook is reported as such
    // whatever the flag says.
    out += std::string("lock\t") +
           (lock == kErrWriteProtected ? "write-protected"
            : locked                   ? "unsupported functions"
                                       : "none") +
           '\n';
    uint32_t cells = 0;
    const gdw_cell_info* list = nullptr;
    if (const ResultCode rc = gdw_list_of_unsupported_formulas(h, &cells, &list))
        return SheetFail(book.path, rc);
    for (uint32_t i = 0; i < cells; ++i)
        out += "unsupported\t" + std::to_string(list[i].sheet) + '\t' +
               SheetA1(uint32_t(list[i].cell.column), uint32_t(list[i].cell.row)) + '\n';
    return sink->Write(out) ? 0 : FailStdout(sink->Error());
}

} // namespace

int RunSheetInfo(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(kInfoUsage, problem);
    if (args.empty())
        return FailUsage(kInfoUsage, "sheet info needs FILE");
    // Kept outside the lambda because Open gets a pointer to it for each path. Without the option
    // that pointer is null, which keeps "no password given" apart from an empty one.
    const std::string password = options.Value("--password");
    ByteSink sink;
    const int status = ForEachFile(args, &sink, [&](const std::string& path) {
        SheetBook book;
        if (const int failed = book.Create(""))
            return failed;
        if (const int failed = book.Open(path, options.Has("--password") ? &password : nullptr))
            return failed;
        return Info(book, &sink);
    });
    // A failed write outweighs the status of the files and gives 1.
    return sink.Failed() ? 1 : status;
}
