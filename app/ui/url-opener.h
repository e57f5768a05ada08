// Opening links from documents and screens in the user's programs: only http, https and mailto
// addresses, and only after the user has seen the address and agreed.
#pragma once

#include <functional>
#include <string>

class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    /// Asks the user about `url` and opens it if they agree; `done` says whether it was opened.
    virtual void Open(const std::string& url, std::function<void(bool opened)> done) = 0;
};

/// Whether an address may be opened at all: its scheme is http, https or mailto (any case).
bool UrlSchemeAllowed(const std::string& url);
