/*
 * Keeps a text log on disk, one stamped entry per logged line, and holds down its size. The error
 * and dictionary calls break their data into lines for logMessage, which stamps each one, has
 * append redact and write it, and then checks the file's size against the threshold. One stdio
 * handle stays open between entries, so code that replaces or removes the file must finish with
 * open(), or later entries would miss the file at the path.
 */
#include "sync/cloud/cs-logger.h"

#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "core/safe-save.h"

CSLogger::CSLogger(std::string logFilePath, std::function<FileDate()> clock, Redactor redact)
    : m_path(std::move(logFilePath)), m_clock(std::move(clock)), m_redact(std::move(redact)) {
    open();
}

CSLogger::~CSLogger() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void CSLogger::open() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    // Append mode creates a missing file. On failure m_file is null and append drops its entries.
    m_file = std::fopen(m_path.c_str(), "ab");
}

void CSLogger::append(std::string_view entry) {
    if (m_file == nullptr) {
        return;
    }
    std::string text = m_redact ? m_redact(entry) : std::string(entry);
    std::fwrite(text.data(), 1, text.size(), m_file);
    // The size check in logMessage looks at the file by path, so text still in the stdio buffer
    // would not be counted.
    std::fflush(m_file);
}

void CSLogger::logMessage(std::string_view message) {
    FileDate when = m_clock ? m_clock() : std::chrono::system_clock::now();
    time_t seconds = std::chrono::system_clock::to_time_t(when);
    struct tm local {};
    localtime_r(&seconds, &local);
    char stamp[40];
    // Hours 0 and 12 both show as 12: on 3 December 2026, 00:05 gives "12/3/26 12:05 AM" and 17:05
    // gives "12/3/26 5:05 PM".
    int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    std::snprintf(stamp, sizeof stamp, "%d/%d/%02d %d:%02d %s", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    std::string entry = "[";
    entry += stamp;
    entry += "] ";
    entry += message;
    entry += " \r\n";
    append(entry);
    if (m_threshold >= 1 && m_file != nullptr) {
        struct stat st {};
        // With a threshold of 1000, the entry that brings the file to 1000 bytes cuts it to the
        // last 500.
        if (::stat(m_path.c_str(), &st) == 0 && st.st_size >= m_threshold) {
            truncateToLast(static_cast<uint64_t>(m_threshold / 2));
        }
    }
}

void CSLogger::logError(const StoreError& error) {
    logMessage("Error: {Domain = " + error.domain + ",  Code = " + std::to_string(error.code) +
               "} userInfo = {");
    if (!error.description.empty()) {
        logMessage("{Key = \"NSLocalizedDescription\", Value = \"" + error.description + "\"}");
    }
    if (error.httpStatus != 0) {
        logMessage("{Key = \"HTTPStatus\", Value = \"" + std::to_string(error.httpStatus) + "\"}");
    }
    // A chain of underlying errors is short; the bound only guards a damaged chain.
    int depth = 0;
    for (const StoreError* under = error.underlying.get(); under != nullptr && depth < 8;
         under = under->underlying.get(), ++depth) {
        logMessage("{Key = \"CSErrorNativeNSErrorKey\", Value = \"" + under->domain + " " +
                   std::to_string(under->code) + "\"}");
        logMessage("Error: {Domain = " + under->domain +
                   ",  Code = " + std::to_string(under->code) + "} userInfo = {");
        if (!under->description.empty()) {
            logMessage("{Key = \"NSLocalizedDescription\", Value = \"" + under->description +
                       "\"}");
        }
        logMessage("};");
    }
    logMessage("};");
}

void CSLogger::logDictionary(const PropertyValue::Dict& dictionary) {
    logMessage("Dictionary with " + std::to_string(dictionary.size()) + " keys:");
    for (const auto& [key, value] : dictionary) {
        std::string shown;
        switch (value.GetKind()) {
        case PropertyValue::Kind::kString:
            shown = value.AsString();
            break;
        case PropertyValue::Kind::kNull:
            shown = "(null)";
            break;
        case PropertyValue::Kind::kDate: {
            // Shown in UTC to the whole second, while the entry's own stamp is local time.
            time_t seconds = static_cast<time_t>(value.AsDate());
            struct tm utc {};
            gmtime_r(&seconds, &utc);
            char text[40];
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
            shown = text;
            break;
        }
        default:
            shown = value.ToJson();
            break;
        }
        logMessage("\t\"" + key + "\" == \"" + shown + "\"");
    }
}

void CSLogger::truncateToLast(uint64_t bytes) {
    FILE* in = std::fopen(m_path.c_str(), "rb");
    if (in == nullptr) {
        return;
    }
    struct stat st {};
    if (::fstat(fileno(in), &st) != 0 || static_cast<uint64_t>(st.st_size) <= bytes) {
        std::fclose(in);
        return;
    }
    // The cut counts bytes, so the kept text can begin in the middle of an entry.
    std::vector<char> tail(bytes);
    bool read =
        std::fseek(in, static_cast<long>(st.st_size - static_cast<off_t>(bytes)), SEEK_SET) == 0 &&
        std::fread(tail.data(), 1, tail.size(), in) == tail.size();
    std::fclose(in);
    if (!read) {
        return;
    }
    SafeSave save;
    if (save.Begin(m_path.c_str()) != 0) {
        return;
    }
    if (save.File()->Write(static_cast<unsigned>(tail.size()), tail.data()) != 0 ||
        save.Commit() != 0) {
        (void)save.Abort();
        return;
    }
    // After the rename m_file still refers to the replaced file, so it has to be reopened by path.
    open();
}

void CSLogger::clearLog() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        // open() closes a handle that is not null, so without this the same FILE would be closed
        // twice.
        m_file = nullptr;
    }
    std::remove(m_path.c_str());
    open();
}
