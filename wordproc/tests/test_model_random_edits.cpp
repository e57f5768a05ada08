// Random sequences of edits through the model that type, delete, split and join paragraphs, make
// text bold, align and indent paragraphs, number and un-number them, edit tables, add bookmarks
// and links, replace all occurrences of a word and copy and paste ranges, on small
// documents with a numbered list and with a table: after every step the document is read back
// whole (the text of every story, character runs, paragraphs with their properties, list numbers
// and table membership); undo step by step gives back each earlier reading down to the original,
// and redo each later one up to the final.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/word-state.h"

namespace test_model_random_edits {

namespace {

std::string Fixture(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/" + name;
}

std::u16string Wide(VString& v) {
    std::u16string out;
    if (v.Convert(VString::kEncodeUTF16LE) != kResultOk)
        return out;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        out.push_back(char16_t(v.GetUCharAt(i)));
    return out;
}

/// Everything a reader of the document sees, as one comparable value.
struct Reading {
    std::vector<std::u16string> stories;
    /// start, end, flags, hps, istd per character run of the main text.
    std::vector<std::vector<uint32_t>> runs;
    /// start, end, jc, left indent, in table, table depth, list, level, and the number shown.
    std::vector<std::vector<uint32_t>> paragraphs;
    std::vector<std::u16string> numbers;
    bool operator==(const Reading&) const = default;
};

Reading Read(DWordModel& m) {
    Reading r;
    for (unsigned d = 0; d < 7; ++d) {
        uint32_t s = 0, e = 0;
        VString v;
        if (m.GetDomainRange(DomainType(d), &s, &e) == kResultOk && e > s &&
            m.GetText(DomainType(d), 0, e - s, &v) == kResultOk)
            r.stories.push_back(Wide(v));
        else
            r.stories.emplace_back();
    }
    const uint32_t n = uint32_t(r.stories[0].size());
    for (uint32_t cp = 0; cp < n;) {
        uint32_t rs = 0, re = 0;
        wdSmallCHP chp;
        if (m.GetCharacterFormat(kDomainMain, cp, &rs, &re, &chp) != kResultOk || re <= cp)
            break;
        r.runs.push_back({rs, re, chp.flags, chp.hps, chp.istd});
        cp = re;
    }
    for (uint32_t cp = 0; cp < n;) {
        uint32_t ps = 0, pe = 0;
        wdSmallPAP pap;
        if (m.GetParagraphFormat(kDomainMain, cp, &ps, &pe, &pap) != kResultOk || pe <= cp)
            break;
        r.paragraphs.push_back({ps, pe, pap.jc, uint32_t(pap.dxaLeft), pap.fInTable,
                                uint32_t(pap.itap), pap.ilfo, pap.ilvl});
        VString number;
        if (pap.ilfo != 0 && m.GetAutoNumber(kDomainMain, ps, &number, nullptr, nullptr, nullptr,
                                             nullptr) == kResultOk)
            r.numbers.push_back(Wide(number));
        else
            r.numbers.emplace_back();
        cp = pe;
    }
    return r;
}

class Player {
public:
    explicit Player(const char* fixture) : doc(Fixture(fixture)) {}
    DWordModel& m() { return doc.model; }

    ResultCode Select(uint32_t a, uint32_t b) {
        DSelection s{a, b};
        return m().SetSelection(kDomainMain, 1, &s, 0, true);
    }
    ResultCode Type(const std::u16string& text, uint32_t flags = 0) {
        VString v;
        OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                             VString::kEncodeUTF16LE));
        return m().SetText(&v, flags);
    }
    unsigned Changes() { return m().GetWordStatePointer()->GetCurrentChangeNumber(); }
    bool Possible(int type) {
        bool p = false;
        EXPECT_EQ(m().IsEditTypePossible(pgw_conditional_edit_type(type), &p), kResultOk);
        return p;
    }

