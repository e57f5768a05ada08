// The undo and redo walk over a framed change-file record: which record it finds from where, the
// order it hands entries on in, where it leaves the file, stopping before an entry and going on,
// and the damage it refuses before applying anything (counts the file cannot hold, entries that
// run into a marker, type bytes that disagree, markers that disagree as the rules say).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/store/change-replay.h"

namespace test_change_replay {

namespace {

using Bytes = std::vector<uint8_t>;
using Rules = DChangeReplay::Rules;
using Check = DChangeReplay::ClosingCheck;

constexpr ReplayDirection kBack = ReplayDirection::kBackward;
constexpr ReplayDirection kFwd = ReplayDirection::kForward;
/// A code of the test's own, so that the walk is seen to return the owner's.
constexpr ResultCode kDamaged = 0x0737FFF1;
/// A failure of the owner's measure or apply.
constexpr ResultCode kOwn = 0x0737FFF2;

/// An entry of the test's format: its type is its whole size (type byte, type - 2 filler bytes
/// of `fill`, type byte).
Bytes Entry(uint8_t type, char fill) {
    Bytes e(type, uint8_t(fill));
    e.front() = e.back() = type;
    return e;
}

void PutU32(Bytes* out, uint32_t v) {
    uint8_t b[4];
    put_le32(v, b);
    out->insert(out->end(), b, b + 4);
}

/// One record: opening marker, entries, closing marker.
Bytes Record(uint32_t number, const std::vector<Bytes>& entries) {
    Bytes r;
    PutU32(&r, number);
    PutU32(&r, uint32_t(entries.size()));
    for (const Bytes& e : entries)
        r.insert(r.end(), e.begin(), e.end());
    PutU32(&r, uint32_t(entries.size()));
    PutU32(&r, number);
    return r;
}

/// Change 0: entries a (3 bytes at 8) and b (4 at 11), record ends at 23; change 1: entry c (5
/// bytes at 31), record ends at 44.
Bytes TwoRecords() {
    Bytes f = Record(0, {Entry(3, 'a'), Entry(4, 'b')});
    const Bytes second = Record(1, {Entry(5, 'c')});
    f.insert(f.end(), second.begin(), second.end());
    return f;
}

/// Reads the test format's sizes: the type byte next to the boundary.
ResultCode MeasureByType(ReplayDirection, uint8_t type, unsigned, unsigned* size) {
    *size = type;
    return kResultOk;
}

struct Walk {
    explicit Walk(const Bytes& content) {
        const std::string path = dir / "changes.zuv";
        testsupport::WriteAll(path, content);
        EXPECT_EQ(file.Init(path.c_str()), 0u);
        EXPECT_EQ(file.Open(VFile::kReadWrite), 0u);
    }
    ~Walk() { (void)file.Close(); }

    /// Opens the record for `number` from `position` and replays all of it; `log` gets each
    /// entry as "<fill>@<start>".
    ResultCode Replay(unsigned position, ReplayDirection direction, uint32_t number, bool* found,
                      const Rules& rules = Rules{},
                      const DChangeReplay::Measure& measure = MeasureByType) {
        EXPECT_EQ(file.Seek(position), 0u);
        DChangeReplay walk(&file, direction, rules, measure);
        OSTX_TRY(walk.Open(number, found));
        if (!*found)
            return kResultOk;
        OSTX_TRY(walk.Run([&](const DChangeEntry& e) { return Log(e); }));
        return walk.Close();
    }
    ResultCode Log(const DChangeEntry& e) {
        EXPECT_EQ(e.bytes[0], e.type);
        EXPECT_EQ(e.bytes[e.size - 1], e.type);
        // The file is already where the entry's far end is.
        unsigned at = 0;
        EXPECT_EQ(file.Tell(&at), 0u);
        EXPECT_EQ(at, e.start + (direction == kBack ? 0 : e.size));
        log += std::string(1, char(e.bytes[1])) + "@" + std::to_string(e.start) + " ";
        return kResultOk;
    }
    unsigned Position() {
        unsigned at = 0;
        EXPECT_EQ(file.Tell(&at), 0u);
        return at;
    }

