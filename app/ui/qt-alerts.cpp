#include "app/ui/qt-alerts.h"

#include "app/ui/first-paint.h"
#include "app/ui/ui-utils.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace qt_alerts {

void EnableKeys(QMessageBox* box, bool enabled) {
    if (box == nullptr)
        return;
    for (QShortcut* shortcut : box->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        shortcut->setEnabled(enabled);
}

} // namespace qt_alerts

QtAlerts::QtAlerts(QWidget* window) : m_window(window) {}

QtAlerts::~QtAlerts() {
    for (auto& entry : m_open)
        delete entry.second.box;
}

IAlerts::AlertId QtAlerts::Show(const AlertRequest& request, Answer answer) {
    const AlertId id = m_next++;
    if (TakeUnattendedQuestion(request.title, request.message))
        return id;
    auto* box = new QMessageBox(m_window);
    box->setWindowModality(m_window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->setText(QString::fromStdString(request.title));
    box->setInformativeText(QString::fromStdString(request.message));
    box->setIcon(QMessageBox::NoIcon);
    // An alert with one button (OK) has nothing to guess: Return presses it, as Escape does.
    const int defaultIndex =
        request.defaultIndex >= 0 ? request.defaultIndex : request.buttons.size() == 1 ? 0 : -1;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        // One role for every button keeps them in the order given.
        QPushButton* button =
            box->addButton(QString::fromStdString(request.buttons[i]), QMessageBox::ActionRole);
        button->setProperty("alertIndex", int(i));
        if (int(i) == request.destructiveIndex)
            button->setStyleSheet(QStringLiteral("color: #c00000;"));
        if (int(i) == request.cancelIndex)
            box->setEscapeButton(button);
        // Every push button of a dialog would otherwise be a default in turn, the first one
        // (a sheet's destructive button) from the start.
        button->setAutoDefault(false);
        if (int(i) == defaultIndex)
            box->setDefaultButton(button);
    }
    // Return and Escape as application keys of the box: they answer it even when the window it
    // blocks holds the keyboard (without a window manager nothing hands the focus to the box,
    // and the toolkit drops keys sent to a blocked window, but not its application keys). Only
    // the newest box listens, so that two open boxes never share a key.
    for (auto& entry : m_open)
        qt_alerts::EnableKeys(entry.second.box, false);
    const auto addKey = [box](QKeySequence keys, bool escape) {
        auto* shortcut = new QShortcut(keys, box);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, box, [box, escape] {
            QAbstractButton* button = escape ? box->escapeButton() : box->defaultButton();
            if (button != nullptr && button->isEnabled())
                button->click();
        });
    };
    addKey(QKeySequence(Qt::Key_Return), false);
    addKey(QKeySequence(Qt::Key_Enter), false);
    addKey(QKeySequence(Qt::Key_Escape), true);
    m_open[id] = Open{box, request.tag, std::move(answer)};
    QObject::connect(box, &QDialog::finished, box, [this, id, box](int) {
        // A box closed without a button (its window went away) counts as dismissed.
        QAbstractButton* clicked = box->clickedButton();
        Finish(id, clicked != nullptr ? clicked->property("alertIndex").toInt() : kAlertDismissed);
    });
    if (request.slideIn)
        UIUtils::showAlertSlidingIn(box);
    box->open();
    // The keys go to the question: without a window manager to hand it the focus, Return and
    // Escape would reach the window it blocks and be lost.
    box->activateWindow();
    return id;
}

void QtAlerts::Dismiss(AlertId id) {
    Finish(id, kAlertDismissed);
}

QMessageBox* QtAlerts::Box(AlertId id) const {
    const auto it = m_open.find(id);
    return it == m_open.end() ? nullptr : it->second.box.data();
}

void QtAlerts::Finish(AlertId id, int buttonIndex) {
    const auto it = m_open.find(id);
    if (it == m_open.end())
        return;
    Open open = std::move(it->second);
    m_open.erase(it);
    if (!m_open.empty())
        qt_alerts::EnableKeys(m_open.rbegin()->second.box, true);
    if (open.box != nullptr) {
        open.box->hide();
        open.box->deleteLater();
    }
    if (open.answer)
        open.answer(open.tag, buttonIndex);
}
