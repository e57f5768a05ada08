#include "app/sheet/sheet-names.h"

#include <mutex>
#include <vector>

#include "app/sheet/gridwell-file.h"
#include "app/ui/localized-alert.h"
#include "sheet/core/xls-reference.h"
#include "sheet/engine/gdw.h"

ResultCode ReadSheetName(GridwellFile& file, int index, std::u16string* out) {
    out->clear();
    std::lock_guard<GridwellFile> hold(file);
    // The length first (it counts the terminator), then the whole name: a package may carry
    // names longer than the formats' 31 units.
    uint32_t length = 0;
    ResultCode rc = gdw_get_sheet_title(file.file(), index, nullptr, 0, &length);
    if (rc != kResultOk || length <= 1)
        return rc;
    std::vector<uint16_t> buffer(length, 0);
    uint32_t again = 0;
    rc = gdw_get_sheet_title(file.file(), index, buffer.data(), length, &again);
    if (rc != kResultOk)
        return rc;
    const size_t units = std::min<size_t>(length, again) - 1;
    out->assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(units));
    return kResultOk;
}

ResultCode CommitSheetName(GridwellFile& file, int index, const std::u16string& name) {
    if (name.size() > kSheetNameMaxUnits)
        return kErrSheetNameTooLong;
    if (name.empty())
        return kErrSheetNameEmpty;
    std::lock_guard<GridwellFile> hold(file);
    std::u16string current;
    const ResultCode rc = ReadSheetName(file, index, &current);
    if (rc != kResultOk)
        return rc;
    if (current == name)
        return kResultOk;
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
    std::lock_guard<GridwellFile> hold(file);
    uint32_t count = 0;
    const ResultCode rc = gdw_get_sheet_count(file.file(), &count);
    *out = rc == kResultOk ? static_cast<int>(std::min<uint32_t>(count, 0x7FFFFFFF)) : 0;
    return rc;
}

ResultCode IsChartSheet(GridwellFile& file, int index, bool* out) {
    std::lock_guard<GridwellFile> hold(file);
    bool chart = false;
    const ResultCode rc = gdw_chart_is_chart_sheet(file.file(), index, &chart);
    *out = rc == kResultOk && chart;
    return rc;
}
