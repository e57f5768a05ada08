// ostx doc text: the text a reader sees in each story, over the corpus against two outside
// readers (Apache POI's WordExtractor and antiword), and its options and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "doc-text-peers.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "wordproc/store/document-text.h"

namespace test_doc_text_commands {

namespace {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;
using namespace docpeers;

std::string Rel(const std::string& root, const std::string& path) {
    return path.substr(root.size() + 1);
}

// What a reader sees: field codes left out, marks as line feeds, a note's reference mark (at
// its start) left out; each story by its name; usage
// mistakes and unreadable files named.
TEST(OstxDocText, StoriesOptionsAndFailures) {
    const std::string hyperlink = testsupport::CorpusPath("poi/document/hyperlink.doc");
    const std::string fields = testsupport::CorpusPath("poi/document/test-fields.doc");
    const std::string table = testsupport::CorpusPath("poi/document/table-merges.doc");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out; // exact, or a prefix when it ends with "..."
        std::string err; // a part of the message
    } cases[] = {
        {{hyperlink}, 0, "Before text; Hyperlink text; after text\n", ""},
        {{table}, 0, "A\nB\n\nC\nD\nE\nF\n\n\nG\nH\nI\nJ\n\nK\n\n\n", ""},
        {{fields, "--story", "footnotes"}, 0, " Footnote with field: Fridrich Strba...", ""},
        {{fields, "--story", "endnotes"}, 0, " Field in EndNote. File size: ...", ""},
        {{fields, "--story", "comments"}, 0, "Field in comment: ...", ""},
        {{hyperlink, "--story", "headers"}, 2, "", "--story is one of"},
        {{"--story"}, 2, "", "--story"},
        {{}, 2, "", "give one file or more"},
        {{"/nonexistent/x.doc"}, 1, "", "/nonexistent/x.doc"},
        {{testsupport::CorpusPath("poi/document/Word6_sections2.doc")}, 1, "", "(0x0737"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"doc", "text"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Ostx(args);
        const std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(run.status, c.status) << what << run.err;
        if (c.out.size() > 3 && c.out.compare(c.out.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(run.out.substr(0, c.out.size() - 3), c.out.substr(0, c.out.size() - 3))
                << what;
        } else {
            EXPECT_EQ(run.out, c.out) << what;
        }
        EXPECT_NE(run.err.find(c.err), std::string::npos) << what << ": " << run.err;
    }
}

// Every story of every .doc that POI reads, against WordExtractor; the main story of every .doc
// antiword reads, against `antiword -w 0`. The differences below have reasons: both peers
// print hidden text, which this program leaves out as a reader sees the document (deleted
// revisions are shown or not as the document says: the corpus documents with deletions show
// them, as the peers do); files this program refuses (Word 6 and 95 documents, files that are not
// Word 97 documents, damaged ones) print nothing; antiword orders the cells of some tables its own
// way and leaves out some text of frames and nested tables.
TEST(OstxDocTextCorpusPeer, StoriesAgreeWithPoiAndAntiword) {
    const std::string root = testsupport::CorpusDir();
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".doc")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 100u);

    const std::string hidden = "hidden text";
    const std::string refused = "refused by this program";
    const std::string antiwordOrder = "antiword's own table cell order";
    const std::string antiwordLeaves = "antiword leaves out text of frames or text boxes";
    const std::map<std::string, std::string> kPoiDifferences = {
        {"poi/document/53379.doc main", hidden},
    };
    const std::map<std::string, std::string> kAntiwordDifferences = {
        {"poi/document/53379.doc", hidden},
        {"poi/document/Bug49933.doc", refused},
        {"poi/document/Bug50955.doc", refused},
        {"poi/document/Bug51944.doc", refused},
        {"poi/document/Bug60942.doc", refused},
        {"poi/document/Fuzzed.doc", refused},
        {"poi/document/Word6_sections2.doc", refused},
        {"poi/document/word2.doc", refused},
        {"poi/hpsf/TestInvertedClassID.doc", refused},
        {"poi/document/innertable.doc", antiwordOrder},
        {"poi/document/cap.stanford.edu_profiles_viewbiosketch_facultyid=4009&name=m_maciver.doc",
         antiwordOrder},
        {"poi/document/au.edu.utas.www___data_assets_word_doc_0003_154335_International-Travel-"
         "Approval-Request-Form.doc",
         antiwordOrder},
        {"poi/document/Bug48075.doc", antiwordLeaves},
        {"poi/document/Bug50936_3.doc", antiwordLeaves},
        {"poi/document/ProblemExtracting.doc", antiwordLeaves},
        {"poi/hpsf/TestShiftJIS.doc", antiwordLeaves},
    };

