/*
 * Shows a deck as a list of numbered, titled thumbnails with buttons to edit, insert, duplicate
 * and finish. The controller answers for the slides, while this view supplies the rows and the
 * drawing: loadFile goes to a SlideFileRenderer, and its outcome returns to the controller as
 * renderFinished or renderFailed. Rows start blank and are filled when they come into view. During
 * a refill m_filling holds back the fills and moves that list signals would otherwise start. The
 * renderer and the list must exist before the controller loads.
 */
#include "app/slides/slide-picker-view.h"

#include "appbase/alerts.h"
#include "app/slides/slide-file-renderer.h"
#include "app/slides/slide-picture-image.h"
#include "app/ui/desktop-keys.h"
#include "app/ui/localized.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace slide_picker_view {

// Holds a bool, not a slide number: true once the row shows its real thumbnail. A new item has no
// value here, which reads as false.
constexpr int kSlideRole = Qt::UserRole + 1;

QPixmap BlankThumbnail(int width, int height) {
    QPixmap blank(width, height);
    blank.fill(Qt::white);
    QPainter painter(&blank);
    painter.setPen(QColor(160, 160, 160));
    // A one-pixel outline covers one column and row more than the size given, so 1 is taken off to
    // keep the right and bottom edges inside the pixmap.
    painter.drawRect(0, 0, width - 1, height - 1);
    return blank;
}

} // namespace slide_picker_view

using slide_picker_view::kSlideRole;

SlidePickerView::SlidePickerView(std::shared_ptr<StagewellFile> file, IScheduler& scheduler,
                                 std::function<void(std::function<void()>)> post, IAlerts* alerts,
                                 QWidget* parent)
    : QFrame(parent), m_alerts(alerts), m_alive(std::make_shared<bool>(true)) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_renderer = std::make_unique<SlideFileRenderer>(std::move(post));
    m_renderer->setViewSize(SlidePickerViewController::kRendererWidth,
                            SlidePickerViewController::kRendererHeight);
    SlideFileRenderer::Delegate rendering;
    rendering.didFinishLoad = [this](const SlidePicture& picture) {
        // Cleared before the controller is told, so that it may start the next load from inside
        // the call.
        m_loading = false;
        m_controller->renderFinished(picture);
    };
    rendering.didFailLoad = [this](ResultCode, bool cancelled) {
        // A load ended by a newer one is not the picker's failure: the newer one reports.
        if (cancelled && m_renderer->isLoading())
            return;
        m_loading = false;
        m_controller->renderFailed();
    };
    m_renderer->setDelegate(rendering);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("slidePickerList"));
    m_list->setIconSize(QSize(kThumbWidth, kThumbHeight));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDefaultDropAction(Qt::MoveAction);
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);
    m_edit = new QPushButton(QString::fromStdString(Localized("Edit")), this);
    m_edit->setCheckable(true);
    auto* insert = new QPushButton(QString::fromStdString(Localized("Insert")), this);
    auto* duplicate = new QPushButton(QString::fromStdString(Localized("Duplicate")), this);
    auto* done = new QPushButton(QString::fromStdString(Localized("Done")), this);
    done->setObjectName(QStringLiteral("slidePickerDone"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_edit);
    bar->addWidget(insert);
    bar->addWidget(duplicate);
    bar->addStretch(1);
    bar->addWidget(done);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(m_list, 1);

    m_controller = std::make_unique<SlidePickerViewController>(std::move(file), scheduler, *this,
                                                               *this, kThumbWidth, kThumbHeight);
    QObject::connect(m_edit, &QPushButton::toggled, this, [this](bool on) { setEditing(on); });
    QObject::connect(insert, &QPushButton::clicked, this, [this] {
        // With no current row currentRow() is -1, and the insertion then refers to row 0. The flag
        // tells a duplicate (true) from a new slide (false).
        m_controller->insertSlide(std::max(0, m_list->currentRow()), false);
    });
    QObject::connect(duplicate, &QPushButton::clicked, this, [this] {
        m_controller->insertSlide(std::max(0, m_list->currentRow()), true);
    });
    QObject::connect(done, &QPushButton::clicked, this, [this] {
        if (finished)
            finished(m_controller->edited());
    });
    // Escape is Done.
    new desktop_keys::EscapeCloses(this, [done] { done->click(); });
    QObject::connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // While editing, a click only makes a row current for deleting or dragging and is not
        // reported as a choice.
        if (editing() || item == nullptr || !didSelectSlide)
            return;
        didSelectSlide(m_list->row(item));
    });
    // A drag within the list moved a row: the engine reorders, then the rows are filled anew.
    QObject::connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
                     [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                         // Qt gives the target as a position before the move. Dragging row 1 below
                         // row 3 reports 4, which is row 3 once row 1 is taken out; dragging row 3
                         // up to row 1 reports 1 and needs no change.
                         RowsMoved(from, to > from ? to - 1 : to);
                     });
    // Rows coming into view ask for their thumbnails.
    QObject::connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this] { FillVisibleRows(); });
    // Slide 0 renders and the look-ahead is queued before any row asks for its thumbnail.
    m_controller->loadView();
    reloadRows();
}

