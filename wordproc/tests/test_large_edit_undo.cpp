// Large edits undone and made again: a replace-all of a few hundred hits, undone, then run
// again, and a long typed text undone. New text goes to the end of the text stream, past every
// formatted page; the pages and the stream must still agree once such an edit is taken back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "search-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"

namespace test_large_edit_undo {

namespace {

using searchtest::Doc;
using searchtest::Make;

constexpr uint32_t kScreenProcedure = 3;
constexpr uint32_t kMainOnly = 16;

/// Replace-all of `find` by `by` over the whole main text, in as many steps as it takes.
ResultCode ReplaceAll(Doc& d, const std::u16string& find, const std::u16string& by,
                      uint32_t* replaced) {
    OSTX_TRY(d.Select(0, 0));
    OSTX_TRY(d.m().InitializeFindReplace(kScreenProcedure, 0));
    VString f = Make(find), r = Make(by);
    OSTX_TRY(d.m().SetFindReplaceParameters(&f, &r, kMainOnly));
    for (int step = 0; step < 8; ++step) {
        pgw_find_status status{};
        OSTX_TRY(d.m().ReplaceAll(&status, replaced));
        if (status == kPgwFindAllSearched)
            break;
    }
    return d.m().EndFindReplace();
}

std::u16string Replaced(std::u16string text, const std::u16string& find, const std::u16string& by) {
    for (size_t at = text.find(find); at != std::u16string::npos;
         at = text.find(find, at + by.size()))
        text.replace(at, find.size(), by);
    return text;
}

bool CanUndo(Doc& d) {
    bool possible = false;
    EXPECT_EQ(d.m().IsEditTypePossible(pgw_conditional_edit_type(0), &possible), kResultOk);
    return possible;
}

// A replace-all of about 230 hits spread over many paragraphs, undone, then the same again: the
// second run writes its text after what the first one's undo gave back.
TEST(LargeEditUndo, ReplaceAllUndoneThenRunAgain) {
    const struct {
        const char* name;
        std::u16string by;
    } cases[] = {{"longer", u"tigers"}, {"shorter", u"c"}, {"same length", u"dog"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        std::u16string text;
        for (int paragraph = 0; paragraph < 46; ++paragraph)
            text += u"a cat, two cat and cat then cat or cat\r";
        ASSERT_EQ(d.SetMainText(text), kResultOk);
        ASSERT_EQ(d.Select(0, 0), kResultOk);
        const std::u16string before = d.Text();
        const std::u16string after = Replaced(before, u"cat", c.by);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            uint32_t replaced = 0;
            ASSERT_EQ(ReplaceAll(d, u"cat", c.by, &replaced), kResultOk);
            EXPECT_EQ(replaced, 230u);
            ASSERT_EQ(d.Text(), after);
            ASSERT_EQ(d.m().Undo(), kResultOk);
            ASSERT_EQ(d.Text(), before);
        }
        // And redone after the last undo.
        ASSERT_EQ(d.m().Redo(), kResultOk);
        EXPECT_EQ(d.Text(), after);
    }
}

// 100,000 characters typed into an emptied document, in pieces as a person types, then every
// step undone: the document's text comes back, and redo gives the typed text again.
TEST(LargeEditUndo, LongTypedTextUndoesToTheOriginal) {
    Doc d(testsupport::CorpusPath("poi/document/simple.doc"));
    ASSERT_EQ(d.doc.Open(), kResultOk);
    const std::u16string original = d.Text();
    ASSERT_GT(original.size(), 1u);
    ASSERT_EQ(d.Select(0, uint32_t(original.size() - 1)), kResultOk);
    ASSERT_EQ(d.Type(u""), kResultOk);
    std::u16string chunk;
    for (int i = 0; i < 100; ++i)
        chunk += char16_t(i % 10 == 9 ? u' ' : u'a' + i % 26);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(d.Type(i % 97 == 96 ? chunk + u"\r" : chunk), kResultOk) << i;
    }
    const std::u16string typed = d.Text();
    EXPECT_GE(typed.size(), 100000u);
    int steps = 0;
    while (CanUndo(d) && steps < 10000) {
        ASSERT_EQ(d.m().Undo(), kResultOk) << "undo " << steps;
        ++steps;
    }
    EXPECT_EQ(d.Text(), original);
    while (steps-- > 0)
        ASSERT_EQ(d.m().Redo(), kResultOk);
    EXPECT_EQ(d.Text(), typed);
}

// The same through the module interface with the main view laid out, as a screen types: an undo
// replays the typing's records one after another, and the region it reports to the layout must
// lie in the text that is left (not reach past its end), or the layout refuses the undo.
TEST(LargeEditUndo, LongTypedTextUndoesThroughTheLaidOutEngine) {
    testsupport::ScopedDir dir;
    const std::string copy = dir / "simple.doc";
    std::filesystem::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), copy);
    const std::u16string folder = std::filesystem::path(dir / "engine").u16string();
    std::filesystem::create_directory(dir / "engine");
    pgw_file* engine = nullptr;
    ASSERT_EQ(
        pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(folder.c_str()), &engine),
        kResultOk);
    const std::u16string path = std::filesystem::path(copy).u16string();
    pgw_file_signature signature{};
    ASSERT_EQ(pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(path.c_str()), nullptr,
                                 &signature, nullptr),
              kResultOk);
    pgw_pagination* pagination = nullptr;
    pgw_pagination_settings settings{0, 400, 0x1F, 300, 400, 5, 96, 0};
    ASSERT_EQ(pgw_file_initialize_word_wrap_pagination(engine, &settings, 2000, &pagination),
              kResultOk);
    const auto layOut = [&] {
        uint32_t percent = 0;
        ResultCode rc = kResultOk;
        while ((rc = pgw_pagination_process_chunk(pagination, &percent)) == kResultOk) {
        }
        return rc;
    };
    ASSERT_EQ(layOut(), kErrPgwPaginationComplete);
    const auto text = [&] {
        uint32_t s = 0, e = 0;
        VString v;
        EXPECT_EQ(PgwFileModel(engine)->GetDomainRange(kDomainMain, &s, &e), kResultOk);
        EXPECT_EQ(PgwFileModel(engine)->GetText(kDomainMain, 0, e - s, &v), kResultOk);
        return searchtest::Wide(v);
    };
    const std::u16string original = text();
    ASSERT_EQ(pgw_file_set_selection(engine, kPgwViewMain, 0, uint32_t(original.size() - 1)),
              kResultOk);
    ASSERT_EQ(pgw_file_enter_control_character(engine, kPgwControlBackspace, false), kResultOk);
    std::vector<uint16_t> chunk;
    for (int i = 0; i < 1000; ++i)
        chunk.push_back(uint16_t(i % 10 == 9 ? u' ' : u'a' + i % 26));
    chunk.push_back(0);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(pgw_file_enter_text(engine, chunk.data()), kResultOk) << i;
        if (i % 10 == 9) {
            ASSERT_EQ(layOut(), kErrPgwPaginationComplete) << i;
        }
    }
    EXPECT_GE(text().size(), 100000u);
    bool possible = true;
    for (int steps = 0; steps < 1000; ++steps) {
        ASSERT_EQ(pgw_file_is_edit_type_possible(engine, pgw_conditional_edit_type(0), &possible),
                  kResultOk);
        if (!possible)
            break;
        ASSERT_EQ(pgw_file_undo(engine), kResultOk) << "undo " << steps;
        ASSERT_EQ(layOut(), kErrPgwPaginationComplete) << "undo " << steps;
    }
    EXPECT_FALSE(possible);
    EXPECT_EQ(text(), original);
    EXPECT_EQ(pgw_release_pagination(&pagination), kResultOk);
    EXPECT_EQ(pgw_file_close_file(engine), kResultOk);
    pgw_release_file_instance(&engine);
}

} // namespace

} // namespace test_large_edit_undo
