// The application's settings store: QSettings over an INI file at an explicit path, in the
// text form of appbase/settings-text.h, so that each key is kept exactly ("/" and "\" would
// otherwise be QSettings' group separator and escape) and python3's configparser and json
// read every setting. Safe to use from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appbase/user-defaults.h"

class QObject;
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
    /// Writes the file (QSettings replaces it whole, through a new file renamed over it and
    /// synced); false when it could not be written or the file on disk could not be read.
    /// While writes are held back it only notes that one is due (and answers as the last did),
    /// unless a key under one of the hold's prefixes changed since the last write.
    bool Synchronize() override;
    /// Holds writes back until ReleaseWrites: a start changes many settings one by one, none
    /// of which a crash during it needs, and each write is a synced file of its own. Changes
    /// to keys that start with one of `writeAtOnce` (records that must survive a crash) are
    /// still written at the next Synchronize.
    void HoldWrites(std::vector<std::string> writeAtOnce);
    /// Ends the hold and makes the write that is due, if any; false when it failed.
    bool ReleaseWrites();
    std::vector<std::string> Keys() const override;

    const std::string& Path() const { return m_path; }

private:
    /// Notes a change of `key` that a hold must not keep back (the mutex held).
    void NoteChange(std::string_view key);

    std::string m_path;
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    PropertyValue::Dict m_fallbacks;
    std::atomic<bool> m_held{false};
    bool m_due = false;
    bool m_urgent = false;
    std::vector<std::string> m_writeAtOnce;
    /// Swallows QSettings' own write requests while writes are held back.
    std::unique_ptr<QObject> m_holdRequests;
};