    testsupport::ScopedDir dir;
    VFile file;
    ReplayDirection direction = kFwd;
    std::string log;
};

TEST(ChangeReplay, FindsTheRecordAndWalksItInOrderBothWays) {
    struct Case {
        const char* what;
        unsigned from;
        ReplayDirection direction;
        uint32_t number;
        bool found;
        const char* log;
        unsigned after;
    };
    const Case cases[] = {
        {"redo change 0 from the start", 0, kFwd, 0, true, "a@8 b@11 ", 23},
        {"redo change 1 after change 0", 23, kFwd, 1, true, "c@31 ", 44},
        {"undo change 1 from the end", 44, kBack, 1, true, "c@31 ", 23},
        {"undo change 0, newest entry first", 23, kBack, 0, true, "b@11 a@8 ", 0},
        {"another number ahead", 0, kFwd, 1, false, "", 0},
        {"another number behind", 44, kBack, 0, false, "", 44},
        {"nothing before the start", 0, kBack, 0, false, "", 0},
        {"nothing after the end", 44, kFwd, 2, false, "", 44},
        {"a position inside a record is not a marker", 11, kFwd, 0, false, "", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk w(TwoRecords());
        w.direction = c.direction;
        bool found = !c.found;
        ASSERT_EQ(w.Replay(c.from, c.direction, c.number, &found), 0u);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(w.log, c.log);
        EXPECT_EQ(w.Position(), c.after);
    }
}

TEST(ChangeReplay, DamageIsRefusedWithTheOwnersCode) {
    const auto count = [](Bytes& f, unsigned at, uint32_t v) { put_le32(v, f.data() + at); };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        ReplayDirection direction;
        Check closing;
        /// 0 when the walk must succeed.
        ResultCode expected;
        /// What was applied before the damage was seen.
        const char* log;
    };
    // Change 0 alone: opening marker at 0, entries a@8 and b@11, closing marker at 15.
    const Case cases[] = {
        {"count beyond the file, forward", [&](Bytes& f) { count(f, 4, 5); }, kFwd, Check::kNone,
         kDamaged, ""},
        {"count beyond the file, backward", [&](Bytes& f) { count(f, 15, 5); }, kBack, Check::kNone,
         kDamaged, ""},
        {"count of a huge record", [&](Bytes& f) { count(f, 4, 0xFFFFFFFF); }, kFwd,
         Check::kCountAndNumber, kDamaged, ""},
        {"type bytes disagree", [](Bytes& f) { f[14] = 9; }, kFwd, Check::kNone, kDamaged, "a@8 "},
        {"entry runs into the closing marker", [](Bytes& f) { f[11] = f[14] = 5; }, kFwd,
         Check::kNone, kDamaged, "a@8 "},
        {"entry runs into the opening marker", [](Bytes& f) { f[8] = f[10] = 12; }, kBack,
         Check::kNone, kDamaged, "b@11 "},
        {"entry smaller than its type bytes", [](Bytes& f) { f[14] = 1; }, kBack, Check::kNone,
         kDamaged, ""},
        {"closing count disagrees, counts checked", [&](Bytes& f) { count(f, 15, 1); }, kFwd,
         Check::kCount, kDamaged, "a@8 b@11 "},
        {"closing count disagrees, nothing checked", [&](Bytes& f) { count(f, 15, 1); }, kFwd,
         Check::kNone, 0, "a@8 b@11 "},
        {"opening number disagrees, numbers checked", [&](Bytes& f) { count(f, 0, 7); }, kBack,
         Check::kCountAndNumber, kDamaged, "b@11 a@8 "},
        {"opening number disagrees, counts checked", [&](Bytes& f) { count(f, 0, 7); }, kBack,
         Check::kCount, 0, "b@11 a@8 "},
        {"closing marker cut", [](Bytes& f) { f.resize(f.size() - 1); }, kFwd, Check::kNone,
         kDamaged, "a@8 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = Record(0, {Entry(3, 'a'), Entry(4, 'b')});
        c.damage(file);
        Walk w(file);
        w.direction = c.direction;
        Rules rules;
        rules.closing = c.closing;
        rules.damaged = kDamaged;
        bool found = false;
        const unsigned from = c.direction == kBack ? unsigned(file.size()) : 0;
        EXPECT_EQ(w.Replay(from, c.direction, 0, &found, rules), c.expected);
        EXPECT_EQ(w.log, c.log);
    }
}

TEST(ChangeReplay, ACountBoundByTheSmallestEntry) {
    // Two 3-byte entries hold 6 bytes: a record of smallest entries of 4 cannot have two.
    struct Case {
        unsigned minEntrySize;
        ResultCode expected;
    };
    for (const Case c : {Case{3, 0}, Case{4, kDamaged}}) {
        SCOPED_TRACE(c.minEntrySize);
        Walk w(Record(0, {Entry(3, 'a'), Entry(3, 'b')}));
        Rules rules;
        rules.minEntrySize = c.minEntrySize;
        rules.damaged = kDamaged;
        bool found = false;
        EXPECT_EQ(w.Replay(0, kFwd, 0, &found, rules), c.expected);
        EXPECT_EQ(w.log, c.expected == 0 ? "a@8 b@11 " : "");
    }
}

TEST(ChangeReplay, StopsBeforeAnEntryAndGoesOn) {
    struct Case {
        const char* what;
        ReplayDirection direction;
        uint8_t stopAt;
        const char* firstPart;
        unsigned stoppedAt;
        uint32_t left;
        const char* secondPart;
        unsigned after;
    };
    // Change 0: a (type 3) at 8, b (type 4) at 11, c (type 5) at 15; closing marker at 20.
    const Case cases[] = {
        {"forward, before b", kFwd, 4, "a@8 ", 11, 2, "b@11 c@15 ", 28},
        {"backward, before b", kBack, 4, "c@15 ", 15, 2, "b@11 a@8 ", 0},
        {"forward, before the first entry", kFwd, 3, "", 8, 3, "a@8 b@11 c@15 ", 28},
        {"backward, no entry of the type", kBack, 9, "c@15 b@11 a@8 ", 8, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walk w(Record(0, {Entry(3, 'a'), Entry(4, 'b'), Entry(5, 'c')}));
        w.direction = c.direction;
        ASSERT_EQ(w.file.Seek(c.direction == kBack ? 28u : 0u), 0u);
        DChangeReplay walk(&w.file, c.direction, Rules{}, MeasureByType);
        bool found = false;
        ASSERT_EQ(walk.Open(0, &found), 0u);
        ASSERT_TRUE(found);
        const auto log = [&](const DChangeEntry& e) { return w.Log(e); };
        ASSERT_EQ(walk.Run(log, [&](uint8_t type) { return type == c.stopAt; }), 0u);
        EXPECT_EQ(w.log, c.firstPart);
        EXPECT_EQ(w.Position(), c.stoppedAt);
        EXPECT_EQ(walk.GetRemaining(), c.left);
        // Closing with entries left is the caller's mistake.
        if (c.left != 0) {
            EXPECT_EQ(walk.Close(), kErrBadArgument);
        }
        w.log.clear();
        ASSERT_EQ(walk.Run(log), 0u);
        EXPECT_EQ(w.log, c.secondPart);
        ASSERT_EQ(walk.Close(), 0u);
        EXPECT_EQ(w.Position(), c.after);
    }
}

TEST(ChangeReplay, FailuresOfTheOwnerEndTheWalkWithTheirCode) {
    // A measure that refuses the second entry, and an apply that refuses the first.
    const auto measure = [](ReplayDirection, uint8_t type, unsigned, unsigned* size) {
        *size = type;
        return type == 4 ? kOwn : kResultOk;
    };
    Walk w(Record(0, {Entry(3, 'a'), Entry(4, 'b')}));
    bool found = false;
    EXPECT_EQ(w.Replay(0, kFwd, 0, &found, Rules{}, measure), kOwn);
    EXPECT_EQ(w.log, "a@8 ");

    ASSERT_EQ(w.file.Seek(0u), 0u);
    DChangeReplay walk(&w.file, kFwd, Rules{}, MeasureByType);
    ASSERT_EQ(walk.Open(0, &found), 0u);
    unsigned calls = 0;
    const auto refuse = [&](const DChangeEntry&) {
        ++calls;
        return kOwn;
    };
    EXPECT_EQ(walk.Run(refuse), kOwn);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(walk.GetRemaining(), 1u);
}

} // namespace

} // namespace test_change_replay
