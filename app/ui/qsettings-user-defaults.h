// The application's settings store: QSettings over an INI file at an explicit path, in the
// text form of appbase/settings-text.h, so that each key is kept exactly ("/" and "\" would
// otherwise be QSettings' group separator and escape) and python3's configparser and json
// read every setting. Safe to use from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "appbase/user-defaults.h"

class QSettings;

class QSettingsUserDefaults : public IUserDefaults {
public:
    explicit QSettingsUserDefaults(const std::string& iniPath);
    ~QSettingsUserDefaults() override;
    QSettingsUserDefaults(const QSettingsUserDefaults&) = delete;
    QSettingsUserDefaults& operator=(const QSettingsUserDefaults&) = delete;

    PropertyValue Get(std::string_view key) const override;
    void Set(std::string_view key, const PropertyValue& value) override;
    void Remove(std::string_view key) override;
    void RegisterDefaults(const PropertyValue::Dict& defaults) override;
    /// Writes the file (QSettings replaces it whole, through a new file renamed over it);
    /// false when it could not be written or the file on disk could not be read.
    bool Synchronize() override;
    std::vector<std::string> Keys() const override;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    PropertyValue::Dict m_fallbacks;
};
