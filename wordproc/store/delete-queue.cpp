// The delete queue: one request per domain, widened as further requests arrive.
#include "wordproc/store/delete-queue.h"

#include <algorithm>

#include "wordproc/store/store-messages.h"

namespace {

bool IsDeleteRequest(uint32_t type) {
    return type == WordMessage::kDelete || type == WordMessage::kDeleteTxbx ||
           type == WordMessage::kDeleteHeader;
}

// Widens the queued CP request by the new one. Requests normally arrive adjacent, in order or
// in reverse order; one that does neither still widens the queued range to cover both, never
// leaving an end before its start.
void MergeRange(DDeleteMessage* queued, const DDeleteMessage* request) {
    const bool isHeader = queued->GetType() == WordMessage::kDeleteHeader;
    auto* header = isHeader ? static_cast<DDeleteHeaderMessage*>(queued) : nullptr;
    if (request->GetEndCp() == queued->GetStartCp()) {
        queued->SetStartCp(request->GetStartCp());
        if (header) {
            if (header->GetFirstSection() > 0)
                header->SetFirstSection(header->GetFirstSection() - 1);
            header->SetSectionCount(header->GetSectionCount() + 1);
        }
        return;
    }
    queued->SetStartCp(std::min(queued->GetStartCp(), request->GetStartCp()));
    queued->SetEndCp(std::max(queued->GetEndCp(), request->GetEndCp()));
    if (header)
        header->SetSectionCount(header->GetSectionCount() + 1);
}

} // namespace

ResultCode DDeleteQueue::HandleMessage(unsigned channel, IMessage* message) {
    if (!message || !IsDeleteRequest(message->GetType()))
        return kErrBadArgument;
    auto* request = static_cast<DDeleteMessageBase*>(message);
    IMessage* found = FindQueued([request](unsigned, IMessage* queued) {
        // A request merges only with one of its own kind: their payloads differ.
        return queued->GetType() == request->GetType() &&
               static_cast<DDeleteMessageBase*>(queued)->GetDomain() == request->GetDomain();
    });
    if (!found)
        return DMessageQueue::HandleMessage(channel, message);

    if (message->GetType() == WordMessage::kDeleteTxbx) {
        // Senders put one identifier in a request; should one carry more, none is lost.
        auto& ids = static_cast<DDeleteTxbxMessage*>(request)->GetTextBoxIds();
        auto& target = static_cast<DDeleteTxbxMessage*>(found)->GetTextBoxIds();
        for (unsigned i = 0; i < ids.GetCount(); ++i) {
            uint32_t id = 0;
            OSTX_TRY(ids.GetItem(i, &id));
            OSTX_TRY(target.AddItem(id));
        }
        return kResultOk;
    }
    MergeRange(static_cast<DDeleteMessage*>(found), static_cast<DDeleteMessage*>(request));
    return kResultOk;
}
