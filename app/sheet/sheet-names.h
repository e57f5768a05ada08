// Sheet names and the sheet list as the sheet picker and the tablet's tabs use them: reading a
// name whole, the rename rules checked before the engine is asked, the "Invalid Sheet Title"
// alerts, and the count and chart-sheet queries. Every engine call is made under the file
// object's lock, taken here; while the open's recalculation holds it, the name, count and chart
// queries answer from the sheet list it read first, so that the screen never waits for it.
#pragma once

#include <string>

#include "appbase/alerts.h"
#include "core/result.h"

class GridwellFile;

/// The longest sheet name the workbook formats keep, in UTF-16 units.
inline constexpr size_t kSheetNameMaxUnits = 31;

/// Sheet `index`'s name, read whole whatever its length (the length is asked first). An index
/// outside the workbook reads as an empty name with 0; a failure leaves *out empty.
ResultCode ReadSheetName(GridwellFile& file, int index, std::u16string* out);

/// Renames sheet `index`: more than 31 units 0x0737170D and none 0x0737170A without asking the
/// engine; the name the sheet already has 0 without a call; otherwise the engine's code
/// (0x0737170B when another sheet has the name).
ResultCode CommitSheetName(GridwellFile& file, int index, const std::u16string& name);

/// The alert for a refused name: the duplicate message for 0x0737170B, the rules otherwise.
AlertRequest InvalidSheetTitleAlert(ResultCode code);

/// The number of sheets (worksheets and chart sheets).
ResultCode SheetCount(GridwellFile& file, int* out);
/// Whether sheet `index` is a chart sheet.
ResultCode IsChartSheet(GridwellFile& file, int index, bool* out);
