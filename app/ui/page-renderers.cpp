#include "app/ui/page-renderers.h"

void PageRendererRegistry::Add(const std::string& typeKey, Renderer renderer) {
    m_renderers[typeKey] = std::move(renderer);
}

void PageRendererRegistry::Remove(const std::string& typeKey) {
    m_renderers.erase(typeKey);
}

const PageRendererRegistry::Renderer* PageRendererRegistry::Find(const std::string& typeKey) const {
    const auto it = m_renderers.find(typeKey);
    return it == m_renderers.end() || !it->second ? nullptr : &it->second;
}
