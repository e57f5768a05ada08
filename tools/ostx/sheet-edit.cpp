// ostx sheet edit FILE STEP... and ostx sheet unsuspend FILE SIGNATURE [STEP...]: a workbook
// opened (or unsuspended from its journal) through the module interface, then one interface
// call per step, in order. The steps are rows of one table: the word, how many words follow it,
// and the call. The whole line of steps is read before the file is opened, so that a mistyped
// step changes nothing.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "sheet-book.h"
#include "sheet/engine/gdw.h"

namespace {

constexpr const char kEditUsage[] = "sheet edit";
constexpr const char kUnsuspendUsage[] = "sheet unsuspend";

/// What the steps run on, and what they print: signatures and shown cells, in step order.
struct EditRun {
    SheetBook& book;
    std::string out;
    bool suspended = false;
};

using StepWords = std::vector<std::string>;

/// A row number as written in A1 form (1 to 65,536), zero-based.
bool ParseRow(const std::string& text, int32_t* row) {
    int value = 0;
    if (!ParseNumber(text.data(), text.data() + text.size(), 1, 65536, &value))
        return false;
    *row = value - 1;
    return true;
}

/// A column as letters ("A" to "IV"), zero-based.
bool ParseCol(const std::string& text, int32_t* col) {
    if (text.empty() || text.size() > 2)
        return false;
    int32_t value = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return false;
        value = value * 26 + (c - 'A' + 1);
    }
    if (value > 256)
        return false;
    *col = value - 1;
    return true;
}

bool ParseCount(const std::string& text, int32_t* count) {
    int value = 0;
    if (!ParseNumber(text.data(), text.data() + text.size(), 1, 65536, &value))
        return false;
    *count = value;
    return true;
}

bool ParseSheet(const std::string& text, int32_t* screen) {
    int value = 0;
    if (!ParseNumber(text.data(), text.data() + text.size(), 0, 65535, &value))
        return false;
    *screen = value;
    return true;
}

/// A signed whole number of pixels.
bool ParseDelta(const std::string& text, int32_t* delta) {
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, *delta);
    return ec == std::errc() && at == end && *delta > -100000 && *delta < 100000;
}

/// Rows ("3") or columns ("C") as the first word says: "rows" or "cols".
bool ParseLine(const std::string& kind, const std::string& text, int32_t* index) {
    return kind == "rows" ? ParseRow(text, index) : kind == "cols" && ParseCol(text, index);
}

std::string Signature(const gdw_file_signature& s) {
    return "signature\t" + std::to_string(s.uniqueID) + ":" + std::to_string(s.checksum) + "\n";
}

/// After a save: its signature, and a journal that did not restart (the file is saved).
std::string Saved(gdw_file* h, const gdw_file_signature& s) {
    std::string out = Signature(s);
    if (const ResultCode rc = gdw_journal_restart_result(h)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(rc));
        out += std::string("journal\tnot restarted (") + code + ")\n";
    }
    return out;
}

/// An interface text of the active cell by the ask-then-copy convention of the interface.
ResultCode ActiveText(gdw_file* h, ResultCode (*get)(gdw_file*, uint16_t*, uint16_t*),
                      std::string* out) {
    uint16_t length = 0;
    OSTX_TRY(get(h, nullptr, &length));
    std::vector<uint16_t> text(size_t(length) + 1);
    uint16_t capacity = uint16_t(text.size() > 0xFFFF ? 0xFFFF : text.size());
    OSTX_TRY(get(h, text.data(), &capacity));
    const size_t shown = capacity < text.size() ? capacity : text.size() - 1;
    *out = EscapeName(SheetUtf8(text.data(), shown));
    return kResultOk;
}

ResultCode StepSheet(EditRun& r, const StepWords& w) {
    int32_t screen = 0;
    if (!ParseSheet(w[0], &screen))
        return kErrBadArgument;
    return gdw_set_active_sheet(r.book.handle, screen);
}

ResultCode StepSelect(EditRun& r, const StepWords& w) {
    uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    if (!SheetParseRange(w[0], &c0, &r0, &c1, &r1))
        return kErrBadArgument;
    const gdw_cell_reference first{int32_t(c0), int32_t(r0)}, last{int32_t(c1), int32_t(r1)};
    if (c0 == c1 && r0 == r1)
        return gdw_select_cell(r.book.handle, &first);
    return gdw_select_area(r.book.handle, &first, &last);
}

