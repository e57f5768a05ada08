// Data-change records and their message.
#include <gtest/gtest.h>

#include "wordproc/store/data-change.h"

namespace {

// Checks how data-change records widen, how a message finds or creates them per domain and text
// box, and how it shifts, combines and sorts them. The message hands out pointers to its own
// records, and the tests both fill in and read records through them, so a later call on the
// message shows up in a pointer fetched earlier. The holder gives back the reference that came
// with construction on each way out of a test, including an early return from a failed ASSERT.
struct MessageHolder {
    DDataChangeMessage* m = new DDataChangeMessage();
    ~MessageHolder() { m->Release(); }
};

// Union changes the left record: starts and low take the smaller value, ends and high the larger.
// In the overlap case, pre-edit 5 to 10 with 8 to 20 gives 5 to 20, and post-edit 5 to 12 with 2
// to 9 gives 2 to 12.
TEST(DataChange, UnionWidensAndReportsDifferentRegions) {
    struct Case {
        const char* name;
        DataChange a, b;
        ResultCode rc;
        uint32_t preStart, preEnd, postStart, postEnd, low, high;
    };
    // Both sides get the same delta, flags and count, which makes the three rules tell apart
    // afterwards: deltas add up to 4, flags are or-ed and stay 1, and the count drops from 9 to 0.
    auto make = [](DomainType d, int32_t tb, uint32_t ps, uint32_t pe, uint32_t qs, uint32_t qe,
                   uint32_t lo, uint32_t hi) {
        DataChange c(d);
        c.textBox = tb;
        c.preStart = ps, c.preEnd = pe, c.postStart = qs, c.postEnd = qe, c.low = lo, c.high = hi;
        c.delta = 2, c.flags = 1, c.count = 9;
        return c;
    };
    // An unset bound takes no part in the comparison, on whichever side it stands; it survives
    // only when both sides are unset.
    const uint32_t U = kUnsetCp;
    const Case cases[] = {
        {"overlap", make(kDomainMain, kNoTextBox, 5, 10, 5, 12, 3, 7),
         make(kDomainMain, kNoTextBox, 8, 20, 2, 9, 1, 9), 0, 5, 20, 2, 12, 1, 9},
        {"unset values give way to set ones", make(kDomainMain, kNoTextBox, U, U, U, U, U, U),
         make(kDomainMain, kNoTextBox, 8, 20, 2, 9, 4, 6), 0, 8, 20, 2, 9, 4, 6},
        {"set values stay against unset ones", make(kDomainMain, kNoTextBox, 8, 20, 2, 9, 4, 6),
         make(kDomainMain, kNoTextBox, U, U, U, U, U, U), 0, 8, 20, 2, 9, 4, 6},
        {"other domain still widens", make(kDomainMain, kNoTextBox, 5, 10, 5, 10, U, U),
         make(kDomainFootnotes, kNoTextBox, 1, 3, 1, 3, U, U), kErrBadArgument, 1, 10, 1, 10, U, U},
        {"other text box", make(kDomainTextBoxes, 1, 5, 10, 5, 10, U, U),
         make(kDomainTextBoxes, 2, 6, 30, 6, 30, U, U), kErrBadArgument, 5, 30, 5, 30, U, U},
    };
    // Taken by value because Union writes into the left record and the table is const. An error
    // code does not mean the record is unchanged: regions that differ are reported and widened all
    // the same.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.Union(c.b), c.rc);
        EXPECT_EQ(c.a.preStart, c.preStart);
        EXPECT_EQ(c.a.preEnd, c.preEnd);
        EXPECT_EQ(c.a.postStart, c.postStart);
        EXPECT_EQ(c.a.postEnd, c.postEnd);
        EXPECT_EQ(c.a.low, c.low);
        EXPECT_EQ(c.a.high, c.high);
        EXPECT_EQ(c.a.delta, 4);
        EXPECT_EQ(c.a.flags, 1u);
        EXPECT_EQ(c.a.count, 0u);
    }
}

TEST(DataChangeMessage, ListsPerDomainAndBadArguments) {
    MessageHolder h;
    DataChange* c = nullptr;
    EXPECT_EQ(h.m->GetType(), WordMessage::kDataChange);
    // Without the create argument an empty list is an error; the lookup adds nothing.
    EXPECT_EQ(h.m->GetDataChangeForDomainAndIndex(kDomainMain, 0, &c), kErrBadArgument);
    EXPECT_EQ(h.m->GetDataChangeForDomainAndIndex(DomainType(7), 0, true, &c), kErrBadArgument);
    EXPECT_EQ(h.m->GetDataChangeForDomainAndIndex(kDomainMain, 0, true, nullptr), kErrBadArgument);
    ASSERT_EQ(h.m->GetDataChangeForDomainAndIndex(kDomainComments, 0, true, &c), 0u);
    EXPECT_EQ(c->domain, kDomainComments);
    EXPECT_EQ(c->preStart, kUnsetCp);
    EXPECT_EQ(c->textBox, kNoTextBox);
    EXPECT_EQ(h.m->GetNumChangesForDomain(kDomainComments), 1u);
    // The refused calls above, one of which asked for creation with a null result pointer, left no
    // record behind in the main domain.
    EXPECT_EQ(h.m->GetNumChangesForDomain(kDomainMain), 0u);
    // Flags gather on the record that already exists: 2 and then 1 read as 3 through the pointer
    // fetched before.
    ASSERT_EQ(h.m->AddFlagForDomain(kDomainComments, 2), 0u);
    ASSERT_EQ(h.m->AddFlagForDomain(kDomainComments, 1), 0u);
    EXPECT_EQ(c->flags, 3u);
    h.m->SetFlags(0x40);
    h.m->SetKind(255);
    // Resets the message's own flags and kind as well as emptying the lists, so c is not read
    // after this.
    h.m->InitDataChanges();
    EXPECT_EQ(h.m->GetFlags(), 0u);
    EXPECT_EQ(h.m->GetKind(), 0u);
    EXPECT_EQ(h.m->GetNumChangesForDomain(kDomainComments), 0u);
}

