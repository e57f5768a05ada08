// The data messenger driven the way the model drives it: through the listener manager and the
// change driver's bracket, undo and redo walks.
#include <gtest/gtest.h>

#include <memory>

#include "store-fixture.h"
#include "wordproc/store/store-result.h"

namespace test_data_messenger {

using storetest::ChangeDriver;
using storetest::ChangeLogPort;
using storetest::RecordedCall;
using storetest::RecordingDataObject;

namespace {

// Runs a data messenger over a slot table of recording objects and checks which calls reach which
// object, in what order, and what stops them. The recorders share one log, so the order of its
// entries is the order in which the objects were called. Some tests go through the change driver
// or the listener manager, for which the messenger is registered on two channels; others call the
// messenger directly. The log keeps growing, so tests clear it between stages. Members point at
// one another, so a Model must stay where it was built.
struct Model {
    // Slots 0, 2 and 36 hold objects (the piece table, the paragraph pages, the saved state);
    // the rest stay null as in a document without those structures.
    Model() {
        for (int id : {0, 2, 36}) {
            // The vector owns the recorder and the slot only borrows it, so DestroyObjects must
            // not be called on this table.
            owned.push_back(std::make_unique<RecordingDataObject>(id, &log));
            slots[id] = owned.back().get();
        }
        messenger.Init(slots, DataSlot::kCount);
        EXPECT_EQ(listeners.RegisterListener(WordChannel::kStreamNotify, &messenger), 0u);
        EXPECT_EQ(listeners.RegisterListener(WordChannel::kChangeNotify, &messenger), 0u);
    }
    RecordingDataObject* Object(int id) { return static_cast<RecordingDataObject*>(slots[id]); }
    std::vector<std::string> Ops() const {
        std::vector<std::string> ops;
        for (const auto& c : log)
            ops.push_back(std::to_string(c.object) + ":" + c.op);
        return ops;
    }

