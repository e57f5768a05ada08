// Small helpers the store's own files share. Only the store's files include it.
#pragma once

#include <string>
#include <string_view>

namespace gd_store {

/// The text in double quotes, as log lines show names.
inline std::string Q(const std::string& text) {
    return "\"" + text + "\"";
}

/// The extension of a name or path's last component ("" without one, or for ".name").
inline std::string Extension(std::string_view name) {
    size_t slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    size_t dot = last.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string()
                                                     : std::string(last.substr(dot + 1));
}

} // namespace gd_store
