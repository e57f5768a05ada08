// Many cases of one ostx sheet verb in one run.
#include <errno.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sheet-cases.h"

namespace {

/// Case files are lists of short texts; anything larger is a mistake.
constexpr uint64_t kMaxCasesBytes = 16u << 20;

/// Standard input, whole, up to kMaxCasesBytes; 0 or the exit status after reporting.
int ReadStandardInput(std::vector<uint8_t>* data) {
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        // The size is checked before the bytes go in, so `data` never grows past the limit;
        // exactly 16 MiB still passes.
        if (data->size() + got > kMaxCasesBytes)
            return Fail("standard input", "larger than the 16 MiB a case list may have");
        data->insert(data->end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end of input and on a read error; only ferror tells them apart.
    if (std::ferror(stdin))
        return FailCode("standard input", CodeOfErrno(errno));
    return 0;
}

} // namespace

std::optional<int> RunSheetCases(Args& args, const char* usage, int (*run)(Args& args)) {
    std::string path;
    bool found = false;
    Args rest;
    for (size_t i = 0; i < args.size(); ++i) {
        // The "--" and all that follows are copied untouched, so a "--cases" behind it stays an
        // ordinary argument of the verb.
        if (args[i] == "--") {
            rest.insert(rest.end(), args.begin() + long(i), args.end());
            break;
        }
        if (args[i] == "--cases" || args[i].rfind("--cases=", 0) == 0) {
            if (found)
                return FailUsage(usage, "--cases given twice");
            found = true;
            if (args[i] != "--cases") {
                path = args[i].substr(8);
            } else if (i + 1 < args.size()) {
                path = args[++i];
            } else {
                return FailUsage(usage, "--cases needs FILE");
            }
            continue;
        }
        rest.push_back(args[i]);
    }
    if (!found)
        return std::nullopt;
    // Reached by "--cases=" with nothing after the sign, or by an empty argument after "--cases".
    if (path.empty())
        return FailUsage(usage, "--cases needs FILE");

    std::vector<uint8_t> data;
    if (int status =
            path == "-" ? ReadStandardInput(&data) : ReadInputFile(path, kMaxCasesBytes, &data))
        return status;
    const std::string text(data.begin(), data.end());
    int first = 0;
    // For "a\tb\n\nc" the cases are the fields "a" and "b", then one empty field, then "c". An
    // empty line is thus a case too, but a final line feed starts no further one.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // A fresh copy for each case, since `run` takes its arguments by reference and may change
        // them.
        Args one = rest;
        one.push_back("--");
        for (size_t field = start;;) {
            const size_t tab = text.find('\t', field);
            // The search runs over the whole text, so a tab found at or past `end` belongs to a
            // later line and this field is the last.
            if (tab == std::string::npos || tab >= end) {
                one.push_back(text.substr(field, end - field));
                break;
            }
            one.push_back(text.substr(field, tab - field));
            field = tab + 1;
        }
        start = end + 1;
        const int status = run(one);
        // A failed case does not stop the later ones; only the first nonzero status is kept.
        if (first == 0)
            first = status;
        const std::string line = "end\t" + std::to_string(status) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
            return FailStdout(errno);
    }
    return first;
}
