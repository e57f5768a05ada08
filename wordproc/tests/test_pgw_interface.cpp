// The module interface's own rules: argument checks in their order (null handle and null
// required pointers, then incomplete pagination handles), the state checks of a fresh engine,
// handle records and their release, the name-buffer rule and the format attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "core/vstring.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-engine-base.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"

namespace test_pgw_interface {

namespace {

using testsupport::ScopedDir;

// The three refusals the tests below tell apart. kNull answers a null handle or a null required
// pointer, kBad answers a pagination handle with one half missing or an attribute asked for
// through the wrong family of calls, and kNoDoc answers a call that is well formed but finds no
// open document. Several tests use a call that could earn two of them, so that the code returned
// shows which check ran first.
constexpr ResultCode kNull = 0x07370003;
constexpr ResultCode kBad = 0x07370004;
constexpr ResultCode kNoDoc = 0x07370011;

// A started engine over a scratch root of the test's own.
class PgwEngine : public testing::Test {
protected:
    void SetUp() override {
        // The root has to be set before the instance starts. With no folder given the engine makes
        // its own folder below this root, and a later change of root would not move it.
        ScratchSetRoot((m_dir / "root").c_str());
        // Both leading arguments are null, so the engine picks its own folder and opens no
        // document. Tests on this fixture therefore start in the state that answers kNoDoc.
        ASSERT_EQ(pgw_get_file_instance(nullptr, nullptr, &m_file), 0u);
        ASSERT_NE(m_file, nullptr);
    }
    void TearDown() override {
        // The instance is released while the root still stands, and only then is the root reset.
        // googletest runs TearDown even when an assertion in SetUp failed; m_file is then null,
        // which the release accepts.
        pgw_release_file_instance(&m_file);
        ScratchSetRoot(nullptr);
    }

    // A member rather than a local of SetUp, because the engine's folder lies inside it and must
    // exist until TearDown has released the instance.
    ScopedDir m_dir;
    pgw_file* m_file = nullptr;
};

// Widens byte by byte, which is right for ASCII only. A UTF-8 sequence would become one wrong unit
// per byte, so the tests here pass plain ASCII paths and text through it.
std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
// The pointer borrows the string's buffer. P(U("/x")) works as a call argument because the
// temporary lives until the full expression ends, but such a pointer must not be stored; a string
// whose pointer is kept needs a named or static home, as path has in FileCalls.
const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

// One deferred call under a label. The call is stored rather than made, so a single table can be
// run against different handles and expectations;
// WithoutDocumentOnlyCallbacksTrackChangesOpenAndUnsuspendPass also selects by the label.
struct Call {
    const char* name;
    std::function<ResultCode()> run;
};

// Runs the calls in table order and expects one and the same code from each. The check is EXPECT,
// not ASSERT, so one wrong answer does not hide the rest, and the trace puts the label of the
// failing call in the report.
void ExpectAll(const std::vector<Call>& calls, ResultCode want) {
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), want);
    }
}

// Settings that get past the argument check: on an engine without a document they lead to kNoDoc,
// not to 0x07370902. A test that needs a bad kind changes a copy, so the shared tables keep
// working.
const pgw_pagination_settings kSettings{0, 480, 1, 640, 320, 5, 112, 100000};

