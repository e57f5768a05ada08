/*
 * Searches the coordinator's data sources while the user types and lists the hits in a table with
 * one section per source. SearchView lays out the field, the scope tabs and the table;
 * SearchViewController feeds the table from m_results, which search replaces on each change of
 * text or scope. m_mode switches between plain rows while typing and detailed rows after the
 * return key, without searching again. Choosing a downloaded hit opens a viewer; choosing another
 * starts a download under an overlay, which stays until the coordinator reports the end or the
 * user cancels.
 */
#include "app/files/search-screen.h"

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/file-cell.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/reachability.h"
#include "app/ui/screen-factory.h"
#include "app/ui/table-screen.h"

#include <QApplication>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>

namespace search_screen {

constexpr int kScopeHeight = 32;
constexpr int kDetailButtonWidth = 44; // the right end of a full row answers as its button
constexpr size_t kMinimumSearchLength = 2;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

/// Characters, not bytes: a two-letter word in any script searches.
size_t Characters(const std::string& text) {
    // Counts UTF-16 units: an accented letter of two UTF-8 bytes counts once, but a character
    // beyond the basic plane counts twice.
    return size_t(QString::fromStdString(text).size());
}

std::string DateText(std::chrono::system_clock::time_point when) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    // Local time on a 24-hour clock, with seconds left out.
    return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy-MM-dd hh:mm").toStdString();
}

} // namespace search_screen

SearchView::SearchView(ITableSource* source, QWidget* parent) : QWidget(parent) {
    using namespace search_screen;
    m_searchBar = new QLineEdit(this);
    m_searchBar->setPlaceholderText(Q(Localized("Search")));
    m_searchBar->setClearButtonEnabled(true);
    m_scopeBar = new QTabBar(this);
    // The order is relied on: search takes tab 0 as no restriction and any other as downloaded
    // files only.
    m_scopeBar->addTab(Q(Localized("All")));
    m_scopeBar->addTab(Q(Localized("Downloaded Only")));
    m_scopeBar->setCurrentIndex(0);
    // A click on a tab leaves the keyboard in the search field, so changing the scope doesn't end
    // typing.
    m_scopeBar->setFocusPolicy(Qt::NoFocus);
    // The screen's black backdrop (behind the dimmed table) is not the scope buttons' colour:
    // inherited, it drew them black with black titles.
    QPalette scope = m_scopeBar->palette();
    const QPalette standard = QApplication::palette();
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText})
        scope.setColor(role, standard.color(role));
    m_scopeBar->setPalette(scope);
    m_tableView = new TableScreen("", source, this);
    QPalette bar = m_searchBar->palette();
    bar.setColor(QPalette::Window, QColor::fromRgbF(0.718f, 0.757f, 0.784f));
    m_searchBar->setPalette(bar);
}

// Stacks the field at its preferred height, the tabs and the table. With a height of 480 and a
// field of 24, the table starts at 56 and gets 424; a window too short for the bars gives it 0.
void SearchView::resizeEvent(QResizeEvent* event) {
    using namespace search_screen;
    QWidget::resizeEvent(event);
    const int barHeight = m_searchBar->sizeHint().height();
    m_searchBar->setGeometry(0, 0, width(), barHeight);
    m_scopeBar->setGeometry(0, barHeight, width(), kScopeHeight);
    const int top = barHeight + kScopeHeight;
    m_tableView->setGeometry(0, top, width(), std::max(0, height() - top));
}

