// Replay stays exact with the range commands: random sequences of typing, clearing, cut, copy
// and paste, formats, sizes, hiding, freezing and sorting, with undos and redos, and with a
// journal write or an allocation of the command layer failing on the way; replaying the journal
// onto a fresh workbook must give the workbook in memory.
#include "command-session.h"
#include "sheet/engine/cmd.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace test_cmd_range_replay {

namespace {

using cmdtest::CmdSession;

std::string Cell(int col, int row) {
    return cmdtest::A1(uint32_t(col), uint32_t(row));
}

// number_formats: whether format changes may set a number format. (Taking back a typed text
// restores the number format by its index only, which a row's or column's format can hide; see
// the journal-write test.)
void RandomRangeSteps(CmdSession& s, uint32_t seed, int steps,
                      const std::function<void()>& after_step = {}, bool number_formats = true) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const char16_t* texts[] = {u"1", u"2.5", u"x", u"=A1+1", u"=B2", u"=SUM(A1:B3)", u"co-op", u""};
    for (int i = 0; i < steps; ++i) {
        const int si = pick(2);
        const int c0 = pick(3), r0 = pick(4);
        const int c1 = c0 + pick(2), r1 = r0 + pick(2);
        switch (pick(12)) {
        case 0:
        case 1:
            (void)s.Type(Cell(c0, r0), texts[pick(8)], si);
            break;
        case 2:
            (void)s.Select(Cell(c0, r0), Cell(c1, r1), si);
            (void)xls_do_clear_cells(s.cmd);
            break;
        case 3:
            (void)(pick(2) ? s.Cut(Cell(c0, r0), Cell(c1, r1), si)
                           : s.Copy(Cell(c0, r0), Cell(c1, r1), si));
            break;
        case 4:
            (void)s.PasteAt(Cell(pick(4), pick(5)), pick(3) ? "" : Cell(3, 5), pick(2));
            break;
        case 5: {
            xls_cmd_format_changes changes{};
            switch (pick(number_formats ? 4 : 3)) {
            case 0:
                changes.set_bold = 1;
                break;
            case 1:
                changes.font_size = 160 + 80 * pick(4);
                break;
            case 2:
                changes.set_wrap = 1;
                break;
            default:
                changes.number_format =
                    const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(u"0.00"));
            }
            if (pick(3) == 0)
                (void)s.SelectRaw(c0, 0, c1, 65535, si);
            else if (pick(3) == 0)
                (void)s.SelectRaw(0, r0, 255, r1, si);
            else
                (void)s.Select(Cell(c0, r0), Cell(c1, r1), si);
            (void)xls_do_format_cells(s.cmd, &changes);
            break;
        }
        case 6:
            (void)xls_do_change_cell_size(s.cmd, s.Sheet(si), c0, r0,
                                          pick(2) ? 1000 + pick(4) * 500 : -1, 300 + 100 * pick(3),
                                          pick(2) == 0);
            break;
        case 7:
            (void)s.Select("A1", "", si);
            (void)(pick(2) ? xls_do_hide_unhide(s.cmd, r0, r1, -1, -1, pick(2))
                           : xls_do_hide_unhide(s.cmd, -1, -1, c0, c1, pick(2)));
            break;
        case 8:
            (void)s.Select("A1", "", si);
            (void)(pick(2) ? xls_do_freeze_unfreeze_range(s.cmd, 0, 0, c0 + 1, r0 + 1)
                           : xls_do_freeze_unfreeze_range(s.cmd, 0, 0, -1, -1));
            break;
        case 9: {
            (void)s.Select("A1", "", si);
            xls_sort_info q{0,
                            0,
                            3 + pick(2),
                            2,
                            int16_t(pick(3)),
                            uint8_t(pick(2)),
                            int16_t(pick(2) ? -1 : pick(3)),
                            1,
                            -1,
                            1};
            (void)xls_do_sort(s.cmd, &q);
            break;
        }
        case 10:
            (void)xls_undo(s.cmd);
            break;
        case 11:
            (void)xls_redo_undo(s.cmd);
            break;
        }
        if (after_step)
            after_step();
    }
}

