// Positions, line classes and the stage walks over small journals, and the one-pass search of the
// commands in force checked against the walk on random journals.
#include "memory-journal.h"

#include "sheet/engine/journal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A journal of the given lines (each gets its line feed) and the start of every line.
struct Lines {
    MemoryJournal journal;
    // Byte offsets, not unit indexes: a line's start is two bytes for each UTF-16 unit before it.
    // kOpen has 34 units and its line feed makes 35, so in a journal that begins with it starts[1]
    // is 70.
    std::vector<uint32_t> starts;
    // Offset just past the last unit. When the last line has its feed, this is also where the next
    // line would start, so the walks backward begin here.
    uint32_t eof = 0;

    // With last_feed false only the last line goes without its line feed, which leaves a journal
    // that ends in the middle of a line.
    explicit Lines(const std::vector<std::u16string>& lines, bool last_feed = true) {
        std::u16string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            starts.push_back(uint32_t(text.size() * 2));
            text += lines[i];
            if (last_feed || i + 1 < lines.size())
                text += u'\n';
        }
        eof = uint32_t(text.size() * 2);
        journal.SetText(text);
    }
    xls_log* log() { return journal.log; }
};

const std::u16string kOpen = u"open_file name \"a.xlsx\" checksum 1";
const std::u16string kC1 = u"edit_cell sheet \"S\" col 0 row 0 from none format 0 to \"1\"";
const std::u16string kC2 = u"edit_cell sheet \"S\" col 0 row 1 from none format 0 to \"2\"";
const std::u16string kC3 = u"rename_sheet from \"S\" to \"T\"";

// Moving back from the end reaches the start of the last complete line, then each earlier start
// down to 0. At 0 there is nothing before, so the call fails and p stays 0. Moving on from the end
// fails in the same way, with its own code.
TEST(JournalPositions, NextAndPrevious) {
    Lines j({kOpen, kC1, u"undo"});
    uint32_t p = 0;
    ASSERT_EQ(xls_get_next_pos(j.log(), &p), 0);
    EXPECT_EQ(p, j.starts[1]);
    p = j.eof;
    ASSERT_EQ(xls_get_previous_pos(j.log(), &p), 0);
    EXPECT_EQ(p, j.starts[2]);
    ASSERT_EQ(xls_get_previous_pos(j.log(), &p), 0);
    EXPECT_EQ(p, j.starts[1]);
    ASSERT_EQ(xls_get_previous_pos(j.log(), &p), 0);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(xls_get_previous_pos(j.log(), &p), kErrFailed);
    EXPECT_EQ(p, 0u);
    p = j.eof;
    EXPECT_EQ(xls_get_next_pos(j.log(), &p), kErrFileEnd);
    EXPECT_EQ(p, j.eof) << "a failed move leaves the position";
}

TEST(JournalPositions, LongLinesSpanPages) {
    // With its keyword, quotes and feed the middle line takes 40016 units, or 80032 bytes. Both
    // moves have to search across all of it for a line feed before they can answer.
    const std::u16string long_text(40000, u'x');
    Lines j({kOpen, u"delete_sheet \"" + long_text + u"\"", u"undo"});
    uint32_t p = j.starts[1];
    ASSERT_EQ(xls_get_next_pos(j.log(), &p), 0);
    EXPECT_EQ(p, j.starts[2]);
    ASSERT_EQ(xls_get_previous_pos(j.log(), &p), 0);
    EXPECT_EQ(p, j.starts[1]);
}

TEST(JournalPositions, OneLineJournal) {
    Lines j({kOpen});
    uint32_t p = j.eof;
    ASSERT_EQ(xls_get_previous_pos(j.log(), &p), 0);
    EXPECT_EQ(p, 0u);
    // Preset to a value that is no line start here, so the 0 expected below must have been written
    // by the call.
    uint32_t out = 99;
    ASSERT_EQ(xls_backward_find_first_command_at_higher_stage(j.log(), j.eof, &out), 0);
    EXPECT_EQ(out, 0u) << "the open_file line counts as a command";
}

TEST(JournalPositions, LastLineWithoutLineFeed) {
    // The text stops inside kC2, so j.eof is not a line start and kC2 does not count as a line
    // yet. Going back from the end therefore skips it and gives kC1, both for the plain move and
    // for the search of a command.
    Lines j({kOpen, kC1, kC2}, /*last_feed=*/false);
    uint32_t p = j.eof;
    ASSERT_EQ(xls_get_previous_pos(j.log(), &p), 0);
    EXPECT_EQ(p, j.starts[1]) << "the cut-off line is never a previous line";
    uint32_t out = 0;
    ASSERT_EQ(xls_backward_find_first_command_at_higher_stage(j.log(), j.eof, &out), 0);
    EXPECT_EQ(out, j.starts[1]);
    p = j.starts[2];
    EXPECT_EQ(xls_get_next_pos(j.log(), &p), kErrFileEnd);
    // kC1 itself is complete, yet the forward walk from it fails: it has to read the lines that
    // follow to learn whether kC1 is undone, and the next one has no end.
    EXPECT_EQ(xls_forward_find_rightmost_command_at_same_stage(j.log(), j.starts[1], &out, nullptr),
              kErrFileEnd);
}

