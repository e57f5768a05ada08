// The reading `ostx doc` verbs on .docx and .docm packages: every verb runs on a package of each
// kind; `doc text` of the corpus packages that open against LibreOffice's text export (both in
// the normal form of testsupport/text-lines.h); `doc pages` of every package that opens writes
// pages ImageMagick reads, with ink on a page of a package that has visible letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "doc-text-peers.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "testsupport/text-lines.h"

namespace test_doc_docx_commands {

namespace {

namespace fs = std::filesystem;
using ostxtest::Ostx;

std::vector<std::string> CorpusPackages() {
    std::vector<std::string> packages;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".docx" || ext == ".docm"))
            packages.push_back(e.path().string());
    }
    std::sort(packages.begin(), packages.end());
    return packages;
}

// Packages whose text LibreOffice's export shows otherwise, with the reason.
const std::map<std::string, const char*> kKnownDifferences = {
    {"61470.docx", "ruby text: the run's w:ruby is skipped whole (no base text)"},
    {"55966.docx", "line breaks inside content controls: LibreOffice joins them"},
    {"Bug55142.docx", "tabs and paragraphs inside content controls laid out otherwise"},
    {"delins.docx", "tracked deletions: the view shows them, LibreOffice's export leaves them out"},
    {"bug65649.docx", "footnote references: LibreOffice writes their numbers into the text"},
    {"Tika-792.docx", "LibreOffice's export starts with a text (\"s.\") the story does not show"},
    {"stress004.docx", "text boxes and frames in the main story"},
    {"stress010.docx", "text boxes and frames in the main story"},
    {"stress018.docx", "text boxes and frames in the main story"},
    {"stress023.docx", "text boxes in the main story"},
    {"stress014.docx", "text boxes and frames in the main story (a template package)"},
    {"checkboxes.docx", "check-box symbols and text-box text"},
};

TEST(OstxDocDocx, EveryReadingVerbRunsOnDocxAndDocm) {
    const std::string docx = testsupport::CorpusPath("poi/document/sample.docx");
    const std::string docm = testsupport::CorpusPath("poi/document/SimpleMacro.docm");
    testsupport::ScopedDir dir;
    for (const std::string& file : {docx, docm}) {
        const std::string name = fs::path(file).filename().string();
        const std::vector<std::vector<std::string>> verbs = {
            {"identify", file},
            {"info", file},
            {"text", file},
            {"runs", file},
            {"lines", file},
            {"layout", file},
            {"render", file, "--no-write"},
            {"render", file, dir / (name + ".png")},
            {"pages", file, dir / (name + "-pages")},
            {"hit", file, "40", "20"},
            {"region", file, "0", "5"},
            {"fields", file},
            {"bookmarks", file},
            {"revisions", file},
            {"count", file},
            {"click", file, "40", "20"},
        };
        for (const auto& verb : verbs) {
            std::vector<std::string> args = {"doc"};
            args.insert(args.end(), verb.begin(), verb.end());
            const auto run = Ostx(args);
            EXPECT_EQ(run.status, 0) << name << " " << verb[0] << ": " << run.err;
            // A document without fields, bookmarks or revisions lists none.
            const std::set<std::string> mayBeEmpty = {"render", "pages", "fields", "bookmarks",
                                                      "revisions"};
            if (!mayBeEmpty.count(verb[0])) {
                EXPECT_FALSE(run.out.empty()) << name << " " << verb[0];
            }
        }
        EXPECT_FALSE(ostxtest::DecodeWithImageMagick(dir / (name + ".png")).pixels.empty());
    }
    // The format column of identify: 1 for both (a macro-enabled package is a .docx to the
    // engine).
    const auto run = Ostx({"doc", "identify", docx, docm});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& line : ostxtest::Lines(run.out)) {
        EXPECT_NE(line.find("\t1\t"), std::string::npos) << line;
    }
}

