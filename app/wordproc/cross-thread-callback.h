// A callback that its owner's thread sets and clears while other threads may call it: the
// word screen's caret report, which the engine makes from the thread of whatever call moved the
// selection (a find worker's as well as the main thread's).
//
// Clearing (or replacing) waits for the calls other threads have under way, so that nothing the
// old callback reaches is used once the owner has let it go. Those calls run under the slot's
// lock and must not wait for the owner's thread; the owner's own calls run outside the lock, so
// they may take locks a caller on another thread holds while it calls (the file lock).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

template <typename... Args> class CrossThreadCallback {
public:
    using Function = std::function<void(Args...)>;

    /// The owner is the thread that makes the slot.
    CrossThreadCallback() = default;
    CrossThreadCallback(const CrossThreadCallback&) = delete;
    CrossThreadCallback& operator=(const CrossThreadCallback&) = delete;

    /// Sets the callback (an empty one clears it); returns once no other thread is still in
    /// the old one.
    CrossThreadCallback& operator=(Function function) {
        std::shared_ptr<const Function> next;
        if (function)
            next = std::make_shared<const Function>(std::move(function));
        std::shared_ptr<const Function> old;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            old = std::exchange(m_function, std::move(next));
        }
        // The old callback is destroyed here, or once the owner's own call into it returns.
        return *this;
    }
    CrossThreadCallback& operator=(std::nullptr_t) { return *this = Function(); }

    explicit operator bool() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_function != nullptr;
    }

    /// Calls the callback if one is set; nothing otherwise (it may have been cleared since the
    /// caller looked).
    void operator()(Args... args) const {
        if (std::this_thread::get_id() == m_owner) {
            std::shared_ptr<const Function> function;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                function = m_function;
            }
            if (function != nullptr)
                (*function)(std::forward<Args>(args)...);
            return;
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_function != nullptr)
            (*m_function)(std::forward<Args>(args)...);
    }

private:
    const std::thread::id m_owner = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::shared_ptr<const Function> m_function;
};
