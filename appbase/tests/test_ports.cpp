/*
 * Checks the in-memory versions of the scheduler, alerts, notification centre and user defaults,
 * each test building its own object and driving it by hand. Tasks run only while a test advances
 * the clock, and alerts are answered only when a test presses or dismisses them, so each callback
 * happens at a known point. The callbacks append to a local log, and comparing the whole log
 * checks order and content together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/notifications.h"
#include "appbase/property-value.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"

namespace ports_test {

TEST(ManualScheduler, RunsDueTasksInOrderAtTheirTimes) {
    ManualScheduler s(100);
    std::vector<std::string> log;
    s.After(50, [&] { log.push_back("b@" + std::to_string(s.NowMs())); });
    s.After(10, [&] { log.push_back("a@" + std::to_string(s.NowMs())); });
    s.After(50, [&] { log.push_back("c@" + std::to_string(s.NowMs())); });
    auto gone = s.After(20, [&] { log.push_back("cancelled"); });
    s.Cancel(gone);
    // The clock starts at 100, so the tasks are due at 150, 110 and 150. Advancing 49 reaches 149
    // and runs only the one due at 110; one more unit reaches 150 and runs the other two in the
    // order they were scheduled.
    EXPECT_EQ(s.Advance(49), 1);
    EXPECT_EQ(s.NowMs(), 149);
    EXPECT_EQ(s.Advance(1), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"a@110", "b@150", "c@150"}));
    EXPECT_EQ(s.Pending(), 0u);
}

TEST(ManualScheduler, RepeatingTaskRunsEachIntervalAndMayCancelItself) {
    ManualScheduler s;
    int runs = 0;
    // The id is declared before the task because the lambda captures it by reference and needs its
    // final value when it cancels itself on the third run.
    IScheduler::TaskId id = IScheduler::kNoTask;
    id = s.Every(10, [&] {
        if (++runs == 3)
            s.Cancel(id);
    });
    // A task scheduled from a task with delay 0 runs in the same advance, never inside After.
    bool inner = false;
    s.After(5, [&] { s.After(0, [&] { inner = true; }); });
    // Five runs are counted: the outer task and the inner one it schedules, both at 5, then the
    // repeating task at 10, 20 and 30, where it cancels itself.
    EXPECT_EQ(s.Advance(100), 5);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(inner);
    EXPECT_EQ(s.NextDue(), -1);
}

TEST(RecordingAlerts, AnswersLaterWithTagAndIndexOrDismissed) {
    RecordingAlerts alerts;
    std::vector<std::pair<int, int>> answers;
    AlertRequest r;
    r.tag = 4017;
    r.buttons = {"OK"};
    auto first = alerts.Show(r, [&](int tag, int index) { answers.push_back({tag, index}); });
    r.tag = 3000;
    alerts.Show(r, [&](int tag, int index) { answers.push_back({tag, index}); });
    EXPECT_TRUE(answers.empty()); // never answered inside Show
    // The same request object was reused with a new tag, so each alert must have kept the tag it
    // was shown with. Alerts can be answered out of order: the later one goes first here.
    EXPECT_TRUE(alerts.PressTagged(3000, 0));
    alerts.Dismiss(first);
    alerts.Dismiss(first); // a second dismissal is ignored
    EXPECT_FALSE(alerts.Press(0));
    EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{3000, 0}, {4017, kAlertDismissed}}));
}

TEST(NotificationCenter, DeliversByNameAndSenderAndSurvivesRemovalInsideAPost) {
    NotificationCenter center;
    int sender = 0;
    int other = 0;
    std::vector<std::string> seen;
    NotificationCenter::ObserverId second = 0;
    center.AddObserver(kBrommelFileWasSavedNotification, nullptr, [&](const Notification& n) {
        seen.push_back("any:" + n.userInfo.at(kBrommelFileWasSavedFilePathKey).AsString());
        // The id is captured by reference because the second observer is registered only
        // afterwards. The second post removes the same id again, which must change nothing.
        center.RemoveObserver(second); // the later observer must not run any more
    });
    second = center.AddObserver(kBrommelFileWasSavedNotification, &sender,
                                [&](const Notification&) { seen.push_back("sender"); });
    center.AddObserver(kDesktopAccountDeletedNotification, nullptr,
                       [&](const Notification& n) { seen.push_back(n.name); });
    center.Post(kBrommelFileWasSavedNotification, &sender,
                {{kBrommelFileWasSavedFilePathKey, "/d/a.doc"}});
    center.Post(kBrommelFileWasSavedNotification, &other,
                {{kBrommelFileWasSavedFilePathKey, "/d/b.doc"}});
    center.Post(kDesktopAccountDeletedNotification);
    EXPECT_EQ(seen, (std::vector<std::string>{"any:/d/a.doc", "any:/d/b.doc",
                                              kDesktopAccountDeletedNotification}));
    EXPECT_EQ(center.ObserverCount(), 2u);
}

TEST(MemoryUserDefaults, StoredValuesWinOverFallbacksAndMissingKeysReadEmpty) {
    MemoryUserDefaults d;
    d.RegisterDefaults({{"flag", "YES"}, {"n", 7}});
    EXPECT_TRUE(d.GetBool("flag"));
    EXPECT_EQ(d.GetInt("n"), 7);
    EXPECT_TRUE(d.Keys().empty()); // fallbacks are not stored
    d.Set("flag", "NO");
    d.Set("list", PropertyValue::Array{"a", "b"});
    EXPECT_FALSE(d.GetBool("flag"));
    EXPECT_EQ(d.GetArray("list").size(), 2u);
    // Removing a key drops only the stored value, so the registered fallback shows through again.
    d.Remove("flag");
    EXPECT_TRUE(d.GetBool("flag"));
    EXPECT_EQ(d.GetString("missing"), "");
    EXPECT_EQ(d.GetInt("missing"), 0);
    EXPECT_FALSE(d.GetBool("missing"));
    EXPECT_TRUE(d.GetDict("list").empty()); // the wrong kind reads empty
}

} // namespace ports_test
