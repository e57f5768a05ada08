/*
 * Runs a file browser without touching widgets: it turns a data source into rows, tracks which are
 * marked, and builds the bars. Input arrives from the view as calls such as didSelectRow(), and
 * results go back through m_view; new screens come from the factory and are shown by the view's
 * navigator. View, data source and services may be null and are checked before use. Editing has
 * two forms told apart by m_inSwipeEditMode: the full one with marks and its own toolbar, and the
 * swipe on a single row. m_itemSelection runs parallel to the data source's items.
 */
#include "app/ui/file-browser.h"

#include "appbase/console-log.h"
#include "appbase/file-search.h"
#include "appbase/search-database.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/ui-utils.h"

#include <cstdio>

// Without a delegate any file may open, but a delegate that does not implement FileBrowserOpenGate
// refuses them all. One that does decides by path.
bool FileBrowserMayOpenFile(FileBrowserDelegate* delegate, FileBrowserViewController& browser,
                            const std::string& path) {
    if (delegate == nullptr)
        return true;
    auto* gate = dynamic_cast<FileBrowserOpenGate*>(delegate);
    return gate != nullptr && gate->fileBrowserShouldOpenFileAtPath(browser, path);
}

FileBrowserViewController::FileBrowserViewController(FileBrowserServices services)
    : m_services(std::move(services)) {
    m_itemSelection.reserve(10);
}

FileBrowserViewController::~FileBrowserViewController() = default;

INavigator* FileBrowserViewController::Navigator() const {
    return m_view != nullptr ? m_view->Navigator() : nullptr;
}

// Accepts null so that a factory result can be passed straight in. Without a navigator the screen
// is destroyed on return.
void FileBrowserViewController::Push(std::unique_ptr<Screen> screen) {
    if (!screen)
        return;
    if (INavigator* navigator = Navigator())
        navigator->Push(std::move(screen), true);
}

int FileBrowserViewController::numberOfRows(int section) const {
    if (section != m_filesSection || m_dataSource == nullptr)
        return 0;
    return m_dataSource->itemCount();
}

FileRow FileBrowserViewController::rowAt(int row) const {
    FileRow out;
    if (m_dataSource == nullptr)
        return out;
    const int type = m_dataSource->itemTypeAtIndex(row);
    out.accessory = type == kFileItemFile ? FileRowAccessory::DetailButton
                                          : FileRowAccessory::DisclosureIndicator;
    out.icon = m_dataSource->itemIconAtIndex(row);
    out.title = m_dataSource->itemDisplayNameAtIndex(row);
    out.date = m_dataSource->itemModifiedDateAtIndex(row);
    if (m_editable) {
        out.markable = true;
        out.marked =
            row >= 0 && size_t(row) < m_itemSelection.size() && m_itemSelection[size_t(row)];
    }
    if (type != kFileItemFolder)
        out.size = m_dataSource->itemSizeAtIndex(row);
    // Runs last, on a row whose common fields are already filled.
    decorateRow(row, out);
    return out;
}

void FileBrowserViewController::didSelectRow(int section, int row) {
    if (m_view != nullptr)
        m_view->DeselectRow(row, !m_editing);
    if (section != m_filesSection || m_dataSource == nullptr)
        return;
    if (!m_editing) {
        selectedItemAtIndexPath(section, row);
        return;
    }
    // A data source without FileBrowserItemEditability lets any row be marked here, whereas
    // canEditRow() refuses every row of such a source.
    if (auto* editability = dynamic_cast<FileBrowserItemEditability*>(m_dataSource))
        if (!editability->itemEditableAtIndex(row))
            return;
    if (row < 0 || size_t(row) >= m_itemSelection.size())
        return;
    const bool marked = !m_itemSelection[size_t(row)];
    // The count moves with each flipped mark, because the Delete button's title and enabled state
    // come from it and not from the marks.
    m_selectionCount += marked ? 1 : -1;
    if (m_view != nullptr)
        m_view->ShowMark(row, marked);
    m_itemSelection[size_t(row)] = marked;
    updateEditModeButtons();
}

