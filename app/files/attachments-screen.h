// Collecting files for a new e-mail: the list of attachments with "Add File" (the file picker),
// removal, the details of each, and "Done", which hands every file with its MIME type and name
// to the mail composer. And the one-row signature editor, which nothing in the program opens.
#pragma once

#include "app/files/pickers.h"
#include "app/ui/mailer.h"
#include "app/ui/screen.h"
#include "app/ui/table-source.h"

#include <QWidget>

#include <string>
#include <vector>

class FileUtils;
class IAlerts;
class IMailer;
class QTextEdit;
class ScreenFactory;
class TableScreen;

namespace controls {
class ToolbarView;
}

class AttachmentsListViewController;

class AttachmentsListViewControllerDelegate {
public:
    virtual ~AttachmentsListViewControllerDelegate() = default;
    virtual void attachmentsListControllerDone(AttachmentsListViewController& list) = 0;
    virtual void attachmentsListControllerCancelled(AttachmentsListViewController& list) = 0;
};

struct AttachmentsServices {
    /// Required: icons and MIME types.
    FileUtils* files = nullptr;
    /// Required: the no-mail and result alerts.
    IAlerts* alerts = nullptr;
    /// Null: no mail can be sent.
    IMailer* mailer = nullptr;
    /// The file picker and the details screens; null: neither opens.
    const ScreenFactory* factory = nullptr;
};

/// Dismisses a screen shown modally: its presenter's navigator takes the modal layer down (a
/// screen's own navigator is the layer itself).
void DismissModalScreen(Screen& screen);

class AttachmentsListViewController : public QWidget,
                                      public Screen,
                                      private ITableSource,
                                      public FilePickerViewControllerDelegate {
public:
    explicit AttachmentsListViewController(AttachmentsServices services, QWidget* parent = nullptr);
    ~AttachmentsListViewController() override;

    /// None: Done and Cancel dismiss the list themselves.
    AttachmentsListViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(AttachmentsListViewControllerDelegate* delegate) { m_delegate = delegate; }
    const std::vector<std::string>& attachments() const { return m_attachments; }
    TableScreen* tableView() const { return m_table; }
    controls::ToolbarView* toolbarView() const { return m_toolbarView; }
    bool doneEnabled() const { return !m_attachments.empty(); }

    void addFile();
    void done();
    void cancel();
    /// Removes the attachment of a row (the table's "Remove").
    void removeRow(int row);
    /// The detail button of a row: its details screen.
    void accessoryButtonTappedForRow(int row);
    /// The composer's answer.
    void mailComposeControllerDidFinish(MailResult result, const std::string& error);

    // FilePickerViewControllerDelegate
    void filePickerDidPickFileAtPath(FilePickerViewController& picker,
                                     const std::string& path) override;
    void filePickerCancelled(FilePickerViewController& picker) override;

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    bool WantsToolbar() const override { return false; }

    // ITableSource
    int SectionCount() const override { return 1; }
    int RowCount(int) const override;
    TableCell Cell(const TableIndex& index) const override;
    double RowHeight(const TableIndex& index) const override;
    bool CanDelete(const TableIndex& index) const override;
    void CommitDelete(const TableIndex& index) override;
    void DidSelect(const TableIndex& index) override;

    static constexpr char kPlaceholderText[] = "Tap the Add File button to select attachments";

private:
    void Finished(bool cancelled);
    void BarsChanged();

    AttachmentsServices m_services;
    AttachmentsListViewControllerDelegate* m_delegate = nullptr;
    std::vector<std::string> m_attachments;
    controls::ToolbarView* m_toolbarView;
    TableScreen* m_table;
};

class SignatureViewController;

class SignatureViewControllerDelegate {
public:
    virtual ~SignatureViewControllerDelegate() = default;
    virtual void signatureViewControllerSignature(SignatureViewController& screen,
                                                  const std::string& signature) = 0;
};

class SignatureViewController : public QWidget, public Screen {
public:
    explicit SignatureViewController(QWidget* parent = nullptr);
    static constexpr int kRowHeight = 180;

    SignatureViewControllerDelegate* mSignatureDelegate() const { return m_delegate; }
    void setMSignatureDelegate(SignatureViewControllerDelegate* delegate) { m_delegate = delegate; }
    /// Makes the text view on the first call (and gives it the focus), then sets its text.
    void SetText(const std::string& text);
    QTextEdit* textView() const { return m_signature; }

    std::string ScreenTitle() const override { return {}; }
    /// Hands the text to the delegate.
    void WillDisappear() override;

private:
    QWidget* m_row;
    QTextEdit* m_signature = nullptr;
    SignatureViewControllerDelegate* m_delegate = nullptr;
};

/// Registers the attachment list of the browsers' new e-mail (kAttachmentsListScreenKind).
void RegisterAttachmentScreens(ScreenFactory& factory, const AttachmentsServices& services);
