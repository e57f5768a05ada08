/*
 * Typed reads for every settings store, and the store that keeps its values in memory. The typed
 * getters go through the virtual Get, so the implementation alone decides between stored value,
 * fallback and null. The memory store holds stored values and fallbacks in two separate maps under
 * one mutex.
 */
#include "appbase/user-defaults.h"

std::string IUserDefaults::GetString(std::string_view key) const {
    PropertyValue v = Get(key);
    return v.IsString() ? v.AsString() : std::string();
}

std::string IUserDefaults::GetData(std::string_view key) const {
    PropertyValue v = Get(key);
    // Tests the kind instead of converting, so a value of another kind reads as empty.
    return v.GetKind() == PropertyValue::Kind::kData ? v.AsData() : std::string();
}

PropertyValue::Array IUserDefaults::GetArray(std::string_view key) const {
    return Get(key).AsArray();
}

PropertyValue::Dict IUserDefaults::GetDict(std::string_view key) const {
    return Get(key).AsDict();
}

PropertyValue MemoryUserDefaults::Get(std::string_view key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(key);
    if (it != m_values.end())
        return it->second;
    auto fb = m_fallbacks.find(key);
    return fb != m_fallbacks.end() ? fb->second : PropertyValue();
}

void MemoryUserDefaults::Set(std::string_view key, const PropertyValue& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null is not kept in m_values, so a key found there has a real value. After the erase, Get
    // shows the registered fallback again.
    if (value.IsNull()) {
        auto it = m_values.find(key);
        if (it != m_values.end())
            m_values.erase(it);
        return;
    }
    m_values.insert_or_assign(std::string(key), value);
}

void MemoryUserDefaults::Remove(std::string_view key) {
    // Takes no lock itself: Set locks m_mutex, which is not recursive.
    Set(key, PropertyValue());
}

void MemoryUserDefaults::RegisterDefaults(const PropertyValue::Dict& defaults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Merges with earlier registrations: a repeated key takes the newer fallback, the others stay.
    for (const auto& [k, v] : defaults)
        m_fallbacks.insert_or_assign(k, v);
}

bool MemoryUserDefaults::Synchronize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_syncs;
    return true;
}

std::vector<std::string> MemoryUserDefaults::Keys() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> keys;
    keys.reserve(m_values.size());
    for (const auto& [k, v] : m_values)
        keys.push_back(k);
    return keys;
}

int MemoryUserDefaults::SyncCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_syncs;
}
