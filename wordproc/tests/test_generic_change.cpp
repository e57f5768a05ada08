// The change log: how records take their CPs and counts, what lands in "GChange.zuv", runs of
// linked records walked back and forth through the change driver, recovery counting, and
// damaged logs.
#include <gtest/gtest.h>

#include <unistd.h>

#include "change-model.h"
#include "core/byte-order.h"
#include "testsupport/files.h"

namespace test_generic_change {

using storetest::ChangeModel;

namespace {

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

std::vector<uint8_t> RecordBytes(uint32_t firstCp, int32_t textbox, uint32_t removed,
                                 uint32_t added, uint16_t flags) {
    std::vector<uint8_t> r(18);
    put_le32(firstCp, r.data());
    put_le32(static_cast<uint32_t>(textbox), r.data() + 4);
    put_le32(removed, r.data() + 8);
    put_le32(added, r.data() + 12);
    put_le16(flags, r.data() + 16);
    return r;
}

TEST(GenericChange, RecordsTakeFirstCpAndCountsByEditKind) {
    struct Case {
        const char* name;
        uint32_t kind;
        void (*edit)(DGenericChange*);
        uint32_t firstCp, removed, added, cpAfter;
    };
    const Case cases[] = {
        {"type three, delete one", 2,
         [](DGenericChange* g) {
             g->AddText(DGenericChange::kNoTextBox, 5, 3);
             g->RemoveText(DGenericChange::kNoTextBox, 7, 8);
         },
         5, 0, 2, 7},
        {"delete first", 2,
         [](DGenericChange* g) { g->RemoveText(DGenericChange::kNoTextBox, 10, 15); }, 15, 5, 0,
         10},
        {"delete more than was typed", 2,
         [](DGenericChange* g) {
             g->AddText(DGenericChange::kNoTextBox, 20, 2);
             g->RemoveText(DGenericChange::kNoTextBox, 17, 22);
         },
         20, 3, 0, 17},
        {"format a range", 1,
         [](DGenericChange* g) { g->FormatText(DGenericChange::kNoTextBox, 20, 30); }, 20, 30, 0,
         20},
        {"format in a text kind is ignored", 2,
         [](DGenericChange* g) { g->FormatText(DGenericChange::kNoTextBox, 20, 30); },
         DGenericChange::kNoFirstCp, 0, 0, DGenericChange::kNoFirstCp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeModel m;
        ASSERT_EQ(m.Open(0, true), 0u);
        ASSERT_EQ(m.driver->Start(c.kind), 0u);
        c.edit(m.log.get());
        EXPECT_EQ(m.log->GetFirstCp(), c.firstCp);
        EXPECT_EQ(m.log->GetRemovedCount(), c.removed);
        EXPECT_EQ(m.log->GetAddedCount(), c.added);
        EXPECT_EQ(m.log->GetCpAfterChange(), c.cpAfter);
        ASSERT_EQ(m.driver->End(), 0u);
        // One record of its own run: both run flags, domain 0, the kind in bits 3-7.
        EXPECT_EQ(Bytes(testsupport::ReadAll(m.Path(kGenericChangeFileName))),
                  Bytes(RecordBytes(c.firstCp, DGenericChange::kNoTextBox, c.removed, c.added,
                                    static_cast<uint16_t>(0x0300 | (c.kind << 3)))));
    }
}

TEST(GenericChange, LinkedRunsWalkBackAndForthThroughTheDriver) {
    ChangeModel m;
    ASSERT_EQ(m.Open(0, true), 0u);
    // Run A: typing (kind 2), then formatting (kind 1) linked into the same run, flagged as a
    // multi-selection edit, which passes to the linked record.
    ASSERT_EQ(m.driver->Start(2), 0u);
    m.log->SetFlag(DGenericChange::kMultiSelection, true);
    m.log->AddText(7, 100, 4);
    ASSERT_EQ(m.driver->Start(1), 0u);
    m.log->FormatText(7, 100, 104);
    ASSERT_EQ(m.driver->End(), 0u);
    // Run B: one record.
    ASSERT_EQ(m.Type(104, 1), 0u);

    const std::string expected =
        Bytes(RecordBytes(100, 7, 0, 4, 0x2100 | (2 << 3))) +
        Bytes(RecordBytes(100, 7, 104, 0, 0x2200 | (1 << 3))) +
        Bytes(RecordBytes(104, DGenericChange::kNoTextBox, 0, 1, 0x0300 | (2 << 3)));
    EXPECT_EQ(Bytes(testsupport::ReadAll(m.Path(kGenericChangeFileName))), expected);
    EXPECT_EQ(m.Current(), 3u);

    std::vector<uint32_t> walked;
    m.driver->afterRecord = [&](uint32_t kind, bool) {
        walked.push_back(kind);
        return kResultOk;
    };
    struct Step {
        bool undo;
        std::vector<uint32_t> kinds;
        unsigned current;
        unsigned position;
    };
    const Step steps[] = {
        {true, {2}, 2, 36},  {true, {1, 2}, 0, 0}, {true, {}, 0, 0},   {false, {2, 1}, 2, 36},
        {false, {2}, 3, 54}, {false, {}, 3, 54},   {true, {2}, 2, 36}, {false, {2}, 3, 54},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        walked.clear();
        ASSERT_EQ(steps[i].undo ? m.driver->Undo() : m.driver->Redo(), 0u);
        EXPECT_EQ(walked, steps[i].kinds);
        EXPECT_EQ(m.Current(), steps[i].current);
        EXPECT_EQ(m.Last(), 3u);
        unsigned position = 0;
        ASSERT_EQ(m.log->Tell(&position), 0u);
        EXPECT_EQ(position, steps[i].position);
        // Each walk leaves no loaded record behind.
        EXPECT_EQ(m.log->GetFirstCp(), DGenericChange::kNoFirstCp);
    }

    // A new run after an undo drops the redo tail of the log.
    ASSERT_EQ(m.driver->Undo(), 0u);
    ASSERT_EQ(m.Type(104, 2), 0u);
    EXPECT_EQ(testsupport::ReadAll(m.Path(kGenericChangeFileName)).size(), 54u);
    EXPECT_EQ(m.Current(), 3u);
    EXPECT_EQ(m.Last(), 3u);
    ASSERT_EQ(m.driver->Redo(), 0u); // nothing to redo
    EXPECT_EQ(m.Current(), 3u);
}

TEST(GenericChange, WalksStopAtPartialRecordsAndTheStart) {
    ChangeModel m;
    ASSERT_EQ(m.Open(0, true), 0u);
    ASSERT_EQ(m.Type(0, 1), 0u);
    ASSERT_EQ(m.Close(false), 0u);
    // 35 bytes: one whole record and 17 bytes of a second.
    std::vector<uint8_t> file = testsupport::ReadAll(m.Path(kGenericChangeFileName));
    file.resize(35, 0xAB);
    testsupport::WriteAll(m.Path(kGenericChangeFileName), file);

    DGenericChange log;
    ASSERT_EQ(log.Load(nullptr, &m.extender, m.prefix, 1, false), 0u);
    bool loaded = true;
    ASSERT_EQ(log.LoadNextChange(&loaded), 0u);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(log.LoadPreviousChange(&loaded), 0u);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(log.GetAddedCount(), 1u);
    ASSERT_EQ(log.LoadPreviousChange(&loaded), 0u);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(log.UnLoad(false), 0u);
}

// The saved state counts only changes whose entries are written: every counted record up to
// the last that ends a run is replayed (so an acknowledged edit survives a crash); a run cut
// short is not, nor are records beyond the count.
TEST(GenericChange, RecoveryCountsRunsEndingWithinTheCountedRecords) {
    struct Case {
        std::vector<bool> endsRun;
        int count;
        int valid;
    };
    const Case cases[] = {
        {{false, true, false}, 3, 2},
        {{false, false, true}, 3, 3},
        {{true, true, true}, 3, 3},
        {{true, false, true}, 3, 3},
        {{true, true, false}, 3, 2},
        {{true}, 1, 1},
        {{false}, 1, 0},
        {{true, true, true}, 0, 0},
        {{true, true, true}, 2, 2},
        {{true, false, true}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        storetest::FakePlatformExtender extender;
        char prefix[] = "7";
        std::vector<uint8_t> bytes;
        for (bool ends : c.endsRun) {
            auto r = RecordBytes(1, DGenericChange::kNoTextBox, 0, 1, ends ? 0x0200 : 0);
            bytes.insert(bytes.end(), r.begin(), r.end());
        }
        VFile probe;
        ASSERT_EQ(extender.InitWorkingFile(&probe, "probe"), 0u); // makes the folder
        testsupport::WriteAll(extender.PathOf("7GChange.zuv"), bytes);
        DGenericChange log;
        ASSERT_EQ(log.Load(nullptr, &extender, prefix, 1, false), 0u);
        int valid = -1;
        ASSERT_EQ(log.GetTotalNumberOfValidChangesOnRecovery(c.count, &valid), 0u);
        EXPECT_EQ(valid, c.valid);
        unsigned position = 0;
        ASSERT_EQ(log.Tell(&position), 0u);
        EXPECT_EQ(position, 18u); // restored
        EXPECT_EQ(log.GetFlag(DGenericChange::kLastOfRun), false);
        EXPECT_EQ(log.UnLoad(false), 0u);
    }
}

TEST(GenericChange, DamagedLogsGiveAResultCode) {
    // A log of two whole records, cut to various sizes, loaded at various saved positions.
    struct Case {
        unsigned size;
        unsigned changeNumber;
        ResultCode load;
    };
    const Case cases[] = {
        {36, 2, 0},
        {36, 3, kErrWordChangeFileDamaged},
        {35, 2, kErrWordChangeFileDamaged},
        {0, 0, 0},
        {0, 1, kErrWordChangeFileDamaged},
        {17, 1, kErrWordChangeFileDamaged},
        {36, 0x7FFFFFFF, kErrWordChangeFileDamaged},
        {36, 0xFFFFFFFF, kErrWordChangeFileDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes at change " + std::to_string(c.changeNumber));
        ChangeModel m;
        ASSERT_EQ(m.Open(0, true), 0u);
        ASSERT_EQ(m.Type(0, 1), 0u);
        ASSERT_EQ(m.Type(1, 1), 0u);
        ASSERT_EQ(m.Close(false), 0u);
        ASSERT_EQ(::truncate(m.Path(kGenericChangeFileName).c_str(), c.size), 0);
        DGenericChange log;
        EXPECT_EQ(log.Load(nullptr, &m.extender, m.prefix, c.changeNumber, false), c.load);
        unsigned size = 0;
        if (c.load != 0) {
            EXPECT_EQ(testsupport::ReadAll(m.Path(kGenericChangeFileName)).size(), c.size)
                << "a refused load must not grow the log";
        }
        int valid = 0;
        EXPECT_EQ(log.GetTotalNumberOfValidChangesOnRecovery(3, &valid),
                  c.load == 0                      ? kErrWordChangeFileDamaged
                  : log.GetRecordCount(&size) == 0 ? kErrWordChangeFileDamaged
                                                   : kErrNotInitialised);
        EXPECT_EQ(log.GetTotalNumberOfValidChangesOnRecovery(-1, &valid), kErrBadArgument);
        EXPECT_EQ(log.GetTotalNumberOfValidChangesOnRecovery(1, nullptr), kErrBadArgument);
        (void)log.UnLoad(false); // the file may never have opened
    }
}

TEST(GenericChange, CutLogsFailTheResumeOrTheWalk) {
    // Two runs recorded, `undone` of them undone, the document suspended, its log cut, then
    // resumed at the saved change and walked. The damage shows when loading (a saved position
    // past the log) or when the walk finds no record where the counters promise one.
    struct Case {
        unsigned undone;
        unsigned size;
        bool undo;
        ResultCode load;
        ResultCode walk;
    };
    constexpr ResultCode kDamaged = kErrWordChangeFileDamaged;
    const Case cases[] = {
        {0, 36, true, 0, 0},         {0, 27, true, kDamaged, 0},  {0, 0, true, kDamaged, 0},
        {1, 18, true, 0, 0},         {1, 17, true, kDamaged, 0},  {1, 36, false, 0, 0},
        {1, 18, false, 0, kDamaged}, {1, 30, false, 0, kDamaged}, {2, 9, false, 0, kDamaged},
        {2, 0, false, 0, kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.undone) + " undone, cut to " + std::to_string(c.size));
        ChangeModel m;
        ASSERT_EQ(m.Open(0, true), 0u);
        ASSERT_EQ(m.Type(0, 1), 0u);
        ASSERT_EQ(m.Type(1, 1), 0u);
        for (unsigned i = 0; i < c.undone; ++i)
            ASSERT_EQ(m.driver->Undo(), 0u);
        ASSERT_EQ(m.Close(false), 0u);
        ASSERT_EQ(::truncate(m.Path(kGenericChangeFileName).c_str(), c.size), 0);
        const ResultCode load = m.Open(2 - c.undone, false);
        EXPECT_EQ(load, c.load);
        if (load == 0) {
            EXPECT_EQ(c.undo ? m.driver->Undo() : m.driver->Redo(), c.walk);
        }
        EXPECT_EQ(testsupport::ReadAll(m.Path(kGenericChangeFileName)).size(), c.size)
            << "neither a refused load nor a failed walk may change the log";
    }
}

} // namespace

} // namespace test_generic_change
