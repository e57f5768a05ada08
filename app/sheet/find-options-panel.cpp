/*
 * Builds the find options over the grid and slides them in and out. The container reads the store
 * once, when built; from then on data flows the other way, from a control to the store and then to
 * the delegate. The outer view handles position and visibility: show and hide set the state and
 * arm one animated pass, and layoutSubviews uses that up. Each pass sizes the container first,
 * because both ends of the slide come from its height.
 */
#include "app/sheet/find-options-panel.h"

#include "app/controls/fade.h"
#include "app/sheet/find-options-preferences.h"
#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/shared-colours.h"
#include "app/ui/ui-utils.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// A null device is allowed and falls back to a default-built profile, made on the first call and
// kept.
QColor BarColour(const IDeviceProfile* device) {
    static const FixedDeviceProfile phone;
    return OSTSharedColors::defaultNavigationBarColor(device != nullptr ? *device : phone);
}

// Sized to its text here because no layout manager places it. Qt paints the palette's window
// colour only while the automatic fill is on.
QLabel* MakeOptionLabel(const char* text, const QColor& background, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(Localized(text)), parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Window, background);
    label->setPalette(pal);
    label->setAutoFillBackground(true);
    label->adjustSize();
    return label;
}

/// A switch at 0.8 times its natural height.
QCheckBox* MakeSwitch(bool on, QWidget* parent) {
    auto* box = new find_options_view::SwitchBox(parent);
    // Set before the caller connects to toggled, so that building the panel writes nothing back to
    // the store.
    box->setChecked(on);
    // Rounded to a whole pixel: a natural height of 30 would give 24.
    box->setFixedSize(find_options_view::SwitchBox::kWidth,
                      int(std::lround(find_options_view::SwitchBox::kHeight * 0.8)));
    return box;
}

} // namespace

// ---- The content ----

GDWFindOptionsContainerView::GDWFindOptionsContainerView(IUserDefaults& store,
                                                         const IDeviceProfile* device,
                                                         QWidget* parent)
    : QWidget(parent), m_store(store) {
    // The content starts invisible; the panel's layout pass raises the alpha once it is showing.
    controls::SetWidgetAlpha(this, 0);
    const QColor bar = BarColour(device);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, bar);
    setPalette(pal);

    m_caseSwitch = MakeSwitch(GDWFindPreferences::getCaseSensitiveSearch(store), this);
    m_caseSwitch->setObjectName(QStringLiteral("caseSensitiveSwitch"));
    QObject::connect(m_caseSwitch, &QCheckBox::toggled, this,
                     [this](bool) { caseSensitiveSwitchToggled(); });
    m_caseLabel = MakeOptionLabel("Case Sensitive", bar, this);

    m_entireCellSwitch = MakeSwitch(GDWFindPreferences::getSearchEntireCell(store), this);
    m_entireCellSwitch->setObjectName(QStringLiteral("searchEntireCellSwitch"));
    QObject::connect(m_entireCellSwitch, &QCheckBox::toggled, this,
                     [this](bool) { searchEntireCellSwitchToggled(); });
    m_entireCellLabel = MakeOptionLabel("Search Entire Cell", bar, this);

    // The scope: two exclusive segments in one bar, "Workbook" then "Sheet".
    m_searchWhere = new QWidget(this);
    m_searchWhere->setObjectName(QStringLiteral("searchWhereSegControl"));
    auto* row = new QHBoxLayout(m_searchWhere);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group = new QButtonGroup(m_searchWhere);
    m_group->setExclusive(true);
    const char* titles[2] = {"Workbook", "Sheet"};
    for (int i = 0; i < 2; ++i) {
        m_segments[i] =
            new QPushButton(QString::fromStdString(Localized(titles[i])), m_searchWhere);
        m_segments[i]->setCheckable(true);
        m_segments[i]->setFocusPolicy(Qt::NoFocus);
        // The button's id is its index and also the stored value, so the order of the titles must
        // match the find-within constants.
        m_group->addButton(m_segments[i], i);
        row->addWidget(m_segments[i]);
    }
    const int64_t within = GDWFindPreferences::getFindWithin(store);
    // Any other stored value would index past the array; it leaves both segments unchecked, and
    // searchWhereSelectedSegment then gives -1.
    if (within == 0 || within == 1)
        m_segments[within]->setChecked(true);
    // Qt sends idClicked for clicks but not for setChecked, so selecting a segment in code stores
    // nothing.
    QObject::connect(m_group, &QButtonGroup::idClicked, this,
                     [this](int id) { searchWhereChanged(id); });
    m_searchWhere->adjustSize();
    m_searchWhereLabel = MakeOptionLabel("Search Where", bar, this);
}