// Every function that takes a pgw_file, with that handle and every other pointer valid, so
// that only the handle decides.
std::vector<Call> FileCalls(pgw_file* f) {
    // These are static because the lambdas run after this function has returned. [=] copies f, but
    // a static is not captured at all; it is named directly, so &sig and the other addresses stay
    // valid. A plain local would be captured as a const copy, whose address does not fit a
    // writable out-pointer. The values are shared by every table built here, so a test may rely on
    // result codes only, not on what these variables hold.
    static pgw_file_signature sig{};
    static bool flag = false;
    static uint32_t u = 0;
    static int32_t i = 0;
    static pgw_view_mode view{};
    static pgw_find_status status{};
    static pgw_pagination* pag = nullptr;
    static pgw_char_format* cf = nullptr;
    static pgw_para_format* pf = nullptr;
    static pgw_list_format* lf = nullptr;
    static pgw_list_manager* lm = nullptr;
    static uint16_t buffer[16];
    // A well-formed path to a file that is not there. With a live engine, the calls that bring a
    // document get as far as looking for it and answer 0x07370103, so no document is opened
    // halfway through the table.
    static const std::u16string path = U("/nonexistent/doc.doc");
    static const std::u16string text = U("abc");
    // Keeps a pointer into path's buffer, so path has to be declared first and has to be static as
    // well.
    static const pgw_clipboard clip{0, P(path)};
    static DCharFormat charFormat;
    static DParaFormat paraFormat;
    // The true marks the format as borrowed: charFormat is a static and must not be deleted
    // through the handle. The engine in the record is null, yet with a live f the set call is
    // expected to answer kNoDoc, so there it is f that decides and not the engine in the record.
    static pgw_char_format cfh{nullptr, &charFormat, true};
    static pgw_para_format pfh{nullptr, &paraFormat, true};
    // An empty manager record whose address is not null. In set_list_format below it stands beside
    // a null list format and the call still gets past the pointer check; with both pointers null
    // the same function answers kNull.
    static pgw_list_manager lmh{nullptr, nullptr};
    // The labels are keys as well as trace text: the test without a document picks out its
    // exceptions by them, so a renamed entry has to be renamed there too. Order matters for a live
    // engine, since each call runs on whatever state the earlier ones left. close_file has no
    // entry because it succeeds on a null handle. In word_count only the first counter is
    // required; the other three may be null.
    return {
        {"register_callback",
         [=] { return pgw_file_register_callback(f, kPgwCallbackCursorChange, nullptr, nullptr); }},
        {"set_configuration_bool",
         [=] { return pgw_file_set_configuration_bool(f, kPgwConfigRenderSelections, true); }},
        {"set_show_track_changes", [=] { return pgw_file_set_show_track_changes(f, true); }},
        {"open_file", [=] { return pgw_file_open_file(f, P(path), nullptr, &sig, nullptr); }},
        {"save_file", [=] { return pgw_file_save_file(f, &sig); }},
        {"save_file_as",
         [=] { return pgw_file_save_file_as(f, P(path), false, false, kPgwFormatWord97, &sig); }},
        {"suspend_file", [=] { return pgw_file_suspend_file(f); }},
        {"unsuspend_file", [=] { return pgw_file_unsuspend_file(f, P(path), nullptr, &sig); }},
        {"recover_suspended_edits",
         [=] { return pgw_file_recover_suspended_edits(f, P(path), nullptr, &sig); }},
        {"abandon_suspended_edits",
         [=] { return pgw_file_abandon_suspended_edits(f, P(path), nullptr, &sig); }},
        {"is_file_changed", [=] { return pgw_file_is_file_changed(f, &flag); }},
        {"initialize_word_wrap_pagination",
         [=] { return pgw_file_initialize_word_wrap_pagination(f, &kSettings, 5000, &pag); }},
        {"get_num_unsuspended_paginations",
         [=] { return pgw_file_get_num_unsuspended_paginations(f, &u); }},
        {"retrieve_unsuspended_pagination",
         [=] { return pgw_file_retrieve_unsuspended_pagination(f, 0, &pag); }},
        {"set_selection", [=] { return pgw_file_set_selection(f, kPgwViewMain, 0, 1); }},
        {"get_selection", [=] { return pgw_file_get_selection(f, &view, &u, &u, &i); }},
        {"select_all", [=] { return pgw_file_select_all(f); }},
        {"get_character_count",
         [=] { return pgw_file_get_character_count(f, kPgwViewMain, &u, &u); }},
        {"enter_text", [=] { return pgw_file_enter_text(f, P(text)); }},
        {"enter_control_character",
         [=] { return pgw_file_enter_control_character(f, kPgwControlReturn, false); }},
        {"undo", [=] { return pgw_file_undo(f); }},
        {"redo", [=] { return pgw_file_redo(f); }},
        {"is_edit_type_possible",
         [=] { return pgw_file_is_edit_type_possible(f, kPgwEditUndo, &flag); }},
        {"increase_indent", [=] { return pgw_file_increase_indent(f); }},
        {"decrease_indent", [=] { return pgw_file_decrease_indent(f); }},
        {"copy", [=] { return pgw_file_copy(f, 1, &clip); }},
        {"cut", [=] { return pgw_file_cut(f, 1, &clip); }},
        {"paste", [=] { return pgw_file_paste(f, &clip); }},
        {"word_count", [=] { return pgw_file_word_count(f, &u, nullptr, nullptr, nullptr); }},
        {"commit_predictive_text", [=] { return pgw_file_commit_predictive_text(f); }},
        {"get_predictive_text",
         [=] { return pgw_file_get_predictive_text(f, kPgwViewMain, 0, 1, buffer, &i); }},
        {"set_predictive_text", [=] { return pgw_file_set_predictive_text(f, P(text), 3); }},
        {"set_predictive_selection",
         [=] { return pgw_file_set_predictive_selection(f, kPgwViewMain, 0, 1); }},
        {"initialize_find_replace",
         [=] { return pgw_file_initialize_find_replace(f, kPgwFindStopAtSelectionEnd, 0); }},
        {"set_find_replace_parameters",
         [=] {
             // The null third argument is allowed: with a live engine this call answers kNoDoc,
             // while a null search text answers kNull.
             return pgw_file_set_find_replace_parameters(f, P(text), nullptr, kPgwFindMatchCase);
         }},
        {"find_next", [=] { return pgw_file_find_next(f, &status); }},
        {"replace", [=] { return pgw_file_replace(f, &status); }},
        {"do_replace_all", [=] { return pgw_file_do_replace_all(f, &status, &u); }},
        {"end_find_replace", [=] { return pgw_file_end_find_replace(f); }},
        {"get_num_fonts", [=] { return pgw_file_get_num_fonts(f, &u); }},
        {"get_font_name", [=] { return pgw_file_get_font_name(f, 0, buffer, 16, &i); }},
        {"get_character_format", [=] { return pgw_file_get_character_format(f, &cf); }},
        {"get_paragraph_format", [=] { return pgw_file_get_paragraph_format(f, &pf); }},
        {"set_character_format", [=] { return pgw_file_set_character_format(f, &cfh); }},
        {"set_paragraph_format", [=] { return pgw_file_set_paragraph_format(f, &pfh); }},
        {"get_list_manager", [=] { return pgw_file_get_list_manager(f, &lm); }},
        {"get_list_format", [=] { return pgw_file_get_list_format(f, &lf, &flag, &flag); }},
        {"set_list_format", [=] { return pgw_file_set_list_format(f, nullptr, &lmh, false); }},
    };
}

