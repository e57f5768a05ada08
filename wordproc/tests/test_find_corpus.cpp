// Replace-all on every corpus .doc that opens: a frequent word of the main text is replaced
// everywhere, as many times as a plain count over the model's editable text finds it, none is
// left, and one undo gives the text back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "search-fixture.h"
#include "testsupport/corpus.h"

namespace test_find_corpus {

namespace {

using searchtest::Make;

// The error_code overloads make a missing corpus directory give an empty list instead of an
// exception; the minimum counts at the end of the test then fail. The extension must be exactly
// ".doc".
std::vector<std::string> CorpusDocs() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(testsupport::CorpusDir(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".doc")
            out.push_back(it->path().string());
    }
    // Directory order is unspecified, so sorting keeps runs comparable.
    std::sort(out.begin(), out.end());
    return out;
}

/// The main text a search sees: its editable runs one after another.
ResultCode EditableText(DWordModel& m, std::u16string* out) {
    out->clear();
    uint32_t s = 0, e = 0;
    OSTX_TRY(m.GetDomainRange(kDomainMain, &s, &e));
    VString piece;
    for (uint32_t cp = 0; cp < e - s;) {
        uint32_t rs = 0, re = 0;
        uint8_t editable = 0;
        OSTX_TRY(m.GetEditableRange(kDomainMain, cp, &rs, &re, &editable));
        // Advances by at least one position even if the range ends at or before cp, and stops at
        // the domain's end. With cp 10 and re 10, next is 11.
        const uint32_t next = std::min(e - s, std::max(re, cp + 1));
        if (editable) {
            OSTX_TRY(m.GetText(kDomainMain, cp, next - cp, &piece));
            *out += searchtest::Wide(piece);
        }
        cp = next;
    }
    return kResultOk;
}

/// The most frequent lower-case ASCII word of 3 to 8 letters that cannot overlap itself.
std::u16string FrequentWord(const std::u16string& text) {
    std::map<std::u16string, unsigned> counts;
    std::u16string word;
    // The added space closes a word that ends the text. Other characters, capitals included, also
    // end a word, so "Hello" counts as "ello".
    for (char16_t c : text + u' ') {
        if (c >= u'a' && c <= u'z') {
            word.push_back(c);
            continue;
        }
        if (word.size() >= 3 && word.size() <= 8)
            ++counts[word];
        word.clear();
    }
    std::u16string best;
    unsigned most = 0;
    for (const auto& [w, n] : counts) {
        bool overlaps = false;
        // Rejects a word whose first k letters equal its last k. "that" fails at k = 1, since
        // matches could overlap in "thathat"; "the" passes.
        for (size_t k = 1; k < w.size() && !overlaps; ++k)
            overlaps = w.compare(0, k, w, w.size() - k, k) == 0;
        // The map is sorted and the test is strict, so a tie goes to the alphabetically first
        // word.
        if (!overlaps && n > most) {
            best = w;
            most = n;
        }
    }
    return best;
}

// Counts matches inside longer words too, as "the" in "other". The word must not be empty: the
// position would never advance and the loop would not end.
size_t PlainCount(const std::u16string& text, const std::u16string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::u16string::npos;
         at = text.find(word, at + word.size()))
        ++n;
    return n;
}

TEST(FindCorpus, ReplaceAllReplacesEveryOccurrenceAndUndoesInOneStep) {
    unsigned opened = 0, replaced = 0;
    for (const std::string& path : CorpusDocs()) {
        OpenDoc doc(path);
        if (doc.Open() != kResultOk)
            continue;
        ++opened;
        SCOPED_TRACE(path);
        DWordModel& m = doc.model;
        std::u16string before;
        if (EditableText(m, &before) != kResultOk)
            continue;
        const std::u16string word = FrequentWord(before);
        if (word.empty())
            continue;
        const size_t expected = PlainCount(before, word);
        // Without letters it cannot form a new match, and being two longer it shifts the text
        // after it.
        const std::u16string replacement(word.size() + 2, u'#');
        DSelection caret{0, 0};
        ASSERT_EQ(m.SetSelection(kDomainMain, 1, &caret, 0, true), kResultOk);
        ASSERT_EQ(m.InitializeFindReplace(3, 0), kResultOk);
        VString find = Make(word), with = Make(replacement);
        ASSERT_EQ(m.SetFindReplaceParameters(&find, &with, 1 | 16), kResultOk);
        pgw_find_status status{};
        uint32_t count = 0;
        ResultCode rc = kResultOk;
        // Five calls at most, so a run that never reaches status 4 fails below instead of looping
        // forever.
        for (int step = 0; step < 5 && rc == kResultOk && status != 4; ++step)
            rc = m.ReplaceAll(&status, &count);
        if (rc != kResultOk) {
            // An edit the damaged document refuses stops the run; what was replaced still
            // undoes in one step.
            ASSERT_EQ(m.EndFindReplace(), kResultOk);
            ASSERT_EQ(m.Undo(), kResultOk);
            std::u16string undone;
            ASSERT_EQ(EditableText(m, &undone), kResultOk);
            // Comparing inside EXPECT_TRUE keeps two whole texts out of the failure message.
            EXPECT_TRUE(undone == before) << "undo after a refusal did not give the text back";
            continue;
        }
        EXPECT_EQ(status, 4);
        EXPECT_EQ(count, expected) << std::string(word.begin(), word.end());
        std::u16string after;
        ASSERT_EQ(EditableText(m, &after), kResultOk);
        EXPECT_EQ(PlainCount(after, word), 0u);
        ASSERT_EQ(m.EndFindReplace(), kResultOk);
        ASSERT_EQ(m.Undo(), kResultOk);
        std::u16string undone;
        ASSERT_EQ(EditableText(m, &undone), kResultOk);
        EXPECT_TRUE(undone == before) << "undo did not give the text back";
        ++replaced;
    }
    // At least 21 opened and 11 fully checked documents are needed, so skipped files cannot make
    // the test pass empty.
    EXPECT_GT(opened, 20u);
    EXPECT_GT(replaced, 10u);
}

} // namespace

} // namespace test_find_corpus
