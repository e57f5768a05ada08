// Counting how often a program opens one file: the program runs under strace, which logs the
// openat calls of the program and of every process it starts, and the logged paths are matched
// to the file by identity (device and inode), so that every spelling of its path counts.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

constexpr char kStracePath[] = "/usr/bin/strace";

/// True when strace can be run (Debian's package strace).
inline bool HaveStrace() {
    return ::access(kStracePath, X_OK) == 0;
}

/// `argv` run under strace, its openat calls (and its children's) logged to `log` with paths in
/// full. The leak checker of a sanitizer build cannot run under a tracer, so it is turned off
/// for the traced run (the program's other checks stay).
inline std::vector<std::string> UnderStrace(const std::vector<std::string>& argv,
                                            const std::string& log) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    options += "detect_leaks=0";
    std::vector<std::string> traced = {"/usr/bin/env",
                                       "ASAN_OPTIONS=" + options,
                                       kStracePath,
                                       "-f",
                                       "-qq",
                                       "-s",
                                       "4096",
                                       "-e",
                                       "trace=openat",
                                       "-o",
                                       log};
    traced.insert(traced.end(), argv.begin(), argv.end());
    return traced;
}

/// The path of an strace line's openat call, unescaped; false for other lines and for paths
/// with escapes other than \" and \\.
inline bool OpenedPath(const std::string& line, std::string* path) {
    const size_t call = line.find("openat(");
    if (call == std::string::npos)
        return false;
    size_t at = line.find('"', call);
    if (at == std::string::npos)
        return false;
    path->clear();
    for (++at; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (at + 1 >= line.size() || (line[at + 1] != '"' && line[at + 1] != '\\'))
                return false;
            ++at;
        }
        path->push_back(line[at]);
    }
    return false; // cut short
}

/// How many openat calls of an strace log name `file` (which must exist), whatever they
/// returned.
inline int OpensOfFile(const std::string& log, const std::string& file) {
    namespace fs = std::filesystem;
    const std::string name = fs::path(file).filename().string();
    int count = 0;
    std::istringstream in(log);
    std::string path;
    for (std::string line; std::getline(in, line);) {
        if (!OpenedPath(line, &path) || fs::path(path).filename().string() != name)
            continue;
        std::error_code error;
        if (fs::equivalent(path, file, error))
            ++count;
    }
    return count;
}

/// The whole of a text file; empty when it cannot be read.
inline std::string ReadLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
