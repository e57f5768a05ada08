/*
 * Runs a list in which the user gathers files and sends them by mail. The vector of paths is the
 * state everything is built from: the rows, the Done button and the message, so a change to it
 * must be followed by a table reload and, when the list becomes empty or stops being so, by a
 * refresh of the bars. Paths arrive through the picker's delegate calls; Done hands them to the
 * mailer, whose answer leads to Finished, which tells the delegate or dismisses the screen. A
 * separate signature editor reports its text to its own delegate when it disappears.
 */
#include "app/files/attachments-screen.h"

#include "appbase/alerts.h"
#include "appbase/file-search.h"
#include "appbase/file-utils.h"
#include "app/controls/control-cells.h"
#include "app/ui/file-cell.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/navigator.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/screen-factory.h"
#include "app/ui/table-screen.h"
#include "app/ui/ui-utils.h"

#include <QAction>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QSizePolicy>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <sys/stat.h>

// Walks up the widget parents from the modal layer until it meets the stack whose modal layer this
// is; other stacks on the way are passed over. With no navigator, or no such presenter, nothing
// happens.
void DismissModalScreen(Screen& screen) {
    INavigator* navigator = screen.Navigator();
    if (navigator == nullptr)
        return;
    if (auto* layer = dynamic_cast<NavigationStack*>(navigator)) {
        for (QWidget* up = layer->parentWidget(); up != nullptr; up = up->parentWidget()) {
            auto* presenter = dynamic_cast<NavigationStack*>(up);
            if (presenter != nullptr && presenter->modalStack() == layer) {
                presenter->DismissModal(true);
                return;
            }
        }
        return;
    }
    // A navigator that is not a Qt stack stands for the presenter itself (tests).
    navigator->DismissModal(true);
}

namespace attachments_screen {

QWidget* FlexibleSpace(QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

// "/a/b.txt" gives "b.txt"; a path without a slash comes back whole, and one that ends in a slash
// gives an empty name.
std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the case of the name: "Photo.JPG" gives "JPG". Without a dot the result is empty.
std::string Extension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

} // namespace attachments_screen

// --- Attachment list --------------------------------------------------------------------------

AttachmentsListViewController::AttachmentsListViewController(AttachmentsServices services,
                                                             QWidget* parent)
    : QWidget(parent), m_services(services) {
    // Room for the usual few files, not a limit; the vector grows past five.
    m_attachments.reserve(5);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made before the table, which takes it as its parent.
    m_toolbarView = new controls::ToolbarView(QRect(), this);
    m_table = new TableScreen(Localized("Attachments"), this, m_toolbarView);
    if (m_table->DeleteButton() != nullptr)
        m_table->DeleteButton()->setTitleForState(QString::fromStdString(Localized("Remove")), 0);
    m_toolbarView->setView(m_table);
    QToolBar* bar = m_toolbarView->toolbar();
    // This space and the one after the action share the free width, which keeps "Add File" in the
    // middle of the bar.
    bar->addWidget(attachments_screen::FlexibleSpace(bar));
    QAction* add = bar->addAction(QString::fromStdString(Localized("Add File")));
    // With `this` as the context object, Qt drops the connection when the list is destroyed, so
    // the lambda cannot run on a dead screen.
    QObject::connect(add, &QAction::triggered, this, [this] { addFile(); });
    bar->addWidget(attachments_screen::FlexibleSpace(bar));
    layout->addWidget(m_toolbarView);
    m_table->ReloadData();
}

AttachmentsListViewController::~AttachmentsListViewController() = default;

std::string AttachmentsListViewController::ScreenTitle() const {
    return Localized("Attachments");
}

std::vector<BarItem> AttachmentsListViewController::LeftBarItems() const {
    // The method is const but the button has to change the screen. The lambda holds a bare
    // pointer, so the bar item must not be used after the list is gone.
    auto* self = const_cast<AttachmentsListViewController*>(this);
    return {BarItem::Button(Localized("Cancel"), [self] { self->cancel(); })};
}

std::vector<BarItem> AttachmentsListViewController::RightBarItems() const {
    auto* self = const_cast<AttachmentsListViewController*>(this);
    BarItem done = BarItem::Button(Localized("Done"), [self] { self->done(); });
    // Fixed at the moment the items are built. A later change of the list shows on the button only
    // after BarsChanged has the navigator refresh the bars.
    done.enabled = doneEnabled();
    return {done};
}

int AttachmentsListViewController::RowCount(int) const {
    // An empty list still has one row, the placeholder, so a valid table row is not always a valid
    // index into m_attachments. The methods that take a row check for this.
    return m_attachments.empty() ? 1 : int(m_attachments.size());
}

TableCell AttachmentsListViewController::Cell(const TableIndex& index) const {
    TableCell cell;
    if (m_attachments.empty()) {
        cell.text = Localized(kPlaceholderText);
        cell.selectable = false;
        cell.fontPointSize = 16;
        return cell;
    }
    if (index.row < 0 || size_t(index.row) >= m_attachments.size())
        return cell;
    const std::string& path = m_attachments[size_t(index.row)];
    const std::string name = attachments_screen::LastComponent(path);
    cell.text = FileUtils::DisplayName(name);
    cell.image = m_services.files != nullptr ? m_services.files->FileTypeIconForFilename(name)
                                             : std::string();
    struct stat st {};
    // When the file cannot be read, for example because it was deleted after being picked, the row
    // stays and just lacks its date and size.
    if (::stat(path.c_str(), &st) == 0) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(st.st_mtime);
        cell.detail = QLocale().toString(when, QLocale::ShortFormat).toStdString() + "  " +
                      FileCellView::SizeText(uint64_t(st.st_size));
    }
    cell.accessory = TableCell::Accessory::DetailDisclosureButton;
    cell.selectable = false;
    return cell;
}

