// The navigation stack on Qt: a bar with the top screen's title, a back button and its bar
// buttons; the screens' pages; a bottom toolbar with flexible spaces; a modal layer over the
// whole stack, or a sheet over it with the stack dimmed around it, and popovers pointing at a
// rectangle. Screens handed to it must be widgets.
#pragma once

#include "app/ui/navigator.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class IDeviceProfile;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

/// The bar along the top of a navigation stack, painted in the bar colour.
class NavigationBarWidget : public QWidget {
public:
    NavigationBarWidget(const QColor& colour, QWidget* parent);
    QToolButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    QHBoxLayout* leftItems() const { return m_left; }
    QHBoxLayout* rightItems() const { return m_right; }
    /// Shows `view` in place of the title (none: the title again). The view stays the
    /// screen's: it is taken out of the bar, not deleted, when another takes its place.
    void setTitleView(QWidget* view);
    QWidget* titleView() const { return m_titleView; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QPointer<QWidget> m_titleView;
    QHBoxLayout* m_left = nullptr;
    QHBoxLayout* m_right = nullptr;
};

/// The bottom toolbar: bar items in a row, flexible spaces sharing what is left.
class BottomToolbarWidget : public QWidget {
public:
    BottomToolbarWidget(const QColor& colour, QWidget* parent);
    QHBoxLayout* items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    QHBoxLayout* m_items = nullptr;
};

/// A screen whose navigation bar may show a widget of its own in place of its title (a search
/// field) and hide the back button.
class ITitleViewScreen {
public:
    virtual ~ITitleViewScreen() = default;
    /// The widget shown in place of the title, or none.
    virtual QWidget* TitleView() const = 0;
    /// Whether the back button stays hidden although the screen has no left items.
    virtual bool HidesBackButton() const { return false; }
};

class NavigationStack : public QWidget, public INavigator {
public:
    NavigationStack(const IDeviceProfile& device, QWidget* parent = nullptr);
    ~NavigationStack() override;

    void Push(std::unique_ptr<Screen> screen, bool animated) override;
    bool Pop(bool animated) override;
    void PopToRoot(bool animated) override;
    void PresentModal(std::unique_ptr<Screen> screen, bool animated) override;
    void PresentModalWithStyle(std::unique_ptr<Screen> screen, ModalPresentationStyle style,
                               bool animated) override;
    void DismissModal(bool animated) override;
    void PresentPopover(std::unique_ptr<Screen> screen, const RectF& anchor) override;
    void DismissPopover() override;
    Screen* Top() const override;
    Screen* Modal() const override;
    Screen* Popover() const override;
    size_t Depth() const override { return m_stack.size(); }
    void RefreshBars(Screen* screen) override;
    void SetToolbarHidden(bool hidden, bool animated) override;
    void SetNavigationBarHidden(bool hidden, bool animated) override;
    NavigationBarInfo NavigationBar() const override;

    /// The screen at `index` from the root (0), or none.
    Screen* ScreenAt(size_t index) const {
        return index < m_stack.size() ? m_stack[index] : nullptr;
    }
    /// Called whenever another screen comes on top (the tab bar follows it).
    void SetTopChangedHandler(std::function<void()> handler) { m_topChanged = std::move(handler); }

    NavigationBarWidget* bar() const { return m_bar; }
    BottomToolbarWidget* toolbar() const { return m_toolbar; }
    /// The stack holding the modal screen, or none.
    NavigationStack* modalStack() const { return m_modal; }
    /// The dimmed layer around a page or form sheet, or none (no modal, or a full-screen one).
    QWidget* modalShade() const { return m_modalShade; }
    /// The sizes of the sheets in points, each kept inside the stack.
    static constexpr int kFormSheetWidth = 540;
    static constexpr int kFormSheetHeight = 620;
    static constexpr int kPageSheetWidth = 768;
    /// The window of the popover, or none.
    QWidget* popoverWindow() const { return m_popover; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static QWidget* AsWidget(Screen* screen);
    void ShowTop();
    /// Gives the keyboard to the screen on top (or to the modal over it) when it is elsewhere,
    /// e.g. on a widget of a screen now covered: keys go to what the person sees.
    void FocusTop();
    void FillItems(QHBoxLayout* layout, const std::vector<BarItem>& items);
    void PlaceModal();

    const IDeviceProfile& m_device;
    NavigationBarWidget* m_bar = nullptr;
    QStackedWidget* m_pages = nullptr;
    BottomToolbarWidget* m_toolbar = nullptr;
    std::vector<Screen*> m_stack; // owned through their widgets, parented to m_pages
    bool m_toolbarHidden = false;
    bool m_barHidden = false;
    QPointer<NavigationStack> m_modal;
    QPointer<QWidget> m_modalShade;
    ModalPresentationStyle m_modalStyle = ModalPresentationStyle::FullScreen;
    QPointer<QWidget> m_popover;
    NavigationStack* m_popoverStack = nullptr;
    std::function<void()> m_topChanged;
};
