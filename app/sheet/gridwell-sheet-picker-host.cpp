/*
 * Puts the sheet picker on the navigator as a modal screen, turns the window over to it with an
 * animated flip, and carries its answers back to the grid. The screen's hooks reach a host made on
 * first use, which builds the picker, becomes its delegate and presents it. Choosing or cancelling
 * only queues the picker's removal, since the picker is still running when it calls. Direct engine
 * calls are made under the file's lock, which is let go before the grid is moved.
 */
#include "app/sheet/gridwell-sheet-picker-host.h"

#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

#include "appbase/scheduler.h"
#include "app/controls/fade.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/sheet-names.h"
#include "app/sheet/sheet-picker-view.h"
#include "app/sheet/tile-cache.h"
#include "app/ui/navigator.h"

// ---- The screen's hooks ----

void GridwellScreen::showSheetPicker() {
    (void)sheetPickerHost().showSheetPicker();
}

int GridwellScreen::insertSheet(int index) {
    (void)sheetPickerHost().insertSheet(index);
    return 0;
}

// Makes the host on the first call. Its constructor creates the Ctrl+Page shortcuts, so they work
// only once something has asked for the host.
GridwellSheetPickerHost& GridwellScreen::sheetPickerHost() {
    if (!m_pickerHost)
        m_pickerHost = std::make_unique<GridwellSheetPickerHost>(*this);
    return *m_pickerHost;
}

GridwellSheetPickerHost::GridwellSheetPickerHost(GridwellScreen& screen) : m_screen(screen) {
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), &screen);
    next->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(next, &QShortcut::activated, &screen, [this] { stepSheet(1); });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), &screen);
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(previous, &QShortcut::activated, &screen, [this] { stepSheet(-1); });
}

void GridwellSheetPickerHost::stepSheet(int direction) {
    GridwellDocumentView* grid = m_screen.gridView();
    if (grid == nullptr || picker() != nullptr)
        return;
    int count = 0;
    if (SheetCount(*m_screen.controller().file(), &count) != kResultOk || count <= 0)
        return;
    const int from = grid->sheetNumber();
    // Tries each sheet once, ending with the one it began on. Chart sheets, and sheets whose kind
    // cannot be read, are passed over.
    for (int step = 1; step <= count; ++step) {
        // The added count keeps the index in range when stepping back: with 3 sheets, from 0 in
        // direction -1, step 1 gives (-1 % 3 + 3) % 3 = 2.
        const int sheet = ((from + direction * step) % count + count) % count;
        bool chart = false;
        if (IsChartSheet(*m_screen.controller().file(), sheet, &chart) == kResultOk && !chart) {
            if (sheet == from)
                return;
            switchToSheet(sheet);
            if (grid->restoreFreezePaneInfo() == kResultOk)
                restoreSheetScrollPosition();
            return;
        }
    }
}

// ---- Presenting ----

namespace {

SheetPickerServices SheetPickerServicesFor(GridwellScreen& screen, IAlerts* alerts, IScheduler* scheduler,
                                   double viewScale) {
    (void)screen;
    SheetPickerServices services;
    services.alerts = alerts;
    services.scheduler = scheduler;
    services.post = grid::QtMainThreadPost();
    services.viewScale = viewScale;
    return services;
}

} // namespace

// ---- The flip ----

SheetPickerFlipOverlay::SheetPickerFlipOverlay(const QPixmap& from, const QPixmap& to,
                                               bool fromRight, QWidget* parent)
    : QWidget(parent), m_from(from), m_to(to), m_fromRight(fromRight) {}

void SheetPickerFlipOverlay::setProgress(double t) {
    m_progress = std::clamp(t, 0.0, 1.0);
    update();
}

// For a widget 800 wide, progress 0 gives 800, 0.25 gives 400, 0.5 gives 0 and 0.75 gives 400
// again. The pictures are swapped at 0.5, where nothing shows.
int SheetPickerFlipOverlay::shownWidth() const {
    // The first half narrows the old picture, the second widens the new one.
    const double half = m_progress < 0.5 ? 1 - 2 * m_progress : 2 * m_progress - 1;
    return int(std::lround(half * width()));
}

void SheetPickerFlipOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QPixmap& shown = m_progress < 0.5 ? m_from : m_to;
    const int w = shownWidth();
    if (w <= 0 || shown.isNull())
        return;
    const QRect target((width() - w) / 2, 0, w, height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, shown);
    // The edge turning away darkens: the right one first when the turn comes from the right.
    const bool firstHalf = m_progress < 0.5;
    // With m_fromRight the right edge is dark in the first half and the left edge in the second;
    // without it, the other way about.
    const bool darkRight = firstHalf == m_fromRight;
    QLinearGradient shade(target.left(), 0, target.right(), 0);
    // The narrower the picture, the darker its edge: full width gives alpha 0, half width 60.
    const int alpha = int(120 * (1 - double(w) / std::max(1, width())));
    shade.setColorAt(darkRight ? 0 : 1, QColor(0, 0, 0, 0));
    shade.setColorAt(darkRight ? 1 : 0, QColor(0, 0, 0, alpha));
    painter.fillRect(target, shade);
}

// An accepted mouse event is not passed on to the parent widget, so a click during the flip does
// not reach the window.
void SheetPickerFlipOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void SheetPickerFlipOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void SheetPickerFlipOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

// The animation goes first, so that no tick is left for a deleted overlay. The QPointer is already
// null if the flip has ended, and deleting null does nothing.
GridwellSheetPickerHost::~GridwellSheetPickerHost() {
    m_flipAnimation.reset();
    delete m_flip.data();
}

// Without a navigator that is also a widget, a scheduler and a starting picture, the screens
// change with no flip. Call it after the navigator has changed its modal screen, as the second
// picture is taken here.
void GridwellSheetPickerHost::Flip(const QPixmap& from, bool fromRight) {
    auto* window = dynamic_cast<QWidget*>(m_screen.Navigator());
    IScheduler* scheduler = m_screen.scheduler();
    if (window == nullptr || scheduler == nullptr || from.isNull())
        return;
    // A flip still running is removed before the new picture is taken, or its overlay would be in
    // the grab.
    m_flipAnimation.reset();
    delete m_flip.data();
    // What the window shows now, the modal screen laid out at its size.
    const QPixmap to = window->grab();
    auto* overlay = new SheetPickerFlipOverlay(from, to, fromRight, window);
    overlay->setGeometry(window->rect());
    overlay->show();
    overlay->raise();
    m_flip = overlay;
    m_flipAnimation = std::make_unique<controls::ScheduledAnimation>(*scheduler);
    // The callbacks hold a QPointer because the overlay is a child of the window and may be
    // deleted with it between two ticks.
    QPointer<SheetPickerFlipOverlay> guard(overlay);
    m_flipAnimation->Start(
        {0, 1}, kSheetPickerFlipMs, 0,
        [guard](double t) {
            if (guard)
                guard->setProgress(t);
        },
        [guard] { delete guard.data(); });
}

// Any other modal screen gives null. The pointer is borrowed and good only while the picker's
// screen stays up.
SheetPickerViewController* GridwellSheetPickerHost::picker() const {
    INavigator* navigator = m_screen.Navigator();
    if (navigator == nullptr)
        return nullptr;
    auto* screen = dynamic_cast<SheetPickerScreen*>(navigator->Modal());
    return screen != nullptr ? &screen->controller() : nullptr;
}

bool GridwellSheetPickerHost::Present(std::unique_ptr<SheetPickerViewController> picker) {
    INavigator* navigator = m_screen.Navigator();
    if (!picker || navigator == nullptr || navigator->Modal() != nullptr)
        return false;
    picker->setDelegate(this);
    std::unique_ptr<SheetPickerScreen> screen = SheetPickerScreen::Make(std::move(picker));
    if (!screen)
        return false;
    auto* window = dynamic_cast<QWidget*>(navigator);
    // Grabbed before the modal screen goes up and changes the window. A hidden window gives an
    // empty pixmap, with which Flip returns early.
    const QPixmap before = window != nullptr && window->isVisible() ? window->grab() : QPixmap();
    navigator->PresentModal(std::move(screen), true);
    Flip(before, true);
    return true;
}

