// Engine messages, the listener registry and the message queue.
#include "core/messages.h"

int32_t DMessage::Release() {
    int32_t count = --m_refCount;
    if (count <= 0)
        delete this;
    return count;
}

int DListenerFindCompare(const ListenerStorageType& a, const ListenerStorageType& b) {
    if (a.channel < b.channel)
        return -1;
    return a.channel > b.channel ? 1 : 0;
}

DListenerManager::DListenerManager() {
    m_listeners.Init();
}

DListenerManager::~DListenerManager() {
    m_listeners.Clear();
}

ResultCode DListenerManager::RegisterListener(unsigned channel, IListener* listener) {
    if (!listener)
        return kErrBadArgument;
    ListenerStorageType item{channel, listener, m_nextSerial};
    OSTX_TRY(m_listeners.AddItem(item, DListenerFindCompare));
    ++m_nextSerial;
    return kResultOk;
}

ResultCode DListenerManager::UnregisterListener(unsigned channel, IListener* listener) {
    if (!listener)
        return kErrBadArgument;
    ListenerStorageType key{channel, nullptr, 0};
    unsigned index = 0;
    if (!m_listeners.BinarySearch(DListenerFindCompare, key, &index))
        return kErrBadArgument;
    for (unsigned i = index; i < m_listeners.GetCount(); ++i) {
        ListenerStorageType item;
        OSTX_TRY(m_listeners.GetItem(i, &item));
        if (item.channel != channel)
            break;
        if (item.listener == listener)
            return m_listeners.DeleteItem(i);
    }
    return kErrBadArgument;
}

ResultCode DListenerManager::BroadcastMessage(unsigned channel, IMessage* message) {
    const ListenerStorageType key{channel, nullptr, 0};
    unsigned index = 0;
    if (!m_listeners.BinarySearch(DListenerFindCompare, key, &index))
        return kResultOk;
    while (index < m_listeners.GetCount()) {
        ListenerStorageType item;
        OSTX_TRY(m_listeners.GetItem(index, &item));
        if (item.channel != channel)
            return kResultOk;
        OSTX_TRY(item.listener->HandleMessage(channel, message));

        ListenerStorageType after{};
        if (index < m_listeners.GetCount())
            OSTX_TRY(m_listeners.GetItem(index, &after));
        if (index < m_listeners.GetCount() && after.serial == item.serial) {
            ++index;
            continue;
        }
        // The registry changed under the call. Registrations of a channel stay in age order,
        // so the next one due is the first of the channel younger than the one just called;
        // this holds whether the called one, an earlier one or one of another channel went.
        unsigned lower = 0;
        if (!m_listeners.BinarySearch(DListenerFindCompare, key, &lower))
            return kResultOk;
        index = lower;
        for (; index < m_listeners.GetCount(); ++index) {
            OSTX_TRY(m_listeners.GetItem(index, &after));
            if (after.channel != channel)
                return kResultOk;
            if (after.serial > item.serial)
                break;
        }
    }
    return kResultOk;
}

DMessageQueue::DMessageQueue() {
    m_items.Init();
}

DMessageQueue::~DMessageQueue() {
    Clear();
}

ResultCode DMessageQueue::HandleMessage(unsigned channel, IMessage* message) {
    if (!message)
        return kErrBadArgument;
    // The reference is taken only once the entry exists, so a failed append leaks nothing.
    OSTX_TRY(m_items.AddItem(MessageQueueItemType{channel, message}));
    message->AddRef();
    return kResultOk;
}

ResultCode DMessageQueue::PopFront(unsigned* channel, IMessage** message) {
    if (!message)
        return kErrBadArgument;
    if (m_items.GetCount() == 0)
        return kErrIndexPastEnd;
    MessageQueueItemType item;
    OSTX_TRY(m_items.GetItem(0, &item));
    OSTX_TRY(m_items.DeleteItem(0));
    if (channel)
        *channel = item.channel;
    *message = item.message;
    return kResultOk;
}

void DMessageQueue::Clear() {
    MessageQueueItemType item;
    while (m_items.GetCount() > 0 && m_items.GetItem(0, &item) == kResultOk) {
        (void)m_items.DeleteItem(0); // index 0 exists: the count was just tested
        item.message->Release();
    }
    m_items.Clear();
}
