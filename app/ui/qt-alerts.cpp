#include "app/ui/qt-alerts.h"

#include "app/ui/first-paint.h"
#include "app/ui/ui-utils.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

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
    if (open.box != nullptr) {
        open.box->hide();
        open.box->deleteLater();
    }
    if (open.answer)
        open.answer(open.tag, buttonIndex);
}
