// IAlerts: alerts and action sheets. Showing never blocks: the answer comes later through the
// callback, with the index of the button pressed or kAlertDismissed when the alert went away
// without one (the screen closed, the application left the foreground).
#pragma once

#include <functional>
#include <string>
#include <vector>

/// The answer of an alert closed without a button.
constexpr int kAlertDismissed = -1;

struct AlertRequest {
    enum class Style { kAlert, kActionSheet };
    Style style = Style::kAlert;
    /// 0: no tag. Screens dispatch answers on it.
    int tag = 0;
    std::string title;
    std::string message;
    /// Button titles in index order. An alert puts its cancel button first; an action sheet
    /// its destructive button first and its cancel button last (UIUtils builds them so).
    std::vector<std::string> buttons;
    /// Index of the cancel button, or -1.
    int cancelIndex = -1;
    /// Index of the destructive button (drawn in red), or -1.
    int destructiveIndex = -1;
    /// Index of the default button, the one Return presses and the window highlights, or -1
    /// (then none is: Return does not guess). A prompt that can lose work makes keeping it the
    /// default.
    int defaultIndex = -1;
    /// Shake in from the right instead of the plain appearance.
    bool slideIn = false;
    /// Where an action sheet points on a tablet, in window points; all zero: centred.
    double anchorX = 0, anchorY = 0, anchorWidth = 0, anchorHeight = 0;
};

class IAlerts {
public:
    using Answer = std::function<void(int tag, int buttonIndex)>;
    using AlertId = unsigned;

    virtual ~IAlerts() = default;
    /// Shows the alert and returns at once; `answer` (may be empty) is called once, on the
    /// main thread, never inside Show.
    virtual AlertId Show(const AlertRequest& request, Answer answer) = 0;
    /// Closes a shown alert as dismissed (its answer gets kAlertDismissed); unknown ids are
    /// ignored.
    virtual void Dismiss(AlertId id) = 0;
};

/// The form tests use: keeps what was shown and answers when the test says.
class RecordingAlerts : public IAlerts {
public:
    struct Shown {
        AlertId id;
        AlertRequest request;
        Answer answer;
        bool open;
    };

    AlertId Show(const AlertRequest& request, Answer answer) override;
    void Dismiss(AlertId id) override;

    const std::vector<Shown>& Alerts() const { return m_shown; }
    /// The last alert shown, or null.
    const AlertRequest* Last() const;
    /// Answers the oldest open alert with `buttonIndex` (or kAlertDismissed); false when none
    /// is open.
    bool Press(int buttonIndex);
    /// Answers the open alert whose tag is `tag`; false when none is open.
    bool PressTagged(int tag, int buttonIndex);
    size_t OpenCount() const;
    void Clear() { m_shown.clear(); }

private:
    bool Respond(size_t at, int buttonIndex);
    std::vector<Shown> m_shown;
    AlertId m_next = 1;
};