void FileBrowserViewController::detailButtonTapped(int row) {
    if (m_dataSource == nullptr || m_dataSource->itemTypeAtIndex(row) != kFileItemFile ||
        m_services.factory == nullptr)
        return;
    Push(m_services.factory->Make(kDocumentDetailsScreenKind,
                                  ScreenArgs{m_dataSource->localFilePathAtIndex(row), 0}));
}

void FileBrowserViewController::resetSelectionList() {
    m_itemSelection.assign(size_t(m_dataSource != nullptr ? m_dataSource->itemCount() : 0), false);
    m_selectionCount = 0;
}

// The view is told before the toolbar changes and asks inSwipeEditMode() during that call, so a
// caller starting a swipe sets the flag first. A swipe then returns early and keeps the normal
// toolbar.
void FileBrowserViewController::setEditing(bool editing, bool animated) {
    m_editing = editing;
    if (m_view != nullptr)
        m_view->EditingChanged(editing, animated);
    if (editing) {
        if (m_inSwipeEditMode)
            return;
        m_selectionCount = 0;
        // The edit toolbar must be in place first, because updateEditModeButtons() writes to its
        // second item.
        m_toolbarItems = editToolbarItems();
        updateEditModeButtons();
        return;
    }
    m_inSwipeEditMode = false;
    resetSelectionList();
    if (m_view != nullptr)
        m_view->ClearVisibleMarks();
    m_toolbarItems = defaultToolbarItems();
    if (m_view != nullptr)
        m_view->BarsChanged(animated);
}

bool FileBrowserViewController::canEditRow(int section, int row) const {
    if (!m_editable || section != m_filesSection || m_dataSource == nullptr)
        return false;
    auto* editability = dynamic_cast<FileBrowserItemEditability*>(m_dataSource);
    return editability != nullptr && editability->itemEditableAtIndex(row);
}

void FileBrowserViewController::willBeginEditingRow(int section, int) {
    if (section != m_filesSection)
        return;
    // Set before setEditing(), which would otherwise put up the full edit mode's controls and
    // toolbar.
    m_inSwipeEditMode = true;
    setEditing(true, true);
}

void FileBrowserViewController::didEndEditingRow(int section, int) {
    if (section != m_filesSection)
        return;
    m_inSwipeEditMode = false;
    setEditing(false, true);
}

void FileBrowserViewController::commitDeleteRow(int section, int row) {
    if (!canEditRow(section, row))
        return;
    // The view drops the row only after the data source reports the deletion done; a refusal
    // leaves the list as it is.
    if (deleteItemAtIndexPath(row) && m_view != nullptr)
        m_view->DeleteRows({row}, true);
}

bool FileBrowserViewController::CanDeleteItems() const {
    return dynamic_cast<FileBrowserDeletion*>(m_dataSource) != nullptr;
}

bool FileBrowserViewController::deleteItemAtIndexPath(int row) {
    auto* deletion = dynamic_cast<FileBrowserDeletion*>(m_dataSource);
    if (deletion == nullptr || !deletion->deleteItemAtIndex(row))
        return false;
    // Later marks move up with their items: once row 2 is gone, the mark of row 4 must be found at
    // 3.
    if (row >= 0 && size_t(row) < m_itemSelection.size())
        m_itemSelection.erase(m_itemSelection.begin() + row);
    return true;
}

// Deletes marked items in ascending order while the lists shrink, and reports rows by their
// numbers from before. With marks on 1 and 3, the first deletion records 1 and moves the other
// item to index 2, which is recorded as 2 + 1 = 3. The index stays put after a deletion, as the
// next item has moved into it. An item that can't be deleted keeps its mark and is stepped over.
void FileBrowserViewController::deleteSelectedItems() {
    auto* deletion = dynamic_cast<FileBrowserDeletion*>(m_dataSource);
    if (deletion == nullptr)
        return;
    std::vector<int> removed;
    size_t i = 0;
    int d = 0;
    while (i < m_itemSelection.size()) {
        if (m_itemSelection[i] && deletion->deleteItemAtIndex(int(i))) {
            m_itemSelection.erase(m_itemSelection.begin() + std::ptrdiff_t(i));
            removed.push_back(int(i) + d);
            --m_selectionCount;
            ++d;
        } else {
            ++i;
        }
    }
    if (m_view != nullptr && !removed.empty())
        m_view->DeleteRows(removed, false);
    updateEditModeButtons();
    if (m_services.searchIndex)
        if (const auto index = m_services.searchIndex())
            index->removeNonExistantFiles();
}

