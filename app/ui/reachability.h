// Whether the network can be reached, and word when that changes.
#pragma once

#include <functional>

class IReachability {
public:
    virtual ~IReachability() = default;
    /// True unless the system says the network is out of reach: no answer counts as reachable.
    virtual bool IsReachable() const = 0;
    /// Whether a local network is up (what desktop pairing needs); a form that cannot tell
    /// answers IsReachable.
    virtual bool IsLocalNetworkReachable() const { return IsReachable(); }
    /// Called with the new answer at every change; replaces an earlier observer.
    virtual void Observe(std::function<void(bool reachable)> observer) = 0;
};
