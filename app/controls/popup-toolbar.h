// The formatting toolbar at the foot of the document screens: a row of buttons spread evenly
// over a toolbar. A plain item runs its action; a group item opens a popup list of its
// sub-items above its button, after the screen (the delegate) has set each sub-item's state.
// BMPopupToolbarView holds the screen's content view with the toolbar and hides and shows it.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/fade.h"
#include "app/controls/popup-list.h"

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
class QToolBar;

namespace controls {

/// The toolkit's standard duration of hiding or showing a bar.
constexpr int64_t kBarHideShowDurationMs = 350;

class BMPopupToolbarItem {
public:
    /// The action is sent (with the item) only when the item has both a target and an action.
    using Action = std::function<void(BMPopupToolbarItem* item)>;
    enum State { kStateNormal = 0, kStateInEffect = 1, kStateUnavailable = 2 };

    BMPopupToolbarItem() = default;
    BMPopupToolbarItem(std::optional<QString> title, QImage image, QObject* target, Action action);
    /// A ready-made control shown instead of a button; the item owns it while it is not shown.
    explicit BMPopupToolbarItem(QWidget* customView);
    virtual ~BMPopupToolbarItem();
    BMPopupToolbarItem(const BMPopupToolbarItem&) = delete;
    BMPopupToolbarItem& operator=(const BMPopupToolbarItem&) = delete;

    const std::optional<QString>& title() const { return m_title; }
    void setTitle(std::optional<QString> title) { m_title = std::move(title); }
    /// An alpha image, drawn engraved; null for none.
    const QImage& image() const { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }
    QWidget* customView() const { return m_customView; }
    /// The item owns the view while it is not shown.
    void setCustomView(QWidget* view) { m_customView = view; }
    float width() const { return m_width; }
    void setWidth(float width) { m_width = width; }
    bool bordered() const { return m_bordered; }
    void setBordered(bool bordered) { m_bordered = bordered; }
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    /// Not owned.
    QObject* target() const { return m_target; }
    void setTarget(QObject* target) { m_target = target; }
    const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }

    virtual bool isGroup() const { return false; }
    /// Sends the action when there are both a target and an action.
    void perform();

private:
    std::optional<QString> m_title;
    QImage m_image;
    QPointer<QWidget> m_customView;
    float m_width = -1.0f;
    bool m_bordered = false;
    int m_state = 0;
    int m_tag = 0;
    QObject* m_target = nullptr;
    Action m_action;
};

using PopupToolbarItemPtr = std::shared_ptr<BMPopupToolbarItem>;

class BMPopupToolbarGroupItem : public BMPopupToolbarItem {
public:
    BMPopupToolbarGroupItem() { m_items.reserve(5); }
    bool isGroup() const override { return true; }
    /// A copy of the sub-items, in list order.
    std::vector<PopupToolbarItemPtr> items() const { return m_items; }
    void setItems(const std::vector<PopupToolbarItemPtr>& items) { m_items = items; }

private:
    std::vector<PopupToolbarItemPtr> m_items;
};

class BMPopupToolbar;

/// All three optional: an empty slot is an operation the delegate does not answer. The context
/// is the delegate's: the toolbar only hands it from the begin call to the others.
struct BMPopupToolbarDelegate {
    std::function<void(BMPopupToolbar*, BMPopupToolbarGroupItem*, void** contextToUse)>
        beginUpdateOfGroupItem;
    std::function<void(BMPopupToolbar*, BMPopupToolbarItem*, void* context)> updateStateForItem;
    std::function<void(BMPopupToolbar*, BMPopupToolbarGroupItem*, void* context)>
        endUpdateOfGroupItem;
};