int GDWFindOptionsContainerView::searchWhereSelectedSegment() const {
    return m_group->checkedId();
}

// The height passed in is ignored. With switches 24 high and a label 16 high the result is 24 + 5
// + 24 + 5 + 16 + 15 = 89.
QSize GDWFindOptionsContainerView::sizeThatFits(const QSize& size) const {
    const int height = m_caseSwitch->height() + kRowGap + m_entireCellSwitch->height() + kRowGap +
                       m_searchWhereLabel->height() + kBottomGap;
    return QSize(size.width(), height);
}

// Each row's top is read from the row above, so the rows must be moved from top to bottom. With
// switches 24 high they start at 0, 29 and 58.
void GDWFindOptionsContainerView::layoutSubviews() {
    const int w = width();
    m_caseLabel->move(0, 0);
    m_caseSwitch->move(w - m_caseSwitch->width(), m_caseLabel->y());
    m_entireCellLabel->move(0, m_caseSwitch->height() + kRowGap);
    m_entireCellSwitch->move(w - m_entireCellSwitch->width(), m_entireCellLabel->y());
    m_searchWhereLabel->move(0, m_entireCellSwitch->y() + m_entireCellSwitch->height() + kRowGap);
    m_searchWhere->move(w - m_searchWhere->width(), m_searchWhereLabel->y());
}

void GDWFindOptionsContainerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Reads the switch itself, and stores before reporting so that a delegate reading the store gets
// the new value.
void GDWFindOptionsContainerView::caseSensitiveSwitchToggled() {
    GDWFindPreferences::setCaseSensitiveSearch(m_store, m_caseSwitch->isChecked());
    if (m_delegate != nullptr)
        m_delegate->optionsChanged();
}

void GDWFindOptionsContainerView::searchEntireCellSwitchToggled() {
    GDWFindPreferences::setSearchEntireCell(m_store, m_entireCellSwitch->isChecked());
    if (m_delegate != nullptr)
        m_delegate->optionsChanged();
}

void GDWFindOptionsContainerView::searchWhereChanged(int segment) {
    if (segment < 0 || segment > 1)
        return;
    // A click has already checked the segment; this serves direct callers, and does not lead back
    // here.
    if (!m_segments[segment]->isChecked())
        m_segments[segment]->setChecked(true);
    // Clicking the segment already selected also arrives here, so the same value is stored and
    // reported again.
    GDWFindPreferences::setFindWithin(m_store, segment);
    if (m_delegate != nullptr)
        m_delegate->optionsChanged();
}

// ---- The panel ----

GDWFindOptionsView::GDWFindOptionsView(IUserDefaults& store, IScheduler& scheduler,
                                       const IDeviceProfile* device, QWidget* parent)
    : QWidget(parent), m_slide(std::make_unique<controls::ScheduledAnimation>(scheduler)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_containerView = new GDWFindOptionsContainerView(store, device, this);
    m_containerView->setGeometry(0, 0, 0, 0);
    // The handle is made transparent and never placed: the bar's toggle opens the panel.
    m_drawerHandle = new QPushButton(this);
    m_drawerHandle->setObjectName(QStringLiteral("drawerHandle"));
    m_drawerHandle->setGeometry(0, 0, 0, 0);
    controls::SetWidgetAlpha(m_drawerHandle, 0);
    QObject::connect(m_drawerHandle, &QPushButton::pressed, this, [this] { toggleDetails(); });
    // The class's own hide: it sets the state and the handle's image, and leaves the widget's Qt
    // visibility alone.
    hide();
    // A new panel is placed hidden at once: only a later show or hide slides.
    m_animateLayoutChanges = false;
}

