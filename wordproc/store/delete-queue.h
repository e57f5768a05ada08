// Collects requests to delete sub-document text raised while entries are deleted, merging
// requests of the same domain, for the model to carry out once the edit is done.
#pragma once

#include "core/messages.h"

class DDeleteQueue : public DMessageQueue {
public:
    /// Merges the request into a queued one of the same domain and kind, or queues it.
    /// kErrBadArgument for a null message or one that is not a delete request.
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;
};
