// What the package-part tests share beyond the fakes: the corpus's presentations and the
// Python peer that reads them, run once over all of them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_test_fakes.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"

namespace pptx_test_support {

/// Every .pptx, .pptm and .ppsx of the corpus, sorted.
inline std::vector<std::string> CorpusPackages() {
    std::vector<std::string> paths;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".pptx" || ext == ".pptm" || ext == ".ppsx"))
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

/// Runs the peer once over every package; its lines grouped by package.
inline std::map<std::string, std::vector<std::string>>
RunPeer(const std::string& mode, const std::vector<std::string>& paths, const std::string& folder) {
    const std::string list = folder + "/packages.txt";
    {
        std::ofstream out(list);
        for (const std::string& p : paths)
            out << p << "\n";
    }
    const std::string script = std::string(OSTX_SOURCE_DIR) + "/slides/tests/pptx_package_peer.py";
    testsupport::RunResult r = testsupport::Run({"/usr/bin/python3", script, mode, list}, 300);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<std::string>> byPackage;
    std::string current;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        start = end + 1;
        if (line.rfind("PACKAGE ", 0) == 0)
            current = line.substr(8);
        else
            byPackage[current].push_back(line);
    }
    return byPackage;
}

} // namespace pptx_test_support
