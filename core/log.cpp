#include "core/log.h"

void LogMessage(const char*, ...) {}