GDWFindOptionsView::~GDWFindOptionsView() = default;

// The container does the reporting, so it needs the pointer too. Null is allowed and turns the
// reports off.
void GDWFindOptionsView::setDelegate(GDWFindOptionsDelegate* delegate) {
    m_delegate = delegate;
    m_containerView->setDelegate(delegate);
}

void GDWFindOptionsView::SetHandleImage(bool up) {
    const char* name = up ? "findCollapseUp.png" : "findCollapseDown.png";
    m_drawerHandle->setProperty("imageName", QString::fromLatin1(name));
}

// Shadows QWidget::show, which is not virtual: a call through a QWidget pointer runs Qt's version
// and arms no slide.
void GDWFindOptionsView::show() {
    SetHandleImage(true);
    m_isShowing = true;
    m_animateLayoutChanges = true;
}

// The content stays opaque here, so that it can be seen sliding away; the layout pass clears it at
// the end.
void GDWFindOptionsView::hide() {
    SetHandleImage(false);
    m_isShowing = false;
    m_animateLayoutChanges = true;
}

void GDWFindOptionsView::toggleDetails() {
    if (m_isShowing)
        hide();
    else
        show();
    // Starts the slide now; show and hide by themselves only arm it.
    layoutSubviews();
}

bool GDWFindOptionsView::sliding() const {
    return m_slide->Running();
}

void GDWFindOptionsView::layoutSubviews() {
    // The panel spans its parent (the grid view) from its left edge.
    QWidget* super = parentWidget();
    const int s = super != nullptr ? super->width() : width();
    const QSize content = m_containerView->sizeThatFits(QSize(s, 0));
    const int h = content.height();
    m_containerView->setGeometry(m_containerView->x(), m_containerView->y(), s, h);
    // Called directly because an unchanged size sends no resize event, and Qt delays the event for
    // a widget that is not visible.
    m_containerView->layoutSubviews();
    // A hidden panel 89 high rests at -89, just above the parent's top edge, where the parent
    // clips it.
    const int targetY = m_isShowing ? 0 : -h;
    if (m_isShowing)
        controls::SetWidgetAlpha(m_containerView, 1);
    // A pass that was not armed, such as one after a resize, cuts a running slide short and puts
    // the panel at its final place.
    if (!m_animateLayoutChanges) {
        m_slide->Stop();
        setGeometry(0, targetY, s, h);
        if (!m_isShowing)
            controls::SetWidgetAlpha(m_containerView, 0);
        return;
    }
    // Used up here, so that one show or hide animates one pass.
    m_animateLayoutChanges = false;
    // The slide runs from where the panel stands now to its new place.
    const int fromY = height() == h ? y() : (m_isShowing ? -h : 0);
    setGeometry(0, fromY, s, h);
    // Qualified, since the class's own show would only set the state. The panel is already at its
    // starting place, so it does not flash elsewhere.
    QWidget::show();
    raise();
    m_slide->Start(
        {double(fromY), double(targetY)}, kSlideMs, 0,
        [this, s, h](double value) { setGeometry(0, int(std::lround(value)), s, h); },
        [this] {
            // Read when the slide ends, not when it starts, so the content is cleared according to
            // the state at that moment.
            if (!m_isShowing)
                controls::SetWidgetAlpha(m_containerView, 0);
        });
}

// Qt posts this event when a child's layout needs renewing. The base class still receives it.
bool GDWFindOptionsView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        layoutSubviews();
    return QWidget::event(event);
}

// Six offsets make five steps of 0.13 s each: the alert swings past its resting place to both
// sides, less each time.
QVariantAnimation* showBySlidingIn(QWidget* alert) {
    return UIUtils::showAlertSlidingIn(alert, SlidingInOffsets(), kSlideInBySlidingSeconds,
                                       QStringLiteral("transform"));
}
