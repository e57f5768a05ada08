// ostx sheet ref TEXT: what the reference reader makes of a text.
#include <errno.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "sheet-text.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/workbook/xls-reference.h"

namespace {

// Runs the reference parser on one text and prints its findings as tab-separated lines: the units
// consumed, the kind of sheet part with its names, and, for a reference, both corners and the
// range as the engine prints it. The lines gather in one string that is written at the end.
constexpr const char kRefUsage[] = "sheet ref";

std::string Utf8(const uint16_t* s, size_t n) {
    std::string out;
    // Stops at n units or at the first zero, whichever comes first; a null pointer gives empty
    // text.
    for (size_t i = 0; i < n && s && s[i]; ++i) {
        char bytes[4];
        out.append(bytes, encode_utf8_char(s[i], bytes));
    }
    return out;
}

std::string Corner(const xls_reference_cell& c) {
    // A deleted corner has no position to show, so its row and column are left out.
    if (c.flags & XLS_REFCELL_DELETED)
        return "#REF!";
    uint16_t letters[4];
    xls_printf_col(letters, c.col);
    // A dollar sign marks an absolute part: row 6 absolute with column 1 relative gives "B$7", as
    // rows are stored from zero but shown from one.
    std::string s = std::string(c.flags & XLS_REFCELL_COL_REL ? "" : "$") + Utf8(letters, 4) +
                    (c.flags & XLS_REFCELL_ROW_REL ? "" : "$") + std::to_string(c.row + 1);
    s += "\trow " + std::to_string(c.row) +
         (c.flags & XLS_REFCELL_ROW_REL ? " relative" : " absolute");
    s += "\tcolumn " + std::to_string(c.col) +
         (c.flags & XLS_REFCELL_COL_REL ? " relative" : " absolute");
    return s;
}

} // namespace

int RunSheetRef(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kRefUsage, problem);
    if (args.size() != 1)
        return FailUsage(kRefUsage, "sheet ref needs TEXT");
    std::vector<uint16_t> units;
    if (!SheetTextUnits(args[0], &units))
        return FailUsage(kRefUsage, "the text is not UTF-8 of the Basic Multilingual Plane");
    xls_reference ref;
    int32_t consumed = 0;
    bool isRef = false;
    if (const ResultCode rc =
            xls_parse_reference(nullptr, units.data(), -1, &consumed, &isRef, &ref))
        return FailCode("reference", rc);
    // The order must follow the numeric values of the reference kinds, which index this table.
    static const char* const kKinds[] = {"none", "deleted", "sheet", "sheets"};
    std::string out = "consumed\t" + std::to_string(consumed) + "\n";
    out += std::string("reference\t") + (isRef ? "yes" : "no") + "\n";
    // The mask keeps the index within the four names.
    out += std::string("kind\t") + kKinds[ref.kind & 3] + "\n";
    if (ref.kind == XLS_REF_ONE_SHEET || ref.kind == XLS_REF_SHEET_RANGE)
        out += "sheet\t" + Utf8(ref.first_sheet.name, size_t(ref.first_sheet.name_length)) + "\n";
    if (ref.kind == XLS_REF_SHEET_RANGE)
        out +=
            "last sheet\t" + Utf8(ref.last_sheet.name, size_t(ref.last_sheet.name_length)) + "\n";
    if (isRef) {
        out += "first\t" + Corner(ref.first) + "\n";
        out += "last\t" + Corner(ref.last) + "\n";
        out += std::string("range\t") + (ref.range ? "yes" : "no") + "\n";
        // Only rows and columns are passed on, so the relative and absolute flags do not reach the
        // printed form.
        xls_urange range{{ref.first.row, ref.first.col}, {ref.last.row, ref.last.col}};
        uint16_t printed[32];
        xls_printf_range(printed, &range);
        out += "printed\t" + Utf8(printed, 32) + "\n";
    }
    // Freed only now because the sheet names above are read from the reference; out holds its own
    // copies.
    xls_free_reference(&ref);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        return FailStdout(errno);
    return 0;
}
