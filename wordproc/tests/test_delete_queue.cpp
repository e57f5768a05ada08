// Merging of delete requests in the delete queue.
#include <gtest/gtest.h>

#include "wordproc/store/delete-queue.h"
#include "wordproc/store/store-messages.h"

namespace test_delete_queue {

namespace {

// Checks how the delete queue folds requests together and what it turns away. Table rows become
// messages, go through the queue, and are drained back into plain rows for comparison. Requests of
// one type and domain leave as a single message that spans the lowest start to the highest end, or
// that lists the text-box identifiers; those of different domains stay apart in the order sent.
// References are counted: the sender drops its own after sending, and draining drops the one
// handed over by the queue.
struct Request {
    uint32_t type;
    DomainType domain;
    // For a text-box request, start carries the identifier and end is unused.
    uint32_t start, end;
    uint32_t firstSection; // header requests
};

// The caller owns the reference that comes with the new message and must release it. The row's
// domain is not passed to a header request, which still reports the header domain when drained.
IMessage* Make(const Request& r) {
    if (r.type == WordMessage::kDeleteHeader) {
        auto* m = new DDeleteHeaderMessage();
        m->SetStartCp(r.start);
        m->SetEndCp(r.end);
        m->SetFirstSection(r.firstSection);
        return m;
    }
    if (r.type == WordMessage::kDeleteTxbx) {
        auto* m = new DDeleteTxbxMessage(r.domain);
        EXPECT_EQ(m->GetTextBoxIds().AddItem(r.start), 0u);
        return m;
    }
    auto* m = new DDeleteMessage();
    m->SetDomain(r.domain);
    m->SetStartCp(r.start);
    m->SetEndCp(r.end);
    return m;
}

struct Queued {
    uint32_t type;
    DomainType domain;
    uint32_t start, end;
    uint32_t firstSection, sections; // header requests
    std::vector<uint32_t> ids;       // text-box requests
};

// Empties the queue, ending at the first PopFront that does not return 0. Fields that a message
// type lacks stay zero, so the expected rows hold zeros there too.
std::vector<Queued> Drain(DDeleteQueue& queue) {
    std::vector<Queued> out;
    IMessage* message = nullptr;
    while (queue.PopFront(nullptr, &message) == 0) {
        Queued q{message->GetType(),
                 static_cast<DDeleteMessageBase*>(message)->GetDomain(),
                 0,
                 0,
                 0,
                 0,
                 {}};
        if (q.type == WordMessage::kDeleteTxbx) {
            auto& ids = static_cast<DDeleteTxbxMessage*>(message)->GetTextBoxIds();
            for (unsigned i = 0; i < ids.GetCount(); ++i) {
                uint32_t id = 0;
                EXPECT_EQ(ids.GetItem(i, &id), 0u);
                q.ids.push_back(id);
            }
        } else {
            // Header requests take this branch as well: they share the range accessors and add the
            // section fields on top.
            auto* d = static_cast<DDeleteMessage*>(message);
            q.start = d->GetStartCp();
            q.end = d->GetEndCp();
            if (q.type == WordMessage::kDeleteHeader) {
                q.firstSection = static_cast<DDeleteHeaderMessage*>(message)->GetFirstSection();
                q.sections = static_cast<DDeleteHeaderMessage*>(message)->GetSectionCount();
            }
        }
        // A count of 0 shows that this was the last reference, so the queue kept none after
        // handing the message over.
        EXPECT_EQ(message->Release(), 0);
        out.push_back(q);
    }
    return out;
}

constexpr uint32_t kDel = WordMessage::kDelete;
constexpr uint32_t kHdr = WordMessage::kDeleteHeader;
constexpr uint32_t kTxbx = WordMessage::kDeleteTxbx;

TEST(DeleteQueue, MergesRequestsOfOneDomain) {
    struct Case {
        const char* name;
        std::vector<Request> sent;
        std::vector<Queued> queued;
    };
    // A gap between ranges is swallowed: 50 to 60 followed by 0 to 5 gives 0 to 60. For headers
    // the section count grows with each merge while the first section follows the lower range:
    // section 3 and then 2 gives first 2, count 2, but 3 and then 4 keeps first 3. The index is
    // unsigned, so it has nothing below 0 to move to. Identifiers are listed in the order sent.
    const Case cases[] = {
        {"later comment range sent first",
         {{kDel, kDomainComments, 20, 30, 0}, {kDel, kDomainComments, 10, 20, 0}},
         {{kDel, kDomainComments, 10, 30, 0, 0, {}}}},
        {"ranges in order",
         {{kDel, kDomainFootnotes, 10, 20, 0}, {kDel, kDomainFootnotes, 20, 25, 0}},
         {{kDel, kDomainFootnotes, 10, 25, 0, 0, {}}}},
        {"other domains stay apart",
         {{kDel, kDomainFootnotes, 10, 20, 0}, {kDel, kDomainEndnotes, 20, 25, 0}},
         {{kDel, kDomainFootnotes, 10, 20, 0, 0, {}}, {kDel, kDomainEndnotes, 20, 25, 0, 0, {}}}},
        {"a range well before the queued one never inverts it",
         {{kDel, kDomainComments, 50, 60, 0}, {kDel, kDomainComments, 0, 5, 0}},
         {{kDel, kDomainComments, 0, 60, 0, 0, {}}}},
        {"three requests, one queued",
         {{kDel, kDomainEndnotes, 5, 9, 0},
          {kDel, kDomainEndnotes, 9, 12, 0},
          {kDel, kDomainEndnotes, 0, 5, 0}},
         {{kDel, kDomainEndnotes, 0, 12, 0, 0, {}}}},
        {"header sections before",
         {{kHdr, kDomainHeaders, 40, 60, 3}, {kHdr, kDomainHeaders, 20, 40, 2}},
         {{kHdr, kDomainHeaders, 20, 60, 2, 2, {}}}},
        {"header sections after",
         {{kHdr, kDomainHeaders, 40, 60, 3}, {kHdr, kDomainHeaders, 60, 70, 4}},
         {{kHdr, kDomainHeaders, 40, 70, 3, 2, {}}}},
        {"header before the first section keeps index 0",
         {{kHdr, kDomainHeaders, 40, 60, 0}, {kHdr, kDomainHeaders, 20, 40, 0}},
         {{kHdr, kDomainHeaders, 20, 60, 0, 2, {}}}},
        {"text boxes list both identifiers",
         {{kTxbx, kDomainTextBoxes, 7, 0, 0}, {kTxbx, kDomainTextBoxes, 9, 0, 0}},
         {{kTxbx, kDomainTextBoxes, 0, 0, 0, 0, {7, 9}}}},
        {"header text boxes apart from main text boxes",
         {{kTxbx, kDomainTextBoxes, 7, 0, 0}, {kTxbx, kDomainHeaderTextBoxes, 9, 0, 0}},
         {{kTxbx, kDomainTextBoxes, 0, 0, 0, 0, {7}},
          {kTxbx, kDomainHeaderTextBoxes, 0, 0, 0, 0, {9}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new queue for each case, so no request can merge with one left over from the row
        // before.
        DDeleteQueue queue;
        for (const Request& r : c.sent) {
            IMessage* m = Make(r);
            ASSERT_EQ(queue.HandleMessage(WordChannel::kDelete, m), 0u);
            m->Release(); // the queue keeps its own reference when it queues
        }
        const auto got = Drain(queue);
        // Stops the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(got.size(), c.queued.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.queued[i].type);
            EXPECT_EQ(got[i].domain, c.queued[i].domain);
            EXPECT_EQ(got[i].start, c.queued[i].start);
            EXPECT_EQ(got[i].end, c.queued[i].end);
            EXPECT_EQ(got[i].firstSection, c.queued[i].firstSection);
            EXPECT_EQ(got[i].sections, c.queued[i].sections);
            EXPECT_EQ(got[i].ids, c.queued[i].ids);
        }
    }
}

// A message of another type and a null pointer get the same error, and neither is queued.
TEST(DeleteQueue, RefusesWhatIsNotADeleteRequest) {
    DDeleteQueue queue;
    auto* other = new DStartChangeNotifyMessage();
    EXPECT_EQ(queue.HandleMessage(WordChannel::kDelete, other), kErrBadArgument);
    EXPECT_EQ(queue.HandleMessage(WordChannel::kDelete, nullptr), kErrBadArgument);
    EXPECT_TRUE(queue.IsEmpty());
    // Reaching 0 here shows that the queue took no reference on the message it refused.
    EXPECT_EQ(other->Release(), 0);
}

TEST(DeleteQueue, ReachedThroughTheListenerManager) {
    DListenerManager listeners;
    DDeleteQueue queue;
    ASSERT_EQ(listeners.RegisterListener(WordChannel::kDelete, &queue), 0u);
    // Sends 10 to 20 and then 0 to 10, the later range first; they merge, which is why the count
    // below is 1 and not 2.
    for (uint32_t start : {10u, 0u}) {
        IMessage* m = Make({kDel, kDomainComments, start, start + 10, 0});
        ASSERT_EQ(listeners.BroadcastMessage(WordChannel::kDelete, m), 0u);
        m->Release();
    }
    EXPECT_EQ(queue.GetCount(), 1u);
    queue.Clear(); // the model discards requests raised by undo and redo
    EXPECT_TRUE(queue.IsEmpty());
}

} // namespace

} // namespace test_delete_queue
