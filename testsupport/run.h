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
/// both outputs. With `timeoutSeconds` above 0 the program runs in a process group of its own,
/// killed whole when it runs over (status 124, as timeout(1) gives), so that helpers it
/// started do not outlive the test.
RunResult Run(const std::vector<std::string>& argv, int timeoutSeconds = 0);

} // namespace testsupport
