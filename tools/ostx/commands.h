// Subcommands of ostx. Each takes the arguments after its own name and returns the process
// exit status: 0 success, 1 a failure (the result code is printed to standard error), 2 bad
// usage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

/// Prints "ostx: <what> failed ($XXXXXXXX)" to standard error and returns 1.
int ReportFailure(const char* what, uint32_t rc);
/// Prints the usage line of a subcommand to standard error and returns 2.
int ReportUsage(const char* usage);
/// Returns the value following `--name` in args and removes both; empty when absent.
std::string TakeOption(Args& args, const std::string& name);