ResultCode StepType(EditRun& r, const StepWords& w) {
    std::vector<uint16_t> text;
    if (!SheetUtf16(w[0], &text))
        return kErrBadArgument;
    return gdw_set_cell_contents(r.book.handle, text.data(), int32_t(text.size() - 1), nullptr);
}

ResultCode StepClear(EditRun& r, const StepWords&) {
    return gdw_clear_cells(r.book.handle);
}

ResultCode StepCopy(EditRun& r, const StepWords&) {
    const gdw_clipboard engine{};
    return gdw_copy(r.book.handle, 1, &engine);
}

ResultCode StepCut(EditRun& r, const StepWords&) {
    const gdw_clipboard engine{};
    return gdw_cut(r.book.handle, 1, &engine);
}

ResultCode StepPaste(EditRun& r, const StepWords&) {
    const gdw_clipboard engine{};
    return gdw_paste(r.book.handle, &engine);
}

ResultCode StepUndo(EditRun& r, const StepWords&) {
    return gdw_undo(r.book.handle);
}

ResultCode StepRedo(EditRun& r, const StepWords&) {
    return gdw_redo(r.book.handle);
}

/// insert and delete: rows|cols FIRST COUNT.
ResultCode RowsCols(EditRun& r, const StepWords& w, bool insert) {
    int32_t first = 0, count = 0;
    if (!ParseLine(w[0], w[1], &first) || !ParseCount(w[2], &count))
        return kErrBadArgument;
    gdw_file* h = r.book.handle;
    if (w[0] == "rows")
        return insert ? gdw_insert_rows(h, first, count) : gdw_delete_rows(h, first, count);
    return insert ? gdw_insert_cols(h, first, count) : gdw_delete_cols(h, first, count);
}

ResultCode StepInsert(EditRun& r, const StepWords& w) {
    return RowsCols(r, w, true);
}

ResultCode StepDelete(EditRun& r, const StepWords& w) {
    return RowsCols(r, w, false);
}

ResultCode StepInsertSheet(EditRun& r, const StepWords& w) {
    int32_t screen = 0;
    if (!ParseSheet(w[0], &screen))
        return kErrBadArgument;
    return gdw_insert_sheet(r.book.handle, screen);
}

ResultCode StepDeleteSheet(EditRun& r, const StepWords& w) {
    int32_t screen = 0;
    if (!ParseSheet(w[0], &screen))
        return kErrBadArgument;
    return gdw_delete_sheet(r.book.handle, screen);
}

ResultCode StepRename(EditRun& r, const StepWords& w) {
    int32_t screen = 0;
    std::vector<uint16_t> name;
    if (!ParseSheet(w[0], &screen) || !SheetUtf16(w[1], &name))
        return kErrBadArgument;
    return gdw_rename_sheet(r.book.handle, screen, name.data());
}

/// sort COL asc|desc: the selection by one key column.
ResultCode StepSort(EditRun& r, const StepWords& w) {
    int32_t key = 0;
    if (!ParseCol(w[0], &key) || (w[1] != "asc" && w[1] != "desc"))
        return kErrBadArgument;
    return gdw_sort_selection(r.book.handle, int16_t(key), w[1] == "asc" ? 1 : 0, -1, 1, -1, 1, 0);
}

/// "RRGGBB" as the interface's colour word (red in the low byte).
bool ParseColour(const std::string& text, uint32_t* colour) {
    uint32_t rgb = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, rgb, 16);
    if (text.size() != 6 || ec != std::errc() || at != end)
        return false;
    *colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    return true;
}

