/*
 * Checks how messages travel: DListenerManager calls the listeners of a channel at once, and
 * DMessageQueue keeps messages until they are popped. Recorder listeners write their calls into a
 * shared log, which shows order, repeats and early stops. CountedMessage shows who owns a
 * reference: a broadcast takes none, while the queue takes one and gives it up through PopFront,
 * Clear or its destructor. As the queue is itself a listener, registering it turns a broadcast
 * into a delayed delivery. The last test covers a timer manager that accepts timers but does not
 * run them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/timer.h"

namespace {

// Records each call into a shared log; optionally fails or runs an action while handling.
struct Recorder : IListener {
    Recorder(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    ResultCode HandleMessage(unsigned channel, IMessage* message) override {
        // An entry reads name:channel:type, such as "A:2005:14". A null message is logged with
        // type 0, so tests can broadcast without making one.
        log->push_back(name + ":" + std::to_string(channel) + ":" +
                       std::to_string(message ? message->GetType() : 0));
        // Runs after the entry is written and before the return, which puts any change to the
        // registry in the middle of the broadcast.
        if (action)
            action();
        return result;
    }
    std::string name;
    std::vector<std::string>* log;
    // Any other value makes the broadcast stop after this listener and return that value.
    ResultCode result = kResultOk;
    std::function<void()> action;
};

// Counts its own destruction so that reference counting is observable.
struct CountedMessage : DMessage {
    // A new message starts with one reference, owned by its creator. The counter behind the
    // pointer must outlive the message, whose destructor writes to it.
    CountedMessage(uint32_t type, int* deleted) : DMessage(type), deleted(deleted) {}
    ~CountedMessage() override { ++*deleted; }
    int* deleted;
};

} // namespace

TEST(Messages, BroadcastOrderAndFailure) {
    std::vector<std::string> log;
    Recorder a("A", &log), b("B", &log), c("C", &log), other("X", &log);
    DListenerManager m;
    // Registered out of channel order: the registry sorts by channel, keeping arrival order.
    ASSERT_EQ(m.RegisterListener(2005, &a), kResultOk);
    // This listener sits on 2006 and 2003, the channels around 2005, so a broadcast that ran past
    // either end of its range would leave an X in the log.
    ASSERT_EQ(m.RegisterListener(2006, &other), kResultOk);
    ASSERT_EQ(m.RegisterListener(2005, &b), kResultOk);
    ASSERT_EQ(m.RegisterListener(2003, &other), kResultOk);
    ASSERT_EQ(m.RegisterListener(2005, &c), kResultOk);
    int deleted = 0;
    auto* msg = new CountedMessage(14, &deleted);

    EXPECT_EQ(m.BroadcastMessage(2005, msg), kResultOk);
    EXPECT_EQ(log, (std::vector<std::string>{"A:2005:14", "B:2005:14", "C:2005:14"}));

    log.clear();
    // B fails, so C is not called and the sender gets B's code.
    b.result = 0x07370902;
    EXPECT_EQ(m.BroadcastMessage(2005, msg), 0x07370902u);
    EXPECT_EQ(log, (std::vector<std::string>{"A:2005:14", "B:2005:14"}));

    log.clear();
    // Channel 2004 falls between registered channels and 9999 lies beyond them all; neither is an
    // error.
    EXPECT_EQ(m.BroadcastMessage(2004, msg), kResultOk); // no listeners
    EXPECT_EQ(m.BroadcastMessage(9999, msg), kResultOk);
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(msg->GetRefCount(), 1); // the manager takes no reference
    msg->Release();
    EXPECT_EQ(deleted, 1);
}

TEST(Messages, RegistrationRules) {
    std::vector<std::string> log;
    Recorder a("A", &log), b("B", &log);
    DListenerManager m;
    EXPECT_EQ(m.RegisterListener(1, nullptr), kErrBadArgument);
    EXPECT_EQ(m.UnregisterListener(1, nullptr), kErrBadArgument);
    EXPECT_EQ(m.UnregisterListener(1, &a), kErrBadArgument);
    ASSERT_EQ(m.RegisterListener(1, &a), kResultOk);
    ASSERT_EQ(m.RegisterListener(1, &b), kResultOk);
    // The same listener may register twice on one channel. It is then called twice, in the places
    // where the two registrations stand.
    ASSERT_EQ(m.RegisterListener(1, &a), kResultOk);
    EXPECT_EQ(m.UnregisterListener(2, &a), kErrBadArgument); // wrong channel
    EXPECT_EQ(m.BroadcastMessage(1, nullptr), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"A:1:0", "B:1:0", "A:1:0"}));
    // One registration at a time, the oldest first.
    log.clear();
    // Removes the registration made before B's and keeps the later one, so A now comes after B.
    EXPECT_EQ(m.UnregisterListener(1, &a), kResultOk);
    EXPECT_EQ(m.BroadcastMessage(1, nullptr), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"B:1:0", "A:1:0"}));
    EXPECT_EQ(m.UnregisterListener(1, &a), kResultOk);
    EXPECT_EQ(m.UnregisterListener(1, &a), kErrBadArgument);
    // Both registrations of A are gone and the failed removals changed nothing, which leaves B's.
    EXPECT_EQ(m.GetCount(), 1u);
}

// Each case: listeners A, B, C on channel 5 (with Y on 3 and Z on 7), and A does something
// while it handles the broadcast.
namespace {
// Made anew for each case, so no log entries or actions carry over from one case to the next.
struct Cast {
    std::vector<std::string> log;
    Recorder a{"A", &log}, b{"B", &log}, c{"C", &log}, n{"N", &log}, y{"Y", &log}, z{"Z", &log};
};
} // namespace

// A broadcast has to keep its place while the registry changes under it. Additions or removals on
// a lower channel shift the entries, yet nobody may be skipped or called twice. A listener removed
// before its turn is not called, and one added to the same channel is still reached in the same
// broadcast.
TEST(Messages, BroadcastSurvivesChangesDuringTheCall) {
    struct Case {
        const char* what;
        std::function<void(DListenerManager&, Cast&)> act;
        std::vector<std::string> calls;
    } cases[] = {
        {"registers on a lower channel",
         [](auto& m, auto& s) { EXPECT_EQ(m.RegisterListener(2, &s.n), 0u); },
         {"A", "B", "C"}},
        {"registers on a higher channel",
         [](auto& m, auto& s) { EXPECT_EQ(m.RegisterListener(6, &s.n), 0u); },
         {"A", "B", "C"}},
        {"registers on the same channel: the newcomer is called last",
         [](auto& m, auto& s) { EXPECT_EQ(m.RegisterListener(5, &s.n), 0u); },
         {"A", "B", "C", "N"}},
        {"unregisters itself",
         [](auto& m, auto& s) { EXPECT_EQ(m.UnregisterListener(5, &s.a), 0u); },
         {"A", "B", "C"}},
        {"unregisters the next one",
         [](auto& m, auto& s) { EXPECT_EQ(m.UnregisterListener(5, &s.b), 0u); },
         {"A", "C"}},
        {"unregisters a listener of a lower channel",
         [](auto& m, auto& s) { EXPECT_EQ(m.UnregisterListener(3, &s.y), 0u); },
         {"A", "B", "C"}},
        {"re-registers itself on its own channel",
         [](auto& m, auto& s) {
             EXPECT_EQ(m.UnregisterListener(5, &s.a), 0u);
             // The new registration goes to the end of the channel, behind C, so the running
             // broadcast reaches A a second time.
             EXPECT_EQ(m.RegisterListener(5, &s.a), 0u);
         },
         {"A", "B", "C", "A"}},
        {"unregisters everyone on the channel",
         [](auto& m, auto& s) {
             EXPECT_EQ(m.UnregisterListener(5, &s.a), 0u);
             EXPECT_EQ(m.UnregisterListener(5, &s.b), 0u);
             // Nobody is left to call, and the broadcast still returns success.
             EXPECT_EQ(m.UnregisterListener(5, &s.c), 0u);
         },
         {"A"}},
    };
    for (const auto& c : cases) {
        Cast s;
        DListenerManager m;
        // Y comes before the channel in the registry and Z after it. Neither may be called,
        // whatever A does.
        EXPECT_EQ(m.RegisterListener(3, &s.y), 0u);
        EXPECT_EQ(m.RegisterListener(5, &s.a), 0u);
        EXPECT_EQ(m.RegisterListener(5, &s.b), 0u);
        EXPECT_EQ(m.RegisterListener(5, &s.c), 0u);
        EXPECT_EQ(m.RegisterListener(7, &s.z), 0u);
        bool once = false;
        s.a.action = [&] {
            // Without this guard the case that registers A again would never end, since each call
            // of A would add another one.
            if (!once) {
                once = true;
                c.act(m, s);
            }
        };
        EXPECT_EQ(m.BroadcastMessage(5, nullptr), kResultOk) << c.what;
        std::vector<std::string> names;
        for (const auto& entry : s.log)
            names.push_back(entry.substr(0, 1));
        EXPECT_EQ(names, c.calls) << c.what;
    }

    // A listener late in the channel removes an earlier one and a lower channel's listener.
    std::vector<std::string> log;
    Recorder a("A", &log), b("B", &log), cc("C", &log), y("Y", &log);
    DListenerManager m;
    EXPECT_EQ(m.RegisterListener(3, &y), 0u);
    EXPECT_EQ(m.RegisterListener(5, &a), 0u);
    EXPECT_EQ(m.RegisterListener(5, &b), 0u);
    EXPECT_EQ(m.RegisterListener(5, &cc), 0u);
    // Two entries before the current one vanish at once, so the place of C moves by two. It must
    // still be called, and just once.
    b.action = [&] {
        EXPECT_EQ(m.UnregisterListener(3, &y), 0u);
        EXPECT_EQ(m.UnregisterListener(5, &a), 0u);
    };
    EXPECT_EQ(m.BroadcastMessage(5, nullptr), kResultOk);
    EXPECT_EQ(log, (std::vector<std::string>{"A:5:0", "B:5:0", "C:5:0"}));
    // The last listener removing itself ends the broadcast with success.
    log.clear();
    // Y and A are no longer registered, so running this action again would fail its own checks.
    b.action = nullptr;
    cc.action = [&] { EXPECT_EQ(m.UnregisterListener(5, &cc), 0u); };
    EXPECT_EQ(m.BroadcastMessage(5, nullptr), kResultOk);
    EXPECT_EQ(log, (std::vector<std::string>{"B:5:0", "C:5:0"}));
}

TEST(Messages, QueueHoldsItsOwnReference) {
    int deleted = 0;
    DMessageQueue q;
    EXPECT_TRUE(q.IsEmpty());
    auto* msg = new CountedMessage(7, &deleted);
    ASSERT_EQ(q.HandleMessage(2002, msg), kResultOk);
    msg->Release(); // the sender lets go; the queue still holds it
    EXPECT_EQ(deleted, 0);
    unsigned channel = 0;
    IMessage* popped = nullptr;
    // The queue's reference passes to the caller, who must release it. That is why the message is
    // still alive after the pop and is deleted by the Release below.
    ASSERT_EQ(q.PopFront(&channel, &popped), kResultOk);
    EXPECT_EQ(channel, 2002u);
    EXPECT_EQ(popped->GetType(), 7u);
    EXPECT_EQ(deleted, 0);
    popped->Release();
    EXPECT_EQ(deleted, 1);

    EXPECT_EQ(q.PopFront(&channel, &popped), kErrIndexPastEnd);
    // The queue is empty here too, so the missing output pointer is checked before emptiness.
    EXPECT_EQ(q.PopFront(&channel, nullptr), kErrBadArgument);
    EXPECT_EQ(q.HandleMessage(1, nullptr), kErrBadArgument);

    // Arrival order; Clear releases each queued message once.
    deleted = 0;
    for (uint32_t t = 1; t <= 3; ++t) {
        auto* m = new CountedMessage(t, &deleted);
        EXPECT_EQ(q.HandleMessage(100 + t, m), 0u);
        m->Release();
    }
    // The channel may be left out by passing null, but the message pointer may not.
    ASSERT_EQ(q.PopFront(nullptr, &popped), kResultOk);
    EXPECT_EQ(popped->GetType(), 1u);
    popped->Release();
    EXPECT_EQ(q.GetCount(), 2u);
    q.Clear();
    // One message was released by the test after its pop and two by Clear.
    EXPECT_EQ(deleted, 3);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(Messages, QueueAsListenerDefersBroadcasts) {
    int deleted = 0; // outlives the queue, whose destructor releases into it
    DListenerManager m;
    DMessageQueue q;
    ASSERT_EQ(m.RegisterListener(2005, &q), kResultOk);
    auto* msg = new CountedMessage(14, &deleted);
    // The queue takes its reference while handling the broadcast, so the sender can release its
    // own right afterwards.
    EXPECT_EQ(m.BroadcastMessage(2005, msg), kResultOk);
    msg->Release();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(q.GetCount(), 1u);
    // The destructor of the queue releases what it still holds (checked by ASan for leaks).
}

// Starting and stopping report success although no timer is ever set up. Callers therefore cannot
// rely on the id, which stays as it was, nor on a callback.
TEST(Timers, AcceptedButNeverActive) {
    struct Callback : ITimerManagerCallback {
        void TimerCallback(unsigned, void*) override { ++calls; }
        int calls = 0;
    } cb;
    DTimerManagerCocoaTouch timers("cursor");
    unsigned id = 12345;
    EXPECT_EQ(timers.StartTimer(10, &cb, nullptr, &id), kResultOk);
    EXPECT_EQ(id, 12345u); // not written
    // The second form takes a plain function instead of a callback object and behaves the same.
    EXPECT_EQ(timers.StartTimer(
                  10, [](unsigned, void*) {}, nullptr, &id),
              kResultOk);
    bool active = true;
    EXPECT_EQ(timers.IsActiveTimer(id, &active), kResultOk);
    EXPECT_FALSE(active);
    EXPECT_EQ(timers.IsActiveTimer(id, nullptr), 0x07371502u);
    // Stopping an id that was never handed out is no error.
    EXPECT_EQ(timers.StopTimer(id), kResultOk);
    EXPECT_EQ(cb.calls, 0);
}
