// The notification centre: named notifications, posted synchronously to every observer on the
// poster's thread, with an optional sender and a dictionary of user information.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/property-value.h"

/// Posted by a document screen after a successful save and by the web viewer after a save
/// under a new name; user information: the saved file's absolute path under
/// kBrommelFileWasSavedFilePathKey and, after a save under a new name, a boolean under
/// kBrommelFileWasSavedNewFileKey (the document was a new one).
inline constexpr char kBrommelFileWasSavedNotification[] = "kBrommelFileWasSavedNotification";
inline constexpr char kBrommelFileWasSavedFilePathKey[] = "kBrommelFileWasSavedFilePathKey";
inline constexpr char kBrommelFileWasSavedNewFileKey[] = "kBrommelFileWasSavedNewFileKey";
/// Posted after a desktop was removed (or its removal failed); no sender, no information.
inline constexpr char kDesktopAccountDeletedNotification[] = "kDesktopAccountDeletedNotification";
/// Posted on the main thread when a desktop sync ends or is interrupted; no information.
inline constexpr char kDesktopSyncDidFinishNotification[] = "DesktopSyncDidFinishNotification";

struct Notification {
    std::string name;
    /// The sender, compared by address only; may be null.
    const void* object = nullptr;
    PropertyValue::Dict userInfo;
};

class NotificationCenter {
public:
    using ObserverId = uint64_t;
    using Handler = std::function<void(const Notification&)>;

    /// Calls `handler` for every notification named `name` ("" for every name) whose sender is
    /// `object` (null for any sender). The observer is not owned: remove it before it dies.
    ObserverId AddObserver(std::string_view name, const void* object, Handler handler);
    /// An observer removed while a post runs is not called after the removal.
    void RemoveObserver(ObserverId id);
    /// Calls the matching observers in the order they were added; each sees the notification
    /// once, also when observers are added or removed from inside a handler.
    void Post(std::string_view name, const void* object = nullptr,
              PropertyValue::Dict userInfo = {});
    size_t ObserverCount() const;

private:
    struct Observer {
        ObserverId id;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex m_mutex;
    std::vector<Observer> m_observers;
    ObserverId m_next = 1;
};
