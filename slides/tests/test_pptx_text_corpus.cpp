// The outline and notes of every corpus package as `ostx pptx text --notes` gives them, against
// the plain reading of the same placeholders (pptx_text_reference.py): one ostx run and one
// python run over the whole list.
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_test_support.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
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
    const testsupport::RunResult reference =
        testsupport::Run({"/usr/bin/python3", script, list}, 300);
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

/// Per slide (from 0) the text of its first line in each file's part of `out`, white space and
/// escaped marks removed: `pptx text` blocks ("OUTLINE SLIDE ...", the title block first) or
/// `ppt text --outline` lines (a "slide N ..." header, then the title at level -1).
std::map<std::string, std::map<int, std::string>> Titles(const std::string& out, bool pptx) {
    std::map<std::string, std::map<int, std::string>> titles;
    std::map<int, std::string>* current = nullptr;
    int slide = -1;
    bool titleSeen = false;
    auto normal = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && std::strchr("rvtn", text[i + 1])) {
                ++i;
                continue;
            }
            if (!std::isspace(static_cast<unsigned char>(text[i])))
                out += text[i];
        }
        return out;
    };
    for (const std::string& line : Lines(out)) {
        if (line.rfind("==> ", 0) == 0 && line.size() > 8) {
            std::string name = line.substr(4, line.size() - 8);
            name = name.substr(name.rfind('/') + 1);
            current = &titles[name.substr(0, name.rfind('.'))];
            continue;
        }
        if (!current)
            continue;
        std::stringstream fields(line);
        if (pptx) {
            std::string kind, block, number, length;
            fields >> kind >> slide >> block >> number >> length;
            std::string text;
            std::getline(fields, text);
            if (!current->count(slide))
                (*current)[slide] = normal(text);
        } else if (line.rfind("slide\t", 0) == 0) {
            std::string word;
            fields >> word >> slide;
            --slide;
            (*current)[slide] = "";
            titleSeen = false;
        } else if (line.rfind("-1\t", 0) == 0 && !titleSeen) {
            (*current)[slide] = normal(line.substr(line.find('\t', 3) + 1));
            titleSeen = true;
        }
    }
    return titles;
}

// The same decks converted to .ppt by LibreOffice: the binary model's outline gives each slide
// the title the package's flattener gives it. Only titles are compared: the converted decks'
// bodies do not come through LibreOffice as body placeholders.
TEST(PptxTextCrossModelCorpusPeer, TitlesAsTheBinaryModelReadsTheConvertedDecks) {
    const std::vector<std::string> decks = {
        testsupport::CorpusDir() + "/poi/slideshow/2411-Performance_Up.pptx",
        testsupport::CorpusDir() + "/poi/slideshow/45541_Header.pptx"};
    testsupport::ScopedDir dir;
    const std::string converted = dir.str() + "/ppt";
    const testsupport::RunResult lo =
        testsupport::SofficeConvert(dir.str(), "ppt", converted, decks);
    ASSERT_EQ(lo.status, 0) << lo.err;
    std::vector<std::string> pptx = {OSTX_OSTX_PATH, "pptx", "text"};
    std::vector<std::string> ppt = {OSTX_OSTX_PATH, "ppt", "text", "--outline"};
    for (const std::string& deck : decks) {
        pptx.push_back(deck);
        const std::string name = deck.substr(deck.rfind('/') + 1);
        ppt.push_back(converted + "/" + name.substr(0, name.size() - 1));
    }
    const testsupport::RunResult ours = testsupport::Run(pptx, 120);
    ASSERT_EQ(ours.status, 0) << ours.err;
    const testsupport::RunResult binary = testsupport::Run(ppt, 120);
    ASSERT_EQ(binary.status, 0) << binary.err;
    const auto a = Titles(ours.out, true);
    const auto b = Titles(binary.out, false);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a, b);
    for (const auto& [name, slides] : a)
        EXPECT_GT(slides.size(), 10u) << name;
}

} // namespace pptx_text_corpus_test
