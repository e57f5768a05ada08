// The sheet picker's widgets: SheetPickerView shows a SheetPickerStrip (gradient background,
// title field, paged thumbnails with their neighbours, slider) and passes gestures in;
// SheetPickerScreen is the modal screen around it with the controller's bar buttons. A touch
// outside the title field while it is edited ends the rename (and goes no further); a name
// the controller refuses keeps the field editing.
#pragma once

#include <QLineEdit>
#include <QSlider>
#include <QWidget>

#include <map>
#include <memory>

#include "app/sheet/sheet-picker-controller.h"
#include "app/ui/screen.h"

/// A text field without the edit menu (no cut, copy, paste or select).
class BMUITextField : public QLineEdit {
public:
    explicit BMUITextField(QWidget* parent = nullptr);
    /// Asked when the field would lose the focus; false keeps it editing.
    std::function<bool()> shouldEndEditing;
    std::function<void(bool editing)> editingChanged;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class SheetPickerView : public QWidget {
public:
    SheetPickerView(SheetPickerViewController& controller, QWidget* parent = nullptr);
    ~SheetPickerView() override;

    BMUITextField* titleField() const { return m_title; }
    QSlider* slider() const { return m_slider; }
    QWidget* stripArea() const;
    /// The thumbnail widget of sheet `sheet`, or null.
    QWidget* thumbnailWidget(int sheet) const;
    /// The widgets follow the strip and the controller.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Strip;
    class Thumb;
    SheetPickerViewController& m_controller;
    BMUITextField* m_title = nullptr;
    QSlider* m_slider = nullptr;
    Strip* m_strip = nullptr;
    std::map<const SheetPickerThumbnail*, Thumb*> m_thumbs;
    bool m_syncing = false;
};

class SheetPickerScreen : public QWidget, public Screen {
public:
    /// Takes the controller; its strip is made here (null when it cannot be).
    static std::unique_ptr<SheetPickerScreen> Make(std::unique_ptr<SheetPickerViewController> picker);
    ~SheetPickerScreen() override;

    SheetPickerViewController& controller() const { return *m_controller; }
    SheetPickerView& view() const { return *m_view; }

    // Screen
    std::string ScreenTitle() const override { return m_controller->title(); }
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    void WillAppear() override;
    void DidAppear() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit SheetPickerScreen(std::unique_ptr<SheetPickerViewController> picker);
    std::unique_ptr<SheetPickerViewController> m_controller;
    SheetPickerView* m_view = nullptr;
};
