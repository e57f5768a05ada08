// --cases FILE of the ostx sheet verbs that answer one case a run (input, format): many cases in
// one process, for scripts that compare hundreds of answers with another program's.
#pragma once

#include <optional>

#include "cli.h"

/// When `args` hold --cases FILE (before any "--"): runs `run` once per line of FILE ("-" for
/// standard input), each time with the other arguments of `args`, then "--", then the line's
/// tab-separated fields as the positional arguments; after each case's own output it prints
/// "end<TAB>STATUS" with that run's exit status. Returns the first nonzero status of a case, or
/// 0, or the status of a failure to read FILE. Returns nothing, leaving `args` alone, without
/// --cases.
std::optional<int> RunSheetCases(Args& args, const char* usage, int (*run)(Args& args));
