// The data messenger: notices to every data object in slot order.
#include "wordproc/store/data-messenger.h"

#include "wordproc/store/store-messages.h"
#include "wordproc/store/store-result.h"

// The array is not copied: it must outlive its use here, and a slot filled or cleared later is
// seen by the next notice. A null array gives a count of 0, so every loop below does nothing.
void DDataMessenger::Init(DDataObject** objects, unsigned count) {
    m_objects = objects;
    m_count = objects ? count : 0;
}

// Objects visited before a failure have already acted on the notice, and those after it never hear
// of it; nothing is rolled back here.
template <typename Call> ResultCode DDataMessenger::SendToAll(Call call) {
    for (unsigned i = 0; i < m_count; ++i) {
        if (m_objects[i])
            OSTX_TRY(call(m_objects[i]));
    }
    return kResultOk;
}

ResultCode DDataMessenger::SendCheckDataNotification() {
    return SendToAll([](DDataObject* o) { return o->CheckData(); });
}
ResultCode DDataMessenger::SendFlushChangeFileNotification() {
    return SendToAll([](DDataObject* o) { return o->FlushChangeFile(); });
}
ResultCode DDataMessenger::SendResetChangeFileNotification() {
    return SendToAll([](DDataObject* o) { return o->ResetChangeFile(); });
}
ResultCode DDataMessenger::SendTruncateChangeFileNotification() {
    return SendToAll([](DDataObject* o) { return o->TruncateChangeFile(); });
}
// Objects are visited in the same forward order for undo as for redo, so the saved state, in the
// last slot, moves its counters after the others have looked for their stamps.
ResultCode DDataMessenger::SendUndoNotification() {
    return SendToAll([](DDataObject* o) { return o->Undo(); });
}
ResultCode DDataMessenger::SendRedoNotification() {
    return SendToAll([](DDataObject* o) { return o->Redo(); });
}
ResultCode DDataMessenger::SendUnLoadNotification(bool deleteFiles) {
    return SendToAll([deleteFiles](DDataObject* o) { return o->UnLoad(deleteFiles); });
}
ResultCode DDataMessenger::SendShiftNotification(unsigned position, int delta,
                                                 const IZuvShiftStream* stream) {
    return SendToAll([=](DDataObject* o) { return o->ShiftDataPosition(position, delta, stream); });
}
ResultCode DDataMessenger::SendFlushNotification() {
    return SendToAll([](DDataObject* o) { return o->Flush(); });
}
ResultCode DDataMessenger::SendStartChangeNotification() {
    return SendToAll([](DDataObject* o) { return o->StartChange(); });
}
ResultCode DDataMessenger::SendEndChangeNotification() {
    return SendToAll([](DDataObject* o) { return o->EndChange(); });
}

// Verify returns nothing, so this loop cannot use SendToAll and has no early stop.
void DDataMessenger::SendVerifyNotification() {
    for (unsigned i = 0; i < m_count; ++i) {
        if (m_objects[i])
            m_objects[i]->Verify();
    }
}

// Clearing each slot lets later notices skip it and makes a second call harmless. The array itself
// stays with the caller.
void DDataMessenger::DestroyObjects() {
    for (unsigned i = 0; i < m_count; ++i) {
        delete m_objects[i];
        m_objects[i] = nullptr;
    }
}

ResultCode DDataMessenger::HandleMessage(unsigned /*channel*/, IMessage* message) {
    if (!message)
        return kErrBadArgument;
    switch (message->GetType()) {
    // The message type is what justifies the downcast, so a kShift message must really be a
    // DShiftNotifyMessage.
    case WordMessage::kShift: {
        auto* shift = static_cast<DShiftNotifyMessage*>(message);
        return SendShiftNotification(shift->GetPosition(), shift->GetDelta(), shift->GetStream());
    }
    case WordMessage::kSize:
        return kResultOk; // sizes are the FIB's business
    case WordMessage::kFlush:
        return SendFlushNotification();
    case WordMessage::kStartChange:
        return SendStartChangeNotification();
    case WordMessage::kEndChange:
        return SendEndChangeNotification();
    // Undo, redo, unload and the change-file notices have no message type here; they are sent by
    // calling their Send methods directly.
    default:
        return kErrWordStoreUnknownMessage;
    }
}