SlidePickerView::~SlidePickerView() {
    m_alive.reset();
    // The controller goes before the renderer, so a stopLoading() it makes on its way out still
    // finds one.
    m_controller.reset();
    m_renderer.reset();
}

bool SlidePickerView::editing() const {
    return m_edit->isChecked();
}

void SlidePickerView::setEditing(bool on) {
    // Rows are deleted and moved only with two slides or more.
    const bool allowed = on && m_controller->canEditRows();
    // Pressing Edit on a one-slide deck arrives with the button checked but not allowed.
    // Unchecking it emits toggled, and that second call, where both agree, sets the drag mode.
    if (m_edit->isChecked() != allowed) {
        m_edit->setChecked(allowed);
        return; // the toggle comes back here
    }
    m_list->setDragDropMode(allowed ? QAbstractItemView::InternalMove
                                    : QAbstractItemView::NoDragDrop);
    m_list->setDragEnabled(allowed);
}

void SlidePickerView::deleteSelectedRow() {
    if (!editing() || m_list->currentRow() < 0)
        return;
    m_controller->deleteRow(m_list->currentRow());
    // Going from two slides to one ends editing, as the last slide can be neither deleted nor
    // moved.
    if (!m_controller->canEditRows())
        setEditing(false);
}

void SlidePickerView::keyPressEvent(QKeyEvent* event) {
    // Both keys are consumed even when there is nothing to delete, so they do not travel on to the
    // parent.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelectedRow();
        return;
    }
    QFrame::keyPressEvent(event);
}

// The picker is made before it is given its size: the rows in view are known only once it
// has one, and again whenever it changes.
void SlidePickerView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    FillVisibleRows();
}

void SlidePickerView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    FillVisibleRows();
}

void SlidePickerView::FillVisibleRows() {
    // The layout and the filling below can raise scroll signals that lead back here; m_filling
    // stops that while rows are being changed.
    if (m_list == nullptr || m_filling)
        return;
    // The rows in view are those of the rows' real height.
    m_list->doItemsLayout();
    const auto [first, last] = visibleRows();
    for (int row = first; row <= last && row < m_list->count(); ++row)
        FillRow(row);
}

