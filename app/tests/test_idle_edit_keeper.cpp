// The recovery keep waits for a pause in the typing: a second after the last edit, once per
// pause, again shortly while the document is busy, and never after its task was cancelled.
#include "app/document/idle-edit-keeper.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace idle_edit_keeper_test {

/// A clock and task list moved by hand.
struct Clock {
    int64_t now = 0;
    std::multimap<int64_t, std::function<void()>> tasks;
    void RunUntil(int64_t until) {
        while (!tasks.empty() && tasks.begin()->first <= until) {
            auto next = tasks.begin();
            now = next->first;
            std::function<void()> task = std::move(next->second);
            tasks.erase(next);
            task();
        }
        now = until;
    }
};

struct Keeper {
    Clock clock;
    std::vector<int64_t> keeps;
    std::vector<IdleEditKeeper::Outcome> answers; // taken from the front; kDone when empty
    IdleEditKeeper keeper{[this] { return clock.now; },
                          [this](int64_t delay, std::function<void()> task) {
                              clock.tasks.emplace(clock.now + delay, std::move(task));
                          },
                          [this] {
                              keeps.push_back(clock.now);
                              if (answers.empty())
                                  return IdleEditKeeper::Outcome::kDone;
                              const IdleEditKeeper::Outcome answer = answers.front();
                              answers.erase(answers.begin());
                              return answer;
                          }};
    void EditAt(int64_t at) {
        clock.RunUntil(at);
        keeper.EditMade();
    }
};

TEST(IdleEditKeeper, KeepsOnceASecondAfterTheLastEditOfARun) {
    Keeper k;
    for (int64_t at : {0, 300, 700, 1500})
        k.EditAt(at);
    k.clock.RunUntil(10000);
    EXPECT_EQ(k.keeps, std::vector<int64_t>{2500});
    // A later run is kept after its own pause; no timer is left behind.
    k.EditAt(20000);
    k.clock.RunUntil(30000);
    EXPECT_EQ(k.keeps, (std::vector<int64_t>{2500, 21000}));
    EXPECT_TRUE(k.clock.tasks.empty());
}

TEST(IdleEditKeeper, ABusyDocumentIsAskedAgainShortly) {
    Keeper k;
    k.answers = {IdleEditKeeper::Outcome::kBusy, IdleEditKeeper::Outcome::kBusy};
    k.EditAt(0);
    k.clock.RunUntil(10000);
    EXPECT_EQ(k.keeps, (std::vector<int64_t>{1000, 1250, 1500}));
}

TEST(IdleEditKeeper, ACancelledKeepIsArmedAgainByTheNextEdit) {
    Keeper k;
    k.EditAt(0);
    // The screen cancels its tasks (a suspension, a close): the scheduled keep is gone.
    k.clock.tasks.clear();
    k.keeper.Disarm();
    k.EditAt(5000);
    k.clock.RunUntil(10000);
    EXPECT_EQ(k.keeps, std::vector<int64_t>{6000});
}

} // namespace idle_edit_keeper_test
