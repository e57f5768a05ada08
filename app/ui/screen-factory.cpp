/*
 * Maps kind names to maker functions and runs the matching maker for each new screen; TabRoot(2),
 * for instance, gives the key "tab.2".
 */
#include "app/ui/screen-factory.h"

std::string ScreenKinds::TabRoot(int index) {
    return "tab." + std::to_string(index);
}

std::string ScreenKinds::Restored(int type) {
    return "restore." + std::to_string(type);
}

void ScreenFactory::Add(const std::string& kind, Maker maker) {
    m_makers[kind] = std::move(maker);
}

void ScreenFactory::Remove(const std::string& kind) {
    m_makers.erase(kind);
}

bool ScreenFactory::Has(const std::string& kind) const {
    return m_makers.count(kind) != 0;
}

std::unique_ptr<Screen> ScreenFactory::Make(const std::string& kind, const ScreenArgs& args) const {
    const auto it = m_makers.find(kind);
    // An empty std::function throws when called, so a kind registered with one gives no screen.
    if (it == m_makers.end() || !it->second)
        return nullptr;
    return it->second(args);
}
