// The steps of a workbook open as they end (the file read, the dependency list built, every
// formula recalculated), told to an observer that the calling thread installs: how a tool times
// them without the open knowing about clocks.
#pragma once

/// Called with the name of each step as it ends: "reading", "dependency-list", "recalculation".
using xls_open_step_fn = void (*)(void* context, const char* step);

/// Installs the calling thread's observer (null: none); opens on other threads are not told.
void xls_set_open_step_observer(xls_open_step_fn observer, void* context);
/// Tells the calling thread's observer, if any, that `step` has ended.
void xls_open_step_done(const char* step);