SearchViewController::SearchViewController(SearchScreenServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    using namespace search_screen;
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // The controller is passed twice, as the table's data source and as the parent that owns the
    // view.
    m_view = new SearchView(this, this);
    // Mouse presses on rows arrive at the viewport, not at the table around it, so the filter goes
    // there.
    m_view->tableView()->viewport()->installEventFilter(this);
    m_view->searchBar()->installEventFilter(this);
    // textEdited reports only the user's changes, so setText calls do not start a search through
    // this connection.
    connect(m_view->searchBar(), &QLineEdit::textEdited, this,
            [this](const QString& text) { searchBarTextDidChange(text.toStdString()); });
    // This signal also fires for setText, so m_settingText keeps out the screen's own changes. The
    // test on m_searchText keeps an emptying that has already been handled from being searched
    // twice.
    connect(m_view->searchBar(), &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button changes the text without an edit.
        if (!m_settingText && text.isEmpty() && m_searchText && !m_searchText->empty())
            searchBarTextDidChange("");
    });
    connect(m_view->searchBar(), &QLineEdit::returnPressed, this,
            [this] { searchBarSearchButtonClicked(); });
    connect(m_view->scopeBar(), &QTabBar::currentChanged, this,
            [this](int index) { searchBarSelectedScopeButtonIndexDidChange(index); });
    // SetTableAlpha looks for this effect on the table, so it must be installed before the first
    // call. The table starts out dimmed because there is no search text yet.
    auto* effect = new QGraphicsOpacityEffect(m_view->tableView());
    m_view->tableView()->setGraphicsEffect(effect);
    SetTableAlpha(0.1);

    m_overlay = new QWidget(this);
    m_overlay->setAutoFillBackground(true);
    QPalette shade = m_overlay->palette();
    // 180 of 255 is about 70 percent black, so the results stay faintly visible behind the
    // overlay.
    shade.setColor(QPalette::Window, QColor(0, 0, 0, 180));
    shade.setColor(QPalette::WindowText, Qt::white);
    m_overlay->setPalette(shade);
    m_overlayLabel = new QLabel(m_overlay);
    m_overlayLabel->setAlignment(Qt::AlignCenter);
    m_overlayLabel->setWordWrap(true);
    m_progressBar = new QProgressBar(m_overlay);
    // Steps of a tenth of a percent; progressValue divides by the same 1000.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setValue(0);
    m_progressBar->hide();
    m_overlayCancel = new QPushButton(Q(Localized("Cancel")), m_overlay);
    connect(m_overlayCancel, &QPushButton::clicked, this, [this] { cancelAction(); });
    // Needs an explicit hide, since Qt would otherwise show this child together with the screen.
    // overlayShown reads this state.
    m_overlay->hide();
}

SearchViewController::~SearchViewController() {
    // The coordinator must not report to a screen that is gone.
    if (m_services.coordinator && overlayShown())
        m_services.coordinator->cancelDownload();
}

std::string SearchViewController::ScreenTitle() const {
    return Localized("Search");
}

void SearchViewController::search() {
    using namespace search_screen;
    // Cleared before the length test, so that text too short to search empties the table: "a"
    // shows nothing, "ab" asks the coordinator.
    m_results.clear();
    const std::string text = m_view->searchBar()->text().toStdString();
    if (Characters(text) >= kMinimumSearchLength && m_services.coordinator)
        m_results =
            m_services.coordinator->filesLike(text, m_view->scopeBar()->currentIndex() != 0);
    // Runs whether or not a search was made, because the old rows are gone in either case.
    Reload();
}

// Reached when the field gains focus. The rows are reloaded because their look depends on the
// mode, not because the hits changed.
void SearchViewController::searchBarTextDidBeginEditing() {
    m_mode = kQuickMode;
    Reload();
}

// search reads the field and not this argument, so the two must agree first. If they already do,
// setText is skipped, which also spares the cursor a jump to the end while the user is typing.
void SearchViewController::searchBarTextDidChange(const std::string& text) {
    if (m_view->searchBar()->text().toStdString() != text) {
        m_settingText = true;
        m_view->searchBar()->setText(search_screen::Q(text));
        m_settingText = false;
    }
    // Kept so that WillAppear can put the text back into the field.
    m_searchText = text;
    search();
    // Depends on the text, not on the hits: a single letter lights the table up even though it
    // stays empty.
    SetTableAlpha(text.empty() ? 0.1 : 1.0);
}

// Each change leads to one search. If the tab differs, this call only sets it, and the signal's
// call, which finds the tab in place, does the searching.
void SearchViewController::searchBarSelectedScopeButtonIndexDidChange(int scope) {
    if (m_view->scopeBar()->currentIndex() != scope) {
        // Setting the tab emits the change, which comes back here.
        m_view->scopeBar()->setCurrentIndex(scope);
        return;
    }
    search();
}

// The hits already match the field, as each edit searched, so a reload is enough to show the
// detailed rows. Giving up focus lets the next click into the field return to quick mode.
void SearchViewController::searchBarSearchButtonClicked() {
    m_mode = kFullMode;
    m_searchText = m_view->searchBar()->text().toStdString();
    m_view->searchBar()->clearFocus();
    Reload();
}

int SearchViewController::SectionCount() const {
    return m_services.coordinator ? int(m_services.coordinator->numberOfDataSources()) : 0;
}

int SearchViewController::RowCount(int section) const {
    // Sections are counted from the coordinator, but m_results is empty before the first search
    // and after short text, so a valid section may have no entry here.
    if (section < 0 || size_t(section) >= m_results.size())
        return 0;
    return int(m_results[size_t(section)].size());
}