bool GridwellSheetPickerHost::showSheetPicker() {
    GridwellDocumentView* grid = m_screen.gridView();
    GridwellDocumentViewController& controller = m_screen.controller();
    if (grid == nullptr)
        return false;
    IAlerts* alerts = m_screen.alerts();
    std::unique_ptr<SheetPickerViewController> picker = SheetPickerViewController::initWithFile(
        controller.file(), grid->sheetNumber(),
        SheetPickerServicesFor(m_screen, alerts, m_screen.scheduler(), grid->viewScale()));
    if (!picker)
        return false;
    // Renaming, inserting and deleting change the workbook: not while it is locked.
    picker->setCanEdit(!controller.editingLocked());
    // The panes are touched only once the picker is up: after a refusal no answer would come to
    // bring them back.
    if (!Present(std::move(picker)))
        return false;
    // The frozen panes come down while the picker shows; the stored preference stays.
    (void)grid->unfreezePanesAndClearPref(false);
    return true;
}

bool GridwellSheetPickerHost::insertSheet(int index) {
    GridwellDocumentView* grid = m_screen.gridView();
    GridwellDocumentViewController& controller = m_screen.controller();
    if (grid == nullptr)
        return false;
    std::unique_ptr<SheetPickerViewController> picker =
        SheetPickerViewController::initWithFileInsertSheetAt(
            controller.file(), index,
            SheetPickerServicesFor(m_screen, m_screen.alerts(), m_screen.scheduler(),
                           grid->viewScale()));
    if (!picker)
        return false;
    picker->setCanEdit(!controller.editingLocked());
    return Present(std::move(picker));
}

void GridwellSheetPickerHost::Dismiss() {
    // The picker's own action is still on the stack: it goes on the next turn of the loop.
    INavigator* navigator = m_screen.Navigator();
    IScheduler* scheduler = m_screen.scheduler();
    if (navigator == nullptr || scheduler == nullptr)
        return;
    std::weak_ptr<bool> alive = m_alive;
    scheduler->After(0, [this, alive, navigator] {
        // Checked when the turn comes: by then the host may be gone, or an earlier queued
        // dismissal may have removed the modal screen.
        if (alive.expired() || navigator->Modal() == nullptr)
            return;
        auto* window = dynamic_cast<QWidget*>(navigator);
        const QPixmap before =
            window != nullptr && window->isVisible() ? window->grab() : QPixmap();
        navigator->DismissModal(true);
        Flip(before, false);
    });
}

// ---- Answers ----

void GridwellSheetPickerHost::switchToSheet(int sheet) {
    if (sheet < 0)
        return;
    GridwellDocumentViewController& controller = m_screen.controller();
    // With a document view, showSheet does the whole switch. Without one the steps are done here:
    // the controller's number, then the grid, and last the sheetShown callback, after both have
    // been told.
    if (controller.documentView() != nullptr) {
        // The screen's view moves the grid and tells the tabs.
        controller.showSheet(sheet);
        return;
    }
    controller.setSheetNumber(sheet);
    if (GridwellDocumentView* grid = m_screen.gridView())
        (void)grid->setSheet(sheet);
    if (m_screen.sheetShown)
        m_screen.sheetShown(sheet);
}

void GridwellSheetPickerHost::restoreSheetScrollPosition() {
    GridwellDocumentView* grid = m_screen.gridView();
    if (grid == nullptr)
        return;
    const std::shared_ptr<GridwellFile>& file = m_screen.controller().file();
    const double scale = grid->viewScale() > 0 ? grid->viewScale() : 1.0;
    const int sheet = grid->sheetNumber();
    gdw_cell_reference cell{};
    int32_t x = 0;
    int32_t y = 0;
    {
        // One lock covers all three calls, because the cell's pixel position depends on the
        // resolution set just before. The first failure ends the chain and leaves the scroll
        // position alone.
        std::lock_guard<GridwellFile> hold(*file);
        gdw_file* engine = file->file();
        if (gdw_set_dpi(engine, static_cast<int32_t>(grid->zoomScale() * kGridwellBaseDPI *
                                                     scale)) != kResultOk ||
            gdw_get_saved_sheet_view_offset(engine, sheet, &cell) != kResultOk ||
            gdw_get_cell_bounds_from_reference(engine, sheet, &cell, &x, &y, nullptr,
                                               nullptr) != kResultOk)
            return;
    }
    // Engine pixels become points: a cell at x 300 with a view scale of 2 scrolls to 150.
    grid->sheetView()->setContentOffset(QPointF(x / scale, y / scale));
}

