// Registering the spreadsheet screen with the screen factory, for callers that need not see the
// spreadsheet engine's interface.
#pragma once

class ScreenFactory;
struct ShellServices;

/// Registers the spreadsheet screen as the spreadsheet viewer (the kinds the viewer selector
/// gives it: "xls", "xlsx", "xlt", "xltx" and the others of its table) and as restore type 1,
/// with the shell's services. What `shell` points to must outlive the screens.
void RegisterGridwellScreens(ScreenFactory& factory, const ShellServices& shell);
