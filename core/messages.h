// Engine messages: reference-counted messages that data objects, models and views broadcast on
// numbered channels through a listener manager, and a queue in which a busy view keeps messages
// to handle afterwards. Channel numbers and message kinds belong to the engines.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"

class IMessage {
public:
    virtual uint32_t GetType() = 0;
    /// Both answer the new reference count.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual ~IMessage() = default;
};

/// The base of every engine message. Senders create it with one reference; the last Release
/// deletes it.
class DMessage : public IMessage {
public:
    explicit DMessage(uint32_t type) : m_type(type), m_refCount(1) {}
    uint32_t GetType() override { return m_type; }
    int32_t AddRef() override { return ++m_refCount; }
    int32_t Release() override;
    int32_t GetRefCount() const { return m_refCount; }

protected:
    ~DMessage() override = default;

private:
    uint32_t m_type;
    int32_t m_refCount;
};

class IListener {
public:
    OSTX_NODISCARD virtual ResultCode HandleMessage(unsigned channel, IMessage* message) = 0;
    virtual ~IListener() = default;
};

/// One registration. serial orders registrations by age; within a channel the list keeps them
/// in that order, which lets a broadcast find its place again after the registry changes.
struct ListenerStorageType {
    uint32_t channel;
    IListener* listener;
    uint64_t serial;
};

/// Orders registrations by channel only (-1, 0, 1).
int DListenerFindCompare(const ListenerStorageType& a, const ListenerStorageType& b);

/// The registry of listeners by channel. It does not own the listeners.
class DListenerManager {
public:
    DListenerManager();
    ~DListenerManager();
    DListenerManager(const DListenerManager&) = delete;
    DListenerManager& operator=(const DListenerManager&) = delete;

    /// After every registration of a channel not above this one. A listener may be registered
    /// several times and on several channels.
    OSTX_NODISCARD ResultCode RegisterListener(unsigned channel, IListener* listener);
    /// Removes the oldest registration of the listener on the channel.
    OSTX_NODISCARD ResultCode UnregisterListener(unsigned channel, IListener* listener);
    /// Hands the message to every listener of the channel in registration order and stops at
    /// the first failure, which it returns. Listeners may register and unregister listeners
    /// while they handle it: a registration removed before its turn is not called, and one
    /// added to the channel during the broadcast is. No reference to the message is taken.
    OSTX_NODISCARD ResultCode BroadcastMessage(unsigned channel, IMessage* message);

    unsigned GetCount() const { return m_listeners.GetCount(); }

private:
    DList<ListenerStorageType> m_listeners;
    uint64_t m_nextSerial = 1;
};

/// A listener that keeps what it receives, in arrival order, with one reference to each message.
class DMessageQueue : public IListener {
public:
    struct MessageQueueItemType {
        uint32_t channel;
        IMessage* message;
    };

    DMessageQueue();
    ~DMessageQueue() override;
    DMessageQueue(const DMessageQueue&) = delete;
    DMessageQueue& operator=(const DMessageQueue&) = delete;

    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;
    /// Hands out the oldest message together with the queue's reference (the caller releases
    /// it); channel may be null.
    OSTX_NODISCARD ResultCode PopFront(unsigned* channel, IMessage** message);
    bool IsEmpty() const { return m_items.GetCount() == 0; }
    unsigned GetCount() const { return m_items.GetCount(); }
    /// Releases and removes every entry.
    void Clear();

protected:
    /// Hands each queued item to `visit`, oldest first, until it answers true, and answers that
    /// item's message (still queued, still holding the queue's reference), or null. For queues
    /// that merge a new message into one already waiting.
    template <typename Visit> IMessage* FindQueued(Visit visit) {
        for (unsigned i = 0; i < m_items.GetCount(); ++i) {
            MessageQueueItemType item;
            if (m_items.GetItem(i, &item) != kResultOk)
                return nullptr;
            if (visit(item.channel, item.message))
                return item.message;
        }
        return nullptr;
    }

private:
    DList<MessageQueueItemType> m_items;
};
