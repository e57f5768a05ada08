// An online-documents account's synchronisation log, "GoogleDocsLog.txt" in the account's
// folder: lines "[date time] message \r\n" in UTF-8. Each line is appended to what the file
// holds at that moment (loggers of one account may take turns); the cut at a run's start
// writes the kept bytes to a new file and renames it over the log. Every text passes the
// redaction first; logging never fails its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "appbase/file-browser-source.h"
#include "appbase/store-error.h"

inline constexpr char kGoogleDocsLogFilename[] = "GoogleDocsLog.txt";
/// What a run's start keeps of the log.
inline constexpr uint64_t kGoogleDocsLogKeepBytes = 150000;

class GDLogger {
public:
    using Redactor = std::function<std::string(std::string_view)>;

    /// The file is made by the first line written, not here.
    GDLogger(std::string logFilePath, std::function<FileDate()> clock, Redactor redact = {});

    void logMessage(std::string_view message);
    /// The error block: "Error: {Domain = %@,  Code = %d} userInfo = {", one line per entry of
    /// the error's information, "};".
    void logError(const StoreError& error);
    /// Keeps the last `bytes` bytes when the file is longer (the first kept line may be
    /// partial); a shorter or missing file is left alone.
    void truncateToLast(uint64_t bytes);
    /// Removes the file and makes an empty one.
    void clearLog();

    const std::string& logFilePath() const { return m_path; }
    /// "[stamp] message \r\n" for a time.
    static std::string FormatLine(FileDate when, std::string_view message);

private:
    std::string m_path;
    std::function<FileDate()> m_clock;
    Redactor m_redact;
};