std::string SearchViewController::SectionTitle(int section) const {
    // A source without hits gets no heading. Rows also prove that there is a coordinator, since
    // only it fills m_results, so the next call needs no null test.
    if (RowCount(section) == 0)
        return {};
    return m_services.coordinator->dataSourceNameAtIndex(size_t(section));
}

// The pointer leads into m_results and holds only until the next search. A bad section needs no
// test of its own, because RowCount gives 0 for it.
const FileSearchResult* SearchViewController::ResultAt(const TableIndex& index) const {
    if (index.row < 0 || index.row >= RowCount(index.section))
        return nullptr;
    return &m_results[size_t(index.section)][size_t(index.row)];
}

TableCell SearchViewController::Cell(const TableIndex& index) const {
    using namespace search_screen;
    TableCell cell;
    const FileSearchResult* result = ResultAt(index);
    if (result == nullptr)
        return cell;
    cell.text = FileUtils::DisplayName(result->name);
    // Quick rows stop at the name and an arrow; icon, date and size are added only in full mode.
    if (m_mode == kQuickMode) {
        cell.accessory = TableCell::Accessory::DisclosureIndicator;
        return cell;
    }
    cell.accessory = TableCell::Accessory::DetailDisclosureButton;
    cell.image = result->icon;
    // The hit's own icon wins, and the file type's icon fills in when it has none.
    if (cell.image.empty() && m_services.files != nullptr)
        cell.image = m_services.files->FileTypeIconForFilename(result->name);
    cell.detail = DateText(result->modifiedDate) + "  " + FileCellView::SizeText(result->size);
    return cell;
}

void SearchViewController::DidSelect(const TableIndex& index) {
    const FileSearchResult* found = ResultAt(index);
    if (found != nullptr) {
        // A copy, because m_results can be replaced while the hit is still in use: a finish
        // reported from within downloadFile runs search, which clears the list.
        const FileSearchResult result = *found;
        if (result.isDownloaded) {
            if (m_services.factory != nullptr)
                if (auto viewer = DocumentViewerSelector::getViewerForFile(*m_services.factory,
                                                                           result.path, 0))
                    if (INavigator* navigator = Navigator())
                        navigator->Push(std::move(viewer), true);
        } else if (m_services.reachability == nullptr || m_services.reachability->IsReachable()) {
            // The overlay goes up before the download starts, so that a finish reported during the
            // call takes it down again and it is not left standing.
            m_overlay->setGeometry(rect());
            // Removes the previous download's text, which would otherwise show until the first
            // progress report.
            m_overlayLabel->clear();
            m_overlay->show();
            m_overlay->raise();
            if (m_services.coordinator)
                m_services.coordinator->downloadFile(result, size_t(index.section), this);
        } else if (m_services.alerts != nullptr) {
            AlertRequest alert;
            alert.title = Localized("Network Unavailable");
            alert.message = Localized("There is no network available currently.  Ensure that you "
                                      "have an active cellular or WiFi connection and try again.");
            alert.buttons = {Localized("OK")};
            alert.cancelIndex = 0;
            m_services.alerts->Show(alert, {});
        }
    }
    // Runs on every path, including a failed one, so that no row stays selected.
    m_view->tableView()->SelectRow(std::nullopt);
}

void SearchViewController::accessoryButtonTappedForRow(const TableIndex& index) {
    const FileSearchResult* result = ResultAt(index);
    // A hit can only have come from the coordinator, so once there is a result, the call below
    // needs no null test for it.
    if (result == nullptr || m_mode != kFullMode || m_services.factory == nullptr)
        return;
    const FileDetailsRequest request =
        m_services.coordinator->detailsViewForResult(*result, size_t(index.section));
    // An empty kind means there is no details screen for this hit.
    if (request.kind.empty())
        return;
    if (auto details = m_services.factory->Make(request.kind, ScreenArgs{request.path, 0}))
        if (INavigator* navigator = Navigator())
            navigator->Push(std::move(details), true);
}

void SearchViewController::fileSearchCoordinatorDownloadingFile(FileSearchCoordinator*,
                                                                const FileSearchResult& result,
                                                                int percentComplete) {
    std::string text = Localized("Downloading file \"%@\"...");
    // Only the first placeholder is filled in, and a translation without one is shown unchanged.
    const size_t at = text.find("%@");
    if (at != std::string::npos)
        text.replace(at, 2, FileUtils::DisplayName(result.name));
    m_overlayLabel->setText(search_screen::Q(text));
    // At 0 only the text shows, and the bar appears from 1 percent on. 45 sets it to 450 of 1000,
    // and anything above 100 counts as 100.
    if (percentComplete >= 1) {
        m_progressBar->show();
        m_progressBar->setValue(std::min(percentComplete, 100) * 10);
    }
}

