// IUserDefaults: the application's settings store, values by key. The application's form is
// an INI file (see app/ui/qsettings-user-defaults.h); MemoryUserDefaults keeps them in memory
// for tests and tools. Every form is safe to use from any thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/property-value.h"

class IUserDefaults {
public:
    virtual ~IUserDefaults() = default;

    /// The stored value, else the registered fallback, else null.
    virtual PropertyValue Get(std::string_view key) const = 0;
    /// Stores a value (a null value removes the key).
    virtual void Set(std::string_view key, const PropertyValue& value) = 0;
    virtual void Remove(std::string_view key) = 0;
    /// Fallback values read where nothing is stored; kept in memory only, never written.
    virtual void RegisterDefaults(const PropertyValue::Dict& defaults) = 0;
    /// Writes what changed to disk; false when it could not be written.
    virtual bool Synchronize() = 0;
    /// Every stored key (not the fallbacks), in order.
    virtual std::vector<std::string> Keys() const = 0;

    // Typed reading: a missing key reads as "", false, 0 or an empty list.
    std::string GetString(std::string_view key) const;
    bool GetBool(std::string_view key) const { return Get(key).AsBool(); }
    int64_t GetInt(std::string_view key) const { return Get(key).AsInt(); }
    std::string GetData(std::string_view key) const;
    PropertyValue::Array GetArray(std::string_view key) const;
    PropertyValue::Dict GetDict(std::string_view key) const;
    bool Has(std::string_view key) const { return !Get(key).IsNull(); }
};

class MemoryUserDefaults : public IUserDefaults {
public:
    PropertyValue Get(std::string_view key) const override;
    void Set(std::string_view key, const PropertyValue& value) override;
    void Remove(std::string_view key) override;
    void RegisterDefaults(const PropertyValue::Dict& defaults) override;
    bool Synchronize() override;
    std::vector<std::string> Keys() const override;

    /// How many times Synchronize was called.
    int SyncCount() const;

private:
    mutable std::mutex m_mutex;
    PropertyValue::Dict m_values;
    PropertyValue::Dict m_fallbacks;
    int m_syncs = 0;
};
