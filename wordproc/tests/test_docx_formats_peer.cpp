// Character and paragraph formats of packages read through the package model, against an
// independent converter: LibreOffice makes a .doc of each package (soffice --convert-to doc),
// which the binary model reads. Both are opened through the module interface; the main stories
// must hold the same text, and character by character the same bold, italic, underline, size,
// font name and colour, paragraph by paragraph the same alignment, indents and spacing.
// Then, for every corpus package, wherever python3-docx reports a run's or a body paragraph's
// direct formatting (docx_formats_peer.py) ours has that value, each section has the page size
// it reads, and each row of a top-level table the cell widths its grid implies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "docx-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sttbf.h"

namespace test_docx_formats_peer {

namespace {

namespace fs = std::filesystem;

/// One document open through the module interface.
struct Opened {
    pgw_file* file = nullptr;
    IModel* model = nullptr;
    explicit Opened(const std::string& path) {
        if (pgw_get_file_instance(nullptr, nullptr, &file) != kResultOk)
            return;
        const std::u16string wide = fs::path(path).u16string();
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        if (pgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                               &signature, &format) == kResultOk)
            model = PgwFileModel(file);
    }
    ~Opened() {
        if (file) {
            (void)pgw_file_close_file(file);
            pgw_release_file_instance(&file);
        }
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
};

std::u16string StoryText(IModel* model) {
    uint32_t start = 0, end = 0;
    if (model->GetDomainRange(kDomainMain, &start, &end) != kResultOk)
        return {};
    VString text;
    if (model->GetText(kDomainMain, 0, end - start, &text) != kResultOk)
        return {};
    std::u16string out;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        out.push_back(char16_t(text.GetUCharAt(i)));
    return out;
}

/// The colour of a character as 0xRRGGBB: its own RGB value, else the 16 colours of the ico
/// index ([MS-DOC] Ico); automatic and black are both 0.
uint32_t Colour(const wdSmallCHP& chp) {
    static const uint32_t kIco[17] = {0,        0,        0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF,
                                      0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000,
                                      0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0};
    if (chp.cv != 0 && chp.cv != 0xFF000000)
        return chp.cv & 0xFFFFFF;
    const unsigned ico = (chp.issIco >> 8) & 0x1F;
    return ico < 17 ? kIco[ico] : 0;
}

std::string FontName(IModel* model, uint16_t index) {
    wdSmallFFN font;
    if (model->GetFont(index, &font) != kResultOk)
        return "?";
    std::string name;
    for (unsigned i = 0; i < font.name.GetNumChars(); ++i)
        name.push_back(char(font.name.GetUCharAt(i)));
    return name;
}

/// What is compared of one character, as text.
std::string CharFormat(IModel* model, uint32_t cp) {
    uint32_t s = 0, e = 0;
    wdSmallCHP chp;
    if (model->GetCharacterFormat(kDomainMain, cp, &s, &e, &chp) != kResultOk)
        return "no format";
    char colour[16];
    std::snprintf(colour, sizeof colour, "%06X", Colour(chp));
    return std::string("b") + ((chp.flags & ChpFlags::kBold) ? "1" : "0") + " i" +
           ((chp.flags & ChpFlags::kItalic) ? "1" : "0") + " u" + std::to_string(chp.kul) + " hps" +
           std::to_string(chp.hps) + " " + FontName(model, chp.ftcAscii) + " #" + colour;
}

std::string ParaFormat(IModel* model, uint32_t cp, uint32_t* end) {
    uint32_t s = 0;
    wdSmallPAP pap;
    if (model->GetParagraphFormat(kDomainMain, cp, &s, end, &pap) != kResultOk)
        return "no format";
    return "jc" + std::to_string(pap.jc) + " l" + std::to_string(pap.dxaLeft) + " r" +
           std::to_string(pap.dxaRight) + " f" + std::to_string(pap.dxaLeft1) + " b" +
           std::to_string(pap.dyaBefore) + " a" + std::to_string(pap.dyaAfter) + " line" +
           std::to_string(pap.dyaLine) + "/" + std::to_string(pap.fMultLinespace);
}

/// Differences of the package from its .doc, at most a few, as text ("" when none).
std::string Compare(const std::string& docx, const std::string& doc) {
    Opened ours(docx), theirs(doc);
    if (!ours.model || !theirs.model)
        return "did not open";
    const std::u16string text = StoryText(ours.model);
    if (text != StoryText(theirs.model))
        return "the texts differ";
    std::string out;
    int reported = 0;
    for (uint32_t cp = 0; cp < text.size() && reported < 5; ++cp) {
        const std::string a = CharFormat(ours.model, cp), b = CharFormat(theirs.model, cp);
        if (a != b) {
            out += "char " + std::to_string(cp) + ": " + a + " | .doc " + b + "\n";
            ++reported;
        }
    }
    for (uint32_t cp = 0; cp < text.size() && reported < 10;) {
        uint32_t end = 0, theirEnd = 0;
        const std::string a = ParaFormat(ours.model, cp, &end);
        const std::string b = ParaFormat(theirs.model, cp, &theirEnd);
        if (a != b || end != theirEnd) {
            out += "para " + std::to_string(cp) + ": " + a + " | .doc " + b + "\n";
            ++reported;
        }
        if (end <= cp)
            break;
        cp = end;
    }
    return out;
}

TEST(DocxFormatsCorpusPeer, PackagesAgreeWithLibreOfficesDoc) {
    testsupport::ScopedDir dir;
    fs::create_directories(dir / "in");
    std::vector<std::string> inputs;
    const std::map<std::string, docxdocs::Parts> fixtures = {
        {"runs", docxdocs::FormattedRuns()},
        {"list", docxdocs::NumberedList()},
    };
    for (const auto& [name, parts] : fixtures) {
        inputs.push_back(dir / ("in/" + name + ".docx"));
        docxdocs::Write(inputs.back(), parts);
    }
    // Packages whose text the .doc holds at the same positions: LibreOffice writes hyperlinks
    // as fields of its own and page breaks as paragraph properties, so packages with those are
    // left out (their text is compared with LibreOffice's in the text test).
    for (const char* name :
         {"sample.docx", "WithTabs.docx", "heading123.docx", "capitalized.docx", "Styles.docx"}) {
        inputs.push_back(dir / (std::string("in/") + name));
        fs::copy_file(testsupport::CorpusPath(std::string("poi/document/") + name), inputs.back());
    }
    const auto run = testsupport::SofficeConvert(dir.str(), "doc", dir / "doc", inputs);
    ASSERT_EQ(run.status, 0) << "soffice (libreoffice-writer-nogui) is needed: " << run.err;
    for (const std::string& input : inputs) {
        const std::string stem = fs::path(input).stem().string();
        const std::string doc = dir / ("doc/" + stem + ".doc");
        ASSERT_TRUE(fs::exists(doc)) << stem;
        EXPECT_EQ(Compare(input, doc), "") << stem;
    }
}

/// Letters and digits only, lower case: what paragraph texts are matched by.
std::string Letters(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c) || c >= 0x80)
            out.push_back(char(std::tolower(c)));
    return out;
}

