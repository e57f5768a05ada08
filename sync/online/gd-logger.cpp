/*
 * Writes the account's log as stamped text lines. Messages pass through logMessage, which redacts,
 * stamps and appends, and logError builds its block from several such calls. No descriptor is kept
 * between calls: each one opens the file by path, so a line written after a cut or a clear lands
 * in the new file. Failures of the file calls end the work quietly.
 */
#include "sync/online/gd-logger.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Clock and redactor may both be empty: logMessage then takes the system clock and the text as it
// is.
GDLogger::GDLogger(std::string logFilePath, std::function<FileDate()> clock, Redactor redact)
    : m_path(std::move(logFilePath)), m_clock(std::move(clock)), m_redact(std::move(redact)) {}

std::string GDLogger::FormatLine(FileDate when, std::string_view message) {
    // The short date and time styles of an English locale: "12/15/26, 9:05 PM".
    time_t seconds = std::chrono::system_clock::to_time_t(when);
    struct tm local {};
    localtime_r(&seconds, &local);
    // Hours 0 and 12 both show as 12, and 21 shows as 9; AM or PM is chosen from the 24-hour
    // value.
    int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%d/%d/%02d, %d:%02d %s", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    std::string line = "[";
    line += stamp;
    line += "] ";
    line += message;
    line += " \r\n";
    return line;
}

void GDLogger::logMessage(std::string_view message) {
    std::string text = m_redact ? m_redact(message) : std::string(message);
    std::string line = FormatLine(m_clock ? m_clock() : std::chrono::system_clock::now(), text);
    // O_APPEND puts each write at the file's current end, even when another logger has added lines
    // since. The mode 0600 matters only when this call creates the file.
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // A write may take only part of the line, so the loop goes on from what was accepted; an
    // interrupted call is retried.
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += size_t(n);
    }
    ::close(fd);
}

// Each part is a log line of its own, with its own stamp and redaction. Empty descriptions and a
// zero status are left out.
void GDLogger::logError(const StoreError& error) {
    logMessage("Error: {Domain = " + error.domain + ",  Code = " + std::to_string(error.code) +
               "} userInfo = {");
    if (!error.description.empty()) {
        logMessage("{Key = \"NSLocalizedDescription\", Value = \"" + error.description + "\"}");
    }
    if (error.httpStatus != 0) {
        logMessage("{Key = \"HTTPStatus\", Value = \"" + std::to_string(error.httpStatus) + "\"}");
    }
    for (const std::string& code : error.serviceErrorCodes) {
        logMessage("{Key = \"ServiceErrorCode\", Value = \"" + code + "\"}");
    }
    logMessage("};");
}

void GDLogger::truncateToLast(uint64_t bytes) {
    int in = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || uint64_t(st.st_size) <= bytes) {
        ::close(in);
        return;
    }
    std::vector<char> tail(bytes);
    size_t got = 0;
    // With 200000 bytes in the file and 150000 to keep, reading starts at offset 50000.
    off_t from = st.st_size - off_t(bytes);
    while (got < bytes) {
        ssize_t n = ::pread(in, tail.data() + got, bytes - got, from + off_t(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += size_t(n);
    }
    ::close(in);
    // A short read means the tail is incomplete, so the log stays as it was.
    if (got != bytes) {
        return;
    }
    // The temporary file sits beside the log because rename replaces a file in one step only
    // within one file system.
    std::string temp = m_path + ".cut-XXXXXX";
    int out = ::mkstemp(temp.data());
    if (out < 0) {
        return;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes) {
        ssize_t n = ::write(out, tail.data() + done, bytes - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    // The bytes are flushed before the rename, so the log's name is not given to data that failed
    // to reach the disk.
    ok = ok && ::fsync(out) == 0;
    // The close comes first in the expression so that it runs even after a failed write.
    ok = ::close(out) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), m_path.c_str()) != 0) {
        ::unlink(temp.c_str());
    }
}

void GDLogger::clearLog() {
    ::unlink(m_path.c_str());
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}
