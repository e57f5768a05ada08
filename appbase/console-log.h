// The application's console log: one line per call, to standard error unless a sink is set.
// Lines carry the product tag ("***OSTX" for failures, "OSTX" otherwise) or a class-qualified
// prefix as part of their text. The engines' LogMessage stays silent; this is the log of the
// application's own services and screens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kLogTag[] = "OSTX";
inline constexpr char kLogFailureTag[] = "***OSTX";

/// Formats one line (printf style, no newline needed) and hands it to the sink.
void ConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

using ConsoleLogSink = std::function<void(std::string_view line)>;
/// Replaces the sink (empty: standard error again) and returns the previous one.
ConsoleLogSink SetConsoleLogSink(ConsoleLogSink sink);

/// A rewrite every line passes before any sink sees it (the redaction of secrets, which the
/// sync layer installs); set once at start. Empty: lines pass unchanged.
using ConsoleLogFilter = std::string (*)(std::string_view line);
void SetConsoleLogFilter(ConsoleLogFilter filter);

/// Collects the lines logged during its life (from any thread), for tests.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    std::vector<std::string> Lines() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    ConsoleLogSink m_previous;
};
