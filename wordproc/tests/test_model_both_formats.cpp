// List levels, indents and row and table deletion answered alike by the binary and the package
// model: the same scripts run over fixtures/lists.doc and fixtures/table.doc and over packages
// of the same paragraphs, lists and table, and each step's result, text, list levels and indents
// compared, then undone. A package edited so is saved and opened afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "docx-model-fixture.h"
#include "model-fixture.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/small-props.h"

namespace model_both_formats_test {

using docxfixture::P;
using docxfixture::Parts;
using docxfixture::T;

const std::string kFixtures = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/";

/// What a step left: the main story with paragraph, cell and row marks as '|' (the two formats
/// end a cell's paragraph differently), and each paragraph's list level ("-" outside lists),
/// left indent and whether it lies in a table.
struct Reading {
    std::string text;
    std::vector<std::string> paragraphs;
    bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* os) {
    *os << r.text;
    for (const auto& p : r.paragraphs)
        *os << " [" << p << "]";
}

Reading Read(DWordModelBase& m) {
    IDataProvider& data = m;
    Reading r;
    uint32_t start = 0, end = 0;
    EXPECT_EQ(data.GetDomainRange(kDomainMain, &start, &end), kResultOk);
    VString text;
    EXPECT_EQ(data.GetText(kDomainMain, 0, end - start, &text), kResultOk);
    for (unsigned i = 0; i < text.GetNumChars(); ++i) {
        const uint16_t c = text.GetUCharAt(i);
        r.text += c == 7 || c == 13 ? '|' : c < 0x80 ? char(c) : '?';
    }
    for (uint32_t cp = 0; cp < end - start;) {
        uint32_t ps = 0, pe = 0;
        wdSmallPAP pap;
        EXPECT_EQ(data.GetParagraphFormat(kDomainMain, cp, &ps, &pe, &pap), kResultOk);
        if (pe <= cp)
            break;
        // The table depth from the list and table cache: the package model's paragraph
        // properties leave the in-table flag to it.
        unsigned index = 0;
        LvcEntry entry;
        EXPECT_EQ(m.GetLvcPointer()->GetRangeIndex(cp, &index), kResultOk);
        EXPECT_EQ(m.GetLvcPointer()->GetRangeByIndex(index, nullptr, nullptr, &entry), kResultOk);
        r.paragraphs.push_back((pap.ilfo ? std::to_string(pap.ilvl) : std::string("-")) + "/" +
                               std::to_string(pap.dxaLeft) + (entry.depth ? "/cell" : ""));
        cp = pe;
    }
    return r;
}

/// The CP of the first occurrence of `what` in the main story.
uint32_t At(DWordModelBase& m, const std::string& what) {
    const std::string text = Read(m).text;
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? 0 : uint32_t(at);
}

ResultCode Select(DWordModelBase& m, uint32_t start, uint32_t end) {
    DSelection range{start, end};
    return m.GetSelectionChanger()->SetSelection(kDomainMain, 1, &range, SelectionSourceType(0),
                                                 0x7FFF7FFF, 0x7FFF7FFF);
}

/// The selection's list as the list commands see it, e.g. "format mixed start levels 0 1".
std::string ListState(DWordModelBase& m) {
    IListFormat* format = nullptr;
    bool mixed = false, listStart = false;
    std::string out;
    const ResultCode rc = m.GetAutoNumberFormat(&format, &mixed, &listStart);
    if (rc != kResultOk)
        return "failed " + std::to_string(rc);
    out += format ? "format" : "none";
    if (format)
        format->Release();
    out += mixed ? " mixed" : "";
    out += listStart ? " start" : "";
    bool levels[9] = {};
    if (m.GetSelectedListLevels(levels) != kResultOk)
        return out + " levels failed";
    out += " levels";
    for (unsigned l = 0; l < 9; ++l)
        if (levels[l])
            out += " " + std::to_string(l);
    return out;
}

/// One step of a script: the text the selection starts and ends at (the end's last character
/// included; the same text for a caret before it) and the operation.
struct Step {
    const char* name;
    std::string from, to;
    bool caret;
    std::function<ResultCode(DWordModelBase&)> run;
};

/// Runs `step` on `m` and describes what it left, relative to `before` for the indents.
std::string RunStep(DWordModelBase& m, const Step& step, Reading* after) {
    const uint32_t a = At(m, step.from);
    const uint32_t b = At(m, step.to) + uint32_t(step.to.size());
    EXPECT_EQ(Select(m, a, step.caret ? a : b), kResultOk);
    const std::string state = ListState(m);
    const ResultCode rc = step.run(m);
    *after = Read(m);
    return "rc " + std::to_string(rc) + ", " + state;
}

/// The package paragraphs of fixtures/lists.html: a two-level numbered list, a second list
/// starting at 5 and a bulleted one.
Parts ListsPackage() {
    auto item = [](const char* text, int level, int num) {
        return P("<w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) +
                 "\"/><w:numId w:val=\"" + std::to_string(num) + "\"/></w:numPr></w:pPr>" +
                 T(text));
    };
    Parts parts;
    parts.body = P(T("Intro")) + item("A", 0, 1) + item("B", 0, 1) + item("C", 0, 1) +
                 item("C1", 1, 1) + item("C2", 1, 1) + item("D", 0, 1) + item("D1", 1, 1) +
                 item("E", 0, 1) + P(T("Between")) + item("X", 0, 2) + item("Y", 0, 2) +
                 item("Bullet", 0, 3);
    auto level = [](int l, const char* fmt, const char* text, int start) {
        return "<w:lvl w:ilvl=\"" + std::to_string(l) + "\"><w:start w:val=\"" +
               std::to_string(start) + "\"/><w:numFmt w:val=\"" + fmt + "\"/><w:lvlText w:val=\"" +
               text + "\"/><w:lvlJc w:val=\"left\"/></w:lvl>";
    };
    parts.numbering =
        "<w:abstractNum w:abstractNumId=\"0\">" + level(0, "decimal", "%1.", 1) +
        level(1, "decimal", "%2.", 1) + "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\">" +
        level(0, "decimal", "%1.", 5) + "</w:abstractNum><w:abstractNum w:abstractNumId=\"2\">" +
        level(0, "bullet", "*", 1) +
        "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
        "</w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/></w:num>";
    return parts;
}

/// The package of fixtures/table.html: a paragraph, a table of two rows of two cells, a
/// paragraph.
Parts TablePackage() {
    auto cell = [](const char* text) { return "<w:tc>" + P(T(text)) + "</w:tc>"; };
    Parts parts;
    parts.body = P(T("Before")) +
                 "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"
                 "<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>" +
                 cell("a") + cell("b") + "</w:tr><w:tr>" + cell("c") + cell("d") +
                 "</w:tr></w:tbl>" + P(T("After"));
    return parts;
}

/// The reading without indents of list items: the two formats' files give their items
/// indents of their own.
Reading WithoutItemIndents(Reading r) {
    for (auto& p : r.paragraphs)
        if (p[0] != '-')
            p = p.substr(0, p.find('/'));
    return r;
}

class ModelBothFormats : public docxmodel::DocxModelTest {
protected:
    /// Runs each step from a fresh open of both documents, compares them, undoes and redoes.
    void RunBoth(const std::string& doc, const Parts& parts, const std::vector<Step>& steps,
                 const std::function<void(DXmlWordModel&, const Step&)>& checkPackage = {}) {
        const std::string package = dir / "both.docx";
        docxfixture::WriteDocx(package, parts);
        unsigned n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            OpenDoc binary(kFixtures + doc);
            ASSERT_EQ(binary.Open(), kResultOk);
            Reopened opened(dir / ("scratch-" + std::to_string(n++)));
            ASSERT_EQ(opened.Open(package), kResultOk);
            DWordModelBase& d = binary.model;
            DWordModelBase& x = opened.model;
            const Reading d0 = Read(d), x0 = Read(x);
            ASSERT_EQ(WithoutItemIndents(d0).text, WithoutItemIndents(x0).text);
            Reading d1, x1;
            const std::string dResult = RunStep(d, step, &d1);
            const std::string xResult = RunStep(x, step, &x1);
            EXPECT_EQ(xResult, dResult);
            EXPECT_EQ(WithoutItemIndents(x1), WithoutItemIndents(d1));
            // A plain paragraph's indent moves by the same amount in both.
            for (size_t i = 0; i < d1.paragraphs.size() && i < x1.paragraphs.size() &&
                               d0.paragraphs.size() == d1.paragraphs.size() &&
                               x0.paragraphs.size() == x1.paragraphs.size();
                 ++i) {
                if (d1.paragraphs[i][0] == '-' && x1.paragraphs[i][0] == '-') {
                    EXPECT_EQ(Indent(x1, i) - Indent(x0, i), Indent(d1, i) - Indent(d0, i)) << i;
                }
            }
            if (checkPackage)
                checkPackage(opened.model, step);
            if (d1 != d0) {
                ASSERT_EQ(d.Undo(), kResultOk);
            }
            if (x1 != x0) {
                ASSERT_EQ(x.Undo(), kResultOk);
            }
            EXPECT_EQ(Read(d), d0);
            EXPECT_EQ(Read(x), x0);
            if (x1 != x0) {
                ASSERT_EQ(x.Redo(), kResultOk);
                EXPECT_EQ(Read(x), x1);
            }
        }
    }
    static int Indent(const Reading& r, size_t i) {
        const std::string& p = r.paragraphs[i];
        return std::stoi(p.substr(p.find('/') + 1));
    }
};

