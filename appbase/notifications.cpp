/*
 * Keeps a list of observers and calls the matching ones synchronously on the poster's thread. One
 * mutex guards the list and the id counter; posting takes it briefly to collect ids and again to
 * fetch each handler, so handlers run between locks rather than under one.
 */
#include "appbase/notifications.h"

NotificationCenter::ObserverId
NotificationCenter::AddObserver(std::string_view name, const void* object, Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ObserverId id = m_next++;
    // The handler sits behind a shared pointer so a post can take its own reference and keep the
    // function alive while it runs, even if it removes its own observer.
    m_observers.push_back(
        Observer{id, std::string(name), object, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void NotificationCenter::RemoveObserver(ObserverId id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        if (it->id == id) {
            m_observers.erase(it);
            return;
        }
    }
}

void NotificationCenter::Post(std::string_view name, const void* object,
                              PropertyValue::Dict userInfo) {
    Notification n{std::string(name), object, std::move(userInfo)};
    std::vector<ObserverId> matching;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& o : m_observers) {
            // A post without a sender reaches just the observers registered for any sender.
            if ((o.name.empty() || o.name == name) && (o.object == nullptr || o.object == object))
                matching.push_back(o.id);
        }
    }
    // Handlers run without the lock, so that they may add, remove and post; each is looked up
    // again so that one removed by an earlier handler is skipped.
    for (ObserverId id : matching) {
        std::shared_ptr<Handler> handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& o : m_observers) {
                if (o.id == id) {
                    handler = o.handler;
                    break;
                }
            }
        }
        if (handler && *handler)
            (*handler)(n);
    }
}

size_t NotificationCenter::ObserverCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observers.size();
}
