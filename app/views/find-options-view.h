// The find-options panel of the document screens' find mode: the replacement text, a
// case-sensitive and a whole-words switch, and the button that opens and closes the panel. It
// hangs from the top edge of its screen; only its band above the button and the button itself
// take the mouse, so a click below the band beside the button reaches the document behind.
#pragma once

#include <QCheckBox>
#include <QSize>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class IDeviceProfile;

namespace find_options_view {

/// A switch: a checkable box drawn as a sliding knob in a rounded track.
class SwitchBox : public QCheckBox {
public:
    static constexpr int kWidth = 79, kHeight = 27;
    explicit SwitchBox(QWidget* parent) : QCheckBox(parent) { setFixedSize(kWidth, kHeight); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace find_options_view

constexpr int kFindOptionsViewReplaceFieldTag = 10000;
constexpr int kFindOptionsViewCaseSensitiveSwitchTag = 10001;
constexpr int kFindOptionsViewWholeWordsSwitchTag = 10002;
constexpr int kFindOptionsViewShowHideButtonTag = 10003;

class FindOptionsView : public QWidget {
public:
    /// `device` picks the bar colour of the band; null: the phone's.
    explicit FindOptionsView(const QRect& frame, const IDeviceProfile* device = nullptr,
                             QWidget* parent = nullptr);
    ~FindOptionsView() override;

    QCheckBox* caseSensitiveSwitch() const { return m_caseSwitch; }
    QCheckBox* wholeWordsSwitch() const { return m_wordsSwitch; }
    QLineEdit* replaceField() const { return m_replaceField; }
    /// Checkable: checked is the "selected" state (panel open).
    QPushButton* showHideButton() const { return m_button; }
    QLabel* caseSensitiveLabel() const { return m_caseLabel; }
    QLabel* wholeWordsLabel() const { return m_wordsLabel; }
    bool landscape() const { return m_landscape; }
    void setLandscape(bool on) { m_landscape = on; }

    /// The offered width; the height of the controls and the button (one row of switches when
    /// wider than tall, two otherwise).
    QSize sizeThatFits(const QSize& size) const;
    /// Places the controls for the current width and orientation.
    void layoutSubviews();
    /// The tag of a control (tags above), or 0.
    static int tagOf(const QWidget* w);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    QLabel* m_caseLabel = nullptr;
    QCheckBox* m_caseSwitch = nullptr;
    QLabel* m_wordsLabel = nullptr;
    QCheckBox* m_wordsSwitch = nullptr;
    QLineEdit* m_replaceField = nullptr;
    QPushButton* m_button = nullptr;
    bool m_landscape = false;
    const IDeviceProfile* m_device = nullptr;
};