    // Declared first so that it outlives the recorders, which hold its address.
    std::vector<RecordedCall> log;
    std::vector<std::unique_ptr<RecordingDataObject>> owned;
    DDataObject* slots[DataSlot::kCount] = {};
    DDataMessenger messenger;
    DListenerManager listeners;
    DDeleteQueue deleteQueue;
    ChangeLogPort changeLog;
    // Last, because it takes the addresses of the members above.
    ChangeDriver driver{&listeners, &messenger, &changeLog, &deleteQueue};
};

using Strings = std::vector<std::string>;

// The second record begins only after all three objects have heard EndChange for the first.
// FlushChangeFile comes once, when the whole run ends, and not between its two records: 3 starts,
// 3 ends, 3 starts, 3 ends and 3 flushes.
TEST(DataMessenger, BracketNotifiesEveryObjectInSlotOrderSkippingNulls) {
    Model m;
    ASSERT_EQ(m.driver.Start(2), 0u);
    ASSERT_EQ(m.driver.Start(2), 0u); // same kind: the record continues, nothing is sent
    ASSERT_EQ(m.driver.Start(1), 0u); // another kind links a new record
    ASSERT_EQ(m.driver.End(), 0u);
    EXPECT_EQ(m.Ops(), (Strings{"0:StartChange", "2:StartChange", "36:StartChange", "0:EndChange",
                                "2:EndChange", "36:EndChange", "0:StartChange", "2:StartChange",
                                "36:StartChange", "0:EndChange", "2:EndChange", "36:EndChange",
                                "0:FlushChangeFile", "2:FlushChangeFile", "36:FlushChangeFile"}));
    ASSERT_EQ(m.changeLog.records.size(), 2u);
    // The first record opens the run and the second closes it; the walk test below undoes such a
    // pair in a single step.
    EXPECT_TRUE(m.changeLog.records[0].opensRun);
    EXPECT_TRUE(m.changeLog.records[1].closesRun);
}

TEST(DataMessenger, UndoAndRedoWalkWholeRunsAndStopAtTheEnds) {
    Model m;
    ASSERT_EQ(m.driver.Start(2), 0u);
    ASSERT_EQ(m.driver.Start(1), 0u);
    ASSERT_EQ(m.driver.End(), 0u); // run of two records
    ASSERT_EQ(m.driver.Start(2), 0u);
    ASSERT_EQ(m.driver.End(), 0u); // run of one
    std::vector<std::pair<uint32_t, bool>> walked;
    // Runs after each record of a walk, in either direction, and notes the record's kind.
    m.driver.afterRecord = [&](uint32_t kind, bool undo) {
        walked.push_back({kind, undo});
        return kResultOk;
    };

    struct Step {
        bool undo;
        std::vector<std::pair<uint32_t, bool>> records;
        size_t current;
    };
    // The steps build on each other, so their order matters. With records 2, 1 and 2 in the log
    // the position starts at 3; undo brings it to 2 and then past both records of the older run to
    // 0, and redo goes back to 2 and 3. At either end the call still succeeds and moves nothing.
    const Step steps[] = {
        {true, {{2, true}}, 2},            // the newest run alone
        {true, {{1, true}, {2, true}}, 0}, // the older run, newest record first
        {true, {}, 0},                     // nothing left to undo
        {false, {{2, false}, {1, false}}, 2},
        {false, {{2, false}}, 3},
        {false, {}, 3}, // nothing left to redo
    };
    for (const Step& step : steps) {
        walked.clear();
        m.log.clear();
        ASSERT_EQ(step.undo ? m.driver.Undo() : m.driver.Redo(), 0u);
        EXPECT_EQ(walked, step.records);
        EXPECT_EQ(m.changeLog.current, step.current);
        // Every record reaches every object once, in slot order.
        EXPECT_EQ(m.log.size(), 3 * step.records.size());
        // The log repeats this triple for each record, so entry i belongs to slot i % 3 of it.
        const int slotOrder[3] = {0, 2, 36};
        for (size_t i = 0; i < m.log.size(); ++i)
            EXPECT_EQ(m.log[i].object, slotOrder[i % 3]);
    }
}

// The recorder in slot 2 fails, so slots 0 and 2 are logged and slot 36 is never reached. The
// failing object's code comes back to the caller, for StartChange even through the driver.
TEST(DataMessenger, FirstFailureStopsTheNotification) {
    struct Case {
        const char* op;
        std::function<ResultCode(Model&)> send;
    };
    const Case cases[] = {
        {"StartChange", [](Model& m) { return m.driver.Start(2); }},
        {"Undo", [](Model& m) { return m.messenger.SendUndoNotification(); }},
        {"Redo", [](Model& m) { return m.messenger.SendRedoNotification(); }},
        {"CheckData", [](Model& m) { return m.messenger.SendCheckDataNotification(); }},
        {"UnLoad(delete)", [](Model& m) { return m.messenger.SendUnLoadNotification(true); }},
        {"TruncateChangeFile",
         [](Model& m) { return m.messenger.SendTruncateChangeFileNotification(); }},
        {"ResetChangeFile", [](Model& m) { return m.messenger.SendResetChangeFileNotification(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        Model m;
        // Has to match the recorded operation text exactly, which for UnLoad includes its
        // argument.
        m.Object(2)->failOn = c.op;
        EXPECT_EQ(c.send(m), 0x073703FFu);
        EXPECT_EQ(m.Ops(), (Strings{std::string("0:") + c.op, std::string("2:") + c.op}));
    }
}

TEST(DataMessenger, StreamNoticesByType) {
    Model m;
    // The address is only passed along and compared; nothing may dereference it as a stream.
    int stream = 0; // any address stands for the stream
    auto* shift = new DShiftNotifyMessage();
    shift->Set(100, -7, reinterpret_cast<IZuvShiftStream*>(&stream), 13);
    // Carries the same values as the shift notice, so only the message type can explain the
    // different outcome.
    auto* size = new DSizeNotifyMessage();
    size->Set(100, -7, reinterpret_cast<IZuvShiftStream*>(&stream), 13);
    EXPECT_EQ(m.listeners.BroadcastMessage(WordChannel::kStreamNotify, size), 0u);
    EXPECT_TRUE(m.log.empty()) << "a size notice changes nothing";
    EXPECT_EQ(m.listeners.BroadcastMessage(WordChannel::kStreamNotify, shift), 0u);
    EXPECT_EQ(m.Ops(),
              (Strings{"0:ShiftDataPosition", "2:ShiftDataPosition", "36:ShiftDataPosition"}));
    // Slot 36 is the last one notified, so its values show that the notice arrives there
    // unaltered.
    EXPECT_EQ(m.Object(36)->lastShift.position, 100u);
    EXPECT_EQ(m.Object(36)->lastShift.delta, -7);
    EXPECT_EQ(m.Object(36)->lastShift.stream, reinterpret_cast<IZuvShiftStream*>(&stream));
    shift->Release();
    size->Release();

    auto* flush = new DFlushNotifyMessage();
    m.log.clear();
    EXPECT_EQ(m.listeners.BroadcastMessage(WordChannel::kChangeNotify, flush), 0u);
    EXPECT_EQ(m.Ops(), (Strings{"0:Flush", "2:Flush", "36:Flush"}));
    flush->Release();

    auto* other = new DSelectionChangeMessage();
    m.log.clear();
    // Sent straight to the messenger so that its own answer is checked. Unlike the size notice,
    // which is accepted and ignored, a type it does not know is an error.
    EXPECT_EQ(m.messenger.HandleMessage(WordChannel::kChangeNotify, other),
              kErrWordStoreUnknownMessage);
    EXPECT_TRUE(m.log.empty());
    other->Release();
}

TEST(DataMessenger, DestroyObjectsDeletesAndClearsEverySlot) {
    std::vector<RecordedCall> log;
    int destroyed = 0;
    DDataObject* slots[4] = {};
    for (int i : {0, 3}) {
        // Allocated without an owner here, because DestroyObjects deletes it through the slot.
        auto* o = new RecordingDataObject(i, &log);
        o->destroyed = &destroyed;
        slots[i] = o;
    }
    DDataMessenger messenger;
    messenger.Init(slots, 4);
    messenger.DestroyObjects();
    EXPECT_EQ(destroyed, 2);
    for (DDataObject* slot : slots)
        EXPECT_EQ(slot, nullptr);
    // With the slots cleared there is nobody to notify, and that counts as success. A slot left
    // pointing at a deleted object would be called here.
    EXPECT_EQ(messenger.SendFlushNotification(), 0u);
}

} // namespace

} // namespace test_data_messenger