    // POI: one JVM for every file.
    std::vector<std::string> poiArgs = {"/usr/bin/timeout",
                                        "-k",
                                        "5",
                                        "300",
                                        OSTX_JAVA,
                                        "-cp",
                                        std::string(OSTX_POI_CLASSES) +
                                            ":/usr/share/java/poi-scratchpad.jar:/usr/share/"
                                            "java/poi.jar:/usr/share/java/commons-io.jar:/usr/"
                                            "share/java/commons-collections4.jar:/usr/share/java/"
                                            "commons-math3.jar:/usr/share/java/commons-codec.jar",
                                        "PoiDump",
                                        "stories"};
    poiArgs.insert(poiArgs.end(), files.begin(), files.end());
    const auto poi = testsupport::Run(poiArgs);
    ASSERT_EQ(poi.status, 0) << "java with Apache POI is needed: " << poi.err;
    std::map<std::string, std::map<std::string, std::string>> poiStories; // file -> story -> hex
    std::string file;
    for (const std::string& line : Lines(poi.out)) {
        if (line.rfind("file\t", 0) == 0) {
            file = line.substr(5);
            poiStories[file];
        } else if (line.rfind("refused\t", 0) == 0) {
            poiStories.erase(file);
        } else if (line.rfind("story\t", 0) == 0) {
            const size_t tab = line.find('\t', 6);
            poiStories[file][line.substr(6, tab - 6)] = line.substr(tab + 1);
        }
    }
    EXPECT_EQ(poiStories.size(), 92u);

    // This program: one run per story over every file.
    std::map<std::string, std::map<std::string, std::string>> ours; // story -> file -> text
    for (const char* story : {"main", "footnotes", "endnotes", "comments"}) {
        std::vector<std::string> args = {"doc", "text", "--story", story};
        args.insert(args.end(), files.begin(), files.end());
        const auto run = Ostx(args);
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << run.err;
        ours[story] = ByFile(run.out);
        EXPECT_EQ(ours[story].size(), files.size());
    }

    int agreed = 0;
    for (const auto& [path, stories] : poiStories)
        for (const auto& [story, hex] : stories) {
            if (story == "textboxes")
                continue;
            const std::string key = Rel(root, path) + " " + story;
            const bool same = Words(ours[story][path]) == PoiStory(hex);
            const auto known = kPoiDifferences.find(key);
            if (known == kPoiDifferences.end()) {
                EXPECT_TRUE(same) << key << "\nours: " << Words(ours[story][path]).substr(0, 300)
                                  << "\npoi:  " << PoiStory(hex).substr(0, 300);
                agreed += same;
            } else {
                EXPECT_FALSE(same) << key << " agrees now (listed: " << known->second << ")";
            }
        }
    EXPECT_GE(agreed, 366);

    // antiword: one shell loop, each file's output under its header.
    std::vector<std::string> loop = {
        "/usr/bin/timeout",
        "-k",
        "5",
        "300",
        "/bin/sh",
        "-c",
        "for f in \"$@\"; do echo \"==> $f <==\"; antiword -w 0 \"$f\" 2>/dev/null || "
        "echo '!antiword-failed'; done",
        "sh"};
    loop.insert(loop.end(), files.begin(), files.end());
    const auto anti = testsupport::Run(loop);
    ASSERT_EQ(anti.status, 0) << "antiword is needed: " << anti.err;
    int read = 0;
    int same = 0;
    for (const auto& [path, out] : ByFile(anti.out)) {
        if (out.find("!antiword-failed") != std::string::npos || AntiwordUnsteady(Rel(root, path)))
            continue;
        ++read;
        // antiword's table borders are '|' characters: ours are left out as well.
        std::string main = ours["main"][path];
        std::replace(main.begin(), main.end(), '|', ' ');
        const bool equal = Words(main) == AntiwordText(out);
        const auto known = kAntiwordDifferences.find(Rel(root, path));
        if (known == kAntiwordDifferences.end()) {
            EXPECT_TRUE(equal) << Rel(root, path) << "\nours:     " << Words(main).substr(0, 300)
                               << "\nantiword: " << AntiwordText(out).substr(0, 300);
            same += equal;
        } else {
            EXPECT_FALSE(equal) << Rel(root, path) << " agrees now (listed: " << known->second
                                << ")";
        }
    }
    EXPECT_EQ(read, 89);
    EXPECT_EQ(same, 73);
}

} // namespace

} // namespace test_doc_text_commands
