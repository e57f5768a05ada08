// The engines' logging call. Picture code reports failures as "%s  ($%08lX)"; the call
// formats and writes nothing in this system, and callers rely on nothing from it.
#pragma once

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
