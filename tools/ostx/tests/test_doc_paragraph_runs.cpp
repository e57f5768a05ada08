// Paragraph properties of a typed .doc as other readers see them: ostx doc edit types paragraphs
// into the blank document, formats some of them and saves; Apache POI (one JVM for every file)
// and ostx doc runs must give each paragraph the properties it was given. A paragraph's
// properties live in the paragraph run that ends with its mark ([MS-DOC] PapxFkp), so text typed
// without a mark must not join the run of the paragraph written before it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_paragraph_runs {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

const std::string kBlank = std::string(OSTX_SOURCE_DIR) + "/app/files/resources/blank.doc";

/// "para START END JC LEFT" of each paragraph line of a dump (doc runs and POI's resolved mode
/// print the same columns: start, end, style, jc, left indent, ...).
std::vector<std::string> Paragraphs(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("para\t", 0) != 0)
            continue;
        std::vector<std::string> f;
        size_t at = 0;
        for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            f.push_back(line.substr(at, tab - at));
        f.push_back(line.substr(at));
        if (f.size() >= 6)
            out.push_back(f[1] + " " + f[2] + " " + f[4] + " " + f[5]);
    }
    return out;
}

TEST(DocParagraphRunsPeer, TypedParagraphsKeepTheirOwnPropertiesInOtherReaders) {
    // One editing session saved after each stage; each stage starts from the one before.
    struct Stage {
        const char* name;
        const char* script;
        std::vector<std::string> want; // START END JC LEFT per paragraph
        /// POI also makes an empty paragraph run where a run's bytes end at a piece that lies
        /// elsewhere in the text, and merges it into the paragraph ending there (as it does
        /// for fast-saved files): there only our reader is asked.
        bool poi = true;
    };
    const Stage stages[] = {
        {"three typed paragraphs, the first centred, the second right-aligned and indented",
         "select 0 0\ntype One\\rTwo\\rThree\nselect 1 1\npara alignment center\n"
         "select 5 5\npara alignment right\npara left-indent 720\n",
         {"0 4 1 0", "4 8 2 720", "8 14 0 0"}},
        {"the last paragraph, whose typed text has no mark of its own, formatted",
         "select 10 10\npara alignment justify\npara left-indent 360\n",
         {"0 4 1 0", "4 8 2 720", "8 14 3 360"}},
        {"the last paragraph split in the middle of its typed text",
         "select 10 10\ntype \\r\n",
         {"0 4 1 0", "4 8 2 720", "8 11 3 360", "11 15 3 360"}},
        {"text typed into the formatted middle paragraph",
         "select 7 7\ntype xyz\n",
         {"0 4 1 0", "4 11 2 720", "11 14 3 360", "14 18 3 360"},
         false},
    };
    testsupport::ScopedDir dir;
    std::string text;
    std::vector<std::string> saved;
    for (size_t i = 0; i < std::size(stages); ++i) {
        saved.push_back(dir / ("stage" + std::to_string(i) + ".doc"));
        text += std::string(stages[i].script) + "save-as " + saved.back() + " 2 overwrite\n";
    }
    const std::string script = dir / "script.txt";
    std::ofstream(script) << text;
    const auto edit = Ostx({"doc", "edit", kBlank, "--script", script, "--print", "none"});
    ASSERT_EQ(edit.status, 0) << edit.err;

    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(stages); ++i) {
        SCOPED_TRACE(stages[i].name);
        // Our own reader of the saved file.
        const auto runs = Ostx({"doc", "runs", saved[i]});
        ASSERT_EQ(runs.status, 0) << runs.err;
        EXPECT_EQ(Paragraphs(Lines(runs.out)), stages[i].want) << "ostx doc runs";
        if (stages[i].poi)
            files.push_back(saved[i]);
    }

    std::vector<std::string> poiArgs = {"/usr/bin/timeout",
                                        "-k",
                                        "5",
                                        "120",
                                        OSTX_JAVA,
                                        "-cp",
                                        std::string(OSTX_POI_CLASSES) +
                                            ":/usr/share/java/poi-scratchpad.jar:/usr/share/"
                                            "java/poi.jar:/usr/share/java/commons-io.jar:/usr/"
                                            "share/java/commons-collections4.jar:/usr/share/java/"
                                            "commons-math3.jar:/usr/share/java/commons-codec.jar",
                                        "PoiDump",
                                        "resolved"};
    poiArgs.insert(poiArgs.end(), files.begin(), files.end());
    const auto poi = testsupport::Run(poiArgs);
    ASSERT_EQ(poi.status, 0) << "java with Apache POI is needed: " << poi.err;
    std::map<std::string, std::vector<std::string>> poiLines;
    std::string file;
    for (const std::string& line : Lines(poi.out)) {
        if (line.rfind("file\t", 0) == 0)
            file = line.substr(5);
        else if (!file.empty())
            poiLines[file].push_back(line);
    }
    for (size_t i = 0; i < std::size(stages); ++i) {
        SCOPED_TRACE(stages[i].name);
        if (stages[i].poi)
            EXPECT_EQ(Paragraphs(poiLines[saved[i]]), stages[i].want) << "Apache POI";
    }
}

} // namespace

} // namespace test_doc_paragraph_runs
