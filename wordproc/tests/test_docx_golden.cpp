// Small packages drawn through the module interface with the real canvas and the pinned fonts,
// compared with golden images by ImageMagick's `compare`: formatted runs, a table with merged
// cells, a numbered list, a picture (stored and deflated in the package: the same pixels) and
// page breaks. The numbered list's numbers are the ones LibreOffice's text export shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "docx-fixture.h"
#include "golden-image.h"
#include "pixel-render.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/small-props.h"

namespace test_docx_golden {

namespace {

namespace fs = std::filesystem;
using pixelrender::Document;
using pixelrender::Picture;

constexpr int kWidth = 480;

/// The package of `parts` drawn from the top of its main view, `kWidth` wide.
Picture Draw(const docxdocs::Parts& parts, const std::string& name, int maxHeight = 600) {
    testsupport::ScopedDir dir;
    const std::string path = dir / (name + ".docx");
    docxdocs::Write(path, parts);
    Document doc;
    EXPECT_EQ(doc.Open(path, kWidth), 0u);
    if (!doc.pagination)
        return {};
    EXPECT_EQ(doc.LayOutAll(), 0u);
    const int32_t height = doc.Height();
    EXPECT_GT(height, 0);
    return doc.Render(0, 0, kWidth, std::clamp<int32_t>(height, 1, maxHeight));
}

std::string Png() {
    return testsupport::ReadAll<std::string>(
        testsupport::CorpusPath("poi/document/simple_image.png"));
}

TEST(DocxGoldenPeer, FormattedRuns) {
    golden::ExpectGolden(Draw(docxdocs::FormattedRuns(), "runs"), "docx-runs");
}

TEST(DocxGoldenPeer, TableWithMergedCells) {
    golden::ExpectGolden(Draw(docxdocs::MergedTable(), "table"), "docx-merged-table");
}

TEST(DocxGoldenPeer, NumberedList) {
    golden::ExpectGolden(Draw(docxdocs::NumberedList(), "list"), "docx-numbered-list");
}

TEST(DocxGoldenPeer, PictureStoredOrDeflatedDrawsTheSame) {
    // 20 x 20 pixels at 96 dpi: 190500 EMUs a side, shown four times as large.
    const Picture stored = Draw(docxdocs::Picture(Png(), 762000, 762000, true), "stored");
    const Picture deflated = Draw(docxdocs::Picture(Png(), 762000, 762000, false), "deflated");
    EXPECT_TRUE(stored == deflated);
    golden::ExpectGolden(stored, "docx-picture");
}

TEST(DocxGoldenPeer, PageBreaks) {
    golden::ExpectGolden(Draw(docxdocs::PageBreak(), "breaks", 1200), "docx-page-breaks");
}

/// The numbers the engine draws before each paragraph of the list fixture, against the
/// beginnings of LibreOffice's text export lines of the same package.
TEST(DocxGoldenPeer, ListNumbersAreLibreOfficesNumbers) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "list.docx";
    docxdocs::Write(path, docxdocs::NumberedList());
    Document doc;
    ASSERT_EQ(doc.Open(path, kWidth), 0u);
    IModel* model = PgwFileModel(doc.file);
    ASSERT_NE(model, nullptr);
    std::vector<std::string> ours;
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model->GetDomainRange(kDomainMain, &start, &end), 0u);
    for (uint32_t cp = 0; cp < end - start;) {
        VString number;
        ASSERT_EQ(
            model->GetAutoNumber(kDomainMain, cp, &number, nullptr, nullptr, nullptr, nullptr), 0u);
        std::string text;
        for (unsigned i = 0; i < number.GetNumChars(); ++i)
            text.push_back(char(number.GetUCharAt(i)));
        ours.push_back(text);
        uint32_t s = 0, e = 0;
        wdSmallPAP pap;
        ASSERT_EQ(model->GetParagraphFormat(kDomainMain, cp, &s, &e, &pap), 0u);
        ASSERT_GT(e, cp);
        cp = e;
    }
    const auto run =
        testsupport::SofficeConvert(dir.str(), "txt:Text (encoded):UTF8", dir / "txt", {path});
    ASSERT_EQ(run.status, 0) << "soffice (libreoffice-writer-nogui) is needed: " << run.err;
    const std::string txt = testsupport::ReadAll<std::string>(dir / "txt/list.txt");
    std::vector<std::string> lines;
    size_t at = txt.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < txt.size()) {
        size_t nl = txt.find('\n', at);
        if (nl == std::string::npos)
            nl = txt.size();
        std::string line = txt.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = nl + 1;
    }
    ASSERT_GE(lines.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        // LibreOffice writes the level's indent as blanks, the number, then a tab or blanks,
        // then the text; no number, no prefix.
        const std::string line =
            lines[i].substr(std::min(lines[i].find_first_not_of(" \t"), lines[i].size()));
        const size_t gap = line.find_first_of("\t ");
        if (ours[i].empty()) {
            EXPECT_TRUE(line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
                << "paragraph " << i << ": " << line;
            continue;
        }
        EXPECT_EQ(ours[i], line.substr(0, gap)) << "paragraph " << i << ": " << line;
    }
}

} // namespace

} // namespace test_docx_golden
