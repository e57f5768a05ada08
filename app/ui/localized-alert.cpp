#include "app/ui/localized-alert.h"

#include <cstdio>

#include "app/ui/localized.h"

AlertRequest LocalizedAlert(int tag, const char* title, const char* message,
                            std::initializer_list<const char*> buttons) {
    AlertRequest request;
    request.tag = tag;
    if (title != nullptr)
        request.title = Localized(title);
    if (message != nullptr)
        request.message = Localized(message);
    for (const char* button : buttons)
        request.buttons.push_back(Localized(button));
    request.cancelIndex = 0;
    return request;
}

std::string LocalizedWith(const char* message, const char* placeholder, const std::string& value) {
    std::string text = Localized(message);
    const size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, std::char_traits<char>::length(placeholder), value);
    return text;
}

std::string AlertCodeHex(ResultCode code) {
    char text[16];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(code));
    return text;
}
