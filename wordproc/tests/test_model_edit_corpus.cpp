// Every corpus .doc that opens takes one editing script through the model in this one process:
// typing, Return, Backspace, bold over a few characters and a table row (a row below the first
// table's first cell, or a one-row table where the document has none), then undo of everything,
// which gives back the text and the character runs it opened with, and redo of everything, which
// gives back the edited text. A step a damaged document refuses with its code is no failure;
// the run goes on and the undo must still give back the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace test_model_edit_corpus {

namespace {

std::vector<std::string> CorpusDocs() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(testsupport::CorpusDir(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".doc")
            out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Run {
    uint32_t start, end;
    uint16_t flags, hps, istd;
    bool operator==(const Run&) const = default;
};

/// The main text and its character runs.
struct Snapshot {
    std::u16string text;
    std::vector<Run> runs;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(DWordModel& m) {
    Snapshot s;
    uint32_t start = 0, end = 0;
    EXPECT_EQ(m.GetDomainRange(kDomainMain, &start, &end), kResultOk);
    VString v;
    EXPECT_EQ(m.GetText(kDomainMain, 0, end - start, &v), kResultOk);
    EXPECT_EQ(v.Convert(VString::kEncodeUTF16LE), kResultOk);
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        s.text.push_back(char16_t(v.GetUCharAt(i)));
    for (uint32_t cp = 0; cp < end - start;) {
        uint32_t rs = 0, re = 0;
        wdSmallCHP chp;
        if (m.GetCharacterFormat(kDomainMain, cp, &rs, &re, &chp) != kResultOk || re <= cp)
            break;
        s.runs.push_back({rs, re, chp.flags, chp.hps, chp.istd});
        cp = re;
    }
    return s;
}

ResultCode Select(DWordModel& m, uint32_t a, uint32_t b) {
    DSelection s{a, b};
    return m.SetSelection(kDomainMain, 1, &s, 0, true);
}

ResultCode Type(DWordModel& m, const std::u16string& text, uint32_t flags = 0) {
    VString v;
    OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                         VString::kEncodeUTF16LE));
    return m.SetText(&v, flags);
}

bool Possible(DWordModel& m, int type) {
    bool p = false;
    EXPECT_EQ(m.IsEditTypePossible(pgw_conditional_edit_type(type), &p), kResultOk);
    return p;
}

/// The first CP of the main text inside a table, or none.
bool FirstTableCp(DWordModel& m, uint32_t length, uint32_t* at) {
    for (uint32_t cp = 0; cp < length;) {
        uint32_t ps = 0, pe = 0;
        wdSmallPAP pap;
        if (m.GetParagraphFormat(kDomainMain, cp, &ps, &pe, &pap) != kResultOk || pe <= cp)
            return false;
        if (pap.fInTable) {
            *at = cp;
            return true;
        }
        cp = pe;
    }
    return false;
}

/// The script. A document may refuse a step with a clear code (damaged formatting, no room
/// for a table): the refusals are collected in `refused` and the script goes on.
void Script(DWordModel& m, uint32_t length, std::vector<std::string>* refused) {
    auto step = [&](const char* name, ResultCode rc) {
        if (rc == kResultOk)
            return;
        char code[16];
        std::snprintf(code, sizeof code, " 0x%08X", unsigned(rc));
        refused->push_back(std::string(name) + code);
    };
    const uint32_t mid = length / 2;
    step("select", Select(m, mid, mid));
    step("typing", Type(m, u"a"));
    step("typing", Type(m, u"b"));
    step("Return", Type(m, u"\r"));
    step("typing", Type(m, u"c"));
    step("Backspace", Type(m, u""));
    step("Backspace", Type(m, u""));
    step("select", Select(m, 0, std::min<uint32_t>(length > 1 ? length - 1 : 0, 5)));
    DCharFormat bold;
    bold.m_bold = 1;
    bold.SetAttributeChange(DCharFormat::kBold, true);
    step("bold", m.SetCharacterFormat(&bold));
    uint32_t cell = 0;
    if (FirstTableCp(m, length, &cell)) {
        step("select", Select(m, cell, cell));
        if (Possible(m, 3))
            step("a row", m.InsertRows(pgw_insertion_location_type(1)));
    } else {
        step("select", Select(m, mid, mid));
        if (Possible(m, 2))
            step("a table", m.InsertTable(1, 2));
    }
}

TEST(ModelEditScriptCorpus, EveryDocumentTakesTheScriptAndUndoesToItsTextAndRuns) {
    const std::vector<std::string> docs = CorpusDocs();
    ASSERT_FALSE(docs.empty());
    unsigned edited = 0, refusing = 0;
    for (const std::string& path : docs) {
        SCOPED_TRACE(path);
        OpenDoc doc(path);
        if (doc.Open() != kResultOk)
            continue; // encrypted, damaged or not a Word document: opening has its own tests
        DWordModel& m = doc.model;
        const Snapshot original = Take(m);
        if (original.text.size() < 2)
            continue;
        std::vector<std::string> refused;
        Script(m, uint32_t(original.text.size()), &refused);
        if (!refused.empty()) {
            ++refusing;
            std::string list;
            for (const std::string& r : refused)
                list += " " + r;
            std::printf("%s refused:%s\n", path.c_str(), list.c_str());
        }
        const Snapshot after = Take(m);
        int steps = 0;
        while (Possible(m, 0) && steps < 100) {
            ASSERT_EQ(m.Undo(), kResultOk) << "undo " << steps;
            ++steps;
        }
        EXPECT_FALSE(Possible(m, 0)) << "undo reaches the start";
        const Snapshot undone = Take(m);
        EXPECT_EQ(undone.text, original.text);
        EXPECT_EQ(undone.runs, original.runs);
        while (Possible(m, 1) && steps-- > 0)
            ASSERT_EQ(m.Redo(), kResultOk);
        EXPECT_EQ(Take(m).text, after.text);
        EXPECT_EQ(m.CloseFile(), kResultOk);
        ++edited;
    }
    EXPECT_GT(edited, 50u) << "most of the corpus opens";
    // One document refuses a step (printed above): a fuzzed file whose pages are damaged. More
    // would be a regression.
    EXPECT_LE(refusing, 1u);
}

} // namespace

} // namespace test_model_edit_corpus