ResultCode Increase(DWordModelBase& m) {
    return m.IncreaseIndent();
}
ResultCode Decrease(DWordModelBase& m) {
    return m.DecreaseIndent();
}

TEST_F(ModelBothFormats, ListLevelsAndIndents) {
    const std::vector<Step> steps = {
        {"an item one level in", "C1", "C1", true, Increase},
        {"an item one level out", "C2", "C2", true, Decrease},
        {"a first-level item stays at level 0", "A", "A", true, Decrease},
        {"items of two levels in", "C", "C2", false, Increase},
        {"a plain paragraph by 720", "Intro", "Intro", true, Increase},
        {"a plain paragraph stays at its left edge", "Between", "Between", true, Decrease},
        {"a plain paragraph and an item", "E", "Between", false, Increase},
        {"items of two lists", "E", "X", false, Decrease},
        {"a bulleted item", "Bullet", "Bullet", true, Increase},
    };
    RunBoth("lists.doc", ListsPackage(), steps);
}

TEST_F(ModelBothFormats, DeletingRowsAndTables) {
    auto rows = [](DWordModelBase& m) { return m.DeleteRows(); };
    auto table = [](DWordModelBase& m) { return m.DeleteTable(); };
    const std::vector<Step> steps = {
        {"the first row from a caret", "a", "a", true, rows},
        {"the last row from a caret", "d", "d", true, rows},
        {"the row of a selection inside it", "c", "d", false, rows},
        {"both rows", "b", "c", false, rows},
        {"the table from its last cell", "d", "d", true, table},
        {"the table from a selection of rows", "a", "c", false, table},
        {"rows outside a table: nothing", "After", "After", true, rows},
        {"a table outside a table: nothing", "Before", "Before", true, table},
    };
    unsigned saves = 0;
    RunBoth("table.doc", TablePackage(), steps, [&](DXmlWordModel& m, const Step& step) {
        // The edited package saves and reads back as it stands; no table without rows is left.
        const Reading now = Read(m);
        WithSavedCopyOf(m, "saved-" + std::to_string(saves++), [&](DXmlWordModel& fresh) {
            EXPECT_EQ(Read(fresh), now);
            std::string body;
            for (const auto& [slot, bytes] : docxmodel::ReadParts(fresh))
                if (bytes.find("<w:body") != std::string::npos)
                    body = bytes;
            ASSERT_FALSE(body.empty());
            const bool hasRow =
                std::any_of(now.paragraphs.begin(), now.paragraphs.end(), [](const std::string& p) {
                    return p.find("/cell") != std::string::npos;
                });
            EXPECT_EQ(body.find("<w:tbl>") != std::string::npos, hasRow) << step.name;
        });
    });
}

} // namespace model_both_formats_test