// Every function on a pagination handle, all pointers valid.
std::vector<Call> PaginationCalls(pgw_pagination* p) {
    // Static for the same reason as in FileCalls: the returned lambdas write through these
    // addresses after the function has ended.
    static pgw_pagination_settings settings{};
    static uint32_t u = 0;
    static int32_t i = 0;
    static bool flag = false;
    static pgw_view_mode view{};
    static ost_rect rect{};
    static pgw_click_info* info = nullptr;
    static pgw_click_region region{};
    // The tests hand this table only null or half-filled handles, so each call is expected to stop
    // at the handle. The null arguments of render are not refused as null pointers: with a
    // half-filled handle the answer is kBad, not kNull.
    return {
        {"get_settings", [=] { return pgw_pagination_get_settings(p, &settings); }},
        {"process_chunk", [=] { return pgw_pagination_process_chunk(p, &u); }},
        {"get_view_height", [=] { return pgw_pagination_get_view_height(p, kPgwViewMain, &i); }},
        {"render",
         [=] { return pgw_pagination_render(p, kPgwViewMain, 0, 0, nullptr, 10, 10, nullptr); }},
        {"get_rendered_width",
         [=] {
             return pgw_pagination_get_rendered_width_for_vertical_span(p, kPgwViewMain, 0, 10, &i);
         }},
        {"mouse_down",
         [=] { return pgw_pagination_mouse_down(p, kPgwViewMain, kPgwMouseSingle, 1, 1, &flag); }},
        {"mouse_move", [=] { return pgw_pagination_mouse_move(p, 1, 1, &flag); }},
        {"mouse_up", [=] { return pgw_pagination_mouse_up(p, 1, 1, &flag); }},
        {"select_word", [=] { return pgw_pagination_select_word(p, kPgwViewMain, 1, 1); }},
        {"move_insertion_point",
         [=] {
             return pgw_pagination_move_insertion_point(p, kPgwMoveLeft, pgw_navigation_flags(0));
         }},
        {"get_cursor_location",
         [=] { return pgw_pagination_get_cursor_location(p, &view, &rect); }},
        {"get_character_offset_at_point",
         [=] { return pgw_pagination_get_character_offset_at_point(p, kPgwViewMain, 1, 1, &u); }},
        {"locate_character_range",
         [=] { return pgw_pagination_locate_character_range(p, kPgwViewMain, 0, 1, &rect, &u); }},
        {"get_click_info",
         [=] { return pgw_pagination_get_click_info(p, kPgwViewMain, 1, 1, &info); }},
        {"get_current_click_region",
         [=] { return pgw_pagination_get_current_click_region(p, kPgwViewMain, 1, 1, &region); }},
    };
}

// The pagination functions again, each with its required pointer null.
std::vector<Call> PaginationNullPointerCalls(pgw_pagination* p) {
    // A function with two required pointers gets two entries, each with just one of them null, so
    // that neither check can stand in for the other. process_chunk and get_cursor_location take
    // pointers too but have no entry, so this table says nothing about null ones there.
    return {
        {"get_settings", [=] { return pgw_pagination_get_settings(p, nullptr); }},
        {"get_view_height",
         [=] { return pgw_pagination_get_view_height(p, kPgwViewMain, nullptr); }},
        {"get_rendered_width",
         [=] {
             return pgw_pagination_get_rendered_width_for_vertical_span(p, kPgwViewMain, 0, 1,
                                                                        nullptr);
         }},
        {"mouse_down",
         [=] {
             return pgw_pagination_mouse_down(p, kPgwViewMain, kPgwMouseSingle, 1, 1, nullptr);
         }},
        {"mouse_move", [=] { return pgw_pagination_mouse_move(p, 1, 1, nullptr); }},
        {"mouse_up", [=] { return pgw_pagination_mouse_up(p, 1, 1, nullptr); }},
        {"get_character_offset_at_point",
         [=] {
             return pgw_pagination_get_character_offset_at_point(p, kPgwViewMain, 1, 1, nullptr);
         }},
        {"locate_character_range rect",
         [=] {
             // Left unset on purpose: the call needs only a valid address, since it is expected to
             // be refused for the null rectangle before anything is counted.
             uint32_t u;
             return pgw_pagination_locate_character_range(p, kPgwViewMain, 0, 1, nullptr, &u);
         }},
        {"locate_character_range count",
         [=] {
             ost_rect r;
             return pgw_pagination_locate_character_range(p, kPgwViewMain, 0, 1, &r, nullptr);
         }},
        {"get_click_info",
         [=] { return pgw_pagination_get_click_info(p, kPgwViewMain, 1, 1, nullptr); }},
        {"get_current_click_region",
         [=] { return pgw_pagination_get_current_click_region(p, kPgwViewMain, 1, 1, nullptr); }},
    };
}

// Runs without the fixture: no instance is started, so no scratch root is needed. Since the other
// required pointers in both tables are valid, kNull can come only from the handle.
TEST(PgwArguments, NullFileHandleIsRefusedButCloseSucceeds) {
    ExpectAll(FileCalls(nullptr), kNull);
    ExpectAll(PaginationCalls(nullptr), kNull);
    // Closing nothing counts as done, so a caller may close without testing the handle first.
    // Starting an instance has no such leniency, because without an address there is nowhere to
    // put the handle.
    EXPECT_EQ(pgw_file_close_file(nullptr), 0u);
    EXPECT_EQ(pgw_get_file_instance(nullptr, nullptr, nullptr), kNull);
}

