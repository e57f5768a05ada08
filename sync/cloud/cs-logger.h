// An account's synchronisation log, "CloudSyncLog.txt" in the account's folder: entries
// "[date time] message \r\n" appended in UTF-8, cut back to its last bytes at a run's start
// and end and, with a threshold set, whenever it reaches the threshold. Logging never fails
// its caller: a log that cannot be opened takes nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "appbase/file-browser-source.h"
#include "appbase/property-value.h"
#include "appbase/store-error.h"

inline constexpr char kCSLogFilename[] = "CloudSyncLog.txt";

class CSLogger {
public:
    /// Every text passes `redact` before it is written (secrets, credentials in URLs).
    using Redactor = std::function<std::string(std::string_view)>;

    /// Opens (creating when missing) the log at `logFilePath`.
    CSLogger(std::string logFilePath, std::function<FileDate()> clock, Redactor redact = {});
    ~CSLogger();
    CSLogger(const CSLogger&) = delete;
    CSLogger& operator=(const CSLogger&) = delete;

    /// Appends one entry; then, with a threshold of 1 or more reached, cuts the file to its last
    /// threshold / 2 bytes.
    void logMessage(std::string_view message);
    /// "Error: {Domain = %@,  Code = %d} userInfo = {", the underlying error's entries, "};".
    void logError(const StoreError& error);
    void logDictionary(const PropertyValue::Dict& dictionary);
    /// Cuts the file to its last `bytes` bytes (a new file renamed over it); later entries land
    /// after them. A file of `bytes` or fewer is left alone, as is one whose cut fails.
    void truncateToLast(uint64_t bytes);
    int64_t doubleMaxThreshold() const { return m_threshold; }
    void setDoubleMaxThreshold(int64_t bytes) { m_threshold = bytes; }
    /// Removes the file and starts an empty one.
    void clearLog();

    const std::string& logFilePath() const { return m_path; }

private:
    void open();
    void append(std::string_view entry);

    std::string m_path;
    std::function<FileDate()> m_clock;
    Redactor m_redact;
    FILE* m_file = nullptr;
    int64_t m_threshold = -1;
};
