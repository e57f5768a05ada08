// The desktop, recents and settings tabs' screens, and the desktop browsers restored from a
// stored stack (the desktop list and a desktop's folder).
#pragma once

struct ShellServices;
struct SettingsServices;
struct StoreFolderText;

/// Registers the roots of the desktop, recents and settings tabs and the restore types of the
/// desktop list and a desktop's folder. What `services` points to must outlive the screens.
void RegisterTabScreens(const ShellServices& services);