TEST(DataChangeMessage, TextBoxRecords) {
    MessageHolder h;
    DataChange* first = nullptr;
    // An unset text-box record of the text-box domain is taken over by the first text box.
    ASSERT_EQ(h.m->GetLastDataChangeForDomain(kDomainTextBoxes, &first), 0u);
    DataChange* got = nullptr;
    ASSERT_EQ(h.m->GetLastDataChangeForTextboxId(4, kDomainTextBoxes, &got), 0u);
    EXPECT_EQ(got, first);
    EXPECT_EQ(got->textBox, 4);
    // Box 4 has claimed the only record, so box 6 gets a new one.
    ASSERT_EQ(h.m->GetLastDataChangeForTextboxId(6, kDomainTextBoxes, &got), 0u);
    EXPECT_NE(got, first);
    EXPECT_EQ(h.m->GetNumChangesForDomain(kDomainTextBoxes), 2u);

    // Box 4 holds [10, 20], box 6 [30, 40] with +3 already; box 4 grows by 5.
    ASSERT_EQ(h.m->StoreInitialSelection(kDomainTextBoxes, 4, 10, 20), 0u);
    ASSERT_EQ(h.m->StoreInitialSelection(kDomainTextBoxes, 6, 30, 40), 0u);
    // This records an amount without moving the range: after box 4 grows by 5, box 6 stands at 35
    // to 45, with the 3 not added.
    ASSERT_EQ(h.m->UpdateDelta(kDomainTextBoxes, 6, 3), 0u);
    ASSERT_EQ(h.m->UpdatePostEditRangeByDelta(kDomainTextBoxes, 4, 5), 0u);
    EXPECT_EQ(first->postEnd, 25u);
    EXPECT_EQ(got->postStart, 35u);
    EXPECT_EQ(got->postEnd, 45u);
    // Box 6 shrinks by 12: its end passes its start and they change places; box 4 lies before
    // it, so box 6's pre-edit range comes down by box 4's delta.
    ASSERT_EQ(h.m->UpdateDelta(kDomainTextBoxes, 4, 5), 0u);
    ASSERT_EQ(h.m->UpdatePostEditRangeByDelta(kDomainTextBoxes, 6, -12), 0u);
    EXPECT_EQ(got->postStart, 33u);
    EXPECT_EQ(got->postEnd, 35u);
    EXPECT_EQ(got->preStart, 25u);
    EXPECT_EQ(got->preEnd, 35u);
}

TEST(DataChangeMessage, CombiningAndSorting) {
    MessageHolder h;
    // The post-edit range gets the same length as the pre-edit one, so the records differ only in
    // where they lie.
    auto add = [&](uint32_t s, uint32_t e, uint32_t ps) {
        DataChange* c = nullptr;
        EXPECT_EQ(h.m->AddDataChangeForDomain(kDomainMain, &c), 0u);
        c->preStart = s, c->preEnd = e, c->postStart = ps, c->postEnd = ps + (e - s);
        return c;
    };
    bool needNew = false;
    DataChange* out = nullptr;
    EXPECT_EQ(h.m->ConditionallyCombineDataChanges(kDomainMain, 1, 2, &needNew, &out), 0u);
    EXPECT_TRUE(needNew) << "nothing to combine with";

    DataChange* a = add(10, 12, 10);
    add(14, 16, 14);
    DataChange* last = add(30, 40, 30);
    EXPECT_EQ(h.m->ConditionallyCombineDataChanges(kDomainMain, 32, 38, &needNew, &out), 0u);
    EXPECT_FALSE(needNew);
    EXPECT_EQ(h.m->ConditionallyCombineDataChanges(kDomainMain, 30, 50, &needNew, &out), 0u);
    EXPECT_FALSE(needNew) << "starts where the last starts";
    // The range 8 to 20 covers the records at 10 to 12 and 14 to 16. Both fold into the first,
    // which widens to 8 to 20, and the count falls from three to two; the record at 30 is out of
    // reach.
    EXPECT_EQ(h.m->ConditionallyCombineDataChanges(kDomainMain, 8, 20, &needNew, &out), 0u);
    EXPECT_FALSE(needNew);
    EXPECT_EQ(out, a);
    EXPECT_EQ(h.m->GetNumChangesForDomain(kDomainMain), 2u);
    EXPECT_EQ(a->preStart, 8u);
    EXPECT_EQ(a->postEnd, 20u);
    EXPECT_EQ(h.m->ConditionallyCombineDataChanges(kDomainMain, 100, 120, &needNew, &out), 0u);
    EXPECT_TRUE(needNew);

    // Starts at 8 like the widened record, so only its post-edit start of 2 can decide the order.
    DataChange* b = add(8, 9, 2);
    h.m->SortChangesForBroadcast();
    DataChange* order[3] = {};
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_EQ(h.m->GetDataChangeForDomainAndIndex(kDomainMain, i, &order[i]), 0u);
    EXPECT_EQ(order[0], b) << "equal pre-edit starts: the smaller post-edit start first";
    EXPECT_EQ(order[1], a);
    EXPECT_EQ(order[2], last);
}

} // namespace