/// Whether `small` is a subsequence of `large` (python3-docx leaves hyperlinks' runs out of a
/// paragraph's text; ours holds them).
bool Within(const std::string& small, const std::string& large) {
    size_t at = 0;
    for (char c : small) {
        at = large.find(c, at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    return true;
}

/// A body paragraph of ours: its range and its displayed text as UTF-8.
struct OurParagraph {
    uint32_t start = 0, end = 0;
    std::string text;
};

std::vector<OurParagraph> BodyParagraphs(IModel* model) {
    std::vector<OurParagraph> out;
    uint32_t first = 0, last = 0;
    if (model->GetDomainRange(kDomainMain, &first, &last) != kResultOk)
        return out;
    for (uint32_t cp = 0; cp < last - first;) {
        uint32_t s = 0, e = 0;
        wdSmallPAP pap;
        if (model->GetParagraphFormat(kDomainMain, cp, &s, &e, &pap) != kResultOk || e <= cp)
            break;
        if (pap.itap == 0 && !pap.fInTable) {
            OurParagraph p{s, e, {}};
            VString text;
            if (model->GetText(kDomainMain, s, e - s, &text) == kResultOk) {
                for (unsigned i = 0; i < text.GetNumChars(); ++i) {
                    uint8_t shown = 1;
                    if (model->GetDisplayableRange(kDomainMain, s + i, nullptr, nullptr, &shown,
                                                   nullptr) == kResultOk &&
                        !shown)
                        continue;
                    const uint16_t c = text.GetUCharAt(i);
                    p.text.push_back(c < 0x80 ? char(c) : char(0x80));
                }
            }
            out.push_back(p);
        }
        cp = e;
    }
    return out;
}

/// The facts python3-docx printed for one package, checked against the package read through
/// the engine. Returns the number of facts checked.
unsigned CheckFacts(const std::string& path, const std::vector<std::vector<std::string>>& facts) {
    Opened doc(path);
    if (!doc.model)
        return 0; // refused: the corpus test checks the code
    IModel* model = doc.model;
    const std::vector<OurParagraph> paragraphs = BodyParagraphs(model);
    std::map<int, int> matched; // python paragraph -> ours
    size_t cursor = 0;
    unsigned checked = 0;
    std::vector<std::pair<int, int>> pages;
    std::vector<std::string> rows;
    std::map<int, size_t> runCursor;
    // Fields per kind: text N [TEXT], para N KEY VALUE, run N TEXT KEY VALUE, page W H,
    // row T R [WIDTHS] (an empty last field is not printed).
    const std::map<std::string, size_t> kFields = {
        {"text", 2}, {"para", 4}, {"run", 5}, {"page", 3}, {"row", 3}};
    for (const auto& f : facts) {
        if (!kFields.count(f[0]) || f.size() < kFields.at(f[0])) {
            ADD_FAILURE() << path << ": a line of " << f.size() << " fields";
            continue;
        }
        if (f[0] == "text") {
            const int n = std::stoi(f[1]);
            // Short texts would pair with the wrong paragraph of ours.
            const std::string want = Letters(f.size() > 2 ? f[2] : "");
            if (want.size() < 8)
                continue;
            for (size_t i = cursor; i < paragraphs.size() && i < cursor + 50; ++i) {
                // Ours may hold more (hyperlinks' text), but not a much longer paragraph.
                const std::string ours = Letters(paragraphs[i].text);
                if (ours.size() <= 2 * want.size() + 20 && Within(want, ours)) {
                    matched[n] = int(i);
                    cursor = i + 1;
                    break;
                }
            }
        } else if (f[0] == "para" && matched.count(std::stoi(f[1]))) {
            const OurParagraph& p = paragraphs[matched[std::stoi(f[1])]];
            uint32_t s = 0, e = 0;
            wdSmallPAP pap;
            if (model->GetParagraphFormat(kDomainMain, p.start, &s, &e, &pap) != kResultOk) {
                ADD_FAILURE() << path << " paragraph " << f[1] << ": no format";
                continue;
            }
            const long want = std::stol(f[3]);
            const std::map<std::string, long> ours = {
                {"jc", pap.jc},          {"left", pap.dxaLeft},     {"right", pap.dxaRight},
                {"first", pap.dxaLeft1}, {"before", pap.dyaBefore}, {"after", pap.dyaAfter}};
            EXPECT_EQ(ours.at(f[2]), want) << path << " paragraph " << f[1] << " " << f[2];
            ++checked;
        } else if (f[0] == "run" && matched.count(std::stoi(f[1]))) {
            const int n = std::stoi(f[1]);
            const OurParagraph& p = paragraphs[matched[n]];
            // The run's text in our paragraph, from where the last run was found.
            VString raw;
            if (model->GetText(kDomainMain, p.start, p.end - p.start, &raw) != kResultOk) {
                ADD_FAILURE() << path << " paragraph " << n << ": no text";
                continue;
            }
            std::string text;
            for (unsigned i = 0; i < raw.GetNumChars(); ++i) {
                const uint16_t c = raw.GetUCharAt(i);
                text.push_back(c < 0x80 ? char(c == '\t' || c == 11 ? ' ' : c) : char(0x80));
            }
            std::string want;
            for (unsigned char c : f[2])
                if (c < 0x80)
                    want.push_back(char(c));
                else if ((c & 0xC0) == 0xC0)
                    want.push_back(char(0x80));
            const size_t at = text.find(want, runCursor[n]);
            if (at == std::string::npos || Letters(want).size() < 3)
                continue; // a run whose text we hold otherwise (a field's result, a symbol)
            runCursor[n] = at;
            uint32_t rs = 0, re = 0;
            wdSmallCHP chp;
            if (model->GetCharacterFormat(kDomainMain, p.start + uint32_t(at), &rs, &re, &chp) !=
                kResultOk) {
                ADD_FAILURE() << path << " paragraph " << n << ": no character format";
                continue;
            }
            const std::string& key = f[3];
            std::string ours;
            if (key == "bold")
                ours = (chp.flags & ChpFlags::kBold) ? "1" : "0";
            else if (key == "italic")
                ours = (chp.flags & ChpFlags::kItalic) ? "1" : "0";
            else if (key == "underline")
                ours = chp.kul ? "1" : "0";
            else if (key == "size")
                ours = std::to_string(chp.hps);
            else if (key == "font")
                ours = FontName(model, chp.ftcAscii);
            else if (key == "colour") {
                char colour[16];
                std::snprintf(colour, sizeof colour, "%06X", Colour(chp));
                ours = colour;
            }
            EXPECT_EQ(ours, f[4]) << path << " paragraph " << n << " run \"" << f[2] << "\" "
                                  << key;
            ++checked;
        } else if (f[0] == "page") {
            pages.push_back({std::stoi(f[1]), std::stoi(f[2])});
        } else if (f[0] == "row") {
            rows.push_back(f.size() > 3 ? f[3] : "");
        }
    }
    // Sections in order: each one's page size.
    uint32_t first = 0, last = 0;
    EXPECT_EQ(model->GetDomainRange(kDomainMain, &first, &last), 0u);
    std::vector<std::pair<int, int>> ourPages;
    for (uint32_t cp = 0; cp < last - first;) {
        uint32_t s = 0, e = 0;
        wdSmallSEP sep;
        if (model->GetSectionProperties(kDomainMain, cp, &s, &e, &sep) != kResultOk || e <= cp)
            break;
        ourPages.push_back({sep.xaPage, sep.yaPage});
        cp = e;
    }
    if (!pages.empty()) {
        EXPECT_EQ(ourPages, pages) << path << ": page sizes";
        ++checked;
    }
    // Rows of top-level tables in order: the widths of their cells.
    std::vector<std::string> ourRows;
    for (uint32_t cp = 0; cp < last - first;) {
        uint32_t s = 0x7FFE7FFE, e = 0x7FFE7FFE; // no limits
        IDataProvider::DDataType type = IDataProvider::dtText;
        if (model->GetDataRange(kDomainMain, cp, 0, &s, &e, &type) != kResultOk || e <= cp)
            break;
        for (uint32_t at = cp; type == IDataProvider::dtTable && at < e;) {
            uint32_t rowStart = 0, rowEnd = 0;
            wdSmallTAP tap;
            if (model->GetRowFormat(kDomainMain, at, 1, &rowStart, &rowEnd, &tap) != kResultOk ||
                rowEnd <= at)
                break;
            std::string widths;
            for (int c = 0; c < tap.itcMac && c < 64; ++c)
                widths +=
                    (c ? "," : "") + std::to_string(tap.rgdxaCenter[c + 1] - tap.rgdxaCenter[c]);
            ourRows.push_back(widths);
            at = rowEnd;
        }
        cp = e;
    }
    if (!rows.empty()) {
        EXPECT_EQ(ourRows, rows) << path << ": cell widths";
        ++checked;
    }
    return checked;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    return out;
}

TEST(DocxFormatsCorpusPeer, DirectFormattingIsWhatPythonDocxReads) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/docx_formats_peer.py"};
    for (const auto& e : fs::recursive_directory_iterator(testsupport::CorpusDir()))
        if (e.is_regular_file() && e.path().extension() == ".docx")
            argv.push_back(e.path().string());
    std::sort(argv.begin() + 2, argv.end());
    const auto run = testsupport::Run(argv, 300);
    ASSERT_EQ(run.status, 0) << "python3-docx is needed: " << run.err;
    std::map<std::string, std::vector<std::vector<std::string>>> facts;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = Split(line);
        if (f.size() < 2 || f[1] == "error")
            continue;
        const std::string path = f[0];
        f.erase(f.begin());
        facts[path].push_back(f);
    }
    unsigned checked = 0;
    for (const auto& [path, list] : facts)
        checked += CheckFacts(path, list);
    EXPECT_GT(checked, 300u);
}

} // namespace

} // namespace test_docx_formats_peer
