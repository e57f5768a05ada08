// The presentation engine's resource manager: the texts of its alerts, the notes icon, and
// alerts handed to whoever shows them. The owner installs an alert handler (a screen, a
// command's scripted answers); without one an alert is noted but nobody sees it and no button
// is written, so that a caller that waits for a decision does not go on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "slides/binary/resource-manager.h"

namespace Brommel_Ostrane_Stagewell {

/// One alert as it is handed to the handler (texts in UTF-8).
struct DPptAlert {
    /// The message id; 0 for an alert raised without one.
    MessageID id = 0;
    MessageType type = kPptMessageNote;
    std::string title;
    std::string text;
    ButtonOptions buttons = kPptButtonsOk;
    /// The message id tagged to the alert after it was raised through DisplayMessage.
    MessageID tag = 0;
};

/// The icon of notes, the one icon the engine asks for.
constexpr IconID kPptNotesIcon = 0;
constexpr const char kPptNotesIconName[] = "notesIcon.png";

class DResourceManagerCocoaTouch : public DResourceManager {
public:
    /// Shows an alert; writes `*button` (when not null) to answer a decision. A handler that
    /// leaves it alone leaves the caller's own initial value.
    using AlertHandler = std::function<void(const DPptAlert& alert, ButtonID* button)>;

    DResourceManagerCocoaTouch();
    ~DResourceManagerCocoaTouch() override;
    DResourceManagerCocoaTouch(const DResourceManagerCocoaTouch&) = delete;
    DResourceManagerCocoaTouch& operator=(const DResourceManagerCocoaTouch&) = delete;

    OSTX_NODISCARD ResultCode GetString(StringID id, VString* out) override;
    OSTX_NODISCARD ResultCode DisplayMessage(MessageID id, ButtonID* button) override;
    OSTX_NODISCARD ResultCode DisplayCustomMessage(MessageType type, VString* title,
                                                   VString* message, ButtonOptions buttons,
                                                   ButtonID* button) override;
    using DResourceManager::DisplayCustomMessage;

    void SetAlertHandler(AlertHandler handler) { m_handler = std::move(handler); }
    /// The alert raised last, or null; it stays until the next one replaces it.
    const DPptAlert* GetLastAlert() const { return m_alert.get(); }
    /// Whether an alert is showing (raised and not yet dismissed).
    bool IsShowingAlert() const { return m_showingAlert; }
    /// The alert was dismissed.
    void DismissAlert() { m_showingAlert = false; }

    /// Sets `path` to the notes icon's file for every id; 0, or VString's failure.
    OSTX_NODISCARD ResultCode GetIconResourcePath(IconID id, VString* path);
    /// Where the engine's resources lie: the folder given here, else $OSTX_SLIDES_RESOURCES, else
    /// the installed data's "slides", else the build's folder. Null or "" restores the default.
    static void SetResourceFolder(const char* folder);
    static std::string GetResourceFolder();

private:
    AlertHandler m_handler;
    std::unique_ptr<DPptAlert> m_alert;
    bool m_showingAlert = false;
    /// The id DisplayMessage is raising, for the handler.
    MessageID m_raising = 0;
};

} // namespace Brommel_Ostrane_Stagewell