double AttachmentsListViewController::RowHeight(const TableIndex&) const {
    return m_attachments.empty() ? 88 : 60;
}

bool AttachmentsListViewController::CanDelete(const TableIndex& index) const {
    // Row 0 of an empty list is the placeholder, which cannot be removed.
    return !m_attachments.empty() && index.row >= 0 && size_t(index.row) < m_attachments.size();
}

void AttachmentsListViewController::CommitDelete(const TableIndex& index) {
    removeRow(index.row);
}

void AttachmentsListViewController::DidSelect(const TableIndex&) {
    // Clears the selection at once, so a tap leaves no row marked.
    m_table->SelectRow(std::nullopt);
}

void AttachmentsListViewController::removeRow(int row) {
    if (row < 0 || size_t(row) >= m_attachments.size())
        return;
    m_attachments.erase(m_attachments.begin() + row);
    m_table->ReloadData();
    // Done changes state only when the last file goes; going from three files to two leaves the
    // bars as they are.
    if (m_attachments.empty())
        BarsChanged();
}

void AttachmentsListViewController::BarsChanged() {
    // Without a navigator there are no bars to refresh.
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

void AttachmentsListViewController::addFile() {
    if (m_services.factory == nullptr)
        return;
    auto picker = m_services.factory->Make(kFilePickerScreenKind, ScreenArgs{});
    if (picker == nullptr)
        return;
    // The factory returns a general screen, so the cast finds out whether it can take a delegate.
    // This has to come before the move below, which leaves `picker` empty; without the delegate
    // the chosen path would not reach this list.
    if (auto* host = dynamic_cast<FilePickerScreen*>(picker.get()))
        host->setFilePickerDelegate(this);
    if (INavigator* navigator = Navigator())
        navigator->PresentModal(std::move(picker), true);
}

void AttachmentsListViewController::filePickerDidPickFileAtPath(FilePickerViewController&,
                                                                const std::string& path) {
    // Paths are not compared with those already there: a file picked twice has two rows and is
    // attached twice.
    m_attachments.push_back(path);
    m_table->ReloadData();
    BarsChanged();
    // Called on the list's own navigator, the one that presented the picker, so it takes down the
    // picker and not the list.
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(true);
}

void AttachmentsListViewController::filePickerCancelled(FilePickerViewController&) {
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(true);
}

void AttachmentsListViewController::accessoryButtonTappedForRow(int row) {
    // Also covers the placeholder: with no attachments, row 0 is already out of range.
    if (row < 0 || size_t(row) >= m_attachments.size() || m_services.factory == nullptr)
        return;
    auto details = m_services.factory->Make(kDocumentDetailsScreenKind,
                                            ScreenArgs{m_attachments[size_t(row)], 0});
    INavigator* navigator = Navigator();
    if (details != nullptr && navigator != nullptr)
        navigator->Push(std::move(details), true);
}

void AttachmentsListViewController::done() {
    if (m_attachments.empty())
        return;
    // Without usable mail the list stays open with its files, so the user can set up an account
    // and press Done again.
    if (m_services.mailer == nullptr ||
        m_services.mailer->Availability() != MailAvailability::Available) {
        if (m_services.alerts != nullptr)
            UIUtils::showSendAttachmentNoMailAccountSetupWarning(*m_services.alerts);
        return;
    }
    MailMessage message;
    for (const std::string& path : m_attachments) {
        MailAttachment attachment;
        attachment.path = path;
        attachment.fileName = attachments_screen::LastComponent(path);
        // The type is looked up by extension only, without reading the file; with no file service
        // it is left empty.
        attachment.mimeType = m_services.files != nullptr
                                  ? m_services.files->MimeTypeOfExtension(
                                        attachments_screen::Extension(attachment.fileName))
                                  : std::string();
        message.attachments.push_back(std::move(attachment));
    }
    // The composer answers later, when the list may already be destroyed. QPointer turns null in
    // that case and the answer is dropped, where a captured `this` would dangle.
    QPointer<AttachmentsListViewController> self(this);
    m_services.mailer->Compose(message, [self](MailResult result, const std::string& error) {
        if (self != nullptr)
            self->mailComposeControllerDidFinish(result, error);
    });
}

void AttachmentsListViewController::mailComposeControllerDidFinish(MailResult result,
                                                                   const std::string& error) {
    // The alert comes first because Finished may end this screen; nothing should touch the members
    // after that call.
    if (m_services.alerts != nullptr)
        UIUtils::handleResultsFromMFMailComposer(*m_services.alerts, result, error);
    // Only Cancelled counts as cancelling. Any other result reaches the delegate as done.
    Finished(result == MailResult::Cancelled);
}

void AttachmentsListViewController::cancel() {
    Finished(true);
}

// With a delegate set, closing the screen is left to it; only a list without one dismisses itself.
void AttachmentsListViewController::Finished(bool cancelled) {
    if (m_delegate == nullptr) {
        DismissModalScreen(*this);
        return;
    }
    if (cancelled)
        m_delegate->attachmentsListControllerCancelled(*this);
    else
        m_delegate->attachmentsListControllerDone(*this);
}

// --- Signature --------------------------------------------------------------------------------

SignatureViewController::SignatureViewController(QWidget* parent) : QWidget(parent) {
    m_row = new QWidget(this);
    m_row->setGeometry(0, 0, 320, kRowHeight);
}

void SignatureViewController::SetText(const std::string& text) {
    // Until the first call there is no text view, so textView() is null and WillDisappear reports
    // an empty text.
    if (m_signature == nullptr) {
        m_signature = new QTextEdit(m_row);
        m_signature->setGeometry(10, 10, 280, 165);
        m_signature->setStyleSheet(QStringLiteral("background: transparent"));
        // Pasted formatting is dropped, in keeping with WillDisappear, which hands over plain text
        // only.
        m_signature->setAcceptRichText(false);
        m_signature->show();
        m_signature->setFocus();
    }
    // Replaces the whole text on each call, including what the user has typed.
    m_signature->setPlainText(QString::fromStdString(text));
}

void SignatureViewController::WillDisappear() {
    if (m_delegate != nullptr)
        m_delegate->signatureViewControllerSignature(
            *this, m_signature != nullptr ? m_signature->toPlainText().toStdString() : "");
}

// --- Registration -----------------------------------------------------------------------------

void RegisterAttachmentScreens(ScreenFactory& factory, const AttachmentsServices& services) {
    // The maker keeps its own copy of the struct, but the pointers in it are not owned: the
    // services must outlive the lists made from them. Each call makes a new, empty list.
    factory.Add(kAttachmentsListScreenKind, [services](const ScreenArgs&) {
        return std::make_unique<AttachmentsListViewController>(services);
    });
}