    /// One random step; its name in `what`.
    ResultCode Step(std::mt19937& random, std::string* what, bool marks = false) {
        uint32_t first = 0, last = 0;
        const uint32_t n =
            m().GetDomainRange(kDomainMain, &first, &last) == kResultOk ? last - first : 0;
        const uint32_t a = n > 1 ? uint32_t(random() % (n - 1)) : 0;
        const uint32_t b = std::min(n - 1, a + 1 + uint32_t(random() % 8));
        const uint32_t kind = uint32_t(random() % (marks ? 15 : 11));
        if (kind == 13) {
            // Every occurrence of a word of the text, longer or shorter, over the whole
            // document: many replacements in one undo step.
            static const char16_t* const kFinds[] = {u"e", u"the", u"a", u"in"};
            static const char16_t* const kBys[] = {u"", u"EE", u"xyz", u"E"};
            const std::u16string find = kFinds[random() % 4], by = kBys[random() % 4];
            *what = "replace-all";
            OSTX_TRY(Select(a, a));
            OSTX_TRY(m().InitializeFindReplace(3, 0));
            VString f, r;
            OSTX_TRY(f.SetString(reinterpret_cast<const uint16_t*>(find.data()),
                                 unsigned(find.size()), VString::kEncodeUTF16LE));
            if (!by.empty())
                OSTX_TRY(r.SetString(reinterpret_cast<const uint16_t*>(by.data()),
                                     unsigned(by.size()), VString::kEncodeUTF16LE));
            OSTX_TRY(m().SetFindReplaceParameters(&f, &r, 16));
            for (int step = 0; step < 8; ++step) {
                pgw_find_status status{};
                uint32_t count = 0;
                OSTX_TRY(m().ReplaceAll(&status, &count));
                if (status == kPgwFindAllSearched)
                    break;
            }
            return m().EndFindReplace();
        }
        if (kind == 14) {
            // A range copied (plain text or RTF) and pasted at another place.
            const uint32_t at = n > 1 ? uint32_t(random() % (n - 1)) : 0;
            const bool rtf = random() % 2;
            *what = std::string(rtf ? "RTF" : "plain") + " copy " + std::to_string(a) + "-" +
                    std::to_string(b) + ", paste at " + std::to_string(at);
            const std::string path = doc.dir / (rtf ? "clip.rtf" : "clip.txt");
            const int type =
                rtf ? DWordModelBase::kClipboardRTF : DWordModelBase::kClipboardPlainText;
            OSTX_TRY(Select(a, b));
            {
                VFile clip;
                OSTX_TRY(clip.Init(path.c_str()));
                DVector<CoreClipboard> list;
                OSTX_TRY(list.AddItem(CoreClipboard{type, &clip}));
                const ResultCode rc = m().Copy(&list);
                list.Reset();
                OSTX_TRY(rc);
            }
            OSTX_TRY(Select(at, at));
            VFile clip;
            OSTX_TRY(clip.Init(path.c_str()));
            const CoreClipboard entry{type, &clip};
            return m().Paste(&entry);
        }
        if (kind == 11) {
            *what = "bookmark " + std::to_string(a) + "-" + std::to_string(b);
            OSTX_TRY(Select(a, b));
            const std::u16string text = u"m" + std::u16string(1, char16_t(u'a' + random() % 26));
            VString name;
            OSTX_TRY(name.SetString(reinterpret_cast<const uint16_t*>(text.data()),
                                    unsigned(text.size()), VString::kEncodeUTF16LE));
            const ResultCode rc = m().AddBookmark(&name);
            // A range the bookmark cannot take (across a cell's end) is refused whole.
            return rc == kErrBadArgument ? kErrNotImplemented : rc;
        }
        if (kind == 12) {
            *what = "hyperlink " + std::to_string(a) + "-" + std::to_string(b);
            OSTX_TRY(Select(a, b));
            VString target;
            const std::u16string url = u"http://example.com/";
            OSTX_TRY(target.SetString(reinterpret_cast<const uint16_t*>(url.data()),
                                      unsigned(url.size()), VString::kEncodeUTF16LE));
            const ResultCode rc = m().SetHyperlink(&target, nullptr);
            return rc == kErrBadArgument ? kErrNotImplemented : rc;
        }
        switch (kind) {
        case 0:
        case 1:
            *what = "type at " + std::to_string(a);
            OSTX_TRY(Select(a, a));
            return Type(random() % 2 ? u"q" : u"xy z");
        case 2:
            *what = "Return at " + std::to_string(a);
            OSTX_TRY(Select(a, a));
            return Type(u"\r");
        case 3:
            *what = "Backspace at " + std::to_string(a);
            OSTX_TRY(Select(a, a));
            return Type(u"");
        case 4:
            *what = "delete " + std::to_string(a) + "-" + std::to_string(b);
            OSTX_TRY(Select(a, b));
            return Type(u"", 0x1);
        case 5: {
            *what = "bold " + std::to_string(a) + "-" + std::to_string(b);
            OSTX_TRY(Select(a, b));
            DCharFormat f;
            f.m_bold = random() % 2;
            f.SetAttributeChange(DCharFormat::kBold, true);
            return m().SetCharacterFormat(&f);
        }
        case 6: {
            *what = "align " + std::to_string(a);
            OSTX_TRY(Select(a, a));
            DParaFormat f;
            f.m_alignment = random() % 3;
            f.SetAttributeChange(DParaFormat::kAlignment, true);
            return m().SetParagraphFormat(&f);
        }
        case 7:
            *what = "indent " + std::to_string(a);
            OSTX_TRY(Select(a, a));
            return random() % 2 ? m().IncreaseIndent() : m().DecreaseIndent();
        case 8: {
            *what = "no list at " + std::to_string(a);
            OSTX_TRY(Select(a, a));
            DParaFormat f;
            f.m_list = 0;
            f.m_listLevel = 0;
            f.SetAttributeChange(DParaFormat::kList, true);
            f.SetAttributeChange(DParaFormat::kListLevel, true);
            return m().SetParagraphFormat(&f);
        }
        case 9:
            *what = "table at " + std::to_string(a);
            OSTX_TRY(Select(a, a));
            return Possible(2) ? m().InsertTable(1 + random() % 2, 1 + random() % 3) : kResultOk;
        default:
            *what = "rows at " + std::to_string(a);
            OSTX_TRY(Select(a, a));
            if (!Possible(3))
                return kResultOk;
            return random() % 3 == 0 ? m().DeleteRows()
                                     : m().InsertRows(pgw_insertion_location_type(random() % 2));
        }
    }