void SlidePickerView::FillRow(int row) {
    QListWidgetItem* item = m_list->item(row);
    // Rows that already have their thumbnail are skipped, which keeps repeated calls during
    // scrolling cheap.
    if (item == nullptr || item->data(kSlideRole).toBool())
        return;
    m_filling = true;
    const SlidePicture* thumbnail = m_controller->thumbnailForRow(row);
    const std::u16string title = m_controller->titleForRow(row);
    item->setText(QString::number(row + 1) + QStringLiteral("  ") +
                  QString::fromStdU16String(title));
    if (thumbnail != nullptr && !thumbnail->empty()) {
        item->setIcon(QIcon(QPixmap::fromImage(ImageOfSlidePicture(*thumbnail))));
        item->setData(kSlideRole, true);
    } else {
        // The role stays false, so the row is tried again at the next fill or when rowImageChanged
        // names it.
        item->setIcon(QIcon(slide_picker_view::BlankThumbnail(kThumbWidth, kThumbHeight)));
    }
    m_filling = false;
}

void SlidePickerView::RowsMoved(int from, int to) {
    // Only a real drag passes: changes made during a refill and drops onto the same place do not
    // reach the controller.
    if (m_filling || from == to)
        return;
    m_controller->moveRow(from, to);
    reloadRows();
}

// Any state but Inactive counts, so a finger or button merely pressed on the list is already
// moving.
bool SlidePickerView::listMoving() const {
    const QScroller* scroller = QScroller::scroller(m_list->viewport());
    return scroller != nullptr && scroller->state() != QScroller::Inactive;
}

std::pair<int, int> SlidePickerView::visibleRows() const {
    if (m_list->count() == 0)
        return {INT_MAX, 0};
    const QRect area = m_list->viewport()->rect();
    int first = m_list->row(m_list->itemAt(area.topLeft()));
    // Where no item lies under the point, row() gives -1. Three rows in a view with room for five
    // leave the bottom point empty, so the range becomes 0 to 2.
    int last = m_list->row(m_list->itemAt(QPoint(area.left() + 1, area.bottom() - 1)));
    if (first < 0)
        first = 0;
    if (last < 0)
        last = m_list->count() - 1;
    return {first, last};
}

void SlidePickerView::rowImageChanged(int row) {
    QListWidgetItem* item = m_list->item(row);
    if (item == nullptr)
        return;
    // Without clearing the role FillRow would take the old thumbnail as final and return.
    item->setData(kSlideRole, false);
    FillRow(row);
}

// Rebuilds the list from the controller's slide count. Titles and thumbnails come afterwards and
// only for the rows in view, so a long deck does not ask for all of them at once.
void SlidePickerView::reloadRows() {
    m_filling = true;
    const int current = std::max(0, m_controller->currentSlide());
    m_list->clear();
    // Every row starts with the blank thumbnail (one picture shared by all): the list sizes its
    // rows alike from the first, which must be a thumbnail's height, not an empty line's.
    const QIcon blank(slide_picker_view::BlankThumbnail(kThumbWidth, kThumbHeight));
    for (int row = 0; row < m_controller->numSlides(); ++row)
        m_list->addItem(new QListWidgetItem(blank, QString::number(row + 1)));
    m_filling = false;
    FillVisibleRows();
    // The current slide may lie past the end after a deletion: slide 4 of a deck now holding 4
    // rows selects row 3.
    if (m_list->count() > 0)
        m_list->setCurrentRow(std::min(current, m_list->count() - 1));
}

// The position is not needed: every row behind the new one changes its number, so the whole list
// is built again.
void SlidePickerView::rowInserted(int) {
    reloadRows();
}

void SlidePickerView::rowDeleted(int) {
    reloadRows();
}

void SlidePickerView::showAlert(const AlertRequest& request) {
    // Without an alert service the request is dropped.
    if (m_alerts != nullptr)
        m_alerts->Show(request, nullptr);
}

void SlidePickerView::loadFile(const std::string& path) {
    // Kept apart from the renderer's own state, which ends as soon as a load is cancelled. This
    // flag stays true until the outcome has been delivered, so after stopLoading() isLoading()
    // still answers true for a moment.
    m_loading = true;
    m_renderer->loadFile(path);
}

void SlidePickerView::stopLoading() {
    m_renderer->stopLoading();
}

bool SlidePickerView::isLoading() const {
    return m_loading;
}