TEST(OstxDocDocxCorpusPeer, TextMatchesLibreOfficesExport) {
    testsupport::ScopedDir dir;
    const std::vector<std::string> packages = CorpusPackages();
    ASSERT_GT(packages.size(), 100u);
    // Ours first (one run over all of them); only the packages that open go to LibreOffice,
    // under unique names.
    std::vector<std::string> args = {"doc", "text"};
    args.insert(args.end(), packages.begin(), packages.end());
    const auto ours = Ostx(args);
    const auto blocks = docpeers::ByFile(ours.out);
    std::map<std::string, std::string> texts;
    std::vector<std::string> inputs;
    fs::create_directories(dir / "in");
    for (const std::string& path : packages) {
        const auto block = blocks.find(path);
        if (block == blocks.end() || ours.err.find(path + ":") != std::string::npos)
            continue; // refused: its code is on standard error
        const std::string name = fs::path(path).filename().string();
        const std::string copy = dir / ("in/" + name);
        if (fs::exists(copy))
            continue;
        fs::copy_file(path, copy);
        inputs.push_back(copy);
        texts[name] = block->second;
    }
    EXPECT_GE(texts.size(), 100u);
    const auto run =
        testsupport::SofficeConvert(dir.str(), "txt:Text (encoded):UTF8", dir / "txt", inputs);
    ASSERT_EQ(run.status, 0) << "soffice (libreoffice-writer-nogui) is needed: " << run.err;
    unsigned compared = 0;
    std::set<std::string> differing;
    for (const auto& [name, text] : texts) {
        const std::string txt = dir / ("txt/" + fs::path(name).stem().string() + ".txt");
        if (!fs::exists(txt))
            continue; // LibreOffice did not convert it
        ++compared;
        const auto a = testsupport::NormalLines(testsupport::DecodeUtf8(text));
        const auto b = testsupport::NormalLines(
            testsupport::DecodeUtf8(testsupport::ReadAll<std::string>(txt)));
        if (!testsupport::SameLines(a, b))
            differing.insert(name);
    }
    EXPECT_GE(compared, 100u);
    for (const std::string& name : differing) {
        EXPECT_TRUE(kKnownDifferences.count(name)) << name << " differs from LibreOffice's text";
    }
    // A known difference that no longer differs is dropped from the list.
    for (const auto& [name, why] : kKnownDifferences) {
        if (texts.count(name) &&
            fs::exists(dir / ("txt/" + fs::path(name).stem().string() + ".txt"))) {
            EXPECT_TRUE(differing.count(name)) << name << " now agrees (" << why << ")";
        }
    }
}

// The corpus's packages drawn page by page, in eight shards (every eighth package) so that each
// stays within a minute on two cores. The pages are drawn by the command run in this process.
constexpr unsigned kPageShards = 8;
class OstxDocDocxPagesCorpus : public testing::TestWithParam<unsigned> {};

TEST_P(OstxDocDocxPagesCorpus, PagesAreReadablePicturesWithInk) {
    testsupport::ScopedDir dir;
    unsigned opened = 0, inked = 0;
    std::vector<std::string> packages;
    const std::vector<std::string> all = CorpusPackages();
    for (size_t i = GetParam(); i < all.size(); i += kPageShards)
        packages.push_back(all[i]);
    std::vector<std::string> args = {"doc", "text"};
    args.insert(args.end(), packages.begin(), packages.end());
    const auto texts = docpeers::ByFile(Ostx(args).out);
    for (const std::string& path : packages) {
        const std::string name = fs::path(path).filename().string();
        const std::string out = dir / name;
        // The longest package (117 pages) takes 16 s under the sanitizers on an idle machine and
        // over a minute on two busy cores: most of it compressing the pictures.
        const auto run =
            ostxtest::InProcessOstx({"doc", "pages", path, out, "--height", "1000"}, 240);
        if (run.status != 0) {
            // Refused with the package's code (a crash or a hang ends the test).
            EXPECT_EQ(run.status, 1) << name << ": " << run.err;
            EXPECT_NE(run.err.find("(0x0737"), std::string::npos) << name << ": " << run.err;
            continue;
        }
        ++opened;
        const auto text = texts.find(path);
        bool letters = false;
        for (uint32_t c : testsupport::DecodeUtf8(text == texts.end() ? "" : text->second))
            letters = letters || docpeers::IsLetter(c);
        // Every page is a picture ImageMagick reads; pixels are decoded until one page shows
        // ink.
        std::vector<std::string> pictures;
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ".png")
                pictures.push_back(e.path().string());
        std::sort(pictures.begin(), pictures.end());
        const unsigned pages = unsigned(pictures.size());
        // It prints how many pictures it wrote.
        EXPECT_EQ(run.out, std::to_string(pages) + "\n") << name;
        if (!pictures.empty()) {
            std::vector<std::string> identify = {"/usr/bin/identify"};
            identify.insert(identify.end(), pictures.begin(), pictures.end());
            const auto read = testsupport::Run(identify);
            EXPECT_EQ(read.status, 0) << name << ": " << read.err;
        }
        bool ink = false;
        for (const std::string& picture : pictures) {
            if (ink || !letters)
                break;
            const std::string pixels = ostxtest::RgbaBytesWithImageMagick(picture);
            ASSERT_FALSE(pixels.empty()) << picture;
            for (size_t i = 0; !ink && i + 3 < pixels.size(); i += 4) {
                const unsigned sum =
                    uint8_t(pixels[i]) + uint8_t(pixels[i + 1]) + uint8_t(pixels[i + 2]);
                ink = sum < 3 * 128;
            }
        }
        EXPECT_GT(pages, 0u) << name;
        if (letters) {
            EXPECT_TRUE(ink) << name << ": text but no ink";
            inked += ink;
        }
        fs::remove_all(out);
    }
    // The whole list's bounds (100 open, 80 inked) in proportion to this shard's share, less
    // two packages: refused packages are not spread evenly over eight shards (one holds four of
    // its fifteen), and a drop in what opens still shows in the shard that holds it.
    EXPECT_GE((opened + 2) * all.size(), 100u * packages.size());
    EXPECT_GE((inked + 2) * all.size(), 80u * packages.size());
}
INSTANTIATE_TEST_SUITE_P(Shards, OstxDocDocxPagesCorpus, testing::Range(0u, kPageShards));

} // namespace

} // namespace test_doc_docx_commands
