// What the executor's files share: the sheet lookup and cell re-entry helpers of cmd-exec.cpp,
// and the application and inverse of the range commands, each kept in its own file
// (cmd-paste.cpp, cmd-format.cpp, cmd-sort.cpp).
#pragma once

#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/engine/cmd.h"

#include <cstdlib>
#include <vector>

namespace cmd_exec {

constexpr uint32_t kLastRow = 65535;
constexpr uint32_t kLastCol = 255;

xls_sheet_t* FindSheet(xls_cmd* cmd, const uint16_t* name);
void ClearClipboard(xls_cmd* cmd);
ResultCode SelectRange(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& r);

// The interpretation of a text typed (or re-entered) at a cell. Frees what it holds.
struct Typed {
    xls_autoformat_result result{};
    ~Typed() { xls_autoformat_result_free(&result); }
};
ResultCode Interpret(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row,
                     const uint16_t* format, const uint16_t* text, int32_t length, Typed* out);
// Writes the interpreted value (taken from typed) with its quote-prefix flag and info's flags.
ResultCode WriteTyped(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row, Typed* typed,
                      xls_write_cell_info* info);

// Kinds 14 to 17.
ResultCode ApplyClip(xls_cmd* cmd, const log_cmd& r);
ResultCode UndoClip(xls_cmd* cmd, const log_cmd& r);
ResultCode ApplyPaste(xls_cmd* cmd, const log_cmd& r);
ResultCode UndoPaste(xls_cmd* cmd, const log_cmd& r);
// Kinds 11 and 18 to 21.
ResultCode ApplyCellSize(xls_cmd* cmd, const log_cmd_change_cell_size_t& c, bool inverse);
ResultCode ApplyFormatCells(xls_cmd* cmd, const log_cmd_format_cells_t& c);
ResultCode UndoFormatCells(xls_cmd* cmd, const log_cmd_format_cells_t& c);
ResultCode ApplyFormatLines(xls_cmd* cmd, const log_cmd_format_cols_rows_t& c);
ResultCode UndoFormatLines(xls_cmd* cmd, const log_cmd_format_cols_rows_t& c);
ResultCode ApplyHide(xls_cmd* cmd, const log_cmd_hide_unhide_t& c, bool inverse);
ResultCode ApplyFreeze(xls_cmd* cmd, const log_cmd_freeze_t& c, bool inverse);
// Kind 23.
ResultCode ApplySort(xls_cmd* cmd, const log_cmd_sort_t& c);
ResultCode UndoSort(xls_cmd* cmd, const log_cmd_sort_t& c);

} // namespace cmd_exec

namespace cmd_record {

// Executes the record, appends its line and moves the current position (cmd-record.cpp).
ResultCode Record(xls_cmd* cmd, const log_cmd* r, xls_parser_error_t* error,
                  const xls_locale* locale);
ResultCode ActiveSheet(xls_cmd* cmd, xls_sheet_t** sheet);

} // namespace cmd_record

namespace cmd_exec {

// A cell list being recorded: entries with malloc texts, freed with the holder unless taken.
struct CellList {
    std::vector<log_fbar_xf_cell> cells;
    CellList() = default;
    CellList(const CellList&) = delete;
    CellList& operator=(const CellList&) = delete;
    ~CellList() {
        for (log_fbar_xf_cell& c : cells)
            std::free(c.fbar);
    }
    // Moves the entries into a malloc array of out (texts now owned by out).
    ResultCode Take(log_fbar_xf_cells* out);
};

// The cells of range on sheet as a paste or sort records them: every cell that exists, with its
// formula-bar text and XF, and (with blanks) every blank position whose row or column has a
// format of its own, with that format. idx counts row by row over the range.
ResultCode RecordRange(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& range, bool blanks,
                       CellList* out);
// Frees a cell list made by CellList::Take.
void FreeCells(log_fbar_xf_cells* cells);

} // namespace cmd_exec
