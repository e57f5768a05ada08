// ostx sheet find FILE TEXT: the cells the interface's search steps through, from the top left
// cell of the first sheet (--in-sheet: of the active sheet only) to the end, one "SHEET<TAB>CELL"
// line a match, SHEET the screen index.
#include <string>
#include <vector>

#include "commands.h"
#include "sheet-book.h"
#include "sheet/engine/gdw.h"

namespace {

constexpr const char kFindUsage[] = "sheet find";
/// Option bits of the search parameters.
constexpr uint32_t kFindMatchCase = 1;
constexpr uint32_t kFindWholeCell = 2;
/// A workbook holds at most 65,536 x 256 cells a sheet; more steps than the cells of a few
/// hundred sheets would mean a search that does not end.
constexpr uint64_t kFindMostSteps = uint64_t(65536) * 256 * 256;

int Find(SheetBook& book, const std::vector<uint16_t>& text, uint32_t options, bool inSheet,
         ByteSink* sink) {
    gdw_file* h = book.handle;
    uint32_t first = 0;
    if (inSheet)
        if (const ResultCode rc = gdw_get_active_sheet(h, &first))
            return SheetFail(book.path, rc);
    static const uint16_t kNoReplacement[] = {0};
    ResultCode rc = gdw_find_set_find_replace_parameters(h, text.data(), kNoReplacement, options);
    if (rc == kResultOk)
        rc = gdw_find_initialize_find_replace(
            h, int32_t(first), 0, 0, inSheet ? GDW_FIND_SCOPE_SHEET : GDW_FIND_SCOPE_WORKBOOK, 0);
    std::string out;
    for (uint64_t step = 0; rc == kResultOk; ++step) {
        if (step == kFindMostSteps)
            return Fail(book.path, "the search does not end");
        uint32_t state = GDW_FIND_DONE;
        gdw_find_match match{-1, {-1, -1}};
        rc = gdw_find_find_next(h, &state, &match);
        if (rc != kResultOk || state != GDW_FIND_MATCH)
            break; // from the first cell, the end of the scope is the end of the search
        out += std::to_string(match.sheet) + '\t' +
               SheetA1(uint32_t(match.cell.column), uint32_t(match.cell.row)) + '\n';
    }
    const ResultCode ended = gdw_find_end_find_replace(h);
    if (rc == kResultOk)
        rc = ended;
    if (rc != kResultOk)
        return SheetFail(book.path, rc, "cannot search");
    return sink->Write(out) ? 0 : FailStdout(sink->Error());
}

} // namespace

int RunSheetFind(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(
            args,
            {{"--case", false}, {"--whole", false}, {"--in-sheet", false}, {"--password", true}},
            &problem))
        return FailUsage(kFindUsage, problem);
    if (args.size() != 2)
        return FailUsage(kFindUsage, "sheet find needs FILE and TEXT");
    std::vector<uint16_t> text;
    if (!SheetUtf16(args[1], &text) || text.size() < 2)
        return FailUsage(kFindUsage, "TEXT must be UTF-8 and not empty");
    const uint32_t bits = (options.Has("--case") ? kFindMatchCase : 0u) |
                          (options.Has("--whole") ? kFindWholeCell : 0u);
    SheetBook book;
    if (const int status = book.Create(""))
        return status;
    const std::string password = options.Value("--password");
    if (const int status = book.Open(args[0], options.Has("--password") ? &password : nullptr))
        return status;
    ByteSink sink;
    return Find(book, text, bits, options.Has("--in-sheet"), &sink);
}
