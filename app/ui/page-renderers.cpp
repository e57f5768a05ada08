/*
 * Keeps two separate tables of page-drawing functions, so one type key may have an entry in both.
 * Lookups return pointers into the tables, which stay good while other keys are added but end when
 * their own key is removed.
 */
#include "app/ui/page-renderers.h"

void PageRendererRegistry::Add(const std::string& typeKey, Renderer renderer) {
    m_renderers[typeKey] = std::move(renderer);
}

void PageRendererRegistry::AddSized(const std::string& typeKey, SizedRenderer renderer) {
    m_sized[typeKey] = std::move(renderer);
}

void PageRendererRegistry::Remove(const std::string& typeKey) {
    m_renderers.erase(typeKey);
    m_sized.erase(typeKey);
}

const PageRendererRegistry::Renderer* PageRendererRegistry::Find(const std::string& typeKey) const {
    const auto it = m_renderers.find(typeKey);
    // An empty function counts as unregistered: calling it would throw.
    return it == m_renderers.end() || !it->second ? nullptr : &it->second;
}

const PageRendererRegistry::SizedRenderer*
PageRendererRegistry::FindSized(const std::string& typeKey) const {
    const auto it = m_sized.find(typeKey);
    return it == m_sized.end() || !it->second ? nullptr : &it->second;
}
