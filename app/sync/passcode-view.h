// PasscodeView: the "Add Desktop" screen's view: a title, the passcode drawn as four digits in
// four boxes, the pairing instructions, where to get the desktop application, and the device's
// address, white and grey on black.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "app/sync/pairing-view-controller.h"

class QLabel;

class PasscodeView : public QWidget, public IPasscodeDisplay {
    Q_OBJECT
public:
    /// Tags of the four labels (their object names are "label<tag>").
    enum : int { kTitleTag = 1000, kInstructionsTag = 1001, kDownloadTag = 1002, kAddressTag = 1003 };

    /// `ipAddress` as the protocol handler gives it.
    PasscodeView(const QString& ipAddress, QWidget* parent = nullptr);

    const QString& passcode() const { return m_passcode; }
    void setPasscode(const QString& passcode);
    QLabel* labelWithTag(int tag) const;
    /// Top of the digits, as the last layout placed them.
    double passcodeY() const { return m_passcodeY; }
    QSizeF passcodeCharSize() const { return m_charSize; }
    const QFont& passcodeFont() const { return m_font; }

    // IPasscodeDisplay
    void SetTitle(const std::string& title) override;
    void SetPasscode(const std::string& digits) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutLabels();

    QString m_passcode = QStringLiteral("0000");
    QFont m_font;
    double m_passcodeY = 0;
    QSizeF m_charSize;
};

/// The page label 1002 names.
inline constexpr char kDesktopDownloadAddress[] = "https://ostrane.org/desktop";
