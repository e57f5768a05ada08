// A toolbar along the bottom of its host whose controls are laid out in pages of a horizontally
// scrolling strip, with a page indicator below. A popup item opens a panel of further items
// above its button; holding a button shows its label as a tooltip after a delay; an optional
// full-screen button at the right end, behind a dotted divider, lets the host hide the bar. The
// toolbar covers its host but takes presses only in the bar, an open panel and the full-screen
// button: a mask, renewed at each change, lets every other point through to the views behind.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/fade.h"
#include "app/controls/paging-toolbar-layout.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IDeviceProfile;
class QLabel;

namespace controls {

class ToolbarPopupView;

/// Identifiers the toolbar keeps for itself.
constexpr int kCustomControlItemId = -1;
constexpr int kHideToolbarItemId = -2;
/// The divider's tag among the toolbar's children.
constexpr int kToolbarDividerTag = 4096;

class ToolbarItem {
public:
    ToolbarItem(int itemId, QString label, QImage normalIcon, QImage selectedIcon = {},
                QImage disabledIcon = {});
    virtual ~ToolbarItem();
    ToolbarItem(const ToolbarItem&) = delete;
    ToolbarItem& operator=(const ToolbarItem&) = delete;

    int itemId() const { return m_itemId; }
    void setItemId(int id) { m_itemId = id; }
    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    const QImage& normalIcon() const { return m_normalIcon; }
    void setNormalIcon(QImage icon) { m_normalIcon = std::move(icon); }
    const QImage& selectedIcon() const { return m_selectedIcon; }
    void setSelectedIcon(QImage icon) { m_selectedIcon = std::move(icon); }
    const QImage& disabledIcon() const { return m_disabledIcon; }
    void setDisabledIcon(QImage icon) { m_disabledIcon = std::move(icon); }
    /// The owner's: the toolbar asks its delegate for states instead.
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }

private:
    int m_itemId;
    QString m_label;
    QImage m_normalIcon, m_selectedIcon, m_disabledIcon;
    int m_state = 0;
};

using ToolbarItemPtr = std::shared_ptr<ToolbarItem>;

/// A rounded gradient button with the label as its title.
class TextToolbarItem : public ToolbarItem {
public:
    TextToolbarItem(int itemId, QString label, double maxWidth);
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double w) { m_maxWidth = w; }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size) { m_fontSize = size; }
    double horizontalMargins() const { return m_horizontalMargins; }
    void setHorizontalMargins(double m) { m_horizontalMargins = m; }
    double verticalMargins() const { return m_verticalMargins; }
    void setVerticalMargins(double m) { m_verticalMargins = m; }
    /// Draws the normal icon again: the label's box (at most `maxWidth` wide) within the margins,
    /// a faint white rounded rectangle.
    void regenerateIcon();

private:
    double m_verticalMargins = 5, m_horizontalMargins = 5, m_fontSize = 14, m_maxWidth;
};

/// Opens the popup panel of its sub-items.
class PopupToolbarItem : public ToolbarItem {
public:
    using ToolbarItem::ToolbarItem;
    const std::vector<ToolbarItemPtr>& items() const { return m_items; }
    void setItems(std::vector<ToolbarItemPtr> items) { m_items = std::move(items); }

private:
    std::vector<ToolbarItemPtr> m_items;
};

/// Shows a control of the owner's as it is. The item keeps the control while no toolbar
/// shows it.
class CustomControlToolbarItem : public ToolbarItem {
public:
    explicit CustomControlToolbarItem(QWidget* control);
    ~CustomControlToolbarItem() override;
    QWidget* control() const { return m_control; }

private:
    QPointer<QWidget> m_control;
};

class PagingToolbar;

/// Every operation is sent whenever a delegate is set.
class PagingToolbarDelegate {
public:
    virtual ~PagingToolbarDelegate() = default;
    virtual void toolbarWillGetItemStateForMultipleItems(PagingToolbar* toolbar) = 0;
    /// 1 disabled, 2 selected, any other value normal.
    virtual int toolbarItemState(PagingToolbar* toolbar, int itemId) = 0;
    virtual void toolbarDidGetItemStateForMultipleItems(PagingToolbar* toolbar) = 0;
    virtual void toolbarItemPressed(PagingToolbar* toolbar, int itemId) = 0;
};

