/*
 * Answers questions about a workbook's sheets and renames one of them. The name, count and chart
 * queries each hand WithoutWaiting two lambdas: one asks the engine while the file's lock is held,
 * the other takes the same answer from the stored sheet list. Renaming has no such second source,
 * so CommitSheetName waits for the lock. It compares with the present name through ReadSheetName,
 * and InvalidSheetTitleAlert turns its refusals into text.
 */
#include "app/sheet/sheet-names.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/sheet/gridwell-file.h"
#include "app/ui/localized-alert.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/gdw.h"

namespace sheet_names {

// Runs `engine` under the file's lock, except while the open's recalculation holds it: then
// `listed` answers from the sheet list it read first (GridwellFile::sheetsWhileBusy), so that
// the screen never waits seconds for it. A short holder (a tile being drawn) is waited for.
template <typename Engine, typename Listed>
ResultCode WithoutWaiting(GridwellFile& file, Engine engine, Listed listed) {
    // Each pass ends in one of three ways: the lock is free and the engine answers, the list is
    // available and answers, or the thread sleeps 1 ms and tries again. The number of tries has no
    // limit.
    for (;;) {
        std::unique_lock<GridwellFile> hold(file, std::try_to_lock);
        if (hold.owns_lock())
            return engine();
        std::vector<GridwellFile::Sheet> sheets;
        if (file.sheetsWhileBusy(&sheets))
            return listed(sheets);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool InList(const std::vector<GridwellFile::Sheet>& sheets, int index) {
    return index >= 0 && static_cast<size_t>(index) < sheets.size();
}

} // namespace sheet_names

ResultCode ReadSheetName(GridwellFile& file, int index, std::u16string* out) {
    out->clear();
    return sheet_names::WithoutWaiting(
        file,
        [&] {
            // The length first (it counts the terminator), then the whole name: a package may
            // carry names longer than the formats' 31 units.
            uint32_t length = 0;
            ResultCode rc = gdw_get_sheet_title(file.file(), index, nullptr, 0, &length);
            // A length of 1 is the terminator alone, so an empty name returns here with *out still
            // cleared.
            if (rc != kResultOk || length <= 1)
                return rc;
            std::vector<uint16_t> buffer(length, 0);
            uint32_t again = 0;
            rc = gdw_get_sheet_title(file.file(), index, buffer.data(), length, &again);
            if (rc != kResultOk)
                return rc;
            // The smaller length, so that a larger second report cannot run past the buffer.
            // "Sheet1" reports 7 both times, and taking off the terminator leaves 6 units.
            const size_t units = std::min<size_t>(length, again) - 1;
            out->assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(units));
            return kResultOk;
        },
        [&](const std::vector<GridwellFile::Sheet>& sheets) {
            if (sheet_names::InList(sheets, index))
                *out = sheets[static_cast<size_t>(index)].name;
            return kResultOk;
        });
}

ResultCode CommitSheetName(GridwellFile& file, int index, const std::u16string& name) {
    if (name.size() > kSheetNameMaxUnits)
        return kErrSheetNameTooLong;
    if (name.empty())
        return kErrSheetNameEmpty;
    // Held from the comparison to the rename, so the name cannot change in between under another
    // holder of the lock. ReadSheetName locks the file again on this thread, so the lock has to be
    // re-entrant.
    std::lock_guard<GridwellFile> hold(file);
    std::u16string current;
    const ResultCode rc = ReadSheetName(file, index, &current);
    if (rc != kResultOk)
        return rc;
    if (current == name)
        return kResultOk;
    // The engine gets a pointer and no length, so the terminator must be added.
    std::vector<uint16_t> buffer(name.begin(), name.end());
    buffer.push_back(0);
    return gdw_rename_sheet(file.file(), index, buffer.data());
}

AlertRequest InvalidSheetTitleAlert(ResultCode code) {
    if (code == kErrSheetNameUsed)
        return LocalizedAlert(0, "Invalid Sheet Title",
                              "A sheet with this name already exists.  Please select a different "
                              "name and try again.",
                              {"OK"});
    return LocalizedAlert(0, "Invalid Sheet Title",
                          "Sheet titles must have between 1 and 31 characters, and may not "
                          "contain single or double quotes, ':', '\\', '/', '?', '*', '[', or "
                          "']'.",
                          {"OK"});
}

ResultCode SheetCount(GridwellFile& file, int* out) {
    return sheet_names::WithoutWaiting(
        file,
        [&] {
            uint32_t count = 0;
            const ResultCode rc = gdw_get_sheet_count(file.file(), &count);
            *out = rc == kResultOk ? static_cast<int>(std::min<uint32_t>(count, 0x7FFFFFFF)) : 0;
            return rc;
        },
        [&](const std::vector<GridwellFile::Sheet>& sheets) {
            *out = static_cast<int>(std::min<size_t>(sheets.size(), 0x7FFFFFFF));
            return kResultOk;
        });
}

ResultCode IsChartSheet(GridwellFile& file, int index, bool* out) {
    return sheet_names::WithoutWaiting(
        file,
        [&] {
            // A failed query writes false, so callers that ignore the code take the sheet for a
            // worksheet.
            bool chart = false;
            const ResultCode rc = gdw_chart_is_chart_sheet(file.file(), index, &chart);
            *out = rc == kResultOk && chart;
            return rc;
        },
        [&](const std::vector<GridwellFile::Sheet>& sheets) {
            *out = sheet_names::InList(sheets, index) && sheets[static_cast<size_t>(index)].chart;
            // An index outside the list is an error here, where ReadSheetName returns kResultOk
            // with an empty name.
            return sheet_names::InList(sheets, index) ? kResultOk : kErrBadArgument;
        });
}
