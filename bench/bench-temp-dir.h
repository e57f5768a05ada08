// A fresh folder under /tmp for one benchmark's files, removed with everything in it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

struct BenchTempDir {
    /// The folder is "/tmp/ostx-bench-NAME-" and six random characters.
    explicit BenchTempDir(const char* name) {
        std::string pattern = std::string("/tmp/ostx-bench-") + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path = pattern;
    }
    ~BenchTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    BenchTempDir(const BenchTempDir&) = delete;
    BenchTempDir& operator=(const BenchTempDir&) = delete;

    std::string path;
};