/// The toolbar's icon button: a normal, selected and disabled image (the last two optional, then
/// the normal one dimmed), centred within content insets, and a glow while held.
class ToolbarIconButton : public QAbstractButton {
public:
    explicit ToolbarIconButton(QWidget* parent = nullptr);
    void setIcons(QImage normal, QImage selected, QImage disabled);
    void setContentInsets(QMargins insets) { m_insets = insets; }
    QMargins contentInsets() const { return m_insets; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    /// The image shown in the current state.
    QImage currentImage() const;
    void sizeToFit() { resize(sizeHint()); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_normal, m_selectedImage, m_disabled;
    QMargins m_insets;
    bool m_selected = false;
};

/// The paged strip: pages side by side in its content, moved by dragging or the wheel and
/// settling on a page.
class PagingStrip : public QWidget {
public:
    PagingStrip(IScheduler& scheduler, QWidget* parent);
    QWidget* content() const { return m_content; }
    /// The pages' extent; the content itself is never lower than the strip, which clips it.
    void setContentSize(QSize size);
    QSize contentSize() const { return m_contentSize; }
    double contentOffsetX() const { return -m_content->x(); }
    void setContentOffsetX(double x);
    /// Settles on page `page` (animated: over a quarter second), then reports it.
    void scrollToPage(int page, bool animated);
    std::function<void()> willBeginDragging;
    std::function<void()> didEndDecelerating;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int PageCount() const;
    QWidget* m_content;
    QSize m_contentSize;
    ScheduledAnimation m_settle;
    QPoint m_pressAt;
    double m_pressOffset = 0;
    bool m_dragging = false, m_pressed = false;
};

/// Dots for the pages, the current one bright; none for a single page.
class PageIndicator : public QWidget {
public:
    explicit PageIndicator(QWidget* parent);
    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_pages = 0, m_current = 0;
};

class PagingToolbar : public QWidget {
public:
    /// `scheduler` and `device` must outlive the toolbar.
    PagingToolbar(const QRect& frame, IScheduler& scheduler, const IDeviceProfile& device,
                  QWidget* parent = nullptr);
    ~PagingToolbar() override;

    const std::vector<ToolbarItemPtr>& items() const { return m_items; }
    void setItems(std::vector<ToolbarItemPtr> items);
    PagingToolbarDelegate* delegate() const { return m_delegate; }
    void setDelegate(PagingToolbarDelegate* delegate) { m_delegate = delegate; }

    double minItemSpacing() const { return m_spacing.minItemSpacing; }
    void setMinItemSpacing(double s) { m_spacing.minItemSpacing = s; }
    double horizontalMargins() const { return m_spacing.horizontalMargins; }
    void setHorizontalMargins(double m) { m_spacing.horizontalMargins = m; }
    double verticalMargins() const { return m_spacing.verticalMargins; }
    void setVerticalMargins(double m) { m_spacing.verticalMargins = m; }
    double tooltipDelay() const { return m_tooltipDelay; }
    void setTooltipDelay(double seconds) { m_tooltipDelay = seconds; }
    double toolbarSlideDuration() const { return m_toolbarSlideDuration; }
    void setToolbarSlideDuration(double seconds) { m_toolbarSlideDuration = seconds; }

    bool enableHideToolbar() const { return m_enableHideToolbar; }
    void setEnableHideToolbar(bool enable);

    void refreshToolbar();
    ToolbarItem* getToolbarItemForId(int itemId) const;
    /// A new control for `item`, the caller's; the delegate's state applied.
    QWidget* getControlForItem(ToolbarItem& item);

    void showPopupToolbar(QWidget* control);
    void hidePopupToolbar();
    void showTooltip();
    void hideTooltip();

    void enterFullscreenMode();
    void exitFullscreenMode();
    void showFullscreenModeButtons();
    void hideFullscreenModeButtons();
    /// 0 shows the enter image, 1 the exit image; other values change nothing.
    void updateHideToolbarItemImageForAction(int action);

    /// The toolbar itself hidden, or full-screen mode on.
    bool toolbarHidden() const;
    QRect getToolbarRect() const;
    int getAbsoluteTop() const;
    QRect getButtonRectRelativeToToolbarView(const QWidget* control) const;
    int getMaxItemHeight() const;
    void addToolbarDivider();
    QWidget* toolbarDivider() const;
    QSize sizeThatFits(QSize size) const { return size; }

    void buttonPressed(QWidget* control);
    void touchDownInButton(QWidget* control);
    void touchLeftButton(QWidget* control);
    void scrollViewWillBeginDragging();
    void scrollViewDidEndDecelerating();

    void layoutSubviews();

    // What tests and the container look at.
    const std::vector<QWidget*>& controls() const { return m_controls; }
    PagingStrip* scrollView() const { return m_strip; }
    PageIndicator* pageControl() const { return m_pageControl; }
    QLabel* tooltipLabel() const { return m_tooltipLabel; }
    ToolbarPopupView* popupToolbar() const { return m_popup; }
    QWidget* backgroundView() const { return m_background; }
    QWidget* hideToolbarControl() const { return m_hideToolbarControl; }
    const std::vector<QWidget*>& pages() const { return m_pages; }
    bool popupVisible() const { return m_popupAlpha > 0; }
    double popupAlpha() const { return m_popupAlpha; }
    bool tooltipPending() const { return m_tooltipTimer != IScheduler::kNoTask; }
    QWidget* tooltipItem() const { return m_tooltipItem; }
    bool fullscreenMode() const { return m_fullscreen; }
    /// The named animation or transition under way ("TooltipReveal", "ZoomPopupBounds",
    /// "PopupFadeOut", "HideToolbar", ...), empty when none runs.
    QString tooltipAnimation() const;
    QString popupAnimation() const;
    QString transition() const;
    /// The points that the toolbar takes; every other point reaches the views behind.
    QRegion takenRegion() const;
    /// The tag an item's control carries (0 for none).
    static int ControlTag(const QWidget* control);
    /// The named image of the toolbar: "divDottedLine.png", "fullscreenEnter.png",
    /// "fullscreenExit.png".
    static QImage ToolbarImage(const QString& name);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyState(QWidget* control, int state, bool refreshing);
    void ClearPages();
    void SetPopupAlpha(double alpha);
    void StartTransition(const char* key, int64_t durationMs);
    void UpdateMask();
    std::vector<PagingControl> Measure(const std::vector<QWidget*>& controls) const;

    IScheduler& m_scheduler;
    std::vector<ToolbarItemPtr> m_items;
    PagingToolbarDelegate* m_delegate = nullptr;
    PagingSpacing m_spacing;
    std::optional<QRect> m_lastLayoutRect; // none: the next layout is a full one
    double m_toolbarSlideDuration = 0.3;
    IScheduler::TaskId m_tooltipTimer = IScheduler::kNoTask;
    double m_tooltipDelay = 1.0;
    QPointer<QWidget> m_tooltipItem;
    QPointer<QWidget> m_heldControl; // pressed and not yet left
    std::vector<QWidget*> m_controls;
    std::vector<QWidget*> m_pages;
    PagingStrip* m_strip = nullptr;
    PageIndicator* m_pageControl = nullptr;
    QLabel* m_tooltipLabel = nullptr;
    ToolbarPopupView* m_popup = nullptr;
    double m_popupAlpha = 0;
    bool m_enableHideToolbar = false;
    QWidget* m_background = nullptr;
    bool m_fullscreen = false;
    std::unique_ptr<ToolbarItem> m_hideToolbarItem;
    QWidget* m_hideToolbarControl = nullptr;
    ScheduledAnimation m_tooltipAnimation;
    QString m_tooltipAnimationName;
    ScheduledAnimation m_popupAnimation;
    QString m_popupAnimationName;
    ScheduledAnimation m_transition;
    QString m_transitionName;
};

} // namespace controls