// Release calls must be harmless on cleanup paths, so both forms of nothing are tried: no variable
// at all, and a variable that already holds null. The second form is also what a repeated release
// sees, since the first one clears the variable.
TEST(PgwArguments, ReleaseAcceptsNullAddressAndNullHandle) {
    pgw_release_file_instance(nullptr);
    pgw_file* file = nullptr;
    pgw_release_file_instance(&file);
    pgw_pagination* p = nullptr;
    pgw_char_format* cf = nullptr;
    pgw_para_format* pf = nullptr;
    pgw_list_format* lf = nullptr;
    pgw_list_manager* lm = nullptr;
    EXPECT_EQ(pgw_release_pagination(nullptr), 0u);
    EXPECT_EQ(pgw_release_pagination(&p), 0u);
    EXPECT_EQ(pgw_release_character_format(nullptr), 0u);
    EXPECT_EQ(pgw_release_character_format(&cf), 0u);
    EXPECT_EQ(pgw_release_paragraph_format(nullptr), 0u);
    EXPECT_EQ(pgw_release_paragraph_format(&pf), 0u);
    EXPECT_EQ(pgw_release_list_format(nullptr), 0u);
    EXPECT_EQ(pgw_release_list_format(&lf), 0u);
    EXPECT_EQ(pgw_release_list_manager(nullptr), 0u);
    EXPECT_EQ(pgw_release_list_manager(&lm), 0u);

    // A record whose engine is null is freed (the leak check sees it) and the variable
    // cleared, with nothing asked of any engine.
    p = new pgw_pagination{nullptr, nullptr};
    EXPECT_EQ(pgw_release_pagination(&p), 0u);
    EXPECT_EQ(p, nullptr);
    // An owning format handle deletes its format; a borrowed one leaves it to its owner.
    cf = new pgw_char_format{nullptr, new DCharFormat(), false};
    EXPECT_EQ(pgw_release_character_format(&cf), 0u);
    EXPECT_EQ(cf, nullptr);
    // The lent format is on the stack, so a release that deleted it would free memory that never
    // came from new. The true in the handle's third field is what stops that; the handle record
    // itself comes from new and is still freed.
    DCharFormat lent;
    cf = new pgw_char_format{nullptr, &lent, true};
    EXPECT_EQ(pgw_release_character_format(&cf), 0u);
    // The owning case for paragraphs: with false in the third field both the record and the
    // DParaFormat behind it are the release's to delete, and skipping either would leak.
    pf = new pgw_para_format{nullptr, new DParaFormat(), false};
    EXPECT_EQ(pgw_release_paragraph_format(&pf), 0u);
    lm = new pgw_list_manager{nullptr, nullptr};
    EXPECT_EQ(pgw_release_list_manager(&lm), 0u);
    EXPECT_EQ(lm, nullptr);
}

TEST_F(PgwEngine, NullRequiredPointersComeBeforeEverything) {
    // Without a document most functions would answer 0x07370011: the pointer check wins.
    pgw_file* f = m_file;
    // Each entry is expected to fail on a null pointer alone. Where two pointers are required, as
    // with path and signature or status and count, each is nulled in its own entry while the other
    // stays valid. The null signatures given to open_file and save_file_as stand beside a null
    // path, so those entries speak for the path only.
    const std::vector<Call> calls = {
        {"open_file path",
         [=] { return pgw_file_open_file(f, nullptr, nullptr, nullptr, nullptr); }},
        {"save_file_as path",
         [=] {
             return pgw_file_save_file_as(f, nullptr, false, false, kPgwFormatWord97, nullptr);
         }},
        {"unsuspend path",
         [=] {
             pgw_file_signature s{};
             return pgw_file_unsuspend_file(f, nullptr, nullptr, &s);
         }},
        {"unsuspend signature",
         [=] { return pgw_file_unsuspend_file(f, P(U("/x")), nullptr, nullptr); }},
        {"recover path",
         [=] {
             pgw_file_signature s{};
             return pgw_file_recover_suspended_edits(f, nullptr, nullptr, &s);
         }},
        {"recover signature",
         [=] { return pgw_file_recover_suspended_edits(f, P(U("/x")), nullptr, nullptr); }},
        {"abandon path",
         [=] {
             pgw_file_signature s{};
             return pgw_file_abandon_suspended_edits(f, nullptr, nullptr, &s);
         }},
        {"abandon signature",
         [=] { return pgw_file_abandon_suspended_edits(f, P(U("/x")), nullptr, nullptr); }},
        {"is_file_changed", [=] { return pgw_file_is_file_changed(f, nullptr); }},
        {"pagination settings",
         [=] {
             pgw_pagination* p;
             return pgw_file_initialize_word_wrap_pagination(f, nullptr, 1, &p);
         }},
        {"pagination out",
         [=] { return pgw_file_initialize_word_wrap_pagination(f, &kSettings, 1, nullptr); }},
        {"get_num_unsuspended_paginations",
         [=] { return pgw_file_get_num_unsuspended_paginations(f, nullptr); }},
        {"retrieve_unsuspended_pagination",
         [=] { return pgw_file_retrieve_unsuspended_pagination(f, 0, nullptr); }},
        {"enter_text", [=] { return pgw_file_enter_text(f, nullptr); }},
        {"is_edit_type_possible",
         [=] { return pgw_file_is_edit_type_possible(f, kPgwEditUndo, nullptr); }},
        {"copy", [=] { return pgw_file_copy(f, 1, nullptr); }},
        {"cut", [=] { return pgw_file_cut(f, 1, nullptr); }},
        {"paste", [=] { return pgw_file_paste(f, nullptr); }},
        {"word_count",
         [=] {
             // The mirror of the FileCalls entry: there only the first counter is given and the
             // call passes the pointer check; here only the first is missing and it is refused.
             uint32_t u;
             return pgw_file_word_count(f, nullptr, &u, &u, &u);
         }},
        {"set_find_replace_parameters",
         [=] {
             return pgw_file_set_find_replace_parameters(f, nullptr, nullptr, kPgwFindMatchCase);
         }},
        {"find_next", [=] { return pgw_file_find_next(f, nullptr); }},
        {"replace", [=] { return pgw_file_replace(f, nullptr); }},
        {"do_replace_all status",
         [=] {
             uint32_t u;
             return pgw_file_do_replace_all(f, nullptr, &u);
         }},
        {"do_replace_all count",
         [=] {
             // The status is also an input to this call, yet it is left unset here: the null count
             // is expected to be refused before the status has any effect.
             pgw_find_status s;
             return pgw_file_do_replace_all(f, &s, nullptr);
         }},
        {"get_num_fonts", [=] { return pgw_file_get_num_fonts(f, nullptr); }},
        {"get_character_format", [=] { return pgw_file_get_character_format(f, nullptr); }},
        {"get_paragraph_format", [=] { return pgw_file_get_paragraph_format(f, nullptr); }},
        {"set_character_format", [=] { return pgw_file_set_character_format(f, nullptr); }},
        {"set_paragraph_format", [=] { return pgw_file_set_paragraph_format(f, nullptr); }},
        {"get_list_manager", [=] { return pgw_file_get_list_manager(f, nullptr); }},
        {"get_list_format",
         [=] {
             bool b;
             return pgw_file_get_list_format(f, nullptr, &b, &b);
         }},
        {"set_list_format", [=] { return pgw_file_set_list_format(f, nullptr, nullptr, false); }},
    };
    ExpectAll(calls, kNull);

    // On an incomplete pagination handle, a null out-pointer is still named first.
    pgw_pagination incomplete{reinterpret_cast<DPGWEngineBase*>(m_file), nullptr};
    // The same handle with valid pointers answers kBad in IncompletePaginationHandlesAreRefused,
    // so kNull here can come only from the pointer check running ahead of the handle check.
    ExpectAll(PaginationNullPointerCalls(&incomplete), kNull);
}

