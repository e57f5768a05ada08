// The binary form's operations (sheet/core/workbook/wb-forms.h), defined beside the records they read:
// the workbook and sheet records (xls-workbook.cpp), the sheet list, names and references between
// sheets (xls-sheets.cpp) and the cells (xls-cells.cpp). Each gets a binary handle, never null.
#pragma once

#include "sheet/core/workbook/wb-forms.h"

namespace xlsbiff {

// xls-workbook.cpp
xls_pool* Pool(xls_file* wb);
xls_name_entry* NameByNumber(xls_file* wb, uint32_t number);
bool IsSstStr(const xls_file* wb, const uint16_t* text);
xls_file* WbFromSheet(const xls_sheet_t* sheet);
xls_shared_expr* SharedExpr(xls_apos_sheet where);

// xls-sheets.cpp
uint32_t SheetCount(const xls_file* wb);
xls_sheet_t* SheetAt(xls_file* wb, uint32_t index);
int32_t SheetFind(const xls_file* wb, const uint16_t* name, int32_t length);
xls_name_entry* NameByText(xls_file* wb, const uint16_t* text, uint32_t* index);
void FreeNameIndex(xls_file* wb);
ResultCode ExternsheetReadref(xls_file* wb, uint32_t index, xls_sheet_t** first,
                              xls_sheet_t** last);
ResultCode ExternsheetRefindex(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last,
                               uint16_t* index);
ResultCode ExternsheetAddref(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last);
bool Dates1904(const xls_file* wb);
int32_t SheetIndex(const xls_sheet_t* sheet);
const uint16_t* SheetName(const xls_sheet_t* sheet);

// xls-cells.cpp
const uint16_t* NumberFormat(xls_file* wb, uint32_t index, const xls_locale* locale);
ResultCode FindOrCreateNumberFormat(xls_file* wb, const uint16_t* text, uint16_t* index,
                                    const xls_locale* locale);
const xls_apos_sheet* UnsupportedCells(xls_file* wb, uint32_t* count);
ResultCode AddUnsupportedCell(xls_file* wb, xls_apos_sheet cell);
gdw_cell_cache_t* CellStore(xls_sheet_t* sheet);
ResultCode ReadCell(xls_sheet_t* sheet, uint32_t col, uint32_t row, xls_read_cell_info* info,
                    const xls_locale* locale);
ResultCode Dimensions(xls_sheet_t* sheet, xls_orange* out);
ResultCode ReadStoredCell(xls_sheet_t* sheet, const auto_value_t& cell, uint32_t col, uint32_t row,
                          xls_read_cell_info* info, const xls_locale* locale,
                          xls_read_memo* memo);

} // namespace xlsbiff
