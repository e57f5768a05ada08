// The search screen: a search bar with the scopes "All" and "Downloaded Only" above one table
// section per search source. Typing searches at once and shows plain rows; the search button
// shows the same hits with icon, date, size and a details button. A hit on this machine opens
// in its viewer; one that is not is downloaded first behind an overlay that Cancel takes down.
#pragma once

#include "appbase/file-search-coordinator.h"
#include "app/ui/screen.h"
#include "app/ui/table-source.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class IAlerts;
class IReachability;
class FileUtils;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class ScreenFactory;
class TableScreen;

/// What the search screen uses of the application.
struct SearchScreenServices {
    /// Required: where the screen searches.
    std::shared_ptr<FileSearchCoordinator> coordinator;
    /// Viewers and details screens; null: hits open nothing.
    const ScreenFactory* factory = nullptr;
    /// Required: the network and download alerts.
    IAlerts* alerts = nullptr;
    /// Null: the network counts as reachable.
    const IReachability* reachability = nullptr;
    /// Icons and type descriptions of full cells; null: no icons.
    FileUtils* files = nullptr;
};

/// The view: the search bar and its scopes over the results table.
class SearchView : public QWidget {
public:
    SearchView(ITableSource* source, QWidget* parent = nullptr);
    QLineEdit* searchBar() const { return m_searchBar; }
    QTabBar* scopeBar() const { return m_scopeBar; }
    TableScreen* tableView() const { return m_tableView; }
    static constexpr int kRowHeight = 50;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_searchBar;
    QTabBar* m_scopeBar;
    TableScreen* m_tableView;
};

class SearchViewController : public QWidget,
                             public Screen,
                             public ITableSource,
                             public FileSearchCoordinatorDelegate {
public:
    enum Mode { kQuickMode = 0, kFullMode = 1 };

    explicit SearchViewController(SearchScreenServices services, QWidget* parent = nullptr);
    ~SearchViewController() override;

    SearchView* searchView() const { return m_view; }
    /// Searches for the search bar's text in the selected scope and reloads the table.
    void search();
    /// The overlay's Cancel.
    void cancelAction();

    // The search bar's events (the widgets call them; tests may too).
    void searchBarTextDidBeginEditing();
    void searchBarTextDidChange(const std::string& text);
    void searchBarSelectedScopeButtonIndexDidChange(int scope);
    void searchBarSearchButtonClicked();
    /// The details button of a full row.
    void accessoryButtonTappedForRow(const TableIndex& index);

    Mode mode() const { return m_mode; }
    const std::optional<std::string>& searchText() const { return m_searchText; }
    const std::vector<std::vector<FileSearchResult>>& results() const { return m_results; }
    /// The table's opacity: dimmed while no text is typed.
    double tableAlpha() const { return m_tableAlpha; }

    // The download overlay as shown.
    bool overlayShown() const;
    std::string overlayText() const;
    bool progressBarVisible() const;
    /// 0 to 1.
    double progressValue() const;

    // ITableSource
    int SectionCount() const override;
    int RowCount(int section) const override;
    std::string SectionTitle(int section) const override;
    TableCell Cell(const TableIndex& index) const override;
    double RowHeight(const TableIndex&) const override { return SearchView::kRowHeight; }
    void DidSelect(const TableIndex& index) override;

    // FileSearchCoordinatorDelegate
    void fileSearchCoordinatorDownloadingFile(FileSearchCoordinator* coordinator,
                                              const FileSearchResult& result,
                                              int percentComplete) override;
    void fileSearchCoordinatorFinishedDownloadingFile(FileSearchCoordinator* coordinator,
                                                      const FileSearchResult& result,
                                                      bool wasError) override;

    // Screen
    std::string ScreenTitle() const override;
    void WillAppear() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const FileSearchResult* ResultAt(const TableIndex& index) const;
    void Reload();
    void SetTableAlpha(double alpha);
    void TakeOverlayDown();

    SearchScreenServices m_services;
    Mode m_mode = kQuickMode;
    std::optional<std::string> m_searchText;
    std::vector<std::vector<FileSearchResult>> m_results;
    double m_tableAlpha = 0.1;
    bool m_settingText = false;
    SearchView* m_view;
    QWidget* m_overlay;
    QLabel* m_overlayLabel;
    QProgressBar* m_progressBar;
    QPushButton* m_overlayCancel;
};
