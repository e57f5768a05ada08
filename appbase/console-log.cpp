/*
 * Formats a line, passes it through the optional filter, and gives it to the sink or to standard
 * error. The filter is an atomic pointer read without the lock, while one mutex guards the sink
 * and is held as it runs. A sink must therefore not log or replace the sink itself.
 */
#include "appbase/console-log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace console_log {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

ConsoleLogSink& Sink() {
    static ConsoleLogSink sink;
    return sink;
}

std::atomic<ConsoleLogFilter>& Filter() {
    static std::atomic<ConsoleLogFilter> filter{nullptr};
    return filter;
}

} // namespace console_log

void ConsoleLog(const char* format, ...) {
    char small[512];
    std::string line;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long line needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        line.assign(small, static_cast<size_t>(n));
    } else {
        // The extra byte is for the terminator: a 600-character line is formatted into 601 bytes
        // and then cut back to 600.
        line.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(static_cast<size_t>(n));
    }
    va_end(again);
    if (const ConsoleLogFilter filter = console_log::Filter().load())
        line = filter(line);
    std::lock_guard<std::mutex> lock(console_log::SinkMutex());
    if (console_log::Sink()) {
        console_log::Sink()(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void SetConsoleLogFilter(ConsoleLogFilter filter) { console_log::Filter().store(filter); }

ConsoleLogSink SetConsoleLogSink(ConsoleLogSink sink) {
    std::lock_guard<std::mutex> lock(console_log::SinkMutex());
    ConsoleLogSink previous = std::move(console_log::Sink());
    console_log::Sink() = std::move(sink);
    return previous;
}

struct ConsoleCapture::State {
    std::vector<std::string> lines; // guarded by the sink's mutex, held while the sink runs
};

ConsoleCapture::ConsoleCapture() : m_state(std::make_shared<State>()) {
    // The sink shares ownership of the state, so the lines stay valid for as long as the sink
    // exists.
    std::shared_ptr<State> state = m_state;
    m_previous =
        SetConsoleLogSink([state](std::string_view line) { state->lines.emplace_back(line); });
}

ConsoleCapture::~ConsoleCapture() {
    // Nested captures must end in reverse order, since each puts back the sink it found.
    SetConsoleLogSink(std::move(m_previous));
}

std::vector<std::string> ConsoleCapture::Lines() const {
    std::lock_guard<std::mutex> lock(console_log::SinkMutex());
    return m_state->lines;
}
