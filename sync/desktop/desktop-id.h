// What a desktop may call itself: its id names its folder and its settings, so it must be a
// plain file name.
#pragma once

#include <string_view>

/// 1 to 128 printable ASCII bytes, without "/" or "\", not starting with ".".
bool IsValidDesktopId(std::string_view id);