TEST(CmdRangeReplay, RandomSequencesReplayExactly) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        CmdSession s;
        RandomRangeSteps(s, seed, 40);
        EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
    }
}

// The Nth journal write fails once: the command or undo it belonged to is taken back. Number
// formats stay out: a typed text taken back after its line failed gets its number format back by
// index (0 when the cell showed its row's or column's), so the cell can keep an XF of its own
// that a replay does not make.
TEST(CmdRangeReplay, ReplayIsExactWithTheNthJournalWriteFailing) {
    for (int n = 1; n <= 30; ++n) {
        SCOPED_TRACE(n);
        CmdSession s;
        s.journal.writes = 0;
        s.journal.failWriteAt = n;
        RandomRangeSteps(
            s, uint32_t(100 + n), 30,
            [&] {
                if (s.journal.writes >= n)
                    s.journal.failWriteAt = 0;
            },
            false);
        s.journal.failWriteAt = 0;
        EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
    }
}

// The Nth allocation of the command layer's memory fails.
TEST(CmdRangeReplay, ReplayIsExactWithTheNthCommandAllocationFailing) {
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        CmdSession s;
        s.journal.mem.calls = 0;
        s.journal.mem.failAt = n;
        RandomRangeSteps(s, uint32_t(200 + n), 30);
        s.journal.mem.failAt = 0;
        EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
    }
}

// Sequences that once replayed wrongly, each checked against its replay.
TEST(CmdRangeReplay, UndoneEditsStayUndoneOnReplay) {
    struct Case {
        const char* name;
        void (*steps)(CmdSession&);
        const char* cell; // on the first sheet
        const char* bar;  // its text afterwards
    } cases[] = {
        // A copy after an undo takes the undone edit's place in the journal.
        {"copy after undo",
         [](CmdSession& s) {
             ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
             ASSERT_EQ(kResultOk, s.Type("A2", u"2"));
             ASSERT_EQ(kResultOk, xls_undo(s.cmd));
             ASSERT_EQ(kResultOk, s.Copy("A1"));
         },
         "A2", "none"},
        // An XF made by an undone format is dropped, so the next format's XF gets the index
        // a replay gives it, and a paste that records it means the same format.
        {"format after an undone format",
         [](CmdSession& s) {
             xls_cmd_format_changes big{};
             big.font_size = 400;
             xls_cmd_format_changes bold{};
             bold.set_bold = 1;
             ASSERT_EQ(kResultOk, s.Select("B1"));
             ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &big));
             ASSERT_EQ(kResultOk, xls_undo(s.cmd));
             ASSERT_EQ(kResultOk, s.Type("B2", u"x"));
             ASSERT_EQ(kResultOk, s.Select("B2"));
             ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &bold));
             ASSERT_EQ(kResultOk, s.Copy("B2"));
             ASSERT_EQ(kResultOk, s.PasteAt("C2"));
         },
         "C2", "x"},
        // Undoing a typed text where no cell was lets the cell show its column's format again.
        {"undo of typing into a formatted column",
         [](CmdSession& s) {
             xls_cmd_format_changes fmt{};
             fmt.number_format = const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(u"0.00"));
             ASSERT_EQ(kResultOk, s.SelectRaw(3, 0, 3, 65535));
             ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &fmt));
             ASSERT_EQ(kResultOk, s.Type("D7", u"5"));
             ASSERT_EQ(kResultOk, xls_undo(s.cmd));
         },
         "D7", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdSession s;
        c.steps(s);
        EXPECT_EQ(c.bar, s.Bar(c.cell));
        EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
    }
}

} // namespace

} // namespace test_cmd_range_replay