/// The plain button of the bar and of the lists: an image and a title side by side inside
/// content insets, a title colour and shadow per state, a glow while held.
class PopupToolbarButton : public QAbstractButton {
public:
    explicit PopupToolbarButton(QWidget* parent = nullptr);
    void setImage(const QImage& image) {
        m_image = image;
        updateGeometry();
    }
    const QImage& image() const { return m_image; }
    void setContentInsets(QMargins insets) { m_insets = insets; }
    QMargins contentInsets() const { return m_insets; }
    void setTitleColor(const QColor& normal, const QColor& highlighted);
    void setTitleShadow(const QColor& colour, QPointF offset);
    QColor titleShadowColor() const { return m_shadow; }
    QPointF titleShadowOffset() const { return m_shadowOffset; }
    void setAdjustsImageWhenDisabled(bool on) { m_adjustWhenDisabled = on; }
    bool adjustsImageWhenDisabled() const { return m_adjustWhenDisabled; }
    void setAdjustsImageWhenHighlighted(bool on) { m_adjustWhenHighlighted = on; }
    bool adjustsImageWhenHighlighted() const { return m_adjustWhenHighlighted; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void sizeToFit() { resize(sizeHint()); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QMargins m_insets;
    QColor m_titleNormal{Qt::white};
    QColor m_titleHighlighted{Qt::white};
    QColor m_shadow{Qt::transparent};
    QPointF m_shadowOffset{0, 0};
    bool m_adjustWhenDisabled = false;
    bool m_adjustWhenHighlighted = false;
    bool m_selected = false;
};

class BMPopupToolbar : public QWidget {
public:
    /// `scheduler` and `device` must outlive the toolbar.
    BMPopupToolbar(const QRect& frame, IScheduler& scheduler, const IDeviceProfile& device,
                   QWidget* parent = nullptr);
    ~BMPopupToolbar() override;

    std::vector<PopupToolbarItemPtr> items() const { return m_items; }
    void setItems(const std::vector<PopupToolbarItemPtr>& items, bool animated = false);
    void setDelegate(BMPopupToolbarDelegate* delegate) { m_delegate = delegate; }
    BMPopupToolbarDelegate* delegate() const { return m_delegate; }
    /// Whether a click on a bar button or a list entry moves the keyboard focus to it (on by
    /// default); off, the keys stay with the document, as a tool bar's buttons leave them.
    /// Applies to the buttons made from then on.
    void setButtonsTakeClickFocus(bool take) { m_buttonsTakeClickFocus = take; }

    void dismissPopupAnimated(bool animated);
    void refreshItemsState();
    /// The item's bar button in `view`'s coordinates, found by the item's tag; the zero
    /// rectangle when no bar button carries it.
    QRectF popupToolbarItemRectInView(const BMPopupToolbarItem& item, QWidget* view) const;

    QSize sizeThatFits(QSize size) const;
    void sizeToFit();
    void layoutSubviews();

    /// The engraved form of an alpha image: the glyph filled twice through its alpha, one point
    /// apart, for the tablet or the phone look. Keeps the image's pixel ratio.
    static QImage engravedImageFromAlphaImage(const QImage& image, bool tablet);
    QImage engravedImageFromAlphaImage(const QImage& image) const;
    /// A list entry for a sub-item.
    QWidget* controlForItem(BMPopupToolbarItem& item);

    /// What the bar shows: its bar entries in order, each with the tag it carries (-1 for the
    /// flexible spaces) and its view.
    struct BarEntry {
        int tag;
        QWidget* view; // the button, the custom view's holder, or the space
        bool flexibleSpace;
    };
    const std::vector<BarEntry>& barEntries() const { return m_bar; }
    /// The button made for items()[index], or none for a custom view.
    QWidget* barButton(int index) const;
    QToolBar* toolbarView() const { return m_toolbar; }

    BMPopupList* popupList() const { return m_popupList; }
    int popupItemIndex() const { return m_popupItemIndex; }
    const std::vector<PopupToolbarItemPtr>& popupListItems() const { return m_popupListItems; }

    /// A bar button's tap (by the button's tag) and a list entry's choice (by its tag).
    void baseItemSelected(int buttonTag);
    void popupItemPressed(int entryTag);

    /// The popup list's own close (after an outside press).
    void popupListDidDismiss(BMPopupList* list, bool animated);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* MakeBarButton(BMPopupToolbarItem& item, int index);
    void ReleaseList(bool animated);
    bool Tablet() const;

    IScheduler& m_scheduler;
    const IDeviceProfile& m_device;
    QToolBar* m_toolbar = nullptr;
    std::vector<PopupToolbarItemPtr> m_items;
    std::vector<BarEntry> m_bar;
    std::vector<QWidget*> m_buttons; // per item; none for a custom view
    bool m_buttonsTakeClickFocus = true;
    int m_popupItemIndex = -1;
    std::vector<PopupToolbarItemPtr> m_popupListItems;
    QPointer<BMPopupList> m_popupList;
    BMPopupListDelegate m_listDelegate;
    BMPopupToolbarDelegate* m_delegate = nullptr;
};

class BMPopupToolbarView : public QWidget {
public:
    BMPopupToolbarView(const QRect& frame, IScheduler& scheduler, const IDeviceProfile& device,
                       QWidget* parent = nullptr);

    BMPopupToolbar* toolbar() const { return m_toolbar; }
    /// Takes ownership; the old content view is deleted.
    void setView(QWidget* view);
    QWidget* view() const { return m_view; }
    bool alignTop() const { return m_alignTop; }
    void setAlignTop(bool top) { m_alignTop = top; }
    bool toolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden) { setToolbarHidden(hidden, false); }
    /// Fades the toolbar over the bar duration (a show waits that long first); the content's
    /// new frame comes with the next layout. Nothing happens for the current value.
    void setToolbarHidden(bool hidden, bool animated);
    /// The animation under way ("ShowHIdeTOolbar"), or empty.
    QString runningAnimation() const;

    void layoutSubviews();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetToolbarAlpha(double alpha, bool animated, int64_t delayMs);

    BMPopupToolbar* m_toolbar = nullptr;
    QWidget* m_view = nullptr;
    bool m_alignTop = false;
    bool m_toolbarHidden = false;
    double m_toolbarAlpha = 1; // what the toolbar is set to; a fade shows it on the way
    ScheduledAnimation m_animation;
};

} // namespace controls