// The number is spliced in by hand, so a translation may put %d anywhere, or leave it out and be
// returned unchanged. A count of 3 turns "Delete (%d)" into "Delete (3)".
std::string FileBrowserViewController::deleteButtonTextForSelection() const {
    if (m_selectionCount == 0)
        return Localized("Delete");
    const std::string format = Localized("Delete (%d)");
    const size_t at = format.find("%d");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + std::to_string(m_selectionCount) + format.substr(at + 2);
}

std::string FileBrowserViewController::titleForDeleteConfirmationButton() const {
    return Localized("Delete");
}

void FileBrowserViewController::updateEditModeButtons() {
    // Index 1 is the Delete button between the two flexible spaces of editToolbarItems(), so a new
    // order there needs a change here.
    if (m_toolbarItems.size() > 1) {
        BarItem& button = m_toolbarItems[1];
        button.enabled = m_selectionCount != 0;
        button.title = deleteButtonTextForSelection();
    }
    if (m_view != nullptr)
        m_view->BarsChanged(true);
}

void FileBrowserViewController::showSortSheet() {
    if (m_services.alerts == nullptr)
        return;
    AlertRequest sheet;
    sheet.style = AlertRequest::Style::kActionSheet;
    sheet.tag = kSortSheetTag;
    sheet.title = Localized("Choose Sort Method:");
    // The order must match the table in SortMethodForSheetChoice(), and cancelIndex must point at
    // Cancel.
    sheet.buttons = {Localized("Filename"), Localized("Last Modified"), Localized("Size"),
                     Localized("Type"), Localized("Cancel")};
    sheet.cancelIndex = 4;
    const int cancel = sheet.cancelIndex;
    // The callback holds a plain pointer to this controller, which has to be alive when the sheet
    // is answered.
    m_services.alerts->Show(
        sheet, [this, cancel](int tag, int index) { actionSheetDidDismiss(tag, index, cancel); });
}

int FileBrowserViewController::SortMethodForSheetChoice(int place) {
    // Indexed by the button's place with Cancel left out. The sort sheet reaches the first four
    // entries, and a place outside the table sorts by name.
    static const int kMethods[] = {
        kSortByName, kSortByDate, kSortBySize, kSortByType, kSortStarred, 5, 6};
    return place >= 0 && place < 7 ? kMethods[place] : kSortByName;
}

void FileBrowserViewController::actionSheetDidDismiss(int tag, int buttonIndex, int cancelIndex) {
    if (tag != kSortSheetTag) {
        ConsoleLog("Unrecognized action sheet in FileBrowserViewController!");
        return;
    }
    if (buttonIndex == cancelIndex || buttonIndex < 0 || m_dataSource == nullptr)
        return;
    // Cancel shifts only the buttons after it: with Cancel at 4, buttons 0 to 3 keep their
    // numbers, while with Cancel at 0, button 2 would be place 1.
    const int place = cancelIndex >= 0 && buttonIndex > cancelIndex ? buttonIndex - 1 : buttonIndex;
    const int method = SortMethodForSheetChoice(place);
    // Choosing the current method again asks for its reverse: Size while sortMethod() gives
    // kSortBySize sets kSortBySize + kSortReversed. If sortMethod() gives the reversed value, the
    // two differ and the plain method is set.
    m_dataSource->setSortMethod(method == m_dataSource->sortMethod() ? method + kSortReversed
                                                                     : method);
    if (m_view == nullptr)
        return;
    // The view still shows the titles from before the sort, so comparing them with the data source
    // finds the visible rows to replace.
    std::vector<int> changed;
    for (int row : m_view->VisibleRows())
        if (row < m_dataSource->itemCount() &&
            m_view->ShownTitle(row) != m_dataSource->itemDisplayNameAtIndex(row))
            changed.push_back(row);
    if (!changed.empty())
        m_view->ReplaceRows(changed);
}

