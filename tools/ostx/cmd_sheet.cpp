// ostx sheet: what the spreadsheet engine knows, printed for people and for comparison with
// other readers of the binary workbook format.
#include <errno.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "sheet/engine/func-table.h"

namespace {

constexpr const char kUsage[] = "sheet funcs";

/// A table name as UTF-8 (the names are ASCII; anything wider is written as "\uXXXX" so that a
/// damaged row shows rather than hides).
std::string NameText(const uint16_t* name) {
    std::string text;
    if (name == nullptr)
        return text;
    for (; *name != 0; ++name) {
        if (*name >= 0x20 && *name < 0x7F) {
            text += char(*name);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(*name));
            text += escaped;
        }
    }
    return text;
}

/// One line per function number: number, name, fewest and most arguments, flags, result
/// class, argument classes, ignore-for-circular; tab-separated. A missing class is an empty
/// field.
int Funcs() {
    for (int number = 0; number < xls_func_table_count; ++number) {
        const xls_func_entry_t& row = xls_func_table[number];
        std::string line = std::to_string(number) + '\t' + NameText(row.name) + '\t' +
                           std::to_string(row.min_args) + '\t' + std::to_string(row.max_args) +
                           '\t' + std::to_string(row.flags) + '\t';
        if (row.return_class != 0)
            line += char(row.return_class);
        line += '\t';
        if (row.arg_classes != nullptr)
            line += row.arg_classes;
        line += '\t' + std::to_string(unsigned(row.ignore_for_circular)) + '\n';
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
            return FailStdout(errno);
    }
    return 0;
}

} // namespace

int RunSheet(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "sheet needs funcs");
    const std::string verb = args[0];
    if (verb == "funcs" && args.size() == 1)
        return Funcs();
    if (verb == "funcs")
        return FailUsage(kUsage, "sheet funcs takes no arguments");
    return FailUsage(kUsage, "unknown sheet command '" + verb + "'");
}
