/*
 * Builds alert requests and their wording from the string table; callers pass the English texts,
 * which serve as the lookup keys.
 */
#include "app/ui/localized-alert.h"

#include "app/ui/localized.h"
#include "app/ui/save-failure.h"
#include "core/result-names.h"

AlertRequest LocalizedAlert(int tag, const char* title, const char* message,
                            std::initializer_list<const char*> buttons) {
    AlertRequest request;
    request.tag = tag;
    // A std::string cannot be made from a null pointer, so a null text leaves its field as
    // AlertRequest set it up.
    if (title != nullptr)
        request.title = Localized(title);
    if (message != nullptr)
        request.message = Localized(message);
    for (const char* button : buttons)
        request.buttons.push_back(Localized(button));
    request.cancelIndex = 0;
    return request;
}

AlertRequest YesByDefault(AlertRequest question) {
    // The last button becomes the default: with No and Yes that is 2 - 1 = 1.
    question.defaultIndex = int(question.buttons.size()) - 1;
    return question;
}

std::string LocalizedWith(const char* message, const char* placeholder, const std::string& value) {
    std::string text = Localized(message);
    // Only the first match is replaced; a translation without the placeholder comes back without
    // the value.
    const size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, std::char_traits<char>::length(placeholder), value);
    return text;
}

std::string AlertReason(ResultCode code) {
    // The two a person can act on get words of their own; the rest take the code table's.
    if (IsDiskFullResult(code))
        return Localized("the disk is full");
    if (IsReadOnlyResult(code))
        return Localized("the file can only be read");
    if (const ResultCodeName* name = FindResultCodeName(code); name != nullptr)
        return Localized(name->words);
    return Localized("the cause is not known");
}