/// format ATTRIBUTE VALUE on the selection: bold, italic, wrap, locked on|off; underline 0-2;
/// size POINTS; align general|left|center|right; font NAME; number FORMAT; color and fill
/// RRGGBB. One attribute a step, through the snapshot as the screen's format panel does it.
ResultCode StepFormat(EditRun& r, const StepWords& w) {
    gdw_file* h = r.book.handle;
    gdw_cell_format* format = nullptr;
    ResultCode rc = gdw_get_cell_format(h, &format);
    struct Release {
        gdw_cell_format** f;
        ~Release() { (void)gdw_release_cell_format(f); }
    } release{&format};
    OSTX_TRY(rc);
    const std::string& what = w[0];
    const std::string& value = w[1];
    static const struct {
        const char* name;
        uint32_t attribute;
    } kFlags[] = {{"bold", GDW_FMT_BOLD},
                  {"italic", GDW_FMT_ITALIC},
                  {"wrap", GDW_FMT_WRAP},
                  {"locked", GDW_FMT_LOCKED}};
    static const char* const kAlign[] = {"general", "left", "center", "right"};
    rc = kErrBadArgument;
    for (const auto& flag : kFlags)
        if (what == flag.name && (value == "on" || value == "off"))
            rc = gdw_cell_format_set_boolean_value(format, flag.attribute, value == "on");
    int number = 0;
    if (what == "underline" &&
        ParseNumber(value.data(), value.data() + value.size(), 0, 2, &number))
        rc = gdw_cell_format_set_uint_value(format, GDW_FMT_UNDERLINE, uint32_t(number));
    if (what == "size" && ParseNumber(value.data(), value.data() + value.size(), 1, 409, &number))
        rc = gdw_cell_format_set_uint_value(format, GDW_FMT_FONT_SIZE, uint32_t(number));
    for (uint32_t a = 0; a < 4; ++a)
        if (what == "align" && value == kAlign[a])
            rc = gdw_cell_format_set_uint_value(format, GDW_FMT_HALIGN, a);
    if (what == "font" || what == "number") {
        std::vector<uint16_t> text;
        if (SheetUtf16(value, &text) && text.size() <= 0xFFFF)
            rc = gdw_cell_format_set_string_value(
                format, what == "font" ? GDW_FMT_FONT_NAME : GDW_FMT_NUMBER_FORMAT, text.data(),
                uint16_t(text.size() - 1));
    }
    uint32_t colour = 0;
    if ((what == "color" || what == "fill") && ParseColour(value, &colour))
        rc = gdw_cell_format_set_rgb_value(
            format, what == "color" ? GDW_FMT_TEXT_COLOR : GDW_FMT_FILL_COLOR, colour);
    OSTX_TRY(rc);
    return gdw_set_cell_format(h, format);
}

/// hide and unhide: rows|cols FIRST LAST.
ResultCode HideUnhide(EditRun& r, const StepWords& w, bool hide) {
    int32_t a = 0, b = 0;
    if (!ParseLine(w[0], w[1], &a) || !ParseLine(w[0], w[2], &b))
        return kErrBadArgument;
    gdw_file* h = r.book.handle;
    if (w[0] == "rows")
        return hide ? gdw_hide_rows(h, a, b) : gdw_unhide_rows(h, a, b);
    return hide ? gdw_hide_columns(h, a, b) : gdw_unhide_columns(h, a, b);
}

ResultCode StepHide(EditRun& r, const StepWords& w) {
    return HideUnhide(r, w, true);
}

ResultCode StepUnhide(EditRun& r, const StepWords& w) {
    return HideUnhide(r, w, false);
}

/// resize rows|cols LINE DELTA: a row's height or a column's width by a pixel delta.
ResultCode StepResize(EditRun& r, const StepWords& w) {
    int32_t line = 0, delta = 0;
    if (!ParseLine(w[0], w[1], &line) || !ParseDelta(w[2], &delta))
        return kErrBadArgument;
    return w[0] == "rows" ? gdw_resize_row(r.book.handle, line, delta)
                          : gdw_resize_column(r.book.handle, line, delta);
}

/// freeze CELL: the rows above and the columns left of the cell stay in place, the view at A1.
ResultCode StepFreeze(EditRun& r, const StepWords& w) {
    uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    if (!SheetParseRange(w[0], &c0, &r0, &c1, &r1) || c0 != c1 || r0 != r1)
        return kErrBadArgument;
    return gdw_freeze_pane(r.book.handle, 0, 0, int32_t(c0), int32_t(r0));
}

ResultCode StepUnfreeze(EditRun& r, const StepWords&) {
    uint32_t active = 0;
    OSTX_TRY(gdw_get_active_sheet(r.book.handle, &active));
    return gdw_unfreeze_pane(r.book.handle, int32_t(active));
}

ResultCode StepSave(EditRun& r, const StepWords&) {
    gdw_file_signature signature{};
    OSTX_TRY(gdw_save_file(r.book.handle, &signature));
    r.out += Saved(r.book.handle, signature);
    return kResultOk;
}

