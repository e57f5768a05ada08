/*
 * Keeps one string table for the whole process and looks texts up in it by their English wording.
 */
#include "app/ui/localized.h"

namespace localized {

std::map<std::string, std::string>& Table() {
    static std::map<std::string, std::string> table;
    return table;
}

} // namespace localized

std::string Localized(const std::string& text) {
    const auto& table = localized::Table();
    // Unlike operator[], find adds no entry for an unknown text.
    const auto it = table.find(text);
    return it == table.end() ? text : it->second;
}

void SetLocalizedTable(std::map<std::string, std::string> table) {
    localized::Table() = std::move(table);
}
