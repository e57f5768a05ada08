// Alerts and action sheets as window-modal message boxes that never block the caller: the
// answer comes through the callback once the user picks a button or the alert is dismissed.
// Return presses the newest box's default button (an alert's only button when it has one) and
// Escape its cancel button, also while the window it blocks holds the keyboard.
#pragma once

#include "appbase/alerts.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QMessageBox;

class QtAlerts : public IAlerts {
public:
    explicit QtAlerts(QWidget* window);
    ~QtAlerts() override;
    AlertId Show(const AlertRequest& request, Answer answer) override;
    void Dismiss(AlertId id) override;
    /// The box showing an alert, while it shows (for tests).
    QMessageBox* Box(AlertId id) const;

private:
    void Finish(AlertId id, int buttonIndex);
    QPointer<QWidget> m_window;
    struct Open {
        QPointer<QMessageBox> box;
        int tag;
        Answer answer;
    };
    std::map<AlertId, Open> m_open;
    AlertId m_next = 1;
};