ResultCode StepSaveAs(EditRun& r, const StepWords& w) {
    std::vector<uint16_t> path;
    if (!SheetUtf16(w[0], &path))
        return kErrBadArgument;
    gdw_file_signature signature{};
    OSTX_TRY(gdw_save_file_as(r.book.handle, path.data(), &signature));
    r.book.path = w[0];
    r.out += Saved(r.book.handle, signature);
    return kResultOk;
}

ResultCode StepSuspend(EditRun& r, const StepWords&) {
    // The signature is the one of the open or the last save; suspending does not change it.
    OSTX_TRY(gdw_file_suspend_file(r.book.handle));
    r.suspended = true;
    r.out += Signature(r.book.signature);
    return kResultOk;
}

/// show: the active cell's address, display text and formula-bar text.
ResultCode StepShow(EditRun& r, const StepWords&) {
    gdw_file* h = r.book.handle;
    gdw_cell_reference first{}, second{};
    OSTX_TRY(gdw_get_selection(h, &first, &second));
    std::string value, contents;
    OSTX_TRY(ActiveText(h, gdw_get_cell_value, &value));
    OSTX_TRY(ActiveText(h, gdw_get_cell_contents, &contents));
    r.out += "show\t" + SheetA1(uint32_t(first.column), uint32_t(first.row)) + '\t' + value + '\t' +
             contents + '\n';
    return kResultOk;
}

/// changed: whether the document has unsaved changes, and whether undo and redo have anything.
ResultCode StepChanged(EditRun& r, const StepWords&) {
    bool changed = false, undo = false, redo = false;
    OSTX_TRY(gdw_file_is_file_changed(r.book.handle, &changed));
    OSTX_TRY(gdw_more_to_undo(r.book.handle, &undo));
    OSTX_TRY(gdw_more_to_redo(r.book.handle, &redo));
    r.out += std::string("changed\t") + (changed ? "yes" : "no") + "\tundo\t" +
             (undo ? "yes" : "no") + "\tredo\t" + (redo ? "yes" : "no") + "\n";
    return kResultOk;
}

struct Step {
    const char* word;
    int words; ///< how many words follow it
    ResultCode (*run)(EditRun& r, const StepWords& w);
};

const Step kSteps[] = {
    {"sheet", 1, StepSheet},
    {"select", 1, StepSelect},
    {"type", 1, StepType},
    {"clear", 0, StepClear},
    {"copy", 0, StepCopy},
    {"cut", 0, StepCut},
    {"paste", 0, StepPaste},
    {"undo", 0, StepUndo},
    {"redo", 0, StepRedo},
    {"insert", 3, StepInsert},
    {"delete", 3, StepDelete},
    {"insert-sheet", 1, StepInsertSheet},
    {"delete-sheet", 1, StepDeleteSheet},
    {"rename", 2, StepRename},
    {"sort", 2, StepSort},
    {"format", 2, StepFormat},
    {"hide", 3, StepHide},
    {"unhide", 3, StepUnhide},
    {"resize", 3, StepResize},
    {"freeze", 1, StepFreeze},
    {"unfreeze", 0, StepUnfreeze},
    {"save", 0, StepSave},
    {"save-as", 1, StepSaveAs},
    {"suspend", 0, StepSuspend},
    {"show", 0, StepShow},
    {"changed", 0, StepChanged},
};

struct PlannedStep {
    const Step* step;
    StepWords words;
};

/// The steps of the command line; false with the problem when a word is not a step or a step
/// lacks its words, or when a step follows a suspend.
bool PlanSteps(const Args& args, size_t from, std::vector<PlannedStep>* plan,
               std::string* problem) {
    bool suspended = false;
    for (size_t i = from; i < args.size();) {
        const Step* step = nullptr;
        for (const Step& row : kSteps)
            if (args[i] == row.word)
                step = &row;
        if (step == nullptr) {
            *problem = "'" + args[i] + "' is not a step";
            return false;
        }
        if (suspended) {
            *problem = "nothing may follow suspend";
            return false;
        }
        if (args.size() - i - 1 < size_t(step->words)) {
            *problem = std::string(step->word) + " needs " + std::to_string(step->words) + " word" +
                       (step->words == 1 ? "" : "s");
            return false;
        }
        PlannedStep planned{
            step, StepWords(args.begin() + long(i) + 1, args.begin() + long(i) + 1 + step->words)};
        suspended = suspended || std::string(step->word) == "suspend";
        plan->push_back(std::move(planned));
        i += size_t(step->words) + 1;
    }
    return true;
}