TEST(JournalClassify, Lines) {
    struct Case {
        const char16_t* line;
        ResultCode code;
        // Listed as undo, redo, edit, count. At most one of the three flags is set, and a
        // clipboard line sets none of them but still has a count of 1.
        xls_log_line_class expected;
    };
    // A missing number means a count of 1. The keyword has to be a whole word closed by a space or
    // a line feed, so "undone" and an unterminated "undo" are classed as edits. After the keyword
    // and a space only digits up to the feed are accepted, and the count may not be 0. The last
    // two rows overflow 32 and 64 bits.
    const Case cases[] = {
        {u"undo\n", 0, {1, 0, 0, 1}},
        {u"undo 12\n", 0, {1, 0, 0, 12}},
        {u"redo_undo\n", 0, {0, 1, 0, 1}},
        {u"redo_undo 3\n", 0, {0, 1, 0, 3}},
        {u"cut2 from \"S\" \"A1\"\n", 0, {0, 0, 0, 1}},
        {u"copy2 from \"S\" \"A1\"\n", 0, {0, 0, 0, 1}},
        {u"open_file name \"x\" checksum 0\n", 0, {0, 0, 1, 0}},
        {u"undone\n", 0, {0, 0, 1, 0}},
        {u"undo", 0, {0, 0, 1, 0}},
        {u"undo 0\n", kErrFailed, {}},
        {u"undo 2a\n", kErrFailed, {}},
        {u"undo \n", kErrFailed, {}},
        {u"undo 2 \n", kErrFailed, {}},
        {u"redo_undo x\n", kErrFailed, {}},
        {u"undo 99999999999\n", kErrFailed, {}},
        {u"undo 123456789012345678901234567\n", kErrFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        MemoryJournal journal(c.line);
        xls_log_line_class got{};
        ASSERT_EQ(xls_log_classify_line(journal.log, 0, &got), c.code);
        // A refused line has no class to compare, so only its code is checked.
        if (c.code != 0)
            continue;
        EXPECT_EQ(got.undo, c.expected.undo);
        EXPECT_EQ(got.redo, c.expected.redo);
        EXPECT_EQ(got.edit, c.expected.edit);
        EXPECT_EQ(got.count, c.expected.count);
    }
}

TEST(JournalWalks, UndoneCommandIsPassedOver) {
    // The undo cancels kC2, the nearest command before it, which leaves kC1 as the last one in
    // force.
    Lines j({kOpen, kC1, kC2, u"undo"});
    uint32_t out = 0;
    ASSERT_EQ(xls_backward_find_first_command_at_higher_stage(j.log(), j.eof, &out), 0);
    EXPECT_EQ(out, j.starts[1]);
    uint32_t edit = 0;
    // Walking forward from a command that is in force answers that command itself, in both
    // outputs.
    ASSERT_EQ(xls_forward_find_rightmost_command_at_same_stage(j.log(), j.starts[1], &out, &edit),
              0);
    EXPECT_EQ(out, j.starts[1]);
    EXPECT_EQ(edit, j.starts[1]);
    // From the undone kC2 nothing further is in force. The call still succeeds and reports the end
    // of the journal as the position, while edit keeps the line that was passed over.
    ASSERT_EQ(xls_forward_find_rightmost_command_at_same_stage(j.log(), j.starts[2], &out, &edit),
              0);
    EXPECT_EQ(out, j.eof);
    EXPECT_EQ(edit, j.starts[2]) << "the candidate for a redo";
    // Starting at the end is no error here, unlike xls_get_next_pos: both outputs are simply the
    // end.
    ASSERT_EQ(xls_forward_find_rightmost_command_at_same_stage(j.log(), j.eof, &out, &edit), 0);
    EXPECT_EQ(out, j.eof);
    EXPECT_EQ(edit, j.eof);
}

TEST(JournalWalks, RedoneThenNewCommand) {
    // "undo 2" cancels kC2 and kC1, then the redo brings back one of them, kC1. The commands in
    // force are thus kC1 at starts[1] and kC3 at starts[5].
    Lines j({kOpen, kC1, kC2, u"undo 2", u"redo_undo", kC3});
    uint32_t out = 0;
    ASSERT_EQ(xls_forward_find_rightmost_command_at_same_stage(j.log(), j.starts[2], &out, nullptr),
              0);
    EXPECT_EQ(out, j.starts[5]) << "C2 stays undone: C3 is next";
    ASSERT_EQ(xls_forward_find_rightmost_command_at_same_stage(j.log(), j.starts[1], &out, nullptr),
              0);
    EXPECT_EQ(out, j.starts[1]);
    ASSERT_EQ(xls_backward_find_first_command_at_higher_stage(j.log(), j.eof, &out), 0);
    EXPECT_EQ(out, j.starts[5]);
    // The backward search looks only at lines before the given position, so a found start can be
    // passed in again to get the command before it.
    ASSERT_EQ(xls_backward_find_first_command_at_higher_stage(j.log(), j.starts[5], &out), 0);
    EXPECT_EQ(out, j.starts[1]) << "the redone C1 is in force before C3";
}

TEST(JournalWalks, BadUndoCountFailsTheWalks) {
    for (const char16_t* bad : {u"undo 0", u"undo 1x"}) {
        Lines j({kOpen, kC1, bad});
        uint32_t out = 0;
        EXPECT_EQ(xls_backward_find_first_command_at_higher_stage(j.log(), j.eof, &out),
                  kErrFailed);
        // The bad line is the last one, but the walk from 0 still fails, because the lines ahead
        // decide whether the first command stands.
        EXPECT_EQ(xls_forward_find_rightmost_command_at_same_stage(j.log(), 0, &out, nullptr),
                  kErrFailed);
        std::vector<uint32_t> found;
        EXPECT_EQ(xls_log_find_commands_in_force(j.log(), 0, &found), kErrFailed);
        EXPECT_TRUE(found.empty());
        log_cmd cmd{};
        // The reader takes both ("x" is no keyword and only ends the line); the walks refuse them.
        EXPECT_EQ(xls_read_log(j.log(), j.starts[2], &cmd, nullptr), 0);
        xls_log_free_cmd(j.log(), &cmd);
    }
}

// What replay applies, found the slow way: the forward walk again after every applied line.
ResultCode WalkRepeatedly(xls_log* log, uint32_t position, std::vector<uint32_t>* out) {
    out->clear();
    const uint32_t eof = xls_get_eof_pos(log);
    for (uint32_t p = position;;) {
        uint32_t found = 0;
        const ResultCode rc =
            xls_forward_find_rightmost_command_at_same_stage(log, p, &found, nullptr);
        if (rc != 0) {
            // Lines gathered before the failure are dropped, since the one-pass search also leaves
            // its list empty when it fails.
            out->clear();
            return rc;
        }
        // The end of the journal as an answer means that no further command is in force.
        if (found >= eof)
            return 0;
        out->push_back(found);
        // The next walk has to start after the found line. Started on it, the walk would answer
        // the same line for ever.
        p = found;
        if (xls_get_next_pos(log, &p) != 0)
            return 0;
    }
}

TEST(JournalCommandsInForce, ExamplesGiveTheCommandsInEffect) {
    Lines j({kOpen, kC1, kC2, u"undo 2", u"redo_undo", kC3, u"copy2 from \"S\" \"A1\"", kC1});
    std::vector<uint32_t> found;
    // Starting at starts[1] leaves the open_file line out of the result.
    ASSERT_EQ(xls_log_find_commands_in_force(j.log(), j.starts[1], &found), 0);
    // C2 stays undone. A clipboard line met where the walk starts is answered as it stands.
    EXPECT_EQ(found, (std::vector<uint32_t>{j.starts[1], j.starts[5], j.starts[6], j.starts[7]}));
}

// Random journals, undo and redo counts included at random (so some undo more lines than stand
// before them): the one-pass search and the repeated walk agree on every one.
TEST(JournalCommandsInForce, AgreesWithTheRepeatedWalkOnRandomJournals) {
    // The seed is fixed and the values are taken with % instead of a standard distribution, whose
    // results differ between libraries, so every run checks the same journals.
    std::mt19937 rng(40);
    const std::u16string kinds[] = {kC1, kC2, u"copy2 from \"S\" \"A1\"",
                                    u"cut2 from \"S\" \"B2\""};
    size_t nonempty = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::u16string> lines{kOpen};
        const int n = 1 + int(rng() % 30);
        for (int i = 0; i < n; ++i) {
            // Out of ten picks five add a command, three an undo and two a redo, so undone lines
            // are common and some are redone.
            const unsigned pick = rng() % 10;
            const int count = 1 + int(rng() % 3);
            // A count of 1 is written without a number and 2 or 3 as one digit, which covers both
            // forms of the line.
            const std::u16string suffix =
                count > 1 ? u" " + std::u16string(1, char16_t(u'0' + count)) : u"";
            if (pick < 5)
                lines.push_back(kinds[rng() % 4]);
            else if (pick < 8)
                lines.push_back(u"undo" + suffix);
            else
                lines.push_back(u"redo_undo" + suffix);
        }
        Lines j(lines);
        // There are at least two lines, so starts[1] exists and the middle index is in range.
        // Starting in the middle checks that undo lines further on may reach back past the start.
        for (uint32_t start : {j.starts[0], j.starts[1], j.starts[lines.size() / 2]}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " from " << start);
            std::vector<uint32_t> walked, found;
            const ResultCode walk_rc = WalkRepeatedly(j.log(), start, &walked);
            ASSERT_EQ(xls_log_find_commands_in_force(j.log(), start, &found), walk_rc);
            EXPECT_EQ(found, walked);
            nonempty += !found.empty();
        }
    }
    // Two empty lists would agree as well. Of the 1200 searches more than 300 must find something,
    // or the comparison would prove little.
    EXPECT_GT(nonempty, 300u) << "the journals hold commands in force";
}

} // namespace