TEST_F(PgwEngine, IncompletePaginationHandlesAreRefused) {
    // The record holds the engine first and the pagination second. Each of the two handles lacks
    // one half, so both halves are shown to be needed.
    pgw_pagination noPagination{reinterpret_cast<DPGWEngineBase*>(m_file), nullptr};
    // A pagination pointer that nothing may dereference: the handle check must stop first.
    pgw_pagination noEngine{nullptr, reinterpret_cast<DPagination*>(&noPagination)};
    // A half-filled handle is told apart from a missing one: a null pgw_pagination pointer gives
    // kNull for the same table, a record with a null half gives kBad.
    ExpectAll(PaginationCalls(&noPagination), kBad);
    ExpectAll(PaginationCalls(&noEngine), kBad);
}

TEST_F(PgwEngine, WithoutDocumentOnlyCallbacksTrackChangesOpenAndUnsuspendPass) {
    // Registering and the tracked-change display work; the rest of the table is refused for
    // want of a document, except the calls that bring one (here: the file is missing).
    std::vector<Call> calls = FileCalls(m_file);
    // One engine serves the whole table in order. The expectations hold only while no call
    // succeeds in opening a document; if one did, later entries would stop answering kNoDoc.
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Copied into a std::string so that == below compares text; on the const char* it would
        // compare addresses.
        const std::string name = c.name;
        // Refusal is the default, so a new table entry is expected to need a document unless it is
        // named below.
        ResultCode want = kNoDoc;
        if (name == "register_callback" || name == "set_show_track_changes")
            want = 0;
        else if (name == "open_file" || name == "unsuspend_file" ||
                 name == "recover_suspended_edits" || name == "abandon_suspended_edits")
            want = 0x07370103;
        EXPECT_EQ(c.run(), want);
    }
    // With a live engine but no document, closing succeeds as it does for a null handle, although
    // nearly every other call here is refused.
    EXPECT_EQ(pgw_file_close_file(m_file), 0u);
    // Callback types above 2 are the action manager's refusal.
    EXPECT_EQ(pgw_file_register_callback(m_file, pgw_callback_type(3), nullptr, nullptr),
              0x07370A02u);
}

TEST_F(PgwEngine, PaginationSettingsKindIsJudgedBeforeTheState) {
    // Values on both sides of the accepted 0. The engine has no document, so each call has two
    // reasons to fail, and 0x07370902 instead of kNoDoc shows that the kind is looked at first.
    for (int32_t kind : {1, 2, -1}) {
        pgw_pagination_settings settings = kSettings;
        settings.kind = kind;
        // Starts as a non-null address that is no pagination, so that the null check below proves
        // the call wrote to it. Starting from null would prove nothing.
        pgw_pagination* p = reinterpret_cast<pgw_pagination*>(&settings); // must be replaced
        EXPECT_EQ(pgw_file_initialize_word_wrap_pagination(m_file, &settings, 5000, &p),
                  0x07370902u)
            << kind;
        EXPECT_EQ(p, nullptr) << "a failed creation hands out no handle";
    }
    pgw_pagination* p = nullptr;
    // The counterpart with kind 0: the argument check passes, the state check is reached and
    // answers kNoDoc.
    EXPECT_EQ(pgw_file_initialize_word_wrap_pagination(m_file, &kSettings, 5000, &p), kNoDoc);
    EXPECT_EQ(p, nullptr);
}