void GridwellSheetPickerHost::sheetPickerDidSelectSheet(SheetPickerViewController& picker,
                                                        int sheet) {
    const bool changedCount = picker.changedSheetCount();
    GridwellDocumentView* grid = m_screen.gridView();
    if (grid == nullptr) {
        Dismiss();
        return;
    }
    switchToSheet(grid->findDisplayableSheetNear(sheet));
    Dismiss();
    if (changedCount) {
        // Tiles are cached under sheet positions, which an insertion or deletion shifts.
        TileCache::invalidateAllShared();
        grid->invalidateFullRect();
    }
    // The saved position comes last, once the sheet and its panes are in place, and is skipped if
    // the panes could not be restored.
    if (grid->restoreFreezePaneInfo() == kResultOk)
        restoreSheetScrollPosition();
}

void GridwellSheetPickerHost::sheetPickerCancelled(SheetPickerViewController& picker) {
    const bool changedCount = picker.changedSheetCount();
    GridwellDocumentView* grid = m_screen.gridView();
    Dismiss();
    if (grid == nullptr)
        return;
    grid->invalidateFullRect();
    // The offset is read before the panes return and written back afterwards, so restoring them
    // cannot shift the view. If the sheet count changed, the sheet's saved position then replaces
    // it.
    const QPointF offset = grid->sheetView()->contentOffset();
    const ResultCode rc = grid->restoreFreezePaneInfo();
    grid->sheetView()->setContentOffset(offset);
    if (changedCount && rc == kResultOk)
        restoreSheetScrollPosition();
}

// Works on the grid behind the open picker. The grid is switched or resized only when the deleted
// sheet was the shown one; the shown sheet's cached tiles are dropped either way.
void GridwellSheetPickerHost::sheetPickerDidDeleteSheet(SheetPickerViewController& picker,
                                                        int sheet) {
    (void)picker;
    GridwellDocumentView* grid = m_screen.gridView();
    if (grid == nullptr)
        return;
    const std::shared_ptr<GridwellFile>& file = m_screen.controller().file();
    if (sheet == grid->sheetNumber()) {
        uint32_t count = 0;
        ResultCode rc = kResultOk;
        {
            std::lock_guard<GridwellFile> hold(*file);
            rc = gdw_get_sheet_count(file->file(), &count);
        }
        // Deleting the last of 4 sheets while it is shown leaves number 3 with a count of 3, so
        // the grid moves to the displayable sheet nearest 2. For an earlier sheet the number stays
        // and now names the sheet that followed.
        if (rc == kResultOk && static_cast<uint32_t>(grid->sheetNumber()) >= count)
            switchToSheet(grid->findDisplayableSheetNear(static_cast<int>(count) - 1));
        const int shown = grid->sheetNumber();
        int32_t x = 0, y = 0, width = 0, height = 0;
        {
            std::lock_guard<GridwellFile> hold(*file);
            gdw_cell_reference used{};
            if (rc == kResultOk &&
                (gdw_get_sheet_dimensions(file->file(), shown, &used, nullptr) != kResultOk ||
                 gdw_get_cell_bounds_from_reference(file->file(), shown, &used, &x, &y, &width,
                                                    &height) != kResultOk)) {
                x = y = width = height = 0;
            }
        }
        const double scale = grid->viewScale() > 0 ? grid->viewScale() : 1.0;
        // The content ends at the far corner of the cell the engine gave: x 600 and width 80 at
        // scale 2 make it 340 points wide. If an engine call failed, it is 0 by 0.
        grid->sheetView()->reloadDataWithNewContentSize(
            QSizeF((double(x) + width) / scale, (double(y) + height) / scale));
        grid->clearLabelInfoCaches();
    }
    TileCache::invalidateRectShared(SheetTileRect{0, 0, FLT_MAX, FLT_MAX}, grid->sheetNumber(),
                                    1.0f);
}
