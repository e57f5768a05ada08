// Running outside programs (ostx itself, and peers such as olefile or unzip) from tests.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

/// Runs a shell command and collects what it writes to standard output; false when it cannot
/// be started.
bool CommandOutput(const std::string& command, std::string* out);

struct RunResult {
    int status = -1;    ///< exit status; 128 + N when killed by signal N; -1 when not started
    std::string out;    ///< standard output
    std::string err;    ///< standard error
};

/// Runs `argv` (no shell) with standard input from /dev/null and collects its exit status and
/// both outputs.
RunResult Run(const std::vector<std::string>& argv);

} // namespace testsupport