// The need is counted in 16-bit units including the terminator and does not depend on the
// capacity: "Arial" is 5 units plus 1, so 6 is reported even when only part of it was copied. A
// caller can ask with no buffer, allocate that many units and ask again.
TEST(PgwNames, BufferRuleCopiesWhatFitsAndReportsTheNeed) {
    VString name;
    ASSERT_EQ(name.Copy("Arial", VString::kEncodeUTF8), 0u);
    struct Case {
        int32_t capacity;
        const char* want;
    };
    // The capacity includes the terminator: 1 leaves room for the terminator alone, 3 gives "Ar"
    // plus terminator, 6 is the exact fit for "Arial", and 40 has room to spare, where the rest of
    // the buffer must stay untouched.
    for (const Case& c : {Case{1, ""}, Case{3, "Ar"}, Case{6, "Arial"}, Case{40, "Arial"}}) {
        SCOPED_TRACE(c.capacity);
        // As large as the biggest capacity in the table, and larger than the small ones, so the
        // unit after the terminator can be inspected even when it lies beyond the capacity that
        // was passed.
        uint16_t buffer[40];
        // A filler that differs from the zero terminator and from the letters of the name, so a
        // unit the call wrote can be told from one it left alone.
        std::fill(std::begin(buffer), std::end(buffer), uint16_t(0xAAAA));
        int32_t needed = 0;
        ASSERT_EQ(VstringToBuffer(name, buffer, c.capacity, &needed), 0u);
        EXPECT_EQ(needed, 6);
        const size_t n = std::strlen(c.want);
        for (size_t k = 0; k < n; ++k)
            EXPECT_EQ(buffer[k], uint16_t(c.want[k]));
        EXPECT_EQ(buffer[n], 0u) << "always terminated";
        EXPECT_EQ(buffer[n + 1], 0xAAAAu) << "nothing written beyond the terminator";
    }
    int32_t needed = 0;
    ASSERT_EQ(VstringToBuffer(name, nullptr, 0, &needed), 0u); // only the need
    EXPECT_EQ(needed, 6);
    // Text outside the Basic Multilingual Plane counts its surrogate pair.
    ASSERT_EQ(name.Copy("a\xF0\x9F\x98\x80", VString::kEncodeUTF8), 0u);
    ASSERT_EQ(VstringToBuffer(name, nullptr, 0, &needed), 0u);
    // One unit for the letter, two for the surrogate pair and one for the terminator make 4.
    // Counting characters would give 3, and counting the UTF-8 bytes would give 6.
    EXPECT_EQ(needed, 4);
}

// ---- Format attributes ----

class PgwFormats : public PgwEngine {
protected:
    void SetUp() override {
        // The base has to run first: it starts the engine whose pointer goes into both handles.
        // Handles without an engine are refused with kNull before any attribute is looked at.
        PgwEngine::SetUp();
        m_char = pgw_char_format{reinterpret_cast<DPGWEngineBase*>(m_file), &m_charFormat, true};
        m_para = pgw_para_format{reinterpret_cast<DPGWEngineBase*>(m_file), &m_paraFormat, true};
    }
    // The formats belong to the fixture and the handles only borrow them. That lets a test set a
    // value through the interface and then read the field or the change mark directly.
    DCharFormat m_charFormat;
    DParaFormat m_paraFormat;
    pgw_char_format m_char{};
    pgw_para_format m_para{};
};

TEST_F(PgwFormats, BooleanPartnersClearEachOther) {
    struct Case {
        pgw_char_format_attribute set, partner;
    };
    // Each pair is tried in both directions, so clearing that worked one way only would show.
    for (const Case& c :
         {Case{kPgwCharStrike, kPgwCharDoubleStrike}, Case{kPgwCharDoubleStrike, kPgwCharStrike},
          Case{kPgwCharSmallCaps, kPgwCharAllCaps}, Case{kPgwCharAllCaps, kPgwCharSmallCaps}}) {
        SCOPED_TRACE(c.set);
        // A fresh format for each case, because the previous round leaves its partner attribute
        // set.
        m_charFormat = DCharFormat();
        ASSERT_EQ(pgw_char_format_set_boolean_value(&m_char, c.partner, true), 0u);
        // Setting the partner above marked it as changed too. Without this reset, the check that
        // the cleared partner is marked would pass even if the second set call had left no mark.
        m_charFormat.m_changed = 0;
        ASSERT_EQ(pgw_char_format_set_boolean_value(&m_char, c.set, true), 0u);
        bool value = false;
        ASSERT_EQ(pgw_char_format_get_boolean_value(&m_char, c.set, &value), 0u);
        EXPECT_TRUE(value);
        ASSERT_EQ(pgw_char_format_get_boolean_value(&m_char, c.partner, &value), 0u);
        EXPECT_FALSE(value);
        EXPECT_TRUE(m_charFormat.GetAttributeChange(c.set));
        EXPECT_TRUE(m_charFormat.GetAttributeChange(c.partner)) << "the cleared partner too";
        // Setting false leaves the partner alone.
        ASSERT_EQ(pgw_char_format_set_boolean_value(&m_char, c.partner, true), 0u);
        // The partner was just set again, which cleared c.set. Writing false to c.set must now be
        // no more than that: only true drives the partner out.
        ASSERT_EQ(pgw_char_format_set_boolean_value(&m_char, c.set, false), 0u);
        ASSERT_EQ(pgw_char_format_get_boolean_value(&m_char, c.partner, &value), 0u);
        EXPECT_TRUE(value);
    }
}

