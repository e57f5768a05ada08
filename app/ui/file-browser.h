// The screen every file list is built from, free of the toolkit: the rows of one files section
// from a FileBrowserDataSource, taps and the detail button, an edit mode that marks rows with a
// delete button in the toolbar, swipe deletion, the sort sheet, the toolbars, and the
// new-document and new e-mail flows. A subclass supplies the data source and opens items; a
// view (the Qt list, or a test's fake) shows what the controller says.
#pragma once

#include "appbase/alerts.h"
#include "appbase/file-browser-source.h"
#include "app/ui/screen-factory.h"
#include "app/ui/screen.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IMailer;
class INavigator;
class SearchDatabase;
class FileBrowserViewController;

/// A browser's delegate; it decides about opening files only when it is also a
/// FileBrowserOpenGate.
class FileBrowserDelegate {
public:
    virtual ~FileBrowserDelegate() = default;
};

class FileBrowserOpenGate {
public:
    virtual ~FileBrowserOpenGate() = default;
    virtual bool fileBrowserShouldOpenFileAtPath(FileBrowserViewController& browser,
                                                 const std::string& path) = 0;
};

/// The gate every browser applies before opening a file: no delegate lets it open; a delegate
/// lets it open only when it answers the question and answers yes.
bool FileBrowserMayOpenFile(FileBrowserDelegate* delegate, FileBrowserViewController& browser,
                            const std::string& path);

/// Tag of the sort sheet (a subclass's own sort sheet uses it too).
inline constexpr int kSortSheetTag = 100;
/// Screen kinds the browsers ask the factory for.
inline constexpr char kCreateNewScreenKind[] = "create.new";
inline constexpr char kAttachmentsListScreenKind[] = "attachments.list";
inline constexpr char kSearchScreenKind[] = "search";
inline constexpr char kGettingStartedWizardScreenKind[] = "wizard.getting-started";

/// What the browsers use of the application; any of it may be missing.
struct FileBrowserServices {
    const ScreenFactory* factory = nullptr;
    IAlerts* alerts = nullptr;
    IMailer* mailer = nullptr;
    /// The application's search index at the moment of the call (none in the background).
    std::function<std::shared_ptr<SearchDatabase>()> searchIndex;
    /// Wraps a new browser into a screen that can be pushed (the Qt list); none: sub-folders do
    /// not open.
    std::function<std::unique_ptr<Screen>(std::unique_ptr<FileBrowserViewController>)> wrap;
};

/// The row accessories of a file list.
enum class FileRowAccessory { DisclosureIndicator, DetailButton, None };

/// One row as the list shows it.
struct FileRow {
    std::string icon;
    std::string title;
    std::optional<FileDate> date;
    /// Folders show no size.
    std::optional<uint64_t> size;
    /// Shown on the second line in place of the date (the recents list's folder).
    std::optional<std::string> secondLine;
    FileRowAccessory accessory = FileRowAccessory::DisclosureIndicator;
    /// Whether the row's mark is shown at all (editable lists), and its state.
    bool markable = false;
    bool marked = false;
    /// The icon's corner badges (image names, empty for none) and whether each shows, in the
    /// order top left, top right, bottom left, bottom right.
    std::array<std::string, 4> badgeImages;
    std::array<bool, 4> badgeShown{};
};

/// What the controller asks of its list view.
class IFileBrowserView {
public:
    virtual ~IFileBrowserView() = default;
    virtual void ReloadRows() = 0;
    /// Removes rows (numbers before the removal) in one update: fading, or sliding left.
    virtual void DeleteRows(const std::vector<int>& rows, bool slideLeft) = 0;
    /// Replaces rows in one update: out to the left, in from the right.
    virtual void ReplaceRows(const std::vector<int>& rows) = 0;
    virtual std::vector<int> VisibleRows() const = 0;
    /// The title a visible row shows now.
    virtual std::string ShownTitle(int row) const = 0;
    virtual void ShowMark(int row, bool marked) = 0;
    virtual void ClearVisibleMarks() = 0;
    virtual void DeselectRow(int row, bool animated) = 0;
    /// The list entered or left editing (in swipe mode only the swiped row shows it).
    virtual void EditingChanged(bool editing, bool animated) = 0;
    /// The bar items changed (toolbar, edit button).
    virtual void BarsChanged(bool animated) = 0;
    virtual INavigator* Navigator() const = 0;
};