std::vector<BarItem> FileBrowserViewController::defaultToolbarItems() {
    std::vector<BarItem> items;
    BarItem sort = BarItem::Button("", [this] { showSortSheet(); });
    sort.image = "sort.png";
    items.push_back(std::move(sort));
    if (canSaveHere()) {
        items.push_back(BarItem::FlexibleSpace());
        BarItem add = BarItem::Button("", [this] { createNew(); });
        add.image = "new.png";
        items.push_back(std::move(add));
    }
    return items;
}

std::vector<BarItem> FileBrowserViewController::editToolbarItems() {
    std::vector<BarItem> items;
    items.push_back(BarItem::FlexibleSpace());
    const std::string format = Localized("Delete (%d)");
    const size_t at = format.find("%d");
    // Built disabled and with a zero; setEditing() calls updateEditModeButtons() right after,
    // which makes the title a plain Delete.
    BarItem button = BarItem::Button(
        at == std::string::npos ? format : format.substr(0, at) + "0" + format.substr(at + 2),
        [this] { deleteSelectedItems(); });
    button.image = "garbage.png";
    button.deleteStyle = true;
    button.enabled = false;
    items.push_back(std::move(button));
    items.push_back(BarItem::FlexibleSpace());
    return items;
}

std::vector<BarItem> FileBrowserViewController::rightBarItems() const {
    if (!m_editable)
        return {};
    // The edit button: Edit outside edit mode, Done in it.
    FileBrowserViewController* self = const_cast<FileBrowserViewController*>(this);
    // A swipe counts as not editing, so the button still reads Edit. The value is captured, so a
    // press asks for the opposite of the state the title was built for.
    const bool editing = m_editing && !m_inSwipeEditMode;
    return {BarItem::Button(Localized(editing ? "Done" : "Edit"),
                            [self, editing] { self->setEditing(!editing, true); })};
}

void FileBrowserViewController::createNew() {
    if (m_services.factory == nullptr)
        return;
    auto screen =
        m_services.factory->Make(kCreateNewScreenKind, ScreenArgs{localFileSystemPath(), 0});
    if (!screen)
        return;
    if (INavigator* navigator = Navigator())
        navigator->PresentModal(std::move(screen), true);
}

void FileBrowserViewController::createNewViewDidSelectNewEmail() {
    // The create screen is dismissed before createNewEmail() presents the next modal one.
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(false);
    createNewEmail();
}

void FileBrowserViewController::createNewViewDidCreateFileAtPath(const std::string& path) {
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(false);
    launchNew(path);
}

void FileBrowserViewController::createNewViewDidCancel() {
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(true);
}

void FileBrowserViewController::createNewEmail() {
    if (m_services.mailer == nullptr || m_services.alerts == nullptr ||
        !UIUtils::canSendMailUsingMFMailComposer(*m_services.mailer, *m_services.alerts))
        return;
    if (m_services.factory == nullptr)
        return;
    auto screen = m_services.factory->Make(kAttachmentsListScreenKind, ScreenArgs{});
    if (!screen)
        return;
    if (INavigator* navigator = Navigator())
        navigator->PresentModal(std::move(screen), true);
}

void FileBrowserViewController::attachmentsListDone() {
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(true);
}

void FileBrowserViewController::launchNew(const std::string& path) {
    if (m_services.factory == nullptr)
        return;
    // A path whose viewer kind is not registered gives null, which Push() ignores.
    Push(DocumentViewerSelector::getViewerForFile(*m_services.factory, path, kDocumentOpenNew));
}

void FileBrowserViewController::search() {
    if (m_services.factory != nullptr)
        Push(m_services.factory->Make(kSearchScreenKind, ScreenArgs{}));
}

// The items may have changed since the last showing, so an editable browser sizes its marks again
// before ReloadRows() makes rowAt() read them.
void FileBrowserViewController::viewWillAppear() {
    // The desktop-sync server hears that a browser shows from the shell's screens
    // (app/shell/tab-screens.cpp) and the delegate, not from here.
    if (m_editable)
        resetSelectionList();
    m_toolbarItems = defaultToolbarItems();
    if (m_view != nullptr) {
        m_view->BarsChanged(false);
        m_view->ReloadRows();
    }
}
