// The outline and notes of every corpus package as `ostx pptx text --notes` gives them, against
// the plain reading of the same placeholders (pptx_text_reference.py): one ostx run and one
// python run over the whole list.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_test_support.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_text_corpus_test {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

TEST(PptxTextCorpusPeer, OutlineAndNotesAsTheXmlSaysThem) {
    const std::vector<std::string> paths = pptx_test_support::CorpusPackages();
    ASSERT_GT(paths.size(), 20u);
    testsupport::ScopedDir dir;
    const std::string list = dir.str() + "/packages.txt";
    {
        std::ofstream out(list);
        for (const std::string& p : paths)
            out << p << "\n";
    }
    const std::string script =
        std::string(OSTX_SOURCE_DIR) + "/slides/tests/pptx_text_reference.py";
    const testsupport::RunResult reference = testsupport::Run({"/usr/bin/python3", script, list}, 300);
    ASSERT_EQ(reference.status, 0) << reference.err;
    std::map<std::string, std::vector<std::string>> expected;
    std::vector<std::string>* current = nullptr;
    for (const std::string& line : Lines(reference.out)) {
        if (line.rfind("PACKAGE ", 0) == 0)
            current = &expected[line.substr(8)];
        else if (current)
            current->push_back(line);
    }

    std::vector<std::string> argv = {OSTX_OSTX_PATH, "pptx", "text", "--notes"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const testsupport::RunResult ours = testsupport::Run(argv, 300);
    std::map<std::string, std::vector<std::string>> got;
    current = nullptr;
    for (const std::string& line : Lines(ours.out)) {
        if (line.rfind("==> ", 0) == 0 && line.size() > 8)
            current = &got[line.substr(4, line.size() - 8)];
        else if (current)
            current->push_back(line);
    }
    size_t compared = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<std::string>& want = expected[path];
        if (!want.empty() && want[0].rfind("ERROR", 0) == 0) {
            // A package python cannot open is refused by ostx as well (reported, no blocks).
            EXPECT_TRUE(got[path].empty());
            EXPECT_NE(ours.err.find(path), std::string::npos);
            continue;
        }
        EXPECT_EQ(got[path], want);
        ++compared;
    }
    EXPECT_GT(compared, 50u);
}

} // namespace pptx_text_corpus_test