    OpenDoc doc;
};

unsigned TableParagraphs(const Reading& r) {
    unsigned n = 0;
    for (const auto& p : r.paragraphs)
        n += p[4] != 0;
    return n;
}

TEST(ModelRandomEdits, FormattedNumberedAndTableEditsUndoAndRedoThroughEveryReading) {
    // The sequences do make tables and rows (so that their undo is tested).
    unsigned tablesMade = 0, rowEdits = 0;
    for (const char* fixture : {"lists.doc", "table.doc", "formats.doc"}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(fixture) + " seed " + std::to_string(seed));
            Player p(fixture);
            ASSERT_EQ(p.doc.Open(), kResultOk);
            std::mt19937 random(seed);
            // The reading after each step, by the change number it left.
            std::map<unsigned, Reading> readings;
            readings[p.Changes()] = Read(p.m());
            std::vector<std::string> steps;
            unsigned tableParagraphs = TableParagraphs(readings[p.Changes()]);
            for (int i = 0; i < 30; ++i) {
                std::string what;
                const ResultCode rc = p.Step(random, &what);
                ASSERT_EQ(rc, kResultOk) << what;
                steps.push_back(what);
                ASSERT_EQ(p.Select(0, 0), kResultOk); // a caret move closes the step
                const Reading now = Read(p.m());
                if (what.rfind("table", 0) == 0 && TableParagraphs(now) > tableParagraphs)
                    ++tablesMade;
                if (what.rfind("rows", 0) == 0 && TableParagraphs(now) != tableParagraphs)
                    ++rowEdits;
                tableParagraphs = TableParagraphs(now);
                readings[p.Changes()] = now;
            }
            const Reading last = Read(p.m());
            int undone = 0;
            while (p.Possible(0) && undone < 100) {
                ASSERT_EQ(p.m().Undo(), kResultOk) << "undo " << undone;
                ++undone;
                const auto it = readings.find(p.Changes());
                ASSERT_NE(it, readings.end()) << "undo " << undone << " stops between steps";
                ASSERT_TRUE(Read(p.m()) == it->second)
                    << "undo " << undone << " back to change " << p.Changes();
            }
            EXPECT_EQ(p.Changes(), 0u);
            while (p.Possible(1)) {
                ASSERT_EQ(p.m().Redo(), kResultOk);
                const auto it = readings.find(p.Changes());
                ASSERT_NE(it, readings.end());
                ASSERT_TRUE(Read(p.m()) == it->second) << "redo to change " << p.Changes();
            }
            EXPECT_TRUE(Read(p.m()) == last);
        }
    }
    EXPECT_GT(tablesMade, 0u);
    EXPECT_GT(rowEdits, 0u);
}

