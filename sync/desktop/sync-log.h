// The tag of sync's console lines.
#pragma once

inline constexpr char kSyncLogTag[] = "OSTX";