// The field has three states: neither, super or sub. Setting true overwrites it, while setting
// false resets it only if it holds that same attribute. Traced here: super on gives super, sub off
// leaves super, sub on gives sub, and sub off gives neither.
TEST_F(PgwFormats, SuperAndSubscriptShareOneField) {
    bool super = false, sub = false;
    ASSERT_EQ(pgw_char_format_set_boolean_value(&m_char, kPgwCharSuperscript, true), 0u);
    ASSERT_EQ(pgw_char_format_set_boolean_value(&m_char, kPgwCharSubscript, false), 0u);
    ASSERT_EQ(pgw_char_format_get_boolean_value(&m_char, kPgwCharSuperscript, &super), 0u);
    EXPECT_TRUE(super) << "clearing subscript leaves superscript";
    ASSERT_EQ(pgw_char_format_set_boolean_value(&m_char, kPgwCharSubscript, true), 0u);
    ASSERT_EQ(pgw_char_format_get_boolean_value(&m_char, kPgwCharSuperscript, &super), 0u);
    ASSERT_EQ(pgw_char_format_get_boolean_value(&m_char, kPgwCharSubscript, &sub), 0u);
    EXPECT_FALSE(super);
    EXPECT_TRUE(sub);
    ASSERT_EQ(pgw_char_format_set_boolean_value(&m_char, kPgwCharSubscript, false), 0u);
    ASSERT_EQ(pgw_char_format_get_boolean_value(&m_char, kPgwCharSubscript, &sub), 0u);
    EXPECT_FALSE(sub);
}

TEST_F(PgwFormats, ColoursTravelRedLowAndDropTheTopByte) {
    // 0xFF top byte, blue 0x30, green 0x20, red 0x10.
    ASSERT_EQ(pgw_char_format_set_rgb_value(&m_char, kPgwCharTextColor, 0xFF302010u), 0u);
    // The stored order is the reverse of the argument's. In 0xFF302010 the lowest byte, 0x10, is
    // red; the field keeps red highest as 0x102030, and the 0xFF is gone. Mixing up the two orders
    // would swap red and blue.
    EXPECT_EQ(m_charFormat.m_color, 0x102030u);
    ost_rgb_value rgb{};
    ASSERT_EQ(pgw_char_format_get_rgb_value(&m_char, kPgwCharTextColor, &rgb), 0u);
    EXPECT_EQ(rgb.red, 0x10);
    EXPECT_EQ(rgb.green, 0x20);
    EXPECT_EQ(rgb.blue, 0x30);
    // The highlight is written as a plain background and read back as what shows.
    ASSERT_EQ(pgw_char_format_set_rgb_value(&m_char, kPgwCharHighlightColor, 0x00FFFF00u), 0u);
    // The highlight field itself stays at none, so reading this field alone would miss the colour.
    // The getter still reports it: 0x00FFFF00 with red lowest is red 0x00, green 0xFF and blue
    // 0xFF.
    EXPECT_EQ(m_charFormat.m_highlight, DCharFormat::kNoHighlight);
    ASSERT_EQ(pgw_char_format_get_rgb_value(&m_char, kPgwCharHighlightColor, &rgb), 0u);
    EXPECT_EQ(rgb.red, 0x00);
    EXPECT_EQ(rgb.green, 0xFF);
    EXPECT_EQ(rgb.blue, 0xFF);
}

TEST_F(PgwFormats, IndentsExcludeEachOtherAndLineSpacingMarksItself) {
    ASSERT_EQ(pgw_para_format_set_uint_value(&m_para, kPgwParaHangingIndent, 360), 0u);
    // Setting the first-line indent to 720 resets the hanging indent from 360 to 0, so the two are
    // never both in force.
    ASSERT_EQ(pgw_para_format_set_uint_value(&m_para, kPgwParaFirstLineIndent, 720), 0u);
    uint32_t value = 0;
    ASSERT_EQ(pgw_para_format_get_uint_value(&m_para, kPgwParaHangingIndent, &value), 0u);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(pgw_para_format_get_uint_value(&m_para, kPgwParaFirstLineIndent, &value), 0u);
    EXPECT_EQ(value, 720u);
    EXPECT_TRUE(m_paraFormat.GetAttributeChange(DParaFormat::kHangingIndent));

    // The left indent goes through the signed calls because it may be negative; the unsigned
    // setter refuses this attribute with kBad.
    ASSERT_EQ(pgw_para_format_set_int_value(&m_para, kPgwParaLeftIndent, -200), 0u);
    int32_t left = 0;
    ASSERT_EQ(pgw_para_format_get_int_value(&m_para, kPgwParaLeftIndent, &left), 0u);
    EXPECT_EQ(left, -200);

    // The exactly flag wins when both are given.
    ASSERT_EQ(pgw_para_format_set_line_spacing(&m_para, 300, true, true), 0u);
    // Both flags start as the opposite of what is expected, so a getter that left either one
    // unwritten would fail the checks.
    bool atLeast = true, exactly = false;
    ASSERT_EQ(pgw_para_format_get_line_spacing(&m_para, &value, &atLeast, &exactly), 0u);
    EXPECT_EQ(value, 300u);
    EXPECT_TRUE(exactly);
    EXPECT_FALSE(atLeast);
    EXPECT_TRUE(m_paraFormat.GetAttributeChange(DParaFormat::kLineSpacing));
}