void SearchViewController::fileSearchCoordinatorFinishedDownloadingFile(
    FileSearchCoordinator* coordinator, const FileSearchResult& result, bool wasError) {
    // Comes first so that both the error alert and the refreshed list appear on an uncovered
    // screen.
    TakeOverlayDown();
    if (wasError) {
        if (m_services.alerts == nullptr)
            return;
        AlertRequest alert;
        alert.title = Localized("Download Failed");
        alert.message =
            Localized("There was a problem communicating with the server, please try again.");
        alert.buttons = {Localized("OK")};
        alert.cancelIndex = 0;
        m_services.alerts->Show(alert, {});
        return;
    }
    // The source has marked its hit downloaded; a fresh search shows it so.
    (void)coordinator;
    (void)result;
    // An empty field leaves no search to repeat, so the table is only redrawn.
    if (m_view->searchBar()->text().isEmpty())
        Reload();
    else
        search();
}

void SearchViewController::cancelAction() {
    if (m_services.coordinator)
        m_services.coordinator->cancelDownload();
    // No finished report follows a cancel, so the overlay comes down here.
    TakeOverlayDown();
}

// Also resets and hides the bar, so the next download starts with text alone and not with the last
// one's progress.
void SearchViewController::TakeOverlayDown() {
    m_overlay->hide();
    m_progressBar->setValue(0);
    m_progressBar->hide();
}

bool SearchViewController::overlayShown() const {
    // isHidden tells the overlay's own state; isVisible would also be false whenever the screen
    // around it is not showing.
    return !m_overlay->isHidden();
}

std::string SearchViewController::overlayText() const {
    return m_overlayLabel->text().toStdString();
}

bool SearchViewController::progressBarVisible() const {
    return !m_progressBar->isHidden();
}

double SearchViewController::progressValue() const {
    return m_progressBar->value() / 1000.0;
}

void SearchViewController::WillAppear() {
    // Unset until the first edit or return key, in which case the field is left alone. The guard
    // flag stops the restored text from counting as a user's change; m_results still holds its
    // hits, so a reload suffices.
    if (m_searchText) {
        m_settingText = true;
        m_view->searchBar()->setText(search_screen::Q(*m_searchText));
        m_settingText = false;
    }
    Reload();
    if (INavigator* navigator = Navigator())
        navigator->SetToolbarHidden(true, false);
}

void SearchViewController::Reload() {
    m_view->tableView()->ReloadData();
}

void SearchViewController::SetTableAlpha(double alpha) {
    // Remembered separately, so the value is recorded even if the table has no opacity effect.
    m_tableAlpha = alpha;
    if (auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(m_view->tableView()->graphicsEffect()))
        effect->setOpacity(alpha);
}

// The focus event is only observed and passed on, so the field still gets its cursor. A press on a
// row's detail area is consumed.
bool SearchViewController::eventFilter(QObject* watched, QEvent* event) {
    using namespace search_screen;
    if (watched == m_view->searchBar() && event->type() == QEvent::FocusIn)
        searchBarTextDidBeginEditing();
    if (watched == m_view->tableView()->viewport() && event->type() == QEvent::MouseButtonPress &&
        m_mode == kFullMode) {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        // In a viewport 320 wide, presses from x = 276 on count as the detail button. Returning
        // true keeps the same press from also selecting the row; presses beside any row fall
        // through.
        if (auto index = m_view->tableView()->RowAt(point);
            index && point.x() >= m_view->tableView()->viewport()->width() - kDetailButtonWidth) {
            accessoryButtonTappedForRow(*index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    m_overlay->setGeometry(rect());
    // At most 300 wide and with 10 pixels free on each side: a screen of 320 gives 300, one of 200
    // gives 180.
    const int width = std::min(300, this->width() - 20);
    const int left = (this->width() - width) / 2;
    const int middle = height() / 2;
    // Arranged around the middle: the label from 60 to 20 above it, the bar across it and the
    // button from 20 below. The button has half the width, so a quarter on the left centres it.
    m_overlayLabel->setGeometry(left, middle - 60, width, 40);
    m_progressBar->setGeometry(left, middle - 10, width, 20);
    m_overlayCancel->setGeometry(left + width / 4, middle + 20, width / 2, 32);
}
