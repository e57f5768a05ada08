// The worksheet functions the user can insert: ten categories, each a list of signatures
// ("SUM(number1,number2,...)") sorted without regard to case and split into sections by first
// letter. Category 0 ("All") holds every function; the callout reads its signatures from there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace function_catalogue {

inline constexpr int kCategoryCount = 10;

/// Looks a text up in the application's localized strings (the text itself when untranslated).
using Localizer = std::function<std::string(const std::string&)>;

/// The ten category names in order: "All", "Financial", ... "Information", localized.
std::vector<std::string> functionCategoryList(const Localizer& localize = {});
/// The category's signatures, localized, then sorted case-insensitively; none outside 0 to 9.
std::optional<std::vector<std::string>> functionListForCategory(int category,
                                                                const Localizer& localize = {});

/// A run of signatures sharing a first character.
struct Section {
    std::string title; // one character
    size_t start = 0;
    size_t count = 0;
};
/// Sections in list order: a new one wherever the first character changes.
std::vector<Section> sectionsOf(const std::vector<std::string>& signatures);

/// A signature's function name: everything before "(".
std::string functionNameOf(const std::string& signature);

} // namespace function_catalogue