// An attribute can be reached only through the calls of its own family, and the answer tells the
// reasons apart: kBad for another family or a number outside the table (13 and -1 here), kNull for
// a null out-pointer with a fitting attribute, and 0x07370014 for a value that is indeterminate.
TEST_F(PgwFormats, WrongFamilyIndeterminateAndNullAreRefused) {
    bool b = false;
    uint32_t u = 0;
    int32_t i = 0;
    ost_rgb_value rgb{};
    struct Case {
        const char* name;
        std::function<ResultCode()> run;
        ResultCode want;
    };
    pgw_char_format* c = &m_char;
    pgw_para_format* p = &m_para;
    // Capturing by reference is fine here, unlike in the tables that functions return, because the
    // lambdas run inside this test while the locals are still alive.
    const std::vector<Case> cases = {
        {"bool set on a colour",
         [&] { return pgw_char_format_set_boolean_value(c, kPgwCharTextColor, true); }, kBad},
        {"bool get on the font",
         [&] { return pgw_char_format_get_boolean_value(c, kPgwCharFont, &b); }, kBad},
        {"uint set on bold", [&] { return pgw_char_format_set_uint_value(c, kPgwCharBold, 1); },
         kBad},
        {"uint get on a colour",
         [&] { return pgw_char_format_get_uint_value(c, kPgwCharTextColor, &u); }, kBad},
        {"rgb set on the size",
         [&] { return pgw_char_format_set_rgb_value(c, kPgwCharFontSize, 0); }, kBad},
        {"rgb get beyond the table",
         [&] { return pgw_char_format_get_rgb_value(c, pgw_char_format_attribute(13), &rgb); },
         kBad},
        {"para uint on the left indent",
         [&] { return pgw_para_format_set_uint_value(p, kPgwParaLeftIndent, 1); }, kBad},
        {"para uint get on line spacing",
         [&] { return pgw_para_format_get_uint_value(p, kPgwParaLineSpacing, &u); }, kBad},
        {"para int on alignment",
         [&] { return pgw_para_format_set_int_value(p, kPgwParaAlignment, 1); }, kBad},
        {"para int get beyond",
         [&] { return pgw_para_format_get_int_value(p, pgw_para_format_attribute(-1), &i); }, kBad},
        {"bool get null",
         [&] { return pgw_char_format_get_boolean_value(c, kPgwCharBold, nullptr); }, kNull},
        {"uint get null", [&] { return pgw_char_format_get_uint_value(c, kPgwCharFont, nullptr); },
         kNull},
        {"rgb get null",
         [&] { return pgw_char_format_get_rgb_value(c, kPgwCharTextColor, nullptr); }, kNull},
        {"para uint get null",
         [&] { return pgw_para_format_get_uint_value(p, kPgwParaAlignment, nullptr); }, kNull},
        {"para int get null",
         [&] { return pgw_para_format_get_int_value(p, kPgwParaLeftIndent, nullptr); }, kNull},
        {"line spacing one null",
         [&] { return pgw_para_format_get_line_spacing(p, &u, &b, nullptr); }, kNull},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.run(), k.want);
    }
    // An attribute that differs across the selection cannot be read.
    m_charFormat.SetAttributeIndeterminate(DCharFormat::kBold, true);
    // Both the attribute and the pointer are valid here, so the code is one of its own: a caller
    // can tell a mixed selection from a misuse of the call.
    EXPECT_EQ(pgw_char_format_get_boolean_value(c, kPgwCharBold, &b), 0x07370014u);
    m_paraFormat.SetAttributeIndeterminate(DParaFormat::kSpaceAfter, true);
    EXPECT_EQ(pgw_para_format_get_uint_value(p, kPgwParaSpaceAfter, &u), 0x07370014u);

    // A handle without its engine is refused like a null one.
    pgw_char_format orphan{nullptr, &m_charFormat, true};
    // For format handles a missing engine gives kNull, where a pagination handle with a missing
    // engine gives kBad. Code that tests for one of these codes cannot be carried over to the
    // other kind of handle unchanged.
    pgw_para_format orphanPara{nullptr, &m_paraFormat, true};
    EXPECT_EQ(pgw_char_format_set_boolean_value(&orphan, kPgwCharBold, true), kNull);
    EXPECT_EQ(pgw_char_format_get_uint_value(nullptr, kPgwCharFont, &u), kNull);
    EXPECT_EQ(pgw_para_format_set_line_spacing(&orphanPara, 240, false, false), kNull);
    EXPECT_EQ(pgw_para_format_get_int_value(nullptr, kPgwParaLeftIndent, &i), kNull);
}

TEST_F(PgwEngine, ListHandlesWithoutTheirObjectsAreRefused) {
    bool equal = false;
    pgw_list_format_type type{};
    uint16_t buffer[4];
    int32_t needed = 0;
    // Three ways for a list handle to be unusable: an engine but no list format, neither of the
    // two, and a manager record with both fields null. Like the character and paragraph handles,
    // and unlike pagination handles, they all lead to kNull.
    pgw_list_format empty{reinterpret_cast<DPGWEngineBase*>(m_file), nullptr};
    pgw_list_format orphan{nullptr, nullptr};
    pgw_list_manager manager{nullptr, nullptr};
    pgw_char_format* out = nullptr;
    uint32_t count = 0;
    pgw_list_format* listOut = nullptr;
    // The lambdas refer to the locals above, so the table must be run before this test returns.
    const std::vector<Call> calls = {
        {"are_equal, no list format",
         [&] { return pgw_list_format_are_equal(&empty, &empty, &equal); }},
        {"are_equal, null other",
         [&] { return pgw_list_format_are_equal(&empty, nullptr, &equal); }},
        {"get_list_format_type",
         [&] { return pgw_list_format_get_list_format_type(&empty, &type); }},
        {"get_preview_string",
         [&] { return pgw_list_format_get_preview_string(&empty, 0, 1, buffer, 4, &needed); }},
        {"get_char_format, no engine",
         [&] { return pgw_list_format_get_char_format(&orphan, 0, &out); }},
        {"get_char_format, null out",
         [&] { return pgw_list_format_get_char_format(&empty, 0, nullptr); }},
        {"unique count, no engine",
         [&] { return pgw_list_manager_get_unique_list_count(&manager, kListBulleted, &count); }},
        {"unique format, no engine",
         [&] {
             return pgw_list_manager_get_unique_list_format(&manager, kListBulleted, 0, &listOut);
         }},
        {"unique count, null",
         [&] { return pgw_list_manager_get_unique_list_count(nullptr, kListBulleted, &count); }},
    };
    ExpectAll(calls, kNull);
}

} // namespace

} // namespace test_pgw_interface
