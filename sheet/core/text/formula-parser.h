// The formula parser: the text of a formula (without its leading "=") typed into a cell or read
// from a SpreadsheetML file, turned into a packed expression for a given cell of a given sheet.
// References are read with the reference reader (relative parts stored as offsets from the
// formula's cell), function names are matched against the locale's names or the table's, and
// other identifiers against the workbook's defined names. A failure is a numbered error with the
// span of the text that the cell editor highlights.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdint>

struct xls_locale;
struct xls_sheet_t;

/// Codes of xls_parser_error_t.
enum : uint32_t {
    XLS_PARSE_OK = 0,
    XLS_PARSE_UNCLOSED_STRING = 1, ///< from the opening quote to the end
    XLS_PARSE_BAD_NUMBER = 2,      ///< from the number's start to where reading stopped
    XLS_PARSE_EMPTY_PARENS = 3,    ///< () or a lone missing argument: two units before the position
    XLS_PARSE_PAREN_LIST = 4,      ///< (1,2): as above
    XLS_PARSE_UNPAIRED_CLOSE = 5,  ///< that parenthesis
    XLS_PARSE_UNCLOSED_OPEN = 6,   ///< the end of the text
    XLS_PARSE_ERROR_AT_END = 7,    ///< the end of the text
    XLS_PARSE_ERROR = 8,           ///< one unit at the read position
    XLS_PARSE_TOO_FEW_ARGS = 10,   ///< the read position
    XLS_PARSE_TOO_MANY_ARGS = 11,  ///< the read position
    XLS_PARSE_ARRAY = 12,          ///< the read position
    XLS_PARSE_NO_EXPRESSION = 13,  ///< the whole text
};

/// A parse failure: code and the span [start, end) in UCS-2 units from the start of the text.
struct xls_parser_error_t {
    uint32_t code;
    int32_t start;
    int32_t end;
};

/// Parses text (terminated) for the cell (col, row) of sheet (which may be null: no workbook,
/// so no sheet prefixes or defined names resolve). The locale (may be null) chooses the decimal
/// character, with it the list separator, and the function names. On success *out holds the
/// expression (flags 0) and the error code is 0. A failed parse returns 0 with the error record
/// filled and *out empty; the caller tests the code. Running out of memory returns kErrNoMemory
/// (error record clear, *out empty); null text, error or out give kErrMissingObject.
OSTX_NODISCARD ResultCode xls_parser(const uint16_t* text, const xls_locale* locale,
                                     xls_sheet_t* sheet, int32_t col, int32_t row,
                                     xls_parser_error_t* error, xls_packed_expr_t* out);

/// Runs the lexer alone over text, making each token's node as the parser would, and answers
/// the number of tokens before the end (a bad token ends the count). For measuring.
int32_t xls_parser_lex_only(const uint16_t* text, const xls_locale* locale, xls_sheet_t* sheet,
                            int32_t col, int32_t row);

/// Letters that may start and continue an identifier besides '$', '_' (and '.' inside).
bool xls_is_name_char(uint16_t c);

/// Nesting that the parser accepts (parentheses, unary operators, calls); deeper text fails as
/// a syntax error.
constexpr int32_t kXlsParserMaxDepth = 1000;
