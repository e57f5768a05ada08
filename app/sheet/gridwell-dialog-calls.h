// The engine calls the spreadsheet screen's dialogs make beyond reading and writing their own
// records. Tests replace entries to count calls or to fail one part-way (a probe of the sort
// dialog, an apply of the formatting dialog) while the engine answers the rest; the default
// table is the engine's own.
#pragma once

#include "sheet/engine/gdw.h"

#include <cstddef>
#include <string>

/// The engine's answer for an attribute the selected cells disagree on.
inline constexpr ResultCode kGridwellMixedAttribute = 0x07370014;
/// No row of a list is current (the platform's "not found").
inline constexpr int kGridwellNotFound = 0x7FFFFFFF;

struct GridwellDialogCalls {
    decltype(&gdw_get_selection) getSelection = &gdw_get_selection;
    decltype(&gdw_select_area) selectArea = &gdw_select_area;
    decltype(&gdw_select_cell) selectCell = &gdw_select_cell;
    decltype(&gdw_get_cell_format) getCellFormat = &gdw_get_cell_format;
    decltype(&gdw_cell_format_get_number_format) getNumberFormat =
        &gdw_cell_format_get_number_format;
    decltype(&gdw_set_cell_format) setCellFormat = &gdw_set_cell_format;
    decltype(&gdw_cell_format_set_number_format) setNumberFormat =
        &gdw_cell_format_set_number_format;
    decltype(&gdw_get_cell_value) getCellValue = &gdw_get_cell_value;
    decltype(&gdw_sort_selection) sortSelection = &gdw_sort_selection;
    decltype(&gdw_list_of_unsupported_formulas) listOfUnsupportedFormulas =
        &gdw_list_of_unsupported_formulas;
    decltype(&gdw_file_generate_number_format_sample) generateSample =
        &gdw_file_generate_number_format_sample;
};

/// The engine's own calls.
const GridwellDialogCalls& GridwellEngineDialogCalls();

/// UTF-8 as UTF-16 units for the engine (a bad sequence becomes U+FFFD).
std::u16string GridwellDialogUtf16(const std::string& text);
/// UTF-16 units from the engine as UTF-8.
std::string GridwellDialogUtf8(const uint16_t* units, size_t count);