class FileBrowserViewController {
public:
    explicit FileBrowserViewController(FileBrowserServices services);
    virtual ~FileBrowserViewController();
    FileBrowserViewController(const FileBrowserViewController&) = delete;
    FileBrowserViewController& operator=(const FileBrowserViewController&) = delete;

    void SetView(IFileBrowserView* view) { m_view = view; }
    IFileBrowserView* View() const { return m_view; }
    const FileBrowserServices& Services() const { return m_services; }

    // State.
    bool editable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    bool foldersOnly() const { return m_foldersOnly; }
    virtual void setFoldersOnly(bool foldersOnly) { m_foldersOnly = foldersOnly; }
    bool inSwipeEditMode() const { return m_inSwipeEditMode; }
    bool isEditing() const { return m_editing; }
    FileBrowserDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(FileBrowserDataSource* source) { m_dataSource = source; }
    FileBrowserDelegate* fileBrowserDelegate() const { return m_delegate; }
    void setFileBrowserDelegate(FileBrowserDelegate* delegate) { m_delegate = delegate; }
    int selectionCount() const { return m_selectionCount; }
    const std::vector<bool>& itemSelection() const { return m_itemSelection; }
    int filesSectionNumber() const { return m_filesSection; }
    void setFilesSectionNumber(int section) { m_filesSection = section; }

    // What a subclass supplies.
    virtual std::string title() const = 0;
    virtual bool canSaveHere() const = 0;
    virtual std::string localFileSystemPath() const = 0;
    virtual void selectedItemAtIndexPath(int section, int row) = 0;

    // Rows.
    virtual int numberOfSections() const { return 1; }
    virtual int numberOfRows(int section) const;
    virtual FileRow rowAt(int row) const;
    /// A subclass's additions to a row of the files section (badges, marks).
    virtual void decorateRow(int, FileRow&) const {}
    /// A tap on a row (the row is deselected first).
    virtual void didSelectRow(int section, int row);
    /// The detail button of a file row.
    virtual void detailButtonTapped(int row);

    // Edit mode and deletion.
    void resetSelectionList();
    void setEditing(bool editing, bool animated);
    /// Whether the row may be edited (swiped, deleted).
    bool canEditRow(int section, int row) const;
    /// The swipe's start and end on a row; the confirmation deletes the row.
    void willBeginEditingRow(int section, int row);
    void didEndEditingRow(int section, int row);
    void commitDeleteRow(int section, int row);
    bool deleteItemAtIndexPath(int row);
    void deleteSelectedItems();
    virtual std::string deleteButtonTextForSelection() const;
    /// The title of a row's delete confirmation.
    virtual std::string titleForDeleteConfirmationButton() const;
    void updateEditModeButtons();

    // Sort sheet.
    virtual void showSortSheet();
    /// The sheet's dismissal: `buttonIndex` as the alert answers, `cancelIndex` the sheet's
    /// cancel button.
    void actionSheetDidDismiss(int tag, int buttonIndex, int cancelIndex);
    /// The sort method of the sheet's choice at `place` among its other buttons.
    static int SortMethodForSheetChoice(int place);

    // Toolbars and bars.
    virtual std::vector<BarItem> defaultToolbarItems();
    virtual std::vector<BarItem> editToolbarItems();
    const std::vector<BarItem>& toolbarItems() const { return m_toolbarItems; }
    virtual std::vector<BarItem> rightBarItems() const;
    bool wantsToolbar() const { return m_editable && !m_toolbarItems.empty(); }

    // New documents and mail.
    void createNew();
    void createNewEmail();
    void launchNew(const std::string& path);
    void search();
    void createNewViewDidSelectNewEmail();
    void createNewViewDidCreateFileAtPath(const std::string& path);
    void createNewViewDidCancel();
    void attachmentsListDone();

    // Appearing and disappearing.
    virtual void viewWillAppear();
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}

protected:
    INavigator* Navigator() const;
    void Push(std::unique_ptr<Screen> screen);

private:
    bool CanDeleteItems() const;

    FileBrowserServices m_services;
    IFileBrowserView* m_view = nullptr;
    bool m_editable = true;
    bool m_foldersOnly = false;
    bool m_inSwipeEditMode = false;
    bool m_editing = false;
    FileBrowserDataSource* m_dataSource = nullptr;
    FileBrowserDelegate* m_delegate = nullptr;
    int m_selectionCount = 0;
    std::vector<bool> m_itemSelection;
    int m_filesSection = 0;
    std::vector<BarItem> m_toolbarItems;
};