/// Steps of a long run in all: OSTX_RANDOM_EDIT_STEPS sets more outside CI.
unsigned LongRunSteps(unsigned inCi) {
    const char* env = std::getenv("OSTX_RANDOM_EDIT_STEPS");
    return env && *env ? unsigned(std::strtoul(env, nullptr, 10)) : inCi;
}

// Many short sequences, each on the document as it opened: undoing everything gives back the
// opening reading (text, runs, paragraphs and their properties), redoing everything the edited
// one, and a copy saved then opened afresh reads as the model does.
// The run is split into shards of their own seeds, so that each shard stays short on two cores.
constexpr unsigned kRandomShards = 4;
class ModelRandomEditShards : public ::testing::TestWithParam<unsigned> {};

TEST_P(ModelRandomEditShards, ManySequencesUndoRedoAndSaveAgree) {
    constexpr unsigned kStepsPerSequence = 40;
    const char* const fixtures[] = {"lists.doc", "table.doc", "formats.doc"};
    const unsigned sequences = LongRunSteps(10000) / kStepsPerSequence / kRandomShards;
    for (unsigned n = 0; n < sequences && !::testing::Test::HasFailure(); ++n) {
        const unsigned index = GetParam() * sequences + n;
        const char* fixture = fixtures[index % 3];
        const unsigned seed = 1000 + index;
        SCOPED_TRACE(std::string(fixture) + " seed " + std::to_string(seed));
        Player p(fixture);
        ASSERT_EQ(p.doc.Open(), kResultOk);
        std::mt19937 random(seed);
        const Reading original = Read(p.m());
        std::string what;
        for (unsigned i = 0; i < kStepsPerSequence; ++i) {
            const ResultCode rc = p.Step(random, &what, true);
            if (rc == kErrNotImplemented)
                continue;
            ASSERT_EQ(rc, kResultOk) << what;
            ASSERT_EQ(p.Select(0, 0), kResultOk);
        }
        const Reading edited = Read(p.m());
        int undone = 0;
        while (p.Possible(0) && undone++ < 200)
            ASSERT_EQ(p.m().Undo(), kResultOk) << "undo " << undone << " after " << what;
        ASSERT_TRUE(Read(p.m()) == original) << "after undoing everything";
        while (p.Possible(1) && undone-- > 0)
            ASSERT_EQ(p.m().Redo(), kResultOk);
        ASSERT_TRUE(Read(p.m()) == edited) << "after redoing everything";
        const std::string saved = p.doc.dir / "saved.doc";
        {
            VFile target;
            ASSERT_EQ(target.Init(saved.c_str()), kResultOk);
            ASSERT_EQ(p.m().CopyFileAs(&target), kResultOk);
        }
        OpenDoc fresh(saved);
        ASSERT_EQ(fresh.Open(), kResultOk);
        const Reading reread = Read(fresh.model);
        ASSERT_TRUE(reread.stories == edited.stories) << "saved text";
        ASSERT_TRUE(reread.runs == edited.runs) << "saved runs";
        ASSERT_TRUE(reread.paragraphs == edited.paragraphs) << "saved paragraphs";
    }
}
INSTANTIATE_TEST_SUITE_P(Shards, ModelRandomEditShards, ::testing::Range(0u, kRandomShards));

} // namespace

} // namespace test_model_random_edits