/// Runs the steps in order; a step that fails ends the run with its code, what the steps
/// before it printed still written.
int RunSteps(SheetBook& book, const std::vector<PlannedStep>& plan, SheetTimes& times) {
    EditRun run{book, {}, false};
    ByteSink sink;
    int status = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        const ResultCode rc = plan[i].step->run(run, plan[i].words);
        times.Lap(std::to_string(i + 1) + ":" + plan[i].step->word);
        if (rc != kResultOk) {
            status =
                SheetFail(book.path, rc,
                          ("step " + std::to_string(i + 1) + " " + plan[i].step->word).c_str());
            break;
        }
    }
    if (!sink.Write(run.out))
        return FailStdout(sink.Error());
    times.Print();
    return status;
}

/// "ID:CHECKSUM", both decimal, as the steps print it.
bool ParseSignature(const std::string& text, gdw_file_signature* out) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const char* end = text.data() + text.size();
    const auto a = std::from_chars(text.data(), text.data() + colon, out->uniqueID);
    const auto b = std::from_chars(text.data() + colon + 1, end, out->checksum);
    return a.ec == std::errc() && a.ptr == text.data() + colon && b.ec == std::errc() &&
           b.ptr == end && out->uniqueID != 0;
}

} // namespace

int RunSheetEdit(Args& args) {
    KeepLargeBlocksMapped();
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}, {"--scratch", true}, {"--times", false}},
                       &problem))
        return FailUsage(kEditUsage, problem);
    if (args.empty())
        return FailUsage(kEditUsage, "sheet edit needs FILE");
    std::vector<PlannedStep> plan;
    if (!PlanSteps(args, 1, &plan, &problem))
        return FailUsage(kEditUsage, problem);
    if (!plan.empty() && std::string(plan.back().step->word) == "suspend" &&
        !options.Has("--scratch"))
        return FailUsage(kEditUsage, "suspend needs --scratch DIR to keep the journal in");
    SheetTimes times(options.Has("--times"));
    SheetBook book;
    if (const int status = book.Create(options.Value("--scratch")))
        return status;
    // No screen shows the steps: the view, its fonts and canvas are made only when a step
    // first draws, measures a row or asks the view.
    if (const ResultCode rc = gdw_file_set_screenless(book.handle, true))
        return SheetFail(args[0], rc);
    times.Skip();
    const std::string password = options.Value("--password");
    {
        SheetTimes::OpenSteps steps(times);
        if (const int status = book.Open(args[0], options.Has("--password") ? &password : nullptr))
            return status;
    }
    times.Lap("journal-and-view");
    return RunSteps(book, plan, times);
}

int RunSheetUnsuspend(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}, {"--scratch", true}, {"--times", false}},
                       &problem))
        return FailUsage(kUnsuspendUsage, problem);
    if (args.size() < 2)
        return FailUsage(kUnsuspendUsage, "sheet unsuspend needs FILE and SIGNATURE");
    gdw_file_signature signature{};
    if (!ParseSignature(args[1], &signature))
        return FailUsage(kUnsuspendUsage, "the signature is ID:CHECKSUM, two decimal numbers");
    if (!options.Has("--scratch"))
        return FailUsage(kUnsuspendUsage,
                         "--scratch names the folder the workbook was suspended in");
    std::vector<PlannedStep> plan;
    if (!PlanSteps(args, 2, &plan, &problem))
        return FailUsage(kUnsuspendUsage, problem);
    SheetTimes times(options.Has("--times"));
    SheetBook book;
    if (const int status = book.Create(options.Value("--scratch")))
        return status;
    times.Skip();
    const std::string password = options.Value("--password");
    {
        SheetTimes::OpenSteps steps(times);
        if (const int status =
                book.Unsuspend(args[0], options.Has("--password") ? &password : nullptr, signature))
            return status;
    }
    // The rest: the journal replayed, the view.
    times.Lap("replay-and-view");
    return RunSteps(book, plan, times);
}
