/*
 * Stores property values in an INI file through QSettings, escaping keys and encoding values to
 * text on the way in and undoing both on the way out. One mutex guards the settings, the defaults
 * and the write flags. Registered defaults live only in memory and answer for keys the file lacks.
 * During a hold, changes still reach QSettings at once and can be read back; only writing the file
 * waits, until the hold ends, a change under an urgent prefix is synchronized, or the store is
 * destroyed.
 */
#include "app/ui/qsettings-user-defaults.h"

#include <algorithm>
#include <cerrno>

#include <QEvent>
#include <QIODevice>
#include <QObject>
#include <QSettings>
#include <QString>

#include "appbase/console-log.h"
#include "appbase/settings-text.h"
#include "core/vfile.h"

namespace qsettings_user_defaults {

// QSettings turns a false from here into its FormatError status, which the constructor checks to
// set the file aside. Keys stay escaped and values encoded in the map.
bool ReadIni(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    SettingsLines lines;
    if (!ReadSettingsText(std::string_view(bytes.constData(), size_t(bytes.size())), &lines)) {
        return false;
    }
    for (const auto& [key, value] : lines) {
        map.insert(QString::fromStdString(key), QString::fromStdString(value));
    }
    return true;
}

bool WriteIni(QIODevice& device, const QSettings::SettingsMap& map) {
    SettingsLines lines;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        lines.emplace(it.key().toStdString(), it.value().toString().toStdString());
    }
    const std::string text = WriteSettingsText(lines);
    // A short write counts as failed, as does the -1 of an error.
    return device.write(text.data(), qint64(text.size())) == qint64(text.size());
}

QSettings::Format Format() {
    // Registered once per process, since Qt has room for only a few custom formats. Case
    // sensitivity keeps keys that differ only in case apart.
    static const QSettings::Format format =
        QSettings::registerFormat("ini", ReadIni, WriteIni, Qt::CaseSensitive);
    return format;
}

QString Key(std::string_view key) {
    return QString::fromStdString(EscapeSettingsKey(key));
}

/// QSettings also writes by itself, from the event loop, a moment after a change: while the
/// writes are held back those requests are swallowed (the hold's end writes what is due).
class HoldRequests : public QObject {
public:
    explicit HoldRequests(const std::atomic<bool>& held) : m_held(held) {}
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::UpdateRequest && m_held.load();
    }

private:
    // Refers to the store's own flag, which is declared before the filter and so outlives it. It
    // is atomic because the filter reads it without taking the mutex.
    const std::atomic<bool>& m_held;
};

} // namespace qsettings_user_defaults

QSettingsUserDefaults::QSettingsUserDefaults(const std::string& iniPath)
    : m_path(iniPath), m_settings(std::make_unique<QSettings>(QString::fromStdString(iniPath),
                                                              qsettings_user_defaults::Format())) {
    if (m_settings->status() == QSettings::FormatError) {
        // QSettings would write its empty view over a file it could not read: keep the file
        // beside, under a name not yet taken, and start afresh.
        m_settings.reset();
        std::string kept;
        for (int n = 0; n < 100; ++n) {
            // The names tried are the path with ".unreadable", then ".unreadable.1", and so on to
            // ".unreadable.99".
            kept = iniPath + ".unreadable" + (n == 0 ? std::string() : "." + std::to_string(n));
            if (VFile::GetIo()->RenameNoReplace(iniPath.c_str(), kept.c_str()) == 0) {
                ConsoleLog("%s Settings file %s could not be read; kept as %s", kLogFailureTag,
                           iniPath.c_str(), kept.c_str());
                break;
            }
            // Only a name already taken is worth another try; a different error would meet the
            // next name too.
            if (errno != EEXIST) {
                ConsoleLog("%s Settings file %s could not be read nor kept aside", kLogFailureTag,
                           iniPath.c_str());
                break;
            }
        }
        m_settings = std::make_unique<QSettings>(QString::fromStdString(iniPath),
                                                 qsettings_user_defaults::Format());
    }
    m_settings->setFallbacksEnabled(false);
}

QSettingsUserDefaults::~QSettingsUserDefaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Calls sync directly, past the event filter, so changes are written even if a hold was never
    // ended.
    m_settings->sync();
}

PropertyValue QSettingsUserDefaults::Get(std::string_view key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const QVariant v = m_settings->value(qsettings_user_defaults::Key(key));
    if (v.isValid()) {
        return DecodeSettingsValue(v.toString().toStdString());
    }
    // Reached only when the key is not stored, so a stored value wins over a registered default.
    auto fb = m_fallbacks.find(key);
    return fb != m_fallbacks.end() ? fb->second : PropertyValue();
}

void QSettingsUserDefaults::Set(std::string_view key, const PropertyValue& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Comes before the null check, so that removing a key under an urgent prefix is noted as well.
    NoteChange(key);
    if (value.IsNull()) {
        m_settings->remove(qsettings_user_defaults::Key(key));
        return;
    }
    m_settings->setValue(qsettings_user_defaults::Key(key),
                         QString::fromStdString(EncodeSettingsValue(value)));
}

void QSettingsUserDefaults::Remove(std::string_view key) {
    // Takes no lock here: Set locks the mutex, which is not recursive.
    Set(key, PropertyValue());
}

void QSettingsUserDefaults::RegisterDefaults(const PropertyValue::Dict& defaults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [k, v] : defaults) {
        // A later default for the same key replaces the earlier one.
        m_fallbacks.insert_or_assign(k, v);
    }
}

bool QSettingsUserDefaults::Synchronize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held && !m_urgent) {
        m_due = true;
        return m_settings->status() == QSettings::NoError;
    }
    m_due = m_urgent = false;
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

void QSettingsUserDefaults::HoldWrites(std::vector<std::string> writeAtOnce) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
    m_due = true; // what QSettings would have written by itself meanwhile
    m_writeAtOnce = std::move(writeAtOnce);
    // The filter is installed once and stays for later holds; between holds the flag is false and
    // it lets requests through.
    if (m_holdRequests == nullptr) {
        m_holdRequests = std::make_unique<qsettings_user_defaults::HoldRequests>(m_held);
        m_settings->installEventFilter(m_holdRequests.get());
    }
}

bool QSettingsUserDefaults::ReleaseWrites() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_writeAtOnce.clear();
    if (!m_due && !m_urgent)
        return true;
    m_due = m_urgent = false;
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

void QSettingsUserDefaults::NoteChange(std::string_view key) {
    // A key shorter than the prefix never matches: for the prefix "job.", the key "jo" is compared
    // whole and differs. Without a hold the list is empty, so nothing becomes urgent.
    for (const std::string& prefix : m_writeAtOnce)
        if (key.substr(0, prefix.size()) == prefix)
            m_urgent = true;
}

std::vector<std::string> QSettingsUserDefaults::Keys() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> keys;
    for (const QString& escaped : m_settings->allKeys()) {
        std::string key;
        // A stored key that cannot be unescaped is left out.
        if (UnescapeSettingsKey(escaped.toStdString(), &key)) {
            keys.push_back(std::move(key));
        }
    }
    // Sorted after unescaping, because the escaped forms may order differently.
    std::sort(keys.begin(), keys.end());
    return keys;
}
